// The wiring is in place before main: without starting the firmware, the
// hardware bridge reaches the simulated machine and a parameter change
// derives the other floors' state.
#include <gtest/gtest.h>

#include "controller/firmware/fw.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/tests/param_fixture.h"
#include "machine/machine_io.h"

TEST(FwWiring, BeforeMainTheBridgeReachesTheSimulatedMachine) {
  EXPECT_EQ(fw_is_running(), 0u);
  hw_spindle_dac(1234);
  EXPECT_EQ(g_machine_io.spindle.GetCommand(), 1234u);
  const u32 before = g_machine_io.GetRingCount();
  EXPECT_EQ(hw_push_motion(10, 0, -20, 2, 0), 0);
  EXPECT_EQ(g_machine_io.GetRingCount(), before + 1);
  i64 px = 0, pz = 0;
  g_machine_io.GetPending(px, pz);
  EXPECT_EQ(px, 10);
  EXPECT_EQ(pz, -20);
  MotionSegment s{};
  while (g_machine_io.PopSegment(s) != 0) {
  }
  EXPECT_EQ(g_machine_io.GetX(), 10);
  EXPECT_EQ(g_machine_io.GetZ(), -20);
}

using FwWiringParams = ParamTest;

TEST_F(FwWiringParams, BeforeMainAParameterChangeDerivesTheOtherFloorsState) {
  par_set_word(12, 8000);
  EXPECT_EQ(g_max_cut_feed_per_min, 80000000u);
}

TEST(FwWiring, WiringAgainChangesNothing) {
  fw_wire();
  hw_spindle_dac(77);
  EXPECT_EQ(g_machine_io.spindle.GetCommand(), 77u);
}
