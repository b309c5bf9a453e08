// Program editor: the cursor words the display and the NC tasks share, the
// line-to-block map, the save the display asks for when the program page
// is left, and the channel through which a run hands a program switch to the
// editor.
#pragma once

#include "controller/runtime/fw_types.h"

constexpr u32 EDT_BUFFER_LINES = 69993;   // display lines of the edit buffer

extern u32 g_edt_cursor_line;  // cursor line of the edit buffer, from 1
extern u32 g_edt_anchor_line;  // cursor line at the last drawing of the editor window, from 1
extern u32 g_edt_cursor_row;   // screen row of the cursor in the editor window
extern u32 g_edt_cursor_col;   // column 0-39 within the cursor line
extern u32 g_edt_disp_col;     // display column, kept equal to g_edt_cursor_col
extern u32 g_edt_state;        // input mode 0, 1 or 2
// 1 once the program was opened, changed during a run or the cursor moved in
// edit mode; the run task then takes its start again from the cursor line.
extern u8 g_edt_program_changed;
extern u32 g_edt_line_block[EDT_BUFFER_LINES];  // block index of each line, 0 none

// 1 when there was nothing to save or the save succeeded, 0 when the program
// file could not be written.
u32 edt_save_if_modified();
extern char g_edt_reload_name[12]; // program the editor shall open
extern u8 g_edt_reload_request;    // 1 asks the editor to open g_edt_reload_name

// Reads the leading N number (1-9999) of an edit-buffer line into g_cur_seq_no.
void edt_read_seq_no(u32 line);
// The first edit-buffer line whose block number is block.
u16 edt_line_of_block(u16 block);
