// The search that checks the conic intersection solvers: every crossing of
// two whole offset curves, the crossings that belong to the corner, and
// which answer stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "controller/compensation/conic/trc_crossing.h"

namespace {

struct Pt {
  double x, z;
};

std::vector<Pt> crossings(const TrcCurve& a, const TrcCurve& b) {
  double xs[4] = {}, zs[4] = {};
  const u32 n = trc_curve_crossings(a, b, xs, zs);
  std::vector<Pt> out;
  for (u32 i = 0; i < n; ++i) out.push_back({xs[i], zs[i]});
  return out;
}

// Whether some found crossing lies within tol of (x, z).
bool has(const std::vector<Pt>& found, double x, double z, double tol = 1e-6) {
  return std::any_of(found.begin(), found.end(),
                     [&](const Pt& p) { return std::hypot(p.x - x, p.z - z) <= tol; });
}

// Curve pairs whose crossings are known: every kind against every other,
// a touch, and curves that miss; each pair both ways round.
TEST(TrcCrossing, KnownCrossings) {
  // Ellipse about (0, 0): semi-axis 50000 along Z (own v), 30000 along X
  // (own u). The circle of radius 40000 about its centre cuts it at X
  // +-22500; a line or the same ellipse turned a quarter cuts it on the
  // diagonals.
  const TrcCurve ellipse = trc_curve_ellipse(0, 0, 1, 0, 50000, 30000);
  const double ez = std::sqrt(40000.0 * 40000 - 22500.0 * 22500);
  const double dg = 1 / std::sqrt(1 / (3e4 * 3e4) + 1 / (5e4 * 5e4));
  // 2 p u = v^2 with p = 10000 and its axis along X; against the circle of
  // radius 30000 about its vertex u^2 + 2 p u = 30000^2.
  const TrcCurve parabola = trc_curve_parabola(0, 0, 1, 0, 10000, 0);
  const double pu = 10000 * (std::sqrt(10.0) - 1), pv = std::sqrt(2 * 10000 * pu);
  struct Case {
    const char* what;
    TrcCurve a, b;
    std::vector<Pt> want;
  };
  const Case cases[] = {
      {"line and circle", trc_curve_line(0, -100000, 0, 100000), trc_curve_circle(0, 0, 50000),
       {{0, -50000}, {0, 50000}}},
      {"line missing a circle", trc_curve_line(60000, -1, 60000, 1), trc_curve_circle(0, 0, 50000), {}},
      {"circles touching", trc_curve_circle(0, 0, 50000), trc_curve_circle(100000, 0, 50000), {{50000, 0}}},
      {"circles apart", trc_curve_circle(0, 0, 50000), trc_curve_circle(100002, 0, 50000), {}},
      {"ellipse and circle", ellipse, trc_curve_circle(0, 0, 40000),
       {{22500, ez}, {22500, -ez}, {-22500, ez}, {-22500, -ez}}},
      {"ellipse and line", ellipse, trc_curve_line(0, 0, 1, 1), {{dg, dg}, {-dg, -dg}}},
      {"ellipses crossed", ellipse, trc_curve_ellipse(0, 0, 0, 1, 50000, 30000),
       {{dg, dg}, {-dg, dg}, {dg, -dg}, {-dg, -dg}}},
      {"parabola and line", parabola, trc_curve_line(20000, 0, 20000, 1), {{20000, -20000}, {20000, 20000}}},
      {"parabola and circle", parabola, trc_curve_circle(0, 0, 30000), {{pu, pv}, {pu, -pv}}},
      {"parabola and ellipse", parabola, trc_curve_ellipse(0, 0, 1, 0, 30000, 30000), {{pu, pv}, {pu, -pv}}},
      // x = z^2 / 20000 and x = 40000 - z^2 / 20000 meet at x = 20000.
      {"parabolas opposed", parabola, trc_curve_parabola(40000, 0, -1, 0, 10000, 0),
       {{20000, -20000}, {20000, 20000}}},
      {"parabola touching a line", parabola, trc_curve_line(0, -1, 0, 1), {{0, 0}}},
  };
  for (const Case& k : cases) {
    for (int swap = 0; swap < 2; ++swap) {
      const std::vector<Pt> found = swap ? crossings(k.b, k.a) : crossings(k.a, k.b);
      ASSERT_EQ(found.size(), k.want.size()) << k.what << (swap ? " (swapped)" : "");
      for (const Pt& w : k.want)
        EXPECT_TRUE(has(found, w.x, w.z, 1e-4)) << k.what << ": " << w.x << ", " << w.z;
    }
  }
}

// The side of a point from curve b, from b's own equation.
double side(const TrcCurve& k, double x, double z) {
  const double dx = x - k.x, dz = z - k.z;
  const double u = dx * k.c + dz * k.s, v = -dx * k.s + dz * k.c;
  switch (k.kind) {
    case TRC_CURVE_LINE:
      return v;
    case TRC_CURVE_CIRCLE:
      return std::hypot(dx, dz) - k.a;
    case TRC_CURVE_ELLIPSE:
      return (u / k.b) * (u / k.b) + (v / k.a) * (v / k.a) - 1;
    default:
      return 2 * k.a * u - v * v;
  }
}

// A point of curve k at walk parameter t in [-1, 1]: round a closed curve,
// 100 mm either way along an open one.
Pt walk(const TrcCurve& k, double t) {
  double u = 0, v = 0;
  switch (k.kind) {
    case TRC_CURVE_LINE:
      return {k.x + t * 1e6 * k.c, k.z + t * 1e6 * k.s};
    case TRC_CURVE_CIRCLE:
      return {k.x + k.a * std::cos(t * M_PI), k.z + k.a * std::sin(t * M_PI)};
    case TRC_CURVE_ELLIPSE:
      u = k.b * std::cos(t * M_PI), v = k.a * std::sin(t * M_PI);
      break;
    default:
      v = t * 1e6, u = v * v / (2 * k.a);
      break;
  }
  return {k.x + u * k.c - v * k.s, k.z + u * k.s + v * k.c};
}

// Random pairs of every kind: each crossing found lies on both curves, and
// wherever a dense walk along one curve passes from one side of the other
// to its other side, a crossing was found there.
TEST(TrcCrossing, RandomPairsFoundWhole) {
  std::mt19937 rng(7406);
  auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto curve = [&](int kind) {
    const double t = uni(0, 2 * M_PI);
    const double x = uni(-20000, 20000), z = uni(-20000, 20000);
    switch (kind) {
      case 0: {
        const double d = uni(0, 2 * M_PI);
        return trc_curve_line(x, z, x + std::cos(d), z + std::sin(d));
      }
      case 1:
        return trc_curve_circle(x, z, uni(10000, 60000));
      case 2:
        return trc_curve_ellipse(x, z, std::cos(t), std::sin(t), uni(10000, 60000), uni(10000, 60000));
      default:
        return trc_curve_parabola(x, z, std::cos(t), std::sin(t), uni(2000, 40000), 0);
    }
  };
  constexpr int kSteps = 10000;
  int found_total = 0, changes_total = 0;
  for (int n = 0; n < 1600; ++n) {
    SCOPED_TRACE(n);
    const TrcCurve a = curve(n % 4), b = curve((n / 4) % 4);
    const std::vector<Pt> found = crossings(a, b);
    ASSERT_LE(found.size(), 4u);
    for (const Pt& p : found) {
      EXPECT_LT(trc_curve_distance(a, p.x, p.z), 0.5);
      EXPECT_LT(trc_curve_distance(b, p.x, p.z), 0.5);
    }
    Pt prev = walk(a, -1);
    double last = side(b, prev.x, prev.z);
    for (int i = 1; i <= kSteps; ++i) {
      const Pt p = walk(a, -1 + 2.0 * i / kSteps);
      const double now = side(b, p.x, p.z);
      if ((now > 0) != (last > 0)) {
        ++changes_total;
        const double step = std::hypot(p.x - prev.x, p.z - prev.z);
        EXPECT_TRUE(has(found, p.x, p.z, step + 1)) << "missed near " << p.x << ", " << p.z;
      }
      prev = p;
      last = now;
    }
    found_total += static_cast<int>(found.size());
  }
  // Most pairs cross: the walk saw many crossings, the search at least as
  // many (it also finds those further out along open curves).
  EXPECT_GT(changes_total, 2000);
  EXPECT_GE(found_total, changes_total);
}
// The crossings that belong to the corner: near it on both curves; when
// none is, those within both elements (a corner that turns nearly back).
TEST(TrcCrossing, CornerCrossings) {
  // The ellipse and the circle above cross four times; the corner lies at
  // one crossing, the others are more than a quarter turn round the circle.
  const double ez = std::sqrt(40000.0 * 40000 - 22500.0 * 22500);
  TrcCurve e = trc_curve_ellipse(0, 0, 1, 0, 50000, 30000);
  TrcCurve c = trc_curve_circle(0, 0, 40000);
  trc_curve_element(&e, 22500, ez, -30000, 0, +1);
  trc_curve_element(&c, 22500, ez, 40000, 0, -1);
  double xs[4] = {}, zs[4] = {};
  u32 n = trc_curve_crossings(e, c, xs, zs);
  ASSERT_EQ(n, 4u);
  ASSERT_EQ(trc_corner_crossings(e, c, xs, zs, n), 1u);
  EXPECT_NEAR(xs[0], 22500, 1e-6);
  EXPECT_NEAR(zs[0], ez, 1e-6);

  // Two circles crossing at (45000, +-21794); each corner lies more than a
  // quarter turn from both crossings, and each element runs round to only
  // one of them.
  TrcCurve a = trc_curve_circle(0, 0, 50000);
  TrcCurve b = trc_curve_circle(90000, 0, 50000);
  const double w = 20 * M_PI / 180;
  trc_curve_element(&a, -50000, 0, 50000 * std::cos(w), -50000 * std::sin(w), +1);
  trc_curve_element(&b, 140000, 0, 90000 + 50000 * std::cos(M_PI + w), 50000 * std::sin(M_PI + w), -1);
  n = trc_curve_crossings(a, b, xs, zs);
  ASSERT_EQ(n, 2u);
  ASSERT_EQ(trc_corner_crossings(a, b, xs, zs, n), 1u);
  EXPECT_NEAR(xs[0], 45000, 1e-6);
  EXPECT_NEAR(zs[0], -std::sqrt(50000.0 * 50000 - 45000.0 * 45000), 1e-6);
  // Elements that reach neither crossing: no crossing is the corner's.
  trc_curve_element(&a, -50000, 0, 0, -50000, +1);
  n = trc_curve_crossings(a, b, xs, zs);
  EXPECT_EQ(trc_corner_crossings(a, b, xs, zs, n), 0u);
}

// Which answer stands: the closed form's point when it lies on both curves
// next to the search's choice, the choice when the point is off a curve or
// on another crossing, none without either.
TEST(TrcCrossing, Verdict) {
  TrcCurve a = trc_curve_line(0, -100000, 0, 100000);
  TrcCurve b = trc_curve_circle(0, 0, 50000);
  trc_curve_element(&a, 0, 40000, 0, 100000, +1);
  trc_curve_element(&b, 0, 50000, 50000, 0, -1);
  const double xs[2] = {0, 0}, zs[2] = {50000, -50000};
  struct Case {
    const char* what;
    bool part_ok;
    double px, pz;
    bool search_ok;
    double sx, sz;
    TrcVerdict want;
  };
  const Case cases[] = {
      {"on both, at the choice", true, 0.6, 50000.4, true, 0, 50000, TrcVerdict::ClosedForm},
      {"two units off the circle", true, 0, 50002, true, 0, 50000, TrcVerdict::ClosedForm},
      {"three units off the circle", true, 0, 50003, true, 0, 50000, TrcVerdict::Search},
      {"three units off the line", true, 3, 49999.9, true, 0, 50000, TrcVerdict::Search},
      {"on the other crossing", true, 0, -50000, true, 0, 50000, TrcVerdict::Search},
      {"refused, the search chose", false, 0, 0, true, 0, 50000, TrcVerdict::Search},
      {"on both, near the corner, no choice", true, 0, 50000, false, 0, 0, TrcVerdict::ClosedForm},
      {"on both, half a turn away, no choice", true, 0, -50000, false, 0, 0, TrcVerdict::None},
      {"refused, no choice", false, 0, 0, false, 0, 0, TrcVerdict::None},
  };
  for (const Case& k : cases)
    EXPECT_EQ(trc_verdict(a, b, k.part_ok, k.px, k.pz, k.search_ok, k.sx, k.sz, xs, zs, 2), k.want) << k.what;
}

}  // namespace
