// Screen buffer and drawing primitives.
#include "controller/display/lcd.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "controller/display/lcd_surface.h"

// Draws pixels, lines, frames, fills, circles and one-bit bitmaps into a screen buffer of one byte
// per pixel, combining each new value with the old one through a raster operation. The screen
// functions check and clip their arguments, then pass kScreen to the lcd_surface_* helpers, which
// work on a surface of any height and are shared with the layers. Frames and filled rectangles are
// both reduced to lcd_draw_line, which picks horizontal spans or a stepped walk. Bitmaps go
// through lcd_surface_cell, whose shortcut for unchanged rows depends on the shared s_redraw_all
// flag.
alignas(4) u8 g_lcd_screen[LCD_WIDTH * LCD_HEIGHT];
u8* const g_lcd_screen_ptr = g_lcd_screen;

namespace {

const LcdSurface kScreen{g_lcd_screen, LCD_HEIGHT};

// Spreads one colour over the four pixels of a word: 0x1F gives 0x1F1F1F1F.
constexpr u32 replicate(u8 c) { return 0x01010101u * c; }

}  // namespace

// ---- raster operations

bool lcd_rop_valid(u32 rop) {
  return rop == LCD_ROP_SET || rop == LCD_ROP_AND || rop == LCD_ROP_OR ||
         rop == LCD_ROP_INVERT || rop == LCD_ROP_XOR || rop == LCD_ROP_SET_INVERTED;
}

// LCD_ROP_INVERT ignores src. An unknown rop falls to the default and acts as LCD_ROP_SET, so a
// caller that wants it refused has to ask lcd_rop_valid first, as lcd_draw_line and
// lcd_blit_bitmap do.
u8 lcd_rop_apply(u32 rop, u8 dst, u8 src) {
  switch (rop) {
    case LCD_ROP_AND: return dst & src;
    case LCD_ROP_OR: return dst | src;
    case LCD_ROP_INVERT: return static_cast<u8>(~dst);
    case LCD_ROP_XOR: return dst ^ src;
    case LCD_ROP_SET_INVERTED: return static_cast<u8>(~src);
    default: return src;
  }
}

// The same operations on four pixels at once. They are purely bitwise, so no carry crosses from
// one pixel to the next; both switches must stay in step, or the ends of a span would differ from
// its middle.
u32 lcd_rop_apply_word(u32 rop, u32 dst, u32 src) {
  switch (rop) {
    case LCD_ROP_AND: return dst & src;
    case LCD_ROP_OR: return dst | src;
    case LCD_ROP_INVERT: return ~dst;
    case LCD_ROP_XOR: return dst ^ src;
    case LCD_ROP_SET_INVERTED: return ~src;
    default: return src;
  }
}

// ---- surface helpers (shared with the layers)

void lcd_surface_word_op(const LcdSurface& s, i32 wx, i32 y, u32 value, u32 rop) {
  // wx counts words of four pixels, not pixels. A word outside the surface is dropped whole.
  if (wx < 0 || wx >= LCD_ROW_WORDS || y < 0 || y >= s.height) return;
  lcd_surface_set_word(s, wx, y, lcd_rop_apply_word(rop, lcd_surface_word(s, wx, y), value));
}

// x0 and x1 are both inclusive. The span is cut to the surface, and one with x0 > x1, whether
// passed that way or left so by the cut, draws nothing.
void lcd_surface_hspan(const LcdSurface& s, i32 x0, i32 x1, i32 y, u8 c, u32 rop) {
  if (y < 0 || y >= s.height) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, LCD_WIDTH - 1);
  if (x0 > x1) return;
  // Fills are the common case: single pixels up to the first whole word, then
  // whole words, then the rest. Same result as pixel by pixel.
  i32 first_word = (x0 + 3) / 4;
  // first_word rounds up and end_word, which is exclusive, rounds down. For x0 = 5 and x1 = 14
  // they are 2 and 3: pixels 5-7 go singly, word 2 covers 8-11, and 12-14 go singly. For x0 = 1
  // and x1 = 2 they are 1 and 0, so no whole word fits and the last loop does everything.
  i32 end_word = (x1 + 1) / 4;
  i32 x = x0;
  if (end_word > first_word) {
    for (; x < 4 * first_word; ++x) lcd_surface_pixel(s, x, y, c, rop);
    u32 cw = replicate(c);
    for (i32 wx = first_word; wx < end_word; ++wx)
      lcd_surface_set_word(s, wx, y, lcd_rop_apply_word(rop, lcd_surface_word(s, wx, y), cw));
    x = 4 * end_word;
  }
  for (; x <= x1; ++x) lcd_surface_pixel(s, x, y, c, rop);
}

// Draws a slanted line as a row of short strokes, each width pixels long and laid across the main
// axis. shift moves the strokes back on that cross axis: width 5 with shift 2 covers offsets -2 to
// +2 around the line.
void lcd_surface_walk(const LcdSurface& s, i32 x1, i32 y1, i32 x2, i32 y2, u8 c, i32 width,
                      u32 rop, i32 shift) {
  if (width <= 0) return;
  // 64-bit differences, since end points far apart can overflow an i32 subtraction.
  const i64 dx = static_cast<i64>(x2) - x1;
  const i64 dy = static_cast<i64>(y2) - y1;
  const i64 sx = dx > 0 ? 1 : -1;
  const i64 sy = dy > 0 ? 1 : -1;
  const i64 ax = dx < 0 ? -dx : dx;
  const i64 ay = dy < 0 ? -dy : dy;
  // Point k of the walk lies k steps along the main axis and
  // floor(k * minor / major) steps along the other. Only the steps whose base
  // lies on the surface are visited, so far-away end points cost nothing.
  const bool x_major = ax > ay;
  // The longer extent is the main axis, so the walk leaves no gaps; equal extents count as
  // y-major. From (0, 0) to (4, 2) major is 4 and minor 2, and k = 0..4 gives y = 0, 0, 1, 1, 2.
  const i64 major = x_major ? ax : ay;
  const i64 minor = x_major ? ay : ax;
  const i64 main0 = x_major ? x1 : y1;
  const i64 main_step = x_major ? sx : sy;
  const i64 main_limit = x_major ? LCD_WIDTH : s.height;
  const i64 cross0 = (x_major ? y1 : x1) - static_cast<i64>(shift);
  const i64 cross_step = x_major ? sy : sx;
  const i64 cross_limit = x_major ? s.height : LCD_WIDTH;

  // k range where 0 <= main0 + main_step * k < main_limit.
  i64 k_lo, k_hi;
  // Going up from main0 = -3, k starts at 3, the step that reaches 0. Going down from main_limit +
  // 4, it starts at 5, the step that reaches main_limit - 1.
  if (main_step > 0) {
    k_lo = -main0;
    k_hi = main_limit - 1 - main0;
  } else {
    k_lo = main0 - (main_limit - 1);
    k_hi = main0;
  }
  // The range is also held to the segment itself, steps 0 to major. If the line misses the surface
  // along the main axis, k_lo ends above k_hi and the loop does not run.
  k_lo = std::max<i64>(k_lo, 0);
  k_hi = std::min<i64>(k_hi, major);
  for (i64 k = k_lo; k <= k_hi; ++k) {
    const i64 m = main0 + main_step * k;
    // A single point has major 0, and the test avoids dividing by it.
    const i64 cross = cross0 + cross_step * (major == 0 ? 0 : k * minor / major);
    if (cross < 0) continue;
    for (i64 t = width - 1; t >= 0; --t) {
      if (cross + t >= cross_limit) continue;
      if (x_major)
        lcd_surface_pixel(s, static_cast<i32>(m), static_cast<i32>(cross + t), c, rop);
      else
        lcd_surface_pixel(s, static_cast<i32>(cross + t), static_cast<i32>(m), c, rop);
    }
  }
}

namespace {

// While set, lcd_surface_cell leaves its fast path and sends each pixel through lcd_surface_pixel,
// whether or not it has changed.
bool s_redraw_all = false;

// Byte b of a glyph row as eight pixel masks, the first pixel (bit 7) in the
// lowest byte of the word, as memcpy stores it on a little-endian host.
static_assert(std::endian::native == std::endian::little);
// Bit 7 of b fills byte 0 and bit 0 fills byte 7: 0xA0 gives 0xFF in bytes 0 and 2, the first and
// third pixels.
constexpr std::array<u64, 256> kBitMasks = [] {
  std::array<u64, 256> t{};
  for (u32 b = 0; b < 256; ++b)
    for (u32 k = 0; k < 8; ++k)
      if (b & (0x80u >> k)) t[b] |= u64{0xFF} << (8 * k);
  return t;
}();

constexpr i32 kMaxFastRun = 64;  // widest glyph cell is 32

// Columns col0..col1 of one cell row, starting at bit `bit` of the string.
void expand_row(const u8* bits, u32 bit, i32 n, u8 fg, u8 bg, u8* out) {
  i32 i = 0;
  // Single pixels until the bit index reaches a byte boundary, because kBitMasks is indexed by
  // whole bytes. Starting at bit 12, four pixels lead up to bit 16.
  for (; i < n && (bit & 7) != 0; ++i, ++bit) out[i] = (bits[bit >> 3] >> (7 - (bit & 7))) & 1 ? fg : bg;
  const u64 fg8 = 0x0101010101010101ull * fg;
  const u64 bg8 = 0x0101010101010101ull * bg;
  for (; n - i >= 8; i += 8, bit += 8) {
    const u64 m = kBitMasks[bits[bit >> 3]];
    // Each mask byte is 0xFF or 0x00, so every pixel takes exactly one of the two colours.
    const u64 px = (m & fg8) | (~m & bg8);
    std::memcpy(out + i, &px, 8);
  }
  // The tail reads bit by bit, so the string is not read beyond the byte that holds its last
  // needed bit.
  for (; i < n; ++i, ++bit) out[i] = (bits[bit >> 3] >> (7 - (bit & 7))) & 1 ? fg : bg;
}

// Whether n pixels (at most kMaxFastRun) equal; eight at a time.
bool same_pixels(const u8* a, const u8* b, i32 n) {
  i32 i = 0;
  for (; n - i >= 8; i += 8) {
    u64 wa, wb;
    std::memcpy(&wa, a + i, 8);
    std::memcpy(&wb, b + i, 8);
    if (wa != wb) return false;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

void lcd_set_redraw_all(bool on) { s_redraw_all = on; }
bool lcd_redraw_all() { return s_redraw_all; }

// Draws columns col0 to col1, both inclusive, of a w by h one-bit cell whose upper left corner is
// at (x, y); x stays the corner of the full cell even when col0 is above 0. Rows are packed with
// no padding between them, so w must be the full cell width for the bit index to come out right.
void lcd_surface_cell(const LcdSurface& s, const u8* bits, i32 x, i32 y, i32 w, i32 h,
                      i32 col0, i32 col1, u32 rop, u8 fg, u8 bg) {
  const i32 n = col1 - col0 + 1;
  // The fast path writes straight into s.pixels without further checks, so the columns and rows
  // drawn must lie wholly on the surface. The limit on n protects row_px, and only LCD_ROP_SET
  // gives a result that does not depend on the old pixels.
  if (!s_redraw_all && rop == LCD_ROP_SET && n > 0 && n <= kMaxFastRun && x + col0 >= 0 &&
      x + col1 < LCD_WIDTH && y >= 0 && y + h <= s.height) {
    // A cell on the surface: row by row, and a row that already shows these
    // pixels (a glyph redrawn unchanged) is not written again.
    u8 row_px[kMaxFastRun];
    for (i32 row = 0; row < h; ++row) {
      expand_row(bits, static_cast<u32>(row * w + col0), n, fg, bg, row_px);
      u8* dst = s.pixels + static_cast<i64>(y + row) * LCD_WIDTH + x + col0;
      if (!same_pixels(dst, row_px, n)) std::memcpy(dst, row_px, static_cast<size_t>(n));
    }
    return;
  }
  // The general path, for other raster operations, cells that overhang the surface, very wide runs
  // and forced redraws.
  for (i32 row = 0; row < h; ++row) {
    for (i32 col = col0; col <= col1; ++col) {
      // With w = 12, row 2 and column 3 give bit 27, which is byte 3 shifted right by 4.
      const i32 bit = row * w + col;
      const bool on = (bits[bit >> 3] >> (7 - (bit & 7))) & 1;
      lcd_surface_pixel(s, x + col, y + row, on ? fg : bg, rop);
    }
  }
}

// ---- rectangle records

void lcd_rect_set(LcdRect* rect, i32 left, i32 top, i32 right, i32 bottom) {
  rect->left = left;
  rect->top = top;
  rect->right = right;
  rect->bottom = bottom;
}

void lcd_rect_init(LcdRect* rect, i32 left, i32 top, i32 right, i32 bottom) {
  lcd_rect_set(rect, left, top, right, bottom);
}

void lcd_rect_copy(LcdRect* dst, const LcdRect* src) { *dst = *src; }

// Moves each edge outwards; negative amounts shrink the rectangle, and nothing stops its edges
// from crossing.
void lcd_rect_inflate(LcdRect* rect, i32 dx, i32 dy) {
  rect->left -= dx;
  rect->top -= dy;
  rect->right += dx;
  rect->bottom += dy;
}

void lcd_rect_offset(LcdRect* rect, i32 dx, i32 dy) {
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
}

// All four edges belong to the rectangle.
bool lcd_rect_contains(const LcdRect* rect, i32 x, i32 y) {
  return rect->left <= x && x <= rect->right && rect->top <= y && y <= rect->bottom;
}

bool lcd_rect_contains_point(const LcdRect* rect, LcdPoint point) {
  return lcd_rect_contains(rect, point.x, point.y);
}

// The distance between the edges, one less than the columns covered when both are counted: left 10
// and right 19 give 9.
i32 lcd_rect_width(const LcdRect* rect) { return rect->right - rect->left; }
i32 lcd_rect_height(const LcdRect* rect) { return rect->bottom - rect->top; }

// ---- pixels and words

void lcd_put_pixel(i32 x, i32 y, u8 c) { lcd_surface_pixel(kScreen, x, y, c, LCD_ROP_SET); }
void lcd_and_pixel(i32 x, i32 y, u8 c) { lcd_surface_pixel(kScreen, x, y, c, LCD_ROP_AND); }
void lcd_or_pixel(i32 x, i32 y, u8 c) { lcd_surface_pixel(kScreen, x, y, c, LCD_ROP_OR); }
void lcd_invert_pixel(i32 x, i32 y, u8 c) { lcd_surface_pixel(kScreen, x, y, c, LCD_ROP_INVERT); }
void lcd_xor_pixel(i32 x, i32 y, u8 c) { lcd_surface_pixel(kScreen, x, y, c, LCD_ROP_XOR); }
void lcd_put_pixel_inverted(i32 x, i32 y, u8 c) {
  lcd_surface_pixel(kScreen, x, y, c, LCD_ROP_SET_INVERTED);
}

void lcd_put_word(i32 wx, i32 y, u32 v) { lcd_surface_word_op(kScreen, wx, y, v, LCD_ROP_SET); }
void lcd_and_word(i32 wx, i32 y, u32 v) { lcd_surface_word_op(kScreen, wx, y, v, LCD_ROP_AND); }
void lcd_or_word(i32 wx, i32 y, u32 v) { lcd_surface_word_op(kScreen, wx, y, v, LCD_ROP_OR); }
void lcd_xor_word(i32 wx, i32 y, u32 v) { lcd_surface_word_op(kScreen, wx, y, v, LCD_ROP_XOR); }
void lcd_invert_word(i32 wx, i32 y, u32 v) {
  lcd_surface_word_op(kScreen, wx, y, v, LCD_ROP_INVERT);
}
void lcd_put_word_inverted(i32 wx, i32 y, u32 v) {
  lcd_surface_word_op(kScreen, wx, y, v, LCD_ROP_SET_INVERTED);
}

// ---- lines, frames, fills

void lcd_draw_line(i32 x1, i32 y1, i32 x2, i32 y2, u8 colour, i32 width, u32 mode) {
  // The low byte of mode is the raster operation; LCD_LINE_CENTRED is a flag beside it and has to
  // be masked off before the operation is checked.
  const u32 op = mode & 0xFF;
  const bool centred = (mode & LCD_LINE_CENTRED) != 0;
  // Rounds down, so a centred line of width 5 at y = 10 covers rows 8-12 and one of width 4 covers
  // rows 8-11.
  const i32 h = width / 2;
  i32 minx = std::min(x1, x2), maxx = std::max(x1, x2);
  i32 miny = std::min(y1, y2), maxy = std::max(y1, y2);

  if (width == 0) return;
  if (centred) {
    if (maxx < h || maxy < h || minx >= LCD_WIDTH - h || miny >= LCD_HEIGHT - h) return;
  } else {
    if (maxx < 0 || maxy < 0 || minx >= LCD_WIDTH || miny >= LCD_HEIGHT) return;
  }
  if (!lcd_rop_valid(op)) return;

  minx = std::max(minx, 0);
  miny = std::max(miny, 0);
  maxx = std::min(maxx, LCD_WIDTH - 1);
  maxy = std::min(maxy, LCD_HEIGHT - 1);

  if (miny == maxy) {
    const i32 top = centred ? miny - h : miny;
    if (top < 0) return;
    // Cut at the bottom edge.
    const i64 end = std::min<i64>(static_cast<i64>(top) + width, LCD_HEIGHT);
    for (i64 y = top; y < end; ++y) lcd_surface_hspan(kScreen, minx, maxx, static_cast<i32>(y), colour, op);
    return;
  }
  if (minx == maxx) {
    const i32 left = centred ? minx - h : minx;
    // Cut at the right edge.
    const i64 right = std::min<i64>(static_cast<i64>(left) + width, LCD_WIDTH) - 1;
    for (i32 y = miny; y <= maxy; ++y)
      lcd_surface_hspan(kScreen, std::max(left, 0), static_cast<i32>(right), y, colour, op);
    return;
  }
  // Takes the end points as passed, not the clipped ones, since moving an end to the screen edge
  // would change the slope. The walk does its own clipping.
  lcd_surface_walk(kScreen, x1, y1, x2, y2, colour, width, op, centred ? h : 0);
}

void lcd_draw_frame(i32 x1, i32 y1, i32 x2, i32 y2, u8 colour, i32 width, u32 mode) {
  // All four edges lie inside the rectangle and do not overlap when it is at
  // least twice the width in each direction, so an XOR frame keeps its corners.
  lcd_draw_line(x1, y1, x2, y1, colour, width, mode);
  // The offsets count on thickness growing down and right from the given line. For corners (10,
  // 10) and (19, 19) with width 2, the top takes rows 10-11, the bottom rows 18-19, and the sides
  // only rows 12-17.
  lcd_draw_line(x1, y2 - width + 1, x2, y2 - width + 1, colour, width, mode);
  lcd_draw_line(x1, y1 + width, x1, y2 - width, colour, width, mode);
  lcd_draw_line(x2 - width + 1, y1 + width, x2 - width + 1, y2 - width, colour, width, mode);
}

void lcd_frame_lcdrect(const LcdRect* rect, u8 colour, i32 width, u32 mode) {
  lcd_draw_frame(rect->left, rect->top, rect->right, rect->bottom, colour, width, mode);
}

void lcd_fill_rect(i32 x1, i32 y1, i32 x2, i32 y2, u8 colour, u32 mode) {
  // Corners must come in order, upper left first; equal or swapped ones draw nothing. The test
  // precedes clipping, so y1 = -4 and y2 = 0 still fills row 0.
  if (!(y1 < y2 && x1 < x2)) return;
  if (!(y2 >= 0 && y1 < LCD_HEIGHT && x2 >= 0 && x1 < LCD_WIDTH)) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, LCD_WIDTH - 1);
  y2 = std::min(y2, LCD_HEIGHT - 1);
  // The fill is one horizontal line as thick as the rectangle is high: y1 = 5 and y2 = 9 give
  // width 5, rows 5-9.
  lcd_draw_line(x1, y1, x2, y1, colour, y2 - y1 + 1, mode);
}

void lcd_fill_lcdrect(const LcdRect* rect, u8 colour, u32 mode) {
  lcd_fill_rect(rect->left, rect->top, rect->right, rect->bottom, colour, mode);
}

void lcd_fill_screen(u8 colour) {
  const u32 w = replicate(colour);
  for (i32 i = 0; i < LCD_WORDS; ++i) std::memcpy(g_lcd_screen + 4 * i, &w, 4);
}

void lcd_clear_screen() { lcd_draw_line(0, 0, LCD_WIDTH - 1, 0, 0, LCD_HEIGHT, LCD_ROP_SET); }

// ---- circles

void lcd_draw_circle(i32 cx, i32 cy, i32 r, i32 width, u32 rop, u8 colour) {
  if (!(width < r && r > 0)) return;
  // A circle that would cross a screen edge is left out entirely, not clipped.
  if (cx - r < 0 || cx + r >= LCD_WIDTH || cy - r < 0 || cy + r >= LCD_HEIGHT) return;
  const bool self_cancelling = rop == LCD_ROP_INVERT || rop == LCD_ROP_XOR;
  if (!self_cancelling && rop != LCD_ROP_SET && rop != LCD_ROP_AND && rop != LCD_ROP_OR) return;
  auto px = [&](i32 x, i32 y) { lcd_surface_pixel(kScreen, x, y, colour, rop); };
  for (i32 i = 0; i < width; ++i) {
    // Thickness grows inwards: r = 5 and width = 2 draw radii 5 and 4. Because width is below r, R
    // stays at least 2.
    const i32 R = r - i;
    // One eighth of the circle is computed, up to the diagonal at R / sqrt(2), and mirrored. For R
    // = 10 amax is 7, and a = 6 gives v = 8, hence the offsets (6, 8) and (8, 6) with all their
    // signs.
    const i32 amax = static_cast<i32>(std::sqrt(2.0) * R / 2);
    for (i32 a = 0; a <= amax; ++a) {
      const i32 v = static_cast<i32>(std::sqrt(static_cast<double>(R) * R - static_cast<double>(a) * a));
      if (!self_cancelling) {
        px(cx - a, cy + v); px(cx + a, cy + v); px(cx - a, cy - v); px(cx + a, cy - v);
        px(cx - v, cy + a); px(cx + v, cy + a); px(cx - v, cy - a); px(cx + v, cy - a);
      } else {
        // A point drawn twice would cancel itself: skip the mirrored twins
        // that coincide on the axes.
        px(cx - a, cy + v);
        px(cx - a, cy - v);
        if (a != 0) {
          px(cx + a, cy + v);
          if (v != 0) px(cx + a, cy - v);
        }
        px(cx - v, cy + a);
        px(cx + v, cy + a);
        if (a != 0) {
          px(cx - v, cy - a);
          if (v != 0) px(cx + v, cy - a);
        }
      }
    }
  }
}

void lcd_draw_circle_white(i32 cx, i32 cy, i32 r, i32 width, u32 rop) {
  lcd_draw_circle(cx, cy, r, width, rop, LCD_COLOR_WHITE);
}

// ---- one-bit bitmaps

void lcd_blit_bitmap(const u8* bits, i32 x, i32 y, i32 w, i32 h, u32 rop, u8 fg, u8 bg) {
  // The pointer and size are checked first, as lcd_surface_cell reads bits without checking
  // either.
  if (bits == nullptr || w <= 0 || h <= 0) return;
  if (!(x + w < LCD_WIDTH && y + h < LCD_HEIGHT)) return;
  if (!lcd_rop_valid(rop)) return;
  // A negative position is clipped at the screen edge (pixels dropped).
  lcd_surface_cell(kScreen, bits, x, y, w, h, 0, w - 1, rop, fg, bg);
}

void lcd_draw_bitmap(const u8* bits, i32 x, i32 y, i32 w, i32 h, u32 rop) {
  lcd_blit_bitmap(bits, x, y, w, h, rop, LCD_COLOR_WHITE, LCD_COLOR_BLACK);
}
