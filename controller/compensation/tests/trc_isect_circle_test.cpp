// The ellipse–arc intersection solvers on crafted positions: the special
// branches, the refusals and the point on both offset curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <utility>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_isect.h"

namespace {

struct Pair {
  TrcPoint es, ee, as, ae, centre2;
  TrcGeom ell, arc;
};

// An ellipse (centre C, semi-axes a along own v, b along own u, rotation
// angle) followed by an arc of radius R about centre2 from P0.
void ellipse_then_arc(Pair* p, TrcPoint c, i32 a, i32 b, i32 angle, u32 kind, TrcPoint p0,
                      TrcPoint centre2, i32 radius, u32 arc_kind) {
  p->es = TrcPoint{c.x + b, c.z, 0, 0};
  p->ee = p0;
  p->as = p0;
  p->ae = p0;
  p->centre2 = centre2;
  p->ell = TrcGeom{&p->es, &p->ee, -b, 0, angle, a, b, kind};
  p->arc = TrcGeom{&p->as, &p->ae, centre2.x - p0.x, centre2.z - p0.z, radius, 0, 0, arc_kind};
}

TEST(TrcIsectEllipseCircle, Concentric) {
  Pair p;
  const TrcPoint c{0, 0, 0, 0};
  ellipse_then_arc(&p, c, 50000, 30000, 0, 124, TrcPoint{30000, 0, 0, 0}, c, 30000, 2);
  TrcResult res{};
  ASSERT_EQ(trc_isect_ellipse_circle(&p.ell, &p.arc, &p.centre2, 42, 0.0, &res), 1u);
  EXPECT_EQ(res.code, 1);
  EXPECT_EQ(res.pts[0].x, 30000);
  EXPECT_EQ(res.pts[0].z, 0);
  EXPECT_EQ(res.offset_a, 50000);
  EXPECT_EQ(res.offset_b, 30000);
  for (i32 radius : {29999, 50001}) {
    p.arc.r_or_angle = radius;
    TrcResult bad{};
    EXPECT_EQ(trc_isect_ellipse_circle(&p.ell, &p.arc, &p.centre2, 42, 0.0, &bad), 0u);
    EXPECT_EQ(bad.code, TRC_ERR_NO_MEET) << radius;
  }
  // A flat offset ellipse (B' = 0) with the circle centre on its u axis.
  ellipse_then_arc(&p, c, 50000, 0, 0, 124, TrcPoint{0, 0, 0, 0}, TrcPoint{5000, 0, 0, 0}, 30000, 2);
  TrcResult flat{};
  EXPECT_EQ(trc_isect_ellipse_circle(&p.ell, &p.arc, &p.centre2, 42, 0.0, &flat), 0u);
  EXPECT_EQ(flat.code, TRC_ERR_DEGENERATE);
}

TEST(TrcIsectEllipseCircle, ArcFirst) {
  // A G02 arc about the ellipse's centre ending at the ellipse's u axis end:
  // the angle runs from the candidate to the corner.
  TrcPoint as{0, 30000, 0, 0}, ae{30000, 0, 0, 0}, es{30000, 0, 0, 0}, ee{0, 50000, 0, 0};
  TrcPoint centre2{0, 0, 0, 0};
  TrcGeom arc{&as, &ae, 0, -30000, 30000, 0, 0, 2};
  TrcGeom ell{&es, &ee, -30000, 0, 0, 50000, 30000, 124};
  TrcResult res{};
  ASSERT_EQ(trc_isect_ellipse_circle(&arc, &ell, &centre2, 42, 0.0, &res), 1u);
  EXPECT_EQ(res.pts[0].x, 30000);
  EXPECT_EQ(res.pts[0].z, 0);
  EXPECT_EQ(res.offset_radius, 30000);
  EXPECT_EQ(res.offset_a, 0);
}

}  // namespace

namespace {

// Exact crossings of (u/B)^2 + (v/A)^2 = 1 with the circle about (h, k) of
// radius R, by sampling the ellipse's parameter and bisecting sign changes.
int brute_crossings(double A, double B, double h, double k, double R, double cu[8], double cv[8]) {
  auto g = [&](double t) {
    const double u = B * std::cos(t), v = A * std::sin(t);
    return (u - h) * (u - h) + (v - k) * (v - k) - R * R;
  };
  const int steps = 2500;
  int n = 0;
  double t0 = 0.0, g0 = g(0.0);
  for (int i = 1; i <= steps && n < 8; ++i) {
    const double t1 = 2.0 * M_PI * i / steps;
    const double g1 = g(t1);
    if ((g0 < 0.0) != (g1 < 0.0)) {
      double lo = t0, hi = t1, glo = g0;
      for (int j = 0; j < 80; ++j) {
        const double mid = 0.5 * (lo + hi);
        const double gm = g(mid);
        if ((gm < 0.0) == (glo < 0.0)) {
          lo = mid;
          glo = gm;
        } else {
          hi = mid;
        }
      }
      const double t = 0.5 * (lo + hi);
      cu[n] = B * std::cos(t);
      cv[n] = A * std::sin(t);
      ++n;
    }
    t0 = t1;
    g0 = g1;
  }
  return n;
}

// Of the crossings, those at the corner (ju, jv): within a quarter turn of
// it on both curves (the eccentric angle on the ellipse, the angle about
// the centre on the circle). Kept in order at the front; returns their
// number.
int at_corner(double A, double B, double h, double k, double ju, double jv, double cu[8], double cv[8],
              int n) {
  auto turn = [](double a, double b) {
    double w = std::fmod(std::fabs(a - b), 2 * M_PI);
    return std::min(w, 2 * M_PI - w);
  };
  auto near = [&](double u, double v) {
    return turn(std::atan2(v / A, u / B), std::atan2(jv / A, ju / B)) <= M_PI / 2 &&
           turn(std::atan2(v - k, u - h), std::atan2(jv - k, ju - h)) <= M_PI / 2;
  };
  int kept = 0;
  for (int i = 0; i < n; ++i)
    if (near(cu[i], cv[i])) {
      cu[kept] = cu[i];
      cv[kept] = cv[i];
      ++kept;
    }
  return kept;
}

// The choice rule among the crossings at the corner: a crossing further
// round than a quarter turn on either curve is not the corner's, however
// near along the arc it comes first (the solver's own choice among all its
// candidates can land there).
TEST(TrcIsectEllipseCircle, RandomCrossingsFollowTheChoiceRule) {
  std::mt19937_64 rng(4646);
  // Offset semi-axes 2-40 mm, offset radii 1-40 mm, nose radii 0.2-1 mm.
  std::uniform_real_distribution<double> semi(20000, 400000), radius(10000, 400000), unit(0, 1);
  int pairs = 0, matched = 0;
  while (pairs < 10000) {
    double A = std::floor(semi(rng)), B = std::floor(semi(rng));
    if (std::fabs(A - B) < 1000) continue;
    if (A < B) std::swap(A, B);  // the longer semi-axis lies along own v
    const i32 angle = static_cast<i32>(unit(rng) * 180000);
    const u32 kind = unit(rng) < 0.5 ? 124 : 126;
    const u32 arc_kind = unit(rng) < 0.5 ? 2 : 3;
    const u32 side = unit(rng) < 0.5 ? 41 : 42;
    const double r = std::floor(2000 + unit(rng) * 8000);
    const bool grow = (side == 42) == (kind == 126);
    const double a = A - (grow ? r : -r), b = B - (grow ? r : -r);
    // The corner: a point of the programmed ellipse; the circle through it.
    const double t = unit(rng) * 2 * M_PI;
    double cs = 0, sn = 0;
    trc_ellipse_frame(angle, &cs, &sn);
    const TrcPoint c{100000, -50000, 0, 0};
    const double pu = b * std::cos(t), pv = a * std::sin(t);
    const TrcPoint p0{static_cast<i32>(std::lround(c.x + pu * cs - pv * sn)),
                      static_cast<i32>(std::lround(c.z + pu * sn + pv * cs)), 0, 0};
    const double Rp = std::floor(radius(rng));
    const double Rplus = (side == 42) == (arc_kind == 3);
    const double Roff = Rp + (Rplus ? r : -r);
    if (Roff < 10000 || Roff > 400000) continue;
    const double dir = unit(rng) * 2 * M_PI;
    const TrcPoint centre2{static_cast<i32>(std::lround(p0.x + Rp * std::cos(dir))),
                           static_cast<i32>(std::lround(p0.z + Rp * std::sin(dir))), 0, 0};
    Pair p;
    ellipse_then_arc(&p, c, static_cast<i32>(a), static_cast<i32>(b), angle, kind, p0, centre2,
                     static_cast<i32>(Rp), arc_kind);
    // The start on the own u axis.
    p.es = TrcPoint{static_cast<i32>(std::lround(c.x + b * cs)),
                    static_cast<i32>(std::lround(c.z + b * sn)), 0, 0};
    p.ell.i = c.x - p.es.x;
    p.ell.k = c.z - p.es.z;
    const double h = std::trunc((centre2.x - c.x) * cs + (centre2.z - c.z) * sn);
    const double k = std::trunc(-(centre2.x - c.x) * sn + (centre2.z - c.z) * cs);
    if (std::fabs(h) < 1 || std::fabs(k) < 1) continue;
    double cu[8], cv[8];
    const double u0 = (p0.x - c.x) * cs + (p0.z - c.z) * sn;
    const double v0 = -(p0.x - c.x) * sn + (p0.z - c.z) * cs;
    const int all = brute_crossings(A, B, h, k, Roff, cu, cv);
    const int n = at_corner(A, B, h, k, u0, v0, cu, cv, all);
    if (n == 0) continue;
    ++pairs;
    const TrcPoint hc{static_cast<i32>(h), static_cast<i32>(k), 0, 0};
    int best = 0;
    double best_angle = 1e9;
    for (int i = 0; i < n; ++i) {
      double ang = trc_angle_at_center(u0, v0, cu[i], cv[i], hc);
      if (arc_kind == 3) ang = 360 - ang;
      ang = std::fabs(ang);
      if (ang <= best_angle) {
        best_angle = ang;
        best = i;
      }
    }
    TrcResult res{};
    if (trc_isect_ellipse_circle(&p.ell, &p.arc, &p.centre2, side, r, &res) != 1) continue;
    const double x = c.x + cu[best] * cs - cv[best] * sn;
    const double z = c.z + cu[best] * sn + cv[best] * cs;
    if (std::hypot(res.pts[0].x - x, res.pts[0].z - z) <= 1.0) ++matched;
  }
  RecordProperty("matched", matched);
  std::printf("matched %d of %d\n", matched, pairs);
  // The closed form alone matched 9950 or more; checked, every one.
  EXPECT_EQ(matched, pairs);
}

}  // namespace

namespace {

TEST(TrcIsectEllipseCircle, CentreNearTheOwnVAxis) {
  // Rotated by one degree, the circle centre lies 0.46 units off the own v
  // axis; truncated, it counts as on it.
  Pair p;
  const TrcPoint c{0, 0, 0, 0};
  const TrcPoint centre2{-209, 12000, 0, 0};
  double cs = 0, sn = 0;
  trc_ellipse_frame(1000, &cs, &sn);
  const double h = centre2.x * cs + centre2.z * sn;
  ASSERT_GT(h, 0.0);
  ASSERT_LT(h, 1.0);
  // Programmed a = 30000, b = 20000, radius 20000, nose 0.
  const TrcPoint p0{static_cast<i32>(std::lround(20000 * cs)),
                    static_cast<i32>(std::lround(20000 * sn)), 0, 0};
  ellipse_then_arc(&p, c, 30000, 20000, 1000, 124, p0, centre2, 20000, 2);
  TrcResult res{};
  ASSERT_EQ(trc_isect_ellipse_circle(&p.ell, &p.arc, &p.centre2, 41, 0.0, &res), 1u) << res.code;
  const double x = res.pts[0].x, z = res.pts[0].z;
  EXPECT_NEAR(std::hypot(x - centre2.x, z - centre2.z), 20000, 1.0);
  const double u = x * cs + z * sn, v = -x * sn + z * cs;
  EXPECT_NEAR(std::sqrt(u * u / 4e8 + v * v / 9e8), 1.0, 1.0 / 20000);
}

TEST(TrcIsectEllipseCircle, SideChangeWithoutTangentKeeps251) {
  Pair p;
  const TrcPoint c{0, 0, 0, 0};
  ellipse_then_arc(&p, c, 50000, 30000, 0, 124, TrcPoint{30000, 0, 0, 0}, c, 30000, 2);
  p.ell.i = 0;
  p.ell.k = 0;  // the start at the centre: no tangent there
  TrcResult res{};
  EXPECT_EQ(trc_isect_ellipse_circle_sw(&p.ell, &p.arc, &p.centre2, 42, 400.0, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_DEGENERATE);
}

TEST(TrcIsectEllipseCircle, SideChangeConcentric) {
  // The ellipse first: the offset ellipse 49600/29600 or 50400/30400, the arc
  // on the other side. The crossing ahead of the offset start is chosen; one
  // behind it fails the half-plane check and writes nothing.
  struct Case {
    u32 kind, arc_kind, side, ok;
    i32 x, z, a;
  };
  const Case cases[] = {
      {124, 2, 42, 1, 29148, 8634, 49600},   {126, 3, 41, 1, 29148, -8634, 49600},
      {124, 3, 41, 1, 30400, 0, 50400},      {124, 2, 41, 0, 0, 0, 0},
      {126, 3, 42, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    Pair p;
    const TrcPoint c{0, 0, 0, 0};
    ellipse_then_arc(&p, c, 50000, 30000, 0, k.kind, TrcPoint{30000, 0, 0, 0}, c, 30000,
                     k.arc_kind);
    TrcResult res{};
    res.code = 77;
    ASSERT_EQ(trc_isect_ellipse_circle_sw(&p.ell, &p.arc, &p.centre2, k.side, 400.0, &res), k.ok)
        << k.kind << " " << k.arc_kind << " " << k.side;
    if (!k.ok) {
      EXPECT_EQ(res.code, 77);  // nothing written
      continue;
    }
    EXPECT_EQ(res.code, 1);
    EXPECT_EQ(res.pts[0].x, k.x);
    EXPECT_EQ(res.pts[0].z, k.z);
    EXPECT_EQ(res.offset_a, k.a);
  }
}

}  // namespace

namespace {

// Offsets as the solvers take them: both semi-axes grow on G41 of a 124 and
// G42 of a 126; the radius grows on G42 of a G03 and G41 of a G02.
double grown(double v, u32 side, bool grow_on_g42, double r) {
  return v + (((side == 42) == grow_on_g42) ? r : -r);
}

TEST(TrcIsectEllipseCircle, EveryBranchChoosesTheCrossingNearestAlongTheArc) {
  // Ellipse 50000/30000 about the origin at rotation 0 (own frame = machine
  // frame); the programmed corner on it and a circle through the corner
  // whose centre puts the solver into each branch in turn. The choice runs
  // among the crossings at the corner.
  struct Branch {
    i32 h, k;
  };
  const Branch branches[] = {{0, 0}, {20000, 0}, {0, 15000}, {12000, -9000}};
  const double a = 50000, b = 30000, r = 400;
  int checked = 0;
  for (const Branch& br : branches)
    for (double t : {0.7, 2.3, -1.1})
      for (u32 kind : {124u, 126u})
        for (u32 arc_kind : {2u, 3u})
          for (u32 side : {41u, 42u})
            for (bool ellipse_first : {true, false}) {
              TrcPoint p0{static_cast<i32>(std::lround(b * std::cos(t))),
                          static_cast<i32>(std::lround(a * std::sin(t))), 0, 0};
              const TrcPoint ca{br.h, br.k, 0, 0}, ce{0, 0, 0, 0};
              const i32 radius = static_cast<i32>(std::lround(std::hypot(p0.x - ca.x, p0.z - ca.z)));
              TrcPoint es{30000, 0, 0, 0}, far{0, 50000, 0, 0}, p0e = p0, p0a = p0;
              TrcGeom ell{}, arc{};
              TrcPoint centre2{};
              TrcResult res{};
              u32 ok = 0;
              if (ellipse_first) {
                ell = TrcGeom{&es, &p0e, -30000, 0, 0, 50000, 30000, kind};
                arc = TrcGeom{&p0a, &far, ca.x - p0.x, ca.z - p0.z, radius, 0, 0, arc_kind};
                centre2 = ca;
                ok = trc_isect_ellipse_circle(&ell, &arc, &centre2, side, r, &res);
              } else {
                arc = TrcGeom{&p0a, &p0a, ca.x - p0.x, ca.z - p0.z, radius, 0, 0, arc_kind};
                ell = TrcGeom{&p0e, &far, -p0.x, -p0.z, 0, 50000, 30000, kind};
                centre2 = ce;
                ok = trc_isect_ellipse_circle(&arc, &ell, &centre2, side, r, &res);
              }
              const double A = grown(a, side, kind == 126, r), B = grown(b, side, kind == 126, r);
              const double R = grown(radius, side, arc_kind == 3, r);
              double cu[8], cv[8];
              const int n = at_corner(A, B, br.h, br.k, p0.x, p0.z, cu, cv,
                                      brute_crossings(A, B, br.h, br.k, R, cu, cv));
              SCOPED_TRACE(testing::Message() << "h " << br.h << " k " << br.k << " t " << t
                                              << " kind " << kind << " arc " << arc_kind
                                              << " side " << side << " first "
                                              << (ellipse_first ? "ellipse" : "arc"));
              ASSERT_GT(n, 0);
              ASSERT_EQ(ok, 1u) << res.code;
              int best = 0;
              double best_angle = 1e9;
              for (int i = 0; i < n; ++i) {
                double ang = ellipse_first ? trc_angle_at_center(p0.x, p0.z, cu[i], cv[i], ca)
                                           : trc_angle_at_center(cu[i], cv[i], p0.x, p0.z, ca);
                if (arc_kind == 3) ang = 360.0 - ang;
                ang = std::fabs(ang);
                if (ang < best_angle) {
                  best_angle = ang;
                  best = i;
                }
              }
              EXPECT_LE(std::hypot(res.pts[0].x - cu[best], res.pts[0].z - cv[best]), 1.0)
                  << res.pts[0].x << " " << res.pts[0].z << " expected " << cu[best] << " "
                  << cv[best];
              ++checked;
            }
  EXPECT_EQ(checked, 4 * 3 * 2 * 2 * 2 * 2);
}

TEST(TrcIsectEllipseCircle, FourRejectedCandidatesFoundBySearch) {
  // Concentric, the circle two units inside the long axis: the crossings lie
  // 5.3e-6 of the way from the axis end, so root completion sets their u to
  // 0 and all four candidates miss the circle by far more than the bound.
  // The closed form has no point, but the curves do cross there: the
  // search's crossing (one of the four near the axis ends, the one nearest
  // the corner) answers instead of 257.
  Pair p;
  const TrcPoint c{0, 0, 0, 0};
  ellipse_then_arc(&p, c, 1000000, 500000, 0, 124, TrcPoint{500000, 0, 0, 0}, c, 999998, 2);
  TrcResult res{};
  ASSERT_EQ(trc_isect_ellipse_circle(&p.ell, &p.arc, &p.centre2, 42, 0.0, &res), 1u) << res.code;
  EXPECT_EQ(res.code, 1);
  const double x = res.pts[0].x, z = res.pts[0].z;
  EXPECT_NEAR(std::hypot(x, z), 999998, 1.0);
  EXPECT_NEAR(x * x / 2.5e11 + z * z / 1e12, 1.0, 2e-6);
  EXPECT_LT(std::fabs(x), 5000.0);
}

}  // namespace
