// Side changes at a corner with an ellipse: the element before the corner
// keeps the old side's offset, the one after it takes the new side's. When
// no crossing point serves, the path goes from the first element's old-side
// offset end straight to the second element's new-side offset start.
#include <cmath>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_ellipse_cases.h"
#include "controller/compensation/conic/trc_isect.h"
#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_corner_util.h"
#include "controller/compensation/trc_geom.h"

using namespace trc_detail;
using namespace trc_ellipse_detail;

namespace {

// One end of the two-point transition, with the offset words it brings.
struct End {
  // Filled by the helpers below and copied into the result by two_points once both ends exist, so
  // a failure on the second end leaves no half-written pair of points in the result.
  TrcPoint p{};
  // Says whether a and b hold offset semi-axes. Only ellipse_end sets it, because the offset words
  // in the result describe the first element.
  bool has_axes = false;
  i32 a = 0;
  i32 b = 0;
  bool has_radius = false;
  i32 radius = 0;
};

// Moves r from j along the normal that nrm gives for the side and travel direction t, then
// truncates to integer units. A coordinate that trc_trunc_x or trc_trunc_i32 refuses becomes a
// degenerate failure, and out->p may by then hold a new x with the old z.
u32 kernel_point(TrcVec j, double r, u32 side, TrcVec t, End* out, TrcResult* result) {
  const TrcVec p = add(j, r, nrm(side, t));
  if (!trc_trunc_x(p.x, &out->p.x) || !trc_trunc_i32(p.z, &out->p.z))
    return fail(result, TRC_ERR_DEGENERATE);
  return 1;
}

u32 ellipse_end(TrcGeom* e, double r, u32 side, TrcVec t, End* out, TrcResult* result) {
  // The scratch result keeps the helper's point and code away from the caller's result. On failure
  // just the code is passed on.
  TrcResult tmp{};
  if (trc_ellipse_offset_end(e, r, side, t.z, t.x, &tmp) == 0) return fail(result, tmp.code);
  out->p = tmp.pts[0];
  out->has_axes = true;
  // The semi-axes are those of the curve offset to this same side, so they match the point stored
  // above. A failure here has semi_axes report into result directly.
  return semi_axes(e, side, r, &out->a, &out->b, result);
}

// Counterpart of ellipse_end for the second element. It leaves the axes unset, since two_points
// would otherwise be given offset words for the wrong element.
u32 ellipse_start(TrcGeom* e, double r, u32 side, TrcVec t, End* out, TrcResult* result) {
  TrcResult tmp{};
  if (trc_ellipse_offset_start(e, r, side, t.z, t.x, &tmp) == 0) return fail(result, tmp.code);
  out->p = tmp.pts[0];
  return 1;
}

// Point 0 the old-side offset end, point 1 the new-side offset start; the
// code the solver may have left is replaced.
u32 two_points(const End& first, const End& second, TrcResult* result) {
  result->pts[0] = first.p;
  result->pts[1] = second.p;
  // The flags keep an element from writing words it does not have: with a line first neither is
  // set, and the offset fields stay as they were.
  if (first.has_axes) {
    result->offset_a = first.a;
    result->offset_b = first.b;
  }
  if (first.has_radius) result->offset_radius = first.radius;
  // The code doubles as the number of points: 2 here, against 1 for a single corner point.
  result->code = 2;
  return 1;
}

// The corner point comes from the arc's end, and the radius is truncated separately from the
// offset size that r and the side give for this arc kind.
u32 arc_end(TrcGeom* arc, double r, u32 side, TrcVec t, End* out, TrcResult* result) {
  if (kernel_point(vec(arc->end), r, side, t, out, result) == 0) return 0;
  out->has_radius = true;
  if (!trc_trunc_i32(offset_radius(arc->r_or_angle, side, arc->kind, r), &out->radius))
    return fail(result, TRC_ERR_DEGENERATE);
  return 1;
}

// Whether a line and an ellipse in line (reversed or joining) change side
// at the one offset point on the ellipse.
bool line_in_line(u32 side, Turn t, u32 kind) {
  // The cosine separates the cases: near -1 the path reverses, near +1 it runs on. From G42, a
  // reversal with ellipse 126 or a smooth join with 124 gives true; from the other side the two
  // kinds swap. The test on t.s is signed, so a negative sine passes it.
  const bool rev = std::fabs(t.c + 1.0) <= EPS;
  const bool join = std::fabs(t.c - 1.0) <= EPS;
  const u32 rev_kind = side == TRC_SIDE_G42 ? 126 : 124;
  return t.s <= EPS && ((rev && kind == rev_kind) || (join && kind != rev_kind));
}

// Whether the second element turns toward the new side (its kind after a
// change from side).
bool turns_to_new(u32 side, u32 kind) {
  return side == TRC_SIDE_G42 ? (kind == 126 || kind == 3) : (kind == 124 || kind == 2);
}

// The scheme shared by the side changes between two curves; the reversal
// gives the one-point join.
template <class Solver, class Join, class Fallback>
u32 curve_scheme(u32 side, Turn t, u32 second_kind, Solver solver, Join join, Fallback fallback) {
  // The callables run lazily and the order matters: the fallback overwrites the result, so it must
  // come after the solver has returned 0. With G42, s = 0, c = 1 and second kind 3, the solver is
  // skipped and the two-point path is taken at once; with kind 2 the solver is tried first.
  if (t.s > EPS) return solver() ? 1 : fallback();
  if (std::fabs(t.c - 1.0) < EPS) {
    if (turns_to_new(side, second_kind)) return fallback();
    return solver() ? 1 : fallback();
  }
  // The join's outcome is final: if it returns 0, no two-point path is tried.
  if (std::fabs(t.c + 1.0) < EPS) return join();
  return solver() ? 1 : fallback();
}

}  // namespace

u32 trc_switch_line_ellipse(TrcPoint* a, TrcGeom* e, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(a, e->start)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (const u16 code = centre_code(e)) return fail(result, code);
  // Zero radius is settled before the side is checked, so the plain corner is returned whatever
  // the side holds.
  if (r_in == 0) return corner_point(result, e->start);
  const double r = r_in;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const u32 nside = other_side(side);
  // The ellipse is the second element here, so it is tested on the new side;
  // trc_switch_ellipse_line tests the old one.
  if (shrinks_below(e, nside, r)) return fail(result, TRC_ERR_NO_OFFSET);
  // The direction u below needs a line with a measurable length.
  if (len(diff(vec(e->start), vec(a))) <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  TrcVec t{};
  if (start_dir(e, &t, result) == 0) return 0;
  const TrcVec u = unit(a, e->start);
  const Turn tn = turn(u, t);
  if (line_in_line(side, tn, e->kind)) {
    if (trc_ellipse_offset_start(e, r, nside, t.z, t.x, result) == 0) return 0;
    return 1;
  }
  // The 1 goes with the line coming first; trc_switch_ellipse_line passes 0 and its own far point
  // c.
  if (trc_isect_line_ellipse_sw(a, e, side, r, 1, u, result)) return 1;
  End first;
  End second;
  if (kernel_point(vec(e->start), r, side, u, &first, result) == 0) return 0;
  if (ellipse_start(e, r, nside, t, &second, result) == 0) return 0;
  return two_points(first, second, result);
}

u32 trc_switch_ellipse_line(TrcGeom* e, TrcPoint* c, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(c, e->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (const u16 code = centre_code(e)) return fail(result, code);
  if (r_in == 0) return ellipse_end_point(result, e);
  const double r = r_in;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const u32 nside = other_side(side);
  if (shrinks_below(e, side, r)) return fail(result, TRC_ERR_NO_OFFSET);
  if (len(diff(vec(c), vec(e->end))) <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  TrcVec t{};
  if (end_dir(e, &t, result) == 0) return 0;
  const TrcVec u = unit(e->end, c);
  const Turn tn = turn(t, u);
  // With the ellipse first, the shared point is its end on the old side, not its start on the new
  // one.
  if (line_in_line(side, tn, e->kind)) return trc_ellipse_end_offset(e, side, r, t.z, t.x, result);
  if (trc_isect_line_ellipse_sw(c, e, side, r, 0, u, result)) return 1;
  End first;
  End second;
  if (ellipse_end(e, r, side, t, &first, result) == 0) return 0;
  if (kernel_point(vec(e->end), r, nside, u, &second, result) == 0) return 0;
  return two_points(first, second, result);
}

u32 trc_switch_arc_ellipse(TrcGeom* arc, TrcGeom* e, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(arc->start, arc->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  const TrcPoint ca = centre_of(arc);
  TrcPoint ce = centre_of(e);
  if (const u16 code = centres_code(e, &ce, arc, &ca)) return fail(result, code);
  if (r_in == 0) return arc_corner_point(result, e->start, arc);
  if (const u16 code = radius_word_code(arc)) return fail(result, code);
  const double r = r_in;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const u32 nside = other_side(side);
  if (arc_inside_out(arc, side, r) || shrinks_below(e, nside, r))
    return fail(result, TRC_ERR_NO_OFFSET);
  TrcVec t1{};
  TrcVec t2{};
  if (arc_end_dir(arc, &t1, result) == 0) return 0;
  if (start_dir(e, &t2, result) == 0) return 0;
  const Turn tn = turn(t1, t2);
  // The kind and centre passed on are the second element's. The reversal join uses the new side
  // and the ellipse's start tangent, unlike the pairs below that start with an ellipse and join at
  // its end on the old side.
  return curve_scheme(
      side, tn, e->kind, [&]() { return trc_isect_ellipse_circle_sw(arc, e, &ce, side, r, result); },
      [&]() { return trc_arc_ellipse_join_sw(arc, e, nside, r, t2.z, t2.x, result); },
      [&]() {
        End first;
        End second;
        // The u suffix matters: a lambda's returns must deduce to one type, and two_points returns
        // u32.
        if (arc_end(arc, r, side, t1, &first, result) == 0) return 0u;
        if (ellipse_start(e, r, nside, t2, &second, result) == 0) return 0u;
        return two_points(first, second, result);
      });
}

u32 trc_switch_ellipse_arc(TrcGeom* e, TrcGeom* arc, i32 r_in, u32 side, TrcResult* result) {
  // Only the first element's ends are compared, so an ellipse that ends where it starts is refused
  // here as having no length.
  if (same_point(e->start, e->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  TrcPoint ca = centre_of(arc);
  const TrcPoint ce = centre_of(e);
  if (const u16 code = centres_code(e, &ce, arc, &ca)) return fail(result, code);
  if (r_in == 0) return ellipse_end_point(result, e);
  if (const u16 code = radius_word_code(arc)) return fail(result, code);
  const double r = r_in;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const u32 nside = other_side(side);
  if (shrinks_below(e, side, r) || arc_inside_out(arc, nside, r))
    return fail(result, TRC_ERR_NO_OFFSET);
  TrcVec t1{};
  if (end_dir(e, &t1, result) == 0) return 0;
  const TrcVec t2 = start_tangent(arc);
  const Turn tn = turn(t1, t2);
  return curve_scheme(
      side, tn, arc->kind, [&]() { return trc_isect_ellipse_circle_sw(e, arc, &ca, side, r, result); },
      [&]() { return trc_ellipse_end_offset(e, side, r, t1.z, t1.x, result); },
      [&]() {
        End first;
        End second;
        if (ellipse_end(e, r, side, t1, &first, result) == 0) return 0u;
        if (kernel_point(vec(arc->start), r, nside, t2, &second, result) == 0) return 0u;
        return two_points(first, second, result);
      });
}

u32 trc_switch_ellipse_ellipse(TrcGeom* e1, TrcGeom* e2, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(e1->start, e1->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  const TrcPoint c1 = centre_of(e1);
  const TrcPoint c2 = centre_of(e2);
  if (const u16 code = centres_code(e1, &c1, e2, &c2)) return fail(result, code);
  if (r_in == 0) return ellipse_end_point(result, e1);
  const double r = r_in;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const u32 nside = other_side(side);
  if (shrinks_below(e1, side, r) || shrinks_below(e2, nside, r))
    return fail(result, TRC_ERR_NO_OFFSET);
  TrcVec t1{};
  TrcVec t2{};
  // The short circuit stops at the first failing tangent, so its code is not overwritten by the
  // second.
  if (end_dir(e1, &t1, result) == 0 || start_dir(e2, &t2, result) == 0) return 0;
  const Turn tn = turn(t1, t2);
  return curve_scheme(
      side, tn, e2->kind, [&]() { return trc_isect_ellipse_ellipse_sw(e1, e2, side, r, result); },
      [&]() { return trc_ellipse_end_offset(e1, side, r, t1.z, t1.x, result); },
      [&]() {
        End first;
        End second;
        if (ellipse_end(e1, r, side, t1, &first, result) == 0) return 0u;
        if (ellipse_start(e2, r, nside, t2, &second, result) == 0) return 0u;
        return two_points(first, second, result);
      });
}

// No crossing is sought and no turn is measured for this pair: any nonzero radius that passes the
// checks gives the two-point transition.
u32 trc_switch_ellipse_parabola(TrcGeom* e, TrcGeom* par, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(e->start, e->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (const u16 code = centre_code(e)) return fail(result, code);
  if (r_in == 0) return ellipse_end_point(result, e);
  const double r = r_in;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const u32 nside = other_side(side);
  if (shrinks_below(e, side, r) || par->a_or_p < 0) return fail(result, TRC_ERR_NO_OFFSET);
  TrcVec t{};
  if (end_dir(e, &t, result) == 0) return 0;
  TrcPoint cs = *par->start;
  TrcPoint ce = *par->end;
  // A TrcGeom holds its start and end as pointers, so copying the struct alone would still share
  // the caller's points. Redirecting both to locals lets the offset step rewrite them without
  // moving the programmed parabola.
  TrcGeom copy = *par;
  copy.start = &cs;
  copy.end = &ce;
  if (const u16 code = trc_parabola_offset_curve(&copy, nside, r_in)) return fail(result, code);
  End first;
  End second;
  if (ellipse_end(e, r, side, t, &first, result) == 0) return 0;
  // By now cs is the parabola's start as left by the offset call, which reached it through
  // copy.start.
  second.p = cs;
  return two_points(first, second, result);
}
