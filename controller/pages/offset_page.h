// Tool offset page (page 8): the 33 offset rows with their wear rows, five to
// a screen, beside the relative and absolute positions. Values are set by
// measure input, added, taken over from the relative position, and each
// geometry row can be locked (bit 31 of its T word).
#pragma once

#include "controller/runtime/fw_types.h"

constexpr i32 OFS_ROWS = 33;             // offset numbers 00-32
constexpr i32 OFS_ROWS_PER_SCREEN = 5;
constexpr i32 OFS_SCREENS = 7;
constexpr i32 OFS_VALUE_LIMIT = 99999990;  // largest stored magnitude, internal units
constexpr i16 OFS_MSG_RANGE = 5;         // g_input_error: value out of range

// Columns (g_ofs_page_column).
enum : i32 { OFS_COL_X = 0, OFS_COL_Z = 1, OFS_COL_Y = 2, OFS_COL_R = 3, OFS_COL_T = 4, OFS_COL_NONE = 5 };

// Entry operations (g_ofs_page_op), with the key and line that select them.
enum OfsEntryOp : i32 {
  OFS_OP_NONE = 0,
  OFS_OP_MEASURE_X = 1,   // X, geometry
  OFS_OP_MEASURE_Z = 2,   // Z, geometry
  OFS_OP_MEASURE_Y = 3,   // H, geometry, three axes
  OFS_OP_ADD_X = 4,       // U, geometry
  OFS_OP_ADD_Z = 5,       // W, geometry
  OFS_OP_ADD_Y = 6,       // R as V, geometry, three axes
  OFS_OP_WEAR_X = 7,      // U, wear
  OFS_OP_WEAR_Z = 8,      // W, wear
  OFS_OP_WEAR_Y = 9,      // R as V, wear, three axes
  OFS_OP_SET_R = 10,      // R, geometry
  OFS_OP_WEAR_R = 11,     // R, wear
};

extern i32 g_ofs_page_row;         // cursor row, the offset number 0-32
extern i32 g_ofs_page_screen;      // screen 1-7, rows (screen - 1) * 5 on
extern i8 g_ofs_page_line;         // 0 geometry line, 1 wear line
extern i32 g_ofs_page_column;      // OFS_COL_*
extern i32 g_ofs_page_op;          // OfsEntryOp
extern i8 g_ofs_page_first_draw;   // the next mark placement lands on the geometry line

void pg_offset_refresh();
int pg_offset_key(u32 key);
// Goes to the row of the typed number (below 1 row 0, above 32 row 32) and
// ends the search.
void pg_offset_goto_number();
// Ends an entry: column label cleared, bottom label redrawn, no column, no
// operation, the input emptied.
void pg_offset_end_entry();
// Redraws the cursor row after a store.
void pg_offset_redraw_row();
