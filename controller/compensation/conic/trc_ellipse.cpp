// Ellipse services: the frame, tangent and radius of curvature, the offset
// points on the offset ellipse, and the helpers of the ellipse solvers.
#include <cmath>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/trc_corner_util.h"

using namespace trc_detail;

namespace {

// i and k lead from the start to the centre. The sum is taken in double, so large words cannot
// overflow an integer on the way.
TrcVec centre_of(TrcGeom* g) {
  return {static_cast<double>(g->start->x) + g->i, static_cast<double>(g->start->z) + g->k};
}

// Own coordinates of (dx, dz) about the centre.
TrcVec own(double dx, double dz, double c, double s) { return {dx * c + dz * s, -dx * s + dz * c}; }

// Zero counts as positive, so a radius multiplied by this is never lost.
double sign(double v) { return v < 0.0 ? -1.0 : 1.0; }

// The growing side: G41 on 124, G42 on 126.
double sigma(TrcGeom* g, u32 side) {
  // A side other than G42 is handled as G41 here, so callers have to check the side first.
  const bool g42 = side == TRC_SIDE_G42;
  return (g42 == (g->kind == 126)) ? 1.0 : -1.0;
}

// Finds where the normal of the ellipse at p meets the ellipse with both semi-axes changed by r.
// The work is done in the own frame, where b lies along own x and a along own z. d1 is the Z part
// and d2 the X part of the unit tangent at p, in that order. Both offset semi-axes are cleared at
// the end, so a caller that needs them must write them after this call.
u32 offset_point(TrcGeom* g, const TrcPoint* p, double r, u32 side, double d1, double d2,
                 TrcResult* result) {
  double c = 0.0;
  double s = 0.0;
  trc_ellipse_frame(g->r_or_angle, &c, &s);
  const TrcVec ctr = centre_of(g);
  const double px = p->x;
  const double pz = p->z;
  // The guide point lies r beside p, square to the given tangent. It only decides between the two
  // cuts below and is never the result itself.
  const TrcVec gp = side == TRC_SIDE_G42 ? TrcVec{px - r * d1, pz + r * d2}
                                         : TrcVec{px + r * d1, pz - r * d2};
  const double sg = sigma(g, side);
  const double a = g->a_or_p;
  const double b = g->b;
  const double a1 = a + sg * r;
  const double b1 = b + sg * r;
  // A semi-axis of exactly 0 passes; only a negative one is refused.
  if (a1 < 0.0 || b1 < 0.0) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec ps = own(px - ctr.x, pz - ctr.z, c, s);
  const TrcVec pg = own(gp.x - ctr.x, gp.z - ctr.z, c, s);
  double tz = 0.0;
  double tx = 0.0;
  if (trc_ellipse_tangent(g, ctr.x - px, ctr.z - pz, &tz, &tx, result) == 0) return 0;
  TrcVec q{};
  // On an own axis the normal is the axis itself, so r is added directly: own x -5000 with r 800
  // on the growing side gives -5800. The branch for own x near 0 also keeps that value out of the
  // division for m.
  if (std::fabs(ps.z) < EPS) {
    q = {ps.x + sg * r * sign(ps.x), ps.z};
  } else if (std::fabs(ps.x) < EPS) {
    q = {ps.x, ps.z + sg * r * sign(ps.z)};
  } else {
    // The normal line of the ellipse at the point, cut with the offset
    // ellipse; the cut nearer the guide point is the offset point.
    const double m = (b * b * ps.z) / (a * a * ps.x);
    // Putting v = m * u + k into u²/b1² + v²/a1² = 1 gives a quadratic whose roots are (e ± root)
    // / d. With a = b = 5, the own point (3, 4) and r = 5 on the growing side, m is 4/3, k is 0
    // and the roots are u = 6 and u = -6, so the cuts are (6, 8) and (-6, -8).
    const double k = ps.z - m * ps.x;
    const double d = a1 * a1 + b1 * b1 * m * m;
    const double e = -b1 * b1 * m * k;
    const double disc = a1 * a1 - k * k + b1 * b1 * m * m;
    if (disc < 0.0) return fail(result, TRC_ERR_DEGENERATE);
    const double root = a1 * b1 * std::sqrt(disc);
    const double u1 = (e + root) / d;
    const double u2 = (e - root) / d;
    const TrcVec q1{u1, (u1 - ps.x) * m + ps.z};
    const TrcVec q2{u2, (u2 - ps.x) * m + ps.z};
    const TrcVec g1 = diff(q1, pg);
    const TrcVec g2 = diff(q2, pg);
    q = dot(g1, g1) < dot(g2, g2) ? q1 : q2;
  }
  // Both coordinates are converted before the point is written, so a value that does not fit
  // leaves pts[0] as it was.
  i32 x = 0;
  i32 z = 0;
  if (!trc_round_x(ctr.x + q.x * c - q.z * s, &x) || !trc_round_i32(ctr.z + q.x * s + q.z * c, &z))
    return fail(result, TRC_ERR_DEGENERATE);
  result->pts[0].x = x;
  result->pts[0].z = z;
  result->code = 1;
  result->offset_a = 0;
  result->offset_b = 0;
  return 1;
}

}  // namespace

// The angle word counts thousandths of a degree, so 45000 gives 0.7071 for both the cosine and the
// sine.
void trc_ellipse_frame(i32 angle, double* c, double* s) {
  const double phi = angle / 1000.0 * TRC_DEG;
  *c = std::cos(phi);
  *s = std::sin(phi);
  // Both 90 and 270 degrees describe the same ellipse.
  if (std::fabs(*c) < EPS) {
    *c = 0.0;
    *s = 1.0;
  }
}

// (x, z) leads from the point on the ellipse to its centre, not the other way; swapping it
// reverses the tangent. The outputs come as Z first, then X.
u32 trc_ellipse_tangent(TrcGeom* g, double x, double z, double* tz, double* tx,
                        TrcResult* result) {
  double c = 0.0;
  double s = 0.0;
  trc_ellipse_frame(g->r_or_angle, &c, &s);
  const TrcVec w = own(x, z, c, s);
  const double a = g->a_or_p;
  const double b = g->b;
  // Weighting own x by a² and own z by b² turns the way to the centre into the inward normal. Its
  // length is 0 only when there is no direction to give, as at the centre itself, and that is the
  // 251 below.
  const double p = a * a * w.x;
  const double q = b * b * w.z;
  const double n = std::sqrt(p * p + q * q);
  if (n < EPS) return fail(result, TRC_ERR_DEGENERATE);
  const double mx = (p * c - q * s) / n;
  const double mz = (p * s + q * c) / n;
  // A quarter turn of the inward normal gives the travel direction, and the two kinds turn it
  // opposite ways. At angle 0, on the +X end of the ellipse, the normal is (-1, 0): 126 then
  // travels toward -Z and 124 toward +Z.
  if (g->kind == 126) {
    *tz = mx;
    *tx = -mz;
  } else {
    *tz = -mx;
    *tx = mz;
  }
  return 1;
}

// Radius of curvature at p from the angle psi between the two focal radii: (b² / a) / cos³(psi /
// 2). The foci are taken on the own z axis, so a must not be smaller than b, or the square root
// for f has no value. The result carries no sign for the turning sense.
double trc_ellipse_curvature(TrcPoint p, TrcGeom* g) {
  double c = 0.0;
  double s = 0.0;
  trc_ellipse_frame(g->r_or_angle, &c, &s);
  const TrcVec ctr = centre_of(g);
  const TrcVec w = own(p.x - ctr.x, p.z - ctr.z, c, s);
  // Cut to whole units, so a point less than one unit off an axis takes the exact value for that
  // axis. With a = 50000 and b = 30000 these are 18000 at the ends of a and about 83333 at the
  // ends of b.
  const double u = std::trunc(w.x);
  const double v = std::trunc(w.z);
  const double a = g->a_or_p;
  const double b = g->b;
  if (u == 0.0) return b * b / a;
  if (v == 0.0) return a * a / b;
  const double f = std::sqrt(a * a - b * b);
  const double e = f / a;
  const double r1 = a - v * e;
  const double r2 = a + v * e;
  const double cos_psi = (r1 * r1 + r2 * r2 - 4.0 * f * f) / (2.0 * r1 * r2);
  const double k = std::sqrt((1.0 + cos_psi) / 2.0);
  return (b * b / a) / (k * k * k);
}

// Angle in degrees from the first point to the second about the centre, counted from +X toward +Z.
// With the points at (1, 0) and (0, 1) about the origin it is 90, and with the two swapped it is
// 270. A point on the centre gives TRC_ANGLE_NONE, which callers have to test for.
double trc_angle_at_center(double x1, double z1, double x2, double z2, TrcPoint centre) {
  const TrcVec r1{x1 - centre.x, z1 - centre.z};
  const TrcVec r2{x2 - centre.x, z2 - centre.z};
  const double l1 = len(r1);
  const double l2 = len(r2);
  if (l1 < EPS || l2 < EPS) return TRC_ANGLE_NONE;
  double k = dot(r1, r2) / (l1 * l2);
  if (k + 1.0 < EPS) return 180.0;
  // Rounding can put nearly parallel vectors just above 1.
  k = std::fmin(std::fmax(k, -1.0), 1.0);
  const double alpha = std::acos(k) / TRC_DEG;
  const double cross = r1.x * r2.z - r2.x * r1.z;
  // A cross product only just below 0 gives nearly 360, not 0, for two points in almost the same
  // direction.
  return cross < 0.0 ? 360.0 - alpha : alpha;
}

// Zero on the ellipse, negative inside down to -1 at the centre, and positive outside. a2 and b2
// are squares already, and the sine comes before the cosine, the reverse of trc_ellipse_frame.
double trc_ellipse_residual(double x, double z, double cx, double cz, double a2, double b2,
                            double sn, double cs) {
  const double u = (x - cx) * cs + (z - cz) * sn;
  const double v = -(x - cx) * sn + (z - cz) * cs;
  return u * u / b2 + v * v / a2 - 1.0;
}

// Unlike the ellipse residual this is a squared length, so it grows with the radius: one unit
// outside a radius of 1000 gives 2001. One tolerance cannot serve both.
double trc_circle_residual(double x, double z, TrcPoint centre, double radius) {
  const double dx = x - centre.x;
  const double dz = z - centre.z;
  return dx * dx + dz * dz - radius * radius;
}

// Turns two roots along one axis into points by y = ±k * sqrt(1 - root² / d2), d2 being the square
// of the semi-axis along the root and k the other semi-axis. With d2 = 25, k = 3 and a root of 4,
// y is ±1.8. The first two points use root1 and root2 themselves as their other coordinate.
// no_point is only ever set, so the caller must clear it, and the other outputs stay unwritten
// then.
void trc_ellipse_root_points(double* root1, double* root2, double d2, double k, double* y1,
                             double* y2, double* y3, double* y4, double* x3, double* x4,
                             u32* no_point) {
  double w1 = 1.0 - *root1 * *root1 / d2;
  double w2 = 1.0 - *root2 * *root2 / d2;
  // A root on the end of the axis may come out slightly beyond it by rounding; it then counts as a
  // point with y = 0.
  if (std::fabs(w1) < EPS) w1 = 0.0;
  if (std::fabs(w2) < EPS) w2 = 0.0;
  if (w1 < 0.0 && w2 < 0.0) {
    *no_point = 1;
    return;
  }
  const bool one_root = w1 < 0.0 || w2 < 0.0;
  // The unusable root is overwritten in the caller's variable, because the first two points are
  // read with root1 and root2.
  if (w1 < 0.0) {
    *root1 = *root2;
    w1 = w2;
  } else if (w2 < 0.0) {
    *root2 = *root1;
    w2 = w1;
  }
  const double h1 = k * std::sqrt(w1);
  const double h2 = k * std::sqrt(w2);
  if (one_root) {
    // One usable root: the four candidates repeat its two points.
    *y1 = h1;
    *y2 = -h1;
    *x3 = *root1;
    *y3 = h1;
    *x4 = *root1;
    *y4 = -h1;
    return;
  }
  *y1 = h1;
  *y2 = h2;
  *x3 = *root1;
  *y3 = -h1;
  *x4 = *root2;
  *y4 = -h2;
}

// d1 and d2 are the Z and X parts of the unit tangent at the start. The side is not checked here.
u32 trc_ellipse_offset_start(TrcGeom* g, double r, u32 side, double d1, double d2,
                             TrcResult* result) {
  return offset_point(g, g->start, r, side, d1, d2, result);
}

u32 trc_ellipse_offset_end(TrcGeom* g, double r, u32 side, double d1, double d2,
                           TrcResult* result) {
  return offset_point(g, g->end, r, side, d1, d2, result);
}

namespace {

// The join needs one point, the ellipse's offset start, and the arc only gives its offset radius.
// side is the ellipse's side; with other_side the arc was running on the opposite one, so its
// growing and shrinking are exchanged.
u32 arc_join(TrcGeom* arc, TrcGeom* ellipse, u32 side, double r, double tz, double tx,
             TrcResult* result, bool other_side) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (trc_ellipse_offset_start(ellipse, r, side, tz, tx, result) == 0) return 0;
  // G42 on 3 and G41 on 2 make the arc larger: radius 10000 with r 800 becomes 10800, and 9200 on
  // the other side.
  bool grow = (side == TRC_SIDE_G42) == (arc->kind == 3);
  if (other_side) grow = !grow;
  const double radius = arc->r_or_angle;
  i32 rho = 0;
  if (!trc_trunc_i32(grow ? radius + r : radius - r, &rho)) return fail(result, TRC_ERR_DEGENERATE);
  result->offset_radius = rho;
  result->code = 1;
  return 1;
}

}  // namespace

u32 trc_arc_ellipse_join(TrcGeom* arc, TrcGeom* ellipse, u32 side, double r, double tz,
                         double tx, TrcResult* result) {
  return arc_join(arc, ellipse, side, r, tz, tx, result, false);
}

// The side change: the ellipse starts on the new side, the arc keeps the
// radius of the old one.
u32 trc_arc_ellipse_join_sw(TrcGeom* arc, TrcGeom* ellipse, u32 side, double r, double tz,
                            double tx, TrcResult* result) {
  return arc_join(arc, ellipse, side, r, tz, tx, result, true);
}

// Gives the offset end together with the offset semi-axes. With a = 50000, b = 30000 and r = 800,
// G41 on 124 gives 50800 and 30800, G42 gives 49200 and 29200.
u32 trc_ellipse_end_offset(TrcGeom* ellipse, u32 side, double r, double tz, double tx,
                           TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (trc_ellipse_offset_end(ellipse, r, side, tz, tx, result) == 0) return 0;
  // The semi-axes have to be written after the offset point, which has just cleared them.
  const double sg = sigma(ellipse, side);
  i32 oa = 0;
  i32 ob = 0;
  if (!trc_trunc_i32(ellipse->a_or_p + sg * r, &oa) || !trc_trunc_i32(ellipse->b + sg * r, &ob))
    return fail(result, TRC_ERR_DEGENERATE);
  result->offset_a = oa;
  result->offset_b = ob;
  result->code = 1;
  return 1;
}
