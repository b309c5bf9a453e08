// The simulated machine as the hardware bridge's machine (hw_bind_machine).
#pragma once

#include "controller/runtime/hw_bridge.h"

// The bridge's calls on g_machine_io: its update, the spindle's command and
// encoder, the reference switches of X and Z, the push of a tick's
// increments into the motion ring (cut at the reference-return clamp, with
// the refused travel booked), and the slides with their last placement.
const HwMachine* fw_simulated_machine();
