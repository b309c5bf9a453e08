// The write-switch page on the running firmware: the on and off rules of the
// three switches by level, G46.3 and the run state, alarm 301, the
// recomputation and the rows' texts.
#include <gtest/gtest.h>

#include "controller/display/tests/display_support.h"
#include "controller/display/tests/screen_util.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/switch_page.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/level.h"
#include "tests/support/screen_text.h"

namespace {

class SwitchPage : public DisplayFirmware {
 protected:
  // The firmware on page 23 with writing enabled by the ladder.
  void open() {
    boot();
    press(KEY_SETTING);
    ASSERT_EQ(g_cur_page, PAGE_SWITCH);
  }
  // Back to page 23 (after alarm 301 opened the alarm page); row 0.
  void reopen() {
    if (g_cur_page != PAGE_SWITCH) press(KEY_SETTING);
    ASSERT_EQ(g_cur_page, PAGE_SWITCH);
  }
  void to_row(u32 row) {
    reopen();
    while (g_switch_row != row) press(KEY_DOWN);
  }
  static const AlarmNode* alarm301() { return alm_find_cnc(301); }
  bool row_shows(u32 row, u32 entry) {
    const i32 y = static_cast<i32>(80 + 30 * row);
    return shows(88, 88, 479, y, lang_view_text(PAGE_SWITCH - 1, entry), 1, 252, 0);
  }
};

struct SwitchCase {
  const char* what;
  i8 level;
  bool g46_3;
  u32 auto_running, single_stop, feed_hold, block_done;
  u32 row;
  char key;
  u32 param, prog, auto_seq;   // the switches after the key
  bool alarm301;
};

TEST_F(SwitchPage, KeysSwitchTheRowsAsLevelSignalAndRunAllow) {
  open();
  const SwitchCase cases[] = {
      {"level 3 parameter on", 3, true, 0, 0, 0, 0, 0, 'L', 1, 0, 0, true},
      {"level 3 parameter off", 3, true, 0, 0, 0, 0, 0, 'W', 0, 0, 0, false},
      {"level 4 parameter refused", 4, true, 0, 0, 0, 0, 0, 'L', 0, 0, 0, false},
      {"level 4 program on", 4, true, 0, 0, 0, 0, 1, 'L', 0, 1, 0, false},
      {"level 5 program refused", 5, true, 0, 0, 0, 0, 1, 'L', 0, 0, 0, false},
      {"level 5 parameter refused", 5, true, 0, 0, 0, 0, 0, 'L', 0, 0, 0, false},
      {"level 5 numbering on", 5, true, 0, 0, 0, 0, 2, 'L', 0, 0, 1, false},
      {"G46.3 clear numbering off", 3, false, 0, 0, 0, 0, 2, 'W', 0, 0, 0, false},
      {"G46.3 clear parameter refused", 3, false, 0, 0, 0, 0, 0, 'L', 0, 0, 0, false},
      {"G46.3 clear numbering on", 3, false, 0, 0, 0, 0, 2, 'L', 0, 0, 1, false},
      {"running: refused", 3, true, 1, 0, 0, 1, 2, 'L', 0, 0, 0, false},
      {"running, held mid-block: refused", 3, true, 1, 0, 1, 0, 1, 'L', 0, 0, 0, false},
      {"running, held at a block end", 3, true, 1, 0, 1, 1, 1, 'L', 0, 1, 0, false},
      {"running: off always", 3, true, 1, 0, 0, 0, 1, 'W', 0, 0, 0, false},
      {"stopped at a block", 3, true, 1, 1, 0, 0, 2, 'L', 0, 0, 1, false},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.what);
    call([] {
      g_param_write_switch = 0;
      g_prog_write_switch = 0;
      g_auto_seq_switch = 0;
      g_op_level = 3;
      set_g(46, 3, true);
    });
    if (c.key == 'W') {
      // The row's switch on first, so that W has something to switch off.
      to_row(c.row);
      if (c.row == 0) {
        press('L');
        ASSERT_EQ(g_param_write_switch, 1u);
      } else {
        call([&c] { (c.row == 1 ? g_prog_write_switch : g_auto_seq_switch) = 1; });
      }
    }
    to_row(c.row);
    call([&c] {
      g_op_level = c.level;
      set_g(46, 3, c.g46_3);
      g_auto_running = c.auto_running;
      g_single_block_stop = c.single_stop;
      g_feed_hold = c.feed_hold;
      g_block_done = c.block_done;
    });
    press(static_cast<u32>(c.key));
    EXPECT_EQ(g_param_write_switch, c.param);
    EXPECT_EQ(g_prog_write_switch, c.prog);
    EXPECT_EQ(g_auto_seq_switch, c.auto_seq);
    const AlarmNode* a = alarm301();
    EXPECT_EQ(a != nullptr, c.alarm301);
    if (a != nullptr) {
      EXPECT_EQ(a->record.clear_mode, ALM_CLEAR_BY_CODE);
    }
    call([] {
      g_auto_running = 0;
      g_single_block_stop = 0;
      g_feed_hold = 0;
      g_block_done = 1;
    });
  }
}

TEST_F(SwitchPage, AfterResetAndCancelTheParameterSwitchRaisesNo301) {
  open();
  call([] { g_op_level = 3; });
  hold(KEY_RESET);
  hold(KEY_CAN);
  tick(4);
  release(KEY_RESET);
  release(KEY_CAN);
  tick(40);
  EXPECT_EQ(g_alarm301_silenced, 1);
  to_row(0);
  press('L');
  EXPECT_EQ(g_param_write_switch, 1u);
  EXPECT_EQ(alarm301(), nullptr);
  EXPECT_EQ(g_cur_page, PAGE_SWITCH);
}

TEST_F(SwitchPage, RowsShowTheirOnAndOffTextsAndTheMarkFollowsTheCursor) {
  open();
  for (u32 row = 0; row < 3; ++row) EXPECT_TRUE(row_shows(row, 1 + row)) << row;
  EXPECT_TRUE(shows(1, 0, 389, 0, lang_view_text(PAGE_SWITCH - 1, 0), 1, 252, 7));
  // The mark stands at (62, 84 + 30 row).
  EXPECT_EQ(g_lcd_screen[84 * LCD_WIDTH + 62], 255);
  press(KEY_UP);   // 0 wraps to 2
  EXPECT_EQ(g_switch_row, 2u);
  EXPECT_EQ(g_lcd_screen[84 * LCD_WIDTH + 62], 0);
  EXPECT_EQ(g_lcd_screen[144 * LCD_WIDTH + 62], 255);
  press('L');
  EXPECT_TRUE(row_shows(2, 7));
  press(KEY_DOWN);   // 2 wraps to 0
  EXPECT_EQ(g_switch_row, 0u);
  // The kept copy follows the switch at every refresh of the page.
  EXPECT_EQ(g_auto_seq_kept, 1u);
}

TEST_F(SwitchPage, DroppingG46_3TurnsBothWriteSwitchesOffAndThePageShowsIt) {
  open();
  call([] { g_op_level = 3; });
  press('L');      // row 0: parameter switch (and alarm 301, which opens the alarm page)
  to_row(1);
  press('L');
  ASSERT_EQ(g_param_write_switch, 1u);
  ASSERT_EQ(g_prog_write_switch, 1u);
  EXPECT_TRUE(row_shows(0, 5));
  EXPECT_TRUE(row_shows(1, 6));
  call([] { set_g(46, 3, false); });
  // One display loop: the loop's key intake forces both off, the page's
  // refresh redraws the rows.
  tick(30);
  EXPECT_EQ(g_param_write_switch, 0u);
  EXPECT_EQ(g_prog_write_switch, 0u);
  EXPECT_TRUE(row_shows(0, 1));
  EXPECT_TRUE(row_shows(1, 2));
}

struct RecomputeCase {
  i8 level;
  u32 bit18_3;
  bool g46_3;
  u32 param_before;
  u32 param, prog;
};

TEST_F(SwitchPage, TheRecomputationFollowsLevelBit18_3AndG46_3) {
  boot();
  const RecomputeCase cases[] = {
      {3, 1, true, 1, 1, 1}, {4, 1, true, 1, 0, 1}, {5, 1, true, 0, 0, 0}, {0, 0, true, 1, 1, 0},
      {3, 1, false, 1, 0, 0}, {4, 1, false, 0, 0, 0},
  };
  for (const RecomputeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << int(c.level) << " 18.3 " << c.bit18_3 << " G46.3 " << c.g46_3);
    call([&c] {
      g_op_level = c.level;
      set_bit_param(18, 3, c.bit18_3);
      set_g(46, 3, c.g46_3);
      g_param_write_switch = c.param_before;
      g_prog_write_switch = 1 - c.prog;
      pg_level_update_switches();
    });
    EXPECT_EQ(g_param_write_switch, c.param);
    EXPECT_EQ(g_prog_write_switch, c.prog);
  }
}

// The page's rows and the status block's labels in the language of bit
// parameter 28: English read back from the screen, Chinese compared glyph by
// glyph with the GB2312 texts.
class SwitchPageLanguage : public DisplayFirmware, public ::testing::WithParamInterface<u32> {};

TEST_P(SwitchPageLanguage, RowsAndStatusLabelsComeFromTheLanguageFile) {
  const u32 english = GetParam();
  h_.start();
  call([english] { set_bit_param(28, 0, english); });
  tick(kPlcStarted);
  release_estop();
  tick(kStarted - kPlcStarted);
  // The status block beside the start page: labels of section 28.
  const char* eng_labels[] = {"CMD FEED", "ACT FEED", "JOG FEED", "FEED OVR"};
  const char* chi_labels[] = {"编程速度", "实际速度", "手动速度", "进给倍率"};
  for (i32 i = 0; i < 4; ++i) {
    const i32 y = 68 + 16 * i;
    if (english) {
      std::string text;
      call([&] { text = screen_text_at(329, y, 8); });
      EXPECT_EQ(text, eng_labels[i]);
    } else {
      EXPECT_TRUE(shows(329, 329, 416, y, gb(chi_labels[i]), 1, 56, 0)) << i;
    }
  }
  press(KEY_SETTING);
  ASSERT_EQ(g_cur_page, PAGE_SWITCH);
  const char* eng_rows[] = {"PARAMETER WRITE :  OFF", "PROGRAM WRITE   :  OFF", "AUTO SEQ. NO.   :  OFF"};
  const char* chi_rows[] = {"参数开关 :  关", "程序开关 :  关", "自动序号 :  关"};
  for (u32 row = 0; row < 3; ++row) {
    const i32 y = static_cast<i32>(80 + 30 * row);
    if (english) {
      std::string text;
      call([&] { text = screen_text_at(88, y, 22); });
      EXPECT_EQ(text, eng_rows[row]);
    } else {
      EXPECT_TRUE(shows(88, 88, 479, y, gb(chi_rows[row]), 1, 252, 0)) << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BitParameter28, SwitchPageLanguage, ::testing::Values(0u, 1u));

}  // namespace
