// Program store: the current program and the level gates of its programs.
#pragma once

#include "controller/runtime/fw_types.h"

extern char g_cur_prog_name[12];  // "O" and four digits; the text of NC alarms
extern u32 g_cur_seq_no;          // sequence number of the editor's cursor line
extern u32 g_prg_loaded;          // 1 while the current program is open in the edit buffer
extern u32 g_prg_stale;           // 1 when the open program must be saved or opened again

// Every display loop, before the keys: opens the current program in the
// editor when it is not open.
void prg_open_current();
// Display start: chooses the current program ("O----" when there is none).
void prg_select_current();
extern char g_prg_file_name[12];  // stored name of the open program

// Saves the open program when it was modified (alarm 304 when it cannot be written).
void prg_save_current();

// True while g_op_level or g_op_level_switch is below n; the editing keys ask with 5.
bool prg_level_below(i32 n);
// True while programs O9000-O9999 may be opened, edited, renamed or deleted (level below 3).
bool prg_may_touch_o9000();
