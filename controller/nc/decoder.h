// Block decoder: one program line (or the MDI text) into one decoded block,
// with block skip, macro statement lines and the arguments of a G65/G66
// call.
#pragma once

#include "controller/nc/macro.h"
#include "controller/nc/run_task.h"
#include "controller/runtime/fw_types.h"

// One decoded block. A value flag is cleared when the block starts; the
// value beside it means something only while its flag is 1. Lengths are
// internal units (round(v * g_unit_scale); X and U doubled with No.0.2).
struct NcBlock {
  u16 line;           // index of the source line; alarms report line + 1
  u8 g_oneshot;       // 4, 10, 11, 28, 30, 31, 36, 37, 50, 65-67, 70-76; 255 none
  u8 g_motion;        // 0-3, 5, 32-34, 90, 92, 94, 124, 126, 144, 146; 255 none
  u8 g_css;           // 96 or 97; 255 none
  u8 g_feed_mode;     // 98 or 99; 255 none
  u8 g_inch_metric;   // 20 or 21; 255 none
  u8 g_comp;          // 40, 41 or 42; 255 none
  u32 x_given;
  i32 x;
  u32 y_given;
  i32 y;
  u32 z_given;
  i32 z;
  u32 u_given;
  i32 u;
  u32 v_given;
  i32 v;
  u32 w_given;
  i32 w;
  u32 i_given;
  i32 i;
  u32 j_given;
  i32 j;
  u32 k_given;
  i32 k;
  u32 a_given;
  i32 a;
  u32 b_given;
  i32 b;
  u32 r_given;
  i32 r;
  u32 p_given;
  i32 p;              // plain integer
  u32 q_given;
  i32 q;              // plain integer
  i32 f;              // internal units per minute; -1 none
  u16 m;              // 0xFFFF none
  u16 s;              // 0xFFFF none
  u16 t;              // tool * 100 + offset; 0xFFFF none
  i32 h;              // 0-99; -1 none
  i32 d;              // internal units; -1 none
  i32 e;              // -1 none
  i32 l;              // internal units, or a plain integer under G10; -1 none
  u8 statement;       // 1: the line was a macro statement, queued whole
};

constexpr u32 NC_BLOCK_RING = 5;
constexpr u32 NC_BLOCK_MAX_WORDS = 19;
constexpr u32 NC_LINE_CHARS = 256;

extern NcBlock g_nc_blocks[NC_BLOCK_RING];
extern NcBlock* g_cur_block;       // the block being decoded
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
extern u8 g_rec_index_in_block;    // index the next queued record of the block gets

// G66 modal call per call level; not reset per block.
extern u32 g_g66_active[NC_CALL_LEVELS];
extern u32 g_g66_program[NC_CALL_LEVELS];

// Block skip.
extern u32 g_block_skipped;  // the line just given was skipped or deferred
extern u32 g_skip_deferred;  // the line was deferred
extern u32 g_block_slash;    // the line began with '/' and is executed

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
