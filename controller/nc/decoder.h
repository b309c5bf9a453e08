// Block decoder: one program line (or the MDI text) into one decoded block,
// with block skip, macro statement lines and the arguments of a G65/G66
// call.
#pragma once

#include "controller/compensation/exec_queue.h"
#include "controller/motion/nc_records.h"
#include "controller/nc/macro.h"
#include "controller/nc/run_task.h"
#include "controller/runtime/fw_types.h"

constexpr u32 NC_BLOCK_MAX_WORDS = 19;
constexpr u32 NC_LINE_CHARS = 256;

extern NcBlock* g_prev_blocks[4];  // the four blocks before it, oldest first
extern u8 g_nc_block_slot;         // slot of the next new block

// Decoder state, reset by nc_new_block.
extern u16 g_block_seq_no;         // N number; 0xFFFF none
extern u8 g_word_pos_n;            // index of the N word in the block; 255 none
extern u8 g_word_pos_g65;          // index of a G65 or G66 word
extern u8 g_word_pos_p;
extern u8 g_word_pos_h;
extern u32 g_mac_call_mode;        // 1 from the P word of G65 P / G66 P on
extern MacroValue g_mac_call_args[MAC_LOCALS];  // arguments by local number #0-#33
extern u8 g_mac_arg_ijk_count[3];  // I, J and K argument words seen
extern i32 g_g65_p_var;            // signed variable number of P#n (-n for P-#n), 0 none
extern i32 g_g65_q_var;
extern i32 g_g65_r_var;
extern MacroValue g_g65_p_value;   // the P word as read (a real), vacant none
extern MacroValue g_g65_q_value;
extern MacroValue g_g65_r_value;   // the R word of a G65 block with an H word

// G66 modal call per call level; not reset per block.
extern u32 g_g66_active[NC_CALL_LEVELS];
extern u32 g_g66_program[NC_CALL_LEVELS];

// Block skip.
extern u32 g_block_skipped;  // the line just given was skipped or deferred
extern u32 g_skip_deferred;  // the line was deferred

extern u8 g_modal_motion_g;  // motion-group code in effect on the decoding side; 0 at start

// Shifts the block ring and starts a fresh current block with the decoder
// state reset.
void nc_new_block();
// Decodes one line into a fresh g_cur_block; *line_index is the line's index
// and is decremented when the line is deferred. Failures are alarms.
void nc_decode_line(const char* text, u16* line_index);
// 1 when the line is a macro statement (IF, WHILE, GOTO, DO, END, THEN or an
// assignment) rather than an NC block.
bool nc_statement_line(const char* text);
// One word; index counts from 0 within the block.
void nc_parse_word(const char* word, u8 index);
// 0 valid; 1 bad length; 2 not a capital letter first; 3 bad character in
// the number part. The caller raises alarm result + 2.
u8 nc_check_word_syntax(const char* word);
// Stores one converted word into g_cur_block or the call arguments; a
// vacant value stores nothing.
void nc_store_word(char letter, MacroValue value);
// round(value * g_unit_scale); outside +-9999.999 alarm 12 and the
// conversion of +9999.999.
i32 nc_value_to_units(f64 value);
// Acceptance hook of the motion block handlers: every block is accepted.
u32 nc_block_check(NcBlock* block);
