// The point kernels of the line and arc corners: each writes the offset
// points of one kind of corner into a result. The corner cases choose them;
// the conic cases reuse them with a conic's tangent in place of an arc's.
//
// Vectors are unit vectors (X, Z). a arrives at the corner, b leaves it; cs
// is their turn cosine. Every kernel returns 1 with the points written, or 0
// with 251 for a side other than 41 and 42 or a point that does not fit a
// word (the other failures are named beside the kernel).
#pragma once

#include "controller/compensation/trc.h"

struct TrcVec {
  double x;
  double z;
};

// Start-up: a line, then a line.
u32 trc_first_line_inner(TrcPoint* p1, double r, u32 side, TrcVec b, TrcResult* result);
u32 trc_first_line_outer(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b, double cs,
                         TrcResult* result);
u32 trc_first_line_sharp(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b, TrcResult* result);
// Start-up: a line, then an arc (corner at the arc's start).
u32 trc_first_arc_inner(TrcGeom* arc, double r, u32 side, TrcVec b, TrcResult* result);
u32 trc_first_arc_outer(TrcGeom* arc, double r, u32 side, TrcVec a, TrcVec b, double cs,
                        TrcResult* result);
u32 trc_first_arc_sharp(TrcGeom* arc, double r, u32 side, TrcVec a, TrcVec b, TrcResult* result);

// Running line to line.
u32 trc_corner_line_line_inner(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b, double cs,
                               TrcResult* result);
u32 trc_corner_line_line_outer(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b, double cs,
                               TrcResult* result);
u32 trc_corner_line_line_sharp(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b,
                               TrcResult* result);
u32 trc_corner_line_line_turnback(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b,
                                  TrcResult* result);

// Running line to arc; the inner kernels answer 261 when the offset line
// misses the offset circle.
u32 trc_corner_line_arc_inner_g03(TrcPoint* c, double radius, u32 side, double r, TrcVec a,
                                  double cs, TrcResult* result);
u32 trc_corner_line_arc_inner_g02(TrcPoint* c, double radius, u32 side, double r, TrcVec a,
                                  double cs, TrcResult* result);
u32 trc_corner_line_arc_outer(u32 side, TrcPoint* s, double r, TrcVec a, TrcVec b, double cs,
                              TrcResult* result);
u32 trc_corner_line_arc_sharp(u32 side, TrcPoint* s, double r, TrcVec a, TrcVec b,
                              TrcResult* result);

// Running arc to line; the inner kernels answer 262 when the offset circle
// misses the offset line. All write the arc's offset radius.
u32 trc_corner_arc_line_inner_g03(TrcPoint* c, double radius, u32 side, double r, TrcVec b,
                                  double cs, TrcResult* result);
u32 trc_corner_arc_line_inner_g02(TrcPoint* c, double radius, u32 side, double r, TrcVec b,
                                  double cs, TrcResult* result);
u32 trc_corner_arc_line_outer(double radius, u32 side, TrcGeom* arc, double r, TrcVec a, TrcVec b,
                              double cs, TrcResult* result);
u32 trc_corner_arc_line_sharp(double radius, u32 side, TrcGeom* arc, double r, TrcVec a, TrcVec b,
                              TrcResult* result);

// Running arc to arc; the inner kernels answer 251 for coinciding centres
// and 257 when the offset circles miss. All write arc 1's offset radius.
u32 trc_corner_arc_arc_inner_g03_g03(double r1, double r2, TrcPoint* c1, TrcPoint* c2, u32 side,
                                     double r, TrcResult* result);
u32 trc_corner_arc_arc_inner_g03_g02(double r1, double r2, TrcPoint* c1, TrcPoint* c2, u32 side,
                                     double r, TrcResult* result);
u32 trc_corner_arc_arc_inner_g02_g03(double r1, double r2, TrcPoint* c1, TrcPoint* c2, u32 side,
                                     double r, TrcResult* result);
u32 trc_corner_arc_arc_inner_g02_g02(double r1, double r2, TrcPoint* c1, TrcPoint* c2, u32 side,
                                     double r, TrcResult* result);
u32 trc_corner_arc_arc_outer(double r1, u32 side, TrcGeom* arc1, double r, TrcVec a, TrcVec b,
                             double cs, TrcResult* result);
u32 trc_corner_arc_arc_sharp(double r1, u32 side, TrcGeom* arc1, double r, TrcVec a, TrcVec b,
                             TrcResult* result);

// Cancel corners: the last compensated element, then the cancel line.
u32 trc_cancel_line_inner(TrcPoint* p1, double r, u32 side, TrcVec a, TrcResult* result);
u32 trc_cancel_line_outer(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b, double cs,
                          TrcResult* result);
u32 trc_cancel_line_sharp(TrcPoint* p1, double r, u32 side, TrcVec a, TrcVec b,
                          TrcResult* result);
// The arc forms take any unit end tangent a; the offset radius is left to
// the caller.
u32 trc_cancel_arc_inner(TrcGeom* arc, double r, u32 side, TrcVec a, TrcResult* result);
u32 trc_cancel_arc_outer(TrcGeom* arc, double r, u32 side, TrcVec a, TrcVec b, double cs,
                         TrcResult* result);
u32 trc_cancel_arc_sharp(TrcGeom* arc, double r, u32 side, TrcVec a, TrcVec b, TrcResult* result);

// The cancel cases: p0 -> p1 (or the arc) is the last compensated element,
// p2 the cancel line's end. A cancel line of no length ends at the last
// offset end.
u32 trc_cancel_line(TrcPoint* p0, TrcPoint* p1, TrcPoint* p2, i32 r, u32 side, TrcResult* result);
u32 trc_cancel_arc(TrcGeom* arc, TrcPoint* p2, i32 r, u32 side, TrcResult* result);
// The conic cancels.
u32 trc_cancel_parabola(TrcGeom* prev, TrcPoint* p2, i32 r, u32 side, TrcResult* result);
u32 trc_cancel_ellipse(TrcGeom* prev, TrcPoint* p2, i32 r, u32 side, TrcResult* result);

// Compares a new corner with the last one emitted along the element between
// them (window slots 2 and 3): 1 passes, 260 interference, 251 degenerate.
// May negate next's offset radius (an offset arc past a half turn).
u32 trc_check_interference(TrcResult* prev, TrcResult* next);
