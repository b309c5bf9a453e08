// Macro statements: the expression table with its errors, vacancy and the
// defined-result flag, comparisons, statement syntax, the control words on
// loaded lines, THEN blocks decoded with their blanks, and the statement
// line that must not repeat a modal cycle.
#include "controller/nc/macro_stmt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/nc_prep.h"

namespace {

// Runs macro statements in two ways: as text given straight to mac_exec_statement, or as a decoded
// line whose queued G65 record is executed with mac_exec_g65_op(100). The direct call returns 0,
// the alarm number, or -1 when the text is no statement. Results show in the variables, in records
// taken from the execution ring, and in g_cur_line, the index of the next program row, which
// control words change. Variables, program rows and the ring are global, so tests empty them
// before use.
void clear_vars() {
  for (auto& level : g_mac_locals) {
    for (MacroValue& v : level) v = mac_vacant();
  }
  for (MacroValue& v : g_mac_common) v = mac_vacant();
  g_call_level = 0;
}

// Numbers below 100 are locals of level 0, whatever g_call_level says; 101 is common index 1.
// Returning a reference lets tests assign through it.
MacroValue& var(int n) { return n < 100 ? g_mac_locals[0][n] : g_mac_common[n - 100]; }

void load_lines(std::initializer_list<const char*> lines) {
  u16 n = 0;
  for (const char* l : lines) {
    std::snprintf(g_prog_lines[n], NC_PROG_LINE_BYTES, "%s\r\n", l);
    ++n;
  }
  // The empty row ends the program, so rows left from a longer one are not taken for part of it.
  // It needs one free row after the last line.
  g_prog_lines[n][0] = 0;
  g_prog_line_count = n;
}

// Returns the queued records oldest first and leaves the ring empty; tests also call it just to
// discard old records.
std::vector<ExecRecord> drain() {
  std::vector<ExecRecord> out;
  ExecRecord r;
  while (nc_queue_take(&r)) out.push_back(r);
  return out;
}

TEST(MacroStatement, ExpressionTable) {
  NcPrep prep;
  // A minus may open an expression but not follow an operator: -2*3 is -6, 2*-3 is error 140. ATAN
  // takes two bracketed operands with a slash between them, so the slash is no division there. BCD
  // weighs each decimal digit as a bit, even a 2: BCD(12) is 1 * 2 + 2 = 4. FUP adds one away from
  // zero to whole numbers too, giving 3 for 2 and -3 for -2. TAN refuses 90 degrees and angles a
  // full turn away, such as 450 and -270.
  const struct {
    const char* expr;
    i32 error;
    f64 value;
    f64 tolerance;
  } rows[] = {
      {"2/4", 0, 0.5, 0},
      {"-2*3", 0, -6, 0},
      {"3OR5", 0, 7, 0},
      {"6AND3", 0, 2, 0},
      {"6XOR3", 0, 5, 0},
      {"1+2*3", 0, 7, 0},
      {"(1+2)*3", 0, 9, 0},
      {"10-4-3", 0, 3, 0},
      {"2*-3", 140, 0, 0},
      {".5", 140, 0, 0},
      {"*2", 140, 0, 0},
      {"2+", 140, 0, 0},
      {"(1+2", 143, 0, 0},
      {"1)+(2", 143, 0, 0},
      {"2PI", 140, 0, 0},
      {"ATAN(1)/(1)", 0, 45.0000008, 1e-6},
      {"ATAN(1)", 140, 0, 0},
      {"ATAN(1)*2", 145, 0, 0},
      {"ATAN(1)/(0)", 144, 0, 0},
      {"SIN(30)", 0, 0.4999999923, 1e-9},
      {"SIN30", 0, 0.4999999923, 1e-9},
      {"SI30", 0, 0.4999999923, 1e-9},
      {"COS(60)", 0, 0.5, 1e-7},
      {"TAN(45)", 0, 1.0, 1e-7},
      {"TAN(90)", 148, 0, 0},
      {"TAN(450)", 148, 0, 0},
      {"TAN(-270)", 148, 0, 0},
      {"SQRT(-0.000001)", 0, 0, 0},
      {"SQRT(16)", 0, 4, 0},
      {"SQRT(-1)", 147, 0, 0},
      {"LN(0)", 146, 0, 0},
      {"ASIN(2)", 149, 0, 0},
      {"ACOS(-1.1)", 149, 0, 0},
      {"(1/0)+2", 144, 0, 0},
      {"ROUND(-1.7)", 0, -1, 0},
      {"ROUND(2.5)", 0, 3, 0},
      {"FIX(-2.7)", 0, -2, 0},
      {"FUP(2)", 0, 3, 0},
      {"FUP(-0.000001)", 0, 0, 0},
      {"FUP(-2)", 0, -3, 0},
      {"ABS(-2.5)", 0, 2.5, 0},
      {"BIN(5)", 0, 101, 0},
      {"BIN(-5)", 0, -101, 0},
      {"BIN(2047)", 0, 11111111111.0, 0},  // past 32 bits: exact as a real
      {"BCD(101)", 0, 5, 0},
      {"BCD(12)", 0, 4, 0},
      {"EXP(0)", 0, 1, 0},
  };
  for (const auto& row : rows) {
    // Makes #101 vacant again, or an error row would see the result of the row before.
    clear_vars();
    const std::string line = std::string("#101=") + row.expr;
    SCOPED_TRACE(line);
    EXPECT_EQ(mac_exec_statement(line.c_str()), row.error);
    const MacroValue& v = var(101);
    if (row.error != 0) {
      EXPECT_EQ(v.defined, 0) << "an error writes nothing";
      continue;
    }
    EXPECT_EQ(v.defined, 1);
    EXPECT_EQ(v.is_real, 1) << "stored as a real";
    EXPECT_NEAR(v.value.real, row.value, row.tolerance);
  }
  // With this parameter bit set, ATAN(1)/(1) gives 225 instead of 45, half a turn further.
  par_put_bit(24, 7, 1);
  EXPECT_EQ(mac_exec_statement("#101=ATAN(1)/(1)"), 0);
  EXPECT_NEAR(var(101).value.real, 225.0000008, 1e-6);
  EXPECT_EQ(mac_exec_statement("#101=ASIN(1)"), 0);
  EXPECT_NEAR(var(101).value.real, 270.0000014, 1e-6);
  // Parameters are shared, so the bit is cleared for the tests that follow.
  par_put_bit(24, 7, 0);
}

// More than ten operands or pending operators on one level is refused, and
// brackets give each level its own ten.
TEST(MacroStatement, TenEntriesPerLevel) {
  NcPrep prep;
  clear_vars();
  // Each SIN waits for its operand, so they pile up as pending operators on one level: eleven are
  // refused, ten pass.
  EXPECT_EQ(mac_exec_statement("#101=SINSINSINSINSINSINSINSINSINSINSIN0"), 140);
  EXPECT_EQ(mac_exec_statement("#101=SINSINSINSINSINSINSINSINSINSIN0"), 0);
  EXPECT_EQ(mac_exec_statement("#101=1+(2+(3+(4+(5+(6+(7+(8+(9+(10+(11+(12)))))))))))"), 0);
  // 1 + 2 + ... + 12 = 78. Twelve operands fit because each bracket level holds at most two.
  EXPECT_EQ(var(101).value.real, 78.0);
}

TEST(MacroStatement, VacancyAndVariables) {
  NcPrep prep;
  clear_vars();
  var(1) = mac_real(9);
  EXPECT_EQ(mac_exec_statement("#1=#2"), 0);
  EXPECT_EQ(var(1).defined, 0) << "a vacant value stays vacant";
  // Any arithmetic makes the result defined, a vacant operand counting as 0.
  EXPECT_EQ(mac_exec_statement("#1=#2+0"), 0);
  EXPECT_EQ(var(1).defined, 1);
  EXPECT_EQ(var(1).value.real, 0.0);

  clear_vars();
  var(2) = mac_real(2);
  EXPECT_EQ(mac_exec_statement("#1=#(#2+1)"), 0);
  EXPECT_EQ(var(1).defined, 1) << "the + inside the bracket made the result defined";
  EXPECT_EQ(var(1).value.real, 0.0);

  clear_vars();
  var(1) = mac_real(2);
  // The destination number is computed first: 2 + 1 names #3.
  EXPECT_EQ(mac_exec_statement("#(#1+1)=7"), 0);
  EXPECT_EQ(var(3).value.real, 7.0);
  EXPECT_EQ(mac_exec_statement("#(#1+1=7"), 143);

  clear_vars();
  EXPECT_EQ(mac_exec_statement("#0=1"), 152);
  EXPECT_EQ(mac_exec_statement("#1=#1100"), 150);
  EXPECT_EQ(mac_exec_statement("#1=#9001"), 150);
  // The two failed reads above wrote nothing to #1.
  EXPECT_EQ(var(1).defined, 0);
  EXPECT_EQ(mac_exec_statement("#1108=1"), 150);
  // Kept so that both checks below can show that only bit 3 (0x08) changes.
  const u8 f54 = g_plc_f[54];
  EXPECT_EQ(mac_exec_statement("#1103=1"), 0);
  EXPECT_EQ(g_plc_f[54], f54 | 0x08);
  EXPECT_EQ(mac_exec_statement("#1103=0"), 0);
  EXPECT_EQ(g_plc_f[54], f54 & ~0x08);
  EXPECT_EQ(mac_exec_statement("#1A=1"), 140);
  EXPECT_EQ(mac_exec_statement("#1"), -1) << "no = and no control word: no statement";
}

TEST(MacroStatement, ComparisonsByVacancyAndTolerance) {
  const MacroValue vacant = mac_vacant();
  const MacroValue one = mac_real(1);
  // EQ NE GT GE LT LE: both vacant, one vacant.
  const int both[6] = {1, 0, 0, 1, 0, 1};
  for (u32 op = 0; op < 6; ++op) {
    MacroValue l = vacant, r = vacant, out{};
    EXPECT_EQ(mac_compare(op, &l, &r, &out), 0u);
    EXPECT_EQ(out.value.integer, both[op]) << mac_relational_ops[op] << " both vacant";
    for (int side = 0; side < 2; ++side) {
      l = side ? one : vacant;
      r = side ? vacant : one;
      mac_compare(op, &l, &r, &out);
      // A vacant side against a value satisfies NE alone, even though vacant LT 1 would hold if
      // vacant were read as 0.
      EXPECT_EQ(out.value.integer, op == 1 ? 1 : 0) << mac_relational_ops[op] << " one vacant";
    }
  }
  // The symbol forms act as the letter forms, the tolerance on both sides.
  const u32 pairs[6][2] = {{6, 0}, {10, 1}, {8, 2}, {7, 3}, {11, 4}, {9, 5}};
  // The values lie on and just outside the tolerance, in both directions. Only agreement between
  // the two forms is checked, so rounding in 5 + d does not matter.
  for (f64 d : {0.0, 0.00001, -0.00001, 0.0000101, -0.0000101, 1.0, -1.0}) {
    for (const auto& p : pairs) {
      MacroValue l = mac_real(5 + d), r = mac_real(5), a{}, b{};
      mac_compare(p[0], &l, &r, &a);
      mac_compare(p[1], &l, &r, &b);
      EXPECT_EQ(a.value.integer, b.value.integer) << mac_relational_ops[p[0]] << " d " << d;
    }
  }
  // A difference of exactly 0.00001 still counts as equal here, while G65 H81 does not jump on it.
  MacroValue l = mac_real(0.00001), r = mac_real(0), out{};
  mac_compare(0, &l, &r, &out);
  EXPECT_EQ(out.value.integer, 1) << "EQ within 0.00001";
  mac_compare(2, &l, &r, &out);
  EXPECT_EQ(out.value.integer, 0) << "GT needs more than 0.00001";

  NcPrep prep;
  clear_vars();
  var(1) = mac_real(3);
  for (const char* cond : {"#1>=3", "#1==3", "#1<=3", "#1<>2", "#1>2", "#1<4", "#1 GE 3", "(#1GT2)"}) {
    MacroValue c{};
    EXPECT_EQ(mac_eval_condition(cond, &c), 0u) << cond;
    EXPECT_EQ(c.value.integer, 1) << cond;
  }
  MacroValue c{};
  // A value without a comparison is no condition.
  EXPECT_EQ(mac_eval_condition("#1", &c), 140u);
  EXPECT_EQ(mac_eval_condition("(#1EQ3", &c), 143u);
}

TEST(MacroStatement, StatementSyntax) {
  NcPrep prep;
  clear_vars();
  // DO4 and END0 are outside the accepted loop numbers.
  EXPECT_EQ(mac_exec_statement("WHILE(#1LT3)DO4"), 141);
  EXPECT_EQ(mac_exec_statement("END1X"), 140);
  EXPECT_EQ(mac_exec_statement("END0"), 141);
  EXPECT_EQ(mac_exec_statement("DO1"), 0) << "a DO without WHILE does nothing";
  EXPECT_EQ(mac_exec_statement("N10#1=5"), 0);
  EXPECT_EQ(var(1).value.real, 5.0);
  // A leading slash, one N word and blanks are all passed over before the assignment.
  EXPECT_EQ(mac_exec_statement("/N10 #2 = 6"), 0);
  EXPECT_EQ(var(2).value.real, 6.0);
  EXPECT_EQ(mac_exec_statement("10#1=5"), 140);
  EXPECT_EQ(mac_exec_statement("N10N20#1=5"), 140);
  EXPECT_EQ(mac_exec_statement("#1=#2+1APPEND"), 140) << "END inside a word";
  EXPECT_EQ(mac_exec_statement("IF(#1EQ5)"), 140) << "IF without THEN or GOTO";
  EXPECT_EQ(mac_exec_statement("IF(#1EQ5)DO1"), 140);
  EXPECT_EQ(mac_exec_statement("WHILE(#1EQ5)THEN#1=1"), 140);
  EXPECT_EQ(mac_exec_statement("IF(#1EQ5)IF(#1EQ5)THEN#1=1"), 140);
  EXPECT_EQ(mac_exec_statement("IF(#1EQ5)THEN"), 140) << "a keyword at the end";
  EXPECT_EQ(mac_exec_statement("IF(#1EQ(5THEN)#1=1"), 143) << "a control word inside brackets";

  // Only positions 0-90 of a line take part: the 91st character is the
  // last digit of 13, whatever follows is not read.
  std::string line = "#1=1";
  // 4 characters and 43 pairs fill positions 0 to 89, so the 3 lands on position 90 and turns the
  // last +1 into +13.
  for (int i = 0; i < 43; ++i) line += "+1";
  line += "3+10000000";
  ASSERT_EQ(line.size(), 100u);
  EXPECT_EQ(mac_exec_statement(line.c_str()), 0);
  // The 1, 42 whole +1 terms and 13 make 56; reading the tail would add ten million.
  EXPECT_EQ(var(1).value.real, 1 + 42 + 13);
}

TEST(MacroStatement, ControlWordsMoveTheNextLine) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  clear_vars();
  load_lines({"O0001", "#1=3", "IF(#1GT2)GOTO100", "G00 W-5.", "N100 G00 U-1.", "WHILE(#1LT3)DO1", "#1=#1+1",
              "END1", "M30"});
  var(1) = mac_real(3);
  g_cur_line = 3;
  EXPECT_EQ(mac_exec_statement(g_prog_lines[2]), 0);
  EXPECT_EQ(g_cur_line, 4) << "IF ... GOTO100 continues at N100";
  var(1) = mac_real(2);
  g_cur_line = 3;
  EXPECT_EQ(mac_exec_statement("IF(#1GT2)GOTO100"), 0);
  EXPECT_EQ(g_cur_line, 3) << "a false IF jumps nowhere";

  g_cur_line = 6;
  // Empties the ring, so the record found next must come from the WHILE.
  drain();
  EXPECT_EQ(mac_exec_statement(g_prog_lines[5]), 0);
  EXPECT_EQ(g_cur_line, 7) << "a true WHILE runs the next line at once";
  std::vector<ExecRecord> rs = drain();
  ASSERT_EQ(rs.size(), 1u);
  // The loop's first line, row 6, was decoded within the WHILE itself: its statement is queued and
  // g_cur_line has moved on to 7.
  EXPECT_EQ(rs[0].code, 65);
  EXPECT_EQ(rs[0].arg, 100);
  EXPECT_EQ(rs[0].line, 6);

  g_cur_line = 8;
  EXPECT_EQ(mac_exec_statement(g_prog_lines[7]), 0);
  // Back to row 5, so the condition is evaluated again on each pass.
  EXPECT_EQ(g_cur_line, 5) << "END1 goes back to the WHILE line";
  var(1) = mac_real(3);
  g_cur_line = 6;
  EXPECT_EQ(mac_exec_statement(g_prog_lines[5]), 0);
  EXPECT_EQ(g_cur_line, 8) << "a false WHILE continues after END1";
  EXPECT_TRUE(drain().empty());

  // Without its END a false WHILE raises 114 with its own line.
  load_lines({"O0001", "WHILE(#1LT3)DO2", "M30"});
  prep.clear();
  g_cur_line = 2;
  g_exec_line = 1;
  // Set by hand, as decoding the statement line would have done.
  g_mac_stmt_pending = 1;
  mac_exec_g65_op(100);
  ASSERT_EQ(prep.alarms().size(), 1u);
  EXPECT_EQ(prep.alarms()[0], (std::pair<u32, u32>(114, 2)));

  // Statement errors are raised with the executing line.
  load_lines({"O0001", "G00 U1.", "#1=2*-3", "M30"});
  prep.clear();
  g_cur_line = 3;
  g_exec_line = 2;
  g_mac_stmt_pending = 1;
  mac_exec_g65_op(100);
  ASSERT_EQ(prep.alarms().size(), 1u);
  EXPECT_EQ(prep.alarms()[0], (std::pair<u32, u32>(140, 3)));
  EXPECT_EQ(g_mac_stmt_pending, 1u) << "the wait is kept after an error";
  g_prog_lines[0][0] = 0;
}

// In the records X is word 0 and Z is word 1, in units of 0.0001: X50. is 500000.
i32 word_of(const ExecRecord& r, int axis) { return r.words[axis]; }

TEST(MacroStatement, ThenBlocksAreDecodedWithTheirBlanks) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  clear_vars();
  // The statement's record first, then the THEN block's.
  load_lines({"O0001", "IF(#110EQ#111)THEN G00 X50."});
  prep.clear();
  prep.next_line = 1;
  g_cur_line = 1;
  prep.run(g_prog_lines[1]);
  // Decoding queues the statement only; the THEN block waits until the condition is evaluated.
  ASSERT_EQ(prep.records.size(), 1u);
  g_cur_line = 2;
  g_exec_line = 1;
  // #110 and #111 are both vacant, hence equal, so the THEN block is decoded now and queued with
  // the statement's line.
  mac_exec_g65_op(100);
  std::vector<ExecRecord> rs = drain();
  EXPECT_TRUE(prep.alarms().empty());
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].letter, 'G');
  EXPECT_EQ(rs[0].code, 0);
  EXPECT_EQ(word_of(rs[0], 0), 500000) << "X50.";
  EXPECT_EQ(rs[0].line, 1);

  struct Case {
    std::string line;
    i32 z;  // the record's Z: the previous block's when the word is not read
  };
  std::string padded = "IF(#1EQ1)THEN G00 X50.";
  // Fills positions 0 to 90, so the text added after it begins at the first position that is not
  // read.
  padded.resize(91, ' ');
  const Case cases[] = {
      {"N20 IF (#1 EQ 1) THEN G00 X50. Z-5.", -50000},
      {padded + "Z-7.", -50000},  // Z at position 91: past the statement
  };
  var(1) = mac_real(1);
  // The order of the cases matters: the first sets Z to -50000, which the second must still show.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    prep.clear();
    drain();
    g_exec_line = 1;
    EXPECT_EQ(mac_exec_statement(c.line.c_str()), 0);
    rs = drain();
    EXPECT_TRUE(prep.alarms().empty());
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(word_of(rs[0], 0), 500000);
    EXPECT_EQ(word_of(rs[0], 1), c.z);
  }

  // THEN may also be followed by an assignment, which runs at once and queues no record.
  for (const char* line : {"IF(#1EQ1)THEN#2=5", "IF(#1EQ1)THEN #2 = 5"}) {
    var(2) = mac_vacant();
    EXPECT_EQ(mac_exec_statement(line), 0) << line;
    EXPECT_EQ(var(2).value.real, 5.0) << line;
  }
  var(2) = mac_vacant();
  EXPECT_EQ(mac_exec_statement("IF(#1EQ2)THEN G00 X10."), 0);
  EXPECT_EQ(mac_exec_statement("IF(#1EQ2)THEN#2=5"), 0);
  EXPECT_TRUE(drain().empty()) << "a false condition does nothing";
  EXPECT_EQ(var(2).defined, 0);
  g_prog_lines[0][0] = 0;
}

// The empty block a statement line leaves must not repeat the modal cycle;
// a line of only an N word still does.
TEST(MacroStatement, AStatementLineNeverRepeatsTheModalCycle) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  clear_vars();
  g_modal_motion_g = 90;
  prep.clear();
  prep.run("#1=#1+1");
  // 255 leaves the block without a motion, although cycle 90 is still modal.
  EXPECT_EQ(g_cur_block->g_motion, 255);
  EXPECT_TRUE(prep.alarms().empty());
  ASSERT_EQ(prep.records.size(), 1u);
  EXPECT_EQ(prep.records[0].arg, 100);
  prep.clear();
  prep.run("N100");
  EXPECT_EQ(g_cur_block->g_motion, 90);
  EXPECT_TRUE(prep.alarms().empty());
  // The N word alone repeats the cycle, which queues four records, the first with code 90.
  ASSERT_EQ(prep.records.size(), 4u);
  EXPECT_EQ(prep.records[0].code, 90);
}

}  // namespace
