// Plane geometry shared by compensation, the arc block handlers and the
// programmed chamfer and rounding. Pure functions: no state, no alarms;
// failures go back to the caller.
//
// Points are (X, Z) with X as a radius value. Direction angles are degrees
// from +X toward +Z in [0, 360); TRC_ANGLE_NONE for a null vector. Arc kinds
// 2 and 7 run clockwise seen with Z to the right and X upward (toward
// increasing angles), 3 and 8 counterclockwise.
#pragma once

#include "controller/compensation/trc.h"
#include "controller/runtime/fw_types.h"

// The angle routines use these rather than the correctly rounded values, so
// that results match the controller's to the last digit.
constexpr double TRC_PI = 3.1415926;
constexpr double TRC_TWO_PI = 6.2831852;
constexpr double TRC_DEG = 0.017453293;  // one degree in radians

// An arc as the chamfer and rounding hand it over.
struct CornerArc {
  TrcPoint centre;
  TrcPoint start;
  TrcPoint end;
  double radius;  // the radius word; its magnitude is the radius
  u32 kind;       // 2 or 3
};

// Status of trc_arc_center_from_radius.
constexpr u8 TRC_CENTRE_OK = 0;
constexpr u8 TRC_CENTRE_ZERO_R = 1;     // R = 0
constexpr u8 TRC_CENTRE_TOO_FAR = 2;    // chord longer than the diameter by more than 20
constexpr u8 TRC_CENTRE_SAME_END = 3;   // start and end coincide
constexpr u8 TRC_CENTRE_RANGE = 4;      // the centre lies outside the 32-bit range

// Checked conversions of geometry results to 32-bit words. Each refuses NaN,
// infinities and values outside 32 bits (returns false, *out unchanged); the
// X forms also refuse a radius value whose diameter would not fit, because
// the emitter doubles it.
bool trc_trunc_i32(double v, i32* out);
bool trc_round_i32(double v, i32* out);
bool trc_trunc_x(double v, i32* out);
bool trc_round_x(double v, i32* out);

// out = (p.X + dx, p.Z + dz); out's y and spare are not set.
TrcPoint* trc_point_offset(TrcPoint* out, TrcPoint* p, i32 dx, i32 dz);
double trc_vector_angle_deg(TrcPoint* p0, TrcPoint* p1);
double trc_sq(double v);
// Distance with the differences taken as 32-bit integers.
double trc_distance(i32 x0, i32 z0, i32 x1, i32 z1);
// Signed radius of an arc given by its centre offsets: positive up to a half
// circle (and for full circles), negative beyond; 0 when I = K = 0 or the
// start and end radii differ by more than 10 x word parameter 139.
i32 trc_arc_signed_radius(TrcGeom* arc);
// Centre of the arc from start to end with radius word R (negative for the
// longer arc); status TRC_CENTRE_OK or the reason there is none.
TrcPoint* trc_arc_center_from_radius(TrcPoint* centre, TrcPoint* start, TrcPoint* end, i32 r,
                                     u32 kind, u8* status);
// a x + b z = c, d x + e z = f; 0 (x, z untouched) when singular.
u32 trc_solve_2x2(double a, double b, double c, double d, double e, double f, i32* x, i32* z);
u32 trc_not_collinear(TrcPoint* p0, TrcPoint* p1, TrcPoint* p2);
// Angle in radians in [0, TRC_TWO_PI] of a cosine and sine pair.
double trc_angle_from_cos_sin(double cs, double sn);
// 0 when collinear; else 1 with code the kind (2 or 3) of the arc through
// p0, p1, p2 in that order.
u32 trc_turn_code(TrcPoint* p0, TrcPoint* p1, TrcPoint* p2, u8* code);
// 1 when P (on the arc's circle) lies on the arc from its start to its end,
// each point's angle taken from its own distance to the centre. which = 0
// or 1 sets bit 0 or 1 of flags when P is within a half turn of the start or
// the end.
u32 trc_on_arc_span(TrcPoint p, CornerArc arc, i8 which, u8* flags);
// Offset point of an arc's end (unit tangent (tz, tx) there) and the offset
// radius, into pts[0] and offset_radius with code 1.
u32 trc_arc_end_offset(double radius, TrcGeom* arc, u32 side, double r, double tz, double tx,
                       TrcResult* result);
// Side change between two arcs of one circle; side is the old side.
u32 trc_switch_same_circle(double radius, TrcGeom* arc1, TrcGeom* arc2, u32 side, double r,
                           double tz, double tx, TrcResult* result);

// ---- helpers of the NC's position words and conic blocks
// Halves three values toward zero (X diameter to radius).
void nc_halve3(i32* a, i32* b, i32* c);
// 7 -> 2, 8 -> 3, any other code unchanged.
u8 nc_arc_code_2_3(u8 code);
// Sine and cosine of an angle in 0.001 degree, as the conic handlers take them.
void trc_sin_cos(i32 angle, f64* s, f64* c);
// Vertex (X as a radius value, Z) of the parabola with parameter p whose axis
// points along angle (0.001 degree), through start and end (X diameters).
// 0 (outputs unchanged) when there is none, else 1.
u8 nc_conic_helper(const TrcPoint* start, const TrcPoint* end, i32* vx, i32* vz, i32 p,
                   i32 angle);
