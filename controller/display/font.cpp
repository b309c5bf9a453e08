// Fonts and text output.
#include "controller/display/font.h"

#include "controller/display/font_data.h"
#include "controller/display/lcd_surface.h"
#include "controller/display/texts.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/hw_stubs.h"

//                                       0  1   2   3   4  5  6  7   8  9  10  11
const i32 g_font_size_width[16] = {0, 8, 12, 16, 16, 0, 0, 0, 32, 6, 7, 24, 0, 0, 0, 0};
// Also serves as the width and advance of a two-byte character, since those glyphs are square: in
// size 1 a single byte takes 8 pixels and a two-byte character 16.
const i32 g_font_size_height[16] = {0, 16, 24, 24, 32, 0, 0, 0, 48, 12, 14, 32, 0, 0, 0, 0};

u8 g_font_gb16[FONT_GB16_BYTES];
u8 g_font_gb24[FONT_GB24_BYTES];
u8 g_font_gb32[FONT_GB32_BYTES];

// The order is fixed, because g_lang_font_pairs and kBigDigitRecord refer to entries by position.
// Entry 0 stands for no font: its null bits make both glyph functions return without drawing, and
// its zero width keeps the pen still.
const FontRecord g_font_records[FONT_RECORD_COUNT] = {
    {0, 0, nullptr, 0},
    {12, 6, g_font_6x12, 128},
    {16, 8, g_font_8x16, 256},
    {24, 12, g_font_12x24, 128},
    {24, 16, g_font_16x24, 128},
    {32, 16, g_font_16x32, 128},
    {32, 24, g_font_big_digits, 21},
    {48, 32, g_font_32x48, 128},
    {16, 16, g_font_gb16, FONT_GB_GLYPHS},
    {24, 24, g_font_gb24, FONT_GB_GLYPHS},
    {32, 32, g_font_gb32, FONT_GB_GLYPHS},
};

namespace {

// Must stay the position of g_font_big_digits in g_font_records, since lcd_draw_single_glyph
// recognises that font by the address of this entry.
constexpr i32 kBigDigitRecord = 6;

// The same for every language.
#define FONT_LANGUAGE_PAIRS {{1, 0}, {2, 8}, {3, 9}, {4, 0}, {5, 10}, {6, 0}, {7, 0}, {0, 0}, {0, 0}, {0, 0}}

// Slot of g_lang_font_pairs for each size code; -1 for sizes without one.
constexpr i8 kSizeSlot[16] = {-1, 1, 2, 3, 4, -1, -1, -1, 6, 0, -1, 5, -1, -1, -1, -1};

}  // namespace

// A second number of 0 leaves plain text of that size without a two-byte font: size 3 uses slot 3,
// {4, 0}, so its two-byte characters are neither drawn nor move the pen.
const FontPair g_lang_font_pairs[FONT_LANGUAGES][FONT_PAIR_SLOTS] = {
    FONT_LANGUAGE_PAIRS, FONT_LANGUAGE_PAIRS, FONT_LANGUAGE_PAIRS, FONT_LANGUAGE_PAIRS,
    FONT_LANGUAGE_PAIRS, FONT_LANGUAGE_PAIRS, FONT_LANGUAGE_PAIRS, FONT_LANGUAGE_PAIRS,
};

// Both start at entry 0, so a glyph call made before the first lcd_select_fonts draws nothing.
const FontRecord* g_font_cur_single = &g_font_records[0];
const FontRecord* g_font_cur_double = &g_font_records[0];

u8 g_big_digit_map[128];

namespace {

const LcdSurface kScreen{g_lcd_screen, LCD_HEIGHT};

// ---- font files

struct FontFile {
  const char* name;
  u8* buffer;
  u32 bytes;
  const char* loading;
  const char* loaded;
  const char* missing;
  const char* saving;
  const char* saved;
  const char* not_created;
};

const FontFile kGb16{"G16X16  FNT", g_font_gb16, FONT_GB16_BYTES,
                     "Loading 16x16 gb font,please wait...\n", "16x16 gb font loading finished\n",
                     "16x16 gb font CNCFILE is not found!\n", "Saving 16x16 gb font,please wait...\n",
                     "16x16 gb font saving finished\n", "16x16 gb font CNCFILE is not creat!\n"};
const FontFile kGb24{"G24X24  FNT", g_font_gb24, FONT_GB24_BYTES,
                     "Loading 24x24 gb font,please wait...\n", "24x24 gb font loading finished\n",
                     "24x24 gb font CNCFILE is not found!\n", "Saving 24x24 gb font,please wait...\n",
                     "24x24 gb font saving finished\n", "24x24 gb font CNCFILE is not creat!\n"};
const FontFile kGb32{"G32X32  FNT", g_font_gb32, FONT_GB32_BYTES,
                     "Loading 32x32 gb font,please wait...\n", "32x32gb font loading finished\n",
                     "32x32 gb font CNCFILE is not found!\n", "Saving 32x32 gb font,please wait...\n",
                     "32x32 gb font saving finished\n", "32x32 gb font CNCFILE is not creat!\n"};

bool load(const FontFile& f) {
  hw_debug_printf(f.loading);
  FsHandle file = fs_open(FS_PART_SYS, f.name, FS_MODE_READ);
  if (file == nullptr) {
    hw_debug_printf(f.missing);
    return false;
  }
  // A short file leaves the rest of the buffer as it was: blank glyphs.
  fs_read(file, f.buffer, f.bytes);
  fs_close(file);
  hw_debug_printf(f.loaded);
  return true;
}

bool save(const FontFile& f) {
  hw_debug_printf(f.saving);
  FsHandle file = fs_open(FS_PART_SYS, f.name, FS_MODE_CREATE);
  if (file == nullptr) {
    hw_debug_printf(f.not_created);
    return false;
  }
  fs_write(file, f.buffer, f.bytes);
  fs_close(file);
  hw_debug_printf(f.saved);
  return true;
}

// Rounds up once for the whole glyph, not per row, so rows are packed without padding: 6 x 12 is
// 72 bits or 9 bytes, 7 x 14 is 98 bits or 13 bytes.
u32 glyph_bytes(i32 w, i32 h) { return static_cast<u32>(w * h + 7) / 8; }

// Each stride is what glyph_bytes gives for the size, written out (12 x 24 / 8 = 36). The code
// must be below 128, which lcd_glyph_lookup ensures: g_big_digit_map has 128 entries and several
// fonts hold only 128 glyphs.
const u8* built_in_glyph(i32 size, u32 code) {
  switch (size) {
    case FONT_SIZE_8X16: return g_font_8x16 + code * 16;
    case FONT_SIZE_12X24: return g_font_12x24 + code * 36;
    case FONT_SIZE_16X24: return g_font_16x24 + code * 48;
    case FONT_SIZE_16X32: return g_font_16x32 + code * 64;
    case FONT_SIZE_32X48: return g_font_32x48 + code * 192;
    case FONT_SIZE_6X12: return g_font_6x12 + code * 9;
    case FONT_SIZE_7X14: return g_font_7x14 + code * 13;
    case FONT_SIZE_BIG_DIGITS: return g_font_big_digits + g_big_digit_map[code] * 96;
    default: return nullptr;
  }
}

// Row 0xA7 (Cyrillic) is drawn narrower: the columns each letter leaves out
// on its left and right, and so its advance (the visible width).
void row_a7_trim(u16 ch, i32* left, i32* right) {
  *left = *right = 0;
  // Characters outside this range keep their full cell, so lcd_draw_double_glyph can call this for
  // every character.
  if (ch < 0xA7A1 || ch > 0xA7F1) return;
  if (ch <= 0xA7C1) {
    *left = *right = 2;
    return;
  }
  // The trims are fixed pixel counts, not scaled with the font. In a 16-pixel cell 0xA7D8 keeps 16
  // - 3 - 2 = 11 columns and a letter of the default case 9.
  switch (ch & 0xFF) {
    case 0xD8: case 0xDE: case 0xEA: case 0xEB: case 0xED:
      *left = 3; *right = 2; return;
    case 0xD1: case 0xD5: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDF:
    case 0xE4: case 0xE5: case 0xE6: case 0xE7: case 0xE8: case 0xF0:
      *left = 3; *right = 3; return;
    default:
      *left = 3; *right = 4; return;
  }
}

}  // namespace

bool font_load_gb16() { return load(kGb16); }
bool font_load_gb24() { return load(kGb24); }
bool font_load_gb32() { return load(kGb32); }
bool font_save_gb16() { return save(kGb16); }
bool font_save_gb24() { return save(kGb24); }
bool font_save_gb32() { return save(kGb32); }

bool font_load_all() {
  font_load_gb16();
  font_load_gb24();
  font_load_gb32();
  return true;
}

i32 font_gb_glyph_index(u16 ch) {
  const i32 hi = ch >> 8, lo = ch & 0xFF;
  // A stray high byte must never index before or past the font data.
  if (hi < 0xA1 || hi > 0xF7 || lo < 0xA1 || lo > 0xFE) return -1;
  // 0xB0A1 gives 15 * 94 + 0 = 1410; the highest accepted code, 0xF7FE, gives 86 * 94 + 93 = 8177,
  // the last of the FONT_GB_GLYPHS glyphs.
  return (hi - 0xA1) * 94 + (lo - 0xA1);
}

// ---- sizes

void lcd_select_fonts(u8 size) {
  const i32 slot = kSizeSlot[size & 0x0F];
  // An index past the table falls back to language 0, which keeps the lookup in g_lang_font_pairs
  // within its rows.
  const u32 lang = g_lang_index < FONT_LANGUAGES ? g_lang_index : 0;
  // A size without a slot must not keep the fonts of the previous call, so both pointers go back
  // to the empty record and the text draws nothing.
  if (slot < 0) {
    g_font_cur_single = g_font_cur_double = &g_font_records[0];
    return;
  }
  // Size 1 has slot 1, the pair {2, 8}: the 8 x 16 font for single bytes and the GB 16 x 16 font
  // for two-byte characters.
  const FontPair& pair = g_lang_font_pairs[lang][slot];
  g_font_cur_single = &g_font_records[pair.single_font];
  g_font_cur_double = &g_font_records[pair.double_font];
}

i32 lcd_font_height(u8 font) { return g_font_size_height[font & 0x0F]; }

i32 lcd_font_width(u8 byte, u8 font) {
  return byte < 128 ? g_font_size_width[font & 0x0F] : g_font_size_height[font & 0x0F];
}

// Adds up full cells from the size tables, without the Cyrillic narrowing of draw_text_plain. One
// letter and one two-byte character in size 1 give 8 + 16 = 24; a null text gives 0.
i32 lcd_text_width(const char* text, u8 font) {
  if (text == nullptr) return 0;
  const u8* p = reinterpret_cast<const u8*>(text);
  i32 width = 0;
  while (*p != 0) {
    const u8 b = *p++;
    if (b < 128) {
      width += g_font_size_width[font & 0x0F];
    } else {
      // A lead byte with nothing after it adds no width; stepping over the zero here would run
      // past the end of the text.
      if (*p == 0) break;
      ++p;
      width += g_font_size_height[font & 0x0F];
    }
  }
  return width;
}

// ---- glyphs

void lcd_draw_single_glyph(i32 x, i32 y, u8 byte, u8 fg, u8 bg) {
  const FontRecord* f = g_font_cur_single;
  if (f->bits == nullptr) return;
  // A glyph that would cross the right or bottom edge is dropped whole, not clipped: one 8 pixels
  // wide needs x at LCD_WIDTH - 8 or less.
  if (x + f->width > LCD_WIDTH || y + f->height > LCD_HEIGHT) return;
  u32 glyph = byte;
  // Big digits are stored in their own order, so the character goes through the map first; codes
  // from 128 up, which the map does not cover, take glyph 0.
  if (f == &g_font_records[kBigDigitRecord]) glyph = byte < 128 ? g_big_digit_map[byte] : 0;
  // A font of 128 glyphs has nothing for the upper half (only the 8 x 16 font
  // serves the ".SPN" language's codes from 128 up).
  if (glyph >= f->glyphs) return;
  const u8* bits = f->bits + glyph * glyph_bytes(f->width, f->height);
  lcd_surface_cell(kScreen, bits, x, y, f->width, f->height, 0, f->width - 1, LCD_ROP_SET, fg, bg);
}

void lcd_draw_double_glyph(i32 x, i32 y, u16 ch, u8 fg, u8 bg) {
  const FontRecord* f = g_font_cur_double;
  if (f->bits == nullptr) return;
  const i32 s = f->width;
  if (x + s > LCD_WIDTH || y + s > LCD_HEIGHT) return;
  const i32 glyph = font_gb_glyph_index(ch);
  if (glyph < 0) return;
  i32 left, right;
  row_a7_trim(ch, &left, &right);
  const u8* bits = f->bits + static_cast<u32>(glyph) * glyph_bytes(s, s);
  // Only the columns between the trims are passed on: 0xA7D1 in the 16-pixel font has 3 off each
  // side, leaving columns 3 to 12.
  lcd_surface_cell(kScreen, bits, x, y, s, s, left, s - 1 - right, LCD_ROP_SET, fg, bg);
}

// Fills in the size even when there is no glyph, so callers must test *bits before drawing. Unlike
// the plain path it depends on neither the selected fonts nor the language.
void lcd_glyph_lookup(const u8** bits, LcdGlyphSize* size, u16 ch, u8 font) {
  const i32 code = font & 0x0F;
  *bits = nullptr;
  if (ch < 128) {
    size->width = g_font_size_width[code];
    size->height = g_font_size_height[code];
    *bits = built_in_glyph(code, ch);
    return;
  }
  size->width = size->height = g_font_size_height[code];
  const i32 glyph = font_gb_glyph_index(ch);
  if (glyph < 0) return;
  switch (code) {
    case FONT_SIZE_8X16: *bits = g_font_gb16 + glyph * 32; break;
    // Both sizes are 24 pixels high, so they share the 24 x 24 file; a glyph there takes 24 * 24 /
    // 8 = 72 bytes.
    case FONT_SIZE_12X24:
    case FONT_SIZE_16X24: *bits = g_font_gb24 + glyph * 72; break;
    case FONT_SIZE_16X32: *bits = g_font_gb32 + glyph * 128; break;
    default: break;
  }
}

namespace {

// The raster operation of a font code's high nibble: 1 AND, 2 OR, 3 invert,
// 4 XOR, 5 set inverted; 0 and 6 to 15 set.
u32 font_rop(u8 font) {
  // The nibble is masked but not shifted, because the LCD_ROP codes are multiples of 16: 0x44
  // gives 0x40.
  const u32 rop = font & 0xF0u;
  return lcd_rop_valid(rop) ? rop : LCD_ROP_SET;
}

}  // namespace

void lcd_draw_glyph_color(i32 x, i32 y, u16 ch, u8 font, u8 fg, u8 bg) {
  const u8* bits;
  LcdGlyphSize size;
  lcd_glyph_lookup(&bits, &size, ch, font);
  if (bits == nullptr || x + size.width > LCD_WIDTH || y + size.height > LCD_HEIGHT) return;
  lcd_surface_cell(kScreen, bits, x, y, size.width, size.height, 0, size.width - 1, font_rop(font),
                   fg, bg);
}

void lcd_draw_glyph(i32 x, i32 y, u16 ch, u8 colour, u8 font) {
  lcd_draw_glyph_color(x, y, ch, font, colour, LCD_COLOR_BLACK);
}

// ---- texts

namespace {

// Advance of a small Cyrillic letter 0xA7D1..0xA7F1: its visible width.
i32 row_a7_small_advance(u16 ch, i32 gs) {
  i32 left, right;
  row_a7_trim(ch, &left, &right);
  return gs - left - right;
}

// Moves by the cell sizes of the tables, with no Cyrillic narrowing, and leaves g_font_cur_single
// and g_font_cur_double untouched.
void draw_text_rop(i32 x, i32 y, const u8* p, u8 font, u8 fg, u8 bg) {
  const i32 code = font & 0x0F;
  i32 pen = x;
  while (*p != 0 && pen < LCD_WIDTH) {
    const u8 b = *p++;
    u16 ch = b;
    i32 advance = g_font_size_width[code];
    // True for a lead byte, which takes the next byte as its trail byte; language 3 has no
    // two-byte characters.
    if (!(b < 127 || g_lang_index == 3)) {
      if (*p == 0) break;
      ch = static_cast<u16>(b << 8 | *p++);
      advance = g_font_size_height[code];
    }
    lcd_draw_glyph_color(pen, y, ch, font, fg, bg);
    // The pen moves even when the character has no glyph or did not fit, so the following ones
    // keep their places.
    pen += advance;
  }
}

void draw_text_plain(i32 x, i32 y, const u8* p, u8 font, u8 fg, u8 bg) {
  // Must come before the widths are read, as both are taken from the records it selects. The
  // selection stays in effect after the text.
  lcd_select_fonts(font & 0x0F);
  const i32 single_w = g_font_cur_single->width;
  const i32 gs = g_font_cur_double->width;
  bool narrow_run = false;   // after a Cyrillic letter the next other character moves 2 on
  i32 pen = x;
  while (*p != 0 && pen < LCD_WIDTH) {
    const u8 b = *p++;
    if (g_lang_index == 3) {
      lcd_draw_single_glyph(pen, y, b, fg, bg);
      pen += single_w;
      continue;
    }
    if (b < 127) {
      // Narrowed letters stand close together, so the first ordinary character after a run is set
      // 2 pixels further right, once per run.
      if (narrow_run) {
        pen += 2;
        narrow_run = false;
      }
      lcd_draw_single_glyph(pen, y, b, fg, bg);
      pen += single_w;
      continue;
    }
    if (*p == 0) break;
    const u16 ch = static_cast<u16>(b << 8 | *p++);
    if (ch >= 0xA7A1 && ch <= 0xA7C1) {
      lcd_draw_double_glyph(pen, y, ch, fg, bg);
      // The 4 is the 2 + 2 columns that row_a7_trim takes off these letters. Without the test, a
      // size with no two-byte font (gs 0) would move the pen 4 pixels back for each letter.
      if (gs > 0) pen += gs - 4;
      narrow_run = true;
    } else if (ch >= 0xA7D1 && ch <= 0xA7F1) {
      lcd_draw_double_glyph(pen, y, ch, fg, bg);
      // In the 16-pixel font 0xA7D1 moves the pen by 16 - 3 - 3 = 10. The test on gs again
      // prevents a negative step.
      if (gs > 0) pen += row_a7_small_advance(ch, gs);
      narrow_run = true;
    } else if (ch >= 0xA7C2 && ch <= 0xA7D0) {
      lcd_draw_double_glyph(pen, y, ch, fg, bg);
    } else {
      if (narrow_run) {
        pen += 2;
        narrow_run = false;
      }
      lcd_draw_double_glyph(pen, y, ch, fg, bg);
      pen += gs;
    }
  }
}

}  // namespace

void lcd_draw_text_color(i32 x, i32 y, const char* text, u8 font, u8 fg, u8 bg) {
  // A negative start draws nothing at all, not even the part of the text that would reach the
  // screen.
  if (x < 0 || y < 0 || text == nullptr) return;
  const u8* p = reinterpret_cast<const u8*>(text);
  if ((font & 0xF0) != 0)
    draw_text_rop(x, y, p, font, fg, bg);
  else
    draw_text_plain(x, y, p, font, fg, bg);
}

void lcd_draw_text(i32 x, i32 y, const char* text, u8 font) {
  lcd_draw_text_color(x, y, text, font, LCD_COLOR_TEXT, LCD_COLOR_BLACK);
}

void lcd_draw_text_in_rect(const LcdRect* rect, const char* text, u8 font, u32 flags) {
  i32 x = rect->left, y = rect->top;
  // For a rectangle 100 high and size 1, y is top + (100 - 16) / 2 = top + 42. A text larger than
  // its rectangle starts before its edge, and if that makes a coordinate negative
  // lcd_draw_text_color draws nothing.
  if (flags & LCD_TEXT_CENTRE_V) y = rect->top + ((rect->bottom - rect->top) - lcd_font_height(font)) / 2;
  if (flags & LCD_TEXT_CENTRE_H) x = rect->left + ((rect->right - rect->left) - lcd_text_width(text, font)) / 2;
  lcd_draw_text(x, y, text, font);
}
