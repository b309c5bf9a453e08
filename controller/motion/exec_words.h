// The executor's words that motion reads and writes: the executing line and
// its M/S/T wait, the programmed and tool-centre points of the last move, the
// tool and offset in effect, the program zero of G50, the skip and measuring
// words, the decoding side's programmed position and offset state, and the
// retained macro variables the skip position is latched into. The executors
// and the decoder set them up; the generators finish them when a move ends
// early (skip, reference return, a thread's chained block).
#pragma once

#include "controller/motion/nc_records.h"
#include "controller/runtime/fw_types.h"

extern u32 g_exec_line;          // line of the block being executed
extern u32 g_mst_fin_wait;       // an M, S or T output waits for its completion
// Modal motion G code being executed (124, 126, 144, 146 stand for G6.2,
// G6.3, G7.2, G7.3).
extern u8 g_motion_gcode;

extern u8 g_tool_post_pos;                 // turret position 1 to word parameter 69 (kept in nvram.bin)
extern u8 g_tool_offset_no;                // tool offset number in effect, 0-32
extern u32 g_tool_offset_pending_flag[4];  // per axis X, Z, Y: an offset change not yet moved
extern i32 g_tool_offset_applied[4];       // offset the positions contain, internal units (X diameter)
extern i32 g_tool_offset_pending[4];       // offset change not yet moved, internal units
extern i32 g_exec_prog_pos[4];             // programmed end point of the last executed move, X, Z, Y
extern i32 g_exec_path_pos[4];             // tool-centre end point of the last executed move, X, Z, Y
extern u32 g_g50_set[3];                   // per axis: a program zero has been set
extern i32 g_g50_coord[3];                 // per axis: the absolute coordinate of that setting
extern i32 g_g50_machine_pos[3];           // per axis: machine position of the program zero set
extern u8 g_g50_tool_offset_no;            // offset number in effect when G50 ran
extern u8 g_ref_return_keep_offset;        // the last G28/G30 keeps the offset number at the point
extern u32 g_skip_pending;         // a G31 block was accepted and has not run yet
extern u32 g_measure_pending;      // a measuring leg waits for the measuring input
extern i32 g_measure_offset;       // offset plus wear of the measured axis, from the approach
extern i32 g_measure_target;       // tool-centre end of the measured axis minus the record's offset
extern i32 g_measure_start_abs;    // absolute position of the measured axis at the measuring leg's start
extern u8 g_tap_spindle_m;         // spindle M code (3 or 4) of the first pass of the last tap

extern OffsetState g_offset_state;        // the current state
// The programmed position block: [0] X, [1] Z, [2] Y programmed position
// (X diameter); [3] spare; [4] X, [5] Z, [6] Y end point with tool offset;
// [7] spare; [8] the axis word states of the last block as bytes X, Z, Y;
// [9] element kind in its low byte, 0 here.
extern i32 g_prog_pos[10];

constexpr u32 MAC_RETAINED = 500;  // #500-#999
// Kept while the controller runs (reset and program start keep them); empty
// at process start and not part of the NVRAM image.
extern MacroValue g_mac_retained[MAC_RETAINED];

// The X (diameter) and Z offset of an offset number (offset plus wear), with
// the nose radius by tip direction when radius (a compensation mode) is not 0.
void nc_tool_offset_vector(u8 number, u32 radius, i32* x, i32* z);
