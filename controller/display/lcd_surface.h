// Drawing helpers shared by the screen and the off-screen layers: both are
// 480 pixels wide, one byte per pixel, row-major; only their height differs.
// Internal to the display library.
#pragma once

#include <cstring>

#include "controller/display/lcd.h"

struct LcdSurface {
  u8* pixels;    // row-major, 480 bytes per row
  i32 height;    // rows
};

inline bool lcd_surface_contains(const LcdSurface& s, i32 x, i32 y) {
  return x >= 0 && x < LCD_WIDTH && y >= 0 && y < s.height;
}

// One pixel through a valid raster operation; nothing outside the surface.
inline void lcd_surface_pixel(const LcdSurface& s, i32 x, i32 y, u8 c, u32 rop) {
  if (!lcd_surface_contains(s, x, y)) return;
  u8* p = s.pixels + static_cast<i64>(y) * LCD_WIDTH + x;
  *p = lcd_rop_apply(rop, *p, c);
}

inline u32 lcd_surface_word(const LcdSurface& s, i32 wx, i32 y) {
  u32 w;
  std::memcpy(&w, s.pixels + static_cast<i64>(y) * LCD_WIDTH + 4 * wx, 4);
  return w;
}
inline void lcd_surface_set_word(const LcdSurface& s, i32 wx, i32 y, u32 w) {
  std::memcpy(s.pixels + static_cast<i64>(y) * LCD_WIDTH + 4 * wx, &w, 4);
}

// One word (four pixels) through a raster operation; nothing outside.
void lcd_surface_word_op(const LcdSurface& s, i32 wx, i32 y, u32 value, u32 rop);

// Columns x0..x1 of row y, clipped to the surface; whole words in the middle.
void lcd_surface_hspan(const LcdSurface& s, i32 x0, i32 x1, i32 y, u8 c, u32 rop);

// The sloped thick line: an error-sum walk from (x1, y1) to (x2, y2) whose
// base point is shifted back by `shift` across the main direction (the
// centring). Each step draws `width` pixels across the main direction; a step
// whose base lies off the surface draws nothing.
void lcd_surface_walk(const LcdSurface& s, i32 x1, i32 y1, i32 x2, i32 y2, u8 c, i32 width,
                      u32 rop, i32 shift);

// A glyph or bitmap cell of w x h pixels (continuous bit string, MSB first):
// columns col0..col1 of every row, fg for a 1 bit and bg for a 0 bit.
void lcd_surface_cell(const LcdSurface& s, const u8* bits, i32 x, i32 y, i32 w, i32 h,
                      i32 col0, i32 col1, u32 rop, u8 fg, u8 bg);
