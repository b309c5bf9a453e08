// Program editor: the edit buffer that holds the current program as display
// lines of 40 characters, its line-to-block map, the cursor words the display
// and the NC tasks share, reading and writing program files, opening and
// creating programs, sequence numbers, and the channel through which a run
// hands a program switch to the editor.
//
// Layout: line 0 is the header (the file's first line), lines 1 to
// g_edt_last_line the blocks in file order. A block of n characters takes
// n / 40 + 1 lines: every line but its last holds 40 characters and the
// continuation marker, the last the remaining n % 40 characters and CR. The
// header is laid out alike and its further lines carry block index 0. Block
// indexes count up by one, so a block's index is its line number in the file,
// the line the run task counts.
#pragma once

#include <cstdio>

#include "controller/runtime/fw_types.h"
#include "controller/runtime/shared_words.h"

constexpr u32 EDT_LINE_CHARS = 40;        // program characters per display line
constexpr u32 EDT_LINE_BYTES = 42;        // characters, marker, terminator
constexpr char EDT_MARK_END = '\r';       // the block ends on this line (CR LF in the file)
constexpr char EDT_MARK_CONT = 0x0E;      // the block goes on on the next line
constexpr u32 EDT_SEQ_TEXT_LEN = 5;       // "N" and four digits

extern char g_edt_buf[EDT_BUFFER_LINES][EDT_LINE_BYTES];
extern u32 g_edt_block_count;   // blocks after the header

extern u32 g_edt_state;        // input mode 0, 1 or 2
extern u32 g_edt_modified;     // 1 when the buffer differs from the file
extern u32 g_edt_file_exists;  // 1 when the open program has a file (0: a save creates it)
extern u32 g_edt_file_loaded;  // 1 once a file was read into the buffer
extern i32 g_edt_last_seq;     // the last sequence number generated
extern char g_edt_reload_name[12]; // program the editor shall open
extern u8 g_edt_reload_request;    // 1 asks the editor to open g_edt_reload_name

// ---- files
// Reads program name (at most eight characters) from the user partition into
// the buffer from line g_edt_last_line on. Line ends are CR LF, a lone LF or a
// lone CR; NUL and continuation bytes are dropped. A file longer than the
// buffer loads what fits and shows message 8; the buffer is then partial:
// it can be read and searched, but every edit and every save from it is
// refused with message 8, so the file is never cut to what the buffer held.
// Alarm 303 with the flash name when it cannot be opened; the buffer is then
// unread and refuses edits and saves the same way. Non-zero on success.
u32 edt_load_file(const char* name);
// True while the buffer holds only the start of a program too long for it.
bool edt_buffer_partial();
// For the commands that would change or write the program: true while the
// buffer is partial (message 8 shown) or unread (alarm 303 with the flash
// name raised again when it is not active).
bool edt_refuse_write();
// Writes one buffer line, its CR as CR LF. False when a write failed.
bool edt_write_line(std::FILE* file, i32 line);
// Writes lines 0 to g_edt_last_line to the file through a replacing write:
// on any failure the old file stays whole and no new file appears. While
// g_edt_file_exists is 0 (a program being created) the save fails when
// anything stands at the name already, which it leaves as it was. Alarm 303
// when the file cannot be opened; false and nothing written while the buffer
// is partial or unread (edt_refuse_write).
bool edt_save_file(const char* flash_name);
// 1 when there was nothing to save (not modified, or the program write switch
// is off: the buffer stays modified) or the save succeeded, 0 when the program
// file could not be written.
u32 edt_save_if_modified();
// Before anything replaces a modified buffer: saves it; false (alarm 304 with
// the open program's name) while the edits are still unsaved. once raises the
// alarm only when it is not active (callers that retry every loop).
bool edt_save_before_replace(bool once = false);
// The same without the alarm: true when the buffer holds no unsaved edits
// (any there were are now written to the file it was read from).
bool edt_try_save_open();

// ---- opening
// Both first save a modified buffer; when that fails they raise 304 and go
// ahead (a reload by the run task). An operator's command that would replace
// the buffer calls edt_save_before_replace itself before it changes
// g_cur_prog_name, and stops when that fails.
void edt_open_current();     // opens g_cur_prog_name, the cursor on line 1
void edt_reopen_current();   // the same for a reload, keeping the run's start line
// The editor window's take-over of a program switch handed by the run task:
// when g_edt_reload_request was set, its name becomes current and is opened
// again (edt_reopen_current). A name that is not "O" and four digits counts
// as "O----". True when a request was taken.
bool edt_take_reload();
// Starts g_cur_prog_name as a new program and saves it; 0 when the save failed.
u32 edt_new_program();
// The empty store: "O----" on display, nothing to save; message 10.
void edt_new_empty();

// Between the store's loop open and the editor: while on, a failed open
// raises 303 only when it is not active, as prg_open_current retries every
// display loop.
void edt_quiet_open_alarm(bool on);
// The empty store's two lines written again (header "O----", line 1 ";").
void edt_show_empty_header();

// ---- map maintenance for the editing operations (from line k to the last)
// The inserting operations move lines k and on down by one and leave line k
// empty; they refuse (false, nothing changed) when the buffer has no further
// line. The removing ones move the lines after k up by one and clear the line
// freed at the end.
bool edt_map_insert_block(i32 k);         // line k a new block (CR); later indexes + 1, count + 1
bool edt_map_insert_continuation(i32 k);  // line k a further line of the block before it
bool edt_map_remove_block(i32 k);         // a one-line block at k removed; later indexes - 1, count - 1
bool edt_map_remove_continuation(i32 k);  // a further line of a block removed
bool edt_map_join(i32 k);                 // block end removed at k: as a removed block, count kept
void edt_map_shift(i32 k, i32 delta);     // indexes from line k on raised (1) or lowered (-1)
// Rebuilds the map and the block count from the markers.
void edt_renumber_lines();
// For tests and debug builds: every used line keeps the layout and the map
// equals what edt_renumber_lines computes.
bool edt_check_layout();

// ---- sequence numbers and accessors
// Writes the next N word ("N" and four digits) for a block after line into
// out (6 bytes); returns 5.
i32 edt_next_seq_no(char* out, i32 line);
// Reads the leading N number (1-9999) of an edit-buffer line into g_cur_seq_no.
void edt_read_seq_no(u32 line);
// Characters before the first continuation marker, CR or NUL, at most 90.
i32 edt_text_len(const char* text);
// Characters before the first marker or NUL, or up to and including the first CR or LF, at most 100.
i32 edt_block_text_len(const char* text);
// Characters of a buffer line before its marker (0-40; 42 for a negative line).
i32 edt_line_len(i32 line);
void edt_copy_bytes(char* dst, const char* src, i32 n);
// Length of the block containing line (0 beyond the last line).
i32 edt_block_len_at(i32 line);

// ---- text operations (the program page decides which key reaches which)
// Each needs prg_level_below(5) and a cursor line from 0 to g_edt_last_line,
// else it does nothing; in a partial buffer each is refused with message 8. A block never grows past EDT_BLOCK_MAX characters:
// what would take it there is refused with message 2 and changes nothing; an
// edit that needs a further line of a full buffer is refused with message 8.
// Every change sets g_edt_modified, and g_edt_program_changed during an
// automatic run.
constexpr i32 EDT_BLOCK_MAX = 255;        // characters of a block
constexpr i16 EDT_MSG_BLOCK_LIMIT = 2;    // g_input_error: block length limit
constexpr i16 EDT_MSG_DELETE_TARGET = 6;  // g_input_error: no delete target found
constexpr i16 EDT_MSG_BUFFER_FULL = 8;    // g_input_error: program too long for the buffer

// Shared keypad keys, which the program and MDI pages set: one toggle word per key with alternate characters (the
// R key's is g_key_r_toggle), and the flag that a press gave an alternate.
// The key dispatcher zeroes them for every key outside the shared set.
constexpr u32 PRG_KEY_TOGGLE_WORDS = 18;
extern u32 g_key_toggles[PRG_KEY_TOGGLE_WORDS];
extern u32 g_key_r_toggle;
extern u32 g_key_alt_replace;

// Toggle words of the letters the MDI page shares with the program page.
constexpr u32 PRG_TOGGLE_I = 0, PRG_TOGGLE_L = 3, PRG_TOGGLE_J = 5, PRG_TOGGLE_P = 6;

// Set by EOB, cleared by a typed insertion: a letter typed at column 0 of an
// empty last line then gets no blank before it.
extern u32 g_edt_no_auto_blank;

// Types ch (32-122) at the cursor in input mode g_edt_state: 0 inserts words
// (a blank before a letter, "0" after a trailing '.'), 1 overwrites (on a
// block end it joins the next block), 2 inserts the character alone. A shared
// key's alternate (g_key_alt_replace, same key again) replaces the previous
// character instead. In mode 1 the cursor stays on a shared key's character
// for the next press of that key; a different key steps past it first.
// False when the key was refused: nothing changed, the cursor included.
bool edt_insert_char(i32 ch);
// Ends mode 1's wait on a shared key's character: the key that follows was
// not typed into the editor.
void edt_overwrite_wait_end();
// Ends the block at the cursor: the rest becomes a new block, with an N word
// when automatic numbering is on; then saves unless the program is open and current.
void edt_key_eob();
// Deletes the character before the cursor; at a block's start joins it to the previous block.
void edt_key_can();
// Deletes the block at its start when it begins with an N word and more, else
// the character under the cursor, or on a block end joins the next block.
void edt_delete_at_cursor();
// With text "N" and digits: the line of its next occurrence after the cursor; 0 otherwise.
i32 edt_find_seq_line(const char* text);
// Deletes from the cursor through the end of the block that holds line; saves.
void edt_delete_to_seq_block(i32 line);
// End of the next occurrence of a typed word after the cursor: a single
// letter to the next blank or block end, a single digit or sign just past
// it, a longer text when a blank or block end follows it. Line -1 and
// column 0 when there is none.
i32 edt_find_word_end_line(const char* text);
i32 edt_find_word_end_col(const char* text);
// Deletes from the cursor up to, not including, (line, col); saves.
void edt_delete_to_pos(i32 line, i32 col);

// ---- cursor, search and the editor window
void edt_cursor_up();
void edt_cursor_down();
void edt_cursor_left();
void edt_cursor_right();
void edt_page_up();
void edt_page_down();
// 1 when text was found after (before) the cursor and the cursor moved to
// its first character; in automatic mode without a run the found block
// becomes the start block. A match may run over the end of a full line.
u32 edt_search_forward(const char* text);
u32 edt_search_backward(const char* text);
// Window 0: the program page's 10 lines at y 18 r + 20; window 1: the position
// page's 6 lines at y 18 r + 106. Also takes over a program switch asked by
// the run task and, in edit mode, saves an unsaved buffer every 7,500 ticks.
void edt_draw_page(i32 window);
// The cursor's line and column (from 1) on the title row.
void edt_draw_cursor_pos();
// Redraws the program page's header row: the line and column labels, the
// cursor position and the input state's name.
void pg_program_draw_header();
// Title row: the current program at (390, 0) and "N%04ld" of the cursor
// line's sequence number at (438, 0).
void mmi_draw_prog_seq();
