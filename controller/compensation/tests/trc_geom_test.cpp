// The plane geometry primitives against values worked out by hand, to the
// last digits the controller's constants give.
#include <gtest/gtest.h>

#include <cmath>

#include "controller/compensation/trc_geom.h"
#include "controller/runtime/param.h"

namespace {

TrcPoint pt(i32 x, i32 z) { return TrcPoint{x, z, 0, 0}; }

TEST(TrcGeom, VectorAngles) {
  struct Case {
    i32 x, z;
    double angle;
    double tol;
  };
  const Case cases[] = {
      {10, 10, 44.9999988, 1e-7},  {-10, 10, 135.0000012, 1e-7},
      {-10, -10, 224.9999988, 1e-7}, {10, -10, 315.0000012, 1e-7},
      {0, 10, 90.0, 0.0},  {10, 0, 0.0, 0.0},  {0, -10, 270.0, 0.0},
      {-10, 0, 180.0, 0.0}, {0, 0, 400.0, 0.0},
  };
  TrcPoint o = pt(0, 0);
  for (const Case& c : cases) {
    TrcPoint p = pt(c.x, c.z);
    const double a = trc_vector_angle_deg(&o, &p);
    if (c.tol == 0.0)
      EXPECT_EQ(a, c.angle) << c.x << "," << c.z;
    else
      EXPECT_NEAR(a, c.angle, c.tol) << c.x << "," << c.z;
  }
  EXPECT_EQ(trc_vector_angle_deg(&o, &o), TRC_ANGLE_NONE);
}

TEST(TrcGeom, SignedRadius) {
  g_word_params[139] = 2;  // tolerance 20 units
  struct Case {
    i32 ex, ez, i, k;
    u32 kind;
    i32 radius;
  };
  const Case cases[] = {
      {10, 10, 0, 10, 2, 10},   // quarter circle clockwise
      {10, 10, 0, 10, 3, -10},  // three quarters counterclockwise
      {10, 10, 0, 10, 7, 10},
      {10, 10, 0, 10, 8, -10},
      {10, 10, 10, 0, 2, -10},
      {10, 10, 10, 0, 3, 10},
      {0, 0, 0, 10, 2, 10},     // full circle
      {0, 0, 0, 10, 3, 10},
      {0, 20, 0, 10, 3, 10},    // half circle: centre on the chord
      {10, 10, 0, 0, 2, 0},     // no centre offsets
      // End radius off by exactly the tolerance passes, one more fails.
      {0, 40, 0, 10, 2, 10},
      {0, 41, 0, 10, 2, 0},
  };
  for (const Case& c : cases) {
    TrcPoint s = pt(0, 0);
    TrcPoint e = pt(c.ex, c.ez);
    TrcGeom g{&s, &e, c.i, c.k, 0, 0, 0, c.kind};
    EXPECT_EQ(trc_arc_signed_radius(&g), c.radius)
        << "E " << c.ex << "," << c.ez << " I " << c.i << " K " << c.k << " kind " << c.kind;
  }
}

TEST(TrcGeom, CentreFromRadius) {
  struct Case {
    i32 sx, sz, ex, ez, r;
    u32 kind;
    u8 status;
    i32 cx, cz;
  };
  const Case cases[] = {
      {0, 0, 0, 31, 5, 2, TRC_CENTRE_TOO_FAR, 0, 0},
      {0, 0, 0, 30, 5, 2, TRC_CENTRE_OK, 0, 15},  // chord 20 longer: midpoint
      {0, 0, 0, 25, 5, 2, TRC_CENTRE_OK, 0, 12},  // sum halved toward zero
      {0, 0, 0, 20, 10, 2, TRC_CENTRE_OK, 0, 10},
      {0, 0, 0, 20, 10, 3, TRC_CENTRE_OK, 0, 10},
      {0, 0, 0, 20, -10, 2, TRC_CENTRE_OK, 0, 10},
      {0, 0, 0, 20, -10, 3, TRC_CENTRE_OK, 0, 10},
      {0, 0, 0, 20, 0, 2, TRC_CENTRE_ZERO_R, 0, 0},
      {7, 7, 7, 7, 10, 2, TRC_CENTRE_SAME_END, 0, 0},
      // A quarter arc clockwise and its long counterpart.
      {100000, 0, 200000, -100000, 100000, 2, TRC_CENTRE_OK, 200000, 0},
      {100000, 0, 200000, -100000, -100000, 2, TRC_CENTRE_OK, 100000, -100000},
      {100000, 0, 200000, -100000, 100000, 3, TRC_CENTRE_OK, 100000, -100000},
      {100000, 0, 200000, -100000, -100000, 8, TRC_CENTRE_OK, 200000, 0},
      // A centre beyond the 32-bit range is refused.
      {2147483000, 0, 2147483000, 2000000, 2000000, 3, TRC_CENTRE_RANGE, 0, 0},
  };
  for (const Case& c : cases) {
    TrcPoint s = pt(c.sx, c.sz);
    TrcPoint e = pt(c.ex, c.ez);
    TrcPoint centre = pt(-1, -1);
    u8 status = 99;
    EXPECT_EQ(trc_arc_center_from_radius(&centre, &s, &e, c.r, c.kind, &status), &centre);
    EXPECT_EQ(status, c.status) << "E " << c.ex << "," << c.ez << " R " << c.r;
    if (c.status == TRC_CENTRE_OK) {
      EXPECT_EQ(centre.x, c.cx) << "E " << c.ex << "," << c.ez << " R " << c.r << " kind " << c.kind;
      EXPECT_EQ(centre.z, c.cz) << "E " << c.ex << "," << c.ez << " R " << c.r << " kind " << c.kind;
    }
  }
}

TEST(TrcGeom, Solve2x2) {
  i32 x = 77, z = 77;
  EXPECT_EQ(trc_solve_2x2(1, 2, 3, 2, 4, 5, &x, &z), 0u);  // parallel
  EXPECT_EQ(x, 77);
  EXPECT_EQ(z, 77);
  EXPECT_EQ(trc_solve_2x2(1, 0, 2.9, 0, 1, -2.9, &x, &z), 1u);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(z, -2);
  EXPECT_EQ(trc_solve_2x2(1, 1, 3, 1, -1, 1, &x, &z), 1u);  // x + z = 3, x - z = 1
  EXPECT_EQ(x, 2);
  EXPECT_EQ(z, 1);
  x = z = 77;  // an answer beyond 32 bits is refused
  EXPECT_EQ(trc_solve_2x2(1e-3, 0, 1e7, 0, 1, 0, &x, &z), 0u);
  EXPECT_EQ(x, 77);
}

TEST(TrcGeom, TurnAndCollinear) {
  struct Case {
    TrcPoint p0, p1, p2;
    u32 turns;
    u8 code;
  };
  const Case cases[] = {
      {pt(0, 0), pt(0, 10), pt(10, 10), 1, 3},
      {pt(0, 0), pt(0, 10), pt(-10, 10), 1, 2},
      {pt(0, 0), pt(5, 5), pt(10, 10), 0, 0},
      // Far apart points on one line: products beyond 64 bits stay exact.
      {pt(INT32_MIN, INT32_MIN), pt(0, 0), pt(INT32_MAX, INT32_MAX), 0, 0},
  };
  for (Case c : cases) {
    u8 code = 0;
    EXPECT_EQ(trc_turn_code(&c.p0, &c.p1, &c.p2, &code), c.turns);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(trc_not_collinear(&c.p0, &c.p1, &c.p2), c.turns);
  }
  TrcPoint a = pt(INT32_MIN, INT32_MIN), b = pt(INT32_MAX, INT32_MIN), c = pt(INT32_MIN, INT32_MAX);
  EXPECT_EQ(trc_not_collinear(&a, &b, &c), 1u);
}

TEST(TrcGeom, AngleFromCosSin) {
  EXPECT_EQ(trc_angle_from_cos_sin(1.0, 0.0), 0.0);
  EXPECT_NEAR(trc_angle_from_cos_sin(0.0, 1.0), M_PI / 2, 1e-12);
  EXPECT_NEAR(trc_angle_from_cos_sin(0.0, -1.0), TRC_TWO_PI - M_PI / 2, 1e-12);
  EXPECT_NEAR(trc_angle_from_cos_sin(-1.5, 0.0), M_PI, 1e-12);  // clamped
  EXPECT_EQ(trc_angle_from_cos_sin(1.0, -0.0), 0.0);
}

TEST(TrcGeom, OnArcSpan) {
  // Points on a circle of radius 100000 about the origin by angle.
  auto at = [](double deg) {
    const double a = deg * M_PI / 180.0;
    return pt(static_cast<i32>(std::lround(100000 * std::cos(a))),
              static_cast<i32>(std::lround(100000 * std::sin(a))));
  };
  struct Case {
    u32 kind;
    double a, b, p;
    u32 on;
  };
  const Case cases[] = {
      {2, 350, 10, 0, 1},   // clockwise across 0 degrees
      {2, 350, 10, 20, 0},
      {2, 10, 90, 45, 1},
      {2, 10, 90, 180, 0},
      {3, 90, 10, 45, 1},   // counterclockwise
      {3, 10, 350, 0, 1},
      {3, 10, 350, 180, 0},
      {5, 10, 90, 45, 0},   // not an arc kind
  };
  for (const Case& c : cases) {
    CornerArc arc{pt(0, 0), at(c.a), at(c.b), 100000.0, c.kind};
    u8 flags = 0;
    EXPECT_EQ(trc_on_arc_span(at(c.p), arc, 0, &flags), c.on)
        << "kind " << c.kind << " A " << c.a << " B " << c.b << " P " << c.p;
  }
  // A point a unit off the circle near an end close to 0 (or pi): dividing
  // by the radius word put its cosine past 1 (or -1), and the clamp moved it
  // onto the axis, past the end it lies 0.05 degree short of. Measured by
  // its own distance from the centre it stays on the span.
  {
    // Clockwise from 300 to 359.9 degrees (the end 0.85 unit inside).
    CornerArc near_zero{pt(0, 0), at(300), pt(99999, -175), 100000.0, 2};
    u8 flags = 0;
    EXPECT_EQ(trc_on_arc_span(pt(100001, -262), near_zero, 0, &flags), 1u);  // 359.85, a unit out
    EXPECT_EQ(trc_on_arc_span(pt(99999, -262), near_zero, 0, &flags), 1u);   // a unit in
    EXPECT_EQ(trc_on_arc_span(pt(100001, -88), near_zero, 0, &flags), 0u);   // 359.95: past the end
    // The same about pi: clockwise from 120 to 179.9 degrees.
    CornerArc near_pi{pt(0, 0), at(120), pt(-99999, 175), 100000.0, 2};
    EXPECT_EQ(trc_on_arc_span(pt(-100001, 262), near_pi, 0, &flags), 1u);
    EXPECT_EQ(trc_on_arc_span(pt(-100001, 88), near_pi, 0, &flags), 0u);
  }
  // The flags: near the start (bit 0) and near the end (bit 1).
  CornerArc arc{pt(0, 0), at(0), at(270), -100000.0, 2};
  u8 flags = 0x84;
  EXPECT_EQ(trc_on_arc_span(at(30), arc, 0, &flags), 1u);
  EXPECT_EQ(flags, 0x85);
  EXPECT_EQ(trc_on_arc_span(at(30), arc, 1, &flags), 1u);
  EXPECT_EQ(flags, 0x85);  // 240 degrees from the end: bit 1 stays clear
  flags = 0x87;
  EXPECT_EQ(trc_on_arc_span(at(30), arc, 1, &flags), 1u);
  EXPECT_EQ(flags, 0x85);
  EXPECT_EQ(trc_on_arc_span(at(30), arc, 2, &flags), 1u);
  EXPECT_EQ(flags, 0x85);
}

TEST(TrcGeom, ArcJoins) {
  // Arc ending at (100, 200) with the tangent toward +Z there.
  TrcPoint s = pt(0, 100);
  TrcPoint e = pt(100, 200);
  struct Case {
    u32 side, kind;
    i32 x, z, radius;
  };
  const Case cases[] = {
      {TRC_SIDE_G41, 2, 110, 200, 1010},  // left of +Z is +X
      {TRC_SIDE_G41, 3, 110, 200, 990},
      {TRC_SIDE_G42, 2, 90, 200, 990},
      {TRC_SIDE_G42, 3, 90, 200, 1010},
  };
  for (const Case& c : cases) {
    TrcGeom arc{&s, &e, 0, 0, 0, 0, 0, c.kind};
    TrcResult res{};
    EXPECT_EQ(trc_arc_end_offset(1000.0, &arc, c.side, 10.0, 1.0, 0.0, &res), 1u);
    EXPECT_EQ(res.code, 1);
    EXPECT_EQ(res.pts[0].x, c.x);
    EXPECT_EQ(res.pts[0].z, c.z);
    EXPECT_EQ(res.offset_radius, c.radius);

    TrcGeom same{&e, &s, 0, 0, 0, 0, 0, c.kind};
    TrcGeom other{&e, &s, 0, 0, 0, 0, 0, c.kind == 2 ? 3u : 2u};
    TrcResult sw{};
    EXPECT_EQ(trc_switch_same_circle(1000.0, &arc, &same, c.side, 10.0, 1.0, 0.0, &sw), 1u);
    EXPECT_EQ(sw.code, 2);
    EXPECT_EQ(sw.pts[0].x, c.x);
    EXPECT_EQ(sw.pts[1].x, 200 - c.x);  // mirrored through the end
    EXPECT_EQ(sw.pts[1].z, 200);
    EXPECT_EQ(sw.offset_radius, c.radius);
    TrcResult sw1{};
    EXPECT_EQ(trc_switch_same_circle(1000.0, &arc, &other, c.side, 10.0, 1.0, 0.0, &sw1), 1u);
    EXPECT_EQ(sw1.code, 1);
  }
  // Truncation toward zero of a fractional offset.
  TrcGeom arc{&s, &e, 0, 0, 0, 0, 0, 2};
  TrcResult res{};
  EXPECT_EQ(trc_arc_end_offset(1000.5, &arc, TRC_SIDE_G42, 10.0, 0.6, 0.8, &res), 1u);
  EXPECT_EQ(res.pts[0].x, 94);   // 100 - 6
  EXPECT_EQ(res.pts[0].z, 208);  // 200 + 8
  EXPECT_EQ(res.offset_radius, 990);
  // Any other side code fails with 251.
  for (u32 side : {0u, 40u, 43u}) {
    TrcResult bad{};
    EXPECT_EQ(trc_arc_end_offset(1000.0, &arc, side, 10.0, 1.0, 0.0, &bad), 0u);
    EXPECT_EQ(bad.code, TRC_ERR_DEGENERATE);
    TrcResult bad2{};
    EXPECT_EQ(trc_switch_same_circle(1000.0, &arc, &arc, side, 10.0, 1.0, 0.0, &bad2), 0u);
    EXPECT_EQ(bad2.code, TRC_ERR_DEGENERATE);
  }
  // An offset X whose diameter would not fit 32 bits fails too.
  TrcPoint far = pt(0x3FFFFFF0, 0);
  TrcGeom far_arc{&s, &far, 0, 0, 0, 0, 0, 2};
  TrcResult big{};
  EXPECT_EQ(trc_arc_end_offset(1000.0, &far_arc, TRC_SIDE_G41, 100.0, 1.0, 0.0, &big), 0u);
  EXPECT_EQ(big.code, TRC_ERR_DEGENERATE);
}

TEST(TrcGeom, CheckedConversions) {
  i32 v = 5;
  EXPECT_TRUE(trc_trunc_i32(-2.9, &v));
  EXPECT_EQ(v, -2);
  EXPECT_TRUE(trc_round_i32(-2.5, &v));
  EXPECT_EQ(v, -3);
  EXPECT_TRUE(trc_round_i32(2.5, &v));
  EXPECT_EQ(v, 3);
  EXPECT_TRUE(trc_trunc_i32(2147483647.9, &v));
  EXPECT_EQ(v, INT32_MAX);
  v = 5;
  EXPECT_FALSE(trc_trunc_i32(2147483648.0, &v));
  EXPECT_FALSE(trc_trunc_i32(NAN, &v));
  EXPECT_FALSE(trc_trunc_i32(-INFINITY, &v));
  EXPECT_FALSE(trc_round_i32(2147483647.5, &v));
  EXPECT_FALSE(trc_trunc_x(1073741824.0, &v));
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(trc_trunc_x(1073741823.0, &v));
  EXPECT_TRUE(trc_trunc_x(-1073741824.0, &v));
  EXPECT_EQ(v, -1073741824);
}

TEST(TrcGeom, SmallHelpers) {
  TrcPoint p = pt(3, 4);
  TrcPoint out = pt(9, 9);
  out.y = 77;
  EXPECT_EQ(trc_point_offset(&out, &p, -5, 6), &out);
  EXPECT_EQ(out.x, -2);
  EXPECT_EQ(out.z, 10);
  EXPECT_EQ(out.y, 77);
  EXPECT_EQ(trc_sq(-3.0), 9.0);
  EXPECT_EQ(trc_distance(0, 0, 3, 4), 5.0);
}

}  // namespace
