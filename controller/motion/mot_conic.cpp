// The ellipse and parabola generators (modes 14 and 15): the arc tick with
// the point advanced in the curve's own frame and turned back into X, Z,
// and the quadrant taken from the curve's tangent. See motion.h.
#include <cmath>

#include "controller/motion/exec_words.h"
#include "controller/motion/motion.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

namespace {

// A tangent component within this of a value counts as that value.
constexpr f64 kTangentTol = 0.0001;

bool near(f64 v, f64 to) { return std::fabs(v - to) <= kTangentTol; }

struct StartRow {
  u8 quadrant, x_flag, z_flag;
};

// Quadrant and direction flags from the start tangent: a component at zero
// takes the sign it is about to have, as an arc's point on an axis does.
StartRow start_row(u8 dir, f64 tx, f64 tz, bool parabola) {
  if (dir == 2) {
    if (near(tz, 0)) {
      if (near(tx, 1)) return {4, 1, 1};
      if (!parabola || near(tx, -1)) return {2, 0, 0};
    } else if (tz < -kTangentTol) {
      return tx <= -kTangentTol ? StartRow{2, 0, 0} : StartRow{3, 1, 0};
    } else {
      return tx <= kTangentTol ? StartRow{1, 0, 1} : StartRow{4, 1, 1};
    }
    // Only a tangent that is not a unit vector gets here.
    return {2, 0, 0};
  }
  if (near(tz, 0)) {
    if (near(tx, 1)) return {1, 1, 0};
    if (!parabola || near(tx, -1)) return {3, 0, 1};
  } else if (tz > kTangentTol) {
    return tx <= -kTangentTol ? StartRow{3, 0, 1} : StartRow{2, 1, 1};
  } else {
    return tx <= kTangentTol ? StartRow{4, 0, 0} : StartRow{1, 1, 0};
  }
  return {3, 0, 1};
}

// Start feed, a fresh feed computation that keeps the spindle average (a
// conic follows its block without restarting it), the feed cut to the
// limit, and the end-test state. end_off is the end's distance from the
// curve.
void begin_setup(f64 end_off) {
  MotCurve& c = g_mot_curve;
  g_mot_start_feed = 0;
  g_mot_last_override = 255;
  g_mot_last_dry_run = g_dry_run;
  g_mot_path_feed = mot_effective_feed();
  if (g_mot_path_feed > g_mot_arc_feed_limit) g_mot_path_feed = g_mot_arc_feed_limit;
  const f64 ex = c.end_x - c.cur_x, ez = c.end_z - c.cur_z;
  c.last_dist_sq = ex * ex + ez * ez;
  c.one_step = std::sqrt(c.last_dist_sq) <= g_mot_path_feed ? 1 : 0;
  // Cleared here too: a reset in a curve's last tick leaves it set.
  g_mot_arc_end_near = 0;
  g_mot_arc_end_off = end_off;
}

// Direction flags from the start tangent with zero steps, fresh axis steps
// and ramps, no crossing.
void finish_setup(f64 tx, f64 tz, bool parabola) {
  MotCurve& c = g_mot_curve;
  const StartRow row = start_row(c.dir, tx, tz, parabola);
  c.quadrant = row.quadrant;
  g_mot_axis_dir[0] = row.x_flag;
  g_mot_axis_dir[1] = row.z_flag;
  g_mot_axis_cmd[0] = 0;
  g_mot_axis_cmd[1] = 0;
  for (u8 a = 0; a < 2; ++a) {
    mot_clear_axis_step(a);
    mot_reset_axis_ramp(a, 0);
  }
  g_mot_cross_pending = 0;
  for (u8 a = 0; a < 2; ++a) {
    g_mot_cross_active[a] = 0;
    g_mot_cross_step[a].frac = 0;
    g_mot_cross_step[a].pulses = 0;
  }
}

// The end point in the curve's own frame.
void end_in_frame(const MotCurve& c, f64* u, f64* v) {
  const f64 x = c.end_x, z = c.end_z;
  *u = x * c.cos_a + z * c.sin_a;
  *v = -x * c.sin_a + z * c.cos_a;
}

// First-order distance |F| / |grad F| of the end from the curve; rounding of
// the centre or vertex can put it tens of units off.
f64 ellipse_end_off(const MotCurve& c) {
  f64 u, v;
  end_in_frame(c, &u, &v);
  const f64 a2 = c.axis_a * c.axis_a, b2 = c.axis_b * c.axis_b;
  const f64 f = u * u / b2 + v * v / a2 - 1.0;
  const f64 g = std::hypot(2.0 * u / b2, 2.0 * v / a2);
  // At the centre the gradient vanishes; the nearest point of the curve is
  // the smaller semi-axis away.
  return g > 0 ? std::fabs(f) / g : std::fmin(c.axis_a, c.axis_b);
}

f64 parabola_end_off(const MotCurve& c) {
  f64 u, v;
  end_in_frame(c, &u, &v);
  const f64 p = c.param_p;
  return std::fabs(u - v * v / (2.0 * p)) / std::sqrt(1.0 + v * v / (p * p));
}

// The new own-frame point turned back into X, Z: the tick's displacement,
// the point advanced, then the end test.
u32 place_point(MotCurve& c, f64 u, f64 v) {
  const f64 x = u * c.cos_a - v * c.sin_a;
  const f64 z = u * c.sin_a + v * c.cos_a;
  g_mot_axis_cmd[0] = x - c.cur_x;
  g_mot_axis_cmd[1] = z - c.cur_z;
  c.cur_u = u;
  c.cur_v = v;
  c.cur_x = x;
  c.cur_z = z;
  if (mot_arc_end_test() == 0) return 0;
  g_mot_mode = MOT_MODE_IDLE;
  if (g_bit_param_bits[6][3] == 0) g_motion_done = 1;
  return 1;
}

u32 ellipse_geometry(MotCurve* c, f64 feed) {
  const u32 ended = mot_ellipse_step(c, feed);
  mot_ellipse_tangent();
  return ended;
}

void ellipse_lead(const MotCurve& c, f64* x, f64* z) {
  *x = c.tan_x;
  *z = c.tan_z;
}

u32 parabola_geometry(MotCurve* c, f64 feed) {
  const u32 ended = mot_parabola_step(c, feed);
  mot_parabola_start_dir();
  return ended;
}

void parabola_lead(const MotCurve& c, f64* x, f64* z) {
  *x = c.dir_x;
  *z = c.dir_z;
}

// The ellipse leaves F2.6 alone; the parabola sets it on resuming and keeps
// it through a completed stop.
constexpr MotCurveKind kEllipse = {ellipse_geometry, ellipse_lead, kTangentTol, false, false};
constexpr MotCurveKind kParabola = {parabola_geometry, parabola_lead, kTangentTol, true, false};

}  // namespace

f64 mot_sign_of(f64 value) { return value >= 0 ? 1.0 : -1.0; }

void mot_setup_ellipse(u16 line) {
  (void)line;
  MotCurve& c = g_mot_curve;
  begin_setup(ellipse_end_off(c));
  mot_ellipse_tangent();
  g_motion_gcode = c.dir == 3 ? 126 : 124;
  finish_setup(c.tan_x, c.tan_z, false);
}

void mot_setup_parabola() {
  MotCurve& c = g_mot_curve;
  c.param_p = std::fabs(c.param_p);
  g_mot_arc_feed_limit = std::sqrt(0.8 * c.param_p) * 10.0;
  begin_setup(parabola_end_off(c));
  mot_parabola_start_dir();
  g_motion_gcode = c.dir == 3 ? 146 : 144;
  finish_setup(c.dir_x, c.dir_z, true);
}

u32 mot_ellipse_step(MotCurve* curve, f64 path) {
  MotCurve& c = *curve;
  const f64 s = c.dir == 3 ? 1.0 : -1.0;
  const f64 u = c.cur_u, v = c.cur_v;
  const f64 a2 = c.axis_a * c.axis_a, b2 = c.axis_b * c.axis_b;
  f64 nu, nv;
  if (std::fabs(a2 * u) <= std::fabs(b2 * v)) {
    // Near the ends of the A axis u changes fastest.
    const f64 g = mot_sign_of(v);
    nu = u + s * path * v / std::sqrt(v * v + c.ratio4 * u * u);
    if (nu * nu > b2) nu = nu < 0 ? -c.axis_b : c.axis_b;
    nv = g * c.ratio * std::sqrt(b2 - nu * nu);
  } else {
    const f64 g = mot_sign_of(u);
    nv = v - s * path * u / std::sqrt(u * u + v * v / c.ratio4);
    if (nv * nv > a2) nv = nv < 0 ? -c.axis_a : c.axis_a;
    nu = g * std::sqrt(a2 - nv * nv) / c.ratio;
  }
  return place_point(c, nu, nv);
}

u32 mot_parabola_step(MotCurve* curve, f64 path) {
  MotCurve& c = *curve;
  const f64 s = c.dir == 3 ? 1.0 : -1.0;
  const f64 u = c.cur_u, v = c.cur_v, p = c.param_p;
  const f64 len = std::sqrt(v * v + p * p);
  f64 nu, nv;
  if (std::fabs(v) < p) {
    // Around the vertex v changes fastest.
    nv = v + s * path * p / len;
    nu = nv * nv * 0.5 / p;
  } else {
    const f64 g = mot_sign_of(v);
    nu = u + s * path * v / len;
    if (nu < 0) nu = 0;
    nv = g * std::sqrt(2.0 * nu * p);
  }
  return place_point(c, nu, nv);
}

void mot_ellipse_tangent() {
  MotCurve& c = g_mot_curve;
  const f64 u = c.cur_x * c.cos_a + c.cur_z * c.sin_a;
  const f64 v = -c.cur_x * c.sin_a + c.cur_z * c.cos_a;
  const f64 m = -c.axis_a * c.axis_a * u;
  const f64 n = -c.axis_b * c.axis_b * v;
  const f64 l = std::hypot(m, n);
  f64 tx = (m * c.sin_a + n * c.cos_a) / l;
  f64 tz = (n * c.sin_a - m * c.cos_a) / l;
  if (c.dir == 3) {
    tx = -tx;
    tz = -tz;
  }
  c.tan_x = tx;
  c.tan_z = tz;
}

void mot_parabola_start_dir() {
  MotCurve& c = g_mot_curve;
  const f64 u = c.cur_u, v = c.cur_v, p = c.param_p;
  f64 dx, dz;
  if (std::fabs(u) < 0.0001 && std::fabs(v) < 0.0001) {
    dx = c.dir == 3 ? -c.sin_a : c.sin_a;
    dz = c.dir == 3 ? c.cos_a : -c.cos_a;
  } else {
    f64 t1 = 0, t2 = 1;
    // At v = 0 off the vertex the formula's limit: straight along v.
    if (v != 0) {
      const f64 r = (p / v) * (p / v);
      t1 = 1.0 / std::sqrt(r + 1.0);
      t2 = 1.0 / std::sqrt(1.0 / r + 1.0);
    }
    if (v <= 0) {
      if (c.dir == 3) t1 = -t1;
      if (c.dir == 2) t2 = -t2;
    } else if (c.dir == 2) {
      t1 = -t1;
      t2 = -t2;
    }
    dz = c.sin_a * t1 + c.cos_a * t2;
    dx = c.cos_a * t1 - c.sin_a * t2;
  }
  c.dir_x = std::fmax(-1.0, std::fmin(1.0, dx));
  c.dir_z = std::fmax(-1.0, std::fmin(1.0, dz));
}

void mot_mode_ellipse() { mot_curve_tick(kEllipse); }

void mot_mode_parabola() { mot_curve_tick(kParabola); }
