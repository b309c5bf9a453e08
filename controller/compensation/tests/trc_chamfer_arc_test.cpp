// Programmed chamfer at an arc and rounding between two arcs: edge cases by
// table, properties over random corners, and the records programs queue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_chamfer.h"
#include "controller/nc/motion_blocks.h"
#include "controller/nc/supervisor.h"
#include "tests/support/nc_prep.h"

namespace {

TrcPoint pt(i32 x, i32 z) { return TrcPoint{x, z, 0, 0}; }

struct D2 {
  double x, z;
};

D2 d(const TrcPoint& p) { return {static_cast<double>(p.x), static_cast<double>(p.z)}; }
double dist(D2 a, D2 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Angle in (-pi, pi] from +X toward +Z.
double ang(D2 p, D2 c) { return std::atan2(p.z - c.z, p.x - c.x); }

// How far along the arc (in its direction of travel) p lies from the start,
// in radians in [0, 2 pi).
double along(const CornerArc& a, D2 p) {
  const double dir = a.kind == 2 ? 1.0 : -1.0;  // G02 toward increasing angles
  double t = dir * (ang(p, d(a.centre)) - ang(d(a.start), d(a.centre)));
  while (t < 0) t += 2 * M_PI;
  while (t >= 2 * M_PI) t -= 2 * M_PI;
  return t;
}

// Inside the arc: not past its end (the start counts, as does a point a
// unit or so before it).
bool inside(const CornerArc& a, D2 p) {
  const double span = along(a, d(a.end));
  const double t = along(a, p);
  return t <= span + 1e-9 || t > 2 * M_PI - 1e-4;
}

// Where the tangent line at q of the circle of radius r about c, taken as
// (x - c).(q - c) = r^2, crosses the line through p and s. Near a shallow
// corner the crossing moves by the offset over the sine of the angle
// between the lines, so the line is the one the chamfer is built on.
D2 tangent_cross(D2 c, double r, D2 q, D2 p, D2 s) {
  const D2 n{q.x - c.x, q.z - c.z};
  const D2 u{s.x - p.x, s.z - p.z};
  const double t = (r * r - ((p.x - c.x) * n.x + (p.z - c.z) * n.z)) / (u.x * n.x + u.z * n.z);
  return {p.x + t * u.x, p.z + t * u.z};
}

// Distance of o from the line through p and s.
double off_line(D2 o, D2 p, D2 s) {
  const D2 u{s.x - p.x, s.z - p.z};
  return std::fabs((o.x - p.x) * u.z - (o.z - p.z) * u.x) / std::hypot(u.x, u.z);
}

// Truncating both coordinates can leave a point up to sqrt(2) units inside
// its circle.
constexpr double kOnCircle = 1.4143;

struct Gen {
  std::mt19937 rng{20261217};
  double uni(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  TrcPoint around(const TrcPoint& c, double r, double t) {
    return pt(static_cast<i32>(std::trunc(c.x + r * std::cos(t))),
              static_cast<i32>(std::trunc(c.z + r * std::sin(t))));
  }
  // An arc of the given kind starting at start about centre c.
  CornerArc arc_from(const TrcPoint& c, const TrcPoint& start, u32 kind) {
    const double r = std::round(dist(d(start), d(c)));
    const double t0 = ang(d(start), d(c));
    const double span = uni(0.3, 3.0) * (kind == 2 ? 1.0 : -1.0);
    return CornerArc{c, start, around(c, r, t0 + span), r, kind};
  }
  // An arc of the given kind ending at end.
  CornerArc arc_to(const TrcPoint& c, const TrcPoint& end, u32 kind) {
    CornerArc back = arc_from(c, end, kind == 2 ? 3 : 2);
    return CornerArc{c, back.end, end, back.radius, kind};
  }
  TrcPoint centre_beside(const TrcPoint& p, double r) {
    return around(p, r, uni(0, 2 * M_PI));
  }
  // Draws are sequenced: the compilers evaluate arguments in different
  // orders, and every build must test the same corners.
  TrcPoint corner() {
    const double x = uni(50000, 300000);
    const double z = uni(-300000, 0);
    return pt(static_cast<i32>(x), static_cast<i32>(z));
  }
  CornerArc arc_beside(const TrcPoint& p, bool ending) {
    const TrcPoint c = centre_beside(p, uni(20000, 150000));
    const u32 kind = 2 + pick(2);
    return ending ? arc_to(c, p, kind) : arc_from(c, p, kind);
  }
};

// The bisection on integer points accepts a chord up to 10 units off the
// size, and the point on the line is truncated after it: up to 10 + sqrt(2).
constexpr double kChamferLength = 10.0 + 1.4143;

// The chamfer's properties at a line and an arc: its length, Q on the arc,
// Q1 on the line, and the tangent at Q meeting the line equally far from
// both ends of the chamfer.
void expect_line_arc_chamfer(D2 p0, const CornerArc& arc, double size, D2 on_line, D2 on_arc) {
  EXPECT_NEAR(dist(on_line, on_arc), size, kChamferLength);
  EXPECT_NEAR(dist(on_arc, d(arc.centre)), std::fabs(arc.radius), kOnCircle);
  EXPECT_TRUE(inside(arc, on_arc));
  const D2 s = d(arc.start);
  EXPECT_NEAR(dist(p0, on_line) + dist(on_line, s), dist(p0, s), 2.0) << "Q1 on the line";
  const D2 q = tangent_cross(d(arc.centre), std::fabs(arc.radius), on_arc, p0, s);
  EXPECT_NEAR(dist(q, on_line), dist(q, on_arc), 10.0) << "isosceles";
}

TEST(TrcChamferArc, LineArcAndArcLineProperties) {
  Gen g;
  int ok_la = 0, ok_al = 0;
  for (int n = 0; n < 600; ++n) {
    SCOPED_TRACE(n);
    const TrcPoint s = g.corner();
    const double r = g.uni(20000, 150000);
    const u32 kind = 2 + g.pick(2);
    const double size = g.uni(1000, 40000);
    const double l = g.uni(20000, 200000);
    const double dir = g.uni(0, 2 * M_PI);
    TrcPoint far = pt(static_cast<i32>(s.x + l * std::cos(dir)), static_cast<i32>(s.z + l * std::sin(dir)));
    const TrcPoint c = g.centre_beside(s, r);
    // Line then arc.
    CornerArc arc = g.arc_from(c, s, kind);
    TrcPoint p0 = far, q1{}, q2{};
    u8 flags = 0;
    if (trc_chamfer_line_arc(&p0, &arc, size, &q1, &q2, &flags) == 1) {
      ++ok_la;
      expect_line_arc_chamfer(d(far), arc, size, d(q1), d(q2));
      // Bit 1: the arc left from Q2 spans less than half a turn.
      const double left = along(arc, d(arc.end)) - along(arc, d(q2));
      if (std::fabs(left - M_PI) > 1e-3) {
        EXPECT_EQ((flags & 2) != 0, left < M_PI);
      }
    }
    // Arc then line: the arc ends at s and the line runs on to far.
    CornerArc arc1 = g.arc_to(c, s, kind);
    TrcPoint end = far;
    flags = 0;
    if (trc_chamfer_arc_line(&arc1, &end, size, &q1, &q2, &flags) == 1) {
      ++ok_al;
      CornerArc back{arc1.centre, arc1.end, arc1.start, arc1.radius, arc1.kind == 2 ? 3u : 2u};
      expect_line_arc_chamfer(d(far), back, size, d(q2), d(q1));
    }
  }
  EXPECT_GT(ok_la, 150);
  EXPECT_GT(ok_al, 150);
}

TEST(TrcChamferArc, LineArcRoundingTouchesBoth) {
  Gen g;
  int ok = 0;
  for (int n = 0; n < 600; ++n) {
    SCOPED_TRACE(n);
    const TrcPoint s = g.corner();
    const double r = g.uni(20000, 150000);
    const double rr = g.uni(1000, 30000);
    const double l = g.uni(20000, 200000);
    const double dir = g.uni(0, 2 * M_PI);
    TrcPoint p0 = pt(static_cast<i32>(s.x + l * std::cos(dir)), static_cast<i32>(s.z + l * std::sin(dir)));
    CornerArc arc = g.arc_from(g.centre_beside(s, r), s, 2 + g.pick(2));
    const TrcPoint far = p0;
    TrcPoint q1{}, q2{};
    u8 code = 0, flags = 0;
    if (trc_round_line_arc(&p0, &arc, rr, &q1, &q2, &code, &flags) != 1 || code == 1) continue;
    ++ok;
    // The centre lies on the radius through Q2, R + Rr or R - Rr from C, and
    // Rr from the line and from Q1. The side offset and both points are
    // truncated, which alone allows close to 3 units.
    const D2 a = d(far), s2 = d(s), e1 = d(q1), e2 = d(q2), c = d(arc.centre);
    const double k = dist(e2, c);
    bool touches = false;
    for (double rho : {arc.radius + rr, arc.radius - rr}) {
      const D2 o{c.x + (e2.x - c.x) * rho / k, c.z + (e2.z - c.z) * rho / k};
      if (std::fabs(off_line(o, a, s2) - rr) <= 3.0 && std::fabs(dist(o, e1) - rr) <= 3.0) touches = true;
    }
    EXPECT_TRUE(touches);
    EXPECT_NEAR(dist(d(q2), d(arc.centre)), arc.radius, kOnCircle);
    EXPECT_TRUE(inside(arc, d(q2)));
  }
  EXPECT_GT(ok, 150);
}

TEST(TrcChamferArc, ArcArcChamferAndRoundingProperties) {
  Gen g;
  int ok_c = 0, ok_r = 0;
  for (int n = 0; n < 800; ++n) {
    SCOPED_TRACE(n);
    const TrcPoint e1 = g.corner();
    const CornerArc a1 = g.arc_beside(e1, true);
    const CornerArc a2 = g.arc_beside(e1, false);
    const double size = g.uni(1000, 30000);
    TrcPoint q1{}, q2{};
    u8 code = 0, flags = 0;
    CornerArc c1 = a1, c2 = a2;
    if (trc_chamfer_arc_arc(&c1, &c2, size, &q1, &q2, &flags) == 1 && (q1.x != e1.x || q1.z != e1.z)) {
      ++ok_c;
      EXPECT_NEAR(dist(d(q1), d(q2)), size, 10.0);
      EXPECT_NEAR(dist(d(q1), d(e1)), dist(d(q2), d(e1)), 10.0) << "legs";
      EXPECT_NEAR(dist(d(q1), d(a1.centre)), a1.radius, kOnCircle);
      EXPECT_NEAR(dist(d(q2), d(a2.centre)), a2.radius, kOnCircle);
      EXPECT_TRUE(inside(a1, d(q1)));
      EXPECT_TRUE(inside(a2, d(q2)));
    }
    c1 = a1, c2 = a2;
    flags = 0;
    if (trc_round_arc_arc(&c1, &c2, size, &q1, &q2, &code, &flags) == 1 && code != 1) {
      ++ok_r;
      // The centre lies on Q1's radius, Rr from Q1, and Rr from Q2.
      const D2 c = d(a1.centre), p = d(q1);
      const double k = dist(p, c);
      const D2 u{(p.x - c.x) / k, (p.z - c.z) / k};
      bool touches = false;
      for (double sgn : {1.0, -1.0}) {
        const D2 o{p.x + sgn * size * u.x, p.z + sgn * size * u.z};
        const double oc2 = dist(o, d(a2.centre));
        if (std::fabs(dist(o, d(q2)) - size) <= 2.0 &&
            (std::fabs(oc2 - (a2.radius + size)) <= 2.0 || std::fabs(oc2 - (a2.radius - size)) <= 2.0))
          touches = true;
      }
      EXPECT_TRUE(touches);
      EXPECT_NEAR(dist(d(q1), d(a1.centre)), a1.radius, 2.0);
      EXPECT_NEAR(dist(d(q2), d(a2.centre)), a2.radius, 2.0);
      EXPECT_TRUE(inside(a1, d(q1)));
      EXPECT_TRUE(inside(a2, d(q2)));
    }
  }
  EXPECT_GT(ok_c, 150);
  EXPECT_GT(ok_r, 150);
}

}  // namespace

namespace {

TEST(TrcChamferArc, EdgeCases) {
  // A line along -Z into a G02 quarter circle that continues it tangentially.
  const TrcPoint p0 = pt(100000, 0), s = pt(100000, -100000), c = pt(200000, -100000);
  const CornerArc quarter{c, s, pt(200000, -200000), 100000, 2};
  TrcPoint a = p0, q1{}, q2{};
  CornerArc arc = quarter;
  u8 flags = 0;
  // The rounding needs no arc here, the chamfer still trims: any point
  // of the arc is as far from the crossing of its tangent with the line as
  // the corner is, so the chamfer runs from the corner to the point of the
  // arc at its length.
  ASSERT_EQ(trc_chamfer_line_arc(&a, &arc, 20000, &q1, &q2, &flags), 1u);
  EXPECT_EQ(q1.x, 100000);
  EXPECT_NEAR(q1.z, -100000, 1);
  EXPECT_NEAR(dist(d(s), d(q2)), 20000, 10.0);
  expect_line_arc_chamfer(d(p0), quarter, 20000, d(q1), d(q2));
  EXPECT_EQ(flags, 2) << "under half a turn left";
  // An arc ending where the chamfer would reach it is refused.
  const TrcPoint reach = q2;
  arc.end = reach;
  EXPECT_EQ(trc_chamfer_line_arc(&a, &arc, 20000, &q1, &q2, &flags), 0u);
  arc.end = pt(reach.x + 8, reach.z - 8);
  EXPECT_EQ(trc_chamfer_line_arc(&a, &arc, 20000, &q1, &q2, &flags), 0u);
  // Three quarters of a turn: more than half a turn stays, bit 0 untouched.
  arc = quarter;
  arc.end = pt(200000, 0);
  flags = 0xFF;
  ASSERT_EQ(trc_chamfer_line_arc(&a, &arc, 20000, &q1, &q2, &flags), 1u);
  EXPECT_EQ(flags, 0xFD);
  // A line without length fails before it has a direction, either way round.
  a = s;
  arc = quarter;
  EXPECT_EQ(trc_chamfer_line_arc(&a, &arc, 20000, &q1, &q2, &flags), 0u);
  CornerArc back{c, quarter.end, s, 100000, 3};
  a = s;
  EXPECT_EQ(trc_chamfer_arc_line(&back, &a, 20000, &q1, &q2, &flags), 0u);
}

// Whether any chamfer of the size joins the line p0 -> arc start to the arc:
// a point Q2 along the arc whose tangent, run back against the arc's travel,
// meets the line at Q with Q1 = Q less |Q - Q2| along the line still on the
// line, and |Q1 - Q2| = size. Scanned in 4000 steps along the arc.
bool chamfer_anywhere(D2 p0, const CornerArc& arc, double size) {
  const D2 c = d(arc.centre), s = d(arc.start);
  const double r = std::fabs(arc.radius);
  const double l = dist(p0, s);
  const D2 u{(s.x - p0.x) / l, (s.z - p0.z) / l};
  const double dir = arc.kind == 2 ? 1.0 : -1.0;
  const double span = along(arc, d(arc.end));
  bool had = false;
  double last = 0;
  for (int n = 1; n < 4000; ++n) {
    const double t = ang(s, c) + dir * span * n / 4000;
    const D2 q2{c.x + r * std::cos(t), c.z + r * std::sin(t)};
    const D2 tan{-dir * (q2.z - c.z) / r, dir * (q2.x - c.x) / r};
    const double det = u.z * tan.x - u.x * tan.z;
    bool ok = std::fabs(det) > 1e-12;
    double g = 0;
    if (ok) {
      const double along_line = ((q2.z - p0.z) * tan.x - (q2.x - p0.x) * tan.z) / det;
      const D2 q{p0.x + along_line * u.x, p0.z + along_line * u.z};
      const double a = dist(q, q2);
      const double at = along_line - a;
      const D2 q1{p0.x + at * u.x, p0.z + at * u.z};
      ok = (q2.x - q.x) * tan.x + (q2.z - q.z) * tan.z > 0 && at >= 0 && at <= l;
      g = dist(q1, q2) - size;
    }
    if (ok && had && (g > 0) != (last > 0)) return true;
    had = ok;
    last = g;
  }
  return false;
}

// Corners the random checks found. The first is a line into an arc whose
// bisection ends 9.4 units long and whose truncated Q1 adds 0.65. In the
// other two (arc then line) the tangent meets the line behind its far end,
// where the bisection's measure is not the chord: they came out 13,181 and
// 68,472 units long, one with its point past the corner, and are refused.
// Where the tangent meets the line behind its start, Q1 at |Q - Q2| before
// Q lies before the start too, and the point as far after Q turns the path
// back on itself: no chamfer exists there, nor anywhere else on those arcs.
TEST(TrcChamferArc, LineArcFoundCorners) {
  struct Row {
    bool arc_first;
    TrcPoint line;  // the line's start, or its far end after the arc
    CornerArc arc;
    double size;
    u32 ok;
    TrcPoint q1, q2;
  };
  const Row rows[] = {
      {false, pt(144432, -326106), {pt(203556, -217007), pt(222093, -278867), pt(240599, -164109), 64578, 2},
       18297.185675, 1, pt(212191, -284889), pt(228500, -276572)},
      {true, pt(94759, -242471), {pt(115079, -199421), pt(154866, -200589), pt(82607, -222443), 39805, 3},
       38602.281623, 0, {}, {}},
      {true, pt(267417, -59428), {pt(363585, 55585), pt(293567, 180676), pt(299412, -72603), 143354, 2},
       33460.352810, 0, {}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.size);
    TrcPoint line = r.line, q1{}, q2{};
    CornerArc arc = r.arc;
    u8 flags = 0;
    const u32 ok = r.arc_first ? trc_chamfer_arc_line(&arc, &line, r.size, &q1, &q2, &flags)
                               : trc_chamfer_line_arc(&line, &arc, r.size, &q1, &q2, &flags);
    ASSERT_EQ(ok, r.ok);
    CornerArc line_first = r.arc;
    if (r.arc_first)
      line_first = CornerArc{r.arc.centre, r.arc.end, r.arc.start, r.arc.radius, r.arc.kind == 2 ? 3u : 2u};
    EXPECT_EQ(chamfer_anywhere(d(r.line), line_first, r.size), ok == 1);
    if (ok == 0) continue;
    EXPECT_EQ(q1.x, r.q1.x);
    EXPECT_EQ(q1.z, r.q1.z);
    EXPECT_EQ(q2.x, r.q2.x);
    EXPECT_EQ(q2.z, r.q2.z);
    EXPECT_EQ(flags, 2);
    expect_line_arc_chamfer(d(r.line), r.arc, r.size, d(q1), d(q2));
  }
}

TEST(TrcChamferArc, ArcArcEdgeCases) {
  TrcPoint q1{}, q2{};
  u8 flags = 0, code = 0;
  // The path turns back along its circle: no chamfer, no rounding.
  CornerArc there{pt(200000, -100000), pt(200000, 0), pt(100000, -100000), 100000, 2};
  CornerArc back{pt(200000, -100000), pt(100000, -100000), pt(200000, 0), 100000, 3};
  ASSERT_EQ(trc_chamfer_arc_arc(&there, &back, 20000, &q1, &q2, &flags), 1u);
  EXPECT_EQ(q1.x, 100000);
  EXPECT_EQ(q1.z, -100000);
  EXPECT_EQ(q2.x, 100000);
  EXPECT_EQ(q2.z, -100000);
  ASSERT_EQ(trc_round_arc_arc(&there, &back, 20000, &q1, &q2, &code, &flags), 1u);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(q1.x, 100000);
  EXPECT_EQ(q2.z, -100000);

  // Reversing onto a circle of another radius that touches at the corner:
  // a larger first radius rounds as the first arc runs (case 3, G02), a
  // smaller one the other way (case 2).
  struct Rev {
    CornerArc a1, a2;
    u8 code;
    TrcPoint q1, q2;
  };
  const TrcPoint e1 = pt(100000, -100000);
  const Rev revs[] = {
      {{pt(0, -100000), pt(0, -200000), e1, 100000, 2}, {pt(50000, -100000), e1, pt(50000, -150000), 50000, 3},
       2, pt(77777, -162853), pt(66666, -147140)},
      {{pt(50000, -100000), pt(50000, -150000), e1, 50000, 2}, {pt(0, -100000), e1, pt(0, -200000), 100000, 3},
       3, pt(66666, -147140), pt(77777, -162853)},
  };
  for (const Rev& r : revs) {
    CornerArc a1 = r.a1, a2 = r.a2;
    ASSERT_EQ(trc_round_arc_arc(&a1, &a2, 10000, &q1, &q2, &code, &flags), 1u);
    EXPECT_EQ(code, r.code);
    EXPECT_NEAR(q1.x, r.q1.x, 1);
    EXPECT_NEAR(q1.z, r.q1.z, 1);
    EXPECT_NEAR(q2.x, r.q2.x, 1);
    EXPECT_NEAR(q2.z, r.q2.z, 1);
  }
  // Inside a circle no larger than the rounding: refused.
  CornerArc a1 = revs[0].a1, a2 = revs[0].a2;
  EXPECT_EQ(trc_round_arc_arc(&a1, &a2, 100000, &q1, &q2, &code, &flags), 0u);

  // A sharp corner whose legs are long enough but whose chamfer cannot be
  // that long anywhere on the arcs is refused, not cut at another length.
  CornerArc s1{pt(145179, -76552), pt(194795, -190128), pt(249858, -142912), 123941, 2};
  CornerArc s2{pt(336683, -213605), pt(249858, -142912), pt(225412, -226053), 111965, 2};
  EXPECT_EQ(trc_chamfer_arc_arc(&s1, &s2, 1625, &q1, &q2, &flags), 0u);
  ASSERT_EQ(trc_chamfer_arc_arc(&s1, &s2, 300, &q1, &q2, &flags), 1u);
  EXPECT_NEAR(dist(d(q1), d(q2)), 300, 10.0);
}

}  // namespace
