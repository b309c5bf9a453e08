// Programmed chamfer and rounding between two lines: the functions by table
// and the records a program queues without compensation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_chamfer.h"
#include "controller/nc/motion_blocks.h"
#include "controller/nc/supervisor.h"
#include "tests/support/nc_prep.h"

namespace {

TrcPoint pt(i32 x, i32 z) { return TrcPoint{x, z, 0, 0}; }

TEST(TrcChamfer, LineLine) {
  struct Case {
    const char* what;
    bool round;
    TrcPoint p0, p1, p2;
    double size;
    u32 ok;
    TrcPoint q1, q2;
    u8 code;
  };
  // X as radius: a line along -Z to (100000, -100000), then out along +X.
  const TrcPoint p0 = pt(100000, 0), p1 = pt(100000, -100000), out = pt(200000, -100000);
  const Case cases[] = {
      // 2 mm chamfer at a right angle: legs of 1.4142 mm.
      {"chamfer 90", false, p0, p1, out, 20000, 1, pt(100000, -85857), pt(114142, -100000), 0},
      {"round 90", true, p0, p1, out, 20000, 1, pt(100000, -80000), pt(120000, -100000), 2},
      {"round 90 other way", true, p0, p1, pt(0, -100000), 20000, 1, pt(100000, -80000),
       pt(80000, -100000), 3},
      {"chamfer collinear", false, p0, p1, pt(100000, -200000), 20000, 1, p1, p1, 0},
      {"round collinear", true, p0, p1, pt(100000, -200000), 20000, 1, p1, p1, 1},
      // The tangent length equal to the line passes, longer fails.
      {"round equal", true, p0, pt(100000, -20000), pt(200000, -20000), 20000, 1, p0,
       pt(120000, -20000), 2},
      {"round longer", true, p0, pt(100000, -19990), pt(200000, -19990), 20000, 0, {}, {}, 0},
      {"chamfer longer", false, p0, pt(100000, -10000), pt(200000, -10000), 20000, 0, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrcPoint a = c.p0, b = c.p1, d = c.p2, q1{}, q2{};
    u8 code = 0;
    const u32 ok = c.round ? trc_round_line_line(&a, &b, &d, c.size, &q1, &q2, &code)
                           : trc_chamfer_line_line(&a, &b, &d, c.size, &q1, &q2);
    EXPECT_EQ(ok, c.ok);
    if (ok == 0) continue;
    EXPECT_EQ(q1.x, c.q1.x);
    EXPECT_EQ(q1.z, c.q1.z);
    EXPECT_EQ(q2.x, c.q2.x);
    EXPECT_EQ(q2.z, c.q2.z);
    if (c.round) {
      EXPECT_EQ(code, c.code);
    }
  }
  // A corner that does not fit a word fails instead of wrapping.
  TrcPoint a = pt(0, 2000000000), b = pt(0, -2000000000), d = pt(1, 2000000000), q1{}, q2{};
  EXPECT_EQ(trc_chamfer_line_line(&a, &b, &d, 20000, &q1, &q2), 0u);
}

std::string rec(const ExecRecord& r) {
  if (r.letter != 'G') return std::string(1, static_cast<char>(r.letter)) + std::to_string(r.code);
  AxisWords w;
  std::memcpy(&w, r.words, sizeof w);
  return "(" + std::to_string(w.segment) + "," + std::to_string(r.code) + "," +
         std::to_string(w.machine.x) + "," + std::to_string(w.machine.z) + ")";
}

struct Outcome {
  std::vector<std::string> recs;
  std::vector<std::pair<u32, u32>> alarms;
  u8 held;
};

Outcome run(const std::vector<std::string>& tail) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  std::vector<std::string> lines = {"O0001", "G00 X20. Z0"};
  lines.insert(lines.end(), tail.begin(), tail.end());
  prep.run_all(lines);
  Outcome r{{}, prep.alarms(), g_held_block.kind};
  for (size_t n = 1; n < prep.records.size(); ++n) r.recs.push_back(rec(prep.records[n]));
  return r;
}

using Recs = std::vector<std::string>;

TEST(TrcChamferPrograms, ChamferAndRoundingBetweenLines) {
  Outcome r = run({"G01 Z-10. L2. F100.", "X40."});
  EXPECT_TRUE(r.alarms.empty());
  EXPECT_EQ(r.recs, (Recs{"(0,1,200000,-85857)", "(0,1,228284,-100000)", "(0,1,400000,-100000)"}));
  r = run({"G01 Z-10. D2. F100.", "X40."});
  EXPECT_TRUE(r.alarms.empty());
  EXPECT_EQ(r.recs, (Recs{"(0,1,200000,-80000)", "(0,2,240000,-100000)", "(0,1,400000,-100000)"}));
  // Collinear: no corner element.
  for (const char* held : {"G01 Z-10. L2. F100.", "G01 Z-10. D2. F100."}) {
    r = run({held, "Z-20."});
    EXPECT_TRUE(r.alarms.empty());
    EXPECT_EQ(r.recs, (Recs{"(0,1,200000,-100000)", "(0,1,200000,-200000)"})) << held;
  }
}

TEST(TrcChamferPrograms, LimitsOfTheLines) {
  // Too short for the chamfer: the alarm names the held line (O0001 is line
  // 1), and the element stays held.
  Outcome r = run({"G01 Z-1. L2. F100.", "X40."});
  EXPECT_EQ(r.alarms, (std::vector<std::pair<u32, u32>>{{281, 4}}));
  EXPECT_TRUE(r.recs.empty());
  EXPECT_EQ(r.held, 1);
  r = run({"G01 Z-2. D2. F100.", "X40."});
  EXPECT_TRUE(r.alarms.empty());
  EXPECT_EQ(r.recs, (Recs{"(0,1,200000,0)", "(0,2,240000,-20000)", "(0,1,400000,-20000)"}));
  r = run({"G01 Z-1.999 D2. F100.", "X40."});
  EXPECT_EQ(r.alarms, (std::vector<std::pair<u32, u32>>{{282, 4}}));
}

}  // namespace

namespace {

CornerArc corner_arc(TrcPoint c, TrcPoint s, TrcPoint e, double r, u32 kind) {
  return CornerArc{c, s, e, r, kind};
}

// A rounding arc of radius Rr touches both: its centre Rr from the line and
// R +- Rr from the arc's centre, Rr from both ends.
TEST(TrcRounding, LineArcTouchesBoth) {
  struct Case {
    const char* what;
    CornerArc arc;
    double rr;
    u8 code;
    bool internal;
  };
  // X as radius: a line along -Z from (100000, 0) to S = (100000, -100000).
  const TrcPoint s = pt(100000, -100000);
  const Case cases[] = {
      {"G02 turning down", corner_arc(pt(100000, -200000), s, pt(0, -200000), 100000, 2), 20000, 3,
       false},
      {"G03 turning up", corner_arc(pt(100000, -150000), s, pt(150000, -150000), 50000, 3), 10000, 2,
       false},
      {"G02 turning up", corner_arc(pt(100000, -50000), s, pt(150000, -50000), 50000, 2), 10000, 2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrcPoint a = pt(100000, 0), q1{}, q2{};
    CornerArc arc = c.arc;
    u8 code = 0, flags = 0;
    ASSERT_EQ(trc_round_line_arc(&a, &arc, c.rr, &q1, &q2, &code, &flags), 1u);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(q1.x, 100000);
    const double ox = q1.x + (code == 2 ? c.rr : -c.rr), oz = q1.z;
    EXPECT_NEAR(std::hypot(ox - arc.centre.x, oz - arc.centre.z),
                c.internal ? arc.radius - c.rr : arc.radius + c.rr, 2.0);
    EXPECT_NEAR(std::hypot(ox - q2.x, oz - q2.z), c.rr, 2.0);
    EXPECT_NEAR(std::hypot(q2.x - arc.centre.x, q2.z - arc.centre.z), arc.radius, 2.0);
    // Backwards, as an arc then a line: the same corner with the ends and
    // the direction exchanged.
    CornerArc back{arc.centre, arc.end, arc.start, arc.radius, arc.kind == 2 ? 3u : 2u};
    TrcPoint b1{}, b2{};
    u8 bcode = 0;
    flags = 0;
    ASSERT_EQ(trc_round_arc_line(&back, &a, c.rr, &b1, &b2, &bcode, &flags), 1u);
    EXPECT_EQ(b1.x, q2.x);
    EXPECT_EQ(b1.z, q2.z);
    EXPECT_EQ(b2.x, q1.x);
    EXPECT_EQ(b2.z, q1.z);
    EXPECT_EQ(bcode, c.code == 2 ? 3 : 2);
  }
  // Internal with Rr not smaller than R fails; so does a line of no length.
  TrcPoint a = pt(100000, 0), q1{}, q2{};
  CornerArc arc = cases[2].arc;
  u8 code = 0, flags = 0;
  EXPECT_EQ(trc_round_line_arc(&a, &arc, 50000, &q1, &q2, &code, &flags), 0u);
  a = s;
  EXPECT_EQ(trc_round_line_arc(&a, &arc, 10000, &q1, &q2, &code, &flags), 0u);
}

TEST(TrcChamferPrograms, RoundingAtAnArc) {
  // A line running on tangentially into the arc: no rounding arc.
  Outcome r = run({"G01 Z-10. D2. F100.", "G02 X40. Z-20. R10."});
  EXPECT_TRUE(r.alarms.empty());
  EXPECT_EQ(r.recs, (Recs{"(0,1,200000,-100000)", "(0,2,400000,-200000)"}));
  // Internal rounding no smaller than the arc.
  r = run({"G01 Z-10. D2. F100.", "G02 X24. Z-8. R2."});
  EXPECT_EQ(r.alarms, (std::vector<std::pair<u32, u32>>{{286, 4}}));
  // A held line of no length before an arc.
  r = run({"G01 W0 D1. F100.", "G02 X40. Z-10. R10."});
  EXPECT_EQ(r.alarms, (std::vector<std::pair<u32, u32>>{{286, 4}}));
}

}  // namespace

namespace {

// The records after the first (the rapid to the start), arcs with their R
// word.
std::vector<std::string> records_with_r(const std::vector<std::string>& lines, std::vector<std::pair<u32, u32>>* alarms) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  std::vector<std::string> all = {"O0001"};
  all.insert(all.end(), lines.begin(), lines.end());
  prep.run_all(all);
  *alarms = prep.alarms();
  std::vector<std::string> out;
  for (size_t n = 1; n < prep.records.size(); ++n) {
    const ExecRecord& r = prep.records[n];
    std::string s = rec(r);
    if (r.letter == 'G' && (r.code == 2 || r.code == 3)) s += " R" + std::to_string(r.c);
    out.push_back(s);
  }
  return out;
}

TEST(TrcChamferPrograms, ChamferAndRoundingAtArcs) {
  using Alarms = std::vector<std::pair<u32, u32>>;
  // A line running on tangentially into an arc: L still trims (the arc; the
  // corner itself stays on the line).
  Outcome r = run({"G01 Z-10. L2. F100.", "G02 X40. Z-20. R10."});
  EXPECT_TRUE(r.alarms.empty());
  ASSERT_EQ(r.recs.size(), 3u);
  EXPECT_EQ(r.recs[2], "(0,2,400000,-200000)");
  EXPECT_NE(r.recs[1], r.recs[0]);
  // An arc shorter than the chamfer: the held line's alarm.
  r = run({"G01 Z-10. L2. F100.", "G02 X20.001 Z-10.1 R10."});
  EXPECT_EQ(r.alarms, (Alarms{{285, 4}}));
  // A held line of no length before an arc.
  r = run({"G01 W0 L1. F100.", "G02 X40. Z-10. R10."});
  EXPECT_EQ(r.alarms, (Alarms{{285, 4}}));
  // Arcs of both kinds turning back along one circle: no rounding arc.
  r = run({"G02 X40. Z-10. R10. D2. F100.", "G03 X20. Z0 R10."});
  EXPECT_TRUE(r.alarms.empty());
  EXPECT_EQ(r.recs, (Recs{"(0,2,400000,-100000)", "(0,3,200000,0)"}));

  // More than half a turn (R negative), left under half a turn by the
  // chamfer into the line: its record carries a positive R.
  Alarms alarms;
  std::vector<std::string> recs =
      records_with_r({"G00 X13.2 Z-3.7", "G02 X13.2 Z-16.3 R-6.5 L7. F100.", "G01 Z-30."}, &alarms);
  EXPECT_TRUE(alarms.empty());
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_NE(recs[0].find(" R65000"), std::string::npos) << recs[0];
  EXPECT_EQ(recs[2], "(0,1,132000,-300000)");
  // Without the chamfer the same arc keeps its negative R.
  recs = records_with_r({"G00 X13.2 Z-3.7", "G02 X13.2 Z-16.3 R-6.5 F100.", "G01 Z-30."}, &alarms);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_NE(recs[0].find(" R-65000"), std::string::npos) << recs[0];
  // Between two arcs: a chamfer and a rounding.
  for (const char* corner : {"L1.", "D1."}) {
    recs = records_with_r({"G00 X20. Z0", std::string("G02 X40. Z-10. R10. ") + corner + " F100.", "G02 X60. Z-20. R10."},
                          &alarms);
    EXPECT_TRUE(alarms.empty()) << corner;
    ASSERT_EQ(recs.size(), 3u) << corner;
    EXPECT_EQ(recs[2], "(0,2,600000,-200000) R100000") << corner;
  }
}

}  // namespace
