// The thread and tapping block handlers: leads, start shifts, run-outs, the
// G33 repeat with its stepper, the G34 increment ranges and the refusal
// under tool-nose radius compensation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/nc/cycles.h"
#include "controller/nc/decoder.h"
#include "controller/runtime/param.h"
#include "tests/support/nc_prep.h"

namespace {

using Alarms = std::vector<std::pair<u32, u32>>;

// Reads as start 1 of 1: the high half of a record's arg counts the starts and the low half says
// which one is meant, the same layout G33 uses for its repeats.
constexpr i32 kNoShift = 0x10001;

// Q is a start angle in thousandths of a degree, coded as a fraction of a turn. Q90000 is a
// quarter turn, so 360000 / 90000 = 4 gives start 2 of 4; Q180000 gives start 2 of 2. Q0, a full
// turn, a missing Q and the tiny Q9 all come out as kNoShift.
TEST(ThreadBlocks, StartShiftsAndLeadsCodeTheirRecordsOrRaise12) {
  struct Case {
    const char* block;
    u32 alarm;      // 0: one record 32
    i32 arg;
    u32 lead;
  };
  const Case cases[] = {
      {"G32 W-10. F2. Q0", 0, kNoShift, 20000},
      {"G32 W-10. F2. Q9", 0, kNoShift, 20000},
      {"G32 W-10. F2. Q360000", 0, kNoShift, 20000},
      {"G32 W-10. F2.", 0, kNoShift, 20000},
      {"G32 W-10. F2. Q90000", 0, 4 * 65536 + 2, 20000},
      {"G32 W-10. F2. Q180000", 0, 2 * 65536 + 2, 20000},
      {"G32 W-10. F2. Q360001", 12, 0, 0},
      {"G32 W-10. F2. Q-1", 12, 0, 0},
      {"G32 W-10. I8.", 0, kNoShift, 0x80000000u | 80000},
      {"G32 W-10. I0.05", 12, 0, 0},
      {"G32 W-10. F0", 12, 0, 0},
      {"G32 W-10. F501.", 12, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    NcPrep prep;
    prep.run("G00 X40. Z5.");
    // Drops the positioning record, so the counts below see only what the thread block queued.
    prep.clear();
    prep.run(c.block);
    if (c.alarm != 0) {
      // The second number of the pair is one more than the block's place in the run: this is the
      // second block, hence 3. clear() does not restart that count.
      EXPECT_EQ(prep.alarms(), (Alarms{{c.alarm, 3}}));
      EXPECT_TRUE(prep.records.empty());
      continue;
    }
    EXPECT_TRUE(prep.alarms().empty());
    ASSERT_EQ(prep.records.size(), 1u);
    const ExecRecord& r = prep.records[0];
    EXPECT_EQ(r.code, 32);
    EXPECT_EQ(r.arg, c.arg);
    // The field is signed, so a lead with the top bit set reads as negative until it is cast.
    EXPECT_EQ(static_cast<u32>(r.c), c.lead);
    // W is incremental: from Z5. the end is 50000 - 100000 = -50000.
    EXPECT_EQ(r.words[1], -50000);
  }
}

TEST(ThreadBlocks, TheLeadIsModalUntilAnotherMotionCodeClearsIt) {
  NcPrep prep;
  prep.run("G00 X40. Z5.");
  prep.run("G32 W-10. F2.");
  prep.run("W-10.");
  // G01 is the motion code that drops the stored lead, so the G32 after it has nothing to fall
  // back on and raises 12. That G32 is the fifth block, hence position 6.
  prep.run("G01 W-1. F100.");
  prep.clear();
  prep.run("G32 W-10.");
  EXPECT_EQ(prep.alarms(), (Alarms{{12, 6}}));
  EXPECT_TRUE(prep.records.empty());
  // A thread that ends where it starts queues and raises nothing.
  prep.clear();
  // F2. is given so that a missing lead cannot be what keeps the queue empty; only the zero length
  // can.
  prep.run("G32 W0 F2.");
  EXPECT_TRUE(prep.alarms().empty());
  EXPECT_TRUE(prep.records.empty());
}

// The axis with the longer travel leads, with U halved because X is a diameter: U20. is 10 mm
// against W-2. J is the run-out on the other axis and K its length. Without K the length is the
// size of J, so J-0.5 gives -5000 and 5000, and J0 clears both even when K5. is written.
TEST(ThreadBlocks, TheRunOutMovesTheProgramPositionAlongTheOtherAxis) {
  struct Case {
    const char* block;
    i32 dx;        // program position moved beyond the end point
    i32 dz;
    i32 runout;    // record a and b
    i32 length;
  };
  const Case cases[] = {
      {"G32 U20. W-2. F2. J1.", 0, 10000, 10000, 10000},   // X leads: Z by J
      {"G32 W-20. F2. J1.", 20000, 0, 10000, 10000},       // Z leads: X by 2 J
      {"G32 W-20. F2. J1. K2.", 20000, 0, 10000, 20000},
      {"G32 W-20. F2. J0 K5.", 0, 0, 0, 0},
      {"G32 W-20. F2. J-0.5", -10000, 0, -5000, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    NcPrep prep;
    prep.run("G00 X40. Z5.");
    prep.clear();
    prep.run(c.block);
    ASSERT_EQ(prep.records.size(), 1u);
    const ExecRecord& r = prep.records[0];
    EXPECT_EQ(r.a, c.runout);
    EXPECT_EQ(r.b, c.length);
    // The record ends at the programmed end point while the program position includes the run-out.
    // An X run-out counts double because X is a diameter: J1. moves it by 20000.
    EXPECT_EQ(g_prog_pos[0] - r.words[0], c.dx);
    EXPECT_EQ(g_prog_pos[1] - r.words[1], c.dz);
  }
}

// Decoding G33 only arms the repeat; the stepper queues the passes. The program position stays at
// Z5. although every record ends at Z-5., so each pass starts from the same point.
TEST(ThreadBlocks, G33QueuesItsPassesThroughTheStepperAndStaysAtTheStart) {
  NcPrep prep;
  prep.run("G00 X0 Z5.");
  prep.clear();
  prep.run("G33 W-10. F1. L3");
  EXPECT_TRUE(prep.alarms().empty());
  EXPECT_EQ(g_g33_repeat, 1u);
  EXPECT_EQ(g_prog_pos[1], 50000);
  // The bound of five calls makes a repeat that never finishes fail the checks below instead of
  // hanging the test.
  for (int i = 0; i < 5 && g_g33_repeat != 0; ++i) {
    cyc_step_active();
    ExecRecord r;
    while (nc_queue_take(&r)) prep.records.push_back(r);
  }
  EXPECT_EQ(g_g33_repeat, 0u);
  EXPECT_EQ(g_cyc_pass, 0u);
  ASSERT_EQ(prep.records.size(), 3u);
  for (u32 i = 0; i < 3; ++i) {
    const ExecRecord& r = prep.records[i];
    EXPECT_EQ(r.code, 33);
    // The repeat count sits in the high half and the pass, counted from 1, in the low half:
    // 0x30001, 0x30002, 0x30003.
    EXPECT_EQ(r.arg, static_cast<i32>(3 * 65536 + i + 1));
    EXPECT_EQ(r.a, 1);
    EXPECT_EQ(r.c, 10000);
    EXPECT_EQ(r.words[1], -50000);
    EXPECT_EQ(r.index_in_block, 1);
  }
}

TEST(ThreadBlocks, G33RefusesBadRepeatCountsAndMovesOfX) {
  const std::pair<const char*, u32> cases[] = {
      {"G33 W-10. F1. L0", 12}, {"G33 W-10. F1. L100", 12}, {"G33 W-10. F1. L2.5", 12},
      {"G33 U2. W-10. F1.", 30},
  };
  for (const auto& [block, alarm] : cases) {
    SCOPED_TRACE(block);
    NcPrep prep;
    prep.run("G00 X0 Z5.");
    prep.clear();
    prep.run(block);
    EXPECT_EQ(prep.alarms(), (Alarms{{alarm, 3}}));
    EXPECT_TRUE(prep.records.empty());
    // A repeat left armed would let the stepper queue passes of a refused block.
    EXPECT_EQ(g_g33_repeat, 0u);
  }
}

TEST(ThreadBlocks, G34ChecksItsIncrementAgainstTheLeadsForm) {
  struct Case {
    std::vector<std::string> lines;
    u32 alarm;
    i32 arg;
  };
  const Case cases[] = {
      {{"G34 W-10. F2. R0.5"}, 0, 5000},
      {{"G34 W-10. F2. R600."}, 12, 0},
      {{"G34 W-10. I8. R600."}, 0, 6000000},
      {{"G34 W-10. F2. R0.1", "W-10. R600."}, 12, 0},    // the stored metric lead decides
      {{"G34 W-10. I8. R0.1", "W-10. R600."}, 0, 6000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    NcPrep prep;
    prep.run("G00 X40. Z5.");
    // Runs all lines but the last, which only set up the modal lead; the clear that follows leaves
    // the last line as the one under test.
    for (size_t i = 0; i + 1 < c.lines.size(); ++i) prep.run(c.lines[i].c_str());
    prep.clear();
    prep.run(c.lines.back().c_str());
    if (c.alarm != 0) {
      ASSERT_EQ(prep.alarms().size(), 1u);
      // Only the alarm number is compared, because its position differs between the one-line and
      // two-line cases.
      EXPECT_EQ(prep.alarms()[0].first, c.alarm);
      EXPECT_TRUE(prep.records.empty());
    } else {
      EXPECT_TRUE(prep.alarms().empty());
      ASSERT_EQ(prep.records.size(), 1u);
      EXPECT_EQ(prep.records[0].code, 34);
      EXPECT_EQ(prep.records[0].arg, c.arg);
    }
  }
}

TEST(ThreadBlocks, ThreadsUnderRadiusCompensationRaise135AndQueueNothing) {
  for (const char* block : {"G32 W-10. F2.", "G33 W-10. F1.", "G34 W-10. F2. R0.1"}) {
    SCOPED_TRACE(block);
    NcPrep prep;
    prep.run("G00 X40. Z5.");
    prep.clear();
    // Setting the mode directly instead of programming G41 or G42 queues no start-up move and
    // keeps the thread as the second block, so its alarm position stays 3.
    g_trc_mode = 1;
    prep.run(block);
    g_trc_mode = 0;
    EXPECT_EQ(prep.alarms(), (Alarms{{135, 3}}));
    EXPECT_TRUE(prep.records.empty());
    EXPECT_EQ(g_g33_repeat, 0u);
  }
}

}  // namespace
