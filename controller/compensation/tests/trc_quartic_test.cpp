// The quartic solver, its root steps and the candidate choice, against
// worked examples and against GSL's companion-matrix solver.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_poly.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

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
  // x^4 - 16 and (x - 1)^4 end at the E test.
  const double polys[][4] = {{0, 0, 0, -16}, {-4, 6, -4, 1}};
  for (const auto& p : polys) {
    double d1 = 7, d2 = 8, s = 9;
    u32 failed = 0;
    trc_solve_quartic(p[0], p[1], p[2], p[3], &d1, &d2, &s, &failed);
    EXPECT_EQ(failed, 1u) << p[3];
    EXPECT_EQ(d1, 7);
    EXPECT_EQ(d2, 8);
    EXPECT_EQ(s, 9);
    double roots[4] = {};
    EXPECT_EQ(trc_quartic_roots(p[0], p[1], p[2], p[3], roots), 0u);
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
      ASSERT_LT(err, 1e-6) << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
    }
  }
  gsl_poly_complex_workspace_free(ws);
  char text[32];
  std::snprintf(text, sizeof text, "%.3e", worst);
  RecordProperty("worst_relative_error", text);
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

}  // namespace
