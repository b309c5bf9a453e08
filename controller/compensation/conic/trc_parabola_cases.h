// The point kernels of the running corners after a parabola. Internal to
// the compensation library.
//
// All are based at the end E of the parabola g before the corner; a arrives
// there (the parabola's tangent), b leaves it; vectors are unit (X, Z).
// Points are truncated toward zero. pp is the parameter of g's offset copy,
// written into offset_radius where the kernel names it. Each returns 1 with
// the points, or 0 with 251 for a side other than 41 and 42 or a point that
// does not fit a word (the ellipse forms: the code of the ellipse's offset
// start).
#pragma once

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_kernels.h"

// E + r·n(a), the miter point; the line's own offset passes the last one.
u32 trc_corner_parabola_line_outer(i32 pp, u32 side, TrcGeom* g, double r, TrcVec a, TrcVec b,
                                   double cs, TrcResult* result);
// E + r·n(a), the extension point, the run-in point.
u32 trc_corner_parabola_line_sharp(i32 pp, u32 side, TrcGeom* g, double r, TrcVec a, TrcVec b,
                                   TrcResult* result);
// E + r·n(a), the miter point, E + r·n(b); offset_radius left as it was.
u32 trc_corner_parabola_arc_outer(u32 side, TrcGeom* g, double r, TrcVec a, TrcVec b, double cs,
                                  TrcResult* result);
// E + r·n(a), the extension point, the run-in point, E + r·n(b);
// offset_radius left as it was.
u32 trc_corner_parabola_arc_sharp(u32 side, TrcGeom* g, double r, TrcVec a, TrcVec b,
                                  TrcResult* result);
u32 trc_corner_parabola_parabola_outer(i32 pp, u32 side, TrcGeom* g, double r, TrcVec a, TrcVec b,
                                       double cs, TrcResult* result);
u32 trc_corner_parabola_parabola_sharp(i32 pp, u32 side, TrcGeom* g, double r, TrcVec a, TrcVec b,
                                       TrcResult* result);
// E + r·n(a), the miter point, the ellipse's offset start (b its start
// tangent).
u32 trc_corner_parabola_ellipse_outer(i32 pp, u32 side, TrcGeom* g, TrcGeom* ell, double r,
                                      TrcVec a, TrcVec b, double cs, TrcResult* result);
// E + r·n(a), the extension point, the run-in point, the ellipse's offset
// start.
u32 trc_corner_parabola_ellipse_sharp(i32 pp, u32 side, TrcGeom* g, TrcGeom* ell, double r,
                                      TrcVec a, TrcVec b, TrcResult* result);
