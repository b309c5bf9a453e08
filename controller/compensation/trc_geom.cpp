// Plane geometry primitives. Differences of coordinates are taken as 32-bit
// integers where the controller does so, and every conversion of a double
// result back to a word is checked, so a degenerate input fails instead of
// producing a wrapped coordinate.
#include "controller/compensation/trc_geom.h"

#include <cmath>

#include "controller/runtime/param.h"

namespace {

// Truncation runs toward zero, so -2147483648.9 still yields the lowest i32. That is why both
// limits sit one past the range and are themselves excluded.
constexpr double I32_LOW = -2147483649.0;  // exclusive bounds for truncation
constexpr double I32_HIGH = 2147483648.0;
constexpr i32 X_RADIUS_MAX = 0x3FFFFFFF;    // doubled, still a 32-bit diameter
constexpr i32 X_RADIUS_MIN = -0x40000000;

// a - b with 32-bit wrap-around, as the controller's integer subtraction.
i32 diff32(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }

bool fits_i32(i64 v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Only shifts the value by a half; the truncation that follows finishes the rounding. 2.5 becomes
// 3.0 and then 3, -2.5 becomes -3, and 2.4 becomes 2.9 and then 2.
double round_half_away(double v) { return v >= 0.0 ? v + 0.5 : v - 0.5; }

}  // namespace

// The range test has to come before the cast, since converting an out-of-range double to an
// integer is undefined in C++. On failure *out keeps its old value.
bool trc_trunc_i32(double v, i32* out) {
  if (!(v > I32_LOW && v < I32_HIGH)) return false;  // also refuses NaN
  *out = static_cast<i32>(v);
  return true;
}

bool trc_round_i32(double v, i32* out) { return trc_trunc_i32(round_half_away(v), out); }

// For X words held as a radius: the limit is half the i32 range, so that doubling the result to a
// diameter cannot overflow. Writes *out only on success.
bool trc_trunc_x(double v, i32* out) {
  i32 x;
  if (!trc_trunc_i32(v, &x) || x > X_RADIUS_MAX || x < X_RADIUS_MIN) return false;
  *out = x;
  return true;
}

bool trc_round_x(double v, i32* out) { return trc_trunc_x(round_half_away(v), out); }

TrcPoint* trc_point_offset(TrcPoint* out, TrcPoint* p, i32 dx, i32 dz) {
  out->x = static_cast<i32>(static_cast<u32>(p->x) + static_cast<u32>(dx));
  out->z = static_cast<i32>(static_cast<u32>(p->z) + static_cast<u32>(dz));
  return out;
}

// Direction from p0 to p1 in degrees, 0 up to but not including 360, with +X at 0 and +Z at 90.
// Coincident points give TRC_ANGLE_NONE, which callers must test before using the angle. The
// arctangent only covers a half turn, so the sign of dz picks the quadrant: dx = -1, dz = 1 gives
// -45, then 135; dx = -1, dz = -1 gives 45, then 225.
double trc_vector_angle_deg(TrcPoint* p0, TrcPoint* p1) {
  if (p0->x == p1->x && p0->z == p1->z) return TRC_ANGLE_NONE;
  const i32 dz = diff32(p1->z, p0->z);
  const i32 dx = diff32(p1->x, p0->x);
  if (dz == 0) return p1->x > p0->x ? 0.0 : 180.0;
  if (dx == 0) return p1->z > p0->z ? 90.0 : 270.0;
  const double a = std::atan(static_cast<double>(dz) / static_cast<double>(dx)) / TRC_DEG;
  if (a > 0.0) return dz < 0 ? a + 180.0 : a;
  return dz > 0 ? a + 180.0 : a + 360.0;
}

double trc_sq(double v) { return v * v; }

double trc_distance(i32 x0, i32 z0, i32 x1, i32 z1) {
  const double dx = diff32(x0, x1);
  const double dz = diff32(z0, z1);
  return std::sqrt(dx * dx + dz * dz);
}

// The centre is start plus (i, k). A positive result means at most a half turn (or a full circle),
// a negative one more than a half turn, and 0 that no radius could be given. Start (0, 0), end
// (10, 0), centre (5, 5) has chord angle 0 and centre angle 45: code 2 yields 7, code 3 yields -7.
i32 trc_arc_signed_radius(TrcGeom* arc) {
  TrcPoint* s = arc->start;
  TrcPoint* e = arc->end;
  const i64 cx = static_cast<i64>(s->x) + arc->i;
  const i64 cz = static_cast<i64>(s->z) + arc->k;
  if (!fits_i32(cx) || !fits_i32(cz)) return 0;
  TrcPoint c{static_cast<i32>(cx), static_cast<i32>(cz), 0, 0};
  const double r = std::sqrt(trc_sq(arc->i) + trc_sq(arc->k));

  i32 out = 0;
  const double a0 = trc_vector_angle_deg(s, e);
  if (a0 == TRC_ANGLE_NONE) return trc_trunc_i32(r, &out) ? out : 0;  // full circle
  const double a1 = trc_vector_angle_deg(s, &c);
  if (a1 == TRC_ANGLE_NONE) return 0;

  const double r_end = trc_distance(e->x, e->z, c.x, c.z);
  if (std::fabs(r - r_end) > 10.0 * g_word_params[139]) return 0;
  // With the centre on the chord itself neither side applies, so the radius stays positive
  // whatever the direction.
  if (std::fabs(a0 - a1) < 1e-5) return trc_trunc_i32(r, &out) ? out : 0;  // half circle

  // Is the centre on the side of increasing angle from the chord?
  const bool left = a0 > 90.0 ? (a0 < a1 || a1 + 270.0 < a0)
                              : (a1 >= a0 && a0 + 270.0 >= a1);
  const bool clockwise = arc->kind == 2 || arc->kind == 7;
  // The 270 degree terms above handle the wrap past 360: chord angle 315 and centre angle 0 still
  // count as 45 degrees further on. Code 2 runs with increasing angle here, so a centre on that
  // side means the short arc.
  const double signed_r = (left == clockwise) ? r : -r;
  return trc_trunc_i32(signed_r, &out) ? out : 0;
}

// Writes the centre only together with TRC_CENTRE_OK; every other status leaves it as it was. A
// positive r asks for the short arc and a negative r for the long one.
TrcPoint* trc_arc_center_from_radius(TrcPoint* centre, TrcPoint* start, TrcPoint* end, i32 r,
                                     u32 kind, u8* status) {
  if (r == 0) {
    *status = TRC_CENTRE_ZERO_R;
    return centre;
  }
  const double abs_r = std::fabs(static_cast<double>(r));
  const double len = trc_distance(end->x, end->z, start->x, start->z);
  const double d = len - 2.0 * abs_r;
  if (d > 20.0) {
    *status = TRC_CENTRE_TOO_FAR;
    return centre;
  }
  if (d >= 1e-6) {
    // A chord slightly longer than the diameter: the midpoint. The sums are
    // taken in 64 bits so that far coordinates do not wrap.
    centre->x = static_cast<i32>((static_cast<i64>(start->x) + end->x) / 2);
    centre->z = static_cast<i32>((static_cast<i64>(start->z) + end->z) / 2);
    *status = TRC_CENTRE_OK;
    return centre;
  }
  if (len < 1e-6) {
    *status = TRC_CENTRE_SAME_END;
    return centre;
  }
  // Distance from the chord's midpoint to the centre: r = 5 and a chord of 6 give 4. The clamp at
  // zero keeps a chord longer than the diameter by less than 1e-6 from producing a NaN.
  const double h = std::sqrt(std::fmax(trc_sq(r) - len * len / 4.0, 0.0));
  const double theta = trc_vector_angle_deg(start, end) * TRC_DEG;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const bool ccw = kind == 3 || kind == 8;
  // Reversing the direction or the sign of r each moves the centre across the chord. From (0, 0)
  // to (6, 0) with r = 5, code 2 gives (3, 4) and code 3 gives (3, -4); r = -5 swaps them.
  const bool plus = (ccw && r > 0) || (!ccw && r < 0);
  const double dx = plus ? c * len / 2.0 + h * s : c * len / 2.0 - h * s;
  const double dz = plus ? s * len / 2.0 - h * c : s * len / 2.0 + h * c;
  i32 ix = 0;
  i32 iz = 0;
  if (!trc_round_i32(dx, &ix) || !trc_round_i32(dz, &iz)) {
    *status = TRC_CENTRE_RANGE;
    return centre;
  }
  const i64 cx = static_cast<i64>(start->x) + ix;
  const i64 cz = static_cast<i64>(start->z) + iz;
  if (!fits_i32(cx) || !fits_i32(cz)) {
    *status = TRC_CENTRE_RANGE;
    return centre;
  }
  centre->x = static_cast<i32>(cx);
  centre->z = static_cast<i32>(cz);
  *status = TRC_CENTRE_OK;
  return centre;
}

// Cramer's rule for a*x + b*z = c and d*x + e*z = f, truncated toward zero. 2x + z = 7 with x + z
// = 4 gives x = 3, z = 1. Both results are checked before either is stored, so a return of 0
// leaves x and z untouched.
u32 trc_solve_2x2(double a, double b, double c, double d, double e, double f, i32* x, i32* z) {
  const double det = a * e - d * b;
  if (std::fabs(det) <= 1e-6) return 0;
  i32 ix = 0;
  i32 iz = 0;
  if (!trc_trunc_i32((c * e - f * b) / det, &ix) ||
      !trc_trunc_i32((c * d - f * a) / (b * d - a * e), &iz))
    return 0;
  *x = ix;
  *z = iz;
  return 1;
}

// Exact test: coordinate differences need 33 bits, so their products can exceed 64 bits and are
// formed in 128. Coincident points count as collinear.
u32 trc_not_collinear(TrcPoint* p0, TrcPoint* p1, TrcPoint* p2) {
  using i128 = __int128;
  const i64 dz1 = static_cast<i64>(p1->z) - p0->z;
  const i64 dx2 = static_cast<i64>(p2->x) - p0->x;
  const i64 dx1 = static_cast<i64>(p1->x) - p0->x;
  const i64 dz2 = static_cast<i64>(p2->z) - p0->z;
  const i128 v = static_cast<i128>(dz1) * dx2 - static_cast<i128>(dx1) * dz2;
  return v != 0 ? 1 : 0;
}

// Result in radians from 0 to two pi. The clamp matters because acos of a value just past 1 is
// NaN. Cosine 0 with sine -1 gives three halves of pi.
double trc_angle_from_cos_sin(double cs, double sn) {
  cs = std::fmin(std::fmax(cs, -1.0), 1.0);
  sn = std::fmin(std::fmax(sn, -1.0), 1.0);
  return sn >= 0.0 ? std::acos(cs) : TRC_TWO_PI - std::acos(cs);
}

// The sign of the cross product gives the arc code: (0, 0), (10, 0), (10, 10) yields -100 and so
// code 2. Collinear points return 0 and leave *code unset.
u32 trc_turn_code(TrcPoint* p0, TrcPoint* p1, TrcPoint* p2, u8* code) {
  const double dz1 = static_cast<double>(static_cast<i64>(p1->z) - p0->z);
  const double dx2 = static_cast<double>(static_cast<i64>(p2->x) - p0->x);
  const double dx1 = static_cast<double>(static_cast<i64>(p1->x) - p0->x);
  const double dz2 = static_cast<double>(static_cast<i64>(p2->z) - p0->z);
  const double v = dz1 * dx2 - dx1 * dz2;
  if (v == 0.0) return 0;
  *code = v < 0.0 ? 2 : 3;
  return 1;
}

// Tells whether p's angle lies within the arc, ends included. The kind must already be 2 or 3,
// because any other code returns 0. If start and end share an angle, only that angle counts as on
// the arc, not the whole circle.
u32 trc_on_arc_span(TrcPoint p, CornerArc arc, i8 which, u8* flags) {
  // Each point by its own distance from the centre, not by the radius
  // word: a point a unit off the circle near 0 or pi would have a cosine
  // past 1, clamped onto the axis hundreds of units along from where it is.
  const double r = std::fabs(arc.radius);
  auto angle_of = [&](const TrcPoint& q) {
    const double dx = static_cast<double>(q.x) - arc.centre.x;
    const double dz = static_cast<double>(q.z) - arc.centre.z;
    double d = std::sqrt(dx * dx + dz * dz);
    // A point exactly on the centre has no direction; dividing by the radius instead avoids 0/0.
    if (d == 0.0) d = r;
    return trc_angle_from_cos_sin(dx / d, dz / d);
  };
  double ta = angle_of(arc.start);
  double tb = angle_of(arc.end);
  double tp = angle_of(p);
  u32 on = 0;
  // Code 3 runs with falling angle. If the start angle is below the end angle the arc crosses
  // zero, so the far part is lowered by a turn. From 30 to 330 degrees, a point at 350 becomes -10
  // and the end -30, which puts the point on the arc.
  if (arc.kind == 3) {
    if (ta < tb) {
      if (tp >= tb) tp -= TRC_TWO_PI;
      tb -= TRC_TWO_PI;
    }
    on = (tb <= tp && tp <= ta) ? 1 : 0;
  } else if (arc.kind == 2) {
    if (ta > tb) {
      if (tp >= ta) tp -= TRC_TWO_PI;
      ta -= TRC_TWO_PI;
    }
    on = (ta <= tp && tp <= tb) ? 1 : 0;
  }
  // Bit 0 or 1 records whether p is less than a half turn from the start or the end, using the
  // unwound angles. Other values of which leave the flags alone.
  if (which == 0 || which == 1) {
    const double gap = std::fabs((which == 0 ? ta : tb) - tp);
    const u8 bit = static_cast<u8>(1u << which);
    *flags = gap < TRC_PI ? static_cast<u8>(*flags | bit) : static_cast<u8>(*flags & ~bit);
  }
  return on;
}

namespace {

// The old-side offset of e along the unit tangent (tz, tx): the G41 normal
// is (tz, -tx), the G42 normal (-tz, tx), both as (X, Z).
bool side_offset(const TrcPoint* e, u32 side, double r, double tz, double tx, TrcPoint* out) {
  const double sign = side == TRC_SIDE_G41 ? 1.0 : -1.0;
  return trc_trunc_x(e->x + r * sign * tz, &out->x) &&
         trc_trunc_i32(e->z - r * sign * tx, &out->z);
}

// Offset radius on the side: G42 grows a G03 circle and shrinks a G02 one;
// G41 the other way round.
bool side_radius(double radius, u32 kind, u32 side, double r, i32* out) {
  const bool grows = (side == TRC_SIDE_G42) == (kind == 3);
  return trc_trunc_i32(grows ? radius + r : radius - r, out);
}

}  // namespace

u32 trc_arc_end_offset(double radius, TrcGeom* arc, u32 side, double r, double tz, double tx,
                       TrcResult* result) {
  if (side != TRC_SIDE_G41 && side != TRC_SIDE_G42) {
    result->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  TrcPoint p{};
  i32 radius_out = 0;
  // side_offset may store X before Z fails, so the point goes to a local and reaches the result
  // only once everything fits.
  if (!side_offset(arc->end, side, r, tz, tx, &p) ||
      !side_radius(radius, arc->kind, side, r, &radius_out)) {
    result->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  result->pts[0].x = p.x;
  result->pts[0].z = p.z;
  result->offset_radius = radius_out;
  result->code = 1;
  return 1;
}

u32 trc_switch_same_circle(double radius, TrcGeom* arc1, TrcGeom* arc2, u32 side, double r,
                           double tz, double tx, TrcResult* result) {
  if (side != TRC_SIDE_G41 && side != TRC_SIDE_G42) {
    result->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  TrcPoint p{};
  i32 radius_out = 0;
  if (!side_radius(radius, arc1->kind, side, r, &radius_out) ||
      !side_offset(arc1->end, side, r, tz, tx, &p)) {
    result->code = TRC_ERR_DEGENERATE;
    return 0;
  }
  // With the same direction the new side lies across the circle and needs a second point: end X
  // 100 and offset X 105 give 95. When the direction reverses as well, both changes cancel and one
  // point serves both elements.
  if (arc1->kind == arc2->kind) {
    // The same point mirrored through the end: the other side's offset.
    const i64 qx = 2 * static_cast<i64>(arc1->end->x) - p.x;
    const i64 qz = 2 * static_cast<i64>(arc1->end->z) - p.z;
    if (qx > X_RADIUS_MAX || qx < X_RADIUS_MIN || !fits_i32(qz)) {
      result->code = TRC_ERR_DEGENERATE;
      return 0;
    }
    result->pts[1].x = static_cast<i32>(qx);
    result->pts[1].z = static_cast<i32>(qz);
    result->code = 2;
  } else {
    result->code = 1;
  }
  result->offset_radius = radius_out;
  result->pts[0].x = p.x;
  result->pts[0].z = p.z;
  return 1;
}

// Diameter words to radii. Division drops the odd unit toward zero (5 gives 2, -5 gives -2), so
// doubling later does not restore it.
void nc_halve3(i32* a, i32* b, i32* c) {
  *a /= 2;
  *b /= 2;
  *c /= 2;
}

u8 nc_arc_code_2_3(u8 code) {
  if (code == 7) return 2;
  if (code == 8) return 3;
  return code;
}

namespace {

constexpr f64 TRC_CONIC_EPS = 1e-5;     // the conic handlers' tolerance
constexpr i32 TRC_HALF_TURN = 180000;   // 0.001 degree

}  // namespace

void trc_sin_cos(i32 angle, f64* s, f64* c) {
  const f64 rad = static_cast<f64>(angle) / 1000.0 * TRC_DEG;
  *s = std::sin(rad);
  *c = std::cos(rad);
}

// Finds the vertex of the parabola with parameter p and axis angle in 0.001 degree that passes
// through both points. The X inputs are diameters, but *vx comes back as a radius. Returns 0, with
// the outputs untouched, when no single vertex exists or it does not fit.
u8 nc_conic_helper(const TrcPoint* start, const TrcPoint* end, i32* vx, i32* vz, i32 p,
                   i32 angle) {
  if (p == 0) return 0;
  const f64 x0 = start->x / 2;
  const f64 x1 = end->x / 2;
  const f64 z0 = start->z;
  const f64 z1 = end->z;
  f64 rx = 0.0;
  f64 rz = 0.0;
  // Axis along Z: the general formula divides by the cosine, so these angles are solved directly.
  // For 90000, p = 10 and radius points (0, 0) and (20, 20), rx = 10 - 10 = 0 and rz = 0.
  if (angle == 90000 || angle == 270000) {
    const f64 pp = angle == 90000 ? p : -static_cast<f64>(p);
    if (x0 == x1) return 0;
    rx = (x0 + x1) / 2.0 - (z0 - z1) * pp / (x0 - x1);
    rz = z0 - (x0 - rx) * (x0 - rx) / (2.0 * pp);
  } else {
    f64 s = 0.0;
    f64 c = 1.0;
    // Exact sine and cosine for 0 and 180 degrees, without the small residue that sin(pi) leaves.
    if (angle == TRC_HALF_TURN) {
      c = -1.0;
    } else if (angle != 0) {
      trc_sin_cos(angle, &s, &c);
    }
    // A chord parallel to the axis cannot meet the parabola twice. Equal X values skip this slope
    // test to avoid dividing by zero; w below, the chord's extent across the axis, catches
    // coincident points.
    if (x0 != x1 && std::fabs(s / c - (z0 - z1) / (x0 - x1)) < TRC_CONIC_EPS) return 0;
    const f64 mx = (x0 + x1) / 2.0;
    const f64 mz = (z0 + z1) / 2.0;
    const f64 dx = x0 - x1;
    const f64 dz = z0 - z1;
    const f64 w = dx * s - dz * c;
    if (w == 0.0 || c == 0.0) return 0;
    const f64 pf = p;
    rx = pf * s * s / (2.0 * c) + mx - (pf * dx * dx / (2.0 * w * w * c) + w * w * c / (8.0 * pf));
    // Uses the unrounded rx, so it must follow the line above and precede the rounding.
    rz = (dx * c + dz * s) * pf / (w * c) + mz + (rx - mx) * s / c;
  }
  i32 ox = 0;
  i32 oz = 0;
  if (!trc_round_i32(rx, &ox) || !trc_round_i32(rz, &oz)) return 0;
  *vx = ox;
  *vz = oz;
  return 1;
}
