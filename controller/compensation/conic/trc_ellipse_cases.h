// The ellipse corner kernels and the line–ellipse cuts, shared by the
// ellipse corners and side changes. Internal to the compensation library.
//
// Directions are unit vectors (X, Z); J is the corner. Kernel points are
// truncated toward zero, an ellipse's offset start and end are rounded. An
// ellipse's offset end is computed before the points that follow it.
#pragma once

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_kernels.h"

// Start-up: the line a, then the ellipse (tangent b at its start).
u32 trc_first_ellipse_outer(TrcGeom* e, double r, u32 side, TrcVec a, TrcVec b, double cs,
                            TrcResult* result);
u32 trc_first_ellipse_sharp(TrcGeom* e, double r, u32 side, TrcVec a, TrcVec b,
                            TrcResult* result);
u32 trc_corner_line_ellipse_outer(TrcGeom* e, u32 side, TrcPoint* j, double r, TrcVec a, TrcVec b,
                                  double cs, TrcResult* result);
u32 trc_corner_line_ellipse_sharp(TrcGeom* e, u32 side, TrcPoint* j, double r, TrcVec a, TrcVec b,
                                  TrcResult* result);
u32 trc_corner_ellipse_line_outer(u32 side, TrcGeom* e, double r, TrcVec a, TrcVec b, double cs,
                                  TrcResult* result);
u32 trc_corner_ellipse_line_sharp(u32 side, TrcGeom* e, double r, TrcVec a, TrcVec b,
                                  TrcResult* result);
u32 trc_corner_arc_ellipse_outer(u32 side, TrcGeom* arc, TrcGeom* e, double r, TrcVec a, TrcVec b,
                                 double cs, TrcResult* result);
u32 trc_corner_arc_ellipse_sharp(u32 side, TrcGeom* arc, TrcGeom* e, double r, TrcVec a, TrcVec b,
                                 TrcResult* result);
// Also the ellipse–parabola corner: b is then the parabola's start tangent.
u32 trc_corner_ellipse_arc_outer(u32 side, TrcGeom* e, double r, TrcVec a, TrcVec b, double cs,
                                 TrcResult* result);
u32 trc_corner_ellipse_arc_sharp(u32 side, TrcGeom* e, double r, TrcVec a, TrcVec b,
                                 TrcResult* result);
u32 trc_corner_ellipse_ellipse_outer(u32 side, TrcGeom* e1, TrcGeom* e2, double r, TrcVec a,
                                     TrcVec b, double cs, TrcResult* result);
u32 trc_corner_ellipse_ellipse_sharp(u32 side, TrcGeom* e1, TrcGeom* e2, double r, TrcVec a,
                                     TrcVec b, TrcResult* result);
u32 trc_cancel_ellipse_outer(TrcGeom* e, double r, u32 side, TrcVec a, TrcVec b, double cs,
                             TrcResult* result);
u32 trc_cancel_ellipse_sharp(TrcGeom* e, double r, u32 side, TrcVec a, TrcVec b,
                             TrcResult* result);

// Inner corner between a line and an ellipse: the offset line cut with the
// offset ellipse. p is the line's far point; order 1 when the line comes
// first (its offset semi-axes are then left alone), 0 when the ellipse does.
// 1 with one point, or 0 with 251.
u32 trc_isect_line_ellipse(TrcPoint* p, TrcGeom* e, u32 side, double r, u32 order, TrcVec u,
                           TrcResult* result);
// The same cut at a side change from side (the old one): the first element
// keeps it, the second takes the other. 0 when no usable point is found
// (251 written for a failing tangent or cut, nothing for a point outside
// the ellipse's span).
u32 trc_isect_line_ellipse_sw(TrcPoint* p, TrcGeom* e, u32 side, double r, u32 order, TrcVec u,
                              TrcResult* result);

// Shared by the corners and the side changes.
namespace trc_ellipse_detail {
// The growing side: G41 on 124, G42 on 126.
bool growing(const TrcGeom* e, u32 side);
// Centre of an ellipse or arc from its start and centre words.
TrcPoint centre_of(TrcGeom* g);
// Unit travel tangents of an ellipse at its start and at its end; 0 with 251.
u32 start_dir(TrcGeom* e, TrcVec* t, TrcResult* result);
u32 end_dir(TrcGeom* e, TrcVec* t, TrcResult* result);
// Offset semi-axes for a side, truncated; 0 with 251 when they do not fit.
u32 semi_axes(TrcGeom* e, u32 side, double r, i32* a, i32* b, TrcResult* result);
// The side a side change goes to.
u32 other_side(u32 side);
// Whether an ellipse's offset turns inside out: its minor semi-axis below
// the radius on the shrinking side.
bool shrinks_below(TrcGeom* e, u32 side, double r);
// Whether an arc's offset circle turns inside out.
bool arc_inside_out(TrcGeom* arc, u32 side, double r);
// The checks of an ellipse's centre against its ends: 254, then 255.
u16 centre_code(TrcGeom* e);
// The same for two elements with their centres c1 and c2: 254 for either
// start, then 255 for either end.
u16 centres_code(TrcGeom* g1, const TrcPoint* c1, TrcGeom* g2, const TrcPoint* c2);
// 251 for an arc radius word of no size, 256 for a negative one.
u16 radius_word_code(TrcGeom* arc);
// The direction of an arc at its end, checked against its radius word.
u32 arc_end_dir(TrcGeom* arc, TrcVec* t, TrcResult* result);
// The corner itself as the one point (no radius).
u32 corner_point(TrcResult* result, const TrcPoint* j);
// The same at an ellipse's end, with its own semi-axes as the offset words.
u32 ellipse_end_point(TrcResult* result, TrcGeom* e);
// The same after an arc, with its radius word as the offset radius.
u32 arc_corner_point(TrcResult* result, const TrcPoint* j, TrcGeom* arc);
}  // namespace trc_ellipse_detail
