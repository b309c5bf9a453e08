// Helpers shared by the display tests: screen snapshots, pixel sets, glyph
// bits and GB2312 text from UTF-8.
#pragma once

#include <iconv.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "controller/display/lcd.h"

using Screen = std::vector<u8>;

inline Screen snapshot() { return Screen(g_lcd_screen, g_lcd_screen + LCD_WIDTH * LCD_HEIGHT); }
inline void restore(const Screen& s) { std::memcpy(g_lcd_screen, s.data(), s.size()); }
inline u8 px(i32 x, i32 y) { return g_lcd_screen[y * LCD_WIDTH + x]; }

// Fills the screen with a reproducible pattern of every colour.
inline void fill_pattern(u32 seed = 1) {
  u32 v = seed;
  for (auto& b : g_lcd_screen) {
    v = v * 1103515245u + 12345u;
    b = static_cast<u8>(v >> 16);
  }
}

// Number of pixels that differ from a snapshot.
inline int changed(const Screen& before) {
  int n = 0;
  for (size_t i = 0; i < before.size(); ++i) n += g_lcd_screen[i] != before[i];
  return n;
}

// True when exactly the pixels of the inclusive rectangle hold colour c and
// every other pixel is still 0.
inline bool only_rect(i32 x0, i32 y0, i32 x1, i32 y1, u8 c) {
  for (i32 y = 0; y < LCD_HEIGHT; ++y)
    for (i32 x = 0; x < LCD_WIDTH; ++x) {
      const bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
      if (px(x, y) != (in ? c : 0)) return false;
    }
  return true;
}

// Bit (col, row) of a glyph stored as a continuous bit string w pixels wide.
inline bool glyph_bit(const u8* bits, i32 w, i32 col, i32 row) {
  const i32 i = row * w + col;
  return (bits[i >> 3] >> (7 - (i & 7))) & 1;
}

// True when the w x h cell at (x, y) shows the glyph in fg on bg.
inline bool shows_glyph(const u8* bits, i32 w, i32 h, i32 x, i32 y, u8 fg, u8 bg) {
  for (i32 r = 0; r < h; ++r)
    for (i32 c = 0; c < w; ++c)
      if (px(x + c, y + r) != (glyph_bit(bits, w, c, r) ? fg : bg)) return false;
  return true;
}

// GB2312 bytes of a UTF-8 text.
inline std::string gb(const std::string& utf8) {
  iconv_t cd = iconv_open("GB2312", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no GB2312 in iconv");
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* op = out.data();
  size_t il = utf8.size(), ol = out.size();
  const size_t r = iconv(cd, &in, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("text not in GB2312: " + utf8);
  out.resize(out.size() - ol);
  return out;
}
