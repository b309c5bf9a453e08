// Stand-ins for the motion subsystem until it is built: the per-axis constants
// that parameter changes recompute, as plain data, and the tick's output
// slots with a motion tick that leaves them as they are (empty from start-up;
// tests write them to stand for a tick's pulses).
#include "controller/motion/motion.h"

f64 g_axis_gear[3];
f64 g_axis_rapid_per_tick[3];
u16 g_axis_accdec_ticks[3];
u16 g_accdec_min_ticks;
u16 g_interp_accdec_ticks;
i32 g_soft_limit_pos[3];
i32 g_soft_limit_neg[3];
u32 g_pitch_interval[3];
f64 g_spindle_ppr;
f64 g_max_cut_feed;
f64 g_spindle_gear_max_rpm;
u32 g_css_active;
i16 g_mot_max_tick_pulses = 2000;
u32 g_spindle_speed_actual;

AxisTickOut g_mot_out[3];
u8 g_mot_mode;

void mot_tick() {}

void mot_clear_tick_output() {
  for (AxisTickOut& o : g_mot_out) {
    o.count = 0;
    o.negative = 0;
  }
}
