// Program run task: the producer side of NC execution. It takes cycle start
// and feed hold, loads the current program into the line buffer, decodes one
// line per round into records, ends and restarts runs, and switches between
// a main program and its subprograms. Here are its flags, the program line
// buffer, the subprogram state and the functions others call.
#pragma once

#include "controller/runtime/fw_types.h"
#include "controller/runtime/shared_words.h"

constexpr u32 NC_CALL_LEVELS = 5;  // main program and four subprogram levels

// Program line buffer: one row per file line, the text ending in CR LF and a
// NUL; an empty row ends the program. A row holds a block of at most 255
// characters (the editor's longest) with its CR LF and NUL.
constexpr u32 NC_PROG_LINES = 9999;
constexpr u32 NC_PROG_LINE_BYTES = 258;
constexpr u32 NC_PROG_LINE_TEXT = 255;

extern char g_prog_lines[NC_PROG_LINES][NC_PROG_LINE_BYTES];
extern u16 g_prog_line_count;    // lines read by the last load

// Run flags (a run is one automatic or MDI operation from cycle start to its end).
extern u32 g_cycle_started;      // a cycle start is being executed
extern u32 g_prog_loaded;        // the current program is loaded for a run
extern u32 g_prog_finished;      // the run has ended (M02, M30, M99 in the main program, MDI done, reset)
extern u32 g_prog_end_queued;    // nothing more to decode (M30 queued, or the next line is empty)
extern u32 g_prog_restart;       // M99 in the main program: start again at line 1
extern u32 g_stop_after_block;   // hold when the executor finishes its current block
extern u32 g_cycle_start_latch;  // G7.2 was seen high while the start conditions held
extern u32 g_decode_hold_ref;    // a G28/G30 return is queued; decoding waits for it
extern u32 g_decode_hold_m99;    // an M99 is queued; decoding waits for it
extern u32 g_decode_hold_reg;    // a tool-life registration is queued up to G11; decoding waits for it
extern u32 g_mac_stmt_pending;   // a macro statement or call record waits; decoding holds
extern u32 g_run_abort;          // the executor left a wait because the mode left AUTO/MDI
extern u32 g_m30_rewind;         // M30 asked the next start to begin at line 1

// Subprogram state.
extern u32 g_in_subprogram;      // a subprogram runs
extern u8 g_call_level;          // 0 main program to 4
extern char g_sub_stack[NC_CALL_LEVELS][12];   // program name per level; level 0 the main program
extern u16 g_sub_return_line[NC_CALL_LEVELS];  // caller's line to continue at, per level
extern u16 g_sub_repeat[NC_CALL_LEVELS];       // runs of the called program left, per level
extern u8 g_sub_call_pending;    // a subprogram call waits to be made
extern u8 g_sub_return_pending;  // a return waits to be made
extern u16 g_sub_return_seq;     // sequence number of an M99 P return, 0 none

extern u16 g_cur_line;           // index of the program line being decoded

// Absolute position when the run state was last initialised (kept in nvram.bin; fourth word unused).
extern i32 g_pos_absolute_at_start[4];

// Alarms of the run task.
enum : u32 {
  NC_ALM_NO_PROGRAM = 1,    // program file missing, empty or too long
  NC_ALM_NO_SEQUENCE = 112, // sequence number or loop label out of range or not found
};

// Task entry, priority 35.
void nc_run_task(void* arg);
// One-time NC state initialisation at task start.
void nc_power_on_init();
// 1 when a feed hold must be taken now (F0.5 cleared, F0.4 set).
u32 nc_feed_hold_request();
// 1 exactly once per accepted cycle-start press, on the release of G7.2.
u32 nc_cycle_start_edge();
// Loads a program ("O0123") into g_prog_lines; the number of lines, 0 when
// the file is missing, longer than the buffer or has a line longer than
// NC_PROG_LINE_TEXT characters (alarm 1 with the file name; for a long line
// its info is that line's number from 1). No block is ever run cut.
u16 nc_load_program_file(const char* name);
// Resets the decoding state for a new run.
void nc_rewind_program();
// True when the current program is the one at the call stack's level (the
// caller's while a call waits to be made): the operator has not selected
// another program since the run switched to it.
bool nc_stack_program_current();
// Index of the first loaded line whose first N word is n; 0 when none.
u16 nc_find_sequence(i32 n);
// mode 1: the line of the DO with label m, searching back from g_cur_line;
// mode 2: the line after the END with label m, searching forward. 0 when
// not found.
u16 nc_find_do_label(i32 m, i32 mode);
// Performs a pending subprogram call or return.
void nc_sub_call_return();
