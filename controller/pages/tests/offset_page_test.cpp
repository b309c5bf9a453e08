// The tool offset page on the running firmware: measure input by the X
// formulas, row 00's shift, the add, take-over, wear, radius and tip stores
// with their limits, the R/V toggle, the geometry lock, the level gate, the
// typed-number check and the output key.
#include <gtest/gtest.h>

#include <string>

#include "controller/display/mmi_input.h"
#include "controller/display/tests/display_support.h"
#include "controller/motion/motion.h"
#include "controller/nc/executors.h"
#include "controller/nc/offsets.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/offset_page.h"
#include "controller/pages/page_procs.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"
#include "tests/support/screen_text.h"

namespace {

class OffsetPage : public DisplayFirmware {
 protected:
  // Page 8 on row 01's geometry line, metric, two axes, measure input on,
  // no offset in force and offset rows 0-3 empty.
  void open() {
    boot();
    call([] {
      g_op_level = 3;
      g_unit_scale = 10000;
      set_bit_param(0, 0, 0);
      set_bit_param(0, 2, 0);
      set_bit_param(3, 4, 0);
      set_bit_param(11, 5, 1);
      set_bit_param(11, 6, 0);
      g_word_params[46] = 2;
      g_word_params[125] = 1000;
      g_tool_offset_no = 0;
      for (i32& a : g_tool_offset_applied) a = 0;
      for (u32 row = 0; row < 4; ++row) {
        par_set_tool_offset_row(row, 0, 0, 0, 0, 0);
        par_set_tool_wear_row(row, 0, 0, 0, 0);
      }
      g_work_shift_prev[0] = g_work_shift_prev[1] = g_work_shift_prev[2] = 0;
    });
    press(KEY_OFFSET);
    tick(60);
    ASSERT_EQ(g_cur_page, PAGE_OFFSET);
    ASSERT_EQ(g_ofs_page_row, 1);
    ASSERT_EQ(g_ofs_page_line, 0);
  }
  void type(const std::string& keys) {
    for (char c : keys) press(static_cast<u32>(c));
  }
  // A selecting key, the text and INPUT.
  void enter(u32 key, const std::string& text) {
    press(key);
    type(text);
    press(KEY_INPUT);
  }
  void go_to_row(i32 row) {
    press('P');
    type(std::to_string(row));
    press(KEY_INPUT);
    ASSERT_EQ(g_ofs_page_row, row);
    ASSERT_EQ(g_ofs_page_line, 0);
  }
  static std::string text(i32 x, i32 y, i32 n) { return screen_text_at(x, y, n); }
};

TEST_F(OffsetPage, MeasureInputFollowsTheXFormulasAndTheOffsetInForce) {
  open();
  struct Case {
    const char* what;
    u32 halved, radius;  // bits 0.2 and 3.4
    u8 offset_no;
    i32 applied;
    i32 expect;
  };
  const Case cases[] = {
      {"P - v", 0, 0, 0, 0, 300000},
      {"P/2 - v/2", 0, 1, 0, 0, 150000},
      {"P - 2v", 1, 0, 0, 0, 100000},
      {"P/2 - v", 1, 1, 0, 0, 50000},
      {"offset 2 in force", 0, 0, 2, 10000, 310000},
      {"applied X counts only with an offset number", 0, 0, 0, 10000, 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    call([&c] {
      set_bit_param(0, 2, c.halved);
      set_bit_param(3, 4, c.radius);
      g_pos_absolute[0] = 500000;
      g_tool_offset_no = c.offset_no;
      g_tool_offset_applied[0] = c.applied;
      par_set_tool_wear_word(1, 0, 12340);
    });
    enter('X', "20.");
    EXPECT_EQ(g_tool_offset[1].x, c.expect);
    EXPECT_EQ(g_tool_wear[1].x, 0);
    EXPECT_EQ(g_tool_offset_copy_a[1].x, c.expect);
    EXPECT_EQ(g_ofs_page_column, OFS_COL_NONE);
  }
  call([] {
    g_tool_offset_no = 0;
    g_tool_offset_applied[0] = 0;
    set_bit_param(0, 2, 0);
    set_bit_param(3, 4, 0);
  });
  // The stored value is shown in its row: row 01 is line 66.
  EXPECT_EQ(text(16, 66, 11), "     30.000");

  // Measure input off: prompt 3, nothing stored.
  call([] { set_bit_param(11, 5, 0); g_input_error = 0; });
  enter('X', "5.");
  EXPECT_EQ(g_input_error, 3);
  EXPECT_EQ(g_tool_offset[1].x, 300000);
  call([] { set_bit_param(11, 5, 1); });

  // Row 00 with bit 11.6: the value stays and the positions shift by it.
  go_to_row(0);
  call([] { set_bit_param(11, 6, 1); });
  i32 before = 0;
  call([&before] { before = g_pos_absolute[0]; });
  enter('X', "20.");
  EXPECT_EQ(g_tool_offset[0].x, 200000);
  EXPECT_EQ(g_pos_absolute[0] - before, 200000);
  enter('X', "0");
  EXPECT_EQ(g_tool_offset[0].x, 0);
  EXPECT_EQ(g_pos_absolute[0], before);
  // Without it row 00 is held at 0 and nothing moves.
  call([] { set_bit_param(11, 6, 0); });
  enter('X', "20.");
  EXPECT_EQ(g_tool_offset[0].x, 0);
  EXPECT_EQ(g_pos_absolute[0], before);
}

TEST_F(OffsetPage, AddTakeOverWearRadiusAndTipStoresWithTheirLimits) {
  open();
  enter('U', "1.5");
  EXPECT_EQ(g_tool_offset[1].x, 15000);
  call([] { set_bit_param(3, 4, 1); });
  enter('U', "1.5");
  EXPECT_EQ(g_tool_offset[1].x, 22500);
  // U with nothing typed adds the relative U, half of it with bit 3.4.
  call([] { g_pos_relative[0] = 40000; });
  enter('U', "");
  EXPECT_EQ(g_tool_offset[1].x, 42500);
  call([] { set_bit_param(3, 4, 0); });
  enter('U', "");
  EXPECT_EQ(g_tool_offset[1].x, 82500);
  // Beyond 9999.999 mm: prompt 5, nothing stored.
  call([] { par_set_tool_offset_word(1, 0, 0); g_input_error = 0; });
  enter('U', "10000.");
  EXPECT_EQ(g_input_error, OFS_MSG_RANGE);
  EXPECT_EQ(g_tool_offset[1].x, 0);
  // Values of 9 units and less are stored as 0.
  enter('R', "0.0007");
  EXPECT_EQ(g_tool_offset[1].r, 0);
  call([] { par_set_tool_wear_word(1, 3, 900); });
  enter('R', "0.4");
  EXPECT_EQ(g_tool_offset[1].r, 4000);
  EXPECT_EQ(g_tool_wear[1].r, 0);
  enter('T', "7");
  EXPECT_EQ(g_tool_offset[1].t, 7);
  call([] { g_input_error = 0; });
  enter('T', "12");
  EXPECT_EQ(g_input_error, OFS_MSG_RANGE);
  EXPECT_EQ(g_tool_offset[1].t, 7);
  EXPECT_EQ(text(296, 66, 1), "7");

  // The wear line: increments within word 125 x 10 units.
  press(KEY_DOWN);
  ASSERT_EQ(g_ofs_page_line, 1);
  enter('U', "0.5");
  EXPECT_EQ(g_tool_wear[1].x, 5000);
  call([] { g_input_error = 0; });
  enter('U', "1.5");
  EXPECT_EQ(g_input_error, OFS_MSG_RANGE);
  EXPECT_EQ(g_tool_wear[1].x, 5000);
  EXPECT_EQ(text(16, 82, 11), "      0.500");
  // An increment within the limit whose sum passes 9999.999 mm is refused.
  call([] { par_set_tool_wear_word(1, 0, 99995000); g_input_error = 0; });
  enter('U', "0.9");
  EXPECT_EQ(g_input_error, OFS_MSG_RANGE);
  EXPECT_EQ(g_tool_wear[1].x, 99995000);
  call([] { par_set_tool_wear_word(1, 0, 5000); });
  // X, Z and T select nothing on a wear line.
  press('X');
  press('T');
  EXPECT_EQ(g_ofs_page_column, OFS_COL_NONE);
}

TEST_F(OffsetPage, MalformedNumbersStoreNothing) {
  open();
  call([] { g_pos_absolute[0] = 500000; par_set_tool_offset_word(1, 0, 123450); });
  for (const char* t : {"1..2", "-", "."}) {
    SCOPED_TRACE(t);
    call([] { g_input_error = 0; });
    enter('X', t);
    EXPECT_EQ(g_input_error, MMI_INPUT_ERR_NUMBER);
    EXPECT_EQ(g_tool_offset[1].x, 123450);
    EXPECT_EQ(g_ofs_page_column, OFS_COL_NONE);
    EXPECT_EQ(g_input_count, 0u);
  }
  call([] { par_set_tool_offset_word(1, 4, 4); g_input_error = 0; });
  enter('T', "-");
  EXPECT_EQ(g_input_error, MMI_INPUT_ERR_NUMBER);
  EXPECT_EQ(g_tool_offset[1].t, 4);
}

TEST_F(OffsetPage, RSelectsVThenRWithThreeAxesAndROnlyWithTwo) {
  open();
  press('R');
  EXPECT_EQ(text(97, 198, 1), "R");
  EXPECT_EQ(g_ofs_page_op, OFS_OP_SET_R);
  press('R');
  EXPECT_EQ(text(97, 198, 1), "R");
  EXPECT_EQ(g_ofs_page_op, OFS_OP_SET_R);

  // The Y axis's overtravel inputs read clear, as the shipped ladder has them.
  call([] {
    set_g(114, 2, true);
    set_g(116, 2, true);
    g_word_params[46] = 3;
    pg_offset_draw();
  });
  tick(60);
  ASSERT_EQ(g_ofs_page_row, 1);
  ASSERT_EQ(g_ofs_page_line, 0);
  EXPECT_EQ(text(72, 18, 31), "X        Z        Y        R  T");
  press('R');
  EXPECT_EQ(text(97, 198, 1), "V");
  EXPECT_EQ(g_ofs_page_op, OFS_OP_ADD_Y);
  press('R');
  EXPECT_EQ(text(97, 198, 1), "R");
  EXPECT_EQ(g_ofs_page_op, OFS_OP_SET_R);
  // V adds to Y; H measures Y.
  press('R');
  type("2.");
  press(KEY_INPUT);
  EXPECT_EQ(g_tool_offset[1].y, 20000);
  call([] { g_pos_absolute[2] = 70000; });
  enter('H', "3.");
  EXPECT_EQ(g_tool_offset[1].y, 40000);
}

TEST_F(OffsetPage, TheLockBlocksGeometryEditsAndTheLevelBlocksStores) {
  open();
  go_to_row(3);
  call([] { par_set_tool_offset_word(3, 4, 2); });
  press(KEY_INSERT);
  // Row 03 is line 130: its values in inverse video, the tip without bit 31.
  EXPECT_NE(static_cast<u32>(g_tool_offset[3].t) & PAR_TIP_FLAG, 0u);
  EXPECT_TRUE(none(16, 130, 23, 145, 0));
  EXPECT_EQ(text(296, 130, 1), "2");
  EXPECT_EQ(g_ofs_page_line, 0);
  for (u32 key : {u32{'X'}, u32{'U'}, u32{'R'}, u32{'T'}}) {
    press(key);
    EXPECT_EQ(g_ofs_page_column, OFS_COL_NONE) << static_cast<char>(key);
  }
  type("5");
  press(KEY_INPUT);
  EXPECT_EQ(g_tool_offset[3].x, 0);
  // The wear line still takes its entries.
  press(KEY_DOWN);
  enter('U', "0.1");
  EXPECT_EQ(g_tool_wear[3].x, 1000);
  press(KEY_UP);
  ASSERT_EQ(g_ofs_page_line, 0);
  press(KEY_INSERT);
  EXPECT_EQ(g_tool_offset[3].t, 2);
  EXPECT_TRUE(all(16, 130, 23, 145, 0));
  enter('U', "0.1");
  EXPECT_EQ(g_tool_offset[3].x, 1000);

  // Level 5: X selects nothing; U selects and digits are taken, but INPUT
  // stores nothing; INSERT locks nothing.
  call([] { g_op_level = 5; });
  press('X');
  EXPECT_EQ(g_ofs_page_column, OFS_COL_NONE);
  enter('U', "3");
  EXPECT_EQ(g_tool_offset[3].x, 1000);
  press(KEY_INSERT);
  EXPECT_EQ(g_tool_offset[3].t, 2);
  // The number search still works.
  go_to_row(7);
  EXPECT_EQ(g_ofs_page_screen, 2);
}

TEST_F(OffsetPage, TheCursorAlternatesLinesWrapsAndSearches) {
  open();
  press(KEY_UP);
  EXPECT_EQ(g_ofs_page_row, 0);
  EXPECT_EQ(g_ofs_page_line, 1);
  EXPECT_EQ(text(1, 198, 8), "00      ");
  press(KEY_UP);
  EXPECT_EQ(g_ofs_page_line, 0);
  press(KEY_UP);
  EXPECT_EQ(g_ofs_page_row, 32);
  EXPECT_EQ(g_ofs_page_screen, 7);
  EXPECT_EQ(g_ofs_page_line, 1);
  press(KEY_DOWN);
  EXPECT_EQ(g_ofs_page_row, 0);
  EXPECT_EQ(g_ofs_page_screen, 1);
  EXPECT_EQ(g_ofs_page_line, 0);
  // Through a screen boundary: the wear line of 04, then 05 on screen 2.
  go_to_row(4);
  press(KEY_DOWN);
  press(KEY_DOWN);
  EXPECT_EQ(g_ofs_page_row, 5);
  EXPECT_EQ(g_ofs_page_screen, 2);
  EXPECT_EQ(g_ofs_page_line, 0);
  EXPECT_EQ(text(0, 34, 2), "05");
  press(KEY_PAGE_UP);
  press(KEY_PAGE_UP);
  EXPECT_EQ(g_ofs_page_screen, 7);
  EXPECT_EQ(g_ofs_page_row, 30);
  // Screen 7 shows three rows.
  EXPECT_EQ(text(0, 98, 2), "32");
  EXPECT_TRUE(all(0, 131, 319, 192, 0));
  // A search for 99 stops at 32; CAN with nothing typed ends the search.
  go_to_row(32);
  press('P');
  EXPECT_EQ(g_input_active, 1u);
  press(KEY_CAN);
  EXPECT_EQ(g_input_active, 0u);
}

TEST_F(OffsetPage, TheOutputKeyHandsOverTheTableInEditModeAndPulsesInMdi) {
  open();
  set_mode(MODE_EDIT);
  tick(100);
  call([] {
    g_page_group = PAGE_GROUP_OFFSET;
    g_page_subpage.offset = 1;
    pg_offset_draw();
  });
  tick(60);
  ASSERT_EQ(g_cur_page, PAGE_OFFSET);
  const u32 before = g_hw_test_export_count.load();
  press(KEY_PLC_PULSE);
  EXPECT_EQ(g_hw_test_export_count.load() - before, 1u);
  EXPECT_STREQ(g_hw_test_export_name, "Tcomp.cmp");
  EXPECT_EQ(g_hw_test_export_kind, 3u);
  EXPECT_STREQ(g_xfer_file.name, "Tcomp.cmp");
  EXPECT_EQ(g_xfer_file.partition, 1u);

  set_mode(MODE_MDI);
  tick(100);
  const u32 mdi_before = g_hw_test_export_count.load();
  hold(KEY_PLC_PULSE);
  tick(2);
  release(KEY_PLC_PULSE);
  for (int i = 0; i < 40 && g_plc_pulse_count == 0; ++i) tick(1);
  EXPECT_TRUE(plc_bit(g_plc_f, 197, 1));
  EXPECT_EQ(g_plc_pulse_count, MMI_PULSE_LOOPS);
  tick(24 * 6);
  EXPECT_FALSE(plc_bit(g_plc_f, 197, 1));
  EXPECT_EQ(g_hw_test_export_count.load(), mdi_before);
}

}  // namespace
