// The position pages on the running firmware: values and layouts read back
// from the screen, page 1's selection, blinking, zeroing and contrast, the
// counter chords, page 3's reference-point keys and distance-to-go area,
// the spindle lines, page 2's program line and page 4's columns and window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "controller/display/tests/display_support.h"
#include "controller/firmware/fw.h"
#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/page_procs.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "tests/support/screen_text.h"

namespace {

class PosPages : public DisplayFirmware {
 protected:
  // The firmware started on page 1, then on page `page` of the POS group.
  void open(i16 page) {
    boot();
    ASSERT_EQ(g_cur_page, PAGE_POS_REL);
    while (g_cur_page != page) press(KEY_PAGE_DOWN);
    tick(60);
  }
  // Draws page `page` again (after a parameter change) and lets it refresh.
  void redraw(i16 page) {
    call([page] {
      switch (page) {
        case PAGE_POS_REL: pg_pos_rel_draw(); break;
        case PAGE_POS_ABS: pg_pos_abs_draw(); break;
        case PAGE_POS_ALL: pg_pos_all_draw(); break;
        default: pg_pos_prog_draw(); break;
      }
    });
    tick(60);
  }
  static std::string big(i32 x, i32 y, i32 n) { return screen_text_big_at(x, y, n); }
  static std::string text(i32 x, i32 y, i32 n) { return screen_text_at(x, y, n); }
  // The page text stands at (x, y) in colour 252 on 0 (any language).
  bool shows_text(i32 x, i32 y, const std::string& t) {
    return !t.empty() && shows(x, x, x + 8 * static_cast<i32>(t.size()) - 1, y, t, 1, 252, 0);
  }
  static std::string page_text(i16 page, u32 entry) { return lang_view_text(static_cast<u32>(page - 1), entry); }
};

struct ValueCase {
  const char* what;
  u32 inch, halve;
  i32 x, z;
  const char* x_text;
  const char* z_text;
};

TEST_F(PosPages, AbsoluteValuesReadInTheBigDigitsByUnitAndDiameter) {
  open(PAGE_POS_ABS);
  const ValueCase cases[] = {
      {"metric", 0, 0, 200000, -50000, "    20.000", "    -5.000"},
      {"X halved", 0, 1, 200000, -50000, "    10.000", "    -5.000"},
      {"inch, four places", 1, 0, 200000, -50000, "   20.0000", "   -5.0000"},
      {"small values show 0", 0, 0, 9, -9, "     0.000", "     0.000"},
      {"10 units do not", 0, 0, 10, -10, "     0.001", "    -0.001"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    call([&c] {
      set_bit_param(0, 0, c.inch);
      set_bit_param(0, 2, c.halve);
      g_unit_scale = 10000;
      g_pos_absolute[0] = c.x;
      g_pos_absolute[1] = c.z;
    });
    tick(60);
    EXPECT_EQ(big(48, 82, 10), c.x_text);
    EXPECT_EQ(big(48, 131, 10), c.z_text);
    EXPECT_EQ(big(24, 82, 1), "X");
    EXPECT_EQ(big(24, 131, 1), "Z");
  }
}

TEST_F(PosPages, FiveRelativeUnitsReadZeroAndTheLayoutFollowsWord46AndBit24_1) {
  open(PAGE_POS_REL);
  call([] { g_pos_relative[0] = 5; });
  tick(60);
  EXPECT_EQ(big(48, 82, 10), "     0.000");

  // No. 46 = 3 alone: two axes on pages 1, 2 and 4, three on page 3.
  call([] { g_word_params[46] = 3; set_bit_param(24, 1, 0); });
  redraw(PAGE_POS_REL);
  EXPECT_EQ(big(24, 82, 1), "U");
  EXPECT_EQ(big(24, 131, 1), "W");
  redraw(PAGE_POS_PROG);
  EXPECT_EQ(text(32, 56, 1), "U");
  EXPECT_EQ(text(32, 83, 1), "W");
  redraw(PAGE_POS_ALL);
  EXPECT_EQ(text(32, 45, 1), "U");
  EXPECT_EQ(text(32, 64, 1), "W");
  EXPECT_EQ(text(32, 83, 1), "V");
  EXPECT_EQ(text(200, 83, 1), "Y");

  // With bit 24.1 the big pages show three axes too.
  call([] { set_bit_param(24, 1, 1); });
  redraw(PAGE_POS_REL);
  EXPECT_EQ(big(24, 66, 1), "U");
  EXPECT_EQ(big(24, 98, 1), "W");
  EXPECT_EQ(big(24, 130, 1), "V");
}

TEST_F(PosPages, Page1SelectsBlinksZeroesAndCountsAreReset) {
  open(PAGE_POS_REL);
  press('U');
  EXPECT_EQ(g_pos_rel_select, 1);
  // Four refreshes: the letter is drawn in two and its cell cleared in two.
  int drawn = 0, cleared = 0;
  for (int i = 0; i < 4; ++i) {
    std::string cell;
    call([&cell] {
      pg_pos_rel_refresh();
      cell = screen_text_big_at(24, 82, 1);
    });
    drawn += cell == "U" ? 1 : 0;
    cleared += cell == " " ? 1 : 0;
  }
  EXPECT_EQ(drawn, 2);
  EXPECT_EQ(cleared, 2);

  // W with U selected does nothing; CAN zeroes U and ends the selection,
  // after which the letters stand again.
  call([] { g_pos_relative[0] = 5000; g_pos_relative[1] = 7000; });
  press('W');
  EXPECT_EQ(g_pos_rel_select, 1);
  press(KEY_CAN);
  EXPECT_EQ(g_pos_rel_select, 0);
  EXPECT_EQ(g_pos_relative[0], 0);
  EXPECT_EQ(g_pos_relative[1], 7000);
  tick(60);
  EXPECT_EQ(big(24, 82, 1), "U");

  // R selects V only with No. 46 = 3; the same key again ends it.
  int used = 0;
  call([&used] { g_word_params[46] = 2; used = pg_pos_rel_key('R'); });
  EXPECT_EQ(used, 0);
  EXPECT_EQ(g_pos_rel_select, 0);
  call([] { g_word_params[46] = 3; pg_pos_rel_key('R'); });
  EXPECT_EQ(g_pos_rel_select, 2);
  call([] { g_pos_relative[2] = 300; pg_pos_rel_key(KEY_CAN); });
  EXPECT_EQ(g_pos_relative[2], 0);

  // The counter chords.
  call([] {
    g_run_time_ticks = 1234;
    g_parts_count = 56;
    pg_pos_rel_key(KEY_T_CAN);
  });
  EXPECT_EQ(g_run_time_ticks, 0u);
  EXPECT_EQ(g_parts_count, 56u);
  call([] { pg_pos_abs_key(KEY_N_CAN); });
  EXPECT_EQ(g_parts_count, 0u);
}

TEST_F(PosPages, ContrastStepsOnlyWhileALetterIsSelectedAndStayInRange) {
  open(PAGE_POS_REL);
  u16 before = 0;
  int used = 1;
  call([&] {
    g_lcd_contrast = 10;
    before = g_lcd_contrast;
    used = pg_pos_rel_key(KEY_DOWN);
  });
  EXPECT_EQ(used, 0);
  EXPECT_EQ(g_lcd_contrast, before);
  call([] {
    pg_pos_rel_key('W');
    pg_pos_rel_key(KEY_DOWN);
  });
  EXPECT_EQ(g_lcd_contrast, 11);
  call([] {
    g_lcd_contrast = 31;
    pg_pos_rel_key(KEY_DOWN);
  });
  EXPECT_EQ(g_lcd_contrast, 31);
  call([] {
    g_lcd_contrast = 0;
    pg_pos_rel_key(KEY_UP);
  });
  EXPECT_EQ(g_lcd_contrast, 0);
}

TEST_F(PosPages, Page3SetsReferencePointsUnlessBit13ForbidsAndShowsToGoByMode) {
  open(PAGE_POS_ALL);
  call([] {
    set_bit_param(13, 0, 0);
    for (u32& r : g_axis_referenced) r = 0;
    g_pos_machine[0] = 12340;
    pg_pos_all_key(KEY_X_CAN);
  });
  EXPECT_EQ(g_axis_referenced[0], 1u);
  EXPECT_EQ(g_pos_machine[0], g_word_params[105] * 10) << "X is at reference point 1";
  call([] {
    set_bit_param(13, 0, 1);
    g_axis_referenced[0] = 0;
    pg_pos_all_key(KEY_X_CAN);
    set_bit_param(13, 2, 0);
    pg_pos_all_key(KEY_H_CAN);
  });
  EXPECT_EQ(g_axis_referenced[0], 0u) << "bit 13.0 forbids setting X";
  EXPECT_EQ(g_axis_referenced[2], 1u);

  // The machine coordinates stand in the lower left; the distance to go in
  // the lower right only in MDI and memory modes.
  call([] { g_pos_to_go[0] = 12340; });
  set_mode(MODE_MDI);
  tick(100);
  EXPECT_TRUE(shows_text(204, 112, page_text(PAGE_POS_ALL, 1)));
  EXPECT_EQ(text(200, 142, 1), "X");
  EXPECT_EQ(text(208, 142, 10), "     1.234");
  set_mode(MODE_JOG);
  tick(100);
  ASSERT_EQ(g_disp_op_mode, MODE_JOG);
  EXPECT_TRUE(all(200, 112, 304, 187, 0));
  EXPECT_EQ(text(32, 142, 1), "X");
}

TEST_F(PosPages, SpindleLinesOnPages1And2WithBit0_4Only) {
  open(PAGE_POS_REL);
  call([] {
    set_bit_param(0, 4, 1);
    g_spindle_cmd_rpm = 500;
    g_css_on = 0;
    g_plc_g[30] = 0;   // 100 %
    g_plc_g_ladder[30] = 0;
  });
  tick(60);
  EXPECT_EQ(text(24, 190, 9), "SRPM 0500");
  EXPECT_EQ(text(212, 170, 9), "SMIN 0000");
  press(KEY_PAGE_DOWN);
  tick(60);
  ASSERT_EQ(g_cur_page, PAGE_POS_ABS);
  EXPECT_EQ(text(24, 190, 9), "SRPM 0500");
  EXPECT_EQ(text(212, 170, 9), "SMIN 0000");
  EXPECT_EQ(text(24, 170, 5), "SSPM ");

  // Under G96 the speed comes back from the spindle command the output
  // stage computed for S 500 of the gear's 2000 (1023 of 4095: 499 rpm),
  // bounded by the minimum word; the maximum is the gear's, limited by G50.
  call([] {
    g_css_on = 1;
    g_gear_param_no = 22;
    g_word_params[22] = 2000;
    g_word_params[28] = 50;
  });
  tick(60);
  EXPECT_EQ(text(24, 190, 9), "SRPM 0499");
  EXPECT_EQ(text(212, 170, 9), "SMIN 0050");
  EXPECT_EQ(text(212, 190, 9), "SMAX 2000");
  call([] {
    g_word_params[28] = 600;
    g_spindle_clamp_rpm = 1500;
  });
  tick(60);
  EXPECT_EQ(text(24, 190, 9), "SRPM 0600");
  EXPECT_EQ(text(212, 190, 9), "SMAX 1500");
  call([] {
    g_css_on = 0;
    g_spindle_clamp_rpm = 9999;
  });

  call([] { set_bit_param(0, 4, 0); });
  tick(60);
  EXPECT_TRUE(all(24, 170, 284, 206, 0));

  // Page 3 has none.
  call([] { set_bit_param(0, 4, 1); });
  press(KEY_PAGE_DOWN);
  tick(60);
  ASSERT_EQ(g_cur_page, PAGE_POS_ALL);
  EXPECT_NE(text(24, 190, 4), "SRPM");
}

TEST_F(PosPages, Page2RedrawsTheProgramLineInTheTwoAxisLayoutOnly) {
  open(PAGE_POS_ABS);
  const std::string old_name = g_cur_prog_name;
  EXPECT_EQ(big(24, 33, 5), old_name);
  call([] {
    g_word_params[46] = 3;
    set_bit_param(24, 1, 1);
    pg_pos_abs_draw();
    std::strcpy(g_cur_prog_name, "O0077");
  });
  tick(60);
  EXPECT_EQ(big(24, 33, 5), old_name);
  EXPECT_EQ(text(390, 0, 5), "O0077");
  EXPECT_EQ(big(24, 130, 1), "Y");
  call([&old_name] {
    std::strcpy(g_cur_prog_name, old_name == "O0078" ? "O0079" : "O0078");
    g_word_params[46] = 2;
  });
  tick(60);
  EXPECT_EQ(big(24, 33, 5), std::string(g_cur_prog_name));
}

TEST_F(PosPages, Page4ColumnsByBit24_0AndTheProgramWindow) {
  open(PAGE_POS_PROG);
  call([] {
    g_pos_relative[0] = 10000;
    g_pos_to_go[0] = 20000;
    g_pos_absolute[0] = 30000;
  });
  tick(60);
  EXPECT_TRUE(shows_text(36, 26, page_text(PAGE_POS_PROG, 1)));
  EXPECT_EQ(text(32, 56, 1), "U");
  EXPECT_EQ(text(40, 56, 10), "     1.000");
  EXPECT_TRUE(shows_text(204, 26, page_text(PAGE_POS_PROG, 3)));
  EXPECT_EQ(text(200, 56, 1), "X");
  EXPECT_EQ(text(208, 56, 10), "     3.000");

  call([] { set_bit_param(24, 0, 1); });
  redraw(PAGE_POS_PROG);
  EXPECT_TRUE(shows_text(36, 26, page_text(PAGE_POS_PROG, 2)));
  EXPECT_EQ(text(32, 56, 1), "X");
  EXPECT_EQ(text(40, 56, 10), "     2.000");

  // The refresh draws the editor's 6-line window at y 106 + 18 r: cleared,
  // it comes back as it stood, with the program's first line in row 0.
  std::vector<u8> before;
  call([&before] {
    before.assign(g_lcd_screen, g_lcd_screen + LCD_WIDTH * LCD_HEIGHT);
    lcd_fill_rect(0, 106, 320, 106 + 6 * 18 - 1, 0, LCD_ROP_SET);
  });
  tick(60);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), g_lcd_screen));
  EXPECT_NE(text(0, 106, 40), std::string(40, ' '));
}

}  // namespace
