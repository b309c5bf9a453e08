// Words that several floors of the firmware share, kept here at the bottom so
// that motion, compensation, the display framework and the program store read
// them without reaching up: the operating mode and the run state, the units,
// the current program and the NC alarms raised with it, the write and
// numbering switches, the editor's cursor with its line map, and the MDI
// block. The floors above keep the behaviour: the supervisor, the run task,
// the executor, the editor and the pages decide these words' values.
#pragma once

#include "controller/runtime/fw_types.h"

// ---------------------------------------------------------------- mode and run state
// Operating modes (values of g_op_mode); 6 and 7 have no task.
enum : u8 {
  MODE_MDI = 0,
  MODE_AUTO = 1,
  MODE_DNC = 2,
  MODE_EDIT = 3,
  MODE_HANDWHEEL = 4,
  MODE_JOG = 5,
  MODE_REF_RETURN = 8,
  MODE_PROG_ZERO = 9,
};

// The supervisor's.
extern u8 g_op_mode;                 // current operating mode, MODE_* (kept in nvram.bin)
extern u8 g_mode_request_changed;    // 1 when the G43 mode code changed; the display consumes it
extern u32 g_dry_run;                // dry run (G46.7)
extern u32 g_machine_lock;           // machine lock (G44.1)
extern u32 g_nc_reset;               // 1 while the NC is reset (cause present, or just gone)
extern u32 g_feed_hold;              // execution paused; the generators brake and keep the rest

// The run task's (a run is one automatic or MDI operation from cycle start to its end).
extern u32 g_auto_running;       // a program runs in automatic mode
extern u32 g_mdi_running;        // an MDI block runs
extern u32 g_single_block_stop;  // the run is stopped at a block (hold state of the run task)

// The executor's.
extern i32 g_dwell_ticks_left;   // ticks left of the running G04
// Status text code while running (ViewLang bottom-row entry): 1 positioning, 5 dwell,
// 7 T output, 8 single-block stop, 9 waiting for a start after S, 11 M, 12 S, 13 T
// function, 16 skip, 17 measuring, 0 none.
extern u8 g_mot_status_text;
extern u32 g_block_done;       // the current block is finished

// Priorities of the tasks the supervisor creates; the record ring resumes the
// executor by its priority.
enum : u8 {
  SUP_PRIO_HANDWHEEL = 29,
  SUP_PRIO_JOG = 30,
  SUP_PRIO_EXEC = 31,
  SUP_PRIO_PAX = 32,
  SUP_PRIO_REF_RETURN = 33,
  SUP_PRIO_PROG_ZERO = 34,
  SUP_PRIO_RUN = 35,
};

// Remembers the first alarm that stopped the run (g_alm_present, g_alm_last_number).
void nc_latch_stop_alarm(u16 number, u32 info = 0);

// ---------------------------------------------------------------- units
extern u32 g_unit_scale;   // internal length units per input unit: 10000 mm, 100000 inch
// A feed per minute in internal units per 4 ms tick.
f64 nc_feed_to_tick_units(f64 v);
// A length in 0.001 units in internal units.
f64 nc_len_to_internal(f64 v);

// ---------------------------------------------------------------- the current program
constexpr u32 PRG_NAME_BYTES = 12;          // a name or flash name with its terminator
extern char g_cur_prog_name[PRG_NAME_BYTES];  // "O" and four digits, or "O----"; the text of NC alarms

// An NC alarm with the current program as its text: alm_raise with
// g_cur_prog_name.
bool alm_raise_prog(u32 number, u32 info, u32 level, u32 held, u32 clear_mode);

// ---------------------------------------------------------------- switches
// The write switches of the setting page: the switch page, the level rules
// and the display's emergency stop and write-enable checks set them.
extern u32 g_param_write_switch;  // 1 = parameter writes from the pages allowed
extern u32 g_prog_write_switch;   // 1 = program saving and editing allowed
extern u32 g_auto_seq_switch;     // 1 = the editor numbers new blocks itself
extern u32 g_auto_seq_kept;       // kept copy of g_auto_seq_switch (nvram.bin)
// Set by the RESET+CAN chord: switching the parameter write switch on then
// raises no alarm 301.
extern i16 g_alarm301_silenced;

// ---------------------------------------------------------------- the editor's cursor
// The edit buffer's size and its line-to-block map (see editor.h), and the
// cursor words the display and the NC tasks share with the editor.
constexpr u32 EDT_BUFFER_LINES = 69993;   // display lines of the edit buffer
constexpr i32 EDT_LAST_LINE_MAX = static_cast<i32>(EDT_BUFFER_LINES) - 1;

extern u32 g_edt_line_block[EDT_BUFFER_LINES];  // block index of each line, 0 header and unused
extern i32 g_edt_last_line;     // last used line

extern u32 g_edt_cursor_line;  // cursor line of the edit buffer, from 1
extern u32 g_edt_anchor_line;  // cursor line at the last drawing of the editor window, from 1
extern u32 g_edt_cursor_row;   // screen row of the cursor in the editor window
extern u32 g_edt_cursor_col;   // column 0-39 within the cursor line
extern u32 g_edt_disp_col;     // display column, kept equal to g_edt_cursor_col
// 1 once another program was opened or started (or none is left), the
// program changed during a run or the cursor moved in edit mode; the run task
// then ends a held run and takes its start again from the cursor line. Every
// run's start clears it: what came before belongs to no run.
extern u8 g_edt_program_changed;

// The first edit-buffer line whose block number is block; the last line when none.
u16 edt_line_of_block(u16 block);
// The cursor to line 1, column 0, on the window's first row.
void edt_cursor_home();
// The run puts the cursor on the line it executes. The anchor goes with it,
// so that in EDIT only the operator's own moves count as a cursor move.
void edt_cursor_follow_run(u32 line);
// The cursor stands elsewhere than at the editor window's last drawing.
bool edt_cursor_moved();

// ---------------------------------------------------------------- the MDI block
// The MDI page composes the block from the G codes and words typed; the run
// task decodes the text as line 0 at cycle start and clears it.
constexpr u32 MDI_MODAL_G_SLOTS = 8;
constexpr u8 MDI_MODAL_G_NONE = 255;
constexpr u32 MDI_BLOCK_TEXT_BYTES = 300;
extern u8 g_mdi_modal_g[MDI_MODAL_G_SLOTS];   // modal G codes typed, MDI_MODAL_G_NONE = none
// The MDI block text (at most 299 characters and a NUL).
extern char g_mdi_block_text[MDI_BLOCK_TEXT_BYTES];
// 1 asks the MDI page to empty its values on its next refresh.
extern u32 g_mdi_clear_request;

// Every modal G code typed back to none (a reset, a block the run took, the display start).
void mdi_clear_modal_g();
// Asks the MDI page to empty its values (g_mdi_clear_request := 1).
void mdi_request_clear();
