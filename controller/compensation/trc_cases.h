// The corner cases the state machine chooses between, and the one table
// through which it reaches them, the cancel and the emitter.
//
// A case gets the previous and the new element in the shape of their kinds:
// a line as its points (A, B for the previous line, C for the new one), a
// curve as its TrcGeom; then the nose radius, the side (41 or 42) and the
// result. It returns 0 with a failure code in the result, else non-zero.
#pragma once

#include "controller/compensation/trc.h"

using TrcLineLineFn = u32 (*)(TrcPoint* a, TrcPoint* b, TrcPoint* c, i32 r, u32 side,
                              TrcResult* result);
using TrcLineCurveFn = u32 (*)(TrcPoint* a, TrcGeom* next, i32 r, u32 side, TrcResult* result);
using TrcCurveLineFn = u32 (*)(TrcGeom* prev, TrcPoint* c, i32 r, u32 side, TrcResult* result);
using TrcCurveCurveFn = u32 (*)(TrcGeom* prev, TrcGeom* next, i32 r, u32 side,
                                TrcResult* result);

// Element classes for choosing a case. Every kind that is not an arc or a
// conic is straight.
enum : u8 {
  TRC_CLASS_LINE = 0,
  TRC_CLASS_ARC = 1,       // 2, 3, 7, 8
  TRC_CLASS_PARABOLA = 2,  // 144, 146
  TRC_CLASS_ELLIPSE = 3,   // 124, 126
};
u8 trc_kind_class(u8 kind);

// One family of cases by the classes of the previous and the new element;
// curve entries are indexed by class - 1.
struct TrcCaseRow {
  TrcLineLineFn line_line;
  TrcLineCurveFn line_curve[3];
  TrcCurveLineFn curve_line[3];
  TrcCurveCurveFn curve_curve[3][3];
};

struct TrcDispatch {
  TrcCaseRow first;   // start-up: the previous element is the held line (curve rows unused)
  TrcCaseRow corner;  // running corner, with the active side
  TrcCaseRow change;  // side change, with the old side
  void (*cancel)(u8 mode);
  void (*emit)(TrcResult* result, TrcPoint* prev_end);
};

extern TrcDispatch g_trc_dispatch;

// Start-up.
u32 trc_first_line(TrcPoint* a, TrcPoint* b, TrcPoint* c, i32 r, u32 side, TrcResult* result);
u32 trc_first_arc(TrcPoint* a, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_first_parabola(TrcPoint* a, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_first_ellipse(TrcPoint* a, TrcGeom* next, i32 r, u32 side, TrcResult* result);

// Running corners.
u32 trc_corner_line_line(TrcPoint* a, TrcPoint* b, TrcPoint* c, i32 r, u32 side, TrcResult* result);
u32 trc_corner_line_arc(TrcPoint* a, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_corner_line_parabola(TrcPoint* a, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_corner_line_ellipse(TrcPoint* a, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_corner_arc_line(TrcGeom* prev, TrcPoint* c, i32 r, u32 side, TrcResult* result);
u32 trc_corner_parabola_line(TrcGeom* prev, TrcPoint* c, i32 r, u32 side, TrcResult* result);
u32 trc_corner_ellipse_line(TrcGeom* prev, TrcPoint* c, i32 r, u32 side, TrcResult* result);
u32 trc_corner_arc_arc(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_corner_arc_parabola(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_corner_arc_ellipse(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_corner_parabola_arc(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_corner_parabola_parabola(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_corner_parabola_ellipse(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_corner_ellipse_arc(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_corner_ellipse_parabola(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_corner_ellipse_ellipse(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);

// Side changes; side is the old side.
u32 trc_switch_line_line(TrcPoint* a, TrcPoint* b, TrcPoint* c, i32 r, u32 side, TrcResult* result);
u32 trc_switch_line_arc(TrcPoint* a, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_switch_line_parabola(TrcPoint* a, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_switch_line_ellipse(TrcPoint* a, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_switch_arc_line(TrcGeom* prev, TrcPoint* c, i32 r, u32 side, TrcResult* result);
u32 trc_switch_parabola_line(TrcGeom* prev, TrcPoint* c, i32 r, u32 side, TrcResult* result);
u32 trc_switch_ellipse_line(TrcGeom* prev, TrcPoint* c, i32 r, u32 side, TrcResult* result);
u32 trc_switch_arc_arc(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_switch_arc_parabola(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_switch_arc_ellipse(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_switch_parabola_arc(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_switch_parabola_parabola(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_switch_parabola_ellipse(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_switch_ellipse_arc(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_switch_ellipse_parabola(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
u32 trc_switch_ellipse_ellipse(TrcGeom* prev, TrcGeom* next, i32 r, u32 side, TrcResult* result);
