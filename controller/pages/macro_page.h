// Macro variable page (page 9): the common variables #100-#199 and the
// retained #500-#999 as 600 positions, 24 to a screen in three columns of
// eight, each value shown in at most ten characters.
#pragma once

#include "controller/runtime/fw_types.h"

constexpr i32 MAC_PAGE_POSITIONS = 600;
constexpr i32 MAC_PAGE_PER_SCREEN = 24;
constexpr i32 MAC_PAGE_SCREENS = 25;
constexpr u32 MAC_VALUE_TEXT_BYTES = 32;   // room for pg_macro_format_value's text

extern i32 g_macro_row;      // cursor position 1-600: 1-100 #100-#199, 101-600 #500-#999
extern i32 g_macro_screen;   // screen 1-25
extern i32 g_macro_marker;   // position of the row marker drawn last

// The display text of a value: a blank (or '-') and the integer part, then
// '.' and as many fraction digits as fit ten characters; "********" when the
// integer part alone would not fit nine.
void pg_macro_format_value(f64 value, char* out);
// The variable number of a position.
i32 pg_macro_variable_of(i32 position);

void pg_macro_refresh();
int pg_macro_key(u32 key);
