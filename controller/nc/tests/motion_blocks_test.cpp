// The motion block handlers: arcs from R, from I/K and through a point, the
// full circle, ellipses and parabolas, the dwell time, and the element held
// for a programmed chamfer or rounding.
#include "controller/nc/motion_blocks.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_geom.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/run_task.h"
#include "controller/runtime/param.h"
#include "tests/support/nc_prep.h"

namespace {

using Alarms = std::vector<std::pair<u32, u32>>;

struct ArcCase {
  const char* start;  // the block that places the tool
  const char* text;
  u32 alarm;          // 0 none
  u16 code;           // of the one record queued; 0 when nothing is queued
  i32 a, b, c;        // I, K (or angle), R
};

TEST(MotionBlocks, ArcsAndConicsAsQueued) {
  const ArcCase cases[] = {
      {"G00 X20. Z0.", "G02 X40. Z-10. R10.", 0, 2, 100000, 0, 100000},
      {"G00 X20. Z0.", "G02 X40. Z-10. R-10.", 0, 2, 0, -100000, -100000},
      // Chord 21 units longer than the diameter: no centre; 20: the midpoint.
      {"G00 X0. Z0.", "G02 Z-20.0021 R10.", 18, 0, 0, 0, 0},
      {"G00 X0. Z0.", "G02 Z-20.002 R10.", 0, 2, 0, -100010, 100000},
      {"G00 X0. Z0.", "G03 Z-20. I0 K-10.", 0, 3, 0, -100000, 100000},
      {"G00 X0. Z0.", "G03 Z-20. I1. K-9.", 18, 0, 0, 0, 0},  // radii disagree
      // End on the start: a full circle from I/K, nothing from R or neither.
      {"G00 X20. Z0.", "G02 X20. Z0. I10.", 0, 2, 100000, 0, 100000},
      {"G00 X20. Z0.", "G02 X20. Z0. R10.", 0, 0, 0, 0, 0},
      {"G00 X20. Z0.", "G02 X20. Z0.", 0, 0, 0, 0, 0},
      // Through a point: the direction from the turn, the centre of the circle.
      {"G00 X0. Z0.", "G05 Z-20. I10. K-10.", 0, 8, 0, -100000, 100000},
      {"G00 X0. Z0.", "G05 Z-20. I-10. K-10.", 0, 7, 0, -100000, 100000},
      {"G00 X0. Z0.", "G05 Z-20. K-10.", 18, 0, 0, 0, 0},  // the point on the chord
      {"G00 X0. Z0.", "G05 Z-20.", 18, 0, 0, 0, 0},
      // Ellipses: equal semi-axes make an arc; the angle is |Q rem 180000|.
      {"G00 X20. Z0.", "G6.2 X20. Z-10. A10. B10.", 0, 2, -1, -50000, 100000},
      {"G00 X20. Z0.", "G6.2 X20. Z-10. A20. B10. Q-30000", 0, 124, -1, -1, 30000},
      {"G00 X20. Z0.", "G6.2 X20. Z-10. A10. B20. Q30000", 0, 124, -1, -1, 30000},
      {"G00 X20. Z0.", "G6.3 X20. Z-10. A20. B10. Q190000", 0, 126, -1, -1, 10000},
      {"G00 X20. Z0.", "G6.2 X20. Z-10. A20.", 18, 0, 0, 0, 0},
      {"G00 X20. Z0.", "G6.2 X20. Z-50. A20. B10.", 18, 0, 0, 0, 0},  // chord > 2a
      // Parabolas: vertex offsets from the start, the axis angle.
      {"G00 X20. Z-5.", "G7.2 X40. Z10. P10000", 0, 144, -100000, -50000, 90000},
      {"G00 X20. Z-5.", "G7.3 X40. Z10. P10000", 0, 146, 200000, 200000, 270000},
      {"G00 X20. Z-5.", "G7.2 X40. Z10. P0", 18, 0, 0, 0, 0},
      {"G00 X20. Z-5.", "G7.2 X40. Z10.", 18, 0, 0, 0, 0},
  };
  for (const ArcCase& c : cases) {
    SCOPED_TRACE(c.text);
    NcPrep prep;
    prep.run(c.start);
    prep.clear();
    prep.next_line = 9;
    prep.run(c.text);
    SCOPED_TRACE(prep.text());
    if (c.alarm != 0)
      EXPECT_EQ(prep.alarms(), (Alarms{{c.alarm, 10}}));
    else
      EXPECT_TRUE(prep.alarms().empty());
    if (c.code == 0) {
      EXPECT_TRUE(prep.records.empty());
      continue;
    }
    ASSERT_EQ(prep.records.size(), 1u);
    const ExecRecord& r = prep.records[0];
    EXPECT_EQ(r.letter, 'G');
    EXPECT_EQ(r.code, c.code);
    if (c.a != -1) {
      EXPECT_EQ(r.a, c.a);
    }
    if (c.b != -1) {
      EXPECT_EQ(r.b, c.b);
    }
    EXPECT_EQ(r.c, c.c);
  }
}

TEST(MotionBlocks, EllipseCentreLiesOnTheEllipseThroughBothPoints) {
  NcPrep prep;
  prep.run("G00 X20. Z0.");
  prep.clear();
  prep.run("G6.2 X20. Z-10. A20. B10. Q30000");
  ASSERT_EQ(prep.records.size(), 1u);
  const ExecRecord& r = prep.records[0];
  EXPECT_EQ(r.conic_a, 200000);
  EXPECT_EQ(r.conic_b, 100000);
  // Both ends satisfy the ellipse equation about the centre start + (I, K).
  const double cx = 100000.0 + r.a;
  const double cz = 0.0 + r.b;
  const double t = 30.0 * 0.017453293;
  auto on = [&](double x, double z) {
    const double dx = x - cx;
    const double dz = z - cz;
    const double u = -dx * std::sin(t) + dz * std::cos(t);  // along a
    const double v = dx * std::cos(t) + dz * std::sin(t);   // along b
    return u * u / (200000.0 * 200000.0) + v * v / (100000.0 * 100000.0);
  };
  EXPECT_NEAR(on(100000, 0), 1.0, 1e-4);
  EXPECT_NEAR(on(100000, -100000), 1.0, 1e-4);
}

TEST(MotionBlocks, ConicHelperCases) {
  // Axis along +Z through (100000, -50000) and (200000, 100000), p = 100000.
  TrcPoint s{200000, -50000, 0, 0};
  TrcPoint e{400000, 100000, 0, 0};
  i32 vx = 7, vz = 7;
  ASSERT_EQ(nc_conic_helper(&s, &e, &vx, &vz, 100000, 90000), 1);
  EXPECT_EQ(vx, 0);
  EXPECT_EQ(vz, -100000);
  // The same parabola with its axis along +X (angle 0): points swapped in X and Z.
  TrcPoint s0{-100000, 100000, 0, 0};
  TrcPoint e0{200000, 200000, 0, 0};
  ASSERT_EQ(nc_conic_helper(&s0, &e0, &vx, &vz, 100000, 0), 1);
  EXPECT_EQ(vx, -100000);
  EXPECT_EQ(vz, 0);
  // Equal X on the Z axis, a chord along the axis, p = 0: no vertex.
  vx = vz = 7;
  TrcPoint same_x{200000, 0, 0, 0};
  TrcPoint same_x2{200000, 50000, 0, 0};
  EXPECT_EQ(nc_conic_helper(&same_x, &same_x2, &vx, &vz, 100000, 90000), 0);
  TrcPoint along0{0, 0, 0, 0};
  TrcPoint along1{200000, 0, 0, 0};
  EXPECT_EQ(nc_conic_helper(&along0, &along1, &vx, &vz, 100000, 0), 0);
  EXPECT_EQ(nc_conic_helper(&s, &e, &vx, &vz, 0, 90000), 0);
  EXPECT_EQ(vx, 7);
  EXPECT_EQ(vz, 7);
}

TEST(MotionBlocks, DwellTimes) {
  struct Case {
    const char* text;
    u32 x_doubled;
    i32 ms;
  };
  const Case cases[] = {
      {"G04 P2500", 0, 2500},      {"G04 X2.5", 0, 2500},          {"G04 X2.5", 1, 2500},
      {"G04 U2.5", 0, 2500},       {"G04 P-5", 0, 0},               {"G04 X-1.", 0, 0},
      {"G04 P200000000", 0, 99999999}, {"G04", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NcPrep prep;
    par_put_bit(0, 2, c.x_doubled);
    prep.run(c.text);
    ASSERT_EQ(prep.records.size(), 1u);
    EXPECT_EQ(prep.records[0].letter, 'G');
    EXPECT_EQ(prep.records[0].code, 4);
    EXPECT_EQ(prep.records[0].arg, c.ms);
  }
}

TEST(MotionBlocks, HeldLineGoesOnToItsEndBeforeADwell) {
  NcPrep prep;
  prep.run("G00 X0. Z0.");
  prep.clear();
  prep.next_line = 4;
  prep.run("M08 G01 X20. Z-10. F0.2 L1.");
  ASSERT_EQ(prep.records.size(), 1u);  // the M only
  EXPECT_EQ(g_held_block.kind, 1);
  EXPECT_EQ(g_held_index, 2);
  prep.run("G04 P100");
  ASSERT_EQ(prep.records.size(), 3u);
  const ExecRecord& line = prep.records[1];
  EXPECT_EQ(line.code, 1);
  EXPECT_EQ(line.line, 4);
  EXPECT_EQ(line.words[0], 200000);
  EXPECT_EQ(line.words[1], -100000);
  EXPECT_EQ(line.index_in_block, 2);  // numbered within its own block
  const ExecRecord& dwell = prep.records[2];
  EXPECT_EQ(dwell.code, 4);
  EXPECT_EQ(dwell.line, 5);
  EXPECT_EQ(dwell.index_in_block, 1);
  EXPECT_EQ(g_held_block.kind, 0);
  EXPECT_TRUE(prep.alarms().empty());
}

TEST(MotionBlocks, WhatHoldsAnElement) {
  struct Case {
    const char* text;
    u8 kind;
  };
  const Case cases[] = {
      {"G01 X20. Z-10. L1.", 1},     {"G01 X20. Z-10. D1.", 2},
      {"G01 X20. Z-10. L1. D1.", 1}, {"G01 X20. Z-10. L0.0005", 0},
      {"G01 X20. Z-10. L-1.", 0},    {"G02 X20. Z-10. R10. D1.", 2},
      {"G00 X20. Z-10. L1000.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NcPrep prep;
    prep.run("G00 X0. Z0. F0.2");
    prep.clear();
    prep.run(c.text);
    EXPECT_EQ(g_held_block.kind, c.kind);
    EXPECT_EQ(prep.records.size(), c.kind == 0 ? 1u : 0u);
  }
}

TEST(MotionBlocks, HeldElementAndTheNextBlock) {
  {
    // The corner computation refuses (a chamfer longer than the line): the
    // alarm names the held block and the element stays held.
    NcPrep prep;
    prep.run("G01 Z-1. F0.2 L2.");
    prep.run("G01 X40. Z-1.");
    EXPECT_EQ(prep.alarms(), (Alarms{{281, 2}}));
    EXPECT_TRUE(prep.records.empty());
    EXPECT_EQ(g_held_block.kind, 1);
  }
  {
    // A rounding inside both arcs, as large as they are.
    NcPrep prep;
    prep.run("G02 X20. Z-10. R10. F0.2 D10.");
    prep.run("G02 X0 Z0 R10.");
    EXPECT_EQ(prep.alarms(), (Alarms{{288, 2}}));
    EXPECT_TRUE(prep.records.empty());
  }
  {
    // M30 while an element is held.
    NcPrep prep;
    prep.run("G01 X20. Z-10. F0.2 L1.");
    prep.run("M30");
    EXPECT_EQ(prep.alarms(), (Alarms{{289, 2}}));
    EXPECT_TRUE(prep.records.empty());
    EXPECT_EQ(g_prog_end_queued, 0u);
  }
  {
    // A conic after a held element: the element goes on first, unchanged.
    NcPrep prep;
    prep.run("G01 X20. Z0. F0.2 L1.");
    prep.run("G6.2 X20. Z-10. A20. B10.");
    ASSERT_EQ(prep.records.size(), 2u);
    EXPECT_EQ(prep.records[0].code, 1);
    EXPECT_EQ(prep.records[0].line, 1);
    EXPECT_EQ(prep.records[1].code, 124);
  }
  {
    // A Y move after a held element.
    NcPrep prep;
    g_word_params[46] = 3;
    prep.run("G01 X20. Z0. F0.2 L1.");
    prep.run("G01 Y5.");
    ASSERT_EQ(prep.records.size(), 2u);
    EXPECT_EQ(prep.records[0].line, 1);
    EXPECT_EQ(prep.records[1].words[2], 50000);
    prep.run("G01 X1. Y1.");
    prep.run("G00 Y1. L1.");
    EXPECT_EQ(prep.alarms(), (Alarms{{81, 4}, {132, 5}}));
  }
}

TEST(MotionBlocks, FeedIsLimitedAndRestoredOffsetsAreTaken) {
  NcPrep prep;
  g_offset_state_saved.applied[0] = 2000;
  g_offset_restore_pending = 1;
  prep.run("G01 X10. F9000.");
  ASSERT_EQ(prep.records.size(), 1u);
  EXPECT_EQ(prep.records[0].arg, 80000000);
  EXPECT_EQ(prep.records[0].words[0], 102000);
  EXPECT_EQ(g_offset_restore_pending, 0u);
}

}  // namespace
