// The whole firmware started for tests of the display task: keys pressed
// through the key matrix, a probe page that records what the display task
// sends it, and comparisons of screen areas with freshly drawn texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/key_codes.h"
#include "controller/display/keyboard.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/runtime/front_panel.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/firmware_harness.h"

// One message the probe page received.
struct ProbeMessage {
  u32 msg;
  i32 key;
  u32 tick;
};

// Installed over a page id's procedure: answers like a page that uses every
// key, and records every message.
struct Probe {
  std::vector<ProbeMessage> log;
  u32 refreshes() const {
    u32 n = 0;
    for (const ProbeMessage& m : log) n += m.msg == PAGE_MSG_REFRESH ? 1 : 0;
    return n;
  }
  std::vector<i32> keys() const {
    std::vector<i32> k;
    for (const ProbeMessage& m : log)
      if (m.msg == PAGE_MSG_KEY) k.push_back(m.key);
    return k;
  }
};
inline Probe g_probe;
inline int probe_proc(u32, u32 msg, u32 key, u32) {
  g_probe.log.push_back({msg, static_cast<i32>(key), g_os_ticks});
  return msg == PAGE_MSG_KEY || msg == PAGE_MSG_CREATE || msg == PAGE_MSG_DRAW || msg == PAGE_MSG_REFRESH ? 1 : 0;
}

class DisplayFirmware : public ::testing::Test {
 protected:
  // The display's cold start is through by tick 1000 (4 s): the root task
  // creates the display task at tick 285 and the cold start waits up to 300
  // ticks for the ladder.
  static constexpr u32 kStarted = 1000;
  // The PLC task has cleared the signal areas (it starts at about tick 285).
  static constexpr u32 kPlcStarted = 400;

  // Starts the firmware and runs it to kPlcStarted.
  void start() {
    h_.start();
    h_.tick(kPlcStarted);
    release_estop();
  }
  // Emergency stop released and writing enabled, as the shipped ladder will
  // report them (the test ladder drives nothing).
  void release_estop() {
    h_.call([] {
      SetEStopState(0);
      set_g(8, 4, true);
      set_g(46, 3, true);
    });
  }
  void boot() {
    start();
    h_.tick(kStarted - kPlcStarted);
  }
  void tick(u32 n) { h_.tick(n); }
  void call(const std::function<void()>& fn) { h_.call(fn); }

  // The CNC's copy of a G bit, and the ladder's, so that a supervisor copying
  // the ladder's area keeps it.
  static void set_g(int byte, int bit, bool on) {
    plc_set_bit(g_plc_g, byte, bit, on);
    plc_set_bit(g_plc_g_ladder, byte, bit, on);
  }
  static void set_bit_param(u32 byte, u32 bit, u32 value) { par_put_bit(byte, bit, value); }
  // Selects an operating mode as the ladder does, through G43; the supervisor
  // takes it within two passes.
  static void set_mode(u8 mode) {
    static constexpr u8 kCode[10] = {0, 1, 0x21, 3, 4, 5, 6, 7, 0x85, 2};
    g_plc_g_ladder[43] = kCode[mode < 10 ? mode : 0];
  }

  void hold(u32 code) {
    KeyPos p = g_keycode_pos[code];
    g_key_matrix[p.row].fetch_or(static_cast<u8>(1u << p.col));
  }
  void release(u32 code) {
    KeyPos p = g_keycode_pos[code];
    g_key_matrix[p.row].fetch_and(static_cast<u8>(~(1u << p.col)));
  }
  // A short press, then long enough for the display loop to take it (one
  // idle loop and the key's refresh).
  void press(u32 code) {
    hold(code);
    tick(2);
    release(code);
    tick(40);
  }

  // Puts the probe in place of the procedure of page id.
  void install_probe(i16 id) {
    call([id] {
      g_probe.log.clear();
      g_page_table[id].proc = probe_proc;
    });
  }
  // Ticks until the probe has seen n more refreshes (at most 100 loops).
  void refreshes(u32 n) {
    const u32 target = g_probe.refreshes() + n;
    for (u32 i = 0; i < 2400 && g_probe.refreshes() < target; ++i) tick(1);
    ASSERT_EQ(g_probe.refreshes(), target);
  }

  // True when the screen's area x0..x1, rows y..y+15, shows text drawn at
  // (x, y) in that font and those colours over background bg.
  bool shows(i32 x, i32 x0, i32 x1, i32 y, const std::string& text, u8 font, u8 fg, u8 bg,
             const std::string& second = "", i32 second_x = 0, u8 second_fg = 0) {
    bool same = true;
    call([&] {
      std::vector<u8> saved(g_lcd_screen, g_lcd_screen + LCD_WIDTH * LCD_HEIGHT);
      lcd_fill_rect(x0, y, x1, y + 15, bg, LCD_ROP_SET);
      lcd_draw_text_color(x, y, text.c_str(), font, fg, bg);
      if (!second.empty()) lcd_draw_text_color(second_x, y, second.c_str(), 1, second_fg, bg);
      for (i32 yy = y; yy < y + 16; ++yy)
        for (i32 xx = x0; xx <= x1; ++xx)
          if (g_lcd_screen[yy * LCD_WIDTH + xx] != saved[yy * LCD_WIDTH + xx]) same = false;
      std::copy(saved.begin(), saved.end(), g_lcd_screen);
    });
    return same;
  }
  // True when every pixel of the inclusive rectangle is colour c.
  static bool all(i32 x0, i32 y0, i32 x1, i32 y1, u8 c) {
    for (i32 y = y0; y <= y1; ++y)
      for (i32 x = x0; x <= x1; ++x)
        if (g_lcd_screen[y * LCD_WIDTH + x] != c) return false;
    return true;
  }

  // True when no pixel of the inclusive rectangle is colour c.
  static bool none(i32 x0, i32 y0, i32 x1, i32 y1, u8 c) {
    for (i32 y = y0; y <= y1; ++y)
      for (i32 x = x0; x <= x1; ++x)
        if (g_lcd_screen[y * LCD_WIDTH + x] == c) return false;
    return true;
  }
  FirmwareHarness h_;
};
