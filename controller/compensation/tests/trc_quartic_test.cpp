// The quartic solver, its root steps and the candidate choice, against
// worked examples and against GSL's companion-matrix solver.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_poly.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "controller/compensation/trc_poly.h"
#include "controller/compensation/trc_quartic.h"

namespace {

TEST(TrcQuartic, WorkedExamples) {
  struct Case {
    double a, b, c, d;
    double d1, d2, s;
    u32 count;
    double roots[4];
  };
  const Case cases[] = {
      // (x-1)(x-2)(x-3)(x-4)
      {-10, 35, -50, 24, 1, 1, 4, 4, {2, 1, 4, 3}},
      // (x+2)(x+4)(x-3)(x-1)
      {2, -13, -14, 24, 4, 4, 10, 4, {-2, -4, 3, 1}},
      // A biquadratic that does not reach the E failure.
      {0, -5, 0, 4, 1, 1, 6, 4, {-1, -2, 2, 1}},
  };
  for (const Case& k : cases) {
    double d1 = 0, d2 = 0, s = 0;
    u32 failed = 0;
    trc_solve_quartic(k.a, k.b, k.c, k.d, &d1, &d2, &s, &failed);
    ASSERT_EQ(failed, 0u) << k.a;
    EXPECT_NEAR(d1, k.d1, 1e-9) << k.a;
    EXPECT_NEAR(d2, k.d2, 1e-9) << k.a;
    EXPECT_NEAR(s, k.s, 1e-9) << k.a;
    double roots[4] = {};
    ASSERT_EQ(trc_quartic_roots(k.a, k.b, k.c, k.d, roots), k.count);
    for (u32 i = 0; i < k.count; ++i) EXPECT_NEAR(roots[i], k.roots[i], 1e-9) << k.a << " " << i;
  }
}

TEST(TrcQuartic, FailuresLeaveTheOutputsAndNeverClearTheFlag) {
  // x^4 - 16 and (x - 1)^4 end at the E test, although they have real
  // roots: Ferrari's steps give up, and the roots come from isolation.
  const double polys[][4] = {{0, 0, 0, -16}, {-4, 6, -4, 1}};
  const double real_root[] = {2, 1};
  for (int n = 0; n < 2; ++n) {
    const auto& p = polys[n];
    double d1 = 7, d2 = 8, s = 9;
    u32 failed = 0;
    trc_solve_quartic(p[0], p[1], p[2], p[3], &d1, &d2, &s, &failed);
    EXPECT_EQ(failed, 1u) << p[3];
    EXPECT_EQ(d1, 7);
    EXPECT_EQ(d2, 8);
    EXPECT_EQ(s, 9);
    double roots[4] = {};
    ASSERT_EQ(trc_quartic_roots(p[0], p[1], p[2], p[3], roots), 2u);
    // x^4 - 16: +2 then -2; (x - 1)^4: the root 1, twice.
    EXPECT_NEAR(roots[0], real_root[n], 1e-12);
    EXPECT_NEAR(roots[1], n == 0 ? -2.0 : 1.0, 1e-12);
  }
  // A set flag stays set across a successful solve.
  double d1 = 0, d2 = 0, s = 0;
  u32 failed = 1;
  trc_solve_quartic(-10, 35, -50, 24, &d1, &d2, &s, &failed);
  EXPECT_EQ(failed, 1u);
  EXPECT_NEAR(s, 4, 1e-9);
}

TEST(TrcQuartic, RootSteps) {
  // x^4 + x^3 + x^2 + x + 1: both pairs complex, no root.
  double d1 = 0, d2 = 0, s = 0;
  u32 failed = 0;
  trc_solve_quartic(1, 1, 1, 1, &d1, &d2, &s, &failed);
  ASSERT_EQ(failed, 0u);
  EXPECT_NEAR(d1, -1.38197, 1e-5);
  EXPECT_NEAR(d2, -3.61803, 1e-5);
  double roots[4] = {};
  EXPECT_EQ(trc_quartic_roots(1, 1, 1, 1, roots), 0u);

  // (x^2 + 1)(x - 1)(x - 3) = x^4 - 4x^3 + 4x^2 - 4x + 3: only the pair with a
  // non-negative discriminant is formed, + then -.
  ASSERT_EQ(trc_quartic_roots(-4, 4, -4, 3, roots), 2u);
  EXPECT_NEAR(roots[0], 3, 1e-9);
  EXPECT_NEAR(roots[1], 1, 1e-9);
  // (x^2 + 1)(x + 1)(x + 3) = x^4 + 4x^3 + 4x^2 + 4x + 3: the other pair.
  ASSERT_EQ(trc_quartic_roots(4, 4, 4, 3, roots), 2u);
  EXPECT_NEAR(roots[0], -1, 1e-9);
  EXPECT_NEAR(roots[1], -3, 1e-9);

  // A double root (x - 2)^2 (x - 5)(x - 7): the tiny negative discriminant
  // rounding may leave counts as 0, giving the double root twice.
  ASSERT_EQ(trc_quartic_roots(-16, 87, -188, 140, roots), 4u);
  std::sort(roots, roots + 4);
  EXPECT_NEAR(roots[0], 2, 1e-4);
  EXPECT_NEAR(roots[1], 2, 1e-4);
  EXPECT_NEAR(roots[2], 5, 1e-9);
  EXPECT_NEAR(roots[3], 7, 1e-9);
}

TEST(TrcQuartic, AgreesWithGslOnSpreadRoots) {
  std::mt19937_64 rng(46);
  std::uniform_real_distribution<double> mag(1e3, 1e5);
  std::bernoulli_distribution sign(0.5);
  gsl_poly_complex_workspace* ws = gsl_poly_complex_workspace_alloc(5);
  double worst = 0.0;
  int kept = 0;
  while (kept < 10000) {
    double r[4];
    for (double& v : r) v = sign(rng) ? mag(rng) : -mag(rng);
    std::sort(r, r + 4);
    const double spread = r[3] - r[0];
    double largest = 0.0;
    for (double v : r) largest = std::max(largest, std::fabs(v));
    bool ok = spread >= 0.1 * largest;
    for (int i = 0; i < 3 && ok; ++i) ok = r[i + 1] - r[i] >= 0.01 * spread;
    if (!ok) continue;
    ++kept;
    const double a = -(r[0] + r[1] + r[2] + r[3]);
    const double b = r[0] * r[1] + r[0] * r[2] + r[0] * r[3] + r[1] * r[2] + r[1] * r[3] +
                     r[2] * r[3];
    const double c = -(r[0] * r[1] * r[2] + r[0] * r[1] * r[3] + r[0] * r[2] * r[3] +
                       r[1] * r[2] * r[3]);
    const double d = r[0] * r[1] * r[2] * r[3];
    double got[4] = {};
    ASSERT_EQ(trc_quartic_roots(a, b, c, d, got), 4u) << r[0] << " " << r[1] << " " << r[2]
                                                      << " " << r[3];
    const double coef[5] = {d, c, b, a, 1.0};
    double z[8];
    ASSERT_EQ(gsl_poly_complex_solve(coef, 5, ws, z), GSL_SUCCESS);
    double ref[4];
    for (int i = 0; i < 4; ++i) ref[i] = z[2 * i];
    std::sort(got, got + 4);
    std::sort(ref, ref + 4);
    for (int i = 0; i < 4; ++i) {
      const double err = std::fabs(got[i] - ref[i]) / largest;
      worst = std::max(worst, err);
      ASSERT_LT(err, 1e-9) << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
    }
  }
  gsl_poly_complex_workspace_free(ws);
  char text[32];
  std::snprintf(text, sizeof text, "%.3e", worst);
  RecordProperty("worst_relative_error", text);
}

// The real roots of the quartic with these coefficients to extended
// precision: Newton from the roots it was made of. False when rounding the
// coefficients to doubles turned a close pair into a complex one (Newton
// finds no zero there) or merged two roots.
bool reference_roots(const double q[4], const long double r[4], long double out[4]) {
  for (int i = 0; i < 4; ++i) {
    long double x = r[i];
    for (int it = 0; it < 60; ++it) {
      const long double f = (((x + q[0]) * x + q[1]) * x + q[2]) * x + q[3];
      const long double df = ((4.0L * x + 3.0L * q[0]) * x + 2.0L * q[1]) * x + q[2];
      if (df == 0.0L) break;
      const long double y = x - f / df;
      if (y == x) break;
      x = y;
    }
    // A simple real root: the quartic changes sign across it.
    auto p = [&](long double y) { return (((y + q[0]) * y + q[1]) * y + q[2]) * y + q[3]; };
    const long double h = 1e-10L * std::fabs(x);
    if ((p(x - h) < 0.0L) == (p(x + h) < 0.0L)) return false;
    out[i] = x;
  }
  std::sort(out, out + 4);
  for (int i = 0; i < 3; ++i)
    if (out[i + 1] == out[i]) return false;
  return true;
}

// Ferrari's d1, d2 and s with the root steps alone, as the solver formed
// its roots before they were checked: the count of real roots it gives.
u32 ferrari_only(double a, double b, double c, double d, double roots[4]) {
  double d1 = 0, d2 = 0, s = 0;
  u32 failed = 0;
  trc_solve_quartic(a, b, c, d, &d1, &d2, &s, &failed);
  if (failed || (d1 < -1e-5 && d2 < -1e-5)) return 0;
  u32 n = 0;
  if (d1 >= -1e-5) {
    const double w = std::sqrt(std::max(d1, 0.0)) / 2;
    roots[n++] = (-a - s) / 4 + w;
    roots[n++] = (-a - s) / 4 - w;
  }
  if (d2 >= -1e-5) {
    const double w = std::sqrt(std::max(d2, 0.0)) / 2;
    roots[n++] = (-a + s) / 4 + w;
    roots[n++] = (-a + s) / 4 - w;
  }
  return n;
}

TEST(TrcQuartic, NoRootLostInTightClusters) {
  // Four real roots of 1e3 to 1e5 units, two of them (now and then two
  // pairs) within 1e-6 to 1e-3 (relative) of each other, as two offset
  // curves crossing twice close together give them. Each root of the
  // quartic as it stands in doubles must come back within 1e-9 of the
  // largest root. (Three roots that close are not determined that well by
  // coefficients rounded to doubles.)
  std::mt19937_64 rng(4747);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto spread = [&]() { return (unit(rng) < 0.5 ? -1 : 1) * (1e3 + unit(rng) * 9.9e4); };
  auto close_to = [&](long double x) { return x * (1.0L + std::pow(10.0L, -6.0L + 3.0L * unit(rng))); };
  double worst = 0.0, worst_ferrari = 0.0;
  int lost_ferrari = 0, off_ferrari = 0, complex_pairs = 0;
  const int count = 20000;
  for (int n = 0; n < count; ++n) {
    long double r[4];
    r[0] = spread();
    r[1] = close_to(r[0]);
    r[2] = spread();
    r[3] = unit(rng) < 0.25 ? close_to(r[2]) : spread();
    // Pairs only: the pairs and the single roots stand apart.
    const long double big = std::max(std::max(std::fabs(r[0]), std::fabs(r[1])),
                                     std::max(std::fabs(r[2]), std::fabs(r[3])));
    if (std::fabs(r[2] - r[0]) < 0.01L * big || std::fabs(r[3] - r[0]) < 0.01L * big ||
        (std::fabs(r[3] - r[2]) < 0.01L * big && std::fabs(r[3] - r[2]) > 1e-3L * big)) {
      --n;
      continue;
    }
    std::sort(r, r + 4);
    const long double la = -(r[0] + r[1] + r[2] + r[3]);
    const long double lb = r[0] * r[1] + r[0] * r[2] + r[0] * r[3] + r[1] * r[2] + r[1] * r[3] + r[2] * r[3];
    const long double lc = -(r[0] * r[1] * r[2] + r[0] * r[1] * r[3] + r[0] * r[2] * r[3] + r[1] * r[2] * r[3]);
    const long double ld = r[0] * r[1] * r[2] * r[3];
    const double q[4] = {static_cast<double>(la), static_cast<double>(lb), static_cast<double>(lc),
                         static_cast<double>(ld)};
    long double ref[4];
    if (!reference_roots(q, r, ref)) {
      ++complex_pairs;
      continue;
    }
    const double largest = static_cast<double>(std::max(std::fabs(ref[0]), std::fabs(ref[3])));

    double got[4] = {};
    ASSERT_EQ(trc_quartic_roots(q[0], q[1], q[2], q[3], got), 4u)
        << static_cast<double>(r[0]) << " " << static_cast<double>(r[1]) << " "
        << static_cast<double>(r[2]) << " " << static_cast<double>(r[3]);
    std::sort(got, got + 4);
    for (int i = 0; i < 4; ++i) {
      const double err = std::fabs(got[i] - static_cast<double>(ref[i])) / largest;
      worst = std::max(worst, err);
      ASSERT_LT(err, 1e-9) << i << ": " << got[i] << " vs " << static_cast<double>(ref[i]);
    }

    double f[4] = {};
    if (ferrari_only(q[0], q[1], q[2], q[3], f) < 4) {
      ++lost_ferrari;
      continue;
    }
    std::sort(f, f + 4);
    double err = 0.0;
    for (int i = 0; i < 4; ++i) err = std::max(err, std::fabs(f[i] - static_cast<double>(ref[i])) / largest);
    worst_ferrari = std::max(worst_ferrari, err);
    if (err > 1e-9) ++off_ferrari;
  }
  // Doubles turn only a few pairs complex.
  EXPECT_LT(complex_pairs, count / 100);
  char text[240];
  std::snprintf(text, sizeof text,
                "worst %.1e; Ferrari alone: of %d, %d lost a root and %d were off by more than 1e-9, "
                "worst %.1e (%d pairs turned complex by the rounding)",
                worst, count - complex_pairs, lost_ferrari, off_ferrari, worst_ferrari, complex_pairs);
  RecordProperty("clusters", text);
  std::printf("%s\n", text);
}

TEST(TrcQuartic, ChoiceRule) {
  struct Case {
    double angle[4];
    u32 chosen;
  };
  const Case cases[] = {
      {{10, 10, 5, 5}, 4}, {{5, 10, 5, 10}, 3}, {{7, 7, 7, 7}, 4}, {{1, 2, 3, 4}, 1},
      {{4, 3, 2, 1}, 4},   {{3, 1, 2, 5}, 2},   {{30, -720, 40, 50}, 2},
  };
  for (const Case& k : cases) EXPECT_EQ(trc_choose4(k.angle), k.chosen) << k.angle[0];
  EXPECT_EQ(trc_choose2(1, 2), 1u);
  EXPECT_EQ(trc_choose2(2, 1), 2u);
  EXPECT_EQ(trc_choose2(3, 3), 2u);
}

TEST(TrcQuartic, AngleNormalisation) {
  struct Case {
    double delta, positive, negative;
  };
  const Case cases[] = {
      {-30, 330, 30}, {30, 30, 330}, {5e-6, 0, 0}, {-5e-6, 0, 0}, {0, 0, 0}, {-2e-5, 359.99998, 2e-5},
  };
  for (const Case& k : cases) {
    EXPECT_NEAR(trc_norm_positive(k.delta), k.positive, 1e-9) << k.delta;
    EXPECT_NEAR(trc_norm_negative(k.delta), k.negative, 1e-9) << k.delta;
  }
}

// Root isolation by table: distinct, clustered, double and touching roots,
// none, and leading zeros that lower the degree.
TEST(TrcPoly, Roots) {
  struct Case {
    const char* what;
    double c[5];  // c[0] + c[1] x + ... + c[4] x^4
    u32 n;
    double touch;
    u32 count;
    double roots[4];  // ascending
  };
  const double e = std::ldexp(1.0, -20);  // keeps the coefficients exact
  const Case cases[] = {
      {"four apart", {24, -50, 35, -10, 1}, 4, 0, 4, {1, 2, 3, 4}},
      {"x^4 - 16", {-16, 0, 0, 0, 1}, 4, 0, 2, {-2, 2}},
      // (x - 1)(x - 1 - e)(x - 2)(x + 3): the close pair stays two roots.
      {"close pair", {-6 - 6 * e, 13 + 7 * e, -7, -1 - e, 1},
       4,
       0,
       4,
       {-3, 1, 1 + e, 2}},
      // (x - 1)^2 (x + 1)(x - 3): the double root is an exact zero, once.
      {"double root", {-3, 4, 2, -4, 1}, 4, 0, 3, {-1, 1, 3}},
      {"no real root", {1, 0, 1, 0, 0}, 2, 0, 0, {}},
      {"leading zeros", {-6, 11, -6, 1, 0}, 4, 0, 3, {1, 2, 3}},
      {"a line", {-4, 2, 0, 0, 0}, 1, 0, 1, {2}},
      // (x - 0.1)^2 lifted by 1e-17: a touch when asked for, else nothing.
      {"touch taken", {0.01 + 1e-17, -0.2, 1, 0, 0}, 2, 1e-12, 1, {0.1}},
      {"touch left", {0.01 + 1e-17, -0.2, 1, 0, 0}, 2, 0, 0, {}},
  };
  for (const Case& k : cases) {
    double roots[4] = {};
    ASSERT_EQ(trc_poly_roots(k.c, k.n, k.touch, roots), k.count) << k.what;
    for (u32 i = 0; i < k.count; ++i) {
      const double tol = k.touch > 0 ? 1e-8 : 1e-12 * std::max(1.0, std::fabs(k.roots[i]));
      EXPECT_NEAR(roots[i], k.roots[i], tol) << k.what << " root " << i;
    }
  }
}

// Compensated Horner: (x - 1)^4 expanded, 1e-5 from its quadruple root,
// where plain Horner's rounding (about 1e-15) swamps the value 1e-20.
TEST(TrcPoly, ValueNearAQuadrupleRoot) {
  const double c[5] = {1, -4, 6, -4, 1};
  const double x = 1 + 1e-5;
  const double h = x - 1;  // exact
  const double want = h * h * h * h;
  EXPECT_NEAR(trc_poly_value(c, 4, x), want, 1e-8 * want);
  EXPECT_NEAR(trc_poly_scale(c, 4, x), 16.0, 1e-3);
}

}  // namespace
