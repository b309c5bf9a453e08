// The cancel corner: the end of the last compensated line or arc before the
// line that carries G40. The points end the last offset and lead the tool
// onto the cancel line, which runs uncompensated.
#include <cmath>

#include "controller/compensation/trc_corner_util.h"

using namespace trc_detail;

// The single point is p1 moved by r along the normal of the last line's own direction a. The
// cancel line's direction is not a parameter, which lets trc_cancel_line use this case when that
// line has no length.
u32 trc_cancel_line_inner(TrcPoint* p1, double r, u32 side, TrcVec a, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec pts[1] = {add(vec(p1), r, nrm(side, a))};
  return put(result, pts, 1, 0.0);
}

// The miter point needs both directions, while the last point depends on b alone, so the tool
// stands square to the cancel line's start before running along it. cs is the t.c of the turn,
// which the caller has already limited to -EPS or more.
u32 trc_cancel_line_outer(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b, double cs,
                          TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec p = vec(p1);
  const TrcVec pts[2] = {miter(p, r, side, a, b, cs), add(p, r, nrm(side, b))};
  return put(result, pts, 2, 0.0);
}

// Replaces the single miter point by two, one built from a alone and one from b alone, so no
// cosine is needed.
u32 trc_cancel_line_sharp(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b,
                          TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec p = vec(p1);
  const TrcVec pts[3] = {extension(p, r, side, a), run_in(p, r, side, b), add(p, r, nrm(side, b))};
  return put(result, pts, 3, 0.0);
}

// The arc kernels leave the offset radius at 0; trc_cancel_arc writes it.
u32 trc_cancel_arc_inner(TrcGeom* arc, double r, u32 side, TrcVec a, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec pts[1] = {add(vec(arc->end), r, nrm(side, a))};
  return put(result, pts, 1, 0.0);
}

// One point more than the line version: the arc has to end at its own offset end, and the miter is
// then reached by a straight move.
u32 trc_cancel_arc_outer(TrcGeom* arc, double r, u32 side, TrcVec a, TrcVec b, double cs,
                         TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec e = vec(arc->end);
  const TrcVec pts[3] = {add(e, r, nrm(side, a)), miter(e, r, side, a, b, cs),
                         add(e, r, nrm(side, b))};
  return put(result, pts, 3, 0.0);
}

// Four points fill TrcResult::pts completely, so this corner has no room for another one.
u32 trc_cancel_arc_sharp(TrcGeom* arc, double r, u32 side, TrcVec a, TrcVec b, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec e = vec(arc->end);
  const TrcVec pts[4] = {add(e, r, nrm(side, a)), extension(e, r, side, a), run_in(e, r, side, b),
                         add(e, r, nrm(side, b))};
  return put(result, pts, 4, 0.0);
}

u32 trc_cancel_line(TrcPoint* p0, TrcPoint* p1, TrcPoint* p2, i32 r_in, u32 side,
                    TrcResult* result) {
  // Must come before unit(p0, p1), which needs two distinct points to give a direction.
  if (same_point(p1, p0)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const double r = r_in;
  const TrcVec u1 = unit(p0, p1);
  // A cancel line of no length (M30 under compensation) has no direction:
  // it ends where the last offset ends.
  if (same_point(p1, p2)) return trc_cancel_line_inner(p1, r, side, u1, result);
  const TrcVec u2 = unit(p1, p2);
  const Turn t = turn(u1, u2);
  // A near reversal takes the single point on either side here, whereas trc_cancel_arc decides it
  // by the side of the arc.
  if (straight(t) || near_reversal(t) || inner(side, t))
    return trc_cancel_line_inner(p1, r, side, u1, result);
  if (t.c >= -EPS) return trc_cancel_line_outer(p1, r, side, u1, u2, t.c, result);
  return trc_cancel_line_sharp(p1, r, side, u1, u2, result);
}

u32 trc_cancel_arc(TrcGeom* arc, TrcPoint* p2, i32 r_in, u32 side, TrcResult* result) {
  // Only noted here and used after the arc checks, so a bad arc still raises its own alarm when
  // the cancel line has no length.
  const bool no_length = same_point(p2, arc->end);
  if (arc->r_or_angle < 0) return fail(result, TRC_ERR_NO_OFFSET);
  if (arc->r_or_angle == 0) return fail(result, TRC_ERR_DEGENERATE);
  TrcPoint c = centre(arc);
  if (near3(&c, arc->start)) return fail(result, TRC_ERR_START_CLOSE);
  if (same_point(&c, arc->end)) return fail(result, TRC_ERR_END_CLOSE);
  const double r = r_in;
  const double radius = arc->r_or_angle;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  // Inside the arc the nose must fit: radius 5000 with r 8000 leaves -3000 and fails, while equal
  // radii leave 0 and pass.
  if (!outside(side, arc->kind) && radius - r < 0.0) return fail(result, TRC_ERR_NO_OFFSET);
  // Allows 5 units between the radius word and the real distance from centre to end. A word of
  // 20000 with the end 20010 away differs by 10 and fails.
  if (std::fabs(radius - trc_distance(c.x, c.z, arc->end->x, arc->end->z)) > 5.0)
    return fail(result, TRC_ERR_ARC_MISMATCH);
  // The direction of travel at the arc's end stands in for the line direction u1 of
  // trc_cancel_line.
  const TrcVec t1 = tangent_at(arc->kind, &c, arc->end);
  u32 ok = 0;
  if (no_length) {
    ok = trc_cancel_arc_inner(arc, r, side, t1, result);
  } else {
    const TrcVec u2 = unit(arc->end, p2);
    const Turn t = turn(t1, u2);
    if (straight(t)) {
      ok = trc_cancel_arc_inner(arc, r, side, t1, result);
    } else if (near_reversal(t)) {
      ok = outside(side, arc->kind) ? trc_cancel_arc_inner(arc, r, side, t1, result)
                                    : trc_cancel_arc_sharp(arc, r, side, t1, u2, result);
    } else if (inner(side, t)) {
      ok = trc_cancel_arc_inner(arc, r, side, t1, result);
    } else if (t.c >= -EPS) {
      ok = trc_cancel_arc_outer(arc, r, side, t1, u2, t.c, result);
    } else {
      ok = trc_cancel_arc_sharp(arc, r, side, t1, u2, result);
    }
  }
  if (ok == 0) return 0;
  i32 rho = 0;
  // The points are already stored by now, but a radius that does not convert to i32 still turns
  // the result into a failure.
  if (!trc_trunc_i32(offset_radius(radius, side, arc->kind, r), &rho))
    return fail(result, TRC_ERR_DEGENERATE);
  result->offset_radius = rho;
  return 1;
}
