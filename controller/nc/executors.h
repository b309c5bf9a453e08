// Executors of positioning and path moves: the tool-offset state, the spindle
// command and the shifts that the supervisor applies when the axes are idle.
#pragma once

#include "controller/runtime/fw_types.h"

extern u8 g_tool_offset_no;                // tool offset number in effect, 0-32
extern u32 g_tool_offset_pending_flag[4];  // per axis X, Z, Y: an offset change not yet moved
extern i32 g_tool_offset_applied[4];       // offset the positions contain, internal units (X diameter)
extern i32 g_tool_offset_pending[4];       // offset change not yet moved, internal units
extern i32 g_exec_path_shift[4];           // path shift of the last offset change, internal units
extern i32 g_t_offset_base[4];             // T-code offset base, internal units
extern i32 g_t_offset_delta[4];            // T-code offset change, internal units
extern u32 g_exec_trc_mode;                // compensation mode recorded for the executor: 0 G40, 1 G41, 2 G42
extern u32 g_css_modal;                    // constant surface speed selected (modal)
extern u16 g_spindle_cmd_rpm;              // spindle speed last commanded, rpm
extern i32 g_exec_prog_pos[4];             // programmed end point of the last executed move, X, Z, Y
extern i32 g_exec_path_pos[4];             // tool-centre end point of the last executed move, X, Z, Y
extern u32 g_g50_set[3];                   // per axis: a program zero has been set
extern i32 g_g50_coord[3];                 // per axis: the absolute coordinate of that setting
