// Drawing helpers shared by the screen pages: the page title, binary digits,
// right-aligned numbers and number fields, the fixed prompt, the on/off
// marks, the logo, the bottom row's S and T fields, and the pages' printf
// into a fixed buffer.
#pragma once

#include "controller/runtime/fw_types.h"

constexpr u8 MMI_ROW_BACKGROUND = 7;   // colour of the title and bottom rows
constexpr u8 MMI_DIM_TEXT = 192;
constexpr u8 MMI_XOR_MARK = 18;
constexpr u32 MMI_SPINDLE_SHOWN_MAX = 9999;   // rpm the S field can show
constexpr u32 MMI_TOOL_SHOWN_MAX = 32;        // larger turret or offset numbers show as 0
constexpr u32 MMI_TITLE_MAX = 41;             // characters mmi_draw_title takes
constexpr u32 MMI_TITLE_CELLS = 48;           // cells from x 1 to the program name at x 390
constexpr u32 MMI_TOGGLE_ROWS = 4;            // rows of mmi_toggle_mark, y 36, 52, 68, 84

// snprintf into out (size bytes, always terminated when size > 0); returns
// what snprintf returns. Formatting is a host call, made here for the pages
// and every other floor above the ground floor.
int mmi_format(char* out, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// The page title at (1, 0) in colour 252 on the row background; nothing for
// an empty text or one longer than 41 characters.
void mmi_draw_title(const char* text);
// How every page draws its title: through mmi_draw_title while it takes the
// text, otherwise its first 48 characters, the cells before the program
// name, so that a long title from a language file is cut, never left out.
void mmi_draw_page_title(const char* text);

// nbits binary digits of value, bit nbits - 1 first, 8 pixels apart (font 1).
void mmi_draw_binary(i32 x, i32 y, u32 value, u32 nbits);
// value right-aligned in a field of `field` cells ending at x + 8 field,
// padded with '0' to `digits` characters; nothing unless 1 <= digits <= 8 and
// digits <= field. Colour 252 on 0, the dim one 192 on 0.
void mmi_draw_number_right(i32 x, i32 y, i32 value, i32 digits, i32 field);
void mmi_draw_number_right_dim(i32 x, i32 y, i32 value, i32 digits, i32 field);
// A number field: (x, y)-(x + 79, y + 15) cleared and value right-aligned to
// end at x + 64, padded with '0' to `digits` characters; nothing at all
// unless 1 <= digits <= 8. Colour 252 on 0.
void mmi_draw_number_field(i32 x, i32 y, i32 value, i32 digits);
// ViewLang section 8 entry 3 at (x, y) on a cleared 96 x 16 area.
void mmi_draw_fixed_prompt(i32 x, i32 y);
// Flips the on/off toggle of row 0-3 (y 36 + 16 row; each starts off) and
// moves its "*": to x 200 when it turns on, to x 152 when it turns off, the
// other place cleared. Other rows do nothing.
void mmi_toggle_mark(u32 row);
// Clears the screen and draws "LOGO    BMP" of the system partition at (5, 2).
void mmi_draw_logo();
// Bottom row: "S" and its value, "T" and the turret and offset numbers.
void mmi_draw_st_fields();
void mmi_draw_s_field();
// Turret position and offset number; either above 32 is set to 0 first.
void mmi_draw_t_field();
// The emergency-stop text of the bottom row at (96, 218).
void mmi_draw_state_text(const char* text);
