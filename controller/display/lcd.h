// The controller's screen: a 480 x 234 frame buffer of colour indices and the
// primitives that draw into it. Nothing here reports an error: what falls
// outside the screen is dropped, per pixel or per shape as each call says.
#pragma once

#include "controller/runtime/fw_types.h"

constexpr i32 LCD_WIDTH = 480;
constexpr i32 LCD_HEIGHT = 234;
constexpr i32 LCD_ROW_WORDS = LCD_WIDTH / 4;                 // 120 words per row
constexpr i32 LCD_WORDS = LCD_ROW_WORDS * LCD_HEIGHT;        // 28080

// Pixel (x, y) is byte 480 * y + x; each byte is a colour index shown through
// the RGB 3-3-2 palette (lcd_palette.h). Word wx of row y holds pixels 4 * wx
// to 4 * wx + 3, the leftmost in the least significant byte.
// The declaration carries the definition's alignment: without it a compiler
// may take the ABI's 16 bytes for a large array and load it with aligned
// vector moves.
alignas(4) extern u8 g_lcd_screen[LCD_WIDTH * LCD_HEIGHT];
extern u8* const g_lcd_screen_ptr;

// Colour indices the primitives use as defaults.
constexpr u8 LCD_COLOR_BLACK = 0;
constexpr u8 LCD_COLOR_TEXT = 252;    // yellow
constexpr u8 LCD_COLOR_WHITE = 255;

// Raster operations between the source colour c and the destination byte d.
// Multiples of 16 because text calls carry them in a font code's high nibble.
enum LCD_ROP : u32 {
  LCD_ROP_SET = 0,             // c
  LCD_ROP_AND = 16,            // d AND c
  LCD_ROP_OR = 32,             // d OR c
  LCD_ROP_INVERT = 48,         // NOT d
  LCD_ROP_XOR = 64,            // d XOR c
  LCD_ROP_SET_INVERTED = 80,   // NOT c
};
// Line mode word: low byte the LCD_ROP code; this bit centres the thickness
// on the line instead of growing it right or down.
constexpr u32 LCD_LINE_CENTRED = 0x1000;

bool lcd_rop_valid(u32 rop);
// One pixel value through a raster operation (rop must be valid).
u8 lcd_rop_apply(u32 rop, u8 dst, u8 src);
// The same on four pixels at once.
u32 lcd_rop_apply_word(u32 rop, u32 dst, u32 src);

// Inclusive bounds: left 10 to right 12 contains three columns.
struct LcdRect {
  i32 left;     // pixels
  i32 top;      // pixels
  i32 right;    // pixels, inclusive
  i32 bottom;   // pixels, inclusive
};
struct LcdPoint {
  i32 x;   // pixels
  i32 y;   // pixels
};

void lcd_rect_set(LcdRect* rect, i32 left, i32 top, i32 right, i32 bottom);
void lcd_rect_init(LcdRect* rect, i32 left, i32 top, i32 right, i32 bottom);
void lcd_rect_copy(LcdRect* dst, const LcdRect* src);
void lcd_rect_inflate(LcdRect* rect, i32 dx, i32 dy);
void lcd_rect_offset(LcdRect* rect, i32 dx, i32 dy);
bool lcd_rect_contains(const LcdRect* rect, i32 x, i32 y);
bool lcd_rect_contains_point(const LcdRect* rect, LcdPoint point);
i32 lcd_rect_width(const LcdRect* rect);    // right - left
i32 lcd_rect_height(const LcdRect* rect);   // bottom - top

// Pixels: nothing outside 0 <= x < 480, 0 <= y < 234.
void lcd_put_pixel(i32 x, i32 y, u8 c);
void lcd_and_pixel(i32 x, i32 y, u8 c);
void lcd_or_pixel(i32 x, i32 y, u8 c);
void lcd_invert_pixel(i32 x, i32 y, u8 c);
void lcd_xor_pixel(i32 x, i32 y, u8 c);
void lcd_put_pixel_inverted(i32 x, i32 y, u8 c);

// Words of four pixels: nothing outside 0 <= wx < 120, 0 <= y < 234.
void lcd_put_word(i32 wx, i32 y, u32 value);
void lcd_and_word(i32 wx, i32 y, u32 value);
void lcd_or_word(i32 wx, i32 y, u32 value);
void lcd_xor_word(i32 wx, i32 y, u32 value);
void lcd_invert_word(i32 wx, i32 y, u32 value);
void lcd_put_word_inverted(i32 wx, i32 y, u32 value);

// Shapes. mode = LCD_ROP code | optional LCD_LINE_CENTRED; an unknown code
// draws nothing. Frames and fills draw through lcd_draw_line.
void lcd_draw_line(i32 x1, i32 y1, i32 x2, i32 y2, u8 colour, i32 width, u32 mode);
void lcd_draw_frame(i32 x1, i32 y1, i32 x2, i32 y2, u8 colour, i32 width, u32 mode);
void lcd_frame_lcdrect(const LcdRect* rect, u8 colour, i32 width, u32 mode);
// Needs x1 < x2 and y1 < y2: a rectangle one pixel high or wide draws nothing.
void lcd_fill_rect(i32 x1, i32 y1, i32 x2, i32 y2, u8 colour, u32 mode);
void lcd_fill_lcdrect(const LcdRect* rect, u8 colour, u32 mode);
void lcd_fill_screen(u8 colour);
void lcd_clear_screen();

// Circles and rings of `width` concentric circles; drawn only when the whole
// circle lies on the screen. LCD_ROP_SET_INVERTED draws nothing.
void lcd_draw_circle(i32 cx, i32 cy, i32 r, i32 width, u32 rop, u8 colour);
void lcd_draw_circle_white(i32 cx, i32 cy, i32 r, i32 width, u32 rop);

// One-bit bitmap: a continuous bit string, pixel (col, row) is bit row * w + col
// from the most significant bit of the first byte. Drawn only when
// x + w < 480 and y + h < 234.
void lcd_blit_bitmap(const u8* bits, i32 x, i32 y, i32 w, i32 h, u32 rop, u8 fg, u8 bg);
void lcd_draw_bitmap(const u8* bits, i32 x, i32 y, i32 w, i32 h, u32 rop);

// Cells (glyphs, bitmaps) drawn with LCD_ROP_SET skip the rows that already
// show their pixels, and pages keep the texts of values that did not change.
// With redraw-all on, every cell is written pixel by pixel and every value
// formatted afresh: the same picture, the reference for tests.
void lcd_set_redraw_all(bool on);
bool lcd_redraw_all();

// BMP files of the system partition (11-character flash names such as
// "LOGO    BMP"). Pixel values are drawn as colour indices; the palette is
// read and not used. A file that cannot be drawn leaves the screen unchanged.
void lcd_bmp_size(const char* name, i32* width, i32* height);
void lcd_draw_bmp_file(const char* name, i32 x, i32 y);
