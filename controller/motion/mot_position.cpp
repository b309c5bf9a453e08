// The per-axis positioning generator of the NC's axes (rapid and offset
// moves; its ramp is the shared one of pos_engine.h), the axis ramps, the
// override and rate decoders, the step taking of linear moves and the
// averaged spindle pulses. See motion.h.
#include <cmath>

#include "controller/motion/motion.h"
#include "controller/motion/pos_engine.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/fw_io.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

// Rapid and offset moves run each axis on its own ramp, while cutting moves use the step clipping
// and smoothing ramps further down. A positioning mode calls one tick, which restarts a held rest
// or begins a stop, then steps the busy axes; after it the mode checks for the end.
// g_mot_start_req links hold and restart: while it is set the move is not over. The decoders and
// the spindle average turn signals and encoder counts into the numbers the generators need.
PosRamp g_mot_pos_ramp[3];
u8 g_mot_pos_override[3];
u32 g_mot_axis_dir[3];
f64 g_mot_axis_cmd[3];
f64 g_mot_axis_left[3];
u32 g_mot_last_dry_run;
AxisRamp g_mot_axis_ramp[3];
f64 g_jog_rate_table[16] = {0, 2.0, 3.2, 5.0, 7.9, 12.6, 20, 32, 50, 79, 126, 200, 320, 500, 790, 1260};

u8 g_spindle_avg_idx;
u32 g_spindle_avg_full;
f64 g_spindle_avg;
u32 g_spindle_avg_ring[10];

namespace {

constexpr u32 kSpindleJump = 6000;        // counts per tick no spindle turns at
constexpr u8 kSpindleWindow = 10;

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }

i32 trunc_i32(f64 v) {
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<i32>(v);
}

// Ramps divide by their tick counts, which the supervisor sets at its start.
u16 at_least_one(u16 n) { return n == 0 ? 1 : n; }

bool dry_run_changed() { return g_dry_run != g_mot_last_dry_run; }

bool any_axis_busy() {
  for (u32 b : g_mot_axis_busy) {
    if (b != 0) return true;
  }
  return false;
}

// One tick of a positioning generator (rapid or offset move). A hold that
// ends while the axes still brake restarts the rest once they stand: a
// restart during the braking would drop the braking distance still to run.
void positioning_tick() {
  if (g_feed_hold == 0 && g_mot_reset_stop == 0 && g_mot_start_req != 0 && !any_axis_busy()) {
    g_mot_start_req = 0;
    for (u8 a = 0; a < 3; ++a) {
      if (g_mot_move_dist[a] != 0) mot_start_axis_positioning(a);
    }
  } else if ((g_feed_hold != 0 || g_mot_reset_stop != 0) && g_mot_start_req == 0) {
    mot_pos_hold_stop();
  }
  for (u8 a = 0; a < 3; ++a) {
    if (g_mot_axis_busy[a] != 0) mot_pos_axis_step(a);
  }
  // Updated only after the loop, as an earlier update would hide a change of dry run from the axes
  // stepped there.
  g_mot_last_dry_run = g_dry_run;
}

}  // namespace

// ---------------------------------------------------------------- decoders

u8 mot_rapid_override_percent() {
  static constexpr u8 kPercent[4] = {100, 25, 50, 0};
  return kPercent[g_plc_g[14] & 0x03];
}

u8 mot_feed_override_percent() {
  // The switch bits are inverted: a low nibble of 15 gives 0, 5 gives 100 and 0 gives 150 percent.
  // Every call also refreshes the zero override signal F212.4.
  u8 percent = plc_bit(g_plc_g, 6, 4) ? 100 : static_cast<u8>((~g_plc_g[12] & 0x0F) * 10);
  plc_set_bit(g_plc_f, 212, 4, percent == 0);
  return percent;
}

u8 mot_spindle_override_percent() {
  static constexpr u8 kPercent[8] = {100, 90, 70, 80, 110, 120, 60, 50};
  return kPercent[g_plc_g[30] & 0x07];
}

u8 mot_jog_rate_code() { return static_cast<u8>(~g_plc_g[10] & 0x0F); }

// ---------------------------------------------------------------- positioning

f64 mot_rapid_speed(u8 axis) {
  const bool dry = g_dry_run != 0 && !plc_bit(g_plc_g, 19, 7) && !bit_param(3, 6);
  f64 v;
  if (!dry) {
    const u8 percent = g_mot_pos_override[axis];
    if (percent > 0) return g_axis_rapid_per_tick[axis] * percent / 100.0;
    v = nc_feed_to_tick_units(static_cast<f64>(g_word_params[17]));
  } else {
    // The table value counts in whole mm/min.
    v = nc_feed_to_tick_units(std::trunc(g_jog_rate_table[mot_jog_rate_code()]));
  }
  // Feeds from the table or the parameter do not allow for axis 0 counting double, so they are
  // doubled here; the per-axis rapid rate is returned above as it is.
  return axis == 0 ? 2.0 * v : v;
}

void mot_start_axis_positioning(u8 axis) {
  const u32 positive = mot_abs_with_flag(&g_mot_move_dist[axis], &g_mot_axis_busy[axis]);
  // Latched before pos_start_ramp, because the speed function in the view reads this override.
  g_mot_pos_override[axis] = mot_rapid_override_percent();
  g_mot_last_dry_run = g_dry_run;
  PosRamp& r = g_mot_pos_ramp[axis];
  pos_start_ramp(mot_pos_view(axis), g_mot_move_dist[axis]);
  mot_set_axis_dir(axis, positive, 0.0);
  mot_clear_axis_step(axis);
  r.jerk_inc = pos_jerk_inc(r);
  plc_set_bit(g_plc_f, 2, 1, true);
  plc_set_bit(g_plc_f, 2, 6, false);
}

PosAxisView mot_pos_view(u8 axis) {
  return PosAxisView{axis,
                     &g_mot_pos_ramp[axis],
                     &g_mot_axis_step[axis],
                     &g_mot_axis_busy[axis],
                     &g_mot_axis_dir[axis],
                     &g_mot_pos_override[axis],
                     &g_axis_rapid_per_tick[axis],
                     mot_rapid_override_percent,
                     mot_rapid_speed,
                     dry_run_changed};
}

i32 mot_pos_accel_step(u8 axis) { return pos_accel_step(mot_pos_view(axis)); }

i32 mot_pos_decel_step(u8 axis) { return pos_decel_step(mot_pos_view(axis)); }

void mot_pos_track_distance(u8 axis) { pos_track_distance(mot_pos_view(axis)); }

void mot_pos_accel_tick(u8 axis) { pos_accel_tick(mot_pos_view(axis)); }

void mot_pos_decel_tick(u8 axis) { pos_decel_tick(mot_pos_view(axis)); }

void mot_pos_axis_step(u8 axis) { pos_axis_step(mot_pos_view(axis)); }

// Splits the move at the point where the axis can stand. With 5000 remaining and 1200 needed to
// brake, 3800 is saved with its sign for the restart and the ramp runs only the 1200. An axis
// already within its braking distance finishes by itself and leaves nothing to resume.
void mot_pos_hold_stop() {
  g_mot_start_req = 1;
  for (u8 a = 0; a < 3; ++a) {
    PosRamp& r = g_mot_pos_ramp[a];
    if (g_mot_axis_busy[a] == 0 || r.remaining <= r.decel_dist) {
      g_mot_move_dist[a] = 0;
      continue;
    }
    const i32 rest = r.remaining - r.decel_dist;
    g_mot_move_dist[a] = g_mot_axis_dir[a] == 0 ? -rest : rest;
    r.remaining = r.decel_dist;
    r.target = 0;
    pos_plan_linear_stop(r);
    r.phase = POS_PHASE_STOP;
  }
  g_mot_move_dist[3] = 0;
}

void mot_set_axis_dir(u8 axis, u32 positive, f64 cmd) {
  g_mot_axis_dir[axis] = positive;
  g_mot_axis_cmd[axis] = cmd;
}

void mot_clear_axis_step(u8 axis) {
  g_mot_axis_step[axis].pulses = 0;
  g_mot_axis_step[axis].frac = 0;
}

void mot_mode_rapid() {
  positioning_tick();
  // During a hold g_mot_start_req stays 1, so axes that merely stand are not taken for the end of
  // the move.
  if (g_mot_start_req == 0 && !any_axis_busy()) {
    g_mot_mode = MOT_MODE_IDLE;
    g_motion_done = 1;
  } else if (g_mot_reset_stop != 0 && g_mot_start_req != 0 && !any_axis_busy()) {
    // Reset: the move is abandoned and not reported done.
    g_mot_reset_stop = 0;
    g_mot_mode = MOT_MODE_IDLE;
    g_mot_start_req = 0;
  }
}

// Differs from the rapid mode in its report: g_mot_offset_moving is cleared both at the end and on
// reset, and g_motion_done is left alone.
void mot_mode_offset_move() {
  positioning_tick();
  if (g_mot_start_req == 0 && !any_axis_busy()) {
    g_mot_mode = MOT_MODE_IDLE;
    g_mot_offset_moving = 0;
  } else if (g_mot_reset_stop != 0 && g_mot_start_req != 0 && !any_axis_busy()) {
    g_mot_reset_stop = 0;
    g_mot_mode = MOT_MODE_IDLE;
    g_mot_start_req = 0;
    g_mot_offset_moving = 0;
  }
}

// ---------------------------------------------------------------- ramps

f64 mot_ramp_up_step(f64* backlog, f64* command, f64* excess, f64* base) {
  const f64 n = at_least_one(g_interp_accdec_ticks);
  const f64 t = *base + *excess - *backlog;
  if (*command > t) {
    *backlog = *command - t;
    *excess = *backlog / n;
    return *excess + *base;
  }
  return *command;
}

f64 mot_ramp_down_step(f64* backlog, f64* excess, f64* base, u32* active) {
  const f64 n = at_least_one(g_interp_accdec_ticks);
  // With base 0 the shrinking steps alone would never finish. Once less than base plus 0.1 is left
  // to output, it goes out in one last step and active is cleared.
  if (*base + *excess + 0.1 <= *backlog) {
    *backlog -= *base + *excess;
    *excess = *backlog / n;
    *active = 1;
    return *excess + *base;
  }
  f64 out = *backlog - *excess;
  if (out < 0) out = 0;
  *backlog = 0;
  *excess = 0;
  *active = 0;
  return out;
}

void mot_reset_axis_ramp(u8 axis, f64 base) {
  g_mot_axis_ramp[axis].backlog = 0;
  g_mot_axis_ramp[axis].excess = 0;
  g_mot_axis_ramp[axis].base = base;
}

// Ramps in a straight line over n ticks by dropping the increment made n ticks ago. With base 0, n
// 4 and command 100 the outputs are 25, 50, 75 and 100. The history needs room for n entries, and
// the caller must keep all the state from tick to tick.
f64 mot_thread_ramp_step(f64* backlog, f64* command, f64* excess, f64* base, i16* count, f64* history,
                         i16* index) {
  const i16 n = static_cast<i16>(g_interp_accdec_ticks > 0x7FFF ? 0x7FFF : g_interp_accdec_ticks);
  // n - 1 is a divisor below, so a window of one tick or none passes the command straight through.
  if (n <= 1) {
    *excess = *command;
    return *command;
  }
  if (*index < 0 || *index >= n) *index = 0;
  f64 t = *base + *excess - *backlog;
  if (*count >= n) t -= history[*index];  // the increment that leaves the window
  f64 result;
  if (n * t / (n - 1) < *command) {
    const f64 e = (*command - *base) / n;
    const f64 old = *backlog;
    *backlog = *command - t - e;
    *excess = *command - *base - *backlog + old;
    history[*index] = e;
    result = *excess + *base;
  } else {
    history[*index] = 0;
    result = *command;
  }
  if (*count < n) ++*count;
  if (++*index >= n) *index = 0;
  return result;
}

// Returns 1 in the same tick that takes the last, shortened step: 5 left with a step of 12 gives
// 5. A step of 0 leaves the distance alone and returns 0, so the line waits.
u32 mot_take_step(f64* left, f64* step, f64* out) {
  if (*left <= 0) {
    *out = 0;
    return 1;
  }
  *out = *step < *left ? *step : *left;
  *left -= *out;
  return *left <= 0 ? 1 : 0;
}

u32 mot_linear_end_check() {
  u32 done = 1;
  for (u8 a = 0; a < 3; ++a) {
    done &= mot_take_step(&g_mot_axis_left[a], &g_mot_axis_cmd[a], &g_mot_axis_ramp[a].command);
  }
  if (done == 0) return 0;
  plc_set_bit(g_plc_f, 2, 6, false);
  g_mot_mode = MOT_MODE_IDLE;
  // With exact stop the stop ramps report the block done once they ran out.
  if (!bit_param(6, 3)) g_motion_done = 1;
  return 1;
}

// The direction of turning is dropped. Until ten samples are in, the latest count is returned as
// it is; after that each sample replaces the oldest, so 146 pushing out 136 lifts a mean of 136 to
// 137.
i32 mot_spindle_pulses_avg() {
  // The count wraps through 32 bits.
  const i32 diff = static_cast<i32>(g_spindle_encoder_count - g_spindle_prev_count);
  if (g_spindle_avg_idx >= kSpindleWindow) g_spindle_avg_idx = 0;
  u32 d = diff < 0 ? static_cast<u32>(-static_cast<i64>(diff)) : static_cast<u32>(diff);
  // An impossible jump is replaced by the mean, or by the previous sample while the window still
  // fills, so that it does not upset the feed.
  if (d >= kSpindleJump) {
    if (g_spindle_avg_full != 0) {
      d = g_spindle_avg > 0 ? static_cast<u32>(g_spindle_avg) : 0;
    } else {
      d = g_spindle_avg_idx > 0 ? g_spindle_avg_ring[g_spindle_avg_idx - 1] : 0;
    }
  }
  if (g_spindle_avg_full == 0) {
    g_spindle_avg += static_cast<f64>(d) / kSpindleWindow;
    g_spindle_avg_ring[g_spindle_avg_idx] = d;
    if (++g_spindle_avg_idx >= kSpindleWindow) {
      g_spindle_avg_full = 1;
      g_spindle_avg_idx = 0;
    }
    return static_cast<i32>(d);
  }
  g_spindle_avg += (static_cast<f64>(d) - g_spindle_avg_ring[g_spindle_avg_idx]) / kSpindleWindow;
  g_spindle_avg_ring[g_spindle_avg_idx] = d;
  g_spindle_avg_idx = static_cast<u8>((g_spindle_avg_idx + 1) % kSpindleWindow);
  // The running sum of tenths drifts below whole counts (136 per tick
  // averages to 135.99999...); a hair's margin keeps the truncation honest.
  return g_spindle_avg > 0 ? trunc_i32(g_spindle_avg + 1e-6) : 0;
}
