// Fonts and text output on the screen, with the generated font files staged
// beside the executables.
#include <gtest/gtest.h>

#include <string>

#include "controller/display/font.h"
#include "controller/display/font_data.h"
#include "controller/display/lcd_layers.h"
#include "controller/display/tests/screen_util.h"
#include "controller/display/texts.h"
#include "controller/runtime/fs.h"
#include "tests/support/temp_dir.h"

namespace {

const u8* glyph_8x16(u8 ch) { return g_font_8x16 + ch * 16; }

// The staged system partition, fonts loaded.
class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_set_base_folder(TVX_BIN_DIR);
    fs_set_root_name("rl270e");
    fs_mount();
    lcd_init();
    ASSERT_TRUE(font_load_gb16());
    ASSERT_TRUE(font_load_gb24());
    ASSERT_TRUE(font_load_gb32());
  }
  static std::string file_glyph(const char* file, i32 index, u32 bytes) {
    std::string all = read_file(std::string(TVX_BIN_DIR) + "/nflash/rl270e/sys/" + file);
    return all.substr(static_cast<size_t>(index) * bytes, bytes);
  }
};

TEST_F(Text, PlainTextDrawsOpaqueCellsInTheDefaultColours) {
  lcd_fill_screen(9);
  lcd_draw_text(0, 218, "MDI", 1);
  EXPECT_TRUE(shows_glyph(glyph_8x16('M'), 8, 16, 0, 218, 252, 0));
  EXPECT_TRUE(shows_glyph(glyph_8x16('D'), 8, 16, 8, 218, 252, 0));
  EXPECT_TRUE(shows_glyph(glyph_8x16('I'), 8, 16, 16, 218, 252, 0));
  EXPECT_EQ(px(24, 218), 9);
  EXPECT_EQ(px(0, 217), 9);
  EXPECT_EQ(lcd_text_width("MDI", 1), 24);
}

TEST_F(Text, TwoByteCharactersComeFromTheFontFiles) {
  lcd_draw_text(100, 100, "\xD6\xD0", 1);
  const i32 index = (0xD6 - 0xA1) * 94 + (0xD0 - 0xA1);
  const std::string g16 = file_glyph("G16X16.FNT", index, 32);
  EXPECT_TRUE(shows_glyph(reinterpret_cast<const u8*>(g16.data()), 16, 16, 100, 100, 252, 0));

  lcd_draw_text(200, 100, "\xD6\xD0", 2);
  const std::string g24 = file_glyph("G24X24.FNT", index, 72);
  EXPECT_TRUE(shows_glyph(reinterpret_cast<const u8*>(g24.data()), 24, 24, 200, 100, 252, 0));

  lcd_draw_text(300, 100, "\xD6\xD0", 4);
  const std::string g32 = file_glyph("G32X32.FNT", index, 128);
  EXPECT_TRUE(shows_glyph(reinterpret_cast<const u8*>(g32.data()), 32, 32, 300, 100, 252, 0));

  // Mixed text advances 8 per byte and 16 per pair in size 1.
  lcd_draw_text(0, 0, "A\xD6\xD0" "B", 1);
  EXPECT_TRUE(shows_glyph(reinterpret_cast<const u8*>(g16.data()), 16, 16, 8, 0, 252, 0));
  EXPECT_TRUE(shows_glyph(glyph_8x16('B'), 8, 16, 24, 0, 252, 0));
  EXPECT_EQ(lcd_text_width("12", 2), 24);
  EXPECT_EQ(lcd_text_width("\xD6\xD0", 2), 24);
  EXPECT_EQ(lcd_text_width("\xD6", 2), 0);   // a lead byte before the end ends the text
}

TEST_F(Text, RasterOpCodesDrawThroughTheirOperation) {
  // 81: size 1 inverted, NOT 252 on NOT 0.
  lcd_draw_text(10, 10, "AB", 81);
  EXPECT_TRUE(shows_glyph(glyph_8x16('A'), 8, 16, 10, 10, 3, 255));
  EXPECT_TRUE(shows_glyph(glyph_8x16('B'), 8, 16, 18, 10, 3, 255));

  // 0x21 ORs the glyph over what is there; the background changes nothing.
  lcd_fill_screen(0x0C);
  lcd_draw_text(10, 10, "A", 0x21);
  EXPECT_TRUE(shows_glyph(glyph_8x16('A'), 8, 16, 10, 10, 252 | 0x0C, 0x0C));

  // XOR twice restores; 82 is size 2 inverted and takes the 24-pixel GB glyph.
  fill_pattern();
  const Screen before = snapshot();
  lcd_draw_text_color(50, 50, "Xy\xD6\xD0", 0x42, 0x33, 0x44);
  EXPECT_GT(changed(before), 0);
  lcd_draw_text_color(50, 50, "Xy\xD6\xD0", 0x42, 0x33, 0x44);
  EXPECT_EQ(changed(before), 0);
  lcd_clear_screen();
  lcd_draw_text(0, 0, "\xD6\xD0", 82);
  const std::string g24 = file_glyph("G24X24.FNT", (0xD6 - 0xA1) * 94 + (0xD0 - 0xA1), 72);
  EXPECT_TRUE(shows_glyph(reinterpret_cast<const u8*>(g24.data()), 24, 24, 0, 0, 3, 255));

  // High nibbles 6 to 15 set.
  lcd_clear_screen();
  lcd_draw_text_color(0, 0, "A", 0xF1, 7, 8);
  EXPECT_TRUE(shows_glyph(glyph_8x16('A'), 8, 16, 0, 0, 7, 8));
}

TEST_F(Text, TextPastTheRightEdgeDrawsNothing) {
  const Screen blank = snapshot();
  lcd_draw_text(476, 0, "AB", 1);
  lcd_draw_text(476, 0, "AB", 81);
  lcd_draw_text(100, 220, "AB", 1);   // 220 + 16 > 234
  lcd_draw_text(-1, 0, "AB", 1);
  lcd_draw_text(0, -1, "AB", 1);
  lcd_draw_text(0, 0, nullptr, 1);
  EXPECT_EQ(changed(blank), 0);
  lcd_draw_text(470, 0, "AB", 1);   // A fits, B would end at 486
  EXPECT_TRUE(shows_glyph(glyph_8x16('A'), 8, 16, 470, 0, 252, 0));
  for (i32 y = 0; y < 16; ++y)
    for (i32 x = 478; x < 480; ++x) EXPECT_EQ(px(x, y), 0);
}

TEST_F(Text, StrayHighBytesNeverIndexOutsideTheFonts) {
  // Lead or trail byte outside 0xA1..0xF7 / 0xA1..0xFE: nothing drawn, the
  // pen still advances by the two-byte width.
  for (const char* pair : {"\xA0\xA1", "\xA1\xA0", "\xF8\xA1", "\xFF\xFF", "\xB0\xFF", "\x80\x41"}) {
    for (u8 font : {u8{1}, u8{2}, u8{4}, u8{81}, u8{0x44}}) {
      lcd_clear_screen();
      const std::string text = std::string(pair) + "A";
      lcd_draw_text(0, 0, text.c_str(), font);
      const i32 h = lcd_font_height(font);
      const i32 w = g_font_size_width[font & 0x0F];
      int drawn = 0;
      for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < h; ++x) drawn += px(x, y) != 0;
      EXPECT_EQ(drawn, 0) << int(u8(pair[0])) << " " << int(u8(pair[1])) << " font " << int(font);
      // The 'A' after it sits one two-byte advance on.
      int ink = 0;
      for (i32 y = 0; y < h; ++y)
        for (i32 x = h; x < h + w; ++x) ink += px(x, y) != 0;
      EXPECT_GT(ink, 0) << "font " << int(font);
    }
  }
}

TEST_F(Text, MissingFontFileLeavesBlankGlyphsWithTheirAdvance) {
  TempDir empty;
  fs_set_base_folder(empty.path().c_str());
  fs_mount();
  std::memset(g_font_gb16, 0, sizeof g_font_gb16);
  EXPECT_FALSE(font_load_gb16());
  EXPECT_TRUE(font_load_all());
  lcd_fill_screen(9);
  lcd_draw_text(100, 100, "\xD6\xD0" "A", 1);
  for (i32 y = 100; y < 116; ++y)
    for (i32 x = 100; x < 116; ++x) ASSERT_EQ(px(x, y), 0);
  EXPECT_TRUE(shows_glyph(glyph_8x16('A'), 8, 16, 116, 100, 252, 0));
}

TEST_F(Text, CyrillicRowIsDrawnNarrower) {
  // Three capitals advance 3 x 12; the letter after them starts 2 further on.
  lcd_draw_text(0, 0, "\xA7\xB1\xA7\xB2\xA7\xAA" "A", 1);
  EXPECT_TRUE(shows_glyph(glyph_8x16('A'), 8, 16, 38, 0, 252, 0));

  // A capital keeps 2 columns on each side untouched; a small letter 3 and 4.
  lcd_fill_screen(9);
  lcd_draw_text(100, 50, "\xA7\xA1", 1);
  lcd_draw_text(200, 50, "\xA7\xD2", 1);
  for (i32 y = 50; y < 66; ++y) {
    for (i32 x : {100, 101, 114, 115, 200, 201, 202, 212, 213, 214, 215}) EXPECT_EQ(px(x, y), 9) << x;
    for (i32 x : {102, 113, 203, 211}) EXPECT_NE(px(x, y), 9) << x;
  }
  // Small letters advance by their visible widths: 0xA7D2 -> 16 - 7.
  lcd_clear_screen();
  lcd_draw_text(0, 100, "\xA7\xD2\xA7\xD8\xA7\xD1" "A", 1);
  EXPECT_TRUE(shows_glyph(glyph_8x16('A'), 8, 16, 9 + 11 + 10 + 2, 100, 252, 0));
}

TEST_F(Text, SpanishDrawsEveryByteFromTheSingleByteFont) {
  g_lang_index = 3;
  lcd_draw_text(0, 0, "\xE9" "A", 1);
  EXPECT_TRUE(shows_glyph(glyph_8x16(0xE9), 8, 16, 0, 0, 252, 0));
  EXPECT_TRUE(shows_glyph(glyph_8x16('A'), 8, 16, 8, 0, 252, 0));

  // The raster-op path finds no glyph for a byte from 128 up, and advances.
  lcd_clear_screen();
  lcd_draw_text(0, 0, "\xE9" "A", 81);
  for (i32 x = 0; x < 8; ++x) EXPECT_EQ(px(x, 0), 0);
  EXPECT_TRUE(shows_glyph(glyph_8x16('A'), 8, 16, 8, 0, 3, 255));

  // Fonts of 128 glyphs have nothing for the upper half.
  lcd_clear_screen();
  lcd_draw_text(0, 0, "\xE9", 2);
  EXPECT_EQ(changed(Screen(LCD_WIDTH * LCD_HEIGHT, 0)), 0);

  g_lang_index = 0;
  lcd_clear_screen();
  lcd_draw_text(0, 0, "\xE9\xA1" "A", 1);   // a GB2312 pair now, 16 wide
  EXPECT_TRUE(shows_glyph(glyph_8x16('A'), 8, 16, 16, 0, 252, 0));
}

TEST_F(Text, SizesChooseTheirFonts) {
  const struct {
    u8 font;
    const u8* glyphs;
    i32 w, h;
  } sizes[] = {
      {1, g_font_8x16, 8, 16},    {2, g_font_12x24, 12, 24}, {3, g_font_16x24, 16, 24},
      {4, g_font_16x32, 16, 32},  {8, g_font_32x48, 32, 48}, {9, g_font_6x12, 6, 12},
      {0x1A, g_font_7x14, 7, 14},
  };
  for (const auto& s : sizes) {
    lcd_clear_screen();
    lcd_draw_text_color(10, 10, "Qj", s.font, 5, 6);
    const u32 bytes = static_cast<u32>(s.w * s.h + 7) / 8;
    const bool rop_and = (s.font & 0xF0) == 0x10;   // AND onto black: fg AND 0 = 0
    if (rop_and) {
      EXPECT_EQ(changed(Screen(LCD_WIDTH * LCD_HEIGHT, 0)), 0);
      lcd_fill_screen(0xFF);
      lcd_draw_text_color(10, 10, "Qj", s.font, 5, 6);
    }
    EXPECT_TRUE(shows_glyph(s.glyphs + 'Q' * bytes, s.w, s.h, 10, 10, 5, 6)) << int(s.font);
    EXPECT_TRUE(shows_glyph(s.glyphs + 'j' * bytes, s.w, s.h, 10 + s.w, 10, 5, 6)) << int(s.font);
    EXPECT_EQ(lcd_font_height(s.font), s.h);
    EXPECT_EQ(lcd_font_width('Q', s.font), s.w);
    EXPECT_EQ(lcd_font_width(0xB0, s.font), s.h);
  }
  // Big digits through the character map, on both paths.
  lcd_clear_screen();
  lcd_draw_text(0, 100, "X-1", 11);
  EXPECT_TRUE(shows_glyph(g_font_big_digits + 1 * 96, 24, 32, 0, 100, 252, 0));
  EXPECT_TRUE(shows_glyph(g_font_big_digits + 9 * 96, 24, 32, 24, 100, 252, 0));
  EXPECT_TRUE(shows_glyph(g_font_big_digits + 11 * 96, 24, 32, 48, 100, 252, 0));
  lcd_draw_text(0, 0, "0", 0x5B);
  EXPECT_TRUE(shows_glyph(g_font_big_digits + 20 * 96, 24, 32, 0, 0, 3, 255));

  // Plain text in a size without fonts draws nothing.
  lcd_clear_screen();
  lcd_draw_text(0, 0, "AB\xD6\xD0", 5);
  lcd_draw_text(0, 0, "AB\xD6\xD0", 10);
  lcd_draw_text(0, 0, "\xD6\xD0", 3);   // size 3 has no two-byte font on this path
  EXPECT_EQ(changed(Screen(LCD_WIDTH * LCD_HEIGHT, 0)), 0);
}

TEST_F(Text, TextInARectangleIsCentredOnRequest) {
  LcdRect r{0, 0, 100, 40};
  lcd_draw_text_in_rect(&r, "AB", 1, LCD_TEXT_CENTRE_H | LCD_TEXT_CENTRE_V);
  EXPECT_TRUE(shows_glyph(glyph_8x16('A'), 8, 16, 42, 12, 252, 0));
  lcd_clear_screen();
  lcd_draw_text_in_rect(&r, "AB", 1, 0);
  EXPECT_TRUE(shows_glyph(glyph_8x16('A'), 8, 16, 0, 0, 252, 0));
}

}  // namespace
