// The data check of the build: everything the build stages beside the
// executable (fonts, logo, language files, ladder, parameter sets, NVRAM
// image, settings, sample programs) copied into a fresh base folder, the
// firmware started on it headless: no alarm of a missing or refused data
// file, the shipped language and ladder at work, the first page's title on
// the screen, and a shipped sample program selected by the keys and run to
// M30.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "controller/display/key_codes.h"
#include "controller/display/font.h"
#include "controller/display/keyboard.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/plc/plc.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "machine/machine_io.h"
#include "controller/runtime/param.h"
#include "controller/runtime/port.h"
#include "tests/support/firmware_harness.h"

namespace {

namespace fs = std::filesystem;

// Alarms of data files: a language file (302), the ladder (310-312), the
// parameter sets (315) and the drive inputs the ladder and image set (421,
// 422).
const u32 kDataAlarms[] = {302, 310, 311, 312, 315, 421, 422};

void drain(void*) {
  // Nothing draws here: the machine's moves are taken and dropped, as the
  // runner does without the scene.
  MotionSegment s;
  while (g_machine_io.PopSegment(s) != 0) {
  }
}

class DataCheck : public ::testing::Test {
 protected:
  DataCheck() {
    // The installation as the build staged it, over the harness's files.
    const fs::path bin(TVX_BIN_DIR);
    const fs::path base(h_.base().path());
    const auto over = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::copy(bin / "nflash", base / "nflash", over);
    fs::copy(bin / "nvram", base / "nvram", over);
    fs::copy_file(bin / "rl270e.conf", base / "rl270e.conf", fs::copy_options::overwrite_existing);
  }

  void tick(u32 n) {
    const int stuck = port_manual_tick(n, drain, nullptr);
    ASSERT_EQ(stuck, 0) << port_watchdog_message();
  }
  void press(KeyPos p, u32 hold = 2) {
    g_key_matrix[p.row].fetch_or(static_cast<u8>(1u << p.col));
    tick(hold);
    g_key_matrix[p.row].fetch_and(static_cast<u8>(~(1u << p.col)));
    tick(50);
  }
  void key(u32 code) { press(g_keycode_pos[code]); }
  void machine_key(int i) { press(g_machine_key_matrix_pos[i], 10); }

  static std::vector<u32> alarms() {
    std::vector<u32> out;
    for (AlarmNode* sentinel : {g_alm_cnc_list, g_alm_plc_list}) {
      if (sentinel == nullptr) continue;
      for (AlarmNode* n = sentinel->next; n != nullptr && n != sentinel; n = n->next) out.push_back(n->record.number);
    }
    for (u32 i = 0; i < g_alm_history.count; ++i) {
      u32 number = 0, info = 0, level = 0, held = 0, stamp = 0, clear = 0;
      char text[ALM_TEXT_LEN];
      if (alm_history_get(&number, &info, &level, &held, &stamp, &clear, text, i)) out.push_back(number);
    }
    return out;
  }

  // True when the screen's rows y..y+15 from x0 to x1 hold text drawn at
  // (x, y) in font 1, colour fg over bg, as the firmware draws it.
  bool shows(i32 x, i32 x0, i32 x1, i32 y, const char* text, u8 fg, u8 bg) {
    bool same = true;
    h_.call([&] {
      std::vector<u8> saved(g_lcd_screen, g_lcd_screen + LCD_WIDTH * LCD_HEIGHT);
      lcd_fill_rect(x0, y, x1, y + 15, bg, LCD_ROP_SET);
      lcd_draw_text_color(x, y, text, 1, fg, bg);
      for (i32 yy = y; yy < y + 16; ++yy)
        for (i32 xx = x0; xx <= x1; ++xx)
          if (g_lcd_screen[yy * LCD_WIDTH + xx] != saved[yy * LCD_WIDTH + xx]) same = false;
      std::copy(saved.begin(), saved.end(), g_lcd_screen);
    });
    return same;
  }

  FirmwareHarness h_;
};

}  // namespace

TEST_F(DataCheck, TheShippedFilesStartTheControllerAndASampleRunsToM30) {
  h_.start();
  tick(1000);

  for (u32 n : alarms())
    EXPECT_EQ(std::count(std::begin(kDataAlarms), std::end(kDataAlarms), n), 0) << "alarm " << n;

  // The shipped language (bit parameter 28) with its texts.
  EXPECT_EQ(g_lang_index, g_bit_params[28] & 7u);
  ASSERT_GE(g_cur_page, 1);
  const std::string title = lang_view_text(static_cast<u32>(g_cur_page - 1), 0);
  EXPECT_FALSE(title.empty());
  // The first page's title on its row (colour 252 on the title row's 7).
  EXPECT_TRUE(shows(1, 0, 389, 0, title.c_str(), 252, 7)) << "page " << g_cur_page;

  // The ladder runs whole passes: level 2 reaches its end again and again.
  EXPECT_EQ(g_plc_error, 0);
  EXPECT_EQ(g_plc_halt, 0);
  int flips = 0;
  u8 last = g_plc_l2_toggle;
  for (int i = 0; i < 40; ++i) {
    tick(5);
    flips += g_plc_l2_toggle != last ? 1 : 0;
    last = g_plc_l2_toggle;
  }
  EXPECT_GE(flips, 2);

  // AUTO by the panel's key, O0503 searched on the program page, cycle start.
  machine_key(1);
  ASSERT_EQ(g_op_mode, MODE_AUTO);
  key(KEY_PROG);
  for (char c : std::string("O0503")) key(static_cast<u8>(c));
  key(KEY_DOWN);
  ASSERT_STREQ(g_cur_prog_name, "O0503");
  const u32 parts = g_parts_count;
  machine_key(40);
  for (int i = 0; i < 200 && (g_auto_running != 0 || g_cycle_started != 0); ++i) tick(50);
  EXPECT_EQ(g_auto_running, 0u);
  EXPECT_EQ(g_parts_count, parts + 1) << "M30 counts the part";
  for (u32 n : alarms()) ADD_FAILURE() << "alarm " << n;
}
