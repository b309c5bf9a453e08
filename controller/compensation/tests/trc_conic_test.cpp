// Ellipse and parabola services: frames, tangents, curvature, offset points
// and offset parabolas, and the parabola start-up and cancel corners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_geom.h"
#include "controller/compensation/trc_kernels.h"

namespace {

struct Elem {
  TrcPoint s{};
  TrcPoint e{};
  TrcGeom g{};
  // An element from s to e with centre or vertex s + (i, k).
  Elem(i32 sx, i32 sz, i32 ex, i32 ez, i32 i, i32 k, i32 angle, i32 a_or_p, i32 b, u32 kind) {
    s = TrcPoint{sx, sz, 0, 0};
    e = TrcPoint{ex, ez, 0, 0};
    g.start = &s;
    g.end = &e;
    g.i = i;
    g.k = k;
    g.r_or_angle = angle;
    g.a_or_p = a_or_p;
    g.b = b;
    g.kind = kind;
  }
  Elem(const Elem& o) : s(o.s), e(o.e), g(o.g) {
    g.start = &s;
    g.end = &e;
  }
};

// Ellipse about the origin, a = 20000 along Z, b = 10000 along X.
Elem ellipse_at(i32 sx, i32 sz, u32 kind, i32 angle = 0, i32 a = 20000, i32 b = 10000) {
  return Elem(sx, sz, 0, a, -sx, -sz, angle, a, b, kind);
}

TEST(TrcEllipse, FrameTakesTheExactRuleOnlyAtTheMinorAxisAngles) {
  double c = 9.0;
  double s = 9.0;
  for (i32 angle : {90000, 270000}) {
    trc_ellipse_frame(angle, &c, &s);
    EXPECT_EQ(c, 0.0) << angle;
    EXPECT_EQ(s, 1.0) << angle;
  }
  trc_ellipse_frame(90001, &c, &s);
  EXPECT_NE(c, 0.0);
  EXPECT_GT(std::fabs(c), 1e-5);
}

TEST(TrcEllipse, TangentAtTheMinorAxisEndAndAtTheCentre) {
  struct Row {
    u32 kind;
    double tz;
  } rows[] = {{124, 1.0}, {126, -1.0}};
  for (const Row& row : rows) {
    Elem el = ellipse_at(10000, 0, row.kind);
    double tz = 9.0;
    double tx = 9.0;
    TrcResult res{};
    ASSERT_EQ(trc_ellipse_tangent(&el.g, el.g.i, el.g.k, &tz, &tx, &res), 1u);
    EXPECT_NEAR(tz, row.tz, 1e-12) << row.kind;
    EXPECT_NEAR(tx, 0.0, 1e-12) << row.kind;
    EXPECT_EQ(trc_ellipse_tangent(&el.g, 0.0, 0.0, &tz, &tx, &res), 0u);
    EXPECT_EQ(res.code, 251);
  }
  // A start at the centre: the offset functions refuse it too.
  Elem centre = ellipse_at(0, 0, 124);
  centre.g.i = 0;
  centre.g.k = 0;
  centre.e = centre.s;
  TrcResult res{};
  EXPECT_EQ(trc_ellipse_offset_start(&centre.g, 800.0, TRC_SIDE_G41, 1.0, 0.0, &res), 0u);
  EXPECT_EQ(res.code, 251);
  TrcResult res2{};
  EXPECT_EQ(trc_ellipse_offset_end(&centre.g, 800.0, TRC_SIDE_G41, 1.0, 0.0, &res2), 0u);
  EXPECT_EQ(res2.code, 251);
}

TEST(TrcEllipse, OffsetPointsOnTheAxesAndTheShrinkingLimit) {
  struct Row {
    i32 sx, sz;
    u32 kind, side;
    double r;
    u32 ok;
    i32 x, z;
  } rows[] = {
      // On the own u axis at b + sigma r, on the v axis at a + sigma r.
      {10000, 0, 124, TRC_SIDE_G41, 800.0, 1, 10800, 0},
      {10000, 0, 124, TRC_SIDE_G42, 800.0, 1, 9200, 0},
      {10000, 0, 126, TRC_SIDE_G42, 800.0, 1, 10800, 0},
      {10000, 0, 126, 7, 800.0, 1, 9200, 0},  // any side but 42 is 41
      {0, 20000, 124, TRC_SIDE_G41, 800.0, 1, 0, 20800},
      {0, -20000, 126, TRC_SIDE_G41, 800.0, 1, 0, -19200},
      // r = b on the shrinking side leaves B' = 0; one unit more has none.
      {10000, 0, 124, TRC_SIDE_G42, 10000.0, 1, 0, 0},
      {10000, 0, 124, TRC_SIDE_G42, 10001.0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    Elem el = ellipse_at(row.sx, row.sz, row.kind);
    double tz = 0.0;
    double tx = 0.0;
    TrcResult res{};
    ASSERT_EQ(trc_ellipse_tangent(&el.g, el.g.i, el.g.k, &tz, &tx, &res), 1u);
    EXPECT_EQ(trc_ellipse_offset_start(&el.g, row.r, row.side, tz, tx, &res), row.ok)
        << row.sx << " " << row.sz << " " << row.kind << " " << row.side << " " << row.r;
    if (row.ok == 1) {
      EXPECT_EQ(res.code, 1);
      EXPECT_EQ(res.pts[0].x, row.x) << row.sx << " " << row.sz << " " << row.kind;
      EXPECT_EQ(res.pts[0].z, row.z) << row.sx << " " << row.sz << " " << row.kind;
    } else {
      EXPECT_EQ(res.code, 251);
    }
  }
}

TEST(TrcEllipse, OffsetPointsRoundHalfAwayFromZero) {
  // b = 12 on the X axis: the offset point lies at +-12.5 before rounding.
  for (i32 sx : {12, -12}) {
    Elem el = ellipse_at(sx, 0, 124, 0, 20, 12);
    double tz = 0.0;
    double tx = 0.0;
    TrcResult res{};
    ASSERT_EQ(trc_ellipse_tangent(&el.g, el.g.i, el.g.k, &tz, &tx, &res), 1u);
    ASSERT_EQ(trc_ellipse_offset_start(&el.g, 0.5, TRC_SIDE_G41, tz, tx, &res), 1u);
    EXPECT_EQ(res.pts[0].x, sx > 0 ? 13 : -13);
  }
}

TEST(TrcEllipse, OffsetPointOffTheAxesLiesOnTheOffsetEllipse) {
  // Rotated ellipses; points on them away from the axes; both ends.
  struct Row {
    i32 angle;
    u32 kind, side;
  } rows[] = {{0, 124, TRC_SIDE_G41},     {0, 124, TRC_SIDE_G42},  {30000, 126, TRC_SIDE_G41},
              {30000, 126, TRC_SIDE_G42}, {135000, 124, TRC_SIDE_G42}};
  for (const Row& row : rows) {
    double c = 0.0;
    double s = 0.0;
    trc_ellipse_frame(row.angle, &c, &s);
    const double u = 6000.0;
    const double v = 16000.0;  // (6000/10000)^2 + (16000/20000)^2 = 1
    const i32 x = static_cast<i32>(std::lround(u * c - v * s));
    const i32 z = static_cast<i32>(std::lround(u * s + v * c));
    Elem el = ellipse_at(x, z, row.kind, row.angle);
    el.e = el.s;
    double tz = 0.0;
    double tx = 0.0;
    TrcResult res{};
    ASSERT_EQ(trc_ellipse_tangent(&el.g, el.g.i, el.g.k, &tz, &tx, &res), 1u);
    ASSERT_EQ(trc_ellipse_end_offset(&el.g, row.side, 800.0, tz, tx, &res), 1u);
    const bool grow = (row.side == TRC_SIDE_G42) == (row.kind == 126);
    const double sg = grow ? 1.0 : -1.0;
    EXPECT_EQ(res.offset_a, grow ? 20800 : 19200);
    EXPECT_EQ(res.offset_b, grow ? 10800 : 9200);
    const double a1 = 20000 + sg * 800;
    const double b1 = 10000 + sg * 800;
    const double resid = trc_ellipse_residual(res.pts[0].x, res.pts[0].z, 0.0, 0.0, a1 * a1,
                                              b1 * b1, s, c);
    EXPECT_LT(std::fabs(resid), 2e-4) << row.angle << " " << row.kind << " " << row.side;
    // On the chosen side: nearer the guide point than the centre's opposite.
    const double gx = row.side == TRC_SIDE_G42 ? x - 800 * tz : x + 800 * tz;
    const double gz = row.side == TRC_SIDE_G42 ? z + 800 * tx : z - 800 * tx;
    EXPECT_LT(std::hypot(res.pts[0].x - gx, res.pts[0].z - gz), 100.0);
  }
}

TEST(TrcEllipse, Curvature) {
  Elem el = ellipse_at(10000, 0, 124);
  const double a = 20000.0;
  const double b = 10000.0;
  EXPECT_DOUBLE_EQ(trc_ellipse_curvature(TrcPoint{0, 20000, 0, 0}, &el.g), b * b / a);
  EXPECT_DOUBLE_EQ(trc_ellipse_curvature(TrcPoint{0, -20000, 0, 0}, &el.g), b * b / a);
  EXPECT_DOUBLE_EQ(trc_ellipse_curvature(TrcPoint{10000, 0, 0, 0}, &el.g), a * a / b);
  EXPECT_DOUBLE_EQ(trc_ellipse_curvature(TrcPoint{-10000, 0, 0, 0}, &el.g), a * a / b);
  // Rotated by 0.001 degree the major axis end has u = 0.35: still u = 0.
  Elem tilted = ellipse_at(10000, 0, 124, 1);
  EXPECT_DOUBLE_EQ(trc_ellipse_curvature(TrcPoint{0, 20000, 0, 0}, &tilted.g), b * b / a);
  // Elsewhere the focal formula gives the true radius: at (b cos t, a sin t)
  // it is (b^2 sin^2 t + a^2 cos^2 t)^1.5 / ab.
  const double want = std::pow(b * b * 0.64 + a * a * 0.36, 1.5) / (a * b);
  EXPECT_NEAR(trc_ellipse_curvature(TrcPoint{6000, 16000, 0, 0}, &el.g), want, want * 1e-6);
}

TEST(TrcEllipse, AngleAtCentre) {
  const TrcPoint o{0, 0, 0, 0};
  EXPECT_EQ(trc_angle_at_center(0.0, 0.0, 100.0, 0.0, o), TRC_ANGLE_NONE);
  EXPECT_EQ(trc_angle_at_center(100.0, 0.0, 0.000001, 0.0, o), TRC_ANGLE_NONE);
  EXPECT_EQ(trc_angle_at_center(100.0, 0.0, -100.0, 0.0, o), 180.0);
  EXPECT_EQ(trc_angle_at_center(0.0, 7.0, 0.0, -3.0, o), 180.0);
  // From +X toward +Z is the turning sense of code 124.
  const double small = trc_angle_at_center(100.0, 0.0, 100.0, 1.0, o);
  EXPECT_GT(small, 0.0);
  EXPECT_LT(small, 1.0);
  const double back = trc_angle_at_center(100.0, 0.0, 100.0, -1.0, o);
  EXPECT_GT(back, 359.0);
  EXPECT_LT(back, 360.0);
  EXPECT_NEAR(trc_angle_at_center(0.0, 100.0, -100.0, 0.0, TrcPoint{0, 0, 0, 0}), 90.0, 1e-5);
  // Parallel vectors whose cosine rounds to just above 1.
  const double par = trc_angle_at_center(1.0, 6.0, 3.0, 18.0, o);
  EXPECT_FALSE(std::isnan(par));
  EXPECT_EQ(par, 0.0);
}

TEST(TrcEllipse, Residuals) {
  EXPECT_DOUBLE_EQ(trc_ellipse_residual(10.0, 0.0, 0.0, 0.0, 400.0, 100.0, 0.0, 1.0), 0.0);
  EXPECT_DOUBLE_EQ(trc_ellipse_residual(1.0, 22.0, 1.0, 2.0, 400.0, 100.0, 0.0, 1.0), 0.0);
  EXPECT_DOUBLE_EQ(trc_ellipse_residual(0.0, 10.0, 0.0, 0.0, 400.0, 100.0, 1.0, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(trc_circle_residual(3.0, 4.0, TrcPoint{0, 0, 0, 0}, 5.0), 0.0);
  EXPECT_DOUBLE_EQ(trc_circle_residual(3.0, 4.0, TrcPoint{0, 0, 0, 0}, 4.0), 9.0);
}

TEST(TrcEllipse, RootCompletion) {
  struct Row {
    double r1, r2;
    u32 flag;
    double o1, o2, y1, y2, y3, y4, x3, x4;
  } rows[] = {
      // Both outside: the flag, nothing written.
      {20.0, -30.0, 1, 20.0, -30.0, 99, 99, 99, 99, 99, 99},
      // One outside: all four from the other root.
      {20.0, 6.0, 0, 6.0, 6.0, 4.0, -4.0, 4.0, -4.0, 6.0, 6.0},
      {-6.0, 11.0, 0, -6.0, -6.0, 4.0, -4.0, 4.0, -4.0, -6.0, -6.0},
      // Both inside.
      {6.0, -8.0, 0, 6.0, -8.0, 4.0, 3.0, -4.0, -3.0, 6.0, -8.0},
      // A root at the end of the axis (|w| < 1e-5) counts as w = 0.
      {10.0000001, 6.0, 0, 10.0000001, 6.0, 0.0, 4.0, 0.0, -4.0, 10.0000001, 6.0},
  };
  for (const Row& row : rows) {
    double r1 = row.r1;
    double r2 = row.r2;
    double y[4] = {99, 99, 99, 99};
    double x3 = 99;
    double x4 = 99;
    u32 flag = 0;
    trc_ellipse_root_points(&r1, &r2, 100.0, 5.0, &y[0], &y[1], &y[2], &y[3], &x3, &x4, &flag);
    EXPECT_EQ(flag, row.flag) << row.r1 << " " << row.r2;
    EXPECT_EQ(r1, row.o1) << row.r1 << " " << row.r2;
    EXPECT_EQ(r2, row.o2) << row.r1 << " " << row.r2;
    const double want[6] = {row.y1, row.y2, row.y3, row.y4, row.x3, row.x4};
    const double got[6] = {y[0], y[1], y[2], y[3], x3, x4};
    for (int n = 0; n < 6; ++n)
      EXPECT_NEAR(got[n], want[n], 1e-9) << row.r1 << " " << row.r2 << " output " << n;
  }
}

TEST(TrcEllipse, JoinsWriteTheOffsetSizes) {
  Elem el = ellipse_at(10000, 0, 124);
  TrcPoint as{0, 0, 0, 0};
  TrcPoint ae{10000, 0, 0, 0};
  TrcGeom arc{};
  arc.start = &as;
  arc.end = &ae;
  arc.r_or_angle = 5000;
  struct Row {
    u32 side, kind;
    i32 plain, sw;
  } rows[] = {{TRC_SIDE_G42, 3, 5800, 4199},  // 5000 -+ 800.5, truncated
              {TRC_SIDE_G41, 2, 5800, 4199},
              {TRC_SIDE_G42, 2, 4199, 5800},
              {TRC_SIDE_G41, 3, 4199, 5800}};
  double tz = 0.0;
  double tx = 0.0;
  TrcResult t{};
  ASSERT_EQ(trc_ellipse_tangent(&el.g, el.g.i, el.g.k, &tz, &tx, &t), 1u);
  for (const Row& row : rows) {
    arc.kind = row.kind;
    TrcResult res{};
    ASSERT_EQ(trc_arc_ellipse_join(&arc, &el.g, row.side, 800.5, tz, tx, &res), 1u);
    EXPECT_EQ(res.offset_radius, row.plain);
    EXPECT_EQ(res.code, 1);
    TrcResult sw{};
    ASSERT_EQ(trc_arc_ellipse_join_sw(&arc, &el.g, row.side, 800.5, tz, tx, &sw), 1u);
    EXPECT_EQ(sw.offset_radius, row.sw);
    EXPECT_EQ(sw.pts[0].x, res.pts[0].x);
  }
  for (u32 bad : {0u, 40u, 43u}) {
    TrcResult res{};
    EXPECT_EQ(trc_arc_ellipse_join(&arc, &el.g, bad, 800.0, tz, tx, &res), 0u);
    EXPECT_EQ(res.code, 251);
    TrcResult res2{};
    EXPECT_EQ(trc_ellipse_end_offset(&el.g, bad, 800.0, tz, tx, &res2), 0u);
    EXPECT_EQ(res2.code, 251);
  }
  // The failure of the offset point is passed on.
  TrcResult res{};
  EXPECT_EQ(trc_ellipse_end_offset(&el.g, TRC_SIDE_G42, 10001.0, tz, tx, &res), 0u);
  EXPECT_EQ(res.code, 251);
}

// ------------------------------------------------------------------ parabola

// Vertex at the origin, axis angle, parameter p.
Elem parabola(i32 sx, i32 sz, i32 ex, i32 ez, i32 angle, i32 p, u32 kind) {
  return Elem(sx, sz, ex, ez, -sx, -sz, angle, p, 0, kind);
}

TEST(TrcParabola, FrameAndTangent) {
  double c = 9.0;
  double s = 9.0;
  struct F {
    i32 angle;
    double c, s;
  } frames[] = {{0, 1, 0}, {90000, 0, 1}, {180000, -1, 0}, {270000, 0, -1}};
  for (const F& f : frames) {
    trc_parabola_frame(f.angle, &c, &s);
    EXPECT_EQ(c, f.c);
    EXPECT_EQ(s, f.s);
  }
  trc_parabola_frame(45000, &c, &s);
  EXPECT_EQ(c, std::cos(45 * TRC_DEG));
  EXPECT_EQ(s, std::sin(45 * TRC_DEG));

  struct T {
    i32 angle;
    u32 kind;
    i32 px, pz;  // the point (vertex at the origin, p = 5000)
    double tz, tx;
  } rows[] = {
      {0, 146, 0, 0, 1.0, 0.0},
      {0, 144, 0, 0, -1.0, 0.0},
      {90000, 146, 0, 0, 0.0, -1.0},  // axis along +Z: v runs along -X
      {180000, 146, 0, 0, -1.0, 0.0},
      // Away from the vertex: (t_u, t_v) = (|v|, p) / sqrt(v^2 + p^2) by sign.
      {0, 146, 10000, 10000, 5000 / std::sqrt(1.25e8), 10000 / std::sqrt(1.25e8)},
      {0, 146, 10000, -10000, 5000 / std::sqrt(1.25e8), -10000 / std::sqrt(1.25e8)},
      {0, 144, 10000, 10000, -5000 / std::sqrt(1.25e8), -10000 / std::sqrt(1.25e8)},
      {0, 144, 10000, -10000, -5000 / std::sqrt(1.25e8), 10000 / std::sqrt(1.25e8)},
      // Axis along +Z: u = Z, v = -X.
      {90000, 146, -10000, 10000, 10000 / std::sqrt(1.25e8), -5000 / std::sqrt(1.25e8)},
      // Axis along -X: u = -X.
      {180000, 146, -10000, -10000, -5000 / std::sqrt(1.25e8), -10000 / std::sqrt(1.25e8)},
  };
  for (const T& row : rows) {
    Elem el = parabola(0, 0, 1, 1, row.angle, 5000, row.kind);
    double tz = 9.0;
    double tx = 9.0;
    trc_parabola_tangent(TrcPoint{row.px, row.pz, 0, 0}, &el.g, &tz, &tx);
    EXPECT_NEAR(tz, row.tz, 1e-12) << row.angle << " " << row.kind << " " << row.px << " " << row.pz;
    EXPECT_NEAR(tx, row.tx, 1e-12) << row.angle << " " << row.kind << " " << row.px << " " << row.pz;
  }
}

TEST(TrcParabola, Curvature) {
  for (u32 kind : {144u, 146u}) {
    Elem el = parabola(0, 0, 10000, 10000, 0, 5000, kind);
    EXPECT_EQ(trc_parabola_curvature(TrcPoint{0, 0, 0, 0}, &el.g), 5000.0);
    // (v^2 + p^2)^1.5 / p^2, negative for 144.
    const double want = std::pow(1e8 + 2.5e7, 1.5) / 2.5e7;
    const double got = trc_parabola_curvature(TrcPoint{10000, 10000, 0, 0}, &el.g);
    EXPECT_NEAR(got, kind == 146 ? want : -want, want * 1e-9);
    EXPECT_NEAR(trc_parabola_curvature(TrcPoint{10000, -10000, 0, 0}, &el.g),
                kind == 146 ? want : -want, want * 1e-9);
  }
}

TEST(TrcParabola, OffsetFromAVertexStartKeepsItsVertexAtTheStart) {
  for (u32 side : {TRC_SIDE_G41, TRC_SIDE_G42}) {
    Elem el = parabola(0, 0, 10000, 10000, 0, 5000, 146);
    ASSERT_EQ(trc_parabola_offset_curve(&el.g, side, 800), 0) << side;
    EXPECT_EQ(el.g.i, 0);
    EXPECT_EQ(el.g.k, 0);
    EXPECT_EQ(el.s.x, side == TRC_SIDE_G41 ? 800 : -800);
    EXPECT_EQ(el.g.r_or_angle, 0);
    EXPECT_EQ(el.g.kind, 146u);
    // p' from the offset end.
    const double du = el.e.x - el.s.x;
    const double dv = el.e.z - el.s.z;
    EXPECT_EQ(el.g.a_or_p, static_cast<i32>(std::lround(dv * dv / (2 * du))));
  }
}

TEST(TrcParabola, SymmetricElementMovesItsVertexByR) {
  struct Row {
    u32 kind, side;
    i32 shift;
  } rows[] = {{146, TRC_SIDE_G41, 800},
              {146, TRC_SIDE_G42, -800},
              {144, TRC_SIDE_G42, 800},
              {144, TRC_SIDE_G41, -800}};
  for (const Row& row : rows) {
    // u = v^2 / 2p with p = 5000: v = -+10000 gives u = 10000.
    Elem el = row.kind == 146 ? parabola(10000, -10000, 10000, 10000, 0, 5000, 146)
                              : parabola(10000, 10000, 10000, -10000, 0, 5000, 144);
    ASSERT_EQ(trc_parabola_offset_curve(&el.g, row.side, 800), 0) << row.kind << " " << row.side;
    // The vertex stays on the axis line (Z = 0) and moves by exactly r.
    EXPECT_EQ(el.s.x + el.g.i, row.shift) << row.kind << " " << row.side;
    EXPECT_EQ(el.s.z + el.g.k, 0) << row.kind << " " << row.side;
    EXPECT_EQ(el.s.z, -el.e.z);
  }
}

TEST(TrcParabola, OffsetCurveFailures) {
  // 146 with vertex at the origin, p = 1000: the start at v = -500 lies
  // sqrt(500^2 + 1000^2) = 1118 from its centre of curvature.
  const Elem base = parabola(125, -500, 2000, 2000, 0, 1000, 146);
  struct Row {
    u32 side;
    i32 r;
    u16 code;
  } rows[] = {
      {TRC_SIDE_G41, 1200, 256},  // concave side: the offset start crosses the axis
      {TRC_SIDE_G41, 1100, 0},
      {TRC_SIDE_G42, 1200, 0},  // convex side: never
      {TRC_SIDE_G42, 5000, 0},
      {40, 800, 251},
  };
  for (const Row& row : rows) {
    Elem el = base;
    const TrcGeom before = el.g;
    const TrcPoint s = el.s;
    const TrcPoint e = el.e;
    EXPECT_EQ(trc_parabola_offset_curve(&el.g, row.side, row.r), row.code)
        << row.side << " " << row.r;
    if (row.code != 0) {
      // Unchanged on failure.
      EXPECT_EQ(std::memcmp(&el.g, &before, sizeof before), 0);
      EXPECT_EQ(std::memcmp(&el.s, &s, sizeof s), 0);
      EXPECT_EQ(std::memcmp(&el.e, &e, sizeof e), 0);
    }
  }
  Elem same = parabola(125, -500, 125, -500, 0, 1000, 146);
  EXPECT_EQ(trc_parabola_offset_curve(&same.g, TRC_SIDE_G41, 800), 253);
  // No parameter: no tangent on the axis, no copy.
  Elem flat = parabola(125, 0, 2000, 2000, 0, 0, 146);
  EXPECT_EQ(trc_parabola_offset_curve(&flat.g, TRC_SIDE_G41, 800), 256);
  // A vertex start whose offset end is level with the offset vertex (du = 0).
  Elem level = Elem(0, 0, 16, 1000, 0, 0, 0, 5000, 0, 146);
  EXPECT_EQ(trc_parabola_offset_curve(&level.g, TRC_SIDE_G41, 800), 251);
  EXPECT_EQ(level.e.x, 16);
}

TEST(TrcParabola, StartUp) {
  // Vertex start along +Z for 146 on axis 0.
  struct Row {
    i32 ax, az;  // start of the start-up line
    i32 ex, ez;  // end of the parabola
    u32 kind, side;
    i32 p, r;
    u16 code;
  } rows[] = {
      {0, -2000, 3, 3, 146, TRC_SIDE_G42, 5000, 800, 254},   // too short
      {0, -2000, 4, 0, 146, TRC_SIDE_G42, 5000, 800, 1},     // passes: straight
      {0, 0, 4000, 4000, 146, TRC_SIDE_G42, 5000, 800, 253}, // A = S
      {0, -2000, 4000, 4000, 146, TRC_SIDE_G42, 5000, 0, 1}, // r = 0: S
      {0, -2000, 4000, 4000, 146, TRC_SIDE_G42, 0, 800, 256},  // p = 0
      {0, -2000, 4000, 4000, 146, 43, 5000, 800, 251},
      // Turning back within a degree: one or four points by side and kind.
      {0, -2000, 4000, -4000, 144, TRC_SIDE_G41, 5000, 800, 1},
      {0, -2000, 4000, -4000, 144, TRC_SIDE_G42, 5000, 800, 4},
      {0, 2000, 4000, 4000, 146, TRC_SIDE_G42, 5000, 800, 1},
      {0, 2000, 4000, 4000, 146, TRC_SIDE_G41, 5000, 800, 4},
      {0, -2000, 4000, 4000, 146, TRC_SIDE_G41, 5000, 800, 1},
      // A 90-degree corner: outer gives three points, inner one.
      {-2000, 0, 4000, 4000, 146, TRC_SIDE_G41, 5000, 800, 3},
      {-2000, 0, 4000, 4000, 146, TRC_SIDE_G42, 5000, 800, 1},
      // More than 90 degrees outer: four points.
      {-2000, 2000, 4000, 4000, 146, TRC_SIDE_G41, 5000, 800, 4},
  };
  for (const Row& row : rows) {
    Elem el = parabola(0, 0, row.ex, row.ez, 0, row.p, row.kind);
    TrcPoint a{row.ax, row.az, 0, 0};
    TrcResult res{};
    res.offset_radius = 77;
    const u32 ok = trc_first_parabola(&a, &el.g, row.r, row.side, &res);
    EXPECT_EQ(res.code, row.code) << row.ax << " " << row.az << " " << row.kind << " " << row.side;
    EXPECT_EQ(ok, row.code <= 4 ? 1u : 0u);
    if (row.code > 4) continue;
    if (row.r == 0) {
      EXPECT_EQ(res.pts[0].x, 0);
      EXPECT_EQ(res.pts[0].z, 0);
      EXPECT_EQ(res.offset_radius, 77);  // nothing else written
      continue;
    }
    EXPECT_EQ(res.offset_radius, 0);
    // The last point is S + r n(t): on the offset of the tangent at the vertex (+-Z).
    const TrcPoint& last = res.pts[row.code - 1];
    EXPECT_EQ(std::abs(last.x), 800);
    EXPECT_EQ(last.z, 0);
  }
}

TEST(TrcParabola, Cancel) {
  // 146, vertex at the origin, p = 5000, from (0, 0) to (10000, 10000):
  // the end tangent is (X, Z) = (2, 1) / sqrt 5.
  struct Row {
    i32 bx, bz;
    u32 side;
    i32 p, r;
    u16 code;
  } rows[] = {
      {10000, 10000, TRC_SIDE_G42, 5000, 800, 1},  // no length: straight branch
      {10000, 10000, TRC_SIDE_G42, 0, 800, 251},   // p = 0
      {30000, 20000, TRC_SIDE_G42, 0, 800, 251},
      {30000, 20000, TRC_SIDE_G42, 5000, 0, 1},   // r = 0: E with p
      {30000, 20000, TRC_SIDE_G42, 5000, 800, 1},  // straight on
      // Turning right (toward +Z): inner under G42, outer under G41.
      {10000, 40000, TRC_SIDE_G42, 5000, 800, 1},
      {10000, 40000, TRC_SIDE_G41, 5000, 800, 3},
      {0, 20000, TRC_SIDE_G41, 5000, 800, 4},  // more than 90 degrees outer
      {0, 20000, TRC_SIDE_G42, 5000, 800, 1},
      // Turning back: four points on the concave side, one on the convex.
      {-10000, 0, TRC_SIDE_G41, 5000, 800, 4},
      {-10000, 0, TRC_SIDE_G42, 5000, 800, 1},
      {30000, 20000, 44, 5000, 800, 251},
  };
  for (const Row& row : rows) {
    Elem el = parabola(0, 0, 10000, 10000, 0, row.p, 146);
    TrcPoint b{row.bx, row.bz, 0, 0};
    TrcResult res{};
    const u32 ok = trc_cancel_parabola(&el.g, &b, row.r, row.side, &res);
    EXPECT_EQ(res.code, row.code) << row.bx << " " << row.bz << " " << row.side << " " << row.p;
    EXPECT_EQ(ok, row.code <= 4 ? 1u : 0u);
    if (row.code > 4) continue;
    if (row.r == 0) {
      EXPECT_EQ(res.pts[0].x, 10000);
      EXPECT_EQ(res.pts[0].z, 10000);
      EXPECT_EQ(res.offset_radius, 5000);
      continue;
    }
    // p' of the offset copy in every result.
    Elem copy = el;
    ASSERT_EQ(trc_parabola_offset_curve(&copy.g, row.side, row.r), 0);
    EXPECT_EQ(res.offset_radius, copy.g.a_or_p);
    // The first point ends the offset parabola: E + r n(t), the copy's end.
    EXPECT_NEAR(res.pts[0].x, copy.e.x, 1);
    EXPECT_NEAR(res.pts[0].z, copy.e.z, 1);
  }
  // The element itself is left alone.
  Elem el = parabola(0, 0, 10000, 10000, 0, 5000, 146);
  TrcPoint b{30000, 20000, 0, 0};
  TrcResult res{};
  trc_cancel_parabola(&el.g, &b, 800, TRC_SIDE_G42, &res);
  EXPECT_EQ(el.s.x, 0);
  EXPECT_EQ(el.e.x, 10000);
  EXPECT_EQ(el.g.a_or_p, 5000);
}

}  // namespace
