// Corners with an ellipse while compensation stays on one side: the start-up
// into an ellipse, the running corners with a line, an arc, another ellipse
// or a parabola after it, and the cancel after an ellipse.
#include <cmath>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_crossing.h"
#include "controller/compensation/conic/trc_ellipse_cases.h"
#include "controller/compensation/conic/trc_isect.h"
#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_corner_util.h"
#include "controller/compensation/trc_geom.h"

using namespace trc_detail;
using namespace trc_ellipse_detail;

namespace {

// Collects a corner's points in the order the tool visits them; the result
// is written only when every point has been computed.
struct Pts {
  // The first failure clears ok, and each later step then does nothing, so the code in the result
  // is that of the first point that failed. There is room for four points and no check on it, so a
  // kernel must not add more.
  TrcResult* result;
  u32 side;
  i32 x[4]{};
  i32 z[4]{};
  int n = 0;
  bool ok = true;

  void kernel(TrcVec p) {
    if (!ok) return;
    // n moves on only when both coordinates fit, so a half-written slot never counts as a point.
    if (!trc_trunc_x(p.x, &x[n]) || !trc_trunc_i32(p.z, &z[n])) {
      fail(result, TRC_ERR_DEGENERATE);
      ok = false;
      return;
    }
    ++n;
  }
  // Adds the rounded offset start or end of an ellipse. t is its unit tangent at that end, handed
  // on as Z and then X.
  void offset(TrcGeom* e, double r, u32 on_side, TrcVec t, bool at_start) {
    if (!ok) return;
    // The ellipse service writes pts[0], the code and the offset semi-axes, so it works on a
    // scratch result; otherwise it would overwrite the caller's result before the corner is
    // complete.
    TrcResult tmp{};
    const u32 got = at_start ? trc_ellipse_offset_start(e, r, on_side, t.z, t.x, &tmp)
                             : trc_ellipse_offset_end(e, r, on_side, t.z, t.x, &tmp);
    if (got == 0) {
      fail(result, tmp.code);
      ok = false;
      return;
    }
    x[n] = tmp.pts[0].x;
    z[n] = tmp.pts[0].z;
    ++n;
  }
  // Writes the points; the offset words are the caller's.
  u32 done() {
    if (!ok) return 0;
    for (int k = 0; k < n; ++k) {
      result->pts[k].x = x[k];
      result->pts[k].z = z[k];
    }
    // The code of a success is the number of points.
    result->code = static_cast<u16>(n);
    return 1;
  }
};

// Wraps the outcome of a kernel: a 0 goes straight through with its code kept, and only a success
// gets the offset semi-axes of the ellipse that ends at the corner.
u32 with_axes(u32 ok, TrcGeom* e, u32 side, double r, TrcResult* result) {
  if (ok == 0) return 0;
  i32 a = 0;
  i32 b = 0;
  if (semi_axes(e, side, r, &a, &b, result) == 0) return 0;
  result->offset_a = a;
  result->offset_b = b;
  return 1;
}

// The same chaining for an arc that ends at the corner; its offset radius is truncated.
u32 with_radius(u32 ok, TrcGeom* arc, u32 side, double r, TrcResult* result) {
  if (ok == 0) return 0;
  i32 rho = 0;
  if (!trc_trunc_i32(offset_radius(arc->r_or_angle, side, arc->kind, r), &rho))
    return fail(result, TRC_ERR_DEGENERATE);
  result->offset_radius = rho;
  return 1;
}

}  // namespace

// ---- Kernels --------------------------------------------------------------

u32 trc_first_ellipse_outer(TrcGeom* e, double r, u32 side, TrcVec a, TrcVec b, double cs,
                            TrcResult* result) {
  // The side is checked before anything is built, since the normals below depend on it.
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec j = vec(e->start);
  Pts p{result, side};
  // The start-up line has to be brought onto the offset first, so its path begins with the corner
  // moved by r along the line's normal.
  p.kernel(add(j, r, nrm(side, a)));
  p.kernel(miter(j, r, side, a, b, cs));
  p.offset(e, r, side, b, true);
  if (p.done() == 0) return 0;
  // No ellipse comes before the start-up, so the offset semi-axes are cleared rather than left
  // with an earlier value.
  result->offset_a = result->offset_b = 0;
  return 1;
}

u32 trc_first_ellipse_sharp(TrcGeom* e, double r, u32 side, TrcVec a, TrcVec b,
                            TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec j = vec(e->start);
  Pts p{result, side};
  p.kernel(add(j, r, nrm(side, a)));
  // For a turn of more than 90 degrees the single miter point would lie far from the corner. Two
  // points replace it, one carrying on along the first direction and one leading into the second.
  p.kernel(extension(j, r, side, a));
  p.kernel(run_in(j, r, side, b));
  p.offset(e, r, side, b, true);
  if (p.done() == 0) return 0;
  result->offset_a = result->offset_b = 0;
  return 1;
}

u32 trc_corner_line_ellipse_outer(TrcGeom* e, u32 side, TrcPoint* jp, double r, TrcVec a, TrcVec b,
                                  double cs, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  Pts p{result, side};
  // The line already runs on its offset, so it goes straight on to the miter and needs no point
  // square to the corner first.
  p.kernel(miter(vec(jp), r, side, a, b, cs));
  p.offset(e, r, side, b, true);
  return p.done();
}

u32 trc_corner_line_ellipse_sharp(TrcGeom* e, u32 side, TrcPoint* jp, double r, TrcVec a, TrcVec b,
                                  TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec j = vec(jp);
  Pts p{result, side};
  p.kernel(extension(j, r, side, a));
  p.kernel(run_in(j, r, side, b));
  p.offset(e, r, side, b, true);
  return p.done();
}

u32 trc_corner_ellipse_line_outer(u32 side, TrcGeom* e, double r, TrcVec a, TrcVec b, double cs,
                                  TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  Pts p{result, side};
  // An ellipse has to stop on its own offset end before a straight move can leave it, so that
  // point comes first.
  p.offset(e, r, side, a, false);
  p.kernel(miter(vec(e->end), r, side, a, b, cs));
  // The semi-axes are added only after done() has written the points, and they belong to the
  // ellipse that is ending.
  return with_axes(p.done(), e, side, r, result);
}

u32 trc_corner_ellipse_line_sharp(u32 side, TrcGeom* e, double r, TrcVec a, TrcVec b,
                                  TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec j = vec(e->end);
  Pts p{result, side};
  p.offset(e, r, side, a, false);
  p.kernel(extension(j, r, side, a));
  p.kernel(run_in(j, r, side, b));
  return with_axes(p.done(), e, side, r, result);
}

u32 trc_corner_arc_ellipse_outer(u32 side, TrcGeom* arc, TrcGeom* e, double r, TrcVec a, TrcVec b,
                                 double cs, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec j = vec(e->start);
  Pts p{result, side};
  // The arc has to end on its own offset circle, so the corner moved along the arc's end normal
  // comes before the miter. The line case has no such point.
  p.kernel(add(j, r, nrm(side, a)));
  p.kernel(miter(j, r, side, a, b, cs));
  p.offset(e, r, side, b, true);
  // The offset radius belongs to the arc before the corner; the ellipse after it gets only its
  // start point.
  return with_radius(p.done(), arc, side, r, result);
}

u32 trc_corner_arc_ellipse_sharp(u32 side, TrcGeom* arc, TrcGeom* e, double r, TrcVec a, TrcVec b,
                                 TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec j = vec(e->start);
  Pts p{result, side};
  p.kernel(add(j, r, nrm(side, a)));
  p.kernel(extension(j, r, side, a));
  p.kernel(run_in(j, r, side, b));
  p.offset(e, r, side, b, true);
  return with_radius(p.done(), arc, side, r, result);
}

u32 trc_corner_ellipse_arc_outer(u32 side, TrcGeom* e, double r, TrcVec a, TrcVec b, double cs,
                                 TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec j = vec(e->end);
  Pts p{result, side};
  p.offset(e, r, side, a, false);
  p.kernel(miter(j, r, side, a, b, cs));
  // The next element starts at the corner moved along its own start normal. Only that tangent is
  // needed, so the same kernel serves an arc, a parabola and a cancel line.
  p.kernel(add(j, r, nrm(side, b)));
  return with_axes(p.done(), e, side, r, result);
}

u32 trc_corner_ellipse_arc_sharp(u32 side, TrcGeom* e, double r, TrcVec a, TrcVec b,
                                 TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec j = vec(e->end);
  Pts p{result, side};
  p.offset(e, r, side, a, false);
  p.kernel(extension(j, r, side, a));
  p.kernel(run_in(j, r, side, b));
  p.kernel(add(j, r, nrm(side, b)));
  return with_axes(p.done(), e, side, r, result);
}

u32 trc_corner_ellipse_ellipse_outer(u32 side, TrcGeom* e1, TrcGeom* e2, double r, TrcVec a,
                                     TrcVec b, double cs, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  Pts p{result, side};
  p.offset(e1, r, side, a, false);
  p.kernel(miter(vec(e1->end), r, side, a, b, cs));
  p.offset(e2, r, side, b, true);
  // The semi-axes are those of e1. Those of e2 are worked out when e2 is itself the element that
  // ends.
  return with_axes(p.done(), e1, side, r, result);
}

u32 trc_corner_ellipse_ellipse_sharp(u32 side, TrcGeom* e1, TrcGeom* e2, double r, TrcVec a,
                                     TrcVec b, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec j = vec(e1->end);
  Pts p{result, side};
  p.offset(e1, r, side, a, false);
  p.kernel(extension(j, r, side, a));
  p.kernel(run_in(j, r, side, b));
  p.offset(e2, r, side, b, true);
  return with_axes(p.done(), e1, side, r, result);
}

u32 trc_cancel_ellipse_outer(TrcGeom* e, double r, u32 side, TrcVec a, TrcVec b, double cs,
                             TrcResult* result) {
  // A cancel passes the same points as a corner before a curve: the last one stands square to the
  // cancel line at its start.
  return trc_corner_ellipse_arc_outer(side, e, r, a, b, cs, result);
}

u32 trc_cancel_ellipse_sharp(TrcGeom* e, double r, u32 side, TrcVec a, TrcVec b,
                             TrcResult* result) {
  return trc_corner_ellipse_arc_sharp(side, e, r, a, b, result);
}

// ---- Line–ellipse cut --------------------------------------------------------

namespace {

struct Own {
  double cx, cz, c, s;
  // to() and from() are inverse turns about the same centre, so a point taken into the own frame
  // comes back unchanged but for rounding. c and s must come from trc_ellipse_frame.
  TrcVec to(TrcVec p) const {
    const double dx = p.x - cx;
    const double dz = p.z - cz;
    return {dx * c + dz * s, -dx * s + dz * c};
  }
  TrcVec from(TrcVec q) const { return {cx + q.x * c - q.z * s, cz + q.x * s + q.z * c}; }
};

Own own_frame(TrcGeom* e) {
  Own f{static_cast<double>(e->start->x) + e->i, static_cast<double>(e->start->z) + e->k, 0.0, 0.0};
  trc_ellipse_frame(e->r_or_angle, &f.c, &f.s);
  return f;
}

// The two points that carry the offset line are cut toward zero before the line is formed, so the
// cut works with whole units, as the kernel points do.
TrcVec trunc_pt(TrcVec p) { return {std::trunc(p.x), std::trunc(p.z)}; }

// Cuts the line through q1 and q2 (own coordinates) with (u/b)^2 + (v/a)^2
// = 1. A touching general cut counts when loose (the corner), not at a
// side change. false when the line misses or runs on the own v axis of a
// flat offset ellipse (b = 0).
bool cut(TrcVec q1, TrcVec q2, double a, double b, bool loose, TrcVec* r1, TrcVec* r2) {
  // The general form divides by this difference, so a line along own v is solved directly. With a
  // = 5 and b = 3 a line at u = 1.8 gives v = 5/3 * sqrt(9 - 3.24) = 4 and -4.
  if (std::fabs(q2.x - q1.x) < EPS) {
    const double w = b * b - q1.x * q1.x;
    if (w < 0.0) return false;
    // A' / B' has no value on a flat offset ellipse.
    if (b < EPS) return false;
    const double h = a / b * std::sqrt(w);
    *r1 = {q1.x, h};
    *r2 = {q1.x, -h};
    return true;
  }
  if (std::fabs(q2.z - q1.z) < EPS) {
    const double w = a * a - q1.z * q1.z;
    if (w < 0.0) return false;
    // The mirror case: with a near 0 the ratio b / a has no value.
    if (a < EPS) return false;
    const double h = b / a * std::sqrt(w);
    *r1 = {h, q1.z};
    *r2 = {-h, q1.z};
    return true;
  }
  const double m = (q2.z - q1.z) / (q2.x - q1.x);
  // Substituting v = m * u + k gives the roots (e ± root) / d. With a = 5, b = 3 and a line
  // through (0, 5) and (3, 0), m is -5/3, k is 5, d is 50, and e and root are both 75, so the cuts
  // are u = 3 and u = 0.
  const double k = q1.z - m * q1.x;
  const double d = a * a + b * b * m * m;
  const double e = -b * b * m * k;
  double disc = a * a - k * k + b * b * m * m;
  // Only this general form has the slack of EPS; the two axis-parallel forms above stay strict
  // even when loose. The clamp that follows lets a line that just misses count as touching, with
  // both roots equal.
  if (loose ? disc < -EPS : disc < 0.0) return false;
  if (disc < 0.0) disc = 0.0;
  const double root = a * b * std::sqrt(disc);
  const double u1 = (e + root) / d;
  const double u2 = (e - root) / d;
  *r1 = {u1, (u1 - q1.x) * m + q1.z};
  *r2 = {u2, (u2 - q1.x) * m + q1.z};
  return true;
}

// Squared distances are compared, which gives the same choice without a root. On a tie r2 is
// taken.
TrcVec nearer(TrcVec r1, TrcVec r2, TrcVec g) {
  const TrcVec d1 = diff(r1, g);
  const TrcVec d2 = diff(r2, g);
  return dot(d1, d1) < dot(d2, d2) ? r1 : r2;
}

// Turns an own point back, rounds it and writes it as the one result. With order 0 the ellipse
// comes first, so its offset semi-axes are written too; with order 1 they are left alone.
u32 store(const Own& f, TrcVec q, u32 order, double a, double b, TrcResult* result) {
  const TrcVec m = f.from(q);
  i32 x = 0;
  i32 z = 0;
  i32 ia = 0;
  i32 ib = 0;
  // Every conversion is made before the first write, so a failure changes only the code.
  if (!trc_round_x(m.x, &x) || !trc_round_i32(m.z, &z)) return fail(result, TRC_ERR_DEGENERATE);
  if (order == 0 && (!trc_trunc_i32(a, &ia) || !trc_trunc_i32(b, &ib)))
    return fail(result, TRC_ERR_DEGENERATE);
  result->pts[0].x = x;
  result->pts[0].z = z;
  result->code = 1;
  if (order == 0) {
    result->offset_a = ia;
    result->offset_b = ib;
  }
  return 1;
}

}  // namespace

namespace {

// The crossings of the offset line (q1, q2) and the offset ellipse (a, b)
// the search finds at the corner j (own coordinates; the ellipse's far end
// and the way its eccentric angle runs into it), as the two roots of the
// cut (the one repeated when there is one); false when none is there. xs,
// zs and n hold every crossing found.
bool searched(TrcVec q1, TrcVec q2, double a, double b, TrcVec j, TrcVec far, int into, bool line_first,
              TrcCurve* kl, TrcCurve* ke, TrcVec* r1, TrcVec* r2, double xs[4], double zs[4], u32* n) {
  *kl = trc_curve_line(q1.x, q1.z, q2.x, q2.z);
  *ke = trc_curve_ellipse(0.0, 0.0, 1.0, 0.0, a, b);
  // Each element is given from its corner end to its far end, whatever its travel. The line's
  // corner end is q2 when the line comes first and q1 when it comes second.
  trc_curve_element(kl, line_first ? q2.x : q1.x, line_first ? q2.z : q1.z, line_first ? q1.x : q2.x,
                    line_first ? q1.z : q2.z, 0);
  trc_curve_element(ke, j.x, j.z, far.x, far.z, into);
  *n = trc_curve_crossings(*kl, *ke, xs, zs);
  // The pick at the corner works on copies, because the caller still needs every crossing in xs
  // and zs for trc_verdict.
  double ku[4], kv[4];
  for (u32 i = 0; i < *n; ++i) {
    ku[i] = xs[i];
    kv[i] = zs[i];
  }
  const u32 kept = trc_corner_crossings(*kl, *ke, ku, kv, *n);
  // r1 and r2 stay unwritten here, but kl, ke and the crossings are filled and can still be used
  // by the caller.
  if (kept == 0) return false;
  *r1 = {ku[0], kv[0]};
  *r2 = kept > 1 ? TrcVec{ku[1], kv[1]} : *r1;
  return true;
}

}  // namespace

// Solves the cut twice, by the closed form and by a search, and lets trc_verdict choose. Both
// choose the root nearest the same guide point. u is the line's unit direction, and q1 to q2
// always follows the travel: from p to the ellipse's start, or from its end to p.
u32 trc_isect_line_ellipse(TrcPoint* p, TrcGeom* e, u32 side, double r, u32 order, TrcVec u,
                           TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const Own f = own_frame(e);
  TrcVec t{};
  if ((order == 1 ? start_dir(e, &t, result) : end_dir(e, &t, result)) == 0) return 0;
  const TrcPoint* j = order == 1 ? e->start : e->end;
  const TrcVec n = nrm(side, u);
  const TrcVec q1 = trunc_pt(add(order == 1 ? vec(p) : vec(e->end), r, n));
  const TrcVec q2 = trunc_pt(add(order == 1 ? vec(e->start) : vec(p), r, n));
  // The guide is the ellipse's own offset point at the corner, r along its normal there. It picks
  // the right one of the two places where a line can cross an ellipse.
  const TrcVec g = add(vec(j), r, nrm(side, t));
  const double sg = growing(e, side) ? r : -r;
  const double a = e->a_or_p + sg;
  const double b = e->b + sg;
  if (a < 0.0 || b < 0.0) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec o1 = f.to(q1), o2 = f.to(q2), og = f.to(g);

  // The closed form.
  TrcVec r1{};
  TrcVec r2{};
  // The closed form is written to a copy, so the result holds nothing of it until it has been
  // chosen.
  TrcResult part = *result;
  const bool part_ok = cut(o1, o2, a, b, true, &r1, &r2);
  // A closed-form point that cannot be stored ends the cut at once, with its code carried over;
  // the search is not tried.
  if (part_ok && store(f, nearer(r1, r2, og), order, a, b, &part) == 0) {
    result->code = part.code;
    return 0;
  }
  // An offset ellipse with a semi-axis under one unit is almost a line segment, so the search is
  // left out and the closed form decides alone.
  if (a < 1.0 || b < 1.0) {
    if (!part_ok) return fail(result, TRC_ERR_DEGENERATE);
    *result = part;
    return 1;
  }

  // The same choice among the crossings the search finds at the corner.
  TrcCurve kl{}, ke{};
  TrcVec c1{}, c2{};
  double xs[4], zs[4];
  u32 cnt = 0;
  // A 124 runs with its eccentric angle; after the line it is entered on
  // from its start, before it left back from its end.
  const int into = (e->kind == 124) == (order == 1) ? 1 : -1;
  const bool found = searched(o1, o2, a, b, f.to(vec(j)), f.to(vec(order == 1 ? e->end : e->start)),
                             into, order == 1, &kl, &ke, &c1, &c2, xs, zs, &cnt);
  const TrcVec chosen = nearer(c1, c2, og);
  // The stored point is taken back into the own frame, so the verdict judges the rounded point
  // that would really be used. It means something only when part_ok is true.
  const TrcVec pp = f.to(TrcVec{static_cast<double>(part.pts[0].x), static_cast<double>(part.pts[0].z)});
  switch (trc_verdict(kl, ke, part_ok, pp.x, pp.z, found, chosen.x, chosen.z, xs, zs, cnt)) {
    case TrcVerdict::ClosedForm:
      *result = part;
      return 1;
    case TrcVerdict::Search:
      // The search's point still has to be rounded and, with order 0, given its semi-axes; the
      // closed form's copy already holds both.
      return store(f, chosen, order, a, b, result);
    case TrcVerdict::None:
      break;
  }
  return fail(result, TRC_ERR_DEGENERATE);
}

// The same double solution as at a running corner, with two differences: the root is chosen
// nearest the programmed corner, and it must also lie before the ellipse's far end. Failures of
// that last kind return 0 without a code, so the caller must be able to tell a 0 with a code from
// one without.
u32 trc_isect_line_ellipse_sw(TrcPoint* p, TrcGeom* e, u32 side, double r, u32 order, TrcVec u,
                              TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const u32 other = other_side(side);
  // Order 1: the line keeps the old side, the ellipse takes the new one.
  const u32 line_side = order == 1 ? side : other;
  const u32 ell_side = order == 1 ? other : side;
  const Own f = own_frame(e);
  TrcVec t{};
  // Here the tangent is taken at the ellipse's far end, the opposite end from the running corner,
  // because it only serves to place the limit of the span.
  if ((order == 1 ? end_dir(e, &t, result) : start_dir(e, &t, result)) == 0) return 0;
  const TrcVec n = nrm(line_side, u);
  const TrcVec q1 = trunc_pt(add(order == 1 ? vec(p) : vec(e->end), r, n));
  const TrcVec q2 = trunc_pt(add(order == 1 ? vec(e->start) : vec(p), r, n));
  // The far end is moved onto the offset ellipse along its own normal, on the side the ellipse
  // takes, so it can be compared with roots on that curve.
  const TrcVec far = add(vec(order == 1 ? e->end : e->start), r, nrm(ell_side, t));
  const TrcVec j = vec(order == 1 ? e->start : e->end);
  const double sg = growing(e, ell_side) ? r : -r;
  const double a = e->a_or_p + sg;
  const double b = e->b + sg;
  const TrcVec o1 = f.to(q1), o2 = f.to(q2), oj = f.to(j);
  const TrcVec fo = f.to(far);
  const bool g126 = e->kind == 126;
  // The root nearer the corner, when it lies before the far end in the
  // ellipse's travel.
  auto fits = [&](TrcVec q) {
    // The sign says on which side of the ray from the centre through the far end the root lies, so
    // it separates less than half a turn. For a 124 after the line and a far end at (0, 10), the
    // root (5, 5) gives -50 and fits, while (-5, 5) gives 50 and does not. A root exactly on the
    // ray fits.
    const double cross = fo.x * q.z - q.x * fo.z;
    return order == 1 ? (g126 ? cross >= 0.0 : cross <= 0.0) : (g126 ? cross <= 0.0 : cross >= 0.0);
  };

  // The closed form.
  TrcVec r1{};
  TrcVec r2{};
  TrcResult part = *result;
  const bool cut_ok = cut(o1, o2, a, b, false, &r1, &r2);
  const TrcVec q = nearer(r1, r2, oj);
  // The span test comes before store(), so a root past the far end never reaches the copy.
  const bool part_ok = cut_ok && fits(q) && store(f, q, order, a, b, &part) != 0;
  if (a < 1.0 || b < 1.0) {
    if (!cut_ok) return fail(result, TRC_ERR_DEGENERATE);
    // The line does meet the ellipse, but not at a usable point: the result is left untouched.
    if (!part_ok) return 0;
    *result = part;
    return 1;
  }

  // The same choice among the crossings the search finds at the corner.
  TrcCurve kl{}, ke{};
  TrcVec c1{}, c2{};
  double xs[4], zs[4];
  u32 cnt = 0;
  const int into = (e->kind == 124) == (order == 1) ? 1 : -1;
  bool found = searched(o1, o2, a, b, oj, f.to(vec(order == 1 ? e->end : e->start)), into, order == 1,
                        &kl, &ke, &c1, &c2, xs, zs, &cnt);
  const TrcVec chosen = nearer(c1, c2, oj);
  // The search's root has to pass the same span test as the closed form's, or the two could
  // disagree about what counts as usable.
  found = found && fits(chosen);
  const TrcVec pp = f.to(TrcVec{static_cast<double>(part.pts[0].x), static_cast<double>(part.pts[0].z)});
  switch (trc_verdict(kl, ke, part_ok, pp.x, pp.z, found, chosen.x, chosen.z, xs, zs, cnt)) {
    case TrcVerdict::ClosedForm:
      *result = part;
      return 1;
    case TrcVerdict::Search: {
      // A second copy keeps a failing store() from leaving its code in the result.
      TrcResult out = *result;
      if (store(f, chosen, order, a, b, &out) == 0) return 0;
      *result = out;
      return 1;
    }
    case TrcVerdict::None:
      break;
  }
  // No usable point: 251 where the line misses the ellipse, as before;
  // nothing written where the one it meets lies past the far end.
  if (!cut_ok && cnt == 0) return fail(result, TRC_ERR_DEGENERATE);
  return 0;
}

// ---- Cases --------------------------------------------------------------------

namespace {

// The cosine of the turn is -1 within EPS: the second element runs straight back along the first.
bool exact_rev(Turn t) { return std::fabs(t.c + 1.0) <= EPS; }

// The reversal table: whether an exact reversal between two curves takes
// the sharp kernel (else the inner solution). rho1 and rho2 are the signed
// radii of curvature at the corner.
bool reversal_sharp(u32 k1, u32 k2, double rho1, double rho2, u32 side) {
  // The first two rows pair curves that turn opposite ways, so the radii decide. For 124 into 126
  // with radii 10000 and 8000, d12 is 2000: G42 takes the inner solution and G41 the sharp kernel.
  const bool g42 = side == TRC_SIDE_G42;
  const double d12 = rho1 - rho2;
  const double d21 = rho2 - rho1;
  if ((k1 == 2 && k2 == 126) || (k1 == 124 && k2 == 126) || (k1 == 124 && k2 == 146))
    return g42 ? d12 < EPS : d12 > EPS;
  if ((k1 == 3 && k2 == 124) || (k1 == 126 && k2 == 124) || (k1 == 126 && k2 == 144))
    return g42 ? d12 > EPS : d12 < EPS;
  // These two pairs compare the radii as the rows above do, but equal radii fall the other way:
  // for 124 into 3 equal radii give G42 the inner solution and G41 the sharp kernel.
  if (k1 == 124 && k2 == 3) return g42 ? d21 > EPS : d21 < EPS;
  if (k1 == 126 && k2 == 2) return g42 ? d21 < EPS : d21 > EPS;
  // The same turning sense on both: the G42 side of a 124/2 pair always
  // loops, the G41 side of a 126/3 pair always does.
  const bool turns_right = k1 == 2 || k1 == 124;
  // The radii play no part in this case.
  return turns_right ? g42 : !g42;
}

// The table of the running corners between curves.
template <class Join, class Inner, class Outer, class Sharp, class Rev>
u32 curve_table(u32 side, Turn t, Join join, Inner inner_sol, Outer outer_k, Sharp sharp_k,
                Rev rev_sharp) {
  // Only the chosen callable runs, so just one solution writes to the result, and the curvatures
  // behind rev_sharp are worked out only for an exact reversal.
  const bool g42 = side == TRC_SIDE_G42;
  // Up to and including 90 degrees the corner gets the single miter point, beyond that the two
  // points of the sharp kernel.
  auto turn_out = [&]() { return t.c >= -EPS ? outer_k() : sharp_k(); };
  if (t.s > EPS) {
    // The cosine leaves 1 much more slowly than the sine leaves 0, so a very small turn can still
    // get here; on G42 it is a join, while on G41 it goes round the outside.
    if (g42) return std::fabs(t.c - 1.0) <= EPS ? join() : inner_sol();
    return turn_out();
  }
  // The reversal has to be asked before the side decides, since at a sine near 0 the turn itself
  // does not tell inside from outside.
  if (exact_rev(t)) return rev_sharp() ? sharp_k() : inner_sol();
  if (std::fabs(t.c - 1.0) < EPS) return join();
  return g42 ? turn_out() : inner_sol();
}

// The table of the running corners with a line.
template <class Inner, class Outer, class Sharp>
u32 line_table(u32 side, Turn t, u32 kind, Inner inner_sol, Outer outer_k, Sharp sharp_k) {
  // There is no join here: a straight run-on has a sine near 0 and falls to the last line, where
  // G42 takes the outer kernel and G41 the cut.
  const bool g42 = side == TRC_SIDE_G42;
  auto turn_out = [&]() { return t.c >= -EPS ? outer_k() : sharp_k(); };
  if (t.s > EPS) return g42 ? inner_sol() : turn_out();
  // With a 126 an exact reversal is cut on G42 and goes round on G41. With a 124 it falls through
  // to the last line, which does the reverse: the sharp kernel on G42 and the cut on G41.
  if (exact_rev(t) && kind == 126) return g42 ? inner_sol() : sharp_k();
  return g42 ? turn_out() : inner_sol();
}

}  // namespace

// Start-up from the line a into the ellipse. The line is never cut with the ellipse here: a
// straight run-on or an inner corner moves directly to the ellipse's offset start, and the other
// turns take a kernel that leads round the corner.
u32 trc_first_ellipse(TrcPoint* a, TrcGeom* e, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(a, e->start)) return fail(result, TRC_ERR_ZERO_LENGTH);
  // With no radius the programmed corner is the answer, before the centre and the side are looked
  // at.
  if (r_in == 0) {
    corner_point(result, e->start);
    result->offset_a = result->offset_b = 0;
    return 1;
  }
  if (const u16 code = centre_code(e)) return fail(result, code);
  const double r = r_in;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (shrinks_below(e, side, r)) return fail(result, TRC_ERR_NO_OFFSET);
  if (len(diff(vec(e->start), vec(a))) <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  TrcVec t{};
  if (start_dir(e, &t, result) == 0) return 0;
  const TrcVec u = unit(a, e->start);
  const Turn tn = turn(u, t);
  // The offset words are cleared again after the single point, in keeping with the start-up
  // kernels.
  auto one = [&]() {
    if (trc_ellipse_offset_start(e, r, side, t.z, t.x, result) == 0) return 0u;
    result->offset_a = result->offset_b = 0;
    return 1u;
  };
  if (straight(tn)) return one();
  // At a reversal the growing side can go straight to the offset start; only the shrinking side is
  // led round the corner.
  if (near_reversal(tn)) return growing(e, side) ? one() : trc_first_ellipse_sharp(e, r, side, u, t, result);
  if (inner(side, tn)) return one();
  if (tn.c >= -EPS) return trc_first_ellipse_outer(e, r, side, u, t, tn.c, result);
  return trc_first_ellipse_sharp(e, r, side, u, t, result);
}

u32 trc_cancel_ellipse(TrcGeom* e, TrcPoint* c, i32 r_in, u32 side, TrcResult* result) {
  // A cancel line of no length (M30 under compensation) has no direction:
  // it ends where the offset ellipse ends.
  const bool no_length = same_point(c, e->end);
  const TrcPoint ctr = centre_of(e);
  if (near3(&ctr, e->start)) return fail(result, TRC_ERR_START_CLOSE);
  // At the end only an exact match with the centre is refused, while the start uses the wider
  // near3 test. The running corners use near3 for both.
  if (ctr.x == e->end->x && ctr.z == e->end->z) return fail(result, TRC_ERR_END_CLOSE);
  if (r_in == 0) return ellipse_end_point(result, e);
  const double r = r_in;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (shrinks_below(e, side, r)) return fail(result, TRC_ERR_NO_OFFSET);
  TrcVec t{};
  if (end_dir(e, &t, result) == 0) return 0;
  auto one = [&]() { return trc_ellipse_end_offset(e, side, r, t.z, t.x, result); };
  // This has to return before unit() is asked for the direction of a line that has none.
  if (no_length) return one();
  const TrcVec u = unit(e->end, c);
  const Turn tn = turn(t, u);
  u32 ok = 0;
  if (straight(tn)) return one();
  if (near_reversal(tn))
    ok = growing(e, side) ? one() : trc_cancel_ellipse_sharp(e, r, side, t, u, result);
  else if (inner(side, tn))
    return one();
  else if (tn.c >= -EPS)
    ok = trc_cancel_ellipse_outer(e, r, side, t, u, tn.c, result);
  else
    ok = trc_cancel_ellipse_sharp(e, r, side, t, u, result);
  // A 0 passes through here with its code kept.
  return with_axes(ok, e, side, r, result);
}

u32 trc_corner_line_ellipse(TrcPoint* a, TrcGeom* e, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(a, e->start)) return fail(result, TRC_ERR_ZERO_LENGTH);
  // Unlike the start-up, a running corner checks the centre even when the radius is 0.
  if (const u16 code = centre_code(e)) return fail(result, code);
  if (r_in == 0) return corner_point(result, e->start);
  const double r = r_in;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (shrinks_below(e, side, r)) return fail(result, TRC_ERR_NO_OFFSET);
  if (len(diff(vec(e->start), vec(a))) <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  TrcVec t{};
  if (start_dir(e, &t, result) == 0) return 0;
  const TrcVec u = unit(a, e->start);
  const Turn tn = turn(u, t);
  // Order 1 in the cut tells it that the line comes first, so the ellipse's semi-axes are not
  // written. tn.c goes only to the outer kernel, whose miter needs the cosine of the turn.
  return line_table(
      side, tn, e->kind, [&]() { return trc_isect_line_ellipse(a, e, side, r, 1, u, result); },
      [&]() { return trc_corner_line_ellipse_outer(e, side, e->start, r, u, t, tn.c, result); },
      [&]() { return trc_corner_line_ellipse_sharp(e, side, e->start, r, u, t, result); });
}

u32 trc_corner_ellipse_line(TrcGeom* e, TrcPoint* c, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(c, e->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (const u16 code = centre_code(e)) return fail(result, code);
  // With no radius the ellipse's own semi-axes still go out as its offset words, because it is the
  // element that ends here.
  if (r_in == 0) return ellipse_end_point(result, e);
  const double r = r_in;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (shrinks_below(e, side, r)) return fail(result, TRC_ERR_NO_OFFSET);
  if (len(diff(vec(c), vec(e->end))) <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  TrcVec t{};
  if (end_dir(e, &t, result) == 0) return 0;
  const TrcVec u = unit(e->end, c);
  const Turn tn = turn(t, u);
  // Order 0 in the cut: c is the far point of the line after the corner, and the ellipse's offset
  // semi-axes are written with the point.
  return line_table(
      side, tn, e->kind, [&]() { return trc_isect_line_ellipse(c, e, side, r, 0, u, result); },
      [&]() { return trc_corner_ellipse_line_outer(side, e, r, t, u, tn.c, result); },
      [&]() { return trc_corner_ellipse_line_sharp(side, e, r, t, u, result); });
}

u32 trc_corner_arc_ellipse(TrcGeom* arc, TrcGeom* e, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(arc->start, arc->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  const TrcPoint ca = centre_of(arc);
  const TrcPoint ce = centre_of(e);
  // The order of the two elements does not matter here, as both starts are tested before both
  // ends.
  if (const u16 code = centres_code(e, &ce, arc, &ca)) return fail(result, code);
  if (r_in == 0) return arc_corner_point(result, e->start, arc);
  // The radius word is checked only once there is a tool radius, so a radius of 0 hands the word
  // on unchecked.
  if (const u16 code = radius_word_code(arc)) return fail(result, code);
  const double r = r_in;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (arc_inside_out(arc, side, r) || shrinks_below(e, side, r)) return fail(result, TRC_ERR_NO_OFFSET);
  TrcVec t1{};
  TrcVec t2{};
  // This also refuses an arc whose end does not fit its radius word, before the ellipse is looked
  // at.
  if (arc_end_dir(arc, &t1, result) == 0) return 0;
  if (start_dir(e, &t2, result) == 0) return 0;
  const Turn tn = turn(t1, t2);
  // The circle solver takes the centre of the second element through a plain pointer, so it gets a
  // copy of its own.
  TrcPoint c2 = ce;
  return curve_table(
      side, tn, [&]() { return trc_arc_ellipse_join(arc, e, side, r, t2.z, t2.x, result); },
      [&]() { return trc_isect_ellipse_circle(arc, e, &c2, side, r, result); },
      [&]() { return trc_corner_arc_ellipse_outer(side, arc, e, r, t1, t2, tn.c, result); },
      [&]() { return trc_corner_arc_ellipse_sharp(side, arc, e, r, t1, t2, result); },
      [&]() {
        // The arc gives its radius word and the ellipse its radius of curvature at the corner, in
        // the order of travel, since the table depends on which comes first.
        return reversal_sharp(arc->kind, e->kind, arc->r_or_angle,
                              trc_ellipse_curvature(*e->start, e), side);
      });
}

u32 trc_corner_ellipse_arc(TrcGeom* e, TrcGeom* arc, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(e->start, e->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  const TrcPoint ca = centre_of(arc);
  const TrcPoint ce = centre_of(e);
  if (const u16 code = centres_code(e, &ce, arc, &ca)) return fail(result, code);
  if (r_in == 0) return ellipse_end_point(result, e);
  if (const u16 code = radius_word_code(arc)) return fail(result, code);
  const double r = r_in;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (shrinks_below(e, side, r) || arc_inside_out(arc, side, r)) return fail(result, TRC_ERR_NO_OFFSET);
  TrcVec t1{};
  if (end_dir(e, &t1, result) == 0) return 0;
  // The corner is the arc's start, so its start tangent is the direction after the turn.
  const TrcVec t2 = start_tangent(arc);
  const Turn tn = turn(t1, t2);
  // Here the second element is the arc, so it is the arc's centre that goes to the solver.
  TrcPoint c2 = ca;
  return curve_table(
      side, tn, [&]() { return trc_ellipse_end_offset(e, side, r, t1.z, t1.x, result); },
      [&]() { return trc_isect_ellipse_circle(e, arc, &c2, side, r, result); },
      [&]() { return trc_corner_ellipse_arc_outer(side, e, r, t1, t2, tn.c, result); },
      [&]() { return trc_corner_ellipse_arc_sharp(side, e, r, t1, t2, result); },
      [&]() {
        return reversal_sharp(e->kind, arc->kind, trc_ellipse_curvature(*e->end, e),
                              arc->r_or_angle, side);
      });
}

u32 trc_corner_ellipse_ellipse(TrcGeom* e1, TrcGeom* e2, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(e1->start, e1->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  const TrcPoint c1 = centre_of(e1);
  const TrcPoint c2 = centre_of(e2);
  if (const u16 code = centres_code(e1, &c1, e2, &c2)) return fail(result, code);
  if (r_in == 0) return ellipse_end_point(result, e1);
  const double r = r_in;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (shrinks_below(e1, side, r) || shrinks_below(e2, side, r)) return fail(result, TRC_ERR_NO_OFFSET);
  TrcVec t1{};
  TrcVec t2{};
  // The second tangent is asked for only when the first exists, so the code in the result belongs
  // to the first failure.
  if (end_dir(e1, &t1, result) == 0 || start_dir(e2, &t2, result) == 0) return 0;
  const Turn tn = turn(t1, t2);
  return curve_table(
      side, tn, [&]() { return trc_ellipse_end_offset(e1, side, r, t1.z, t1.x, result); },
      [&]() { return trc_isect_ellipse_ellipse(e1, e2, side, r, t1.z, t1.x, result); },
      [&]() { return trc_corner_ellipse_ellipse_outer(side, e1, e2, r, t1, t2, tn.c, result); },
      [&]() { return trc_corner_ellipse_ellipse_sharp(side, e1, e2, r, t1, t2, result); },
      [&]() {
        // Both curvatures are taken at the shared corner: the end of e1 and the start of e2.
        return reversal_sharp(e1->kind, e2->kind, trc_ellipse_curvature(*e1->end, e1),
                              trc_ellipse_curvature(*e2->start, e2), side);
      });
}

u32 trc_corner_ellipse_parabola(TrcGeom* e, TrcGeom* par, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(e->start, e->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (const u16 code = centre_code(e)) return fail(result, code);
  if (r_in == 0) return ellipse_end_point(result, e);
  const double r = r_in;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  if (shrinks_below(e, side, r) || par->a_or_p < 0) return fail(result, TRC_ERR_NO_OFFSET);
  TrcVec t1{};
  if (end_dir(e, &t1, result) == 0) return 0;
  TrcVec t2{};
  // The tangent is taken from the programmed parabola, before its copy is moved to the offset.
  trc_parabola_tangent(*par->start, par, &t2.z, &t2.x);
  TrcPoint cs = *par->start;
  TrcPoint ce = *par->end;
  // The offset is worked into a copy. A copied element would still point to the programmed start
  // and end, so these are copied as well and the pointers moved to them.
  TrcGeom copy = *par;
  copy.start = &cs;
  copy.end = &ce;
  // This runs before the corner is classified, so a parabola that cannot be offset fails the
  // corner even where only a kernel would have been used.
  if (const u16 code = trc_parabola_offset_curve(&copy, side, r_in)) return fail(result, code);
  const Turn tn = turn(t1, t2);
  return curve_table(
      side, tn, [&]() { return trc_ellipse_end_offset(e, side, r, t1.z, t1.x, result); },
      [&]() { return trc_isect_ellipse_parabola(e, &copy, side, r, result); },
      [&]() { return trc_corner_ellipse_arc_outer(side, e, r, t1, t2, tn.c, result); },
      [&]() { return trc_corner_ellipse_arc_sharp(side, e, r, t1, t2, result); },
      [&]() {
        // The curvature comes from the programmed parabola, not from the offset copy, to match the
        // ellipse's, which is also taken without the offset.
        return reversal_sharp(e->kind, par->kind, trc_ellipse_curvature(*e->end, e),
                              trc_parabola_curvature(*par->start, par), side);
      });
}
