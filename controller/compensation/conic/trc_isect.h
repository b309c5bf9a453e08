// Intersections of an offset ellipse with the offset curve of its neighbour:
// an arc, a parabola or another ellipse. Each solver reduces the pair to one
// polynomial in the ellipse's own frame, keeps up to four candidate points
// and takes the one nearest the corner along one of the curves. Nothing is
// iterated and nothing is allocated.
//
// A corner solver writes code 1, point 0 and the first element's offset
// size, or only a failure code. A side-change solver (_sw) writes nothing
// when it finds no usable point, except the 251 a failing tangent leaves;
// its caller then falls back to a two-point transition.
#pragma once

#include "controller/compensation/trc.h"

// Running corner between an ellipse (124, 126) and an arc (2, 3), both
// offset to side (any side but 42 counts as 41); centre2 is the second
// element's centre. 1 with code 1, or 0 with 257, 261 or 251.
u32 trc_isect_ellipse_circle(TrcGeom* first, TrcGeom* second, TrcPoint* centre2, u32 side,
                             double r, TrcResult* res);
// Side change from side: the first element on the old side, the second on
// the new one.
u32 trc_isect_ellipse_circle_sw(TrcGeom* first, TrcGeom* second, TrcPoint* centre2, u32 side,
                                double r, TrcResult* res);
// Running corner between an ellipse and a parabola (144, 146), the parabola
// being its offset copy. 1 with code 1, or 0 with 257, 262 or 251.
u32 trc_isect_ellipse_parabola(TrcGeom* first, TrcGeom* second, u32 side, double r,
                               TrcResult* res);
// Running corner between two ellipses offset to side; (tz, tx) is the first
// ellipse's travel tangent at its end. 1 with code 1, or 0 with 251, 257,
// 261 or 262.
u32 trc_isect_ellipse_ellipse(TrcGeom* first, TrcGeom* second, u32 side, double r, double tz,
                              double tx, TrcResult* res);
// Side change between two ellipses from side.
u32 trc_isect_ellipse_ellipse_sw(TrcGeom* first, TrcGeom* second, u32 side, double r,
                                 TrcResult* res);

// The parabola solvers work in one parabola's frame (u along its axis, v
// across it) and take the offset copies the callers made. Failures: F1
// (returned as 1) and F2 (2) of the quartics below; the corner solvers turn
// them into 251 and 257, the side-change solvers (_sw) return 0 and write
// nothing. A parameter that is not positive is refused before any division:
// 256 in the corner solvers, 0 in the side-change ones.
u32 trc_parabola_depressed_quartic(double A, double B, double C, double v[4]);
u32 trc_parabola_full_quartic(double a, double b, double c, double d, double v[4]);
// p1, p2: two points of the offset line in travel order; parabola_first 1
// when the corner is the parabola's end. 1 with code 1 (no offset field), or
// 0 with 251, 256, 261 (line first) or 262 (parabola first).
u32 trc_isect_parabola_line(TrcPoint p1, TrcPoint p2, TrcGeom* parabola, u8 parabola_first,
                            TrcResult* res);
// Side change: the offset line p1 -> p2 against the offset copy g; flag 0
// when g follows the line, 1 when it precedes it. 1 with code 1 and one
// point (flag 1: g's parameter in offset_radius), or 0 with nothing written
// when there is no answer.
u32 trc_isect_parabola_line_sw(TrcPoint p1, TrcPoint p2, TrcGeom* g, u8 flag, TrcResult* res);
// An arc (2, 3, offset here to side by r) and an offset parabola in travel
// order. 1 with code 1, or 0 with 251, 256 or 257.
u32 trc_isect_parabola_circle(TrcGeom* first, TrcGeom* second, u32 side, i32 r, TrcResult* res);
u32 trc_isect_parabola_circle_sw(TrcGeom* first, TrcGeom* second, u32 side, i32 r,
                                 TrcResult* res);
// Two offset parabolas in travel order. 1 with code 1, or 0 with 251, 256
// or 257.
u32 trc_isect_parabola_parabola(TrcGeom* first, TrcGeom* second, TrcResult* res);
u32 trc_isect_parabola_parabola_sw(TrcGeom* first, TrcGeom* second, TrcResult* res);
