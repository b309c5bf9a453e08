// The parameter pages (bit parameters 11, data parameters 12, pitch error
// compensation 13): their state, the parameter numbering they share and the
// helpers of their bottom rows.
#pragma once

#include "controller/runtime/fw_types.h"

constexpr u32 BITPAR_ROWS = 30;
constexpr u32 DATAPAR_ROWS = 140;
constexpr u32 PITCH_ROWS = 256;
constexpr u32 PARAM_NUMBERS = 1000;

// ---- bit parameter page
extern u16 g_bitpar_numbers[BITPAR_ROWS + 1];   // by row 1-30
extern u8 g_param_row_map[PARAM_NUMBERS];       // parameter number -> bit page row
extern i32 g_bitpar_row;                        // 1-30 (byte + 1)
extern i32 g_bitpar_screen;                     // 1 rows 1-24, 2 rows 25-30
extern i32 g_bitpar_bit;            // bit cursor 0-7 (7 = leftmost digit)
extern u8 g_bitpar_bit_mode;        // 0 byte mode, 1 bit mode
extern u8 g_bitpar_bit_mode_prev;   // the mode after the last toggle
extern u8 g_bitpar_bit_copy;        // g_bitpar_bit as taken at the start of the last key
extern u32 g_param_entry_error;     // 1 after a refused value on the bit or data page

// ---- data parameter page
extern i32 g_datapar_row;      // 1-140 (entry + 1)
extern i32 g_datapar_screen;   // 1-6
extern i32 g_datapar_marker;   // cursor the row marker was drawn under last

// ---- pitch error compensation page
extern i32 g_pitch_row;      // 1-256 (entry + 1)
extern i32 g_pitch_screen;   // 1-16
extern i32 g_pitch_axis;     // 0 X, 1 Z, 2 Y, 3 none

// Moves the item cursor of the bit parameter page from old_item to new_item.
void mmi_draw_list_cursor(i32 old_item, i32 new_item);

void pg_bitpar_refresh();
int pg_bitpar_key(u32 key);
void pg_datapar_refresh();
int pg_datapar_key(u32 key);
int pg_pitch_key(u32 key);

// Opens the bit page on a row (screen by the row), or the data page on a
// cursor (screen by the cursor): the run-on and searches between the two.
void pg_bitpar_open_row(i32 row);
void pg_datapar_open_row(i32 row);

// Shared by the three pages.
// The error area of the bottom row cleared and the mark reset, when marked.
void pg_param_clear_error();
// A refused value: input error 5 and the error mark.
void pg_param_set_error();
// The output key: F197.1 in MDI mode; in edit mode the export of `name`
// with `kind` while the PARAM selector is `selector`.
void pg_param_output_key(i32 selector, const char* name, u32 kind);
