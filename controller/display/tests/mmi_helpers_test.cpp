// Screen helpers: numbers and number fields, the title and bottom-row
// fields, the list cursor, the on/off marks and the fixed prompt, checked on
// the screen.
#include "controller/display/mmi_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/tests/screen_util.h"
#include "controller/display/texts.h"
#include "controller/motion/motion.h"
#include "controller/nc/executors.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/bitpar_page.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/fs.h"
#include "tests/support/temp_dir.h"

namespace {

// The screen after drawing one text alone on a cleared screen.
Screen reference(i32 x, i32 y, const char* text, u8 font, u8 fg, u8 bg) {
  // The current screen is saved first and put back after the drawing, so a test can ask for a
  // reference between drawing and checking without losing what it is about to check.
  const Screen now = snapshot();
  lcd_clear_screen();
  lcd_draw_text_color(x, y, text, font, fg, bg);
  Screen s = snapshot();
  restore(now);
  return s;
}

// Compares only the given rectangle, both corners included. One font 1 cell at x is therefore x to
// x + 7, and pixels outside need a check of their own.
bool same_area(const Screen& want, i32 x0, i32 y0, i32 x1, i32 y1) {
  for (i32 y = y0; y <= y1; ++y)
    for (i32 x = x0; x <= x1; ++x)
      if (px(x, y) != want[y * LCD_WIDTH + x]) return false;
  return true;
}

// Bounds are inclusive here too, and an empty range (x1 below x0) counts as true. The number field
// test relies on that when a number fills the field from its first cell.
bool all(i32 x0, i32 y0, i32 x1, i32 y1, u8 c) {
  for (i32 y = y0; y <= y1; ++y)
    for (i32 x = x0; x <= x1; ++x)
      if (px(x, y) != c) return false;
  return true;
}

TEST(ScreenHelpers, NumberRightPadsWithZerosAndEndsAtTheFieldEnd) {
  // Filling with 99 first tells three results apart: cells cleared to 0, cells with text, and
  // pixels that were never touched.
  lcd_fill_screen(99);
  // The field is 5 cells of 8 pixels, x 100 to 139. Three digits end at its right edge, so the
  // number starts at 100 + (5 - 3) * 8 = 116.
  mmi_draw_number_right(100, 50, 7, 3, 5);
  EXPECT_TRUE(all(100, 50, 115, 65, 0));   // the first two cells cleared
  EXPECT_TRUE(same_area(reference(116, 50, "007", 1, LCD_COLOR_TEXT, 0), 116, 50, 139, 65));
  EXPECT_TRUE(all(140, 50, 150, 65, 99));   // nothing past x + 40

  lcd_fill_screen(99);
  // The digit count is a minimum, not a limit: 1234 with 2 digits keeps all four and fills the
  // 4-cell field exactly, up to x = 131.
  mmi_draw_number_right_dim(100, 50, 1234, 2, 4);   // longer than digits: no padding
  EXPECT_TRUE(same_area(reference(100, 50, "1234", 1, MMI_DIM_TEXT, 0), 100, 50, 131, 65));

  // Refused are 0 digits, 9 digits even where the field is as wide, and more digits than the field
  // has cells. A refused call must not clear the field either.
  const struct {
    i32 digits, field;
  } refused[] = {{0, 5}, {9, 9}, {4, 3}};
  for (const auto& r : refused) {
    lcd_fill_screen(99);
    const Screen before = snapshot();
    mmi_draw_number_right(100, 50, 7, r.digits, r.field);
    EXPECT_EQ(changed(before), 0) << r.digits << "/" << r.field;
  }
}

TEST(ScreenHelpers, NumberFieldClearsEightyPixelsAndEndsAtSixtyFour) {
  // The cases cover padding, a number longer than its minimum, the full eight cells, a sign that
  // takes a cell of its own, and a zero made only of padding.
  const struct {
    i32 value, digits;
    const char* shown;
  } cases[] = {{7, 3, "007"}, {1234, 2, "1234"}, {12345678, 8, "12345678"}, {-5, 1, "-5"}, {0, 8, "00000000"}};
  for (const auto& c : cases) {
    lcd_fill_screen(99);
    mmi_draw_number_field(100, 50, c.value, c.digits);
    // The number ends at x + 64 whatever its length: "007" starts at 164 - 24 = 140 and eight
    // digits start at 100. In the last case the range checked for clearing is empty.
    const i32 start = 164 - 8 * static_cast<i32>(std::strlen(c.shown));
    EXPECT_TRUE(all(100, 50, start - 1, 65, 0)) << c.shown;   // cleared before the number
    EXPECT_TRUE(same_area(reference(start, 50, c.shown, 1, LCD_COLOR_TEXT, 0), start, 50, 163, 65)) << c.shown;
    EXPECT_TRUE(all(164, 50, 179, 65, 0)) << c.shown;   // the rest of the 80 pixels cleared
    EXPECT_TRUE(all(180, 50, 190, 65, 99)) << c.shown;
    EXPECT_TRUE(all(100, 66, 179, 70, 99)) << c.shown;
  }

  // A digit count outside 1 to 8 leaves the whole screen alone, so the 80 pixels must not be
  // cleared before the count is checked.
  for (i32 digits : {0, 9}) {
    lcd_fill_screen(99);
    const Screen before = snapshot();
    mmi_draw_number_field(100, 50, 7, digits);
    EXPECT_EQ(changed(before), 0) << digits;
  }
}

TEST(ScreenHelpers, TitleOfOneToFortyOneCharacters) {
  // 41 characters is the longest title accepted. Starting at x = 1 they cover 41 * 8 = 328 pixels,
  // so the last column is 328.
  const std::string longest(41, 'T');
  lcd_fill_screen(99);
  mmi_draw_title(longest.c_str());
  EXPECT_TRUE(same_area(reference(1, 0, longest.c_str(), 1, LCD_COLOR_TEXT, MMI_ROW_BACKGROUND), 1, 0, 328, 15));
  EXPECT_TRUE(all(329, 0, 340, 15, 99));

  const std::string too_long(42, 'T');
  // The cast gives all three entries the same type; a bare nullptr would keep the compiler from
  // deducing the list's element type.
  for (const char* refused : {"", too_long.c_str(), static_cast<const char*>(nullptr)}) {
    lcd_fill_screen(99);
    const Screen before = snapshot();
    mmi_draw_title(refused);
    EXPECT_EQ(changed(before), 0);
  }
}

// A page title longer than the title helper takes is cut to the 48 cells
// before the program name (x 390), never dropped.
TEST(ScreenHelpers, PageTitleIsCutToTheCellsBeforeTheProgramName) {
  // The lengths surround both limits: 41 and 42 for the plain title helper, 48 and 49 for the cut.
  // A 49th cell would cover x 385 to 392 and run into the program name at 390.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {std::string(41, 'T'), std::string(41, 'T')},
      {std::string(42, 'T'), std::string(42, 'T')},
      {std::string(48, 'T'), std::string(48, 'T')},
      {std::string(49, 'T'), std::string(48, 'T')},
      {std::string(80, 'T'), std::string(48, 'T')},
  };
  for (const auto& c : cases) {
    lcd_fill_screen(99);
    mmi_draw_page_title(c.text.c_str());
    // The text starts at x = 1, so its last column is exactly 8 times its length: 48 characters
    // end at 384. From there to the right edge the old pixels must remain.
    const i32 right = static_cast<i32>(c.shown.size()) * 8;
    EXPECT_TRUE(same_area(reference(1, 0, c.shown.c_str(), 1, LCD_COLOR_TEXT, MMI_ROW_BACKGROUND), 1, 0, right, 15))
        << c.text.size();
    EXPECT_TRUE(all(right + 1, 0, 479, 15, 99)) << c.text.size();
  }
  for (const char* nothing : {"", static_cast<const char*>(nullptr)}) {
    lcd_fill_screen(99);
    const Screen before = snapshot();
    mmi_draw_page_title(nothing);
    EXPECT_EQ(changed(before), 0);
  }
}

// A "*" in font 1 at (x, y) and nothing at the other place.
bool mark_at(i32 x, i32 other, i32 y) {
  // The blank check is one pixel wider and higher than a cell, because the helper clears x to x +
  // 8 and y to y + 16 at the place it leaves.
  return same_area(reference(x, y, "*", 1, LCD_COLOR_TEXT, 0), x, y, x + 7, y + 15) &&
         all(other, y, other + 8, y + 16, 0);
}

// The on/off state lives in the helper and survives between calls, so the order of the flips
// matters. On puts the mark at x 200 and off at x 152; row n has its top at 36 + 16 * n.
TEST(ScreenHelpers, ToggleMarkFlipsEachRowOnItsOwn) {
  lcd_fill_screen(99);
  // Each row starts off: the first flip turns it on.
  mmi_toggle_mark(0);
  EXPECT_TRUE(mark_at(200, 152, 36));
  // The check starts at y 53 because clearing row 0 reaches y 36 + 16 = 52, the first line of row
  // 1.
  EXPECT_TRUE(all(152, 53, 216, 100, 99));   // the other rows untouched
  mmi_toggle_mark(3);
  EXPECT_TRUE(mark_at(200, 152, 84));
  mmi_toggle_mark(0);
  EXPECT_TRUE(mark_at(152, 200, 36));
  EXPECT_TRUE(mark_at(200, 152, 84));   // row 3 stays on
  mmi_toggle_mark(1);
  mmi_toggle_mark(2);
  EXPECT_TRUE(mark_at(200, 152, 52));
  EXPECT_TRUE(mark_at(200, 152, 68));
  mmi_toggle_mark(3);
  EXPECT_TRUE(mark_at(152, 200, 84));

  const Screen before = snapshot();
  // Only rows 0 to 3 exist; row 4 must neither draw nor clear anything.
  mmi_toggle_mark(4);
  EXPECT_EQ(changed(before), 0);
}

TEST(ScreenHelpers, BinaryDigitsHighBitFirst) {
  lcd_clear_screen();
  // 0xA5 is 1010 0101. Eight digits of 8 pixels cover x 200 to 263.
  mmi_draw_binary(200, 100, 0xA5, 8);
  EXPECT_TRUE(same_area(reference(200, 100, "10100101", 1, LCD_COLOR_TEXT, 0), 200, 100, 263, 115));
}

TEST(ScreenHelpers, SpindleSpeedIsLimitedToFourDigits) {
  lcd_clear_screen();
  // The value shown is capped at 9999, so a larger speed still takes four cells and stays clear of
  // what is drawn to its right.
  g_spindle_speed_actual = 12000;
  mmi_draw_st_fields();
  EXPECT_TRUE(same_area(reference(396, 218, "9999", 1, LCD_COLOR_WHITE, MMI_ROW_BACKGROUND), 396, 218, 427, 233));
  EXPECT_TRUE(same_area(reference(386, 218, "S", 1, LCD_COLOR_WHITE, MMI_ROW_BACKGROUND), 386, 218, 393, 233));
  g_spindle_speed_actual = 35;
  // The screen is not cleared in between: 35 has to be padded to "0035" so that all four old
  // digits are overwritten.
  mmi_draw_s_field();
  EXPECT_TRUE(same_area(reference(396, 218, "0035", 1, LCD_COLOR_WHITE, MMI_ROW_BACKGROUND), 396, 218, 427, 233));
}

TEST(ScreenHelpers, ToolFieldStoresOutOfRangeNumbersAsZero) {
  lcd_clear_screen();
  g_tool_post_pos = 40;
  g_tool_offset_no = 40;
  // Drawing has a side effect here: it writes 0 back into both globals when their numbers are out
  // of range, so what reads them after a redraw sees the corrected value.
  mmi_draw_t_field();
  EXPECT_EQ(g_tool_post_pos, 0);
  EXPECT_EQ(g_tool_offset_no, 0);
  EXPECT_TRUE(same_area(reference(446, 218, "0000", 1, LCD_COLOR_WHITE, MMI_ROW_BACKGROUND), 446, 218, 477, 233));

  // A pending offset change shows its digit inverted.
  g_tool_post_pos = 3;
  g_tool_offset_no = 12;
  g_tool_offset_pending_flag[1] = 1;
  mmi_draw_t_field();
  EXPECT_TRUE(same_area(reference(446, 218, "031", 1, LCD_COLOR_WHITE, MMI_ROW_BACKGROUND), 446, 218, 469, 233));
  // The tool field is two digits of position and two of offset, "0312" in this case. The first
  // three cells use font 1 and only the last, at 446 + 3 * 8 = 470, uses font code 81.
  EXPECT_TRUE(same_area(reference(470, 218, "2", 81, LCD_COLOR_WHITE, MMI_ROW_BACKGROUND), 470, 218, 477, 233));
  // The flag is global, so it is put back to keep later tests from drawing an inverted digit.
  g_tool_offset_pending_flag[1] = 0;
}

TEST(ScreenHelpers, TitleRowShowsProgramAndSequenceNumber) {
  lcd_clear_screen();
  std::strcpy(g_cur_prog_name, "O1234");
  // The sequence number is padded to four digits after the "N". The name ends at x 429 and the
  // number starts at 438, so the two stay apart.
  g_cur_seq_no = 56;
  mmi_draw_prog_seq();
  EXPECT_TRUE(same_area(reference(390, 0, "O1234", 1, LCD_COLOR_TEXT, MMI_ROW_BACKGROUND), 390, 0, 429, 15));
  EXPECT_TRUE(same_area(reference(438, 0, "N0056", 1, LCD_COLOR_TEXT, MMI_ROW_BACKGROUND), 438, 0, 477, 15));
}

TEST(ScreenHelpers, StateTextIsDimOnTheBottomRow) {
  lcd_clear_screen();
  mmi_draw_state_text("E-STOP");
  EXPECT_TRUE(same_area(reference(96, 218, "E-STOP", 1, MMI_DIM_TEXT, MMI_ROW_BACKGROUND), 96, 218, 143, 233));
}

TEST(ScreenHelpers, ListCursorUnderlinesTheItemAndFollowsBitMode) {
  lcd_clear_screen();
  // The arguments are the old item and the new one. With both equal the underline must still be
  // there afterwards, which works only if erasing comes before drawing.
  mmi_draw_list_cursor(1, 1);
  EXPECT_TRUE(all(16, 50, 23, 50, LCD_COLOR_WHITE));   // item 1: column 0, row 1
  mmi_draw_list_cursor(1, 10);
  EXPECT_TRUE(all(16, 50, 23, 50, 0));
  EXPECT_TRUE(all(176, 66, 183, 66, LCD_COLOR_WHITE));   // item 10: column 1, row 2
  // A screen holds 24 items in 3 columns of 8, with columns 160 pixels apart and rows 16. Item 48
  // has (48 - 1) % 24 = 23, so column 2 and row 8: x = 16 + 320 = 336, y = 34 + 128 = 162.
  mmi_draw_list_cursor(10, 48);                           // screen 2: item 24's place
  EXPECT_TRUE(all(176, 66, 183, 66, 0));
  EXPECT_TRUE(all(336, 162, 343, 162, LCD_COLOR_WHITE));

  // On the bit page in bit mode: an XOR block under the cursor bit's digit.
  g_page_group = PAGE_GROUP_PARAM;
  // The bit block appears only with this page group, this subpage and bit mode set together. All
  // are globals, which is why the group and the mode are reset at the end.
  g_page_subpage.param_copy = 3;
  g_bitpar_bit_mode = 1;
  g_bitpar_bit = 7;
  lcd_clear_screen();
  mmi_draw_list_cursor(1, 2);
  // The screen was cleared just before, so XOR with 0 leaves the mark colour itself. The columns
  // on either side, 71 and 80, show that the block is one digit wide.
  EXPECT_TRUE(all(72, 52, 79, 64, MMI_XOR_MARK));   // digit of bit 7, row 2
  EXPECT_EQ(px(71, 52), 0);
  EXPECT_EQ(px(80, 52), 0);
  g_page_group = PAGE_GROUP_NONE;
  g_bitpar_bit_mode = 0;
}

TEST(ScreenHelpers, FixedPromptIsTheLanguageText) {
  TempDir dir;
  // The base folder and root name are set before mounting. The language file is copied after it,
  // because copy_file creates no folders and needs the sys folder to be there already.
  fs_set_base_folder(dir.path().c_str());
  fs_set_root_name("rl270e");
  fs_mount();
  std::filesystem::copy_file(std::string(TVX_BIN_DIR) + "/nflash/rl270e/sys/ViewLang.ENG",
                             dir.path() + "/nflash/rl270e/sys/ViewLang.ENG");
  ASSERT_EQ(lang_load_view_texts("ViewLang.ENG"), 0);
  const char* prompt = lang_view_text(8, 3);
  // An empty prompt would make the comparison below pass on blank pixels alone, so the test stops
  // here if the text is missing.
  ASSERT_NE(prompt[0], 0);
  lcd_fill_screen(99);
  mmi_draw_fixed_prompt(20, 100);
  Screen want = reference(20, 100, prompt, 1, LCD_COLOR_TEXT, 0);
  // The area is 97 by 17 pixels, one more each way than 12 cells of text. Column 117 must still
  // hold 99, so the prompt may not clear or draw beyond x 116.
  EXPECT_TRUE(same_area(want, 20, 100, 116, 116));
  EXPECT_EQ(px(117, 100), 99);
}

}  // namespace
