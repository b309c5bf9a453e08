// Parameter store: guarded writes, level lock, side effects, offsets, pitch,
// the power-on repair and the pulse-rate class.
#include <cmath>
#include <cstring>

#include "controller/display/display_task.h"
#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/executors.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/switch_page.h"
#include "controller/program/program_store.h"
#include "controller/runtime/tests/param_fixture.h"

namespace {

using Params = ParamTest;

// Checks the parameter store's writers and its power-on repair. A guarded write passes the
// memory-protect key and, for some numbers, the level lock; it then stores the value and updates
// what depends on it, such as F bytes, ladder data words, gear ratios and feeds. Page writes must
// pass a further check of mode, run state and write switch. Tests that need damaged or
// out-of-range data assign the global tables directly, since that skips these steps, and then call
// the repair or the class change.
TEST_F(Params, WithTheMemoryProtectKeyClosedNothingChanges) {
  set_key(false);
  par_set_word(7, 5000);
  par_set_bit(0, 4, 1);
  par_set_bit_byte(8, 0x12);
  EXPECT_EQ(g_word_params[7], 0);
  EXPECT_EQ(g_bit_params[0], 0);
  EXPECT_EQ(g_bit_params[8], 0);
  EXPECT_EQ(g_plc_f[204], 0);
  EXPECT_FALSE(fs_exists(FS_PART_USER1, "WordPar1.txt"));
  EXPECT_FALSE(fs_exists(FS_PART_USER1, "BitPara1.txt"));
  EXPECT_EQ(g_alm_history.count, 0) << "a refused write reports nothing";
}

TEST_F(Params, LevelLockRefusesWords75To90BitBytes20To22AndPitch) {
  struct Case {
    i8 level, level_switch;
    bool locked;
  };
  // The lock holds only when the level and the switch are both 3 or more: 3/3 and 5/4 are locked,
  // while 2/127 and 3/2 are open.
  const Case cases[] = {{3, 127, true}, {3, 3, true}, {5, 4, true}, {2, 127, false}, {3, 2, false}, {0, 0, false}};
  for (const Case& c : cases) {
    g_op_level = c.level;
    g_op_level_switch = c.level_switch;
    SCOPED_TRACE(testing::Message() << "levels " << int(c.level) << "/" << int(c.level_switch));
    i32 before80 = g_word_params[80];
    // Writing the old value plus one makes each accepted write visible, whatever the earlier cases
    // left behind.
    par_set_word(80, before80 + 1);
    EXPECT_EQ(g_word_params[80] != before80, !c.locked);
    i32 before74 = g_word_params[74];
    par_set_word(74, before74 + 1);
    EXPECT_EQ(g_word_params[74], before74 + 1) << "74 is never locked";
    u8 b21 = g_bit_params[21];
    par_set_bit_byte(21, static_cast<u8>(b21 + 1));
    EXPECT_EQ(g_bit_params[21] != b21, !c.locked);
    u32 bit20 = g_bit_param_bits[20][3];
    par_set_bit(20, 3, bit20 ^ 1);
    EXPECT_EQ(g_bit_param_bits[20][3] != bit20, !c.locked);
    u8 b19 = g_bit_params[19];
    par_set_bit_byte(19, static_cast<u8>(b19 + 1));
    EXPECT_NE(g_bit_params[19], b19) << "19 is never locked";
    i16 p = g_pitch_comp[0][7];
    par_set_pitch_entry(7, static_cast<i16>(p + 1), 0, 0);
    EXPECT_EQ(g_pitch_comp[0][7] != p, !c.locked);
  }
}

TEST_F(Params, PitchEntryArgumentsAreXYZRowsXZY) {
  g_op_level = 2;
  // Level 2 opens the lock on the pitch table; 255 is its last valid entry.
  par_set_pitch_entry(255, 11, 22, 33);
  EXPECT_EQ(g_pitch_comp[0][255], 11);
  EXPECT_EQ(g_pitch_comp[1][255], 33);
  EXPECT_EQ(g_pitch_comp[2][255], 22);
  par_set_pitch_entry(256, 1, 1, 1);  // outside the table: ignored
}

TEST_F(Params, BitWritesKeepTheByteAndItsMirrorEqual) {
  par_set_bit_byte(4, 0xA5);
  EXPECT_EQ(g_bit_params[4], 0xA5);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(g_bit_param_bits[4][b], (0xA5u >> b) & 1u) << b;
  // The value 7 sets bit 1 alone and does not spill into its neighbours: 0xA5 becomes 0xA7.
  par_set_bit(4, 1, 7);  // any non-zero value sets
  EXPECT_EQ(g_bit_params[4], 0xA7);
  EXPECT_EQ(g_bit_param_bits[4][1], 1u);
  par_put_bit(5, 6, 1);
  EXPECT_EQ(g_bit_params[5], 0x40);
  EXPECT_EQ(g_bit_param_bits[5][6], 1u);
  EXPECT_EQ(g_plc_f[203], 0) << "the plain put applies no side effect";
  par_set_bit(30, 0, 1);  // outside the table: ignored
  // Bit 8 must not reach bit 0 of the same byte or the byte after it.
  par_set_bit(0, 8, 1);
  EXPECT_EQ(g_bit_params[0], 0);
}

TEST_F(Params, TheInchMetricSwitchRunsOnceWhenBit00Changes) {
  // A machine position shows each switch: inch divides it by 2.54, metric
  // multiplies it back.
  g_pos_machine[0] = 25400;
  par_set_bit(0, 0, 1);
  EXPECT_EQ(g_unit_scale, 100000u);
  EXPECT_EQ(g_pos_machine[0], 10000);
  par_set_bit(0, 0, 1);
  EXPECT_EQ(g_pos_machine[0], 10000) << "the same value does nothing";
  par_set_bit_byte(0, 0x11);  // bit 0.0 stays 1
  EXPECT_EQ(g_pos_machine[0], 10000);
  // Clearing bit 0 through the byte writer is a change, so the metric switch runs: 10000 x 2.54 =
  // 25400.
  par_set_bit_byte(0, 0x10);
  EXPECT_EQ(g_unit_scale, 10000u);
  EXPECT_EQ(g_pos_machine[0], 25400);
  par_set_bit(0, 2, 1);
  EXPECT_EQ(g_pos_machine[0], 25400);
}

TEST_F(Params, BitBytesReachTheirFSignals) {
  struct Case {
    u32 byte;
    int f_byte;
  };
  const Case cases[] = {{0, 200}, {3, 201}, {4, 202}, {5, 203}, {8, 204}, {10, 205}, {11, 206},
                        {14, 208}, {15, 209}, {16, 210}, {17, 211}, {19, 214}, {20, 176},
                        {21, 177}, {22, 178}, {26, 223}};
  // Bytes 20 to 22 are under the level lock, so the level has to be below 3 for their writes to
  // arrive.
  g_op_level = 2;
  u8 v = 0x31;
  for (const Case& c : cases) {
    par_set_bit_byte(c.byte, v);
    EXPECT_EQ(g_plc_f[c.f_byte], v) << "byte " << c.byte;
    // Stepping by 0x10 gives the 16 cases 16 different values, so an F byte written from the wrong
    // parameter is noticed.
    v = static_cast<u8>(v + 0x10);
  }
  // Bytes without an F signal write none.
  u8 f_before[PLC_F_BYTES];
  // The whole F table is compared, so a write to any other F byte would also fail the test.
  std::memcpy(f_before, g_plc_f, sizeof(f_before));
  for (u32 byte : {1u, 2u, 6u, 7u, 13u, 18u, 23u, 27u, 28u, 29u}) par_set_bit_byte(byte, 0x5A);
  EXPECT_EQ(std::memcmp(f_before, g_plc_f, sizeof(f_before)), 0);
}

TEST_F(Params, BitBytesWithDerivedStateCallTheirRoutines) {
  par_set_bit(9, 2, 1);  // n = 4: (4 x 4 + 4) x 10
  EXPECT_EQ(g_backlash_step_size, 200);
  g_pitch_comp_factor = 0;
  par_set_bit(12, 0, 1);
  EXPECT_EQ(g_pitch_comp_factor, 1);

  // Constant surface speed is switched on by hand, so the next two writes show that only clearing
  // bit 0.4 ends it.
  g_css_on = 1;
  g_css_active = 1;
  par_set_bit(0, 4, 1);  // analogue spindle: constant surface speed stays
  EXPECT_EQ(g_css_on, 1u);
  par_set_bit(0, 4, 0);
  EXPECT_EQ(g_css_on, 0u);
  EXPECT_EQ(g_css_active, 0u);
}

TEST_F(Params, GearRatioWithADivisorOfZeroRaises315AndKeepsTheOldRatio) {
  std::strcpy(g_cur_prog_name, "O0042");
  par_set_word(0, 1);
  par_set_word(2, 2);
  // The ratio is the numerator over the divisor over 10: 1 / 2 / 10 = 0.05.
  EXPECT_DOUBLE_EQ(g_axis_gear[0], 0.05);
  par_set_word(2, 0);
  EXPECT_EQ(g_word_params[2], 0) << "the parameter itself is stored";
  EXPECT_DOUBLE_EQ(g_axis_gear[0], 0.05);
  AlarmNode* a = alm_find_cnc(315);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->record.level, 1u);
  EXPECT_EQ(a->record.held, 0u);
  EXPECT_EQ(a->record.clear_mode, 1u);
  EXPECT_STREQ(a->record.text, "O0042");
  EXPECT_EQ(g_os_irq_enabled, 1u);
  // The numerator of a pair with a bad divisor raises too.
  alm_clear(315, 1);
  par_set_word(0, 3);
  EXPECT_NE(alm_find_cnc(315), nullptr);
  EXPECT_DOUBLE_EQ(g_axis_gear[0], 0.05);

  // The divisor goes in before the numerator, so the last write already has a valid pair: 8 / 4 /
  // 10 = 0.2.
  par_set_word(3, 4);
  par_set_word(1, 8);
  EXPECT_DOUBLE_EQ(g_axis_gear[1], 0.2);
  par_set_word(118, 5);
  par_set_word(117, 10);
  EXPECT_DOUBLE_EQ(g_axis_gear[2], 0.2);
}

TEST_F(Params, WordWritesRecomputeTheirRunTimeConstants) {
  // These two are inputs to the derived values: the lower limit for the axis ramp ticks, and the
  // number of the word that holds the active gear's maximum speed.
  g_accdec_min_ticks = 8;
  g_gear_param_no = 23;
  par_set_word(7, 3000);
  // Axis 0 counts double: 2 x 3000 x 4 / 6 = 4000, the same as axis 1 gets from 6000.
  EXPECT_DOUBLE_EQ(g_axis_rapid_per_tick[0], 2 * 3000 * 4.0 / 6.0);
  par_set_word(8, 6000);
  EXPECT_DOUBLE_EQ(g_axis_rapid_per_tick[1], 4000.0);
  par_set_word(119, 600);
  EXPECT_DOUBLE_EQ(g_axis_rapid_per_tick[2], 400.0);
  par_set_word(9, 10);
  // 10 / 4 gives only 2 ticks, which is below the minimum of 8.
  EXPECT_EQ(g_axis_accdec_ticks[0], 8) << "raised to the common minimum";
  par_set_word(10, 400);
  EXPECT_EQ(g_axis_accdec_ticks[1], 100);
  par_set_word(120, 41);
  // The division by 4 drops the remainder: 41 becomes 10.
  EXPECT_EQ(g_axis_accdec_ticks[2], 10);
  par_set_word(12, 8000);
  EXPECT_EQ(g_max_cut_feed_per_min, 80000000u);
  EXPECT_DOUBLE_EQ(g_max_cut_feed, 8000 * 4.0 / 6.0);
  par_set_word(14, 100);
  // Word 14 is divided by 8 with the remainder dropped, so 100 gives 12 and 8 gives 1.
  EXPECT_EQ(g_interp_accdec_ticks, 12);
  par_set_word(14, 8);
  EXPECT_EQ(g_interp_accdec_ticks, 1);
  par_set_word(22, 3000);
  EXPECT_DOUBLE_EQ(g_spindle_gear_max_rpm, 0.0) << "22 is not the gear in use";
  par_set_word(23, 2500);
  EXPECT_DOUBLE_EQ(g_spindle_gear_max_rpm, 2500.0);
  par_set_word(30, 123456);
  par_set_word(33, -5000);
  par_set_word(123, -7);
  // Limits are kept in units ten times finer than the parameter, so 123456 becomes 1234560, and
  // the sign is preserved.
  EXPECT_EQ(g_soft_limit_pos[0], 1234560);
  EXPECT_EQ(g_soft_limit_neg[1], -50000);
  EXPECT_EQ(g_soft_limit_neg[2], -70);
  par_set_word(88, 10000);
  EXPECT_EQ(g_pitch_interval[1], 100000u);
  par_set_word(52, 5000);
  u32 dac = 2048;  // round(5000 * 4095 / 10000) = round(2047.5)
  // The output is split into a low and a high byte: 2048 puts 0 in F215 and 8 in F216.
  EXPECT_EQ(g_plc_f[215], dac & 0xFF);
  EXPECT_EQ(g_plc_f[216], dac >> 8);
  par_set_word(69, 1);
  EXPECT_EQ(g_plc_f[207], 1);
  EXPECT_EQ(g_tool_post_pos, 1);
  // The spindle encoder: 55 x 4 x 95 / 96, only with 96 above 0.
  par_set_word(55, 1024);
  // Word 96 is still 0 here, so the division is skipped and the old value stays; writing 96 last
  // gives 1024 x 4 x 3 / 2 = 6144.
  EXPECT_DOUBLE_EQ(g_spindle_ppr, 0.0);
  par_set_word(95, 3);
  par_set_word(96, 2);
  EXPECT_DOUBLE_EQ(g_spindle_ppr, 1024 * 4 * 3 / 2.0);
}

TEST_F(Params, InchInputOnAMetricMachineScalesLengthsAndFeeds) {
  // The plain put sets the bit without running the unit switch, so only the conversions in the
  // writes below are tested.
  par_put_bit(0, 0, 1);
  par_set_word(31, 2540);
  // 2540 x 10 / 2.54 = 10000.
  EXPECT_EQ(g_soft_limit_pos[1], 10000);
  par_set_word(8, 2540);
  EXPECT_NEAR(g_axis_rapid_per_tick[1], 1000 * 4.0 / 6.0, 1e-9);
}

TEST_F(Params, DataWordsOfTheLadderFollowTheirParameters) {
  // The position in this list is the data word's index: word 50 goes to DT0 and word 97 to DT13.
  // None of them lies in the locked range 75 to 90.
  const u32 words[14] = {50, 51, 54, 61, 63, 65, 66, 67, 68, 70, 72, 74, 93, 97};
  for (u32 i = 0; i < 14; ++i) par_set_word(words[i], static_cast<i32>(1000 + i));
  for (u32 i = 0; i < 14; ++i) EXPECT_EQ(g_plc_dt[i], 1000 + i) << "DT" << i;
}

TEST_F(Params, PageWritesNeedMdiNoRunAndTheWriteSwitch) {
  struct Case {
    u8 mode;
    u32 auto_run, mdi_run, write_switch;
    bool allowed;
  };
  const Case cases[] = {{0, 0, 0, 1, true}, {1, 0, 0, 1, false}, {0, 1, 0, 1, false},
                        {0, 0, 1, 1, false}, {0, 0, 0, 0, false}};
  i32 v = 100;
  for (const Case& c : cases) {
    g_disp_op_mode = c.mode;
    g_auto_running = c.auto_run;
    g_mdi_running = c.mdi_run;
    g_param_write_switch = c.write_switch;
    // A new value for each case keeps a refused write from looking accepted because the same value
    // was already there.
    ++v;
    par_set_word_guarded(26, v);
    par_set_bit_byte_guarded(6, static_cast<u8>(v));
    EXPECT_EQ(g_word_params[26] == v, c.allowed) << int(c.mode) << c.auto_run << c.mdi_run << c.write_switch;
    EXPECT_EQ(g_bit_params[6] == static_cast<u8>(v), c.allowed);
  }
  g_disp_op_mode = 0;
  g_auto_running = g_mdi_running = 0;
  set_key(false);
  // The page conditions are met again except for the switch, which the last case left at 0.
  par_set_word_guarded(26, 999);
  EXPECT_NE(g_word_params[26], 999) << "the memory-protect key still applies";
}

TEST_F(Params, OffsetAndWearWritersFillAllThreeCopies) {
  par_set_tool_offset_row(32, 1, 2, 3, 4, 5);
  // Index 4 of an offset row is the tip word, which carries a flag bit beside its number.
  par_set_tool_offset_word(32, 4, static_cast<i32>(PAR_TIP_FLAG | 3));
  par_set_tool_wear_row(0, 6, 7, 8, 9);
  par_set_tool_wear_word(0, 3, -9);
  for (const ToolOffset* t : {g_tool_offset, g_tool_offset_copy_a, g_tool_offset_copy_b}) {
    EXPECT_EQ(t[32].x, 1);
    EXPECT_EQ(t[32].r, 4);
    EXPECT_EQ(static_cast<u32>(t[32].t), PAR_TIP_FLAG | 3);
  }
  for (const ToolWear* w : {g_tool_wear, g_tool_wear_copy_a, g_tool_wear_copy_b}) {
    // The row writer takes its third value for y, as with the pitch table's X, Z, Y order.
    EXPECT_EQ(w[0].y, 8);
    EXPECT_EQ(w[0].r, -9);
  }
  par_set_tool_offset_row(33, 1, 1, 1, 1, 1);  // outside the table: ignored
  // A wear row has four words, so index 4 is outside it and must not spill into a neighbour.
  par_set_tool_wear_word(1, 4, 1);
  EXPECT_EQ(g_tool_wear[1].r, 0);
}

TEST_F(Params, PowerOnClampsWordsToTheirLimits) {
  struct Case {
    u32 number;
    i32 stored, after;
  };
  const Case cases[] = {
      {29, 0, 115200},      {29, 200000, 115200}, {29, 9600, 9600}, {5, 7, 0},   {0, 0, 1},
      {0, 40000, 32767},    {6, -3000, -2000},    {46, 4, 3},       {139, 0, 1}, {55, 99, 100},
      {98, 1843143750, 921571875},
  };
  for (const Case& c : cases) {
    g_word_params[c.number] = c.stored;
    par_power_on_check();
    EXPECT_EQ(g_word_params[c.number], c.after) << "word " << c.number << " stored " << c.stored;
  }
  EXPECT_EQ(g_os_irq_enabled, 1u);
}

TEST_F(Params, PowerOnVotesTheThreeOffsetCopies) {
  struct Case {
    i32 a, b, m;      // copy a, copy b, main
    i32 ea, eb, em;   // afterwards
  };
  const Case cases[] = {
      {3, 3, 8, 0, 0, 0},          // majority 3 is below 5 in magnitude: cleared everywhere
      {3, 3, 3, 3, 3, 3},          // agreement: no plausibility step
      {10, 20, 30, 10, 20, 30},    // all differ: unchanged
      {500, 500, 8, 500, 500, 500},
      {500, 7, 500, 500, 500, 500},
      {7, 500, 500, 500, 500, 500},
      {-6, -6, 1, -6, -6, -6},
      {99999991, 99999991, 0, 0, 0, 0},  // too large
      {1, 2, 0, 1, 2, 0},          // voted value 0: no plausibility step
  };
  // The four length words of a row are handled alike and lie next to each other from x on, so w
  // steps through them; the tip word has other rules and its own test.
  for (u32 w = 0; w < 4; ++w) {
    for (const Case& c : cases) {
      i32* a = &g_tool_offset_copy_a[5].x + w;
      i32* b = &g_tool_offset_copy_b[5].x + w;
      i32* m = &g_tool_offset[5].x + w;
      *a = c.a;
      *b = c.b;
      *m = c.m;
      par_power_on_check();
      EXPECT_EQ(*a, c.ea) << "word " << w << " case " << c.a << "," << c.b << "," << c.m;
      EXPECT_EQ(*b, c.eb);
      EXPECT_EQ(*m, c.em);
    }
  }
}

TEST_F(Params, PowerOnKeepsOnlyValidTipWordsAfterADisagreement) {
  const i32 flagged = static_cast<i32>(PAR_TIP_FLAG | 3);
  struct Case {
    i32 a, b, m, e;
  };
  // After a disagreement the majority is kept only if it is a valid tip word: the flagged 3 stays,
  // while the unflagged 12 is cleared. When all three agree nothing is checked, so even 40 stays.
  const Case cases[] = {{flagged, flagged, 1, flagged}, {12, 12, 1, 0}, {3, 3, 3, 3}, {40, 40, 40, 40}};
  for (const Case& c : cases) {
    g_tool_offset_copy_a[1].t = c.a;
    g_tool_offset_copy_b[1].t = c.b;
    g_tool_offset[1].t = c.m;
    par_power_on_check();
    EXPECT_EQ(g_tool_offset[1].t, c.e) << c.a << "," << c.b << "," << c.m;
    EXPECT_EQ(g_tool_offset_copy_a[1].t, c.e);
    EXPECT_EQ(g_tool_offset_copy_b[1].t, c.e);
  }
}

TEST_F(Params, PowerOnVotesWearWithoutThePlausibilityStep) {
  // A majority of 3 would be cleared in the offset table as too small, but wear values may be that
  // small.
  g_tool_wear_copy_a[32].z = 3;
  g_tool_wear_copy_b[32].z = 3;
  g_tool_wear[32].z = 8;
  // With three different values there is no majority, so every copy keeps its own.
  g_tool_wear_copy_a[0].r = 1;
  g_tool_wear_copy_b[0].r = 2;
  g_tool_wear[0].r = 4;
  par_power_on_check();
  EXPECT_EQ(g_tool_wear[32].z, 3);
  EXPECT_EQ(g_tool_wear_copy_a[32].z, 3);
  EXPECT_EQ(g_tool_wear[0].r, 4);
  EXPECT_EQ(g_tool_wear_copy_b[0].r, 2);
}

TEST_F(Params, PowerOnClearsPitchEntriesOutsideTheirRange) {
  // An entry just past the range becomes 0 and is not pulled back to 255; both 255 and -255 are
  // still valid.
  g_pitch_comp[0][0] = 256;
  g_pitch_comp[1][100] = -256;
  g_pitch_comp[2][255] = 255;
  g_pitch_comp[2][254] = -255;
  g_pitch_comp[0][1] = 32767;
  par_power_on_check();
  EXPECT_EQ(g_pitch_comp[0][0], 0);
  EXPECT_EQ(g_pitch_comp[1][100], 0);
  EXPECT_EQ(g_pitch_comp[2][255], 255);
  EXPECT_EQ(g_pitch_comp[2][254], -255);
  EXPECT_EQ(g_pitch_comp[0][1], 0);
}

TEST_F(Params, PulseClassMovesTheLimitsAndBringsTheParametersIntoRange) {
  // Direct assignment plants values that only the class change should bring down.
  g_word_params[7] = 921571875;
  g_word_params[8] = 1000000000;
  g_word_params[98] = 7600;
  g_word_params[12] = 15000;
  par_set_pulse_class(0);
  EXPECT_EQ(g_mot_max_tick_pulses, 1067);
  EXPECT_EQ(g_word_param_limits[7].max, 491505000);
  EXPECT_EQ(g_word_param_limits[8].max, 983010000);
  EXPECT_EQ(g_word_param_limits[98].max, 983010000);
  EXPECT_EQ(g_word_param_limits[12].max, 8000);
  EXPECT_EQ(g_word_params[7], 491505000);
  EXPECT_EQ(g_word_params[8], 983010000);
  // Word 98 is already below its new maximum, so it keeps its value.
  EXPECT_EQ(g_word_params[98], 7600);
  EXPECT_EQ(g_word_params[12], 8000);
  EXPECT_DOUBLE_EQ(g_max_cut_feed, 8000 * 4.0 / 6.0) << "through the guarded write: side effects apply";
  par_set_pulse_class(1);
  EXPECT_EQ(g_mot_max_tick_pulses, 2000);
  EXPECT_EQ(g_word_param_limits[98].max, 1843143750);
  EXPECT_EQ(g_word_param_limits[12].max, 15000);
}

}  // namespace
