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
extern u32 g_css_active;               // constant surface speed in effect
extern i16 g_mot_max_tick_pulses;      // largest output count per tick and axis
extern u32 g_spindle_speed_actual;     // measured spindle speed, rpm
extern f64 g_spindle_override;         // spindle override percent / 100
extern i32 g_backlash_step_size;       // backlash pulses per tick
extern u8 g_pitch_comp_factor;         // multiplier of the pitch table; 0 until the constants are derived

// Position arrays, internal units (X in diameter), slot order X, Z, Y.
extern i32 g_pos_machine[4];           // machine coordinates
extern i32 g_pos_absolute[4];          // workpiece coordinates
extern i32 g_pos_relative[3];          // relative coordinates
extern i32 g_pos_to_go[3];             // distance still to go in the current block
extern u32 g_to_go_counting;           // 1 while the distance to go is counted down

// Hand-over and per-axis motion state.
extern u32 g_mot_axis_busy[4];         // a generator still moves the axis (fourth slot unused)
extern u32 g_mot_axis_stopping[3];     // the axis's stop ramp still runs
extern i32 g_mot_last_pulses[3];       // pulses output in the last tick, 0 when idle
extern u32 g_mot_reset_stop;           // stop request of the NC reset
extern u32 g_axis_referenced[3];       // the reference point was established
extern u32 g_ref_keys[3];              // key state of the reference return, per axis
extern u32 g_ref_return_active[3];     // a programmed G28/G30 return of the axis runs
extern u32 g_axis_moved_manually[3];   // the axis was moved by hand since the last absolute move

// Braking towards a soft limit, per axis.
enum : u8 {
  MOT_BRAKE_BRAKING = 2,
  MOT_BRAKE_FREE = 5,
};
struct SoftLimitBrake {
  u8 state;         // MOT_BRAKE_*
  u32 brake_dist;   // braking distance, internal units
  f64 accel;        // braking rate per tick squared
  f64 decel;        // braking decrement per tick
  f64 speed;        // braked pulses per tick
};
extern SoftLimitBrake g_soft_limit_brake[3];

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
// Spindle override from G30 bits 0-2, percent.
u8 mot_spindle_override_percent();
// Spindle command for constant surface speed at absolute X position x
// (diameter, internal units).
void mot_css_spindle_update(i32 x);
// Clears the ramp, jog and saved manual state of an axis (0 X, 1 Z, 2 Y).
void man_clear_axis_ramp(u8 axis);

// Manual-mode and PLC-axis tasks (entries; each runs only in its mode).
void man_handwheel_task(void* arg);
void man_jog_task(void* arg);
void man_ref_return_task(void* arg);
void man_prog_zero_task(void* arg);
void pax_task(void* arg);
