// The NVRAM image's block table and the transfer of the retained state
// through it. See nvram_blocks.h.
#include "controller/firmware/nvram_blocks.h"

#include <cstring>

#include "controller/display/display_task.h"
#include "controller/firmware/slide_record.h"
#include "controller/motion/motion.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/graph_page.h"
#include "controller/pages/switch_page.h"
#include "controller/plc/plc.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fw_io.h"
#include "controller/runtime/level.h"
#include "controller/runtime/nv_codec.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/tool_life_table.h"

namespace {

// ---- blocks that no subsystem reads: each is kept as loaded and written
// back at its place and size. The clock page reads the host clock, so the
// clock block is only carried.
u8 g_clock_value[4];

// The NC run state at the end of block 96. The firmware re-initialises all of
// it at start, so it is only carried from load to save.
constexpr u32 RUN_STATE_BYTES = 10272;
// Static storage starts as zeros, so a save with no load before it writes 10272 zero bytes here.
u8 s_run_state[RUN_STATE_BYTES];

// Reserved blocks, one pool in table order, kept as loaded.
constexpr u32 RESERVED_BYTES = 2 + 2 + 2 + 4 * 5 + 2562 + 4 * 5 + 560 + 30 + 560 + 30 + 560 + 192 + 4 + 4 +
                               1 + 1800 + 1800;
// The pool is 8149 bytes and has no names for its parts: which bytes belong to which block follows
// only from the order of the reserved rows in kRows.
u8 s_reserved[RESERVED_BYTES];

// Serves all the reserved rows. The cursor carries a second position, reserved_pos, that counts
// through the pool while the image position counts through the file. Blocks 11, 12 and 15 take
// pool bytes 0-1, 2-3 and 4-5, and block 19 starts at 6. Load and save walk the same table, so a
// block gets the same slice both ways.
void xfer_reserved(NvCursor& c, void*, u32 size) {
  nv_xfer_raw(c, s_reserved + c.reserved_pos, size);
  // Without this step the next reserved block would overwrite this one's slice at load. The sizes
  // add up to exactly the pool, which a static_assert below checks, so the last slice ends at the
  // pool's end.
  c.reserved_pos += size;
}

// Block 86: the slides' record (slide_record.h) in its first 12 bytes, the
// rest kept as loaded.
constexpr u32 SLIDE_BLOCK_BYTES = 292;
// The mark, x and z at the head of the block, which leaves 280 of the 292 bytes for the carried
// rest.
constexpr u32 SLIDE_RECORD_BYTES = 12;
u8 s_slide_block_rest[SLIDE_BLOCK_BYTES - SLIDE_RECORD_BYTES];

// Works on g_slide_record directly and ignores the row's data pointer and size. The three fields
// and the rest must therefore come to the row's 292 bytes by themselves, or block 87 and what
// follows it would be read from the wrong place.
void xfer_slide_record(NvCursor& c, void*, u32) {
  nv_xfer_int(c, g_slide_record.mark);
  nv_xfer_int(c, g_slide_record.x);
  nv_xfer_int(c, g_slide_record.z);
  nv_xfer_raw(c, s_slide_block_rest, sizeof s_slide_block_rest);
}

// Bytes of one row in the image, used to turn a block size into a row count: 660 / 20 and 528 / 16
// both give 33 rows, so offsets and wear cover the same number of rows.
constexpr u32 TOOL_OFFSET_BYTES = 5 * 4;
constexpr u32 TOOL_WEAR_BYTES = 4 * 4;

// Shared by the live offsets (block 57) and the copies a and b (blocks 45 and 49); the row's data
// pointer selects the table. The field order is part of the file format: z comes before y, and t
// closes the row.
void xfer_tool_offsets(NvCursor& c, void* data, u32 size) {
  ToolOffset* rows = static_cast<ToolOffset*>(data);
  for (u32 i = 0; i < size / TOOL_OFFSET_BYTES; ++i) {
    nv_xfer_int(c, rows[i].x);
    nv_xfer_int(c, rows[i].z);
    nv_xfer_int(c, rows[i].y);
    nv_xfer_int(c, rows[i].r);
    nv_xfer_int(c, rows[i].t);
  }
}

// The same scheme as the offsets, without a t field, for blocks 46, 50 and 58.
void xfer_tool_wear(NvCursor& c, void* data, u32 size) {
  ToolWear* rows = static_cast<ToolWear*>(data);
  for (u32 i = 0; i < size / TOOL_WEAR_BYTES; ++i) {
    nv_xfer_int(c, rows[i].x);
    nv_xfer_int(c, rows[i].z);
    nv_xfer_int(c, rows[i].y);
    nv_xfer_int(c, rows[i].r);
  }
}

// Walks the whole of g_tool_life, group header first and then that group's entries, without
// looking at the size. The number of groups and entries must keep matching the 3200 bytes of block
// 95; a change there moves the start of block 96.
void xfer_tool_life(NvCursor& c, void*, u32) {
  for (ToolLifeGroup& g : g_tool_life) {
    nv_xfer_int(c, g.header);
    for (ToolLifeEntry& e : g.entries) {
      nv_xfer_int(c, e.word0);
      nv_xfer_int(c, e.life);
      nv_xfer_int(c, e.count);
    }
  }
}

// One alarm record field by field, the text as a fixed ALM_TEXT_LEN bytes whatever the length of
// the string in it. Called for the history's records and for its reserved record, so a change here
// alters block 87 in all of those places.
void xfer_alarm_record(NvCursor& c, AlarmRecord& r) {
  nv_xfer_int(c, r.number);
  nv_xfer_int(c, r.info);
  nv_xfer_int(c, r.level);
  nv_xfer_int(c, r.held);
  nv_xfer_int(c, r.clear_mode);
  nv_xfer_int(c, r.time_stamp);
  nv_xfer_raw(c, r.text, ALM_TEXT_LEN);
}

// The records go in storage order, not in order of age; write_index and count after them tell how
// to read them. At load those two are range-checked by sanitize once the whole image has been
// read.
void xfer_history(NvCursor& c, void* data, u32) {
  AlarmHistory& h = *static_cast<AlarmHistory*>(data);
  for (AlarmRecord& r : h.records) xfer_alarm_record(c, r);
  xfer_alarm_record(c, h.reserved_record);
  nv_xfer_int(c, h.write_index);
  nv_xfer_int(c, h.reserved0);
  nv_xfer_int(c, h.count);
  nv_xfer_int(c, h.reserved1);
}

// One parameter set, its two-dimensional arrays flattened row by row from their first element.
// Block 96 holds PAR_SETS of these back to back, 18528 bytes in all.
void xfer_param_set(NvCursor& c, ParamSet& s) {
  nv_xfer_raw(c, s.bit_params, sizeof s.bit_params);
  nv_xfer_raw(c, s.reserved, sizeof s.reserved);
  nv_xfer_ints(c, s.word_params, PAR_WORDS);
  nv_xfer_ints(c, &s.bit_flags[0][0], PAR_BIT_BYTES * 8);
  nv_xfer_ints(c, &s.pitch[0][0], PAR_PITCH_AXES * PAR_PITCH_ENTRIES);
}

// The parameter sets, the two alarm views again (they win at load) and the
// NC run state.
void xfer_block96(NvCursor& c, void*, u32) {
  // The views win because block 96 is the last row: blocks 16 and 17 have filled the same arrays
  // by then and are overwritten here. A save writes both places from the same arrays. Here the PLC
  // view comes first, whereas block 16 is the CNC view, so the two calls must not be swapped.
  for (ParamSet& s : g_param_sets) xfer_param_set(c, s);
  nv_xfer_ints(c, g_alm_plc_view, ALM_VIEW_SIZE);
  nv_xfer_ints(c, g_alm_cnc_view, ALM_VIEW_SIZE);
  nv_xfer_raw(c, s_run_state, RUN_STATE_BYTES);
}

// A row joins the description handed out by nv_block with the routine that moves the bytes and the
// variable they belong to. The data pointer is untyped, so the routine must suit the variable's
// element type; it is null where the routine finds its own target.
struct NvRow {
  NvBlockInfo info;
  NvXfer xfer;
  void* data;
};

// The null pointer is deliberate, since xfer_reserved takes its place in the pool from the cursor.
// That routine is also the sign by which reserved_total recognises these rows.
constexpr NvRow reserved(u32 number, u32 offset, u32 size) {
  return {{number, offset, size, "reserved", false}, xfer_reserved, nullptr};
}
// The only rows marked secret, which nv_mask_secrets goes by. The size depends on the level: the
// offsets below step by 9, 8, 7, 6 and 5 bytes for levels 0 to 4.
constexpr NvRow slot(u32 number, u32 offset, const char* name, char* data, u32 level) {
  return {{number, offset, lvl_slot_size(level), name, true}, nv_xfer_bytes, data};
}

// Row order is the order of transfer, and the transfer never reads the offset column: the position
// is simply the sum of the sizes before it. Inserting or resizing a row shifts all later blocks
// and makes existing images unreadable as they stand. Block 76 starts at element 1 of
// g_graph_settings, and its 64 bytes are elements 1 to 8; element 0 is not retained.
constexpr NvRow kRows[NV_BLOCK_COUNT] = {
    {{1, 0, 2, "g_alm_last_number", false}, nv_xfer_u16s, &g_alm_last_number},
    {{2, 2, 1, "g_alm_present", false}, nv_xfer_bytes, &g_alm_present},
    {{3, 3, 2, "g_alm_saved_number", false}, nv_xfer_u16s, &g_alm_saved_number},
    {{4, 5, 1, "g_plc_error", false}, nv_xfer_bytes, &g_plc_error},
    {{5, 6, 4, "g_hw_alarm_inputs", false}, nv_xfer_u32s, &g_hw_alarm_inputs},
    {{6, 10, 1, "g_alm_plc_scan_on", false}, nv_xfer_bytes, &g_alm_plc_scan_on},
    {{7, 11, 1, "g_op_level_switch", false}, nv_xfer_bytes, &g_op_level_switch},
    {{8, 12, 4, "g_spindle_dac_value", false}, nv_xfer_u32s, &g_spindle_dac_value},
    {{9, 16, 2, "g_alm_cnc_count", false}, nv_xfer_u16s, &g_alm_cnc_count},
    {{10, 18, 2, "g_alm_plc_count", false}, nv_xfer_u16s, &g_alm_plc_count},
    reserved(11, 20, 2),
    reserved(12, 22, 2),
    {{13, 24, 2, "g_alm_cnc_flag", false}, nv_xfer_u16s, &g_alm_cnc_flag},
    {{14, 26, 2, "g_alm_plc_flag", false}, nv_xfer_u16s, &g_alm_plc_flag},
    reserved(15, 28, 2),
    {{16, 30, 96, "g_alm_cnc_view", false}, nv_xfer_u32s, g_alm_cnc_view},
    {{17, 126, 96, "g_alm_plc_view", false}, nv_xfer_u32s, g_alm_plc_view},
    {{18, 222, 800, "g_alm_plc_bit_numbers", false}, nv_xfer_u32s, g_alm_plc_bit_numbers},
    reserved(19, 1022, 4),
    reserved(20, 1026, 4),
    reserved(21, 1030, 4),
    reserved(22, 1034, 4),
    reserved(23, 1038, 4),
    reserved(24, 1042, 2562),
    {{25, 3604, 1, "g_op_level", false}, nv_xfer_bytes, &g_op_level},
    {{26, 3605, 1, "g_op_level_stored", false}, nv_xfer_bytes, &g_op_level_stored},
    slot(27, 3606, "g_lvl_passwords[0]", g_lvl_passwords[0], 0),
    slot(28, 3615, "g_lvl_passwords[1]", g_lvl_passwords[1], 1),
    slot(29, 3623, "g_lvl_passwords[2]", g_lvl_passwords[2], 2),
    slot(30, 3630, "g_lvl_passwords[3]", g_lvl_passwords[3], 3),
    slot(31, 3636, "g_lvl_passwords[4]", g_lvl_passwords[4], 4),
    slot(32, 3641, "g_lvl_password_copies[0]", g_lvl_password_copies[0], 0),
    slot(33, 3650, "g_lvl_password_copies[1]", g_lvl_password_copies[1], 1),
    slot(34, 3658, "g_lvl_password_copies[2]", g_lvl_password_copies[2], 2),
    slot(35, 3665, "g_lvl_password_copies[3]", g_lvl_password_copies[3], 3),
    slot(36, 3671, "g_lvl_password_copies[4]", g_lvl_password_copies[4], 4),
    reserved(37, 3676, 4),
    reserved(38, 3680, 4),
    reserved(39, 3684, 4),
    reserved(40, 3688, 4),
    reserved(41, 3692, 4),
    {{42, 3696, 4, "g_clock_value", false}, nv_xfer_bytes, g_clock_value},
    {{43, 3700, 30, "g_bit_params", false}, nv_xfer_bytes, g_bit_params},
    reserved(44, 3730, 560),
    {{45, 4290, 660, "g_tool_offset_copy_a", false}, xfer_tool_offsets, g_tool_offset_copy_a},
    {{46, 4950, 528, "g_tool_wear_copy_a", false}, xfer_tool_wear, g_tool_wear_copy_a},
    reserved(47, 5478, 30),
    reserved(48, 5508, 560),
    {{49, 6068, 660, "g_tool_offset_copy_b", false}, xfer_tool_offsets, g_tool_offset_copy_b},
    {{50, 6728, 528, "g_tool_wear_copy_b", false}, xfer_tool_wear, g_tool_wear_copy_b},
    reserved(51, 7256, 30),
    reserved(52, 7286, 560),
    {{53, 7846, 960, "g_bit_param_bits", false}, nv_xfer_u32s, g_bit_param_bits},
    {{54, 8806, 560, "g_word_params", false}, nv_xfer_i32s, g_word_params},
    {{55, 9366, 16, "g_pitch_last_index", false}, nv_xfer_i32s, g_pitch_last_index},
    {{56, 9382, 1536, "g_pitch_comp", false}, nv_xfer_i16s, g_pitch_comp},
    {{57, 10918, 660, "g_tool_offset", false}, xfer_tool_offsets, g_tool_offset},
    {{58, 11578, 528, "g_tool_wear", false}, xfer_tool_wear, g_tool_wear},
    reserved(59, 12106, 192),
    {{60, 12298, 12, "g_cur_prog_name", false}, nv_xfer_bytes, g_cur_prog_name},
    {{61, 12310, 1, "g_tool_post_pos", false}, nv_xfer_bytes, &g_tool_post_pos},
    {{62, 12311, 1, "g_tool_offset_no", false}, nv_xfer_bytes, &g_tool_offset_no},
    {{63, 12312, 1, "g_op_mode", false}, nv_xfer_bytes, &g_op_mode},
    {{64, 12313, 16, "g_pos_machine", false}, nv_xfer_i32s, g_pos_machine},
    {{65, 12329, 16, "g_pos_absolute", false}, nv_xfer_i32s, g_pos_absolute},
    {{66, 12345, 16, "g_pos_absolute_at_start", false}, nv_xfer_i32s, g_pos_absolute_at_start},
    {{67, 12361, 16, "g_pos_relative", false}, nv_xfer_i32s, g_pos_relative},
    {{68, 12377, 1000, "g_plc_d", false}, nv_xfer_bytes, g_plc_d},
    {{69, 13377, 40, "g_plc_k", false}, nv_xfer_bytes, g_plc_k},
    {{70, 13417, 400, "g_plc_t", false}, nv_xfer_u32s, g_plc_t},
    {{71, 13817, 400, "g_plc_dt", false}, nv_xfer_u32s, g_plc_dt},
    {{72, 14217, 400, "g_plc_c", false}, nv_xfer_u32s, g_plc_c},
    {{73, 14617, 400, "g_plc_dc", false}, nv_xfer_u32s, g_plc_dc},
    {{74, 15017, 1, "g_plc_load_init_data", false}, nv_xfer_bytes, &g_plc_load_init_data},
    {{75, 15018, 16, "g_tool_offset_applied", false}, nv_xfer_i32s, g_tool_offset_applied},
    {{76, 15034, 64, "g_graph_settings", false}, nv_xfer_f64s, &g_graph_settings[1]},
    {{77, 15098, 16, "g_axis_dir_positive", false}, nv_xfer_u32s, g_axis_dir_positive},
    {{78, 15114, 16, "g_tool_offset_pending_flag", false}, nv_xfer_u32s, g_tool_offset_pending_flag},
    {{79, 15130, 16, "g_tool_offset_pending", false}, nv_xfer_i32s, g_tool_offset_pending},
    {{80, 15146, 4, "g_auto_seq_kept", false}, nv_xfer_u32s, &g_auto_seq_kept},
    {{81, 15150, 2, "g_lcd_contrast", false}, nv_xfer_u16s, &g_lcd_contrast},
    {{82, 15152, 4, "g_run_time_ticks", false}, nv_xfer_u32s, &g_run_time_ticks},
    {{83, 15156, 4, "g_parts_count", false}, nv_xfer_u32s, &g_parts_count},
    reserved(84, 15160, 4),
    reserved(85, 15164, 4),
    {{86, 15168, SLIDE_BLOCK_BYTES, "g_slide_record", false}, xfer_slide_record, &g_slide_record},
    {{87, 15460, 7244, "g_alm_history", false}, xfer_history, &g_alm_history},
    reserved(88, 22704, 1),
    reserved(89, 22705, 1800),
    reserved(90, 24505, 1800),
    {{91, 26305, 4, "g_exec_trc_mode", false}, nv_xfer_u32s, &g_exec_trc_mode},
    {{92, 26309, 16, "g_exec_path_shift", false}, nv_xfer_i32s, g_exec_path_shift},
    {{93, 26325, 16, "g_t_offset_delta", false}, nv_xfer_i32s, g_t_offset_delta},
    {{94, 26341, 16, "g_t_offset_base", false}, nv_xfer_i32s, g_t_offset_base},
    {{95, 26357, 3200, "g_tool_life", false}, xfer_tool_life, g_tool_life},
    {{96, 29557, 28992, "g_param_sets", false}, xfer_block96, nullptr},
};

// The table is the file format: every block starts where the previous ended,
// the last ends at the image size, and the reserved pool is exactly used up.
constexpr bool table_is_contiguous() {
  u32 end = 0;
  for (u32 i = 0; i < NV_BLOCK_COUNT; ++i) {
    // Checks the number as well as the offset, because nv_block finds a row by number - 1. Block 1
    // has offset 0 and size 2, so block 2 must start at 2; its size of 1 puts block 3 at 3.
    if (kRows[i].info.number != i + 1 || kRows[i].info.offset != end) return false;
    end += kRows[i].info.size;
  }
  // The last row gives 29557 + 28992 = 58549 bytes, which must be the image size.
  return end == NV_IMAGE_BYTES;
}
constexpr u32 reserved_total() {
  // Adds up the rows by their routine and not by their name.
  u32 n = 0;
  for (const NvRow& r : kRows)
    if (r.xfer == xfer_reserved) n += r.info.size;
  return n;
}
static_assert(table_is_contiguous());
static_assert(reserved_total() == RESERVED_BYTES);
// The one row with several parts: 18528 bytes of parameter sets, 192 of the two views and 10272 of
// run state.
static_assert(PAR_SETS * PARAM_SET_BYTES + 2 * ALM_VIEW_SIZE * 4 + RUN_STATE_BYTES == 28992);
// The sizes in the table are plain numbers, and the transfer routines get those and not the size
// of the variable. These checks stop the build when a variable changes size, where the transfer
// would otherwise cut it short or run past its end.
static_assert(sizeof g_alm_plc_bit_numbers == 800 && sizeof g_alm_cnc_view == 96);
static_assert(sizeof g_bit_param_bits == 960 && sizeof g_word_params == 560 && sizeof g_pitch_comp == 1536);
static_assert(sizeof g_tool_offset == 660 && sizeof g_tool_wear == 528 && sizeof(AlarmHistory) == 7244);
static_assert(sizeof g_cur_prog_name == 12 && sizeof g_plc_d == 1000 && sizeof g_plc_k == 40 && sizeof g_plc_t == 400);
static_assert(sizeof g_op_level == 1 && sizeof g_op_level_switch == 1 && sizeof g_tool_post_pos == 1);
static_assert(sizeof g_plc_error == 1 && sizeof g_plc_load_init_data == 1 && sizeof g_lcd_contrast == 2);
static_assert(sizeof g_op_mode == 1 && sizeof g_hw_alarm_inputs == 4 && sizeof g_spindle_dac_value == 4);

// Loaded values that index tables or end strings are made safe to use.
void sanitize() {
  lvl_sanitize();
  // The name comes in as 12 raw bytes that need not hold a terminator; forcing the last one leaves
  // at most 11 characters.
  g_cur_prog_name[sizeof g_cur_prog_name - 1] = 0;
  // The index must lie below the size, so a value equal to it already falls back to 0. The count
  // may equal the size, which is a full history, so only a larger one is cut.
  if (g_alm_history.write_index >= ALM_HISTORY_SIZE) g_alm_history.write_index = 0;
  if (g_alm_history.count > ALM_HISTORY_SIZE) g_alm_history.count = ALM_HISTORY_SIZE;
}

// Load and save share this single walk, and the save flag in the cursor sets the direction, so the
// two cannot disagree on the layout. A new cursor on each call starts both the image and the
// reserved pool at 0.
void run(u8* image, bool save) {
  NvCursor c{image, 0, 0, save};
  for (const NvRow& r : kRows) r.xfer(c, r.data, r.info.size);
}

}  // namespace

// The caller's buffer must hold NV_IMAGE_BYTES.
void nv_encode(u8* image) { run(image, true); }

// Overwrites the live variables in place, block by block, so other code should not be using them
// meanwhile.
void nv_decode(const u8* image) {
  // Decoding only reads the image.
  run(const_cast<u8*>(image), false);
  // Runs after the whole walk, when all the values it checks have their loaded contents.
  sanitize();
}

// The file handling lies in nv_read_image, which gets the decoder as a callback; its result is
// passed on unchanged.
int nv_load(const char* folder) { return nv_read_image(folder, nv_decode); }

int nv_save(const char* folder) { return nv_write_image(folder, nv_encode); }

// Numbers run from 1 to 96; 0 and 97 give null. The result points into the constant table, so it
// stays valid and is not to be freed.
const NvBlockInfo* nv_block(u32 number) {
  if (number < 1 || number > NV_BLOCK_COUNT) return nullptr;
  return &kRows[number - 1].info;
}

// Works on an encoded image and leaves the live variables alone. It fills blocks 27 to 36 over
// their full size, 70 bytes in all, so not even the length of a text shows. Decoding such an image
// would load the asterisks as passwords, so it is no longer fit to be restored.
void nv_mask_secrets(u8* image) {
  for (const NvRow& r : kRows)
    if (r.info.secret) std::memset(image + r.info.offset, '*', r.info.size);
}
