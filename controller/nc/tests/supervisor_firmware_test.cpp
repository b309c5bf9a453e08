// The supervisor in the whole firmware with the shipped ladder: start-up to a
// running NC, and the turret index key through supervisor, ladder and machine.
#include <gtest/gtest.h>

#include "controller/display/key_codes.h"
#include "controller/motion/motion.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/supervisor.h"
#include "controller/plc/plc.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/param.h"
#include "machine/machine_io.h"
#include "tests/support/firmware_harness.h"
#include "tests/support/stage.h"

namespace {

class ShippedLadderFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    stage_shipped_ladder(h_.base().path());
    h_.start();
    h_.tick(500);
  }
  void key(u32 machine_key, bool down) {
    const KeyPos p = g_machine_key_matrix_pos[machine_key];
    if (down)
      g_key_matrix[p.row].fetch_or(static_cast<u8>(1u << p.col));
    else
      g_key_matrix[p.row].fetch_and(static_cast<u8>(~(1u << p.col)));
  }
  FirmwareHarness h_;
};

TEST_F(ShippedLadderFirmware, StartsToARunningNcWithoutAlarms) {
  EXPECT_EQ(g_nc_ready, 1u);
  EXPECT_EQ(g_plc_error, PLC_ERR_NONE);
  EXPECT_GT(g_plc_l2_cycle_ms, 0u);
  EXPECT_EQ(g_alm_cnc_count, 0u);
  EXPECT_EQ(g_alm_plc_count, 0u);
  EXPECT_EQ(g_nc_reset, 0u);
  EXPECT_TRUE(plc_bit(g_plc_g, 8, 4)) << "the CNC's copy";
  EXPECT_EQ(g_plc_g[12], 5);
  EXPECT_EQ(g_op_mode, MODE_MDI);
  EXPECT_EQ(g_accdec_min_ticks, 8u);
}

TEST_F(ShippedLadderFirmware, TheTurretIndexKeyTurnsOneStationInJog) {
  h_.call([] {
    g_word_params[69] = 4;
    g_tool_post_pos = 1;  // as the first-start image has it
  });
  h_.call([this] { key(5, true); });  // JOG
  h_.tick(10);
  h_.call([this] { key(5, false); });
  h_.tick(10);
  ASSERT_EQ(g_op_mode, MODE_JOG);
  h_.call([this] { key(18, true); });  // TURRET INDEX
  h_.tick(10);
  h_.call([this] { key(18, false); });
  EXPECT_EQ(g_turret_index_busy, 1u);
  EXPECT_EQ(g_plc_f[26], 2);
  // The 3D turret's quarter turn, reported once the machine asks for it.
  for (int i = 0; i < 200 && g_machine_io.turret.IsRotateRequested() == 0; ++i) h_.tick(1);
  h_.call([] { g_machine_io.turret.StepDone(); });
  h_.tick(30);
  EXPECT_EQ(g_machine_io.turret.GetPosition(), 2u);
  EXPECT_EQ(g_turret_index_busy, 0u);
  EXPECT_EQ(g_mst_fin_wait, 0u);
  EXPECT_EQ(g_tool_post_pos, 2);
}

}  // namespace
