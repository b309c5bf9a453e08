// Off-screen layers and the display set-up.
#include "controller/display/lcd_layers.h"

#include <algorithm>
#include <cstring>

#include "controller/display/font.h"
#include "controller/display/font_data.h"
#include "controller/display/lcd_surface.h"

// Holds the pixel storage of the four layers and sends each drawing call to the surface helpers
// shared with the screen. A layer number is first resolved to a pointer and a height, which the
// helpers clip against. Texts are split into characters here, and each one becomes a cell drawn
// through fixed fonts or through the general glyph lookup. The combining calls read layer words
// and change only the screen. lcd_init has to run first: until then the pointers are null and the
// drawing calls return without effect.
u8* g_lcd_layers[LCD_LAYER_COUNT];

namespace {

alignas(4) u8 g_layer0[LCD_LAYER_BYTES];
alignas(4) u8 g_layer1[LCD_LAYER_BYTES];
alignas(4) u8 g_layer2[LCD_LAYER_BYTES];
// 3477 rows take 1668960 bytes, so the last 120 bytes of this storage belong to no row.
alignas(4) u8 g_layer3[LCD_LAYER3_BYTES];

const LcdSurface kScreen{g_lcd_screen, LCD_HEIGHT};

// The surface of a layer; false for a bad layer number or before lcd_init.
bool surface(u32 layer, LcdSurface* s) {
  if (layer >= LCD_LAYER_COUNT || g_lcd_layers[layer] == nullptr) return false;
  *s = LcdSurface{g_lcd_layers[layer], lcd_layer_height(layer)};
  return true;
}

// The wrappers below pass only LCD_ROP constants, so the helper's need for a valid operation is
// met without a check here.
void pixel_op(i32 x, i32 y, u8 c, u32 layer, u32 rop) {
  LcdSurface s;
  if (surface(layer, &s)) lcd_surface_pixel(s, x, y, c, rop);
}

// wx counts words, not pixels: wx = 3 covers columns 12 to 15.
void word_op(i32 wx, i32 y, u32 v, u32 layer, u32 rop) {
  LcdSurface s;
  if (surface(layer, &s)) lcd_surface_word_op(s, wx, y, v, rop);
}

}  // namespace

void lcd_init() {
  g_lcd_layers[0] = g_layer0;
  g_lcd_layers[1] = g_layer1;
  g_lcd_layers[2] = g_layer2;
  g_lcd_layers[3] = g_layer3;
  // The pointers must be set before this loop, because clearing a layer whose pointer is null does
  // nothing. Layer 3 is left out, so a second call would keep its contents.
  for (u32 i = 0; i < 3; ++i) lcd_layer_clear(i);

  // Entry 0 is what every character not listed below keeps, so such a character selects cell 0 of
  // the big-digit font.
  std::memset(g_big_digit_map, 0, sizeof g_big_digit_map);
  const char* letters = "XYZUVWON";
  // The position in the string fixes the cell: X is 1, Y is 2 and N is 8, with the lower-case
  // letter sharing the cell of its capital.
  for (u8 i = 0; letters[i] != 0; ++i) {
    g_big_digit_map[static_cast<u8>(letters[i])] = i + 1;
    g_big_digit_map[static_cast<u8>(letters[i] - 'A' + 'a')] = i + 1;
  }
  g_big_digit_map[static_cast<u8>('-')] = 9;
  g_big_digit_map[static_cast<u8>('.')] = 10;
  // '1' to '9' take cells 11 to 19; '0' comes after them as cell 20, which is why it is set apart.
  for (u8 d = 1; d <= 9; ++d) g_big_digit_map['0' + d] = 10 + d;
  g_big_digit_map[static_cast<u8>('0')] = 20;
}

i32 lcd_layer_height(u32 layer) {
  if (layer >= LCD_LAYER_COUNT) return 0;
  return layer == 3 ? LCD_LAYER3_HEIGHT : LCD_HEIGHT;
}

// Tests the geometry alone: the layer pointer is not looked at, so the answer is the same before
// lcd_init.
bool lcd_layer_in_bounds(i32 x, i32 y, u32 layer) {
  return layer < LCD_LAYER_COUNT && x >= 0 && x < LCD_WIDTH && y >= 0 && y < lcd_layer_height(layer);
}

void lcd_layer_clear(u32 layer) {
  if (layer >= LCD_LAYER_COUNT || g_lcd_layers[layer] == nullptr) return;
  std::memset(g_lcd_layers[layer], 0, layer == 3 ? LCD_LAYER3_BYTES : LCD_LAYER_BYTES);
}

void lcd_layer_fill(u32 layer, u8 colour) {
  // Layer 3 is refused here, but lcd_layer_fill_rect does reach it.
  if (layer >= 3 || g_lcd_layers[layer] == nullptr) return;
  std::memset(g_lcd_layers[layer], colour, LCD_LAYER_BYTES);
}

// ---- pixels and words

void lcd_layer_put_pixel(i32 x, i32 y, u8 c, u32 l) { pixel_op(x, y, c, l, LCD_ROP_SET); }
void lcd_layer_and_pixel(i32 x, i32 y, u8 c, u32 l) { pixel_op(x, y, c, l, LCD_ROP_AND); }
void lcd_layer_or_pixel(i32 x, i32 y, u8 c, u32 l) { pixel_op(x, y, c, l, LCD_ROP_OR); }
// c has no influence on the result, since this operation uses only the destination byte.
void lcd_layer_invert_pixel(i32 x, i32 y, u8 c, u32 l) { pixel_op(x, y, c, l, LCD_ROP_INVERT); }
void lcd_layer_xor_pixel(i32 x, i32 y, u8 c, u32 l) { pixel_op(x, y, c, l, LCD_ROP_XOR); }
void lcd_layer_put_pixel_inverted(i32 x, i32 y, u8 c, u32 l) {
  pixel_op(x, y, c, l, LCD_ROP_SET_INVERTED);
}

void lcd_layer_put_word(i32 wx, i32 y, u32 v, u32 l) { word_op(wx, y, v, l, LCD_ROP_SET); }
void lcd_layer_and_word(i32 wx, i32 y, u32 v, u32 l) { word_op(wx, y, v, l, LCD_ROP_AND); }
void lcd_layer_or_word(i32 wx, i32 y, u32 v, u32 l) { word_op(wx, y, v, l, LCD_ROP_OR); }
void lcd_layer_invert_word(i32 wx, i32 y, u32 v, u32 l) { word_op(wx, y, v, l, LCD_ROP_INVERT); }
void lcd_layer_xor_word(i32 wx, i32 y, u32 v, u32 l) { word_op(wx, y, v, l, LCD_ROP_XOR); }
void lcd_layer_put_word_inverted(i32 wx, i32 y, u32 v, u32 l) {
  word_op(wx, y, v, l, LCD_ROP_SET_INVERTED);
}

// ---- lines, frames, fills

void lcd_layer_draw_line(i32 x1, i32 y1, i32 x2, i32 y2, u8 colour, i32 width, u32 rop, u32 layer) {
  LcdSurface s;
  if (!surface(layer, &s) || !lcd_rop_valid(rop)) return;
  const i32 H = s.height;
  i32 minx = std::min(x1, x2), maxx = std::max(x1, x2);
  i32 miny = std::min(y1, y2), maxy = std::max(y1, y2);
  // Only the line itself decides here; its thickness plays no part in the test.
  if (width == 0 || maxx < 0 || maxy < 0 || minx >= LCD_WIDTH || miny >= H) return;
  minx = std::max(minx, 0);
  miny = std::max(miny, 0);
  maxx = std::min(maxx, LCD_WIDTH - 1);
  maxy = std::min(maxy, H - 1);

  if (miny == maxy) {
    // Rows from y1 downward; rows off the layer are dropped.
    const i64 end = std::min<i64>(static_cast<i64>(y1) + width, H);
    // With y1 = 230 and width 10 on a 234-row layer, end is 234 and rows 230 to 233 are drawn. The
    // sum is 64-bit so that a huge width cannot overflow it.
    for (i64 y = std::max(y1, 0); y < end; ++y)
      lcd_surface_hspan(s, minx, maxx, static_cast<i32>(y), colour, rop);
    return;
  }
  // Thickness grows to the right: x1 = 470 with width 20 fills columns 470 to 479, cut at the
  // edge.
  if (x1 == x2) {
    const i64 right = std::min<i64>(static_cast<i64>(x1) + width, LCD_WIDTH) - 1;
    for (i32 y = miny; y <= maxy; ++y) lcd_surface_hspan(s, x1, static_cast<i32>(right), y, colour, rop);
    return;
  }
  // The end points go in unclipped, because clamped ones would change the slope. A shift of 0
  // means no centring.
  lcd_surface_walk(s, x1, y1, x2, y2, colour, width, rop, 0);
}

// The sides start below the top bar and stop above the bottom one, so corners are not drawn twice,
// which would undo an XOR or INVERT. With y1 = 10, y2 = 20 and width 2, the bars take rows 10 to
// 11 and 19 to 20, the sides rows 12 to 18.
void lcd_layer_draw_frame(i32 x1, i32 y1, i32 x2, i32 y2, u8 colour, i32 width, u32 rop, u32 layer) {
  lcd_layer_draw_line(x1, y1, x2, y1, colour, width, rop, layer);
  lcd_layer_draw_line(x1, y2 - width + 1, x2, y2 - width + 1, colour, width, rop, layer);
  lcd_layer_draw_line(x1, y1 + width, x1, y2 - width, colour, width, rop, layer);
  lcd_layer_draw_line(x2 - width + 1, y1 + width, x2 - width + 1, y2 - width, colour, width, rop, layer);
}

void lcd_layer_fill_rect(i32 x1, i32 y1, i32 x2, i32 y2, u8 colour, u32 rop, u32 layer) {
  if (layer >= LCD_LAYER_COUNT) return;
  const i32 H = lcd_layer_height(layer);
  if (!(y1 <= y2 && x1 <= x2)) return;
  if (!(y2 >= 0 && y1 < H && x2 >= 0 && x1 < LCD_WIDTH)) return;
  // Clipping has to come before the line call, which drops a line whose own row is off the layer.
  // A rectangle from y1 = -3 to y2 = 5 becomes one line at row 0 with width 6.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, LCD_WIDTH - 1);
  y2 = std::min(y2, H - 1);
  lcd_layer_draw_line(x1, y1, x2, y1, colour, y2 - y1 + 1, rop, layer);
}

// ---- glyphs and texts

namespace {

// A glyph cell on a layer: nothing when it would end past the right or bottom
// edge; pixels left of or above the layer are dropped one by one.
void layer_cell(const u8* bits, i32 w, i32 h, i32 x, i32 y, u32 layer, u8 fg, u8 bg, u32 rop) {
  LcdSurface s;
  if (bits == nullptr || !surface(layer, &s)) return;
  if (x + w > LCD_WIDTH || y + h > s.height) return;
  lcd_surface_cell(s, bits, x, y, w, h, 0, w - 1, rop, fg, bg);
}

// The glyph blits of the plain text path draw whole cells only.
void blit_cell(const u8* bits, i32 w, i32 h, i32 x, i32 y, u32 layer, u8 fg, u8 bg) {
  if (x < 0 || y < 0) return;
  layer_cell(bits, w, h, x, y, layer, fg, bg, LCD_ROP_SET);
}

void single_blit(const u8* font, i32 w, i32 h, i32 x, i32 y, u16 ch, u32 layer, u8 fg, u8 bg) {
  if (ch >= 128) return;
  // Glyph rows are not padded, only the whole glyph is rounded up to a byte: 7 x 14 is 98 bits, so
  // 13 bytes.
  const u32 bytes = static_cast<u32>(w * h + 7) / 8;
  blit_cell(font + ch * bytes, w, h, x, y, layer, fg, bg);
}

void double_blit(const u8* font, i32 s, i32 x, i32 y, u16 ch, u32 layer, u8 fg, u8 bg) {
  // A negative index means the font has no such character; nothing is drawn, yet the text loop
  // still advances its pen.
  const i32 glyph = font_gb_glyph_index(ch);
  if (glyph < 0) return;
  blit_cell(font + static_cast<u32>(glyph) * static_cast<u32>(s * s / 8), s, s, x, y, layer, fg, bg);
}

using LayerBlit = void (*)(i32, i32, u16, u32, u8, u8);

// Chosen by the low four bits of the font code, so 16 entries cover every value. A null
// single_glyph makes the plain path drop the whole text, two-byte characters included.
struct LayerTextFont {
  LayerBlit single_glyph;
  LayerBlit double_glyph;   // null: two-byte characters are skipped
};

// By size code; sizes without an entry draw nothing.
const LayerTextFont kLayerFonts[16] = {
    {nullptr, nullptr},
    {lcd_layer_glyph_8x16, lcd_layer_glyph_gb16},
    {lcd_layer_glyph_12x24, lcd_layer_glyph_gb24},
    {lcd_layer_glyph_16x24, lcd_layer_glyph_gb24},
    {lcd_layer_glyph_16x32, lcd_layer_glyph_gb32},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {lcd_layer_glyph_32x48, nullptr},
    {lcd_layer_glyph_6x12, nullptr},
    {lcd_layer_glyph_7x14, nullptr},
    {lcd_layer_glyph_big_digit, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
};

}  // namespace

void lcd_layer_glyph_8x16(i32 x, i32 y, u16 ch, u32 l, u8 fg, u8 bg) {
  single_blit(g_font_8x16, 8, 16, x, y, ch, l, fg, bg);
}
void lcd_layer_glyph_12x24(i32 x, i32 y, u16 ch, u32 l, u8 fg, u8 bg) {
  single_blit(g_font_12x24, 12, 24, x, y, ch, l, fg, bg);
}
void lcd_layer_glyph_16x24(i32 x, i32 y, u16 ch, u32 l, u8 fg, u8 bg) {
  single_blit(g_font_16x24, 16, 24, x, y, ch, l, fg, bg);
}
void lcd_layer_glyph_16x32(i32 x, i32 y, u16 ch, u32 l, u8 fg, u8 bg) {
  single_blit(g_font_16x32, 16, 32, x, y, ch, l, fg, bg);
}
void lcd_layer_glyph_32x48(i32 x, i32 y, u16 ch, u32 l, u8 fg, u8 bg) {
  single_blit(g_font_32x48, 32, 48, x, y, ch, l, fg, bg);
}
void lcd_layer_glyph_6x12(i32 x, i32 y, u16 ch, u32 l, u8 fg, u8 bg) {
  single_blit(g_font_6x12, 6, 12, x, y, ch, l, fg, bg);
}
void lcd_layer_glyph_7x14(i32 x, i32 y, u16 ch, u32 l, u8 fg, u8 bg) {
  single_blit(g_font_7x14, 7, 14, x, y, ch, l, fg, bg);
}
void lcd_layer_glyph_big_digit(i32 x, i32 y, u16 ch, u32 l, u8 fg, u8 bg) {
  if (ch >= 128) return;
  // One 24 x 32 cell is 96 bytes; '5' maps to cell 15 and so starts at byte 1440.
  blit_cell(g_font_big_digits + g_big_digit_map[ch] * 96, 24, 32, x, y, l, fg, bg);
}
void lcd_layer_glyph_gb16(i32 x, i32 y, u16 ch, u32 l, u8 fg, u8 bg) {
  double_blit(g_font_gb16, 16, x, y, ch, l, fg, bg);
}
void lcd_layer_glyph_gb24(i32 x, i32 y, u16 ch, u32 l, u8 fg, u8 bg) {
  double_blit(g_font_gb24, 24, x, y, ch, l, fg, bg);
}
void lcd_layer_glyph_gb32(i32 x, i32 y, u16 ch, u32 l, u8 fg, u8 bg) {
  double_blit(g_font_gb32, 32, x, y, ch, l, fg, bg);
}

void lcd_layer_draw_glyph(i32 x, i32 y, u16 ch, u8 font, u32 layer, u8 fg, u8 bg) {
  const u8* bits;
  LcdGlyphSize size;
  lcd_glyph_lookup(&bits, &size, ch, font);
  // The high nibble of the font code is the raster operation. One that is no LCD_ROP code falls
  // back to LCD_ROP_SET, whereas the shape calls draw nothing for it.
  const u32 rop = font & 0xF0u;
  layer_cell(bits, size.width, size.height, x, y, layer, fg, bg, lcd_rop_valid(rop) ? rop : LCD_ROP_SET);
}

void lcd_layer_draw_text_color(i32 x, i32 y, const char* text, u8 font, u32 layer, u8 fg, u8 bg) {
  if (layer >= LCD_LAYER_COUNT || x < 0 || y < 0 || text == nullptr) return;
  const i32 size = font & 0x0F;
  const LayerTextFont& lf = kLayerFonts[size];
  // A non-zero high nibble sends every character through the glyph lookup, since the fixed blits
  // can only set pixels.
  const bool rop_path = (font & 0xF0) != 0;
  if (!rop_path && lf.single_glyph == nullptr) return;
  const u8* p = reinterpret_cast<const u8*>(text);
  i32 pen = x;
  while (*p != 0 && pen < LCD_WIDTH) {
    const u8 b = *p++;
    if (b < 128) {
      if (rop_path)
        lcd_layer_draw_glyph(pen, y, b, font, layer, fg, bg);
      else
        lf.single_glyph(pen, y, b, layer, fg, bg);
      pen += g_font_size_width[size];
      continue;
    }
    // A lead byte right before the terminator ends the text; taking a second byte would step past
    // the end of the string.
    if (*p == 0) break;
    const u16 ch = static_cast<u16>(b << 8 | *p++);
    if (rop_path)
      lcd_layer_draw_glyph(pen, y, ch, font, layer, fg, bg);
    else if (lf.double_glyph != nullptr)
      lf.double_glyph(pen, y, ch, layer, fg, bg);
    // Two-byte cells are square, so the height serves as the advance, also for characters that
    // were skipped.
    pen += g_font_size_height[size];
  }
}

void lcd_layer_draw_text(i32 x, i32 y, const char* text, u8 font, u32 layer) {
  lcd_layer_draw_text_color(x, y, text, font, layer, LCD_COLOR_WHITE, LCD_COLOR_BLACK);
}

void lcd_layer_draw_text_in_rect(const LcdRect* rect, const char* text, u8 font, u32 flags,
                                 u32 layer, u8 fg, u8 bg) {
  i32 x = rect->left, y = rect->top;
  if (flags & LCD_TEXT_CENTRE_V) y = rect->top + ((rect->bottom - rect->top) - lcd_font_height(font)) / 2;
  // With left 10, right 110 and a text 40 wide, x is 40. A text wider than the rectangle starts
  // left of it, and if that makes x negative nothing is drawn.
  if (flags & LCD_TEXT_CENTRE_H) x = rect->left + ((rect->right - rect->left) - lcd_text_width(text, font)) / 2;
  lcd_layer_draw_text_color(x, y, text, font, layer, fg, bg);
}

// ---- combining with the screen

namespace {

void compose_rows(u32 rop, u32 layer, bool flipped) {
  LcdSurface s;
  if (!surface(layer, &s) || !lcd_rop_valid(rop)) return;
  // The word helpers check no bounds; these limits hold because every layer has at least the
  // screen's 234 rows.
  for (i32 y = 0; y < LCD_HEIGHT; ++y) {
    // Flipped, screen row 0 takes layer row 233 and screen row 233 takes layer row 0.
    const i32 ly = flipped ? LCD_HEIGHT - 1 - y : y;
    for (i32 wx = 0; wx < LCD_ROW_WORDS; ++wx) {
      const u32 w = lcd_surface_word(kScreen, wx, y);
      const u32 l = rop == LCD_ROP_INVERT ? 0 : lcd_surface_word(s, wx, ly);
      lcd_surface_set_word(kScreen, wx, y, lcd_rop_apply_word(rop, w, l));
    }
  }
}

}  // namespace

void lcd_layer_compose(u32 rop, u32 layer) { compose_rows(rop, layer, false); }
void lcd_layer_compose_flipped(u32 rop, u32 layer) { compose_rows(rop, layer, true); }

void lcd_layer_blit_rect(i32 sx, i32 sy, i32 w, i32 h, i32 dx, i32 dy, u32 rop, u32 layer) {
  LcdSurface s;
  if (!surface(layer, &s) || !lcd_rop_valid(rop)) return;
  if (sx < 0 || sy < 0 || dx < 0 || dy < 0 || w < 0 || h < 0) return;
  // A rectangle that does not fit on both sides is refused whole, as the word accesses below are
  // unchecked. The source is measured against the layer's own height, so layer 3 can supply rows
  // far below the screen's 234.
  if (dx + w > LCD_WIDTH || dy + h > LCD_HEIGHT || sx + w > LCD_WIDTH || sy + h > s.height) return;
  if (sx % 4 != 0 || dx % 4 != 0) return;
  for (i32 row = 0; row < h; ++row) {
    // Columns beyond the last whole word are not copied: w = 10 moves 8 pixels.
    for (i32 i = 0; i < w / 4; ++i) {
      const u32 scr = lcd_surface_word(kScreen, dx / 4 + i, dy + row);
      const u32 l = lcd_surface_word(s, sx / 4 + i, sy + row);
      lcd_surface_set_word(kScreen, dx / 4 + i, dy + row, lcd_rop_apply_word(rop, scr, l));
    }
  }
}
