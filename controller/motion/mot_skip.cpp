// The skip (G31) and measuring (G36/G37) generators: a line at feed that
// stops when a machine input arrives. See motion.h.
#include <cmath>

#include "controller/motion/exec_words.h"
#include "controller/motion/motion.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

// Runs a line at feed until an input arrives. After setup the ticks record the output history, arm
// the input, then test it before each step of motion; ramps and hold bookkeeping are shared with
// the cutting line. When the input comes the pulses stop at once, and after the reference switches
// are clear the positions are taken over and either stored as the skip result or used to correct a
// tool offset. If the path ends first, the move closes after a short wait, with an alarm for a
// measuring leg.
u8 g_skip_state;
u8 g_skip_end_ticks;
// Copied from the busy flags at setup, because the ramps clear those when an axis runs out, which
// can be before the input arrives.
u32 g_skip_axes[3];
u32 g_skip_path_done;
f64 g_skip_eff_feed;
SkipHistory g_skip_history[3];

namespace {

constexpr f64 kFeedCap = 666.7;     // above this a tick's feed is cut to 666.6
constexpr f64 kFeedCapped = 666.6;
constexpr f64 kFeedFloor = 10.0;    // a positive feed is never slower than this
constexpr f64 kLastPulse = 0.98;    // a fraction above this is one more pulse at the end
constexpr u8 kEndIdleTicks = 3;     // idle ticks after the path end before the move ends
constexpr u32 kAlarmNoInput = 82;   // the measuring leg ended without the input
constexpr u32 kAlarmEarlyInput = 84;

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }

bool stop_requested() { return g_feed_hold != 0 || g_mot_reset_stop != 0; }

void set_commands(f64 f) {
  g_mot_axis_cmd[0] = 2.0 * f * g_mot_line_unit[0];
  g_mot_axis_cmd[1] = f * g_mot_line_unit[1];
  g_mot_axis_cmd[2] = f * g_mot_line_unit[2];
}

void zero_pulses() {
  for (AxisStep& s : g_mot_axis_step) s.pulses = 0;
}

// v rounded half away from zero to a multiple of step.
i64 round_to(i64 v, i64 step) {
  // Integer division cuts toward zero, so the magnitude is rounded and the sign put back: 1250
  // with a step of 20 gives 1260, and -1250 gives -1260.
  const i64 m = v < 0 ? -v : v;
  const i64 r = (m + step / 2) / step * step;
  return v < 0 ? -r : r;
}

// (v / 10) rounded half away from zero.
i64 tenths_rounded(i64 v) { return round_to(v, 10) / 10; }

void raise_leg_alarm(u32 number) {
  alm_raise_prog(number, g_exec_line + 1, 1, 0, ALM_CLEAR_RESET);
}

// The rest of a held move; a hold after the whole path was commanded leaves
// nothing, which would be a line of no length: it goes to the path end.
void resume_held_move() {
  bool any = false;
  for (u8 a = 0; a < 3; ++a) {
    const i32 rest = g_mot_hold_left[a] - g_mot_hold_taken[a];
    g_mot_move_dist[a] = g_mot_hold_dir[a] == 0 ? -rest : rest;
    if (rest != 0) any = true;
  }
  if (any) {
    // This goes back to state 0, so the history is recorded and the input armed anew for the rest.
    mot_setup_skip_move();
  } else {
    for (u8 a = 0; a < 3; ++a) {
      g_mot_axis_busy[a] = 0;
      g_mot_move_dist[a] = 0;
      mot_clear_axis_step(a);
    }
    // In state 2 with the path marked done, only the idle ticks are left to count, and the input
    // is still tested.
    g_skip_path_done = 1;
    g_skip_end_ticks = 0;
    g_skip_state = 2;
  }
  plc_set_bit(g_plc_f, 2, 6, true);
  g_mot_start_req = 0;
}

// Feed hold, path end or the next steps of the line (state 2 without input).
// False when the move ended without the input (the generator returns).
bool motion_step(bool measure) {
  const bool stop = stop_requested();
  if (stop && g_mot_start_req == 0) mot_line_hold_note();
  i32 pulses[3] = {0, 0, 0};
  if (stop) {
    const bool busy = mot_line_hold_ramp_down(pulses);
    if (!busy) {
      plc_set_bit(g_plc_f, 2, 6, false);
      if (g_mot_reset_stop != 0) {
        hw_ref_poll();
        g_mot_mode = MOT_MODE_IDLE;
        g_mot_reset_stop = 0;
        g_mot_start_req = 0;
      }
    }
  } else if (g_skip_path_done != 0) {
    // The ramps empty first, then kEndIdleTicks ticks pass without motion. The caller tests the
    // input before each of these ticks, so one that arrives late still counts.
    bool busy = false;
    for (u8 a = 0; a < 3; ++a) {
      if (g_mot_axis_busy[a] == 0) continue;
      AxisRamp& r = g_mot_axis_ramp[a];
      AxisStep& s = g_mot_axis_step[a];
      pulses[a] = mot_accumulate_pulses(&s.frac, mot_ramp_down_step(&r.backlog, &r.excess, &r.base, &g_mot_axis_busy[a]));
      if (g_mot_axis_busy[a] == 0 && s.frac > kLastPulse) {
        ++pulses[a];
        s.frac = 0;
      }
      if (g_mot_axis_busy[a] != 0) busy = true;
    }
    if (g_skip_end_ticks >= kEndIdleTicks) {
      zero_pulses();
      hw_ref_poll();
      plc_set_bit(g_plc_f, 2, 6, false);
      g_mot_mode = MOT_MODE_IDLE;
      g_motion_done = 1;
      if (measure) {
        g_measure_pending = 0;
        raise_leg_alarm(kAlarmNoInput);
      } else {
        g_skip_pending = 0;
      }
      return false;
    }
    if (!busy) ++g_skip_end_ticks;
  } else {
    const f64 f = mot_skip_feed_per_tick();
    g_mot_path_feed = f;
    set_commands(f);
    // Acts from the next tick on: the last, shortened step of this tick still goes through the
    // rising ramp.
    g_skip_path_done = mot_linear_take_steps();
    for (u8 a = 0; a < 3; ++a) {
      if (g_mot_axis_busy[a] == 0) continue;
      AxisRamp& r = g_mot_axis_ramp[a];
      pulses[a] = mot_accumulate_pulses(&g_mot_axis_step[a].frac,
                                        mot_ramp_up_step(&r.backlog, &r.command, &r.excess, &r.base));
    }
  }
  for (u8 a = 0; a < 3; ++a) {
    g_mot_move_dist[a] -= pulses[a];
    mot_apply_sign(&g_mot_axis_dir[a], &pulses[a]);
    g_mot_axis_step[a].pulses = pulses[a];
  }
  return true;
}

// The positions after the input: the decoder goes on from where the axes
// stopped.
void end_at_input() {
  g_skip_state = 0;
  plc_set_bit(g_plc_f, 2, 6, false);
  g_motion_done = 1;
  g_mot_mode = MOT_MODE_IDLE;
  for (u8 a = 0; a < 3; ++a) g_mot_axis_busy[a] = 0;
  for (u8 a = 0; a < 3; ++a) {
    g_exec_prog_pos[a] = g_pos_absolute[a] + g_tool_offset_applied[a];
    g_exec_path_pos[a] = g_exec_prog_pos[a];
  }
  // Has to follow the loop above, as the upper half of g_prog_pos is copied from the path
  // positions set there.
  for (u8 i = 0; i < 4; ++i) {
    g_prog_pos[i] = g_pos_absolute[i];
    g_prog_pos[4 + i] = g_exec_path_pos[i];
  }
}

void latch_skip_position() {
  const f64 scale = g_unit_scale != 0 ? static_cast<f64>(g_unit_scale) : 1.0;
  for (u8 a = 0; a < 3; ++a) {
    const i64 step = a == 0 && bit_param(0, 2) ? 20 : 10;
    // With a step of 20 a position of 12345 is rounded to 12340, with a step of 10 to 12350,
    // before it is scaled.
    g_mac_retained[497 + a] = mac_real(static_cast<f64>(round_to(g_pos_absolute[a], step)) / scale);
  }
}

// The tool offset from where the measuring input came; 84 when it came
// before the leg had run its approach less its overtravel.
void correct_offset(u8 axis) {
  const i64 pos = g_pos_absolute[axis];
  const i64 travelled = std::llabs(static_cast<i64>(g_measure_start_abs) - pos);
  // With parameters 127 and 129 at 500 and 100, X must have run 400 * 20 = 8000 counts; an input
  // before that leaves the offset as it was.
  const i64 window = axis == 0 ? (static_cast<i64>(g_word_params[127]) - g_word_params[129]) * 20
                               : (static_cast<i64>(g_word_params[128]) - g_word_params[130]) * 10;
  if (travelled < window) {
    raise_leg_alarm(kAlarmEarlyInput);
    return;
  }
  // The error is reduced to tens of counts first: 1234 becomes 123 and changes the offset by 1230,
  // or by 615 with the X gain of 5. The sum is formed in 64 bits and then limited to the i32
  // range.
  const i64 e = tenths_rounded(pos - g_measure_target);
  const i64 gain = axis == 0 && bit_param(3, 4) ? 5 : 10;
  const i64 v = static_cast<i64>(g_measure_offset) + gain * e;
  const i32 word = v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<i32>(v));
  par_set_tool_offset_word(g_tool_offset_no, axis, word);
  // The offset word now carries the whole correction, so the wear of the same axis is set to zero.
  par_set_tool_wear_word(g_tool_offset_no, axis, 0);
}

bool ref_switches_clear() { return hw_ref_switch(0) == 0 && hw_ref_switch(1) == 0 && hw_ref_switch(2) == 0; }

// States 0 and 1 output no pulses, so the input is armed one tick before the first motion.
void skip_or_measure_tick(bool measure) {
  if (!stop_requested() && g_mot_start_req != 0) resume_held_move();
  switch (g_skip_state) {
    case 0:
      zero_pulses();
      mot_skip_latch_history();
      g_skip_state = 1;
      return;
    case 1:
      zero_pulses();
      if (!measure) {
        hw_arm_input_mask(HW_INPUT_SKIP);
      } else {
        if (g_skip_axes[0] != 0) hw_arm_input_mask(HW_INPUT_MEASURE_X);
        if (g_skip_axes[1] != 0) hw_arm_input_mask(HW_INPUT_MEASURE_Z);
      }
      g_skip_state = 2;
      return;
    case 2: {
      const bool seen = measure ? (g_skip_axes[1] != 0 && hw_test_input_mask(HW_INPUT_MEASURE_Z) == 1) ||
                                      (g_skip_axes[0] != 0 && hw_test_input_mask(HW_INPUT_MEASURE_X) == 1)
                                : hw_test_input_mask(HW_INPUT_SKIP) == 1;
      if (seen) {
        // The axes stop where the input found them: no braking ramp.
        zero_pulses();
        for (u8 a = 0; a < 3; ++a) {
          // Goes by g_skip_axes, since the busy flag of an axis that has already run out is 0.
          if (g_skip_axes[a] != 0) mot_take_back_lost_travel(a);
        }
        g_skip_state = 3;
        hw_ref_poll();
        return;
      }
      if (!motion_step(measure)) return;
      break;
    }
    default:
      zero_pulses();
      hw_ref_poll();
      // Held at 255, because a wrap to 0 would start the sequence over during a long wait for the
      // switches.
      if (g_skip_state < 255) ++g_skip_state;
      if (!ref_switches_clear()) return;
      end_at_input();
      if (!measure) {
        latch_skip_position();
        g_skip_pending = 0;
      } else {
        // With both axes in the leg only the X offset is corrected.
        if (g_skip_axes[0] != 0) {
          correct_offset(0);
        } else if (g_skip_axes[1] != 0) {
          correct_offset(1);
        }
        g_measure_pending = 0;
      }
      return;
  }
  // Reached only from state 2 while the move goes on. The pulses already carry their sign, so they
  // can be added to the position directly.
  if (g_css_active != 0) mot_css_spindle_update(g_pos_absolute[0] + g_mot_axis_step[0].pulses);
}

}  // namespace

void mot_skip_history_push(u8 axis) {
  if (axis > 2) return;
  SkipHistory& h = g_skip_history[axis];
  // The history is a ring of eight entries and index is the slot written next, so the newest entry
  // lies one before it, modulo 8.
  const u8 i = static_cast<u8>(h.index & 7);
  h.abs_pulses[i] = g_mot_tick_abs_pulses[axis];
  h.out_frac[i] = g_mot_out_frac[axis];
  h.index = static_cast<u8>((i + 1) & 7);
}

void mot_skip_latch_history() {
  // Each axis is recorded ahead of its output call, so the entry shows the values from before that
  // call.
  mot_skip_history_push(0);
  hw_pulse_out_x(0, 0, 0, 0);
  mot_skip_history_push(1);
  hw_pulse_out_z(0, 0, 0, 0);
  mot_skip_history_push(2);
  hw_pulse_out_y(0, 0, 0, 0);
}

f64 mot_skip_feed_per_tick() {
  // Without this bit, dry run has no effect on the feed and feed per minute ignores the override;
  // feed per revolution applies the override either way.
  const bool with_override = bit_param(29, 6);
  f64 f;
  if (g_dry_run != 0 && with_override) {
    f64 mm = 1260.0;
    if (!plc_bit(g_plc_g, 19, 7)) mm = static_cast<f64>(static_cast<i32>(g_jog_rate_table[mot_jog_rate_code() & 15]));
    f = nc_feed_to_tick_units(mm);
    g_mot_last_dry_run = g_dry_run;
  } else {
    if (g_feed_per_minute != 0) {
      if (with_override) {
        const u8 p = mot_feed_override_percent();
        if (p != g_mot_last_override || g_dry_run != g_mot_last_dry_run) {
          g_mot_last_override = p;
          g_mot_last_dry_run = g_dry_run;
          g_skip_eff_feed = p * g_mot_feed_per_tick / 100.0;
        }
        f = g_skip_eff_feed;
      } else {
        f = g_mot_feed_per_tick;
      }
    } else {
      const u8 p = mot_feed_override_percent();
      g_mot_last_override = p;
      const f64 n = mot_spindle_pulses_avg();
      f = g_spindle_ppr > 0 ? p * g_mot_feed_per_tick * n * 600.0 / g_spindle_ppr / 4.0 : 0.0;
    }
    if (f > kFeedCap) f = kFeedCapped;
  }
  // A feed of 0 stays 0, so an override of 0 can still stop the axes, while 50 at 10 percent gives
  // 5 and is raised to 10. The dry run rate passes through this floor too, but not through the cap
  // above.
  if (f > 0 && f < kFeedFloor) f = kFeedFloor;
  g_mot_feed_display = f;
  g_skip_eff_feed = f;
  return f;
}

void mot_setup_skip_move() {
  u32 positive[3];
  for (u8 a = 0; a < 3; ++a) {
    positive[a] = mot_abs_with_flag(&g_mot_move_dist[a], &g_mot_axis_busy[a]);
    g_mot_axis_left[a] = g_mot_move_dist[a];
  }
  const f64 dx = g_mot_axis_left[0] / 2.0;
  const f64 dz = g_mot_axis_left[1];
  const f64 dy = g_mot_axis_left[2];
  const f64 len = std::sqrt(dx * dx + dz * dz + dy * dy);
  // A line of no length has no direction (the callers start none).
  for (u8 a = 0; a < 3; ++a) g_mot_line_unit[a] = 0;
  if (len > 0) {
    g_mot_line_unit[0] = dx / len;
    g_mot_line_unit[1] = dz / len;
    g_mot_line_unit[2] = dy / len;
  }
  g_mot_start_feed = nc_feed_to_tick_units(g_word_params[15]);
  // Must come before the feed call, which could otherwise reuse the feed cached for an earlier
  // move.
  mot_feed_reset();
  const f64 f = mot_skip_feed_per_tick();
  g_mot_path_feed = f;
  mot_set_axis_dir(0, positive[0], 2.0 * f * g_mot_line_unit[0]);
  mot_set_axis_dir(1, positive[1], f * g_mot_line_unit[1]);
  mot_set_axis_dir(2, positive[2], f * g_mot_line_unit[2]);
  for (u8 a = 0; a < 3; ++a) mot_clear_axis_step(a);
  g_skip_state = 0;
  g_skip_end_ticks = 0;
  for (u8 a = 0; a < 3; ++a) g_skip_axes[a] = g_mot_axis_busy[a];
  g_skip_path_done = 0;
  // The start feed is shared out like the path feed, with X doubled, and gives the speed from
  // which each ramp builds up.
  const f64 base[3] = {2.0 * g_mot_start_feed * g_mot_line_unit[0], g_mot_start_feed * g_mot_line_unit[1],
                       g_mot_start_feed * g_mot_line_unit[2]};
  OsCritical cs;
  for (u8 a = 0; a < 3; ++a) {
    mot_reset_axis_ramp(a, g_mot_axis_stopping[a] != 0 ? g_mot_axis_ramp[a].base : base[a]);
  }
}

void mot_mode_skip() { skip_or_measure_tick(false); }

void mot_mode_measure() { skip_or_measure_tick(true); }
