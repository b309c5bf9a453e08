// The ellipse–ellipse solvers: the candidates of each family, the two
// choices with their tolerances, and the corner and side-change solvers on
// crafted pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_isect.h"
#include "controller/compensation/conic/trc_isect_ee.h"

namespace {

// A pair given by offset semi-axes, rotations (0.001 degree) and the second
// centre in the first's own frame.
TrcEllipsePair pair(double A1, double B1, i32 angle1, double A2, double B2, i32 angle2, double h,
                    double k) {
  double c1 = 0, s1 = 0, c2 = 0, s2 = 0;
  trc_ellipse_frame(angle1, &c1, &s1);
  trc_ellipse_frame(angle2, &c2, &s2);
  TrcEllipsePair p{};
  p.A1 = A1;
  p.B1 = B1;
  p.a1 = A1 * A1;
  p.b1 = B1 * B1;
  p.a2 = A2 * A2;
  p.b2 = B2 * B2;
  p.h = h;
  p.k = k;
  p.sd = s2 * c1 - c2 * s1;
  p.cd = c2 * c1 + s2 * s1;
  return p;
}

double first_residual(const TrcEllipsePair& p, double u, double v) {
  return u * u / p.b1 + v * v / p.a1 - 1.0;
}

// Every accepted candidate matches one of the expected points within 1 unit
// and lies on both ellipses; every expected point is found.
void expect_candidates(const TrcEllipsePair& p, const TrcEllipseCandidates& c,
                       const double (*want)[2], int n) {
  for (int j = 0; j < n; ++j) {
    bool found = false;
    for (int i = 0; i < 4; ++i)
      if (std::hypot(c.u[i] - want[j][0], c.v[i] - want[j][1]) <= 1.0) found = true;
    EXPECT_TRUE(found) << want[j][0] << " " << want[j][1];
  }
  for (int i = 0; i < 4; ++i) {
    if (std::fabs(trc_ellipse_pair_residual(p, c.u[i], c.v[i])) >= 0.1) continue;
    EXPECT_NEAR(first_residual(p, c.u[i], c.v[i]), 0.0, 1e-6) << i;
    EXPECT_NEAR(trc_ellipse_pair_residual(p, c.u[i], c.v[i]), 0.0, 1e-6) << i;
  }
}

TEST(TrcIsectEllipseEllipse, ConcentricSameRotation) {
  // v^2 = n/m: with m > 0 as the numerator test expects, and with m < 0
  // where the numerator is negative although the quotient is not.
  struct Case {
    double A2, B2, u, v;
  };
  const Case cases[] = {{40000, 35000, 24729.7, 28306.1}, {100000, 25000, 23816.5, 30403.4}};
  for (const Case& k : cases) {
    const TrcEllipsePair p = pair(50000, 30000, 0, k.A2, k.B2, 0, 0, 0);
    TrcEllipseCandidates c{};
    ASSERT_EQ(trc_ellipse_pair_candidates(p, false, &c), 0) << k.A2;
    EXPECT_EQ(c.family, 'A');
    EXPECT_EQ(c.branch, 1);
    const double want[4][2] = {{k.u, k.v}, {k.u, -k.v}, {-k.u, k.v}, {-k.u, -k.v}};
    expect_candidates(p, c, want, 4);
  }
  // Nested ellipses never meet: a negative quotient is no solution; a
  // positive one beyond the first ellipse leaves root completion no point.
  const TrcEllipsePair inside = pair(50000, 30000, 0, 20000, 15000, 0, 0, 0);
  TrcEllipseCandidates c{};
  EXPECT_EQ(trc_ellipse_pair_candidates(inside, false, &c), TRC_ERR_CURVE_LINE);
  const TrcEllipsePair beyond = pair(50000, 30000, 0, 40000, 20000, 0, 0, 0);
  EXPECT_EQ(trc_ellipse_pair_candidates(beyond, false, &c), TRC_ERR_LINE_CURVE);
}

TEST(TrcIsectEllipseEllipse, ConcentricRotatedThirtyDegrees) {
  const TrcEllipsePair p = pair(50000, 30000, 0, 50000, 30000, 30000, 0, 0);
  TrcEllipseCandidates c{};
  ASSERT_EQ(trc_ellipse_pair_candidates(p, false, &c), 0);
  EXPECT_EQ(c.family, 'C');
  EXPECT_EQ(c.branch, 1);
  const double want[4][2] = {
      {29619.7, 7936.6}, {-29619.7, -7936.6}, {12233.0, -45654.3}, {-12233.0, 45654.3}};
  expect_candidates(p, c, want, 4);

  // Through the corner solver: the first ends at its u axis end; the point
  // chosen satisfies both ellipses to rounding.
  TrcPoint s1{0, 50000, 0, 0}, e1{30000, 0, 0, 0}, s2{30000, 0, 0, 0}, e2{0, 0, 0, 0};
  double c2 = 0, sn2 = 0;
  trc_ellipse_frame(30000, &c2, &sn2);
  s2 = TrcPoint{static_cast<i32>(std::lround(30000 * c2)), static_cast<i32>(std::lround(30000 * sn2)), 0, 0};
  TrcGeom first{&s1, &e1, 0, -50000, 0, 50000, 30000, 124};
  TrcGeom second{&s2, &e2, -s2.x, -s2.z, 30000, 50000, 30000, 124};
  TrcResult res{};
  ASSERT_EQ(trc_isect_ellipse_ellipse(&first, &second, 42, 0.0, 1.0, 0.0, &res), 1u) << res.code;
  EXPECT_EQ(res.code, 1);
  EXPECT_EQ(res.offset_a, 50000);
  EXPECT_EQ(res.offset_b, 30000);
  const double x = res.pts[0].x, z = res.pts[0].z;
  // One unit of rounding moves a residual of these sizes by about 7e-5.
  EXPECT_NEAR(first_residual(p, x, z), 0.0, 1e-4);
  EXPECT_NEAR(trc_ellipse_pair_residual(p, x, z), 0.0, 1e-4);
  // Going back from the end (30000, 0) against the travel of a 124 (toward
  // -v), the first crossing reached is (12233, -45654), but it lies more
  // than a quarter turn round the second ellipse from the corner: the
  // crossing at the corner, 9 degrees past the first's end, is the one.
  EXPECT_LE(std::hypot(x - 29619.7, z - 7936.6), 1.0);
  // The choice itself, on the closed form's candidates, is the first
  // crossing going back.
  u32 w = 9;
  TrcEllipseCandidates all = c;
  ASSERT_EQ(trc_ellipse_pair_choose_corner(p, &all, 124, 30000, 0, &w), 0);
  EXPECT_LE(std::hypot(all.u[w] - 12233.0, all.v[w] + 45654.3), 1.0);
}

TEST(TrcIsectEllipseEllipse, FamiliesByRotation) {
  struct Case {
    i32 angle1, angle2;
    char family;
  };
  const Case cases[] = {{0, 90000, 'B'}, {90000, 270000, 'A'}, {90000, 0, 'B'},
                        {0, 0, 'A'},     {0, 30000, 'C'},      {90000, 90001, 'C'}};
  for (const Case& k : cases) {
    const TrcEllipsePair p = pair(50000, 30000, k.angle1, 45000, 20000, k.angle2, 3000, 4000);
    TrcEllipseCandidates c{};
    trc_ellipse_pair_candidates(p, false, &c);
    EXPECT_EQ(c.family, k.family) << k.angle1 << " " << k.angle2;
  }
}

TEST(TrcIsectEllipseEllipse, EveryBranchGivesPointsOnBoth) {
  // Second centres in each branch of the three families; every accepted
  // candidate lies on both, and there is at least one.
  struct Case {
    i32 angle2;
    double A2, B2, h, k;
    char family;
    u8 branch;
  };
  const Case cases[] = {
      {0, 40000, 20000, 0, 30000, 'A', 2},          {0, 40000, 20000, 25000, 0, 'A', 3},
      {0, 40000, 20000, 20000, 25000, 'A', 4},      {90000, 40000, 20000, 0, 0, 'B', 1},
      {90000, 40000, 20000, 0, 40000, 'B', 2},      {90000, 40000, 20000, 30000, 0, 'B', 3},
      {90000, 40000, 20000, 20000, -30000, 'B', 4}, {45000, 40000, 20000, 15000, 30000, 'C', 4},
      {120000, 60000, 10000, 0, 0, 'C', 1},
  };
  for (const Case& k : cases) {
    const TrcEllipsePair p = pair(50000, 30000, 0, k.A2, k.B2, k.angle2, k.h, k.k);
    TrcEllipseCandidates c{};
    ASSERT_EQ(trc_ellipse_pair_candidates(p, false, &c), 0) << k.family << int(k.branch);
    EXPECT_EQ(c.family, k.family);
    EXPECT_EQ(c.branch, k.branch) << k.family;
    int on_both = 0;
    for (int i = 0; i < 4; ++i) {
      if (c.rejected[i] || std::fabs(trc_ellipse_pair_residual(p, c.u[i], c.v[i])) >= 1e-6)
        continue;
      EXPECT_NEAR(first_residual(p, c.u[i], c.v[i]), 0.0, 1e-6) << k.family << int(k.branch);
      ++on_both;
    }
    EXPECT_GT(on_both, 0) << k.family << int(k.branch);
  }
}

TEST(TrcIsectEllipseEllipse, PerpendicularWithVanishingLambda) {
  // Semi-axes given the other way round (only a direct call can) make the
  // perpendicular case's lambda 0: the parallel branches answer.
  const TrcEllipsePair p = pair(50000, 30000, 0, 30000, 50000, 90000, 0, 20000);
  TrcEllipseCandidates c{};
  ASSERT_EQ(trc_ellipse_pair_candidates(p, false, &c), 0);
  EXPECT_EQ(c.family, 'B');
  EXPECT_EQ(c.branch, 2);
  const double u = 30000 * std::sqrt(1.0 - 0.04);
  const double want[2][2] = {{u, 10000}, {-u, 10000}};
  expect_candidates(p, c, want, 2);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(c.u[i]) && std::isfinite(c.v[i]));
}

TEST(TrcIsectEllipseEllipse, ResidualToleranceOfTheTwoChoices) {
  // One candidate 0.06 off the second ellipse (normalised), the rest
  // rejected: the corner takes it, the side change does not.
  const TrcEllipsePair p = pair(50000, 30000, 0, 40000, 35000, 0, 0, 0);
  const double s = std::sqrt(1.06);
  TrcEllipseCandidates c{};
  c.u[0] = 24729.7 * s;
  c.v[0] = 28306.1 * s;
  c.rejected[1] = c.rejected[2] = c.rejected[3] = 1;
  ASSERT_NEAR(trc_ellipse_pair_residual(p, c.u[0], c.v[0]), 0.06, 1e-4);
  u32 chosen = 9;
  TrcEllipseCandidates corner = c;
  EXPECT_EQ(trc_ellipse_pair_choose_corner(p, &corner, 124, 30000, 1000, &chosen), 0);
  EXPECT_EQ(chosen, 0u);
  TrcEllipseCandidates sw = c;
  EXPECT_FALSE(trc_ellipse_pair_choose_sw(p, &sw, 124, 30000, 0, &chosen));
  // Every candidate rejected: 257.
  c.rejected[0] = 1;
  EXPECT_EQ(trc_ellipse_pair_choose_corner(p, &c, 124, 30000, 1000, &chosen), TRC_ERR_NO_MEET);
}

TEST(TrcIsectEllipseEllipse, RejectedCandidatesRankBehind) {
  // Three rejected, one accepted far back along the first ellipse: for both
  // kinds the accepted one is chosen, wherever it stands.
  const TrcEllipsePair p = pair(50000, 30000, 0, 40000, 35000, 0, 0, 0);
  for (u32 kind : {124u, 126u})
    for (int pos = 0; pos < 4; ++pos) {
      TrcEllipseCandidates c{};
      for (int i = 0; i < 4; ++i) c.rejected[i] = 1;
      // The reference and the candidate almost a whole turn apart in the
      // kind's backward sense.
      c.rejected[pos] = 0;
      c.u[pos] = kind == 126 ? 24729.7 : -24729.7;
      c.v[pos] = 28306.1;
      const double ru = kind == 126 ? 24000 : -24000, rv = 28800;
      u32 chosen = 9;
      ASSERT_EQ(trc_ellipse_pair_choose_corner(p, &c, kind, ru, rv, &chosen), 0);
      EXPECT_EQ(chosen, static_cast<u32>(pos)) << kind;
    }
}

TEST(TrcIsectEllipseEllipse, CornerRefusals) {
  TrcPoint s1{0, 50000, 0, 0}, e1{-500, 0, 0, 0}, s2{35000, 0, 0, 0}, e2{0, 40000, 0, 0};
  TrcGeom first{&s1, &e1, 0, -50000, 0, 50000, 30000, 124};
  TrcGeom second{&s2, &e2, -35000, 0, 0, 40000, 35000, 124};
  // The offset end at the first centre: no reference direction.
  TrcResult res{};
  EXPECT_EQ(trc_isect_ellipse_ellipse(&first, &second, 41, 500.0, 1.0, 0.0, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_DEGENERATE);
  // A negative offset semi-axis.
  TrcResult neg{};
  EXPECT_EQ(trc_isect_ellipse_ellipse(&first, &second, 42, 31000.0, 1.0, 0.0, &neg), 0u);
  EXPECT_EQ(neg.code, TRC_ERR_CURVE_LINE);
  // Nested ellipses: no real solution of the concentric step.
  second.a_or_p = 20000;
  second.b = 15000;
  s2.x = 15000;
  second.i = -15000;
  TrcResult nested{};
  EXPECT_EQ(trc_isect_ellipse_ellipse(&first, &second, 42, 0.0, 1.0, 0.0, &nested), 0u);
  EXPECT_EQ(nested.code, TRC_ERR_CURVE_LINE);
}

TEST(TrcIsectEllipseEllipse, SideChangeHalfPlanes) {
  // The first ellipse (124, 50000/30000 about the origin) starts at its u
  // axis end and runs toward +v. A small second ellipse about (0, 50000)
  // crosses it ahead of the start; one about (0, -50000) only behind it.
  TrcPoint s1{30000, 0, 0, 0}, e1{0, 50000, 0, 0};
  TrcGeom first{&s1, &e1, -30000, 0, 0, 50000, 30000, 124};
  {
    TrcPoint s2{10000, 50000, 0, 0}, e2{10000, 50000, 0, 0};
    TrcGeom second{&s2, &e2, -10000, 0, 0, 20000, 10000, 124};
    TrcResult res{};
    ASSERT_EQ(trc_isect_ellipse_ellipse_sw(&first, &second, 42, 0.0, &res), 1u);
    const double x = res.pts[0].x, z = res.pts[0].z;
    // Half a unit of rounding moves these residuals by up to 1e-4.
    EXPECT_NEAR(x * x / 9e8 + z * z / 2.5e9, 1.0, 3e-4);
    EXPECT_NEAR(x * x / 1e8 + (z - 50000) * (z - 50000) / 4e8, 1.0, 3e-4);
    EXPECT_GT(x, 0.0);
    EXPECT_EQ(res.offset_a, 50000);
  }
  {
    TrcPoint s2{10000, -50000, 0, 0}, e2{0, -70000, 0, 0};
    TrcGeom second{&s2, &e2, -10000, 0, 0, 20000, 10000, 124};
    TrcResult res{};
    res.code = 77;
    EXPECT_EQ(trc_isect_ellipse_ellipse_sw(&first, &second, 42, 0.0, &res), 0u);
    EXPECT_EQ(res.code, 77);
  }
  {
    // A small ellipse touching the first from inside at its -v end: the one
    // common point lies behind the start.
    TrcPoint s2{5000, -40000, 0, 0}, e2{0, -30000, 0, 0};
    TrcGeom second{&s2, &e2, -5000, 0, 0, 10000, 5000, 124};
    const TrcEllipsePair p = pair(50000, 30000, 0, 10000, 5000, 0, 0, -40000);
    TrcEllipseCandidates c{};
    ASSERT_EQ(trc_ellipse_pair_candidates(p, true, &c), 0);
    EXPECT_EQ(c.u[0], 0.0);
    EXPECT_NEAR(c.v[0], -50000, 1e-6);
    EXPECT_LT(std::fabs(trc_ellipse_pair_residual(p, c.u[0], c.v[0])), 1e-4);
    TrcResult res{};
    res.code = 77;
    EXPECT_EQ(trc_isect_ellipse_ellipse_sw(&first, &second, 42, 0.0, &res), 0u);
    EXPECT_EQ(res.code, 77);
  }
  {
    // The crossing ahead of the first's start but past the second's end.
    TrcPoint s2{10000, 50000, 0, 0}, e2{-10000, 50000, 0, 0};
    TrcGeom second{&s2, &e2, -10000, 0, 0, 20000, 10000, 124};
    TrcResult res{};
    res.code = 77;
    EXPECT_EQ(trc_isect_ellipse_ellipse_sw(&first, &second, 42, 0.0, &res), 0u);
    EXPECT_EQ(res.code, 77);
  }
  {
    // A first ellipse whose start is its centre: the tangent fails, 251 stays.
    TrcPoint s2{10000, 50000, 0, 0}, e2{10000, 50000, 0, 0};
    TrcGeom second{&s2, &e2, -10000, 0, 0, 20000, 10000, 124};
    TrcGeom bad = first;
    bad.i = 0;
    TrcResult res{};
    EXPECT_EQ(trc_isect_ellipse_ellipse_sw(&bad, &second, 42, 0.0, &res), 0u);
    EXPECT_EQ(res.code, TRC_ERR_DEGENERATE);
  }
}

}  // namespace
