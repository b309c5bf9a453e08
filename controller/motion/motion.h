// Motion: the per-tick motion generator and its output slots, and the
// per-axis constants that the parameters set (axis order X, Z, Y).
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
extern u32 g_spindle_speed_actual;     // measured spindle speed, rpm

// Values of g_mot_mode: which generator mot_tick runs.
enum : u8 {
  MOT_MODE_IDLE = 0,
  MOT_MODE_REF_RETURN = 10,
};

// One output slot of a tick: g_mot_out slot 0 = X, 1 = Y, 2 = Z.
struct AxisTickOut {
  i16 count;      // pulses of this tick, magnitude
  u16 reserved;
  u32 negative;   // 1 when the move is in the negative sense
};

extern AxisTickOut g_mot_out[3];
extern u8 g_mot_mode;  // MOT_MODE_*

// One motion tick; called only by fw_machine_sync.
void mot_tick();
// Sets count and negative of the three output slots to 0.
void mot_clear_tick_output();
