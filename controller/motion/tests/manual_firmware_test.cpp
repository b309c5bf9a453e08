// The manual-mode tasks in the running firmware, started from the
// first-start image with the small test ladder, so that the test sets the
// mode, the direction keys and the travel enables in the ladder's G area
// (the supervisor copies it for the CNC every 8 ms).
#include <gtest/gtest.h>

#include "controller/motion/motion.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/front_panel.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "machine/machine_io.h"
#include "tests/support/firmware_harness.h"
#include "tests/support/stage.h"

namespace {

constexpr u32 kRunning = 500;        // supervisor, ladder and output task run
constexpr u32 kSeen = 8;             // a G signal reaches the tasks
constexpr u8 kRootPrio = 36;         // polls the drive-alarm inputs into F0.6

// G43 mode codes.
constexpr u8 kEdit = 3;
constexpr u8 kHandwheel = 4;
constexpr u8 kJog = 5;

class ManualFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    stage_first_start_image(h_.base().path());
    h_.start();
    run(kRunning);
  }

  void g_set(int byte, int bit, bool on) {
    h_.call([=] { plc_set_bit(g_plc_g_ladder, byte, bit, on); });
  }
  void mode(u8 code) {
    h_.call([=] { g_plc_g_ladder[43] = code; });
    run(kSeen);
  }
  // Direction key of code c (0 X+, 1 X-, 2 Z+, 3 Z-).
  void key(u32 c, bool down) { g_set(c % 2 == 0 ? 100 : 102, static_cast<int>(c / 2), down); }
  void turn(i32 detents) { g_handwheel_counts.fetch_add(40 * detents); }

  // Ticks until both axes and their stop ramps rest.
  void settle(u32 limit = 1000) {
    for (u32 i = 0; i < limit; ++i) {
      if (g_mot_axis_busy[0] == 0 && g_mot_axis_busy[1] == 0 && g_mot_axis_stopping[0] == 0 &&
          g_mot_axis_stopping[1] == 0 && g_mot_mode == MOT_MODE_IDLE)
        return;
      run(1);
    }
    ADD_FAILURE() << "the axes do not come to rest";
  }

  // Handwheel on Z with increment 10.
  void handwheel_z10() {
    h_.call([] {
      g_plc_g_ladder[18] = 2;
      plc_set_bit(g_plc_g_ladder, 19, 4, true);
    });
    mode(kHandwheel);
  }

  // Ticks, draining the machine ring as the 3D view does (a full ring holds
  // the output task).
  void run(u32 n) {
    for (u32 i = 0; i < n; ++i) {
      h_.tick();
      MotionSegment seg{};
      while (g_machine_io.PopSegment(seg) != 0) {
      }
    }
  }

  FirmwareHarness h_;
};

TEST_F(ManualFirmware, AKeyHeldOnEntryAndBothDirectionsTogetherMoveNothing) {
  key(0, true);
  run(kSeen);
  mode(kJog);
  run(40);
  EXPECT_EQ(g_pos_absolute[0], 0) << "held when JOG was entered";

  key(0, false);
  run(kSeen);
  key(0, true);
  run(40);
  EXPECT_GT(g_pos_absolute[0], 0) << "pressed again";
  EXPECT_EQ(g_axis_moved_manually[0], 1u);
  key(0, false);
  settle();

  const i32 x = g_pos_absolute[0];
  key(0, true);
  key(1, true);
  run(40);
  EXPECT_EQ(g_pos_absolute[0], x) << "+X and -X together";
  key(0, false);  // -X alone is a new press now
  run(40);
  EXPECT_LT(g_pos_absolute[0], x);
  key(1, false);
  settle();
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
}

TEST_F(ManualFirmware, TravelAlarmsKeepTheJogLoopAnotherAlarmEndsIt) {
  mode(kJog);
  key(0, true);
  key(2, true);
  run(20);
  g_set(114, 0, false);  // +X travel enable: alarm 416
  run(40);
  EXPECT_NE(alm_find_cnc(SUP_ALARM_OVERTRAVEL_XP), nullptr);
  EXPECT_EQ(g_mot_axis_busy[0], 0u) << "+X counts as released";
  const i32 z = g_pos_absolute[1];
  run(10);
  EXPECT_GT(g_pos_absolute[1], z) << "Z jogs on";

  h_.call([] { alm_raise(100, 0, 1, 0, ALM_CLEAR_RESET, "TEST"); });
  run(20);
  EXPECT_EQ(g_mot_axis_busy[1], 0u) << "the jog stops";
  settle();
  const i32 z_stop = g_pos_absolute[1];
  key(2, false);
  key(3, true);  // a new press: the task is suspended
  run(40);
  EXPECT_EQ(g_pos_absolute[1], z_stop);
}

TEST_F(ManualFirmware, ADriveAlarmEndsBothLoops) {
  mode(kJog);
  key(2, true);
  run(20);
  ASSERT_EQ(g_mot_axis_busy[1], 1u);
  h_.call([] { g_hw_test_drive_alarms = 1; });
  run(30);
  EXPECT_NE(alm_find_cnc(421), nullptr);
  EXPECT_FALSE(plc_bit(g_plc_f, 0, 6));
  EXPECT_EQ(g_mot_axis_busy[1], 0u);
  key(2, false);
  settle();

  handwheel_z10();
  run(20);
  const i32 z = g_pos_absolute[1];
  turn(1);
  run(40);
  EXPECT_EQ(g_pos_absolute[1], z) << "the alarm ended the handwheel loop too";
}

// F0.6 cleared with no alarm present: the root task, which would set it
// again, is held.
TEST_F(ManualFirmware, WithoutReadyDrivesJogsStopAndNoJogOrStepStartsButTheHandwheelMoves) {
  mode(kJog);
  key(2, true);
  run(20);
  ASSERT_EQ(g_mot_axis_busy[1], 1u);
  h_.call([] {
    os_task_suspend(kRootPrio);
    plc_set_bit(g_plc_f, 0, 6, false);
  });
  run(6);
  EXPECT_EQ(g_mot_axis_busy[1], 0u) << "the running jog stops";
  settle();
  const i32 z = g_pos_absolute[1];
  key(2, false);
  run(kSeen);
  key(2, true);
  run(30);
  EXPECT_EQ(g_pos_absolute[1], z) << "no new jog";
  key(2, false);

  h_.call([] { par_put_bit(0, 3, 0); });  // incremental step
  mode(kHandwheel);
  run(20);
  key(2, true);
  run(30);
  EXPECT_EQ(g_pos_absolute[1], z) << "no step";
  key(2, false);

  h_.call([] { par_put_bit(0, 3, 1); });
  handwheel_z10();
  turn(1);
  run(60);
  EXPECT_EQ(g_pos_absolute[1], z + 4000) << "the handwheel is not blocked";
  EXPECT_EQ(g_alm_current, -1);
}

TEST_F(ManualFirmware, TheHandwheelDropsCountsTowardsADisabledSense) {
  handwheel_z10();
  run(20);
  g_set(114, 1, false);  // +Z travel enable: alarm 418, the loop stays
  run(kSeen);
  turn(1);
  run(40);
  EXPECT_EQ(g_pos_absolute[1], 0);
  g_set(114, 1, true);
  run(40);
  EXPECT_EQ(g_pos_absolute[1], 0) << "dropped, not kept";
  turn(-1);
  run(40);
  EXPECT_EQ(g_pos_absolute[1], -4000);
  EXPECT_EQ(g_handwheel_delta_view, 0) << "no change in the last pass";
}

TEST_F(ManualFirmware, TheSharedTimeConstantAndAHandwheelMoveThatOutlivesItsMode) {
  handwheel_z10();
  run(20);
  EXPECT_EQ(g_interp_accdec_ticks, 15) << "set when HANDWHEEL is entered";

  mode(kJog);
  run(20);
  key(2, true);
  run(20);
  EXPECT_EQ(g_interp_accdec_ticks, 12) << "the jog's ramp ticks at feed";
  key(2, false);
  settle();
  const i32 z = g_pos_absolute[1];

  handwheel_z10();
  run(20);
  turn(10);
  for (int i = 0; i < 20 && g_mot_axis_busy[1] == 0; ++i) run(1);
  ASSERT_EQ(g_mot_mode, MOT_MODE_HANDWHEEL);
  run(1);
  h_.call([] { g_plc_g_ladder[43] = kEdit; });
  settle();
  EXPECT_EQ(g_op_mode, MODE_EDIT);
  EXPECT_EQ(g_pos_absolute[1], z + 40000) << "the move finishes its distance";
}

TEST_F(ManualFirmware, EnteringAManualModeHoldsARunningProgramAndForcesStuckAxesFree) {
  h_.call([] {
    g_auto_running = 1;
    g_mot_axis_busy[1] = 1;  // an axis nothing will free
    for (u32& idle : g_jog_axis_idle) idle = 0;
  });
  mode(kJog);
  EXPECT_EQ(g_feed_hold, 1u);
  EXPECT_TRUE(plc_bit(g_plc_f, 0, 4));
  EXPECT_FALSE(plc_bit(g_plc_f, 0, 5));
  h_.call([] { g_auto_running = 0; });
  // 250 ticks for the held move to brake, then word 14 / 2 rounds of 4 ticks.
  run(400);
  EXPECT_EQ(g_mot_axis_busy[1], 1u);
  EXPECT_EQ(g_jog_axis_idle[0], 0u) << "the loop is not entered yet";
  run(80);
  EXPECT_EQ(g_mot_axis_busy[1], 0u) << "cleared by force";
  EXPECT_EQ(g_jog_axis_idle[0], 1u);
}

TEST_F(ManualFirmware, CountsAgainstAMoveRunningTheOtherWayWaitForItsEnd) {
  handwheel_z10();
  run(20);
  // A long forward move on Z: one step of 1000 increments, 10000 units at 84 a tick.
  h_.call([] {
    const u16 inc = g_man_increment;
    g_man_increment = 1000;
    man_start_step_move(2);
    g_man_increment = inc;
  });
  run(20);
  turn(-1);
  run(40);
  EXPECT_EQ(g_mot_axis_busy[1], 1u);
  EXPECT_EQ(g_mot_axis_dir[1], 1u) << "still forwards";
  EXPECT_LT(g_man_step_left[1], 10000.0 - 40 * 84) << "nothing added to the running move";
  settle();
  run(30);
  settle();
  EXPECT_EQ(g_pos_absolute[1], 10000 - 4000) << "the backward detent, once the forward move ended";
}

TEST_F(ManualFirmware, TheReversalBitTurnsTheSenseAndTurnsWithoutAnAxisAreDropped) {
  h_.call([] { par_put_bit(7, 5, 1); });
  handwheel_z10();
  run(20);
  turn(1);
  run(40);
  EXPECT_EQ(g_pos_absolute[1], -4000) << "bit 7.5 reverses Z";
  EXPECT_EQ(g_axis_moved_manually[1], 1u);

  h_.call([] { g_plc_g_ladder[18] = 0; });  // no handwheel axis
  run(kSeen);
  turn(3);
  run(40);
  h_.call([] { g_plc_g_ladder[18] = 2; });
  run(40);
  EXPECT_EQ(g_pos_absolute[1], -4000) << "turns without an axis are not kept";
}

TEST_F(ManualFirmware, AResetStopsTheJogAndTheHeldKeyDoesNotRestartIt) {
  mode(kJog);
  key(2, true);
  run(20);
  ASSERT_EQ(g_mot_axis_busy[1], 1u);
  g_set(8, 7, true);  // reset input
  run(10);
  EXPECT_EQ(g_nc_reset, 1u);
  EXPECT_EQ(g_mot_axis_busy[1], 0u);
  g_set(8, 7, false);
  run(200);
  EXPECT_EQ(g_nc_reset, 0u);
  settle();
  const i32 z = g_pos_absolute[1];
  run(40);
  EXPECT_EQ(g_pos_absolute[1], z) << "held through the reset: a new press is needed";
  key(2, false);
  run(kSeen);
  key(2, true);
  run(20);
  EXPECT_GT(g_pos_absolute[1], z);
}

}  // namespace
