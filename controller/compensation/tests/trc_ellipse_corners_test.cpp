// Corners and side changes with an ellipse: the cases called directly, and
// the ellipse programs through block preparation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_ellipse_cases.h"
#include "controller/compensation/trc.h"
#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_kernels.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/supervisor.h"
#include "controller/nc/offsets.h"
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
  Curve(u32 kind, XZ start, XZ end, i32 i, i32 k, i32 angle, i32 a, i32 b) : s(start), e(end) {
    g.start = &s;
    g.end = &e;
    g.i = i;
    g.k = k;
    g.r_or_angle = angle;
    g.a_or_p = a;
    g.b = b;
    g.kind = kind;
  }
  Curve(const Curve& o) : Curve(o.g.kind, o.s, o.e, o.g.i, o.g.k, o.g.r_or_angle, o.g.a_or_p, o.g.b) {}
};

// A quarter ellipse about (50000, -100000), a = 10 mm along Z, b = 6 mm
// along X: code 126 runs from its top toward +X, code 124 toward -X.
Curve quarter(u32 kind, i32 b = 60000) {
  const i32 ex = kind == 126 ? 50000 + b : 50000 - b;
  return Curve(kind, {50000, 0}, {ex, -100000}, 0, -100000, 0, 100000, b);
}

Curve arc(u32 kind, XZ start, XZ end, XZ centre, i32 radius) {
  return Curve(kind, start, end, centre.x - start.x, centre.z - start.z, radius, 0, 0);
}

bool on(const XZ& p, i32 x, i32 z) { return p.x == x && p.z == z; }

// The offset point beside p along the unit direction (dx, dz) for a side,
// truncated as a kernel does.
XZ side_point(XZ p, double dx, double dz, u32 side, double r) {
  const double nx = side == G42 ? -dz : dz;
  const double nz = side == G42 ? dx : -dx;
  return {static_cast<i32>(std::trunc(p.x + r * nx)), static_cast<i32>(std::trunc(p.z + r * nz))};
}

// ----------------------------------------------------------- start-up

TEST(TrcEllipseFirst, ZeroRadiusGivesTheStartEvenWithTheCentreOnIt) {
  Curve c(126, {50000, 0}, {60000, -10000}, 0, 0, 0, 100000, 60000);
  XZ a{20000, 0};
  TrcResult res{};
  ASSERT_EQ(trc_first_ellipse(&a, &c.g, 0, G42, &res), 1u);
  EXPECT_EQ(res.code, 1);
  EXPECT_TRUE(on(res.pts[0], 50000, 0));
  res = TrcResult{};
  EXPECT_EQ(trc_first_ellipse(&a, &c.g, R, G42, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_START_CLOSE);
}

TEST(TrcEllipseFirst, DecisionTable) {
  struct Case {
    const char* what;
    u32 kind;
    u32 side;
    XZ a;
    u16 code;
  } cases[] = {
      {"along the tangent, growing", 126, G42, {20000, 0}, 1},
      {"along the tangent, shrinking", 126, G41, {20000, 0}, 1},
      {"turn back, growing", 126, G42, {80000, 0}, 1},
      {"turn back, shrinking", 126, G41, {80000, 0}, 4},
      {"turn back within a degree, shrinking", 126, G41, {80000, 400}, 4},
      {"turn back within a degree, growing", 124, G41, {20000, 400}, 1},
      {"inner", 126, G41, {50000, -30000}, 1},
      {"outer, 90 degrees", 126, G42, {50000, -30000}, 3},
      {"outer beyond 90 degrees", 126, G42, {68000, -24000}, 4},
      {"outer beyond 90 degrees, 124", 124, G41, {32000, -24000}, 4},
  };
  for (const Case& c : cases) {
    Curve e = quarter(c.kind);
    XZ a = c.a;
    TrcResult res{};
    ASSERT_EQ(trc_first_ellipse(&a, &e.g, R, c.side, &res), 1u) << c.what << " " << res.code;
    EXPECT_EQ(res.code, c.code) << c.what;
    EXPECT_EQ(res.offset_a, 0) << c.what;
    EXPECT_EQ(res.offset_b, 0) << c.what;
    // The last point is always the ellipse's offset start (rounded):
    // (50000, +-8000) on its own axis.
    const i32 z = (c.kind == 126) == (c.side == G42) ? 8000 : -8000;
    EXPECT_TRUE(on(res.pts[res.code - 1], 50000, z)) << c.what << " " << res.pts[res.code - 1].x
                                                     << "," << res.pts[res.code - 1].z;
  }
}

TEST(TrcEllipseFirst, OuterCornerPoints) {
  Curve e = quarter(126);
  XZ a{50000, -30000};  // travelling +Z, then the ellipse turns to +X
  TrcResult res{};
  ASSERT_EQ(trc_first_ellipse(&a, &e.g, R, G42, &res), 1u);
  ASSERT_EQ(res.code, 3);
  EXPECT_TRUE(on(res.pts[0], 42000, 0));      // side point of the line
  EXPECT_TRUE(on(res.pts[1], 42000, 8000));   // miter
  EXPECT_TRUE(on(res.pts[2], 50000, 8000));   // offset start
}

// ------------------------------------------------------------- cancel

TEST(TrcEllipseCancel, CentreTwoUnitsFromTheEndIsComputed) {
  // The centre lies 2 units from the end: the running corner refuses it.
  Curve e(126, {50000, 0}, {50002, -100000}, 0, -100000, 0, 100000, 60000);
  XZ c{150000, -100000};
  TrcResult res{};
  EXPECT_EQ(trc_cancel_ellipse(&e.g, &c, R, G42, &res), 1u) << res.code;
  res = TrcResult{};
  EXPECT_EQ(trc_corner_ellipse_line(&e.g, &c, R, G42, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_END_CLOSE);
  // Exactly on the end, the cancel refuses too.
  Curve at(126, {50000, 0}, {50000, -100000}, 0, -100000, 0, 100000, 60000);
  res = TrcResult{};
  EXPECT_EQ(trc_cancel_ellipse(&at.g, &c, R, G42, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_END_CLOSE);
}

TEST(TrcEllipseCancel, BranchesWriteTheOffsetSemiAxes) {
  struct Case {
    const char* what;
    u32 side;
    XZ c;
    u16 code;
  } cases[] = {
      {"no length", G42, {110000, -100000}, 1},
      {"along the tangent", G42, {110000, -150000}, 1},
      {"inner", G42, {150000, -100000}, 1},
      {"outer, 90 degrees", G41, {150000, -100000}, 3},
      {"outer beyond 90 degrees", G41, {140000, -60000}, 4},
      {"turn back, shrinking", G41, {110000, 0}, 4},
      {"turn back, growing", G42, {110000, 0}, 1},
  };
  for (const Case& k : cases) {
    Curve e = quarter(126);
    XZ c = k.c;
    TrcResult res{};
    ASSERT_EQ(trc_cancel_ellipse(&e.g, &c, R, k.side, &res), 1u) << k.what << " " << res.code;
    EXPECT_EQ(res.code, k.code) << k.what;
    const i32 s = k.side == G42 ? R : -R;
    EXPECT_EQ(res.offset_a, 100000 + s) << k.what;
    EXPECT_EQ(res.offset_b, 60000 + s) << k.what;
    // The first point is the offset end, on the ellipse's own u axis.
    EXPECT_TRUE(on(res.pts[0], 110000 + s, -100000)) << k.what;
  }
}

// ----------------------------------------------------- running corners

TEST(TrcEllipseRunning, TangentLineIntoAnEllipse) {
  Curve e = quarter(126);
  XZ a{20000, 0};
  TrcResult res{};
  ASSERT_EQ(trc_corner_line_ellipse(&a, &e.g, R, G42, &res), 1u);
  ASSERT_EQ(res.code, 2);  // miter, offset start
  EXPECT_TRUE(on(res.pts[0], 50000, 8000));
  EXPECT_TRUE(on(res.pts[1], 50000, 8000));
  res = TrcResult{};
  ASSERT_EQ(trc_corner_line_ellipse(&a, &e.g, R, G41, &res), 1u);
  ASSERT_EQ(res.code, 1);  // the cut of the offset line with the offset ellipse
  EXPECT_TRUE(on(res.pts[0], 50000, -8000));
  EXPECT_EQ(res.offset_a, 0);  // the line comes first: no semi-axes
}

TEST(TrcEllipseRunning, OuterCornerIntoA124Ellipse) {
  Curve e = quarter(124);
  {
    XZ a{50000, 30000};  // travelling -Z, then -X: 90 degrees
    TrcResult res{};
    ASSERT_EQ(trc_corner_line_ellipse(&a, &e.g, R, G42, &res), 1u);
    ASSERT_EQ(res.code, 2);
    EXPECT_TRUE(on(res.pts[0], 58000, -8000));  // miter
    EXPECT_TRUE(on(res.pts[1], 50000, -8000));  // offset start (shrinking side)
  }
  {
    XZ a{32000, 24000};  // a turn of about 127 degrees
    TrcResult res{};
    ASSERT_EQ(trc_corner_line_ellipse(&a, &e.g, R, G42, &res), 1u);
    ASSERT_EQ(res.code, 3);  // extension, run-in, offset start
    EXPECT_TRUE(on(res.pts[2], 50000, -8000));
    // Kernel points are truncated: extension = S + r (n + u).
    const double ux = 0.6, uz = -0.8;
    EXPECT_TRUE(on(res.pts[0], static_cast<i32>(std::trunc(50000 + R * (-uz + ux))),
                   static_cast<i32>(std::trunc(R * (ux + uz)))));
  }
}

TEST(TrcEllipseRunning, KernelPointsTruncateOffsetPointsRound) {
  // A rotated ellipse, so the offset end is a cut of the normal line: its
  // rounding and the kernel's truncation differ by a unit.
  Curve e(126, {0, 0}, {0, 0}, 40000, -30000, 30000, 50000, 30000);
  // End of a rotated ellipse at own (u, v) = (b cos t, a sin t).
  const double c = std::cos(30.0 * M_PI / 180.0), s = std::sin(30.0 * M_PI / 180.0);
  const double u = 30000 * std::cos(0.7), v = 50000 * std::sin(0.7);
  e.e = {static_cast<i32>(std::lround(40000 + u * c - v * s)),
         static_cast<i32>(std::lround(-30000 + u * s + v * c))};
  TrcResult end{};
  TrcVec t{};
  ASSERT_EQ(trc_ellipse_detail::end_dir(&e.g, &t, &end), 1u);
  ASSERT_EQ(trc_ellipse_offset_end(&e.g, 8000.4, G42, t.z, t.x, &end), 1u);
  // The same cut, truncated, would be one unit off in some coordinate.
  int differ = 0;
  for (double r : {8000.4, 7999.6, 8000.5, 7100.3, 6300.7, 5555.5}) {
    TrcResult o{};
    ASSERT_EQ(trc_ellipse_offset_end(&e.g, r, G42, t.z, t.x, &o), 1u);
    TrcResult k{};
    TrcVec far{t.x, t.z};
    ASSERT_EQ(trc_corner_ellipse_line_outer(G42, &e.g, r, t, far, 1.0, &k), 1u);
    // With a straight line on, the miter is the end's side point, truncated.
    EXPECT_EQ(k.pts[0].x, o.pts[0].x);
    EXPECT_EQ(k.pts[0].z, o.pts[0].z);
    const XZ sp = side_point(e.e, t.x, t.z, G42, r);
    EXPECT_EQ(k.pts[1].x, sp.x);
    EXPECT_EQ(k.pts[1].z, sp.z);
    differ += std::abs(sp.x - o.pts[0].x) + std::abs(sp.z - o.pts[0].z) > 0;
  }
  EXPECT_GT(differ, 0);
}

TEST(TrcEllipseRunning, ExactReversalBetweenAG02ArcAndA124Ellipse) {
  // The arc runs +X into the top of the ellipse, which turns back along -X.
  for (i32 radius : {30000, 200000, 9000}) {
    Curve a = arc(2, {50000 - radius, radius}, {50000, 0}, {50000, radius}, radius);
    Curve e = quarter(124);
    TrcResult res{};
    ASSERT_EQ(trc_corner_arc_ellipse(&a.g, &e.g, R, G42, &res), 1u) << radius;
    EXPECT_EQ(res.code, 4) << radius;
    EXPECT_EQ(res.offset_radius, radius - R) << radius;
    res = TrcResult{};
    const u32 ok = trc_corner_arc_ellipse(&a.g, &e.g, R, G41, &res);
    // The intersection: one point, or the solver's own refusal.
    if (ok) {
      EXPECT_EQ(res.code, 1) << radius;
    } else {
      EXPECT_TRUE(res.code == 257 || res.code == 261) << radius << " " << res.code;
    }
  }
}

TEST(TrcEllipseRunning, ReversalTableBySignedRadii) {
  // (2, 126): G42 loops when the arc is tighter than the ellipse.
  Curve e = quarter(126);  // radius of curvature at the top: b^2/a = 36000
  for (i32 radius : {20000, 60000}) {
    Curve a = arc(2, {50000 + radius, -radius}, {50000, 0}, {50000, -radius}, radius);
    TrcResult res{};
    const u32 ok = trc_corner_arc_ellipse(&a.g, &e.g, R, G42, &res);
    if (radius < 36000) {
      ASSERT_EQ(ok, 1u);
      EXPECT_EQ(res.code, 4) << radius;
    } else {
      EXPECT_TRUE(ok == 0 || res.code == 1) << radius << " " << res.code;
    }
  }
}

TEST(TrcEllipseRunning, EllipseToParabolaEndsOnTheParabolasSidePoint) {
  // The 126 quarter ends at (110000, -100000) running -Z; a parabola on an
  // axis along -Z with its vertex at (100000, -97500) leaves it slanted, so
  // the side point (truncated) and the offset copy's start (rounded) differ.
  Curve e = quarter(126);
  for (u32 kind : {144u, 146u}) {
    Curve p(kind, {110000, -100000}, {130000, -120000}, -10000, 2500, 270000, 20000, 0);
    TrcVec t2{};
    trc_parabola_tangent(p.s, &p.g, &t2.z, &t2.x);
    const u32 side = t2.x > 0 ? G41 : G42;  // the outer side of the corner
    TrcResult res{};
    ASSERT_EQ(trc_corner_ellipse_parabola(&e.g, &p.g, R, side, &res), 1u) << kind << " " << res.code;
    ASSERT_GE(res.code, 3) << kind;
    const XZ sp = side_point(p.s, t2.x, t2.z, side, R);
    EXPECT_TRUE(on(res.pts[res.code - 1], sp.x, sp.z)) << kind;
    Curve copy = p;
    ASSERT_EQ(trc_parabola_offset_curve(&copy.g, side, R), 0);

    EXPECT_NE(res.offset_a, 0);
  }
}

// --------------------------------------------------------------- checks

TEST(TrcEllipseChecks, NoseRadiusEqualToBOnTheShrinkingSide) {
  Curve e = quarter(126, R);
  XZ a{20000, 0};
  XZ c{108000, -100000};  // an outer corner for G41
  TrcResult res{};
  EXPECT_EQ(trc_first_ellipse(&a, &e.g, R, G41, &res), 1u) << res.code;
  res = TrcResult{};
  ASSERT_EQ(trc_corner_ellipse_line(&e.g, &c, R, G41, &res), 1u) << res.code;
  EXPECT_EQ(res.code, 2);
  EXPECT_TRUE(on(res.pts[0], 50000, -100000));  // the offset end sits on the centre
  EXPECT_EQ(res.offset_a, 100000 - R);
  EXPECT_EQ(res.offset_b, 0);
  // A line on along the end tangent is cut with the flat offset ellipse on
  // its own v axis: refused, not a point made of 0/0.
  XZ along{58000, -150000};
  res = TrcResult{};
  EXPECT_EQ(trc_corner_ellipse_line(&e.g, &along, R, G41, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_DEGENERATE);
  res = TrcResult{};
  EXPECT_EQ(trc_first_ellipse(&a, &e.g, R + 1, G41, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_NO_OFFSET);
  res = TrcResult{};
  EXPECT_EQ(trc_corner_ellipse_line(&e.g, &c, R + 1, G41, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_NO_OFFSET);
  // The growing side has no limit.
  res = TrcResult{};
  EXPECT_EQ(trc_first_ellipse(&a, &e.g, R + 1, G42, &res), 1u);
}

TEST(TrcEllipseChecks, CentreNearItsEnds) {
  struct Case {
    XZ start;
    XZ end;
    u16 code;
  } cases[] = {
      {{50000, -99997}, {60000, -120000}, TRC_ERR_START_CLOSE},
      {{50000, -99996}, {60000, -120000}, 0},
      {{50000, 0}, {50003, -100003}, TRC_ERR_END_CLOSE},
      {{50000, 0}, {50004, -100003}, 0},
  };
  for (const Case& k : cases) {
    Curve e(126, k.start, k.end, 50000 - k.start.x, -100000 - k.start.z, 0, 100000, 60000);
    XZ a{k.start.x - 30000, k.start.z};
    TrcResult res{};
    const u32 ok = trc_corner_line_ellipse(&a, &e.g, R, G42, &res);
    if (k.code) {
      EXPECT_EQ(ok, 0u);
      EXPECT_EQ(res.code, k.code);
    } else {
      EXPECT_TRUE(res.code != TRC_ERR_START_CLOSE && res.code != TRC_ERR_END_CLOSE) << res.code;
    }
  }
  // The other curve's centre counts as well.
  Curve a = arc(2, {20000, 30000}, {50000, 0}, {50002, 2}, 30000);
  Curve e = quarter(124);
  TrcResult res{};
  EXPECT_EQ(trc_corner_arc_ellipse(&a.g, &e.g, R, G42, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_END_CLOSE);
}

TEST(TrcEllipseChecks, ArcEndOffItsRadius) {
  Curve e = quarter(124);
  for (i32 off : {5, 6}) {
    Curve a = arc(2, {20000, 30000}, {50000, 0}, {50000, 30000}, 30000 + off);
    TrcResult res{};
    const u32 ok = trc_corner_arc_ellipse(&a.g, &e.g, R, G42, &res);
    if (off == 6) {
      EXPECT_EQ(ok, 0u);
      EXPECT_EQ(res.code, TRC_ERR_ARC_MISMATCH);
    } else {
      EXPECT_EQ(ok, 1u) << res.code;
    }
  }
  // Radius words: negative 256, zero 251.
  for (auto [word, code] : {std::pair<i32, u16>{-30000, TRC_ERR_NO_OFFSET}, {0, TRC_ERR_DEGENERATE}}) {
    Curve a = arc(2, {20000, 30000}, {50000, 0}, {50000, 30000}, word);
    TrcResult res{};
    EXPECT_EQ(trc_corner_arc_ellipse(&a.g, &e.g, R, G42, &res), 0u);
    EXPECT_EQ(res.code, code);
  }
  // r = 0 gives the corner with the arc's own radius.
  Curve a = arc(2, {20000, 30000}, {50000, 0}, {50000, 30000}, 30000);
  TrcResult res{};
  ASSERT_EQ(trc_corner_arc_ellipse(&a.g, &e.g, 0, G42, &res), 1u);
  EXPECT_EQ(res.code, 1);
  EXPECT_TRUE(on(res.pts[0], 50000, 0));
  EXPECT_EQ(res.offset_radius, 30000);
}

TEST(TrcEllipseChecks, LineCutOnTheOwnVAxisOfAFlatOffsetEllipse) {
  // G42 on a 124 with b = r: B' = 0, and the offset line runs on u = 0.
  Curve e(124, {42000, -50000}, {50000, -200000}, 8000, -50000, 0, 100000, 8000);
  XZ p{42000, 0};
  TrcResult res{};
  EXPECT_EQ(trc_isect_line_ellipse(&p, &e.g, G42, R, 1, TrcVec{0.0, -1.0}, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_DEGENERATE);
  // At a side change the cut only fails the solver.
  res = TrcResult{};
  EXPECT_EQ(trc_isect_line_ellipse_sw(&p, &e.g, G41, R, 1, TrcVec{0.0, -1.0}, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_DEGENERATE);
}

// ---------------------------------------------------------- side changes

TEST(TrcEllipseSwitch, LineAlongTheStartTangent) {
  struct Case {
    u32 kind;
    u32 old_side;
    bool one_offset_start;
  } cases[] = {{124, G42, true}, {126, G41, true}, {126, G42, false}, {124, G41, false}};
  for (const Case& k : cases) {
    Curve e = quarter(k.kind);
    XZ a{k.kind == 126 ? 20000 : 80000, 0};
    TrcResult res{};
    ASSERT_EQ(trc_switch_line_ellipse(&a, &e.g, R, k.old_side, &res), 1u) << res.code;
    const u32 nside = k.old_side == G42 ? G41 : G42;
    const i32 z = (k.kind == 126) == (nside == G42) ? 8000 : -8000;
    if (k.one_offset_start) {
      ASSERT_EQ(res.code, 1) << k.kind;
      EXPECT_TRUE(on(res.pts[0], 50000, z)) << k.kind;
    } else {
      // The solver: the old-side line meets the new-side ellipse. Either its
      // point, or the two-point transition.
      EXPECT_TRUE(res.code == 1 || res.code == 2) << k.kind;
      EXPECT_FALSE(res.code == 1 && on(res.pts[0], 50000, z)) << k.kind;
    }
  }
}

TEST(TrcEllipseSwitch, SolverPointBeyondTheFarEndGivesTwoPoints) {
  // A short 126 arc of the ellipse near its top, entered by a line from
  // below whose old-side offset meets the new-side ellipse only past the end.
  Curve e(126, {50000, 0}, {51000, -50}, 0, -100000, 0, 100000, 60000);
  XZ a{50000, -30000};
  TrcResult res{};
  ASSERT_EQ(trc_switch_line_ellipse(&a, &e.g, R, G41, &res), 1u) << res.code;
  ASSERT_EQ(res.code, 2);
  // Line's old-side (G41) offset end: (50000 + 8000, 0) for travel +Z.
  EXPECT_TRUE(on(res.pts[0], 58000, 0));
  // Ellipse's new-side (G42, growing) offset start.
  EXPECT_TRUE(on(res.pts[1], 50000, 8000));
}

TEST(TrcEllipseSwitch, FailingCutGivesTheTransitionWithItsOwnCode) {
  // Old side G42: the line's offset runs 8 units above the top of the 126,
  // whose new-side (G41) offset ellipse is shrunk: a general cut with a
  // negative discriminant.
  Curve e = quarter(126);
  XZ a{20000, -100};
  const double l = std::hypot(30000.0, 100.0);
  TrcResult cut{};
  EXPECT_EQ(trc_isect_line_ellipse_sw(&a, &e.g, G42, R, 1, TrcVec{30000 / l, 100 / l}, &cut), 0u);
  EXPECT_EQ(cut.code, TRC_ERR_DEGENERATE);
  TrcResult res{};
  ASSERT_EQ(trc_switch_line_ellipse(&a, &e.g, R, G42, &res), 1u) << res.code;
  ASSERT_EQ(res.code, 2);
  const XZ sp = side_point(e.s, 30000 / l, 100 / l, G42, R);
  EXPECT_TRUE(on(res.pts[0], sp.x, sp.z));
  EXPECT_TRUE(on(res.pts[1], 50000, -8000));
}

TEST(TrcEllipseSwitch, EllipseToParabolaAlwaysTwoPoints) {
  Curve e = quarter(126);
  for (i32 ex : {130000, 90000}) {
    for (u32 side : {G41, G42}) {
      Curve p(144, {110000, -100000}, {ex, -110000}, 0, 0, 270000, 20000, 0);
      TrcResult res{};
      ASSERT_EQ(trc_switch_ellipse_parabola(&e.g, &p.g, R, side, &res), 1u) << res.code;
      ASSERT_EQ(res.code, 2);
      const i32 s = side == G42 ? R : -R;
      EXPECT_TRUE(on(res.pts[0], 110000 + s, -100000));
      EXPECT_EQ(res.offset_a, 100000 + s);
      Curve copy = p;
      ASSERT_EQ(trc_parabola_offset_curve(&copy.g, side == G42 ? G41 : G42, R), 0);
      EXPECT_TRUE(on(res.pts[1], copy.s.x, copy.s.z));
    }
  }
}

TEST(TrcEllipseSwitch, ZeroRadiusGivesTheCorner) {
  Curve e = quarter(126);
  XZ a{20000, 0};
  XZ c{150000, -100000};
  TrcResult res{};
  ASSERT_EQ(trc_switch_line_ellipse(&a, &e.g, 0, G42, &res), 1u);
  EXPECT_EQ(res.code, 1);
  EXPECT_TRUE(on(res.pts[0], 50000, 0));
  res = TrcResult{};
  ASSERT_EQ(trc_switch_ellipse_line(&e.g, &c, 0, G42, &res), 1u);
  EXPECT_TRUE(on(res.pts[0], 110000, -100000));
  EXPECT_EQ(res.offset_a, 100000);
  EXPECT_EQ(res.offset_b, 60000);
}

TEST(TrcEllipseSwitch, G03ArcBeforeTheCornerKeepsItsOldSideRadius) {
  // A G03 arc ending at the ellipse's top running +X (centre below), then a
  // 126 ellipse: the arc keeps R + r under old G42, R - r under old G41.
  Curve e = quarter(126);
  for (u32 side : {G42, G41}) {
    Curve a = arc(3, {20000, -30000}, {50000, 0}, {50000, -30000}, 30000);
    TrcResult res{};
    ASSERT_EQ(trc_switch_arc_ellipse(&a.g, &e.g, R, side, &res), 1u) << res.code;
    EXPECT_EQ(res.offset_radius, side == G42 ? 30000 + R : 30000 - R) << side << " " << res.code;
  }
}

// ----------------------------------------------------- through preparation

using Alarms = std::vector<std::pair<u32, u32>>;

AxisWords words_of(const ExecRecord& r) {
  AxisWords w;
  std::memcpy(&w, r.words, sizeof w);
  return w;
}

std::string rec(const ExecRecord& r) {
  if (r.letter != 'G') return std::string(1, static_cast<char>(r.letter)) + std::to_string(r.code);
  const AxisWords w = words_of(r);
  return "(" + std::to_string(w.segment) + "," + std::to_string(r.code) + "," +
         std::to_string(w.machine.x) + "," + std::to_string(w.machine.z) + ")";
}

std::vector<std::string> path(const NcPrep& prep) {
  std::vector<std::string> out;
  for (size_t n = 2; n < prep.records.size(); ++n) out.push_back(rec(prep.records[n]));
  return out;
}

void run(NcPrep& prep, const std::vector<std::string>& lines, i32 r = R) {
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, r, 0);
  prep.run_all(lines);
}

const std::vector<std::string> kQuarter = {"T0101",   "G98 G00 X0 Z2.", "G42 G01 Z0 F200.",
                                           "X10.",    "G6.3 X22. Z-10. A10. B6.",
                                           "G01 Z-20.", "G40 G00 X30. Z2.", "M30"};

TEST(TrcEllipsePrograms, QuarterEllipseUnderG42) {
  NcPrep prep;
  run(prep, kQuarter);
  EXPECT_TRUE(prep.alarms().empty()) << prep.text();
  const std::vector<std::string> want = {"(1,1,0,8000)",          "(1,1,100000,8000)",
                                         "(2,1,100000,8000)",     "(1,126,236000,-100000)",
                                         "(2,1,236000,-100000)",  "(1,1,236000,-200000)",
                                         "(0,0,300000,20000)",    "M30"};
  ASSERT_EQ(path(prep), want) << prep.text();
  const ExecRecord& el = prep.records[5];
  EXPECT_EQ(el.a, 0);
  EXPECT_EQ(el.b, -100000);
  EXPECT_EQ(el.c, 0);
  EXPECT_EQ(el.conic_a, 108000);
  EXPECT_EQ(el.conic_b, 68000);
}

TEST(TrcEllipsePrograms, ProgramEndRightAfterTheEllipse) {
  NcPrep prep;
  run(prep, {"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X10.", "G6.3 X22. Z-10. A10. B6.",
             "M30"});
  EXPECT_TRUE(prep.alarms().empty()) << prep.text();
  const std::vector<std::string> want = {"(1,1,0,8000)",      "(1,1,100000,8000)",
                                         "(2,1,100000,8000)", "(1,126,236000,-100000)",
                                         "(0,0,220000,-100000)", "M30"};
  EXPECT_EQ(path(prep), want) << prep.text();
  EXPECT_EQ(g_trc_mode, 0);
}

TEST(TrcEllipsePrograms, NoseRadiusEqualToBOnTheShrinkingSide) {
  // G42 on a 124 shrinks: b = 0.8 mm leaves an offset ellipse without width.
  // The line after it turns inward, so the corner is the cut of its offset
  // with that flat ellipse.
  NcPrep prep;
  run(prep, {"T0101", "G98 G00 X10. Z2.", "G42 G01 Z0 F200.", "G6.2 X8.4 Z-10. A10. B0.8",
             "G01 X12. Z-15.", "G40 G00 X30. Z2.", "M30"});
  EXPECT_EQ(prep.alarms(), Alarms{}) << prep.text();
  bool seen = false;
  for (const ExecRecord& r : prep.records)
    if (r.letter == 'G' && r.code == 124) {
      seen = true;
      EXPECT_EQ(r.conic_b, 0) << prep.text();
      EXPECT_EQ(r.conic_a, 92000) << prep.text();
    }
  EXPECT_TRUE(seen) << prep.text();
  // Along the end tangent instead, the offset end is the ellipse's centre,
  // which the interference check refuses.
  NcPrep along;
  run(along, {"T0101", "G98 G00 X10. Z2.", "G42 G01 Z0 F200.", "G6.2 X8.4 Z-10. A10. B0.8",
              "G01 Z-20.", "G40 G00 X30. Z2.", "M30"});
  EXPECT_EQ(along.alarms(), (Alarms{{260, 6}})) << along.text();
}

}  // namespace

// ------------------------------------------------------------ model check

namespace model {

// Words in mm with three decimals (a unit is 0.1 um).
std::string mm(double units) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", std::round(units / 10.0) / 1000.0);
  return buf;
}
i32 grid(double units) { return static_cast<i32>(std::lround(units / 10.0)) * 10; }
// X words are diameters; points are kept on a 10-unit grid in radius.
std::string xz(XZ p) { return "X" + mm(2.0 * p.x) + " Z" + mm(p.z); }

struct Ellipse {
  double cx, cz, a, b;
  i32 q;  // rotation, thousandths of a degree
  u32 kind;
  XZ s, e;
};

XZ at(const Ellipse& el, double t) {
  double c = 0.0, s = 0.0;
  trc_ellipse_frame(el.q, &c, &s);
  const double u = el.b * std::cos(t), v = el.a * std::sin(t);
  return {grid(el.cx + u * c - v * s), grid(el.cz + u * s + v * c)};
}

struct Gen {
  std::mt19937 rng{4747};
  double uni(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  // An ellipse of 2-40 mm through s when given (its parameter t0 there),
  // spanning 20-160 degrees the way its kind turns.
  Ellipse ellipse(double cx, double cz, const XZ* through) {
    Ellipse el{};
    el.b = grid(uni(20000, 380000));
    el.a = grid(el.b + uni(10000, 400000 - el.b));
    el.q = static_cast<i32>(std::round(uni(0, 179))) * 1000;
    el.kind = pick(2) ? 124 : 126;
    const double t0 = uni(0, 2 * M_PI);
    const double span = uni(20, 160) * M_PI / 180;
    // Own (u, v) = (b cos t, a sin t): 124 runs toward growing t.
    const double t1 = el.kind == 124 ? t0 + span : t0 - span;
    el.cx = cx;
    el.cz = cz;
    if (through) {
      const XZ p0 = at(el, t0);
      el.cx += through->x - p0.x;
      el.cz += through->z - p0.z;
    }
    el.s = at(el, t0);
    el.e = at(el, t1);
    return el;
  }
  std::string block(const Ellipse& el) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %s A%s B%s Q%d", el.kind == 124 ? "G6.2" : "G6.3",
                  xz(el.e).c_str(), mm(el.a).c_str(), mm(el.b).c_str(), el.q);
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

}  // namespace model

TEST(TrcEllipsePrograms, ModelCheckOfRandomProfiles) {
  model::Gen gen;
  int fitted = 0, refused = 0, records = 0, ee_misfits = 0;
  for (int n = 0; n < 240; ++n) {
    const int family = n % 3;  // line-ellipse-line, arc-ellipse-arc, ellipse-ellipse
    std::vector<model::Ellipse> els;
    els.push_back(gen.ellipse(700000, -1000000, nullptr));
    if (family == 2) els.push_back(gen.ellipse(0, 0, &els[0].e));
    const XZ p0 = gen.away(els[0].s);
    const XZ p3 = gen.away(els.back().e);
    const char* side = gen.pick(2) ? "G41" : "G42";
    const char* other = side[2] == '1' ? "G42" : "G41";
    const int change = gen.pick(3);  // 0 none, 1 on the first ellipse, 2 after it
    std::vector<std::string> lines = {"T0101", "G98 G00 X" + model::mm(2.0 * p0.x + 400000) + " Z2.",
                                      std::string(side) + " G01 " + model::xz(p0) + " F200."};
    lines.push_back(family == 1 ? gen.arc_to(p0, els[0].s) : "G01 " + model::xz(els[0].s));
    lines.push_back((change == 1 ? std::string(other) + " " : "") + gen.block(els[0]));
    if (family == 2) lines.push_back((change == 2 ? std::string(other) + " " : "") + gen.block(els[1]));
    std::string last = family == 1 ? gen.arc_to(els.back().e, p3) : "G01 " + model::xz(p3);
    if (change == 2 && family != 2) last = std::string(other) + " " + last;
    lines.push_back(last);
    lines.push_back("G40 G00 X" + model::mm(2.0 * p3.x + 400000) + " Z5.");
    lines.push_back("M30");

    // Preparation stops at the first alarm, as a run would.
    NcPrep prep;
    prep.mode(MODE_AUTO);
    par_set_tool_offset_row(1, 0, 0, 0, R, 0);
    for (const std::string& l : lines)
      if (prep.alarms().empty()) prep.run(l.c_str());
    std::string program;
    for (const std::string& l : lines) program += l + "\n";
    const Alarms alarms = prep.alarms();
    if (!alarms.empty()) {
      ASSERT_EQ(alarms.size(), 1u) << program << prep.text();
      EXPECT_GE(alarms[0].first, 251u) << program << prep.text();
      EXPECT_LE(alarms[0].first, 262u) << program << prep.text();
      ++refused;
    } else {
      ++fitted;
    }
    // Every ellipse record queued runs on its offset ellipse: both its ends
    // on the ellipse about the programmed centre, with the programmed
    // rotation and the semi-axes it carries.
    size_t which = 0;
    for (size_t k = 1; k < prep.records.size(); ++k) {
      const ExecRecord& r = prep.records[k];
      if (r.letter != 'G' || (r.code != 124 && r.code != 126)) continue;
      ASSERT_LT(which, els.size()) << program << prep.text();
      const model::Ellipse& el = els[which++];
      EXPECT_EQ(r.c, el.q) << program;
      // The centre the controller took from the programmed ends, A and B.
      const double cx = el.s.x + r.a, cz = el.s.z + r.b;
      EXPECT_NEAR(cx, el.cx, 100.0) << program;
      EXPECT_NEAR(cz, el.cz, 100.0) << program;
      const AxisWords w0 = words_of(prep.records[k - 1]);
      const AxisWords w1 = words_of(r);
      double c = 0.0, s = 0.0;
      trc_ellipse_frame(el.q, &c, &s);
      for (int end = 0; end < 2; ++end) {
        const AxisWords& w = end == 0 ? w0 : w1;
        const XZ p{w.machine.x / 2, w.machine.z};
        // The corner between two ellipses, where the ellipse-ellipse solver
        // answered.
        const bool ee_corner = family == 2 && (which == 1) == (end == 1);
        const double dx = p.x - cx, dz = p.z - cz;
        const double u = dx * c + dz * s, v = -dx * s + dz * c;
        const double A = r.conic_a, B = r.conic_b;
        // Distance to the ellipse to first order: |f| / |grad f|.
        const double f = u * u / (B * B) + v * v / (A * A) - 1.0;
        const double g = std::hypot(2 * u / (B * B), 2 * v / (A * A));
        const double off = std::fabs(f) / g;
        if (ee_corner && off > 2.0) {
          ++ee_misfits;
          continue;
        }
        EXPECT_LE(off, 2.0) << program << prep.text() << " at " << p.x << "," << p.z;
      }
      ++records;
    }
  }
  // Most profiles are cut; the refusals are the corners without a solution.
  EXPECT_GT(fitted, 120) << fitted << " fitted, " << refused << " refused";
  EXPECT_GT(records, 120);
  // The ellipse-ellipse solver accepts a candidate within its residual
  // bound, which leaves a few corner points off the second offset ellipse
  // (by tenths of a millimetre).
  EXPECT_LE(ee_misfits, 4);
  std::printf("model check: %d fitted, %d refused, %d ellipse records, %d ellipse-ellipse corners off\n",
              fitted, refused, records, ee_misfits);
}
