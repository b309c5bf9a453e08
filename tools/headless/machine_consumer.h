// The runner's own counterpart of the 3D view's side of the machine: what the
// shell's motion thread and turret animation do with the machine object.
#pragma once

#include "controller/runtime/fw_types.h"

// Ticks one 90-degree turret step takes in the 3D view (240 ms).
constexpr u32 CONSUMER_DEFAULT_TURRET_PACE = 60;

// Ticks per turret step; 0 answers a request at once (after the tick that
// raised it).
void consumer_set_turret_pace(u32 ticks);
// While held, the turret animation stands still and no step is answered.
void consumer_hold_turret(bool hold);
// Drains the machine's motion ring and advances the turret animation; called
// after every tick. With the scene on, the model applies the segments and
// animates turret and chuck instead (the pace does not apply there; a hold
// stops that animation too).
void consumer_after_tick();
// Segments drained from the ring since start.
u64 consumer_segments_drained();
