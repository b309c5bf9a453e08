// The screen-text reader that tests and the runner use to check what a page
// shows.
#include <gtest/gtest.h>

#include <string>

#include "controller/display/font.h"
#include "controller/display/lcd.h"
#include "controller/display/lcd_layers.h"
#include "tests/support/screen_text.h"

namespace {

class ScreenText : public ::testing::Test {
 protected:
  void SetUp() override {
    lcd_init();
    lcd_fill_screen(0);
  }
};

TEST_F(ScreenText, ReadsEveryPrintableCharacterBackInBothVideos) {
  std::string all;
  for (char c = 33; c < 127; ++c) all.push_back(c);
  const std::string first = all.substr(0, 47), second = all.substr(47);
  // Normal video, then inverse (font code 81), and two colour pairs.
  lcd_draw_text_color(0, 0, first.c_str(), FONT_SIZE_8X16, LCD_COLOR_TEXT, LCD_COLOR_BLACK);
  lcd_draw_text_color(0, 16, second.c_str(), FONT_SIZE_8X16, 17, 200);
  lcd_draw_text_color(0, 40, first.c_str(), 0x50 | FONT_SIZE_8X16, LCD_COLOR_TEXT, LCD_COLOR_BLACK);
  lcd_draw_text_color(3, 60, second.c_str(), FONT_SIZE_8X16, LCD_COLOR_BLACK, LCD_COLOR_WHITE);
  EXPECT_EQ(screen_text_at(0, 0, 47), first);
  EXPECT_EQ(screen_text_at(0, 16, 47), second);
  EXPECT_EQ(screen_text_at(0, 40, 47), first);
  EXPECT_EQ(screen_text_at(3, 60, 47), second);
  std::string found;
  EXPECT_TRUE(screen_text_matches(g_lcd_screen, 8, 0, "\"#$", &found));
  EXPECT_FALSE(screen_text_matches(g_lcd_screen, 0, 0, "X", &found));
  EXPECT_EQ(found, "!");
}

TEST_F(ScreenText, PlainCellsReadBlankAndUnknownCellsQuestionMarks) {
  lcd_fill_rect(100, 100, 140, 140, 33, LCD_ROP_SET);
  lcd_draw_text_color(200, 100, "AB", FONT_SIZE_8X16, 1, 2);
  lcd_put_pixel(203, 105, 3);                   // a third colour in the A cell
  for (i32 y = 0; y < 16; ++y)                  // two colours, no glyph
    for (i32 x = (y & 1); x < 8; x += 2) lcd_put_pixel(300 + x, 100 + y, 5);
  EXPECT_EQ(screen_text_at(104, 104, 3), "   ");
  EXPECT_EQ(screen_text_at(200, 100, 2), "?B");
  EXPECT_EQ(screen_text_at(300, 100, 1), "?");
  EXPECT_EQ(screen_text_at(LCD_WIDTH - 4, 0, 1), "?");   // off the screen's edge
  EXPECT_EQ(screen_text_at(0, LCD_HEIGHT - 8, 1), "?");
}

}  // namespace
