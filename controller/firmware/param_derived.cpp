// The run-time state other floors derive from the parameters: the
// supervisor's constants, the ladder's data words, the turret, the constant
// surface speed, the inch/metric switch and the pages' write guard. The
// parameter store calls these through the table bound by the wiring
// (fw_wiring.cpp). See param_derived.h.
#include "controller/firmware/param_derived.h"

#include <cmath>
#include <limits>

#include "controller/display/display_task.h"
#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/switch_page.h"
#include "controller/program/program_store.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"

namespace {

constexpr u32 ALARM_GEAR_DIVISOR = 315;

// The pages may write parameters only in MDI mode, with no run active and
// the write switch on.
bool pages_may_write() {
  return g_disp_op_mode == 0 /* MDI */ && g_auto_running == 0 && g_mdi_running == 0 && g_param_write_switch != 0;
}

i32 trunc_i32(f64 v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<f64>(std::numeric_limits<i32>::max())) return std::numeric_limits<i32>::max();
  if (v <= static_cast<f64>(std::numeric_limits<i32>::min())) return std::numeric_limits<i32>::min();
  return static_cast<i32>(v);
}
u32 trunc_u32(f64 v) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<f64>(std::numeric_limits<u32>::max())) return std::numeric_limits<u32>::max();
  return static_cast<u32>(v);
}
f64 word(u32 n) { return static_cast<f64>(g_word_params[n]); }

// ---- bit-parameter bytes
// Without the analogue spindle (bit 0.4) there is no constant surface speed.
void clear_css_unless_analogue() {
  if (g_bit_param_bits[0][4] == 0) {
    g_css_on = 0;
    g_css_active = 0;
  }
}

// ---- side effects of word parameters. Each recomputes the run-time constant
// the supervisor derives from that parameter at start, and returns an alarm
// to raise once the write section is over (0 none).
using WordEffect = u32 (*)(u32 number);

u32 effect_gear(u32 number) {
  u32 axis, num, den;
  switch (number) {
    case 0: case 2: axis = 0; num = 0; den = 2; break;
    case 1: case 3: axis = 1; num = 1; den = 3; break;
    default: axis = 2; num = 117; den = 118; break;
  }
  if (g_word_params[den] <= 0) return ALARM_GEAR_DIVISOR;  // the previous ratio stays
  g_axis_gear[axis] = word(num) / word(den) / 10.0;
  return 0;
}

u32 effect_rapid(u32 number) {
  if (number == 7) g_axis_rapid_per_tick[0] = 2.0 * nc_feed_to_tick_units(word(7));
  if (number == 8) g_axis_rapid_per_tick[1] = nc_feed_to_tick_units(word(8));
  if (number == 119) g_axis_rapid_per_tick[2] = nc_feed_to_tick_units(word(119));
  return 0;
}

u32 effect_accdec(u32 number) {
  u32 axis = number == 9 ? 0 : number == 10 ? 1 : 2;
  i32 ticks = g_word_params[number] / 4;
  if (ticks < static_cast<i32>(g_accdec_min_ticks)) ticks = g_accdec_min_ticks;
  if (ticks > 0xFFFF) ticks = 0xFFFF;
  g_axis_accdec_ticks[axis] = static_cast<u16>(ticks);
  return 0;
}

u32 effect_max_feed(u32) {
  g_max_cut_feed_per_min = trunc_u32(nc_len_to_internal(word(12)) * 1000.0);
  g_max_cut_feed = nc_feed_to_tick_units(word(12));
  return 0;
}

u32 effect_ramp(u32) {
  i32 p = g_word_params[14];
  i32 n = p > 8 ? p / 8 : 1;
  g_interp_accdec_ticks = static_cast<u16>(n > 0xFFFF ? 0xFFFF : n);
  return 0;
}

u32 effect_spindle_top(u32 number) {
  if (number == g_gear_param_no) g_spindle_gear_max_rpm = word(number);
  return 0;
}

u32 effect_soft_limit(u32 number) {
  i32 v = trunc_i32(nc_len_to_internal(word(number)));
  switch (number) {
    case 30: g_soft_limit_pos[0] = v; break;
    case 31: g_soft_limit_pos[1] = v; break;
    case 122: g_soft_limit_pos[2] = v; break;
    case 32: g_soft_limit_neg[0] = v; break;
    case 33: g_soft_limit_neg[1] = v; break;
    default: g_soft_limit_neg[2] = v; break;
  }
  return 0;
}

// The ladder's CNC data words DT0-DT13, in this order.
constexpr u8 kDtWords[14] = {50, 51, 54, 61, 63, 65, 66, 67, 68, 70, 72, 74, 93, 97};

u32 effect_dt(u32 number) {
  for (u32 i = 0; i < sizeof(kDtWords); ++i)
    if (kDtWords[i] == number) g_plc_dt[i] = static_cast<u32>(g_word_params[number]);
  return 0;
}

u32 effect_spindle_scale(u32) {
  i64 v = std::llround(word(52) * 4095.0 / 10000.0);
  g_plc_f[215] = static_cast<u8>(v & 0xFF);
  g_plc_f[216] = static_cast<u8>((v >> 8) & 0xFF);
  return 0;
}

u32 effect_encoder(u32 number) {
  if (g_word_params[96] > 0) g_spindle_ppr = word(55) * 4.0 * word(95) / word(96);
  if (number == 95 || number == 96) hw_encoder_setup();
  return 0;
}

u32 effect_turret(u32) {
  g_plc_f[207] = static_cast<u8>(g_word_params[69] & 0xFF);
  if (g_word_params[69] == 1) g_tool_post_pos = 1;
  return 0;
}

u32 effect_pitch_interval(u32 number) {
  g_pitch_interval[number - 87] = trunc_u32(nc_len_to_internal(word(number)));
  return 0;
}

struct WordEffectEntry {
  u8 number;
  WordEffect effect;
};
constexpr WordEffectEntry kWordEffectList[] = {
    {0, effect_gear}, {1, effect_gear}, {2, effect_gear}, {3, effect_gear},
    {117, effect_gear}, {118, effect_gear},
    {7, effect_rapid}, {8, effect_rapid}, {119, effect_rapid},
    {9, effect_accdec}, {10, effect_accdec}, {120, effect_accdec},
    {12, effect_max_feed}, {14, effect_ramp},
    {22, effect_spindle_top}, {23, effect_spindle_top}, {24, effect_spindle_top}, {25, effect_spindle_top},
    {30, effect_soft_limit}, {31, effect_soft_limit}, {122, effect_soft_limit},
    {32, effect_soft_limit}, {33, effect_soft_limit}, {123, effect_soft_limit},
    {50, effect_dt}, {51, effect_dt}, {54, effect_dt}, {61, effect_dt}, {63, effect_dt}, {65, effect_dt},
    {66, effect_dt}, {67, effect_dt}, {68, effect_dt}, {70, effect_dt}, {72, effect_dt}, {74, effect_dt},
    {93, effect_dt}, {97, effect_dt},
    {52, effect_spindle_scale},
    {55, effect_encoder}, {95, effect_encoder}, {96, effect_encoder},
    {69, effect_turret},
    {87, effect_pitch_interval}, {88, effect_pitch_interval}, {89, effect_pitch_interval},
};

void pulse_class(bool fast) { g_mot_max_tick_pulses = fast ? 2000 : 1067; }

const char* current_program() { return g_cur_prog_name; }

constexpr ParDerived make_derived() {
  ParDerived d{};
  d.bit_byte[0] = clear_css_unless_analogue;
  d.bit_byte[9] = sup_calc_param_time;
  d.bit_byte[12] = sup_flag_motion_reinit;
  for (const WordEffectEntry& e : kWordEffectList) d.word[e.number] = e.effect;
  d.inch_metric_switched = nc_switch_inch_metric;
  d.pages_may_write = pages_may_write;
  d.pulse_class = pulse_class;
  d.alarm_text = current_program;
  return d;
}
constexpr ParDerived kDerived = make_derived();

}  // namespace

const ParDerived* fw_param_derived() { return &kDerived; }
