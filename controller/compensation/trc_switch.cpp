// Side changes between lines and arcs: the element before the corner keeps
// its offset on the old side, the one after it takes the other side. The
// case functions reject degenerate input, form the turn at the corner and
// hand it to the kernel of its class. When the offsets miss, the kernels
// answer with the offset points at the corner instead of failing. No state.
#include <cmath>

#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_corner_util.h"
#include "controller/compensation/trc_switch.h"

using namespace trc_detail;

namespace {

u32 other(u32 side) { return side == TRC_SIDE_G41 ? TRC_SIDE_G42 : TRC_SIDE_G41; }

// The offset of a line (direction u) on the old side meets a circle of
// radius rho about c: the foot c + hm*h*m (m the G42 normal), then sq*sqrt(D)
// along the line. On a miss: the corner's offset points along b on the new
// side, preceded by the old side's when both are asked for.
u32 line_circle_switch(TrcPoint* c, double rho, double h, double hm, double sq, TrcVec u,
                       TrcPoint* corner, double r, u32 side, TrcVec b, bool both_on_miss,
                       double rad_out, TrcResult* result) {
  const TrcVec m{-u.z, u.x};
  const double d = rho * rho - h * h;
  if (d < -EPS) {
    const TrcVec p = vec(corner);
    if (both_on_miss) {
      const TrcVec pts[2] = {add(p, r, nrm(side, b)), add(p, r, nrm(other(side), b))};
      return put(result, pts, 2, rad_out);
    }
    const TrcVec pt = add(p, r, nrm(other(side), b));
    return put(result, &pt, 1, rad_out);
  }
  const double root = d > EPS ? std::sqrt(d) : 0.0;
  const TrcVec pt = add(add(vec(c), hm * h, m), sq * root, u);
  return put(result, &pt, 1, rad_out);
}

// Line into arc: the rows of the table; outer reverses the root's sign.
u32 line_arc(TrcPoint* c, double radius, u32 side, TrcPoint* s, double r, TrcVec a, TrcVec b,
             double cs, u32 kind, double outer_sign, bool both_on_miss, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  double rho, h, hm, sq;
  if (kind == 3) {
    hm = 1.0;
    if (side == TRC_SIDE_G42) rho = radius - r, h = radius * cs + r, sq = -1.0;
    else rho = radius + r, h = radius * cs - r, sq = 1.0;
  } else {
    hm = -1.0;
    if (side == TRC_SIDE_G42) rho = radius + r, h = radius * cs - r, sq = 1.0;
    else rho = radius - r, h = radius * cs + r, sq = -1.0;
  }
  return line_circle_switch(c, rho, h, hm, sq * outer_sign, a, s, r, side, b, both_on_miss, 0.0,
                            result);
}

// Arc into line: rho is the arc's old-side offset radius (256 when it is
// R - r and negative); it is written in every answer.
u32 arc_line(TrcPoint* c, double radius, u32 side, TrcPoint* e, double r, TrcVec b, double cs,
             u32 kind, double outer_sign, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  double rho, h, hm, sq;
  const bool grows = outside(side, kind);
  if (grows) rho = radius + r, h = radius * cs - r;
  else rho = radius - r, h = radius * cs + r;
  if (!grows && rho < 0.0) return fail(result, TRC_ERR_NO_OFFSET);
  if (kind == 3) hm = 1.0, sq = side == TRC_SIDE_G42 ? 1.0 : -1.0;
  else hm = -1.0, sq = side == TRC_SIDE_G42 ? -1.0 : 1.0;
  return line_circle_switch(c, rho, h, hm, sq * outer_sign, b, e, r, side, b, true, rho, result);
}

// Two arcs: arc 1's old-side circle meets arc 2's new-side circle.
u32 arc_arc(double r1, double r2, TrcPoint* c1, TrcPoint* c2, u32 side, TrcPoint* e1, double r,
            TrcVec b, u32 kind1, u32 kind2, double outer_sign, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const bool grows1 = outside(side, kind1);
  const double rho1 = grows1 ? r1 + r : r1 - r;
  const double rho2 = outside(other(side), kind2) ? r2 + r : r2 - r;
  if (!grows1 && rho1 < 0.0) return fail(result, TRC_ERR_NO_OFFSET);
  // sigma of the inner kernels: + for old G42 when both arcs turn one way,
  // flipped for G41.
  double sigma = kind1 == kind2 ? 1.0 : -1.0;
  if (side == TRC_SIDE_G41) sigma = -sigma;
  sigma *= outer_sign;
  const TrcVec d = diff(vec(c2), vec(c1));
  const double q = dot(d, d);
  const TrcVec p{-d.z, d.x};
  const double a = rho1 * rho1 + q - rho2 * rho2;
  const double disc = 4.0 * q * rho1 * rho1 - a * a;
  if (disc < -EPS) {
    const TrcVec e = vec(e1);
    const TrcVec pts[2] = {add(e, r, nrm(side, b)), add(e, r, nrm(other(side), b))};
    return put(result, pts, 2, rho1);
  }
  if (q <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  const double root = disc > EPS ? std::sqrt(disc) : 0.0;
  const TrcVec pt = add(add(vec(c1), a / (2.0 * q), d), sigma * root / (2.0 * q), p);
  return put(result, &pt, 1, rho1);
}

}  // namespace

// ------------------------------------------------------------ kernels

u32 trc_switch_line_arc_inner_g03(TrcPoint* c, double radius, u32 side, TrcPoint* s, double r,
                                  TrcVec a, TrcVec b, double cs, TrcResult* result) {
  return line_arc(c, radius, side, s, r, a, b, cs, 3, 1.0, false, result);
}
u32 trc_switch_line_arc_inner_g02(TrcPoint* c, double radius, u32 side, TrcPoint* s, double r,
                                  TrcVec a, TrcVec b, double cs, TrcResult* result) {
  return line_arc(c, radius, side, s, r, a, b, cs, 2, 1.0, false, result);
}
u32 trc_switch_line_arc_outer_g03(TrcPoint* c, double radius, u32 side, TrcPoint* s, double r,
                                  TrcVec a, TrcVec b, double cs, TrcResult* result) {
  return line_arc(c, radius, side, s, r, a, b, cs, 3, -1.0, false, result);
}
u32 trc_switch_line_arc_outer_g02(TrcPoint* c, double radius, u32 side, TrcPoint* s, double r,
                                  TrcVec a, TrcVec b, double cs, TrcResult* result) {
  return line_arc(c, radius, side, s, r, a, b, cs, 2, -1.0, false, result);
}

u32 trc_switch_arc_line_inner_g03(TrcPoint* c, double radius, u32 side, TrcPoint* e, double r,
                                  TrcVec b, double cs, TrcResult* result) {
  return arc_line(c, radius, side, e, r, b, cs, 3, 1.0, result);
}
u32 trc_switch_arc_line_inner_g02(TrcPoint* c, double radius, u32 side, TrcPoint* e, double r,
                                  TrcVec b, double cs, TrcResult* result) {
  return arc_line(c, radius, side, e, r, b, cs, 2, 1.0, result);
}
u32 trc_switch_arc_line_outer_g03(TrcPoint* c, double radius, u32 side, TrcPoint* e, double r,
                                  TrcVec b, double cs, TrcResult* result) {
  return arc_line(c, radius, side, e, r, b, cs, 3, -1.0, result);
}
u32 trc_switch_arc_line_outer_g02(TrcPoint* c, double radius, u32 side, TrcPoint* e, double r,
                                  TrcVec b, double cs, TrcResult* result) {
  return arc_line(c, radius, side, e, r, b, cs, 2, -1.0, result);
}

#define TRC_SWITCH_ARC_ARC(name, k1, k2, sign)                                                  \
  u32 name(double r1, double r2, TrcPoint* c1, TrcPoint* c2, u32 side, TrcPoint* e1, double r, \
           TrcVec b, TrcResult* result) {                                                      \
    return arc_arc(r1, r2, c1, c2, side, e1, r, b, k1, k2, sign, result);                      \
  }
TRC_SWITCH_ARC_ARC(trc_switch_arc_arc_inner_g03_g03, 3, 3, 1.0)
TRC_SWITCH_ARC_ARC(trc_switch_arc_arc_inner_g03_g02, 3, 2, 1.0)
TRC_SWITCH_ARC_ARC(trc_switch_arc_arc_inner_g02_g03, 2, 3, 1.0)
TRC_SWITCH_ARC_ARC(trc_switch_arc_arc_inner_g02_g02, 2, 2, 1.0)
TRC_SWITCH_ARC_ARC(trc_switch_arc_arc_outer_g03_g03, 3, 3, -1.0)
TRC_SWITCH_ARC_ARC(trc_switch_arc_arc_outer_g03_g02, 3, 2, -1.0)
TRC_SWITCH_ARC_ARC(trc_switch_arc_arc_outer_g02_g03, 2, 3, -1.0)
TRC_SWITCH_ARC_ARC(trc_switch_arc_arc_outer_g02_g02, 2, 2, -1.0)
#undef TRC_SWITCH_ARC_ARC

// ------------------------------------------------------------ cases

// The crossing of the old-side offset of the first line with the new-side
// offset of the second. Near straight, the crossing lies about 2r/turn away;
// it is kept while it fits a word (the checked conversion refuses with 251
// otherwise): a clamped point would be another path.
u32 trc_switch_line_line(TrcPoint* a, TrcPoint* b, TrcPoint* c, i32 r_in, u32 side,
                         TrcResult* result) {
  if (same_point(b, a) || same_point(b, c)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const double r = r_in;
  const TrcVec u1 = unit(a, b);
  const TrcVec u2 = unit(b, c);
  const Turn t = turn(u1, u2);
  const TrcVec p = vec(b);
  TrcVec pt;
  if (t.s > EPS || t.s < -EPS) {
    // Normals over the divisor first: near straight, both are the same tiny
    // difference and the side offset comes out as exactly r.
    const TrcVec v = sum(nrm(side, u1), nrm(other(side), u2));
    const double q = 1.0 - t.c;
    pt = {p.x + r * (v.x / q), p.z + r * (v.z / q)};
  } else
    pt = add(p, r, nrm(other(side), u2));
  return put(result, &pt, 1, 0.0);
}

u32 trc_switch_line_arc(TrcPoint* a, TrcGeom* next, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(a, next->start)) return fail(result, TRC_ERR_ZERO_LENGTH);
  TrcPoint c{};
  trc_point_offset(&c, next->start, next->i, next->k);
  if (near3(&c, next->start)) return fail(result, TRC_ERR_START_CLOSE);
  if (near3(&c, next->end)) return fail(result, TRC_ERR_END_CLOSE);
  if (next->r_or_angle < 0) return fail(result, TRC_ERR_NO_OFFSET);
  if (next->r_or_angle == 0) return fail(result, TRC_ERR_DEGENERATE);
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const double r = r_in;
  const double radius = next->r_or_angle;
  const TrcVec u1 = unit(a, next->start);
  const TrcVec t2 = start_tangent(next);
  const Turn t = turn(u1, t2);
  const bool g03 = next->kind == 3;
  const double inner_sign = 1.0;
  const double outer_sign = -1.0;
  auto kernel = [&](double sign) {
    return line_arc(&c, radius, side, next->start, r, u1, t2, t.c, next->kind, sign, false, result);
  };
  if (t.s > EPS) return kernel(side == TRC_SIDE_G42 ? inner_sign : outer_sign);
  if (exact_reversal(t) && g03) {
    // Old G42: the G42 row of the inner G03 kernel; old G41: the G41 row of
    // the outer one. Both take the negative root; a miss gives both sides.
    const double sign = side == TRC_SIDE_G42 ? inner_sign : outer_sign;
    return line_arc(&c, radius, side, next->start, r, u1, t2, t.c, 3, sign, true, result);
  }
  return kernel(side == TRC_SIDE_G42 ? outer_sign : inner_sign);
}

u32 trc_switch_arc_line(TrcGeom* prev, TrcPoint* p2, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(p2, prev->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  TrcPoint c{};
  trc_point_offset(&c, prev->start, prev->i, prev->k);
  if (near3(&c, prev->start)) return fail(result, TRC_ERR_START_CLOSE);
  if (near3(&c, prev->end)) return fail(result, TRC_ERR_END_CLOSE);
  if (prev->r_or_angle < 0) return fail(result, TRC_ERR_NO_OFFSET);
  if (prev->r_or_angle == 0) return fail(result, TRC_ERR_DEGENERATE);
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const double r = r_in;
  const double radius = prev->r_or_angle;
  const TrcVec t1 = tangent_at(prev->kind, &c, prev->end);
  const TrcVec u2 = unit(prev->end, p2);
  const Turn t = turn(t1, u2);
  auto kernel = [&](u32 kind, double sign) {
    return arc_line(&c, radius, side, prev->end, r, u2, t.c, kind, sign, result);
  };
  if (t.s > EPS) return kernel(prev->kind, side == TRC_SIDE_G42 ? 1.0 : -1.0);
  if (side == TRC_SIDE_G42) {
    if (exact_reversal(t) && prev->kind == 3) return kernel(3, 1.0);
    return kernel(prev->kind, -1.0);
  }
  if (exact_reversal(t)) return kernel(prev->kind, -1.0);
  if (prev->kind == 2 && std::fabs(t.c - 1.0) <= EPS) return kernel(2, -1.0);
  return kernel(prev->kind, 1.0);
}

u32 trc_switch_arc_arc(TrcGeom* prev, TrcGeom* next, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(prev->start, prev->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  TrcPoint c1{};
  TrcPoint c2{};
  trc_point_offset(&c1, prev->start, prev->i, prev->k);
  trc_point_offset(&c2, next->start, next->i, next->k);
  if (near3(&c1, prev->start) || near3(&c2, next->start)) return fail(result, TRC_ERR_START_CLOSE);
  if (near3(&c1, prev->end) || near3(&c2, next->end)) return fail(result, TRC_ERR_END_CLOSE);
  if (prev->r_or_angle < 0 || next->r_or_angle < 0) return fail(result, TRC_ERR_NO_OFFSET);
  if (prev->r_or_angle == 0 || next->r_or_angle == 0) return fail(result, TRC_ERR_DEGENERATE);
  const double r1 = prev->r_or_angle;
  const double r2 = next->r_or_angle;
  const double to_end = trc_distance(c1.x, c1.z, prev->end->x, prev->end->z);
  if (std::fabs(r1 - to_end) > 5.0) return fail(result, TRC_ERR_ARC_MISMATCH);
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const double r = r_in;
  const TrcVec t1 = tangent_at(prev->kind, &c1, prev->end);
  // Arc 2's start tangent with the radius from its centre words.
  const double rho2 = std::sqrt(static_cast<double>(next->i) * next->i +
                                static_cast<double>(next->k) * next->k);
  const TrcVec t2 = next->kind == 3 ? TrcVec{-next->k / rho2, next->i / rho2}
                                    : TrcVec{next->k / rho2, -next->i / rho2};
  const Turn t = turn(t1, t2);
  const bool one_circle = near3(&c1, &c2) && prev->r_or_angle == next->r_or_angle;
  auto kernel = [&](u32 k1, u32 k2, double sign) {
    return arc_arc(r1, r2, &c1, &c2, side, prev->end, r, t2, k1, k2, sign, result);
  };
  auto same_circle = [&]() {
    // No offset inside a circle smaller than the nose radius.
    if (!outside(side, prev->kind) && r1 - r < 0.0) return fail(result, TRC_ERR_NO_OFFSET);
    return trc_switch_same_circle(r1, prev, next, side, r, t1.z, t1.x, result);
  };
  const bool both_g03_reversed = exact_reversal(t) && prev->kind == 3 && next->kind == 3;
  if (t.s > EPS) return kernel(prev->kind, next->kind, side == TRC_SIDE_G42 ? 1.0 : -1.0);
  if (side == TRC_SIDE_G42) {
    if (both_g03_reversed) return kernel(3, 3, 1.0);
    if (t.c < -EPS && one_circle) return same_circle();
    return kernel(prev->kind, next->kind, -1.0);
  }
  if (both_g03_reversed) return kernel(3, 3, -1.0);
  if (one_circle) return same_circle();
  return kernel(prev->kind, next->kind, 1.0);
}
