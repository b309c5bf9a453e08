// The linear generator on the tick alone: the commanded part and the stop
// ramp's run-out, exactness over holds and resets, the spindle-bound feeds.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "controller/firmware/fw.h"
#include "controller/motion/tests/motion_fixture.h"

namespace {

// Runs straight-line moves through the motion tick and checks the pulses put out against the
// programmed distance. A test loads a move with start_line, then ticks by hand or through
// run_until_idle and run_out, collecting one record per tick. The generator's state is global, so
// a test that runs several moves calls reset_motion_state between them. The commanded part ends
// when the mode goes idle, but the stop ramps still hold distance then, so totals are exact only
// after run_out.
class Linear : public MotionTick {
 protected:
  void SetUp() override {
    MotionTick::SetUp();
    plc_set_bit(g_plc_g, 6, 4, true);  // override 100 %
  }
  void start_line(i32 x, i32 z, f64 f_per_min_units, u8 per_minute = 1) {
    g_mot_move_dist[0] = x;
    g_mot_move_dist[1] = z;
    g_mot_move_dist[2] = 0;
    g_feed_per_minute = per_minute;
    // Converts a per-minute feed to a 4 ms tick: 1,000,000 units a minute gives 66.67 units a
    // tick. Per-revolution feeds go through the same scaling.
    g_mot_feed_per_tick = f_per_min_units * 4.0 / 60000.0;
    g_motion_done = 0;
    mot_setup_linear_move();
    g_mot_start_req = 0;
    g_mot_mode = MOT_MODE_LINEAR;
  }
  // Ticks until the mode is idle and no stop ramp runs.
  std::vector<TickRecord> run_out(u32 limit = 20000) {
    std::vector<TickRecord> out;
    // Waiting for idle alone would drop the ramps' remaining pulses. The limit keeps a move that
    // never ends from hanging the test.
    while ((g_mot_mode != MOT_MODE_IDLE || g_mot_axis_stopping[0] || g_mot_axis_stopping[1]) && out.size() < limit) {
      out.push_back(tick());
    }
    return out;
  }
};

i64 total(const std::vector<TickRecord>& t, u32 axis) {
  i64 s = 0;
  for (const TickRecord& r : t) s += r.move[axis];
  return s;
}

TEST_F(Linear, TheCommandedPartEndsAfter1500TicksAndTheStopRampRunsOutTheRest) {
  start_line(0, -100000, 1000000.0);  // F100 mm/min
  EXPECT_NEAR(g_mot_feed_display, 66.6667, 1e-3);
  std::vector<TickRecord> line = run_until_idle();
  // 100,000 units at 66.67 a tick take 1500 ticks.
  EXPECT_NEAR(static_cast<double>(line.size()), 1500.0, 1.0);
  EXPECT_EQ(g_motion_done, 1u);
  EXPECT_EQ(plc_bit(g_plc_f, 2, 6), false);
  std::vector<TickRecord> rest = run_out();
  EXPECT_NEAR(static_cast<double>(rest.size()), 27.0, 1.0);
  EXPECT_EQ(total(line, 1) + total(rest, 1), -100000);
  EXPECT_EQ(total(line, 0) + total(rest, 0), 0);
  const std::vector<i32> z = moves_of(line, 1);
  const i32 start[] = {-11, -16, -21, -24, -28, -31};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(z[i], start[i]) << "tick " << i;
  // Single ticks move whole units, so the fractional feed shows only over three: 3 * 66.67 = 200.
  EXPECT_NEAR(z[700] + z[701] + z[702], -200, 1);
}

TEST_F(Linear, HoldsAndResetsNeverLoseOrAddDistance) {
  // The fixed seed repeats the same moves, feeds and hold times on each run.
  std::mt19937 rng(28);
  for (int round = 0; round < 40; ++round) {
    reset_motion_state();
    plc_set_bit(g_plc_g, 6, 4, true);
    const i32 x = static_cast<i32>(rng() % 400001) - 200000;
    const i32 z = static_cast<i32>(rng() % 400001) - 200000;
    start_line(x, z, 1000000.0 + (rng() % 30) * 1000000.0);
    std::vector<TickRecord> all;
    for (int h = 0; h < 3 && g_mot_mode != MOT_MODE_IDLE; ++h) {
      for (u32 i = rng() % 200; i > 0 && g_mot_mode != MOT_MODE_IDLE; --i) all.push_back(tick());
      g_feed_hold = 1;
      // Ticks during the hold are recorded too, because the axes still put out distance while they
      // slow down.
      for (u32 i = 200 + rng() % 40; i > 0; --i) all.push_back(tick());
      EXPECT_EQ(plc_bit(g_plc_f, 2, 6), false);
      g_feed_hold = 0;
    }
    for (const TickRecord& r : run_out()) all.push_back(r);
    EXPECT_EQ(total(all, 0), x) << "round " << round;
    EXPECT_EQ(total(all, 1), z) << "round " << round;
  }
  // A reset stops the line short and does not report it done.
  reset_motion_state();
  start_line(0, -100000, 1000000.0);
  // At most about 20,000 of the 100,000 units are out by now, so the reset lands well inside the
  // line.
  for (int i = 0; i < 300; ++i) tick();
  g_mot_reset_stop = 1;
  std::vector<TickRecord> stop = run_until_idle();
  EXPECT_LT(stop.size(), 100u);
  EXPECT_EQ(g_motion_done, 0u);
  EXPECT_EQ(g_mot_reset_stop, 0u);
  EXPECT_GT(g_pos_absolute[1], -100000);
}

TEST_F(Linear, AStoppedSpindleHoldsAPerMinuteFeedWithOneAlarm) {
  par_put_bit(19, 3, 1);
  g_spindle_speed_actual = 0;
  const u32 before = g_alm_history.count;
  start_line(0, -10000, 1000000.0);
  std::vector<TickRecord> t;
  for (int i = 0; i < 200; ++i) t.push_back(tick());
  EXPECT_EQ(total(t, 1), 0);
  EXPECT_EQ(g_mot_mode, MOT_MODE_LINEAR);
  EXPECT_NE(alm_find_cnc(404), nullptr);
  // The condition lasts 200 ticks, yet the history may grow by one entry only.
  EXPECT_EQ(g_alm_history.count - before, 1u);
  // Once the condition ends the feed is computed afresh and the line ends.
  par_put_bit(19, 3, 0);
  std::vector<TickRecord> rest = run_out();
  EXPECT_EQ(total(t, 1) + total(rest, 1), -10000);
}

TEST_F(Linear, APerRevolutionFeedFollowsTheAveragedEncoderCounts) {
  g_spindle_ppr = 4096;
  start_line(0, -200000, 2000.0, 0);  // F0.2 per revolution
  std::vector<TickRecord> t;
  for (int i = 0; i < 300; ++i) {
    g_spindle_encoder_count += 136;
    t.push_back(tick());
  }
  // Equals 2000 units a revolution times 136/4096 of a revolution per tick, or 66.406 units.
  EXPECT_NEAR(g_mot_path_feed, 100 * (2000.0 * 4 / 60000) * 136 * 600 / 4096 / 4, 1e-9);
  EXPECT_NEAR(g_mot_path_feed, 66.406, 1e-3);
}

}  // namespace
