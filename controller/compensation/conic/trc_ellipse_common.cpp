// Helpers shared by the ellipse corners and side changes.
#include <cmath>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_ellipse_cases.h"
#include "controller/compensation/trc_corner_util.h"
#include "controller/compensation/trc_geom.h"

using namespace trc_detail;

namespace trc_ellipse_detail {

bool growing(const TrcGeom* e, u32 side) { return (side == TRC_SIDE_G42) == (e->kind == 126); }

TrcPoint centre_of(TrcGeom* g) {
  TrcPoint c{};
  trc_point_offset(&c, g->start, g->i, g->k);
  return c;
}

// i and k already lead from the start to the centre, which is the vector the tangent wants, so no
// centre is built.
u32 start_dir(TrcGeom* e, TrcVec* t, TrcResult* result) {
  return trc_ellipse_tangent(e, e->i, e->k, &t->z, &t->x, result);
}

// The centre is given from the start, so it has to be built before the way from the end to it can
// be taken.
u32 end_dir(TrcGeom* e, TrcVec* t, TrcResult* result) {
  const double cx = static_cast<double>(e->start->x) + e->i;
  const double cz = static_cast<double>(e->start->z) + e->k;
  return trc_ellipse_tangent(e, cx - e->end->x, cz - e->end->z, &t->z, &t->x, result);
}

// When a does not fit, b is left untouched, so neither value may be used after a 0.
u32 semi_axes(TrcGeom* e, u32 side, double r, i32* a, i32* b, TrcResult* result) {
  const double sg = growing(e, side) ? r : -r;
  if (!trc_trunc_i32(e->a_or_p + sg, a) || !trc_trunc_i32(e->b + sg, b))
    return fail(result, TRC_ERR_DEGENERATE);
  return 1;
}

// Anything but G42 gives G42, so the side must have been checked before.
u32 other_side(u32 side) { return side == TRC_SIDE_G42 ? TRC_SIDE_G41 : TRC_SIDE_G42; }

// Only b is tested, as the smaller semi-axis. b equal to r passes and leaves a flat offset
// ellipse, which the cuts have to cope with.
bool shrinks_below(TrcGeom* e, u32 side, double r) { return !growing(e, side) && e->b - r < 0.0; }

bool arc_inside_out(TrcGeom* arc, u32 side, double r) {
  return !outside(side, arc->kind) && arc->r_or_angle - r < 0.0;
}

u16 centre_code(TrcGeom* e) {
  const TrcPoint c = centre_of(e);
  if (near3(&c, e->start)) return TRC_ERR_START_CLOSE;
  if (near3(&c, e->end)) return TRC_ERR_END_CLOSE;
  return 0;
}

// Both starts are tested before either end, so a close start of the second element wins over a
// close end of the first.
u16 centres_code(TrcGeom* g1, const TrcPoint* c1, TrcGeom* g2, const TrcPoint* c2) {
  if (near3(c1, g1->start) || near3(c2, g2->start)) return TRC_ERR_START_CLOSE;
  if (near3(c1, g1->end) || near3(c2, g2->end)) return TRC_ERR_END_CLOSE;
  return 0;
}

// The negative word is tested first, so -5000 gives 256 and only 0 gives 251.
u16 radius_word_code(TrcGeom* arc) {
  if (arc->r_or_angle < 0) return TRC_ERR_NO_OFFSET;
  if (std::fabs(static_cast<double>(arc->r_or_angle)) <= EPS) return TRC_ERR_DEGENERATE;
  return 0;
}

u32 arc_end_dir(TrcGeom* arc, TrcVec* t, TrcResult* result) {
  const TrcPoint c = centre_of(arc);
  const double l = trc_distance(c.x, c.z, arc->end->x, arc->end->z);
  if (l <= EPS) return fail(result, TRC_ERR_DEGENERATE);
  // The end may lie up to 5 units off the circle of the radius word: with 10000, a distance of
  // 10005 passes and 10006 does not.
  if (std::fabs(arc->r_or_angle - l) > 5.0) return fail(result, TRC_ERR_ARC_MISMATCH);
  *t = tangent_at(arc->kind, &c, arc->end);
  return 1;
}

// The offset words are left as they are; the two functions below add theirs afterwards.
u32 corner_point(TrcResult* result, const TrcPoint* j) {
  result->pts[0] = *j;
  result->code = 1;
  return 1;
}

u32 ellipse_end_point(TrcResult* result, TrcGeom* e) {
  corner_point(result, e->end);
  result->offset_a = e->a_or_p;
  result->offset_b = e->b;
  return 1;
}

u32 arc_corner_point(TrcResult* result, const TrcPoint* j, TrcGeom* arc) {
  corner_point(result, j);
  result->offset_radius = arc->r_or_angle;
  return 1;
}

}  // namespace trc_ellipse_detail
