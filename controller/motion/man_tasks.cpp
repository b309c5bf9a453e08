// The manual-mode tasks: the frame they share, the jog task and the
// handwheel task (handwheel, or incremental step without a handwheel). The
// tasks decide when a move starts or stops; the generators in
// man_moves.cpp produce the pulses. See motion.h.
#include "controller/motion/motion.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/run_wait.h"
#include "controller/runtime/shared_words.h"

namespace {

constexpr u32 kPollTicks = 4;          // waits of the frame
constexpr u32 kHoldBrakeTicks = 250;   // a held program's axes brake meanwhile
constexpr u32 kJogPeriod = 2;
constexpr u32 kHandwheelPeriod = 10;
constexpr u16 kHandwheelMinRampTicks = 15;
constexpr i32 kDeltaViewScale = 250;
constexpr u32 kCodes = 6;              // direction codes 0 X+ ... 5 Y-

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }

bool drives_ready() { return plc_bit(g_plc_f, 0, 6); }

bool axes_moving() {
  for (u8 a = 0; a < 3; ++a) {
    if (g_mot_axis_busy[a] != 0 || g_mot_axis_stopping[a] != 0) return true;
  }
  return false;
}

// Per direction code: pressed now and in the previous pass, a jog started by
// this key, a start waiting for the axis to come to rest.
struct DirectionKeys {
  u8 now[kCodes];
  u8 before[kCodes];
  u8 started[kCodes];
  u8 pending[kCodes];
};

// A key held when the mode is entered counts only after a new press.
void keys_on_entry(DirectionKeys& k) {
  for (u32 c = 0; c < kCodes; ++c) {
    k.now[c] = 1;
    k.before[c] = 1;
    k.started[c] = 0;
    k.pending[c] = 0;
  }
}

// A direction counts as pressed with its key and its travel enable; both
// directions of one axis together count as neither.
void read_keys(DirectionKeys& k) {
  const u32 codes = g_word_params[46] == 3 ? kCodes : 4;
  u8 pressed[kCodes] = {};
  for (u32 c = 0; c < codes; ++c) {
    const u32 a = c / 2;
    const bool positive = c % 2 == 0;
    pressed[c] = plc_bit(g_plc_g, positive ? 100 : 102, a) && plc_bit(g_plc_g, positive ? 114 : 116, a) ? 1 : 0;
  }
  for (u32 a = 0; a < 3; ++a) {
    if (pressed[2 * a] != 0 && pressed[2 * a + 1] != 0) pressed[2 * a] = pressed[2 * a + 1] = 0;
  }
  for (u32 c = 0; c < kCodes; ++c) {
    k.before[c] = k.now[c];
    k.now[c] = pressed[c];
  }
}

// A new press starts at once unless the axis moves or still runs down the
// other way; a press that had to wait starts once the axis is at rest.
void start_on_press(DirectionKeys& k, u32 c, void (*start)(u8)) {
  const u8 a = static_cast<u8>(c / 2);
  const u32 positive = c % 2 == 0 ? 1 : 0;
  if (k.before[c] == 0) {
    if ((g_mot_axis_stopping[a] == 0 || positive == g_axis_dir_positive[a]) && g_mot_axis_busy[a] == 0) {
      start(static_cast<u8>(c));
      k.started[c] = 1;
      k.pending[c] = 0;
    } else {
      k.pending[c] = 1;
    }
  }
  if (k.pending[c] == 1 && g_mot_axis_stopping[a] == 0 && g_mot_axis_busy[a] == 0) {
    start(static_cast<u8>(c));
    k.started[c] = 1;
    k.pending[c] = 0;
  }
}

void stop_jog(u32 c, DirectionKeys& k) {
  const u8 a = static_cast<u8>(c / 2);
  k.started[c] = 0;
  OsCritical cs;
  g_mot_axis_ramp[a].command = 0;
  g_jog_stop_req[a] = 1;
}

void stop_all_jogs(DirectionKeys& k) {
  for (u32 c = 0; c < kCodes; ++c) {
    if (k.started[c] != 0) stop_jog(c, k);
    k.pending[c] = 0;
  }
}

DirectionKeys s_jog_keys;
DirectionKeys s_step_keys;
i32 s_handwheel_prev;  // handwheel count taken last

// One jog pass over the direction codes.
void jog_pass() {
  for (u32 c = 0; c < kCodes; ++c) {
    if (s_jog_keys.now[c] == 0) {
      s_jog_keys.pending[c] = 0;
      if (s_jog_keys.started[c] != 0) stop_jog(c, s_jog_keys);
      continue;
    }
    start_on_press(s_jog_keys, c, man_start_jog);
  }
}

// Steps: a released key clears its pending start; a running step goes on.
void step_pass() {
  for (u32 c = 0; c < kCodes; ++c) {
    if (s_step_keys.now[c] == 0) {
      s_step_keys.pending[c] = 0;
      continue;
    }
    start_on_press(s_step_keys, c, man_start_step_move);
  }
}

void handwheel_pass() {
  u8 h = 0;
  {
    OsCritical cs;
    h = g_handwheel_axis;
  }
  const i32 count = hw_handwheel_count();
  if (h >= SUP_HANDWHEEL_NONE) {
    // Turns without a selected axis are dropped.
    s_handwheel_prev = count;
    return;
  }
  // The counter is a free-running 32-bit word.
  i32 d = static_cast<i32>(static_cast<u32>(s_handwheel_prev) - static_cast<u32>(count));
  g_handwheel_delta_view = static_cast<i32>(static_cast<u32>(d) * static_cast<u32>(kDeltaViewScale));
  if (d == 0) return;
  if (bit_param(7, 4 + h)) d = static_cast<i32>(0u - static_cast<u32>(d));
  const u32 positive = d < 0 ? 1 : 0;
  // Counts against a move still running the other way wait for its end.
  if (g_mot_axis_dir[h] != positive && g_mot_axis_busy[h] != 0) return;
  s_handwheel_prev = count;
  if (!plc_bit(g_plc_g, positive != 0 ? 114 : 116, h)) return;  // dropped towards a disabled sense
  const u32 magnitude = d < 0 ? 0u - static_cast<u32>(d) : static_cast<u32>(d);
  man_start_handwheel_move(h, magnitude > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<i32>(magnitude), positive);
}

}  // namespace

// ---------------------------------------------------------------- frame

void man_frame_enter(u8 op_mode) {
  // The operator may leave the mode again before the frame is through (a
  // held move still braking): the run task then owns the axes and counts
  // the distance to go, so the frame neither gives the axes up nor stops the
  // count, and the task waits for its mode again.
  const auto left = [op_mode] { return g_op_mode != op_mode; };
  for (;;) {
    os_task_suspend(OS_PRIO_SELF);
    // A manual mode never starts inside a threading or tapping move (an alarm
    // stops those at once).
    nc_wait([] { return g_thread_active != 0 || g_tap_active != 0; }, NC_WAIT_ON_ALARM, kPollTicks);
    if (left()) continue;
    if (g_auto_running != 0 || g_mdi_running != 0) {
      g_feed_hold = 1;
      plc_set_bit(g_plc_f, 0, 5, false);
      plc_set_bit(g_plc_f, 0, 4, true);
      os_delay(kHoldBrakeTicks);
    }
    while (g_nc_reset != 0) os_delay(kPollTicks);
    // Axes that do not come to rest in time are given up.
    const u32 limit = g_longest_accdec >> 1;
    for (u32 rounds = 0; axes_moving() && !left(); ++rounds) {
      if (rounds >= limit) {
        for (u8 a = 0; a < 3; ++a) {
          g_mot_axis_busy[a] = 0;
          g_mot_axis_stopping[a] = 0;
        }
        break;
      }
      os_delay(kPollTicks);
    }
    // The held automatic move has braked (its pulses counted); manual moves
    // do not count down its distance to go.
    OsCritical cs;
    if (left()) continue;
    g_to_go_counting = 0;
    return;
  }
}

bool man_frame_leave(u8 op_mode, bool travel_alarms_stay) {
  const i32 alarm = g_alm_current;
  if (alarm >= 0) {
    // The travel-limit alarms leave the axis to be moved back by hand.
    const bool travel = alarm >= static_cast<i32>(SUP_ALARM_OVERTRAVEL_XP) && alarm <= static_cast<i32>(SUP_ALARM_OVERTRAVEL_ZN);
    if (!(travel && travel_alarms_stay)) {
      nc_latch_stop_alarm(static_cast<u16>(alarm));
      return true;
    }
  }
  return g_nc_reset != 0 || g_op_mode != op_mode;
}

// ---------------------------------------------------------------- tasks

void man_jog_task(void*) {
  for (;;) {
    man_frame_enter(MODE_JOG);
    keys_on_entry(s_jog_keys);
    for (u32& idle : g_jog_axis_idle) idle = 1;
    for (;;) {
      read_keys(s_jog_keys);
      if (man_frame_leave(MODE_JOG, true)) {
        stop_all_jogs(s_jog_keys);
        break;
      }
      if (drives_ready()) {
        jog_pass();
      } else {
        stop_all_jogs(s_jog_keys);
      }
      os_delay(kJogPeriod);
    }
  }
}

void man_handwheel_task(void*) {
  for (;;) {
    man_frame_enter(MODE_HANDWHEEL);
    for (f64& left : g_man_step_left) left = 0;
    s_handwheel_prev = hw_handwheel_count();
    keys_on_entry(s_step_keys);
    const i32 ticks = g_word_params[14] / 8;
    g_interp_accdec_ticks = ticks < kHandwheelMinRampTicks ? kHandwheelMinRampTicks
                                                            : static_cast<u16>(ticks > 0xFFFF ? 0xFFFF : ticks);
    for (;;) {
      if (bit_param(0, 3)) {
        if (man_frame_leave(MODE_HANDWHEEL, true)) break;
        handwheel_pass();
      } else {
        read_keys(s_step_keys);
        if (man_frame_leave(MODE_HANDWHEEL, true)) break;
        // Without ready drives no step starts; running steps go on.
        if (drives_ready()) step_pass();
      }
      os_delay(kHandwheelPeriod);
    }
  }
}
