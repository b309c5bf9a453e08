// Programmed chamfer between a line and an arc (and, travelled backwards, an
// arc and a line). The chamfer runs from Q1 on the line to Q2 on the arc so
// that the arc's tangent at Q2 meets the line at equal distances from both:
// Q2 is found by bisection on its angle about the arc's centre.
#include <cmath>

#include "controller/compensation/trc_chamfer.h"

namespace {

struct V {
  double x;
  double z;
};

double len(V a, V b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Direction of from -> to in radians in [0, 2 pi'), from the arc tangent of
// the slope with its quadrant rules.
double direction(V from, V to) {
  const double dx = to.x - from.x;
  const double dz = to.z - from.z;
  if (dx == 0.0) return dz < 0.0 ? 3.0 * TRC_PI / 2.0 : TRC_PI / 2.0;
  const double a = std::atan(dz / dx);
  if (a > 0.0) return dz < 0.0 ? a + TRC_PI : a;
  if (a < 0.0) return dz > 0.0 ? a + TRC_PI : a + TRC_TWO_PI;
  return dx < 0.0 ? TRC_PI : 0.0;
}

// One trial of the bisection: the point Pt at angle theta on the circle, the
// crossing Q of the line with the tangent there, and the chord error g. All
// points relative to the centre.
struct Trial {
  V p0, s;        // line start and corner
  double radius;  // R
  int which;      // the case, 1-4
  V pt{}, q{};
  double a = 0.0, b = 0.0, d = 0.0, g = 0.0;
  bool have_q = false;

  // false when the line runs parallel to the tangent (no crossing); Q then
  // keeps the previous trial's value.
  bool at(double theta, double size) {
    pt = {std::trunc(radius * std::cos(theta)), std::trunc(radius * std::sin(theta))};
    d = len(pt, p0);
    i32 qx = 0;
    i32 qz = 0;
    const bool crossed = trc_solve_2x2(s.z - p0.z, p0.x - s.x, p0.x * s.z - p0.z * s.x, pt.x, pt.z,
                                       radius * radius, &qx, &qz) != 0;
    if (crossed) {
      q = {static_cast<double>(qx), static_cast<double>(qz)};
      have_q = true;
    }
    a = len(q, pt);
    b = len(p0, q);
    const double l = len(p0, s);
    const double e = len(q, s);
    double ca;
    if (which <= 2 && e - l > 1e-6) {
      ca = (d * d + b * b - a * a) / (2.0 * d * b);
    } else if (which <= 2 && std::fabs(l - e) <= 1e-6) {
      ca = std::cos(direction(s, p0) - direction(p0, pt));
    } else {
      ca = (a * a + b * b - d * d) / (2.0 * a * b);
    }
    g = a * std::sqrt(2.0 - 2.0 * ca) - size;
    return crossed;
  }
};

}  // namespace

u32 trc_chamfer_line_arc(TrcPoint* p0_in, CornerArc* arc, f64 size, TrcPoint* q1, TrcPoint* q2,
                         u8* flags) {
  const TrcPoint& s_in = arc->start;
  // A line without length has no direction: no chamfer.
  if (p0_in->x == s_in.x && p0_in->z == s_in.z) return 0;
  const double radius = std::fabs(arc->radius);
  if (!(radius > 0.0) || !(size > 0.0)) return 0;
  const double cx = arc->centre.x;
  const double cz = arc->centre.z;
  const V p0{p0_in->x - cx, p0_in->z - cz};
  const V s{s_in.x - cx, s_in.z - cz};
  const double phi = direction(p0, s);

  // The case from the turn into the arc's tangent at S, exact on the words.
  const i64 ux = static_cast<i64>(s_in.x) - p0_in->x;
  const i64 uz = static_cast<i64>(s_in.z) - p0_in->z;
  i64 tx = static_cast<i64>(s_in.z) - arc->centre.z;
  i64 tz = -(static_cast<i64>(s_in.x) - arc->centre.x);
  const bool g03 = arc->kind == 3;
  if (!g03) tx = -tx, tz = -tz;
  const __int128 w = static_cast<__int128>(uz) * tx - static_cast<__int128>(ux) * tz;
  int which;
  if (w < 0) {
    which = g03 ? 1 : 3;
  } else if (w > 0) {
    which = g03 ? 4 : 2;
  } else if (static_cast<__int128>(ux) * tx < 0 || static_cast<__int128>(uz) * tz < 0) {
    which = g03 ? 1 : 2;
  } else {
    which = g03 ? 4 : 3;
  }

  // The far end of the bracket, just past the point whose tangent runs
  // parallel to the line.
  constexpr double kWide = 17.0 * TRC_PI / 32.0;
  constexpr double kNarrow = 15.0 * TRC_PI / 32.0;
  static constexpr double kStep[5] = {0.0, kWide, -kWide, kNarrow, -kNarrow};
  double theta0 = phi + kStep[which];
  if (theta0 > TRC_TWO_PI) {
    theta0 -= TRC_TWO_PI;
  } else if (theta0 < 0.0) {
    theta0 += TRC_TWO_PI;
  }
  // From the unit radius vector: the radius word may differ from the
  // distance by a few units.
  const double sl = std::hypot(s.x, s.z);
  double theta_s = trc_angle_from_cos_sin(s.x / sl, s.z / sl);
  if (!g03) {
    if (theta_s > theta0) theta0 += TRC_TWO_PI;
  } else if (theta_s < theta0) {
    theta_s += TRC_TWO_PI;
  }

  // The first trial, at the far end, must bracket the chamfer.
  Trial t{p0, s, radius, which};
  const bool crossed = t.at(theta0, size);
  if (t.d < size || !crossed || t.a <= size / 2.0 || t.g < 0.0) return 0;
  while (std::fabs(t.g) > 1e-6) {
    const double mid = (theta_s + theta0) / 2.0;
    t.at(mid, size);
    if (t.g > 0.0) {
      theta0 = mid;
    } else if (t.g < 0.0) {
      theta_s = mid;
    }
    if (std::fabs(theta_s - theta0) < 1e-6) break;
  }
  if (!(std::fabs(t.g) <= 10.0)) return 0;

  const double f = t.a / t.b;
  i32 x1, z1, x2, z2;
  if (!trc_trunc_x(cx + t.q.x - (t.q.x - p0.x) * f, &x1) ||
      !trc_trunc_i32(cz + t.q.z - (t.q.z - p0.z) * f, &z1) || !trc_trunc_x(cx + t.pt.x, &x2) ||
      !trc_trunc_i32(cz + t.pt.z, &z2))
    return 0;
  // Q1 before the line's start; Q2 at the arc's end.
  const double l = len(p0, s);
  if (std::hypot(static_cast<double>(x1) - s_in.x, static_cast<double>(z1) - s_in.z) > l) return 0;
  if (std::fabs(static_cast<double>(x2) - arc->end.x) <= 10.0 &&
      std::fabs(static_cast<double>(z2) - arc->end.z) <= 10.0)
    return 0;
  // g is the chord only where the apex cosine is taken at Q. Where it is
  // taken at P0 (the tangent meeting the line behind P0), a g near zero can
  // leave a chamfer of any length, even with Q1 past the corner: fail unless
  // the chamfer is as long as g allows, plus Q1's truncation.
  if (!(std::fabs(std::hypot(static_cast<double>(x1) - x2, static_cast<double>(z1) - z2) - size) <=
        10.0 + M_SQRT2))
    return 0;
  q1->x = x1;
  q1->z = z1;
  q2->x = x2;
  q2->z = z2;
  TrcPoint on{x2, z2, 0, 0};
  return trc_on_arc_span(on, *arc, 1, flags);
}

u32 trc_chamfer_arc_line(CornerArc* arc, TrcPoint* line_end, f64 size, TrcPoint* q1, TrcPoint* q2,
                         u8* flags) {
  // A line without length has no direction: no chamfer.
  if (line_end->x == arc->end.x && line_end->z == arc->end.z) return 0;
  CornerArc back = *arc;
  back.start = arc->end;
  back.end = arc->start;
  back.kind = arc->kind == 2 ? 3 : 2;
  return trc_chamfer_line_arc(line_end, &back, size, q2, q1, flags);
}
