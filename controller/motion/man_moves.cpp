// Manual moves: the starters of jog, handwheel and step moves, the jog speed
// with its feed/rapid change-over, the saved state of an interrupted axis,
// and the per-tick generators of the jog and handwheel modes. See motion.h.
#include <cmath>

#include "controller/motion/motion.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

u16 g_man_increment = 1;
u8 g_handwheel_axis = SUP_HANDWHEEL_NONE;
u32 g_longest_accdec;
u16 g_jog_ramp_ticks[3];
u32 g_jog_at_feed[3];
u32 g_jog_at_rapid[3];
u32 g_jog_change_ticks[3];
u32 g_jog_stop_req[3];
u32 g_jog_axis_idle[3] = {1, 1, 1};  // no axis jogs at power-on
f64 g_man_step_left[3];
i32 g_handwheel_delta_view;
u32 g_axis_moved_manually[3];
ManSavedAxis g_man_saved_state[3];

namespace {

constexpr f64 kRampRestMin = 0.0001;      // a ramp backlog below this is run out
constexpr f64 kRampEndFrac = 0.98;        // a fraction this close to a pulse is output at the end
constexpr f64 kStepSpeed = 84.0;          // step moves, units per tick (126 mm/min)
constexpr f64 kHandwheelMinSpeed = 30.0;  // least per-tick command of a handwheel move
constexpr i32 kStartSpeedDefault = 50;    // mm/min when word 26 is below 1

// Word parameter of each axis's acceleration time (X, Z, Y).
constexpr u8 kAccdecWord[3] = {9, 10, 120};

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }

// Parameters divide toward zero; the ramp divides by the result.
u16 ticks_at_least_one(i32 v) {
  if (v < 1) return 1;
  return v > 0xFFFF ? 0xFFFF : static_cast<u16>(v);
}

// The start and stop speed of manual moves, units per tick.
f64 start_speed() {
  const i32 p = g_word_params[26];
  return nc_feed_to_tick_units(static_cast<f64>(p < 1 ? kStartSpeedDefault : p));
}

// X in diameter: steps and handwheel counts move twice as far on X.
bool x_diameter(u8 axis) { return axis == 0 && bit_param(0, 2); }

void enter_mode(u8 mode, u8 axis) {
  OsCritical cs;
  // A second axis started in the same mode keeps the mode saved first.
  if (g_mot_mode != mode) {
    g_mot_resume_mode = g_mot_mode;
    g_mot_mode = mode;
  }
  g_mot_axis_busy[axis] = 1;
}

// The end of a manual move: the rest of the ramp runs out on the axis's stop
// ramp (under whatever mode follows), or a nearly whole pulse is output.
void finish_axis(u8 a, i32& pulses) {
  AxisRamp& r = g_mot_axis_ramp[a];
  AxisStep& st = g_mot_axis_step[a];
  g_mot_axis_busy[a] = 0;
  if (r.backlog >= kRampRestMin) {
    mot_jog_stop_step(a, &g_mot_axis_stopping[a], &g_mot_stop_positive[a], &g_mot_stop_ramp[a].backlog,
                      &g_mot_stop_frac[a], &g_mot_stop_ramp[a].excess);
  } else if (st.frac > kRampEndFrac) {
    ++pulses;
    st.frac = 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- state

void man_save_axis_state(u8 axis) {
  ManSavedAxis& s = g_man_saved_state[axis];
  s.busy = g_mot_axis_busy[axis];
  s.ramp = g_mot_axis_ramp[axis];
  s.move_dist = g_mot_move_dist[axis];
  s.dir = g_mot_axis_dir[axis];
  s.frac = g_mot_axis_step[axis].frac;
  s.cmd = g_mot_axis_cmd[axis];
  s.pos = g_mot_pos_ramp[axis];
  g_mot_axis_ramp[axis].backlog = 0;
  g_mot_axis_ramp[axis].excess = 0;
  g_mot_axis_step[axis].frac = 0;
  g_mot_axis_busy[axis] = 0;
}

void man_load_axis_params(u8 axis) {
  const ManSavedAxis& s = g_man_saved_state[axis];
  g_mot_axis_busy[axis] = s.busy;
  // The base stays the manual move's: the stop ramp handed over runs on it.
  const f64 base = g_mot_axis_ramp[axis].base;
  g_mot_axis_ramp[axis] = s.ramp;
  g_mot_axis_ramp[axis].base = base;
  g_mot_move_dist[axis] = s.move_dist;
  g_mot_axis_dir[axis] = s.dir;
  g_mot_axis_step[axis].frac = s.frac;
  g_mot_axis_cmd[axis] = s.cmd;
  g_mot_pos_ramp[axis] = s.pos;
}

// ---------------------------------------------------------------- jog

f64 man_jog_speed(u8 axis) {
  f64 jog = nc_feed_to_tick_units(std::trunc(g_jog_rate_table[mot_jog_rate_code()]));
  if (axis == 0) jog *= 2.0;
  const i32 accdec = g_word_params[kAccdecWord[axis]];
  const u16 feed_ticks = ticks_at_least_one(g_word_params[14] / 8);

  if (plc_bit(g_plc_g, 19, 7)) {
    // Rapid traverse is refused before the reference point is known.
    if (!bit_param(11, 0) && g_axis_referenced[axis] == 0) {
      plc_set_bit(g_plc_f, 2, 1, false);
      g_jog_ramp_ticks[axis] = feed_ticks;
      return jog;
    }
    // From jog feed: command 0 until the axis has run down on its ramp.
    if (g_jog_at_feed[axis] == 1) {
      ++g_jog_change_ticks[axis];
      if (g_jog_change_ticks[axis] > static_cast<u32>(g_word_params[14] / 4)) g_jog_at_feed[axis] = 0;
      return 0;
    }
    f64 rapid;
    const u8 percent = mot_rapid_override_percent();
    if (percent > 0) {
      rapid = percent * g_axis_rapid_per_tick[axis] / 100.0;
    } else {
      rapid = nc_feed_to_tick_units(static_cast<f64>(g_word_params[17]));
      if (axis == 0) rapid *= 2.0;
    }
    plc_set_bit(g_plc_f, 2, 1, true);
    plc_set_bit(g_plc_f, 2, 6, false);
    g_jog_ramp_ticks[axis] = ticks_at_least_one(accdec / 4);
    g_jog_at_rapid[axis] = 1;
    g_jog_change_ticks[axis] = 0;
    return rapid;
  }

  // From rapid: command 0 for the axis's acceleration time.
  if (g_jog_at_rapid[axis] == 1) {
    ++g_jog_change_ticks[axis];
    if (g_jog_change_ticks[axis] > static_cast<u32>(accdec)) g_jog_at_rapid[axis] = 0;
    return 0;
  }
  plc_set_bit(g_plc_f, 2, 1, false);
  g_jog_ramp_ticks[axis] = feed_ticks;
  g_jog_at_feed[axis] = 1;
  g_jog_change_ticks[axis] = 0;
  return jog;
}

void man_start_jog(u8 code) {
  const u8 a = code / 2;
  man_save_axis_state(a);
  g_jog_at_feed[a] = 0;
  g_jog_at_rapid[a] = 0;
  g_jog_change_ticks[a] = 0;
  g_mot_axis_ramp[a].command = man_jog_speed(a);
  const f64 base = start_speed();  // not doubled for X
  {
    OsCritical cs;
    g_mot_axis_ramp[a].base = base;
  }
  g_jog_stop_req[a] = 0;
  g_mot_axis_dir[a] = code % 2 == 0 ? 1 : 0;
  g_axis_moved_manually[a] = 1;
  enter_mode(MOT_MODE_JOG, a);
}

void mot_mode_jog() {
  for (u8 a = 0; a < 3; ++a) {
    if (g_mot_axis_busy[a] == 0) continue;
    AxisRamp& r = g_mot_axis_ramp[a];
    AxisStep& st = g_mot_axis_step[a];
    f64 v = 0;
    if (g_jog_stop_req[a] != 1) {
      v = man_jog_speed(a);
      g_interp_accdec_ticks = g_jog_ramp_ticks[a];
    }
    i32 pulses = mot_accumulate_pulses(&st.frac, mot_ramp_up_step(&r.backlog, &v, &r.excess, &r.base));
    if (g_jog_stop_req[a] == 1) {
      finish_axis(a, pulses);
      g_jog_stop_req[a] = 0;
      g_jog_axis_idle[a] = 1;
    } else {
      g_jog_axis_idle[a] = 0;
    }
    mot_apply_sign(&g_mot_axis_dir[a], &pulses);
    st.pulses = pulses;
    if (g_jog_axis_idle[a] == 1) man_load_axis_params(a);
  }
  if (g_jog_axis_idle[0] == 1 && g_jog_axis_idle[1] == 1 && g_jog_axis_idle[2] == 1) {
    g_mot_mode = g_mot_resume_mode;
  }
}

// ---------------------------------------------------------------- handwheel and step

void man_start_step_move(u8 code) {
  const u8 a = code / 2;
  const bool x2 = x_diameter(a);
  man_save_axis_state(a);
  // A step still pending is run off without a new increment.
  if (std::fabs(g_man_step_left[a]) < 1e-6) {
    g_man_step_left[a] = static_cast<f64>(g_man_increment) * (x2 ? 20.0 : 10.0);
    g_mot_axis_cmd[a] = x2 ? 2.0 * kStepSpeed : kStepSpeed;
  }
  f64 base = start_speed();
  if (a == 0) base *= 2.0;
  g_mot_axis_ramp[a].base = base;
  g_axis_moved_manually[a] = 1;
  g_mot_axis_dir[a] = code % 2 == 0 ? 1 : 0;
  enter_mode(MOT_MODE_HANDWHEEL, a);
}

void man_start_handwheel_move(u8 axis, i32 counts, u32 positive) {
  const bool x2 = x_diameter(axis);
  u16 increment = 0;
  {
    OsCritical cs;
    increment = g_man_increment;
  }
  const f64 amount = static_cast<f64>(increment) * counts * (x2 ? 20.0 : 10.0);
  const f64 cmd = amount / 10.0 > kHandwheelMinSpeed ? amount / 10.0 : kHandwheelMinSpeed;
  f64 base = start_speed();
  if (axis == 0) base *= 2.0;

  OsCritical cs;
  if (g_mot_axis_busy[axis] == 0) {
    man_save_axis_state(axis);
    g_mot_axis_ramp[axis].base = base;
    g_mot_axis_dir[axis] = positive;
    g_axis_moved_manually[axis] = 1;
  }
  g_man_step_left[axis] += amount;
  g_mot_axis_cmd[axis] = cmd;
  if (g_mot_mode != MOT_MODE_HANDWHEEL) {
    g_mot_resume_mode = g_mot_mode;
    g_mot_mode = MOT_MODE_HANDWHEEL;
  }
  g_mot_axis_busy[axis] = 1;
}

void mot_mode_handwheel() {
  for (u8 a = 0; a < 3; ++a) {
    if (g_mot_axis_busy[a] == 0) continue;
    AxisRamp& r = g_mot_axis_ramp[a];
    AxisStep& st = g_mot_axis_step[a];
    const u32 done = mot_take_step(&g_man_step_left[a], &g_mot_axis_cmd[a], &r.command);
    // The time constant is the one the handwheel task set on entry.
    i32 pulses = mot_accumulate_pulses(&st.frac, mot_ramp_up_step(&r.backlog, &r.command, &r.excess, &r.base));
    if (done != 0) finish_axis(a, pulses);
    mot_apply_sign(&g_mot_axis_dir[a], &pulses);
    st.pulses = pulses;
    if (g_mot_axis_busy[a] == 0) man_load_axis_params(a);
  }
  if (g_mot_axis_busy[0] == 0 && g_mot_axis_busy[1] == 0 && g_mot_axis_busy[2] == 0) {
    g_mot_mode = g_mot_resume_mode;
  }
}
