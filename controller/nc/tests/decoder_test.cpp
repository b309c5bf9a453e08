// The block decoder: words into block fields, the alarms of bad words, block
// skip, statement lines and the arguments of a macro call.
#include "controller/nc/decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/cycles.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/param.h"
#include "tests/support/kernel_harness.h"

namespace {

constexpr u16 kLine = 5;  // alarms report line + 1

// The decoder reads and writes global state, so the tests steer it through globals and read the
// result from g_cur_block, the alarm history and the exec queue.
class Decoder : public ::testing::Test {
 protected:
  void SetUp() override {
    alm_init();
    reset_state();
  }
  // Restores the globals that table rows overwrite, so it runs both in SetUp and before each row.
  // Rows depend on these values: word parameter 12 at 8000 makes F12000. raise alarm 12 while
  // 15000 lets it pass, and word parameter 46 at 2 makes Y raise alarm 130 while 3 accepts it.
  static void reset_state() {
    g_unit_scale = 10000;
    g_op_mode = MODE_MDI;
    g_word_params[69] = 4;
    g_word_params[46] = 2;
    g_word_params[12] = 8000;
  }

  // Decodes one line; the number of the alarm it raised (0 none). Every
  // alarm must carry the line's number.
  u32 decode(const char* text, u16 line = kLine) {
    u16 before = g_alm_history.count;
    u16 index = line;
    // The decoder can step the index back through this pointer, so it gets a copy and the alarm
    // check below still compares with the line passed in.
    nc_decode_line(text, &index);
    if (g_alm_history.count == before) return 0;
    // EXPECT rather than ASSERT: a surplus alarm fails the test, yet the number is still fetched
    // and returned to the caller.
    EXPECT_EQ(g_alm_history.count, before + 1) << text << ": more than one alarm";
    u32 number = 0, info = 0, level = 0, held = 0, stamp = 0, mode = 0;
    char name[ALM_TEXT_LEN];
    alm_history_get(&number, &info, &level, &held, &stamp, &mode, name, 0);
    EXPECT_EQ(info, line + 1u) << text;
    return number;
  }

  KernelHarness harness_;
};

// One table row: setup runs after the common reset and before decoding, and check sees the current
// block afterwards, also when an alarm was raised.
struct Case {
  const char* text;
  u32 alarm;
  std::function<void()> setup;
  std::function<void(const NcBlock&)> check;
};

TEST_F(Decoder, LinesToFieldsOrAlarms) {
  auto none = [] {};
  auto nothing = [](const NcBlock&) {};
  const std::vector<Case> cases = {
      {"G01 X10. Z-5", 0, none,
       [](const NcBlock& b) {
         EXPECT_EQ(b.g_motion, 1);
         EXPECT_EQ(b.x_given, 1u);
         // Axis words scale by g_unit_scale with or without a decimal point: X10. gives 10 * 10000
         // = 100000 and Z-5 gives -50000.
         EXPECT_EQ(b.x, 100000);
         EXPECT_EQ(b.z, -50000);
         EXPECT_EQ(b.line, kLine);
       }},
      {"G01 X10. Z-5", 0, [] { par_put_bit(0, 2, 1); },
       [](const NcBlock& b) { EXPECT_EQ(b.x, 200000); }},
      {"X1 U1.", 0, none, [](const NcBlock& b) { EXPECT_EQ(b.x, b.u); }},
      {"X12.5", 0, [] { g_unit_scale = 100000; }, [](const NcBlock& b) { EXPECT_EQ(b.x, 1250000); }},
      {"G6.2", 0, none, [](const NcBlock& b) { EXPECT_EQ(b.g_motion, 124); }},
      {"G7.3", 0, none, [](const NcBlock& b) { EXPECT_EQ(b.g_motion, 146); }},
      {"G96 G98 G21 G42 G70", 0, none,
       [](const NcBlock& b) {
         // Each of these G codes lands in a field of its own, so one line may carry them all; two
         // codes for the same field, as in G00 G01 below, leave the last one.
         EXPECT_EQ(b.g_css, 96);
         EXPECT_EQ(b.g_feed_mode, 98);
         EXPECT_EQ(b.g_inch_metric, 21);
         EXPECT_EQ(b.g_comp, 42);
         EXPECT_EQ(b.g_oneshot, 70);
       }},
      {"G00 G01", 0, none, [](const NcBlock& b) { EXPECT_EQ(b.g_motion, 1); }},
      {"G6", 7, none, nothing},
      {"G1.5", 7, none, nothing},
      {"G256", 7, none, nothing},
      {"X10 X20", 10, none, [](const NcBlock& b) { EXPECT_EQ(b.x, 100000); }},
      {"F10. F20.", 10, none, [](const NcBlock& b) { EXPECT_EQ(b.f, 100000); }},
      {"M3 M5", 0, none, [](const NcBlock& b) { EXPECT_EQ(b.m, 5); }},
      {"N1 G1 X1 Z1 U1 W1 I1 K1 J1 A1 B1 R1 F1 M3 S1 T0101 D1 E1 L1", 0, none,
       [](const NcBlock& b) {
         // Nineteen words are accepted. The next row adds Q1 as a twentieth and gets alarm 11 with
         // x_given still 0, so even the words ahead of the surplus one are not stored.
         EXPECT_EQ(g_block_seq_no, 1);
         EXPECT_EQ(b.l, 10000);
         EXPECT_EQ(b.t, 101);
       }},
      {"N1 G1 X1 Z1 U1 W1 I1 K1 J1 A1 B1 R1 F1 M3 S1 T0101 D1 E1 L1 Q1", 11, none,
       [](const NcBlock& b) { EXPECT_EQ(b.x_given, 0u); }},
      {"G01X10.", 5, none, [](const NcBlock& b) { EXPECT_EQ(b.g_motion, 255); }},
      {"g01", 4, none, nothing},
      {"(CUT)", 4, none, nothing},
      {"X1234567890123.", 3, none, nothing},  // 15 characters
      {"X123456789012", 3, none, nothing},    // 13: longer than a word's 11
      {"N-1", 6, none, nothing},
      {"X#100", 0, none, [](const NcBlock& b) { EXPECT_EQ(b.x_given, 0u); }},
      {"X-#100", 0, [] { g_mac_common[0] = mac_real(2.5); },
       [](const NcBlock& b) { EXPECT_EQ(b.x, -25000); }},
      {"T0101", 0, none, [](const NcBlock& b) { EXPECT_EQ(b.t, 101); }},
      {"T0100", 0, none, [](const NcBlock& b) { EXPECT_EQ(b.t, 100); }},
      {"T0501", 17, none, nothing},
      {"T0133", 16, none, nothing},
      {"T3388", 19, [] { par_put_bit(1, 0, 1); }, nothing},
      {"T0288", 0, [] { par_put_bit(1, 0, 1); }, [](const NcBlock& b) { EXPECT_EQ(b.t, 288); }},
      {"S150", 13, none, nothing},
      {"S150", 0, [] { par_put_bit(0, 4, 1); }, [](const NcBlock& b) { EXPECT_EQ(b.s, 150); }},
      {"S10000", 12, [] { par_put_bit(0, 4, 1); }, nothing},
      {"M100", 12, none, nothing},
      {"M9001", 0, none, [](const NcBlock& b) { EXPECT_EQ(b.m, 9001); }},
      {"M70000", 12, none, nothing},
      {"M65535", 12, none, nothing},
      {"M98", 55, [] { g_cyc_g71_active = 1; }, nothing},
      {"F-1.", 12, none, nothing},
      {"F12000.", 0, [] { g_word_params[12] = 15000; },
       [](const NcBlock& b) { EXPECT_EQ(b.f, 120000000); }},
      {"F12000.", 12, none, nothing},
      {"X10000.", 12, none, nothing},
      {"Y1.", 130, none, nothing},
      {"Y1. V2.", 0, [] { g_word_params[46] = 3; },
       [](const NcBlock& b) { EXPECT_EQ(b.y + b.v, 30000); }},
      {"G32 I4.5", 0, none, [](const NcBlock& b) { EXPECT_EQ(b.i, 45000); }},
      {"G32 I0", 12, none, nothing},
      {"G32 I25000.", 12, [] { g_unit_scale = 100000; }, nothing},  // beyond 32 bits in inch
      {"G02 X1. I-4.5", 0, none, [](const NcBlock& b) { EXPECT_EQ(b.i, -45000); }},
      {"G34 R-20000.", 0, none, [](const NcBlock& b) { EXPECT_EQ(b.r, -200000000); }},
      {"G34 R26000.", 12, none, nothing},
      {"G01 R-1.5", 0, none, [](const NcBlock& b) { EXPECT_EQ(b.r, -15000); }},
      {"P12 Q-3", 0, none,
       [](const NcBlock& b) {
         // P and Q stay plain integers, unlike the scaled axis words, and P is also kept as a real
         // for the G65 forms.
         EXPECT_EQ(b.p, 12);
         EXPECT_EQ(b.q, -3);
         EXPECT_EQ(g_g65_p_value.value.real, 12.0);
       }},
      {"P9999999999", 12, none, nothing},
      {"H5", 114, none, nothing},
      {"G65 H01 P#100 Q5 R2.5", 0, none,
       [](const NcBlock& b) {
         EXPECT_EQ(b.h, 1);
         // P#100 records the variable's number even though the variable holds nothing, while
         // p_given tells whether a value came with it.
         EXPECT_EQ(g_g65_p_var, 100);
         EXPECT_EQ(b.p_given, 0u);  // #100 is vacant
         EXPECT_EQ(g_g65_r_value.value.real, 2.5);
         EXPECT_EQ(b.r_given, 1u);
       }},
      {"G10 L20", 0, [] { g_g10_mode = 1; }, [](const NcBlock& b) { EXPECT_EQ(b.l, 20); }},
      {"O1234 C5 N7", 0, none, [](const NcBlock& b) { EXPECT_EQ(g_block_seq_no, 7); }},
  };
  // Setup must come after all the resets, or its changes would be wiped before the decode.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Bits set by one row would change later ones: with bit 2 of parameter 0 set, X10. decodes to
    // 200000 instead of 100000.
    for (auto& row : g_bit_param_bits) for (u32& bit : row) bit = 0;
    for (u8& byte : g_bit_params) byte = 0;
    reset_state();
    g_cyc_g71_active = 0;
    g_g10_mode = 0;
    // This slot is #100. The X-#100 row stores 2.5 in it, and the later G65 row needs it vacant
    // again.
    g_mac_common[0] = mac_vacant();
    c.setup();
    EXPECT_EQ(decode(c.text), c.alarm);
    c.check(*g_cur_block);
  }
}

// Line index 0 in automatic mode raises no alarm and leaves the block empty, with 255 standing for
// no motion code; the same text at index 1 is stored.
TEST_F(Decoder, FirstProgramLineIsNotDecodedInAuto) {
  g_op_mode = MODE_AUTO;
  EXPECT_EQ(decode("G01 X10.", 0), 0u);
  EXPECT_EQ(g_cur_block->x_given, 0u);
  EXPECT_EQ(g_cur_block->g_motion, 255);
  EXPECT_EQ(decode("G01 X10.", 1), 0u);
  EXPECT_EQ(g_cur_block->x_given, 1u);
}

TEST_F(Decoder, BlockRingKeepsTheFourBlocksBefore) {
  const char* lines[] = {"X1", "X2", "X3", "X4", "X5", "X6"};
  for (const char* l : lines) decode(l);
  EXPECT_EQ(g_cur_block->x, 60000);
  // Index 0 is the oldest block: after six lines the entries hold X2 to X5, that is 20000 to
  // 50000, and X1 has dropped out.
  for (int n = 0; n < 4; ++n) EXPECT_EQ(g_prev_blocks[n]->x, (n + 2) * 10000);
}

TEST_F(Decoder, SlashLineSkippedMarkedOrDeferred) {
  g_block_skip_on = 1;
  EXPECT_EQ(decode("/N10 X5"), 0u);
  EXPECT_EQ(g_block_skipped, 1u);
  EXPECT_EQ(g_cur_block->x_given, 0u);

  g_block_skip_on = 0;
  EXPECT_EQ(decode("/N10 X5"), 0u);
  EXPECT_EQ(g_block_skipped, 0u);
  EXPECT_EQ(g_block_slash, 1u);
  EXPECT_EQ(g_block_seq_no, 10);
  EXPECT_EQ(g_cur_block->x, 50000);
  // Two pushes from one slashed line: both records must carry the mark, not only the first.
  nc_queue_push(nullptr, kLine, 'G', 1, 0, 0, 0, 0, nullptr);
  nc_queue_push(nullptr, kLine, 'M', 3, 0, 0, 0, 0, nullptr);
  ExecRecord r;
  ASSERT_TRUE(nc_queue_take(&r));
  EXPECT_EQ(r.slash, 1u);
  ASSERT_TRUE(nc_queue_take(&r));
  EXPECT_EQ(r.slash, 1u);
  // Decoding a line without a slash clears the mark for the records queued after it.
  decode("N11 X6");
  nc_queue_push(nullptr, kLine, 'G', 1, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(nc_queue_take(&r));
  EXPECT_EQ(r.slash, 0u);

  // With records waiting and execution two lines behind, the switch is not
  // sampled yet: the caller's index steps back to read the line again.
  g_block_skip_on = 1;
  // Leaves a record waiting in the queue, which the deferral needs along with the gap of 10 - 8 =
  // 2 lines set next.
  nc_queue_push(nullptr, 7, 'G', 1, 0, 0, 0, 0, nullptr);
  g_cur_line = 10;
  g_exec_line = 8;
  u16 index = 10;
  nc_decode_line("/N10 X5", &index);
  EXPECT_EQ(index, 9);
  EXPECT_EQ(g_skip_deferred, 1u);
  // A deferred line also counts as skipped, so g_skip_deferred is what tells the two outcomes
  // apart.
  EXPECT_EQ(g_block_skipped, 1u);
  // Under compensation the limit is four lines.
  g_trc_mode = 1;
  // The index is reloaded because the deferral moved it to 9. The gap is still two lines, now
  // within the limit, so the switch is sampled and the line skipped.
  index = 10;
  nc_decode_line("/N10 X5", &index);
  EXPECT_EQ(index, 10);
  EXPECT_EQ(g_skip_deferred, 0u);
  EXPECT_EQ(g_block_skipped, 1u);
  g_trc_mode = 0;
  // Within one line of execution the switch decides.
  g_exec_line = 9;
  index = 10;
  nc_decode_line("/N10 X5", &index);
  EXPECT_EQ(index, 10);
  EXPECT_EQ(g_skip_deferred, 0u);
  EXPECT_EQ(g_block_skipped, 1u);
}

TEST_F(Decoder, StatementLinesQueueOneRecordAndStoreNoWord) {
  // Differs from kLine on purpose: the statement's record takes its line from g_cur_line, not from
  // the index handed to the decoder.
  g_cur_line = 12;
  for (const char* line : {"#1=5", "IF(#1GT2)GOTO10", "WHILE(#1LT3)DO1", "N5 X1 END1"}) {
    SCOPED_TRACE(line);
    // Cleared each time so that every statement has to set it anew.
    g_mac_stmt_pending = 0;
    EXPECT_EQ(decode(line), 0u);
    EXPECT_EQ(g_exec_queue_count, 1);
    ExecRecord r;
    ASSERT_TRUE(nc_queue_take(&r));
    EXPECT_EQ(r.letter, 'G');
    EXPECT_EQ(r.code, 65);
    EXPECT_EQ(r.arg, 100);
    EXPECT_EQ(r.line, 12);
    EXPECT_EQ(g_mac_stmt_pending, 1u);
    // 0xFFFF means no sequence number: in N5 X1 END1 neither the N nor the X is stored, since the
    // whole line counts as a statement.
    EXPECT_EQ(g_block_seq_no, 0xFFFF);
    EXPECT_EQ(g_cur_block->x_given, 0u);
  }
}

TEST_F(Decoder, MacroCallArguments) {
  EXPECT_EQ(decode("G65 P9010 A1 B2 I3 I4"), 0u);
  ASSERT_EQ(g_exec_queue_count, 1);
  ExecRecord r;
  ASSERT_TRUE(nc_queue_take(&r));
  EXPECT_EQ(r.letter, 'M');
  // The call is queued as M98, and the block is rewritten to match: m becomes 98 and the one-shot
  // G code returns to 255.
  EXPECT_EQ(r.code, 98);
  EXPECT_EQ(r.line, kLine);
  EXPECT_EQ(g_cur_block->p, 9010);
  EXPECT_EQ(g_cur_block->p_given, 1u);
  EXPECT_EQ(g_cur_block->m, 98);
  EXPECT_EQ(g_cur_block->g_oneshot, 255);
  EXPECT_EQ(g_mac_call_args[1].value.real, 1.0);
  EXPECT_EQ(g_mac_call_args[2].value.real, 2.0);
  EXPECT_EQ(g_mac_call_args[4].value.real, 3.0);
  EXPECT_EQ(g_mac_call_args[7].value.real, 4.0);
  EXPECT_EQ(g_mac_call_args[3].defined, 0);

  EXPECT_EQ(decode("N3 G65 P9010 L3 X1.5 H2 J7 K8"), 0u);
  // The repeat count is packed above the four-digit program number: 3 * 10000 + 9010 = 39010.
  EXPECT_EQ(g_cur_block->p, 39010);
  EXPECT_EQ(g_mac_call_args[24].value.real, 1.5);  // X unconverted
  EXPECT_EQ(g_mac_call_args[11].value.real, 2.0);
  EXPECT_EQ(g_mac_call_args[5].value.real, 7.0);
  EXPECT_EQ(g_mac_call_args[6].value.real, 8.0);
  nc_queue_take(&r);

  EXPECT_EQ(decode("N1 X0 G65 P9010"), 114u);
  // Empties the queue whatever the rejected line left in it, so the final count check starts from
  // a known state.
  while (nc_queue_take(&r)) {
  }
  EXPECT_EQ(decode("G65 P12345"), 5u);
  EXPECT_EQ(decode("G65 P10 N5"), 5u);
  nc_queue_take(&r);
  EXPECT_EQ(decode("G65 P10 X#1"), 114u);
  nc_queue_take(&r);
  EXPECT_EQ(g_exec_queue_count, 0);

  // At call level 4 a further call raises alarm 96 and queues nothing.
  g_call_level = 4;
  EXPECT_EQ(decode("G65 P9010"), 96u);
  EXPECT_EQ(g_exec_queue_count, 0);

  g_call_level = 1;
  EXPECT_EQ(decode("G66 P9011 L2"), 0u);
  // Modal calls are kept per call level, so G66 at level 1 leaves level 0 untouched. The program
  // is packed as for G65: 2 * 10000 + 9011 = 29011.
  EXPECT_EQ(g_g66_active[1], 1u);
  EXPECT_EQ(g_g66_program[1], 29011u);
  EXPECT_EQ(g_g66_active[0], 0u);
}

TEST_F(Decoder, IndirectLoopRaisesMacroAlarm) {
  // Local 5 holds 9005, the very number being read, so following the reference leads back to
  // itself.
  g_mac_locals[0][5] = mac_real(9005);
  u16 before = g_alm_history.count;
  u32 overflow = 0;
  // A direct read reports the loop only through the overflow flag and an undefined value; the
  // alarm appears when the decoder meets the same variable in a word.
  EXPECT_EQ(mac_read_var(9005, &overflow).defined, 0);
  EXPECT_EQ(overflow, 1u);
  EXPECT_EQ(g_alm_history.count, before);
  EXPECT_EQ(decode("X#9005"), 150u);
  EXPECT_EQ(g_cur_block->x_given, 0u);
}

}  // namespace
