// Ellipse and parabola services of compensation: frames, tangents, radii of
// curvature, offset points and offset curves, and the parabola start-up and
// cancel corners. Pure computations on their arguments.
//
// Directions pass as (Z, X) pairs, Z first. An ellipse's offset curve is
// modelled by the offset ellipse (both semi-axes grown or shrunk by r); a
// parabola's by the parabola on the same axis line through the offset ends.
#pragma once

#include "controller/compensation/trc.h"

// Ellipse (kinds 124, 126): centre = start + (i, k), rotation r_or_angle,
// semi-axes a_or_p (along own v) and b (along own u).

// Cosine and sine of the ellipse rotation; |cos| < 1e-5 gives (0, 1).
void trc_ellipse_frame(i32 angle, double* c, double* s);
// Unit travel tangent at the point P with (x, z) = C - P. 0 with 251 for a
// point at the centre.
u32 trc_ellipse_tangent(TrcGeom* g, double x, double z, double* tz, double* tx,
                        TrcResult* result);
double trc_ellipse_curvature(TrcPoint p, TrcGeom* g);
// Angle from the first radius vector to the second in the turning sense of
// code 124; TRC_ANGLE_NONE for a vector shorter than 1e-5.
double trc_angle_at_center(double x1, double z1, double x2, double z2, TrcPoint centre);
double trc_ellipse_residual(double x, double z, double cx, double cz, double a2, double b2,
                            double sn, double cs);
double trc_circle_residual(double x, double z, TrcPoint centre, double radius);
// Completes the roots along one axis of x^2/d2 + y^2/k^2 = 1 into four
// candidate points; sets *no_point (and writes nothing) when both miss.
void trc_ellipse_root_points(double* root1, double* root2, double d2, double k, double* y1,
                             double* y2, double* y3, double* y4, double* x3, double* x4,
                             u32* no_point);
u32 trc_ellipse_offset_start(TrcGeom* g, double r, u32 side, double d1, double d2,
                             TrcResult* result);
u32 trc_ellipse_offset_end(TrcGeom* g, double r, u32 side, double d1, double d2,
                           TrcResult* result);
u32 trc_arc_ellipse_join(TrcGeom* arc, TrcGeom* ellipse, u32 side, double r, double tz,
                         double tx, TrcResult* result);
u32 trc_arc_ellipse_join_sw(TrcGeom* arc, TrcGeom* ellipse, u32 side, double r, double tz,
                            double tx, TrcResult* result);
u32 trc_ellipse_end_offset(TrcGeom* ellipse, u32 side, double r, double tz, double tx,
                           TrcResult* result);

// Parabola (kinds 144, 146): vertex = start + (i, k), axis angle r_or_angle,
// parameter a_or_p; u = v^2 / (2p) in the frame of the vertex.

// Axis cosine and sine; the four axis directions are exact.
void trc_parabola_frame(i32 angle, double* c, double* s);
void trc_parabola_tangent(TrcPoint p, TrcGeom* g, double* out_z, double* out_x);
double trc_parabola_curvature(TrcPoint p, TrcGeom* g);
// Rewrites the working copy g into its offset parabola; 0, or 251, 253 or
// 256 with g unchanged.
u16 trc_parabola_offset_curve(TrcGeom* g, u32 side, i32 r);
u32 trc_first_parabola_inner(TrcGeom* g, double r, u32 side, double tz, double tx,
                             TrcResult* result);
u32 trc_cancel_parabola_inner(TrcGeom* g, double r, u32 side, double tz, double tx,
                              TrcResult* result);
