// The PLC cycle and its copies, the two-level scan within the step budget,
// and the PLC task.
#include <gtest/gtest.h>

#include "controller/nc/supervisor.h"
#include "controller/plc/tests/ladder_fixture.h"
#include "controller/runtime/param.h"

namespace {

// Rungs of plain bit instructions charging exactly `steps` (at least 2)
// steps; they read R<in> and write R<out>.
std::vector<std::string> filler(int steps, int in = 5, int out = 6) {
  // The LD/OUT pair costs two steps, so an odd count swaps one pair for a three-step LD/AND/OUT
  // rung. For 595 that is 3 steps plus 296 pairs. A request for 1 would still emit three
  // instructions, hence the minimum of 2.
  std::vector<std::string> lines;
  std::string ld = "LD R" + std::to_string(in) + ".0";
  std::string o = "OUT R" + std::to_string(out) + ".0";
  if (steps % 2 != 0) {
    lines.insert(lines.end(), {ld, "AND R" + std::to_string(in) + ".1", o});
    steps -= 3;
  }
  for (; steps > 0; steps -= 2) lines.insert(lines.end(), {ld, o});
  return lines;
}

// Takes the left side by value and appends to that copy, so neither operand changes. A bare braced
// list cannot stand beside +, which is why the callers spell out the vector type.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using PlcCycle = LadderTest;

TEST_F(PlcCycle, OutputFollowsTheRungWithinOneCycle) {
  ASSERT_TRUE(load({"LD X0.0", "OR X0.1", "ANI X0.2", "OUT Y0.0", "END1", "END2"}));
  // Bits 0, 1 and 2 of x drive X0.0, X0.1 and X0.2, so the loop covers the whole truth table: x =
  // 3 turns the output on, x = 7 turns it off through the inverted X0.2.
  for (int x = 0; x < 8; ++x) {
    set_x(0, 0, (x & 1) != 0);
    set_x(0, 1, (x & 2) != 0);
    set_x(0, 2, (x & 4) != 0);
    plc_cycle();
    bool expected = ((x & 1) != 0 || (x & 2) != 0) && (x & 4) == 0;
    EXPECT_EQ(y_out(0, 0), expected) << "inputs " << x;
  }
  EXPECT_EQ(g_plc_halt, 0);
}

TEST_F(PlcCycle, OnlyTheMachineBytesAreCopied) {
  // X29 and Y19 are the last bytes copied, X30 and Y20 the first ones left out, so each pair
  // checks both sides of a limit.
  ASSERT_TRUE(load({"LD X30.0", "OUT Y20.0", "LD X29.7", "OUT Y19.7", "END1", "END2"}));
  g_plc_x_in[30].store(1);
  g_plc_x_in[29].store(0x80);
  plc_cycle();
  EXPECT_EQ(g_plc_x[30], 0);
  EXPECT_EQ(g_plc_x[29], 0x80);
  EXPECT_EQ(g_plc_y[20], 0);
  EXPECT_TRUE(y_out(19, 7));
  // The rung drives only bit 0 of this byte. The other bits would show up in the output copy if
  // byte 20 were included.
  g_plc_y[20] = 0xFF;
  plc_cycle();
  EXPECT_EQ(g_plc_y_out[20].load(), 0);
}

TEST_F(PlcCycle, Level1OfFiveHundredNinetySevenStepsRuns) {
  // 2 steps for the first rung and 595 of filler make 597, the largest level 1 that still runs.
  ASSERT_TRUE(load(std::vector<std::string>{"LD X0.0", "OUT Y0.0"} + filler(595) + std::vector<std::string>{"END1", "END2"}));
  for (bool x : {true, false, true}) {
    set_x(0, 0, x);
    plc_cycle();
    EXPECT_EQ(y_out(0, 0), x);
  }
  EXPECT_EQ(g_plc_halt, 0);
  EXPECT_FALSE(alarm_active(312));
}

TEST_F(PlcCycle, Level1OfFiveHundredNinetyEightStepsHaltsThePlc) {
  // One step more than the test above: 2 + 596 = 598.
  ASSERT_TRUE(load(std::vector<std::string>{"LD X0.0", "OUT Y0.0"} + filler(596) + std::vector<std::string>{"END1", "END2"}));
  set_x(0, 0, true);
  plc_cycle();
  EXPECT_EQ(g_plc_halt, PLC_HALT_BUDGET);
  EXPECT_EQ(g_plc_error, PLC_ERR_RUN);
  EXPECT_EQ(g_alm_last_number, 312);
  ASSERT_TRUE(alarm_active(312));
  EXPECT_EQ(alm_find_cnc(312)->record.held, 1u);
  EXPECT_EQ(g_plc_l2_toggle, 0) << "level 2 never runs";

  // Halted for good: the outputs stop changing, the cycles are still counted.
  bool y = y_out(0, 0);
  u32 cycles = g_plc_cycle_count;
  for (bool x : {false, true, false}) {
    set_x(0, 0, x);
    plc_cycle();
    EXPECT_EQ(y_out(0, 0), y);
  }
  EXPECT_EQ(g_plc_cycle_count, cycles + 3);
}

// Level 1 copies X0.1 to R0.0; level 2 (2000 steps) copies it to R0.1 first
// and to R0.2 last.
class PlcLevel2 : public LadderTest {
 protected:
  void SetUp() override {
    LadderTest::SetUp();
    // Level 2 adds up to 2 + 1996 + 2 = 2000 steps, with R0.1 written in a pass's first cycle and
    // R0.2 in its last.
    ASSERT_TRUE(load(std::vector<std::string>{"LD X0.1", "OUT R0.0", "END1", "LD X0.1", "OUT R0.1"} + filler(1996) +
                     std::vector<std::string>{"LD X0.1", "OUT R0.2", "END2"}));
  }
  // Cycles until the pass under way completes.
  int cycles_to_pass_end() {
    u8 toggle = g_plc_l2_toggle;
    int n = 0;
    // The toggle flips when a pass completes. The limit of 100 makes a pass that never ends fail
    // the test instead of hanging it.
    while (g_plc_l2_toggle == toggle && n < 100) {
      plc_cycle();
      ++n;
    }
    return n;
  }
};

TEST_F(PlcLevel2, APassSpansCyclesAndTogglesOnce) {
  std::vector<u8> toggles;
  for (int pass = 0; pass < 3; ++pass) {
    int n = cycles_to_pass_end();
    // 566 + 586 + 586 = 1738 steps after three cycles; the remaining 262 fit in the fourth.
    EXPECT_EQ(n, 4) << "566 steps in the first cycle, then 586";
    EXPECT_EQ(g_plc_l2_cycle_ms, 8u * n);
    EXPECT_EQ(g_plc_l2_resume, 0u);
    toggles.push_back(g_plc_l2_toggle);
  }
  EXPECT_EQ(toggles, (std::vector<u8>{1, 0, 1}));
  EXPECT_EQ(g_plc_halt, 0);
}

TEST_F(PlcLevel2, ReadsTheInputsLatchedAtItsStart) {
  // Ends the current pass first, so that the next cycle is certain to begin a new one.
  cycles_to_pass_end();
  plc_cycle();  // a new pass latches X0.1 = 0
  set_x(0, 1, true);
  plc_cycle();
  EXPECT_TRUE(r_bit(0, 0)) << "level 1 sees the change in the next cycle";
  cycles_to_pass_end();
  // R0.1 was written before the input changed; only R0.2, written at the end of the pass, proves
  // that the latched copy is still in use.
  EXPECT_FALSE(r_bit(0, 1));
  EXPECT_FALSE(r_bit(0, 2)) << "the pass that was under way keeps its inputs";
  plc_cycle();
  EXPECT_TRUE(r_bit(0, 1));
  cycles_to_pass_end();
  EXPECT_TRUE(r_bit(0, 2));
}

TEST_F(LadderTest, StartClearsTheWorkingAreasAndKeepsTheRetainedOnes) {
  // The D and T values sit on both sides of the limit between cleared and retained: D299 and T79
  // are cleared, D300 and T80 are kept.
  g_plc_d[299] = 1;
  g_plc_d[300] = 2;
  g_plc_t[79] = 3;
  g_plc_t[80] = 4;
  g_plc_k[39] = 5;
  g_plc_r[999] = 6;
  g_plc_c[7] = 7;
  g_plc_x_in[3].store(8);
  g_plc_halt = PLC_HALT_BUDGET;
  plc_init();
  EXPECT_EQ(g_plc_d[299], 0);
  EXPECT_EQ(g_plc_d[300], 2);
  EXPECT_EQ(g_plc_t[79], 0u);
  EXPECT_EQ(g_plc_t[80], 4u);
  EXPECT_EQ(g_plc_k[39], 5);
  EXPECT_EQ(g_plc_r[999], 0);
  EXPECT_EQ(g_plc_c[7], 7u);
  EXPECT_EQ(g_plc_x_in[3].load(), 0);
  EXPECT_EQ(g_plc_halt, 0);
  EXPECT_EQ(g_plc_op_handlers[PLC_OP_LD], plc_op_ld);
  EXPECT_EQ(g_plc_op_handlers[100], plc_op_nop);
  EXPECT_EQ(g_plc_area_l2[u8{'Y'}], g_plc_area_l1[u8{'Y'}]);
  // Level 2 has an X area of its own, which lets it keep latched inputs while level 1 reads fresh
  // ones; Y is shared by both levels.
  EXPECT_NE(g_plc_area_l2[u8{'X'}], g_plc_area_l1[u8{'X'}]);
}

TEST_F(LadderTest, CncDataReachesFAndDt) {
  g_bit_params[0] = 0x5A;
  g_bit_params[26] = 0x33;
  g_bit_params[20] = 0x11;
  g_word_params[69] = 0x1234;
  // Above the 4095 limit: F215 and F216 must hold 0x0FFF, low byte first, and not the low bits of
  // 10000.
  g_word_params[52] = 10000;
  g_word_params[50] = 250;
  g_word_params[97] = 977;
  plc_copy_cnc_data();
  EXPECT_EQ(g_plc_f[200], 0x5A);
  EXPECT_EQ(g_plc_f[223], 0x33);
  EXPECT_EQ(g_plc_f[176], 0x11);
  EXPECT_EQ(g_plc_f[207], 0x34);
  EXPECT_EQ(g_plc_f[215], 0xFF);  // 4095
  EXPECT_EQ(g_plc_f[216], 0x0F);
  EXPECT_EQ(g_plc_dt[0], 250u);
  EXPECT_EQ(g_plc_dt[13], 977u);
}

// ---------------------------------------------------------------- the task

using PlcTask = LadderTest;

TEST_F(PlcTask, TheSupervisorStartsItAndTheLadderRuns) {
  write_ladder(ladder_text({"LD X0.0", "OUT Y0.0", "END1", "LD X0.0", "OUT R0.0", "END2"}));
  ASSERT_EQ(os_task_create(sup_task, nullptr, KernelHarness::stack(0), 26), OS_NO_ERR);
  harness_.start();
  harness_.tick(1);
  ASSERT_NE(g_os_task_by_prio[PLC_TASK_PRIO], nullptr);
  // 10 + 2 + 10 ticks of start-up, 5 + 5 around the load, 10 before the first cycle.
  harness_.tick(40);
  EXPECT_EQ(g_nc_ready, 0u);
  harness_.tick(1);
  EXPECT_EQ(g_nc_ready, 1u);
  // This level 2 is short enough to complete its pass within the first cycle.
  EXPECT_EQ(g_plc_l2_toggle, 1);
  EXPECT_EQ(g_plc_error, PLC_ERR_NONE);

  set_x(0, 0, true);
  harness_.tick(2);
  EXPECT_TRUE(y_out(0, 0));
  set_x(0, 0, false);
  harness_.tick(2);
  EXPECT_FALSE(y_out(0, 0));
}

TEST_F(PlcTask, WithoutALadderItKeepsTheCncOutOfEmergencyStop) {
  g_plc_error = PLC_ERR_RUN;  // as a previous run left it
  ASSERT_EQ(os_task_create(plc_task, nullptr, KernelHarness::stack(0), PLC_TASK_PRIO), OS_NO_ERR);
  harness_.start();
  harness_.tick(32);
  EXPECT_EQ(g_plc_error, PLC_ERR_MISSING);
  EXPECT_TRUE(alarm_active(310));
  EXPECT_TRUE(plc_bit(g_plc_g, 46, 3));
  EXPECT_TRUE(plc_bit(g_plc_g, 8, 4));

  // Forced again every 200 ticks; the ladder never runs.
  g_plc_g[46] = 0;
  g_plc_g[8] = 0;
  set_x(0, 0, true);
  harness_.tick(199);
  EXPECT_EQ(g_plc_g[46], 0);
  harness_.tick(1);
  EXPECT_TRUE(plc_bit(g_plc_g, 46, 3));
  EXPECT_TRUE(plc_bit(g_plc_g, 8, 4));
  EXPECT_EQ(g_nc_ready, 0u);
  EXPECT_EQ(g_plc_l2_toggle, 0);
  for (const auto& y : g_plc_y_out) EXPECT_EQ(y.load(), 0);
}

}  // namespace
