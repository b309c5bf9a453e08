// The pages of the DIAG group: the diagnosis page (17), the PLC state page
// (18) and the PLC data page (19), and what they share.
#pragma once

#include "controller/runtime/fw_types.h"

// ---- diagnosis page
constexpr u32 DIAG_BYTES = 110;
constexpr u32 DIAG_LAST_BYTE = 102;    // 000-102 are composed bytes
constexpr u32 DIAG_LAST_NUMBER = 106;  // 103-106 are counters
constexpr u32 DIAG_SCREENS = 5;

extern u8 g_diag_bytes[DIAG_BYTES];
extern u8 g_diag_seen[DIAG_BYTES];
extern u32 g_diag_screen;   // 1-5
extern u32 g_diag_cursor;   // diagnosis number + 1, 1-107
extern u32 g_diag_bit;      // 0-7

// Composes the diagnosis bytes of one screen (1: 000-023 ... 5: 096-102);
// other screen numbers do nothing.
void pg_diag_collect(u32 screen);
// Display start: all bytes cleared, screens 1-7 composed, cursor bit 7.
void pg_diag_init();
void pg_diag_refresh();
int pg_diag_key(u32 key);

// ---- PLC state page
constexpr u32 PLCST_AREAS = 7;
constexpr u32 PLCST_SEEN_BYTES = 1627;

extern i16 g_plcst_area;     // 0 X, 1 Y, 2 F, 3 G, 4 A, 5 K, 6 R
extern u32 g_plcst_screen;   // 1-based within the area
extern u32 g_plcst_cursor;   // byte within the area
extern u32 g_plcst_bit;      // 0-7
extern u8 g_plcst_seen[PLCST_SEEN_BYTES];

void pg_plcstate_refresh();
int pg_plcstate_key(u32 key);
// Hands the ladder file "PLC.ldx" to the export hook (write switch on, level
// below 3, file present); alarm 309 at level 3 or more, input error 10 when
// the file is missing.
void pg_plcstate_export_ladder();

// ---- PLC data page
constexpr u32 PLCDT_TABLES = 5;   // 0 T, 1 C, 2 DT, 3 DC, 4 D

extern i16 g_plcdt_table;
extern u32 g_plcdt_screen;   // 1-based
extern u32 g_plcdt_cursor;   // item within the table

void pg_plcdata_refresh();
int pg_plcdata_key(u32 key);
// Stores a typed value into the cursor item of DT, DC or D: read as a 64-bit
// number, D limited to 255, everything to +-2147483647. A text that is not a
// number sets input error 3 and stores nothing.
void pg_plcdata_store_text(const char* text);

// ---- shared drawing
// The symbol band (1, 164)-(479, 197) cleared; at (1, 164) the first eight
// names of `symbols` (split at blanks, commas, CR and LF), each followed by a
// blank, the name of `bit` in colour 18 (the whole line when the eighth name
// is empty); at (1, comment_y) the comment in colour 18.
void pg_plc_draw_symbol_lines(const char* symbols, const char* comment, u32 bit, i32 comment_y);
// The digit of `bit` of value drawn again in colour 18 at the row of a byte
// whose digits start at x.
void pg_plc_draw_bit_cursor(i32 x, i32 y, u8 value, u32 bit);
// The row marker under a row: x to x + 7 at y + 16.
void pg_plc_draw_row_marker(i32 x, i32 y, u8 colour);
