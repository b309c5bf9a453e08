// Supervisor: operating modes, unit conversion and the per-axis constants
// derived from the parameters.
#pragma once

#include "controller/runtime/fw_types.h"

// Operating modes (values of g_op_mode); 6 and 7 have no task.
enum : u8 {
  MODE_MDI = 0,
  MODE_AUTO = 1,
  MODE_DNC = 2,
  MODE_EDIT = 3,
  MODE_HANDWHEEL = 4,
  MODE_JOG = 5,
  MODE_REF_RETURN = 8,
  MODE_PROG_ZERO = 9,
};

extern u8 g_op_mode;  // current operating mode, MODE_*
extern u8 g_mode_request_changed;  // 1 when the G43 mode code changed; the display task takes it
extern u32 g_feed_hold;            // 1 while automatic operation is held
extern u8 g_handwheel_axis;        // handwheel axis: 0 X, 1 Z, 2 Y, 4 none

extern u32 g_max_cut_feed_per_min;  // largest programmed feed, internal units per minute
extern u8 g_gear_param_no;          // word parameter (22-25) of the selected spindle gear
extern u8 g_tool_post_pos;          // turret position, 1 to word parameter 69
extern u32 g_css_modal;             // constant surface speed selected (modal)

// A feed per minute in internal units per 4 ms tick.
f64 nc_feed_to_tick_units(f64 v);
// A length in 0.001 units in internal units.
f64 nc_len_to_internal(f64 v);

void nc_switch_inch_metric();
void sup_calc_param_time();
void sup_flag_motion_reinit();

// Task entry, priority 26; creates the PLC, NC and manual-mode tasks.
void sup_task(void* arg);
// Start-up of the NC state (firmware thread, before multitasking).
void nc_set_unit_scale();
void nc_init_runtime_latches();
