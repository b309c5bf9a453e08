// The screen's palette: a colour index is RGB 3-3-2 (bits 7-5 red, 4-2 green,
// 1-0 blue), and a non-zero component gets its low bits filled with ones, so
// 252 is (255, 255, 0) and 7 is (0, 63, 255). Shared by every picture of the
// screen (the PNG dump, the shell's LCD window, the logo generator).
#pragma once

#include "controller/runtime/fw_types.h"

struct LcdRgb {
  u8 r, g, b;   // 0..255 each
};

constexpr LcdRgb lcd_palette_rgb(u8 index) {
  const u32 r = (index >> 5) & 7, g = (index >> 2) & 7, b = index & 3;
  return LcdRgb{static_cast<u8>(r == 0 ? 0 : (r << 5) | 0x1F),
                static_cast<u8>(g == 0 ? 0 : (g << 5) | 0x1F),
                static_cast<u8>(b == 0 ? 0 : (b << 6) | 0x3F)};
}

static_assert(lcd_palette_rgb(252).r == 255 && lcd_palette_rgb(252).g == 255 && lcd_palette_rgb(252).b == 0);
static_assert(lcd_palette_rgb(7).r == 0 && lcd_palette_rgb(7).g == 63 && lcd_palette_rgb(7).b == 255);
