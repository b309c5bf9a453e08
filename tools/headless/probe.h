// The skip and measuring inputs as a script drives them: switched on or off,
// or armed to come on once an axis reaches a position.
#pragma once

#include "controller/runtime/fw_types.h"

// The input bit of a name: skip, x (X measuring), z (Z measuring); 0 unknown.
u32 probe_input_of(const char* name);
// Switches the input now; an armed position of the input is forgotten.
void probe_set(u32 input, bool on);
// The input comes on from the tick after the axis (0 X, 1 Z, 2 Y) has reached
// position mm (absolute, X in diameter) in its direction of travel.
void probe_arm_at(u32 input, u8 axis, f64 position_mm);
// Called after each tick: switches on the inputs whose position was reached.
void probe_after_tick();
