// The operator panel's front-panel words, as the simulated machine and the
// firmware read them. Written by the panel on the GUI thread (and by the 3D
// scene, which presses the emergency stop after a collision).
#pragma once

#include <atomic>

#include "controller/runtime/fw_types.h"

extern std::atomic<u32> g_estop_state;          // 1 while the emergency stop is pressed
extern std::atomic<u32> g_limit_release_state;  // 1 while the limit release is held
extern std::atomic<i32> g_handwheel_counts;     // +40 per detent, negative the other way

u32 GetEStopState();
void SetEStopState(u32 state);
u32 GetLimitReleaseState();
void SetLimitReleaseState(u32 state);
