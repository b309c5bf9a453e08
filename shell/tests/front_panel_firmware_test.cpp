// The front panels driving the running firmware in the same process: every
// keypad key reaches the display task as its code, chords as the keyboard
// task makes them, machine keys reach the ladder's inputs, the function keys
// open their page groups, the emergency stop shows on the bottom row, and
// the machine keys select the operating modes.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "controller/display/tests/display_support.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/plc_signals.h"
#include "shell/key_feeder.h"
#include "shell/keypad_dlg.h"
#include "shell/lcd_wnd.h"
#include "shell/machine_key_dlg.h"
#include "shell/operator_panel_dlg.h"
#include "shell/tests/panel_test_util.h"
#include "tests/support/screen_text.h"
#include "tests/support/stage.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr u8 kRow = 7;   // bottom row background

class PanelFirmware : public DisplayFirmware {
 protected:
  PanelFirmware() { clear_matrix(); }

  // A left click with the firmware running between press and release.
  void click(QWidget& panel, const PanelRect& r) {
    const QPoint at = centre_of(r);
    mouse_press(panel, Qt::LeftButton, at);
    tick(3);
    mouse_release(panel, Qt::LeftButton, at);
    tick(40);
  }
  int keypad_key(u32 code) {
    for (int i = 0; i < KEYPAD_KEYS; ++i)
      if (g_keypad_key_codes[i] == code) return i;
    return -1;
  }
  static bool x_bit(int byte, int bit) { return (g_plc_x_in[byte].load() >> bit & 1) != 0; }
  // The panels have made every change and the display took the last key.
  static bool keys_idle() { return CKeyFeeder::Instance().IsIdle() && g_key_event == -1 && matrix_now() == Matrix{}; }
};

}  // namespace

TEST_F(PanelFirmware, EveryKeypadKeyReachesTheDisplayTaskAsItsCode) {
  boot();
  CKeypadDlg keypad;
  keypad.Create(nullptr);
  ASSERT_TRUE(show_panel(keypad));
  for (int key = 0; key < KEYPAD_KEYS; ++key) {
    const u32 code = g_keypad_key_codes[key];
    SCOPED_TRACE(g_keypad_keys[key].name);
    const QPoint at = centre_of(g_keypad_rects_small[key]);
    mouse_press(keypad, Qt::LeftButton, at);
    tick(3);
    EXPECT_EQ(g_key_held, code);
    EXPECT_EQ(x_bit(26, 0), code == KEY_RESET);   // RESET also resets the NC directly
    mouse_release(keypad, Qt::LeftButton, at);
    tick(40);
    EXPECT_EQ(g_key_held, 0u);
    EXPECT_EQ(g_last_key, static_cast<i32>(code));
  }
}

TEST_F(PanelFirmware, CancelOrInputLatchedWithTheRightButtonMakesAChordOtherKeysDoNot) {
  boot();
  CKeypadDlg keypad;
  keypad.Create(nullptr);
  ASSERT_TRUE(show_panel(keypad));
  struct Case {
    u32 latched, clicked, code;   // code 0: no chord, and no key at all
  };
  const Case cases[] = {
      {KEY_CAN, 'X', KEY_X_CAN},
      {KEY_INPUT, 'P', KEY_INPUT_P},
      {KEY_CAN, 'G', KEY_G_CAN},
      // RESET, which does not wait its turn, still makes its chord.
      {KEY_CAN, KEY_RESET, KEY_RESET_CAN},
      // A letter held first makes no chord: two keys that are not one give
      // nothing, and the letter's own event is withdrawn before the display
      // loop takes it.
      {'X', KEY_CAN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latched);
    const i32 last_before = g_last_key;
    const QPoint latch_at = centre_of(g_keypad_rects_small[keypad_key(c.latched)]);
    const QPoint click_at = centre_of(g_keypad_rects_small[keypad_key(c.clicked)]);
    mouse_press(keypad, Qt::RightButton, latch_at);
    mouse_release(keypad, Qt::RightButton, latch_at);
    tick(3);
    mouse_press(keypad, Qt::LeftButton, click_at);
    tick(3);
    EXPECT_EQ(g_key_held, c.code);
    mouse_release(keypad, Qt::LeftButton, click_at);
    tick(40);
    EXPECT_EQ(matrix_now(), Matrix{});
    EXPECT_EQ(g_last_key, c.code != 0 ? static_cast<i32>(c.code) : last_before);
  }
}

TEST_F(PanelFirmware, EveryMachineKeyReachesTheLaddersInputWhileItIsDown) {
  boot();
  CMachineKeyDlg keys;
  keys.Create(nullptr);
  ASSERT_TRUE(show_panel(keys));
  for (int key = 0; key < MACHINE_KEYS; ++key) {
    SCOPED_TRACE(key);
    const int byte = 20 + key / 8, bit = key % 8;
    const QPoint at = centre_of(g_machine_key_rects_horz[key]);
    mouse_press(keys, Qt::LeftButton, at);
    tick(CKeyFeeder::MACHINE_DOWN_PASSES);   // held at least as long as the ladder needs
    EXPECT_TRUE(x_bit(byte, bit));
    // No other machine input.
    for (int b = 20; b <= 24; ++b) EXPECT_EQ(g_plc_x_in[b].load(), b == byte ? 1u << bit : 0u) << "X" << b;
    mouse_release(keys, Qt::LeftButton, at);
    tick(2);
    EXPECT_FALSE(x_bit(byte, bit));
    tick(CKeyFeeder::MACHINE_GAP_PASSES);   // the ladder's time before the next key
  }
}

TEST_F(PanelFirmware, TheFunctionKeysOpenEveryPageGroup) {
  boot();
  CKeypadDlg keypad;
  keypad.Create(nullptr);
  ASSERT_TRUE(show_panel(keypad));
  struct Case {
    u32 key;
    i16 group;
    i16 page;
  };
  const Case cases[] = {{KEY_PROG, PAGE_GROUP_PROG, 5},       {KEY_OFFSET, PAGE_GROUP_OFFSET, 8},
                        {KEY_ALARM, PAGE_GROUP_ALARM, 14},    {KEY_SETTING, PAGE_GROUP_SETTING, 23},
                        {KEY_PARAM, PAGE_GROUP_PARAM, 11},    {KEY_DIAG, PAGE_GROUP_DIAG, 17},
                        {KEY_POS, PAGE_GROUP_POS, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    click(keypad, g_keypad_rects_small[keypad_key(c.key)]);
    EXPECT_EQ(g_page_group, c.group);
    EXPECT_EQ(g_cur_page, c.page);
    // The page's title is on the screen (the program page's header row
    // begins at x 104).
    const i32 right = c.page == PAGE_PROGRAM ? 103 : 389;
    EXPECT_TRUE(shows(1, 0, right, 0, lang_view_text(c.page - 1, 0), 1, 252, kRow));
  }
}

TEST_F(PanelFirmware, TheEmergencyStopPutsTheControllerIntoEmergencyStopUntilReleased) {
  boot();
  COperatorPanelDlg panel;
  panel.Create(nullptr);
  ASSERT_TRUE(show_panel(panel));
  const PanelRect stop = g_estop_rect;
  mouse_press(panel, Qt::LeftButton, QPoint(ESTOP_CENTRE_X, ESTOP_CENTRE_Y));
  mouse_release(panel, Qt::LeftButton, QPoint(ESTOP_CENTRE_X, ESTOP_CENTRE_Y));
  tick(60);
  EXPECT_FALSE(x_bit(0, 5));   // the machine's emergency-stop input dropped
  EXPECT_EQ(g_disp_estop_latch, MMI_ESTOP_LATCHED);
  EXPECT_TRUE(shows(96, 96, 208, MMI_BOTTOM_TOP, lang_view_text(29, 30), 1, 192, kRow));

  click(panel, stop);
  tick(60);
  EXPECT_TRUE(x_bit(0, 5));
  EXPECT_EQ(g_disp_estop_latch, 0);
  EXPECT_TRUE(all(96, 218, 208, 233, kRow));
}

TEST_F(PanelFirmware, WithTheShippedLadderTheModeKeysSelectEditAndMdiAndTheStopResetsTheNc) {
  // The shipped ladder turns the mode keys into G43.
  stage_shipped_ladder(h_.base().path());
  boot();
  CMachineKeyDlg keys;
  keys.Create(nullptr);
  ASSERT_TRUE(show_panel(keys));
  struct Case {
    int key;
    u8 mode;
    int name;   // entry of the mode names (ViewLang section 31)
  };
  const Case cases[] = {{0, MODE_EDIT, 1}, {2, MODE_MDI, 6}, {0, MODE_EDIT, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    click(keys, g_machine_key_rects_horz[c.key]);
    tick(60);
    EXPECT_EQ(g_op_mode, c.mode);
    EXPECT_TRUE(shows(0, 0, 95, MMI_BOTTOM_TOP, lang_view_text(31, c.name), 1, 255, kRow));
    // Its lamp lights once the panel looks.
    keys.OnTimer(CKeyPanel::LAMP_TIMER);
    EXPECT_EQ(keys.LampState(c.key), CMachineKeyDlg::LAMP_ON);
  }
  // The ladder takes the emergency stop from the machine's input and holds
  // the NC in reset until it is released.
  COperatorPanelDlg panel;
  panel.Create(nullptr);
  ASSERT_TRUE(show_panel(panel, QPoint(300, 300)));
  click(panel, g_estop_rect);
  tick(40);
  EXPECT_FALSE(plc_bit(g_plc_g, 8, 4));
  EXPECT_EQ(g_disp_estop_latch, MMI_ESTOP_LATCHED);
  EXPECT_EQ(g_nc_reset, 1u);
  click(panel, g_estop_rect);
  tick(60);
  EXPECT_TRUE(plc_bit(g_plc_g, 8, 4));
  EXPECT_EQ(g_disp_estop_latch, 0);
  EXPECT_EQ(g_nc_reset, 0u);
}

namespace {

// The LCD window's picture back to the controller's colour indices; empty
// when a pixel has a colour of none.
std::vector<u8> lcd_picture(CLcdWnd& lcd) { return LcdIndices(Grab(lcd)); }

}  // namespace

// Clicks faster than the display takes keys, a mode key among them: the
// EDIT key, PROG, O42 EOB (a new program), 200 digits and EOBs, the AUTO key
// (which saves), one click every 5 ticks (20 ms) with the button down for 2.
// The panels keep the clicks in order and post each when the last was taken:
// all 200 are in the saved program, in order, and on the LCD.
TEST_F(PanelFirmware, TwoHundredClicksTwentyMillisecondsApartAllReachTheSavedProgram) {
  stage_shipped_ladder(h_.base().path());
  stage_first_start_image(h_.base().path());
  boot();
  CKeypadDlg keypad;
  keypad.Create(nullptr);
  ASSERT_TRUE(show_panel(keypad));
  CMachineKeyDlg keys;
  keys.Create(nullptr);
  ASSERT_TRUE(show_panel(keys, QPoint(40, 400)));
  CLcdWnd lcd;
  lcd.Create(CLcdWnd::STYLE_VISIBLE, 0, 0, nullptr, 100);
  lcd.StartRefresh();

  // Ticks with the GUI's events (the panels' timers) between them.
  auto run = [&](u32 n) {
    for (u32 i = 0; i < n; ++i) {
      tick(1);
      QTest::qWait(1);
    }
  };
  auto fast_click = [&](QWidget& panel, const PanelRect& r) {
    const QPoint at = centre_of(r);
    mouse_press(panel, Qt::LeftButton, at);
    run(2);
    mouse_release(panel, Qt::LeftButton, at);
    run(3);
  };
  auto type = [&](u32 code) { fast_click(keypad, g_keypad_rects_small[keypad_key(code)]); };

  std::string expected = "O0042 (O0042)\r\n";
  fast_click(keys, g_machine_key_rects_horz[0]);   // EDIT
  type(KEY_PROG);
  for (char c : std::string("O42")) type(static_cast<u8>(c));
  type(KEY_EOB);
  std::string block;
  for (int i = 0; i < 200; ++i) {
    if (i % 20 == 19) {
      type(KEY_EOB);
      expected += block + "\r\n";
      block.clear();
    } else {
      const char digit = static_cast<char>('0' + i % 10);
      type(static_cast<u8>(digit));
      block += digit;
    }
  }
  fast_click(keys, g_machine_key_rects_horz[1]);   // AUTO
  const std::string file = h_.base() / "nflash/rl270e/user/O0042.CNC";
  for (u32 t = 0; t < 20000 && !(keys_idle() && g_op_mode == MODE_AUTO && read_file(file) == expected + "\r\n"); t += 10)
    run(10);
  EXPECT_TRUE(keys_idle());
  EXPECT_EQ(g_op_mode, MODE_AUTO);
  EXPECT_EQ(read_file(file), expected + "\r\n");

  // The program page shows the last blocks.
  run(60);
  const std::vector<u8> screen = lcd_picture(lcd);
  ASSERT_FALSE(screen.empty());
  bool shown = false;
  for (i32 y = 17; y + 16 <= MMI_BOTTOM_TOP && !shown; ++y)
    shown = screen_text_read(screen.data(), 0, y, 60).find("0123456789012345678") != std::string::npos;
  EXPECT_TRUE(shown);
}

// RESET clicked while the panels still hold clicks the display has not taken
// (digits 20 ms apart into an open program): it goes down within a few
// keyboard passes, and the clicks still waiting are dropped rather than made
// after it. The operator panel's emergency stop, which no queue holds, stops
// the machine at its next pass however many clicks wait.
TEST_F(PanelFirmware, ResetBehindWaitingClicksGoesDownAtOnceAndTheEmergencyStopActsAtOnce) {
  stage_shipped_ladder(h_.base().path());
  stage_first_start_image(h_.base().path());
  boot();
  CKeypadDlg keypad;
  keypad.Create(nullptr);
  ASSERT_TRUE(show_panel(keypad));
  CMachineKeyDlg keys;
  keys.Create(nullptr);
  ASSERT_TRUE(show_panel(keys, QPoint(40, 400)));
  COperatorPanelDlg panel;
  panel.Create(nullptr);
  ASSERT_TRUE(show_panel(panel, QPoint(300, 300)));
  auto run = [&](u32 n) {
    for (u32 i = 0; i < n; ++i) {
      tick(1);
      QTest::qWait(1);
    }
  };
  auto settle = [&] {
    for (u32 t = 0; t < 20000 && !keys_idle(); t += 10) run(10);
    ASSERT_TRUE(keys_idle());
    run(60);
  };
  auto fast_click = [&](QWidget& p, const PanelRect& r) {
    const QPoint at = centre_of(r);
    mouse_press(p, Qt::LeftButton, at);
    run(2);
    mouse_release(p, Qt::LeftButton, at);
    run(3);
  };
  auto type = [&](u32 code) { fast_click(keypad, g_keypad_rects_small[keypad_key(code)]); };
  auto digits = [&](int n) {
    for (int i = 0; i < n; ++i) type(static_cast<u8>('1' + i % 9));
  };

  fast_click(keys, g_machine_key_rects_horz[0]);   // EDIT
  type(KEY_PROG);
  for (char c : std::string("O42")) type(static_cast<u8>(c));
  type(KEY_EOB);
  settle();

  digits(20);
  ASSERT_GT(CKeyFeeder::Instance().Waiting(), 10u) << "the clicks wait for the display";
  const QPoint reset = centre_of(g_keypad_rects_small[keypad_key(KEY_RESET)]);
  mouse_press(keypad, Qt::LeftButton, reset);
  u32 passes = 0;
  for (; passes < 2000 && !x_bit(26, 0); ++passes) run(1);
  EXPECT_LE(passes, 4 * CKeyFeeder::SEEN_PASSES) << "RESET waited behind the clicks";
  EXPECT_LE(CKeyFeeder::Instance().Waiting(), 1u) << "the waiting clicks are dropped";
  run(5);
  mouse_release(keypad, Qt::LeftButton, reset);
  settle();
  fast_click(keys, g_machine_key_rects_horz[1]);   // AUTO
  settle();
  // Leaving EDIT saves: the digits taken before RESET, in order, and none of
  // the dropped ones.
  std::string typed;
  for (int i = 0; i < 20; ++i) typed += static_cast<char>('1' + i % 9);
  const std::string text = read_file(h_.base() / "nflash/rl270e/user/O0042.CNC");
  const std::string header = "O0042 (O0042)\r\n";
  ASSERT_EQ(text.rfind(header, 0), 0u) << text;
  const std::string block = text.substr(header.size(), text.find('\r', header.size()) - header.size());
  EXPECT_LT(block.size(), typed.size()) << text;
  EXPECT_EQ(typed.rfind(block, 0), 0u) << text;

  fast_click(keys, g_machine_key_rects_horz[0]);   // EDIT
  settle();
  digits(20);
  ASSERT_GT(CKeyFeeder::Instance().Waiting(), 10u);
  mouse_press(panel, Qt::LeftButton, QPoint(ESTOP_CENTRE_X, ESTOP_CENTRE_Y));
  mouse_release(panel, Qt::LeftButton, QPoint(ESTOP_CENTRE_X, ESTOP_CENTRE_Y));
  passes = 0;
  for (; passes < 2000 && x_bit(0, 5); ++passes) run(1);
  EXPECT_LE(passes, 2u) << "the emergency stop waited";
  run(40);
  EXPECT_EQ(g_nc_reset, 1u);
  click(panel, g_estop_rect);
  settle();
}
