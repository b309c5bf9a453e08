// Line and arc corners of compensation: the start-up corner after the first
// line and the running corner between two elements on one side. Each case
// rejects degenerate input, forms the turn at the corner and writes the
// points itself or through the kernel of its class. No state is kept.
#include <cmath>

#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_corner_util.h"

using namespace trc_detail;

// ------------------------------------------------------------ start-up kernels

u32 trc_first_line_inner(TrcPoint* p1, double r, u32 side, TrcVec b, TrcResult* result) {
  // nrm() treats anything other than G41 as G42, so an unknown side has to be refused here or it
  // would be offset as G42 without notice.
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  // One point is enough on the inner side: it lies r off the corner, square to the next line b,
  // and so already on that line's offset.
  const TrcVec pts[1] = {add(vec(p1), r, nrm(side, b))};
  // put() stores the point count as the result code, so success reads code 1 here; no arc is being
  // finished, hence the zero offset radius.
  return put(result, pts, 1, 0.0);
}

// The miter sits r/(1+cs) along the sum of both normals. With r = 10, a = (1,0) and b = (0,1)
// under G41 the sum is (1,-1) and cs is 0, which gives p + (10,-10). trc_first_line() sends cs of
// about 0 or more, so the point stays within about 1.42 r of the corner.
u32 trc_first_line_outer(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b, double cs,
                         TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec p = vec(p1);
  const TrcVec pts[2] = {add(p, r, nrm(side, a)), miter(p, r, side, a, b, cs)};
  return put(result, pts, 2, 0.0);
}

// For turns beyond a right angle, where the miter would run away as cs nears -1. Two points
// replace it: r past the corner on the offset of a, then r before the corner on the offset of b.
u32 trc_first_line_sharp(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec p = vec(p1);
  const TrcVec pts[3] = {add(p, r, nrm(side, a)), extension(p, r, side, a),
                         run_in(p, r, side, b)};
  return put(result, pts, 3, 0.0);
}

// b is the start tangent of the arc. Its normal is radial at the start, so the point lies on the
// offset circle.
u32 trc_first_arc_inner(TrcGeom* arc, double r, u32 side, TrcVec b, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec pts[1] = {add(vec(arc->start), r, nrm(side, b))};
  return put(result, pts, 1, 0.0);
}

// The third point is needed because the miter lies on the offset of the tangent, not on the offset
// circle; the offset arc begins r along the normal of b.
u32 trc_first_arc_outer(TrcGeom* arc, double r, u32 side, TrcVec a, TrcVec b, double cs,
                        TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec s = vec(arc->start);
  const TrcVec pts[3] = {add(s, r, nrm(side, a)), miter(s, r, side, a, b, cs),
                         add(s, r, nrm(side, b))};
  return put(result, pts, 3, 0.0);
}

// Four points are the limit: put() converts into local arrays of four, so a longer path needs
// those enlarged first.
u32 trc_first_arc_sharp(TrcGeom* arc, double r, u32 side, TrcVec a, TrcVec b, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec s = vec(arc->start);
  const TrcVec pts[4] = {add(s, r, nrm(side, a)), extension(s, r, side, a), run_in(s, r, side, b),
                         add(s, r, nrm(side, b))};
  return put(result, pts, 4, 0.0);
}

// ------------------------------------------------------------ line-line kernels

u32 trc_corner_line_line_inner(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b, double cs,
                               TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  // The divisor 1 + cs must stay clear of zero; trc_corner_line_line() sends near reversals to the
  // turnback kernel for that reason.
  const TrcVec pts[1] = {miter(vec(p1), r, side, a, b, cs)};
  return put(result, pts, 1, 0.0);
}

u32 trc_corner_line_line_outer(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b, double cs,
                               TrcResult* result) {
  // The miter formula holds on either side of the path, because nrm() has already turned both
  // normals towards the chosen side.
  return trc_corner_line_line_inner(p1, r, side, a, b, cs, result);
}

u32 trc_corner_line_line_sharp(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b,
                               TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec p = vec(p1);
  // Unlike the start-up kernel, no point square to a comes first: the tool is already on the
  // offset of a and runs on to the extension.
  const TrcVec pts[2] = {extension(p, r, side, a), run_in(p, r, side, b)};
  return put(result, pts, 2, 0.0);
}

// Boxes in a path that folds back: square to a, r past the corner, across to the offset of b and
// back to the corner. The two offsets are almost parallel there, so their meeting point would be
// too far away to use.
u32 trc_corner_line_line_turnback(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b,
                                  TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec p = vec(p1);
  const TrcVec pts[4] = {add(p, r, nrm(side, a)), extension(p, r, side, a), run_in(p, r, side, b),
                         add(p, r, nrm(side, b))};
  return put(result, pts, 4, 0.0);
}

// ------------------------------------------------------------ line-arc kernels

namespace {

// Where a line's offset meets an offset circle about c: the foot h*m (m the
// G42 normal of the line), then sq*sqrt(D) along the line.
u32 line_circle(TrcPoint* c, double rho, double h, double hm_sign, double sq_sign, TrcVec u,
                u16 miss, double rad_out, TrcResult* result) {
  const TrcVec m{-u.z, u.x};
  // h is the distance of the offset line from c, so d is the squared half chord. With rho = 110
  // and h = 10, d is 12000 and the root about 109.5.
  const double d = rho * rho - h * h;
  // A shortfall within EPS counts as touching: the root becomes 0 and the foot itself is the
  // answer. Beyond that the line misses the circle, and the caller's own code tells which kind of
  // corner failed.
  if (d < -EPS) return fail(result, miss);
  const double root = d > EPS ? std::sqrt(d) : 0.0;
  const TrcVec p = add(add(vec(c), hm_sign * h, m), sq_sign * root, u);
  return put(result, &p, 1, rad_out);
}

}  // namespace

// The arc's start lies radius * cs from c along the G42 normal of the line; the offset shifts the
// line by +r under G42 and -r under G41, and the circle's radius changes by the same amount. The
// root's sign takes the crossing on the corner's side: behind the foot for the positive turn of
// G42, ahead of it for G41.
u32 trc_corner_line_arc_inner_g03(TrcPoint* c, double radius, u32 side, double r, TrcVec a,
                                  double cs, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (side == TRC_SIDE_G42)
    return line_circle(c, radius + r, radius * cs + r, 1.0, -1.0, a, TRC_ERR_LINE_CURVE, 0.0, result);
  return line_circle(c, radius - r, radius * cs - r, 1.0, 1.0, a, TRC_ERR_LINE_CURVE, 0.0, result);
}

// A G02 centre lies across the line from a G03 one, so the foot is measured against the G42
// normal, and the signs of r and of the root swap for each side.
u32 trc_corner_line_arc_inner_g02(TrcPoint* c, double radius, u32 side, double r, TrcVec a,
                                  double cs, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (side == TRC_SIDE_G42)
    return line_circle(c, radius - r, radius * cs - r, -1.0, 1.0, a, TRC_ERR_LINE_CURVE, 0.0, result);
  return line_circle(c, radius + r, radius * cs + r, -1.0, -1.0, a, TRC_ERR_LINE_CURVE, 0.0, result);
}

// The miter ends the line's offset and the second point puts the tool on the offset circle. The
// reported offset radius is 0 because the element before the corner is a line.
u32 trc_corner_line_arc_outer(u32 side, TrcPoint* s, double r, TrcVec a, TrcVec b, double cs,
                              TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec p = vec(s);
  const TrcVec pts[2] = {miter(p, r, side, a, b, cs), add(p, r, nrm(side, b))};
  return put(result, pts, 2, 0.0);
}

u32 trc_corner_line_arc_sharp(u32 side, TrcPoint* s, double r, TrcVec a, TrcVec b,
                              TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec p = vec(s);
  const TrcVec pts[3] = {extension(p, r, side, a), run_in(p, r, side, b), add(p, r, nrm(side, b))};
  return put(result, pts, 3, 0.0);
}

// ------------------------------------------------------------ arc-line kernels

u32 trc_corner_arc_line_inner_g03(TrcPoint* c, double radius, u32 side, double r, TrcVec b,
                                  double cs, TrcResult* result) {
  // Here the line leaves the arc, so the root signs are the reverse of the line-arc kernels. The
  // radius handed back is that of the offset arc before the corner, the same value used as rho.
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (side == TRC_SIDE_G42)
    return line_circle(c, radius + r, radius * cs + r, 1.0, 1.0, b, TRC_ERR_CURVE_LINE, radius + r,
                       result);
  return line_circle(c, radius - r, radius * cs - r, 1.0, -1.0, b, TRC_ERR_CURVE_LINE, radius - r,
                     result);
}

// With radius 100, r 10 and cs 0 under G42, rho is 90 and h is -10; the foot then lies 10 along
// the G42 normal, d is 8000 and the crossing is about 89.4 behind the foot.
u32 trc_corner_arc_line_inner_g02(TrcPoint* c, double radius, u32 side, double r, TrcVec b,
                                  double cs, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (side == TRC_SIDE_G42)
    return line_circle(c, radius - r, radius * cs - r, -1.0, -1.0, b, TRC_ERR_CURVE_LINE, radius - r,
                       result);
  return line_circle(c, radius + r, radius * cs + r, -1.0, 1.0, b, TRC_ERR_CURVE_LINE, radius + r,
                     result);
}

// The point square to the end tangent comes first, since the offset arc must end on its own circle
// before the straight run to the miter. For radius 100 and r 10 a G03 arc reports 110 under G42
// and 90 under G41.
u32 trc_corner_arc_line_outer(double radius, u32 side, TrcGeom* arc, double r, TrcVec a, TrcVec b,
                              double cs, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec e = vec(arc->end);
  const TrcVec pts[2] = {add(e, r, nrm(side, a)), miter(e, r, side, a, b, cs)};
  return put(result, pts, 2, offset_radius(radius, side, arc->kind, r));
}

u32 trc_corner_arc_line_sharp(double radius, u32 side, TrcGeom* arc, double r, TrcVec a, TrcVec b,
                              TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec e = vec(arc->end);
  const TrcVec pts[3] = {add(e, r, nrm(side, a)), extension(e, r, side, a), run_in(e, r, side, b)};
  return put(result, pts, 3, offset_radius(radius, side, arc->kind, r));
}

// ------------------------------------------------------------ arc-arc kernels

namespace {

// Goes a/(2q) of the way along the centre line, then sideways along its perpendicular p; sigma
// chooses the side. Two circles of 50 with centres 80 apart give q = 6400, a = 6400 and root =
// 4800, so the point is 40 along and 30 to the side.
u32 circle_circle(double rho1, double rho2, double sigma, TrcPoint* c1, TrcPoint* c2,
                  TrcResult* result) {
  const TrcVec d = diff(vec(c2), vec(c1));
  const double q = dot(d, d);
  // Centres are whole units, so q is 0 or at least 1: this refuses coincident centres, which would
  // divide by zero below.
  if (q <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec p{-d.z, d.x};
  const double a = rho1 * rho1 + q - rho2 * rho2;
  const double disc = 4.0 * q * rho1 * rho1 - a * a;
  if (disc < -EPS) return fail(result, TRC_ERR_NO_MEET);
  const double root = disc > EPS ? std::sqrt(disc) : 0.0;
  const TrcVec pt = add(add(vec(c1), a / (2.0 * q), d), sigma * root / (2.0 * q), p);
  return put(result, &pt, 1, rho1);
}

}  // namespace

// sigma keeps the meeting point on the corner's side of the line between the centres. For two arcs
// of the same direction that follows the sign of the turn in G03-G03 and G02-G02 alike: +1 under
// G42, -1 under G41.
u32 trc_corner_arc_arc_inner_g03_g03(double r1, double r2, TrcPoint* c1, TrcPoint* c2, u32 side,
                                     double r, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (side == TRC_SIDE_G42) return circle_circle(r1 + r, r2 + r, 1.0, c1, c2, result);
  return circle_circle(r1 - r, r2 - r, -1.0, c1, c2, result);
}

// One arc grows while the other shrinks, and with opposite directions the corner lies on the other
// side of the centre line, so sigma is reversed.
u32 trc_corner_arc_arc_inner_g03_g02(double r1, double r2, TrcPoint* c1, TrcPoint* c2, u32 side,
                                     double r, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (side == TRC_SIDE_G42) return circle_circle(r1 + r, r2 - r, -1.0, c1, c2, result);
  return circle_circle(r1 - r, r2 + r, 1.0, c1, c2, result);
}

u32 trc_corner_arc_arc_inner_g02_g03(double r1, double r2, TrcPoint* c1, TrcPoint* c2, u32 side,
                                     double r, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (side == TRC_SIDE_G42) return circle_circle(r1 - r, r2 + r, -1.0, c1, c2, result);
  return circle_circle(r1 + r, r2 - r, 1.0, c1, c2, result);
}

u32 trc_corner_arc_arc_inner_g02_g02(double r1, double r2, TrcPoint* c1, TrcPoint* c2, u32 side,
                                     double r, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (side == TRC_SIDE_G42) return circle_circle(r1 - r, r2 - r, 1.0, c1, c2, result);
  return circle_circle(r1 + r, r2 + r, -1.0, c1, c2, result);
}

// The first and last points lie on the two offset circles; the miter between them lies on neither
// in general, so both are needed.
u32 trc_corner_arc_arc_outer(double r1, u32 side, TrcGeom* arc1, double r, TrcVec a, TrcVec b,
                             double cs, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec e = vec(arc1->end);
  const TrcVec pts[3] = {add(e, r, nrm(side, a)), miter(e, r, side, a, b, cs),
                         add(e, r, nrm(side, b))};
  return put(result, pts, 3, offset_radius(r1, side, arc1->kind, r));
}

u32 trc_corner_arc_arc_sharp(double r1, u32 side, TrcGeom* arc1, double r, TrcVec a, TrcVec b,
                             TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec e = vec(arc1->end);
  const TrcVec pts[4] = {add(e, r, nrm(side, a)), extension(e, r, side, a), run_in(e, r, side, b),
                         add(e, r, nrm(side, b))};
  return put(result, pts, 4, offset_radius(r1, side, arc1->kind, r));
}

// ------------------------------------------------------------ cases

namespace {

// The tests every arc shares, in order: 254 centre at the start, 255 at the
// end, 256 negative radius word, 251 zero.
u32 check_arc(TrcGeom* arc, TrcPoint* c, TrcResult* result) {
  if (near3(c, arc->start)) return fail(result, TRC_ERR_START_CLOSE);
  // Keeping the centre away from the end also keeps tangent_at() from dividing by a zero radius.
  if (near3(c, arc->end)) return fail(result, TRC_ERR_END_CLOSE);
  if (arc->r_or_angle < 0) return fail(result, TRC_ERR_NO_OFFSET);
  // start_tangent() divides by the radius word, so zero has to stop here, before the cases form a
  // tangent.
  if (arc->r_or_angle == 0) return fail(result, TRC_ERR_DEGENERATE);
  return 1;
}

// The arc before a corner: no offset inside a radius smaller than the nose
// radius (256), and its end on its radius word within 5 units (252).
u32 check_arc_before(TrcGeom* arc, TrcPoint* c, double r, u32 side, TrcResult* result) {
  const double radius = arc->r_or_angle;
  // Equality passes: a radius equal to r gives an offset radius of 0. An arc that grows on this
  // side is not limited.
  if (!outside(side, arc->kind) && radius - r < 0.0) return fail(result, TRC_ERR_NO_OFFSET);
  const double to_end = trc_distance(c->x, c->z, arc->end->x, arc->end->z);
  // A radius word of 1000 with the end 1004 from the centre passes; at 1006 it is refused.
  if (std::fabs(radius - to_end) > 5.0) return fail(result, TRC_ERR_ARC_MISMATCH);
  return 1;
}

}  // namespace

u32 trc_first_line(TrcPoint* a, TrcPoint* b, TrcPoint* c, i32 r_in, u32 side, TrcResult* result) {
  // unit() divides by the length, so coincident points must be caught before any direction is
  // formed.
  if (same_point(b, a) || same_point(b, c)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const double r = r_in;
  const TrcVec u1 = unit(a, b);
  const TrcVec u2 = unit(b, c);
  const Turn t = turn(u1, u2);
  // The straight test is needed on its own: under G42 a straight join has s near 0, fails inner()
  // and would otherwise get the two-point outer path.
  if (straight(t) || near_reversal(t) || inner(side, t))
    return trc_first_line_inner(b, r, side, u2, result);
  if (t.c >= -EPS) return trc_first_line_outer(b, r, side, u1, u2, t.c, result);
  return trc_first_line_sharp(b, r, side, u1, u2, result);
}

u32 trc_first_arc(TrcPoint* a, TrcGeom* next, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(a, next->start)) return fail(result, TRC_ERR_ZERO_LENGTH);
  TrcPoint c = centre(next);
  // Runs before the side test, so a bad arc is reported ahead of a bad side.
  if (check_arc(next, &c, result) == 0) return 0;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const double r = r_in;
  const TrcVec u1 = unit(a, next->start);
  // This tangent comes from the centre and radius words, so it may be slightly off unit length;
  // turn() clamps both products to -1..1.
  const TrcVec t2 = start_tangent(next);
  const Turn t = turn(u1, t2);
  if (straight(t)) return trc_first_arc_inner(next, r, side, t2, result);
  if (near_reversal(t)) {
    // Where the offset circle is the larger one, a single point on it serves the reversal; where
    // it shrinks, the tool is led round the corner by four points.
    if (outside(side, next->kind)) return trc_first_arc_inner(next, r, side, t2, result);
    return trc_first_arc_sharp(next, r, side, u1, t2, result);
  }
  if (inner(side, t)) return trc_first_arc_inner(next, r, side, t2, result);
  if (t.c >= -EPS) return trc_first_arc_outer(next, r, side, u1, t2, t.c, result);
  return trc_first_arc_sharp(next, r, side, u1, t2, result);
}

u32 trc_corner_line_line(TrcPoint* a, TrcPoint* b, TrcPoint* c, i32 r_in, u32 side,
                         TrcResult* result) {
  if (same_point(b, a) || same_point(b, c)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const double r = r_in;
  const TrcVec u1 = unit(a, b);
  const TrcVec u2 = unit(b, c);
  const Turn t = turn(u1, u2);
  // The inner turn: the miter point, or four points when the path turns back.
  auto inner_turn = [&]() {
    // The test on c keeps straight joins out, as their s is near 0 too. At s = 0.0175 the miter
    // would already lie about 114 r from the corner.
    if (-0.0175 < t.s && t.s < 0.0175 && t.c < -EPS)
      return trc_corner_line_line_turnback(b, r, side, u1, u2, result);
    return trc_corner_line_line_inner(b, r, side, u1, u2, t.c, result);
  };
  auto outer_turn = [&]() {
    // A right angle still counts as a miter corner; -EPS absorbs the rounding of c.
    if (t.c >= -EPS) return trc_corner_line_line_outer(b, r, side, u1, u2, t.c, result);
    return trc_corner_line_line_sharp(b, r, side, u1, u2, result);
  };
  // A positive s turns towards the G42 normal, so the same corner is inner for G42 and outer for
  // G41.
  if (t.s > EPS) return side == TRC_SIDE_G42 ? inner_turn() : outer_turn();
  // Both points are built from u1 alone, r past the corner and r to each side: with u1 = (1,0) and
  // r = 10 under G42 they are p + (10,10) and p + (10,-10). Taken before the side split, so both
  // sides get this two-point path.
  if (std::fabs(t.c + 1.0) <= EPS) {
    const TrcVec p = vec(b);
    const TrcVec n = nrm(side, u1);
    const TrcVec pts[2] = {add(p, r, sum(n, u1)), add(p, r, diff(u1, n))};
    return put(result, pts, 2, 0.0);
  }
  // A straight join also ends here, and either branch gives one point: r/2 times twice the normal,
  // which is r off the corner.
  return side == TRC_SIDE_G42 ? outer_turn() : inner_turn();
}

u32 trc_corner_line_arc(TrcPoint* a, TrcGeom* next, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(a, next->start)) return fail(result, TRC_ERR_ZERO_LENGTH);
  TrcPoint c = centre(next);
  if (check_arc(next, &c, result) == 0) return 0;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const double r = r_in;
  const double radius = next->r_or_angle;
  const TrcVec u1 = unit(a, next->start);
  const TrcVec t2 = start_tangent(next);
  const Turn t = turn(u1, t2);
  auto inner_turn = [&]() {
    if (next->kind == 3) return trc_corner_line_arc_inner_g03(&c, radius, side, r, u1, t.c, result);
    return trc_corner_line_arc_inner_g02(&c, radius, side, r, u1, t.c, result);
  };
  auto outer_turn = [&]() {
    if (t.c >= -EPS) return trc_corner_line_arc_outer(side, next->start, r, u1, t2, t.c, result);
    return trc_corner_line_arc_sharp(side, next->start, r, u1, t2, result);
  };
  if (t.s > EPS) return side == TRC_SIDE_G42 ? inner_turn() : outer_turn();
  // exact_reversal() bounds s only from above; a strongly negative s is excluded by c having to
  // lie within EPS of -1.
  const bool reverse_g03 = exact_reversal(t) && next->kind == 3;
  if (side == TRC_SIDE_G42) {
    // The arc curls back over the line, so the offset line meets the grown circle before the
    // corner. With radius 100 and r 10, h is -90 and d is 4000: about 63 units back.
    if (reverse_g03) return trc_corner_line_arc_inner_g03(&c, radius, side, r, u1, t.c, result);
    return outer_turn();
  }
  // The inner kernel would miss here: with radius 100 and r 10 under G41, rho is 90 but h is -110,
  // and d is negative. The sharp path goes round instead.
  if (reverse_g03) return trc_corner_line_arc_sharp(side, next->start, r, u1, t2, result);
  return inner_turn();
}

u32 trc_corner_arc_line(TrcGeom* prev, TrcPoint* p2, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(p2, prev->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  TrcPoint c = centre(prev);
  if (check_arc(prev, &c, result) == 0) return 0;
  const double r = r_in;
  // Must follow check_arc(), which settles the radius word first, and precedes the side test, so
  // codes 256 and 252 win over 251.
  if (check_arc_before(prev, &c, r, side, result) == 0) return 0;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const double radius = prev->r_or_angle;
  // Taken from the points, not the radius word, since the end may be up to 5 units off the
  // programmed radius.
  const TrcVec t1 = tangent_at(prev->kind, &c, prev->end);
  const TrcVec u2 = unit(prev->end, p2);
  const Turn t = turn(t1, u2);
  auto inner_turn = [&]() {
    if (prev->kind == 3) return trc_corner_arc_line_inner_g03(&c, radius, side, r, u2, t.c, result);
    return trc_corner_arc_line_inner_g02(&c, radius, side, r, u2, t.c, result);
  };
  auto outer_turn = [&]() {
    if (t.c >= -EPS) return trc_corner_arc_line_outer(radius, side, prev, r, t1, u2, t.c, result);
    return trc_corner_arc_line_sharp(radius, side, prev, r, t1, u2, result);
  };
  if (t.s > EPS) return side == TRC_SIDE_G42 ? inner_turn() : outer_turn();
  const bool reverse_g03 = exact_reversal(t) && prev->kind == 3;
  if (side == TRC_SIDE_G42) {
    // As at a line-arc reversal, the grown circle crosses the offset line, but here after the
    // corner, along the leaving line.
    if (reverse_g03) return trc_corner_arc_line_inner_g03(&c, radius, side, r, u2, t.c, result);
    return outer_turn();
  }
  // Under G41 the G03 circle shrinks away from the offset line, so there is no crossing to
  // compute.
  if (reverse_g03) return trc_corner_arc_line_sharp(radius, side, prev, r, t1, u2, result);
  return inner_turn();
}

u32 trc_corner_arc_arc(TrcGeom* prev, TrcGeom* next, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(prev->start, prev->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  TrcPoint c1 = centre(prev);
  TrcPoint c2 = centre(next);
  // Tested by kind of error across both arcs, not arc by arc: a start error in the second arc is
  // reported ahead of an end error in the first.
  if (near3(&c1, prev->start) || near3(&c2, next->start)) return fail(result, TRC_ERR_START_CLOSE);
  if (near3(&c1, prev->end) || near3(&c2, next->end)) return fail(result, TRC_ERR_END_CLOSE);
  if (prev->r_or_angle < 0 || next->r_or_angle < 0) return fail(result, TRC_ERR_NO_OFFSET);
  if (prev->r_or_angle == 0 || next->r_or_angle == 0) return fail(result, TRC_ERR_DEGENERATE);
  const double r = r_in;
  if (check_arc_before(prev, &c1, r, side, result) == 0) return 0;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const double r1 = prev->r_or_angle;
  const double r2 = next->r_or_angle;
  const TrcVec t1 = tangent_at(prev->kind, &c1, prev->end);
  const TrcVec t2 = start_tangent(next);
  const Turn t = turn(t1, t2);
  const bool concentric = near3(&c1, &c2);
  const TrcVec dc = diff(vec(&c2), vec(&c1));
  // True when one circle touches the other from within, for example radii 100 and 60 with centres
  // 40 apart.
  const bool tangent_inside = std::fabs(std::fabs(r1 - r2) - len(dc)) < EPS;
  const bool continuation = std::fabs(t.c - 1.0) <= EPS;
  const bool same_turn = prev->kind == next->kind;

  // The tangent is passed z first, then x; swapping them would turn the offset direction.
  auto end_offset = [&]() { return trc_arc_end_offset(r1, prev, side, r, t1.z, t1.x, result); };
  auto inner_kernel = [&]() {
    if (prev->kind == 3) {
      if (next->kind == 3) return trc_corner_arc_arc_inner_g03_g03(r1, r2, &c1, &c2, side, r, result);
      return trc_corner_arc_arc_inner_g03_g02(r1, r2, &c1, &c2, side, r, result);
    }
    if (next->kind == 3) return trc_corner_arc_arc_inner_g02_g03(r1, r2, &c1, &c2, side, r, result);
    return trc_corner_arc_arc_inner_g02_g02(r1, r2, &c1, &c2, side, r, result);
  };
  auto outer_turn = [&]() {
    if (t.c >= -EPS) return trc_corner_arc_arc_outer(r1, side, prev, r, t1, t2, t.c, result);
    return trc_corner_arc_arc_sharp(r1, side, prev, r, t1, t2, result);
  };
  auto sharp = [&]() { return trc_corner_arc_arc_sharp(r1, side, prev, r, t1, t2, result); };

  if (t.s > EPS) {
    if (side == TRC_SIDE_G41) return outer_turn();
    // Concentric circles have no single meeting point, and on a smooth continuation the circles
    // barely cross, so the offset end of the first arc is used instead of an intersection.
    if (same_turn) return (concentric || continuation) ? end_offset() : inner_kernel();
    return continuation ? end_offset() : inner_kernel();
  }
  const bool reverse_onto_g03 = next->kind == 3 && exact_reversal(t);
  if (side == TRC_SIDE_G42) {
    // After a G03 arc the circles touch from outside and both grow, so they cross: radii 100 and
    // 60 with r 10 become 110 and 70 over a distance of 160.
    if (reverse_onto_g03) return (concentric || tangent_inside) ? sharp() : inner_kernel();
    return outer_turn();
  }
  // Under G41 the same pair shrinks to 90 and 50, whose sum 140 is short of 160; the circles do
  // not meet, so the tool goes round by four points.
  if (reverse_onto_g03) return sharp();
  if (same_turn) return (concentric || tangent_inside) ? end_offset() : inner_kernel();
  // Directions differ here, so circles that share a centre or touch from within mean the path
  // doubles back, and the end offset used for arcs of one direction does not apply.
  if (concentric || tangent_inside) return sharp();
  // A smooth change of direction leaves the offset circles touching at about one point, so the
  // first arc's offset end stands in for the intersection.
  return continuation ? end_offset() : inner_kernel();
}
