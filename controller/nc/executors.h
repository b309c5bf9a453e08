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
extern u32 g_t_offset_moved;       // the last T function moved the axes for its offset change
extern u32 g_t_first_output_done;  // an M, S or T output already waited its 6 ticks in this record sequence
extern u32 g_skip_pending;         // a G31 block was accepted and has not run yet

struct ExecRecord;

// The executors the executor task hands motion, coordinate and T records to.
// Each sets up its move and returns; the record is finished when
// g_motion_done is set.
void nc_exec_rapid(ExecRecord* rec);
void nc_exec_line(ExecRecord* rec);
void nc_exec_arc(ExecRecord* rec);
void nc_exec_ellipse(ExecRecord* rec);
void nc_exec_parabola(ExecRecord* rec);
void nc_exec_thread(ExecRecord* rec);
void nc_exec_tap(ExecRecord* rec);
void nc_exec_var_lead_thread(ExecRecord* rec);
void nc_exec_ref_return(ExecRecord* rec);
void nc_exec_skip(ExecRecord* rec);
void nc_exec_measure_approach(ExecRecord* rec);
void nc_exec_measure(ExecRecord* rec);
void nc_exec_coord_set(ExecRecord* rec);
void nc_exec_tcode(ExecRecord* rec);
