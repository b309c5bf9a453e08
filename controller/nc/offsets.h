// Block end points and tool offsets: the decoding side's programmed position
// and end point of every axis, the offset state records are built with, the
// offset vector of an offset number, the work-shift change and the
// manual-absolute adjustment of the executors.
#pragma once

#include "controller/motion/exec_words.h"
#include "controller/motion/nc_records.h"
#include "controller/runtime/fw_types.h"

extern OffsetState g_offset_state_saved;  // kept by the cycles and G41/G42
extern u32 g_offset_eval_pending;         // offsets changed since the last end point
extern u32 g_offset_restore_pending;      // the next motion block takes g_offset_state_saved

// Axis word states in byte n of position word 8.
enum : u8 {
  NC_AXIS_INCREMENTAL = 0,
  NC_AXIS_ABSOLUTE = 1,
  NC_AXIS_NOT_GIVEN = 2,
};

extern i32 g_work_shift_prev[3];  // offset record 0 as last applied

// The end point of a decoded block: advances g_prog_pos and returns it with
// words 0-3 replaced by words 4-7, so both hold the end point with the tool
// offset applied.
void nc_block_end_point(i32 out[10], const NcBlock* block);
// Adds the tool offset of one axis (0 X, 1 Z, 2 Y) to a move.
void nc_apply_axis_offset(u8 axis, i32* value);
// nc_tool_offset_vector, and with radius not 0 g_trc_radius := R + wear R.
void nc_tool_offset_select(u8 number, u32 radius, i32* x, i32* z);
// The Y offset of an offset number.
void nc_tool_offset_y(u8 number, i32* y);
// Applies a change of offset record 0 (the work shift) to the positions.
void nc_apply_offset_change();
// Manual-absolute adjustment of one axis's move; state is the axis word
// state of the block.
void nc_manual_shift_correct(u8 axis, i32* distance, u8 state);
// An empty position block: words 0-7 0, every state byte 2, kind 0.
void nc_init_axis_words(i32 words[10]);
