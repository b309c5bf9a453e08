// Fonts and text output. Texts are byte strings: single bytes come from the
// compiled-in fonts (font_data.h), two-byte GB2312 characters from the three
// font files of the system partition, loaded whole at start.
//
// A font code is one byte: the low nibble is the size (FONT_SIZE); a non-zero
// high nibble selects the raster-op path, high nibble x 16 being the LCD_ROP
// code (81 = size 1 drawn inverted, 0x21 = size 1 ORed over the screen).
#pragma once

#include "controller/display/lcd.h"
#include "controller/runtime/fw_types.h"

enum FONT_SIZE : u8 {
  FONT_SIZE_8X16 = 1,
  FONT_SIZE_12X24 = 2,
  FONT_SIZE_16X24 = 3,
  FONT_SIZE_16X32 = 4,
  FONT_SIZE_32X48 = 8,
  FONT_SIZE_6X12 = 9,
  FONT_SIZE_7X14 = 10,        // raster-op path only
  FONT_SIZE_BIG_DIGITS = 11,  // 24 x 32, through g_big_digit_map
};

// Advance width and height of each size code; 0 for codes without a font.
extern const i32 g_font_size_width[16];    // pixels
extern const i32 g_font_size_height[16];   // pixels

struct FontRecord {
  u16 height;       // pixels
  u16 width;        // pixels
  const u8* bits;   // glyph data, glyph n at n * ceil(width * height / 8)
  u16 glyphs;       // number of glyphs the data holds
};

// 0 none, 1 6x12, 2 8x16, 3 12x24, 4 16x24, 5 16x32, 6 24x32 big digits,
// 7 32x48, 8 GB 16x16, 9 GB 24x24, 10 GB 32x32.
constexpr i32 FONT_RECORD_COUNT = 11;
extern const FontRecord g_font_records[FONT_RECORD_COUNT];

// Per display language, ten slots of {single-byte, two-byte} entries of
// g_font_records; slots by size code: 9 -> 0, 1 -> 1, 2 -> 2, 3 -> 3, 4 -> 4,
// 11 -> 5, 8 -> 6.
struct FontPair {
  i16 single_font;   // entry of g_font_records
  i16 double_font;   // entry of g_font_records
};
constexpr i32 FONT_LANGUAGES = 8;
constexpr i32 FONT_PAIR_SLOTS = 10;
extern const FontPair g_lang_font_pairs[FONT_LANGUAGES][FONT_PAIR_SLOTS];

// Chosen by the last plain-path text call.
extern const FontRecord* g_font_cur_single;
extern const FontRecord* g_font_cur_double;

// Big-digit glyph of each character code 0..127 (filled by lcd_init).
extern u8 g_big_digit_map[128];

// GB2312 font files: rows 0xA1..0xF7 of 94 cells, glyph (hi - 0xA1) * 94 +
// (lo - 0xA1), no header. A missing or short file leaves blank glyphs.
constexpr i32 FONT_GB_GLYPHS = 87 * 94;                 // 8178
constexpr u32 FONT_GB16_BYTES = FONT_GB_GLYPHS * 32;    // 261,696
constexpr u32 FONT_GB24_BYTES = FONT_GB_GLYPHS * 72;    // 588,816
constexpr u32 FONT_GB32_BYTES = FONT_GB_GLYPHS * 128;   // 1,046,784
extern u8 g_font_gb16[FONT_GB16_BYTES];
extern u8 g_font_gb24[FONT_GB24_BYTES];
extern u8 g_font_gb32[FONT_GB32_BYTES];

// The display language (g_lang_index, texts.h) decides how text is drawn:
// index 3 (".SPN") draws every byte from the 8 x 16 font's 256 glyphs.

// Loading: true when the file was read (a missing file leaves its glyphs blank).
bool font_load_all();   // all three; always true
bool font_load_gb16();
bool font_load_gb24();
bool font_load_gb32();
bool font_save_gb16();
bool font_save_gb24();
bool font_save_gb32();

// Text calls. A text ends at its first zero byte (also right after a lead byte).
constexpr u32 LCD_TEXT_CENTRE_H = 1;   // flags of lcd_draw_text_in_rect
constexpr u32 LCD_TEXT_CENTRE_V = 2;

void lcd_select_fonts(u8 size);
i32 lcd_font_height(u8 font);
// The size's width for a byte below 128, its height for a byte from 128 up.
i32 lcd_font_width(u8 byte, u8 font);
i32 lcd_text_width(const char* text, u8 font);
void lcd_draw_text(i32 x, i32 y, const char* text, u8 font);   // colour 252 on 0
void lcd_draw_text_color(i32 x, i32 y, const char* text, u8 font, u8 fg, u8 bg);
void lcd_draw_text_in_rect(const LcdRect* rect, const char* text, u8 font, u32 flags);
// A value a page redraws every loop: drawn as lcd_draw_text_color, except
// that the same text at the same place, font and colours is not drawn again
// while the screen still shows the pixels its last draw left there. Texts of
// plain fonts (no raster-op nibble) and single-byte characters are kept;
// others are always drawn. Only the display task draws on the screen, so
// nothing changes the place between the draw and the copy of its pixels.
void lcd_draw_value_text(i32 x, i32 y, const char* text, u8 font, u8 fg, u8 bg);

// Glyphs.
struct LcdGlyphSize {
  i32 width;    // pixels
  i32 height;   // pixels
};
// The glyph the raster-op path draws for a character; *bits is null when
// there is none.
void lcd_glyph_lookup(const u8** bits, LcdGlyphSize* size, u16 ch, u8 font);
void lcd_draw_glyph(i32 x, i32 y, u16 ch, u8 colour, u8 font);
void lcd_draw_glyph_color(i32 x, i32 y, u16 ch, u8 font, u8 fg, u8 bg);
void lcd_draw_single_glyph(i32 x, i32 y, u8 byte, u8 fg, u8 bg);
void lcd_draw_double_glyph(i32 x, i32 y, u16 ch, u8 fg, u8 bg);

// The GB2312 glyph number of a character, or -1 outside the font files
// (lead byte 0xA1..0xF7, trail byte 0xA1..0xFE).
i32 font_gb_glyph_index(u16 ch);
