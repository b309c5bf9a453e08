// Running corners with a parabola on one side of the joint while
// compensation stays on one side: line and parabola both ways, arc and
// parabola both ways, two parabolas, and a parabola before an ellipse. (An
// ellipse before a parabola is an ellipse corner.)
//
// Every case works on private offset copies of its parabolas; the elements
// it is given are never changed.
#include <cmath>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_crossing.h"
#include "controller/compensation/conic/trc_ellipse_cases.h"
#include "controller/compensation/conic/trc_isect.h"
#include "controller/compensation/conic/trc_parabola_cases.h"
#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_corner_util.h"
#include "controller/compensation/trc_geom.h"

using namespace trc_detail;

namespace {

// Writes the points like put() but leaves offset_radius as it was.
u32 put_keep(TrcResult* result, const TrcVec* pts, int n) {
  // Saved before put() because put() stores its last argument, here 0.0, in offset_radius. The old
  // value goes back on success; after a failure the result carries whatever put() left.
  const i32 keep = result->offset_radius;
  if (put(result, pts, n, 0.0) == 0) return 0;
  result->offset_radius = keep;
  return 1;
}

// The last point is the ellipse's offset start for the side along b.
u32 put_with_ellipse_start(TrcResult* result, TrcVec* pts, int n, TrcGeom* ell, double r, u32 side,
                           TrcVec b, i32 pp) {
  // The ellipse kernel writes into a scratch result, so its point, code and size cannot mix with
  // those of the corner. On failure its own code is what the caller sees.
  TrcResult tmp{};
  if (trc_ellipse_offset_start(ell, r, side, b.z, b.x, &tmp) == 0) return fail(result, tmp.code);
  // Fills the slot that the caller left as {} at the end of pts, so n must count that slot. The
  // coordinates are already whole units, and the truncation in put() leaves them as they are.
  pts[n - 1] = {static_cast<double>(tmp.pts[0].x), static_cast<double>(tmp.pts[0].z)};
  return put(result, pts, n, pp);
}

}  // namespace

// ---- Kernels --------------------------------------------------------------

u32 trc_corner_parabola_line_outer(i32 pp, u32 side, TrcGeom* g, double r, TrcVec a, TrcVec b,
                                   double cs, TrcResult* result) {
  // Tested before the points are built, since each of them needs the normal for the side.
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec e = vec(g->end);
  const TrcVec pts[2] = {add(e, r, nrm(side, a)), miter(e, r, side, a, b, cs)};
  return put(result, pts, 2, pp);
}

u32 trc_corner_parabola_line_sharp(i32 pp, u32 side, TrcGeom* g, double r, TrcVec a, TrcVec b,
                                   TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec e = vec(g->end);
  // The three points all hang on the corner: the first two lie along the arriving direction a, the
  // last depends on b alone. That is why no cosine of the turn is passed in, unlike in the outer
  // kernel.
  const TrcVec pts[3] = {add(e, r, nrm(side, a)), extension(e, r, side, a), run_in(e, r, side, b)};
  return put(result, pts, 3, pp);
}

u32 trc_corner_parabola_arc_outer(u32 side, TrcGeom* g, double r, TrcVec a, TrcVec b, double cs,
                                  TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec e = vec(g->end);
  const TrcVec pts[3] = {add(e, r, nrm(side, a)), miter(e, r, side, a, b, cs),
                         add(e, r, nrm(side, b))};
  // The caller knows which element's size belongs in offset_radius, so this kernel leaves the
  // field alone and the caller, or the two-parabola kernel, sets it afterwards.
  return put_keep(result, pts, 3);
}

u32 trc_corner_parabola_arc_sharp(u32 side, TrcGeom* g, double r, TrcVec a, TrcVec b,
                                  TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec e = vec(g->end);
  const TrcVec pts[4] = {add(e, r, nrm(side, a)), extension(e, r, side, a), run_in(e, r, side, b),
                         add(e, r, nrm(side, b))};
  return put_keep(result, pts, 4);
}

u32 trc_corner_parabola_parabola_outer(i32 pp, u32 side, TrcGeom* g, double r, TrcVec a, TrcVec b,
                                       double cs, TrcResult* result) {
  // The points for two parabolas are those for a parabola and an arc, as both need just the
  // corner, the normals and the miter. The difference is the size word, written once the points
  // are known to fit.
  if (trc_corner_parabola_arc_outer(side, g, r, a, b, cs, result) == 0) return 0;
  result->offset_radius = pp;
  return 1;
}

u32 trc_corner_parabola_parabola_sharp(i32 pp, u32 side, TrcGeom* g, double r, TrcVec a, TrcVec b,
                                       TrcResult* result) {
  if (trc_corner_parabola_arc_sharp(side, g, r, a, b, result) == 0) return 0;
  result->offset_radius = pp;
  return 1;
}

u32 trc_corner_parabola_ellipse_outer(i32 pp, u32 side, TrcGeom* g, TrcGeom* ell, double r,
                                      TrcVec a, TrcVec b, double cs, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec e = vec(g->end);
  // The empty third entry is a place for the ellipse's offset start, which
  // put_with_ellipse_start() computes from ell rather than from the corner point e.
  TrcVec pts[3] = {add(e, r, nrm(side, a)), miter(e, r, side, a, b, cs), {}};
  return put_with_ellipse_start(result, pts, 3, ell, r, side, b, pp);
}

u32 trc_corner_parabola_ellipse_sharp(i32 pp, u32 side, TrcGeom* g, TrcGeom* ell, double r,
                                      TrcVec a, TrcVec b, TrcResult* result) {
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const TrcVec e = vec(g->end);
  TrcVec pts[4] = {add(e, r, nrm(side, a)), extension(e, r, side, a), run_in(e, r, side, b), {}};
  return put_with_ellipse_start(result, pts, 4, ell, r, side, b, pp);
}

// ---- Cases ------------------------------------------------------------------

namespace {

// A private copy of a parabola and its two points, to be turned into its
// offset parabola.
struct OffsetCopy {
  TrcPoint s;
  TrcPoint e;
  TrcGeom g;
  // Copying *src also copies its start and end pointers, so both are turned to the private points
  // here. Otherwise trc_parabola_offset_curve(), which writes the new ends through those pointers,
  // would move the caller's own points.
  explicit OffsetCopy(const TrcGeom* src) : s(*src->start), e(*src->end), g(*src) {
    g.start = &s;
    g.end = &e;
  }
  // A member-wise copy would have g.start and g.end pointing into the object it was copied from,
  // so copying is ruled out.
  OffsetCopy(const OffsetCopy&) = delete;
  OffsetCopy& operator=(const OffsetCopy&) = delete;
  // Returns 0 when the copy has become the offset parabola, else an error code with the copy
  // unchanged, because the offset routine stores its results last. After success a_or_p holds the
  // new parameter, rounded to a whole unit: with the start at the vertex and the far end du = 50,
  // dv = 100 away, it is 100 * 100 / (2 * 50) = 100.
  u16 make(u32 side, i32 r) { return trc_parabola_offset_curve(&g, side, r); }
};

// Unit travel direction at p, which for kind 146 leads toward greater v in the parabola's own
// frame and for 144 toward smaller v. Precondition: a_or_p is not 0, or a point on the axis away
// from the vertex gives 0/0. Note that the routine it calls hands back Z before X.
TrcVec tangent(const TrcPoint* p, TrcGeom* g) {
  TrcVec t{};
  trc_parabola_tangent(*p, g, &t.z, &t.x);
  return t;
}

// Rounding can leave a component of a unit vector a hair beyond 1 in size; this brings it back
// into the range of a sine or cosine.
TrcVec clamped(TrcVec v) {
  return {std::fmin(std::fmax(v.x, -1.0), 1.0), std::fmin(std::fmax(v.z, -1.0), 1.0)};
}

// Leaves offset_radius untouched, which suits a corner whose first element is a line and has no
// size to report. The overload below also stores the size of the curve before the corner.
u32 one_point(TrcResult* result, const TrcPoint* p) {
  result->pts[0].x = p->x;
  result->pts[0].z = p->z;
  result->code = 1;
  return 1;
}

u32 one_point(TrcResult* result, const TrcPoint* p, i32 size) {
  one_point(result, p);
  result->offset_radius = size;
  return 1;
}

// p + r·n(u), truncated into a point; false when it does not fit.
bool offset_point(const TrcPoint* p, double r, u32 side, TrcVec u, TrcPoint* out) {
  // Truncation toward zero matches how the offset parabola's own ends are made, so a point built
  // here from the same corner and direction lands on the same whole unit.
  const TrcVec q = add(vec(p), r, nrm(side, u));
  *out = TrcPoint{};
  // X and Z go through different conversions, and X is tried first; when it does not fit, out->z
  // stays 0. Callers drop both points on false.
  return trc_trunc_x(q.x, &out->x) && trc_trunc_i32(q.z, &out->z);
}

// The cosine is flat near 180 degrees, so this accepts turns up to roughly a quarter of a degree
// away from a full reversal. The sine can then still be about 0.0045, well above EPS, which is why
// it matters whether a caller tests the sine first.
bool reversal(Turn t) { return std::fabs(t.c + 1.0) <= EPS; }
// Equal radii count as less: for d = 0 this is true and more() is false. A reversal between curves
// of the same radius therefore gets a definite row on either side.
bool less(double d) { return d < EPS; }
bool more(double d) { return d > EPS; }

// The rows of a corner between a line and a parabola; kind is the
// parabola's. A 146 reversal takes the cut on G42 and the sharp points on
// G41.
template <class Solver, class Outer, class Sharp>
u32 line_rows(u32 side, Turn t, u32 kind, Solver solver, Outer outer_k, Sharp sharp_k) {
  // A sine above EPS is tested first, so a near reversal with such a sine is handled as an
  // ordinary turn. What remains has a sine up to EPS, including the straight joint, where G42
  // takes the outer points and G41 the cut.
  const bool g42 = side == TRC_SIDE_G42;
  // Turns up to 90 degrees keep a miter point; beyond that the sharp kernel is used. A cosine of 0
  // still gives the miter, -0.5 (120 degrees) the sharp points. As the kernels come in as
  // callables, just the chosen one runs and writes the result.
  auto turn_out = [&]() { return t.c >= -EPS ? outer_k() : sharp_k(); };
  if (t.s > EPS) return g42 ? solver() : turn_out();
  // The 146 reversal needs its own row because the general line below would send G42 to the sharp
  // points and G41 to the cut, the reverse of what is wanted here. A 144 reversal does fall
  // through to that line.
  if (reversal(t) && kind == 146) return g42 ? solver() : sharp_k();
  return g42 ? turn_out() : solver();
}

// The rows of a corner between two curves. join gives the one point of a
// tangent continuation; four() says whether a reversal takes the sharp
// points (else the cut). g42_strict: the G42 continuation after a turn
// sine within 1e-5 is strict.
template <class Join, class Solver, class Outer, class Sharp, class Four>
u32 curve_rows(u32 side, Turn t, bool g42_strict, Join join, Solver solver, Outer outer_k,
               Sharp sharp_k, Four four) {
  // Order of the tests: a clear positive sine first, then the reversal, then the rest. Every path
  // ends in exactly one of the callables, so the result is written by a single kernel.
  const bool g42 = side == TRC_SIDE_G42;
  auto turn_out = [&]() { return t.c >= -EPS ? outer_k() : sharp_k(); };
  // Distance of the cosine from 1, the measure for a tangent continuation. A turn with a sine of
  // 0.003 has a cosine of about 0.9999955, so off is 4.5e-6 and it still counts as a continuation
  // under an EPS of 1e-5.
  const double off = std::fabs(t.c - 1.0);
  if (t.s > EPS) {
    if (g42) return off <= EPS ? join() : solver();
    // On G41 a continuation with a sine above EPS gets no join row; its cosine near 1 leads to the
    // outer points instead.
    return turn_out();
  }
  if (reversal(t)) return four(g42) ? sharp_k() : solver();
  // The strict and the plain test part company only when off equals EPS exactly. On G42 a joint
  // that is no continuation opens outward here, while on G41 the next line sends it to the solver.
  if (g42) return (g42_strict ? off < EPS : off <= EPS) ? join() : turn_out();
  return off < EPS ? join() : solver();
}

// The arc tests shared by both arc cases after the element's lengths: 254,
// 255 for the centre, 256 and 251 for the words, 256 inside a radius
// smaller than the nose. p is the parabola's parameter.
u16 arc_words_code(TrcGeom* arc, const TrcPoint* c, i32 p, u32 side, double r) {
  // The order fixes which code is reported when several conditions hold: centre distances first,
  // then negative words, then zero words, then the nose radius. Callers run this before their r_in
  // == 0 shortcut, so bad words are refused even without a nose radius.
  if (near3(c, arc->start)) return TRC_ERR_START_CLOSE;
  if (near3(c, arc->end)) return TRC_ERR_END_CLOSE;
  const i32 rw = arc->r_or_angle;
  if (rw < 0 || p < 0) return TRC_ERR_NO_OFFSET;
  if (std::fabs(static_cast<double>(rw)) <= EPS || std::fabs(static_cast<double>(p)) <= EPS)
    return TRC_ERR_DEGENERATE;
  // Applies when the offset shrinks the arc. A nose radius equal to the arc's is refused too: 400
  // - 400 = 0 lies below EPS, and no arc would be left to offset.
  if (!outside(side, arc->kind) && rw - r < EPS) return TRC_ERR_NO_OFFSET;
  return 0;
}

// The arc's tangent at its point at (start or end), checked against its
// radius word: 251 for no distance, 252 for more than 5 units off.
u32 arc_dir(TrcGeom* arc, const TrcPoint* c, const TrcPoint* at, TrcVec* t, TrcResult* result) {
  const double rho = trc_distance(c->x, c->z, at->x, at->z);
  if (rho <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  // The centre comes from whole-unit words, so a small mismatch with the radius word is expected.
  // With a word of 1000 a distance of 1005 passes and 1006 is refused. The tangent is written only
  // after both checks.
  if (std::fabs(arc->r_or_angle - rho) > 5.0) return fail(result, TRC_ERR_ARC_MISMATCH);
  *t = tangent_at(arc->kind, c, at);
  return 1;
}

// Sets offset_radius on a result that holds points.
u32 sized(u32 ok, TrcResult* result, i32 size) {
  // Passes a failure through untouched, so the error result keeps the size field the kernel left.
  // It wraps calls whose points are right but whose size has to be that of the parabola's offset
  // copy.
  if (ok == 0) return 0;
  result->offset_radius = size;
  return 1;
}

}  // namespace

// Corner from a line into a parabola. The checks run before any direction is formed, since unit()
// needs two distinct points and the tangent a parameter other than 0. Their order decides the
// reported code.
u32 trc_corner_line_parabola(TrcPoint* p0, TrcGeom* g, i32 r_in, u32 side, TrcResult* result) {
  TrcPoint* s = g->start;
  if (same_point(p0, s)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (same_point(s, g->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (g->a_or_p <= 0) return fail(result, TRC_ERR_NO_OFFSET);
  if (r_in == 0) return one_point(result, s);
  if (len(diff(vec(s), vec(p0))) <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const double r = r_in;
  const TrcVec a = clamped(unit(p0, s));
  const TrcVec b = tangent(s, g);
  const Turn tn = turn(a, b);
  // Made before the row is chosen, although only the cut uses it: a parabola whose offset does not
  // exist is refused whatever the turn. Directions a and b come from the programmed elements, not
  // from this copy.
  OffsetCopy cp(g);
  if (const u16 code = cp.make(side, r_in)) return fail(result, code);
  // The cut shifts both ends of the line by r along the same normal and meets the offset parabola.
  // The other two rows borrow the line-to-arc kernels, which need just the corner point and the
  // two directions.
  return line_rows(
      side, tn, g->kind,
      [&]() {
        TrcPoint q0{};
        TrcPoint q1{};
        if (!offset_point(p0, r, side, a, &q0) || !offset_point(s, r, side, a, &q1))
          return fail(result, TRC_ERR_DEGENERATE);
        // The flag is 0 where the parabola follows the line and 1 where it comes first, as in
        // trc_corner_parabola_line().
        return trc_isect_parabola_line(q0, q1, &cp.g, 0, result);
      },
      [&]() { return trc_corner_line_arc_outer(side, s, r, a, b, tn.c, result); },
      [&]() { return trc_corner_line_arc_sharp(side, s, r, a, b, result); });
}

// Mirror of the line-to-parabola corner, with one difference in the result: the parabola now lies
// before the corner, so offset_radius must carry its parameter. Without a nose radius that is the
// programmed a_or_p, otherwise the one of the offset copy.
u32 trc_corner_parabola_line(TrcGeom* g, TrcPoint* p2, i32 r_in, u32 side, TrcResult* result) {
  TrcPoint* e = g->end;
  if (same_point(p2, e)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (same_point(g->start, e)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (r_in == 0) return one_point(result, e, g->a_or_p);
  // Without a parameter the tangent on the axis is 0/0.
  if (g->a_or_p == 0) return fail(result, TRC_ERR_NO_OFFSET);
  if (len(diff(vec(p2), vec(e))) <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const double r = r_in;
  const TrcVec a = tangent(e, g);
  const TrcVec b = clamped(unit(e, p2));
  const Turn tn = turn(a, b);
  OffsetCopy cp(g);
  if (const u16 code = cp.make(side, r_in)) return fail(result, code);
  // Taken from the copy after make(), because g itself still holds the programmed parameter.
  const i32 pp = cp.g.a_or_p;
  return line_rows(
      side, tn, g->kind,
      [&]() {
        TrcPoint q0{};
        TrcPoint q1{};
        if (!offset_point(e, r, side, b, &q0) || !offset_point(p2, r, side, b, &q1))
          return fail(result, TRC_ERR_DEGENERATE);
        // The solver's points are kept and the size is overwritten with pp. If it finds no answer,
        // sized() returns 0 and the solver's code reaches the caller.
        return sized(trc_isect_parabola_line(q0, q1, &cp.g, 1, result), result, pp);
      },
      [&]() { return trc_corner_parabola_line_outer(pp, side, g, r, a, b, tn.c, result); },
      [&]() { return trc_corner_parabola_line_sharp(pp, side, g, r, a, b, result); });
}

// Corner from an arc into a parabola. The arc is passed on as programmed together with side and
// radius, while the parabola goes in as a finished offset copy; mixing the two up would offset one
// of them twice or not at all.
u32 trc_corner_arc_parabola(TrcGeom* arc, TrcGeom* g, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(arc->start, arc->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (same_point(g->start, g->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  const TrcPoint c = centre(arc);
  const double r = r_in;
  // Covers the parabola's parameter as well, so from here on both a_or_p and the radius word are
  // positive and the tangent below cannot divide 0 by 0.
  if (const u16 code = arc_words_code(arc, &c, g->a_or_p, side, r)) return fail(result, code);
  if (r_in == 0) return one_point(result, arc->end, arc->r_or_angle);
  TrcVec a{};
  if (arc_dir(arc, &c, arc->end, &a, result) == 0) return 0;
  const TrcVec b = tangent(g->start, g);
  const Turn tn = turn(a, b);
  OffsetCopy cp(g);
  if (const u16 code = cp.make(side, r_in)) return fail(result, code);
  // Radius of the arc's offset as a whole number, for the size word of the continuation row. The
  // kernels and the solver are given the programmed radius word instead.
  i32 rho = 0;
  if (!trc_trunc_i32(offset_radius(arc->r_or_angle, side, arc->kind, r), &rho))
    return fail(result, TRC_ERR_DEGENERATE);
  const u32 k1 = arc->kind;
  const u32 k2 = g->kind;
  return curve_rows(
      side, tn, false, [&]() { return one_point(result, cp.g.start, rho); },
      [&]() { return trc_isect_parabola_circle(arc, &cp.g, side, r_in, result); },
      [&]() { return trc_corner_arc_arc_outer(arc->r_or_angle, side, arc, r, a, b, tn.c, result); },
      [&]() { return trc_corner_arc_arc_sharp(arc->r_or_angle, side, arc, r, a, b, result); },
      [&](bool g42) {
        // At a reversal the two curves leave the joint in the same direction, so which one bends
        // tighter decides between sharp points and cut. d is the arc's radius minus the parabola's
        // radius of curvature there, which equals the parameter at the vertex and grows away from
        // it.
        const double d = arc->r_or_angle - trc_parabola_curvature(*g->start, g);
        // Trace for arc kind 2 and parabola 146 with radii 500 and 800: d = -300, so G42 takes the
        // sharp points and G41 the cut. With 800 and 500 it is the other way round. The pairs
        // without a radius test have a fixed row for each side.
        if (g42) return (k1 == 2 && k2 == 146 && less(d)) || (k1 == 3 && k2 == 144 && more(d)) ||
                        (k1 == 2 && k2 == 144);
        return (k1 == 2 && k2 == 146 && more(d)) || (k1 == 3 && k2 == 144 && less(d)) ||
               (k1 == 3 && k2 == 146);
      });
}

// Corner from a parabola into an arc. The parabola is now the element before the joint, so its
// size goes into offset_radius and its end supplies direction a, while the arc's start supplies b.
u32 trc_corner_parabola_arc(TrcGeom* g, TrcGeom* arc, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(g->start, g->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (same_point(arc->start, arc->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  const TrcPoint c = centre(arc);
  const double r = r_in;
  if (const u16 code = arc_words_code(arc, &c, g->a_or_p, side, r)) return fail(result, code);
  if (r_in == 0) return one_point(result, g->end, g->a_or_p);
  TrcVec b{};
  if (arc_dir(arc, &c, arc->start, &b, result) == 0) return 0;
  const TrcVec a = tangent(g->end, g);
  const Turn tn = turn(a, b);
  OffsetCopy cp(g);
  if (const u16 code = cp.make(side, r_in)) return fail(result, code);
  const i32 pp = cp.g.a_or_p;
  const u32 k1 = g->kind;
  const u32 k2 = arc->kind;
  // Both corner kernels leave offset_radius as it was, hence the sized() around them. The
  // continuation answers with the end of the offset copy, which already lies on the offset curve.
  return curve_rows(
      side, tn, false, [&]() { return one_point(result, cp.g.end, pp); },
      [&]() { return trc_isect_parabola_circle(&cp.g, arc, side, r_in, result); },
      [&]() { return sized(trc_corner_parabola_arc_outer(side, g, r, a, b, tn.c, result), result, pp); },
      [&]() { return sized(trc_corner_parabola_arc_sharp(side, g, r, a, b, result), result, pp); },
      [&](bool g42) {
        // The sign convention is the same as in the arc-to-parabola case, arc minus parabola,
        // though the order of the elements is swapped. The kinds in the rows below are therefore
        // paired with their own less and more tests.
        const double d = arc->r_or_angle - trc_parabola_curvature(*g->end, g);
        if (g42) return (k1 == 144 && k2 == 3 && more(d)) || (k1 == 146 && k2 == 2 && less(d)) ||
                        (k1 == 144 && k2 == 2);
        return (k1 == 144 && k2 == 3 && less(d)) || (k1 == 146 && k2 == 2 && more(d)) ||
               (k1 == 146 && k2 == 3);
      });
}

// Corner between two parabolas, both offset to the same side. The cut works on the two copies;
// directions and curvatures are taken from the programmed curves, whose joint is the corner
// itself.
u32 trc_corner_parabola_parabola(TrcGeom* g1, TrcGeom* g2, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(g1->start, g1->end) || same_point(g2->start, g2->end))
    return fail(result, TRC_ERR_ZERO_LENGTH);
  // Negative parameters stop here. A parameter of 0 passes, and with no nose radius the corner
  // point is returned without needing any tangent.
  if (g1->a_or_p < 0 || g2->a_or_p < 0) return fail(result, TRC_ERR_NO_OFFSET);
  if (r_in == 0) return one_point(result, g1->end, g1->a_or_p);
  const double r = r_in;
  // The copies first: a parameter of 0 is refused there, before a tangent
  // could divide by it.
  OffsetCopy cp1(g1);
  // The first parabola is offset first, so its code is the one reported when neither has an
  // offset.
  if (const u16 code = cp1.make(side, r_in)) return fail(result, code);
  OffsetCopy cp2(g2);
  if (const u16 code = cp2.make(side, r_in)) return fail(result, code);
  const TrcVec a = tangent(g1->end, g1);
  const TrcVec b = tangent(g2->start, g2);
  const Turn tn = turn(a, b);
  const i32 pp = cp1.g.a_or_p;
  const u32 k1 = g1->kind;
  const u32 k2 = g2->kind;
  return curve_rows(
      side, tn, false, [&]() { return one_point(result, cp1.g.end, pp); },
      [&]() { return trc_isect_parabola_parabola(&cp1.g, &cp2.g, result); },
      [&]() { return trc_corner_parabola_parabola_outer(pp, side, g1, r, a, b, tn.c, result); },
      [&]() { return trc_corner_parabola_parabola_sharp(pp, side, g1, r, a, b, result); },
      [&](bool g42) {
        // Radius of the first parabola minus that of the second, both at the joint. For a 144
        // followed by a 146 with radii 300 and 500, d = -200: sharp points on G42, the cut on G41.
        const double d =
            trc_parabola_curvature(*g1->end, g1) - trc_parabola_curvature(*g2->start, g2);
        if (g42) return (k1 == 144 && k2 == 146 && less(d)) ||
                        (k1 == 146 && k2 == 144 && more(d)) || (k1 == 144 && k2 == 144);
        return (k1 == 144 && k2 == 146 && more(d)) || (k1 == 146 && k2 == 144 && less(d)) ||
               (k1 == 146 && k2 == 146);
      });
}

// Corner from a parabola into an ellipse. Offsetting the ellipse can fail on its own account, so
// its centre, half-axis and start direction are checked before the parabola is copied.
u32 trc_corner_parabola_ellipse(TrcGeom* g, TrcGeom* ell, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(g->start, g->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  const TrcPoint ce = trc_ellipse_detail::centre_of(ell);
  if (near3(&ce, ell->start)) return fail(result, TRC_ERR_START_CLOSE);
  if (near3(&ce, ell->end)) return fail(result, TRC_ERR_END_CLOSE);
  if (r_in == 0) return one_point(result, g->end, g->a_or_p);
  const double r = r_in;
  // For a shrinking offset the half-axis b must not be less than the nose radius. Equality passes
  // this test, unlike the arc test, which refuses a difference of 0.
  if (!trc_ellipse_detail::growing(ell, side) && ell->b - r < 0.0)
    return fail(result, TRC_ERR_NO_OFFSET);
  if (g->a_or_p < 0) return fail(result, TRC_ERR_NO_OFFSET);
  TrcVec b{};
  if (trc_ellipse_detail::start_dir(ell, &b, result) == 0) return 0;
  // The copy before the parabola's tangent: a parameter of 0 is refused
  // there, before the tangent could divide by it.
  OffsetCopy cp(g);
  if (const u16 code = cp.make(side, r_in)) return fail(result, code);
  TrcResult start{};
  // Computed ahead of the row choice, so an ellipse without an offset start is refused even where
  // the cut would be taken. The continuation returns this very point; the corner kernels compute
  // it again for their last one.
  if (trc_ellipse_offset_start(ell, r, side, b.z, b.x, &start) == 0) return fail(result, start.code);
  const TrcVec a = tangent(g->end, g);
  const Turn tn = turn(a, b);
  const i32 pp = cp.g.a_or_p;
  const u32 k1 = g->kind;
  const u32 k2 = ell->kind;
  // The true asks for the strict G42 continuation, the one case in this group that does. For a
  // cosine exactly EPS away from 1, G42 then takes the outer points rather than the single point.
  return curve_rows(
      side, tn, true, [&]() { return one_point(result, &start.pts[0], pp); },
      [&]() { return trc_isect_ellipse_parabola(&cp.g, ell, side, r, result); },
      [&]() { return trc_corner_parabola_ellipse_outer(pp, side, g, ell, r, a, b, tn.c, result); },
      [&]() { return trc_corner_parabola_ellipse_sharp(pp, side, g, ell, r, a, b, result); },
      [&](bool g42) {
        // Ellipse radius minus parabola radius at the joint, so the element after the corner comes
        // first in the difference, as with a parabola before an arc.
        const double d = trc_ellipse_curvature(*ell->start, ell) - trc_parabola_curvature(*g->end, g);
        if (g42) return (k1 == 144 && k2 == 126 && more(d)) ||
                        (k1 == 146 && k2 == 124 && less(d)) || (k1 == 144 && k2 == 124);
        return (k1 == 144 && k2 == 126 && less(d)) || (k1 == 146 && k2 == 124 && more(d)) ||
               (k1 == 146 && k2 == 126);
      });
}

// ---- Side changes -----------------------------------------------------------
//
// The element before the corner keeps its old-side offset up to the corner,
// the element after it starts on the new side. When a solver has no answer
// the case answers both offsets' ends as two points.

namespace {

// Any value other than G42 yields G42, so a caller has to pass side_ok() first or a bad side would
// be turned into a valid one.
u32 other_side(u32 side) { return side == TRC_SIDE_G42 ? TRC_SIDE_G41 : TRC_SIDE_G42; }
// Used by the G42 rows, and the strict form below by most G41 rows. They disagree only at a cosine
// exactly EPS away from 1.
bool continuation(Turn t) { return std::fabs(t.c - 1.0) <= EPS; }
bool strict_continuation(Turn t) { return std::fabs(t.c - 1.0) < EPS; }

u32 two_points(TrcResult* result, const TrcPoint* p, const TrcPoint* q) {
  result->pts[0].x = p->x;
  result->pts[0].z = p->z;
  result->pts[1].x = q->x;
  result->pts[1].z = q->z;
  result->code = 2;
  return 1;
}

u32 two_points(TrcResult* result, const TrcPoint* p, const TrcPoint* q, i32 size) {
  two_points(result, p, q);
  result->offset_radius = size;
  return 1;
}

// E + r·n(u) and E + r·n(w) on the given sides, as two points; 251 when one
// does not fit a word.
u32 across(TrcResult* result, const TrcPoint* e, double r, u32 side1, TrcVec u, u32 side2,
           TrcVec w, i32 size) {
  // Both points start from the same corner, so with equal directions and opposite sides they lie
  // 2r apart across the path: 800 units for a nose radius of 400. The result is written only when
  // both fit.
  TrcPoint q1{};
  TrcPoint q2{};
  if (!offset_point(e, r, side1, u, &q1) || !offset_point(e, r, side2, w, &q2))
    return fail(result, TRC_ERR_DEGENERATE);
  return two_points(result, &q1, &q2, size);
}

// The one-point rows of a side change between a line and a parabola.
bool line_switch_point(u32 side, Turn t, u32 kind) {
  // One point is enough where the new offset begins at the right place by itself. The G42 and G41
  // rows swap the two kinds. The sine is not looked at here, so callers test tn.s <= EPS
  // beforehand.
  if (side == TRC_SIDE_G42)
    return (reversal(t) && kind == 146) || (continuation(t) && kind == 144);
  return (reversal(t) && kind == 144) || (continuation(t) && kind == 146);
}

}  // namespace

// Cuts the line p1-p2 with the offset parabola g in a side change. flag 0 means the line comes
// first and the corner is g's start; flag 1 means g comes first and the corner is its end.
// Returning 0 leaves res as it was and makes the caller answer with two points; a line that misses
// or cuts beyond g still succeeds with g's own corner point.
u32 trc_isect_parabola_line_sw(TrcPoint p1, TrcPoint p2, TrcGeom* g, u8 flag, TrcResult* res) {
  const double p = g->a_or_p;
  // Without a parameter there is no parabola to cut; the caller falls back.
  if (p == 0.0) return 0;
  TrcPoint v{};
  trc_point_offset(&v, g->start, g->i, g->k);
  double c = 0.0;
  double s = 0.0;
  trc_parabola_frame(g->r_or_angle, &c, &s);
  // Coordinates in the parabola's frame, with the vertex at the origin and the axis along +u, so
  // the curve is v * v = 2 * p * u. The differences are formed in double because two words far
  // apart could overflow.
  auto own_u = [&](const TrcPoint& q) {
    return (static_cast<double>(q.x) - v.x) * c + (static_cast<double>(q.z) - v.z) * s;
  };
  auto own_v = [&](const TrcPoint& q) {
    return -(static_cast<double>(q.x) - v.x) * s + (static_cast<double>(q.z) - v.z) * c;
  };
  const double u1 = own_u(p1);
  const double v1 = own_v(p1);
  const double du = own_u(p2) - u1;
  const double dv = own_v(p2) - v1;
  // Each v belongs to exactly one point of the curve, so v alone tells where a root lies between
  // the ends.
  const double vs = own_v(*g->start);
  const double ve = own_v(*g->end);
  const double dl = std::sqrt(du * du + dv * dv);
  // A line whose two offset points fell on the same unit has no direction to cut with.
  if (dl <= EPS) return 0;
  const double cu = std::fmin(std::fmax(du / dl, -1.0), 1.0);
  const double cv = std::fmin(std::fmax(dv / dl, -1.0), 1.0);
  const bool k146 = g->kind == 146;
  // Tells whether a root lies past the end of g away from the corner. Kind 146 runs toward greater
  // v and 144 toward smaller, so the comparison turns with the kind. For a 146 ending at v = 900
  // and flag 0, a root at 950 is beyond.
  auto beyond = [&](double w) {
    // A root exactly on the limit counts as not beyond it.
    if (flag == 0) return k146 ? w > ve : w < ve;
    return k146 ? w < vs : w > vs;
  };
  // The answer from two roots (a, b), or from none (the line misses): a
  // root, or the point of g itself when both lie beyond the limit.
  struct Answer {
    // False means that g's own corner point is the answer; u and w then carry no meaning. When
    // true they are local coordinates.
    bool root;
    double u, w;
  };
  auto decide = [&](bool miss, double ua, double va, double ub, double vb) {
    if (miss) return Answer{false, 0.0, 0.0};
    const bool a_out = beyond(va);
    const bool b_out = beyond(vb);
    if (a_out && b_out) return Answer{false, 0.0, 0.0};
    bool take_a = false;
    // With one root beyond the limit the other is taken. With both inside, the one nearer the
    // corner in v wins: for a corner at v = 0, roots 100 and -300 give 100. An exact tie goes to
    // root b, which makes the order of the roots matter.
    if (a_out != b_out) {
      take_a = b_out;
    } else {
      const double ref = flag == 0 ? vs : ve;
      take_a = std::fabs(va - ref) < std::fabs(vb - ref);
    }
    return take_a ? Answer{true, ua, va} : Answer{true, ub, vb};
  };
  auto write = [&](const Answer& a, TrcResult* out) -> u32 {
    if (!a.root) return flag == 0 ? one_point(out, g->start) : one_point(out, g->end, g->a_or_p);
    i32 x = 0;
    i32 z = 0;
    // Turns the local point back by the frame angle and adds the vertex, undoing own_u and own_v.
    // It rounds to the nearest unit, whereas the offset ends are truncated. Nothing is stored
    // until both words fit.
    if (!trc_round_x(v.x + a.u * c - a.w * s, &x) || !trc_round_i32(v.z + a.u * s + a.w * c, &z))
      return 0;
    out->pts[0].x = x;
    out->pts[0].z = z;
    out->code = 1;
    // Just when the parabola comes before the corner is its parameter the size to report; after a
    // line the field is left alone.
    if (flag == 1) out->offset_radius = g->a_or_p;
    return 1;
  };

  // The closed form.
  double va = 0.0;
  double vb = 0.0;
  bool miss = false;
  // The line stands square to the axis at u = u1, so v is plus or minus the root of 2 * p * u1.
  // With p = 200 and u1 = 100 that is 200 and -200. A negative product means the line passes
  // behind the vertex, and the function gives no answer instead of g's own point.
  if (std::fabs(cu) < EPS) {
    const double w2 = 2.0 * p * u1;
    if (w2 < -EPS) return 0;
    const double w = w2 < EPS ? 0.0 : std::sqrt(w2);
    va = w;
    vb = -w;
  } else if (std::fabs(cv) < EPS) {
    // A line parallel to the axis meets the parabola once, so both roots are the same and the
    // choice between them does not matter. The slope formula below would divide by a value near 0.
    va = vb = v1;
  } else {
    // Putting u = v * v / (2 * p) into the line v = v1 + k * (u - u1) gives a quadratic in v, and
    // d is its discriminant reduced by 4. For p = 100, k = 1 and a line through the vertex, d =
    // 10000 and the roots are 200 and 0. A d within EPS of 0 is a touching line with a double
    // root.
    const double k = cv / cu;
    const double d = p * p + 2.0 * k * k * p * u1 - 2.0 * p * k * v1;
    miss = d < -EPS;
    const double sd = d < EPS ? 0.0 : std::sqrt(d);
    va = (p + sd) / k;
    vb = (p - sd) / k;
  }
  // The cross-axis roots keep u = u1 exactly; the others lie on the curve.
  const double ua = std::fabs(cu) < EPS ? u1 : va * va / (2.0 * p);
  const double ub = std::fabs(cu) < EPS ? u1 : vb * vb / (2.0 * p);
  const Answer part = decide(miss, ua, va, ub, vb);
  // For a parameter below 1 the closed form stands alone and the curve search is skipped.
  if (p < 1.0) return write(part, res);

  // The same rule on the crossings the search finds at the corner.
  const double eu = own_u(*g->end), su = own_u(*g->start);
  // Both curves are described in the local frame, the parabola with vertex (0, 0) and axis (1, 0),
  // so the search results compare directly with the closed-form roots.
  TrcCurve kp = trc_curve_parabola(0.0, 0.0, 1.0, 0.0, p, std::fabs(ve - vs));
  TrcCurve kl = trc_curve_line(u1, v1, u1 + du, v1 + dv);
  // The corner: the start of g after the line, its end before it; the line
  // point at it.
  trc_curve_element(&kp, flag == 0 ? su : eu, flag == 0 ? vs : ve, flag == 0 ? eu : su,
                    flag == 0 ? ve : vs, 0);
  // The corner goes in first and the far end second, as for the parabola. With flag 0 the line
  // arrives at the corner, so its second point leads; with flag 1 it leaves from its first.
  trc_curve_element(&kl, flag == 0 ? u1 + du : u1, flag == 0 ? v1 + dv : v1, flag == 0 ? u1 : u1 + du,
                    flag == 0 ? v1 : v1 + dv, 0);
  double xs[4], zs[4], ku[4], kw[4];
  const u32 n = trc_curve_crossings(kp, kl, xs, zs);
  // The corner selection gets its own copy of the crossings, while xs and zs keep the full list
  // for trc_point_stands() further down.
  for (u32 i = 0; i < n; ++i) {
    ku[i] = xs[i];
    kw[i] = zs[i];
  }
  const u32 kept = trc_corner_crossings(kp, kl, ku, kw, n);
  // In the closed form's order: root a is the one with + before the root
  // (the greater v times the slope, or the greater v across the axis).
  u32 a = 0, b = kept > 1 ? 1 : 0;
  // In the closed form va * k = p + sd, so multiplying by the slope restores the order even for a
  // negative slope, where the greater v belongs to root b. decide() settles ties by this order, so
  // both answers must use the same one.
  auto key = [&](double w) { return std::fabs(cu) < EPS ? w : w * (cv / cu); };
  if (key(kw[b]) > key(kw[a])) {
    a = b;
    b = 0;
  }
  // If a single crossing was kept, a and b are both 0 and decide() sees it twice, which gives that
  // crossing or, if it is beyond the limit, g's own point.
  const Answer search = decide(kept == 0, ku[a], kw[a], ku[b], kw[b]);
  // The closed-form root is used when it holds up against the search. If neither way has a root,
  // both mean g's own corner point. In the remaining cases the search decides.
  if (part.root && trc_point_stands(kp, kl, part.u, part.w, search.root, search.u, search.w, xs, zs, n))
    return write(part, res);
  if (!part.root && !search.root) return write(part, res);
  return write(search, res);
}

// Side change from a line into a parabola: the line keeps the old side, the parabola's copy is
// built on the new one. Where the two offsets have no cut, the tool is led from the end of one to
// the start of the other.
u32 trc_switch_line_parabola(TrcPoint* p0, TrcGeom* g, i32 r_in, u32 side, TrcResult* result) {
  TrcPoint* s = g->start;
  if (same_point(p0, s)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (same_point(s, g->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (g->a_or_p <= 0) return fail(result, TRC_ERR_NO_OFFSET);
  if (r_in == 0) return one_point(result, s);
  if (len(diff(vec(s), vec(p0))) <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const u32 nside = other_side(side);
  const double r = r_in;
  const TrcVec a = clamped(unit(p0, s));
  const TrcVec b = tangent(s, g);
  const Turn tn = turn(a, b);
  OffsetCopy cp(g);
  if (const u16 code = cp.make(nside, r_in)) return fail(result, code);
  // The limit on the sine is needed here because line_switch_point() judges by the cosine alone,
  // and that accepts a turn with a noticeable sine.
  if (tn.s <= EPS && line_switch_point(side, tn, g->kind)) return one_point(result, cp.g.start);
  TrcPoint q0{};
  TrcPoint s1{};
  if (!offset_point(p0, r, side, a, &q0) || !offset_point(s, r, side, a, &s1))
    return fail(result, TRC_ERR_DEGENERATE);
  // A 0 here is no error: it leaves the result unwritten, and the two offset ends at the corner
  // follow as the answer.
  if (trc_isect_parabola_line_sw(q0, s1, &cp.g, 0, result)) return 1;
  return two_points(result, &s1, cp.g.start);
}

// Side change from a parabola into a line, with the roles reversed: the copy stays on the old side
// and the line is shifted to nside. The copy's parameter goes into offset_radius on each path that
// has a nose radius.
u32 trc_switch_parabola_line(TrcGeom* g, TrcPoint* p2, i32 r_in, u32 side, TrcResult* result) {
  TrcPoint* e = g->end;
  if (same_point(p2, e)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (same_point(g->start, e)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (g->a_or_p <= 0) return fail(result, TRC_ERR_NO_OFFSET);
  if (r_in == 0) return one_point(result, e, g->a_or_p);
  if (len(diff(vec(p2), vec(e))) <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const u32 nside = other_side(side);
  const double r = r_in;
  OffsetCopy cp(g);
  if (const u16 code = cp.make(side, r_in)) return fail(result, code);
  const i32 pp = cp.g.a_or_p;
  const TrcVec a = tangent(e, g);
  const TrcVec b = clamped(unit(e, p2));
  const Turn tn = turn(a, b);
  if (tn.s <= EPS && line_switch_point(side, tn, g->kind)) return one_point(result, cp.g.end, pp);
  TrcPoint e2{};
  TrcPoint q2{};
  // Both ends of the line are shifted with the normal of b on the new side. e2 also serves as the
  // second point when there is no cut.
  if (!offset_point(e, r, nside, b, &e2) || !offset_point(p2, r, nside, b, &q2))
    return fail(result, TRC_ERR_DEGENERATE);
  if (trc_isect_parabola_line_sw(e2, q2, &cp.g, 1, result)) return 1;
  return two_points(result, cp.g.end, &e2, pp);
}

u32 trc_switch_arc_parabola(TrcGeom* arc, TrcGeom* g, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(arc->start, arc->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (same_point(g->start, g->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  const TrcPoint c = centre(arc);
  if (near3(&c, arc->start)) return fail(result, TRC_ERR_START_CLOSE);
  if (near3(&c, arc->end)) return fail(result, TRC_ERR_END_CLOSE);
  const i32 rw = arc->r_or_angle;
  if (rw < 0 || g->a_or_p < 0) return fail(result, TRC_ERR_NO_OFFSET);
  if (std::fabs(static_cast<double>(rw)) <= EPS || std::fabs(static_cast<double>(g->a_or_p)) <= EPS)
    return fail(result, TRC_ERR_DEGENERATE);
  const double r = r_in;
  // The arc comes first and so is judged on the old side. Unlike the running corner, a nose radius
  // equal to the arc's radius is let through, which leaves an offset radius of 0.
  if (!outside(side, arc->kind) && rw - r < 0.0) return fail(result, TRC_ERR_NO_OFFSET);
  if (r_in == 0) return one_point(result, arc->end, rw);
  TrcVec a{};
  if (arc_dir(arc, &c, arc->end, &a, result) == 0) return 0;
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const u32 nside = other_side(side);
  // Offset to the new side, unlike in trc_corner_arc_parabola(), because the parabola is the
  // element after the change.
  OffsetCopy cp(g);
  if (const u16 code = cp.make(nside, r_in)) return fail(result, code);
  i32 rho = 0;
  if (!trc_trunc_i32(offset_radius(rw, side, arc->kind, r), &rho))
    return fail(result, TRC_ERR_DEGENERATE);
  const TrcPoint* e = arc->end;
  const TrcVec b = tangent(g->start, g);
  const Turn tn = turn(a, b);
  // These rows apply to a sine up to EPS; a clear positive turn goes straight to the cut. A
  // reversal yields one point, the start of the new offset, with the arc's offset radius as size.
  if (tn.s <= EPS) {
    const double d = rw - trc_parabola_curvature(*g->start, g);
    const u32 k = arc->kind;
    if (reversal(tn)) return one_point(result, cp.g.start, rho);
    // Some continuations skip the cut and cross directly, G42 after every kind 2 arc and G41 after
    // every kind 3 arc. The opposite arc kind joins in for one parabola kind when the arc's radius
    // is the greater, for instance 800 against 500.
    const bool across_g42 = continuation(tn) && (k == 2 || (k == 3 && g->kind == 146 && more(d)));
    const bool across_g41 =
        strict_continuation(tn) && (k == 3 || (k == 2 && g->kind == 144 && more(d)));
    if (side == TRC_SIDE_G42 ? across_g42 : across_g41)
      return across(result, e, r, side, b, nside, b, rho);
  }
  if (trc_isect_parabola_circle_sw(arc, &cp.g, side, r_in, result)) return 1;
  // The fallback uses each element's own direction, a for the arc's end and b for the parabola's
  // start, whereas the continuation row above takes b for both.
  return across(result, e, r, side, a, nside, b, rho);
}

u32 trc_switch_parabola_arc(TrcGeom* g, TrcGeom* arc, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(g->start, g->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  if (same_point(arc->start, arc->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  const TrcPoint c = centre(arc);
  if (near3(&c, arc->start)) return fail(result, TRC_ERR_START_CLOSE);
  if (near3(&c, arc->end)) return fail(result, TRC_ERR_END_CLOSE);
  const i32 rw = arc->r_or_angle;
  if (rw < 0 || g->a_or_p < 0) return fail(result, TRC_ERR_NO_OFFSET);
  if (std::fabs(static_cast<double>(rw)) <= EPS || std::fabs(static_cast<double>(g->a_or_p)) <= EPS)
    return fail(result, TRC_ERR_DEGENERATE);
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const u32 nside = other_side(side);
  const double r = r_in;
  // The arc follows the change, so the shrinking test uses nside. Testing the old side would
  // refuse arcs that grow and pass arcs smaller than the nose.
  if (!outside(nside, arc->kind) && rw - r < 0.0) return fail(result, TRC_ERR_NO_OFFSET);
  if (r_in == 0) return one_point(result, g->end, g->a_or_p);
  TrcVec b{};
  if (arc_dir(arc, &c, arc->start, &b, result) == 0) return 0;
  OffsetCopy cp(g);
  if (const u16 code = cp.make(side, r_in)) return fail(result, code);
  const i32 pp = cp.g.a_or_p;
  const TrcPoint* e = g->end;
  const TrcVec a = tangent(e, g);
  const Turn tn = turn(a, b);
  if (tn.s <= EPS) {
    const double d = rw - trc_parabola_curvature(*e, g);
    const u32 k1 = g->kind;
    const u32 k2 = arc->kind;
    // A reversal stays at the end of the old-side offset, so the point and the size both come from
    // the parabola's copy.
    if (reversal(tn)) return one_point(result, cp.g.end, pp);
    // On G42 both points use direction a, on G41 below both use b. This is visible in the result:
    // directions that count as a continuation can differ by about 0.0045 radian, which at a nose
    // radius of 400 shifts a point by up to 1.8 units.
    if (side == TRC_SIDE_G42 && continuation(tn) &&
        ((k1 == 144 && k2 == 3) || (k1 == 144 && k2 == 2 && more(d)) || (k1 == 146 && k2 == 3)))
      return across(result, e, r, side, a, nside, a, pp);
    if (side == TRC_SIDE_G41 && strict_continuation(tn) &&
        ((k1 == 146 && k2 == 2) || (k1 == 146 && k2 == 3 && more(d)) || (k1 == 144 && k2 == 2)))
      return across(result, e, r, side, b, nside, b, pp);
  }
  // The solver receives the new side because it has to offset the arc; the parabola's copy already
  // carries the old-side offset.
  if (trc_isect_parabola_circle_sw(&cp.g, arc, nside, r_in, result)) return 1;
  return across(result, e, r, side, a, nside, b, pp);
}

u32 trc_switch_parabola_parabola(TrcGeom* g1, TrcGeom* g2, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(g1->start, g1->end) || same_point(g2->start, g2->end))
    return fail(result, TRC_ERR_ZERO_LENGTH);
  if (g1->a_or_p < 0 || g2->a_or_p < 0) return fail(result, TRC_ERR_NO_OFFSET);
  if (r_in == 0) return one_point(result, g1->end, g1->a_or_p);
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  // The copies first: a parameter of 0 is refused there, before a tangent
  // could divide by it.
  OffsetCopy cp1(g1);
  if (const u16 code = cp1.make(side, r_in)) return fail(result, code);
  OffsetCopy cp2(g2);
  // The copies lie on opposite sides of the path, so their ends at the shared corner are normally
  // two different points. The fallback and the continuation rows return exactly these two.
  if (const u16 code = cp2.make(other_side(side), r_in)) return fail(result, code);
  const i32 pp = cp1.g.a_or_p;
  const Turn tn = turn(tangent(g1->end, g1), tangent(g2->start, g2));
  if (tn.s <= EPS) {
    const double d = trc_parabola_curvature(*g1->end, g1) - trc_parabola_curvature(*g2->start, g2);
    const u32 k1 = g1->kind;
    const u32 k2 = g2->kind;
    // A reversal needs no second point and ends at the first copy's end. The curvature rows that
    // follow are reached for a continuation only, since a cosine cannot be near both -1 and 1.
    if (reversal(tn)) return one_point(result, cp1.g.end, pp);
    if (side == TRC_SIDE_G42 && continuation(tn) &&
        ((k1 == 144 && k2 == 146) || (k1 == 146 && k2 == 146 && more(d)) || (k1 == 144 && k2 == 144)))
      return two_points(result, cp1.g.end, cp2.g.start, pp);
    if (side == TRC_SIDE_G41 && strict_continuation(tn) &&
        ((k1 == 146 && k2 == 144) || (k1 == 144 && k2 == 144 && more(d)) || (k1 == 146 && k2 == 146)))
      return two_points(result, cp1.g.end, cp2.g.start, pp);
  }
  // Reached by every joint that the rows above did not answer. A 0 from the solver leads to the
  // same two points as a continuation.
  if (trc_isect_parabola_parabola_sw(&cp1.g, &cp2.g, result)) return 1;
  return two_points(result, cp1.g.end, cp2.g.start, pp);
}

// Side change from a parabola into an ellipse. No cut is tried here: after the checks the answer
// is the end of the parabola's offset and the start of the ellipse's, whatever the turn, so the
// parabola's tangent is not needed.
u32 trc_switch_parabola_ellipse(TrcGeom* g, TrcGeom* ell, i32 r_in, u32 side, TrcResult* result) {
  if (same_point(g->start, g->end)) return fail(result, TRC_ERR_ZERO_LENGTH);
  const TrcPoint ce = trc_ellipse_detail::centre_of(ell);
  if (near3(&ce, ell->start)) return fail(result, TRC_ERR_START_CLOSE);
  if (near3(&ce, ell->end)) return fail(result, TRC_ERR_END_CLOSE);
  if (r_in == 0) return one_point(result, g->end, g->a_or_p);
  if (!side_ok(side)) return fail(result, TRC_ERR_DEGENERATE);
  const u32 nside = other_side(side);
  const double r = r_in;
  // The ellipse comes after the change, so whether its offset grows or shrinks is judged on the
  // new side, and its offset start below is computed for that side too.
  if (!trc_ellipse_detail::growing(ell, nside) && ell->b - r < 0.0)
    return fail(result, TRC_ERR_NO_OFFSET);
  if (g->a_or_p < 0) return fail(result, TRC_ERR_NO_OFFSET);
  TrcVec b{};
  if (trc_ellipse_detail::start_dir(ell, &b, result) == 0) return 0;
  OffsetCopy cp(g);
  if (const u16 code = cp.make(side, r_in)) return fail(result, code);
  TrcResult start{};
  if (trc_ellipse_offset_start(ell, r, nside, b.z, b.x, &start) == 0) return fail(result, start.code);
  return two_points(result, cp.g.end, &start.pts[0], cp.g.a_or_p);
}
