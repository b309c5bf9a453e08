// The CNC and PLC alarm pages on the running firmware, in English with a
// small Alarm file of our own: the list and its cursor, the counts line, the
// detail and help of the cursor entry, the clearing keys on and off the
// pages, the PLC detail with its A address and comment, and CAN on messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "controller/display/tests/display_support.h"
#include "controller/pages/alarm_page.h"
#include "controller/pages/page_procs.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/screen_text.h"

namespace {

constexpr u32 kCnc = PAGE_ALARM - 1;
constexpr u32 kPlc = PAGE_PLCALM - 1;

class AlarmPage : public DisplayFirmware {
 protected:
  // The firmware in English with the fixture Alarm file in place of the
  // build's.
  void boot_english() {
    std::ofstream f(h_.base() / "nflash/rl270e/sys/Alarm.ENG", std::ios::binary | std::ios::trunc);
    const char* rows[] = {"000 GENERAL",  "000 zero help", "005 FIVE A", "005 five b", "005 five c",
                          "301 SWITCH",   "301 turn off",  "304 SAVE 1", "304 save 2", "304 save 3",
                          "304 save 4",   "304 save 5",    "304 save 6", "411 LIMIT",  "600 OPERATOR",
                          "600 not shown"};
    for (const char* r : rows) f << r << "\r\n";
    f.close();
    h_.start();
    call([] { par_put_bit(28, 0, 1); });
    tick(kPlcStarted);
    release_estop();
    tick(kStarted - kPlcStarted);
  }
  // A press taken by the display task: page 14's detail phase holds the loop
  // for some 60 ticks, longer than press() waits.
  void press_taken(u32 code) {
    call([] { g_last_key = -1; });
    hold(code);
    tick(2);
    release(code);
    for (u32 i = 0; i < 150 && g_last_key != static_cast<i32>(code); ++i) tick(1);
    ASSERT_EQ(g_last_key, static_cast<i32>(code));
    tick(10);
  }
  void open_cnc() {
    press_taken(KEY_ALARM);
    if (g_cur_page != PAGE_ALARM) press_taken(KEY_PAGE_UP);
    ASSERT_EQ(g_cur_page, PAGE_ALARM);
  }
  void open_plc() {
    press_taken(KEY_ALARM);
    if (g_cur_page != PAGE_PLCALM) press_taken(KEY_PAGE_DOWN);
    ASSERT_EQ(g_cur_page, PAGE_PLCALM);
  }
  // Every refresh phase of the page has run at least once since now.
  void cycle() { tick(260); }
  static void raise(u32 number, u32 info, u32 held, u32 mode, const char* text = "O0001") {
    alm_raise(number, info, 0, held, mode, text);
  }
  static std::string at(i32 x, i32 y, i32 n) { return screen_text_at(x, y, n); }
  static bool inverse_at(i32 x, i32 y) { return g_lcd_screen[y * LCD_WIDTH + x] != 0; }
  static i32 cnc_index(u32 number) {
    for (i32 i = 0; i < ALM_VIEW_SIZE; ++i)
      if ((g_alm_cnc_view[i] & 0xFFFFu) == number) return i;
    return -1;
  }
  static i32 plc_index(u32 number) {
    for (i32 i = 0; i < ALM_VIEW_SIZE; ++i)
      if ((g_alm_plc_view[i] & 0xFFFFu) == number) return i;
    return -1;
  }
  void chord(u32 a, u32 b) {
    hold(a);
    hold(b);
    tick(4);
    release(a);
    release(b);
    tick(60);
  }
};

TEST_F(AlarmPage, TwentyAlarmsAreListedNewestFirstWithTheCursorInverseAndTheCursorKeysWrap) {
  boot_english();
  open_cnc();
  cycle();
  EXPECT_TRUE(shows(36, 36, 179, 20, lang_view_text(kCnc, 6), 1, 252, 0)) << at(36, 20, 16);
  call([] {
    for (u32 n = 1; n <= 20; ++n) raise(n, 0, 0, ALM_CLEAR_RESET);
  });
  cycle();
  for (i32 i = 0; i < 20; ++i) {
    char want[4];
    std::snprintf(want, sizeof want, "%03d", 20 - i);
    const i32 x = 32 + 40 * (i % 8), y = 40 + 16 * (i / 8);
    EXPECT_EQ(at(x, y, 3), want) << i;
    EXPECT_EQ(inverse_at(x, y), i == 0) << i;
  }
  EXPECT_EQ(at(192, 72, 4), "    ") << "nothing after the last entry";
  EXPECT_TRUE(shows(36, 36, 179, 20, "CNC ALARMS 20", 1, 192, 0)) << at(36, 20, 16);

  struct Move {
    u32 from;
    u32 key;
    u32 to;
  };
  const Move moves[] = {{19, KEY_RIGHT, 0}, {0, KEY_LEFT, 19}, {3, KEY_UP, 19}, {11, KEY_UP, 3},
                        {19, KEY_DOWN, 3},  {2, KEY_DOWN, 10}, {12, KEY_DOWN, 0}, {5, KEY_RIGHT, 6}};
  for (const Move& m : moves) {
    u32 got = 99;
    call([&] {
      g_alm_page_cursor = m.from;
      EXPECT_EQ(pg_alarm_key(m.key), 1);
      got = g_alm_page_cursor;
    });
    EXPECT_EQ(got, m.to) << m.from << " key " << m.key;
  }
  // Through the keypad, and the list follows at its next draw.
  call([] { g_alm_page_cursor = 0; });
  press_taken(KEY_LEFT);
  EXPECT_EQ(g_alm_page_cursor, 19u);
  cycle();
  EXPECT_TRUE(inverse_at(32 + 40 * 3, 40 + 32));
  EXPECT_FALSE(inverse_at(32, 40));
}

TEST_F(AlarmPage, TheCursorEntryShowsKindProgramLineAndHelp) {
  boot_english();
  open_cnc();
  call([] { raise(5, 13, 0, ALM_CLEAR_RESET); });
  cycle();
  EXPECT_EQ(at(96, 92, 3), "005");
  EXPECT_TRUE(shows(25, 25, 95, 92, lang_view_text(kCnc, 2), 1, 192, 0)) << at(25, 92, 8);
  EXPECT_TRUE(shows(145, 145, 180, 92, lang_view_text(kCnc, 8), 1, 192, 0));
  EXPECT_EQ(at(181, 92, 5), "O0001");
  EXPECT_EQ(at(221, 92, 8), "LINE 13 ");
  for (i32 k = 0; k < 3; ++k) EXPECT_EQ(at(24, 117 + 17 * k, 6), std::string(k == 0 ? "FIVE A" : k == 1 ? "five b" : "five c"));
  EXPECT_TRUE(all(24, 168, 479, 201, 0));

  // Info 1: no program fields.
  call([] {
    alm_clear_released();
    raise(5, 1, 0, ALM_CLEAR_RESET);
  });
  cycle();
  EXPECT_EQ(at(96, 92, 3), "005");
  EXPECT_TRUE(all(120, 92, 479, 107, 0));

  struct Kind {
    u32 number;
    u32 text;
  };
  for (const Kind k : {Kind{0, 1}, Kind{301, 3}, Kind{411, 4}, Kind{600, 5}}) {
    call([&k] {
      alm_clear_released();
      raise(k.number, 0, 0, ALM_CLEAR_RESET);
    });
    cycle();
    EXPECT_TRUE(shows(25, 25, 95, 92, lang_view_text(kCnc, k.text), 1, 192, 0)) << k.number << ": " << at(25, 92, 8);
    if (k.number == 600) {
      EXPECT_TRUE(all(24, 117, 479, 201, 0)) << "no help from 500 on";
    }
  }
  // A number without rows shows none, even right after one with five.
  call([] {
    alm_clear_released();
    raise(304, 0, 0, ALM_CLEAR_RESET);
  });
  cycle();
  for (i32 k = 0; k < 5; ++k) EXPECT_EQ(at(24, 117 + 17 * k, 6), (k == 0 ? "SAVE " : "save ") + std::to_string(k + 1)) << k;
  call([] {
    alm_clear_released();
    raise(7, 0, 0, ALM_CLEAR_RESET);
  });
  cycle();
  EXPECT_TRUE(all(24, 117, 479, 201, 0));

  // From 304 (five rows) to 005 (three): the fifth row's band is cleared too.
  call([] {
    alm_clear_released();
    raise(5, 0, 0, ALM_CLEAR_RESET);
    raise(304, 0, 0, ALM_CLEAR_RESET);
  });
  cycle();
  ASSERT_EQ(at(24, 185, 6), "save 5");
  press_taken(KEY_RIGHT);
  cycle();
  EXPECT_EQ(at(24, 151, 6), "five c");
  EXPECT_TRUE(all(24, 185, 479, 201, 0));
}

TEST_F(AlarmPage, ResetAndCancelClearTheCursorEntryAsItsClearModeAllows) {
  boot_english();
  open_cnc();
  call([] {
    raise(11, 0, 0, ALM_CLEAR_RESET);
    raise(12, 0, 0, ALM_CLEAR_CANCEL);
    raise(13, 0, 0, ALM_CLEAR_EITHER);
    raise(14, 0, 1, ALM_CLEAR_RESET);
  });
  cycle();
  struct Step {
    u32 number;   // under the cursor
    u32 key;
    bool removed;
  };
  const Step steps[] = {{14, KEY_RESET, false}, {12, KEY_RESET, false}, {11, KEY_CAN, false},
                        {11, KEY_RESET, true},  {12, KEY_CAN, true},    {13, KEY_CAN, true}};
  for (const Step& s : steps) {
    call([&s] { g_alm_page_cursor = static_cast<u32>(std::max(cnc_index(s.number), 0)); });
    ASSERT_GE(cnc_index(s.number), 0) << s.number;
    press_taken(s.key);
    EXPECT_EQ(alm_find_cnc(s.number) == nullptr, s.removed) << s.number << " key " << s.key;
    cycle();
  }
  call([] {
    raise(21, 0, 0, ALM_CLEAR_BY_CODE);
    raise(22, 0, 0, ALM_CLEAR_CANCEL);
  });
  cycle();
  chord(KEY_RESET, KEY_CAN);
  EXPECT_EQ(alm_find_cnc(21), nullptr);
  EXPECT_EQ(alm_find_cnc(22), nullptr);
  EXPECT_NE(alm_find_cnc(14), nullptr) << "held";

  // Off the alarm group RESET clears the entry under page 14's cursor.
  call([] {
    raise(31, 0, 0, ALM_CLEAR_RESET);
    raise(32, 0, 0, ALM_CLEAR_RESET);
  });
  cycle();
  call([] { g_alm_page_cursor = static_cast<u32>(cnc_index(31)); });
  press_taken(KEY_POS);
  ASSERT_EQ(g_cur_page, PAGE_POS_REL);
  press_taken(KEY_RESET);
  EXPECT_EQ(alm_find_cnc(31), nullptr);
  EXPECT_NE(alm_find_cnc(32), nullptr);
}

class PlcAlarmPage : public AlarmPage {
 protected:
  // A0.1 raises alarm 1005, A0.2 message 2001, A0.3 message 2000.
  void map_a_bits() {
    call([] {
      g_alm_plc_bit_numbers[0][1] = 1005;
      g_alm_plc_bit_numbers[0][2] = 2001;
      g_alm_plc_bit_numbers[0][3] = 2000;
      std::strcpy(g_plc_texts_a[0].text[2], "1005 Fixture comment");
    });
  }
  static void set_a(u32 bit, bool on) {
    if (on)
      g_plc_a[0] = static_cast<u8>(g_plc_a[0] | (1u << bit));
    else
      g_plc_a[0] = static_cast<u8>(g_plc_a[0] & ~(1u << bit));
  }
};

TEST_F(PlcAlarmPage, TheDetailShowsTheAddressAndCommentAndCanHonoursTheMessageBit) {
  boot_english();
  map_a_bits();
  call([] {
    set_a(1, true);
    set_a(2, true);
    set_a(3, true);
  });
  tick(20);
  ASSERT_NE(alm_find_plc(1005), nullptr);
  ASSERT_NE(alm_find_plc(2001), nullptr);
  open_plc();
  cycle();
  call([] { g_plcalm_page_cursor = static_cast<u32>(plc_index(1005)); });
  cycle();
  EXPECT_EQ(at(88, 92, 4), "1005");
  EXPECT_EQ(at(264, 92, 3), "000");
  EXPECT_EQ(at(288, 92, 2), ".1");
  EXPECT_EQ(at(32, 117, 15), "Fixture comment");
  EXPECT_TRUE(shows(25, 25, 87, 92, lang_view_text(kPlc, 1), 1, 192, 0));
  EXPECT_TRUE(shows(180, 180, 319, 20, "PLC ALARMS 1", 1, 192, 0)) << at(180, 20, 14);
  EXPECT_TRUE(shows(320, 320, 479, 20, "MESSAGES 2", 1, 252, 0)) << at(320, 20, 14);

  // CAN keeps 2001 while A0.2 is set and removes it once it fell.
  call([] { g_plcalm_page_cursor = static_cast<u32>(plc_index(2001)); });
  press_taken(KEY_CAN);
  EXPECT_NE(alm_find_plc(2001), nullptr);
  call([] { set_a(2, false); });
  tick(20);
  cycle();
  call([] { g_plcalm_page_cursor = static_cast<u32>(plc_index(2001)); });
  press_taken(KEY_CAN);
  EXPECT_EQ(alm_find_plc(2001), nullptr);
  // 2000 goes with CAN while its bit is still set, as an alarm would.
  cycle();
  call([] { g_plcalm_page_cursor = static_cast<u32>(plc_index(2000)); });
  press_taken(KEY_CAN);
  EXPECT_EQ(alm_find_plc(2000), nullptr);
  EXPECT_NE(alm_find_plc(1005), nullptr);
}

// The reset key holds the automatic switch to the alarm page, so an alarm
// raised soon after a reset is never listed there; RESET on the position page
// must still clear it (and with the cursors left further down an earlier,
// longer list).
TEST_F(PlcAlarmPage, ResetOnAnotherPageClearsAlarmsNoPageHasListed) {
  boot_english();
  map_a_bits();
  press_taken(KEY_POS);
  ASSERT_EQ(g_cur_page, PAGE_POS_REL);
  press_taken(KEY_RESET);
  call([] {
    g_alm_page_cursor = 5;
    g_plcalm_page_cursor = 5;
    raise(7, 3, 0, ALM_CLEAR_RESET);
    set_a(1, true);
  });
  tick(20);
  call([] { set_a(1, false); });
  tick(20);
  ASSERT_NE(alm_find_cnc(7), nullptr);
  ASSERT_NE(alm_find_plc(1005), nullptr);
  ASSERT_EQ(g_cur_page, PAGE_POS_REL);
  press_taken(KEY_RESET);
  EXPECT_EQ(alm_find_cnc(7), nullptr);
  EXPECT_EQ(alm_find_plc(1005), nullptr);
  EXPECT_EQ(g_cur_page, PAGE_POS_REL);
}

TEST_F(PlcAlarmPage, AnABytePastTheAreaShowsNoCommentAndReadsAsAClearBit) {
  boot_english();
  map_a_bits();
  call([] { set_a(1, true); });
  tick(20);
  open_plc();
  cycle();
  // Right after a list phase, an entry whose A byte lies past the A area.
  for (u32 i = 0; i < 200 && g_plcalm_page_phase != 1; ++i) tick(1);
  ASSERT_EQ(g_plcalm_page_phase, 1);
  call([] {
    g_plcalm_page_cursor = 0;
    g_alm_plc_view[0] = 200u << 24 | 3u << 16 | 2001u;
    g_plcalm_bit_on = 1;
  });
  for (u32 i = 0; i < 200 && g_plcalm_page_phase != 0; ++i) tick(1);
  ASSERT_EQ(g_plcalm_page_phase, 0);
  EXPECT_EQ(at(88, 92, 4), "2001");
  EXPECT_EQ(at(264, 92, 3), "200");
  EXPECT_TRUE(all(24, 117, 479, 132, 0));
  hold(KEY_CAN);
  tick(2);
  release(KEY_CAN);
  for (u32 i = 0; i < 60 && g_last_key != static_cast<i32>(KEY_CAN); ++i) tick(1);
  EXPECT_EQ(g_plcalm_bit_on, 0u);
  EXPECT_NE(alm_find_plc(1005), nullptr);
}

}  // namespace
