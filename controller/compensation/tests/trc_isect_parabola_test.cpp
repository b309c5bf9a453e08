// The ellipse–parabola corner: refusals, the symmetric branch and points on
// both curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_isect.h"
#include "controller/compensation/trc_geom.h"
#include "controller/compensation/trc_quartic.h"

namespace {

struct Corner {
  TrcPoint es, ee, ps, pe;
  TrcGeom ell, par;
};

// Ellipse centred at c (a along own v, b along own u, rotation angle), then
// a parabola with its vertex at the origin, axis angle 0 and parameter p.
void ellipse_then_parabola(Corner* k, TrcPoint c, i32 a, i32 b, i32 angle, i32 p, u32 par_kind) {
  double cs = 0, sn = 0;
  trc_ellipse_frame(angle, &cs, &sn);
  k->es = TrcPoint{static_cast<i32>(std::lround(c.x + b * cs)),
                   static_cast<i32>(std::lround(c.z + b * sn)), 0, 0};
  k->ee = TrcPoint{p / 2, p, 0, 0};  // the corner: a point of the parabola
  k->ps = k->ee;
  k->pe = TrcPoint{2 * p, 2 * p, 0, 0};
  k->ell = TrcGeom{&k->es, &k->ee, c.x - k->es.x, c.z - k->es.z, angle, a, b, 124};
  k->par = TrcGeom{&k->ps, &k->pe, -k->ps.x, -k->ps.z, 0, p, 0, par_kind};
}

TEST(TrcIsectEllipseParabola, RefusesNegativeAndZeroParameters) {
  for (i32 p : {-10000, 0}) {
    Corner k;
    ellipse_then_parabola(&k, TrcPoint{20000, 0, 0, 0}, 30000, 15000, 0, 10000, 144);
    k.par.a_or_p = p;
    TrcResult res{};
    EXPECT_EQ(trc_isect_ellipse_parabola(&k.ell, &k.par, 42, 0.0, &res), 0u);
    EXPECT_EQ(res.code, TRC_ERR_CURVE_LINE) << p;
  }
  // A flat offset ellipse (B' = 0) whose own u axis lies across the
  // parabola's axis leaves nothing to divide by.
  Corner k;
  ellipse_then_parabola(&k, TrcPoint{20000, 0, 0, 0}, 30000, 0, 90000, 10000, 144);
  TrcResult res{};
  EXPECT_EQ(trc_isect_ellipse_parabola(&k.ell, &k.par, 42, 0.0, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_CURVE_LINE);
}

TEST(TrcIsectEllipseParabola, PointsOnBothCurves) {
  struct Case {
    i32 cx, cz, angle;
    u32 par_kind;
  };
  // The first is symmetric about the axis (the biquadratic branch).
  const Case cases[] = {{20000, 0, 0, 144}, {20000, 0, 0, 146}, {18000, 3000, 30000, 144},
                        {15000, -4000, 120000, 146}};
  for (const Case& c : cases) {
    Corner k;
    ellipse_then_parabola(&k, TrcPoint{c.cx, c.cz, 0, 0}, 30000, 15000, c.angle, 10000, c.par_kind);
    TrcResult res{};
    ASSERT_EQ(trc_isect_ellipse_parabola(&k.ell, &k.par, 42, 0.0, &res), 1u) << res.code;
    const double x = res.pts[0].x, z = res.pts[0].z;
    // Parabola frame = machine frame here: u = v^2 / (2p).
    EXPECT_NEAR(x, z * z / 20000.0, 1.0 + std::fabs(z) / 10000.0) << c.cx;
    double cs = 0, sn = 0;
    trc_ellipse_frame(c.angle, &cs, &sn);
    const double u = (x - c.cx) * cs + (z - c.cz) * sn, v = -(x - c.cx) * sn + (z - c.cz) * cs;
    EXPECT_NEAR(std::sqrt(u * u / 2.25e8 + v * v / 9e8), 1.0, 1.0 / 15000) << c.cx;
    EXPECT_EQ(res.offset_a, 30000);
    EXPECT_EQ(res.offset_b, 15000);
    // Among the exact crossings (sampled along the parabola and bisected)
    // that belong to the corner, the one the focus-angle rule puts first.
    // The corner's are those near it on both curves: within a quarter turn
    // on the ellipse (eccentric angle), within twice the parabola's own span
    // across its axis (p here) on the parabola.
    struct Crossing {
      double u, v;
    };
    std::vector<Crossing> all;
    auto g = [&](double pv) {
      const double pu = pv * pv / 20000.0;
      const double eu = (pu - c.cx) * cs + (pv - c.cz) * sn;
      const double ev = -(pu - c.cx) * sn + (pv - c.cz) * cs;
      return eu * eu / 2.25e8 + ev * ev / 9e8 - 1.0;
    };
    TrcPoint focus{5000, 0, 0, 0}, corner = k.ee;
    const double ref = trc_vector_angle_deg(&focus, &corner);
    double best = 1e9, bu = 0, bv = 0;
    double v0 = -80000, g0 = g(v0);
    for (int i = 1; i <= 16000; ++i) {
      const double v1 = -80000 + 10.0 * i, g1 = g(v1);
      if ((g0 < 0) != (g1 < 0)) {
        double lo = v0, hi = v1;
        for (int j = 0; j < 60; ++j) {
          const double mid = 0.5 * (lo + hi);
          ((g(mid) < 0) == (g(lo) < 0) ? lo : hi) = mid;
        }
        const double pv = 0.5 * (lo + hi), pu = pv * pv / 20000.0;
        all.push_back({pu, pv});
      }
      v0 = v1;
      g0 = g1;
    }
    auto eccentric = [&](double x0, double z0) {
      const double eu = (x0 - c.cx) * cs + (z0 - c.cz) * sn;
      const double ev = -(x0 - c.cx) * sn + (z0 - c.cz) * cs;
      return std::atan2(ev / 30000.0, eu / 15000.0);
    };
    for (size_t i = 0; i < all.size(); ++i) {
      double turn = std::fmod(std::fabs(eccentric(all[i].u, all[i].v) - eccentric(corner.x, corner.z)), 2 * M_PI);
      turn = std::min(turn, 2 * M_PI - turn);
      if (turn > M_PI / 2 || std::fabs(all[i].v - corner.z) > 20000.0) continue;
      TrcPoint q{static_cast<i32>(std::lround(all[i].u)), static_cast<i32>(std::lround(all[i].v)), 0, 0};
      const double delta = ref - trc_vector_angle_deg(&focus, &q);
      const double norm = c.par_kind == 146 ? trc_norm_positive(delta) : trc_norm_negative(delta);
      if (norm < best) {
        best = norm;
        bu = all[i].u;
        bv = all[i].v;
      }
    }
    ASSERT_LT(best, 1e9) << c.cx;
    EXPECT_LE(std::hypot(x - bu, z - bv), 1.0) << c.cx << " expected " << bu << " " << bv;
  }
}

}  // namespace
