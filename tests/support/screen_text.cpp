/*
 * Reads text back from a screen of one byte per pixel by comparing its cells with the firmware's
 * font tables. A cell reader takes the top-left pixel as reference, treats the cell as a
 * two-colour picture and tries the glyphs both as drawn and inverted. The string readers step
 * along a row by the cell width, and the _at forms read g_lcd_screen. The big digits have their
 * own table and reader.
 */
#include "tests/support/screen_text.h"

#include "controller/display/font_data.h"
#include "controller/display/lcd.h"

namespace {

constexpr i32 kCellW = 8;
constexpr i32 kCellH = 16;

// Row r of glyph code c: one byte, most significant bit the leftmost pixel.
u8 glyph_row(u32 code, i32 r) { return g_font_8x16[code * kCellH + static_cast<u32>(r)]; }

}  // namespace

// '?' stands for a cell partly off the screen, one with more than two colours, or one that matches
// no glyph.
char screen_text_cell(const u8* screen, i32 x, i32 y) {
  if (x < 0 || y < 0 || x + kCellW > LCD_WIDTH || y + kCellH > LCD_HEIGHT) return '?';
  const u8 first = screen[y * LCD_WIDTH + x];
  bool second_seen = false;
  u8 second = 0;
  u8 rows[kCellH];
  for (i32 r = 0; r < kCellH; ++r) {
    u8 bits = 0;
    for (i32 c = 0; c < kCellW; ++c) {
      const u8 v = screen[(y + r) * LCD_WIDTH + x + c];
      if (v != first) {
        if (!second_seen) {
          second = v;
          second_seen = true;
        } else if (v != second) {
          return '?';
        }
        // Column 0 is the top bit, as in glyph_row: a differing pixel at c = 2 sets 0x20.
        bits = static_cast<u8>(bits | (0x80u >> c));
      }
    }
    rows[r] = bits;
  }
  if (!second_seen) return ' ';
  // The pixels unlike the top-left one are either the glyph's ink or its
  // background, depending on the colours and the video.
  for (u32 code = 33; code < 127; ++code) {
    // Both readings are tested in one pass, and the row loop ends once both have failed. The
    // lowest matching code wins.
    bool same = true, inverse = true;
    for (i32 r = 0; r < kCellH && (same || inverse); ++r) {
      const u8 g = glyph_row(code, r);
      if (g != rows[r]) same = false;
      if (static_cast<u8>(~g) != rows[r]) inverse = false;
    }
    if (same || inverse) return static_cast<char>(code);
  }
  return '?';
}

std::string screen_text_read(const u8* screen, i32 x, i32 y, i32 count) {
  std::string out;
  for (i32 i = 0; i < count; ++i) out.push_back(screen_text_cell(screen, x + i * kCellW, y));
  return out;
}

std::string screen_text_at(i32 x, i32 y, i32 count) { return screen_text_read(g_lcd_screen, x, y, count); }

// The length of text sets how many cells are read, and found receives them whether or not they
// match.
bool screen_text_matches(const u8* screen, i32 x, i32 y, const std::string& text, std::string* found) {
  const std::string read = screen_text_read(screen, x, y, static_cast<i32>(text.size()));
  if (found != nullptr) *found = read;
  return read == text;
}

namespace {

constexpr i32 kBigW = 24;
constexpr i32 kBigH = 32;

// The characters of the 24 x 32 glyphs by glyph index (0 is blank).
constexpr char kBigChars[] = " XYZUVWON-.1234567890";

bool big_bit(u32 glyph, i32 r, i32 c) {
  // A glyph is 32 rows of 3 bytes, 96 in all. Row 1, column 5 is bit 29: byte 3, shifted right by
  // 2.
  const i32 bit = r * kBigW + c;
  return ((g_font_big_digits[glyph * 96 + static_cast<u32>(bit >> 3)] >> (7 - (bit & 7))) & 1) != 0;
}

}  // namespace

char screen_text_big_cell(const u8* screen, i32 x, i32 y) {
  if (x < 0 || y < 0 || x + kBigW > LCD_WIDTH || y + kBigH > LCD_HEIGHT) return '?';
  const u8 first = screen[y * LCD_WIDTH + x];
  // second equal to first means that no other colour has been seen yet.
  u8 second = first;
  for (i32 r = 0; r < kBigH; ++r)
    for (i32 c = 0; c < kBigW; ++c) {
      const u8 v = screen[(y + r) * LCD_WIDTH + x + c];
      if (v == first) continue;
      if (second == first) second = v;
      else if (v != second) return '?';
    }
  if (second == first) return ' ';
  // Glyph 0 is blank and was answered above. sizeof counts the terminating zero, so g runs from 1
  // to 20.
  for (u32 g = 1; g < sizeof kBigChars - 1; ++g) {
    bool same = true, inverse = true;
    for (i32 r = 0; r < kBigH && (same || inverse); ++r)
      for (i32 c = 0; c < kBigW && (same || inverse); ++c) {
        const bool ink = screen[(y + r) * LCD_WIDTH + x + c] != first;
        if (ink != big_bit(g, r, c)) same = false;
        if (ink == big_bit(g, r, c)) inverse = false;
      }
    if (same || inverse) return kBigChars[g];
  }
  return '?';
}

std::string screen_text_big_read(const u8* screen, i32 x, i32 y, i32 count) {
  std::string out;
  for (i32 i = 0; i < count; ++i) out.push_back(screen_text_big_cell(screen, x + i * kBigW, y));
  return out;
}

std::string screen_text_big_at(i32 x, i32 y, i32 count) { return screen_text_big_read(g_lcd_screen, x, y, count); }
