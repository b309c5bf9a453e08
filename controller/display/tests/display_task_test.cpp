// The display task on the running firmware: start page, page groups and page
// keys, the automatic alarm page, loop timing and auto-repeat, the long
// press of the bit parameter page, the bottom row's fields and the write
// switches.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "controller/display/mmi_input.h"
#include "controller/display/tests/display_support.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/program_pages.h"
#include "controller/pages/switch_page.h"
#include "controller/runtime/plc_signals.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/level.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr u8 kRow = 7;        // title and bottom row background
constexpr u8 kText = 252;
constexpr u8 kWhite = 255;

// ---------------------------------------------------------------- start page

class StartPage : public DisplayFirmware, public ::testing::WithParamInterface<u32> {};

// Bit parameter 6.7 chooses the relative (0) or absolute (1, shipped)
// position page.
TEST_P(StartPage, WithinFourSecondsTheStartPageAndTheModeNameShow) {
  const u32 absolute = GetParam();
  h_.start();
  call([absolute] { set_bit_param(6, 7, absolute); });
  tick(kPlcStarted);
  release_estop();
  tick(kStarted - kPlcStarted);
  EXPECT_EQ(g_page_group, PAGE_GROUP_POS);
  const i16 page = absolute ? PAGE_POS_ABS : PAGE_POS_REL;
  ASSERT_EQ(g_cur_page, page);
  EXPECT_EQ(g_page_subpage.pos, absolute ? 2 : 1);
  // Title: ViewLang section page - 1, entry 0, colour 252 on the row colour.
  EXPECT_TRUE(shows(1, 0, 389, 0, lang_view_text(page - 1, 0), 1, kText, kRow));
  EXPECT_STRNE(lang_view_text(page - 1, 0), "");
  // Bottom row: the name of the current mode (G43 code 0 at start selects MDI).
  ASSERT_EQ(g_op_mode, MODE_MDI);
  EXPECT_TRUE(shows(0, 0, 95, MMI_BOTTOM_TOP, lang_view_text(31, 6), 1, kWhite, kRow));
  EXPECT_STRNE(lang_view_text(31, 6), "");
  // The title row ends with the current program and the cursor line's
  // sequence number; both rows are colour 7 where nothing is written.
  char seq[24];
  std::snprintf(seq, sizeof seq, "N%04ld", static_cast<long>(g_cur_seq_no));
  EXPECT_TRUE(shows(390, 390, 479, 0, std::string(g_cur_prog_name) + " " + seq, 1, kText, kRow));
  EXPECT_TRUE(all(200, 0, 389, 16, kRow));
  EXPECT_TRUE(all(96, 218, 385, 233, kRow));
  // The body shows the program line in the big digits and the two axes; the
  // status block stands at x 321 on.
  EXPECT_EQ(screen_text_big_at(24, 33, 5), g_cur_prog_name);
  EXPECT_EQ(screen_text_big_at(24, 82, 1), absolute ? "X" : "U");
  EXPECT_EQ(screen_text_big_at(48, 131, 10), "     0.000");
  EXPECT_TRUE(all(0, 17, 23, 217, 0));
  EXPECT_TRUE(all(321, 17, 322, 217, kRow));
  EXPECT_TRUE(shows(329, 329, 416, 68, lang_view_text(28, 0), 1, 56, 0));
  EXPECT_STRNE(lang_view_text(28, 0), "");
}

INSTANTIATE_TEST_SUITE_P(BitParameter6_7, StartPage, ::testing::Values(0u, 1u));

// ---------------------------------------------------------------- page groups

struct KeyStep {
  u32 key;
  i16 page;
  void (*before)();   // parameter change before the key, or null
};

TEST_F(DisplayFirmware, FunctionAndPageKeysWalkTheGroupsAsTheGroupTableGives) {
  boot();
  const KeyStep steps[] = {
      {KEY_PARAM, 11, nullptr}, {KEY_PARAM, 12, nullptr}, {KEY_PARAM, 13, nullptr}, {KEY_PARAM, 11, nullptr},
      {KEY_DIAG, 17, nullptr},  {KEY_DIAG, 18, nullptr},  {KEY_DIAG, 19, nullptr},  {KEY_DIAG, 21, nullptr},
      {KEY_DIAG, 20, nullptr},  {KEY_DIAG, 17, nullptr},
      // The OFFSET group ignores the page keys.
      {KEY_PAGE_DOWN, 17, nullptr},
      {KEY_OFFSET, 8, [] { set_bit_param(1, 0, 0); }}, {KEY_OFFSET, 9, nullptr}, {KEY_OFFSET, 8, nullptr},
      {KEY_OFFSET, 9, [] { set_bit_param(1, 0, 1); }}, {KEY_OFFSET, 10, nullptr}, {KEY_OFFSET, 8, nullptr},
      {KEY_SETTING, 23, nullptr}, {KEY_SETTING, 27, nullptr}, {KEY_PAGE_DOWN, 28, nullptr},
      {KEY_SETTING, 23, nullptr}, {KEY_PAGE_DOWN, 24, nullptr}, {KEY_PAGE_DOWN, 25, nullptr},
      // Without the clock page the setting set turns 2-4.
      {KEY_PAGE_DOWN, 23, [] { set_bit_param(1, 7, 0); }}, {KEY_PAGE_UP, 25, nullptr},
      {KEY_PAGE_DOWN, 26, [] { set_bit_param(1, 7, 1); }}, {KEY_PAGE_DOWN, 23, nullptr},
      {KEY_ALARM, 14, nullptr}, {KEY_PAGE_DOWN, 15, nullptr}, {KEY_ALARM, 14, nullptr},
      {KEY_PROG, 5, nullptr},   {KEY_PAGE_DOWN, 6, nullptr}, {KEY_PAGE_DOWN, 7, nullptr},
      {KEY_PROG, 5, nullptr},   {KEY_POS, 1, nullptr},      {KEY_PAGE_UP, 4, nullptr},
      {KEY_POS, 1, nullptr},
  };
  int i = 0;
  for (const KeyStep& s : steps) {
    if (s.before != nullptr) call(s.before);
    press(s.key);
    EXPECT_EQ(g_cur_page, s.page) << "step " << i << " key " << s.key;
    ++i;
  }
  // Groups keep their selectors across group changes, except OFFSET, PARAM and DIAG.
  press(KEY_SETTING);
  EXPECT_EQ(g_cur_page, 23);
  press(KEY_PROG);
  EXPECT_EQ(g_cur_page, 5);
  press(KEY_PARAM);
  EXPECT_EQ(g_cur_page, 11);
}

// RESET on an offset, parameter or diagnosis page refreshes the page with
// the reset key and then hands it CAN; elsewhere the page sees no key.
TEST_F(DisplayFirmware, ResetOnAnOffsetPageRefreshesItAndHandsItCancel) {
  boot();
  press(KEY_OFFSET);
  install_probe(PAGE_OFFSET);
  press(KEY_RESET);
  std::vector<std::pair<u32, i32>> seen;
  for (const ProbeMessage& m : g_probe.log)
    if (m.key == static_cast<i32>(KEY_RESET) || m.msg == PAGE_MSG_KEY) seen.push_back({m.msg, m.key});
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<u32, i32>{PAGE_MSG_REFRESH, KEY_RESET}));
  EXPECT_EQ(seen[1], (std::pair<u32, i32>{PAGE_MSG_KEY, KEY_CAN}));
  EXPECT_EQ(g_alarm_page_hold > 500, true);

  press(KEY_POS);
  install_probe(g_cur_page);
  press(KEY_RESET);
  EXPECT_TRUE(g_probe.keys().empty());
}

// Between position and program pages the right-hand status block stays.
TEST_F(DisplayFirmware, APageChangeClearsTheBodyButKeepsTheStatusBlockBetweenPositionPages) {
  boot();
  call([] { lcd_fill_rect(0, 17, 480, 217, 5, LCD_ROP_SET); });
  press(KEY_PAGE_DOWN);   // relative -> absolute position
  // Only what the absolute page draws stands left of the status block.
  EXPECT_TRUE(all(0, 17, 23, 217, 0));
  EXPECT_TRUE(none(0, 17, 319, 217, 5));
  // What the status block does not draw over stays.
  EXPECT_TRUE(all(323, 17, 328, 58, 5));
  press(KEY_OFFSET);
  // Nothing of before is left anywhere in the body.
  EXPECT_TRUE(none(0, 17, 479, 217, 5));
  // The new title replaces the old one whole.
  EXPECT_TRUE(shows(1, 0, 389, 0, lang_view_text(PAGE_OFFSET - 1, 0), 1, kText, kRow));
}

// ---------------------------------------------------------------- alarm page

TEST_F(DisplayFirmware, ANewAlarmShowsTheAlarmPageWithinOneLoopExceptDuringTheHoldOffAfterReset) {
  boot();
  // The cold start's reset holds the switch off too; wait until it ends.
  for (int i = 0; i < 200 && g_alarm_page_hold > 0; ++i) tick(10);
  ASSERT_EQ(g_alarm_page_hold, 0);
  ASSERT_EQ(g_cur_page, PAGE_POS_REL);

  // Not while a key is held; within one loop once it is released.
  hold('X');
  tick(2);
  call([] { alm_raise(10, 1, 1, 0, ALM_CLEAR_RESET, "O0001"); });
  tick(100);
  EXPECT_EQ(g_cur_page, PAGE_POS_REL);
  release('X');
  tick(24 + 2);
  EXPECT_EQ(g_cur_page, PAGE_ALARM);
  EXPECT_EQ(g_alm_cnc_flag, 0);   // the alarm page's refresh took the flag

  // Leaving the group is allowed: the same alarm does not switch again.
  press(KEY_POS);
  tick(100);
  EXPECT_EQ(g_cur_page, PAGE_POS_REL);

  // RESET clears the alarm and holds the switch off for 600 keyboard
  // passes, two ticks each.
  press(KEY_RESET);
  EXPECT_EQ(alm_find_cnc(10), nullptr);
  const i16 left = g_alarm_page_hold;
  EXPECT_GT(left, MMI_ALARM_PAGE_HOLD - 30);
  call([] { alm_raise(11, 1, 1, 0, ALM_CLEAR_RESET, "O0001"); });
  tick(2 * static_cast<u32>(left) - 4);
  EXPECT_EQ(g_cur_page, PAGE_POS_REL);
  tick(4 + 24 + 2);
  EXPECT_EQ(g_cur_page, PAGE_ALARM);
}

struct AlarmIntake {
  u16 cnc_flag, plc_flag;
  i32 event;
  u32 held;
  i16 group;
  i16 hold_off;
  i32 key;          // the loop's key
  i32 selector;     // ALARM selector afterwards
};

// The key intake's alarm switch on its own, for every condition.
TEST_F(DisplayFirmware, TheAlarmSwitchNeedsNoKeyNoHoldOffAnotherGroupAndPrefersTheCncPage) {
  boot();
  const AlarmIntake cases[] = {
      {1, 0, -1, 0, 1, 0, KEY_ALARM, 1},
      {0, 1, -1, 0, 1, 0, KEY_ALARM, 2},
      {1, 1, -1, 0, 1, 0, KEY_ALARM, 1},
      {1, 0, 'X', 0, 1, 0, 'X', 9},
      {1, 0, -1, 'X', 1, 0, -1, 9},
      {1, 0, -1, 0, 4, 0, -1, 9},
      {1, 0, -1, 0, 1, 5, -1, 9},
      {0, 0, -1, 0, 1, 0, -1, 9},
  };
  for (const AlarmIntake& c : cases) {
    i32 key = 0;
    call([&] {
      g_alm_cnc_flag = c.cnc_flag;
      g_alm_plc_flag = c.plc_flag;
      g_key_event = c.event;
      g_key_held = c.held;
      g_page_group = c.group;
      g_alarm_page_hold = c.hold_off;
      g_page_subpage.alarm = 9;
      DisplayLoop loop;
      mmi_loop_init(&loop);
      key = mmi_loop_take_key(&loop);
      g_key_event = -1;
      g_key_held = 0;
      g_alm_cnc_flag = 0;
      g_alm_plc_flag = 0;
      g_page_group = PAGE_GROUP_POS;
    });
    EXPECT_EQ(key, c.key) << c.cnc_flag << c.plc_flag << " event " << c.event << " held " << c.held;
    EXPECT_EQ(g_page_subpage.alarm, c.selector);
  }
}

// ---------------------------------------------------------------- loop timing

// An idle loop waits 2 ticks, refreshes and waits 22: 24 ticks, so 2400
// ticks bring exactly 100 refreshes.
TEST_F(DisplayFirmware, AnIdlePageIsRefreshedOnceEveryTwentyFourTicks) {
  boot();
  install_probe(g_cur_page);
  tick(2400);
  EXPECT_EQ(g_probe.refreshes(), 100u);
  EXPECT_TRUE(g_probe.keys().empty());
  // Every refresh is 24 ticks after the one before.
  for (size_t i = 1; i < g_probe.log.size(); ++i) EXPECT_EQ(g_probe.log[i].tick - g_probe.log[i - 1].tick, 24u);
}

// A held cursor key outside the POS group arms the repeat: armed loops take
// 15 ticks, the key fires when the loop count exceeds 5 and that loop takes
// 10. After the first press (a 14-tick loop) the key comes every 14 + 5 x 15
// ticks, then every 10 + 5 x 15.
TEST_F(DisplayFirmware, AHeldCursorKeyRepeatsEveryEightyFiveTicks) {
  boot();
  press(KEY_DIAG);
  install_probe(PAGE_DIAG);
  hold(KEY_DOWN);
  tick(400);
  release(KEY_DOWN);
  tick(40);
  std::vector<u32> at;
  for (const ProbeMessage& m : g_probe.log)
    if (m.msg == PAGE_MSG_KEY) at.push_back(m.tick);
  ASSERT_GE(at.size(), 4u);
  EXPECT_EQ(at[1] - at[0], 89u);
  for (size_t i = 2; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 85u);
  for (i32 k : g_probe.keys()) EXPECT_EQ(k, static_cast<i32>(KEY_DOWN));
}

// On the position pages the cursor keys do not repeat.
TEST_F(DisplayFirmware, NoRepeatInThePositionGroup) {
  boot();
  install_probe(g_cur_page);
  hold(KEY_DOWN);
  tick(400);
  release(KEY_DOWN);
  tick(40);
  EXPECT_EQ(g_probe.keys().size(), 1u);
}

// On the bit parameter page a short LEFT or RIGHT arrives on release; one
// held past 180 ticks gives one KEY_INSERT and nothing else.
TEST_F(DisplayFirmware, TheBitParameterPageTurnsALongRightIntoOneInsert) {
  boot();
  press(KEY_PARAM);
  ASSERT_EQ(g_cur_page, PAGE_BITPAR);
  install_probe(PAGE_BITPAR);
  hold(KEY_RIGHT);
  tick(60);
  EXPECT_TRUE(g_probe.keys().empty());   // held back until the release
  release(KEY_RIGHT);
  tick(40);
  EXPECT_EQ(g_probe.keys(), (std::vector<i32>{KEY_RIGHT}));

  hold(KEY_LEFT);
  tick(300);
  release(KEY_LEFT);
  tick(60);
  EXPECT_EQ(g_probe.keys(), (std::vector<i32>{KEY_RIGHT, KEY_INSERT}));
}

// ---------------------------------------------------------------- bottom row

TEST_F(DisplayFirmware, APromptShowsForTwentyLoopsThenClears) {
  boot();
  install_probe(g_cur_page);
  call([] { g_input_error = MMI_INPUT_ERR_NUMBER; });
  refreshes(20);
  EXPECT_EQ(g_input_error, MMI_INPUT_ERR_NUMBER);
  EXPECT_TRUE(shows(209, 209, 288, MMI_BOTTOM_TOP, lang_view_text(29, 38), 1, kWhite, kRow));
  EXPECT_FALSE(all(209, 218, 288, 233, kRow));
  refreshes(1);
  EXPECT_EQ(g_input_error, 0);
  EXPECT_TRUE(all(209, 218, 288, 233, kRow));
}

// A prompt of the program page is not shown elsewhere.
TEST_F(DisplayFirmware, AProgramPagePromptIsNotShownOnOtherPages) {
  boot();
  install_probe(g_cur_page);
  call([] { g_input_error = 13; });
  refreshes(2);
  EXPECT_TRUE(all(209, 218, 288, 233, kRow));
}

TEST_F(DisplayFirmware, ABackupWriteErrorPromptsUntilTheWordClearsAndThenEndsAlarm307) {
  boot();
  install_probe(g_cur_page);
  call([] {
    g_param_save_error = 1;
    g_alm_last_number = 307;
    g_alm_present = 1;
  });
  refreshes(1);
  EXPECT_EQ(g_input_error, 4);
  EXPECT_TRUE(shows(209, 209, 288, MMI_BOTTOM_TOP, lang_view_text(29, 35), 1, kWhite, kRow));
  refreshes(1);
  EXPECT_EQ(g_param_save_error, 0);
  EXPECT_EQ(g_input_error, 0);
  EXPECT_EQ(g_alm_last_number, 0xFFFF);
  EXPECT_EQ(g_alm_present, 0);
}

TEST_F(DisplayFirmware, WriteSwitchesReadZeroWhileG46_3IsClear) {
  boot();
  call([] {
    g_param_write_switch = 1;
    g_prog_write_switch = 1;
  });
  tick(30);
  EXPECT_EQ(g_param_write_switch, 1u);
  EXPECT_EQ(g_prog_write_switch, 1u);
  call([] { set_g(46, 3, false); });
  tick(30);
  EXPECT_EQ(g_param_write_switch, 0u);
  EXPECT_EQ(g_prog_write_switch, 0u);
  call([] {
    g_param_write_switch = 1;
    g_prog_write_switch = 1;
  });
  tick(30);
  EXPECT_EQ(g_param_write_switch, 0u);
  EXPECT_EQ(g_prog_write_switch, 0u);
}

TEST_F(DisplayFirmware, TheEmergencyStopLatchShowsItsTextAndBlocksProgramWritesUntilReleased) {
  boot();
  install_probe(g_cur_page);
  call([] {
    set_bit_param(18, 3, 1);
    SetEStopState(1);   // the machine's raw input 8.4 drops
    g_prog_write_switch = 1;
  });
  refreshes(1);
  EXPECT_EQ(g_disp_estop_latch, MMI_ESTOP_LATCHED);
  EXPECT_EQ(g_prog_write_switch, 0u);
  EXPECT_TRUE(shows(96, 96, 208, MMI_BOTTOM_TOP, lang_view_text(29, 30), 1, 192, kRow));
  refreshes(4);   // no blinking
  EXPECT_TRUE(shows(96, 96, 208, MMI_BOTTOM_TOP, lang_view_text(29, 30), 1, 192, kRow));

  call([] { SetEStopState(0); });
  refreshes(1);
  EXPECT_EQ(g_disp_estop_latch, 0);
  EXPECT_EQ(g_prog_write_switch, 1u);   // level below 5, bit 18.3 and G46.3
  EXPECT_TRUE(all(96, 218, 208, 233, kRow));

  // G8.4 stops it as well, unless bit parameter 16.3 turns the check off.
  call([] { set_g(8, 4, false); });
  refreshes(1);
  EXPECT_EQ(g_disp_estop_latch, MMI_ESTOP_LATCHED);
  call([] { set_bit_param(16, 3, 1); });
  refreshes(1);
  EXPECT_EQ(g_disp_estop_latch, 0);
}

TEST_F(DisplayFirmware, PulseBitsForTheLadderLastFourLoops) {
  boot();
  install_probe(g_cur_page);
  call([] {
    plc_set_bit(g_plc_f, 197, 1, true);
    g_plc_pulse_count = MMI_PULSE_LOOPS;
    plc_set_bit(g_plc_f, 75, 3, true);
    g_softpanel_pulse_counts[2] = MMI_PULSE_LOOPS;
  });
  refreshes(3);
  EXPECT_TRUE(plc_bit(g_plc_f, 197, 1));
  EXPECT_TRUE(plc_bit(g_plc_f, 75, 3));
  refreshes(1);
  EXPECT_FALSE(plc_bit(g_plc_f, 197, 1));
  EXPECT_FALSE(plc_bit(g_plc_f, 75, 3));
}

struct ModeRow {
  u8 mode;
  u32 handwheel_bit;   // bit parameter 0.3
  u8 axis;
  bool f4_3;           // single block: the ladder's G46.1, which F4.3 echoes in AUTO
  i32 name;            // section 31 entries, -1 none
  i32 qualifier;
};

TEST_F(DisplayFirmware, TheModeNameAndItsQualifierFollowTheOperatingMode) {
  boot();
  install_probe(g_cur_page);
  const ModeRow rows[] = {
      {MODE_AUTO, 0, 4, true, 0, 9},   {MODE_AUTO, 0, 4, false, 0, 10}, {MODE_EDIT, 0, 4, false, 1, -1},
      {MODE_JOG, 0, 4, false, 2, -1},  {MODE_HANDWHEEL, 1, 1, false, 3, 12},
      {MODE_HANDWHEEL, 1, 4, false, 4, -1}, {MODE_HANDWHEEL, 0, 1, false, 5, -1},
      {MODE_MDI, 0, 4, false, 6, -1},  {MODE_REF_RETURN, 0, 4, false, 7, -1},
      {MODE_PROG_ZERO, 0, 4, false, 8, -1}, {MODE_DNC, 0, 4, false, -1, -1},
  };
  for (const ModeRow& r : rows) {
    call([&] {
      set_mode(r.mode);
      set_bit_param(0, 3, r.handwheel_bit);
      g_plc_g_ladder[18] = r.axis == 1 ? 2 : 0;  // the handwheel on Z, or on no axis
      plc_set_bit(g_plc_g_ladder, 46, 1, r.f4_3);
    });
    tick(8);  // the supervisor takes the ladder's signals
    refreshes(2);
    EXPECT_EQ(g_disp_op_mode, r.mode);
    if (r.name < 0) {
      EXPECT_TRUE(all(0, 218, 95, 233, kRow)) << int(r.mode);
    } else if (r.qualifier < 0) {
      EXPECT_TRUE(shows(0, 0, 95, MMI_BOTTOM_TOP, lang_view_text(31, r.name), 1, kWhite, kRow)) << int(r.mode);
    } else {
      EXPECT_TRUE(shows(0, 0, 95, MMI_BOTTOM_TOP, lang_view_text(31, r.name), 1, kWhite, kRow,
                        lang_view_text(31, r.qualifier), 40, 56))
          << int(r.mode) << " " << r.qualifier;
    }
  }
}

// ---------------------------------------------------------------- program page

// Number of 304 records in the alarm history.
int history_304() {
  int n = 0;
  u32 number, info, level, held, stamp, mode;
  char text[ALM_TEXT_LEN];
  for (u32 i = 0; alm_history_get(&number, &info, &level, &held, &stamp, &mode, text, i); ++i) n += number == 304;
  return n;
}

TEST_F(DisplayFirmware, LeavingTheEditedProgramPageSavesAndAFailedSaveKeepsThePage) {
  boot();
  call([] {
    g_alarm_page_hold = 30000;   // keep alarm 304 from switching pages
    g_plc_g_ladder[46] |= 8;     // the write switches may be on
    set_mode(MODE_EDIT);
  });
  tick(30);
  press(KEY_PROG);
  ASSERT_EQ(g_cur_page, PAGE_PROGRAM);
  // An edited program O0007 whose file cannot be written: the flash fails
  // every commit until the test stops it.
  call([] {
    std::strcpy(g_cur_prog_name, "O0007");
    prg_make_file_name();
    std::strcpy(g_edt_buf[0], "O0007\r");
    std::strcpy(g_edt_buf[1], "N1 G0 X2.\r");
    g_edt_line_block[1] = 1;
    g_edt_last_line = 1;
    g_edt_block_count = 1;
    g_edt_file_loaded = 1;
    g_edt_modified = 1;
    g_prg_loaded = 0;
    g_prog_write_switch = 1;
    g_fs_test_fail = FS_TEST_FAIL_COMMIT;
  });
  press(KEY_POS);
  EXPECT_EQ(g_cur_page, PAGE_PROGRAM);
  EXPECT_NE(alm_find_cnc(304), nullptr);
  EXPECT_EQ(g_alm_last_number, 304);
  EXPECT_EQ(g_edt_modified, 1u);

  // A mode change away from edit is retried every loop until the save works;
  // the alarm stays one record however many loops fail.
  call([] { set_mode(MODE_JOG); });
  for (int i = 0; i < 24 * 4; ++i) {
    call([] { g_fs_test_fail = FS_TEST_FAIL_COMMIT; });
    tick(1);
  }
  EXPECT_EQ(g_prev_disp_op_mode, MODE_EDIT);
  EXPECT_EQ(history_304(), 1);
  const std::string file = h_.base() / "nflash/rl270e/user/O0007.CNC";
  EXPECT_EQ(read_file(file), "");
  call([] { g_fs_test_fail = 0; });
  tick(40);
  EXPECT_EQ(g_prev_disp_op_mode, MODE_JOG);
  EXPECT_EQ(g_prg_loaded, 1u);
  EXPECT_EQ(g_prg_stale, 0u);
  EXPECT_EQ(read_file(file), "O0007\r\nN1 G0 X2.\r\n");
  press(KEY_POS);
  EXPECT_EQ(g_cur_page, PAGE_POS_REL);
}

// A key posted while the loop follows a mode change (its wait, and for EDIT
// the program page's redraw) is taken in the next loop: posted at every tick
// from the change to a loop and a half after it, into and out of EDIT on the
// program page, the key always reaches the page.
TEST_F(DisplayFirmware, AKeyPostedWhileTheLoopFollowsAModeChangeIsTakenAfterIt) {
  boot();
  call([] {
    g_alarm_page_hold = 30000;
    set_mode(MODE_AUTO);
  });
  tick(30);
  press(KEY_PROG);
  ASSERT_EQ(g_cur_page, PAGE_PROGRAM);
  struct Change {
    u8 from, to;
  };
  for (const Change c : {Change{MODE_AUTO, MODE_EDIT}, Change{MODE_EDIT, MODE_AUTO}, Change{MODE_EDIT, MODE_JOG},
                         Change{MODE_MDI, MODE_EDIT}}) {
    std::vector<u32> lost;
    for (u32 after = 0; after <= 36; ++after) {
      call([&] { set_mode(c.from); });
      for (int i = 0; i < 200 && g_disp_op_mode != c.from; ++i) tick(1);
      tick(40);
      call([&] {
        g_last_key = -1;
        set_mode(c.to);
      });
      tick(after);
      hold(KEY_PROG);
      tick(2);
      release(KEY_PROG);
      for (int i = 0; i < 200 && g_key_event != -1; ++i) tick(1);
      tick(30);
      ASSERT_EQ(g_disp_op_mode, c.to);
      if (g_last_key != static_cast<i32>(KEY_PROG)) lost.push_back(after);
      ASSERT_EQ(g_cur_page, PAGE_PROGRAM);
    }
    EXPECT_TRUE(lost.empty()) << "mode " << int(c.from) << " to " << int(c.to) << ": keys lost at "
                              << ::testing::PrintToString(lost) << " ticks after the change";
  }
}

TEST_F(DisplayFirmware, KeysOutsideTheSharedSetZeroTheProgramPageToggles) {
  boot();
  auto set_toggles = [] {
    for (u32& w : g_key_toggles) w = 1;
    g_key_r_toggle = 1;
    g_key_alt_replace = 1;
  };
  call(set_toggles);
  press('H');
  EXPECT_EQ(g_key_toggles[0], 1u);
  EXPECT_EQ(g_key_alt_replace, 1u);
  EXPECT_EQ(g_last_key, 'H');
  press('M');   // shared only in editor state 2
  EXPECT_EQ(g_key_toggles[PRG_KEY_TOGGLE_WORDS - 1], 0u);
  EXPECT_EQ(g_key_r_toggle, 0u);
  EXPECT_EQ(g_key_alt_replace, 0u);
  EXPECT_EQ(g_key_changed, 1u);
}

}  // namespace

namespace {

// The row mark: a right-pointing triangle of 8 x 11, or its cell cleared.
TEST(DisplayMark, DrawsTheTriangleAndClearsItsCell) {
  lcd_clear_screen();
  mmi_draw_mark(10, 20, 1);
  const u8 rows[8] = {0xC0, 0xF0, 0xFC, 0xFF, 0xFF, 0xFC, 0xF0, 0xC0};
  for (i32 y = 0; y < 8; ++y)
    for (i32 x = 0; x < 8; ++x)
      EXPECT_EQ(g_lcd_screen[(20 + y) * LCD_WIDTH + 10 + x] != 0, ((rows[y] >> (7 - x)) & 1) != 0) << x << "," << y;
  mmi_draw_mark(10, 20, 0);
  for (i32 y = 20; y < 31; ++y)
    for (i32 x = 10; x < 18; ++x) EXPECT_EQ(g_lcd_screen[y * LCD_WIDTH + x], 0);
}

}  // namespace
