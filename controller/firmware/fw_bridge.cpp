// The firmware's glue to the machine: the per-tick sync around mot_tick and
// the drive-alarm inputs. The spindle output and the raw-input mapping, which
// lower floors call, are on the ground floor (fw_io.cpp).
#include <cmath>

#include "controller/firmware/fw.h"
#include "controller/motion/motion.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"

namespace {

// The drives' pulse outputs in the order the sync serves them: X, Z, Y.
struct OutputAxis {
  u8 slot;  // index into g_mot_out (X, Y, Z)
  u8 bit;   // bit of bit parameter 7 and of F106
  void (*out)(u32 dir, u32 reserved_a, i32 count, u32 reserved_b);
};
const OutputAxis kOutputAxes[3] = {
    {0, 0, hw_pulse_out_x},
    {2, 1, hw_pulse_out_z},
    {1, 2, hw_pulse_out_y},
};

// Drive-alarm inputs X, Z, Y: bit i of g_hw_alarm_inputs, alarm 421 + i.
u32 (*const kDriveAlarm[3])() = {hw_drive_alarm_x, hw_drive_alarm_z, hw_drive_alarm_y};
constexpr u32 kDriveAlarmFirst = 421;
constexpr u32 kDriveAlarmBoth = 451;  // X and Z together
constexpr u32 kDriveAlarmLevel = 3;
bool s_first_pass = true;

// The spindle's position in encoder counts, unwrapped from the encoder's 32
// bits, this tick's and the last tick's: a revolution mark lies at every
// multiple of the counts per revolution.
i64 s_spindle_pos;
i64 s_spindle_pos_before;
u32 s_spindle_raw;
bool s_spindle_tracked;

void track_spindle(u32 raw) {
  if (!s_spindle_tracked) {
    s_spindle_pos = static_cast<i32>(raw);
    s_spindle_raw = raw;
    s_spindle_tracked = true;
  }
  s_spindle_pos_before = s_spindle_pos;
  s_spindle_pos += static_cast<i32>(raw - s_spindle_raw);
  s_spindle_raw = raw;
}

// The first whole count at or past the revolution mark the spindle passed
// in this tick, in the direction it turns; false when it passed none.
bool mark_passed(i64* count) {
  const f64 ppr = g_spindle_ppr;
  const i64 from = s_spindle_pos_before;
  const i64 to = s_spindle_pos;
  if (from == to) return false;
  if (to > from) {
    const f64 mark = std::floor(static_cast<f64>(to) / ppr) * ppr;
    const i64 at = static_cast<i64>(std::ceil(mark));
    if (at <= from || at > to) return false;
    *count = at;
  } else {
    const f64 mark = std::ceil(static_cast<f64>(to) / ppr) * ppr;
    const i64 at = static_cast<i64>(std::floor(mark));
    if (at >= from || at < to) return false;
    *count = at;
  }
  return true;
}

// A thread's latch is the spindle's revolution mark, so that every pass of
// one thread (and each start of a multi-start thread, by its offset from
// the mark) begins at one spindle angle; the counts since the mark are the
// excess the first tick carries. Without a whole revolution to count (no
// counts per revolution set) the count of this tick is taken.
void serve_latch_request() {
  if (g_spindle_latch_request != 1) return;
  i64 at = s_spindle_pos;
  if (g_spindle_ppr >= 1.0 && !mark_passed(&at)) return;
  g_spindle_latch_request = 0;
  g_spindle_latched_count = static_cast<u32>(s_spindle_raw - static_cast<u32>(s_spindle_pos - at));
  g_spindle_latch_done = 1;
}

void set_bit(u8& byte, u32 bit, bool on) {
  u8 mask = static_cast<u8>(1u << bit);
  byte = on ? static_cast<u8>(byte | mask) : static_cast<u8>(byte & ~mask);
}

// The travel the slides refused (hw_bridge.h) off the positions: the output
// task's mapping run backwards. X counts against the drive's flag and Z with
// it; bit parameter 7 clear turns the flag round. With the emergency-stop
// input released (the limit release held) a travel end that refused it
// stops whatever moved there with that end's over-travel alarm: the
// positions count only the travel made, so nothing after it may run on as
// if the rest had been made. Without the limit release the end is an
// emergency stop, whose reset stops the run already.
void take_back_refused_travel() {
  i32 x = 0;
  i32 z = 0;
  u32 limits = 0;
  hw_take_refused_travel(&x, &z, &limits);
  const bool x_with_slide = g_bit_param_bits[7][0] != 0;
  const bool z_with_slide = g_bit_param_bits[7][1] == 0;
  if (x != 0) mot_take_back_output(0, x_with_slide ? x : -x);
  if (z != 0) mot_take_back_output(1, z_with_slide ? z : -z);
  if ((g_raw_inputs[8].load(std::memory_order_relaxed) & 0x10) == 0) limits = 0;
  if ((limits & HW_LIMIT_X_PLUS) != 0) mot_raise_overtravel(0, x_with_slide);
  if ((limits & HW_LIMIT_X_MINUS) != 0) mot_raise_overtravel(0, !x_with_slide);
  if ((limits & HW_LIMIT_Z_PLUS) != 0) mot_raise_overtravel(1, z_with_slide);
  if ((limits & HW_LIMIT_Z_MINUS) != 0) mot_raise_overtravel(1, !z_with_slide);
}

}  // namespace

void fw_machine_sync() {
  g_spindle_encoder_count = static_cast<u32>(hw_spindle_encoder());
  track_spindle(g_spindle_encoder_count);
  g_fw_status[0].store(g_op_mode, std::memory_order_relaxed);
  g_fw_status[1].store(g_cycle_started | g_auto_running | g_mdi_running, std::memory_order_relaxed);
  serve_latch_request();
  take_back_refused_travel();
  mot_tick();
  for (const OutputAxis& a : kOutputAxes) {
    AxisTickOut& slot = g_mot_out[a.slot];
    if (slot.count <= 0) continue;
    // Bit parameter 7 clear: the drive counts the other way round.
    if (g_bit_param_bits[7][a.bit] == 0) slot.negative = slot.negative == 0 ? 1 : 0;
    set_bit(g_plc_f[106], a.bit, slot.negative != 0);
    a.out(slot.negative, 0, slot.count, 0);
  }
  serve_latch_request();  // a request mot_tick made in this tick is served at once
}

void fw_poll_drive_alarms() {
  u32 first[3];
  for (int i = 0; i < 3; ++i) first[i] = kDriveAlarm[i]();
  os_delay(1);
  // A reading counts only when two samples one tick apart agree.
  u32 inputs = g_hw_alarm_inputs;
  int axes = g_word_params[46] == 3 ? 3 : 2;
  for (int i = 0; i < axes; ++i) {
    u32 again = kDriveAlarm[i]();
    if (again != first[i]) continue;
    bool active_low = g_bit_param_bits[8][i] != 0;
    bool active = active_low ? again == 0 : again == 1;
    inputs = active ? (inputs | (1u << i)) : (inputs & ~(1u << i));
  }
  {
    OsCritical cs;
    g_hw_alarm_inputs = inputs;
    switch (inputs & 3u) {
      case 1: g_alm_last_number = kDriveAlarmFirst; g_alm_present = 1; break;
      case 2: g_alm_last_number = kDriveAlarmFirst + 1; g_alm_present = 1; break;
      case 3: g_alm_last_number = kDriveAlarmBoth; g_alm_present = 1; break;
      default: break;
    }
  }

  if (inputs != g_hw_alarm_inputs_prev || s_first_pass) {
    for (u32 i = 0; i < 3; ++i) {
      u32 bit = 1u << i;
      if (inputs & bit) {
        alm_raise(kDriveAlarmFirst + i, 0, kDriveAlarmLevel, 1, ALM_CLEAR_RESET, g_cur_prog_name);
        os_delay(2);
      } else if (g_hw_alarm_inputs_prev & bit) {
        // The cause is gone: the same alarm again, no longer held.
        alm_raise(kDriveAlarmFirst + i, 0, kDriveAlarmLevel, 0, ALM_CLEAR_RESET, g_cur_prog_name);
        os_delay(2);
      }
    }
  }
  s_first_pass = false;
  g_hw_alarm_inputs_prev = inputs;

  {
    OsCritical cs;
    bool ok = inputs == 0;
    set_bit(g_plc_f[0], 6, ok);
    g_hw_inputs_ok = ok ? 1 : 0;
  }
  os_delay(9);
}
