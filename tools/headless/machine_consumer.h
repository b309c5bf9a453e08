// The runner's stand-in for the 3D view's side of the machine: what the
// shell's motion thread and turret animation do with the machine object.
#pragma once

// Drains the machine's motion ring and steps the turret animation; called
// after every tick.
void consumer_after_tick();
