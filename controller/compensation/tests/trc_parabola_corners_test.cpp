// Running corners with a parabola: the cases called directly, the parabola
// programs through block preparation, and a model check over random
// profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_isect.h"
#include "controller/compensation/conic/trc_parabola_cases.h"
#include "controller/compensation/trc.h"
#include "controller/compensation/trc_cases.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/offsets.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/param.h"
#include "tests/support/nc_prep.h"

namespace {

// A point written as {x, z}; y and spare stay 0.
struct XZ : TrcPoint {
  XZ() : TrcPoint{0, 0, 0, 0} {}
  XZ(i32 x, i32 z) : TrcPoint{x, z, 0, 0} {}
  XZ(const TrcPoint& p) : TrcPoint(p) {}  // the points the code under test gives back
};

constexpr u32 G41 = TRC_SIDE_G41;
constexpr u32 G42 = TRC_SIDE_G42;
constexpr i32 R = 8000;

// A curve element with its own points (X as radius).
struct Curve {
  XZ s{};
  XZ e{};
  TrcGeom g{};
  Curve(u32 kind, XZ start, XZ end, i32 i, i32 k, i32 angle, i32 a, i32 b)
      : s(start), e(end) {
    g = TrcGeom{&s, &e, i, k, angle, a, b, kind};
  }
  Curve(const Curve& o) : Curve(o.g.kind, o.s, o.e, o.g.i, o.g.k, o.g.r_or_angle, o.g.a_or_p, o.g.b) {}
};

// A parabola with its vertex at the origin: axis angle 0 gives u = X,
// v = Z (u = v^2 / (2p)); 180000 gives u = -X, v = -Z. It runs from v0 to
// v1 (146 with growing v, 144 with falling v).
Curve par(u32 kind, i32 p, double v0, double v1, i32 angle = 0) {
  const double sg = angle == 0 ? 1.0 : -1.0;
  auto pt = [&](double v) {
    return XZ{static_cast<i32>(std::lround(sg * v * v / (2.0 * p))),
                    static_cast<i32>(std::lround(sg * v))};
  };
  const XZ s = pt(v0);
  return Curve(kind, s, pt(v1), -s.x, -s.z, angle, p, 0);
}

Curve arc(u32 kind, XZ start, XZ end, XZ centre, i32 radius) {
  return Curve(kind, start, end, centre.x - start.x, centre.z - start.z, radius, 0, 0);
}

// The offset point beside p along the unit direction (dx, dz), truncated
// as a kernel does.
XZ side_point(XZ p, double dx, double dz, u32 side, double r) {
  const double nx = side == G42 ? -dz : dz;
  const double nz = side == G42 ? dx : -dx;
  return {static_cast<i32>(std::trunc(p.x + r * nx)), static_cast<i32>(std::trunc(p.z + r * nz))};
}

// The offset point beside a point of a parabola, along its tangent there.
XZ par_side(const Curve& c, const XZ& at, u32 side, double r = R) {
  Curve copy = c;
  double tz = 0.0, tx = 0.0;
  trc_parabola_tangent(at, &copy.g, &tz, &tx);
  return side_point(at, tx, tz, side, r);
}

// The offset copy of a parabola, as the cases make it.
Curve offset_copy(const Curve& c, u32 side, i32 r = R) {
  Curve copy = c;
  EXPECT_EQ(trc_parabola_offset_curve(&copy.g, side, r), 0);
  return copy;
}

bool same(const XZ& a, const XZ& b) { return a.x == b.x && a.z == b.z; }
std::string str(const XZ& p) { return std::to_string(p.x) + "," + std::to_string(p.z); }

// A 146 parabola of p = 4 mm leaving its vertex region at v = 2 mm: its
// start tangent is (X, Z) ~ (0.447, 0.894).
Curve rising() { return par(146, 40000, 20000, 80000); }

// ------------------------------------------------------ line -> parabola

// How far a point lies off a parabola: |u - v^2/(2p)| in its own frame.
double off_curve(const Curve& c, const XZ& pt) {
  double cs = 0.0, sn = 0.0;
  trc_parabola_frame(c.g.r_or_angle, &cs, &sn);
  const double x = pt.x - (static_cast<double>(c.s.x) + c.g.i);
  const double z = pt.z - (static_cast<double>(c.s.z) + c.g.k);
  const double u = x * cs + z * sn, v = -x * sn + z * cs;
  return std::fabs(u - v * v / (2.0 * c.g.a_or_p));
}

// How far a point lies off the line through q along the unit (dx, dz).
double off_line(const XZ& q, double dx, double dz, const XZ& pt) {
  return std::fabs((pt.x - q.x) * dz - (pt.z - q.z) * dx);
}

TEST(TrcParabolaCorners, LineIntoParabolaRows) {
  const Curve g = rising();
  const XZ straight{-5000, 0};     // along the start tangent
  const XZ reverse{15000, 40000};  // back along it
  struct Case {
    const char* what;
    XZ p0;
    u32 side;
    u16 code;  // points; 0 for the line solver's one point
  } cases[] = {
      {"straight in, G41: the cut", straight, G41, 0},
      {"straight in, G42: the outer kernel", straight, G42, 2},
      {"reversal onto 146, G41: three points", reverse, G41, 3},
      {"reversal onto 146, G42: the cut", reverse, G42, 0},
      {"turning left (+Z to the tangent), G41 inner: the cut", {5000, -20000}, G41, 0},
      {"turning left, G42 outer", {5000, -20000}, G42, 2},
      {"turning right beyond 90 degrees, G41 outer: sharp", {-20000, 40000}, G41, 3},
      {"turning right beyond 90 degrees, G42 inner: the cut", {-20000, 40000}, G42, 0},
  };
  for (const Case& c : cases) {
    Curve pg = g;
    XZ p0 = c.p0;
    TrcResult res{};
    ASSERT_EQ(trc_corner_line_parabola(&p0, &pg.g, R, c.side, &res), 1u) << c.what << " " << res.code;
    // Never changes the element it is given.
    EXPECT_TRUE(same(pg.s, g.s) && same(pg.e, g.e) && pg.g.a_or_p == g.g.a_or_p) << c.what;
    EXPECT_EQ(res.offset_radius, 0) << c.what;
    const double l = std::hypot(g.s.x - c.p0.x, g.s.z - c.p0.z);
    const double ax = (g.s.x - c.p0.x) / l, az = (g.s.z - c.p0.z) / l;
    if (c.code == 0) {
      // One point on the offset line and on the offset copy.
      EXPECT_EQ(res.code, 1) << c.what;
      EXPECT_LE(off_line(side_point(c.p0, ax, az, c.side, R), ax, az, res.pts[0]), 2.0) << c.what;
      EXPECT_LE(off_curve(offset_copy(g, c.side), res.pts[0]), 2.0) << c.what << " " << str(res.pts[0]);
      continue;
    }
    EXPECT_EQ(res.code, c.code) << c.what;
    // The last point is where the offset copy starts.
    EXPECT_TRUE(same(res.pts[res.code - 1], par_side(g, g.s, c.side)))
        << c.what << " " << str(res.pts[res.code - 1]);
    if (c.code == 3) {  // the extension point S + r(n(a) + a)
      const XZ na = side_point(g.s, ax, az, c.side, R);
      EXPECT_NEAR(res.pts[0].x, na.x + R * ax, 1.0) << c.what;
      EXPECT_NEAR(res.pts[0].z, na.z + R * az, 1.0) << c.what;
    }
  }
  // Straight in under G42: the miter point is the outgoing offset point.
  Curve pg = g;
  XZ p0 = straight;
  TrcResult res{};
  ASSERT_EQ(trc_corner_line_parabola(&p0, &pg.g, R, G42, &res), 1u);
  EXPECT_TRUE(same(res.pts[0], res.pts[1])) << str(res.pts[0]) << " " << str(res.pts[1]);
}

TEST(TrcParabolaCorners, LineIntoParabolaRefusals) {
  struct Case {
    const char* what;
    XZ p0;
    Curve g;
    i32 r;
    u32 side;
    u16 code;
  } cases[] = {
      {"line of no length", {5000, 20000}, rising(), R, G42, TRC_ERR_ZERO_LENGTH},
      {"parabola of no length", {0, 0}, par(146, 40000, 20000, 20000), R, G42, TRC_ERR_ZERO_LENGTH},
      {"p = 0", {0, 0}, Curve(146, {5000, 20000}, {80000, 80000}, -5000, -20000, 0, 0, 0), R, G42,
       TRC_ERR_NO_OFFSET},
      {"p < 0", {0, 0}, Curve(146, {5000, 20000}, {80000, 80000}, -5000, -20000, 0, -40000, 0), R,
       G42, TRC_ERR_NO_OFFSET},
      {"bad side", {0, 0}, rising(), R, 43, TRC_ERR_DEGENERATE},
  };
  for (Case& c : cases) {
    TrcResult res{};
    EXPECT_EQ(trc_corner_line_parabola(&c.p0, &c.g.g, c.r, c.side, &res), 0u) << c.what;
    EXPECT_EQ(res.code, c.code) << c.what;
  }
  // r = 0: the programmed start.
  Curve g = rising();
  XZ p0{0, 0};
  TrcResult res{};
  ASSERT_EQ(trc_corner_line_parabola(&p0, &g.g, 0, 43, &res), 1u);
  EXPECT_EQ(res.code, 1);
  EXPECT_TRUE(same(res.pts[0], g.s));
}

// ------------------------------------------------------ parabola -> line

TEST(TrcParabolaCorners, ParabolaIntoLineRows) {
  // A 146 parabola ending at v = 8 mm with tangent ~ (0.894, 0.447).
  const Curve g = par(146, 40000, -20000, 80000);
  struct Case {
    const char* what;
    XZ p2;
    u32 side;
    u16 code;  // 0 for the line solver's one point
  } cases[] = {
      {"straight on, G41: the cut", {100000, 90000}, G41, 0},
      {"straight on, G42: E + r n(a) and the miter", {100000, 90000}, G42, 2},
      {"turning right, G41 outer", {80000, 120000}, G41, 2},
      {"turning right beyond 90 degrees, G41: sharp", {40000, 100000}, G41, 3},
      {"turning right, G42 inner: the cut", {80000, 120000}, G42, 0},
      {"turning left, G41 inner: the cut", {120000, 80000}, G41, 0},
      {"reversal of a 146, G41: three points", {60000, 70000}, G41, 3},
      {"reversal of a 146, G42: the cut", {60000, 70000}, G42, 0},
  };
  for (const Case& c : cases) {
    Curve pg = g;
    XZ p2 = c.p2;
    TrcResult res{};
    ASSERT_EQ(trc_corner_parabola_line(&pg.g, &p2, R, c.side, &res), 1u) << c.what << " " << res.code;
    const Curve copy = offset_copy(g, c.side);
    // Every answer carries the offset copy's parameter.
    EXPECT_EQ(res.offset_radius, copy.g.a_or_p) << c.what;
    const double l = std::hypot(c.p2.x - g.e.x, c.p2.z - g.e.z);
    const double bx = (c.p2.x - g.e.x) / l, bz = (c.p2.z - g.e.z) / l;
    if (c.code == 0) {
      EXPECT_EQ(res.code, 1) << c.what;
      EXPECT_LE(off_line(side_point(c.p2, bx, bz, c.side, R), bx, bz, res.pts[0]), 2.0) << c.what;
      EXPECT_LE(off_curve(copy, res.pts[0]), 2.0) << c.what << " " << str(res.pts[0]);
      continue;
    }
    EXPECT_EQ(res.code, c.code) << c.what;
    // The first point is where the offset copy ends; the last lies on the
    // offset line.
    EXPECT_TRUE(same(res.pts[0], copy.e)) << c.what << " " << str(res.pts[0]);
    EXPECT_LE(off_line(side_point(c.p2, bx, bz, c.side, R), bx, bz, res.pts[res.code - 1]), 2.0)
        << c.what;
  }
  // r = 0: E with the programmed parameter, whatever the side.
  Curve pg = g;
  XZ p2{0, 0};
  TrcResult res{};
  ASSERT_EQ(trc_corner_parabola_line(&pg.g, &p2, 0, 43, &res), 1u);
  EXPECT_TRUE(same(res.pts[0], g.e));
  EXPECT_EQ(res.offset_radius, 40000);
  // A parameter of 0 is refused before a tangent divides by it.
  Curve zero(146, {0, -1000}, {4000, 1000}, 0, 1000, 0, 0, 0);
  res = TrcResult{};
  EXPECT_EQ(trc_corner_parabola_line(&zero.g, &p2, R, G42, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_NO_OFFSET);
  p2 = g.e;
  res = TrcResult{};
  EXPECT_EQ(trc_corner_parabola_line(&pg.g, &p2, R, G42, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_ZERO_LENGTH);
}

// ------------------------------------------------------ arc <-> parabola

// A G03 arc of radius rw ending at the origin, running +Z there (centre
// (rw, dz)), and the 146 parabola from its vertex at the origin, axis +X.
struct ArcThenParabola {
  Curve a;
  Curve g;
  ArcThenParabola(i32 rw, i32 dz = 0, i32 word = 0)
      : a(arc(3, {rw, -rw}, {0, 0}, {rw, dz}, word ? word : rw)), g(par(146, 40000, 0, 60000)) {}
};

TEST(TrcParabolaCorners, ArcIntoParabola) {
  {  // inside a G03 arc smaller than the nose: 256 on G41; G42 runs outside
    ArcThenParabola c(3000);
    TrcResult res{};
    EXPECT_EQ(trc_corner_arc_parabola(&c.a.g, &c.g.g, 4000, G41, &res), 0u);
    EXPECT_EQ(res.code, TRC_ERR_NO_OFFSET);
    res = TrcResult{};
    ASSERT_EQ(trc_corner_arc_parabola(&c.a.g, &c.g.g, 4000, G42, &res), 1u) << res.code;
    EXPECT_EQ(res.offset_radius, 7000);
  }
  {  // the radius word 6 units off the end: 252; 5 units passes
    ArcThenParabola off(100000, 0, 100006);
    TrcResult res{};
    EXPECT_EQ(trc_corner_arc_parabola(&off.a.g, &off.g.g, R, G42, &res), 0u);
    EXPECT_EQ(res.code, TRC_ERR_ARC_MISMATCH);
    ArcThenParabola near(100000, 0, 100005);
    res = TrcResult{};
    EXPECT_EQ(trc_corner_arc_parabola(&near.a.g, &near.g.g, R, G42, &res), 1u) << res.code;
  }
  {  // tangent with a turn sine of 2e-5 under G42: the copy's start, R + r
    ArcThenParabola c(100000, -2);
    TrcResult res{};
    ASSERT_EQ(trc_corner_arc_parabola(&c.a.g, &c.g.g, R, G42, &res), 1u) << res.code;
    EXPECT_EQ(res.code, 1);
    const Curve copy = offset_copy(c.g, G42);
    EXPECT_TRUE(same(res.pts[0], copy.s)) << str(res.pts[0]) << " vs " << str(copy.s);
    EXPECT_EQ(res.offset_radius, 100000 + R);
    // Under G41 the same corner is outer: the arc's kernels, R - r.
    res = TrcResult{};
    ASSERT_EQ(trc_corner_arc_parabola(&c.a.g, &c.g.g, R, G41, &res), 1u) << res.code;
    EXPECT_EQ(res.code, 3);
    EXPECT_EQ(res.offset_radius, 100000 - R);
  }
  {  // r = 0: the arc's end with its radius word
    ArcThenParabola c(30000);
    TrcResult res{};
    ASSERT_EQ(trc_corner_arc_parabola(&c.a.g, &c.g.g, 0, G41, &res), 1u);
    EXPECT_TRUE(same(res.pts[0], c.a.e));
    EXPECT_EQ(res.offset_radius, 30000);
  }
  {  // a centre on the arc's end, a radius word of 0
    Curve a = arc(3, {30000, -30000}, {0, 0}, {2, 1}, 30000);
    Curve g = par(146, 40000, 0, 60000);
    TrcResult res{};
    EXPECT_EQ(trc_corner_arc_parabola(&a.g, &g.g, R, G42, &res), 0u);
    EXPECT_EQ(res.code, TRC_ERR_END_CLOSE);
    Curve z = arc(3, {30000, -30000}, {0, 0}, {30000, 0}, 0);
    res = TrcResult{};
    EXPECT_EQ(trc_corner_arc_parabola(&z.g, &g.g, R, G42, &res), 0u);
    EXPECT_EQ(res.code, TRC_ERR_DEGENERATE);
  }
}

TEST(TrcParabolaCorners, ParabolaIntoArc) {
  // The 146 parabola arriving at its vertex (running +Z there), then arcs.
  const Curve g = par(146, 40000, -60000, 0);
  struct Case {
    const char* what;
    Curve a;
    u32 side;
    u16 code;  // 0 for the circle solver's point
  } cases[] = {
      // Arcs running on tangentially: the offset copy's end on both sides.
      {"tangent G03, G41: strict continuation", arc(3, {0, 0}, {20000, 20000}, {20000, 0}, 20000), G41, 1},
      {"tangent G03, G42: continuation", arc(3, {0, 0}, {20000, 20000}, {20000, 0}, 20000), G42, 1},
      {"turning right into a G02, G41 outer", arc(2, {0, 0}, {-10000, -10000}, {0, -10000}, 10000), G41, 3},
      {"turning right into a G03, G42 inner: the cut", arc(3, {0, 0}, {-10000, 10000}, {0, 10000}, 10000), G42, 0},
  };
  for (Case& c : cases) {
    Curve pg = g;
    TrcResult res{};
    ASSERT_EQ(trc_corner_parabola_arc(&pg.g, &c.a.g, R, c.side, &res), 1u) << c.what << " " << res.code;
    const Curve copy = offset_copy(g, c.side);
    EXPECT_EQ(res.offset_radius, copy.g.a_or_p) << c.what;
    if (c.code == 0) {
      // On the offset copy and on the arc's offset circle (R + r outside).
      EXPECT_EQ(res.code, 1) << c.what;
      EXPECT_LE(off_curve(copy, res.pts[0]), 2.0) << c.what << " " << str(res.pts[0]);
      const XZ ctr{c.a.s.x + c.a.g.i, c.a.s.z + c.a.g.k};
      EXPECT_NEAR(std::hypot(res.pts[0].x - ctr.x, res.pts[0].z - ctr.z), 10000 + R, 2.0) << c.what;
      continue;
    }
    EXPECT_EQ(res.code, c.code) << c.what;
    if (c.code == 1) {
      EXPECT_TRUE(same(res.pts[0], copy.e)) << c.what << " " << str(res.pts[0]);
    }
    if (c.code == 3) {
      EXPECT_TRUE(same(res.pts[0], copy.e)) << c.what;
      const XZ out = side_point(c.a.s, -1.0, 0.0, c.side, R);
      EXPECT_TRUE(same(res.pts[2], out)) << c.what << " " << str(res.pts[2]);
    }
  }
}

// ------------------------------------------------------ two parabolas

TEST(TrcParabolaCorners, ParabolasReversingAtTheJoint) {
  // Both reach and leave the joint at their vertices, back along one line.
  for (i32 p2 : {20000, 40000, 80000}) {
    const Curve a144 = par(144, 40000, 20000, 0);
    const Curve b144 = par(144, p2, 0, -20000, 180000);
    Curve g1 = a144, g2 = b144;
    TrcResult res{};
    ASSERT_EQ(trc_corner_parabola_parabola(&g1.g, &g2.g, R, G42, &res), 1u) << p2 << " " << res.code;
    EXPECT_EQ(res.code, 4) << p2;
    const Curve copy = offset_copy(a144, G42);
    EXPECT_EQ(res.offset_radius, copy.g.a_or_p);
    EXPECT_TRUE(same(res.pts[0], copy.e)) << str(res.pts[0]);
    // E + r n(b) with b = +Z: (-r, 0).
    EXPECT_TRUE(same(res.pts[3], XZ{-R, 0})) << str(res.pts[3]);
  }
  // Both 146: G42 goes to the solver, G41 takes the four points.
  const Curve a146 = par(146, 40000, -20000, 0);
  const Curve b146 = par(146, 40000, 0, 20000, 180000);
  Curve g1 = a146, g2 = b146;
  TrcResult res{};
  EXPECT_NE(trc_corner_parabola_parabola(&g1.g, &g2.g, R, G41, &res), 0u);
  EXPECT_EQ(res.code, 4);
  res = TrcResult{};
  const u32 got = trc_corner_parabola_parabola(&g1.g, &g2.g, R, G42, &res);
  Curve c1 = offset_copy(a146, G42), c2 = offset_copy(b146, G42);
  TrcResult want{};
  EXPECT_EQ(got, trc_isect_parabola_parabola(&c1.g, &c2.g, &want));
  EXPECT_EQ(res.code, want.code);
  EXPECT_TRUE(same(res.pts[0], want.pts[0])) << str(res.pts[0]) << " vs " << str(want.pts[0]);
  // r = 0: E1 with g1's parameter.
  res = TrcResult{};
  ASSERT_EQ(trc_corner_parabola_parabola(&g1.g, &g2.g, 0, G42, &res), 1u);
  EXPECT_TRUE(same(res.pts[0], a146.e));
  EXPECT_EQ(res.offset_radius, 40000);
}

TEST(TrcParabolaCorners, ParabolaContinuedAcrossItsVertex) {
  // One parabola split at its vertex: the halves continue tangent, so both
  // sides take the end of the first offset copy, which lies on the axis.
  const Curve a = par(146, 40000, -40000, 0);
  const Curve b = par(146, 40000, 0, 40000);
  for (u32 side : {G41, G42}) {
    Curve g1 = a, g2 = b;
    TrcResult res{};
    ASSERT_EQ(trc_corner_parabola_parabola(&g1.g, &g2.g, R, side, &res), 1u) << res.code;
    EXPECT_EQ(res.code, 1);
    EXPECT_EQ(res.pts[0].z, 0) << str(res.pts[0]);
    EXPECT_EQ(res.pts[0].x, side == G41 ? R : -R) << str(res.pts[0]);
    EXPECT_EQ(res.offset_radius, offset_copy(a, side).g.a_or_p);
  }
}

// ------------------------------------------------------ parabola -> ellipse

TEST(TrcParabolaCorners, ParabolaIntoEllipse) {
  // The 146 parabola arrives at its vertex running +Z; the ellipse starts
  // there at the top of its own v axis (centre 10 mm below in Z).
  const Curve g = par(146, 40000, -60000, 0);
  auto ellipse = [](u32 kind, i32 b) {
    // 126 from the top toward +X, 124 toward -X; a = 10 mm along Z.
    const i32 ex = kind == 126 ? b : -b;
    return Curve(kind, {0, 0}, {ex, -100000}, 0, -100000, 0, 100000, b);
  };
  {  // tool inside the ellipse (G41 on 126) with b < r: 256
    Curve pg = g;
    Curve e = ellipse(126, 6000);
    TrcResult res{};
    EXPECT_EQ(trc_corner_parabola_ellipse(&pg.g, &e.g, R, G41, &res), 0u);
    EXPECT_EQ(res.code, TRC_ERR_NO_OFFSET);
  }
  {  // turning left from +Z onto the ellipse's start tangent (+X): G42
     // outer, the parabola's kernel
    Curve pg = g;
    Curve e = ellipse(126, 60000);
    TrcResult res{};
    ASSERT_EQ(trc_corner_parabola_ellipse(&pg.g, &e.g, R, G42, &res), 1u) << res.code;
    EXPECT_EQ(res.code, 3);
    const Curve copy = offset_copy(g, G42);
    EXPECT_TRUE(same(res.pts[0], copy.e)) << str(res.pts[0]);
    EXPECT_EQ(res.offset_radius, copy.g.a_or_p);
    // The last point is the ellipse's offset start: (0, +r) on its axis.
    EXPECT_TRUE(same(res.pts[2], XZ{0, R})) << str(res.pts[2]);
  }
  {  // r = 0
    Curve pg = g;
    Curve e = ellipse(126, 60000);
    TrcResult res{};
    ASSERT_EQ(trc_corner_parabola_ellipse(&pg.g, &e.g, 0, G42, &res), 1u);
    EXPECT_TRUE(same(res.pts[0], g.e));
    EXPECT_EQ(res.offset_radius, 40000);
  }
}

// ------------------------------------------------------ every case

TEST(TrcParabolaCorners, OffsetEndAcrossTheAxisIsRefusedEverywhere) {
  // p = 4 mm < r = 8 mm on the concave side (G41 of 146): an end 2 mm from
  // the axis moves across it.
  const Curve late = par(146, 4000, 2000, 8000);     // starts near the axis
  const Curve early = par(146, 4000, -8000, -2000);  // ends near it
  const XZ es = early.e;                       // (500, -2000)
  std::vector<std::pair<const char*, u32>> got;
  {
    Curve g = late;
    XZ p0{-10000, 0};
    TrcResult res{};
    got.push_back({"line-parabola", trc_corner_line_parabola(&p0, &g.g, R, G41, &res) ? 0u : res.code});
  }
  {
    Curve g = early;
    XZ p2{500, 10000};
    TrcResult res{};
    got.push_back({"parabola-line", trc_corner_parabola_line(&g.g, &p2, R, G41, &res) ? 0u : res.code});
  }
  {
    Curve g = late;
    Curve a = arc(2, {-19500, -18000}, late.s, {-19500, 2000}, 20000);
    TrcResult res{};
    got.push_back({"arc-parabola", trc_corner_arc_parabola(&a.g, &g.g, R, G41, &res) ? 0u : res.code});
  }
  {
    Curve g = early;
    Curve a = arc(2, es, {-19500, 18000}, {-19500, -2000}, 20000);
    TrcResult res{};
    got.push_back({"parabola-arc", trc_corner_parabola_arc(&g.g, &a.g, R, G41, &res) ? 0u : res.code});
  }
  {
    Curve g1 = early;
    Curve g2(146, es, {8000, 8000}, -500, 2000, 0, 4000, 0);
    TrcResult res{};
    got.push_back({"parabola-parabola", trc_corner_parabola_parabola(&g1.g, &g2.g, R, G41, &res) ? 0u : res.code});
  }
  {
    Curve g = early;
    Curve e(124, es, {es.x - 60000, es.z - 100000}, 0, -100000, 0, 100000, 60000);
    TrcResult res{};
    got.push_back({"parabola-ellipse", trc_corner_parabola_ellipse(&g.g, &e.g, R, G41, &res) ? 0u : res.code});
  }
  for (const auto& [what, code] : got) EXPECT_EQ(code, TRC_ERR_NO_OFFSET) << what;
}

// ------------------------------------------------------ kernels

TEST(TrcParabolaCorners, KernelsRefuseABadSide) {
  Curve g = rising();
  Curve e(126, g.e, {g.e.x + 60000, g.e.z - 100000}, 0, -100000, 0, 100000, 60000);
  const TrcVec a{0.6, 0.8}, b{0.8, 0.6};
  TrcResult res{};
  EXPECT_EQ(trc_corner_parabola_line_outer(1, 43, &g.g, R, a, b, 0.96, &res), 0u);
  EXPECT_EQ(trc_corner_parabola_line_sharp(1, 43, &g.g, R, a, b, &res), 0u);
  EXPECT_EQ(trc_corner_parabola_arc_outer(43, &g.g, R, a, b, 0.96, &res), 0u);
  EXPECT_EQ(trc_corner_parabola_arc_sharp(43, &g.g, R, a, b, &res), 0u);
  EXPECT_EQ(trc_corner_parabola_parabola_outer(1, 43, &g.g, R, a, b, 0.96, &res), 0u);
  EXPECT_EQ(trc_corner_parabola_parabola_sharp(1, 43, &g.g, R, a, b, &res), 0u);
  EXPECT_EQ(trc_corner_parabola_ellipse_outer(1, 43, &g.g, &e.g, R, a, b, 0.96, &res), 0u);
  EXPECT_EQ(trc_corner_parabola_ellipse_sharp(1, 43, &g.g, &e.g, R, a, b, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_DEGENERATE);
  // The arc kernels leave the offset radius to the case.
  res = TrcResult{};
  res.offset_radius = 1234;
  ASSERT_EQ(trc_corner_parabola_arc_sharp(G41, &g.g, R, a, b, &res), 1u);
  EXPECT_EQ(res.code, 4);
  EXPECT_EQ(res.offset_radius, 1234);
  ASSERT_EQ(trc_corner_parabola_parabola_sharp(777, G41, &g.g, R, a, b, &res), 1u);
  EXPECT_EQ(res.offset_radius, 777);
}

}  // namespace

// ------------------------------------------------------------ model check

namespace pmodel {

using Alarms = std::vector<std::pair<u32, u32>>;

AxisWords words_of(const ExecRecord& r) {
  AxisWords w;
  std::memcpy(&w, r.words, sizeof w);
  return w;
}

// Words in mm with three decimals (a unit is 0.1 um).
std::string mm(double units) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", std::round(units / 10.0) / 1000.0);
  return buf;
}
i32 grid(double units) { return static_cast<i32>(std::lround(units / 10.0)) * 10; }
// X words are diameters; points are kept on a 10-unit grid in radius.
std::string xz(XZ p) { return "X" + mm(2.0 * p.x) + " Z" + mm(p.z); }

struct Parabola {
  double vx, vz;  // vertex (radius)
  i32 th;         // axis angle, thousandths of a degree
  i32 p;
  double v0, v1;
  XZ s, e;
};

XZ at(const Parabola& pa, double v) {
  double c = 0.0, s = 0.0;
  trc_parabola_frame(pa.th, &c, &s);
  const double u = v * v / (2.0 * pa.p);
  return {grid(pa.vx + u * c - v * s), grid(pa.vz + u * s + v * c)};
}

struct Gen {
  std::mt19937 rng{4848};
  double uni(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  // A parabola of p = 2-20 mm, through a point when given (at v0), running
  // 2-30 mm (at most 2.5 p) across its axis, now and then across its
  // vertex.
  Parabola parabola(const XZ* through) {
    Parabola pa{};
    pa.p = grid(uni(20000, 200000));
    pa.th = static_cast<i32>(std::round(uni(0, 359))) * 1000;
    // Slopes up to about 4 across the axis keep the parabola a turning
    // profile rather than a near-straight line.
    const double reach = 1.5 * pa.p;
    pa.v0 = uni(-reach, reach);
    const double span = uni(20000, std::fmin(300000.0, 2.5 * pa.p));
    pa.v1 = pick(2) ? pa.v0 + span : pa.v0 - span;
    pa.vx = 700000;
    pa.vz = -1000000;
    if (through) {
      const XZ p0 = at(pa, pa.v0);
      pa.vx += through->x - p0.x;
      pa.vz += through->z - p0.z;
    }
    pa.s = at(pa, pa.v0);
    pa.e = at(pa, pa.v1);
    return pa;
  }
  std::string block(const Parabola& pa) {
    char buf[96];
    i32 q = pa.th - 90000;
    if (q < 0) q += 360000;
    std::snprintf(buf, sizeof buf, "%s %s P%d Q%d", pa.v1 > pa.v0 ? "G7.3" : "G7.2",
                  xz(pa.e).c_str(), pa.p / 10, q);
    return buf;
  }
  // An ellipse of 2-40 mm starting at s, spanning 20-120 degrees.
  std::string ellipse_from(XZ s, XZ* end) {
    const double b = grid(uni(20000, 380000));
    const double a = grid(b + uni(10000, 400000 - b));
    const i32 q = static_cast<i32>(std::round(uni(0, 179))) * 1000;
    const bool g62 = pick(2);
    double c = 0.0, sn = 0.0;
    trc_ellipse_frame(q, &c, &sn);
    const double t0 = uni(0, 2 * M_PI);
    const double t1 = g62 ? t0 + uni(20, 120) * M_PI / 180 : t0 - uni(20, 120) * M_PI / 180;
    auto pt = [&](double t) {
      const double u = b * std::cos(t), v = a * std::sin(t);
      return XZ{grid(u * c - v * sn), grid(u * sn + v * c)};
    };
    const XZ p0 = pt(t0), p1 = pt(t1);
    *end = {s.x + p1.x - p0.x, s.z + p1.z - p0.z};
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %s A%s B%s Q%d", g62 ? "G6.2" : "G6.3", xz(*end).c_str(),
                  mm(a).c_str(), mm(b).c_str(), q);
    return buf;
  }
  XZ away(XZ p) {
    const double ang = uni(0, 2 * M_PI), l = uni(50000, 300000);
    return {grid(p.x + l * std::cos(ang)), grid(p.z + l * std::sin(ang))};
  }
  std::string arc_to(XZ from, XZ to) {
    const double chord = std::hypot(to.x - from.x, to.z - from.z);
    return std::string(pick(2) ? "G02 " : "G03 ") + xz(to) + " R" + mm(chord / 2 * uni(1.05, 3.0));
  }
};

}  // namespace pmodel

TEST(TrcParabolaPrograms, ModelCheckOfRandomProfiles) {
  pmodel::Gen gen;
  int fitted = 0, refused = 0, records = 0;
  for (int n = 0; n < 200; ++n) {
    // line-parabola-line, arc-parabola-arc, parabola-parabola,
    // parabola-ellipse, ellipse-parabola
    const int family = n % 5;
    std::vector<pmodel::Parabola> pars;
    std::vector<std::string> body;
    XZ first{}, last{};
    if (family == 4) {
      first = {700000, -1000000};
      XZ e{};
      body.push_back(gen.ellipse_from(first, &e));
      pars.push_back(gen.parabola(&e));
      body.push_back(gen.block(pars[0]));
      last = pars[0].e;
    } else {
      pars.push_back(gen.parabola(nullptr));
      first = pars[0].s;
      body.push_back(gen.block(pars[0]));
      last = pars[0].e;
      if (family == 2) {
        pars.push_back(gen.parabola(&pars[0].e));
        body.push_back(gen.block(pars[1]));
        last = pars[1].e;
      } else if (family == 3) {
        body.push_back(gen.ellipse_from(pars[0].e, &last));
      }
    }
    const XZ p0 = gen.away(first);
    const XZ p3 = gen.away(last);
    const std::string side = gen.pick(2) ? "G41" : "G42";
    std::vector<std::string> lines = {"T0101", "G98 G00 X" + pmodel::mm(2.0 * p0.x + 400000) + " Z2.",
                                      side + " G01 " + pmodel::xz(p0) + " F200."};
    lines.push_back(family == 1 ? gen.arc_to(p0, first) : "G01 " + pmodel::xz(first));
    const size_t first_body = lines.size();
    for (const std::string& b : body) lines.push_back(b);
    // Program lines (index + 1) of parabolas across their vertex.
    std::set<u32> crossing;
    for (size_t k = 0; k < pars.size(); ++k)
      if (pars[k].v0 * pars[k].v1 < 0.0)
        crossing.insert(static_cast<u32>(first_body + k + (family == 4 ? 1 : 0) + 1));
    lines.push_back(family == 1 ? gen.arc_to(last, p3) : "G01 " + pmodel::xz(p3));
    lines.push_back("G40 G00 X" + pmodel::mm(2.0 * p3.x + 400000) + " Z5.");
    lines.push_back("M30");

    // Preparation stops at the first alarm, as a run would.
    NcPrep prep;
    prep.mode(MODE_AUTO);
    par_set_tool_offset_row(1, 0, 0, 0, R, 0);
    for (const std::string& l : lines)
      if (prep.alarms().empty()) prep.run(l.c_str());
    std::string program;
    for (const std::string& l : lines) program += l + "\n";
    const pmodel::Alarms alarms = prep.alarms();
    if (!alarms.empty()) {
      ASSERT_EQ(alarms.size(), 1u) << program << prep.text();
      EXPECT_GE(alarms[0].first, 251u) << program << prep.text();
      EXPECT_LE(alarms[0].first, 262u) << program << prep.text();
      // Nothing of the refused corner is queued: the element before it has
      // no record. A block cut at its vertex is two elements: the first
      // half may be queued, or the corner between the halves refused.
      const u32 at = alarms[0].second;
      for (const ExecRecord& r : prep.records) {
        if (r.letter != 'G') continue;
        // The alarm's information word is the refusing block's line + 1.
        const u32 block = at - 1;
        const bool split = crossing.count(block) || crossing.count(block - 1);
        EXPECT_LE(r.line + (split ? 1u : 2u), block) << program << prep.text();
      }
      ++refused;
    } else {
      ++fitted;
    }
    // Every parabola record runs on one parabola about the programmed axis
    // line with its parameter: one shift along the axis fits both ends.
    std::map<u32, XZ> vertex;
    for (size_t k = 1; k < prep.records.size(); ++k) {
      const ExecRecord& r = prep.records[k];
      if (r.letter != 'G' || (r.code != 144 && r.code != 146)) continue;
      const size_t idx = r.line - 1 - first_body - (family == 4 ? 1 : 0);
      ASSERT_LT(idx, pars.size()) << program << prep.text();
      // The vertex the controller took: the block's start plus a and b of
      // its first record (a second half starts at the vertex itself).
      if (vertex.count(r.line) == 0)
        vertex[r.line] = {pars[idx].s.x + r.a, pars[idx].s.z + r.b};
      const XZ vx = vertex[r.line];
      double c = 0.0, s = 0.0;
      trc_parabola_frame(r.c, &c, &s);
      const double p = r.conic_a;
      ASSERT_GT(p, 0.0) << program << prep.text();
      double shift[2];
      double slope = 0.0;
      for (int end = 0; end < 2; ++end) {
        const AxisWords w = pmodel::words_of(prep.records[end == 0 ? k - 1 : k]);
        const double x = w.machine.x / 2.0 - vx.x;
        const double z = w.machine.z - vx.z;
        const double u = x * c + z * s, v = -x * s + z * c;
        shift[end] = u - v * v / (2 * p);
        slope = v / p;
      }
      // The start's shift fits the end within 2 units of distance.
      const double off = std::fabs(shift[0] - shift[1]) / std::hypot(1.0, slope);
      EXPECT_LE(off, 2.0) << program << prep.text() << " record " << k;
      ++records;
    }
  }
  EXPECT_GT(fitted, 80) << fitted << " fitted, " << refused << " refused";
  EXPECT_GT(records, 80);
  std::printf("model check: %d fitted, %d refused, %d parabola records\n", fitted, refused, records);
}

// ------------------------------------------------------------ side changes

namespace {

TEST(TrcParabolaSwitch, LineSolverRootsAndMisses) {
  // g: u = X, v = Z, p = 4 mm, from its vertex to v = 6 mm.
  Curve g = par(146, 40000, 0, 60000);
  struct Row {
    const char* what;
    XZ p1, p2;
    u8 flag;
    u32 ok;
    XZ want;
    i32 size;
  } rows[] = {
      // across the axis at u = 2 mm: roots at v = +-4 mm
      {"tie goes to B", {20000, -100000}, {20000, 100000}, 0, 1, {20000, -40000}, 0},
      {"root before the start is beyond", {20000, -100000}, {20000, 100000}, 1, 1, {20000, 40000}, 40000},
      {"across the axis, missing", {-20000, -100000}, {-20000, 100000}, 0, 0, {}, 0},
      {"general miss, flag 0: the start", {-100000, 0}, {-99000, 100000}, 0, 1, {0, 0}, 0},
      {"general miss, flag 1: the end", {-100000, 0}, {-99000, 100000}, 1, 1, {45000, 60000}, 40000},
      // along the axis at v = 8 mm: the one root lies past the end
      {"both beyond the end: the start", {0, 80000}, {100000, 80000}, 0, 1, {0, 0}, 0},
  };
  for (const Row& row : rows) {
    TrcResult res{};
    EXPECT_EQ(trc_isect_parabola_line_sw(row.p1, row.p2, &g.g, row.flag, &res), row.ok) << row.what;
    if (row.ok == 0) {
      EXPECT_EQ(res.code, 0) << row.what;
      continue;
    }
    EXPECT_EQ(res.code, 1) << row.what;
    EXPECT_EQ(str(res.pts[0]), str(row.want)) << row.what;
    EXPECT_EQ(res.offset_radius, row.size) << row.what;
  }
  Curve flat = g;
  flat.g.a_or_p = 0;
  TrcResult res{};
  EXPECT_EQ(trc_isect_parabola_line_sw(XZ{20000, -1}, XZ{20000, 1}, &flat.g, 0, &res), 0u);
}

TEST(TrcParabolaSwitch, LineAcrossTheAxisMissingFallsBackToTwoPoints) {
  // A line along +Z into the vertex, the parabola going on along +Z. Old
  // side G42: the line's offset runs at X = -r, outside the new-side (G41)
  // copy, whose vertex moved to X = +r; the miss across the axis takes the
  // fallback, the line's offset end and the copy's start.
  Curve g = par(146, 40000, 0, 60000);
  XZ p0{0, -100000};
  TrcResult res{};
  ASSERT_EQ(trc_switch_line_parabola(&p0, &g.g, R, G42, &res), 1u) << res.code;
  const Curve cp = offset_copy(g, G41);
  ASSERT_EQ(res.code, 2);
  EXPECT_EQ(str(res.pts[0]), "-8000,0");
  EXPECT_EQ(str(res.pts[1]), str(cp.s));
  // Old side G41 continues into a 146 parabola: the copy's start alone.
  res = TrcResult{};
  ASSERT_EQ(trc_switch_line_parabola(&p0, &g.g, R, G41, &res), 1u) << res.code;
  EXPECT_EQ(res.code, 1);
  EXPECT_EQ(str(res.pts[0]), str(offset_copy(g, G42).s));
}

TEST(TrcParabolaSwitch, ZeroNoseAnswersTheProgrammedCorner) {
  Curve g = par(146, 40000, 0, 60000);
  Curve g2 = par(146, 40000, 60000, 90000);
  XZ p0{-50000, -50000};
  XZ p2{100000, 100000};
  TrcResult res{};
  ASSERT_EQ(trc_switch_line_parabola(&p0, &g.g, 0, G41, &res), 1u);
  EXPECT_EQ(res.code, 1);
  EXPECT_EQ(str(res.pts[0]), str(g.s));
  res = TrcResult{};
  ASSERT_EQ(trc_switch_parabola_line(&g.g, &p2, 0, G41, &res), 1u);
  EXPECT_EQ(str(res.pts[0]), str(g.e));
  EXPECT_EQ(res.offset_radius, 40000);
  res = TrcResult{};
  ASSERT_EQ(trc_switch_parabola_parabola(&g.g, &g2.g, 0, G42, &res), 1u);
  EXPECT_EQ(str(res.pts[0]), str(g.e));
  EXPECT_EQ(res.offset_radius, 40000);
  ArcThenParabola c(100000);
  res = TrcResult{};
  ASSERT_EQ(trc_switch_arc_parabola(&c.a.g, &c.g.g, 0, G42, &res), 1u);
  EXPECT_EQ(str(res.pts[0]), "0,0");
  EXPECT_EQ(res.offset_radius, 100000);
}

TEST(TrcParabolaSwitch, ArcIntoParabola) {
  {  // a G03 arc running on tangentially into a 146 parabola of smaller
     // radius, old side G42: across the joint, E + r n42(b), E + r n41(b)
    ArcThenParabola c(100000);
    TrcResult res{};
    ASSERT_EQ(trc_switch_arc_parabola(&c.a.g, &c.g.g, R, G42, &res), 1u) << res.code;
    EXPECT_EQ(res.code, 2);
    EXPECT_EQ(str(res.pts[0]), "-8000,0");
    EXPECT_EQ(str(res.pts[1]), "8000,0");
    EXPECT_EQ(res.offset_radius, 108000);
  }
  {  // the old side inside a G03 arc smaller than the nose: 256
    ArcThenParabola c(3000);
    TrcResult res{};
    EXPECT_EQ(trc_switch_arc_parabola(&c.a.g, &c.g.g, 4000, G41, &res), 0u);
    EXPECT_EQ(res.code, TRC_ERR_NO_OFFSET);
  }
}

TEST(TrcParabolaSwitch, ParabolaIntoEllipseIsAlwaysTwoPoints) {
  const Curve g = par(146, 40000, -60000, 0);
  auto ellipse = [](u32 kind, i32 b) {
    const i32 ex = kind == 126 ? b : -b;
    return Curve(kind, {0, 0}, {ex, -100000}, 0, -100000, 0, 100000, b);
  };
  for (u32 side : {G41, G42}) {
    for (u32 kind : {124u, 126u}) {
      Curve pg = g;
      Curve e = ellipse(kind, 60000);
      TrcResult res{};
      ASSERT_EQ(trc_switch_parabola_ellipse(&pg.g, &e.g, R, side, &res), 1u) << res.code;
      EXPECT_EQ(res.code, 2);
      const Curve cp = offset_copy(g, side);
      EXPECT_EQ(str(res.pts[0]), str(cp.e));
      EXPECT_EQ(res.offset_radius, cp.g.a_or_p);
    }
  }
  // the new side (G41) inside a 126 ellipse with b < r: 256
  Curve pg = g;
  Curve e = ellipse(126, 6000);
  TrcResult res{};
  EXPECT_EQ(trc_switch_parabola_ellipse(&pg.g, &e.g, R, G42, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_NO_OFFSET);
}

}  // namespace
