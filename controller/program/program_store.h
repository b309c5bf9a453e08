// Program store: one text file per NC program in the user partition, the
// directory index rebuilt from it, the current program and the level gates of
// its programs.
//
// A program number is 0-9999 and its name "O" and four digits ("O0123"); its
// file is O0123.CNC, flash name "O0123   CNC". "O----" means no program.
// Programs O9000-O9999 need level 2 or less.
#pragma once

#include "controller/runtime/fw_types.h"
#include "controller/runtime/shared_words.h"

constexpr i32 PRG_NUMBERS = 10000;          // program numbers 0-9999
constexpr i32 PRG_USER_LIMIT = 9000;        // first protected number
constexpr i32 PRG_DIR_PAGE_PROGRAMS = 36;   // programs per directory screen
constexpr u16 PRG_NO_NUMBER = 0xFFFF;       // unused entry of g_prg_numbers
constexpr u32 PRG_COMMENT_MAX = 20;         // comment bytes of prg_read_comment

extern u32 g_cur_seq_no;          // sequence number of the editor's cursor line
extern u32 g_prg_loaded;          // 1 while the current program is open in the edit buffer
extern u32 g_prg_stale;           // 1 when the open program must be saved or opened again
extern char g_prg_file_name[PRG_NAME_BYTES];  // flash name of the open program ("O0123   CNC")
// 1 while digits typed into the program-number entry wait to be used.
extern u32 g_prg_digit_typed;

// Directory index, as fresh as the last prg_scan_directory.
extern u8 g_prg_exists[PRG_NUMBERS];    // 1 when program n has a file
extern u16 g_prg_numbers[PRG_NUMBERS];  // existing numbers ascending, then PRG_NO_NUMBER
extern i32 g_prg_count;                 // program numbers with a file
extern i32 g_prg_count_user;            // of them below 9000
extern i16 g_prg_dir_pages;             // directory screens of 36 programs, at least 1
extern i32 g_prg_last_number;           // highest existing number; kept when none exists

// Rebuilds the index from the user partition under the preemption lock: one
// folder listing. A file counts when it is named as the program is opened:
// 'O', four digits and ".CNC" (O0123A.CNC, o0123.CNC and O98765.CNC do not).
void prg_scan_directory();
// Display start: makes g_cur_prog_name an existing program that the level
// allows, or "O----". Waits 6 ticks.
void prg_select_current();
// The number of "O"/"o" and up to four digits ("O12" 12, "O" 0); -1 otherwise.
i32 prg_parse_number(const char* name);
// The header comment of a program file (at most 20 bytes and a terminator,
// never half a two-byte character; comment holds 21 bytes) and the file's
// size; "" and 0 for a file that cannot be read. Waits a tick.
void prg_read_comment(const char* file_name, char* comment, u32* size);
// True for "O" and four digits, or "O----": the only names that are taken
// from the NVRAM image or a run as the current program.
bool prg_name_valid(const char* name);

// Every display loop, before the keys: opens the current program in the
// editor when it is not open.
void prg_open_current();
// Saves the open program when it was modified (alarm 304 when it cannot be written).
void prg_save_current();
// g_prg_file_name := the current name padded to eight, then "CNC".
void prg_make_file_name();
// Rescans; true when the program of name ("O" and four digits) exists.
bool prg_exists(const char* name);
// Makes the next existing program after the current one current and opens
// it; 0 when there is none (or unsaved edits could not be saved: alarm 304).
u32 prg_select_next();
// The current program may be edited / a program may be created now.
bool prg_edit_allowed();
bool prg_new_allowed();

// True while g_op_level or g_op_level_switch is below n; the editing keys ask with 5.
bool prg_level_below(i32 n);
// True while programs O9000-O9999 may be opened, edited, renamed or deleted (level below 3).
bool prg_may_touch_o9000();
