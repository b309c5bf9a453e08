// Program, MDI and program directory pages (page ids 5, 6 and 7): their page
// procedures and draw functions, and the page state the display framework
// touches.
#pragma once

#include "controller/runtime/fw_types.h"
#include "controller/runtime/shared_words.h"

int pg_program_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_mdi_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_progdir_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
void pg_program_draw();
// The page table's reset entries (see page_procs.h): the MDI page's typed G
// codes and values emptied, the directory back on its first screen.
void pg_mdi_reset(u32 cold);
void pg_progdir_reset(u32 cold);
void pg_mdi_draw();
void pg_progdir_draw();
// 1 from a DELETE with the format code until the next key.
extern u32 g_prg_clear_pending;

// ---- program page (page 5)
constexpr u32 PRG_ENTRY_CHARS = 4;        // characters of the program-number entry
constexpr u32 PRG_TEXT_ENTRY_CHARS = 20;  // characters of the text entry
constexpr u32 PRG_SEARCH_CHARS = 10;      // characters a search or delete target uses
// Bottom-row messages of the program page (g_input_error).
constexpr i16 PRG_MSG_NOT_FOUND = 6;       // delete target not found
constexpr i16 PRG_MSG_EXISTS = 7;          // program exists
constexpr i16 PRG_MSG_NO_PROGRAM = 10;     // program not found, nothing to select
constexpr i16 PRG_MSG_TEXT_NOT_FOUND = 13; // search text not found
constexpr i16 PRG_MSG_CONFIRM = 16;        // confirm the format with INPUT

void pg_program_refresh();
int pg_program_key(u32 key);
void pg_program_draw_text_input();
void pg_program_open_text_input();
void pg_program_close_text_input();
void pg_program_close_o_input();
void pg_program_close_inputs();
// Puts ch into the open text entry: with replace set and the same key again
// it replaces the last character; a 21st character replaces the 20th. 0 when
// the text entry is closed.
u32 pg_program_text_insert(char ch, u32 replace, u32 key_differs);
// The 8-pixel mark under the cursor cell of the overwrite state; outside it
// the mark drawn last is cleared.
void pg_program_draw_alter_mark();

// ---- program-number entry helpers (program, MDI and directory pages)
// The entry's characters right-aligned into "O0000" (12 bytes).
void prg_name_from_input(char* out);
// g_cur_prog_name := that name; then prg_make_file_name.
void prg_set_name_from_input();
// 0 no entry or no leading '-', 1 "-999", 3 the format code, 2 another '-' text.
u32 prg_special_input_kind();
// Alarm gate of the editing keys: no alarm, or bit parameter 11.3 allows editing under one.
bool prg_alarm_gate();

// ---- program-number commands
void prg_rename();              // ALTER
void prg_create_new();          // INSERT
void prg_select_by_number();    // UP with the number entry open
void prg_select_by_number2();   // DOWN with the number entry open
void prg_auto_select_up();      // UP of the MDI and directory pages in memory mode
void prg_auto_select_down();
void prg_key_delete();          // DELETE
void prg_confirm_format();      // INPUT after a DELETE with the format code
// Deletes every program the level allows, or formats the partition when privileged
// or at level 2 or below.
void prg_delete_all(bool privileged);
void prg_key_output();          // key 142 in edit mode: the file-transfer hook
void prg_key_eob();             // EOB
// Ends the header on line 0: the lines the header continued on are removed,
// the map recomputed and the cursor kept on its line. lines is the number of
// such lines (header_lines() - 1 before line 0 was rewritten).
void prg_header_drop_continuations(i32 lines);
// Lines after line 0 that carry the header on.
i32 prg_header_continuations();


// MDI page.
constexpr u32 MDI_VALUE_SLOTS = 19;
constexpr char MDI_LETTERS[] = "XZYUWVRFMSTPQIJKLAB";   // the words' letters by slot
constexpr f64 MDI_VALUE_EMPTY = 1.0e7;
extern f64 g_mdi_values[MDI_VALUE_SLOTS];     // typed address values, MDI_VALUE_EMPTY = empty
extern u32 g_mdi_g_entry;   // 1 while a G code is typed
extern i32 g_mdi_word;      // slot of the word being typed, -1 none
extern u8 g_mdi_per_rev;    // F is a feed per revolution
extern u8 g_mdi_thread;     // F is a thread lead
constexpr i16 MDI_MSG_RANGE = 5;     // value outside its word's range
constexpr i16 MDI_MSG_G_CODE = 11;   // G code outside the group table

void pg_mdi_refresh();
int pg_mdi_key(u32 key);
// Rebuilds g_mdi_block_text from the G groups and the words.
void pg_mdi_compose_block();
void pg_mdi_reset_entry();
void pg_mdi_draw_modal(u32 code);
void pg_mdi_draw_value(i32 index);
void pg_mdi_start_g_entry();
void pg_mdi_select_word(char letter);
// Empties the word, clears its cell and recomposes the block; ends the entry.
void pg_mdi_erase_value(i32 index);
void pg_mdi_input();

// Program directory page.
extern u32 g_prgdir_screen;       // screen of 36 programs shown, from 1
extern i16 g_prgdir_cursor;       // cursor slot 1-36 within the screen
extern u32 g_prgdir_phase;        // refresh phase 0-4
extern u32 g_prgdir_seen_count;   // program count at the last list redraw
void pg_progdir_refresh();
int pg_progdir_key(u32 key);
void pg_progdir_draw_list();
// The size and header comment of the cursor program on the info line.
void pg_progdir_draw_info();
// Sum of the sizes of the partition's files.
i32 pg_progdir_used_bytes(i32 partition);
