// Debug text console: 20 rows of 40 characters drawn with an 8 x 12 font onto
// a one-bit surface of its own. The firmware prints to it only when a widget
// pool cannot be created at start-up; the shell never shows it.
#pragma once

#include "controller/runtime/fw_types.h"

constexpr u32 CON_COLS = 40;
constexpr u32 CON_ROWS = 20;
constexpr u32 CON_FORMAT_BYTES = 10000;
constexpr u32 CON_GLYPH_W = 8;   // pixels
constexpr u32 CON_GLYPH_H = 12;  // pixels, one byte per row, leftmost pixel in the high bit
constexpr u32 CON_GLYPHS = 128;  // character codes 0-127
constexpr u32 CON_SURFACE_W = CON_COLS * CON_GLYPH_W;     // 320 pixels
constexpr u32 CON_SURFACE_H = CON_ROWS * CON_GLYPH_H;     // 240 pixels
constexpr u32 CON_SURFACE_WORDS = CON_SURFACE_W / 32;     // 10 words per pixel row

extern const u8 g_con_font[CON_GLYPHS][CON_GLYPH_H];

extern u8 g_con_text[CON_ROWS][CON_COLS];  // character codes; 0 = empty
extern u32 g_con_row;                      // current row, 0-19
extern u32 g_con_col;                      // current column, 0-40
extern u8 g_con_wrapped;                   // 1 once the text has scrolled past row 19
extern u32 g_con_frozen;                   // 1: printing no longer redraws
extern char g_con_format[CON_FORMAT_BYTES];
// One bit per pixel; each word holds four characters' glyph rows, the
// leftmost character in the most significant byte.
extern u32 g_con_surface[CON_SURFACE_H][CON_SURFACE_WORDS];
extern u32 g_con_port_image;  // copy of a board output register; nothing reads it

// Formats (text longer than the buffer is cut) and writes into the rows: a
// line feed ends the current row, clearing the rest of it, and moves to the
// next one; characters past column 40 are dropped. Then redraws from the
// oldest row unless frozen.
void con_printf(const char* format, ...);
// Draws all rows, from `first_row` on with wrap-around; codes 128 and above
// are drawn blank.
void con_render(u32 first_row);
void con_port_bit8(u32 on);
void con_port_bit15(u32 on);
void con_freeze();
void con_clear();  // text, current row and column, wrapped flag
