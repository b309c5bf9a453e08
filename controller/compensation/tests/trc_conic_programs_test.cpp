// Parabolas under compensation through block preparation (start-up, cancel,
// the split at the vertex) and the conic branches of the interference check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_kernels.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/offsets.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/param.h"
#include "tests/support/nc_prep.h"

namespace {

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

// The records after the T and the positioning block.
std::vector<std::string> path(const NcPrep& prep) {
  std::vector<std::string> out;
  for (size_t n = 2; n < prep.records.size(); ++n) out.push_back(rec(prep.records[n]));
  return out;
}

void run(NcPrep& prep, const std::vector<std::string>& lines, i32 r = 8000) {
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, r, 0);
  prep.run_all(lines);
}

const std::vector<std::string> kParabola = {"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.",
                                            "G7.3 X20. Z-10. P5000 Q180000", "G40 G00 X30. Z2.",
                                            "M30"};

TEST(TrcConicPrograms, ParabolaFromItsVertexUnderG42) {
  NcPrep prep;
  run(prep, kParabola);
  EXPECT_TRUE(prep.alarms().empty()) << prep.text();
  const std::vector<std::string> want = {"(1,1,0,8000)", "(1,146,214310,-96422)",
                                         "(0,0,300000,20000)", "M30"};
  ASSERT_EQ(path(prep), want) << prep.text();
  const ExecRecord& par = prep.records[3];
  EXPECT_EQ(par.a, 0);
  EXPECT_EQ(par.b, 0);
  EXPECT_EQ(par.c, 270000);
  EXPECT_EQ(par.conic_a, 54980);
  EXPECT_EQ(par.conic_b, 0);
}

TEST(TrcConicPrograms, ProgramEndAfterAParabolaCancelsAtItsOffsetEnd) {
  NcPrep prep;
  std::vector<std::string> lines = kParabola;
  lines.erase(lines.begin() + 4);
  run(prep, lines);
  EXPECT_TRUE(prep.alarms().empty()) << prep.text();
  const std::vector<std::string> want = {"(1,1,0,8000)", "(1,146,214310,-96422)",
                                         "(0,0,200000,-100000)", "M30"};
  EXPECT_EQ(path(prep), want) << prep.text();
  EXPECT_EQ(g_trc_mode, 0);
}

// Both ends of each parabola record fit one parabola on the programmed axis
// line (vertex X0 Z0, axis -Z) with the record's parameter.
TEST(TrcConicPrograms, OffsetParabolaEndsFitOneParabolaOnTheAxis) {
  struct Variant {
    std::vector<std::string> lines;
  } variants[] = {
      {kParabola},
      {{"T0101", "G98 G00 X0 Z2.", "G41 G01 Z0 F200.", "G7.3 X20. Z-10. P5000 Q180000",
        "G40 G00 X30. Z2.", "M30"}},
      {{"T0101", "G98 G00 X4. Z2.", "G42 G01 Z-0.4 F200.", "G7.3 X20. Z-10. P5000 Q180000",
        "G40 G00 X30. Z2.", "M30"}},
      {{"T0101", "G98 G00 X4. Z2.", "G41 G01 Z-0.4 F200.", "G7.3 X20. Z-10. P5000 Q180000",
        "G40 G00 X30. Z2.", "M30"}},
      {{"T0101", "G98 G00 X8. Z2.", "G42 G01 Z-0.8 F200.", "G7.3 X16. Z-3.2 P10000 Q180000",
        "G40 G00 X30. Z2.", "M30"}},
  };
  int checked = 0;
  for (const Variant& v : variants) {
    NcPrep prep;
    run(prep, v.lines);
    ASSERT_TRUE(prep.alarms().empty()) << prep.text();
    for (size_t n = 1; n < prep.records.size(); ++n) {
      const ExecRecord& r = prep.records[n];
      if (r.letter != 'G' || (r.code != 144 && r.code != 146)) continue;
      const AxisWords a = words_of(prep.records[n - 1]);
      const AxisWords b = words_of(r);
      ASSERT_EQ(r.c, 270000);
      const double p = r.conic_a;
      ASSERT_GT(p, 0.0);
      // Axis -Z through the origin: u = -Z, v = X (radius).
      const double shift_a = -a.machine.z - std::pow(a.machine.x / 2.0, 2) / (2 * p);
      const double shift_b = -b.machine.z - std::pow(b.machine.x / 2.0, 2) / (2 * p);
      EXPECT_NEAR(shift_a, shift_b, 1.0) << prep.text();
      ++checked;
    }
  }
  EXPECT_EQ(checked, 5);
}

TEST(TrcConicPrograms, SymmetricParabolaKeepsItsAxisAndMovesItsVertexByTheRadius) {
  // Vertex X60. Z-50. (radius 30 mm), axis +X, p = 9.8 mm, ends 10 mm either
  // side of the axis: nearer the vertex along the axis than p, so the block
  // is not cut at the vertex. The offset ends lie as far either side of the
  // axis as whole units tell; their squares differ by thousands of units^2,
  // never by 1e-5, and the general step found u0 = u_S and refused (251).
  // The copy keeps the axis line and moves the vertex by r: outward (-u) on
  // the convex side G42 of a 146, inward on G41.
  const double u = 100.0 / 19.6;  // mm along the axis at v = 10 mm
  char start[64], end[64];
  std::snprintf(start, sizeof start, "G01 X%.3f Z-60.", 2 * (30.0 + u));
  std::snprintf(end, sizeof end, "G7.3 X%.3f Z-40. P9800 Q270000", 2 * (30.0 + u));
  for (const char* side : {"G42", "G41"}) {
    NcPrep prep;
    run(prep, {"T0101", "G98 G00 X140. Z-70.", std::string(side) + " G01 X120. Z-65. F200.", start, end,
               "G01 X120. Z-35.", "G40 G00 X140. Z-30.", "M30"});
    ASSERT_EQ(prep.alarms(), Alarms{}) << side << "\n" << prep.text();
    int seen = 0;
    for (size_t n = 1; n < prep.records.size(); ++n) {
      const ExecRecord& r = prep.records[n];
      if (r.letter != 'G' || r.code != 146) continue;
      ++seen;
      const double p = r.conic_a;
      const double u0 = side[2] == '2' ? -8000.0 : 8000.0;
      for (const AxisWords& w : {words_of(prep.records[n - 1]), words_of(r)}) {
        // Own frame of the programmed vertex: u = X - 300000, v = Z + 500000.
        const double pu = w.machine.x / 2.0 - 300000.0, pv = w.machine.z + 500000.0;
        EXPECT_NEAR(pu - u0, pv * pv / (2.0 * p), 2.0) << side << " " << w.machine.x << "," << w.machine.z;
      }
    }
    EXPECT_EQ(seen, 1) << side << "\n" << prep.text();
  }
}

TEST(TrcConicPrograms, ParabolaThenLineUnderG42) {
  NcPrep prep;
  run(prep, {"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "G7.3 X20. Z-10. P5000 Q180000",
             "G01 Z-20.", "G40 G00 X30. Z2.", "M30"});
  EXPECT_TRUE(prep.alarms().empty()) << prep.text();
  // The outer corner: the offset copy's end, then the miter point.
  const std::vector<std::string> want = {"(1,1,0,8000)",          "(1,146,214310,-96422)",
                                         "(2,1,216000,-98111)",   "(1,1,216000,-200000)",
                                         "(0,0,300000,20000)",    "M30"};
  ASSERT_EQ(path(prep), want) << prep.text();
  EXPECT_EQ(prep.records[3].conic_a, 54980);
  EXPECT_EQ(prep.records[3].conic_b, 0);
}

TEST(TrcConicPrograms, SplitParabolaHalvesMeetOnTheAxis) {
  // The block crosses its vertex (X20. Z-10., radius 100000) and reaches
  // beyond p along the axis on both sides: it is cut at the vertex, and the
  // halves meet at the end of the first offset copy.
  for (const char* side : {"G42", "G41"}) {
    for (const char* last : {"G7.2 X36.2 Z-19. P5000 Q270000", "G7.2 U3.4 W-17. P5000 Q270000"}) {
      NcPrep prep;
      run(prep, {"T0101", "G98 G00 X32.8 Z2.", std::string(side) + " G01 Z-2. F200.", last,
                 "G40 G00 X50. Z2.", "M30"});
      ASSERT_TRUE(prep.alarms().empty()) << side << last << "\n" << prep.text();
      std::vector<size_t> pars;
      for (size_t n = 0; n < prep.records.size(); ++n)
        if (prep.records[n].letter == 'G' && prep.records[n].code == 144) pars.push_back(n);
      ASSERT_EQ(pars.size(), 2u) << prep.text();
      // One point between them: the second starts where the first ends.
      ASSERT_EQ(pars[1], pars[0] + 1) << prep.text();
      const ExecRecord& first = prep.records[pars[0]];
      const AxisWords j = words_of(first);
      // On the axis line through the vertex (100000, -100000).
      const double th = first.c / 1000.0 * M_PI / 180.0;
      const double across = -(j.machine.x / 2.0 - 100000) * std::sin(th) +
                            (j.machine.z + 100000) * std::cos(th);
      EXPECT_LE(std::fabs(across), 1.0) << side << last << "\n" << prep.text();
      EXPECT_EQ(words_of(prep.records[pars[1]]).segment, 1) << prep.text();
    }
  }
}

// ------------------------------------------------------- interference check

struct Window {
  NcPrep prep;
  Window(u8 kind, TrcPoint a_diam, TrcPoint b_diam, i32 i, i32 k, i32 angle, i32 a_or_p, i32 b) {
    g_trc_mode = 2;
    g_trc_ring[0] = TrcElement{};
    g_trc_ring[1] = TrcElement{};
    g_trc_ring[0].kind = 1;
    g_trc_ring[0].end = a_diam;
    TrcElement& e = g_trc_ring[1];
    e.kind = kind;
    e.end = b_diam;
    e.i = i;
    e.k = k;
    e.r_or_angle = angle;
    e.a_or_p = a_or_p;
    e.b = b;
    g_trc_window[2] = &g_trc_ring[0];
    g_trc_window[3] = &g_trc_ring[1];
  }
  ~Window() { g_trc_mode = 0; }
};

TrcResult one(double x, double z, i32 offset_radius = 0) {
  TrcResult r{};
  r.code = 1;
  r.pts[0].x = static_cast<i32>(std::lround(x));
  r.pts[0].z = static_cast<i32>(std::lround(z));
  r.offset_radius = offset_radius;
  return r;
}

TEST(TrcConicInterference, OffsetEllipseSpanningMoreThanAHalfTurn) {
  const double deg = 0.017453293;
  struct Row {
    u8 kind;
    double span;  // degrees from P to Q in the travel sense
    u32 want;
  } rows[] = {{124, 181.0, 260}, {124, 179.0, 1}, {126, 181.0, 260}, {126, 179.0, 1}};
  for (const Row& row : rows) {
    // Centre at the origin; 126 turns the other way.
    const double sg = row.kind == 124 ? 1.0 : -1.0;
    const double t = row.span * deg * sg;
    Window w(row.kind, TrcPoint{20000, 0, 0, 0},
             TrcPoint{static_cast<i32>(2 * std::lround(10000 * std::cos(t))),
                      static_cast<i32>(std::lround(10000 * std::sin(t))), 0, 0},
             -10000, 0, 0, 20000, 10000);
    TrcResult prev = one(10800, 0);
    TrcResult next = one(10800 * std::cos(t), 10800 * std::sin(t));
    EXPECT_EQ(trc_check_interference(&prev, &next), row.want) << row.kind << " " << row.span;
  }
}

TEST(TrcConicInterference, EllipseTurnTestNeedsAGradient) {
  // 126 about the origin from (10000, 0) to (0, -10000). An offset point at
  // the centre has no angle (400, so 360 - 400 passes the pre-test) and, as
  // the offset runs backwards, no gradient for the turn test: 251.
  Window w(126, TrcPoint{20000, 0, 0, 0}, TrcPoint{0, -10000, 0, 0}, -10000, 0, 0, 10000, 10000);
  TrcResult prev = one(0, 0);
  TrcResult next = one(5000, 5000);
  EXPECT_EQ(trc_check_interference(&prev, &next), 251u);
  // The same for 124 is refused by its pre-test.
  g_trc_ring[1].kind = 124;
  EXPECT_EQ(trc_check_interference(&prev, &next), 260u);
}

TEST(TrcConicInterference, OffsetParabolaAcrossItsAxis) {
  // 146 on axis 0 through the origin, p = 5000: P and Q at v = -+10000.
  struct Row {
    u8 kind;
    double pz, qz;
    i32 p;
    u32 want;
  } rows[] = {
      {146, -10000, 10000, 5000, 1},
      {146, 10000, -10000, 5000, 260},  // the offset runs back across the axis
      {144, 10000, -10000, 5000, 1},
      {144, -10000, 10000, 5000, 260},
      {146, -10000, 10000, 0, 260},  // an offset copy without parameter
  };
  for (const Row& row : rows) {
    Window w(row.kind, TrcPoint{2 * 10000, static_cast<i32>(row.pz), 0, 0},
             TrcPoint{2 * 10000, static_cast<i32>(row.qz), 0, 0}, -10000,
             -static_cast<i32>(row.pz), 0, 5000, 0);
    TrcResult prev = one(10000, row.pz);
    TrcResult next = one(10000, row.qz, row.p);
    EXPECT_EQ(trc_check_interference(&prev, &next), row.want) << row.kind << " " << row.pz;
  }
  // No parabola with that parameter through P and Q on that axis.
  Window w(146, TrcPoint{2 * 10000, -10000, 0, 0}, TrcPoint{2 * 10000, 10000, 0, 0}, -10000, 10000,
           0, 5000, 0);
  TrcResult prev = one(1000, 0);
  TrcResult next = one(5000, 0, 5000);
  EXPECT_EQ(trc_check_interference(&prev, &next), 260u);
}

}  // namespace

namespace {

TEST(TrcConicPrograms, CancelCornerRefusedByTheCheckRaisesOnceAndQueuesNothing) {
  // The parabola's offset copy runs backwards between its corners: the
  // check at the cancel refuses the corner after it.
  NcPrep prep;
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
  // As a run would, preparation stops at the alarm.
  for (const char* l : {"T0101", "G98 G00 X232.726 Z2.", "G41 G01 X192.726 Z-107.285 F200.",
                        "G01 X140.000 Z-100.000", "G6.2 X211.652 Z-72.334 A37.411 B17.206 Q133000",
                        "G7.2 X160.720 Z-76.814 P6166 Q140000", "G01 X177.826 Z-72.024",
                        "G40 G00 X217.826 Z5.", "M30"})
    if (prep.alarms().empty()) prep.run(l);
  // Raised once, on the G40 block (line 8); neither the line before it nor
  // the cancel move is queued.
  EXPECT_EQ(prep.alarms(), (Alarms{{260, 9}})) << prep.text();
  for (const ExecRecord& r : prep.records) EXPECT_LT(r.line, 7) << prep.text();
}

}  // namespace

TEST(TrcConicPrograms, SideChangeFromAParabolaToALineAlongItsAxis) {
  NcPrep prep;
  run(prep, {"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "G7.3 X20. Z-10. P5000 Q180000",
             "G41 G01 Z-20."});
  // The change is done: G41 runs, the G42 entry no longer waits.
  EXPECT_EQ(g_trc_mode, 1);
  EXPECT_EQ(g_trc_state[1], 2);
  EXPECT_EQ(g_trc_state[2], 0);
  prep.run_all({"G40 G00 X30. Z2.", "M30"});
  EXPECT_TRUE(prep.alarms().empty()) << prep.text();
  // The old-side copy meets the new-side line, parallel to its axis, once.
  ASSERT_GE(prep.records.size(), 4u) << prep.text();
  EXPECT_EQ(rec(prep.records[3]), "(1,146,184000,-68973)") << prep.text();
  EXPECT_EQ(prep.records[3].conic_a, 54980);
  EXPECT_EQ(prep.records[3].conic_b, 0);
}
