// The circular interpolation generator (mode 3) and the curve tick that the
// ellipse and parabola generators share with it. See motion.h.
#include <cmath>

#include "controller/motion/motion.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

// Highest path feed of the current curve, in units per tick. An arc gets sqrt(0.8 * radius) * 10,
// so feed squared over radius stays at or below 80: a radius of 2000 gives sqrt(1600) * 10 = 400.
f64 g_mot_arc_feed_limit;
// Set by one end test so that the next one closes the curve exactly on the end point.
u8 g_mot_arc_end_near;
f64 g_mot_arc_end_off;
// A crossing tick sets this. The displacement it computed stays in g_mot_axis_cmd and goes out on
// the next tick that is not stopped, in the new quadrant.
u32 g_mot_cross_pending;
// The cross ramps let the motion of the quadrant just left run out while the main ramps already
// build up in the new one; both outputs are summed per axis.
u32 g_mot_cross_active[2];
u32 g_mot_cross_dir[2];
AxisRamp g_mot_cross_ramp[2];
AxisStep g_mot_cross_step[2];

namespace {

constexpr f64 kRunOutLeft = 0.0001;
constexpr f64 kLastPulse = 0.98;

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }

struct StartRow {
  u8 quadrant, x_flag, z_flag;
};

// Quadrant and direction flags of the start point, and whether a near start
// ends the arc in one tick.
StartRow start_row(const MotCurve& c, bool* one_step_when) {
  // A component that is zero at the start takes the sign it is about to have: with dir 3 at x = 0,
  // z > 0, X rises and Z is about to fall, hence flags 1 and 0. The comparisons are strict, so an
  // end equal to the start never asks for one step.
  const i32 x = c.start_x, z = c.start_z;
  if (c.dir == 3) {
    if (x == 0 && z > 0) return *one_step_when = c.end_z < c.start_z, StartRow{1, 1, 0};
    if (x == 0) return *one_step_when = c.end_x < c.start_x, StartRow{3, 0, 1};
    if (x > 0 && z > 0) return *one_step_when = c.end_z < c.start_z, StartRow{1, 1, 0};
    if (x > 0) return *one_step_when = c.end_x < c.start_x, StartRow{4, 0, 0};
    if (z >= 0) return *one_step_when = c.end_x > c.start_x, StartRow{2, 1, 1};
    return *one_step_when = c.end_z > c.start_z, StartRow{3, 0, 1};
  }
  if (x == 0 && z > 0) return *one_step_when = c.end_x < c.start_x, StartRow{2, 0, 0};
  if (x == 0) return *one_step_when = c.end_z > c.start_z, StartRow{4, 1, 1};
  if (x > 0 && z >= 0) return *one_step_when = c.end_x < c.start_x, StartRow{1, 0, 1};
  if (x > 0) return *one_step_when = c.end_z > c.start_z, StartRow{4, 1, 1};
  if (z > 0) return *one_step_when = c.end_x < c.start_x, StartRow{2, 0, 0};
  return *one_step_when = c.end_z < c.start_z, StartRow{3, 1, 0};
}

// The axis pulses of this tick's output, X and Z.
i32 s_out[2];

void to_stop_ramp(u8 a) {
  mot_jog_stop_step(a, &g_mot_axis_stopping[a], &g_mot_stop_positive[a], &g_mot_stop_ramp[a].backlog,
                    &g_mot_stop_frac[a], &g_mot_stop_ramp[a].excess);
}

}  // namespace

// The feed is reset before it is computed, and the limit must be known before omega is derived
// from the feed. The caller has already filled in the start, current and end points, dir and the
// radius.
void mot_setup_arc() {
  MotCurve& c = g_mot_curve;
  g_mot_start_feed = 0;
  mot_feed_reset();
  g_mot_path_feed = mot_effective_feed();
  c.radius = std::fabs(c.radius);
  g_mot_arc_feed_limit = std::sqrt(0.8 * c.radius) * 10.0;
  if (g_mot_path_feed > g_mot_arc_feed_limit) g_mot_path_feed = g_mot_arc_feed_limit;
  c.omega = c.radius > 0 ? g_mot_path_feed / c.radius : 0;
  const f64 ex = c.end_x - c.cur_x, ez = c.end_z - c.cur_z;
  // For a full circle this is 0, so the end test sees the distance grow at first and does not end
  // the arc at its start.
  c.last_dist_sq = ex * ex + ez * ez;
  const bool near = std::sqrt(c.last_dist_sq) <= g_mot_path_feed;
  // Cleared here too: a reset in an arc's last tick leaves it set.
  g_mot_arc_end_near = 0;
  g_mot_arc_end_off = std::fabs(std::hypot(static_cast<f64>(c.end_x), static_cast<f64>(c.end_z)) - c.radius);
  c.sense = c.dir == 3 ? 1 : -1;
  f64 vx, vz;
  // Velocity at the start point, omega times the radius vector turned by 90 degrees: dir 3 at x =
  // 0, z = 1000 with omega 0.01 gives vx = 10, vz = 0. The first point step uses it as its
  // previous displacement.
  if (c.dir == 3) {
    vx = c.cur_z * c.omega;
    vz = -c.cur_x * c.omega;
  } else {
    vx = -c.cur_z * c.omega;
    vz = c.cur_x * c.omega;
  }
  bool one = false;
  const StartRow row = start_row(c, &one);
  c.quadrant = row.quadrant;
  // Being near is not enough: a full circle has distance 0 too, and only an end lying ahead in the
  // travel direction may be reached in one tick.
  c.one_step = near && one ? 1 : 0;
  g_mot_axis_dir[0] = row.x_flag;
  g_mot_axis_dir[1] = row.z_flag;
  g_mot_axis_cmd[0] = vx;
  g_mot_axis_cmd[1] = vz;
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

// Runs after the point has been advanced and returns 1 when the command of this tick finishes the
// curve. It may rewrite that command so that the sum of all displacements lands exactly on the
// end. The conic generators use it as well.
u32 mot_arc_end_test() {
  MotCurve& c = g_mot_curve;
  if (c.one_step != 0) {
    g_mot_axis_cmd[0] = c.end_x - c.start_x;
    g_mot_axis_cmd[1] = c.end_z - c.start_z;
    c.cur_x = c.end_x;
    c.cur_z = c.end_z;
    return 1;
  }
  const f64 ex = c.end_x - c.cur_x, ez = c.end_z - c.cur_z;
  const f64 d2 = ex * ex + ez * ez;
  // While the distance still grows the end lies behind or far round the curve. Once the near flag
  // is set this check is skipped, so a point that has just passed the end is still pulled back to
  // it.
  if (d2 > c.last_dist_sq && g_mot_arc_end_near == 0) {
    c.last_dist_sq = d2;
    return 0;
  }
  const f64 d = std::sqrt(d2);
  if (d < 1e-6) {
    g_mot_arc_end_near = 0;
    return 1;
  }
  if (g_mot_arc_end_near != 0) {
    // The current point already includes this tick's step, so only the rest is added: from 100
    // stepped to 110 with the end at 113, the command becomes 10 + 3 = 13.
    g_mot_axis_cmd[0] += ex;
    g_mot_axis_cmd[1] += ez;
    c.cur_x = c.end_x;
    c.cur_z = c.end_z;
    g_mot_arc_end_near = 0;
    return 1;
  }
  // An end off its circle by more than a unit widens the margin by that much,
  // or a slow arc could pass it for ever.
  const f64 slack = g_mot_arc_end_off > 1.0 ? g_mot_arc_end_off : 0.0;
  // With feed 50 the margin is 51 units; an end 30 units off the circle makes it 81, one 0.8 off
  // leaves it at 51.
  if (g_mot_path_feed + 1.0 + slack >= d) g_mot_arc_end_near = 1;
  c.last_dist_sq = d2;
  return 0;
}

u32 mot_arc_point_step(MotCurve* curve, f64 path) {
  (void)path;
  MotCurve& c = *curve;
  const f64 x = c.cur_x, z = c.cur_z;
  f64 dx = g_mot_axis_cmd[0], dz = g_mot_axis_cmd[1];
  // The coordinate nearer zero changes fastest, so it is advanced by the angle, using the midpoint
  // estimated from the last displacement. The other follows from the circle equation, which keeps
  // radius errors from adding up. With sense 1, omega 0.01, radius 1000, x = 1000, z = 0 and dx =
  // 0, dz is -10 and dx becomes about -0.05.
  if (std::fabs(z) <= std::fabs(x)) {
    const f64 s = x > 0 ? 1.0 : -1.0;
    dz = -c.sense * c.omega * (x + dx / 2.0);
    // Beyond the circle the root below would be of a negative number. The step goes straight to
    // the end point instead, and the end test then finds distance 0.
    if ((z + dz) * (z + dz) > c.radius_sq) {
      dx = c.end_x - x;
      dz = c.end_z - z;
    } else {
      dx = s * std::sqrt(c.radius_sq - (z + dz) * (z + dz)) - x;
    }
  } else {
    const f64 s = z > 0 ? 1.0 : -1.0;
    dx = c.sense * c.omega * (z + dz / 2.0);
    if ((x + dx) * (x + dx) > c.radius_sq) {
      dx = c.end_x - x;
      dz = c.end_z - z;
    } else {
      dz = s * std::sqrt(c.radius_sq - (x + dx) * (x + dx)) - z;
    }
  }
  c.cur_x = x + dx;
  c.cur_z = z + dz;
  g_mot_axis_cmd[0] = dx;
  g_mot_axis_cmd[1] = dz;
  if (mot_arc_end_test() == 0) return 0;
  plc_set_bit(g_plc_f, 2, 6, false);
  g_mot_mode = MOT_MODE_IDLE;
  // With bit parameter 6.3 clear the move counts as done once its geometry ends; with it set,
  // mot_curve_tick decides by the ramp backlogs.
  if (!bit_param(6, 3)) g_motion_done = 1;
  return 1;
}

// Makes displacements positive along the quadrant's travel, and applied a second time restores
// them. Dir 3 in quadrant 1 turns (5, -3) into (5, 3) and back.
void mot_arc_quadrant_signs(u8 quadrant, u8 dir, f64* x, f64* z) {
  bool nx = false, nz = false;
  if (dir == 2) {
    nx = quadrant == 1 || quadrant == 2;
    nz = quadrant == 2 || quadrant == 3;
  } else {
    nx = quadrant == 3 || quadrant == 4;
    nz = quadrant == 1 || quadrant == 4;
  }
  if (quadrant < 1 || quadrant > 4) return;
  if (nx) *x = -*x;
  if (nz) *z = -*z;
}

void mot_arc_output_step(u8 quadrant, u8 dir, f64 x, f64 z) {
  // The geometry uses the same scale for both axes, while X output counts double: an x of 3
  // commands 6.
  f64 tx = 2.0 * x, tz = z;
  mot_arc_quadrant_signs(quadrant, dir, &tx, &tz);
  f64 out[2];
  const f64 target[2] = {tx, tz};
  for (u8 a = 0; a < 2; ++a) {
    // The ramps keep their backlog between ticks in the forward sense of the quadrant, so signs
    // are removed before them and put back after.
    AxisRamp& r = g_mot_axis_ramp[a];
    r.command = target[a];
    out[a] = mot_accumulate_pulses(&g_mot_axis_step[a].frac, mot_ramp_up_step(&r.backlog, &r.command, &r.excess, &r.base));
  }
  mot_arc_quadrant_signs(quadrant, dir, &out[0], &out[1]);
  s_out[0] = static_cast<i32>(out[0]);
  s_out[1] = static_cast<i32>(out[1]);
}

// Must run while c.quadrant still holds the quadrant being left, because the zero-command tick
// output here takes its signs from it. What remains in the ramps then passes to the cross ramps.
void mot_arc_quadrant_change() {
  const MotCurve& c = g_mot_curve;
  g_mot_axis_ramp[0].command = 0;
  g_mot_axis_ramp[1].command = 0;
  mot_arc_output_step(c.quadrant, c.dir, 0, 0);
  for (u8 a = 0; a < 2; ++a) {
    const bool left = g_mot_axis_ramp[a].backlog >= kRunOutLeft;
    mot_jog_stop_step(a, &g_mot_cross_active[a], &g_mot_cross_dir[a], &g_mot_cross_ramp[a].backlog,
                      &g_mot_cross_step[a].frac, &g_mot_cross_ramp[a].excess);
    if (!left) g_mot_axis_step[a].frac = 0;
  }
}

// Runs on every curve tick, stopped or not, so the old quadrant's motion ends independently of the
// new one.
void mot_arc_cross_runout() {
  const MotCurve& c = g_mot_curve;
  for (u8 a = 0; a < 2; ++a) {
    g_mot_cross_step[a].pulses = 0;
    if (g_mot_cross_active[a] == 0) continue;
    AxisRamp& r = g_mot_cross_ramp[a];
    i32 p = mot_accumulate_pulses(&g_mot_cross_step[a].frac,
                                  mot_ramp_down_step(&r.backlog, &r.excess, &g_mot_axis_ramp[a].base,
                                                     &g_mot_cross_active[a]));
    if (g_mot_cross_dir[a] == 0) p = -p;
    g_mot_cross_step[a].pulses = p;
    if (g_mot_cross_active[a] != 0) continue;
    // The leftover fraction goes back to the axis, negated if the axis has reversed: 0.3 of a
    // pulse in the old direction is -0.3 in the new.
    const f64 rest = g_mot_cross_step[a].frac;
    g_mot_cross_step[a].frac = 0;
    const u8 q = c.quadrant;
    const bool odd = q == 1 || q == 3;
    // The quadrants the axis enters by reversing.
    const bool reversing = a == 0 ? (c.dir == 2 ? odd : !odd) : (c.dir == 2 ? !odd : odd);
    f64& own = g_mot_axis_step[a].frac;
    // Before the new quadrant has output anything, the axis's fraction still belongs to the old
    // one and is replaced; later it holds new motion and is added to.
    if (g_mot_cross_pending != 0) {
      own = reversing ? -rest : rest;
    } else {
      own += reversing ? -rest : rest;
    }
  }
}

namespace {

// The arc's geometry step: the angle per tick from this tick's feed.
u32 arc_step(MotCurve* c, f64 feed) {
  // Recomputed each tick so that feed changes take effect within the arc.
  c->omega = c->radius > 0 ? feed / c->radius : 0;
  return mot_arc_point_step(c, feed);
}

void arc_lead(const MotCurve&, f64* x, f64* z) {
  *x = g_mot_axis_cmd[0];
  *z = g_mot_axis_cmd[1];
}

// An arc's displacement serves as its own tangent, so tolerance 0 is enough: a crossing shows as a
// change of sign.
constexpr MotCurveKind kArc = {arc_step, arc_lead, 0.0, true, true};

// The quadrant a crossing enters, 0 for none, and the new direction flags:
// the leading component has reached zero, within tol.
u8 crossing(u8 dir, u8 q, f64 x, f64 z, f64 tol, u8* fx, u8* fz) {
  // Dir 2 passes the quadrants 1, 2, 3, 4 and dir 3 passes them 1, 4, 3, 2. Each crossing flips
  // exactly one direction flag.
  if (dir == 2) {
    if (q == 1 && z < tol) return *fx = 0, *fz = 0, 2;
    if (q == 2 && x > -tol) return *fx = 1, *fz = 0, 3;
    if (q == 3 && z > -tol) return *fx = 1, *fz = 1, 4;
    if (q == 4 && x < tol) return *fx = 0, *fz = 1, 1;
    return 0;
  }
  if (q == 1 && x < tol) return *fx = 0, *fz = 0, 4;
  if (q == 2 && z < tol) return *fx = 1, *fz = 0, 1;
  if (q == 3 && x > -tol) return *fx = 1, *fz = 1, 2;
  if (q == 4 && z > -tol) return *fx = 0, *fz = 1, 3;
  return 0;
}

}  // namespace

void mot_mode_circular() { mot_curve_tick(kArc); }

// One tick does one of three things: brake on a stop, output the displacement held back by a
// crossing, or advance the curve by one step. The cross ramps are run first in all three, and
// their pulses are added at the end.
void mot_curve_tick(const MotCurveKind& kind) {
  MotCurve& c = g_mot_curve;
  const bool stop = g_feed_hold != 0 || g_mot_reset_stop != 0;
  if (!stop && g_mot_start_req != 0) {
    g_mot_start_req = 0;
    if (kind.resume_sets_f26) plc_set_bit(g_plc_f, 2, 6, true);
  }
  // g_mot_start_req also marks that the stop has begun, so the busy flags are set once and each
  // axis can then drop out as its ramp empties.
  if (stop && g_mot_start_req == 0) {
    g_mot_start_req = 1;
    g_mot_axis_busy[0] = 1;
    g_mot_axis_busy[1] = 1;
  }
  mot_arc_cross_runout();
  s_out[0] = s_out[1] = 0;
  if (stop) {
    f64 out[2] = {0, 0};
    for (u8 a = 0; a < 2; ++a) {
      if (g_mot_axis_busy[a] == 0) continue;
      AxisRamp& r = g_mot_axis_ramp[a];
      f64 zero = 0;
      out[a] = mot_accumulate_pulses(&g_mot_axis_step[a].frac, mot_ramp_up_step(&r.backlog, &zero, &r.excess, &r.base));
      // Less than one unit left counts as standing; the curve point does not move meanwhile, so a
      // resume continues from it.
      if (r.backlog < 1.0) g_mot_axis_busy[a] = 0;
    }
    mot_arc_quadrant_signs(c.quadrant, c.dir, &out[0], &out[1]);
    s_out[0] = static_cast<i32>(out[0]);
    s_out[1] = static_cast<i32>(out[1]);
    if (g_mot_axis_busy[0] == 0 && g_mot_axis_busy[1] == 0) {
      if (kind.stop_clears_f26) plc_set_bit(g_plc_f, 2, 6, false);
      // A feed hold stays in this mode and waits for release; a reset ends it.
      if (g_mot_reset_stop != 0) {
        g_mot_mode = MOT_MODE_IDLE;
        g_mot_reset_stop = 0;
        g_mot_start_req = 0;
      }
    }
  } else if (g_mot_cross_pending != 0) {
    for (u8 a = 0; a < 2; ++a) {
      // While the cross ramp is active it carries the fraction of the old motion, so the new
      // quadrant starts from zero.
      if (g_mot_cross_active[a] != 0) g_mot_axis_step[a].frac = 0;
      mot_reset_axis_ramp(a, 0);
    }
    mot_arc_output_step(c.quadrant, c.dir, g_mot_axis_cmd[0], g_mot_axis_cmd[1]);
    g_mot_cross_pending = 0;
  } else {
    f64 feed = mot_effective_feed();
    if (g_dry_run == 0 && feed > g_mot_arc_feed_limit) feed = g_mot_arc_feed_limit;
    g_mot_path_feed = feed;
    const u32 ended = kind.step(&c, feed);
    const f64 dx = g_mot_axis_cmd[0], dz = g_mot_axis_cmd[1];
    bool crossed = false;
    if (ended == 0) {
      f64 lx = 0, lz = 0;
      kind.lead(c, &lx, &lz);
      u8 fx = 0, fz = 0;
      const u8 nq = crossing(c.dir, c.quadrant, lx, lz, kind.tolerance, &fx, &fz);
      if (nq != 0) {
        crossed = true;
        mot_arc_quadrant_change();
        c.quadrant = nq;
        g_mot_axis_dir[0] = fx;
        g_mot_axis_dir[1] = fz;
        g_mot_cross_pending = 1;
        // The crossing tick's displacement waits for the next tick.
        g_mot_axis_cmd[0] = dx;
        g_mot_axis_cmd[1] = dz;
      }
    }
    if (!crossed) mot_arc_output_step(c.quadrant, c.dir, dx, dz);
    if (ended != 0) {
      g_mot_axis_busy[0] = g_mot_axis_busy[1] = 0;
      if (g_mot_axis_ramp[0].backlog < kRunOutLeft && g_mot_axis_ramp[1].backlog < kRunOutLeft) {
        for (u8 a = 0; a < 2; ++a) {
          // With both ramps empty no later tick would complete the pulse, so a fraction such as
          // 0.99 is output now as a whole one.
          if (g_mot_axis_step[a].frac > kLastPulse) {
            s_out[a] += g_mot_axis_dir[a] != 0 ? 1 : -1;
            g_mot_axis_step[a].frac = 0;
          }
        }
        if (bit_param(6, 3)) g_motion_done = 1;
      }
      for (u8 a = 0; a < 2; ++a) {
        // The main ramp is handed over first, because the cross ramp's state is then copied over
        // the same fields for its own hand-over.
        if (g_mot_axis_ramp[a].backlog >= kRunOutLeft) to_stop_ramp(a);
        if (g_mot_cross_active[a] != 0) {
          g_mot_axis_dir[a] = g_mot_cross_dir[a];
          g_mot_axis_ramp[a].backlog = g_mot_cross_ramp[a].backlog;
          g_mot_axis_ramp[a].excess = g_mot_cross_ramp[a].excess;
          g_mot_axis_step[a].frac = g_mot_cross_step[a].frac;
          g_mot_cross_active[a] = 0;
          to_stop_ramp(a);
        }
      }
    }
  }
  for (u8 a = 0; a < 2; ++a) g_mot_axis_step[a].pulses = s_out[a] + g_mot_cross_step[a].pulses;
  g_mot_axis_step[2].pulses = 0;
  // Uses the X position as it will be after this tick's pulses.
  if (g_css_active != 0) mot_css_spindle_update(g_pos_absolute[0] + g_mot_axis_step[0].pulses);
}
