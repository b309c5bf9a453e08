// The edit line, the input line and the number parsers.
#include "controller/display/mmi_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "controller/display/font.h"
#include "controller/display/tests/screen_util.h"

namespace {

// Drives the edit line as the panel does and checks both its text and the pixels it leaves, then
// runs the number parsers over tables of good and bad input. Typed characters go through
// g_input_line into one shared edit widget, so an input line must be open before text is typed.
// Drawing checks render a reference image with lcd_draw_text, put the real screen back and compare
// rectangles. The tests also write widget fields directly, to show how the next edit or draw
// settles a text and cursor that disagree.
void type(const char* text) {
  for (const char* p = text; *p != 0; ++p) ui_edit_insert_char(g_input_line, *p, 1);
}

std::string text_of(UiWidget* w) { return w->edit.text; }

// The screen as text drawn by lcd_draw_text alone would leave it.
Screen expected_text(i32 x, i32 y, const char* text, u8 font) {
  // The reference is drawn on the live screen, so its contents are saved first and restored before
  // returning. Without that, the caller would compare the reference with itself.
  const Screen now = snapshot();
  lcd_clear_screen();
  lcd_draw_text(x, y, text, font);
  Screen s = snapshot();
  restore(now);
  return s;
}

bool same_area(const Screen& want, i32 x0, i32 y0, i32 x1, i32 y1) {
  // Both corners are inclusive, and the saved image is indexed by rows, so the rectangle has to
  // lie on the screen.
  for (i32 y = y0; y <= y1; ++y)
    for (i32 x = x0; x <= x1; ++x)
      if (px(x, y) != want[y * LCD_WIDTH + x]) return false;
  return true;
}

// x1 is inclusive, and a range with x1 below x0 would pass without looking at a pixel.
bool underline_at(i32 x0, i32 x1, i32 y) {
  for (i32 x = x0; x <= x1; ++x)
    if (px(x, y) != LCD_COLOR_WHITE) return false;
  return true;
}

bool blank_row(i32 x0, i32 x1, i32 y) {
  for (i32 x = x0; x <= x1; ++x)
    if (px(x, y) != 0) return false;
  return true;
}

// The capacity is the inclusive width divided by the cell width, rounded down. Font 1 has 8-pixel
// cells, so 40 to 80 is 41 pixels and holds 5 characters. A reversed or too narrow rectangle gives
// 0.
TEST(EditLine, CapacityFollowsTheFontCell) {
  struct Case {
    u32 font;
    i32 left, right;
    u32 capacity;
  } cases[] = {
      {1, 40, 80, 5},  {9, 40, 80, 5},    {10, 0, 79, 10}, {2, 0, 119, 10}, {3, 0, 159, 10},
      {4, 0, 15, 1},   {8, 0, 63, 2},     {5, 0, 23, 2},   {1, 10, 10, 0},  {1, 20, 10, 0},
      {1, 0, 4095, 0},   // 512 cells: the count keeps its low 8 bits
  };
  for (const Case& c : cases) {
    LcdRect r{c.left, 0, c.right, 16};
    UiWidget* w = ui_edit_create(1, &r, &r, c.font, 5, nullptr, nullptr);
    EXPECT_EQ(ui_edit_capacity(w), c.capacity) << "font " << c.font << " " << c.left << "-" << c.right;
  }
}

TEST(EditLine, CreateStoresTheDefaultKeyTableAndAnEmptyText) {
  LcdRect client{0, 0, 10, 10}, outer{1, 1, 90, 17};
  UiWidget* w = ui_edit_create(7, &client, &outer, 1, 5, nullptr, nullptr);
  // Create hands out the one static widget, so a second create reuses the same storage.
  EXPECT_EQ(w, &g_edit_line_widget);
  EXPECT_EQ(w->kind, static_cast<u32>(UI_KIND_EDIT));
  EXPECT_EQ(w->id, 7u);
  EXPECT_EQ(w->edit.key_table, g_ui_default_key_table);
  // The cursor counts from 1: an empty text has cursor 1, and a text of n characters has n + 1.
  EXPECT_EQ(w->edit.cursor, 1u);
  EXPECT_EQ(w->edit.changed, 1u);
  EXPECT_EQ(w->shown, 1u);
  EXPECT_STREQ(ui_edit_text(w), "");
  EXPECT_EQ(ui_edit_text(nullptr), nullptr);
}

TEST(InputLine, ProgramNumberLineTakesFiveCharactersAndDrawsThemWithTheCursor) {
  lcd_clear_screen();
  mmi_open_o_input();
  ASSERT_EQ(g_input_line, &g_edit_line_widget);
  EXPECT_EQ(g_input_line->id, MMI_INPUT_LINE_ID);
  // "O" at (30, 201).
  EXPECT_TRUE(same_area(expected_text(30, 201, "O", 1), 30, 201, 37, 216));

  type("1");
  // Only the first cell is compared. The cursor is underlined one row below the 16-row glyphs, at
  // y 217, and starts at 48 because the text starts at 40 and each cell is 8 wide.
  EXPECT_TRUE(same_area(expected_text(40, 201, "1", 1), 40, 201, 47, 216));
  EXPECT_TRUE(underline_at(48, 55, 217));
  type("2");
  EXPECT_TRUE(underline_at(56, 63, 217));
  EXPECT_TRUE(blank_row(48, 55, 217));   // the old underline is gone

  // Two characters are already in the line and its capacity is five, so 3, 4 and 5 are taken and 6
  // is dropped.
  type("3456");
  EXPECT_EQ(text_of(g_input_line), "12345");
  EXPECT_EQ(g_input_line->edit.length, 5u);
  EXPECT_EQ(g_input_line->edit.cursor, 6u);
  EXPECT_TRUE(same_area(expected_text(40, 201, "12345", 1), 40, 201, 80, 216));
  EXPECT_TRUE(underline_at(72, 79, 217));   // a full line keeps the cursor under its last cell

  ui_edit_delete_char(g_input_line);
  EXPECT_EQ(text_of(g_input_line), "1234");
  // The area still includes the fifth cell, 72 to 79, which proves that the deleted glyph was
  // wiped from the screen.
  EXPECT_TRUE(same_area(expected_text(40, 201, "1234", 1), 40, 201, 79, 216));
}

TEST(InputLine, ReplaceModeChangesTheLastCharacterOnly) {
  mmi_open_o_input();
  ui_edit_insert_char(g_input_line, '7', 0);
  EXPECT_EQ(text_of(g_input_line), "");   // an empty text stays empty
  type("12");
  // Mode 0 puts the new character in place of the last one: "12" with '9' becomes "19", and the
  // length stays 2.
  ui_edit_insert_char(g_input_line, '9', 0);
  EXPECT_EQ(text_of(g_input_line), "19");
  ui_edit_insert_char(g_input_line, 0, 0);   // NUL erases
  EXPECT_EQ(text_of(g_input_line), "1");
  ui_edit_insert_char(g_input_line, 0, 1);   // and does nothing when appending
  EXPECT_EQ(text_of(g_input_line), "1");
}

// The rule under test is that the cursor must stand just after the last character. An edit that
// finds it elsewhere drops the whole text, and the new character with it.
TEST(InputLine, ACursorMovedByHandEmptiesTheTextAtTheNextEditOrDraw) {
  mmi_open_o_input();
  type("123");
  // "123" needs cursor 4, so 2 breaks the rule and the '4' typed next is lost too.
  g_input_line->edit.cursor = 2;
  type("4");
  EXPECT_EQ(text_of(g_input_line), "");

  type("56");
  g_input_line->edit.cursor = 1;
  g_input_line->edit.changed = 1;
  ui_edit_draw(g_input_line);
  EXPECT_EQ(text_of(g_input_line), "");
  // The cursor is back at 1 for the empty text, so typing works again at once.
  EXPECT_EQ(g_input_line->edit.cursor, 1u);

  type("78");
  g_input_line->edit.cursor = 1;
  ui_edit_delete_char(g_input_line);
  EXPECT_EQ(text_of(g_input_line), "");
}

TEST(InputLine, OversizedTextIsCutToTheCapacityWhenDrawn) {
  mmi_open_o_input();
  // Copying straight into the buffer leaves the cursor at 1. The text is still cut to five
  // characters rather than emptied, and the cursor moves to 6.
  std::strcpy(g_input_line->edit.text, "1234567");
  g_input_line->edit.changed = 1;
  ui_edit_draw(g_input_line);
  EXPECT_EQ(text_of(g_input_line), "12345");
  EXPECT_EQ(g_input_line->edit.cursor, 6u);

  // 0 to 479 is 480 pixels, which makes 60 cells of 8.
  LcdRect wide{0, 100, 479, 116};
  mmi_open_input_line(&wide, &wide);
  // With no NUL in the buffer, the draw has to bound its own search for the end of the text.
  std::memset(g_input_line->edit.text, 'A', UI_EDIT_TEXT_BYTES);   // no terminator at all
  g_input_line->edit.changed = 1;
  ui_edit_draw(g_input_line);
  EXPECT_EQ(std::strlen(g_input_line->edit.text), 60u);   // capacity 60 < 79
  ui_edit_set_text(g_input_line, "42");
  EXPECT_EQ(text_of(g_input_line), "42");
  // One character more than the 60 that fit. Setting a text refuses it whole and keeps the old
  // one, whereas drawing cuts an oversized text.
  ui_edit_set_text(g_input_line, std::string(61, '1').c_str());   // longer than the line: refused
  EXPECT_EQ(text_of(g_input_line), "42");
}

TEST(InputLine, OpeningReplacesAndClosingClearsTheEntryState) {
  LcdRect r{100, 150, 200, 166};
  mmi_open_input_line(&r, &r);
  type("12");
  // The entry flags are set by hand, as if an entry were under way, to show that reopening the
  // line clears them as well as the text.
  g_o_entry_active = 1;
  g_search_entry_active = 1;
  g_input_count = 2;
  mmi_open_input_line(&r, &r);   // closes the open one first
  EXPECT_EQ(g_o_entry_active, 0u);
  EXPECT_EQ(g_search_entry_active, 0u);
  EXPECT_EQ(g_input_count, 0u);
  EXPECT_EQ(text_of(g_input_line), "");

  type("3");
  g_input_active = 1;
  g_input_count = 1;
  // A reset empties the text and ends the entry but keeps the line open, unlike a close, which
  // leaves g_input_line null.
  mmi_reset_input_line();
  EXPECT_EQ(text_of(g_input_line), "");
  EXPECT_EQ(g_input_active, 0u);
  EXPECT_EQ(g_input_count, 0u);
  EXPECT_NE(g_input_line, nullptr);

  type("4");
  mmi_reset_input_line();   // no entry in progress: nothing changes
  EXPECT_EQ(text_of(g_input_line), "4");

  mmi_close_input_line(g_input_line);
  EXPECT_EQ(g_input_line, nullptr);
  mmi_close_input_line(nullptr);   // harmless
}

TEST(InputLine, StartsWithPointReadsOnlyTheFirstCharacterOfAnOpenLine) {
  // g_input_line is global and may still be open from an earlier test, so the closed state is set
  // up here.
  if (g_input_line != nullptr) mmi_close_input_line(g_input_line);
  EXPECT_FALSE(mmi_input_starts_with_point());   // no line open
  LcdRect r{100, 150, 200, 166};
  mmi_open_input_line(&r, &r);
  const struct {
    const char* text;
    bool point;
  } cases[] = {{"", false}, {".", true}, {".5", true}, {"0.5", false}, {"-.5", false}, {"5.", false}};
  for (const auto& c : cases) {
    // Typing appends, so each case has to start from an empty line.
    ui_edit_clear(g_input_line);
    type(c.text);
    EXPECT_EQ(mmi_input_starts_with_point(), c.point) << c.text;
  }
  mmi_close_input_line(g_input_line);
  EXPECT_FALSE(mmi_input_starts_with_point());   // the closed line's text is gone
}

TEST(Parsers, DecimalText) {
  struct Case {
    const char* text;
    double value;
    i16 error;
  } cases[] = {
      {"-12.5", -12.5, 0}, {"12", 12.0, 0},    {"0.001", 0.001, 0}, {".5", 0.5, 0},
      {"7.", 7.0, 0},      {"-", 0.0, 0},      {"", 0.0, 0},        {"1.2.3", 0.0, 3},
      {"+1", 0.0, 3},      {"1a", 0.0, 3},     {"--1", 0.0, 3},     {"0.12", 0.12, 0},
      {"123.456", 123.456, 0},
  };
  for (const Case& c : cases) {
    // The parser leaves the error alone on success, so a code left by the previous case would
    // spoil the next check.
    g_input_error = 0;
    // The comparison is exact: "0.12" and "123.456" must give the same double as the literal, with
    // no rounding error built up digit by digit.
    EXPECT_EQ(mmi_parse_double(c.text), c.value) << c.text;
    EXPECT_EQ(g_input_error, c.error) << c.text;
  }
}

// This check is stricter than the parser: "-" and "" parse as 0 without an error, but here they
// are refused with error 3 because they hold no digit.
TEST(Parsers, EntryNumberCheckWantsADigit) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"12", true},  {"-1.5", true}, {".5", true},  {"7.", true},   {"-.5", true}, {"1..2", false},
      {"-", false},  {".", false},   {"-.", false}, {"", false},    {"+1", false}, {"1-", false},
      {"1a", false}, {nullptr, false},
  };
  for (const Case& c : cases) {
    g_input_error = 0;
    EXPECT_EQ(mmi_entry_number_ok(c.text), c.ok) << (c.text != nullptr ? c.text : "null");
    EXPECT_EQ(g_input_error, c.ok ? 0 : 3) << (c.text != nullptr ? c.text : "null");
  }
}

// In "1012" the digits 1, 0, 1 give 5 and the 2 ends the scan. A leading minus is accepted, so
// "-11" is -3.
TEST(Parsers, BinaryTextStopsAtTheFirstOtherCharacter) {
  struct Case {
    const char* text;
    i32 value;
  } cases[] = {
      {"101", 5}, {"1012", 5}, {"11111111", 255}, {"-11", -3}, {"", 0}, {"2", 0}, {"0001", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(mmi_parse_binary(c.text), c.value) << c.text;
}

}  // namespace
