// The operator panel's words. They live on the firmware's ground floor, apart
// from the panel window, so that the firmware, the simulated machine and the
// headless runner read them without Qt.
#include "controller/runtime/front_panel.h"

std::atomic<u32> g_estop_state;
std::atomic<u32> g_limit_release_state;
std::atomic<i32> g_handwheel_counts;

u32 GetEStopState() { return g_estop_state.load(std::memory_order_relaxed); }
void SetEStopState(u32 state) { g_estop_state.store(state, std::memory_order_relaxed); }
u32 GetLimitReleaseState() { return g_limit_release_state.load(std::memory_order_relaxed); }
void SetLimitReleaseState(u32 state) { g_limit_release_state.store(state, std::memory_order_relaxed); }
