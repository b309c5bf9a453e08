// The parabola solvers: the line solver's branches and span check, the two
// quartics against GSL, the circle and parabola cuts, the side changes and
// the refusals of a zero parameter.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_poly.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_isect.h"
#include "controller/compensation/trc_quartic.h"

namespace {

// A parabola u = v^2/(2p) with axis angle 0 and vertex at the origin, so
// that its frame is the machine frame (u = X, v = Z), from v0 to v1.
struct Par {
  TrcPoint s, e;
  TrcGeom g;
  Par(i32 p, double v0, double v1, u32 kind, i32 ox = 0, i32 oz = 0, i32 angle = 0) {
    s = TrcPoint{static_cast<i32>(std::lround(v0 * v0 / (2.0 * p))) + ox,
                 static_cast<i32>(std::lround(v0)) + oz, 0, 0};
    e = TrcPoint{static_cast<i32>(std::lround(v1 * v1 / (2.0 * p))) + ox,
                 static_cast<i32>(std::lround(v1)) + oz, 0, 0};
    g = TrcGeom{&s, &e, ox - s.x, oz - s.z, angle, p, 0, kind};
  }
};

TEST(TrcIsectParabolaLine, BranchesAndSpanCheck) {
  {  // across the axis at u = 2000, p = 4000: (2000, +-4000), the nearer one
    Par par(4000, -8000, 8000, 146);
    TrcResult res{};
    ASSERT_EQ(trc_isect_parabola_line(TrcPoint{2000, -10000, 0, 0}, TrcPoint{2000, 10000, 0, 0},
                                      &par.g, 0, &res),
              1u);
    EXPECT_EQ(res.code, 1);
    EXPECT_EQ(res.pts[0].x, 2000);
    EXPECT_EQ(res.pts[0].z, -4000);
    TrcResult back{};
    ASSERT_EQ(trc_isect_parabola_line(TrcPoint{2000, 10000, 0, 0}, TrcPoint{2000, -10000, 0, 0},
                                      &par.g, 1, &back),
              1u);
    EXPECT_EQ(back.pts[0].x, 2000);
    EXPECT_EQ(back.pts[0].z, 4000);
    EXPECT_EQ(back.offset_radius, 0);
  }
  {  // along the axis at v = 3000, p = 4500: (1000, 3000) twice
    Par par(4500, 0, 6000, 146);
    TrcResult res{};
    ASSERT_EQ(trc_isect_parabola_line(TrcPoint{-5000, 3000, 0, 0}, TrcPoint{5000, 3000, 0, 0},
                                      &par.g, 0, &res),
              1u);
    EXPECT_EQ(res.pts[0].x, 1000);
    EXPECT_EQ(res.pts[0].z, 3000);
  }
  // A 146 parabola, axis at 1 degree, whose end lies at v_E = 3983.002 in
  // its frame; lines along the axis (both candidates one point) at
  // v = 3983.690 pass the truncated span check, at v = 3984.690 they fail.
  for (u8 first : {0, 1}) {
    TrcPoint s{2000, -4000, 0, 0}, e{1913, 4017, 0, 0};
    TrcGeom g{&s, &e, -2000, 4000, 1000, 4000, 0, 146};
    TrcResult pass{};
    EXPECT_EQ(trc_isect_parabola_line(TrcPoint{-17, 3984, 0, 0}, TrcPoint{199953, 7474, 0, 0}, &g,
                                      first, &pass),
              1u);
    EXPECT_EQ(pass.code, 1);
    TrcResult fail{};
    EXPECT_EQ(trc_isect_parabola_line(TrcPoint{-17, 3985, 0, 0}, TrcPoint{199953, 7475, 0, 0}, &g,
                                      first, &fail),
              0u);
    EXPECT_EQ(fail.code, first ? TRC_ERR_CURVE_LINE : TRC_ERR_LINE_CURVE);
  }
  {  // a line of no length, and a line across the axis behind the vertex
    Par par(4000, -4000, 4000, 146);
    TrcResult res{};
    EXPECT_EQ(trc_isect_parabola_line(TrcPoint{5, 5, 0, 0}, TrcPoint{5, 5, 0, 0}, &par.g, 0, &res),
              0u);
    EXPECT_EQ(res.code, TRC_ERR_DEGENERATE);
    res = TrcResult{};
    EXPECT_EQ(trc_isect_parabola_line(TrcPoint{-100, -10, 0, 0}, TrcPoint{-100, 10, 0, 0},
                                      &par.g, 0, &res),
              0u);
    EXPECT_EQ(res.code, TRC_ERR_DEGENERATE);
  }
}

// Draws roots as the other quartic tests do: magnitude 1e3..1e5 with a
// random sign, gaps at least 1 % of the spread, spread at least a tenth of
// the largest magnitude.
bool draw(std::mt19937_64& rng, bool depressed, double r[4]) {
  std::uniform_real_distribution<double> mag(1e3, 1e5);
  std::bernoulli_distribution sign(0.5);
  for (int i = 0; i < 4; ++i) r[i] = sign(rng) ? mag(rng) : -mag(rng);
  if (depressed) {
    r[3] = -(r[0] + r[1] + r[2]);
    if (std::fabs(r[3]) < 1e3 || std::fabs(r[3]) > 1e5) return false;
  }
  std::sort(r, r + 4);
  const double spread = r[3] - r[0];
  double largest = 0.0;
  for (int i = 0; i < 4; ++i) largest = std::max(largest, std::fabs(r[i]));
  if (spread < 0.1 * largest) return false;
  for (int i = 0; i < 3; ++i)
    if (r[i + 1] - r[i] < 0.01 * spread) return false;
  return true;
}

void against_gsl(bool depressed, double limit, const char* property) {
  std::mt19937_64 rng(depressed ? 4801 : 4802);
  gsl_poly_complex_workspace* ws = gsl_poly_complex_workspace_alloc(5);
  double worst = 0.0;
  for (int kept = 0; kept < 10000;) {
    double r[4];
    if (!draw(rng, depressed, r)) continue;
    ++kept;
    const double a = -(r[0] + r[1] + r[2] + r[3]);
    const double b =
        r[0] * r[1] + r[0] * r[2] + r[0] * r[3] + r[1] * r[2] + r[1] * r[3] + r[2] * r[3];
    const double c =
        -(r[0] * r[1] * r[2] + r[0] * r[1] * r[3] + r[0] * r[2] * r[3] + r[1] * r[2] * r[3]);
    const double d = r[0] * r[1] * r[2] * r[3];
    double got[4] = {};
    const u32 fail = depressed ? trc_parabola_depressed_quartic(b, c, d, got)
                               : trc_parabola_full_quartic(a, b, c, d, got);
    ASSERT_EQ(fail, 0u) << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
    const double coef[5] = {d, c, b, depressed ? 0.0 : a, 1.0};
    double z[8];
    ASSERT_EQ(gsl_poly_complex_solve(coef, 5, ws, z), GSL_SUCCESS);
    double ref[4];
    for (int i = 0; i < 4; ++i) ref[i] = z[2 * i];
    std::sort(got, got + 4);
    std::sort(ref, ref + 4);
    const double largest = std::max(std::fabs(ref[0]), std::fabs(ref[3]));
    for (int i = 0; i < 4; ++i) {
      const double err = std::fabs(got[i] - ref[i]) / largest;
      worst = std::max(worst, err);
      ASSERT_LT(err, limit) << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
    }
  }
  gsl_poly_complex_workspace_free(ws);
  char text[32];
  std::snprintf(text, sizeof text, "%.3e", worst);
  ::testing::Test::RecordProperty(property, text);
}

TEST(TrcParabolaQuartics, DepressedAgreesWithGsl) { against_gsl(true, 1e-9, "worst_depressed"); }
TEST(TrcParabolaQuartics, FullAgreesWithGsl) { against_gsl(false, 1e-6, "worst_full"); }

TEST(TrcParabolaQuartics, RepeatRules) {
  // (v^2 - 1e6)(v^2 + 1e6): only the first value of v^2 is real.
  double v[4];
  ASSERT_EQ(trc_parabola_depressed_quartic(0.0, 0.0, -1e12, v), 0u);
  EXPECT_DOUBLE_EQ(v[0], 1000.0);
  EXPECT_DOUBLE_EQ(v[1], -1000.0);
  EXPECT_DOUBLE_EQ(v[2], 1000.0);
  EXPECT_DOUBLE_EQ(v[3], 1000.0);
  // No real value of v^2, no real root.
  EXPECT_EQ(trc_parabola_depressed_quartic(0.0, 0.0, 1e12, v), 1u);
  EXPECT_EQ(trc_parabola_depressed_quartic(4e6, 0.0, 3e12, v), 2u);
}

bool on_parabola(const Par& par, TrcPoint q, double tol) {
  const double p = par.g.a_or_p;
  const double u = q.x - (par.s.x + par.g.i), v = q.z - (par.s.z + par.g.k);
  return std::fabs(u - v * v / (2.0 * p)) < tol;
}

TEST(TrcIsectParabolaCircle, CentreOnTheAxisAndBothOrders) {
  // Arc of radius 5000 about (6000, 0), offset here by r = 1000 (G42 on a
  // G03 grows it to 6000), then the parabola p = 4000.
  Par par(4000, 4000, 12000, 146);
  TrcPoint as{6000 - 5000, 0, 0, 0}, ae{0, 0, 0, 0};
  ae = par.s;
  TrcGeom arc{&as, &ae, 5000, 0, 5000, 0, 0, 3};
  TrcResult res{};
  ASSERT_EQ(trc_isect_parabola_circle(&arc, &par.g, TRC_SIDE_G42, 1000, &res), 1u);
  EXPECT_EQ(res.offset_radius, 6000);
  EXPECT_TRUE(on_parabola(par, res.pts[0], 2.0));
  const double dx = res.pts[0].x - 6000.0, dz = res.pts[0].z;
  EXPECT_NEAR(std::hypot(dx, dz), 6000.0, 2.0);
  // Travelling the G03 offset circle from the corner's direction (135
  // degrees), the vertex (180) comes before (4000, +-5657) (110, 250).
  EXPECT_EQ(res.pts[0].x, 0);
  EXPECT_EQ(res.pts[0].z, 0);

  // Parabola first, the arc after it: the point must lie in its span.
  Par p2(4000, -12000, -4000, 146);
  TrcPoint bs = p2.e, be{6000, 5000, 0, 0};
  TrcGeom arc2{&bs, &be, 6000 - bs.x, -bs.z, 5000, 0, 0, 2};
  res = TrcResult{};
  ASSERT_EQ(trc_isect_parabola_circle(&p2.g, &arc2, TRC_SIDE_G41, 1000, &res), 1u);
  EXPECT_EQ(res.offset_radius, 4000);
  EXPECT_TRUE(on_parabola(p2, res.pts[0], 2.0));
  EXPECT_LE(res.pts[0].z, -4000);
  // A circle far off the parabola: 257, and the side change leaves the code.
  TrcGeom far{&bs, &be, -90000, -bs.z, 1000, 0, 0, 2};
  res = TrcResult{};
  EXPECT_EQ(trc_isect_parabola_circle(&p2.g, &far, TRC_SIDE_G41, 0, &res), 0u);
  EXPECT_TRUE(res.code == TRC_ERR_NO_MEET || res.code == TRC_ERR_DEGENERATE) << res.code;
  res = TrcResult{};
  res.code = 77;
  EXPECT_EQ(trc_isect_parabola_circle_sw(&p2.g, &far, TRC_SIDE_G41, 0, &res), 0u);
  EXPECT_EQ(res.code, 77);
}

TEST(TrcIsectParabolaParabola, ParallelAxes) {
  // Equal p and direction, vertices apart along the one axis line: 257.
  Par a(4000, 0, 8000, 146);
  Par b(4000, 0, 8000, 146, 3000, 0);
  TrcResult res{};
  EXPECT_EQ(trc_isect_parabola_parabola(&a.g, &b.g, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_NO_MEET);
  // Shifted across the axis: the single intersection, no span check.
  Par c(4000, 0, 8000, 146, 0, 2000);
  res = TrcResult{};
  ASSERT_EQ(trc_isect_parabola_parabola(&a.g, &c.g, &res), 1u);
  EXPECT_EQ(res.pts[0].z, 1000);  // v = eta0 / 2
  EXPECT_EQ(res.pts[0].x, 125);   // 1000^2 / 8000
  EXPECT_EQ(res.offset_radius, 4000);
  res = TrcResult{};
  EXPECT_EQ(trc_isect_parabola_parabola_sw(&a.g, &b.g, &res), 0u);
  EXPECT_EQ(res.code, 0);
}

TEST(TrcIsectParabolaParabola, CrossingAxesMeetOnBoth) {
  // Axis angles 0 and 90 degrees: u = v^2/8000 and, turned, a parabola
  // opening toward +Z with its vertex at (6000, -3000).
  Par a(4000, -4000, 12000, 146);
  TrcPoint s2{6000, -3000, 0, 0}, e2{16000, 9500, 0, 0};
  TrcGeom g2{&s2, &e2, 0, 0, 90000, 5000, 0, 144};
  TrcResult res{};
  ASSERT_EQ(trc_isect_parabola_parabola(&a.g, &g2, &res), 1u);
  EXPECT_TRUE(on_parabola(a, res.pts[0], 1.0));
  // On the second: along +Z u' = z + 3000, across v' = -(x - 6000).
  const double u2 = res.pts[0].z + 3000.0, v2 = -(res.pts[0].x - 6000.0);
  EXPECT_NEAR(u2, v2 * v2 / 10000.0, 1.0);
  EXPECT_GE(res.pts[0].z, -4000);
  EXPECT_LE(res.pts[0].z, 12000);
}

TEST(TrcParabolaSolvers, ZeroParameterIsRefused) {
  Par a(4000, 0, 8000, 146);
  Par b(4000, 0, 8000, 146, 0, 2000);
  TrcPoint as{1000, 0, 0, 0}, ae = a.s;
  TrcGeom arc{&as, &ae, 5000, 0, 5000, 0, 0, 3};
  a.g.a_or_p = 0;
  TrcResult res{};
  EXPECT_EQ(trc_isect_parabola_line(TrcPoint{0, 0, 0, 0}, TrcPoint{0, 10, 0, 0}, &a.g, 0, &res),
            0u);
  EXPECT_EQ(res.code, TRC_ERR_NO_OFFSET);
  res = TrcResult{};
  EXPECT_EQ(trc_isect_parabola_circle(&arc, &a.g, TRC_SIDE_G42, 0, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_NO_OFFSET);
  res = TrcResult{};
  EXPECT_EQ(trc_isect_parabola_parabola(&b.g, &a.g, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_NO_OFFSET);
  res = TrcResult{};
  EXPECT_EQ(trc_isect_parabola_circle_sw(&arc, &a.g, TRC_SIDE_G42, 0, &res), 0u);
  EXPECT_EQ(trc_isect_parabola_parabola_sw(&a.g, &b.g, &res), 0u);
  EXPECT_EQ(res.code, 0);
}

}  // namespace
