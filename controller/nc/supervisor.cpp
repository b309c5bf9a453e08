// The supervisor task: task creation, the mode pass, reset, the M/S/T
// completion, the one-step turret index, the spindle output and the idle
// steps. See supervisor.h.
#include "controller/nc/supervisor.h"

#include <cmath>
#include <cstring>

#include "controller/display/graph_sampler.h"
#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/cycles.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/offsets.h"
#include "controller/nc/run_task.h"
#include "controller/nc/tool_life.h"
#include "controller/plc/plc.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fw_io.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"

u8 g_mode_code_prev = 0x0F;
u32 g_single_block_on;
u32 g_mst_lock;
u32 g_block_skip_on;
u8 g_gear_param_no = 22;
u8 g_overtravel_pos_latched = 7;
u8 g_overtravel_neg_latched = 7;
u32 g_mst_fin_seen;
u32 g_turret_index_busy;
u32 g_last_m_code;
u16 g_spindle_settle_count;
u32 g_spindle_speed_prev;
u32 g_idle_clear_to_go;
u32 g_idle_apply_shift;
u32 g_max_cut_feed_per_min;

namespace {

// ---------------------------------------------------------------- tasks
u32 s_plc_stack[SUP_TASK_STACK_WORDS];
u32 s_run_stack[SUP_TASK_STACK_WORDS];
u32 s_exec_stack[SUP_TASK_STACK_WORDS];
u32 s_jog_stack[SUP_TASK_STACK_WORDS];
u32 s_handwheel_stack[SUP_TASK_STACK_WORDS];
u32 s_ref_stack[SUP_TASK_STACK_WORDS];
u32 s_prog_zero_stack[SUP_TASK_STACK_WORDS];
u32 s_pax_stack[SUP_TASK_STACK_WORDS];

u32* top(u32 (&stack)[SUP_TASK_STACK_WORDS]) { return &stack[SUP_TASK_STACK_WORDS - 1]; }

constexpr u32 kSlowPasses = 15;        // spindle output and servo every 15 passes (120 ms)
constexpr u32 kSpindleFull = 4095;     // full analogue spindle command
constexpr u32 kTaskGapTicks = 10;      // after the PLC task
constexpr u32 kManualGapTicks = 60;    // before the second group of manual tasks

// M codes that are not remembered as the last one: program stops and ends.
bool is_program_m(u32 code) { return code == 0 || code == 1 || code == 2 || code == 30 || code == 99; }

// Priority of the task that serves a mode; 0 for a mode without one.
u8 mode_task_prio(u8 mode) {
  switch (mode) {
    case MODE_MDI:
    case MODE_AUTO:
    case MODE_DNC: return SUP_PRIO_RUN;
    case MODE_JOG: return SUP_PRIO_JOG;
    case MODE_HANDWHEEL: return SUP_PRIO_HANDWHEEL;
    case MODE_REF_RETURN: return SUP_PRIO_REF_RETURN;
    case MODE_PROG_ZERO: return SUP_PRIO_PROG_ZERO;
    default: return 0;
  }
}

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }
bool g_bit(int byte, int bit) { return plc_bit(g_plc_g, byte, bit); }
void f_bit(int byte, int bit, bool on) { plc_set_bit(g_plc_f, byte, bit, on); }

// Rounded half away from zero, as the unit switch rescales.
i32 round_away(f64 v) { return static_cast<i32>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

i32 clamp_i32(f64 v) {
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return static_cast<i32>(-2147483647 - 1);
  return static_cast<i32>(v);
}

// ---------------------------------------------------------------- loop state
struct LoopState {
  u32 slow_count = 0;
  bool reset_active = false;
  u32 reset_hold = 0;
  u32 last_resumed = SUP_NO_MODE;
  u32 last_servo = 1;
  u32 estop_count = 0;
  bool s_completed = false;
  bool t_fin_seen = false;      // FIN came while the T strobe was up
  bool station_unsure = false;  // a reset cut a T function short
  bool alarm_current = false;   // an alarm was current at the last pass
};
LoopState s_loop;

void create_tasks() {
  os_task_create(plc_task, nullptr, top(s_plc_stack), PLC_TASK_PRIO);
  os_delay(kTaskGapTicks);
  os_task_create(nc_run_task, nullptr, top(s_run_stack), SUP_PRIO_RUN);
  os_task_create(nc_exec_task, nullptr, top(s_exec_stack), SUP_PRIO_EXEC);
  os_task_create(man_jog_task, nullptr, top(s_jog_stack), SUP_PRIO_JOG);
  os_delay(kManualGapTicks);
  os_task_create(man_handwheel_task, nullptr, top(s_handwheel_stack), SUP_PRIO_HANDWHEEL);
  os_task_create(man_ref_return_task, nullptr, top(s_ref_stack), SUP_PRIO_REF_RETURN);
  os_task_create(man_prog_zero_task, nullptr, top(s_prog_zero_stack), SUP_PRIO_PROG_ZERO);
  // The PLC axes exist only when bit parameter 29.0 enables them.
  g_pax_enabled = bit_param(29, 0) ? 1 : 0;
  if (g_pax_enabled == 1) os_task_create(pax_task, nullptr, top(s_pax_stack), SUP_PRIO_PAX);
}

void start_state() {
  g_accdec_min_ticks = 8;
  sup_calc_param_time();
  sup_flag_motion_reinit();
  sup_derive_axis_constants();
  sup_update_mode();
  g_to_go_counting = g_op_mode < MODE_EDIT ? 1 : 0;
  g_nc_reset = 0;
  g_mst_fin_wait = 0;
  g_turret_index_busy = 0;
  for (u32 i = 0; i < 3; ++i) {
    g_axis_referenced[i] = 0;
    g_ref_keys[i] = 0;
    g_ref_return_active[i] = 0;
  }
  g_mot_reset_stop = 0;
  g_spindle_settled = 1;
  g_spindle_override = mot_spindle_override_percent() / 100.0;
  for (SoftLimitBrake& b : g_soft_limit_brake) b.state = MOT_BRAKE_FREE;
  g_tlf_active_group = 0;
  g_tlf_active_entry = 0;
}

// Spindle command from a speed in rpm through the override and the gear's
// top speed; alarm 402 when the gear has no usable top speed.
void output_spindle_rpm(f64 rpm) {
  u32 command = 0;
  if (g_spindle_gear_max_rpm < 1.0) {
    alm_raise_prog(SUP_ALARM_SPINDLE_GEAR, 0, 1, 0, ALM_CLEAR_RESET);
  } else {
    f64 v = rpm * g_spindle_override * kSpindleFull / g_spindle_gear_max_rpm;
    command = v >= kSpindleFull ? kSpindleFull : (v <= 0 ? 0 : static_cast<u32>(v));
  }
  fw_spindle_output(static_cast<i32>(command));
}

// Every 15th pass: acc/dec, spindle speed change, analogue spindle output,
// servo-on outputs and the soft-limit braking rates.
void slow_pass() {
  g_longest_accdec = 0;
  for (u32 n : {9u, 10u, 11u, 14u}) {
    u32 v = g_word_params[n] < 0 ? 0 : static_cast<u32>(g_word_params[n]);
    if (v > g_longest_accdec) g_longest_accdec = v;
  }

  u32 actual = g_spindle_speed_actual;
  if (actual != 0 || g_spindle_speed_prev != 0) {
    u32 diff = actual > g_spindle_speed_prev ? actual - g_spindle_speed_prev : g_spindle_speed_prev - actual;
    g_spindle_speed_change_pct = static_cast<u32>(static_cast<u64>(diff) * 200 / (static_cast<u64>(actual) + g_spindle_speed_prev));
    g_spindle_speed_prev = actual;
  } else {
    g_spindle_speed_change_pct = 0;
  }

  if (bit_param(0, 4)) {
    g_spindle_override = mot_spindle_override_percent() / 100.0;
    u8 mode = g_op_mode;  // the mode of the previous pass
    if (g_plc_g[200] == 1 && mode > MODE_EDIT) {
      f_bit(199, 0, true);
      output_spindle_rpm(static_cast<f64>(g_word_params[94]));
    } else {
      f_bit(199, 0, false);
      // Under G96 a jog or handwheel move keeps the surface speed too, also
      // after a thread or tap has ended the executor's constant surface speed.
      if (g_css_active != 0 || (g_css_on != 0 && (mode == MODE_JOG || mode == MODE_HANDWHEEL))) {
        i32 x = 0;
        {
          OsCritical cs;
          x = g_pos_absolute[0];
        }
        // Linear and circular moves keep the surface speed themselves.
        if (g_mot_mode < 1 || g_mot_mode > 3) mot_css_spindle_update(x);
      } else {
        output_spindle_rpm(static_cast<f64>(g_spindle_cmd_rpm));
      }
    }
  }

  if (g_hw_inputs_ok != s_loop.last_servo) {
    u32 on = g_hw_inputs_ok == 1 ? 1 : 0;
    {
      OsCritical cs;
      hw_servo_on_x(on);
      hw_servo_on_z(on);
      hw_servo_on_y(on);
    }
    s_loop.last_servo = g_hw_inputs_ok;
  }

  if (!bit_param(16, 4)) {
    for (u32 i = 0; i < 3; ++i) {
      if (g_axis_accdec_ticks[i] != 0) g_soft_limit_brake[i].accel = g_axis_rapid_per_tick[i] / g_axis_accdec_ticks[i];
    }
  }
}

void resume_mode_task() {
  // A manual mode's frame left on an alarm waits suspended. RESET's reset
  // may end before the display task has cleared the alarm (or CAN clears
  // it without a reset): the task is resumed again once the alarm is gone,
  // else the mode's keys stay dead until the mode is chosen anew.
  const bool alarm = g_alm_current >= 0;
  if (s_loop.alarm_current && !alarm && mode_task_prio(g_op_mode) != SUP_PRIO_RUN) s_loop.last_resumed = SUP_NO_MODE;
  s_loop.alarm_current = alarm;
  if (g_op_mode == s_loop.last_resumed || g_nc_reset != 0) return;
  s_loop.last_resumed = g_op_mode;
  u8 prio = mode_task_prio(g_op_mode);
  if (prio != 0) os_task_resume(prio);
}

bool estop_input_pressed() {
  bool raw_pressed = (g_raw_inputs[8].load(std::memory_order_relaxed) & 0x10) == 0;
  return raw_pressed && !bit_param(16, 3);
}

void handle_reset() {
  bool cause = estop_input_pressed() || (g_raw_inputs[26].load(std::memory_order_relaxed) & 0x01) != 0 ||
               g_bit(8, 7) || !g_bit(8, 4);
  if (cause) {
    s_loop.reset_hold = 0;
    if (!s_loop.reset_active) {
      f_bit(1, 1, true);
      sup_reset();
      s_loop.reset_active = true;
    }
    return;
  }
  if (!s_loop.reset_active) return;
  ++s_loop.reset_hold;
  if (static_cast<i32>(s_loop.reset_hold) > g_word_params[56] / 8) {
    f_bit(1, 1, false);
    s_loop.reset_active = false;
    g_nc_reset = 0;
    s_loop.last_resumed = SUP_NO_MODE;
  }
}

u16 settle_count() {
  if (!bit_param(19, 6)) {
    g_spindle_settled = 1;
    return 0;
  }
  i32 n = g_word_params[57] / 8;
  u16 count = static_cast<u16>(n < 0 ? 0 : (n > 0xFFFF ? 0xFFFF : n));
  g_spindle_settled = count == 0 ? 1 : 0;
  return count;
}

void complete_mst() {
  if (g_mst_fin_wait == 0) {
    g_mst_fin_seen = 0;
    return;
  }
  if (g_bit(4, 3)) {
    g_mst_fin_seen = 1;
    if (plc_bit(g_plc_f, 7, 2)) s_loop.s_completed = true;
    if (plc_bit(g_plc_f, 7, 3)) {
      // The ladder answers a T when the turret stands at its station.
      s_loop.t_fin_seen = true;
      nc_tcode_index_ended();
    }
    {
      OsCritical cs;
      g_plc_f[7] = static_cast<u8>(g_plc_f[7] & ~0x0D);
      f_bit(64, 1, false);
    }
    return;
  }
  if (g_mst_fin_seen == 0) return;
  // FIN has risen and fallen again: the function is complete.
  {
    OsCritical cs;
    g_tool_post_pos = g_word_params[69] == 1 ? 1 : g_plc_g[201];
    u32 code = static_cast<u32>(g_plc_f[10]) | static_cast<u32>(g_plc_f[11]) << 8 |
               static_cast<u32>(g_plc_f[12]) << 16 | static_cast<u32>(g_plc_f[13]) << 24;
    if (!is_program_m(code)) g_last_m_code = code;
    g_plc_f[10] = g_plc_f[11] = g_plc_f[12] = g_plc_f[13] = 0;
    g_mst_fin_wait = 0;
    g_mst_fin_seen = 0;
    g_turret_index_busy = 0;
  }
  s_loop.t_fin_seen = false;
  if (s_loop.s_completed) {
    s_loop.s_completed = false;
    g_spindle_settle_count = settle_count();
  }
}

// After a reset that cut an index short (and after a start) the turret
// stands wherever it got to: the station it reports is the one in place,
// and it may still change while the ladder drops the rotation. Followed
// until the next T function is sent (its completion takes the station again)
// or the auxiliary lock makes the station a number of the program's alone.
void follow_turret() {
  if (!s_loop.station_unsure) return;
  if (plc_bit(g_plc_f, 7, 3) || s_loop.t_fin_seen || g_mst_lock != 0) {
    s_loop.station_unsure = false;
    return;
  }
  const i32 stations = g_word_params[69];
  const u8 reported = g_plc_g[201];
  if (stations == 1) {
    g_tool_post_pos = 1;
  } else if (reported >= 1 && reported <= stations) {
    g_tool_post_pos = reported;
  }
}

void settle_spindle() {
  if (g_spindle_settle_count == 0) return;
  if (--g_spindle_settle_count == 0) g_spindle_settled = 1;
}

void index_turret_one_step() {
  if (!g_bit(44, 7) || g_turret_index_busy != 0 || g_bit(4, 3) || g_word_params[69] <= 1) return;
  g_turret_index_busy = 1;
  u32 n = g_tool_post_pos >= g_word_params[69] ? 1 : g_tool_post_pos + 1u;
  for (int i = 0; i < 4; ++i) g_plc_f[26 + i] = static_cast<u8>(n >> (8 * i));
  {
    OsCritical cs;
    f_bit(7, 3, true);
  }
  g_mst_fin_wait = 1;
  g_tlf_active_group = 0;
}

void check_axes_after_estop() {
  if (!(estop_input_pressed() || !g_bit(8, 4))) {
    s_loop.estop_count = 0;
    return;
  }
  ++s_loop.estop_count;
  if (s_loop.estop_count <= g_longest_accdec) return;
  if (g_mot_last_pulses[0] == 0 && g_mot_last_pulses[1] == 0 && g_mot_last_pulses[2] == 0) return;
  g_mot_mode = MOT_MODE_IDLE;
  alm_raise_prog(SUP_ALARM_AXES_MOVE_ESTOP, 0, 1, 0, ALM_CLEAR_RESET);
}

void idle_steps() {
  for (u32 i = 0; i < 3; ++i) {
    if (g_mot_axis_busy[i] != 0 || g_mot_axis_stopping[i] != 0) return;
  }
  if (g_idle_clear_to_go != 0) {
    for (i32& d : g_pos_to_go) d = 0;
    g_idle_clear_to_go = 0;
  }
  sup_apply_idle_shift();
}

// ---------------------------------------------------------------- mode pass helpers
struct ModeOf {
  u8 mode;
  int f_byte;  // -1 none
  int f_bit;
};

ModeOf derive_mode(u8 code) {
  switch (code) {
    case 0: return {MODE_MDI, 3, 3};
    case 1: return g_bit(43, 5) ? ModeOf{MODE_DNC, 3, 4} : ModeOf{MODE_AUTO, 3, 5};
    case 2: return {MODE_PROG_ZERO, 4, 6};
    case 3: return {MODE_EDIT, 3, 6};
    case 4: return bit_param(0, 3) ? ModeOf{MODE_HANDWHEEL, 3, 1} : ModeOf{MODE_HANDWHEEL, 3, 0};
    case 5: return g_bit(43, 7) ? ModeOf{MODE_REF_RETURN, 4, 5} : ModeOf{MODE_JOG, 3, 2};
    default: return {code, -1, 0};
  }
}

struct Overtravel {
  int g_byte;
  u32 bit;
  u32 alarm;
};
constexpr Overtravel kOvertravel[6] = {
    {114, 0, SUP_ALARM_OVERTRAVEL_XP}, {116, 0, SUP_ALARM_OVERTRAVEL_XN},
    {114, 1, SUP_ALARM_OVERTRAVEL_ZP}, {116, 1, SUP_ALARM_OVERTRAVEL_ZN},
    {114, 2, SUP_ALARM_OVERTRAVEL_YP}, {116, 2, SUP_ALARM_OVERTRAVEL_YN},
};

void check_overtravel() {
  u32 inputs = g_word_params[46] == 3 ? 6 : 4;
  for (u32 i = 0; i < inputs; ++i) {
    const Overtravel& o = kOvertravel[i];
    u8& latch = o.g_byte == 114 ? g_overtravel_pos_latched : g_overtravel_neg_latched;
    bool now = g_bit(o.g_byte, static_cast<int>(o.bit));
    bool was = ((latch >> o.bit) & 1u) != 0;
    if (now == was) continue;
    // Held while the enable is 0; raised again unheld when it returns, so a
    // reset can clear it.
    alm_raise_prog(o.alarm, 0, 2, now ? 0 : 1, ALM_CLEAR_RESET);
    latch = static_cast<u8>(now ? (latch | (1u << o.bit)) : (latch & ~(1u << o.bit)));
  }
}

}  // namespace

// ---------------------------------------------------------------- task

void sup_task(void*) {
  g_alm_current = -1;
  create_tasks();
  while (g_plc_l2_toggle == 0) os_delay(2);
  start_state();
  s_loop = LoopState{};
  // The image's station may not be where the turret stands (a close during
  // an index, a machine state saved at another moment): the station the
  // turret reports is taken until the first T function is sent.
  s_loop.station_unsure = true;
  for (;;) {
    os_delay(2);
    if (++s_loop.slow_count >= kSlowPasses) {
      s_loop.slow_count = 0;
      slow_pass();
    }
    sup_update_mode();
    resume_mode_task();
    handle_reset();
    complete_mst();
    follow_turret();
    settle_spindle();
    index_turret_one_step();
    check_axes_after_estop();
    idle_steps();
    if (bit_param(1, 0)) {
      tlf_count_use();
      tlf_skip_input();
      tlf_reset_input();
    }
  }
}

// ---------------------------------------------------------------- mode pass

void sup_update_mode() {
  // Everything below reads the G copy of the previous pass; the copy is
  // refreshed at the end of the pass.
  u8 code = g_plc_g[43] & 0x07;
  if (code != g_mode_code_prev) {
    g_mode_request_changed = 1;
    g_mode_code_prev = code;
  }

  g_plc_f[3] = 0;
  g_plc_f[4] = static_cast<u8>(g_plc_f[4] & ~0x60);
  ModeOf next = derive_mode(code);
  if (next.f_byte >= 0) f_bit(next.f_byte, next.f_bit, true);

  if (g_op_mode < MODE_DNC) {
    g_single_block_on = g_bit(46, 1) ? 1 : 0;
    f_bit(4, 3, g_single_block_on != 0);
    g_mst_lock = g_bit(5, 6) ? 1 : 0;
    f_bit(4, 4, g_mst_lock != 0);
  }

  u32 dry_run = g_bit(46, 7) ? 1 : 0;
  f_bit(2, 7, dry_run != 0);
  u32 machine_lock = g_bit(44, 1) ? 1 : 0;
  f_bit(4, 1, machine_lock != 0);
  g_block_skip_on = g_bit(44, 0) ? 1 : 0;
  f_bit(4, 0, g_block_skip_on != 0);

  if (g_op_mode == MODE_HANDWHEEL) {
    u8 sel = static_cast<u8>((g_plc_g[19] >> 4) & 0x03);
    static constexpr u16 kIncrement[4] = {1, 10, 100, 1000};
    if (sel < 2 || !bit_param(17, 1)) g_man_increment = kIncrement[sel];
    switch (g_plc_g[18] & 0x0F) {
      case 1: g_handwheel_axis = SUP_HANDWHEEL_X; break;
      case 2: g_handwheel_axis = SUP_HANDWHEEL_Z; break;
      case 3: g_handwheel_axis = g_word_params[46] > 2 ? SUP_HANDWHEEL_Y : SUP_HANDWHEEL_NONE; break;
      default: g_handwheel_axis = SUP_HANDWHEEL_NONE; break;
    }
  }

  static constexpr u8 kGearParam[4] = {22, 23, 24, 25};
  u8 gear = kGearParam[(g_plc_g[28] >> 1) & 0x03];

  {
    OsCritical cs;
    std::memcpy(g_plc_g, g_plc_g_ladder, sizeof g_plc_g);
    g_gear_param_no = gear;
    g_spindle_gear_max_rpm = static_cast<f64>(g_word_params[gear]);
    g_op_mode = next.mode;
    g_dry_run = dry_run;
    g_machine_lock = machine_lock;
  }

  check_overtravel();
}

// ---------------------------------------------------------------- reset

void sup_reset() {
  if (plc_bit(g_plc_f, 7, 3) || (g_mst_fin_wait != 0 && g_mst_fin_seen != 0 && s_loop.t_fin_seen))
    s_loop.station_unsure = true;
  s_loop.t_fin_seen = false;
  // A T whose index has not ended leaves the offset that was in effect
  // before it; the station follows the turret (follow_turret).
  nc_tcode_take_back();
  {
    OsCritical cs;
    g_nc_reset = 1;
    g_feed_hold = 0;
    g_plc_f[0] = static_cast<u8>(g_plc_f[0] & ~0xB0);
    g_plc_f[9] = static_cast<u8>(g_plc_f[9] & 0x0F);
    g_cycle_started = 0;
    g_prog_loaded = 0;
    g_stop_after_block = 0;
    g_block_done = 1;
    g_prog_finished = 1;
    g_auto_running = 0;
    g_mdi_running = 0;
    g_mot_reset_stop = 1;
    g_idle_clear_to_go = 1;
    g_alm_last_number = 0xFFFF;
    g_turret_index_busy = 0;
    g_mot_status_text = 0;
    g_plc_f[7] = static_cast<u8>(g_plc_f[7] & ~0x0D);
    f_bit(64, 1, false);
    g_mst_fin_wait = 0;
    g_plc_f[10] = g_plc_f[11] = g_plc_f[12] = g_plc_f[13] = 0;
    mdi_clear_modal_g();
    hw_thread_sync_end();
    g_cyc_g74_active = 0;
    g_cyc_g75_active = 0;
    g_cyc_g76_active = 0;
    g_cyc_g92_active = 0;
    g_g33_repeat = 0;
  }

  if (bit_param(17, 4)) g_spindle_cmd_rpm = 0;

  if (g_in_subprogram != 0 && std::strncmp(g_cur_prog_name, g_sub_stack[0], sizeof g_cur_prog_name) != 0 &&
      nc_stack_program_current()) {
    // Back to the main program at the line that called the subprogram; not
    // when the operator has selected another program since.
    prg_save_current();
    std::memcpy(g_edt_reload_name, g_sub_stack[0], sizeof g_edt_reload_name);
    std::memcpy(g_cur_prog_name, g_sub_stack[0], sizeof g_cur_prog_name);
    std::memcpy(g_prg_file_name, g_sub_stack[0], sizeof g_prg_file_name);
    prg_make_file_name();  // the flash name with its extension, never the bare name
    g_edt_reload_request = 1;
    g_exec_line = g_sub_return_line[1];
    edt_cursor_follow_run(edt_line_of_block(static_cast<u16>(g_exec_line)));
  }
  g_in_subprogram = 0;

  for (u8 axis = 0; axis < 3; ++axis) man_clear_axis_ramp(axis);

  if (g_exec_trc_mode != 0) {
    g_idle_apply_shift = 1;
    g_exec_trc_mode = 0;
  }
  g_g10_mode = 0;
  // No skip or measurement is left to wait for.
  g_skip_pending = 0;
  g_measure_pending = 0;
  // A manual return after the reset cancels the offset number again.
  g_ref_return_keep_offset = 0;
  f_bit(64, 0, false);
}

void sup_apply_idle_shift() {
  if (g_idle_apply_shift == 0) return;
  bool relative_too = bit_param(3, 1);
  {
    OsCritical cs;
    for (u32 a = 0; a < 2; ++a) {
      i32 shift = g_exec_path_shift[a] + g_t_offset_base[a] + g_t_offset_delta[a];
      g_pos_absolute[a] += shift;
      if (relative_too) g_pos_relative[a] += shift;
    }
  }
  i32 x = 0;
  i32 z = 0;
  nc_tool_offset_vector(g_tool_offset_no, g_exec_trc_mode, &x, &z);
  g_tool_offset_applied[0] = x;
  g_tool_offset_applied[1] = z;
  g_idle_apply_shift = 0;
}

// ---------------------------------------------------------------- parameters

void sup_calc_param_time() {
  i32 n = static_cast<i32>(g_bit_params[9] & 0x1F);
  g_backlash_step_size = (n * 4 + 4) * 10;
}

void sup_flag_motion_reinit() { g_pitch_comp_factor = 1; }

void sup_derive_axis_constants() {
  struct AxisParams {
    u8 accdec;
    u8 rapid;
    u8 limit_pos;
    u8 limit_neg;
    u8 gear_num;
    u8 gear_den;
  };
  static constexpr AxisParams kAxes[3] = {
      {9, 7, 30, 32, 0, 2},
      {10, 8, 31, 33, 1, 3},
      {120, 119, 122, 123, 117, 118},
  };
  for (u32 i = 0; i < 3; ++i) {
    const AxisParams& p = kAxes[i];
    i32 ticks = g_word_params[p.accdec] / 4;
    if (ticks < static_cast<i32>(g_accdec_min_ticks)) ticks = g_accdec_min_ticks;
    g_axis_accdec_ticks[i] = static_cast<u16>(ticks > 0xFFFF ? 0xFFFF : ticks);
    f64 rapid = nc_feed_to_tick_units(static_cast<f64>(g_word_params[p.rapid]));
    g_axis_rapid_per_tick[i] = i == 0 ? 2.0 * rapid : rapid;
    g_soft_limit_pos[i] = clamp_i32(nc_len_to_internal(static_cast<f64>(g_word_params[p.limit_pos])));
    g_soft_limit_neg[i] = clamp_i32(nc_len_to_internal(static_cast<f64>(g_word_params[p.limit_neg])));
    if (g_word_params[p.gear_den] <= 0) {
      alm_raise_prog(SUP_ALARM_GEAR_DIVISOR, 0, 1, 0, ALM_CLEAR_RESET);
    } else {
      g_axis_gear[i] = static_cast<f64>(g_word_params[p.gear_num]) / g_word_params[p.gear_den] / 10.0;
    }
  }
  f64 max_feed = nc_len_to_internal(static_cast<f64>(g_word_params[12])) * 1000.0;
  g_max_cut_feed_per_min = max_feed <= 0 ? 0 : (max_feed >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(max_feed));
  g_max_cut_feed = nc_feed_to_tick_units(static_cast<f64>(g_word_params[12]));
  g_interp_accdec_ticks = static_cast<u16>(g_word_params[14] <= 8 ? 1 : g_word_params[14] / 8);
  for (u32 i = 0; i < 3; ++i) {
    f64 v = nc_len_to_internal(static_cast<f64>(g_word_params[87 + i]));
    g_pitch_interval[i] = v <= 0 ? 0 : static_cast<u32>(v);
  }
  if (g_word_params[96] > 0) {
    g_spindle_ppr = static_cast<f64>(g_word_params[55]) * 4.0 * g_word_params[95] / g_word_params[96];
  }
  g_spindle_gear_max_rpm = static_cast<f64>(g_word_params[22]);
}

// ---------------------------------------------------------------- units

void nc_switch_inch_metric() {
  OsCritical cs;
  f64 k;
  if (bit_param(0, 0)) {
    f_bit(2, 0, true);
    g_unit_scale = 100000;
    k = 1.0 / 2.54;
  } else {
    f_bit(2, 0, false);
    g_unit_scale = 10000;
    k = 2.54;
  }
  for (u32 i = 0; i < 3; ++i) g_pos_machine[i] = round_away(g_pos_machine[i] * k);
  g_modal_feed = static_cast<u32>(round_away(g_modal_feed * k));
  g_exec_feed = static_cast<u32>(round_away(g_exec_feed * k));
  for (u32 e = 5; e <= 8; ++e) g_graph_settings[e] = k < 1.0 ? k * g_graph_settings[e] / 10.0 : k * g_graph_settings[e] * 10.0;

  if (bit_param(2, 0)) {
    // Offsets: truncated, and what shrinks to within 4 units is dropped.
    auto scale = [k](i32 v) -> i32 {
      if (v == 0) return 0;
      i32 r = clamp_i32(v * k);
      return r >= -4 && r <= 4 ? 0 : r;
    };
    for (u32 row = 1; row < PAR_TOOL_ROWS; ++row) {
      ToolOffset& o = g_tool_offset[row];
      o.x = scale(o.x);
      o.z = scale(o.z);
      o.y = scale(o.y);
      o.r = scale(o.r);
      g_tool_offset_copy_a[row] = o;
      g_tool_offset_copy_b[row] = o;
      ToolWear& w = g_tool_wear[row];
      w.x = scale(w.x);
      w.z = scale(w.z);
      w.y = scale(w.y);
      w.r = scale(w.r);
      g_tool_wear_copy_a[row] = w;
      g_tool_wear_copy_b[row] = w;
    }
    for (i32* words : {g_tool_offset_applied, g_tool_offset_pending, g_exec_path_shift, g_t_offset_delta,
                       g_t_offset_base}) {
      for (u32 i = 0; i < 4; ++i) words[i] = round_away(words[i] * k);
    }
    for (OffsetState* s : {&g_offset_state, &g_offset_state_saved}) {
      for (i32& v : s->applied) v = round_away(v * k);
      s->spare = round_away(s->spare * k);
    }
  }
}

void nc_set_unit_scale() {
  g_unit_scale = bit_param(0, 0) ? 100000 : 10000;
  g_auto_seq_switch = g_auto_seq_kept;
}

void nc_init_runtime_latches() {
  g_nc_ready = 0;
  g_cur_seq_no = 0;
  g_alm_last_number = 0xFFFF;
  g_alm_saved_number = 0xFFFF;
  g_alm_present = 0;
  g_single_block_on = 0;
  g_mst_lock = 0;
  g_dry_run = 0;
  g_spindle_speed_actual = 0;
  g_spindle_latch_request = 0;
  g_man_increment = 1;
  if (g_tool_offset_no == 0) {
    for (u32 i = 0; i < 3; ++i) g_tool_offset_applied[i] = 0;
  }
}
