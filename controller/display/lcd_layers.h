// Off-screen layers: drawing surfaces laid out like the screen (480 pixels
// wide, one colour index per byte, row-major) that are drawn like it and then
// combined with it in one pass. The graphic page plots the tool path into
// layers 0 and 1 and composes one of them over its axes.
//
// Every call does nothing for a layer number of 4 or more, and pixel and word
// calls nothing outside the layer.
#pragma once

#include "controller/display/lcd.h"
#include "controller/runtime/fw_types.h"

constexpr u32 LCD_LAYER_COUNT = 4;
constexpr u32 LCD_LAYER_BYTES = LCD_WIDTH * LCD_HEIGHT;    // layers 0 to 2
constexpr u32 LCD_LAYER3_BYTES = 1669080;                  // layer 3's storage
// Layer 3 keeps the screen's byte layout, so its storage holds 3477 whole rows.
constexpr i32 LCD_LAYER3_HEIGHT = LCD_LAYER3_BYTES / LCD_WIDTH;

extern u8* g_lcd_layers[LCD_LAYER_COUNT];

// Display set-up, once before the kernel starts: the layer pointers, layers 0
// to 2 cleared, the big-digit character map filled.
void lcd_init();

i32 lcd_layer_height(u32 layer);   // rows; 0 for a bad layer
bool lcd_layer_in_bounds(i32 x, i32 y, u32 layer);

void lcd_layer_clear(u32 layer);
void lcd_layer_fill(u32 layer, u8 colour);   // layers 0 to 2 only

void lcd_layer_put_pixel(i32 x, i32 y, u8 colour, u32 layer);
void lcd_layer_and_pixel(i32 x, i32 y, u8 colour, u32 layer);
void lcd_layer_or_pixel(i32 x, i32 y, u8 colour, u32 layer);
void lcd_layer_invert_pixel(i32 x, i32 y, u8 colour, u32 layer);
void lcd_layer_xor_pixel(i32 x, i32 y, u8 colour, u32 layer);
void lcd_layer_put_pixel_inverted(i32 x, i32 y, u8 colour, u32 layer);

void lcd_layer_put_word(i32 wx, i32 y, u32 value, u32 layer);
void lcd_layer_and_word(i32 wx, i32 y, u32 value, u32 layer);
void lcd_layer_or_word(i32 wx, i32 y, u32 value, u32 layer);
void lcd_layer_invert_word(i32 wx, i32 y, u32 value, u32 layer);
void lcd_layer_xor_word(i32 wx, i32 y, u32 value, u32 layer);
void lcd_layer_put_word_inverted(i32 wx, i32 y, u32 value, u32 layer);

// rop is a whole LCD_ROP code (no centring); any other value draws nothing.
void lcd_layer_draw_line(i32 x1, i32 y1, i32 x2, i32 y2, u8 colour, i32 width, u32 rop, u32 layer);
void lcd_layer_draw_frame(i32 x1, i32 y1, i32 x2, i32 y2, u8 colour, i32 width, u32 rop, u32 layer);
// Unlike lcd_fill_rect, a rectangle one pixel high or wide is filled.
void lcd_layer_fill_rect(i32 x1, i32 y1, i32 x2, i32 y2, u8 colour, u32 rop, u32 layer);

// Texts: every size has fixed fonts here (no language table, no narrow
// Cyrillic spacing).
void lcd_layer_draw_text_color(i32 x, i32 y, const char* text, u8 font, u32 layer, u8 fg, u8 bg);
void lcd_layer_draw_text(i32 x, i32 y, const char* text, u8 font, u32 layer);   // 255 on 0
void lcd_layer_draw_text_in_rect(const LcdRect* rect, const char* text, u8 font, u32 flags,
                                 u32 layer, u8 fg, u8 bg);
void lcd_layer_draw_glyph(i32 x, i32 y, u16 ch, u8 font, u32 layer, u8 fg, u8 bg);

// Glyph blits of the plain layer text path: a whole cell or nothing.
void lcd_layer_glyph_8x16(i32 x, i32 y, u16 ch, u32 layer, u8 fg, u8 bg);
void lcd_layer_glyph_12x24(i32 x, i32 y, u16 ch, u32 layer, u8 fg, u8 bg);
void lcd_layer_glyph_16x24(i32 x, i32 y, u16 ch, u32 layer, u8 fg, u8 bg);
void lcd_layer_glyph_16x32(i32 x, i32 y, u16 ch, u32 layer, u8 fg, u8 bg);
void lcd_layer_glyph_32x48(i32 x, i32 y, u16 ch, u32 layer, u8 fg, u8 bg);
void lcd_layer_glyph_6x12(i32 x, i32 y, u16 ch, u32 layer, u8 fg, u8 bg);
void lcd_layer_glyph_7x14(i32 x, i32 y, u16 ch, u32 layer, u8 fg, u8 bg);
void lcd_layer_glyph_big_digit(i32 x, i32 y, u16 ch, u32 layer, u8 fg, u8 bg);
void lcd_layer_glyph_gb16(i32 x, i32 y, u16 ch, u32 layer, u8 fg, u8 bg);
void lcd_layer_glyph_gb24(i32 x, i32 y, u16 ch, u32 layer, u8 fg, u8 bg);
void lcd_layer_glyph_gb32(i32 x, i32 y, u16 ch, u32 layer, u8 fg, u8 bg);

// Combining a layer with the screen, word by word. The whole-screen forms use
// the layer's first 234 rows; the flipped one takes them bottom-up.
void lcd_layer_compose(u32 rop, u32 layer);
void lcd_layer_compose_flipped(u32 rop, u32 layer);
// A rectangle of the layer onto the screen; sx and dx must be multiples of 4,
// w / 4 words per row.
void lcd_layer_blit_rect(i32 sx, i32 sy, i32 w, i32 h, i32 dx, i32 dy, u32 rop, u32 layer);
