// Stand-ins for the motion subsystem until it is built: the per-axis
// constants that parameter changes and the supervisor compute, the positions
// and motion flags the supervisor reads and resets, as plain data; the
// tick's output slots with a motion tick that leaves them as they are (empty
// from start-up; tests write them to stand for a tick's pulses); the spindle
// override decoder; and the manual-mode and PLC-axis tasks, which only hold
// their priorities.
#include "controller/motion/motion.h"
#include "controller/plc/plc_signals.h"
#include "controller/runtime/os_kernel.h"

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
u32 g_css_active;
i16 g_mot_max_tick_pulses = 2000;
u32 g_spindle_speed_actual;
f64 g_spindle_override = 1.0;
i32 g_backlash_step_size;
u8 g_pitch_comp_factor;

i32 g_pos_machine[4];
i32 g_pos_absolute[4];
i32 g_pos_relative[3];
i32 g_pos_to_go[3];
u32 g_to_go_counting;

u32 g_mot_axis_busy[4];
u32 g_mot_axis_stopping[3];
i32 g_mot_last_pulses[3];
u32 g_mot_reset_stop;
u32 g_axis_referenced[3];
u32 g_ref_keys[3];
u32 g_ref_return_active[3];
u32 g_axis_moved_manually[3];
SoftLimitBrake g_soft_limit_brake[3];

AxisTickOut g_mot_out[3];
u8 g_mot_mode;

void mot_tick() {}

void mot_clear_tick_output() {
  for (AxisTickOut& o : g_mot_out) {
    o.count = 0;
    o.negative = 0;
  }
}

// The override switch code of G30 bits 0-2 in percent.
u8 mot_spindle_override_percent() {
  static constexpr u8 kPercent[8] = {100, 90, 70, 80, 110, 120, 60, 50};
  return kPercent[g_plc_g[30] & 0x07];
}

// No surface-speed command until the interpolation exists.
void mot_css_spindle_update(i32) {}
// No ramp or jog state exists yet to clear.
void man_clear_axis_ramp(u8) {}

void man_handwheel_task(void*) {
  for (;;) os_delay(10);
}
void man_jog_task(void*) {
  for (;;) os_delay(2);
}
void man_ref_return_task(void*) {
  for (;;) os_delay(15);
}
void man_prog_zero_task(void*) {
  for (;;) os_delay(15);
}
void pax_task(void*) {
  for (;;) os_delay(2);
}
