// The port's own task switch: each task keeps its floating-point control
// state (the rounding mode of both the x87 and the SSE unit), as a processor
// keeps it per thread; a switch neither leaks it to the next task nor loses it.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstring>

#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"
#include "tests/support/kernel_harness.h"

namespace {

// 1/3 rounds down to nearest and up upward: the SSE unit's mode, read back.
bool sse_rounds_upward() {
  volatile double one = 1.0, three = 3.0;
  const double q = one / three;
  uint64_t bits;
  std::memcpy(&bits, &q, sizeof bits);
  return bits == 0x3FD5555555555556u;
}

u32 loops[2];
u32 faults[2];

void rounding_task(void* arg) {
  const int id = int(reinterpret_cast<intptr_t>(arg));
  const bool upward = id == 0;
  if (upward) std::fesetround(FE_UPWARD);
  for (;;) {
    if ((std::fegetround() == FE_UPWARD) != upward) ++faults[id];
    if (sse_rounds_upward() != upward) ++faults[id];
    ++loops[id];
    os_delay(1);
  }
}

TEST(PortSwitch, EachTaskKeepsItsOwnRoundingMode) {
  ASSERT_FALSE(sse_rounds_upward());
  KernelHarness h;
  os_task_create(rounding_task, reinterpret_cast<void*>(intptr_t{0}), KernelHarness::stack(0), 10);
  os_task_create(rounding_task, reinterpret_cast<void*>(intptr_t{1}), KernelHarness::stack(1), 11);
  h.start();
  h.tick(20);
  EXPECT_EQ(loops[0], 21u);
  EXPECT_EQ(loops[1], 21u);
  EXPECT_EQ(faults[0], 0u) << "the upward task lost its mode in a switch";
  EXPECT_EQ(faults[1], 0u) << "the upward task's mode leaked into the next task";
  EXPECT_EQ(std::fegetround(), FE_TONEAREST) << "the test's own thread is untouched";
}

}  // namespace
