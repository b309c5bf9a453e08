/*
 * Sets the kernel up for manual ticks and passes a test's ticks and calls to the port layer, where
 * a non-zero result fails the test.
 */
#include "tests/support/kernel_harness.h"

#include <gtest/gtest.h>

namespace {
constexpr int kStacks = 32;
constexpr int kStackWords = 512;
u32 s_stacks[kStacks][kStackWords];

void run_function(void* p) { (*static_cast<const std::function<void()>*>(p))(); }
}  // namespace

KernelHarness::KernelHarness() {
  port_set_mode(PORT_MODE_MANUAL);
  port_set_watchdog_ms(10000);
  os_kernel_init();
}

KernelHarness::~KernelHarness() { port_shutdown(); }

void KernelHarness::start(bool tick_timer) {
  if (tick_timer) port_start_tick_timer();
  port_launch(os_run);
}

void KernelHarness::tick(u32 n) {
  int stuck = port_manual_tick(n);
  if (stuck != 0) FAIL() << port_watchdog_message();
}

void KernelHarness::call(const std::function<void()>& fn) {
  int stuck = port_manual_call(run_function, const_cast<std::function<void()>*>(&fn));
  if (stuck != 0) FAIL() << port_watchdog_message();
}

// stack(0) is &s_stacks[0][511], the highest word of its row. Tasks alive together need different
// values of i, or they would share a stack.
u32* KernelHarness::stack(int i) { return &s_stacks[i][kStackWords - 1]; }
