// Roots by isolation: the roots of the derivative split the line into
// stretches where the polynomial is monotone, and each stretch whose ends
// differ in sign holds exactly one root. See trc_poly.h.
#include "controller/compensation/trc_poly.h"

#include <cmath>

namespace {

// Error-free transformations (Dekker, Knuth): a + b = s + e and a * b = p + e
// exactly, in plain double arithmetic (no fused multiply-add, which the
// library's flags rule out).
void two_sum(double a, double b, double* s, double* e) {
  *s = a + b;
  const double z = *s - a;
  *e = (a - (*s - z)) + (b - z);
}

void split(double a, double* hi, double* lo) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  *hi = t - (t - a);
  *lo = a - *hi;
}

void two_product(double a, double b, double* p, double* e) {
  *p = a * b;
  double ah = 0.0, al = 0.0, bh = 0.0, bl = 0.0;
  split(a, &ah, &al);
  split(b, &bh, &bl);
  *e = al * bl - (((*p - ah * bh) - al * bh) - ah * bl);
}

}  // namespace

double trc_poly_value(const double* c, u32 n, double x) {
  // Horner's rule with its rounding errors carried along (compensated
  // Horner): the value is as good as one computed in twice the precision,
  // so the sign is right up to very near a root, also inside a cluster.
  double s = c[n];
  double r = 0.0;
  for (u32 i = n; i-- > 0;) {
    double p = 0.0, pe = 0.0, se = 0.0;
    two_product(s, x, &p, &pe);
    two_sum(p, c[i], &s, &se);
    r = r * x + (pe + se);
  }
  return s + r;
}

double trc_poly_scale(const double* c, u32 n, double x) {
  const double ax = std::fabs(x);
  double v = std::fabs(c[n]);
  for (u32 i = n; i-- > 0;) v = v * ax + std::fabs(c[i]);
  return v;
}

namespace {

bool negative(double v) { return v < 0.0; }

double slope(const double* c, u32 n, double x) {
  double d = n * c[n];
  for (u32 i = n - 1; i > 0; --i) d = d * x + i * c[i];
  return d;
}

// The root between lo and hi, where p has the sign of f_lo at lo and the
// other sign at hi, and p is monotone: Newton steps while they stay inside
// the bracket, which every value narrows, and halving where a step would
// leave it or has not shrunk to half the one before, until the two ends are
// neighbouring doubles.
double bisect(const double* c, u32 n, double lo, double hi, double f_lo) {
  double x = 0.5 * (lo + hi);
  double step = hi - lo, before = step;
  for (int it = 0; it < 2200; ++it) {
    if (!(x > lo && x < hi)) break;
    const double fx = trc_poly_value(c, n, x);
    if (fx == 0.0) return x;
    if (negative(fx) == negative(f_lo)) {
      lo = x;
      f_lo = fx;
    } else {
      hi = x;
    }
    const double df = slope(c, n, x);
    const double next = df != 0.0 ? x - fx / df : lo;
    if (!(next >= lo && next <= hi) || std::fabs(2.0 * (x - next)) > std::fabs(before)) {
      before = step;
      step = 0.5 * (hi - lo);
      x = lo + step;
      continue;
    }
    before = step;
    step = x - next;
    // Newton has come to rest on an end of the bracket: two doubles inward,
    // so the next value closes the bracket round the root.
    if (std::fabs(step) <= 4.0 * std::fabs(x) * 2.3e-16) {
      const double in = x == hi ? lo : hi;
      x = std::nextafter(std::nextafter(x, in), in);
    } else {
      x = next;
    }
  }
  const double f_hi = trc_poly_value(c, n, hi);
  return std::fabs(f_lo) <= std::fabs(f_hi) ? lo : hi;
}

}  // namespace

u32 trc_poly_roots(const double* c, u32 n, double touch, double roots[4], double* crit_out,
                   u32* n_crit) {
  if (n_crit != nullptr) *n_crit = 0;
  while (n > 0 && c[n] == 0.0) --n;
  if (n == 0 || n > 4) return 0;
  if (n == 1) {
    roots[0] = -c[0] / c[1];
    return std::isfinite(roots[0]) ? 1 : 0;
  }
  for (u32 i = 0; i <= n; ++i)
    if (!std::isfinite(c[i])) return 0;
  // Every root lies within Fujiwara's bound.
  double bound = 0.0;
  for (u32 i = 1; i <= n; ++i) {
    const double q = std::fabs(c[n - i] / c[n]);
    const double b = i == 1 ? q : std::pow(q, 1.0 / i);
    if (b > bound) bound = b;
  }
  bound = 2.0 * bound + 1.0;
  if (!std::isfinite(bound)) return 0;

  double d[4];
  for (u32 i = 0; i < n; ++i) d[i] = (i + 1.0) * c[i + 1];
  double crit[3];
  const u32 m = trc_poly_roots(d, n - 1, 0.0, crit);
  if (crit_out != nullptr) {
    for (u32 i = 0; i < m; ++i) crit_out[i] = crit[i];
    *n_crit = m;
  }
  double xs[5];
  u32 k = 0;
  xs[k++] = -bound;
  for (u32 i = 0; i < m; ++i)
    if (crit[i] > xs[k - 1] && crit[i] < bound) xs[k++] = crit[i];
  xs[k++] = bound;
  double fs[5];
  for (u32 i = 0; i < k; ++i) fs[i] = trc_poly_value(c, n, xs[i]);

  u32 count = 0;
  auto add = [&](double x) {
    if (count > 0 && roots[count - 1] == x) return;
    if (count < n) roots[count++] = x;
  };
  for (u32 i = 0; i + 1 < k; ++i) {
    if (fs[i] == 0.0) {
      add(xs[i]);
      continue;
    }
    // An extremum that only comes near 0: a double root rounding left
    // unreached.
    if (i > 0 && touch > 0.0 && std::fabs(fs[i]) <= touch * trc_poly_scale(c, n, xs[i]) &&
        negative(fs[i - 1]) == negative(fs[i]) &&
        negative(fs[i + 1]) == negative(fs[i]) && fs[i - 1] != 0.0 && fs[i + 1] != 0.0)
      add(xs[i]);
    if (fs[i + 1] != 0.0 && negative(fs[i]) != negative(fs[i + 1]))
      add(bisect(c, n, xs[i], xs[i + 1], fs[i]));
  }
  if (fs[k - 1] == 0.0) add(xs[k - 1]);
  return count;
}
