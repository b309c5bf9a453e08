// The supervisor: its passes on a running kernel (the ladder's G area written
// by the test), and its helpers called directly.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "controller/firmware/fw.h"
#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/cycles.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/offsets.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/graph_page.h"
#include "controller/pages/program_pages.h"
#include "controller/plc/plc.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/param.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/temp_dir.h"

namespace {

bool task_exists(u8 prio) {
  TaskBlock* t = g_os_task_by_prio[prio];
  return t != nullptr && t != OS_TCB_RESERVED;
}

void put_bit(u32 byte, u32 bit, u32 v) { par_put_bit(byte, bit, v); }

AlarmNode* cnc_alarm(u32 number) { return alm_find_cnc(number); }

// A fresh flash root (the PLC task finds no ladder and leaves G alone) and
// the alarm lists.
class SupervisorBase : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_set_base_folder(dir_.path().c_str());
    fs_set_root_name("rl270e");
    fs_mount();
    alm_init();
  }
  KernelHarness h_;
  TempDir dir_;
};

// The supervisor task on a running kernel: the test stands for the ladder by
// writing its G area, and releases the supervisor's wait for the first
// level-2 pass.
class SupervisorTask : public SupervisorBase {
 protected:
  void SetUp() override {
    SupervisorBase::SetUp();
    g_word_params[69] = 4;
    os_task_create(sup_task, nullptr, KernelHarness::stack(0), FW_PRIO_SUPERVISOR);
    h_.start();
    h_.tick(80);  // every task created, the PLC task past its load
  }
  // Healthy ladder signals, then the supervisor's start; leaves it right
  // after a pass.
  void release() {
    h_.call([] {
      g_raw_inputs[8].fetch_or(0x10);  // the emergency-stop button released
      ladder(8, 4, true);
      ladder(29, 6, true);
      g_plc_g_ladder[114] = 3;
      g_plc_g_ladder[116] = 3;
      g_plc_l2_toggle = 1;
    });
    h_.tick(2);
  }
  static void ladder(int byte, int bit, bool on) { plc_set_bit(g_plc_g_ladder, byte, bit, on); }
  // n supervisor passes.
  void passes(u32 n) { h_.tick(2 * n); }
};

// ---------------------------------------------------------------- start

TEST_F(SupervisorTask, CreatesTheModeTasksAndWaitsForTheFirstLevelTwoPass) {
  EXPECT_TRUE(task_exists(PLC_TASK_PRIO));
  for (u8 p : {SUP_PRIO_RUN, SUP_PRIO_EXEC, SUP_PRIO_JOG, SUP_PRIO_HANDWHEEL, SUP_PRIO_REF_RETURN,
               SUP_PRIO_PROG_ZERO})
    EXPECT_TRUE(task_exists(p)) << int(p);
  EXPECT_FALSE(task_exists(SUP_PRIO_PAX)) << "the PLC axes are off";
  EXPECT_EQ(g_accdec_min_ticks, 0u) << "still waiting for the ladder";
  passes(20);
  EXPECT_EQ(g_accdec_min_ticks, 0u);

  h_.call([] { g_word_params[9] = 10; });
  release();
  EXPECT_EQ(g_accdec_min_ticks, 8u);
  EXPECT_EQ(g_axis_accdec_ticks[0], 8u) << "P9 = 10 gives 2 ticks, raised to the least";
  EXPECT_EQ(g_spindle_settled, 1u);
  EXPECT_EQ(g_pitch_comp_factor, 1);
  for (const SoftLimitBrake& b : g_soft_limit_brake) EXPECT_EQ(b.state, MOT_BRAKE_FREE);
  EXPECT_EQ(g_to_go_counting, 1u) << "MDI counts the distance to go";
}

TEST_F(SupervisorTask, ModeFollowsG43OnePassAfterTheLadderChangedIt) {
  release();
  struct Case {
    u8 g43;
    u32 handwheel_bit;  // bit parameter 0.3
    u8 mode;
    int f_byte;
    int f_bit;
  };
  const Case cases[] = {
      {0, 0, MODE_MDI, 3, 3},         {1, 0, MODE_AUTO, 3, 5},       {0x21, 0, MODE_DNC, 3, 4},
      {2, 0, MODE_PROG_ZERO, 4, 6},   {3, 0, MODE_EDIT, 3, 6},       {4, 0, MODE_HANDWHEEL, 3, 0},
      {4, 1, MODE_HANDWHEEL, 3, 1},   {5, 0, MODE_JOG, 3, 2},        {0x85, 0, MODE_REF_RETURN, 4, 5},
      {6, 0, 6, -1, 0},
  };
  for (const Case& c : cases) {
    h_.call([&c] {
      put_bit(0, 3, c.handwheel_bit);
      g_plc_g_ladder[43] = c.g43;
    });
    u8 before = g_op_mode;
    passes(1);
    EXPECT_EQ(g_op_mode, before) << "G43 " << int(c.g43) << ": the pass reads the previous copy";
    passes(1);
    EXPECT_EQ(g_op_mode, c.mode) << "G43 " << int(c.g43);
    u8 f3 = g_plc_f[3];
    u8 f4 = g_plc_f[4] & 0x60;
    if (c.f_byte < 0) {
      EXPECT_EQ(f3 | f4, 0) << "mode 6 sets no signal";
    } else {
      EXPECT_EQ(c.f_byte == 3 ? f3 : f4, 1 << c.f_bit) << "G43 " << int(c.g43);
      EXPECT_EQ(c.f_byte == 3 ? f4 : f3, 0) << "G43 " << int(c.g43);
    }
  }
  EXPECT_EQ(g_mode_request_changed, 1);
}

TEST_F(SupervisorTask, SwitchesEchoesAndHandwheelSelection) {
  release();
  // Single block and the auxiliary lock are taken only in MDI and AUTO.
  h_.call([] { g_plc_g_ladder[43] = 5; });
  passes(3);
  h_.call([] {
    ladder(46, 1, true);
    ladder(5, 6, true);
    ladder(46, 7, true);
    ladder(44, 1, true);
    ladder(44, 0, true);
  });
  passes(3);
  EXPECT_EQ(g_op_mode, MODE_JOG);
  EXPECT_EQ(g_single_block_on, 0u);
  EXPECT_EQ(g_mst_lock, 0u);
  EXPECT_EQ(g_dry_run, 1u);
  EXPECT_EQ(g_machine_lock, 1u);
  EXPECT_EQ(g_block_skip_on, 1u);
  EXPECT_EQ(g_plc_f[2] & 0x80, 0x80);
  EXPECT_EQ(g_plc_f[4] & 0x1B, 0x03) << "machine lock and block skip echoed, not single block";
  h_.call([] { g_plc_g_ladder[43] = 1; });
  passes(3);
  EXPECT_EQ(g_single_block_on, 1u);
  EXPECT_EQ(g_mst_lock, 1u);
  EXPECT_EQ(g_plc_f[4] & 0x18, 0x18);

  // Handwheel: the increment from G19 bits 4-5, the axis from G18.
  struct Inc {
    u8 g19;
    u32 keep_bit;  // bit parameter 17.1
    u16 want;
  };
  h_.call([] {
    g_plc_g_ladder[43] = 4;
    g_word_params[46] = 2;
  });
  passes(3);
  for (const Inc& c : {Inc{0x00, 0, 1}, Inc{0x10, 0, 10}, Inc{0x20, 0, 100}, Inc{0x30, 0, 1000},
                       Inc{0x10, 1, 10}, Inc{0x30, 1, 10}}) {
    h_.call([&c] {
      put_bit(17, 1, c.keep_bit);
      g_plc_g_ladder[19] = c.g19;
    });
    passes(2);
    EXPECT_EQ(g_man_increment, c.want) << int(c.g19) << " " << c.keep_bit;
  }
  struct Axis {
    u8 g18;
    i32 p46;
    u8 axis;
  };
  for (const Axis& c : {Axis{1, 2, SUP_HANDWHEEL_X}, Axis{2, 2, SUP_HANDWHEEL_Z}, Axis{3, 2, SUP_HANDWHEEL_NONE},
                        Axis{3, 3, SUP_HANDWHEEL_Y}, Axis{0, 3, SUP_HANDWHEEL_NONE}}) {
    h_.call([&c] {
      g_plc_g_ladder[18] = c.g18;
      g_word_params[46] = c.p46;
    });
    passes(2);
    EXPECT_EQ(g_handwheel_axis, c.axis) << int(c.g18) << " " << c.p46;
  }

  // Spindle gear from G28 bits 1-2.
  h_.call([] {
    for (int i = 22; i <= 25; ++i) g_word_params[i] = i * 100;
    g_plc_g_ladder[28] = 0x04;
  });
  passes(2);
  EXPECT_EQ(g_gear_param_no, 24);
  EXPECT_DOUBLE_EQ(g_spindle_gear_max_rpm, 2400.0);
}

TEST_F(SupervisorTask, AnOvertravelInputRaisesItsAlarmHeldAndReleasesItUnheld) {
  release();
  EXPECT_EQ(cnc_alarm(416), nullptr);
  h_.call([] { ladder(114, 0, false); });
  passes(1);
  ASSERT_NE(cnc_alarm(416), nullptr);
  EXPECT_EQ(cnc_alarm(416)->record.held, 1u);
  EXPECT_EQ(cnc_alarm(416)->record.level, 2u);
  h_.call([] { ladder(114, 0, true); });
  passes(1);
  EXPECT_EQ(cnc_alarm(416)->record.held, 0u) << "raised again unheld, so a reset clears it";
  // Y's inputs count only with three axes.
  h_.call([] { ladder(116, 2, false); });
  passes(2);
  EXPECT_EQ(cnc_alarm(434), nullptr);
  h_.call([] { g_word_params[46] = 3; });
  passes(1);
  ASSERT_NE(cnc_alarm(434), nullptr);
  EXPECT_EQ(cnc_alarm(434)->record.held, 1u);
}

TEST_F(SupervisorTask, AResetOfOnePassHoldsF11ForP56OverEightPasses) {
  release();
  h_.call([] {
    g_word_params[56] = 40;  // 5 passes
    g_mst_fin_wait = 1;
    g_plc_f[7] = 0x0D;
    g_plc_f[10] = 3;
    g_auto_running = 1;
    g_raw_inputs[26].fetch_or(1);
  });
  passes(1);
  EXPECT_EQ(g_plc_f[1] & 0x02, 0x02);
  EXPECT_EQ(g_nc_reset, 1u);
  EXPECT_EQ(g_mst_fin_wait, 0u);
  EXPECT_EQ(g_plc_f[7], 0);
  EXPECT_EQ(g_plc_f[10], 0);
  EXPECT_EQ(g_auto_running, 0u);
  EXPECT_EQ(g_mot_reset_stop, 1u);
  h_.call([] { g_raw_inputs[26].fetch_and(static_cast<u8>(~1u)); });
  passes(5);
  EXPECT_EQ(g_plc_f[1] & 0x02, 0x02) << "five passes after the cause";
  EXPECT_EQ(g_nc_reset, 1u);
  passes(1);
  EXPECT_EQ(g_plc_f[1] & 0x02, 0);
  EXPECT_EQ(g_nc_reset, 0u);

  // The emergency stop from the ladder (G8.4 = 0) and the external reset (G8.7) reset too.
  struct Cause {
    int byte, bit;
    bool on;
  };
  for (const Cause& c : {Cause{8, 4, false}, Cause{8, 7, true}}) {
    h_.call([&c] { ladder(c.byte, c.bit, c.on); });
    passes(2);
    EXPECT_EQ(g_nc_reset, 1u) << c.byte << "." << c.bit;
    h_.call([&c] { ladder(c.byte, c.bit, !c.on); });
    passes(8);
    EXPECT_EQ(g_nc_reset, 0u) << c.byte << "." << c.bit;
  }
}

TEST_F(SupervisorTask, MstCompletionDropsTheStrobesAtFinAndReleasesWhenFinFalls) {
  release();
  struct Case {
    u32 code;
    u32 remembered;  // g_last_m_code afterwards
  };
  h_.call([] { g_last_m_code = 77; });
  for (const Case& c : {Case{8, 8}, Case{30, 8}, Case{3, 3}, Case{99, 3}, Case{0, 3}}) {
    h_.call([&c] {
      g_plc_f[10] = static_cast<u8>(c.code);
      plc_set_bit(g_plc_f, 7, 0, true);
      g_mst_fin_wait = 1;
      g_plc_g_ladder[201] = 3;
    });
    passes(2);
    EXPECT_EQ(g_mst_fin_wait, 1u) << "no FIN yet";
    h_.call([] { ladder(4, 3, true); });
    passes(2);
    EXPECT_EQ(g_plc_f[7], 0) << "strobes dropped at FIN";
    EXPECT_EQ(g_mst_fin_wait, 1u) << "released only when FIN falls";
    EXPECT_EQ(g_mst_fin_seen, 1u);
    h_.call([] { ladder(4, 3, false); });
    passes(2);
    EXPECT_EQ(g_mst_fin_wait, 0u);
    EXPECT_EQ(g_mst_fin_seen, 0u);
    EXPECT_EQ(g_plc_f[10], 0);
    EXPECT_EQ(g_last_m_code, c.remembered) << "M" << c.code;
    EXPECT_EQ(g_tool_post_pos, 3) << "the turret position from G201";
  }
}

TEST_F(SupervisorTask, AnSFunctionSettlesTheSpindleAfterP57Milliseconds) {
  release();
  h_.call([] {
    put_bit(19, 6, 1);
    g_word_params[57] = 80;  // 10 passes
    plc_set_bit(g_plc_f, 7, 2, true);
    g_mst_fin_wait = 1;
    ladder(4, 3, true);
  });
  passes(2);
  h_.call([] { ladder(4, 3, false); });
  passes(2);
  EXPECT_EQ(g_mst_fin_wait, 0u);
  EXPECT_EQ(g_spindle_settled, 0u);
  passes(10);
  EXPECT_EQ(g_spindle_settled, 1u);
}

TEST_F(SupervisorTask, TheTurretIndexKeySendsTheNextStationAndWrapsAtTheLast) {
  release();
  for (const std::pair<int, int>& step : {std::pair{2, 3}, std::pair{4, 1}}) {
    const int pos = step.first;
    const int want = step.second;
    h_.call([pos] {
      g_tool_post_pos = static_cast<u8>(pos);
      g_plc_g_ladder[201] = static_cast<u8>(pos);
      ladder(44, 7, true);
    });
    passes(2);
    EXPECT_EQ(g_turret_index_busy, 1u);
    EXPECT_EQ(g_mst_fin_wait, 1u);
    EXPECT_EQ(g_plc_f[26], want);
    EXPECT_EQ(g_plc_f[7] & 0x08, 0x08);
    // The ladder turns, answers with FIN, drops it with the strobe.
    h_.call([want] {
      ladder(44, 7, false);
      g_plc_g_ladder[201] = static_cast<u8>(want);
      ladder(4, 3, true);
    });
    passes(2);
    h_.call([] { ladder(4, 3, false); });
    passes(2);
    EXPECT_EQ(g_turret_index_busy, 0u);
    EXPECT_EQ(g_tool_post_pos, want);
  }
  // Not with a single-station turret.
  h_.call([] {
    g_word_params[69] = 1;
    ladder(44, 7, true);
  });
  passes(2);
  EXPECT_EQ(g_turret_index_busy, 0u);
}

// A reset that cuts a T function short leaves the turret where it got to:
// the station is the one the ladder reports (G201), also when the turret had
// arrived and FIN had not yet fallen, and a step reported just after the
// reset is followed. A reset of an M function leaves the station alone.
TEST_F(SupervisorTask, AResetCuttingATFunctionShortTakesTheReportedStation) {
  release();
  // A T function completed at station 1: the station a start takes from the
  // turret is no longer followed.
  h_.call([] {
    g_plc_g_ladder[201] = 1;
    g_plc_f[26] = 1;
    plc_set_bit(g_plc_f, 7, 3, true);
    g_mst_fin_wait = 1;
    ladder(4, 3, true);
  });
  passes(2);
  h_.call([] { ladder(4, 3, false); });
  passes(2);
  ASSERT_EQ(g_mst_fin_wait, 0u);
  struct Case {
    const char* name;
    u32 strobe;     // F7 bit of the function
    bool fin_seen;  // the ladder answered before the reset
    u8 reported;    // G201 at the reset
    u8 station;     // g_tool_post_pos after it
  };
  const Case cases[] = {{"M function", 0, false, 2, 1}, {"turning", 3, false, 2, 2}, {"arrived, FIN up", 3, true, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h_.call([&c] {
      g_tool_post_pos = 1;
      g_plc_f[26] = 3;
      plc_set_bit(g_plc_f, 7, static_cast<int>(c.strobe), true);
      g_mst_fin_wait = 1;
      g_plc_g_ladder[201] = c.reported;
      if (c.fin_seen) ladder(4, 3, true);
    });
    passes(2);
    ASSERT_EQ(g_mst_fin_wait, 1u);
    ASSERT_EQ(g_mst_fin_seen, c.fin_seen ? 1u : 0u);
    h_.call([] { g_raw_inputs[26].fetch_or(1); });
    passes(1);
    h_.call([] {
      g_raw_inputs[26].fetch_and(static_cast<u8>(~1u));
      ladder(4, 3, false);
    });
    passes(10);
    ASSERT_EQ(g_nc_reset, 0u);
    EXPECT_EQ(g_mst_fin_wait, 0u);
    EXPECT_EQ(g_tool_post_pos, c.station);
  }

  // A step that the machine reports after the reset is followed, until the
  // auxiliary lock makes the station the program's own.
  h_.call([] {
    plc_set_bit(g_plc_f, 7, 3, true);
    g_mst_fin_wait = 1;
    g_plc_g_ladder[201] = 2;
    g_raw_inputs[26].fetch_or(1);
  });
  passes(1);
  h_.call([] { g_raw_inputs[26].fetch_and(static_cast<u8>(~1u)); });
  passes(10);
  EXPECT_EQ(g_tool_post_pos, 2);
  h_.call([] { g_plc_g_ladder[201] = 3; });
  passes(2);
  EXPECT_EQ(g_tool_post_pos, 3);
  h_.call([] { ladder(5, 6, true); });
  passes(2);
  h_.call([] {
    g_tool_post_pos = 4;  // a T code under the lock
    g_plc_g_ladder[201] = 1;
  });
  passes(4);
  EXPECT_EQ(g_tool_post_pos, 4);
}

// The image's station may not be where the turret stands (the simulator
// closed during an index): a start takes the station the ladder reports,
// also once the turret reports it late, until a T function is sent.
TEST_F(SupervisorTask, AStartTakesTheStationTheTurretReportsUntilATFunction) {
  h_.call([] {
    g_tool_post_pos = 1;  // from the image
    g_plc_g_ladder[201] = 0;
  });
  release();
  passes(2);
  EXPECT_EQ(g_tool_post_pos, 1) << "no station reported yet";
  h_.call([] { g_plc_g_ladder[201] = 2; });
  passes(2);
  EXPECT_EQ(g_tool_post_pos, 2);
  // T4 is sent and completes; a later change of G201 alone is not taken.
  h_.call([] {
    g_plc_f[26] = 4;
    plc_set_bit(g_plc_f, 7, 3, true);
    g_mst_fin_wait = 1;
  });
  passes(2);
  h_.call([] {
    g_plc_g_ladder[201] = 4;
    ladder(4, 3, true);
  });
  passes(2);
  h_.call([] { ladder(4, 3, false); });
  passes(2);
  EXPECT_EQ(g_tool_post_pos, 4);
  h_.call([] { g_plc_g_ladder[201] = 3; });
  passes(4);
  EXPECT_EQ(g_tool_post_pos, 4);
}

TEST_F(SupervisorTask, AxesStillMovingAfterAnEmergencyStopRaise440) {
  h_.call([] {
    g_word_params[9] = 40;  // g_longest_accdec 40 passes
    g_mot_last_pulses[1] = 3;
    g_mot_mode = 4;
  });
  release();
  passes(15);  // the slow pass takes the longest acc/dec
  EXPECT_EQ(g_longest_accdec, 40u);
  h_.call([] { ladder(8, 4, false); });
  passes(40);
  EXPECT_EQ(cnc_alarm(440), nullptr);
  passes(2);
  EXPECT_NE(cnc_alarm(440), nullptr);
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
}

TEST_F(SupervisorTask, IdleStepsWaitForTheAxesThenClearTheDistanceAndApplyShifts) {
  release();
  h_.call([] {
    g_mot_axis_busy[1] = 1;
    g_pos_to_go[0] = 500;
    g_idle_clear_to_go = 1;
    g_idle_apply_shift = 1;
    g_exec_path_shift[0] = 10;
    g_t_offset_base[0] = 20;
    g_t_offset_delta[0] = 30;
    g_exec_path_shift[1] = -5;
    g_pos_absolute[0] = 1000;
    g_pos_relative[0] = 2000;
    put_bit(3, 1, 1);
  });
  passes(2);
  EXPECT_EQ(g_pos_to_go[0], 500) << "an axis is busy";
  h_.call([] { g_mot_axis_busy[1] = 0; });
  passes(1);
  EXPECT_EQ(g_pos_to_go[0], 0);
  EXPECT_EQ(g_idle_clear_to_go, 0u);
  EXPECT_EQ(g_pos_absolute[0], 1060);
  EXPECT_EQ(g_pos_absolute[1], -5);
  EXPECT_EQ(g_pos_relative[0], 2060) << "bit 3.1 shifts the relative position too";
  EXPECT_EQ(g_idle_apply_shift, 0u);
}

TEST_F(SupervisorTask, TheAnalogueSpindleCommandFollowsTheOverrideEvery120Ms) {
  h_.call([] {
    put_bit(0, 4, 1);
    g_word_params[22] = 4095;
    g_spindle_cmd_rpm = 1000;
    g_plc_g_ladder[30] = 4;  // 110 %
  });
  release();
  passes(15);
  EXPECT_EQ(g_spindle_dac_value, 1100u);
  // A manual mode with G200 = 1 drives word parameter 94.
  h_.call([] {
    g_word_params[94] = 200;
    g_plc_g_ladder[200] = 1;
    g_plc_g_ladder[43] = 5;
  });
  passes(15);
  EXPECT_EQ(g_plc_f[199] & 1, 1);
  EXPECT_EQ(g_spindle_dac_value, 220u);
  // A gear without a top speed sends 0 and raises 402.
  h_.call([] {
    g_plc_g_ladder[200] = 0;
    g_word_params[22] = 0;
  });
  passes(15);
  EXPECT_EQ(g_spindle_dac_value, 0u);
  EXPECT_NE(cnc_alarm(402), nullptr);
}

// ---------------------------------------------------------------- helpers called directly

using SupervisorHelpers = SupervisorBase;

TEST_F(SupervisorHelpers, AxisConstantsFromTheWordParameters) {
  g_accdec_min_ticks = 8;
  g_word_params[9] = 10;
  g_word_params[10] = 100;
  g_word_params[7] = 6000;   // mm/min
  g_word_params[8] = 3000;
  g_word_params[30] = 1234;  // 0.001 mm
  g_word_params[33] = -500;
  g_word_params[0] = 1;
  g_word_params[2] = 2;
  g_word_params[1] = 1;
  g_word_params[3] = 1;
  g_word_params[117] = 1;
  g_word_params[118] = 1;
  g_word_params[12] = 8000;
  g_word_params[14] = 40;
  g_word_params[55] = 1024;
  g_word_params[95] = 1;
  g_word_params[96] = 1;
  g_word_params[22] = 3000;
  sup_derive_axis_constants();
  EXPECT_EQ(g_axis_accdec_ticks[0], 8u);
  EXPECT_EQ(g_axis_accdec_ticks[1], 25u);
  EXPECT_DOUBLE_EQ(g_axis_rapid_per_tick[0], 8000.0) << "X doubled: 6000 x 4 / 6 x 2";
  EXPECT_DOUBLE_EQ(g_axis_rapid_per_tick[1], 2000.0);
  EXPECT_EQ(g_soft_limit_pos[0], 12340);
  EXPECT_EQ(g_soft_limit_neg[1], -5000);
  EXPECT_DOUBLE_EQ(g_axis_gear[0], 0.05);
  EXPECT_EQ(g_max_cut_feed_per_min, 80000000u);
  EXPECT_EQ(g_interp_accdec_ticks, 5u);
  EXPECT_DOUBLE_EQ(g_spindle_ppr, 4096.0);
  EXPECT_DOUBLE_EQ(g_spindle_gear_max_rpm, 3000.0);

  // A divisor of 0 keeps the ratio and raises 315.
  g_word_params[3] = 0;
  g_axis_gear[1] = 0.25;
  sup_derive_axis_constants();
  EXPECT_DOUBLE_EQ(g_axis_gear[1], 0.25);
  EXPECT_NE(cnc_alarm(315), nullptr);
}

TEST_F(SupervisorHelpers, UnitHelpersConvertBetweenInputAndMachineUnits) {
  struct Case {
    u32 inch_input;    // bit 0.0
    u32 inch_machine;  // bit 3.0
    f64 feed;          // 600 per minute
    f64 length;        // 254 x 0.001
  };
  for (const Case& c : {Case{0, 0, 400.0, 2540.0}, Case{1, 1, 400.0, 2540.0}, Case{1, 0, 400.0 / 2.54, 1000.0},
                        Case{0, 1, 400.0 * 2.54, 6451.6}}) {
    put_bit(0, 0, c.inch_input);
    put_bit(3, 0, c.inch_machine);
    EXPECT_NEAR(nc_feed_to_tick_units(600), c.feed, 1e-9);
    EXPECT_NEAR(nc_len_to_internal(254), c.length, 1e-9);
  }
  g_bit_params[9] = 0x23;  // bits 0-4 = 3
  sup_calc_param_time();
  EXPECT_EQ(g_backlash_step_size, 160);
}

TEST_F(SupervisorHelpers, TheInchSwitchTruncatesOffsetsAndDropsTinyOnes) {
  put_bit(2, 0, 1);
  g_tool_offset[1].x = 100;
  g_tool_offset[1].z = 12;
  g_tool_offset[0].x = 100;  // the work shift is not rescaled
  g_tool_wear[32].r = -100;
  g_pos_machine[0] = 2540;
  g_pos_machine[1] = -127;
  g_modal_feed = 1000;
  g_tool_offset_applied[0] = 100;
  g_offset_state.applied[1] = 254;
  g_graph_settings[5] = 100.0;
  put_bit(0, 0, 1);
  nc_switch_inch_metric();
  EXPECT_EQ(g_unit_scale, 100000u);
  EXPECT_EQ(g_plc_f[2] & 1, 1);
  EXPECT_EQ(g_tool_offset[1].x, 39) << "truncated, not rounded";
  EXPECT_EQ(g_tool_offset[1].z, 0) << "4 lies within -4 to 4";
  EXPECT_EQ(g_tool_offset_copy_a[1].x, 39);
  EXPECT_EQ(g_tool_offset_copy_b[1].x, 39);
  EXPECT_EQ(g_tool_offset[0].x, 100);
  EXPECT_EQ(g_tool_wear[32].r, -39);
  EXPECT_EQ(g_tool_wear_copy_b[32].r, -39);
  EXPECT_EQ(g_pos_machine[0], 1000);
  EXPECT_EQ(g_pos_machine[1], -50) << "-50.0 exactly";
  EXPECT_EQ(g_modal_feed, 394u) << "393.7 rounded";
  EXPECT_EQ(g_tool_offset_applied[0], 39);
  EXPECT_EQ(g_offset_state.applied[1], 100);
  EXPECT_NEAR(g_graph_settings[5], 100.0 / 2.54 / 10.0, 1e-9);

  // Back to metric; without bit 2.0 the offsets stay.
  put_bit(2, 0, 0);
  put_bit(0, 0, 0);
  nc_switch_inch_metric();
  EXPECT_EQ(g_unit_scale, 10000u);
  EXPECT_EQ(g_plc_f[2] & 1, 0);
  EXPECT_EQ(g_tool_offset[1].x, 39);
  EXPECT_EQ(g_pos_machine[0], 2540);
}

TEST_F(SupervisorHelpers, AResetInASubprogramMakesTheMainProgramCurrentAgain) {
  std::strcpy(g_cur_prog_name, "O0100");
  std::strcpy(g_sub_stack[0], "O0001");
  std::strcpy(g_sub_stack[1], "O0100");
  g_sub_return_line[1] = 17;
  g_call_level = 1;
  g_in_subprogram = 1;
  g_stop_after_block = 1;  // asked by EDIT during the run
  g_exec_trc_mode = 2;
  put_bit(17, 4, 1);
  g_spindle_cmd_rpm = 800;
  g_g10_mode = 1;
  g_ref_return_keep_offset = 2;
  g_cyc_g75_active = 1;
  g_cyc_g76_active = 1;  // a G76 typed in MDI ends with the reset too
  g_plc_f[9] = 0xF3;
  std::memset(g_mdi_modal_g, 0, sizeof g_mdi_modal_g);
  sup_reset();
  EXPECT_STREQ(g_cur_prog_name, "O0001");
  EXPECT_STREQ(g_prg_file_name, "O0001   CNC");
  EXPECT_STREQ(g_edt_reload_name, "O0001");
  EXPECT_EQ(g_edt_reload_request, 1);
  EXPECT_EQ(g_exec_line, 17u);
  EXPECT_EQ(g_in_subprogram, 0u);
  EXPECT_EQ(g_stop_after_block, 0u) << "the stop belonged to the run the reset ended";
  EXPECT_EQ(g_idle_apply_shift, 1u);
  EXPECT_EQ(g_exec_trc_mode, 0u);
  EXPECT_EQ(g_spindle_cmd_rpm, 0);
  EXPECT_EQ(g_g10_mode, 0u);
  EXPECT_EQ(g_ref_return_keep_offset, 0) << "a manual return cancels the offset number again";
  EXPECT_EQ(g_cyc_g75_active, 0u);
  EXPECT_EQ(g_cyc_g76_active, 0u);
  EXPECT_EQ(g_plc_f[9], 0x03);
  EXPECT_EQ(g_mdi_modal_g[7], 255);
  EXPECT_EQ(g_nc_reset, 1u);
  EXPECT_EQ(g_alm_last_number, 0xFFFF);
}

// The operator selected another program while the run stood in the
// subprogram: the reset never brings the old main program back.
TEST_F(SupervisorHelpers, AResetKeepsAProgramSelectedInPlaceOfTheSubprogram) {
  std::strcpy(g_cur_prog_name, "O0742");
  std::strcpy(g_prg_file_name, "O0742   CNC");
  std::strcpy(g_sub_stack[0], "O0001");
  std::strcpy(g_sub_stack[1], "O0100");
  g_sub_return_line[1] = 17;
  g_call_level = 1;
  g_in_subprogram = 1;
  g_exec_line = 3;
  g_edt_reload_request = 0;
  sup_reset();
  EXPECT_STREQ(g_cur_prog_name, "O0742");
  EXPECT_STREQ(g_prg_file_name, "O0742   CNC");
  EXPECT_EQ(g_edt_reload_request, 0);
  EXPECT_EQ(g_exec_line, 3u);
  EXPECT_EQ(g_in_subprogram, 0u);
}

TEST_F(SupervisorHelpers, StartUpLatchesAndUnitScale) {
  put_bit(0, 0, 1);
  nc_set_unit_scale();
  EXPECT_EQ(g_unit_scale, 100000u);
  g_nc_ready = 1;
  g_man_increment = 100;
  g_dry_run = 1;
  g_tool_offset_applied[2] = 7;
  nc_init_runtime_latches();
  EXPECT_EQ(g_nc_ready, 0u);
  EXPECT_EQ(g_man_increment, 1);
  EXPECT_EQ(g_dry_run, 0u);
  EXPECT_EQ(g_alm_saved_number, 0xFFFF);
  EXPECT_EQ(g_tool_offset_applied[2], 0) << "no offset number in effect";
}

}  // namespace
