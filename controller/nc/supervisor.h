// Supervisor: operating modes, unit conversion and the per-axis constants
// derived from the parameters.
#pragma once

#include "controller/runtime/fw_types.h"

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
