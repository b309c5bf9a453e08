// Off-screen layers and the display set-up.
#include <gtest/gtest.h>

#include "controller/display/font.h"
#include "controller/display/font_data.h"
#include "controller/display/lcd_layers.h"
#include "controller/display/tests/screen_util.h"

namespace {

u8 lpx(u32 layer, i32 x, i32 y) { return g_lcd_layers[layer][y * LCD_WIDTH + x]; }

int layer_count(u32 layer, u8 c) {
  int n = 0;
  for (u32 i = 0; i < LCD_LAYER_BYTES; ++i) n += g_lcd_layers[layer][i] == c;
  return n;
}

class Layers : public ::testing::Test {
 protected:
  void SetUp() override { lcd_init(); }
};

TEST_F(Layers, InitSetsTheLayersAndTheBigDigitMap) {
  for (u32 l = 0; l < LCD_LAYER_COUNT; ++l) EXPECT_NE(g_lcd_layers[l], nullptr);
  EXPECT_EQ(layer_count(0, 0), static_cast<int>(LCD_LAYER_BYTES));
  const std::pair<char, u8> map[] = {{'X', 1}, {'x', 1}, {'Y', 2}, {'z', 3}, {'U', 4}, {'v', 5}, {'W', 6},
                                     {'o', 7}, {'N', 8}, {'-', 9}, {'.', 10}, {'1', 11}, {'9', 19},
                                     {'0', 20}, {'A', 0}, {' ', 0}, {'+', 0}};
  for (auto [ch, glyph] : map) EXPECT_EQ(g_big_digit_map[static_cast<u8>(ch)], glyph) << ch;
}

TEST_F(Layers, ComposeCombinesTheLayerWithTheScreen) {
  lcd_layer_put_pixel(101, 50, 0x30, 0);
  lcd_fill_screen(0x03);
  lcd_layer_compose(LCD_ROP_OR, 0);
  EXPECT_EQ(px(101, 50), 0x33);
  EXPECT_EQ(px(100, 50), 0x03);

  lcd_fill_screen(0);
  lcd_layer_compose_flipped(LCD_ROP_OR, 0);
  EXPECT_EQ(px(101, 183), 0x30);
  EXPECT_EQ(px(101, 50), 0);

  // Invert ignores the layer; unknown codes and bad layers draw nothing.
  fill_pattern();
  const Screen before = snapshot();
  lcd_layer_compose(LCD_ROP_INVERT, 0);
  for (size_t i = 0; i < before.size(); i += 997) EXPECT_EQ(g_lcd_screen[i], static_cast<u8>(~before[i]));
  lcd_layer_compose(LCD_ROP_INVERT, 0);
  lcd_layer_compose(17, 0);
  lcd_layer_compose(LCD_ROP_SET, 4);
  EXPECT_EQ(changed(before), 0);

  // Set copies the layer; set-inverted copies its complement.
  lcd_layer_compose(LCD_ROP_SET, 0);
  EXPECT_EQ(px(101, 50), 0x30);
  EXPECT_EQ(px(0, 0), 0);
  lcd_layer_compose(LCD_ROP_SET_INVERTED, 0);
  EXPECT_EQ(px(0, 0), 255);
}

TEST_F(Layers, PixelsOutsideALayerAreDropped) {
  lcd_layer_put_pixel(0, 234, 9, 0);
  lcd_layer_put_pixel(-1, 0, 9, 1);
  lcd_layer_put_pixel(480, 0, 9, 2);
  lcd_layer_put_pixel(0, 0, 9, 4);
  lcd_layer_put_word(120, 0, ~0u, 0);
  for (u32 l = 0; l < 3; ++l) EXPECT_EQ(layer_count(l, 0), static_cast<int>(LCD_LAYER_BYTES)) << l;
  EXPECT_FALSE(lcd_layer_in_bounds(0, 234, 0));
  EXPECT_TRUE(lcd_layer_in_bounds(479, 233, 2));
  EXPECT_FALSE(lcd_layer_in_bounds(0, 0, 4));

  lcd_layer_put_word(2, 10, 0x04030201, 1);
  lcd_layer_xor_word(2, 10, 0x01000000, 1);
  EXPECT_EQ(lpx(1, 8, 10), 1);
  EXPECT_EQ(lpx(1, 11, 10), 5);
  lcd_layer_and_pixel(8, 10, 0, 1);
  lcd_layer_or_pixel(9, 10, 0x10, 1);
  lcd_layer_xor_pixel(10, 10, 0x03, 1);
  EXPECT_EQ(lpx(1, 8, 10), 0);
  EXPECT_EQ(lpx(1, 9, 10), 0x12);
  EXPECT_EQ(lpx(1, 10, 10), 0);
  lcd_layer_invert_pixel(10, 10, 0, 1);
  EXPECT_EQ(lpx(1, 10, 10), 255);
  lcd_layer_put_pixel_inverted(10, 10, 0x0F, 1);
  EXPECT_EQ(lpx(1, 10, 10), 0xF0);
}

TEST_F(Layers, LayerThreeStaysInsideItsStorage) {
  // Its rows are bounded by what the storage holds in the byte layout.
  EXPECT_EQ(lcd_layer_height(3), 3477);
  lcd_layer_put_pixel(479, 3476, 9, 3);
  EXPECT_EQ(g_lcd_layers[3][3476 * 480 + 479], 9);
  lcd_layer_put_pixel(0, 3477, 9, 3);
  lcd_layer_put_pixel(0, 27817, 9, 3);
  lcd_layer_fill_rect(0, 0, 479, 27817, 7, LCD_ROP_SET, 3);
  lcd_layer_draw_line(0, 0, 479, 27817, 7, 5, LCD_ROP_SET, 3);
  lcd_layer_draw_line(3, 3000, 3, 27817, 7, 5, LCD_ROP_SET, 3);
  EXPECT_EQ(g_lcd_layers[3][LCD_LAYER3_BYTES - 1], 0);   // the partial last row is never written
  EXPECT_EQ(g_lcd_layers[3][3476 * 480 + 479], 7);
  lcd_layer_clear(3);
  EXPECT_EQ(g_lcd_layers[3][3476 * 480 + 479], 0);
  lcd_layer_fill(3, 5);   // not for layer 3
  EXPECT_EQ(g_lcd_layers[3][0], 0);

  // A rectangle from deep in layer 3 onto the screen.
  lcd_layer_put_pixel(8, 3000, 0x21, 3);
  lcd_layer_blit_rect(8, 3000, 8, 2, 100, 200, LCD_ROP_SET, 3);
  EXPECT_EQ(px(100, 200), 0x21);
}

TEST_F(Layers, FillsAndLinesDifferFromTheScreenAtTheirEdges) {
  lcd_layer_fill_rect(10, 20, 50, 20, 9, LCD_ROP_SET, 0);
  EXPECT_EQ(layer_count(0, 9), 41);
  lcd_fill_rect(10, 20, 50, 20, 9, LCD_ROP_SET);
  EXPECT_EQ(changed(Screen(LCD_WIDTH * LCD_HEIGHT, 0)), 0);

  // A horizontal line draws its rows from y1 down; rows above the layer drop.
  lcd_layer_clear(0);
  lcd_layer_draw_line(10, -2, 20, 0, 9, 3, LCD_ROP_SET, 0);
  EXPECT_EQ(layer_count(0, 9), 11);
  EXPECT_EQ(lpx(0, 10, 0), 9);

  // Vertical only when x1 = x2; its width cut at the right edge.
  lcd_layer_clear(0);
  lcd_layer_draw_line(478, 5, 478, 9, 9, 4, LCD_ROP_SET, 0);
  EXPECT_EQ(layer_count(0, 9), 2 * 5);
  lcd_layer_clear(0);
  lcd_layer_draw_line(10, 10, 10, 20, 9, 1, 96, 0);
  lcd_layer_draw_line(10, 10, 10, 20, 9, 1, LCD_ROP_SET | LCD_LINE_CENTRED, 0);   // no centring here
  EXPECT_EQ(layer_count(0, 9), 0);

  // XOR twice restores, frames included.
  lcd_layer_fill(1, 0x66);
  lcd_layer_draw_frame(5, 5, 100, 80, 0x0F, 2, LCD_ROP_XOR, 1);
  EXPECT_EQ(lpx(1, 5, 5), 0x69);
  lcd_layer_draw_frame(5, 5, 100, 80, 0x0F, 2, LCD_ROP_XOR, 1);
  lcd_layer_draw_line(-30, 3, 400, 200, 0x0F, 3, LCD_ROP_XOR, 1);
  lcd_layer_draw_line(-30, 3, 400, 200, 0x0F, 3, LCD_ROP_XOR, 1);
  EXPECT_EQ(layer_count(1, 0x66), static_cast<int>(LCD_LAYER_BYTES));
}

TEST_F(Layers, RectangleBlitNeedsWordAlignedColumnsThatFit) {
  lcd_layer_fill(2, 0x40);
  const Screen blank = snapshot();
  lcd_layer_blit_rect(2, 0, 8, 4, 0, 0, LCD_ROP_SET, 2);     // sx not a multiple of 4
  lcd_layer_blit_rect(0, 0, 8, 4, 6, 0, LCD_ROP_SET, 2);     // dx not a multiple of 4
  lcd_layer_blit_rect(0, 0, 8, 4, 476, 0, LCD_ROP_SET, 2);   // past the right edge
  lcd_layer_blit_rect(0, 231, 8, 4, 0, 0, LCD_ROP_SET, 2);   // past the layer's bottom
  lcd_layer_blit_rect(0, 0, 8, 4, 0, 0, 99, 2);
  lcd_layer_blit_rect(-4, 0, 8, 4, 0, 0, LCD_ROP_SET, 2);
  EXPECT_EQ(changed(blank), 0);
  lcd_layer_blit_rect(4, 10, 10, 3, 8, 20, LCD_ROP_OR, 2);   // 10 wide: two whole words
  EXPECT_TRUE(only_rect(8, 20, 15, 22, 0x40));
}

TEST_F(Layers, TextsUseFixedFontsPerSize) {
  lcd_layer_draw_text(0, 0, "AB", 1, 0);
  EXPECT_EQ(lpx(0, 0, 0), glyph_bit(g_font_8x16 + 'A' * 16, 8, 0, 0) ? 255 : 0);
  int ink = 0;
  for (i32 y = 0; y < 16; ++y)
    for (i32 x = 0; x < 16; ++x) {
      const u8 ch = x < 8 ? 'A' : 'B';
      EXPECT_EQ(lpx(0, x, y), glyph_bit(g_font_8x16 + ch * 16, 8, x % 8, y) ? 255 : 0);
      ink += lpx(0, x, y) == 255;
    }
  EXPECT_GT(ink, 20);

  // A pair whose bytes lie outside the GB2312 rows is skipped with its advance.
  lcd_layer_clear(0);
  lcd_layer_draw_text_color(0, 20, "\x80\x41" "B", 1, 0, 7, 1);
  EXPECT_EQ(lpx(0, 0, 20), 0);
  EXPECT_EQ(lpx(0, 16, 20), glyph_bit(g_font_8x16 + 'B' * 16, 8, 0, 0) ? 7 : 1);

  // Sizes without a font draw nothing; big digits go through the map.
  lcd_layer_clear(0);
  lcd_layer_draw_text(0, 0, "AB", 5, 0);
  lcd_layer_draw_text(-1, 0, "AB", 1, 0);
  lcd_layer_draw_text(0, 0, "AB", 1, 4);
  EXPECT_EQ(layer_count(0, 0), static_cast<int>(LCD_LAYER_BYTES));
  lcd_layer_draw_text(0, 100, "X1", 11, 0);
  for (i32 y = 0; y < 32; ++y)
    for (i32 x = 0; x < 24; ++x) {
      EXPECT_EQ(lpx(0, x, 100 + y), glyph_bit(g_font_big_digits + 1 * 96, 24, x, y) ? 255 : 0);
      EXPECT_EQ(lpx(0, 24 + x, 100 + y), glyph_bit(g_font_big_digits + 11 * 96, 24, x, y) ? 255 : 0);
    }

  // The raster-op path: XOR text twice restores the layer.
  lcd_layer_fill(1, 0x55);
  lcd_layer_draw_text_color(3, 7, "Hello", 0x41, 1, 0x0F, 0xF0);
  EXPECT_LT(layer_count(1, 0x55), static_cast<int>(LCD_LAYER_BYTES));
  lcd_layer_draw_text_color(3, 7, "Hello", 0x41, 1, 0x0F, 0xF0);
  EXPECT_EQ(layer_count(1, 0x55), static_cast<int>(LCD_LAYER_BYTES));

  // Centred in a rectangle: x = (100 - 16) / 2, y = (40 - 16) / 2.
  lcd_layer_clear(0);
  LcdRect r{0, 0, 100, 40};
  lcd_layer_draw_text_in_rect(&r, "AB", 1, LCD_TEXT_CENTRE_H | LCD_TEXT_CENTRE_V, 0, 9, 8);
  EXPECT_EQ(lpx(0, 42, 12), glyph_bit(g_font_8x16 + 'A' * 16, 8, 0, 0) ? 9 : 8);
  EXPECT_EQ(lpx(0, 41, 12), 0);
  EXPECT_EQ(lpx(0, 42, 11), 0);
}

}  // namespace
