// Side changes between lines and arcs: the cases by table, an oracle of the
// computed points, and compensated programs that change sides.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_switch.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/param.h"
#include "tests/support/nc_prep.h"

namespace {

TrcPoint pt(i32 x, i32 z) { return TrcPoint{x, z, 0, 0}; }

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
  Arc(const Arc& o) : Arc(o.s, o.e, o.g.i, o.g.k, o.g.r_or_angle, o.g.kind) {}
};

struct Want {
  u16 code;
  std::vector<TrcPoint> pts;
  i32 offset_radius;
};

void expect(u32 ok, const TrcResult& res, const Want& w) {
  EXPECT_EQ(res.code, w.code);
  EXPECT_EQ(ok, w.code <= 4 ? 1u : 0u);
  if (w.code > 4) return;
  ASSERT_EQ(w.pts.size(), static_cast<size_t>(res.code));
  for (size_t n = 0; n < w.pts.size(); ++n) {
    EXPECT_EQ(res.pts[n].x, w.pts[n].x) << n;
    EXPECT_EQ(res.pts[n].z, w.pts[n].z) << n;
  }
  EXPECT_EQ(res.offset_radius, w.offset_radius);
}

constexpr i32 R = 8000;

TEST(TrcSwitch, LineLine) {
  struct Case {
    const char* what;
    TrcPoint p0, p1, p2;
    u32 side;
    Want want;
  };
  const TrcPoint p0 = pt(0, 0), p1 = pt(0, -100000);
  const Case cases[] = {
      // r*sqrt(2) from p1: old side of the first line, new side of the second.
      {"right angle G41", p0, p1, pt(100000, -100000), 41, {1, {pt(-8000, -92000)}, 0}},
      {"right angle G42", p0, p1, pt(100000, -100000), 42, {1, {pt(8000, -108000)}, 0}},
      {"collinear", p0, p1, pt(0, -200000), 41, {1, {pt(8000, -100000)}, 0}},
      {"reversal", p0, p1, pt(0, 0), 41, {1, {pt(-8000, -100000)}, 0}},
      {"zero length first", p1, p1, pt(0, 0), 41, {253, {}, 0}},
      {"zero length second", p0, p1, p1, 41, {253, {}, 0}},
      {"bad side", p0, p1, pt(0, 0), 40, {251, {}, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrcPoint a = c.p0, b = c.p1, d = c.p2;
    TrcResult res{};
    expect(trc_switch_line_line(&a, &b, &d, R, c.side, &res), res, c.want);
  }
}

TEST(TrcSwitch, NearStraightLinesKeepTheFarCrossingWhileItFits) {
  TrcPoint a = pt(0, 0), b = pt(0, -100000), c = pt(3, -300000);
  TrcResult res{};
  ASSERT_EQ(trc_switch_line_line(&a, &b, &c, 8000, 42, &res), 1u);
  EXPECT_EQ(res.pts[0].x, 8000);
  EXPECT_NEAR(res.pts[0].z, -1.0668e9, 0.0001e9);
  // Twice as far with a bigger nose: it does not fit a word.
  res = {};
  EXPECT_EQ(trc_switch_line_line(&a, &b, &c, 20000, 42, &res), 0u);
  EXPECT_EQ(res.code, 251);
}

// The arc before or after the corner at (0, 0): a G03 arc about (-20000, 0)
// arriving along -Z, and its continuations.
Arc arc_in(i32 radius = 20000) {
  return Arc(pt(-radius, radius), pt(0, 0), 0, -radius, radius, 3);
}

TEST(TrcSwitch, LineArc) {
  struct Case {
    const char* what;
    TrcPoint p0;
    Arc arc;
    u32 side;
    Want want;
  };
  const TrcPoint s = pt(0, -100000);
  // G03 about (-5000, -100000), leaving S along -Z, and a G03 about
  // (5000, -100000), leaving S along +Z.
  const Arc on(s, pt(-10000, -100000), -5000, 0, 5000, 3);
  const Arc back(s, pt(10000, -100000), 5000, 0, 5000, 3);
  const Case cases[] = {
      // The old-side offset line misses the small circle: its new-side start.
      {"miss", pt(0, 0), on, 42, {1, {pt(-8000, -100000)}, 0}},
      // A line reversing onto a G03 arc that misses: both sides of its start.
      {"reversal miss", pt(-1, 100000), back, 42, {2, {pt(-8000, -100000), pt(8000, -100000)}, 0}},
      // Inner, G42 into a G03 arc at a right angle: on the line X = 8000 and
      // on the circle of R - r about the centre, where the tool meets it.
      {"inner", pt(0, 0), Arc(s, pt(20000, -120000), 0, -20000, 20000, 3), 42,
       {1, {pt(8000, -111055)}, 0}},
      {"zero length", s, on, 42, {253, {}, 0}},
      {"centre at start", pt(0, 0), Arc(s, pt(0, -90000), 2, 3, 5000, 3), 42, {254, {}, 0}},
      {"centre at end", pt(0, 0), Arc(s, pt(-5002, -100003), -5000, 0, 5000, 3), 42, {255, {}, 0}},
      {"negative radius", pt(0, 0), Arc(s, pt(-10000, -100000), -5000, 0, -5000, 3), 42,
       {256, {}, 0}},
      {"no radius", pt(0, 0), Arc(s, pt(-10000, -100000), -5000, 0, 0, 3), 42, {251, {}, 0}},
      {"bad side", pt(0, 0), on, 43, {251, {}, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrcPoint p0 = c.p0;
    Arc arc(c.arc);
    TrcResult res{};
    expect(trc_switch_line_arc(&p0, &arc.g, R, c.side, &res), res, c.want);
  }
}

TEST(TrcSwitch, ArcLineAndArcArc) {
  {
    // A line continuing the G03 arc: the inner circle (R - r) misses the
    // new-side line. Both offset starts of the line, the old radius.
    Arc a = arc_in();
    TrcPoint p2 = pt(0, -100000);
    TrcResult res{};
    expect(trc_switch_arc_line(&a.g, &p2, R, 41, &res), res,
           {2, {pt(-8000, 0), pt(8000, 0)}, 12000});
    // Inside an arc smaller than the nose radius.
    Arc small = arc_in(5000);
    res = {};
    expect(trc_switch_arc_line(&small.g, &p2, R, 41, &res), res, {256, {}, 0});
    // No 252 test here: an end 10 units off the radius word passes.
    Arc off(pt(-20000, 20000), pt(10, 0), 0, -20000, 20000, 3);
    res = {};
    EXPECT_EQ(trc_switch_arc_line(&off.g, &p2, R, 41, &res), 1u);
    p2 = pt(0, 0);
    res = {};
    expect(trc_switch_arc_line(&a.g, &p2, R, 41, &res), res, {253, {}, 0});
  }
  {
    // Two G03 arcs of one circle, G41 to G42: both sides of the joint.
    Arc a = arc_in();
    Arc b(pt(0, 0), pt(-20000, -20000), -20000, 0, 20000, 3);
    TrcResult res{};
    expect(trc_switch_arc_arc(&a.g, &b.g, R, 41, &res), res,
           {2, {pt(-8000, 0), pt(8000, 0)}, 12000});
    // A G02 arc continuing into the other direction: the inner offset
    // circles miss. Both sides at E1 along arc 2's start.
    Arc c(pt(0, 0), pt(20000, -20000), 20000, 0, 20000, 2);
    res = {};
    expect(trc_switch_arc_arc(&a.g, &c.g, R, 41, &res), res,
           {2, {pt(-8000, 0), pt(8000, 0)}, 12000});
    // Inside arc 1, smaller than the nose radius.
    Arc small = arc_in(5000);
    Arc d(pt(0, 0), pt(20000, -20000), 20000, 0, 20000, 2);
    res = {};
    expect(trc_switch_arc_arc(&small.g, &d.g, R, 41, &res), res, {256, {}, 0});
    // Arc 1's end off its radius word.
    Arc off(pt(-20000, 20000), pt(10, 0), 0, -20000, 20000, 3);
    Arc e(pt(10, 0), pt(20010, -20000), 20000, 0, 20000, 2);
    res = {};
    expect(trc_switch_arc_arc(&off.g, &e.g, R, 41, &res), res, {252, {}, 0});
  }
}

double line_dist(double px, double pz, const TrcPoint& a, const TrcPoint& b) {
  const double dx = b.x - a.x, dz = b.z - a.z;
  return std::fabs((px - a.x) * dz - (pz - a.z) * dx) / std::hypot(dx, dz);
}

// Random corners: a one-point answer that is not a fallback lies on both
// offsets, r from the line and the offset radius from the centre.
TEST(TrcSwitch, OracleOnePointLiesOnBothOffsets) {
  std::mt19937 rng(44);
  std::uniform_real_distribution<double> ang(0.0, 6.283185307179586);
  std::uniform_int_distribution<int> rad(20000, 200000);
  int checked = 0;
  for (int n = 0; n < 600; ++n) {
    const i32 radius = rad(rng);
    const double phi = ang(rng), psi = ang(rng), len = rad(rng);
    // The corner at the origin on a circle about c.
    const TrcPoint c = pt(static_cast<i32>(-radius * std::cos(phi)),
                          static_cast<i32>(-radius * std::sin(phi)));
    const TrcPoint corner = pt(0, 0);
    const double rho = std::hypot(c.x, c.z);
    const u32 kind = (n & 1) ? 3 : 2;
    const u32 side = (n & 2) ? 41 : 42;
    const TrcPoint other = pt(static_cast<i32>(len * std::cos(psi)), static_cast<i32>(len * std::sin(psi)));
    const TrcPoint far = pt(c.x + static_cast<i32>(radius * std::cos(phi + 1.0)),
                            c.z + static_cast<i32>(radius * std::sin(phi + 1.0)));
    const bool grow_old = (side == 42) == (kind == 3);
    TrcResult res{};
    if (n & 4) {
      // Line into arc: the old-side line meets the new-side circle.
      TrcPoint p0 = other;
      Arc a(corner, far, c.x, c.z, static_cast<i32>(std::lround(rho)), kind);
      if (trc_switch_line_arc(&p0, &a.g, R, side, &res) == 0 || res.code != 1) continue;
      const double off = grow_old ? rho - R : rho + R;  // new side is the other one
      if (std::fabs(line_dist(res.pts[0].x, res.pts[0].z, p0, corner) - R) > 2.0) {
        // The fallback: the arc's new-side start.
        EXPECT_NEAR(std::hypot(res.pts[0].x, res.pts[0].z), R, 2.0) << n;
        continue;
      }
      EXPECT_NEAR(std::hypot(res.pts[0].x - c.x, res.pts[0].z - c.z), std::fabs(off), 2.0) << n;
      ++checked;
    } else {
      // Arc into line: the old-side circle meets the new-side line.
      Arc a(far, corner, c.x - far.x, c.z - far.z, static_cast<i32>(std::lround(rho)), kind);
      TrcPoint p2 = other;
      if (trc_switch_arc_line(&a.g, &p2, R, side, &res) == 0 || res.code != 1) continue;
      const double off = grow_old ? rho + R : rho - R;
      EXPECT_NEAR(res.offset_radius, off, 1.0) << n;
      EXPECT_NEAR(line_dist(res.pts[0].x, res.pts[0].z, corner, p2), R, 2.0) << n;
      EXPECT_NEAR(std::hypot(res.pts[0].x - c.x, res.pts[0].z - c.z), std::fabs(off), 2.0) << n;
      ++checked;
    }
  }
  EXPECT_GT(checked, 200);
}

// ------------------------------------------------------------ programs

std::string rec(const ExecRecord& r) {
  if (r.letter != 'G') return std::string(1, static_cast<char>(r.letter)) + std::to_string(r.code);
  AxisWords w;
  std::memcpy(&w, r.words, sizeof w);
  return "(" + std::to_string(w.segment) + "," + std::to_string(r.code) + "," +
         std::to_string(w.machine.x) + "," + std::to_string(w.machine.z) + ")";
}

std::vector<std::string> run(NcPrep& prep, const std::vector<std::string>& lines, i32 r = 8000) {
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, r, 0);
  prep.run_all(lines);
  std::vector<std::string> out;
  for (const ExecRecord& x : prep.records) out.push_back(rec(x));
  return out;
}

const std::vector<std::string> kHead = {"O0001", "T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200."};

std::vector<std::string> with(std::vector<std::string> tail) {
  std::vector<std::string> l = kHead;
  l.insert(l.end(), tail.begin(), tail.end());
  return l;
}

TEST(TrcSwitchPrograms, G42ToG41BetweenLines) {
  NcPrep prep;
  const std::vector<std::string> got =
      run(prep, with({"X20.", "G41 Z-10."}));
  EXPECT_TRUE(prep.alarms().empty());
  EXPECT_EQ(g_trc_state[1], 2);
  EXPECT_EQ(g_trc_state[2], 0);
  prep.run_all({"X40.", "G40 G00 X50. Z2.", "M30"});
  EXPECT_TRUE(prep.alarms().empty());
  std::vector<std::string> all;
  for (const ExecRecord& x : prep.records) all.push_back(rec(x));
  const std::vector<std::string> want = {"(1,1,0,8000)",         "(1,1,184000,8000)",
                                         "(1,1,184000,-108000)", "(1,1,410666,-108000)",
                                         "(2,1,414768,-103076)", "(0,0,500000,20000)", "M30"};
  ASSERT_GE(all.size(), want.size()) << prep.text();
  EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<long>(want.size()), all.end()), want)
      << prep.text();
}

TEST(TrcSwitchPrograms, SwitchingBackWithoutMotionMakesNoSideChange) {
  NcPrep a;
  const std::vector<std::string> plain =
      run(a, with({"X20.", "Z-10.", "X40.", "G40 G00 X50. Z2.", "M30"}));
  NcPrep b;
  const std::vector<std::string> switched =
      run(b, with({"X20.", "G41", "G42", "Z-10.", "X40.", "G40 G00 X50. Z2.", "M30"}));
  EXPECT_TRUE(b.alarms().empty());
  EXPECT_EQ(switched, plain);
}

TEST(TrcSwitchPrograms, NearStraightSideChange) {
  const std::vector<std::string> lines = with({"Z-10.", "G41 X0.0006 Z-30."});
  {
    NcPrep prep;
    run(prep, lines);
    EXPECT_TRUE(prep.alarms().empty());
    bool found = false;
    for (const ExecRecord& x : prep.records) {
      AxisWords w;
      std::memcpy(&w, x.words, sizeof w);
      if (x.letter == 'G' && w.machine.z < -1000000000) {
        found = true;
        EXPECT_EQ(w.machine.x, 16000);
        EXPECT_NEAR(w.machine.z, -1.0668e9, 0.0001e9);
      }
    }
    EXPECT_TRUE(found) << prep.text();
  }
  {
    NcPrep prep;
    prep.mode(MODE_AUTO);
    par_set_tool_offset_row(1, 0, 0, 0, 20000, 0);
    prep.run_all(std::vector<std::string>(lines.begin(), lines.end() - 1));
    const size_t before = prep.records.size();
    prep.run_all({lines.back()});
    EXPECT_EQ(prep.alarms(), (std::vector<std::pair<u32, u32>>{{251, 7}}));
    EXPECT_EQ(prep.records.size(), before);
  }
}

}  // namespace
