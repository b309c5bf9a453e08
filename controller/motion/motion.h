// Motion: the per-axis constants that the parameters set (axis order X, Z, Y).
#pragma once

#include "controller/runtime/fw_types.h"

extern f64 g_axis_gear[3];             // output pulses per internal unit
extern f64 g_axis_rapid_per_tick[3];   // rapid rate, internal units per tick (X in diameter)
extern u16 g_axis_accdec_ticks[3];     // acceleration time, ticks
extern u16 g_accdec_min_ticks;         // least acceleration time, ticks
extern u16 g_interp_accdec_ticks;      // time constant of the axis ramps, ticks
extern i32 g_soft_limit_pos[3];        // internal units, machine coordinates
extern i32 g_soft_limit_neg[3];
extern u32 g_pitch_interval[3];        // pitch-compensation interval, internal units
extern f64 g_spindle_ppr;              // encoder counts per spindle revolution
extern f64 g_max_cut_feed;             // largest cutting feed, internal units per tick
extern f64 g_spindle_gear_max_rpm;     // rpm at full spindle command for the gear in use
extern u32 g_css_active;               // constant surface speed in effect
extern i16 g_mot_max_tick_pulses;      // largest output count per tick and axis
