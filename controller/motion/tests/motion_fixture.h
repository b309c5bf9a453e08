// The motion tick without a running kernel: all motion state cleared, the
// shipped parameters in place (factory defaults plus the first-start values)
// and the per-axis constants derived as the supervisor derives them. Moves
// start as the executors start them, and each tick's booked move and output
// are recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "controller/motion/motion.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/kernel_harness.h"
#include "tools/nvgen/nvgen.h"

// What one tick did.
struct TickRecord {
  i32 move[3];   // booked change of g_pos_absolute, X Z Y
  i32 out[3];    // signed output pulses X Z Y (before the drive direction)
  u8 mode;       // g_mot_mode after the tick
};

inline void reset_motion_state() {
  auto zero = [](auto& v) { std::memset(&v, 0, sizeof v); };
  zero(g_pos_machine);
  zero(g_pos_absolute);
  zero(g_pos_relative);
  zero(g_pos_to_go);
  zero(g_mot_move_dist);
  zero(g_mot_axis_busy);
  zero(g_mot_axis_stopping);
  zero(g_mot_axis_step);
  zero(g_mot_out);
  zero(g_mot_out_frac);
  zero(g_mot_tick_abs_pulses);
  zero(g_mot_last_pulses);
  zero(g_mot_idle_ticks);
  zero(g_axis_dir_positive);
  zero(g_backlash_pending);
  zero(g_backlash_ramp_left);
  zero(g_backlash_ramp);
  zero(g_backlash_step);
  zero(g_backlash_decel);
  zero(g_pitch_last_index);
  zero(g_soft_limit_brake);
  zero(g_mot_stop_ramp);
  zero(g_mot_stop_frac);
  zero(g_mot_stop_positive);
  zero(g_mot_pos_ramp);
  zero(g_mot_pos_override);
  zero(g_mot_axis_dir);
  zero(g_mot_axis_cmd);
  zero(g_mot_axis_left);
  zero(g_mot_axis_ramp);
  zero(g_spindle_avg_ring);
  zero(g_pax_axis_step);
  g_mot_mode = 0;
  g_mot_resume_mode = 0;
  g_mot_start_req = 0;
  g_motion_done = 0;
  g_mot_reset_stop = 0;
  g_mot_offset_moving = 0;
  g_mot_last_dry_run = 0;
  g_spindle_meas_ticks = 0;
  g_spindle_meas_count = 0;
  g_spindle_prev_count = 0;
  g_spindle_avg_idx = 0;
  g_spindle_avg_full = 0;
  g_spindle_avg = 0;
  g_spindle_speed_actual = 0;
  g_feed_hold = 0;
  g_dry_run = 0;
  g_machine_lock = 0;
  g_to_go_counting = 1;
  for (SoftLimitBrake& b : g_soft_limit_brake) b.state = MOT_BRAKE_FREE;
}

// The shipped parameters as the first-start image has them.
inline void load_shipped_params() {
  par_write_factory_defaults();
  par_load_defaults();
  for (u32 i = 0; i < g_first_start_value_count; ++i) {
    const FirstStartValue& v = g_first_start_values[i];
    switch (v.kind) {
      case FirstStartKind::BIT_BYTE:
        for (u32 b = 0; b < 8; ++b) par_put_bit(v.number, b, (static_cast<u32>(v.value) >> b) & 1u);
        break;
      case FirstStartKind::BIT: par_put_bit(v.number, v.bit, static_cast<u32>(v.value)); break;
      case FirstStartKind::WORD: g_word_params[v.number] = v.value; break;
      case FirstStartKind::TOOL_OFFSET: par_set_tool_offset_word(v.number, v.bit, v.value); break;
      case FirstStartKind::PROGRAM: break;
    }
  }
}

// The supervisor's start: constants, backlash step, pitch factor and the
// soft-limit braking rates of its slow pass.
inline void derive_constants() {
  g_accdec_min_ticks = 8;
  sup_calc_param_time();
  sup_flag_motion_reinit();
  sup_derive_axis_constants();
  for (u32 i = 0; i < 3; ++i) g_soft_limit_brake[i].accel = g_axis_rapid_per_tick[i] / g_axis_accdec_ticks[i];
}

class MotionTick : public ::testing::Test {
 protected:
  void SetUp() override {
    alm_init();
    std::memset(g_plc_g, 0, sizeof(u8) * PLC_G_BYTES);
    std::memset(g_plc_f, 0, sizeof(u8) * PLC_F_BYTES);
    load_shipped_params();
    reset_motion_state();
    derive_constants();
  }

  // Starts a positioning move over (x, z) as the rapid executor does.
  void start_rapid(i32 x, i32 z, u8 mode = MOT_MODE_RAPID) {
    g_mot_move_dist[0] = x;
    g_mot_move_dist[1] = z;
    g_motion_done = 0;
    for (u8 a = 0; a < 2; ++a) {
      if (g_mot_move_dist[a] != 0) mot_start_axis_positioning(a);
    }
    g_mot_mode = mode;
  }

  TickRecord tick() {
    i32 before[3] = {g_pos_absolute[0], g_pos_absolute[1], g_pos_absolute[2]};
    mot_tick();
    TickRecord r{};
    for (u32 a = 0; a < 3; ++a) r.move[a] = g_pos_absolute[a] - before[a];
    static constexpr u32 kSlot[3] = {0, 2, 1};
    for (u32 a = 0; a < 3; ++a) {
      const AxisTickOut& o = g_mot_out[kSlot[a]];
      r.out[a] = o.negative != 0 ? -o.count : o.count;
    }
    r.mode = g_mot_mode;
    return r;
  }

  // Ticks until the mode returns to 0 (at most limit ticks).
  std::vector<TickRecord> run_until_idle(u32 limit = 10000) {
    std::vector<TickRecord> out;
    while (g_mot_mode != MOT_MODE_IDLE && out.size() < limit) out.push_back(tick());
    return out;
  }

  KernelHarness kernel_;
};

// The increments of one axis, ticks without movement included.
inline std::vector<i32> moves_of(const std::vector<TickRecord>& ticks, u32 axis) {
  std::vector<i32> v;
  for (const TickRecord& t : ticks) v.push_back(t.move[axis]);
  return v;
}

inline u32 moving_ticks(const std::vector<TickRecord>& ticks, u32 axis) {
  u32 n = 0;
  for (const TickRecord& t : ticks) n += t.move[axis] != 0 ? 1 : 0;
  return n;
}

inline i64 sum_of(const std::vector<TickRecord>& ticks, u32 axis) {
  i64 s = 0;
  for (const TickRecord& t : ticks) s += t.move[axis];
  return s;
}
