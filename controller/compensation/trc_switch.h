// The point kernels of the side change between lines and arcs. side is the
// old side (the element before the corner keeps it); the element after the
// corner is offset on the other side. a arrives at the corner, b leaves it,
// cs is their turn cosine. Every kernel returns 1 with the points written,
// or 0 with 251 for a side other than 41 and 42 or a point that does not
// fit a word; the arc kernels also answer 256 when the tool would run
// inside an arc smaller than the nose radius, and the arc-arc kernels 251
// for coinciding centres.
#pragma once

#include "controller/compensation/trc_kernels.h"

// A line into an arc: one point; on a miss, the arc's new-side offset start.
u32 trc_switch_line_arc_inner_g03(TrcPoint* c, double radius, u32 side, TrcPoint* s, double r,
                                  TrcVec a, TrcVec b, double cs, TrcResult* result);
u32 trc_switch_line_arc_inner_g02(TrcPoint* c, double radius, u32 side, TrcPoint* s, double r,
                                  TrcVec a, TrcVec b, double cs, TrcResult* result);
u32 trc_switch_line_arc_outer_g03(TrcPoint* c, double radius, u32 side, TrcPoint* s, double r,
                                  TrcVec a, TrcVec b, double cs, TrcResult* result);
u32 trc_switch_line_arc_outer_g02(TrcPoint* c, double radius, u32 side, TrcPoint* s, double r,
                                  TrcVec a, TrcVec b, double cs, TrcResult* result);

// An arc into a line: one point; on a miss, the line's offset start on the
// old side, then on the new. All write the arc's old-side offset radius.
u32 trc_switch_arc_line_inner_g03(TrcPoint* c, double radius, u32 side, TrcPoint* e, double r,
                                  TrcVec b, double cs, TrcResult* result);
u32 trc_switch_arc_line_inner_g02(TrcPoint* c, double radius, u32 side, TrcPoint* e, double r,
                                  TrcVec b, double cs, TrcResult* result);
u32 trc_switch_arc_line_outer_g03(TrcPoint* c, double radius, u32 side, TrcPoint* e, double r,
                                  TrcVec b, double cs, TrcResult* result);
u32 trc_switch_arc_line_outer_g02(TrcPoint* c, double radius, u32 side, TrcPoint* e, double r,
                                  TrcVec b, double cs, TrcResult* result);

// Two arcs: one point; on a miss, E1's offsets along b on the old side,
// then on the new. All write arc 1's old-side offset radius.
#define TRC_SWITCH_ARC_ARC_DECL(name)                                                          \
  u32 name(double r1, double r2, TrcPoint* c1, TrcPoint* c2, u32 side, TrcPoint* e1, double r, \
           TrcVec b, TrcResult* result);
TRC_SWITCH_ARC_ARC_DECL(trc_switch_arc_arc_inner_g03_g03)
TRC_SWITCH_ARC_ARC_DECL(trc_switch_arc_arc_inner_g03_g02)
TRC_SWITCH_ARC_ARC_DECL(trc_switch_arc_arc_inner_g02_g03)
TRC_SWITCH_ARC_ARC_DECL(trc_switch_arc_arc_inner_g02_g02)
TRC_SWITCH_ARC_ARC_DECL(trc_switch_arc_arc_outer_g03_g03)
TRC_SWITCH_ARC_ARC_DECL(trc_switch_arc_arc_outer_g03_g02)
TRC_SWITCH_ARC_ARC_DECL(trc_switch_arc_arc_outer_g02_g03)
TRC_SWITCH_ARC_ARC_DECL(trc_switch_arc_arc_outer_g02_g02)
#undef TRC_SWITCH_ARC_ARC_DECL
