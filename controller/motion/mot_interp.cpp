// Cutting feed, the linear interpolation generator and the constant surface
// speed command. See motion.h.
#include <cmath>

#include "controller/motion/motion.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fw_io.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

// Each tick turns a straight cutting move into pulses for three axes. The path feed comes from
// override, dry run and spindle, is split by the line's unit vector, clipped to the distance left
// and smoothed by the axis ramps. Setup must come before the first step, since it fills the unit
// vector, the distances and the ramp bases. A hold brakes along the ramps, counts the pulses still
// output and later sets the line up again from the rest. With constant surface speed active, the
// spindle command follows X.
f64 g_mot_eff_feed;
f64 g_mot_feed_display;
// 255 stands for no override applied yet: real percentages run from 0 to 150, so the next
// comparison fails and the feed is recomputed.
u8 g_mot_last_override = 255;
f64 g_mot_path_feed;
f64 g_mot_line_unit[3];
f64 g_mot_start_feed;
i32 g_mot_hold_left[3];
i32 g_mot_hold_taken[3];
u32 g_mot_hold_dir[3];

f64 g_css_factor;
f64 g_css_dac_min;
f64 g_spindle_dac_limit = 4095.0;
u32 g_css_rpm;
u32 g_spindle_clamp_rpm = 9999;
u32 g_spindle_dac_out;

namespace {

constexpr u32 kAlarmSpindleStopped = 404;
constexpr f64 kRunOutLeft = 0.0001;  // backlog below this counts as run out
constexpr f64 kLastPulse = 0.98;     // a fraction above this is one more pulse at the end

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }

bool stop_requested() { return g_feed_hold != 0 || g_mot_reset_stop != 0; }

i32 trunc_i32(f64 v) {
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<i32>(v);
}

// Axis 0 counts double along the path, so its unit is taken from half the distance and doubled
// here. With 600 counts in X and 400 in Z the line is 300 by 400, length 500, units 0.6 and 0.8; a
// feed of 10 gives 12 and 8, and both axes arrive after 50 ticks.
void set_commands() {
  const f64 f = g_mot_path_feed;
  g_mot_axis_cmd[0] = 2.0 * f * g_mot_line_unit[0];
  g_mot_axis_cmd[1] = f * g_mot_line_unit[1];
  g_mot_axis_cmd[2] = f * g_mot_line_unit[2];
}

}  // namespace

void mot_feed_reset() {
  g_mot_last_override = 255;
  g_mot_last_dry_run = g_dry_run;
  g_spindle_avg_idx = 0;
  g_spindle_avg_full = 0;
  g_spindle_avg = 0;
  for (u32& v : g_spindle_avg_ring) v = 0;
}

f64 mot_effective_feed() {
  if (g_dry_run != 0) {
    f64 mm = 1260.0;
    if (!plc_bit(g_plc_g, 19, 7)) {
      mm = static_cast<f64>(static_cast<i32>(g_jog_rate_table[mot_jog_rate_code() & 15]));
    }
    g_mot_eff_feed = nc_feed_to_tick_units(mm);
    g_mot_last_dry_run = g_dry_run;
  } else if (g_feed_per_minute != 0) {
    if (bit_param(19, 3) && g_spindle_speed_actual == 0 && g_machine_lock == 0 && !plc_bit(g_plc_g, 5, 6)) {
      g_mot_eff_feed = 0;
      // Raised again every tick it would fill the history; once is enough
      // while it is still active.
      if (alm_find_cnc(kAlarmSpindleStopped) == nullptr) {
        alm_raise_prog(kAlarmSpindleStopped, 0, 1, 0, ALM_CLEAR_RESET);
      }
      // Recompute once the spindle turns again.
      g_mot_last_override = 255;
    } else {
      const u8 ov = mot_feed_override_percent();
      // The feed is kept until override or dry run changes; a new g_mot_feed_per_tick alone is not
      // noticed, hence mot_feed_reset at each setup.
      if (ov != g_mot_last_override || g_dry_run != g_mot_last_dry_run) {
        g_mot_last_override = ov;
        g_mot_last_dry_run = g_dry_run;
        f64 f = ov * g_mot_feed_per_tick / 100.0;
        if (f > g_max_cut_feed) f = g_max_cut_feed;
        g_mot_eff_feed = f;
      }
    }
  } else {
    const u8 ov = mot_feed_override_percent();
    g_mot_last_override = ov;
    f64 f = 0;
    if (g_spindle_ppr > 0) {
      // Feed per revolution follows the spindle, so it is recomputed every tick; a count of 0
      // gives no feed and the line waits in place.
      const f64 n = mot_spindle_pulses_avg();
      f = ov * g_mot_feed_per_tick * n * 600.0 / g_spindle_ppr / 4.0;
    }
    if (f > g_max_cut_feed) f = g_max_cut_feed;
    g_mot_eff_feed = f;
  }
  g_mot_feed_display = g_mot_eff_feed;
  return g_mot_eff_feed;
}

void mot_setup_linear_move() {
  u32 positive[3];
  for (u8 a = 0; a < 3; ++a) {
    positive[a] = mot_abs_with_flag(&g_mot_move_dist[a], &g_mot_axis_busy[a]);
    g_mot_axis_left[a] = g_mot_move_dist[a];
  }
  const f64 dx = g_mot_axis_left[0] / 2.0;
  const f64 dz = g_mot_axis_left[1];
  const f64 dy = g_mot_axis_left[2];
  const f64 len = std::sqrt(dx * dx + dz * dz + dy * dy);
  if (len > 0) {
    g_mot_line_unit[0] = dx / len;
    g_mot_line_unit[1] = dz / len;
    g_mot_line_unit[2] = dy / len;
  } else {
    g_mot_line_unit[0] = g_mot_line_unit[1] = g_mot_line_unit[2] = 0;
  }
  g_mot_start_feed = nc_feed_to_tick_units(g_word_params[15]);
  // Must precede the feed calculation: it invalidates the feed cached for the last line and
  // empties the spindle average.
  mot_feed_reset();
  g_mot_path_feed = mot_effective_feed();
  set_commands();
  for (u8 a = 0; a < 3; ++a) {
    g_mot_axis_dir[a] = positive[a];
    mot_clear_axis_step(a);
  }
  const f64 base[3] = {2.0 * g_mot_start_feed * g_mot_line_unit[0], g_mot_start_feed * g_mot_line_unit[1],
                       g_mot_start_feed * g_mot_line_unit[2]};
  OsCritical cs;
  for (u8 a = 0; a < 3; ++a) {
    // An axis still braking from an earlier move keeps its base, while its backlog and excess
    // start again from zero.
    mot_reset_axis_ramp(a, g_mot_axis_stopping[a] != 0 ? g_mot_axis_ramp[a].base : base[a]);
  }
}

u32 mot_linear_take_steps() {
  u32 done = 1;
  // mot_take_step also writes the clipped step into the ramp's command, so this has to run before
  // the ramps of the same tick.
  for (u8 a = 0; a < 3; ++a) {
    done &= mot_take_step(&g_mot_axis_left[a], &g_mot_axis_cmd[a], &g_mot_axis_ramp[a].command);
  }
  return done;
}

void mot_line_hold_note() {
  g_mot_start_req = 1;
  for (u8 a = 0; a < 3; ++a) {
    g_mot_hold_left[a] = g_mot_move_dist[a];
    g_mot_hold_taken[a] = 0;
    g_mot_hold_dir[a] = g_mot_axis_dir[a];
  }
}

bool mot_line_hold_ramp_down(i32 pulses[3]) {
  bool busy = false;
  for (u8 a = 0; a < 3; ++a) {
    if (g_mot_axis_busy[a] == 0) continue;
    AxisRamp& r = g_mot_axis_ramp[a];
    AxisStep& s = g_mot_axis_step[a];
    pulses[a] = mot_accumulate_pulses(&s.frac, mot_ramp_down_step(&r.backlog, &r.excess, &r.base, &g_mot_axis_busy[a]));
    if (g_mot_axis_busy[a] == 0 && s.frac > kLastPulse) {
      pulses[a] = 1;
      s.frac = 0;
    }
    g_mot_hold_taken[a] += pulses[a];
    if (g_mot_axis_busy[a] != 0) busy = true;
  }
  return busy;
}

void mot_mode_linear() {
  const bool stop = stop_requested();
  if (!stop && g_mot_start_req != 0) {
    for (u8 a = 0; a < 3; ++a) {
      // Only pulses really output count as taken, so travel commanded but still in the backlog
      // belongs to the rest. With 1000 left, 120 run while braking and direction 0, the new
      // distance is -880.
      const i32 rest = g_mot_hold_left[a] - g_mot_hold_taken[a];
      g_mot_move_dist[a] = g_mot_hold_dir[a] == 0 ? -rest : rest;
    }
    mot_setup_linear_move();
    plc_set_bit(g_plc_f, 2, 6, true);
    g_mot_start_req = 0;
  }
  // Noting the hold sets g_mot_start_req, so this happens once per hold and the rest is not
  // overwritten while the axes brake.
  if (stop && g_mot_start_req == 0) mot_line_hold_note();
  i32 pulses[3] = {0, 0, 0};
  if (stop) {
    const bool busy = mot_line_hold_ramp_down(pulses);
    if (!busy) {
      plc_set_bit(g_plc_f, 2, 6, false);
      if (g_mot_reset_stop != 0) {
        g_mot_mode = MOT_MODE_IDLE;
        g_mot_reset_stop = 0;
        g_mot_start_req = 0;
      }
    }
  } else {
    g_mot_path_feed = mot_effective_feed();
    set_commands();
    const u32 ended = mot_linear_end_check();
    for (u8 a = 0; a < 3; ++a) {
      if (g_mot_axis_busy[a] == 0) continue;
      AxisRamp& r = g_mot_axis_ramp[a];
      pulses[a] = mot_accumulate_pulses(&g_mot_axis_step[a].frac,
                                        mot_ramp_up_step(&r.backlog, &r.command, &r.excess, &r.base));
    }
    if (ended != 0) {
      for (u8 a = 0; a < 3; ++a) g_mot_axis_busy[a] = 0;
      bool run_out = true;
      for (u8 a = 0; a < 3; ++a) {
        if (g_mot_axis_ramp[a].backlog >= kRunOutLeft) run_out = false;
      }
      if (run_out) {
        for (u8 a = 0; a < 3; ++a) {
          AxisStep& s = g_mot_axis_step[a];
          // Fractions add up with rounding errors, so a remainder such as 0.995 is a whole pulse
          // that fell just short.
          if (s.frac > kLastPulse) {
            ++pulses[a];
            s.frac = 0;
          }
        }
        if (bit_param(6, 3)) g_motion_done = 1;
      } else {
        // The path is fully commanded but the ramps lag behind it. What is left in the backlog is
        // handed to the stop ramps, as this mode has already gone idle.
        for (u8 a = 0; a < 3; ++a) {
          if (g_mot_axis_ramp[a].backlog < kRunOutLeft) continue;
          mot_jog_stop_step(a, &g_mot_axis_stopping[a], &g_mot_stop_positive[a], &g_mot_stop_ramp[a].backlog,
                            &g_mot_stop_frac[a], &g_mot_stop_ramp[a].excess);
        }
      }
    }
  }
  for (u8 a = 0; a < 3; ++a) {
    // The distance counts down as a magnitude, so the pulses are subtracted before they get their
    // sign.
    g_mot_move_dist[a] -= pulses[a];
    mot_apply_sign(&g_mot_axis_dir[a], &pulses[a]);
    g_mot_axis_step[a].pulses = pulses[a];
  }
  if (g_css_active != 0) mot_css_spindle_update(g_pos_absolute[0] + pulses[0]);
}

void mot_css_spindle_update(i32 x) {
  i32 command;
  if (x != 0) {
    const f64 ax = x < 0 ? -static_cast<f64>(x) : static_cast<f64>(x);
    f64 n = g_css_factor / ax;
    if (bit_param(0, 0)) n /= 2.54;
    // g_css_rpm is formed before the override is multiplied in. With n at 2047.5 and a gear
    // maximum of 4000 it is 2000. The lower limit is applied first, so the clamp wins if the two
    // conflict.
    i64 rpm = g_spindle_gear_max_rpm > 0 ? static_cast<i64>(n * g_spindle_gear_max_rpm / 4095.0) : 0;
    if (rpm < g_word_params[28]) rpm = g_word_params[28];
    if (rpm > static_cast<i64>(g_spindle_clamp_rpm)) rpm = g_spindle_clamp_rpm;
    g_css_rpm = static_cast<u32>(rpm < 0 ? 0 : rpm);
    n *= g_spindle_override;
    if (n < g_css_dac_min) {
      n = g_css_dac_min;
    } else if (n > g_spindle_dac_limit) {
      n = g_spindle_dac_limit;
    }
    command = trunc_i32(n);
  } else {
    // At X zero the quotient has no value, so the clamp speed is commanded: 2000 rpm with a gear
    // maximum of 4000 gives 2047.
    command = g_spindle_gear_max_rpm > 0 ? trunc_i32(g_spindle_clamp_rpm * 4095.0 / g_spindle_gear_max_rpm) : 0;
    g_css_rpm = g_spindle_clamp_rpm;
  }
  g_spindle_dac_out = static_cast<u32>(command < 0 ? 0 : command);
  fw_spindle_output(command);
}
