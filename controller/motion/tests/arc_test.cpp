// The circular generator on the tick alone: points on the circle, the feed
// limit, full circles over their quadrant crossings, holds, and the mended
// end tests.
#include <gtest/gtest.h>

#include <cmath>

#include "controller/motion/tests/motion_fixture.h"

namespace {

class Arc : public MotionTick {
 protected:
  void SetUp() override {
    MotionTick::SetUp();
    plc_set_bit(g_plc_g, 6, 4, true);  // override 100 %
  }
  // Start and end relative to the centre, X as radius.
  void start_arc(u8 dir, i32 sx, i32 sz, i32 ex, i32 ez, f64 r, f64 f_units_per_min) {
    g_feed_per_minute = 1;
    g_mot_feed_per_tick = f_units_per_min * 4.0 / 60000.0;
    MotCurve& c = g_mot_curve;
    c.dir = dir;
    c.radius = r;
    c.radius_sq = r * r;
    c.start_x = sx;
    c.start_z = sz;
    c.cur_x = sx;
    c.cur_z = sz;
    c.end_x = ex;
    c.end_z = ez;
    g_motion_done = 0;
    mot_setup_arc();
    g_mot_start_req = 0;
    g_mot_mode = MOT_MODE_CIRCULAR;
  }
  std::vector<TickRecord> run_out(u32 limit = 200000) {
    std::vector<TickRecord> out;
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

TEST_F(Arc, AQuarterArcStaysOnItsCircleAndEndsExactly) {
  // From X20 Z0 to X40 Z-10 with R10 (G02): centre at radius 10, Z -10.
  const f64 r = 100000;
  start_arc(2, 0, 100000, 100000, 0, r, 1000000.0);
  u32 ticks = 0;
  while (g_mot_mode != MOT_MODE_IDLE && ticks < 100000) {
    tick();
    ++ticks;
    EXPECT_NEAR(std::hypot(g_mot_curve.cur_x, g_mot_curve.cur_z), r, 1e-6 * r) << "tick " << ticks;
  }
  std::vector<TickRecord> rest = run_out();
  EXPECT_EQ(g_pos_absolute[0], 200000);
  EXPECT_EQ(g_pos_absolute[1], -100000);
  EXPECT_EQ(g_motion_done, 1u);
}

TEST_F(Arc, TheFeedIsCutToTheChordLimit) {
  const f64 r = 100000;
  start_arc(2, 0, 100000, 100000, 0, r, 50000000.0);  // F5000
  EXPECT_NEAR(g_mot_path_feed, 10.0 * std::sqrt(0.8 * r), 1e-9);
  EXPECT_NEAR(g_mot_path_feed, 2828.43, 0.01);
  f64 px = g_mot_curve.cur_x, pz = g_mot_curve.cur_z;
  while (g_mot_mode != MOT_MODE_IDLE) {
    tick();
    const f64 cx = g_mot_curve.cur_x, cz = g_mot_curve.cur_z;
    const f64 mx = (px + cx) / 2, mz = (pz + cz) / 2;
    if (g_mot_mode != MOT_MODE_IDLE) {
      EXPECT_LE(r - std::hypot(mx, mz), 10.01);
    }
    px = cx;
    pz = cz;
  }
  run_out();
  EXPECT_EQ(g_pos_absolute[0], 200000);
  EXPECT_EQ(g_pos_absolute[1], -100000);
}

TEST_F(Arc, FullCirclesEndOnTheirStartInBothDirections) {
  for (u8 dir : {2, 3}) {
    reset_motion_state();
    plc_set_bit(g_plc_g, 6, 4, true);
    start_arc(dir, -100000, 0, -100000, 0, 100000, 10000000.0);  // F1000
    std::vector<TickRecord> t = run_out();
    EXPECT_EQ(total(t, 0), 0) << int(dir);
    EXPECT_EQ(total(t, 1), 0) << int(dir);
    EXPECT_EQ(g_mot_curve.quadrant, dir == 2 ? 2 : 3) << "the last of the four quadrants";
    i64 path = 0;
    for (const TickRecord& r : t) path += std::abs(r.move[1]);
    // Ticks at a crossing net both directions, so the sum runs a little short.
    EXPECT_GT(path, 390000) << "one revolution of Z, " << int(dir);
    EXPECT_GT(t.size(), 1000u) << int(dir);
  }
}

TEST_F(Arc, AHeldArcStandsAndResumesToItsEnd) {
  start_arc(3, 100000, 0, 0, 100000, 100000, 10000000.0);
  for (int i = 0; i < 100; ++i) tick();
  g_feed_hold = 1;
  for (int i = 0; i < 400; ++i) tick();
  const f64 x = g_mot_curve.cur_x, z = g_mot_curve.cur_z;
  const i32 px = g_pos_absolute[0], pz = g_pos_absolute[1];
  for (int i = 0; i < 50; ++i) tick();
  EXPECT_EQ(g_mot_curve.cur_x, x);
  EXPECT_EQ(g_mot_curve.cur_z, z);
  EXPECT_EQ(g_pos_absolute[0], px);
  EXPECT_EQ(g_pos_absolute[1], pz);
  g_feed_hold = 0;
  run_out();
  EXPECT_EQ(g_pos_absolute[0], -200000);
  EXPECT_EQ(g_pos_absolute[1], 100000);
}

TEST_F(Arc, MendedEndTests) {
  // A reset in an arc's last tick does not shorten the next arc.
  g_mot_arc_end_near = 1;
  start_arc(2, 0, 100000, 100000, 0, 100000, 1000000.0);
  EXPECT_EQ(g_mot_arc_end_near, 0);
  std::vector<TickRecord> t = run_out();
  EXPECT_GT(t.size(), 100u);
  EXPECT_EQ(total(t, 0), 200000);
  // A slow arc whose end lies 10 units off its circle still ends.
  reset_motion_state();
  plc_set_bit(g_plc_g, 6, 4, true);
  start_arc(2, 0, 100000, 100010, 0, 100000, 100000.0);  // F10
  t = run_out(2000000);
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
  EXPECT_EQ(total(t, 0), 200020);
  EXPECT_EQ(total(t, 1), -100000);
}

}  // namespace
