// The line and arc corners: start-up, running and cancel cases and their
// kernels, by table, and a random oracle of the point distances.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_kernels.h"

namespace {

// Drives the corner functions for lines and arcs with built geometry and checks the result code,
// the returned points and, for arcs before the corner, the offset radius. Two tables feed fixed
// cases through a function pointer or a shape number, and further tests call the kernels directly
// with inputs that must fail. Two seeded random tests recompute distances from the input points
// instead of comparing with stored answers. Throughout, a return of 1 goes with codes 1 to 4 and a
// return of 0 with an error code, and a zeroed TrcResult is normally passed in before each call.
constexpr double R2 = 1.4142135623730951;

TrcPoint pt(i32 x, i32 z) { return TrcPoint{x, z, 0, 0}; }

double dist(const TrcPoint& a, double x, double z) { return std::hypot(a.x - x, a.z - z); }

// Owns its end points, because the geometry record refers to them by pointer. The centre is given
// as an offset from the start: start (10000, 0) with i = -10000 and k = 0 puts it at (0, 0).
struct Arc {
  TrcPoint s, e;
  TrcGeom g;
  Arc(TrcPoint s_, TrcPoint e_, i32 i, i32 k, i32 r, u32 kind) : s(s_), e(e_), g{} {
    g.start = &s;
    g.end = &e;
    g.i = i;
    g.k = k;
    g.r_or_angle = r;
    g.kind = kind;
  }
  // Rebuilds through the main constructor so that g.start and g.end point at the new object's own
  // points. A memberwise copy would keep pointing into the source, which dangles once a temporary
  // such as quarter() is gone.
  Arc(const Arc& o) : Arc(o.s, o.e, o.g.i, o.g.k, o.g.r_or_angle, o.g.kind) {}
};

// One row of the line table. An empty pts leaves only the code and the return value checked, and a
// shorter list than the code checks just the leading points.
struct LineCase {
  const char* what;
  u32 (*fn)(TrcPoint*, TrcPoint*, TrcPoint*, i32, u32, TrcResult*);
  TrcPoint p0, p1, p2;
  u32 side;
  u16 code;
  std::vector<TrcPoint> pts;  // expected points; empty: not checked here
};

// Lines run along +Z into p1 = (0, 100000); r = 1000.
TEST(TrcCorners, LineCornerTable) {
  // With travel along +Z, G41 offsets toward +X and G42 toward -X, so the first line's offset end
  // is (1000, 100000) or (-1000, 100000). For a unit direction (dx, dz) the G41 normal is (dz,
  // -dx), and G42 is its negative.
  const TrcPoint p0 = pt(0, 0), p1 = pt(0, 100000);
  // The 135 degree row shows how two outer points arise: the extension is the corner plus r(n1 +
  // u) = (1000, 101000), and the run-in is the corner plus r(n2 - v), where v = (-0.707, -0.707),
  // giving (0, 101414) after truncation. A third point equal to the corner fails with 253 in a
  // running corner, yet a cancel accepts it and gives the first line's offset end.
  const LineCase cases[] = {
      {"start-up collinear", trc_first_line, p0, p1, pt(0, 200000), 42, 1, {pt(-1000, 100000)}},
      {"start-up collinear G41", trc_first_line, p0, p1, pt(0, 200000), 41, 1, {pt(1000, 100000)}},
      // Turn back with sine 0.01: the offset of the second line.
      {"start-up turn back", trc_first_line, p0, p1, pt(-1000, 100000 - 99995), 42, 1,
       {pt(999, 99990)}},
      {"start-up outer 90", trc_first_line, p0, p1, pt(-100000, 100000), 41, 2,
       {pt(1000, 100000), pt(1000, 101000)}},
      {"start-up outer 91", trc_first_line, p0, p1, pt(-99985, 100000 - 1745), 41, 3, {}},
      {"start-up inner", trc_first_line, p0, p1, pt(100000, 100000), 41, 1, {pt(0, 99000)}},
      {"running outer 135", trc_corner_line_line, p0, p1, pt(-70711, 100000 - 70711), 41, 2,
       {pt(1000, 101000), pt(0, 101414)}},
      {"running inner turn back 0.01", trc_corner_line_line, p0, p1, pt(-1000, 100000 - 99995), 42,
       4, {}},
      {"running inner 0.02 miter", trc_corner_line_line, p0, p1, pt(-2000, 100000 - 99980), 42, 1,
       {}},
      {"reversal G41", trc_corner_line_line, p0, p1, pt(0, 0), 41, 2,
       {pt(1000, 101000), pt(-1000, 101000)}},
      {"reversal G42", trc_corner_line_line, p0, p1, pt(0, 0), 42, 2,
       {pt(-1000, 101000), pt(1000, 101000)}},
      {"running straight", trc_corner_line_line, p0, p1, pt(0, 200000), 42, 1,
       {pt(-1000, 100000)}},
      {"zero length", trc_corner_line_line, p0, p1, p1, 42, 253, {}},
      {"bad side", trc_corner_line_line, p0, p1, pt(0, 200000), 40, 251, {}},
      // Cancel: inner one point, outer 90 two, 120 three.
      {"cancel inner", trc_cancel_line, p0, p1, pt(100000, 100000), 41, 1, {pt(1000, 100000)}},
      {"cancel outer 90", trc_cancel_line, p0, p1, pt(100000, 100000), 42, 2,
       {pt(-1000, 101000), pt(0, 101000)}},
      {"cancel outer 120", trc_cancel_line, p0, p1, pt(86603, 50000), 42, 3, {}},
      {"cancel without length", trc_cancel_line, p0, p1, p1, 42, 1, {pt(-1000, 100000)}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The functions take non-const pointers, so they get copies and the const table stays
    // untouched.
    TrcPoint a = c.p0, b = c.p1, d = c.p2;
    TrcResult res{};
    const u32 ok = c.fn(&a, &b, &d, 1000, c.side, &res);
    EXPECT_EQ(res.code, c.code);
    EXPECT_EQ(ok, c.code <= 4 ? 1u : 0u);
    for (size_t n = 0; n < c.pts.size(); ++n) {
      EXPECT_EQ(res.pts[n].x, c.pts[n].x) << n;
      EXPECT_EQ(res.pts[n].z, c.pts[n].z) << n;
    }
  }
}

TEST(TrcCorners, NamedPointDistances) {
  TrcPoint p0 = pt(0, 0), p1 = pt(0, 100000);
  {
    // The 90 degree start-up miter lies r*sqrt(2) from the corner.
    TrcPoint p2 = pt(-100000, 100000);
    TrcResult res{};
    trc_first_line(&p0, &p1, &p2, 1000, 41, &res);
    // The miter is (1000, 101000), which is 1414.2 from the corner. Truncation moves each
    // coordinate by less than one unit, so the distance shifts by less than 1.42 and 1.5 is
    // enough.
    EXPECT_NEAR(dist(res.pts[1], p1.x, p1.z), 1000 * R2, 1.5);
  }
  {
    // 135 degrees: extension and run-in each r*sqrt(2) from the corner.
    TrcPoint p2 = pt(-70711, 100000 - 70711);
    TrcResult res{};
    trc_corner_line_line(&p0, &p1, &p2, 1000, 41, &res);
    ASSERT_EQ(res.code, 2);
    EXPECT_NEAR(dist(res.pts[0], p1.x, p1.z), 1000 * R2, 1.5);
    EXPECT_NEAR(dist(res.pts[1], p1.x, p1.z), 1000 * R2, 1.5);
  }
}

// One row of the arc table. The shape picks the function and thereby which fields count: a2 is
// read for shape 3 alone, while p is the point before the arc for shapes 0 and 1 and the point
// after it for shapes 2 and 4.
struct ArcCase {
  const char* what;
  int shape;  // 0 first_arc, 1 corner_line_arc, 2 corner_arc_line, 3 corner_arc_arc, 4 cancel_arc
  Arc a1;
  Arc a2;      // second arc (shape 3)
  TrcPoint p;  // p0 (shapes 0, 1) or p2 (2, 4)
  i32 r;
  u32 side;
  u16 code;  // 0: any success
  std::vector<TrcPoint> pts;
  i32 offset_radius;  // checked when not -1
};

// A G03 quarter of the circle about (0, 0) of radius 10000, from +X to +Z.
Arc quarter(u32 kind = 3) { return Arc(pt(10000, 0), pt(0, 10000), -10000, 0, 10000, kind); }

TEST(TrcCorners, ArcCornerTable) {
  // Fills the second-arc field for shapes that do not read it.
  const Arc none(pt(0, 0), pt(0, 0), 0, 0, 0, 3);
  // G02 arc from (10000, 0) about (10000, -10000) to (20000, -10000).
  const Arc g02(pt(10000, 0), pt(20000, -10000), 0, -10000, 10000, 2);
  // Its end lies 10006 from the centre against a radius of 10000 and is refused with 252. The next
  // arc, 5 units off, is still accepted, so the pair pins the tolerance from both sides.
  const Arc g02_off6(pt(10000, 0), pt(20006, -10000), 0, -10000, 10000, 2);
  const Arc g02_off5(pt(10000, 0), pt(20005, -10000), 0, -10000, 10000, 2);
  // The centre lies (2, 2) from the start, which is refused with 254. The following arc has it at
  // (4, 4) and must pass.
  const Arc centre2(pt(10000, 0), pt(30000, 0), 2, 2, 10000, 3);
  const Arc centre4(pt(10000, 0), pt(10008, 8), 4, 4, 6, 3);
  const Arc negative(pt(10000, 0), pt(0, 10000), -10000, 0, -10000, 3);
  // G41 on a G03 arc shrinks it, so a nose radius of 4000 would leave 3000 - 4000 = -1000, and the
  // row expects 256.
  const Arc small_g03(pt(3000, 0), pt(0, 3000), -3000, 0, 3000, 3);
  const Arc second_quarter(pt(0, 10000), pt(-10000, 0), 0, -10000, 10000, 3);
  const Arc end_near_centre(pt(10000, 0), pt(2, 0), -10000, 0, 10000, 3);
  // The G03 arc reaches (0, 10000) running along +X, so G41 lies toward the centre and G42 away
  // from it. That gives offset radii of 9000 and 11000 and offset ends (0, 9000) and (0, 11000). A
  // cancel move to (-100000, 11000) therefore turns back, 0.57 degrees off a full reversal.
  const ArcCase cases[] = {
      {"centre 2 from start", 0, centre2, none, pt(10000, -50000), 1000, 42, 254, {}, -1},
      {"centre 4 from start", 0, centre4, none, pt(10000, -50000), 1, 42, 0, {}, -1},
      {"negative R first", 0, negative, none, pt(10000, -50000), 1000, 42, 256, {}, -1},
      {"negative R before", 2, negative, none, pt(0, 50000), 1000, 42, 256, {}, -1},
      {"G41 G03 R3000 r4000 before", 2, small_g03, none, pt(0, 50000), 4000, 41, 256, {}, -1},
      {"arc end 6 off", 2, g02_off6, none, pt(30000, -10000), 1000, 42, 252, {}, -1},
      {"arc end 5 off", 2, g02_off5, none, pt(30000, -10000), 1000, 42, 2, {}, 9000},
      // Two arcs of one circle, one direction, G41: E1 + r n(t1).
      {"one circle G41", 3, quarter(), second_quarter, pt(0, 0), 1000, 41, 1, {pt(0, 9000)}, 9000},
      {"zero arc", 3, Arc(pt(10000, 0), pt(10000, 0), -10000, 0, 10000, 3), second_quarter,
       pt(0, 0), 1000, 41, 253, {}, -1},
      // Cancel after a G03 turning back within 1 degree.
      {"cancel G03 G41 turn back", 4, quarter(), none, pt(-100000, 11000), 1000, 41, 4, {}, 9000},
      {"cancel G03 G42 turn back", 4, quarter(), none, pt(-100000, 11000), 1000, 42, 1,
       {pt(0, 11000)}, 11000},
      {"cancel end near centre", 4, end_near_centre, none, pt(0, 50000), 1000, 42, 252, {}, -1},
      {"cancel without length", 4, quarter(), none, pt(0, 10000), 1000, 42, 1, {pt(0, 11000)},
       11000},
  };
  for (const ArcCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Copying through Arc's own copy constructor gives each row private end points that the call
    // may use through its pointers.
    Arc a1 = c.a1;
    Arc a2 = c.a2;
    TrcPoint p = c.p;
    TrcResult res{};
    u32 ok = 0;
    switch (c.shape) {
      case 0: ok = trc_first_arc(&p, &a1.g, c.r, c.side, &res); break;
      case 1: ok = trc_corner_line_arc(&p, &a1.g, c.r, c.side, &res); break;
      case 2: ok = trc_corner_arc_line(&a1.g, &p, c.r, c.side, &res); break;
      case 3: ok = trc_corner_arc_arc(&a1.g, &a2.g, c.r, c.side, &res); break;
      default: ok = trc_cancel_arc(&a1.g, &p, c.r, c.side, &res); break;
    }
    if (c.code == 0) {  // passes, whatever the corner
      EXPECT_EQ(ok, 1u);
      EXPECT_GE(res.code, 1);
      EXPECT_LE(res.code, 4);
    } else {
      EXPECT_EQ(res.code, c.code);
      EXPECT_EQ(ok, c.code <= 4 ? 1u : 0u);
    }
    for (size_t n = 0; n < c.pts.size(); ++n) {
      EXPECT_EQ(res.pts[n].x, c.pts[n].x) << n;
      EXPECT_EQ(res.pts[n].z, c.pts[n].z) << n;
    }
    if (c.offset_radius != -1) {
      EXPECT_EQ(res.offset_radius, c.offset_radius);
    }
  }
}

TEST(TrcCorners, SmallArcAfterTheCornerIsNotRefused) {
  // G41 on a G03 of R 3000 with r 4000 fails only as the arc before a corner.
  Arc a(pt(3000, 0), pt(0, 3000), -3000, 0, 3000, 3);
  TrcPoint p0 = pt(3000, -50000);
  TrcResult res{};
  trc_corner_line_arc(&p0, &a.g, 4000, 41, &res);
  // Rules out just this one code, so a success or another refusal also passes. The same arc and
  // radius placed before the corner give 256 in the table above.
  EXPECT_NE(res.code, TRC_ERR_NO_OFFSET);
}

TEST(TrcCorners, CraftedMisses) {
  TrcPoint c{0, 0, 0, 0};
  const TrcVec u{0.0, 1.0};
  // Shared by the four calls without a reset, so each code check also proves that the failing call
  // stored its own code over the previous one.
  TrcResult res{};
  // The tool inside a G02 circle smaller than it, turning back.
  EXPECT_EQ(trc_corner_line_arc_inner_g02(&c, 1000, 42, 2000, u, -0.9, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_LINE_CURVE);
  EXPECT_EQ(trc_corner_arc_line_inner_g02(&c, 1000, 42, 2000, u, -0.9, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_CURVE_LINE);
  // The centres are 100000 apart while the lengths passed add up to only 2100, so the circles
  // cannot meet. Passing the same centre twice is a different failure with its own code, since no
  // direction leads from one centre to the other.
  TrcPoint far{100000, 0, 0, 0};
  EXPECT_EQ(trc_corner_arc_arc_inner_g03_g03(1000, 1000, &c, &far, 42, 100, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_NO_MEET);
  EXPECT_EQ(trc_corner_arc_arc_inner_g03_g03(1000, 1000, &c, &c, 42, 100, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_DEGENERATE);
}

TEST(TrcCorners, ValuesThatDoNotFitFailWith251) {
  TrcPoint p{0, 0, 0, 0};
  const TrcVec v{1.0, 0.0};
  // 3e9 is finite but above the i32 maximum of 2147483647. Converting such a double, a NaN or an
  // infinity to an integer is undefined in C++, so the kernel has to refuse before it converts.
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), 3e9};
  for (double r : bad) {
    TrcResult res{};
    // A marker that a failing call must leave alone. For r = 3e9 the offset runs along Z, so x
    // alone would fit; it must still stay 7, which means both coordinates are checked before
    // either is stored.
    res.pts[0] = TrcPoint{7, 7, 0, 0};
    EXPECT_EQ(trc_first_line_inner(&p, r, 42, v, &res), 0u);
    EXPECT_EQ(res.code, TRC_ERR_DEGENERATE);
    EXPECT_EQ(res.pts[0].x, 7);  // nothing written
  }
  // A miter of a full reversal divides by zero.
  TrcResult res{};
  EXPECT_EQ(trc_corner_line_line_inner(&p, 1000, 42, v, TrcVec{-1.0, 0.0}, -1.0, &res), 0u);
  EXPECT_EQ(res.code, TRC_ERR_DEGENERATE);
  // Output coordinates are truncated toward zero.
  res = TrcResult{};
  trc_first_line_inner(&p, 12.7, 41, TrcVec{0.0, -1.0}, &res);  // n41 = (-1, 0)
  // The exact value is -12.7. Rounding or flooring would give -13, so -12 singles out truncation.
  EXPECT_EQ(res.pts[0].x, -12);
}

// Random corners: distances of the points from the lines and the corner.
TEST(TrcCorners, RandomLineCornersOracle) {
  std::mt19937 rng(43);
  std::uniform_real_distribution<double> ang(0.0, 2 * M_PI);
  std::uniform_real_distribution<double> len(20000.0, 200000.0);
  const double r = 800.0;
  int checked = 0;
  for (int n = 0; n < 400; ++n) {
    const double a1 = ang(rng), a2 = ang(rng);
    TrcPoint p1 = pt(0, 0);
    const double l1 = len(rng), l2 = len(rng);
    TrcPoint p0 = pt(static_cast<i32>(-l1 * std::cos(a1)), static_cast<i32>(-l1 * std::sin(a1)));
    TrcPoint p2 = pt(static_cast<i32>(l2 * std::cos(a2)), static_cast<i32>(l2 * std::sin(a2)));
    const u32 side = n % 2 ? 41 : 42;
    TrcResult res{};
    if (trc_corner_line_line(&p0, &p1, &p2, static_cast<i32>(r), side, &res) == 0) continue;
    // The directions come from the truncated points, not from a1 and a2, so the expected values
    // match the geometry the function was really given.
    const double ux = p1.x - p0.x, uz = p1.z - p0.z, vx = p2.x - p1.x, vz = p2.z - p1.z;
    const double lu = std::hypot(ux, uz), lv = std::hypot(vx, vz);
    // The cross product of the point with the line's direction, divided by the line's length, is
    // the perpendicular distance.
    auto line_dist = [](const TrcPoint& q, double dx, double dz, double l) {
      return std::fabs(q.x * dz - q.z * dx) / l;  // both lines pass through (0, 0)
    };
    const double s = (ux * vz - uz * vx) / (lu * lv);
    const double c = (ux * vx + uz * vz) / (lu * lv);
    // s is the sine of the turn, positive when turning from +Z toward -X. A straight run, s = 0,
    // counts as inner for G41 and outer for G42.
    const bool inner = (side == 42 && s > 1e-5) || (side == 41 && s <= 1e-5);
    // Near a reversal the miter runs far out: at c = -0.99 it lies about 800 / 0.0707 = 11300 from
    // the corner. Such corners are left out here.
    if (res.code == 1 && std::fabs(c + 1) > 0.01) {
      EXPECT_NEAR(line_dist(res.pts[0], ux, uz, lu), r, 2.0) << n;
      EXPECT_NEAR(line_dist(res.pts[0], vx, vz, lv), r, 2.0) << n;
      if (!inner && c >= -1e-5) {
        // Rounding can push c just above 1, where acos gives NaN, hence the clamp. At 90 degrees
        // the expected distance is 800 / cos 45 = 1131.
        const double half = std::acos(std::fmin(1.0, c)) / 2;
        EXPECT_NEAR(std::hypot(res.pts[0].x, res.pts[0].z), r / std::cos(half), 2.0) << n;
      }
      ++checked;
    } else if (res.code == 2 && !inner) {
      // Beyond 90 degrees both points are the corner plus r times two perpendicular unit vectors,
      // so each is r*sqrt(2) away whatever the angle.
      EXPECT_NEAR(std::hypot(res.pts[0].x, res.pts[0].z), r * R2, 2.0) << n;
      EXPECT_NEAR(std::hypot(res.pts[1].x, res.pts[1].z), r * R2, 2.0) << n;
      ++checked;
    }
  }
  EXPECT_GT(checked, 300);
}

// Random line-arc corners: a one-point inner corner lies r from the line and
// on the offset circle.
TEST(TrcCorners, RandomLineArcOracle) {
  std::mt19937 rng(4343);
  std::uniform_real_distribution<double> ang(0.0, 2 * M_PI);
  std::uniform_real_distribution<double> rad(20000.0, 100000.0);
  const double r = 800.0;
  int checked = 0;
  for (int n = 0; n < 300; ++n) {
    const double radius = std::round(rad(rng));
    const double th = ang(rng), la = ang(rng);
    const u32 kind = n % 2 ? 2 : 3;
    // Dividing n by 2 first lets the side change at half the pace of the kind, so four successive
    // rounds cover the four pairings of G02 and G03 with G41 and G42.
    const u32 side = (n / 2) % 2 ? 41 : 42;
    // Start S on the circle about the origin; the line arrives from p0.
    TrcPoint s = pt(static_cast<i32>(radius * std::cos(th)), static_cast<i32>(radius * std::sin(th)));
    // Truncating the start moves it slightly off the drawn radius, so the radius is measured again
    // from the stored point.
    const double rs = std::hypot(s.x, s.z);
    TrcPoint p0 = pt(static_cast<i32>(s.x - 50000 * std::cos(la)),
                     static_cast<i32>(s.z - 50000 * std::sin(la)));
    // The end is the start mirrored through the centre, which keeps it at exactly the same
    // distance, so the end cannot be refused as off the radius by more than rounding of the radius
    // word.
    TrcPoint e = pt(-s.x, -s.z);
    Arc a(s, e, -s.x, -s.z, static_cast<i32>(std::round(rs)), kind);
    TrcResult res{};
    if (trc_corner_line_arc(&p0, &a.g, static_cast<i32>(r), side, &res) == 0 || res.code != 1)
      continue;
    const double ux = s.x - p0.x, uz = s.z - p0.z, lu = std::hypot(ux, uz);
    const double d_line = std::fabs((res.pts[0].x - s.x) * uz - (res.pts[0].z - s.z) * ux) / lu;
    // G42 with G03 and G41 with G02 grow the circle, and the other two pairings shrink it. The
    // smallest radius is about 20000, so subtracting 800 never nears zero.
    const double rho = (side == 42) == (kind == 3) ? rs + r : rs - r;
    EXPECT_NEAR(d_line, r, 2.0) << n;
    EXPECT_NEAR(std::hypot(res.pts[0].x, res.pts[0].z), rho, 2.0) << n;
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

}  // namespace
