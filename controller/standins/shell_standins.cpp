// Stands in for the operator panel of the shell until it is built: its three
// front-panel words and their accessors. Nothing presses the buttons or turns
// the handwheel except the headless runner's steps.
#include "shell/front_panel.h"

std::atomic<u32> g_estop_state;
std::atomic<u32> g_limit_release_state;
std::atomic<i32> g_handwheel_counts;

u32 GetEStopState() { return g_estop_state.load(std::memory_order_relaxed); }
void SetEStopState(u32 state) { g_estop_state.store(state, std::memory_order_relaxed); }
u32 GetLimitReleaseState() { return g_limit_release_state.load(std::memory_order_relaxed); }
void SetLimitReleaseState(u32 state) { g_limit_release_state.store(state, std::memory_order_relaxed); }
