// Ferrari's method as the controller computes it: the largest real root of
// the resolvent cubic by Cardano's formula or its trigonometric form, then
// the two quadratic factors. Its roots are polished on the quartic and
// checked against the roots isolation finds, which replace them where
// Ferrari lost a root or its accuracy (roots close together). Nothing
// allocates; the work is bounded.
#include "controller/compensation/trc_quartic.h"

#include <cmath>

#include "controller/compensation/trc_poly.h"

namespace {

constexpr double ROOT_EPS = 1e-5;

// Real cube root through the power function, as the controller forms it.
double cube_root(double t) {
  const double m = std::pow(std::fabs(t), 1.0 / 3.0);
  return t < 0.0 ? -m : m;
}

}  // namespace

void trc_solve_quartic(double a, double b, double c, double d, double* d1, double* d2, double* s,
                       u32* failed) {
  // Resolvent cubic 8y^3 + P y^2 + Q y + S = 0.
  const double P = -4.0 * b;
  const double Q = 2.0 * a * c - 8.0 * d;
  const double S = (4.0 * b - a * a) * d - c * c;
  // Depressed form z^3 + p z + q = 0 with y = z + b/6.
  const double p = (24.0 * Q - P * P) / 192.0;
  const double q = (P * P * P - 36.0 * P * Q + 864.0 * S) / 6912.0;
  const double disc = q * q / 4.0 + p * p * p / 27.0;
  double z;
  if (disc >= 0.0) {
    const double root = std::sqrt(disc);
    z = cube_root(-q / 2.0 + root) + cube_root(-q / 2.0 - root);
  } else {
    // Three real roots; the largest one keeps E positive when it can be.
    const double rho = std::sqrt(std::fabs(p * p * p / 27.0));
    double arg = -q / (2.0 * rho);
    if (arg > 1.0) arg = 1.0;
    if (arg < -1.0) arg = -1.0;
    const double phi = std::acos(arg);
    z = 2.0 * std::cos(phi / 3.0) * std::pow(rho, 1.0 / 3.0);
  }
  const double y = z + b / 6.0;
  const double E = 8.0 * y + a * a - 4.0 * b;
  if (E < ROOT_EPS) {
    *failed = 1;
    return;
  }
  const double sq = std::sqrt(E);
  const double m = a * a / 2.0 - 2.0 * y - b;
  const double n = a * a * a / 2.0 - 2.0 * a * b + 4.0 * c;
  *d1 = m + n / sq;
  *d2 = m - n / sq;
  *s = sq;
}

namespace {

// The closed-form root steps on Ferrari's d1, d2 and s: four roots (first pair
// +, -, second pair +, -), two (the real pair, + then -) or none.
u32 ferrari_roots(double a, double d1, double d2, double s, double roots[4]) {
  if (d1 < -ROOT_EPS && d2 < -ROOT_EPS) return 0;
  if (d1 >= -ROOT_EPS && d1 < 0.0) d1 = 0.0;
  if (d2 >= -ROOT_EPS && d2 < 0.0) d2 = 0.0;
  const double c1 = (-a - s) / 4.0;
  const double c2 = (-a + s) / 4.0;
  if (d1 < -ROOT_EPS) {
    roots[0] = c2 + std::sqrt(d2) / 2.0;
    roots[1] = c2 - std::sqrt(d2) / 2.0;
    return 2;
  }
  if (d2 < -ROOT_EPS) {
    roots[0] = c1 + std::sqrt(d1) / 2.0;
    roots[1] = c1 - std::sqrt(d1) / 2.0;
    return 2;
  }
  roots[0] = c1 + std::sqrt(d1) / 2.0;
  roots[1] = c1 - std::sqrt(d1) / 2.0;
  roots[2] = c2 + std::sqrt(d2) / 2.0;
  roots[3] = c2 - std::sqrt(d2) / 2.0;
  return 4;
}

// Newton steps on the quartic itself, kept while they bring it nearer 0.
double polish(const double q[5], double x) {
  double fx = trc_poly_value(q, 4, x);
  for (int it = 0; it < 8 && fx != 0.0; ++it) {
    const double df = ((4.0 * x + 3.0 * q[3]) * x + 2.0 * q[2]) * x + q[1];
    if (df == 0.0) break;
    const double y = x - fx / df;
    const double fy = trc_poly_value(q, 4, y);
    if (!(std::fabs(fy) < std::fabs(fx))) break;
    x = y;
    fx = fy;
  }
  return x;
}

// Whether Ferrari's n polished roots are all the real roots, each within
// 1e-10 of the size of the roots: the quartic changes sign across a short
// stretch about each, the stretches apart, and with two roots the quadratic
// left over has clearly no real root. Then isolation has nothing to add.
bool complete(const double q[5], const double* roots, u32 n) {
  if (n != 2 && n != 4) return false;
  double s[4];
  double size = 1.0;
  for (u32 i = 0; i < n; ++i) {
    // Ascending, by insertion.
    u32 j = i;
    for (; j > 0 && s[j - 1] > roots[i]; --j) s[j] = s[j - 1];
    s[j] = roots[i];
    size = std::fmax(size, std::fabs(roots[i]));
  }
  const double h = 0.5e-10 * size;
  for (u32 i = 0; i < n; ++i) {
    if (i > 0 && !(s[i] - s[i - 1] > 2.0 * h)) return false;
    const double lo = trc_poly_value(q, 4, s[i] - h);
    const double hi = trc_poly_value(q, 4, s[i] + h);
    if (!((lo < 0.0 && hi > 0.0) || (lo > 0.0 && hi < 0.0))) return false;
  }
  if (n == 4) return true;
  // x^4 + a x^3 + b x^2 + c x + d over (x - s0)(x - s1) = x^2 - S x + P:
  // x^2 + u x + w, with what rounding may add to its discriminant.
  const double sum = s[0] + s[1], prod = s[0] * s[1];
  const double u = q[3] + sum;
  const double w = q[2] + sum * u - prod;
  const double scale = u * u + 4.0 * (std::fabs(q[2]) + std::fabs(sum * u) + std::fabs(prod));
  return u * u - 4.0 * w < -1e-8 * scale;
}

}  // namespace

u32 trc_quartic_roots(double a, double b, double c, double d, double roots[4]) {
  double d1 = 0.0, d2 = 0.0, s = 0.0;
  u32 failed = 0;
  trc_solve_quartic(a, b, c, d, &d1, &d2, &s, &failed);
  // Ferrari gives up where E falls below 1e-5, which rounding also brings
  // about when all four roots lie close together: then only isolation
  // answers.
  double part[4];
  const u32 n_part = failed ? 0 : ferrari_roots(a, d1, d2, s, part);
  const double q[5] = {d, c, b, a, 1.0};
  for (u32 i = 0; i < n_part; ++i) part[i] = polish(q, part[i]);
  if (complete(q, part, n_part)) {
    for (u32 i = 0; i < n_part; ++i) roots[i] = part[i];
    return n_part;
  }

  // Ferrari's pairs lose accuracy, or a pair altogether, where roots lie
  // close together: every real root found by isolation, each double root
  // twice.
  double exact[4];
  u32 m = trc_poly_roots(q, 4, 1e-12, exact);
  if (m == 1 || m == 3) {
    // An even count with multiplicity: the root where the slope is least
    // is the double one.
    u32 twice = 0;
    double least = -1.0;
    for (u32 i = 0; i < m; ++i) {
      const double x = exact[i];
      const double df = std::fabs(((4.0 * x + 3.0 * a) * x + 2.0 * b) * x + c);
      if (least < 0.0 || df < least) {
        least = df;
        twice = i;
      }
    }
    for (u32 i = m; i > twice + 1; --i) exact[i] = exact[i - 1];
    exact[twice + 1] = exact[twice];
    ++m;
  }
  if (m < n_part || m == 0) {
    // Ferrari counts a pair whose discriminant is only just below 0 as a
    // double root; isolation sees no crossing there. Its roots stand.
    for (u32 i = 0; i < n_part; ++i) roots[i] = part[i];
    return n_part;
  }
  if (m == n_part) {
    // Every root Ferrari gave, polished, is one of the real roots: its
    // numbers and its order stand.
    double size = 1.0;
    for (u32 i = 0; i < m; ++i) size = std::fmax(size, std::fabs(exact[i]));
    bool used[4] = {false, false, false, false};
    bool all = true;
    for (u32 i = 0; i < n_part && all; ++i) {
      u32 best = m;
      for (u32 j = 0; j < m; ++j)
        if (!used[j] && (best == m || std::fabs(exact[j] - part[i]) < std::fabs(exact[best] - part[i])))
          best = j;
      all = best < m && std::fabs(exact[best] - part[i]) <= 1e-10 * size;
      if (all) used[best] = true;
    }
    if (all) {
      for (u32 i = 0; i < n_part; ++i) roots[i] = part[i];
      return n_part;
    }
  }
  // In Ferrari's order: the pair of the two smaller roots, then the pair of
  // the two larger, each the larger first.
  if (m == 2) {
    roots[0] = exact[1];
    roots[1] = exact[0];
  } else {
    roots[0] = exact[1];
    roots[1] = exact[0];
    roots[2] = exact[3];
    roots[3] = exact[2];
  }
  return m;
}

u32 trc_choose4(const double angle[4]) {
  const u32 w12 = angle[0] < angle[1] ? 1 : 2;
  const u32 w34 = angle[2] < angle[3] ? 3 : 4;
  return angle[w12 - 1] < angle[w34 - 1] ? w12 : w34;
}

u32 trc_choose2(double a1, double a2) { return a1 < a2 ? 1 : 2; }

double trc_norm_positive(double delta) {
  if (delta < -ROOT_EPS) return delta + 360.0;
  if (std::fabs(delta) < ROOT_EPS) return 0.0;
  return delta;
}

double trc_norm_negative(double delta) {
  if (delta < -ROOT_EPS) return -delta;
  if (std::fabs(delta) < ROOT_EPS) return 0.0;
  return 360.0 - delta;
}
