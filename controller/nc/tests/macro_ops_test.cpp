// G65 operations: the block checks, each operation at execution time with
// its alarms, the jumps and the searches through the callers, and variable
// writes into the store, the output bits and through indirection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/macro.h"
#include "controller/nc/run_task.h"
#include "controller/runtime/plc_signals.h"
#include "controller/nc/supervisor.h"
#include "tests/support/nc_prep.h"

namespace {

using Alarms = std::vector<std::pair<u32, u32>>;

// Decodes G65, M98 and M99 lines through NcPrep and checks the records, variables, jumps and
// alarms they lead to. A good G65 block only queues a record and sets g_mac_stmt_pending; the
// operation itself runs when mac_exec_g65_op is called, and clears that word if it succeeds. Tests
// that end in an alarm, or never execute the record, therefore clear the word by hand. An alarm is
// a pair of number and line, the line being one more than the next_line set before the run.
// Variables are global: the reset helper empties the locals of all levels and the commons, but not
// the retained ones.
void clear_vars() {
  for (auto& level : g_mac_locals) {
    for (MacroValue& v : level) v = mac_vacant();
  }
  for (MacroValue& v : g_mac_common) v = mac_vacant();
}

// Decodes one G65 line and runs its queued operation as the executor would.
void run_g65(NcPrep& prep, const char* line) {
  // Drops the records and alarms of earlier lines, so the loop executes this line's operation
  // only.
  prep.clear();
  prep.run(line);
  for (const ExecRecord& r : prep.records) {
    if (r.letter == 'G' && r.code == 65) {
      g_exec_line = r.line;
      // The record's arg is the H number, which selects the operation.
      mac_exec_g65_op(static_cast<u32>(r.arg));
    }
  }
}

TEST(MacroOps, OperationTable) {
  NcPrep prep;
  // H11 to H13 work on numbers whose decimal digits are bits: 1010 and 110 are 10 and 6, so OR
  // gives 14, written 1110, AND gives 2, written 10, and XOR gives 12, written 1100. H26
  // multiplies the old #1 by Q before dividing by R, so a vacant #1 gives 0. H05 refuses a divisor
  // of 0.000009 with 103, where H26 refuses only the 0. H31 and H32 take degrees, while H34
  // returns radians: 0.785398163 for 1 over 1.
  const struct {
    const char* preset;  // assigned to #1 first (nullptr: #1 vacant)
    const char* line;
    u32 alarm;           // 0: #1 must hold value (or be vacant when vacant)
    bool vacant;
    f64 value;
    // Zero demands an exact match.
    f64 tolerance;
  } rows[] = {
      {"5", "G65 H01 P#1 Q#2", 0, true, 0, 0},
      {nullptr, "G65 H02 P#1 Q#2 R5", 0, false, 5, 0},
      {nullptr, "G65 H03 P#1 Q2 R5", 0, false, -3, 0},
      {nullptr, "G65 H04 P#1 Q2 R-5", 0, false, -10, 0},
      {nullptr, "G65 H05 P#1 Q1 R0.000009", 103, true, 0, 0},
      {nullptr, "G65 H05 P#1 Q1 R4", 0, false, 0.25, 0},
      {"2", "G65 H26 P#1 Q3 R0.000009", 0, false, 2 * 3 / 0.000009, 1e-3},
      {nullptr, "G65 H26 P#1 Q3 R0.000009", 0, false, 0, 0},
      {nullptr, "G65 H26 P#1 Q3 R0", 103, true, 0, 0},
      {nullptr, "G65 H11 P#1 Q1010 R110", 0, false, 1110, 0},
      {nullptr, "G65 H12 P#1 Q1010 R110", 0, false, 10, 0},
      {nullptr, "G65 H13 P#1 Q1010 R110", 0, false, 1100, 0},
      {nullptr, "G65 H11 P#1 Q12 R1", 101, true, 0, 0},
      {nullptr, "G65 H24 P#1 Q5", 0, false, 101, 0},
      {nullptr, "G65 H24 P#1 Q1024", 102, true, 0, 0},
      {nullptr, "G65 H25 P#1 Q101", 0, false, 5, 0},
      {nullptr, "G65 H25 P#1 Q121", 101, true, 0, 0},
      {nullptr, "G65 H23 P#1 Q-7 R2", 0, false, -1, 0},
      {nullptr, "G65 H23 P#1 Q7 R0", 103, true, 0, 0},
      {nullptr, "G65 H21 P#1 Q-1", 110, true, 0, 0},
      {nullptr, "G65 H21 P#1 Q16", 0, false, 4, 0},
      {nullptr, "G65 H22 P#1 Q-2.5", 0, false, 2.5, 0},
      {nullptr, "G65 H27 P#1 Q3 R4", 0, false, 5, 0},
      {nullptr, "G65 H31 P#1 Q2 R30", 0, false, 1.000000025, 1e-8},
      {nullptr, "G65 H32 P#1 Q2 R60", 0, false, 1.0, 1e-7},
      {nullptr, "G65 H34 P#1 Q1 R1", 0, false, 0.785398163, 1e-9},
      {nullptr, "G65 H34 P#1 Q1 R0", 103, true, 0, 0},
      {nullptr, "G65 H02 P101 Q1 R1", 109, true, 0, 0},
      {nullptr, "G65 H01 P-#1 Q1", 109, true, 0, 0},
      {nullptr, "G65 H07 P#1 Q1 R1", 104, true, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    // Also keeps #2 vacant, which the H01 row copies into #1 to make it vacant.
    clear_vars();
    if (row.preset) g_mac_locals[0][1] = mac_real(std::atof(row.preset));
    prep.next_line = 4;
    run_g65(prep, row.line);
    if (row.alarm != 0) {
      // Compares the whole list, so a second alarm would fail the row as well.
      EXPECT_EQ(prep.alarms(), (Alarms{{row.alarm, 5}}));
      // The wait word stays after an alarm of the operation, except 104.
      EXPECT_EQ(g_mac_stmt_pending, row.alarm == 104 ? 0u : 1u);
      g_mac_stmt_pending = 0;
      continue;
    }
    EXPECT_TRUE(prep.alarms().empty());
    EXPECT_EQ(g_mac_stmt_pending, 0u);
    const MacroValue v = g_mac_locals[0][1];
    if (row.vacant) {
      EXPECT_EQ(v.defined, 0);
    } else {
      ASSERT_EQ(v.defined, 1);
      EXPECT_NEAR(v.value.real, row.value, row.tolerance);
    }
  }
}

// These faults are found while decoding: nothing is queued and the wait word stays 0, unlike the
// alarms of a running operation. A missing P, Q or R gives 106, 107 or 108.
TEST(MacroOps, BlockChecksRaiseAtTheBlock) {
  NcPrep prep;
  const struct {
    const char* line;
    u32 alarm;
  } rows[] = {
      {"G65 H0 P#1 Q1 R1", 104},
      {"G65 H02 Q1 R1", 106},
      {"G65 H02 P#1 R1", 107},
      {"G65 H02 P#1 Q1", 108},
      {"G65 H05 P#1 Q1", 108},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    prep.clear();
    prep.next_line = 2;
    prep.run(row.line);
    EXPECT_TRUE(prep.records.empty());
    ASSERT_FALSE(prep.alarms().empty());
    // Only the first alarm is compared, as the decoder may add others after it.
    EXPECT_EQ(prep.alarms()[0], (std::pair<u32, u32>{row.alarm, 3}));
    EXPECT_EQ(g_mac_stmt_pending, 0u);
  }
  // Operations that take no R (or no Q) pass the block.
  for (const char* line : {"G65 H01 P#1 Q1", "G65 H21 P#1 Q1", "G65 H80 P10", "G65 H99 P#5"}) {
    SCOPED_TRACE(line);
    prep.clear();
    prep.run(line);
    EXPECT_TRUE(prep.alarms().empty());
    ASSERT_EQ(prep.records.size(), 1u);
    EXPECT_EQ(g_mac_stmt_pending, 1u);
    // The record is not executed here, so nothing else would clear the wait before the next line.
    g_mac_stmt_pending = 0;
  }
}

TEST(MacroOps, OperandsAreReadWhenTheOperationRuns) {
  NcPrep prep;
  clear_vars();
  // Common variables are stored from #100 on, so index 2 is #102.
  g_mac_common[2] = mac_real(1.0);
  prep.clear();
  prep.run("G65 H02 P#101 Q#102 R-#102");
  ASSERT_EQ(prep.records.size(), 1u);
  g_mac_common[2] = mac_real(7.0);  // changed after decoding
  // A negative number stands for the minus sign before the variable: the sum is 7 - 7 = 0.
  g_g65_r_var = -102;
  mac_exec_g65_op(2);
  EXPECT_EQ(g_mac_common[1].value.real, 0.0);
  // With no variable number the operation takes the constant R: 7 + 1 = 8. Had Q been kept from
  // decoding, the result would be 2.
  g_g65_r_var = 0;
  g_g65_r_value = mac_real(1.0);
  mac_exec_g65_op(2);
  EXPECT_EQ(g_mac_common[1].value.real, 8.0);
}

TEST(MacroOps, AnOverflowingIndirectOperandRaises150) {
  NcPrep prep;
  clear_vars();
  // #9001 means the variable whose number is in #1, here #3, so the line decodes with a usable
  // operand.
  g_mac_locals[0][1] = mac_real(3);
  prep.next_line = 6;
  prep.clear();
  prep.run("G65 H02 P#2 Q#9001 R1");
  ASSERT_EQ(prep.records.size(), 1u);
  g_mac_locals[0][1] = mac_real(9001);  // now #9001 names itself
  u32 overflow = 0;
  EXPECT_EQ(mac_read_var(9001, &overflow).defined, 0);
  EXPECT_EQ(overflow, 1u);
  // The read only reports the overflow through its flag; the alarm comes from the operation that
  // uses the value.
  EXPECT_TRUE(prep.alarms().empty());
  g_exec_line = prep.records[0].line;
  mac_exec_g65_op(2);
  EXPECT_EQ(prep.alarms(), (Alarms{{150, 7}}));
  EXPECT_EQ(g_mac_locals[0][2].defined, 0);
  g_mac_stmt_pending = 0;
}

TEST(MacroOps, Comparisons) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  // A loaded program with N100 at line 3.
  const char* prog[] = {"O0001", "G04 P1", "G04 P1", "N100 M05", ""};
  // Empties every row, so no N100 from an earlier program can be found.
  for (auto& row : g_prog_lines) row[0] = 0;
  for (u32 i = 0; i < 4; ++i) std::snprintf(g_prog_lines[i], NC_PROG_LINE_BYTES, "%s\r\n", prog[i]);
  g_prog_line_count = 4;
  // The tolerance has an open edge: 1 and 1.000009 are equal, but 0 and 0.00001 jump neither on
  // equal (81) nor on not equal (82). Two vacant operands count as equal, so 81, 85 and 86 jump
  // and 82 and 83 do not. Vacant against 1 jumps on 82 only among the rows here.
  const struct {
    const char* q;  // "" vacant
    const char* r;
    u32 h;
    bool jumps;
  } rows[] = {
      {"", "", 81, true},        {"1", "", 81, false},     {"1", "1.000009", 81, true},
      {"0", "0.00001", 81, false}, {"0", "0.00001", 82, false}, {"1", "", 82, true},
      {"", "", 82, false},       {"2", "1", 83, true},     {"", "1", 83, false},
      {"", "", 83, false},       {"1", "2", 84, true},     {"", "", 85, true},
      {"1", "1.000001", 85, true}, {"1", "2", 85, false},  {"", "", 86, true},
      {"2", "1", 86, false},
  };
  for (const auto& row : rows) {
    const std::string line = "G65 H" + std::to_string(row.h) + " P100 Q#1 R#2";
    SCOPED_TRACE(line + " q=" + row.q + " r=" + row.r);
    clear_vars();
    if (*row.q) g_mac_locals[0][1] = mac_real(std::atof(row.q));
    if (*row.r) g_mac_locals[0][2] = mac_real(std::atof(row.r));
    // One row before N100, so a jump to 3 differs from simply going on.
    g_cur_line = 2;
    prep.next_line = 1;
    run_g65(prep, line.c_str());
    EXPECT_TRUE(prep.alarms().empty());
    EXPECT_EQ(g_cur_line, row.jumps ? 3 : 2);
  }
}

TEST(MacroOps, OperatorAlarms) {
  NcPrep prep;
  clear_vars();
  prep.next_line = 11;
  run_g65(prep, "G65 H99 P12");
  // The alarm is 500 + P = 512. The 12 beside it is the line, from next_line 11.
  EXPECT_EQ(prep.alarms(), (Alarms{{512, 12}}));
  g_mac_stmt_pending = 0;
  prep.next_line = 11;
  run_g65(prep, "G65 H99 P500");
  EXPECT_EQ(prep.alarms(), (Alarms{{111, 12}}));
  g_mac_stmt_pending = 0;
  // #5 is vacant, and a vacant P raises nothing and lets the operation finish.
  run_g65(prep, "G65 H99 P#5");
  EXPECT_TRUE(prep.alarms().empty());
  EXPECT_EQ(g_mac_stmt_pending, 0u);
}

TEST(MacroOps, VariableWrites) {
  NcPrep prep;
  clear_vars();
  g_plc_f[54] = 0x0F;
  EXPECT_EQ(mac_write_var(1105, 1, 1), 1u);
  EXPECT_EQ(mac_write_var(1100, 0.7, 1), 1u);
  // Writing 1 to #1105 sets bit 5, and 0.7 counts as 0 and clears bit 0: 0x0F becomes 0x2F, then
  // 0x2E.
  EXPECT_EQ(g_plc_f[54], 0x2E);
  EXPECT_EQ(mac_write_var(1108, 1, 1), 0u);
  EXPECT_EQ(mac_write_var(1000, 1, 1), 0u);
  // #1108 as a G65 destination.
  run_g65(prep, "G65 H01 P#1108 Q1");
  // The refusal that mac_write_var returns as 0 becomes an alarm when a G65 operation meets it.
  EXPECT_EQ(prep.alarms().size(), 1u);
  EXPECT_EQ(prep.alarms()[0].first, 150u);
  g_mac_stmt_pending = 0;

  // So close below 102 that it names #102, not #101.
  g_mac_locals[0][1] = mac_real(101.9999995);
  EXPECT_EQ(mac_write_var(9001, 4, 1), 1u);
  EXPECT_EQ(g_mac_common[2].value.real, 4.0);
  g_mac_locals[0][1] = mac_real(9005);
  EXPECT_EQ(mac_write_var(9001, 4, 1), 0u);
  g_mac_locals[0][1] = mac_vacant();
  EXPECT_EQ(mac_write_var(9001, 4, 1), 0u);

  // Locals belong to the level in use.
  g_call_level = 2;
  EXPECT_EQ(mac_write_var(3, 6, 1), 1u);
  // Back to level 0, which the other tests count on when they read g_mac_locals[0].
  g_call_level = 0;
  EXPECT_EQ(g_mac_locals[2][3].value.real, 6.0);
  EXPECT_EQ(g_mac_locals[0][3].defined, 0);
  EXPECT_EQ(mac_write_var(600, 1, 1), 1u);
  EXPECT_EQ(g_mac_retained[100].value.real, 1.0);
  // clear_vars leaves retained variables alone, so this one is emptied by hand.
  g_mac_retained[100] = mac_vacant();

  EXPECT_EQ(mac_bin_to_digits(-5), -101);
  EXPECT_EQ(mac_digits_to_bin(1011), 11);
  // A minus sign is refused even when all the digits are 0 or 1.
  EXPECT_EQ(mac_is_bin_digits(-1), 0u);
}

TEST(MacroOps, SequenceNotFoundAtAnyLevelRaises113) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  for (auto& row : g_prog_lines) row[0] = 0;
  // Neither row has N999 and level 0 has no caller to search, so the jump fails.
  std::snprintf(g_prog_lines[0], NC_PROG_LINE_BYTES, "O0001\r\n");
  std::snprintf(g_prog_lines[1], NC_PROG_LINE_BYTES, "G04 P1\r\n");
  g_prog_line_count = 2;
  g_call_level = 0;
  prep.next_line = 1;
  run_g65(prep, "G65 H80 P999");
  EXPECT_EQ(prep.alarms().size(), 1u);
  EXPECT_EQ(prep.alarms()[0].first, 113u);
  g_mac_stmt_pending = 0;
}

TEST(Calls, ChecksRaiseInOrderAndQueueNothing) {
  NcPrep prep;
  // Rows with two faults fix the order of the checks: M98 without P under a nonzero trc gives 99,
  // not 95.
  const struct {
    u8 mode;
    u8 trc;
    u8 level;
    const char* line;
    u32 alarm;
  } rows[] = {
      {MODE_MDI, 0, 0, "M98 P10", 98},    {MODE_AUTO, 1, 0, "M98", 99},
      {MODE_AUTO, 0, 0, "M98", 95},       {MODE_AUTO, 0, 4, "M98 P10", 96},
      {MODE_MDI, 0, 0, "M99", 98},        {MODE_AUTO, 1, 0, "M99 P10", 99},
      {MODE_AUTO, 0, 0, "M99 P-5", 95},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    prep.mode(row.mode);
    g_call_level = row.level;
    prep.clear();
    prep.next_line = 8;
    g_trc_mode = row.trc;
    prep.run(row.line);
    // Put back before the checks, so a failed ASSERT cannot leave it on for later tests.
    g_trc_mode = 0;
    EXPECT_TRUE(prep.records.empty());
    ASSERT_FALSE(prep.alarms().empty());
    EXPECT_EQ(prep.alarms()[0], (std::pair<u32, u32>{row.alarm, 9}));
    EXPECT_EQ(g_call_level, row.level) << "nothing raised";
    EXPECT_EQ(g_sub_call_pending, 0);
  }
  g_call_level = 0;
  // P: the repeat count before the last four digits.
  prep.mode(MODE_AUTO);
  prep.clear();
  prep.run("M98 P52468");
  EXPECT_TRUE(prep.alarms().empty());
  EXPECT_EQ(g_call_level, 1);
  // 52468 splits into 5 repeats of program 2468. Decoding already raises the level, and the call
  // is stored at the new level's index.
  EXPECT_STREQ(g_sub_stack[1], "O2468");
  EXPECT_EQ(g_sub_repeat[1], 5);
  EXPECT_EQ(g_sub_call_pending, 1);
  g_sub_call_pending = 0;
  g_call_level = 0;
}

}  // namespace
