// The firmware's bridge into the simulated machine.
#pragma once

#include <atomic>

#include "controller/runtime/fw_types.h"

// The machine's input bytes beyond the PLC image; byte 8 reaches X8.
extern std::atomic<u8> g_raw_inputs[256];

// One machine step: inputs, spindle and turret.
void hw_machine_update();
// Hands one tick's increments (0.001 mm, X as a radius) to the motion ring:
// 0 when taken, non-zero when the ring is full.
int hw_push_motion(i32 dx, i32 dy, i32 dz, u8 kind, u32 clamp);
// Spindle encoder count, 4096 counts per revolution.
i32 hw_spindle_encoder();
// Analogue spindle command; the spindle turns at this many rpm.
void hw_spindle_dac(i32 command);
