// The pulse output of one axis: soft limits with the braking approach, the
// per-tick limit, machine lock, gear and inch factor, backlash and pitch
// compensation; the idle signals and the spindle speed measurement.
#include <cmath>

#include "controller/firmware/fw.h"
#include "controller/motion/tests/motion_fixture.h"
#include "controller/nc/run_task.h"

namespace {

class Output : public MotionTick {
 protected:
  // Soft limits at +-250 (2500 units) on X and Z.
  void limits_2500() {
    g_word_params[30] = g_word_params[31] = 250;
    g_word_params[32] = g_word_params[33] = -250;
    derive_constants();
  }
  // Gear 1.0 on both axes.
  void unit_gear() {
    g_word_params[0] = g_word_params[1] = 10;
    g_word_params[2] = g_word_params[3] = 1;
    derive_constants();
  }
  // One tick of output for one axis; the signed output pulses.
  i32 push(u8 axis, i32 pulses) {
    mot_clear_tick_output();
    mot_output_axis_pulses(axis, pulses);
    const AxisTickOut& o = g_mot_out[axis == 0 ? 0 : (axis == 1 ? 2 : 1)];
    return o.negative != 0 ? -o.count : o.count;
  }
  u16 history() const { return g_alm_history.count; }
};

bool active(u32 number) { return alm_find_cnc(number) != nullptr; }

TEST_F(Output, SoftLimitsCutTheMoveAtTheLimit) {
  limits_2500();
  struct Case {
    const char* what;
    u8 axis;
    bool x_double;  // bit parameter 0.2
    i32 from;
    i32 pulses;
    i32 to;
    u32 alarm;      // 0 none
  };
  const Case cases[] = {
      {"Z reaches its limit", 1, false, 2490, 20, 2500, 413},
      {"Z at the limit moves 0", 1, false, 2500, 20, 2500, 413},
      {"Z away from the limit", 1, false, 2500, -20, 2480, 0},
      {"Z beyond the limit may come back", 1, false, 2600, -20, 2580, 0},
      {"Z negative limit", 1, false, -2490, -20, -2500, 414},
      {"X positive", 0, false, 2490, 20, 2500, 411},
      {"X negative", 0, false, -2495, -20, -2500, 412},
      {"X doubled", 0, true, 2490, 20, 2510, 0},
      {"X doubled reaches it", 0, true, 4990, 20, 5000, 411},
      {"Z never doubles", 1, true, 2490, 20, 2500, 413},
  };
  for (const Case& c : cases) {
    alm_init();
    reset_motion_state();
    par_put_bit(0, 2, c.x_double ? 1 : 0);
    g_pos_machine[c.axis] = c.from;
    push(c.axis, c.pulses);
    EXPECT_EQ(g_pos_machine[c.axis], c.to) << c.what;
    EXPECT_EQ(g_pos_absolute[c.axis], c.to - c.from) << c.what;
    if (c.alarm != 0) {
      EXPECT_TRUE(active(c.alarm)) << c.what;
    }
    EXPECT_EQ(g_alm_cnc_count, c.alarm != 0 ? 1 : 0) << c.what;
  }
  // The check can be switched off.
  alm_init();
  reset_motion_state();
  par_put_bit(16, 4, 1);
  g_pos_machine[1] = 2490;
  push(1, 20);
  EXPECT_EQ(g_pos_machine[1], 2510);
  EXPECT_EQ(g_alm_cnc_count, 0);
}

TEST_F(Output, ARapidMoveBrakesOntoTheLimitAndTheAlarmIsRaisedOnce) {
  limits_2500();
  const u16 before = history();
  start_rapid(0, 1000000);
  for (int i = 0; i < 12; ++i) tick();
  EXPECT_EQ(g_pos_machine[1], 2500);
  EXPECT_TRUE(active(413));
  const u16 records = history();
  EXPECT_EQ(records, before + 1);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(tick().move[1], 0);
  EXPECT_EQ(history(), records) << "no record while 413 stays active";

  alm_clear(413, ALM_CLEAR_RESET);
  EXPECT_FALSE(active(413));
  tick();
  EXPECT_TRUE(active(413)) << "the next push after RESET raises it again";
  EXPECT_EQ(history(), records + 1);
  EXPECT_EQ(g_pos_machine[1], 2500);
}

TEST_F(Output, TheBrakingApproachSlowsTheAxisBeforeTheLimit) {
  limits_2500();
  start_rapid(0, 1000000);
  std::vector<i32> z;
  while (g_pos_machine[1] < 2500 && z.size() < 50) z.push_back(tick().move[1]);
  ASSERT_EQ(g_pos_machine[1], 2500);
  // Without braking the tick that reaches the limit would run at 1013.
  EXPECT_LT(z.back(), 100);
  EXPECT_EQ(g_soft_limit_brake[1].state, MOT_BRAKE_BRAKING);

  // A braking rate of 0 arms no braking; the clip alone stops the axis.
  alm_init();
  reset_motion_state();
  start_rapid(0, 1000000);
  z.clear();
  while (g_pos_machine[1] < 2500 && z.size() < 50) z.push_back(tick().move[1]);
  EXPECT_EQ(g_pos_machine[1], 2500);
  EXPECT_EQ(g_soft_limit_brake[1].state, MOT_BRAKE_FREE);
  EXPECT_EQ(z.back(), 2500 - 1770) << "cut from a full step of 810";
}

TEST_F(Output, TooManyPulsesInOneTickAreTakenBack) {
  unit_gear();
  g_pos_machine[1] = 700;
  g_pos_absolute[1] = 500;
  g_pos_relative[1] = 300;
  g_pos_to_go[1] = 5000;
  // 2001 pulses after the gear, from any position.
  EXPECT_EQ(push(1, 2001), 0);
  EXPECT_EQ(g_pos_machine[1], 700);
  EXPECT_EQ(g_pos_absolute[1], 500);
  EXPECT_EQ(g_pos_relative[1], 300);
  EXPECT_EQ(g_pos_to_go[1], 5000);
  EXPECT_TRUE(active(403));
  EXPECT_EQ(g_mot_out_frac[1], 0.0);
  EXPECT_EQ(push(1, -2000), -2000) << "2000 is allowed";
  EXPECT_EQ(g_pos_machine[1], -1300);
  // Raised once while active.
  const u16 records = history();
  push(1, 2001);
  EXPECT_EQ(history(), records);
}

// The slide moves in whole pulses and the output carries what a move leaves
// below one; a refused tick moves neither the count nor the slide, so the
// slide stays within half a pulse of where the machine position maps, on
// either side of the carried remainder.
TEST_F(Output, ARefusedTickKeepsTheSlideWhereTheCountMapsIt) {
  // X at the shipped gear, 0.05 pulses a unit: 41000 units ask 2050 pulses.
  const i32 moves[] = {7, 41000, 7, 9, -41000, -3, -5, 41000, 13, -41000, 8};
  i64 slide = 0;
  for (i32 m : moves) {
    slide += push(0, m);
    EXPECT_LE(std::abs(static_cast<f64>(slide) - g_pos_machine[0] * g_axis_gear[0]), 0.5)
        << "after " << m << ": machine " << g_pos_machine[0] << ", slide " << slide;
  }
  EXPECT_TRUE(active(403));
  EXPECT_EQ(g_pos_machine[0], 7 + 7 + 9 - 3 - 5 + 13 + 8);
}

TEST_F(Output, MachineLockCountsPositionsButOutputsNothing) {
  g_word_params[20] = 10;  // backlash
  g_machine_lock = 1;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(push(1, -1000), 0);
  EXPECT_EQ(g_pos_absolute[1], -5000);
  EXPECT_EQ(g_pos_relative[1], -5000);
  EXPECT_EQ(g_pos_to_go[1], 5000);
  EXPECT_EQ(g_pos_machine[1], 0);
  EXPECT_EQ(g_backlash_pending[1], 0u);
  EXPECT_EQ(g_axis_dir_positive[1], 0u);
}

TEST_F(Output, GearAndInchFactorCarryTheFraction) {
  unit_gear();
  par_put_bit(3, 0, 1);  // inch machine, metric input
  EXPECT_EQ(push(1, 254), 100);
  // One unit a tick: 0.3937 pulses, carried.
  i32 sum = 0;
  for (int i = 0; i < 254; ++i) sum += push(1, 1);
  EXPECT_EQ(sum, 100);
  // Inch input on a metric machine multiplies.
  reset_motion_state();
  par_put_bit(3, 0, 0);
  par_put_bit(0, 0, 1);
  EXPECT_EQ(push(1, 100), 254);
  // The shipped gears: X 0.05, Z 0.1.
  par_put_bit(0, 0, 0);
  load_shipped_params();
  reset_motion_state();
  derive_constants();
  EXPECT_EQ(push(0, 200), 10);
  EXPECT_EQ(push(1, -200), -20);
}

TEST_F(Output, BacklashIsOutputOnAReversal) {
  g_word_params[20] = 10;  // 10 um: 100 units, 10 output pulses
  g_axis_dir_positive[1] = 1;
  i32 out = 0;
  for (int i = 0; i < 3; ++i) out += push(1, 5000);
  EXPECT_EQ(out, 1500) << "no reversal, no backlash";
  out = 0;
  for (int i = 0; i < 10; ++i) out += push(1, -5000);
  EXPECT_EQ(out, -5010) << "10 more than the position change";
  EXPECT_EQ(g_axis_dir_positive[1], 0u);

  // A tick without move pulses but with backlash pending outputs the
  // backlash alone and leaves F102 as it is.
  g_backlash_pending[1] = 10;
  g_plc_f[102] = 0;
  g_mot_mode = MOT_MODE_IDLE;
  TickRecord t = tick();
  EXPECT_EQ(t.out[1], -1);
  EXPECT_EQ(t.move[1], 0);
  EXPECT_EQ(g_plc_f[102], 0);
}

TEST_F(Output, AReversalTakesBackWhatWasNotOutputYet) {
  struct Case {
    u32 bit10_6;     // step of 80 instead of 640
    u32 pending;     // before the reversal
    i32 out;         // output of the reversing tick (100 units of move)
  };
  // pending = B - pending: 100 - 30 = 70, 100 - 20 = 80, output at once.
  for (const Case& c : {Case{0, 30, -17}, Case{1, 20, -18}, Case{1, 0, -18}}) {
    reset_motion_state();
    g_word_params[20] = 10;
    par_put_bit(10, 6, c.bit10_6);
    g_axis_dir_positive[1] = 1;
    g_backlash_pending[1] = c.pending;
    EXPECT_EQ(push(1, -100), c.out) << c.bit10_6 << " " << c.pending;
    EXPECT_EQ(g_backlash_pending[1], c.bit10_6 == 1 && c.pending == 0 ? 20u : 0u);
  }
}

TEST_F(Output, RampedBacklashOutputsTheWholeAmount) {
  g_word_params[20] = 100;  // 1000 units
  par_put_bit(10, 7, 1);
  g_axis_dir_positive[1] = 1;
  i32 out = push(1, -10);
  EXPECT_GT(g_backlash_pending[1], 0u);
  int ticks = 1;
  while (g_backlash_pending[1] != 0 && ticks < 500) {
    out += push(1, 0);
    ++ticks;
  }
  EXPECT_EQ(out, -101);
  EXPECT_GT(ticks, 2) << "spread over several ticks";
}

TEST_F(Output, PitchCompensationAddsThePointsPassed) {
  unit_gear();
  g_word_params[88] = 100;  // Z interval 1000 units
  derive_constants();
  g_pitch_comp[1][1] = 5;   // +50 units at point 1
  g_pitch_comp[1][2] = -3;  // -30 units at point 2
  i32 out = 0;
  for (int i = 0; i < 5; ++i) out += push(1, 400);
  EXPECT_EQ(g_pitch_last_index[1], 2);
  EXPECT_EQ(out, 2000 + 50 - 30);
  out = 0;
  for (int i = 0; i < 5; ++i) out += push(1, -400);
  EXPECT_EQ(g_pitch_last_index[1], 0);
  EXPECT_EQ(out, -2000 - 50 + 30);

  // Interval 0: no compensation and the index stays.
  g_word_params[88] = 0;
  derive_constants();
  g_pitch_last_index[1] = 7;
  out = 0;
  for (int i = 0; i < 5; ++i) out += push(1, 400);
  EXPECT_EQ(out, 2000);
  EXPECT_EQ(g_pitch_last_index[1], 7);
}

TEST_F(Output, IdleSignalsAndTheBrakeStateFollowTheOutput) {
  start_rapid(0, 100);
  tick();
  EXPECT_TRUE(plc_bit(g_plc_f, 102, 1));
  EXPECT_EQ(g_mot_last_pulses[1], 12);
  plc_set_bit(g_plc_f, 94, 1, true);
  plc_set_bit(g_plc_f, 198, 1, true);
  tick();
  EXPECT_FALSE(plc_bit(g_plc_f, 94, 1)) << "moving clears the return-end signals";
  EXPECT_FALSE(plc_bit(g_plc_f, 198, 1));
  run_until_idle();
  tick();
  EXPECT_FALSE(plc_bit(g_plc_f, 102, 1));
  EXPECT_EQ(g_mot_last_pulses[1], 0);
  tick();
  tick();
  EXPECT_EQ(g_mot_idle_ticks[1], 3);
}

TEST_F(Output, TheSpindleSpeedIsMeasuredEvery30Ticks) {
  g_spindle_ppr = 4096;
  g_spindle_encoder_count = 0xFFFFF000u;  // the count wraps on the way
  g_spindle_prev_count = g_spindle_meas_count = g_spindle_encoder_count;
  for (int i = 0; i < 60; ++i) {
    g_spindle_encoder_count += 273;  // 1000 rpm
    tick();
  }
  const u32 rpm = g_plc_f[40] | g_plc_f[41] << 8;
  EXPECT_NEAR(rpm, 1000, 1);
  EXPECT_EQ(g_spindle_prev_count, g_spindle_encoder_count);
  // Without counts per revolution the value stays; F40/F41 are still written.
  g_spindle_ppr = 0;
  g_plc_f[40] = g_plc_f[41] = 0;
  for (int i = 0; i < 30; ++i) {
    g_spindle_encoder_count += 100;
    tick();
  }
  EXPECT_EQ(static_cast<u32>(g_plc_f[40] | g_plc_f[41] << 8), rpm);
}

TEST_F(Output, ExactStopReportsDoneWhenTheStopRampsRunOut) {
  par_put_bit(6, 3, 1);
  g_auto_running = 1;
  g_op_mode = MODE_AUTO;
  // A rapid move running alone is not reported done by the stop-ramp rule.
  start_rapid(0, 100000);
  for (int i = 0; i < 10; ++i) tick();
  EXPECT_EQ(g_motion_done, 0u);
  run_until_idle();
  g_motion_done = 0;
  // A stop ramp with 500 units of backlog runs out.
  g_mot_axis_ramp[1].base = 10;
  g_mot_stop_ramp[1].backlog = 500;
  g_mot_stop_ramp[1].excess = 40;
  g_mot_stop_positive[1] = 1;
  g_mot_axis_stopping[1] = 1;
  i64 moved = 0;
  int ticks = 0;
  while (g_mot_axis_stopping[1] != 0 && ticks < 200) {
    EXPECT_EQ(g_motion_done, 0u);
    moved += tick().move[1];
    ++ticks;
  }
  EXPECT_EQ(g_motion_done, 1u);
  EXPECT_NEAR(moved, 500 - 40, 1) << "the backlog less the output already counted in it";
  g_auto_running = 0;
}

}  // namespace
