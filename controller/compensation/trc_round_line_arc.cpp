// Programmed rounding between a line and an arc (and, travelled backwards,
// an arc and a line): the rounding circle touches the line and the arc's
// circle, outside it or inside it.
#include <cmath>

#include "controller/compensation/trc_chamfer.h"

namespace {

struct V {
  double x;
  double z;
};

bool near10(double ax, double az, const TrcPoint& b) {
  return std::fabs(ax - b.x) <= 10.0 && std::fabs(az - b.z) <= 10.0;
}

}  // namespace

u32 trc_round_line_arc(TrcPoint* p0, CornerArc* arc, f64 rr, TrcPoint* q1, TrcPoint* q2, u8* code,
                       u8* flags) {
  const TrcPoint& s = arc->start;
  // A line without length has no direction: no rounding.
  if (p0->x == s.x && p0->z == s.z) return 0;
  const double radius = std::fabs(arc->radius);
  if (!(radius > 0.0) || !(rr > 0.0)) return 0;
  // The turn from the line into the arc's tangent at S, exact on the words.
  const i64 ux_i = static_cast<i64>(s.x) - p0->x;
  const i64 uz_i = static_cast<i64>(s.z) - p0->z;
  i64 tx_i = static_cast<i64>(s.z) - arc->centre.z;
  i64 tz_i = -(static_cast<i64>(s.x) - arc->centre.x);
  if (arc->kind == 2) tx_i = -tx_i, tz_i = -tz_i;
  const __int128 w = static_cast<__int128>(uz_i) * tx_i - static_cast<__int128>(ux_i) * tz_i;
  const double ul = std::hypot(static_cast<double>(ux_i), static_cast<double>(uz_i));
  const double ux = ux_i / ul, uz = uz_i / ul;
  const bool g03 = arc->kind == 3;
  int which;  // the case
  bool left;  // n = Rr*(-uz, ux) (code 2) or Rr*(uz, -ux) (code 3)
  if (w < 0) {
    which = g03 ? 1 : 3;
    left = true;
  } else if (w > 0) {
    which = g03 ? 4 : 2;
    left = false;
  } else if (static_cast<__int128>(ux_i) * tx_i < 0 || static_cast<__int128>(uz_i) * tz_i < 0) {
    // Reversing onto the arc.
    which = g03 ? 1 : 2;
    left = g03;
  } else {
    // The line runs on tangentially: no rounding arc.
    *q1 = s;
    *q2 = s;
    *code = 1;
    return 1;
  }
  const bool internal = which >= 3;
  if (internal && !(rr < radius)) return 0;
  const V n = left ? V{std::trunc(rr * -uz), std::trunc(rr * ux)}
                   : V{std::trunc(rr * uz), std::trunc(rr * -ux)};
  const double rho = internal ? radius - rr : radius + rr;
  const V c{static_cast<double>(static_cast<i64>(arc->centre.x) - p0->x),
            static_cast<double>(static_cast<i64>(arc->centre.z) - p0->z)};
  // The rounding centre lies on the line through n along u and on the circle
  // of rho about C: two roots.
  V plus, minus;
  if (ux_i == 0) {
    const double x = n.x;
    const double b = -2.0 * c.z;
    const double k = (x - c.x) * (x - c.x) + c.z * c.z - rho * rho;
    const double disc = b * b - 4.0 * k;
    if (disc < 0.0) return 0;
    plus = {x, (-b + std::sqrt(disc)) / 2.0};
    minus = {x, (-b - std::sqrt(disc)) / 2.0};
  } else {
    const double m = uz / ux;
    const double k = n.z - n.x * m;
    const double a = m * m + 1.0;
    const double b = 2.0 * k * m - 2.0 * c.x - 2.0 * c.z * m;
    const double cc = c.x * c.x + (k - c.z) * (k - c.z) - rho * rho;
    const double disc = b * b - 4.0 * a * cc;
    if (disc < 0.0) return 0;
    const double xp = (-b + std::sqrt(disc)) / (2.0 * a);
    const double xm = (-b - std::sqrt(disc)) / (2.0 * a);
    plus = {xp, m * xp + k};
    minus = {xm, m * xm + k};
  }
  bool first_plus;
  switch (which) {
    case 1: first_plus = ux_i != 0; break;
    case 2: first_plus = ux_i == 0; break;
    case 3: first_plus = true; break;
    default: first_plus = ux_i != 0; break;
  }
  V o = first_plus ? plus : minus;
  const V other = first_plus ? minus : plus;
  // The second root only when it lies strictly nearer the offset of the
  // line's start (external) or of the corner (internal).
  const V ref = internal ? V{ux_i + n.x, uz_i + n.z} : n;
  auto d2 = [&](V p) {
    const double dx = std::trunc(p.x) - ref.x, dz = std::trunc(p.z) - ref.z;
    return dx * dx + dz * dz;
  };
  if (d2(other) < d2(o)) o = other;
  const V a1{o.x - n.x, o.z - n.z};
  const V a2 = internal ? V{o.x + (o.x - c.x) * rr / (radius - rr), o.z + (o.z - c.z) * rr / (radius - rr)}
                        : V{o.x + (c.x - o.x) * rr / (radius + rr), o.z + (c.z - o.z) * rr / (radius + rr)};
  i32 x1, z1, x2, z2;
  if (!trc_trunc_x(a1.x + p0->x, &x1) || !trc_trunc_i32(a1.z + p0->z, &z1) ||
      !trc_trunc_x(a2.x + p0->x, &x2) || !trc_trunc_i32(a2.z + p0->z, &z2))
    return 0;
  // Q1 within 10 units of the line's start or before it; Q2 at the arc's end.
  const double to_q1 = std::hypot(static_cast<double>(x1) - s.x, static_cast<double>(z1) - s.z);
  if (ul - to_q1 < 10.0) return 0;
  if (near10(x2, z2, arc->end)) return 0;
  q1->x = x1;
  q1->z = z1;
  q2->x = x2;
  q2->z = z2;
  *code = left ? 2 : 3;
  TrcPoint on{x2, z2, 0, 0};
  return trc_on_arc_span(on, *arc, 1, flags);
}

u32 trc_round_arc_line(CornerArc* arc, TrcPoint* line_end, f64 rr, TrcPoint* q1, TrcPoint* q2,
                       u8* code, u8* flags) {
  // A line without length has no direction: no rounding.
  if (line_end->x == arc->end.x && line_end->z == arc->end.z) return 0;
  CornerArc back = *arc;
  back.start = arc->end;
  back.end = arc->start;
  back.kind = arc->kind == 2 ? 3 : 2;
  if (trc_round_line_arc(line_end, &back, rr, q2, q1, code, flags) == 0) return 0;
  if (*code == 2) *code = 3;
  else if (*code == 3) *code = 2;
  return 1;
}
