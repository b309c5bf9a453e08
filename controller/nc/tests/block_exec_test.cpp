// The block executor: the order of a block's records, modal motion and
// cycle state, the alarms of the walk, feeds and feed modes, M functions and
// calls, and the T word under compensation.
#include "controller/nc/block_exec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/motion/motion.h"
#include "controller/nc/cycles.h"
#include "controller/nc/decoder.h"
#include "controller/nc/executors.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/nc_prep.h"

namespace {

using Alarms = std::vector<std::pair<u32, u32>>;

std::string letters(const std::vector<ExecRecord>& rs) {
  std::string out;
  for (const ExecRecord& r : rs) {
    if (!out.empty()) out += ' ';
    out += static_cast<char>(r.letter);
    out += std::to_string(r.code);
  }
  return out;
}

u8 state_byte(const ExecRecord& r, int axis) {
  u8 s[4];
  std::memcpy(s, &r.words[8], 4);
  return s[axis];
}

TEST(BlockExec, WordsQueueInBlockOrderWithTheToolOffset) {
  for (u32 axis_flags : {0u, 1u}) {
    for (bool offset : {false, true}) {
      NcPrep prep;
      par_put_bit(2, 4, axis_flags);
      if (offset) par_set_tool_offset_row(1, 10000, 5000, 0, 0, 0);
      prep.run("M03 S500 T0101 G00 X10 Z5");
      SCOPED_TRACE(prep.text());
      EXPECT_TRUE(prep.alarms().empty());
      ASSERT_EQ(letters(prep.records), "M3 S500 T101 G0");
      const ExecRecord& t = prep.records[2];
      EXPECT_EQ(t.arg, static_cast<i32>(axis_flags));
      EXPECT_EQ(t.a, static_cast<i32>(axis_flags));
      EXPECT_EQ(t.b, static_cast<i32>(axis_flags));
      EXPECT_EQ(t.c, 0);
      const ExecRecord& g = prep.records[3];
      const i32 x = offset ? 110000 : 100000;
      const i32 z = offset ? 55000 : 50000;
      EXPECT_EQ(g.words[0], x);
      EXPECT_EQ(g.words[1], z);
      EXPECT_EQ(g.words[4], x);
      EXPECT_EQ(g.words[5], z);
      EXPECT_EQ(state_byte(g, 0), 1);
      EXPECT_EQ(state_byte(g, 1), 1);
      EXPECT_EQ(state_byte(g, 2), 2);
    }
  }
}

void set_cycle_state() {
  g_cyc_modal_du = 1;
  g_cyc_modal_dw = 2;
  g_cyc_modal_r = 3;
  g_cyc_modal_state[0] = g_cyc_modal_state[1] = 1;
  g_g92_runout = g_g92_runout_len = g_g92_du = g_g92_dw = g_g92_taper = 4;
  g_g92_lead = g_g92_repeat = g_g92_runout_given = 5;
  g_g92_state[0] = g_g92_state[1] = 0;
  g_thread_lead = 6;
  g_thread_runout = 7;
  g_thread_runout_len = 8;
}

TEST(BlockExec, MotionBlocksClearTheModalCycleStateAndDwellsKeepIt) {
  NcPrep prep;
  set_cycle_state();
  prep.run("G04 P100");
  EXPECT_EQ(g_cyc_modal_du + g_cyc_modal_dw + g_cyc_modal_r, 6);
  EXPECT_EQ(g_g92_state[0], 0);
  EXPECT_EQ(g_thread_runout_len, 8u);

  prep.run("G01 X10");
  EXPECT_EQ(g_cyc_modal_du | g_cyc_modal_dw | g_cyc_modal_r, 0);
  EXPECT_EQ(g_cyc_modal_state[0], 2);
  EXPECT_EQ(g_cyc_modal_state[1], 2);
  EXPECT_EQ(g_g92_runout | g_g92_runout_len | g_g92_du | g_g92_dw | g_g92_taper, 0);
  EXPECT_EQ(g_g92_lead | g_g92_repeat | g_g92_runout_given, 0u);
  EXPECT_EQ(g_g92_state[0], 2);
  EXPECT_EQ(g_g92_state[1], 2);
  EXPECT_EQ(g_thread_lead | g_thread_runout_len, 0u);
  EXPECT_EQ(g_thread_runout, 0);
}

TEST(BlockExec, AxisWordsTakeTheModalMotionCode) {
  NcPrep prep;
  prep.run("X20");  // no code since start: G00
  prep.run("G01 X10 Z0 F100");
  prep.run("X20");
  ASSERT_EQ(letters(prep.records), "G0 G1 G1");
  EXPECT_EQ(prep.records[2].words[0], 200000);
  EXPECT_EQ(prep.records[2].arg, 1000000);
  EXPECT_EQ(g_modal_motion_g, 1);

  prep.clear();
  g_modal_motion_g = 255;
  prep.next_line = 7;
  prep.run("X30");
  EXPECT_TRUE(prep.records.empty());
  EXPECT_EQ(prep.alarms(), (Alarms{{9, 8}}));
}

TEST(BlockExec, AnEmptyBlockRepeatsTheModalSingleCycleOnlyInAuto) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  g_modal_motion_g = 90;
  prep.run("F0.3");  // G90 repeated: its four legs are queued
  EXPECT_EQ(g_cur_block->g_motion, 90);
  EXPECT_TRUE(prep.alarms().empty());
  EXPECT_EQ(letters(prep.records), "G90 G218 G218 G90");

  prep.mode(MODE_MDI);
  prep.clear();
  prep.run("F0.3");
  EXPECT_EQ(g_cur_block->g_motion, 255);
  EXPECT_TRUE(prep.alarms().empty());
  EXPECT_EQ(g_modal_feed, 3000u);
}

struct AlarmCase {
  const char* text;
  u32 no04;      // bit parameter 0 bit 4
  u8 op_mode;
  u32 alarm;
  const char* queued;
};

TEST(BlockExec, AlarmsOfTheWalk) {
  const AlarmCase cases[] = {
      {"M08 G04 P1000 G01 X5", 1, MODE_MDI, 14, "M8"},
      {"S100", 0, MODE_MDI, 13, ""},
      {"G96 S100", 0, MODE_MDI, 13, ""},
      {"G96 S50", 0, MODE_MDI, 8, "S50"},
      {"G70 P10 Q20", 1, MODE_MDI, 65, ""},
      {"G70 P10 Q20", 1, MODE_AUTO, 36, ""},  // no N10 in the program
      {"G30 P5 U0", 1, MODE_MDI, 5, ""},  // points 2-4 only
      {"M98 P10", 1, MODE_MDI, 98, ""},  // calls only in automatic operation
      {"M99", 1, MODE_MDI, 98, ""},
  };
  for (const AlarmCase& c : cases) {
    SCOPED_TRACE(c.text);
    NcPrep prep;
    prep.mode(c.op_mode);
    par_put_bit(0, 4, c.no04);
    prep.next_line = 4;
    prep.run(c.text);
    EXPECT_EQ(prep.alarms(), (Alarms{{c.alarm, 5}}));
    EXPECT_EQ(letters(prep.records), c.queued);
  }
}

TEST(BlockExec, ToolLifeGroupsGoThroughTheSelection) {
  NcPrep prep;
  par_put_bit(1, 0, 1);
  prep.run("T0199 G00 X10");
  EXPECT_EQ(prep.alarms(), (Alarms{{26, 2}}));
  EXPECT_TRUE(prep.records.empty());
}

TEST(BlockExec, FeedModesConvertTheModalFeed) {
  NcPrep prep;
  prep.run("G01 W-1. F9000");
  ASSERT_EQ(prep.records.size(), 1u);
  EXPECT_EQ(prep.records[0].arg, 80000000);  // word parameter 12 = 8000 mm/min
  EXPECT_EQ(prep.records[0].feed_per_min, 1u);

  prep.run("G99 F0.2");
  EXPECT_EQ(g_modal_feed, 2000u);
  EXPECT_EQ(g_feed_per_min, 0u);
  prep.run("G98");
  EXPECT_EQ(g_modal_feed, 20000000u);
  prep.run("G99");
  EXPECT_EQ(g_modal_feed, 2000u);
  prep.run("G99 F43.");
  prep.run("G98");
  EXPECT_EQ(g_modal_feed, 80000000u);  // the limit, not the 32-bit wrap
  EXPECT_TRUE(prep.alarms().empty());
}

TEST(BlockExec, FeedModeReachesTheExecutorAtOnceOnlyOutsideAuto) {
  NcPrep prep;
  EXPECT_EQ(g_feed_per_minute, 1);
  prep.run("G99");
  EXPECT_EQ(g_feed_per_minute, 0);
  prep.run("G98");
  EXPECT_EQ(g_feed_per_minute, 1);
  // The F the status block shows moves with the mode, in its unit.
  prep.run("G99 F0.2");
  EXPECT_EQ(g_exec_feed, 2000u);
  prep.run("G98");
  EXPECT_EQ(g_exec_feed, 20000000u);

  prep.mode(MODE_AUTO);
  prep.run("G99");
  EXPECT_EQ(g_feed_per_minute, 1);
  EXPECT_EQ(g_feed_per_min, 0u);
  EXPECT_EQ(g_exec_feed, 20000000u) << "the executor's until a cut of the new mode runs";
  g_feed_per_minute = 0;
  prep.run("G98");
  EXPECT_EQ(g_feed_per_minute, 0);
  EXPECT_EQ(g_feed_per_min, 1u);
}

TEST(BlockExec, InchAndMetricOnlyThroughTheGuardedParameterWrite) {
  NcPrep prep;
  prep.run("G20");
  EXPECT_EQ(g_bit_param_bits[0][0], 0u);
  EXPECT_EQ(g_unit_scale, 10000u);
  EXPECT_TRUE(prep.alarms().empty());

  plc_set_bit(g_plc_g, 46, 3, true);
  prep.run("G20");
  EXPECT_EQ(g_bit_param_bits[0][0], 1u);
  EXPECT_EQ(g_unit_scale, 100000u);
  prep.run("G21");
  EXPECT_EQ(g_unit_scale, 10000u);
  EXPECT_TRUE(prep.alarms().empty());
}

TEST(BlockExec, SurfaceSpeedAndModalCallEnd) {
  NcPrep prep;
  prep.run("G96 S200");
  ASSERT_EQ(letters(prep.records), "G96");
  EXPECT_EQ(prep.records[0].arg, 200);
  EXPECT_EQ(g_css_on, 1u);
  prep.run("S150 G01 U1. F0.1");
  ASSERT_EQ(letters(prep.records), "G96 S150 G1");
  EXPECT_EQ(g_css_speed, 150);
  EXPECT_EQ(prep.records[2].css_speed, 150);
  prep.run("G97 S800");
  EXPECT_EQ(prep.records.back().arg, 800);
  EXPECT_EQ(g_css_on, 0u);

  prep.run("G67");
  EXPECT_EQ(letters(prep.records).substr(letters(prep.records).size() - 3), "G67");
  EXPECT_EQ(g_mac_stmt_pending, 1u);
}

TEST(BlockExec, MFunctionsBeforeAndAfterMotion) {
  NcPrep prep;
  prep.run("M08 G01 U1. F0.1");
  EXPECT_EQ(letters(prep.records), "M8 G1");
  prep.clear();
  prep.run("M00 G00 U1.");
  EXPECT_EQ(letters(prep.records), "G0 M0");
  prep.clear();
  prep.run("G01 U1. M30");
  EXPECT_EQ(letters(prep.records), "G1 M30");
  EXPECT_EQ(g_prog_end_queued, 1u);
}

TEST(BlockExec, ProgramEndCancelsCompensationFirst) {
  NcPrep prep;
  prep.run("G00 X20. Z2.");
  prep.run("G42 G01 Z0. F200.");
  prep.run("X40.");
  prep.clear();
  prep.run("M30");
  // The zero-length cancel line releases the last element at its offset
  // end, then the end is queued.
  EXPECT_TRUE(prep.alarms().empty());
  EXPECT_EQ(g_trc_mode, 0);
  EXPECT_EQ(g_trc_state[0], 0);
  EXPECT_EQ(g_offset_state.comp_mode, 0u);
  EXPECT_EQ(g_trc_window[4]->line, 3);  // the zero-length line carries the previous block's line
  EXPECT_EQ(g_trc_window[4]->end.x, 400000);
  EXPECT_EQ(letters(prep.records), "G1 G0 M30");
  EXPECT_EQ(g_prog_end_queued, 1u);
}

TEST(BlockExec, MFunctionsEndingTheProgramWaitForTheRunningCycle) {
  NcPrep prep;
  g_cyc_g71_active = 1;
  prep.run("M30");
  EXPECT_TRUE(prep.records.empty());
  EXPECT_EQ(g_mst_pending_m, 1u);
  EXPECT_EQ(g_mst_pending.letter, 'M');
  EXPECT_EQ(g_mst_pending.code, 30);
  EXPECT_EQ(g_prog_end_queued, 0u);
}

TEST(BlockExec, HighMCodesCallTheirProgramOneLevelDeeper) {
  NcPrep prep;
  prep.next_line = 6;
  prep.run("M9001");
  EXPECT_EQ(g_call_level, 1);
  EXPECT_STREQ(g_sub_stack[1], "O9001");
  EXPECT_EQ(g_sub_return_line[1], 7);  // the line after the block
  EXPECT_EQ(g_sub_repeat[1], 1);
  EXPECT_EQ(g_sub_call_pending, 1);
  EXPECT_TRUE(prep.alarms().empty());

  g_call_level = 4;
  g_sub_call_pending = 0;
  prep.run("M9002");
  EXPECT_EQ(g_call_level, 4);
  EXPECT_EQ(g_sub_call_pending, 0);
  EXPECT_EQ(prep.alarms(), (Alarms{{96, 8}}));
}

TEST(BlockExec, ToolWithoutMotionUnderCompensation) {
  {
    // Offset 0 cancels compensation; the T waits for the cancel corner.
    NcPrep prep;
    g_trc_mode = 1;
    g_trc_state[1] = 2;
    prep.run("T0100");
    EXPECT_EQ(g_trc_state[0], 1);
    EXPECT_EQ(g_mst_pending_t, 1u);
    EXPECT_EQ(g_mst_pending.code, 100);
    EXPECT_TRUE(prep.records.empty());
    EXPECT_TRUE(prep.alarms().empty());
  }
  {
    NcPrep prep;
    g_trc_mode = 1;
    g_trc_state[1] = 2;
    prep.run("T0101");
    EXPECT_EQ(prep.alarms(), (Alarms{{20, 2}}));
    EXPECT_EQ(g_mst_pending_t, 1u);
    EXPECT_TRUE(prep.records.empty());
  }
}

TEST(BlockExec, SkippedLinesAndG10WithoutLDoNothing) {
  NcPrep prep;
  g_block_skip_on = 1;
  prep.run("/G01 U1. M08");
  prep.run("G10 P1 X1.");
  EXPECT_TRUE(prep.records.empty());
  EXPECT_TRUE(prep.alarms().empty());
}

}  // namespace

namespace {

TEST(G50Block, SIsTheSpindleLimitOnlyWithTheAnalogueSpindle) {
  for (u32 analogue : {1u, 0u}) {
    NcPrep prep;
    par_put_bit(0, 4, analogue);
    prep.run("G50 X100. Z50. S2000");
    SCOPED_TRACE(prep.text());
    if (analogue) {
      ASSERT_EQ(letters(prep.records), "G50");
      EXPECT_EQ(prep.records[0].arg, 2000);
      EXPECT_TRUE(prep.alarms().empty());
    } else {
      ASSERT_FALSE(prep.records.empty());
      EXPECT_EQ(prep.records.back().code, 50);
      EXPECT_EQ(prep.records.back().arg, -1);
    }
    const ExecRecord& g = prep.records.back();
    EXPECT_EQ(g.words[0], 1000000);
    EXPECT_EQ(g.words[1], 500000);
    EXPECT_EQ(state_byte(g, 0), 1);
    EXPECT_EQ(state_byte(g, 2), 2);
    EXPECT_EQ(g_prog_pos[0], 1000000) << "the program position is the new one";
  }
}

TEST(G50Block, IncrementalWordsAndAnEmptyG50) {
  NcPrep prep;
  prep.run("G50 X10. Z5.");
  prep.run("G50 U2. W-1.");
  prep.run("G50");
  SCOPED_TRACE(prep.text());
  ASSERT_EQ(prep.records.size(), 3u);
  EXPECT_EQ(prep.records[1].words[0], 120000);
  EXPECT_EQ(prep.records[1].words[1], 40000);
  EXPECT_EQ(state_byte(prep.records[1], 0), 0);
  EXPECT_EQ(prep.records[2].words[0], 120000) << "no words: the program position as it stands";
  for (int a = 0; a < 3; ++a) EXPECT_EQ(state_byte(prep.records[2], a), 2);
}

}  // namespace

namespace {

TEST(G50Block, UnderCompensationTheHeldElementIsQueuedAndCompensationRestarts) {
  NcPrep prep;
  par_set_tool_offset_row(1, 10000, 5000, 0, 8000, 3);
  prep.run("T0101");
  prep.run("G42 G01 X20. Z0 F100");
  prep.run("Z-10.");
  prep.clear();
  prep.run("G50 X100. Z50.");
  SCOPED_TRACE(prep.text());
  EXPECT_TRUE(prep.alarms().empty());
  ASSERT_FALSE(prep.records.empty());
  const ExecRecord& g50 = prep.records.back();
  EXPECT_EQ(g50.code, 50);
  EXPECT_EQ(g50.words[0], 1000000);
  EXPECT_EQ(g_trc_mode, 2) << "compensation runs on";
  EXPECT_EQ(g_trc_state[2], 0) << "in the just-commanded state";
  bool held_queued = false;
  for (size_t n = 0; n + 1 < prep.records.size(); ++n) {
    if (prep.records[n].code == 1 && prep.records[n].index_in_block == 1) held_queued = true;
  }
  EXPECT_TRUE(held_queued) << "the held element ends before the coordinate setting";
  prep.clear();
  prep.run("G01 X90. Z40.");
  EXPECT_TRUE(prep.alarms().empty()) << prep.text();
}

// A curve held for its corner at a G50 runs compensated to its end (its
// centre and offset radius as at any corner), a cut at its feed goes on to
// the end point without the nose radius, where a held line ends, and
// compensation starts up again after the setting. Never an arc alarm.
TEST(G50Block, UnderCompensationAHeldCurveRunsToItsEndBeforeTheSetting) {
  struct Case {
    const char* curve;
    u16 code;  // its record
    i32 x, z;  // its programmed end, X a diameter
  };
  const Case cases[] = {
      {"G02 X30. Z-15. R5.", 2, 300000, -150000},
      {"G03 X30. Z-15. I0 K-5.", 3, 300000, -150000},
      {"G6.3 X22. Z-20. A10. B6.", 126, 220000, -200000},
      {"G7.3 X30. Z-20. P5000 Q180000", 146, 300000, -200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.curve);
    NcPrep prep;
    par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
    prep.run_all({"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X20.", "Z-10.", c.curve});
    prep.clear();
    prep.run("G50 X100. Z50.");
    SCOPED_TRACE(prep.text());
    EXPECT_TRUE(prep.alarms().empty());
    const std::vector<ExecRecord>& r = prep.records;
    ASSERT_GE(r.size(), 3u);
    const ExecRecord& g50 = r.back();
    const ExecRecord& cut = r[r.size() - 2];
    EXPECT_EQ(g50.code, 50);
    EXPECT_EQ(g50.index_in_block, 1) << "the setting is a block of its own";
    EXPECT_EQ(cut.code, 1);
    EXPECT_EQ(cut.arg, 2000000) << "at the curve's feed";
    EXPECT_EQ(cut.words[4], c.x);
    EXPECT_EQ(cut.words[5], c.z);
    bool curve_queued = false;
    for (const ExecRecord& rec : r) {
      if (rec.code != c.code) continue;
      curve_queued = true;
      EXPECT_TRUE(rec.a != 0 || rec.b != 0) << "its centre";
      EXPECT_TRUE(rec.c != 0 || rec.conic_a != 0) << "its offset radius, semi-axes or parameter";
    }
    EXPECT_TRUE(curve_queued);
    EXPECT_EQ(g_trc_mode, 2) << "compensation runs on";
    prep.clear();
    prep.run_all({"G01 X90.", "G40 G00 X120. Z60.", "M30"});
    EXPECT_TRUE(prep.alarms().empty()) << prep.text();
    ASSERT_FALSE(prep.records.empty());
    EXPECT_EQ(prep.records[0].code, 1);
    EXPECT_NE(prep.records[0].words[5], 500000) << "the cut after the setting is compensated";
  }
}

// The held start-up element leaves at the G50 to its end without the nose
// radius shift (none for tip 0), before the coordinate setting; compensation
// starts up again with the next move, and no move is queued twice.
TEST(G50Block, UnderCompensationTheHeldElementLeavesFirstAndEveryMoveOnce) {
  for (u8 tip : {0, 3}) {
    SCOPED_TRACE(tip);
    NcPrep prep;
    par_set_tool_offset_row(1, 0, 0, 0, 8000, tip);
    prep.run_all({"T0101", "G98", "G42 G01 X60. Z-20. F200."});
    ASSERT_EQ(prep.records.size(), 1u) << "the G01 is held";
    prep.clear();
    prep.run("G50 X60. Z-20.");
    SCOPED_TRACE(prep.text());
    ASSERT_EQ(prep.records.size(), 2u);
    const ExecRecord& held = prep.records[0];
    const ExecRecord& g50 = prep.records[1];
    EXPECT_EQ(held.code, 1);
    EXPECT_EQ(held.line, 3);
    EXPECT_EQ(held.index_in_block, 1);
    EXPECT_EQ(held.words[4], 600000) << "the programmed end";
    EXPECT_EQ(held.words[5], -200000);
    EXPECT_EQ(g50.code, 50);
    // The G50's machine point keeps the nose shift of tip 3: the held end was
    // moved by the difference.
    EXPECT_EQ(held.words[4] - g50.words[4], tip == 3 ? 16000 : 0);
    EXPECT_EQ(held.words[5] - g50.words[5], tip == 3 ? 8000 : 0);
    EXPECT_EQ(g_trc_mode, 2);
    EXPECT_EQ(g_trc_state[0], 0);
    EXPECT_EQ(g_trc_state[2], 0);

    prep.clear();
    prep.run("G01 Z-30.");
    EXPECT_TRUE(prep.records.empty()) << "held as the start-up element";
    prep.run("M30");
    ASSERT_EQ(prep.records.size(), 3u);
    EXPECT_EQ(prep.records[0].code, 1);
    EXPECT_EQ(prep.records[0].line, 5);
    EXPECT_EQ(prep.records[0].words[4], 616000 - (tip == 3 ? 16000 : 0)) << "compensated on G42";
    EXPECT_EQ(prep.records[1].code, 0) << "the cancel";
    EXPECT_EQ(prep.records[2].letter, 'M');
    EXPECT_TRUE(prep.alarms().empty());
  }
}

}  // namespace

namespace {

// G28/G30: the axis bits of the words given, the point's byte distance from
// F94, the intermediate move when the words leave the current point, and
// the hold of decoding until the return has run.
TEST(G28G30Block, RecordsOfTheReturn) {
  struct Case {
    const char* text;
    const char* queued;
    i32 bits;
    i32 index;
  };
  const Case cases[] = {
      {"G28 U0 W0", "G28", 3, 0},
      {"G28 U10.", "G0 G28", 1, 0},
      {"G28 W-5.", "G0 G28", 2, 0},
      {"G30 U0 W0", "G30", 3, 2},
      {"G30 P3 W0", "G30", 2, 4},
      {"G30 P4 X0 V0", "G30", 5, 6},
      {"G30 P2 V5.", "G0 G30", 4, 2},
      {"G30 P3", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NcPrep prep;
    g_word_params[46] = 3;  // a third axis for the V words
    prep.run(c.text);
    EXPECT_TRUE(prep.alarms().empty());
    ASSERT_EQ(letters(prep.records), c.queued);
    EXPECT_EQ(g_decode_hold_ref, prep.records.empty() ? 0u : 1u);
    if (prep.records.empty()) continue;
    const ExecRecord& r = prep.records.back();
    EXPECT_EQ(r.arg, c.bits);
    EXPECT_EQ(r.a, c.index);
    EXPECT_EQ(r.c, 0) << "no compensation side";
    EXPECT_EQ(r.index_in_block, 1) << "the return is a block of its own";
  }
}

TEST(G28G30Block, TheProgramPositionIsThePointsCoordinateWithAutomaticCoordinates) {
  NcPrep prep;
  prep.run("G50 X100. Z50.");
  g_word_params[35] = 1234;
  prep.run("G28 W0");
  EXPECT_EQ(g_prog_pos[0], 1000000) << "X is not returned";
  EXPECT_EQ(g_prog_pos[1], 12340);
  EXPECT_EQ(g_prog_pos[5], 12340);
}

// Under compensation the move to the intermediate point cancels it, and it
// starts again after the return, whose record carries the side.
TEST(G28G30Block, UnderCompensationTheIntermediateMoveIsTheCancel) {
  NcPrep prep;
  par_set_tool_offset_row(1, 10000, 5000, 0, 8000, 3);
  prep.run("T0101");
  prep.run("G42 G01 X20. Z0 F100");
  prep.run("Z-10.");
  prep.clear();
  prep.run("G28 U10.");
  SCOPED_TRACE(prep.text());
  EXPECT_TRUE(prep.alarms().empty());
  ASSERT_GE(prep.records.size(), 2u);
  const ExecRecord& r = prep.records.back();
  EXPECT_EQ(r.code, 28);
  EXPECT_EQ(r.c, 2);
  EXPECT_EQ(g_trc_mode, 2) << "compensation restarts";
  EXPECT_EQ(g_trc_state[2], 0) << "in the just-commanded state";
}

// The held element, the cancel and then the return: also when the
// intermediate point is where the program stands.
TEST(G28G30Block, UnderCompensationTheHeldElementLeavesBeforeTheReturn) {
  for (const char* ret : {"G28 U0 W0", "G28 U10. W5."}) {
    SCOPED_TRACE(ret);
    NcPrep prep;
    par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
    prep.run("T0101");
    prep.run("G00 X80. Z0");
    prep.run("G42 G01 X60. Z-20. F200.");
    prep.clear();
    prep.run(ret);
    SCOPED_TRACE(prep.text());
    EXPECT_TRUE(prep.alarms().empty());
    const std::vector<ExecRecord> r = prep.records;
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r.back().code, 28);
    EXPECT_EQ(r[r.size() - 2].code, 0) << "the cancel comes right before the return";
    EXPECT_EQ(r[0].code, 1) << "the held G01 leaves first";
    EXPECT_EQ(r[0].line, 3);
    prep.clear();
    prep.run("G00 X80. Z10.");
    EXPECT_TRUE(prep.records.empty()) << "held as the start-up element";
    EXPECT_EQ(g_trc_mode, 2);
    EXPECT_EQ(g_trc_state[0], 0);
  }
}

}  // namespace

namespace {

bool cutting_code(u16 code) { return code == 1 || code == 2 || code == 3 || code == 218 || code == 222; }

// After a return under compensation (or right after G41/G42) nothing is held
// for a corner: a G50 or a cycle's start then queues no move of the start
// point, and the controller never queues a cutting move at feed 0 (it would
// never end). A G40 or an offset of 0 before the return ends compensation for
// good; without one it starts again and the program's end cancels it.
TEST(G50Block, AfterAReturnUnderCompensationNoMoveAtFeed0AndTheProgramEnds) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;  // after the compensated cut
    bool off_after_return;  // compensation is off after the return (or the G50)
  };
  const Case cases[] = {
      {"G40, G28, G50", {"G40", "G28 U0 W0", "G50 X200.161 Z564.035", "G00 X100. Z50."}, true},
      {"G28, G50", {"G28 U0 W0", "G50 X200.161 Z564.035", "G00 X100. Z50."}, false},
      {"G40, G30, G50", {"G40", "G30 U0 W0", "G50 X200.161 Z564.035", "G00 X100. Z50."}, true},
      {"G30, G50", {"G30 U0 W0", "G50 X200.161 Z564.035", "G00 X100. Z50."}, false},
      {"T0100, G28, G50", {"T0100", "G28 U0 W0", "G50 X200.161 Z564.035", "G00 X100. Z50."}, true},
      {"G28, G90", {"G28 U0 W0", "G90 X44. Z-20.", "G00 X100. Z50."}, false},
      {"G28, G92", {"G28 U0 W0", "G92 X44. Z-20. F1.5", "G00 X100. Z50."}, false},
      {"G40 G28 in one block", {"G40 G28 U0 W0", "G50 X200.161 Z564.035", "G00 X100. Z50."}, true},
      // No cut before: G42 from off, at the modal G01.
      {"G42 alone, G50", {"G42", "G50 X200.161 Z564.035", "G00 X100. Z50."}, false},
      {"G50 twice", {"G50 X54. Z2.", "G50 X200.161 Z564.035", "G00 X100. Z50."}, false},
      {"G50 after the cut", {"G50 X200.161 Z564.035", "G00 X100. Z50."}, false},
      {"G40, G50", {"G40", "G50 X200.161 Z564.035", "G00 X100. Z50."}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NcPrep prep;
    par_set_tool_offset_row(1, 0, 0, 0, 8000, 3);
    if (c.lines[0] == "G42")
      prep.run_all({"T0101", "G99 G01 X54. Z2. F0.2"});
    else
      prep.run_all({"T0101", "G99 G00 X54. Z2.", "G42 G01 X46. Z0. F0.2", "G01 Z-10."});
    for (const std::string& l : c.lines) {
      prep.run(l.c_str());
      // The thread cycle's passes, as the run task steps them.
      for (int n = 0; n < 50 && g_cyc_g92_active != 0; ++n) cyc_step_active();
      if (l.rfind("G28", 0) == 0 || l.rfind("G30", 0) == 0 || l.rfind("G40 G28", 0) == 0 ||
          (l.rfind("G50", 0) == 0 && c.off_after_return)) {
        EXPECT_EQ(g_trc_mode, c.off_after_return ? 0 : 2) << "after " << l;
      }
    }
    prep.run("M30");
    SCOPED_TRACE(prep.text());
    EXPECT_TRUE(prep.alarms().empty());
    EXPECT_EQ(g_trc_mode, 0);
    const ExecRecord* last_move = nullptr;
    for (const ExecRecord& r : prep.records) {
      if (r.letter != 'G') continue;
      EXPECT_FALSE(cutting_code(r.code) && r.arg == 0) << "a cutting move at feed 0, line " << r.line;
      if (r.code <= 3) last_move = &r;
    }
    ASSERT_NE(last_move, nullptr);
    EXPECT_EQ(last_move->words[4], 1000000) << "the program's last move ends at X100 Z50";
    EXPECT_EQ(last_move->words[5], 500000);
    EXPECT_EQ(prep.records.back().letter, 'M');
  }
}

}  // namespace
