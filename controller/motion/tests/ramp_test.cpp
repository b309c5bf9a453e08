// The axis ramps, the thread ramp window, step taking, the averaged spindle
// pulses, the stop-ramp hand-over and the small helpers.
#include <cmath>

#include "controller/firmware/fw.h"
#include "controller/motion/tests/motion_fixture.h"

namespace {

using Ramps = MotionTick;

// Calls the ramp and pulse helpers directly with small numbers that can be followed by hand. The
// ramp steps keep no state of their own: backlog, command, excess and base are passed by pointer,
// and what one call leaves there is the input of the next. Up steps let the output lag behind the
// command and down steps run the lag out, so together they deliver the commanded sum. The ramp
// length comes from the global g_interp_accdec_ticks, which a ramp test sets before its first
// step. The stop ramp is the exception that is finally run by the tick itself.
TEST_F(Ramps, RampDownEndsAtOnceBelowOneStep) {
  g_interp_accdec_ticks = 4;
  struct Case {
    f64 backlog, excess, base;
    f64 out;
    u32 active;
  };
  const Case cases[] = {
      {5.0, 2.0, 3.0, 3.0, 0},      // 5 < 3 + 2 + 0.1: ends with backlog - excess
      {1.0, 2.0, 3.0, 0.0, 0},      // never negative
      {5.05, 2.0, 3.0, 3.05, 0},    // within the 0.1 margin
      {105.0, 2.0, 3.0, 28.0, 1},   // 100 left: excess 25, output 25 + 3
  };
  for (const Case& c : cases) {
    f64 backlog = c.backlog, excess = c.excess, base = c.base;
    // Starts at a value that is neither 0 nor 1, so the check proves that the step writes the flag
    // in both outcomes.
    u32 active = 7;
    EXPECT_DOUBLE_EQ(mot_ramp_down_step(&backlog, &excess, &base, &active), c.out) << c.backlog;
    EXPECT_EQ(active, c.active) << c.backlog;
    if (c.active == 0) {
      EXPECT_EQ(backlog, 0.0);
      EXPECT_EQ(excess, 0.0);
    }
  }
}

TEST_F(Ramps, RampUpMovesAnNthOfTheWayTowardTheCommand) {
  g_interp_accdec_ticks = 4;
  // The fields are backlog, command, excess and base in this order.
  AxisRamp r{0, 100, 0, 0};
  f64 out = 0;
  f64 total = 0;
  for (int i = 0; i < 60; ++i) {
    f64 prev = out;
    out = mot_ramp_up_step(&r.backlog, &r.command, &r.excess, &r.base);
    EXPECT_GE(out, prev);
    total += out;
  }
  // With N = 4 a quarter of the gap closes on each call; after 60 calls 100 * 0.75^60 is left, far
  // below the tolerance.
  EXPECT_NEAR(out, 100, 0.01);
  // What is owed is run out by the down steps.
  u32 active = 1;
  while (active != 0) total += mot_ramp_down_step(&r.backlog, &r.excess, &r.base, &active);
  // 60 commands of 100 make 6000. The up steps alone fall short of it by the lag still held in the
  // backlog.
  EXPECT_NEAR(total, 6000, 1);

  g_interp_accdec_ticks = 1;
  AxisRamp one{0, 37, 0, 0};
  EXPECT_DOUBLE_EQ(mot_ramp_up_step(&one.backlog, &one.command, &one.excess, &one.base), 37);
}

TEST_F(Ramps, ThreadRampRisesLinearlyOverItsWindow) {
  g_interp_accdec_ticks = 5;
  f64 backlog = 0, command = 50, excess = 0, base = 0;
  f64 history[5] = {};
  i16 count = 0, index = 0;
  std::vector<f64> out;
  for (int i = 0; i < 12; ++i) out.push_back(mot_thread_ramp_step(&backlog, &command, &excess, &base, &count, history, &index));
  // Five ticks of window raise the output by 50 / 5 = 10 a tick: 10, 20, 30, 40, 50. The count
  // then stays at 5 while the calls go on.
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(out[i], 10.0 * (i + 1), 1e-9) << i;
  for (int i = 5; i < 12; ++i) EXPECT_NEAR(out[i], 50.0, 1e-9) << i;
  EXPECT_EQ(count, 5);

  g_interp_accdec_ticks = 1;
  EXPECT_EQ(mot_thread_ramp_step(&backlog, &command, &excess, &base, &count, history, &index), 50.0);
}

TEST_F(Ramps, TakeStepReportsAUsedUpDistance) {
  struct Case {
    f64 left, step;
    f64 out, left_after;
    u32 done;
  };
  // The step is cut to what is left, and the distance counts as used up in the same call: 3 left
  // with step 4 gives 3 and done. A negative rest gives no output and stays as it is. out starts
  // at -1 so that an expected 0 must have been written.
  for (const Case& c : {Case{10, 4, 4, 6, 0}, Case{3, 4, 3, 0, 1}, Case{4, 4, 4, 0, 1}, Case{0, 4, 0, 0, 1},
                        Case{-2, 4, 0, -2, 1}}) {
    f64 left = c.left, step = c.step, out = -1;
    EXPECT_EQ(mot_take_step(&left, &step, &out), c.done) << c.left;
    EXPECT_EQ(out, c.out) << c.left;
    EXPECT_EQ(left, c.left_after) << c.left;
  }
}

TEST_F(Ramps, LinearEndCheckEndsTheModeWhenAllAxesAreCommanded) {
  g_mot_mode = MOT_MODE_LINEAR;
  g_mot_axis_left[0] = 10;
  g_mot_axis_left[1] = 3;
  g_mot_axis_cmd[0] = g_mot_axis_cmd[1] = 5;
  plc_set_bit(g_plc_f, 2, 6, true);
  // The first call leaves axis 0 with 10 - 5 = 5 and uses up the 3 of axis 1; the mode may end
  // only when both are at zero, which the second call reaches.
  EXPECT_EQ(mot_linear_end_check(), 0u);
  EXPECT_EQ(g_mot_axis_ramp[1].command, 3.0) << "every axis is evaluated";
  EXPECT_EQ(mot_linear_end_check(), 1u);
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
  EXPECT_EQ(g_motion_done, 1u);
  EXPECT_FALSE(plc_bit(g_plc_f, 2, 6));

  // Exact stop leaves done to the stop ramps.
  g_motion_done = 0;
  // Both distances are already zero here, so the very next check ends the mode again; only the
  // done flag differs.
  par_put_bit(6, 3, 1);
  g_mot_mode = MOT_MODE_LINEAR;
  EXPECT_EQ(mot_linear_end_check(), 1u);
  EXPECT_EQ(g_motion_done, 0u);
}

TEST_F(Ramps, SpindleAverageReplacesEncoderJumps) {
  auto sample = [](u32 counts) {
    g_spindle_prev_count = g_spindle_encoder_count;
    g_spindle_encoder_count += counts;
    return mot_spindle_pulses_avg();
  };
  // 256 counts before the wrap: the first sample stays below it, the second crosses zero, and the
  // unsigned difference is still right.
  g_spindle_encoder_count = 0xFFFFFF00u;  // differences wrap through 32 bits
  EXPECT_EQ(sample(100), 100);
  EXPECT_EQ(sample(6000), 100) << "a jump while filling repeats the previous sample";
  for (int i = 0; i < 8; ++i) sample(100);
  EXPECT_EQ(g_spindle_avg_full, 1u);
  EXPECT_EQ(sample(120), 102);
  EXPECT_EQ(sample(7000), 102) << "a full window takes the average";
  // A jump as the very first sample counts as 0.
  reset_motion_state();
  // Nothing precedes this sample after the reset, so there is no earlier value to repeat.
  EXPECT_EQ(sample(9000), 0);
}

TEST_F(Ramps, StopStepHandsTheRampOver) {
  // Backlog 300 with excess 30: the excess is output already counted in the backlog, and it is
  // handed over along with it.
  g_mot_axis_ramp[1] = AxisRamp{300, 0, 30, 5};
  g_mot_axis_step[1].frac = 0.25;
  g_mot_axis_dir[1] = 1;
  AxisRamp& s = g_mot_stop_ramp[1];
  mot_jog_stop_step(1, &g_mot_axis_stopping[1], &g_mot_stop_positive[1], &s.backlog, &g_mot_stop_frac[1], &s.excess);
  EXPECT_EQ(g_mot_axis_stopping[1], 1u);
  EXPECT_EQ(s.backlog, 300.0);
  EXPECT_EQ(g_mot_stop_positive[1], 1u);
  mot_jog_stop_step(1, &g_mot_axis_stopping[1], &g_mot_stop_positive[1], &s.backlog, &g_mot_stop_frac[1], &s.excess);
  EXPECT_EQ(s.backlog, 600.0) << "same direction adds";
  g_mot_axis_dir[1] = 0;
  g_mot_axis_ramp[1].backlog = 1000;
  g_mot_axis_ramp[1].excess = 100;
  mot_jog_stop_step(1, &g_mot_axis_stopping[1], &g_mot_stop_positive[1], &s.backlog, &g_mot_stop_frac[1], &s.excess);
  // The old stop ramp still owes 600 the other way, so 1000 - 600 = 400 remains and the direction
  // flips to negative. The excess nets the same way: 100 - (30 + 30) = 40.
  EXPECT_EQ(s.backlog, 400.0) << "the larger opposite ramp wins";
  EXPECT_EQ(g_mot_stop_positive[1], 0u);

  // The stop ramp runs out in the tick, signed by its direction.
  g_mot_axis_ramp[1].base = 5;
  i64 moved = 0;
  for (int i = 0; i < 300 && g_mot_axis_stopping[1] != 0; ++i) moved += tick().move[1];
  EXPECT_EQ(g_mot_axis_stopping[1], 0u);
  EXPECT_NEAR(moved, -(400 - 40), 1) << "the backlog less the output already counted in it";
}

TEST_F(Ramps, SmallHelpers) {
  f64 frac = 0.5;
  EXPECT_EQ(mot_accumulate_pulses(&frac, 2.75), 3);
  // 0.5 + 2.75 = 3.25: three whole pulses go out and 0.25 stays for the next call. Negative sums
  // are cut toward zero too, so the remainder keeps the sign of the motion.
  EXPECT_DOUBLE_EQ(frac, 0.25);
  frac = 0;
  EXPECT_EQ(mot_accumulate_pulses(&frac, -2.5), -2);
  EXPECT_DOUBLE_EQ(frac, -0.5);

  i32 v = -17;
  u32 nonzero = 9;
  EXPECT_EQ(mot_abs_with_flag(&v, &nonzero), 0u);
  EXPECT_EQ(v, 17);
  EXPECT_EQ(nonzero, 1u);
  v = 0;
  // The return value and the flag are opposites: 1 is returned for zero, and the flag is then 0.
  EXPECT_EQ(mot_abs_with_flag(&v, &nonzero), 1u);
  EXPECT_EQ(nonzero, 0u);

  u32 positive = 0;
  v = 5;
  mot_apply_sign(&positive, &v);
  EXPECT_EQ(v, -5);

  i32 a = 9000, b = 36000;
  EXPECT_EQ(mot_gcd_reduce(&a, &b), 9000);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 4);
  a = 36000;
  b = 7;
  EXPECT_EQ(mot_gcd_reduce(&a, &b), 1);
  a = 0;
  b = 36000;
  EXPECT_EQ(mot_gcd_reduce(&a, &b), 1) << "refused, nothing divided";
  EXPECT_EQ(b, 36000);
}

}  // namespace
