// Programmed chamfer and rounding between two lines: both trim the lines by
// the same length t from the corner, the leg of an isosceles triangle whose
// base is the chamfer, or the tangent length of the rounding arc.
#include <cmath>

#include "controller/compensation/trc_chamfer.h"

namespace {

double dist(const TrcPoint* a, const TrcPoint* b) {
  return std::hypot(static_cast<double>(static_cast<i64>(b->x) - a->x),
                    static_cast<double>(static_cast<i64>(b->z) - a->z));
}

// cos of the corner angle at p1, from the sides of the triangle.
double corner_cos(TrcPoint* p0, TrcPoint* p1, TrcPoint* p2, double l1, double l2) {
  const double w = dist(p0, p2);
  return (l2 * l2 + l1 * l1 - w * w) / (2.0 * l2 * l1);
}

// Q1 = P1 - t*(P1 - P0)/L1 and Q2 = P1 + t*(P2 - P1)/L2, in this order of
// computation; fails when t runs past either line or a point does not fit.
u32 trim(TrcPoint* p0, TrcPoint* p1, TrcPoint* p2, double t, double l1, double l2, TrcPoint* q1,
         TrcPoint* q2) {
  if (!std::isfinite(t) || t > l2 || t > l1) return 0;
  const double ax = static_cast<double>(static_cast<i64>(p1->x) - p0->x);
  const double az = static_cast<double>(static_cast<i64>(p1->z) - p0->z);
  const double bx = static_cast<double>(static_cast<i64>(p2->x) - p1->x);
  const double bz = static_cast<double>(static_cast<i64>(p2->z) - p1->z);
  const double f1 = 1.0 - t / l1;
  const double f2 = t / l2;
  i32 x1, z1, x2, z2;
  if (!trc_trunc_x(p0->x + ax * f1, &x1) || !trc_trunc_i32(p0->z + az * f1, &z1) ||
      !trc_trunc_x(p0->x + ax + bx * f2, &x2) || !trc_trunc_i32(p0->z + az + bz * f2, &z2))
    return 0;
  q1->x = x1;
  q1->z = z1;
  q2->x = x2;
  q2->z = z2;
  return 1;
}

}  // namespace

u32 trc_chamfer_line_line(TrcPoint* p0, TrcPoint* p1, TrcPoint* p2, f64 size, TrcPoint* q1,
                          TrcPoint* q2) {
  if (trc_not_collinear(p0, p1, p2) == 0) {
    *q1 = *p1;
    *q2 = *p1;
    return 1;
  }
  const double l1 = dist(p0, p1);
  const double l2 = dist(p1, p2);
  const double c = corner_cos(p0, p1, p2, l1, l2);
  const double t = size / (2.0 * std::sqrt((1.0 - c) / 2.0));
  return trim(p0, p1, p2, t, l1, l2, q1, q2);
}

u32 trc_round_line_line(TrcPoint* p0, TrcPoint* p1, TrcPoint* p2, f64 radius, TrcPoint* q1,
                        TrcPoint* q2, u8* code) {
  if (trc_turn_code(p0, p1, p2, code) == 0) {
    *q1 = *p1;
    *q2 = *p1;
    *code = 1;
    return 1;
  }
  const double l1 = dist(p0, p1);
  const double l2 = dist(p1, p2);
  const double c = corner_cos(p0, p1, p2, l1, l2);
  const double t = radius / std::sqrt((1.0 - c) / (1.0 + c));
  return trim(p0, p1, p2, t, l1, l2, q1, q2);
}
