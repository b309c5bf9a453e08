// Reference-point return: the manual task of REF mode, the starters the
// task and the G28/G30 executor share, the generator of mode 10 with its
// three leg kinds (return to a stored point, dog return braking on the dog,
// dog return passing the dog), and setting the reference point on arrival.
// The program-zero return (its task and the generator of mode 12) shares
// the stop ramp. The legs' steps are the shared engine's (pos_engine.h),
// which the PLC axes run too. See motion.h.
#include "controller/motion/exec_words.h"
#include "controller/motion/motion.h"
#include "controller/motion/pos_engine.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

u32 g_axis_referenced[3];
u32 g_ref_keys[3];
u32 g_ref_return_active[3];
u8 g_ref_point_index;
u8 g_ref_phase[3];
u32 g_ref_creep[4];
u32 g_ref_dog_seen[4];
u32 g_ref_dog_left[4];
u32 g_ref_dog_passed[4];
u8 g_ref_marker_seen[3];
RefShift g_ref_shift[3];
RefSearch g_ref_search[3];
u32 g_prog_zero_keys[3];
u32 g_prog_zero_arrived[3];

namespace {

constexpr u32 kRefPeriod = 15;
constexpr u32 kProgZeroPeriod = 15;
constexpr u16 kAlarmNoProgZero = 401;
constexpr i32 kSearchDist = 99999999;  // a dog search is never counted down
// Word parameters of the four reference points, per axis X, Z, Y.
constexpr u8 kPointWord[4][3] = {{105, 106, 113}, {107, 108, 114}, {109, 110, 115}, {111, 112, 116}};
constexpr u8 kAbsAfterRefWord[3] = {34, 35, 124};
constexpr u8 kPitchOriginWord[3] = {83, 84, 85};

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }

// Machine position of the point of index i (0, 2, 4, 6); Y's points other
// than 2-4 fall back to point 1.
i32 point_position(u8 axis, u8 index) {
  u32 k = index / 2;
  if (k > 3 || (axis == 2 && index != 2 && index != 4 && index != 6)) k = 0;
  return g_word_params[kPointWord[k][axis]] * 10;
}

// Travel of the running return to a stored point that the clamp refused.
u32 s_point_refused[3];

void set_running(u8 axis, u8 mode) {
  OsCritical cs;
  g_mot_mode = mode;
  g_mot_axis_busy[axis] = 1;
}

}  // namespace

// ---------------------------------------------------------------- tables

void mot_clear_axis_tables() {
  for (u32 a = 0; a < 4; ++a) {
    g_ref_creep[a] = 0;
    g_ref_dog_seen[a] = 0;
    g_ref_dog_left[a] = 0;
    g_ref_dog_passed[a] = 0;
  }
}

void man_clear_axis_ramp(u8 axis) {
  if (axis > 2) return;
  g_mot_pos_ramp[axis] = PosRamp{};
  g_mot_pos_ramp[axis].phase = POS_PHASE_DONE;
}

u32 man_decel_dog(u8 axis) {
  if (axis > 2) return 0;
  const u32 raw = (g_raw_inputs[9].load(std::memory_order_relaxed) >> axis) & 1u;
  return bit_param(3, 5) ? raw : raw ^ 1u;
}

i32 mot_take_back_lost_travel(u8 axis) {
  if (axis > 2) return 0;
  i32 travel = 0;
  hw_take_lost_travel(axis, &travel, nullptr);
  // In 64 bits: a booking that wrapped must not overflow here.
  const i64 t = g_mot_axis_dir[axis] != 0 ? travel : -static_cast<i64>(travel);
  g_pos_machine[axis] = static_cast<i32>(g_pos_machine[axis] - t);
  g_pos_absolute[axis] = static_cast<i32>(g_pos_absolute[axis] - t);
  g_pos_relative[axis] = static_cast<i32>(g_pos_relative[axis] - t);
  return static_cast<i32>(t);
}

// ---------------------------------------------------------------- starters

f64 man_ref_return_speed(u8 axis) {
  const u8 o = g_mot_pos_override[axis];
  const i32 w98 = g_word_params[98];
  if (o == 0 || w98 < 1) {
    const f64 v = nc_feed_to_tick_units(static_cast<f64>(g_word_params[17]));
    return axis == 0 ? 2.0 * v : v;
  }
  if (w98 > g_word_params[8]) return o * g_axis_rapid_per_tick[axis] / 100.0;
  return o * nc_feed_to_tick_units(static_cast<f64>(w98)) / 100.0;
}

void man_start_ref_leg(u8 axis, u8 phase) {
  const u8 o = mot_rapid_override_percent();
  g_mot_pos_override[axis] = o;
  const f64 s = man_ref_return_speed(axis);
  PosRamp& r = g_mot_pos_ramp[axis];
  if (g_mot_axis_busy[axis] == 0) {
    u32 nonzero = 0;
    const u32 positive = mot_abs_with_flag(&g_mot_move_dist[axis], &nonzero);
    r.tick = 0;
    r.ramp_ticks = g_axis_accdec_ticks[axis] == 0 ? 1 : g_axis_accdec_ticks[axis];
    r.step_inc = 10.0 * nc_feed_to_tick_units(static_cast<f64>(g_word_params[98])) / r.ramp_ticks;
    r.decel_dist = 0;
    r.remaining = g_mot_move_dist[axis];
    r.speed = 0;
    mot_set_axis_dir(axis, positive, 0.0);
    mot_clear_axis_step(axis);
    r.jerk_inc = r.step_inc / (2.0 * (g_accdec_min_ticks == 0 ? 1 : g_accdec_min_ticks));
  }
  r.target = r.prev_target = s;
  r.phase = POS_PHASE_ACCEL;
  g_ref_phase[axis] = phase;
  set_running(axis, MOT_MODE_REF_RETURN);
  plc_set_bit(g_plc_f, 2, 1, true);
  plc_set_bit(g_plc_f, 2, 6, false);
}

void man_start_return_to_point(u8 axis, u8 code, u8 index) {
  g_ref_point_index = code == 28 ? 0 : index;
  g_mot_move_dist[axis] = point_position(axis, g_ref_point_index) - g_pos_machine[axis];
  if (g_mot_axis_busy[axis] == 0) s_point_refused[axis] = 0;
  man_start_ref_leg(axis, 0);
}

void man_start_ref_return(u8 axis) {
  g_ref_point_index = 0;
  const u8 kind = bit_param(5, axis) ? 2 : 1;
  if (g_ref_creep[axis] != 0) {
    // An interrupted creep goes on at creep speed in its direction.
    PosRamp& r = g_mot_pos_ramp[axis];
    r.phase = POS_PHASE_CONSTANT;
    r.target = r.speed = ref_creep_speed(axis, false);
    g_ref_phase[axis] = kind;
    set_running(axis, MOT_MODE_REF_RETURN);
    return;
  }
  g_mot_move_dist[axis] = bit_param(27, axis) ? -kSearchDist : kSearchDist;
  g_ref_search[axis] = ref_new_search(axis, !bit_param(27, axis));
  man_start_ref_leg(axis, kind);
}

// ---------------------------------------------------------------- legs

RefAxisView man_ref_view(u8 axis) {
  return RefAxisView{mot_pos_view(axis),
                     &g_ref_creep[axis],
                     &g_ref_dog_seen[axis],
                     &g_ref_dog_left[axis],
                     &g_ref_dog_passed[axis],
                     &g_ref_marker_seen[axis],
                     &g_ref_shift[axis],
                     &g_ref_search[axis],
                     man_ref_return_speed,
                     mot_take_back_lost_travel,
                     mot_set_reference_point};
}

void man_ref_point_step(u8 axis) {
  if (ref_point_retarget(man_ref_view(axis))) return;
  // Dry run is not looked at by a return.
  const u32 dry = g_dry_run;
  g_mot_last_dry_run = dry;
  mot_pos_axis_step(axis);
}

void man_ref_dog_stop_step(u8 axis) { ref_dog_step(man_ref_view(axis), false); }
void man_ref_dog_pass_step(u8 axis) { ref_dog_step(man_ref_view(axis), true); }

void mot_mode_ref_return() {
  const bool stop_all = g_nc_reset != 0 || g_alm_current >= 0;
  for (u8 n = 0; n < 3; ++n) {
    if (g_mot_axis_busy[n] == 0) {
      g_mot_axis_step[n].pulses = 0;
      continue;
    }
    PosRamp& r = g_mot_pos_ramp[n];
    bool stop = stop_all;
    if (!stop) {
      stop = g_ref_return_active[n] != 0 ? g_feed_hold != 0 : (g_ref_keys[n] == 0 || g_op_mode != MODE_REF_RETURN);
    }
    if (stop && r.phase != POS_PHASE_STOP && r.phase != POS_PHASE_DONE) ref_stop_ramp(r);
    if (g_ref_phase[n] == 0) {
      man_ref_point_step(n);
      if (g_mot_axis_busy[n] == 0 && g_mot_axis_step[n].pulses != 0) {
        // The last pulses, and what the clamp refuses of them, are booked
        // after this generator: the leg's end, at its point or braked on
        // the way, is looked at one tick later, the axis kept busy at
        // standstill.
        g_mot_axis_busy[n] = 1;
        r.phase = POS_PHASE_DONE;
      } else if (g_mot_axis_busy[n] == 0) {
        // What the clamp refused was never travelled.
        if (mot_take_back_lost_travel(n) != 0) s_point_refused[n] = 1;
        if (g_pos_machine[n] == point_position(n, g_ref_point_index)) {
          mot_set_reference_point(n);
        } else if (r.remaining == 0 && (stop_all || g_alm_current >= 0)) {
          // A reset or an alarm (also one raised by another axis in this
          // tick) ends the return at once.
        } else if (r.remaining == 0 && s_point_refused[n] != 0) {
          // The point lies beyond the clamp at the corner: never reached.
          mot_raise_overtravel(n, g_mot_axis_dir[n] != 0);
        } else if (r.remaining == 0) {
          // Cut at a soft limit or held by machine lock: the axis stands
          // busy in mode 10 until a reset.
          g_mot_axis_busy[n] = 1;
          r.phase = POS_PHASE_DONE;
        }
      }
    } else if (g_ref_phase[n] == 2) {
      man_ref_dog_pass_step(n);
    } else {
      man_ref_dog_stop_step(n);
    }
  }
  if (g_mot_axis_busy[0] == 0 && g_mot_axis_busy[1] == 0 && g_mot_axis_busy[2] == 0) {
    g_mot_mode = MOT_MODE_IDLE;
    for (u8 n = 0; n < 3; ++n) {
      if (g_ref_return_active[n] != 0 && plc_bit(g_plc_f, 94 + g_ref_point_index, n)) g_ref_return_active[n] = 0;
    }
  }
}

// ---------------------------------------------------------------- arrival

i32 man_ref_point_position(u8 axis, u8 index) { return axis > 2 ? 0 : point_position(axis, index); }

void mot_set_reference_point(u8 axis) {
  if (axis > 2) return;
  mot_book_reference_point(axis, g_ref_point_index);
  g_pos_to_go[axis] = 0;
  g_mot_pos_ramp[axis].remaining = 0;
  const u8 i = g_ref_point_index;
  if (plc_bit(g_plc_f, 94 + i, 0) && plc_bit(g_plc_f, 94 + i, 1) && g_ref_return_keep_offset == 0) {
    g_tool_offset_no = 0;
    g_g50_tool_offset_no = 0;
  }
}

void mot_book_reference_point(u8 axis, u8 i) {
  if (axis > 2) return;
  const u32 n = axis;
  g_backlash_pending[n] = 0;
  const i32 old = g_pos_machine[n];
  const i32 p = point_position(axis, i);
  g_pos_machine[n] = p;
  if (bit_param(11, 7) && i == 0) {
    g_pos_absolute[n] = g_word_params[kAbsAfterRefWord[n]] * 10;
    if (bit_param(4, 1)) g_pos_relative[n] = g_pos_absolute[n];
    g_g50_machine_pos[n] = 0;
    g_g50_coord[n] = g_pos_absolute[n];
    g_g50_set[n] = 1;
    g_mot_out_frac[n] = 0;
  } else {
    if (!bit_param(3, 1)) g_pos_relative[n] -= g_tool_offset_applied[n];
    // The machine coordinates moved by p - old under the program zero.
    if (g_g50_set[n] != 0) g_g50_machine_pos[n] += p - old;
    const i32 d = g_tool_offset_pending_flag[n] != 0 ? g_tool_offset_pending[n] : g_tool_offset_applied[n];
    g_pos_absolute[n] += d;
    if (!bit_param(3, 1)) g_pos_relative[n] += d;
  }
  plc_set_bit(g_plc_f, 94 + i, static_cast<int>(n), true);
  plc_set_bit(g_plc_f, 120, static_cast<int>(n), true);
  g_pitch_last_index[n] = g_word_params[kPitchOriginWord[n]];
  g_axis_referenced[n] = 1;
  g_tool_offset_applied[n] = 0;
  g_tool_offset_pending[n] = 0;
  g_offset_state.applied[n] = 0;
  g_tool_offset_pending_flag[n] = 0;
}

void mot_forget_reference() {
  for (u32 n = 0; n < 3; ++n) {
    g_axis_referenced[n] = 0;
    for (int byte : {94, 96, 98, 100, 198, 120}) plc_set_bit(g_plc_f, byte, static_cast<int>(n), false);
  }
}

// ---------------------------------------------------------------- task

void man_ref_return_task(void*) {
  for (;;) {
    man_frame_enter(MODE_REF_RETURN);
    for (u8 a = 0; a < 3; ++a) man_clear_axis_ramp(a);
    for (u32& k : g_ref_keys) k = 1;
    // A sequence interrupted by feed hold keeps its tables.
    if (g_feed_hold == 0) mot_clear_axis_tables();
    for (;;) {
      u32 previous[3];
      const u32 axes = g_word_params[46] == 3 ? 3 : 2;
      for (u32 n = 0; n < 3; ++n) {
        previous[n] = g_ref_keys[n];
        if (n < axes) g_ref_keys[n] = plc_bit(g_plc_g, bit_param(27, n) ? 102 : 100, static_cast<int>(n)) ? 1 : 0;
      }
      if (man_frame_leave(MODE_REF_RETURN, false)) {
        hw_ref_return_tick();
        break;
      }
      if (g_feed_hold == 0) {
        for (u8 n = 0; n < axes; ++n) {
          if (plc_bit(g_plc_f, 94, n) || g_ref_keys[n] == 0 || previous[n] != 0) continue;
          if (bit_param(13, n)) {
            man_start_ref_return(n);
          } else {
            man_start_return_to_point(n, 28, 0);
          }
          g_axis_moved_manually[n] = 1;
        }
      }
      os_delay(kRefPeriod);
    }
  }
}

// ---------------------------------------------------------------- program zero

void man_start_prog_zero_return(u8 axis) {
  if (axis > 2) return;
  // The offset in effect now against the one in effect at G50.
  i32 ox0 = 0;
  i32 oz0 = 0;
  i32 ox = 0;
  i32 oz = 0;
  nc_tool_offset_vector(g_g50_tool_offset_no, 0, &ox0, &oz0);
  nc_tool_offset_vector(g_tool_offset_no, 0, &ox, &oz);
  const i32 d[3] = {ox - (ox0 + g_tool_offset_pending[0]), oz - (oz0 + g_tool_offset_pending[1]), 0};
  const i32 dist = g_g50_machine_pos[axis] - g_pos_machine[axis] + d[axis];
  if (dist == 0) return;
  g_mot_move_dist[axis] = dist;
  g_mot_pos_override[axis] = mot_rapid_override_percent();
  const f64 s = mot_rapid_speed(axis);
  PosRamp& r = g_mot_pos_ramp[axis];
  if (g_mot_axis_busy[axis] == 0) {
    u32 nonzero = 0;
    const u32 positive = mot_abs_with_flag(&g_mot_move_dist[axis], &nonzero);
    r.tick = 0;
    r.ramp_ticks = g_axis_accdec_ticks[axis] == 0 ? 1 : g_axis_accdec_ticks[axis];
    r.step_inc = g_axis_rapid_per_tick[axis] / r.ramp_ticks;
    r.decel_dist = 0;
    r.remaining = g_mot_move_dist[axis];
    r.speed = 0;
    mot_set_axis_dir(axis, positive, 0.0);
    mot_clear_axis_step(axis);
    r.jerk_inc = r.step_inc / (2.0 * (g_accdec_min_ticks == 0 ? 1 : g_accdec_min_ticks));
    g_prog_zero_arrived[axis] = 0;
  }
  r.target = r.prev_target = s;
  r.phase = POS_PHASE_ACCEL;
  g_mot_last_dry_run = g_dry_run;
  set_running(axis, MOT_MODE_PROG_ZERO_RETURN);
  plc_set_bit(g_plc_f, 2, 1, true);
  plc_set_bit(g_plc_f, 2, 6, false);
}

void mot_mode_prog_zero_return() {
  const bool stop_all = g_nc_reset != 0 || g_alm_current >= 0;
  for (u8 n = 0; n < 3; ++n) {
    if (g_mot_axis_busy[n] == 0) {
      g_mot_axis_step[n].pulses = 0;
      continue;
    }
    PosRamp& r = g_mot_pos_ramp[n];
    const bool running = r.phase != POS_PHASE_STOP && r.phase != POS_PHASE_DONE;
    if (stop_all) {
      if (running) ref_stop_ramp(r);
    } else if ((g_prog_zero_keys[n] == 0 || g_op_mode != MODE_PROG_ZERO) && running &&
               g_prog_zero_arrived[n] == 0) {
      // Released: brake within what is left of the distance.
      if (r.remaining < r.decel_dist) r.decel_dist = r.remaining;
      ref_stop_ramp(r);
    }
    mot_pos_axis_step(n);
    if (g_mot_axis_busy[n] != 0) continue;
    if (g_prog_zero_arrived[n] == 0) {
      if (r.remaining == 0) {
        // The last pulses are booked after this generator, and booking
        // clears F198: the signal follows one tick later.
        g_mot_axis_busy[n] = 1;
        r.phase = POS_PHASE_DONE;
        g_prog_zero_arrived[n] = 1;
      }
    } else {
      plc_set_bit(g_plc_f, 198, static_cast<int>(n), true);
      if (bit_param(4, 1)) {
        g_pos_relative[n] = g_pos_absolute[n] + (bit_param(3, 1) ? 0 : g_tool_offset_applied[n]);
      }
    }
  }
  g_mot_last_dry_run = g_dry_run;
  if (g_mot_axis_busy[0] == 0 && g_mot_axis_busy[1] == 0 && g_mot_axis_busy[2] == 0) g_mot_mode = MOT_MODE_IDLE;
}

void man_prog_zero_task(void*) {
  for (;;) {
    man_frame_enter(MODE_PROG_ZERO);
    for (u8 a = 0; a < 3; ++a) man_clear_axis_ramp(a);
    for (u32& k : g_prog_zero_keys) k = 1;
    for (;;) {
      u32 previous[3];
      const u32 axes = g_word_params[46] == 3 ? 3 : 2;
      for (u32 n = 0; n < 3; ++n) {
        previous[n] = g_prog_zero_keys[n];
        if (n < axes) {
          g_prog_zero_keys[n] =
              plc_bit(g_plc_g, 100, static_cast<int>(n)) || plc_bit(g_plc_g, 102, static_cast<int>(n)) ? 1 : 0;
        }
      }
      if (man_frame_leave(MODE_PROG_ZERO, false)) break;
      bool refused = false;
      if (g_feed_hold == 0) {
        for (u8 n = 0; n < axes; ++n) {
          if (plc_bit(g_plc_f, 198, n) || g_prog_zero_keys[n] == 0 || previous[n] != 0 ||
              g_mot_axis_busy[n] != 0) {
            continue;
          }
          if (g_g50_set[n] == 0) {
            // No program zero to return to: neither G50 nor the automatic
            // coordinates at the reference point set one.
            nc_latch_stop_alarm(kAlarmNoProgZero);
            alm_raise_prog(kAlarmNoProgZero, 0, 1, 0, ALM_CLEAR_RESET);
            refused = true;
            break;
          }
          man_start_prog_zero_return(n);
          g_axis_moved_manually[n] = 1;
        }
      }
      if (refused) break;
      os_delay(kProgZeroPeriod);
    }
  }
}
