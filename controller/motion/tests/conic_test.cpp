// The ellipse and parabola generators on the tick alone: every point on its
// curve, quadrants and crossings from the tangent, the exact end, the feed
// limits, holds, and the mended end tests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controller/motion/tests/motion_fixture.h"
#include "controller/nc/exec_task.h"

namespace {

constexpr f64 kA = 200000, kB = 100000;

// The commanded point after one tick.
struct Sample {
  f64 x, z;        // relative to the centre or vertex, X as radius
  u8 quadrant;
  u32 cross_pending;
  u8 mode;
};

class Conic : public MotionTick {
 protected:
  void SetUp() override {
    MotionTick::SetUp();
    plc_set_bit(g_plc_g, 6, 4, true);  // override 100 %
  }

  // The record as the executors fill it, from start and end in the curve's
  // own frame (u, v) turned by angle (0.001 degree), rounded to whole units.
  void frame(u8 dir, i32 angle, f64 su, f64 sv, f64 eu, f64 ev, bool ellipse) {
    MotCurve& c = g_mot_curve;
    c = MotCurve{};
    c.dir = dir;
    const f64 rad = angle / 1000.0 * 0.017453293;
    c.sin_a = std::sin(rad);
    c.cos_a = std::cos(rad);
    if (ellipse && std::fabs(c.cos_a) < 1e-5) {
      c.sin_a = 1.0;
      c.cos_a = 0.0;
    }
    c.start_x = static_cast<i32>(std::lround(su * c.cos_a - sv * c.sin_a));
    c.start_z = static_cast<i32>(std::lround(su * c.sin_a + sv * c.cos_a));
    c.end_x = static_cast<i32>(std::lround(eu * c.cos_a - ev * c.sin_a));
    c.end_z = static_cast<i32>(std::lround(eu * c.sin_a + ev * c.cos_a));
    c.cur_x = c.start_x;
    c.cur_z = c.start_z;
    c.cur_u = c.cur_x * c.cos_a + c.cur_z * c.sin_a;
    c.cur_v = -c.cur_x * c.sin_a + c.cur_z * c.cos_a;
  }

  void feed(f64 units_per_min) {
    g_feed_per_minute = 1;
    g_mot_feed_per_tick = units_per_min * 4.0 / 60000.0;
  }

  void go(u8 mode) {
    g_motion_done = 0;
    g_mot_start_req = 0;
    g_mot_mode = mode;
  }

  void start_ellipse(u8 dir, f64 a, f64 b, i32 angle, f64 su, f64 sv, f64 eu, f64 ev, f64 units_per_min) {
    frame(dir, angle, su, sv, eu, ev, true);
    fill_ellipse(a, b);
    feed(units_per_min);
    mot_setup_ellipse(0);
    go(MOT_MODE_ELLIPSE);
  }

  void fill_ellipse(f64 a, f64 b) {
    MotCurve& c = g_mot_curve;
    c.axis_a = a;
    c.axis_b = b;
    c.ratio = a / b;
    c.ratio4 = c.ratio * c.ratio * c.ratio * c.ratio;
    const f64 big = std::max(a, b), small = std::min(a, b);
    g_mot_arc_feed_limit = 20.0 * small * std::sqrt(2.0 * big / 10.0 - 1.0) / big;
  }

  void start_parabola(u8 dir, f64 p, i32 angle, f64 su, f64 sv, f64 eu, f64 ev, f64 units_per_min) {
    frame(dir, angle, su, sv, eu, ev, false);
    g_mot_curve.param_p = p;
    g_mot_curve.param_p_sq = p * p;
    feed(units_per_min);
    mot_setup_parabola();
    go(MOT_MODE_PARABOLA);
  }

  // Ticks until the curve ends, sampling the point after each tick.
  std::vector<Sample> run_curve(u32 limit = 200000) {
    std::vector<Sample> out;
    while (g_mot_mode != MOT_MODE_IDLE && out.size() < limit) {
      tick();
      const MotCurve& c = g_mot_curve;
      out.push_back({c.cur_x, c.cur_z, c.quadrant, g_mot_cross_pending, g_mot_mode});
    }
    return out;
  }

  // Then until the stop ramps have run out.
  void run_out() {
    for (u32 n = 0; n < 10000 && (g_mot_axis_stopping[0] != 0 || g_mot_axis_stopping[1] != 0); ++n) tick();
  }
};

void to_frame(const MotCurve& c, f64 x, f64 z, f64* u, f64* v) {
  *u = x * c.cos_a + z * c.sin_a;
  *v = -x * c.sin_a + z * c.cos_a;
}

f64 ellipse_residual(const MotCurve& c, f64 x, f64 z) {
  f64 u, v;
  to_frame(c, x, z, &u, &v);
  return u * u / (c.axis_b * c.axis_b) + v * v / (c.axis_a * c.axis_a) - 1.0;
}

// The quadrants the point went through, in order.
std::vector<int> quadrants(const std::vector<Sample>& s) {
  std::vector<int> q;
  for (const Sample& p : s) {
    if (q.empty() || q.back() != p.quadrant) q.push_back(p.quadrant);
  }
  return q;
}

// Largest distance of a chord's midpoint from the ellipse (the nearest point
// searched on the arc between the chord's ends).
f64 ellipse_chord_error(const MotCurve& c, const std::vector<Sample>& s, f64 x0, f64 z0) {
  f64 worst = 0;
  f64 px = x0, pz = z0;
  for (size_t i = 0; i + 1 < s.size(); ++i) {  // the last tick jumps onto the rounded end
    f64 u0, v0, u1, v1, mu, mv;
    to_frame(c, px, pz, &u0, &v0);
    to_frame(c, s[i].x, s[i].z, &u1, &v1);
    to_frame(c, (px + s[i].x) / 2, (pz + s[i].z) / 2, &mu, &mv);
    px = s[i].x;
    pz = s[i].z;
    f64 t0 = std::atan2(v0 / c.axis_a, u0 / c.axis_b), t1 = std::atan2(v1 / c.axis_a, u1 / c.axis_b);
    if (t1 - t0 > M_PI) t1 -= 2 * M_PI;
    if (t0 - t1 > M_PI) t1 += 2 * M_PI;
    auto dist = [&](f64 t) { return std::hypot(c.axis_b * std::cos(t) - mu, c.axis_a * std::sin(t) - mv); };
    f64 lo = std::min(t0, t1), hi = std::max(t0, t1);
    for (int k = 0; k < 100; ++k) {
      const f64 m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
      if (dist(m1) < dist(m2)) {
        hi = m2;
      } else {
        lo = m1;
      }
    }
    worst = std::max(worst, dist((lo + hi) / 2));
  }
  return worst;
}

TEST_F(Conic, EllipsesStayOnTheirCurveAndEndExactly) {
  struct Case {
    const char* what;
    u8 dir;
    f64 a, b;
    i32 angle;
    f64 su, sv, eu, ev;  // own frame
    std::vector<int> quadrants;
    f64 ticks;
  };
  const Case cases[] = {
      // The quarter perimeter, 242,211 units, at 333.33 a tick.
      {"G6.3 quarter", 3, kA, kB, 0, kB, 0, 0, -kA, {4}, 727},
      {"G6.2 quarter turned by 30 degrees", 2, kA, kB, 30000, kB, 0, 0, kA, {1, 2}, 728},
      // The A axis along -X: from (X, Z) = (0, B) to (-A, 0).
      {"G6.2 quarter turned by 90 degrees", 2, kA, kB, 90000, kB, 0, 0, kA, {2}, 727},
      // A circle: a half from the top of the v axis over the u axis.
      {"G6.3 with A = B", 3, kB, kB, 0, 0, kB, 0, -kB, {1, 4}, 943},
  };
  for (const Case& k : cases) {
    reset_motion_state();
    start_ellipse(k.dir, k.a, k.b, k.angle, k.su, k.sv, k.eu, k.ev, 5000000.0);  // F500
    const MotCurve& c = g_mot_curve;
    const i32 sx = c.start_x, sz = c.start_z;
    std::vector<Sample> s = run_curve();
    ASSERT_EQ(g_mot_mode, MOT_MODE_IDLE) << k.what;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
      ASSERT_NEAR(ellipse_residual(c, s[i].x, s[i].z), 0.0, 1e-9) << k.what << " tick " << i;
    }
    EXPECT_EQ(s.back().x, c.end_x) << k.what;
    EXPECT_EQ(s.back().z, c.end_z) << k.what;
    EXPECT_EQ(quadrants(s), k.quadrants) << k.what;
    EXPECT_NEAR(static_cast<f64>(s.size()), k.ticks, 1.0) << k.what;
    EXPECT_EQ(g_motion_done, 1u) << k.what;
    run_out();
    EXPECT_EQ(g_pos_absolute[0], 2 * (c.end_x - sx)) << k.what << ": X pulses in diameter";
    EXPECT_EQ(g_pos_absolute[1], c.end_z - sz) << k.what;
  }
  EXPECT_EQ(g_motion_gcode, 126);
}

TEST_F(Conic, ACrossingTickOutputsNothingNewAndTheNextRestartsBothRamps) {
  start_ellipse(2, kA, kB, 30000, kB, 0, 0, kA, 5000000.0);
  ASSERT_EQ(g_mot_curve.quadrant, 1);
  u32 n = 0;
  while (g_mot_cross_pending == 0 && g_mot_mode != MOT_MODE_IDLE && n++ < 2000) tick();
  ASSERT_EQ(g_mot_cross_pending, 1u);
  EXPECT_EQ(g_mot_curve.quadrant, 2);
  EXPECT_EQ(g_mot_axis_ramp[0].command, 0.0) << "the crossing tick commands nothing";
  EXPECT_EQ(g_mot_axis_ramp[1].command, 0.0);
  EXPECT_LT(g_mot_curve.tan_z, 0.0001) << "Z no longer rises";
  const f64 x = g_mot_curve.cur_x, z = g_mot_curve.cur_z;
  const f64 dx = g_mot_axis_cmd[0], dz = g_mot_axis_cmd[1];
  tick();
  EXPECT_EQ(g_mot_curve.cur_x, x) << "the point waits a tick";
  EXPECT_EQ(g_mot_curve.cur_z, z);
  EXPECT_EQ(g_mot_cross_pending, 0u);
  // Both ramps started from zero with the held-back displacement.
  const f64 target[2] = {2 * std::fabs(dx), std::fabs(dz)};
  for (u8 a = 0; a < 2; ++a) {
    EXPECT_NEAR(g_mot_axis_ramp[a].backlog, target[a], 1e-9) << int(a);
    EXPECT_NEAR(g_mot_axis_ramp[a].excess, target[a] / g_interp_accdec_ticks, 1e-9) << int(a);
    EXPECT_EQ(g_mot_axis_ramp[a].base, 0.0);
  }
}

TEST_F(Conic, AStartWithinOneStepEndsInOneTickWhateverTheDirection) {
  for (u8 dir : {2, 3}) {
    for (f64 ev : {-200.0, 200.0}) {
      reset_motion_state();
      const f64 eu = kB * std::sqrt(1 - ev * ev / (kA * kA));
      start_ellipse(dir, kA, kB, 0, kB, 0, eu, ev, 5000000.0);
      EXPECT_EQ(g_mot_curve.one_step, 1u);
      tick();
      EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE) << int(dir) << " " << ev;
      EXPECT_EQ(g_mot_curve.cur_z, ev) << int(dir);
      EXPECT_EQ(g_mot_axis_cmd[1], ev) << int(dir);
    }
  }
  reset_motion_state();
  start_parabola(3, 50000, 0, 0, 0, 2, -300, 5000000.0);
  tick();
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE) << "a parabola against its direction";
  EXPECT_EQ(g_mot_curve.cur_z, -300);
}

TEST_F(Conic, TheFeedIsCutToTheCurvesLimit) {
  // F5000: 3333.33 units a tick.
  start_ellipse(3, kA, kB, 0, kB, 0, 0, -kA, 50000000.0);
  EXPECT_NEAR(g_mot_path_feed, 10.0 * std::sqrt(39999.0), 1e-9);
  EXPECT_NEAR(g_mot_path_feed, 1999.975, 0.001);
  MotCurve c = g_mot_curve;
  std::vector<Sample> s = run_curve();
  EXPECT_LE(ellipse_chord_error(c, s, c.start_x, c.start_z), 10.01) << "A = 2B";

  reset_motion_state();
  start_ellipse(3, kB, kB, 0, 0, kB, 0, -kB, 50000000.0);
  EXPECT_NEAR(g_mot_path_feed, 20.0 * std::sqrt(0.2 * kB - 1.0), 1e-9);
  EXPECT_NEAR(g_mot_path_feed, 2828.36, 0.01) << "not the arc's 2828.43";
  c = g_mot_curve;
  s = run_curve();
  EXPECT_LE(ellipse_chord_error(c, s, c.start_x, c.start_z), 10.3) << "A = B";

  reset_motion_state();
  start_parabola(2, 50000, 0, 100000, 100000, 100000, -100000, 50000000.0);
  EXPECT_EQ(g_mot_path_feed, 2000.0);

  // Dry run at 1260 mm/min (G19.7) is not cut in the tick: 840 a tick
  // against the P500 parabola's 632.46.
  reset_motion_state();
  g_dry_run = 1;
  plc_set_bit(g_plc_g, 19, 7, true);
  start_parabola(2, 5000, 0, 100000, 31623, 100000, -31623, 5000000.0);
  EXPECT_NEAR(g_mot_arc_feed_limit, 632.46, 0.01);
  tick();
  EXPECT_NEAR(g_mot_path_feed, 840.0, 1e-9);
}

TEST_F(Conic, AParabolaThroughItsVertex) {
  // P = 50,000, axis along +X, from v = +100,000 to -100,000 at u = 100,000.
  const f64 p = 50000;
  start_parabola(2, p, 0, 100000, 100000, 100000, -100000, 50000000.0);  // cut to 2000
  EXPECT_EQ(g_motion_gcode, 144);
  ASSERT_EQ(g_mot_curve.quadrant, 2);
  const MotCurve& c = g_mot_curve;
  f64 px = c.start_x, pz = c.start_z;
  std::vector<Sample> s = run_curve();
  ASSERT_EQ(g_mot_mode, MOT_MODE_IDLE);
  EXPECT_EQ(quadrants(s), (std::vector<int>{2, 3}));
  u32 crossings = 0;
  f64 worst = 0;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    crossings += s[i].cross_pending;
    const f64 u = s[i].x, v = s[i].z;
    ASSERT_NEAR(u, v * v / (2 * p), 1e-9 * std::max(1.0, u)) << "tick " << i;
    if (s[i].x == px && s[i].z == pz) continue;  // the tick after the crossing
    // Each tick moves about the feed: a tangent step placed back on the
    // curve, up to 1.5 % off where the parabola bends most for its step.
    EXPECT_NEAR(std::hypot(u - px, v - pz), 2000.0, 40.0) << "tick " << i;
    // Sagitta of the chord: the midpoint's distance from the parabola.
    const f64 mu = (u + px) / 2, mv = (v + pz) / 2;
    const f64 d = std::fabs(mu - mv * mv / (2 * p)) / std::sqrt(1 + mv * mv / (p * p));
    worst = std::max(worst, d);
    px = u;
    pz = v;
  }
  EXPECT_EQ(crossings, 1u) << "at the vertex";
  EXPECT_LE(worst, 10.01);
  EXPECT_EQ(s.back().x, 100000);
  EXPECT_EQ(s.back().z, -100000);
  run_out();
  EXPECT_EQ(g_pos_absolute[0], 0);
  EXPECT_EQ(g_pos_absolute[1], -200000);
}

TEST_F(Conic, AParabolaStartingAtOrBesideItsVertex) {
  // From the vertex G7.3 moves off along (-sin a, cos a).
  const f64 a = 30.0 * 0.017453293;
  start_parabola(3, 50000, 30000, 0, 0, 25000, 50000, 5000000.0);
  EXPECT_NEAR(g_mot_curve.dir_x, -std::sin(a), 1e-12);
  EXPECT_NEAR(g_mot_curve.dir_z, std::cos(a), 1e-12);
  tick();
  const f64 n = std::hypot(g_mot_curve.cur_x, g_mot_curve.cur_z);
  EXPECT_NEAR(g_mot_curve.cur_x / n, -std::sin(a), 0.01);
  EXPECT_NEAR(g_mot_curve.cur_z / n, std::cos(a), 0.01);
  run_curve();
  EXPECT_EQ(g_mot_curve.cur_x, g_mot_curve.end_x);
  EXPECT_EQ(g_mot_curve.cur_z, g_mot_curve.end_z);

  // Rounding puts the start half a unit off the vertex on the axis: the
  // direction is straight along v, and the run stays finite.
  for (u8 dir : {2, 3}) {
    reset_motion_state();
    frame(dir, 0, 0, 0, 100000, dir == 3 ? 100000 : -100000, false);
    g_mot_curve.cur_u = 0.5;
    g_mot_curve.param_p = 50000;
    g_mot_curve.param_p_sq = 2.5e9;
    feed(5000000.0);
    mot_setup_parabola();
    EXPECT_EQ(g_mot_curve.dir_x, 0.0) << int(dir);
    EXPECT_EQ(g_mot_curve.dir_z, dir == 3 ? 1.0 : -1.0) << int(dir);
    go(MOT_MODE_PARABOLA);
    std::vector<Sample> s = run_curve();
    for (const Sample& p : s) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.z)) << int(dir);
    EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE) << int(dir);
    EXPECT_EQ(s.back().z, dir == 3 ? 100000 : -100000) << int(dir);
  }
}

TEST_F(Conic, AHeldCurveStandsAndResumesToItsEnd) {
  struct Case {
    const char* what;
    bool parabola;
    bool f26_after_resume;  // F2.6 off before the hold
    bool f26_after_stop;    // F2.6 on before the hold
  };
  const Case cases[] = {
      {"ellipse", false, false, true},
      {"parabola", true, true, true},
  };
  for (const Case& k : cases) {
    reset_motion_state();
    if (k.parabola) {
      start_parabola(2, 50000, 0, 100000, 100000, 100000, -100000, 5000000.0);
    } else {
      start_ellipse(3, kA, kB, 0, kB, 0, 0, -kA, 5000000.0);
    }
    const MotCurve& c = g_mot_curve;
    const i32 sx = c.start_x, sz = c.start_z;
    plc_set_bit(g_plc_f, 2, 6, true);
    for (int i = 0; i < 200; ++i) tick();
    g_feed_hold = 1;
    for (int i = 0; i < 400; ++i) tick();
    EXPECT_EQ(plc_bit(g_plc_f, 2, 6), k.f26_after_stop) << k.what << ": a completed stop";
    const f64 x = c.cur_x, z = c.cur_z;
    const i32 px = g_pos_absolute[0], pz = g_pos_absolute[1];
    for (int i = 0; i < 50; ++i) tick();
    EXPECT_EQ(c.cur_x, x) << k.what << ": the point stands";
    EXPECT_EQ(c.cur_z, z) << k.what;
    EXPECT_EQ(g_pos_absolute[0], px) << k.what;
    EXPECT_EQ(g_pos_absolute[1], pz) << k.what;
    plc_set_bit(g_plc_f, 2, 6, false);
    g_feed_hold = 0;
    tick();
    EXPECT_EQ(plc_bit(g_plc_f, 2, 6), k.f26_after_resume) << k.what << ": resuming";
    run_curve();
    run_out();
    EXPECT_EQ(g_pos_absolute[0], 2 * (c.end_x - sx)) << k.what;
    EXPECT_EQ(g_pos_absolute[1], c.end_z - sz) << k.what;
  }
}

TEST_F(Conic, MendedEndTests) {
  // A reset in the last tick of a conic does not shorten the next one.
  for (bool parabola : {false, true}) {
    reset_motion_state();
    g_mot_arc_end_near = 1;
    if (parabola) {
      start_parabola(2, 50000, 0, 100000, 100000, 100000, -100000, 5000000.0);
    } else {
      start_ellipse(3, kA, kB, 0, kB, 0, 0, -kA, 5000000.0);
    }
    EXPECT_EQ(g_mot_arc_end_near, 0) << parabola;
    EXPECT_GT(run_curve().size(), 500u) << parabola;
  }
  // F10, 6.67 units a tick, on a short piece of the ellipse: an end 40
  // units outside the curve still ends; one within a unit keeps the plain
  // end test and ends as well.
  for (f64 off : {40.0, 0.8}) {
    reset_motion_state();
    const f64 ev = -20000;
    const f64 eu = kB * std::sqrt(1 - ev * ev / (kA * kA));
    // The outward normal at the end.
    const f64 nu = eu / (kB * kB), nv = ev / (kA * kA), nl = std::hypot(nu, nv);
    start_ellipse(3, kA, kB, 0, kB, 0, eu + off * nu / nl, ev + off * nv / nl, 100000.0);
    EXPECT_NEAR(g_mot_arc_end_off, off, 0.6) << off;
    std::vector<Sample> s = run_curve(20000);
    EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE) << off;
    EXPECT_EQ(s.back().x, g_mot_curve.end_x) << off;
    EXPECT_EQ(s.back().z, g_mot_curve.end_z) << off;
  }
}

}  // namespace
