// PNG pictures of the screen through the palette.
#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "controller/display/lcd.h"
#include "controller/display/lcd_palette.h"
#include "controller/display/lcd_png.h"
#include "controller/display/tests/screen_util.h"
#include "tests/support/temp_dir.h"

namespace {

// Reads a PNG back through libpng's simplified API. Either failing step returns an empty vector
// and leaves w and h alone, so the caller's zeros make its size assertion stop the test before it
// indexes the pixels.
std::vector<u8> read_png_rgb(const std::string& path, u32* w, u32* h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
  // The format has to be set before PNG_IMAGE_SIZE is taken, because the size depends on it: 3
  // bytes a pixel, so 480 * 234 * 3 = 336960.
  img.format = PNG_FORMAT_RGB;
  std::vector<u8> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return {};
  *w = img.width;
  *h = img.height;
  return rgb;
}

TEST(LcdPng, ScreenIsWrittenThroughThePalette) {
  lcd_fill_screen(0);
  // 252 is 111 111 00 in bits, so red and green are full and blue is 0. The 7 below is 000 001 11:
  // red 0, green (1 << 5) + 31 = 63, blue 255.
  lcd_put_pixel(0, 0, 252);
  lcd_put_pixel(479, 233, 7);
  for (i32 i = 0; i < 256; ++i) lcd_put_pixel(i, 100, static_cast<u8>(i));
  TempDir dir;
  ASSERT_TRUE(lcd_png_write((dir / "screen.png").c_str()));
  u32 w = 0, h = 0;
  const std::vector<u8> rgb = read_png_rgb(dir / "screen.png", &w, &h);
  ASSERT_EQ(w, 480u);
  ASSERT_EQ(h, 234u);
  auto at = [&](i32 x, i32 y) { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; };
  EXPECT_EQ(at(0, 0)[0], 255);
  EXPECT_EQ(at(0, 0)[1], 255);
  EXPECT_EQ(at(0, 0)[2], 0);
  EXPECT_EQ(at(479, 233)[0], 0);
  EXPECT_EQ(at(479, 233)[1], 63);
  EXPECT_EQ(at(479, 233)[2], 255);
  for (i32 i = 0; i < 256; ++i) {
    const LcdRgb c = lcd_palette_rgb(static_cast<u8>(i));
    EXPECT_EQ(at(i, 100)[0], c.r);
    EXPECT_EQ(at(i, 100)[1], c.g);
    EXPECT_EQ(at(i, 100)[2], c.b);
  }
  EXPECT_FALSE(lcd_png_write((dir / "missing/folder/screen.png").c_str()));
}

TEST(LcdPalette, NonZeroComponentsHaveTheirLowBitsFilled) {
  for (u32 i = 0; i < 256; ++i) {
    const LcdRgb c = lcd_palette_rgb(static_cast<u8>(i));
    // The index holds 3 bits of red, 3 of green and 2 of blue. Index 73 is 010 010 01, which gives
    // red and green 2 * 32 + 31 = 95 and blue 64 + 63 = 127.
    const u32 r = i >> 5, g = (i >> 2) & 7, b = i & 3;
    EXPECT_EQ(c.r, r ? (r << 5) + 31 : 0u);
    EXPECT_EQ(c.g, g ? (g << 5) + 31 : 0u);
    EXPECT_EQ(c.b, b ? (b << 6) + 63 : 0u);
  }
  EXPECT_EQ(lcd_palette_rgb(255).r, 255);
  EXPECT_EQ(lcd_palette_rgb(255).b, 255);
}

}  // namespace
