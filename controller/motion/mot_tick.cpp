// The motion tick: the generator of the current mode, the stop ramps, and the
// pulse output per axis with soft limits, pitch and backlash compensation,
// the electronic gear and the per-tick limit. See motion.h.
#include <cmath>

#include "controller/motion/motion.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fw_io.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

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
f64 g_spindle_gear_max_rpm;
u32 g_spindle_speed_change_pct;
i32 g_backlash_step_size;
u8 g_pitch_comp_factor;

i32 g_pos_machine[4];
i32 g_pos_absolute[4];
i32 g_pos_relative[4];
i32 g_pos_to_go[3];
u32 g_to_go_counting;

u8 g_mot_mode;
u8 g_mot_resume_mode;
i32 g_mot_move_dist[4];
f64 g_mot_feed_per_tick;
u8 g_feed_per_minute = 1;
MotCurve g_mot_curve;
ThreadState g_mot_thread;
u32 g_mot_start_req;
u32 g_motion_done;
u32 g_mot_axis_busy[4];
u32 g_mot_axis_stopping[3];
u32 g_mot_reset_stop;
u32 g_mot_offset_moving;

AxisStep g_mot_axis_step[3];
AxisTickOut g_mot_out[3];
f64 g_mot_out_frac[3];
u32 g_mot_tick_abs_pulses[3];
u32 g_mot_clamp_axes;
i32 g_mot_last_pulses[3];
u8 g_mot_idle_ticks[3];
u32 g_axis_dir_positive[4];
u32 g_backlash_pending[3];
u32 g_backlash_ramp_left[3];
AxisRamp g_backlash_ramp[3];
AxisStep g_backlash_step[3];
u32 g_backlash_decel[3];
i32 g_pitch_last_index[4];
SoftLimitBrake g_soft_limit_brake[3];
AxisRamp g_mot_stop_ramp[3];
f64 g_mot_stop_frac[3];
u32 g_mot_stop_positive[3];
u8 g_spindle_meas_ticks;
u32 g_spindle_meas_count;
u32 g_spindle_prev_count;

namespace {

// The tap runs along the axis its set-up recorded.
void tap_tick() { mot_mode_tap(g_mot_thread.tap_axis); }

// The generators by mode - 1.
void (*const kGenerators[MOT_MODE_COUNT])() = {
    mot_mode_rapid,       mot_mode_linear,       mot_mode_circular,     mot_mode_skip,
    mot_mode_thread,      tap_tick,          mot_mode_var_lead_thread, mot_mode_measure,
    mot_mode_jog,         mot_mode_ref_return,   mot_mode_handwheel,    mot_mode_prog_zero_return,
    mot_mode_offset_move, mot_mode_ellipse,      mot_mode_parabola,
};

// Per axis X, Z, Y: the signal bit, the output slot, the idle output and the
// parameters of the axis.
struct AxisInfo {
  u8 bit;              // F94 ... F198 and F102 bit
  u8 slot;             // index into g_mot_out
  void (*idle_out)(u32 idle);
  u32 alarm_pos;       // soft-limit alarms
  u32 alarm_neg;
  u8 backlash_word;    // word parameter of the backlash amount
  u8 origin_word;      // word parameter of the pitch origin index
};
const AxisInfo kAxes[3] = {
    {0x01, 0, hw_axis_idle_x, MOT_ALARM_SOFT_LIMIT_XP, MOT_ALARM_SOFT_LIMIT_XN, 19, 83},
    {0x02, 2, hw_axis_idle_z, MOT_ALARM_SOFT_LIMIT_ZP, MOT_ALARM_SOFT_LIMIT_ZN, 20, 84},
    {0x04, 1, hw_axis_idle_y, MOT_ALARM_SOFT_LIMIT_YP, MOT_ALARM_SOFT_LIMIT_YN, 121, 85},
};

constexpr u32 kSpindleMeasureTicks = 30;  // 120 ms
constexpr f64 kRpmPerCountRate = 500.0;   // 60 s / 0.12 s
constexpr f64 kRampEndFrac = 0.98;        // a fraction this close to a pulse is output at the ramp's end

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }

void set_f_bits(int byte, u8 mask, bool on) {
  g_plc_f[byte] = on ? static_cast<u8>(g_plc_f[byte] | mask) : static_cast<u8>(g_plc_f[byte] & ~mask);
}

i64 trunc_i64(f64 v) { return static_cast<i64>(v); }

i32 clamp_i32(i64 v) {
  if (v > 2147483647) return 2147483647;
  if (v < -2147483647 - 1) return -2147483647 - 1;
  return static_cast<i32>(v);
}

// Half away from zero.
i64 round_away(f64 v) { return static_cast<i64>(v < 0 ? v - 0.5 : v + 0.5); }

// The soft limits of the axis, X's doubled with bit parameter 0.2.
i64 limit_pos(u8 axis) {
  i64 l = g_soft_limit_pos[axis];
  return axis == 0 && bit_param(0, 2) ? 2 * l : l;
}
i64 limit_neg(u8 axis) {
  i64 l = g_soft_limit_neg[axis];
  return axis == 0 && bit_param(0, 2) ? 2 * l : l;
}

// A soft-limit or per-tick alarm still active is not raised again: raised
// every tick it would fill the alarm history within a second.
void raise_once(u32 number) {
  if (alm_find_cnc(number) != nullptr) return;
  alm_raise_prog(number, 0, 1, 0, ALM_CLEAR_RESET);
}

void process_axis(u8 a) {
  const AxisInfo& info = kAxes[a];
  AxisStep& step = g_mot_axis_step[a];
  if (step.pulses != 0 || g_backlash_pending[a] != 0) {
    info.idle_out(0);
    i32 pulses = step.pulses;
    mot_output_axis_pulses(a, pulses);
    g_mot_last_pulses[a] = pulses;
    step.pulses = 0;
    g_mot_idle_ticks[a] = 0;
    return;
  }
  set_f_bits(102, info.bit, false);
  if (g_mot_idle_ticks[a] < 255) ++g_mot_idle_ticks[a];
  if (g_mot_idle_ticks[a] == 3) info.idle_out(1);
  g_mot_last_pulses[a] = 0;
  g_soft_limit_brake[a].state = MOT_BRAKE_FREE;
}

void measure_spindle() {
  if (++g_spindle_meas_ticks >= kSpindleMeasureTicks) {
    if (g_spindle_ppr > 0) {
      // The count wraps through 32 bits.
      i32 diff = static_cast<i32>(g_spindle_encoder_count - g_spindle_meas_count);
      f64 counts = std::fabs(static_cast<f64>(diff));
      g_spindle_speed_actual = static_cast<u32>(counts * kRpmPerCountRate / g_spindle_ppr);
    }
    g_spindle_meas_count = g_spindle_encoder_count;
    g_plc_f[40] = static_cast<u8>(g_spindle_speed_actual & 0xFF);
    g_plc_f[41] = static_cast<u8>((g_spindle_speed_actual >> 8) & 0xFF);
    g_spindle_meas_ticks = 0;
  }
  g_spindle_prev_count = g_spindle_encoder_count;
}

// The axes the NC's mode 10 drives: the machine's clamp holds only these,
// so an axis that stands beyond the corner while another returns is
// neither pulled onto the clamp nor booked as refused travel that no
// return of its own would take back.
u32 nc_return_axes() {
  if (g_mot_mode != MOT_MODE_REF_RETURN) return 0;
  return (g_mot_axis_busy[0] != 0 ? HW_CLAMP_X : 0u) | (g_mot_axis_busy[1] != 0 ? HW_CLAMP_Z : 0u);
}

}  // namespace

// ---------------------------------------------------------------- tick

void mot_tick() {
  i32 overlay[3] = {0, 0, 0};
  for (u32& p : g_mot_tick_abs_pulses) p = 0;
  g_mot_clamp_axes = nc_return_axes() | (g_pax_enabled == 1 ? pax_return_axes() : 0u);
  mot_stop_ramps_tick(overlay);
  if (g_mot_mode >= 1 && g_mot_mode <= MOT_MODE_COUNT) kGenerators[g_mot_mode - 1]();

  if (g_word_params[46] < 3) {
    // Two axes: the PLC moves X and Z as with three (Y is refused it).
    if (g_pax_enabled == 1) pax_tick();
    for (u8 a = 0; a < 2; ++a) {
      g_mot_axis_step[a].pulses += overlay[a] + (g_pax_enabled == 1 ? g_pax_axis_step[a].pulses : 0);
    }
    mot_clear_tick_output();
    process_axis(0);
    process_axis(1);
  } else {
    if (g_pax_enabled == 1) {
      pax_tick();
      for (u8 a = 0; a < 3; ++a) g_mot_axis_step[a].pulses += overlay[a] + g_pax_axis_step[a].pulses;
    } else {
      for (u8 a = 0; a < 3; ++a) g_mot_axis_step[a].pulses += overlay[a];
    }
    mot_clear_tick_output();
    process_axis(0);
    process_axis(1);
    process_axis(2);
  }
  measure_spindle();
}

void mot_clear_tick_output() {
  for (AxisTickOut& o : g_mot_out) {
    o.count = 0;
    o.negative = 0;
  }
}

// ---------------------------------------------------------------- output

void mot_output_axis_pulses(u8 axis, i32 pulses) {
  const AxisInfo& info = kAxes[axis];
  i32 v = 0;
  i16 pitch = 0;
  bool machine_booked = false;
  bool to_go_booked = false;
  if (pulses != 0) {
    g_mot_tick_abs_pulses[axis] = static_cast<u32>(pulses < 0 ? -static_cast<i64>(pulses) : pulses);
    v = pulses;
    const i64 machine = g_pos_machine[axis];
    i64 target = machine + v;
    if (!bit_param(16, 4)) {
      SoftLimitBrake& brake = g_soft_limit_brake[axis];
      if (brake.state == MOT_BRAKE_BRAKING) {
        i64 n = trunc_i64(brake.speed - brake.decel);
        if (n <= 0) n = trunc_i64(brake.decel);
        brake.speed = static_cast<f64>(n);
        v = clamp_i32(pulses < 0 ? -n : n);
        target = machine + v;
      }
      // Only a move towards a limit is cut by it, so an axis that stands
      // beyond one can still be moved back.
      const i64 lp = limit_pos(axis);
      if (v > 0 && target > lp) {
        raise_once(info.alarm_pos);
        v = machine >= lp ? 0 : static_cast<i32>(lp - machine);
      }
      const i64 ln = limit_neg(axis);
      if (v < 0 && target < ln) {
        raise_once(info.alarm_neg);
        v = machine <= ln ? 0 : static_cast<i32>(ln - machine);
      }
      mot_soft_limit_brake(axis, pulses);
    }
    g_pos_absolute[axis] += v;
    g_pos_relative[axis] += v;
    if (g_machine_lock == 0) {
      g_pos_machine[axis] += v;
      machine_booked = true;
    }
    if (g_to_go_counting == 1) {
      g_pos_to_go[axis] -= v;
      to_go_booked = true;
    }
    set_f_bits(102, info.bit, true);
    for (int byte : {94, 96, 98, 100, 198}) set_f_bits(byte, info.bit, false);
    if (bit_param(2, 5)) pitch = static_cast<i16>(mot_pitch_comp_pulses(axis, g_pos_machine[axis]));
  }

  if (g_machine_lock != 0) return;

  if ((v > 0 && g_axis_dir_positive[axis] == 0) || (v < 0 && g_axis_dir_positive[axis] == 1)) {
    g_axis_dir_positive[axis] = v > 0 ? 1 : 0;
    f64 amount = std::trunc(nc_len_to_internal(static_cast<f64>(g_word_params[info.backlash_word])));
    f64 pending = std::trunc(amount - static_cast<f64>(g_backlash_pending[axis]));
    g_backlash_pending[axis] = pending <= 0 ? 0 : static_cast<u32>(pending);
    if (bit_param(10, 7)) {
      g_backlash_ramp_left[axis] = g_backlash_pending[axis];
      g_backlash_ramp[axis].backlog = 0;
      g_backlash_ramp[axis].excess = 0;
      g_backlash_ramp[axis].base = 40.0;
      g_backlash_step[axis].frac = 0;
      g_backlash_decel[axis] = 0;
    }
  }
  i64 out = v;
  if (v > 0) out += pitch;
  if (v < 0) out -= pitch;
  out += mot_backlash_pulses(axis);

  f64 f = static_cast<f64>(out) * g_axis_gear[axis];
  const bool inch_input = bit_param(0, 0);
  const bool inch_machine = bit_param(3, 0);
  if (!inch_input && inch_machine) f /= 2.54;
  if (inch_input && !inch_machine) f *= 2.54;
  const f64 carried = g_mot_out_frac[axis];
  g_mot_out_frac[axis] += f;
  const i64 n = round_away(g_mot_out_frac[axis]);
  const i64 max = g_mot_max_tick_pulses;
  if (n >= -max && n <= max) {
    g_mot_out_frac[axis] -= static_cast<f64>(n);
    AxisTickOut& slot = g_mot_out[info.slot];
    slot.count = static_cast<i16>(n < 0 ? -n : n);
    slot.negative = n < 0 ? 1 : 0;
    return;
  }
  // Too many pulses for the drive in one tick: the move is taken back.
  g_pos_absolute[axis] -= v;
  g_pos_relative[axis] -= v;
  if (machine_booked) g_pos_machine[axis] -= v;
  if (to_go_booked) g_pos_to_go[axis] += v;
  raise_once(MOT_ALARM_TICK_PULSES);
  // The remainder carried in belongs to the slide, which has not moved:
  // dropping it would leave the count up to half a pulse off the slide.
  g_mot_out_frac[axis] = carried;
}

i64 mot_output_to_internal(u8 axis, i64 pulses) {
  if (axis > 2 || pulses == 0 || !(g_axis_gear[axis] > 0)) return 0;
  f64 f = static_cast<f64>(pulses);
  const bool inch_input = bit_param(0, 0);
  const bool inch_machine = bit_param(3, 0);
  if (!inch_input && inch_machine) f *= 2.54;
  if (inch_input && !inch_machine) f /= 2.54;
  return round_away(f / g_axis_gear[axis]);
}

void mot_take_back_output(u8 axis, i32 pulses) {
  const i64 v = mot_output_to_internal(axis, pulses);
  if (v == 0) return;
  // Wrapping, as the booking of the pulses does.
  auto take = [v](i32& pos) { pos = static_cast<i32>(static_cast<u32>(pos) - static_cast<u32>(v)); };
  take(g_pos_machine[axis]);
  take(g_pos_absolute[axis]);
  take(g_pos_relative[axis]);
  if (g_pax_enabled == 1) pax_take_back_refused(axis, v);
}

void mot_raise_overtravel(u8 axis, bool positive) {
  static constexpr u32 kAlarm[3][2] = {{SUP_ALARM_OVERTRAVEL_XN, SUP_ALARM_OVERTRAVEL_XP},
                                       {SUP_ALARM_OVERTRAVEL_ZN, SUP_ALARM_OVERTRAVEL_ZP},
                                       {SUP_ALARM_OVERTRAVEL_YN, SUP_ALARM_OVERTRAVEL_YP}};
  if (axis > 2) return;
  const u32 alarm = kAlarm[axis][positive ? 1 : 0];
  nc_latch_stop_alarm(static_cast<u16>(alarm));
  raise_once(alarm);
}

void mot_soft_limit_brake(u8 axis, i32 pulses) {
  SoftLimitBrake& brake = g_soft_limit_brake[axis];
  if (brake.state == MOT_BRAKE_BRAKING) return;
  const AxisInfo& info = kAxes[axis];
  if (g_alm_current == static_cast<i16>(info.alarm_pos) || g_alm_current == static_cast<i16>(info.alarm_neg)) return;
  // Without a braking rate (before the supervisor sets one) the clip alone
  // stops the axis.
  if (!(brake.accel > 0)) return;
  const i64 n = pulses < 0 ? -static_cast<i64>(pulses) : pulses;
  const i64 d = trunc_i64(static_cast<f64>(n * n) / (2.0 * brake.accel) + static_cast<f64>(n / 2));
  brake.brake_dist = d < 0 ? 0 : (d > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<u32>(d));
  const i64 lp = limit_pos(axis);
  const i64 ln = limit_neg(axis);
  const i64 pos = g_pos_machine[axis];
  i64 s;
  if (pos >= lp - d - n && pulses > 0) {
    s = lp - n - pos;
  } else if (pos <= ln + d + n && pulses < 0) {
    s = pos - (ln + n);
  } else {
    return;
  }
  brake.state = MOT_BRAKE_BRAKING;
  brake.speed = static_cast<f64>(n);
  const i64 den = n + 2 * s;
  const i64 decel = den > 0 ? n * n / den : 0;
  brake.decel = decel <= 0 ? 30.0 : static_cast<f64>(decel);
}

i32 mot_pitch_comp_pulses(u8 axis, i32 pos) {
  const u32 interval = g_pitch_interval[axis];
  if (interval == 0) return 0;
  const i64 k = round_away(static_cast<f64>(pos) / interval) + g_word_params[kAxes[axis].origin_word];
  if (k < 0 || k > 255) return 0;
  i64 last = g_pitch_last_index[axis];
  if (k == last) return 0;
  f64 sum = 0;
  auto add = [&](i64 j) {
    // A stored index outside the table adds nothing.
    if (j < 0 || j > 255) return;
    sum = std::trunc(sum + nc_len_to_internal(static_cast<f64>(g_pitch_comp[axis][j])) * g_pitch_comp_factor);
  };
  if (k > last) {
    for (i64 j = last + 1; j <= k; ++j) add(j);
  } else {
    for (i64 j = last; j >= k + 1; --j) add(j);
  }
  g_pitch_last_index[axis] = static_cast<i32>(k);
  return clamp_i32(static_cast<i64>(sum));
}

i32 mot_backlash_pulses(u8 axis) {
  u32& pending = g_backlash_pending[axis];
  if (pending == 0) return 0;
  i32 p;
  if (!bit_param(10, 7)) {
    i32 step = g_backlash_step_size;
    if (bit_param(10, 6)) step = step / 8 < 1 ? 1 : step / 8;
    if (step < 1) step = 1;
    if (pending >= static_cast<u32>(step)) {
      pending -= static_cast<u32>(step);
      p = step;
    } else {
      p = static_cast<i32>(pending);
      pending = 0;
    }
  } else {
    AxisRamp& r = g_backlash_ramp[axis];
    AxisStep& s = g_backlash_step[axis];
    if (g_backlash_decel[axis] == 0) {
      u32 size = g_backlash_step_size < 0 ? 0 : static_cast<u32>(g_backlash_step_size);
      u32 c = size < g_backlash_ramp_left[axis] ? size : g_backlash_ramp_left[axis];
      g_backlash_ramp_left[axis] -= c;
      r.command = c;
      p = mot_accumulate_pulses(&s.frac, mot_ramp_up_step(&r.backlog, &r.command, &r.excess, &r.base));
      if (g_backlash_ramp_left[axis] == 0 && r.backlog > 0.0001) {
        r.command = 0;
        g_backlash_decel[axis] = 1;
      }
    } else {
      p = mot_accumulate_pulses(&s.frac, mot_ramp_down_step(&r.backlog, &r.excess, &r.base, &g_backlash_decel[axis]));
      if (g_backlash_decel[axis] == 0 && s.frac > kRampEndFrac) {
        p += 1;
        s.frac = 0;
      }
    }
    if (p < 0) p = 0;
    if (static_cast<u32>(p) < pending) {
      pending -= static_cast<u32>(p);
    } else {
      p = static_cast<i32>(pending);
      pending = 0;
    }
    s.pulses = p;
  }
  mot_apply_sign(&g_axis_dir_positive[axis], &p);
  return p;
}

// ---------------------------------------------------------------- stop ramps

void mot_stop_ramps_tick(i32 out[3]) {
  bool any_ended = false;
  for (u8 a = 0; a < 3; ++a) {
    if (g_mot_axis_stopping[a] == 0) continue;
    AxisRamp& stop = g_mot_stop_ramp[a];
    out[a] = mot_accumulate_pulses(
        &g_mot_stop_frac[a], mot_ramp_down_step(&stop.backlog, &stop.excess, &g_mot_axis_ramp[a].base,
                                                &g_mot_axis_stopping[a]));
    if (g_mot_axis_stopping[a] == 0) {
      any_ended = true;
      if (g_mot_stop_frac[a] > kRampEndFrac) {
        out[a] += 1;
        g_mot_stop_frac[a] = 0;
      }
    }
    mot_apply_sign(&g_mot_stop_positive[a], &out[a]);
  }
  // Exact stop: the block is done once its stop ramps have run out. Only the
  // tick in which the last one ends counts, so that a move of another kind
  // running meanwhile is not reported done.
  if (!any_ended || !bit_param(6, 3)) return;
  for (u32 s : g_mot_axis_stopping) {
    if (s != 0) return;
  }
  if ((g_auto_running != 0 || g_mdi_running != 0) && g_op_mode != MODE_HANDWHEEL && g_op_mode != MODE_JOG) {
    g_motion_done = 1;
  }
}

void mot_jog_stop_step(u8 axis, u32* stopping, u32* stop_positive, f64* stop_backlog, f64* stop_frac,
                       f64* stop_excess) {
  const AxisRamp& r = g_mot_axis_ramp[axis];
  const AxisStep& s = g_mot_axis_step[axis];
  const u32 dir = g_mot_axis_dir[axis];
  if (*stopping == 0) {
    *stop_frac = s.frac;
    *stop_backlog = r.backlog;
    *stop_excess = r.excess;
    *stop_positive = dir;
    *stopping = 1;
  } else if (*stop_positive == dir) {
    *stop_frac += s.frac;
    *stop_backlog += r.backlog;
    *stop_excess += r.excess;
  } else if (*stop_backlog >= r.backlog) {
    *stop_frac -= s.frac;
    *stop_backlog -= r.backlog;
    *stop_excess -= r.excess;
  } else {
    *stop_frac = s.frac - *stop_frac;
    *stop_backlog = r.backlog - *stop_backlog;
    *stop_excess = r.excess - *stop_excess;
    *stop_positive = dir;
  }
}

// ---------------------------------------------------------------- helpers

i32 mot_accumulate_pulses(f64* frac, f64 inc) {
  f64 sum = *frac + inc;
  f64 whole = std::trunc(sum);
  *frac = sum - whole;
  return static_cast<i32>(whole);
}

void mot_apply_sign(u32* positive, i32* v) {
  if (*positive == 0) *v = -*v;
}

u32 mot_abs_with_flag(i32* v, u32* nonzero) {
  OsCritical cs;
  *nonzero = *v != 0 ? 1 : 0;
  u32 positive = 1;
  if (*v < 0) {
    *v = -*v;
    positive = 0;
  }
  return positive;
}

i32 mot_gcd_reduce(i32* a, i32* b) {
  if (*a <= 0 || *b <= 0) return 1;
  i32 x = *a > *b ? *a : *b;
  i32 y = *a > *b ? *b : *a;
  while (y != 0) {
    i32 r = x % y;
    x = y;
    y = r;
  }
  *a /= x;
  *b /= x;
  return x;
}
