// Parameter tables, guarded writes with their side effects, offsets and wear,
// pitch compensation, the power-on repair and the pulse-rate class.
#include "controller/runtime/param.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "controller/display/display_task.h"
#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/switch_page.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/plc_signals.h"

u8 g_bit_params[PAR_BIT_BYTES];
u32 g_bit_param_bits[PAR_BIT_BYTES][8];
i32 g_word_params[PAR_WORDS];
ToolOffset g_tool_offset[PAR_TOOL_ROWS];
ToolOffset g_tool_offset_copy_a[PAR_TOOL_ROWS];
ToolOffset g_tool_offset_copy_b[PAR_TOOL_ROWS];
ToolWear g_tool_wear[PAR_TOOL_ROWS];
ToolWear g_tool_wear_copy_a[PAR_TOOL_ROWS];
ToolWear g_tool_wear_copy_b[PAR_TOOL_ROWS];
i16 g_pitch_comp[PAR_PITCH_AXES][PAR_PITCH_ENTRIES];
ParamSet g_param_sets[PAR_SETS];
u16 g_param_save_error;

// Inclusive limits of the power-on clamp and of the data-parameter page. The
// pulse-rate class changes the maxima of 7, 8, 12 and 98; these are class 1's,
// except that 98 starts at class 0's value.
WordParamLimit g_word_param_limits[PAR_WORDS] = {
    {1, 32767}, {1, 32767}, {1, 32767}, {1, 32767},                     // 0-3 gear ratios
    {0, 225}, {0, 0}, {-2000, 2000}, {10, 921571875}, {10, 1843143750},  // 4-8
    {0, 4000}, {0, 4000}, {0, 4000}, {10, 15000}, {6, 8000},            // 9-13
    {0, 4000}, {0, 8000}, {0, 0}, {6, 4000}, {6, 4000},                 // 14-18
    {0, 2000}, {0, 2000}, {-1000, 1000},                                // 19-21
    {10, 9999}, {10, 9999}, {10, 9999}, {10, 9999},                     // 22-25 gear top speeds
    {0, 8000}, {1, 100}, {0, 9999}, {1200, 115200},                     // 26-29
    {-9999999, 9999999}, {-9999999, 9999999}, {-9999999, 9999999},      // 30-32
    {-9999999, 9999999}, {-9999999, 9999999}, {-9999999, 9999999},      // 33-35
    {1, 99999}, {0, 99999}, {-9999999, 9999999}, {-9999999, 9999999},   // 36-39
    {1, 9999}, {0, 99999}, {1, 99}, {0, 99}, {0, 99999}, {0, 99999},    // 40-45
    {2, 3}, {0, 0}, {0, 0}, {0, 0},                                     // 46-49
    {0, 60000}, {0, 60000}, {0, 10000}, {0, 0}, {0, 60000},             // 50-54
    {100, 5000}, {16, 4080}, {0, 4080}, {0, 0}, {0, 0}, {0, 0},         // 55-60
    {100, 5000}, {0, 0}, {1000, 60000}, {0, 0},                         // 61-64
    {100, 5000}, {100, 5000}, {0, 4000}, {0, 4000}, {1, 32},            // 65-69
    {0, 4000}, {0, 0}, {0, 10000}, {0, 0}, {0, 60000},                  // 70-74
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},     // 75-82
    {0, 255}, {0, 255}, {0, 255}, {0, 0},                               // 83-86
    {1000, 999999}, {1000, 999999}, {1000, 999999}, {0, 0},             // 87-90
    {0, 100}, {0, 8000}, {0, 60000}, {1, 8000}, {1, 255}, {1, 255},     // 91-96
    {0, 60000}, {10, 921571875},                                        // 97-98
    {-99999, 99999}, {-99999, 99999}, {-99999, 99999}, {0, 0}, {0, 0},  // 99-103
    {2, 5},                                                             // 104
    {-99999999, 99999999}, {-99999999, 99999999}, {-99999999, 99999999},  // 105-107
    {-99999999, 99999999}, {-99999999, 99999999}, {-99999999, 99999999},  // 108-110
    {-99999999, 99999999}, {-99999999, 99999999}, {-99999999, 99999999},  // 111-113
    {-99999999, 99999999}, {-99999999, 99999999}, {-99999999, 99999999},  // 114-116
    {1, 32767}, {1, 32767}, {10, 983010000}, {0, 4000}, {0, 2000},      // 117-121
    {-9999999, 9999999}, {-9999999, 9999999}, {-9999999, 9999999},      // 122-124
    {1, 99999}, {15, 1000},                                             // 125-126
    {1, 9999999}, {1, 9999999}, {1, 9999999}, {1, 9999999},             // 127-130
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},     // 131-138
    {1, 1000},                                                          // 139
};

namespace {

constexpr u32 BAUD_DEFAULT = 115200;     // word 29 below its minimum
constexpr u32 ALARM_GEAR_DIVISOR = 315;
constexpr i64 OFFSET_TOO_SMALL = 5;      // |value| below this is noise
constexpr i64 OFFSET_TOO_LARGE = 99999990;
constexpr i32 TIP_MAX = 9;

bool memory_protect_open() { return plc_bit(g_plc_g, 46, 3); }
bool level_locked() { return g_op_level >= 3 && g_op_level_switch >= 3; }
bool locked_bit_byte(u32 byte) { return byte >= 20 && byte <= 22; }
bool locked_word(u32 number) { return number >= 75 && number <= 90; }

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

// ---- side effects of bit-parameter bytes: an F byte for the ladder and/or a
// routine that derives run-time state from the byte.
void clear_css_unless_analogue() {
  if (g_bit_param_bits[0][4] == 0) {
    g_css_on = 0;
    g_css_active = 0;
  }
}

struct BitEffect {
  i16 f_byte;          // -1 none
  void (*derive)();    // null none
};
constexpr BitEffect kBitEffects[PAR_BIT_BYTES] = {
    {200, clear_css_unless_analogue},  // 0
    {-1, nullptr}, {-1, nullptr},      // 1, 2
    {201, nullptr}, {202, nullptr}, {203, nullptr},  // 3-5
    {-1, nullptr}, {-1, nullptr},      // 6, 7
    {204, nullptr},                    // 8
    {-1, sup_calc_param_time},         // 9
    {205, nullptr}, {206, nullptr},    // 10, 11
    {-1, sup_flag_motion_reinit},      // 12
    {-1, nullptr},                     // 13
    {208, nullptr}, {209, nullptr}, {210, nullptr}, {211, nullptr},  // 14-17
    {-1, nullptr},                     // 18
    {214, nullptr},                    // 19
    {176, nullptr}, {177, nullptr}, {178, nullptr},  // 20-22
    {-1, nullptr}, {-1, nullptr}, {-1, nullptr},     // 23-25
    {223, nullptr},                    // 26
    {-1, nullptr}, {-1, nullptr}, {-1, nullptr},     // 27-29
};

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

struct WordEffectTable {
  WordEffect by_number[PAR_WORDS];
};
constexpr WordEffectTable make_word_effects() {
  WordEffectTable t{};
  for (const WordEffectEntry& e : kWordEffectList) t.by_number[e.number] = e.effect;
  return t;
}
constexpr WordEffectTable kWordEffects = make_word_effects();

// ---- power-on vote of the three copies of one word
// Returns true when the copies disagreed (whatever the vote decided).
bool vote(i32& a, i32& b, i32& m) {
  if (a == b && b == m) return false;
  if (a == b)
    m = a;
  else if (a == m)
    b = m;
  else if (b == m)
    a = m;
  return true;
}

bool plausible_length(i32 v) {
  i64 mag = std::llabs(static_cast<i64>(v));
  return mag >= OFFSET_TOO_SMALL && mag <= OFFSET_TOO_LARGE;
}
bool plausible_tip(i32 v) { return (static_cast<u32>(v) & ~PAR_TIP_FLAG) <= static_cast<u32>(TIP_MAX); }

i32* offset_word(ToolOffset& o, u32 w) {
  i32* words[] = {&o.x, &o.z, &o.y, &o.r, &o.t};
  return words[w];
}
i32* wear_word(ToolWear& o, u32 w) {
  i32* words[] = {&o.x, &o.z, &o.y, &o.r};
  return words[w];
}

}  // namespace

// ---------------------------------------------------------------- bit parameters

void par_put_bit(u32 byte, u32 bit, u32 value) {
  if (byte >= PAR_BIT_BYTES || bit >= 8) return;
  g_os_irq_enabled = 0;
  plc_set_bit(g_bit_params, static_cast<int>(byte), static_cast<int>(bit), value != 0);
  g_bit_param_bits[byte][bit] = value != 0 ? 1 : 0;
  g_os_irq_enabled = 1;
}

void par_apply_bit_byte(u32 byte) {
  if (byte >= PAR_BIT_BYTES) return;
  const BitEffect& e = kBitEffects[byte];
  g_os_irq_enabled = 0;
  if (e.f_byte >= 0) g_plc_f[e.f_byte] = g_bit_params[byte];
  if (e.derive != nullptr) e.derive();
  g_os_irq_enabled = 1;
}

void par_set_bit(u32 byte, u32 bit, u32 value) {
  if (byte >= PAR_BIT_BYTES || bit >= 8) return;
  if (!memory_protect_open()) return;
  if (locked_bit_byte(byte) && level_locked()) return;
  u32 now = g_bit_param_bits[byte][bit];
  if ((now == 1 && value != 0) || (now == 0 && value == 0)) return;
  u32 inch_before = g_bit_param_bits[0][0];
  par_put_bit(byte, bit, value);
  par_save_bit_backups();
  par_apply_bit_byte(byte);
  if (g_bit_param_bits[0][0] != inch_before) nc_switch_inch_metric();
}

void par_set_bit_byte(u32 byte, u8 value) {
  if (byte >= PAR_BIT_BYTES) return;
  if (!memory_protect_open()) return;
  if (locked_bit_byte(byte) && level_locked()) return;
  if (g_bit_params[byte] == value) return;
  u32 inch_before = g_bit_param_bits[0][0];
  for (u32 bit = 0; bit < 8; ++bit) par_put_bit(byte, bit, (value >> bit) & 1u);
  par_save_bit_backups();
  par_apply_bit_byte(byte);
  if (g_bit_param_bits[0][0] != inch_before) nc_switch_inch_metric();
}

void par_set_bit_byte_guarded(u32 byte, u8 value) {
  if (pages_may_write()) par_set_bit_byte(byte, value);
}

// ---------------------------------------------------------------- word parameters

void par_set_word(u32 number, i32 value) {
  if (number >= PAR_WORDS) return;
  if (!memory_protect_open()) return;
  if (locked_word(number) && level_locked()) return;
  if (g_word_params[number] == value) return;
  g_os_irq_enabled = 0;
  g_word_params[number] = value;
  WordEffect effect = kWordEffects.by_number[number];
  u32 alarm = effect != nullptr ? effect(number) : 0;
  g_os_irq_enabled = 1;
  // Raised outside the section: the alarm lists take their own lock.
  if (alarm != 0) alm_raise(alarm, 0, 1, 0, ALM_CLEAR_RESET, g_cur_prog_name);
  par_save_word_backups();
}

void par_set_word_guarded(u32 number, i32 value) {
  if (pages_may_write()) par_set_word(number, value);
}

// ---------------------------------------------------------------- offsets and wear

void par_set_tool_offset_row(u32 row, i32 x, i32 z, i32 y, i32 r, i32 t) {
  if (row >= PAR_TOOL_ROWS) return;
  const ToolOffset o{x, z, y, r, t};
  g_os_irq_enabled = 0;
  g_tool_offset[row] = o;
  g_tool_offset_copy_a[row] = o;
  g_tool_offset_copy_b[row] = o;
  g_os_irq_enabled = 1;
}

void par_set_tool_wear_row(u32 row, i32 x, i32 z, i32 y, i32 r) {
  if (row >= PAR_TOOL_ROWS) return;
  const ToolWear w{x, z, y, r};
  g_os_irq_enabled = 0;
  g_tool_wear[row] = w;
  g_tool_wear_copy_a[row] = w;
  g_tool_wear_copy_b[row] = w;
  g_os_irq_enabled = 1;
}

void par_set_tool_offset_word(u32 row, u32 w, i32 value) {
  if (row >= PAR_TOOL_ROWS || w > 4) return;
  g_os_irq_enabled = 0;
  *offset_word(g_tool_offset[row], w) = value;
  *offset_word(g_tool_offset_copy_a[row], w) = value;
  *offset_word(g_tool_offset_copy_b[row], w) = value;
  g_os_irq_enabled = 1;
}

void par_set_tool_wear_word(u32 row, u32 w, i32 value) {
  if (row >= PAR_TOOL_ROWS || w > 3) return;
  g_os_irq_enabled = 0;
  *wear_word(g_tool_wear[row], w) = value;
  *wear_word(g_tool_wear_copy_a[row], w) = value;
  *wear_word(g_tool_wear_copy_b[row], w) = value;
  g_os_irq_enabled = 1;
}

// ---------------------------------------------------------------- pitch compensation

void par_set_pitch_entry(u32 index, i16 a, i16 b, i16 c) {
  if (index >= PAR_PITCH_ENTRIES) return;
  if (level_locked()) return;
  g_os_irq_enabled = 0;
  g_pitch_comp[0][index] = a;  // X
  g_pitch_comp[1][index] = c;  // Z
  g_pitch_comp[2][index] = b;  // Y
  g_os_irq_enabled = 1;
}

// ---------------------------------------------------------------- power-on check

void par_power_on_check() {
  g_os_irq_enabled = 0;
  for (u32 n = 0; n < PAR_WORDS; ++n) {
    const WordParamLimit& lim = g_word_param_limits[n];
    if (g_word_params[n] < lim.min)
      g_word_params[n] = n == 29 ? static_cast<i32>(BAUD_DEFAULT) : lim.min;
    else if (g_word_params[n] > lim.max)
      g_word_params[n] = lim.max;
  }
  for (u32 row = 0; row < PAR_TOOL_ROWS; ++row) {
    for (u32 w = 0; w < 5; ++w) {
      i32& a = *offset_word(g_tool_offset_copy_a[row], w);
      i32& b = *offset_word(g_tool_offset_copy_b[row], w);
      i32& m = *offset_word(g_tool_offset[row], w);
      if (!vote(a, b, m) || m == 0) continue;
      // A word the copies disagreed on is kept only when it is plausible; a
      // tip word also needs a valid tip number (0-9) beside the page's flag.
      bool ok = w == 4 ? plausible_tip(m) : plausible_length(m);
      if (!ok) a = b = m = 0;
    }
  }
  for (u32 row = 0; row < PAR_TOOL_ROWS; ++row) {
    for (u32 w = 0; w < 4; ++w)
      vote(*wear_word(g_tool_wear_copy_a[row], w), *wear_word(g_tool_wear_copy_b[row], w),
           *wear_word(g_tool_wear[row], w));
  }
  for (auto& axis : g_pitch_comp)
    for (i16& v : axis)
      if (v < -PAR_PITCH_MAX || v > PAR_PITCH_MAX) v = 0;
  g_os_irq_enabled = 1;
}

// ---------------------------------------------------------------- pulse-rate class

void par_set_pulse_class(u32 pulse_class) {
  if (pulse_class > 1) return;
  const bool fast = pulse_class == 1;
  g_os_irq_enabled = 0;
  g_mot_max_tick_pulses = fast ? 2000 : 1067;
  g_word_param_limits[7].max = fast ? 921571875 : 491505000;
  g_word_param_limits[8].max = fast ? 1843143750 : 983010000;
  g_word_param_limits[98].max = g_word_param_limits[8].max;
  g_word_param_limits[12].max = fast ? 15000 : 8000;
  g_os_irq_enabled = 1;
  for (u32 n : {7u, 8u, 98u, 12u}) {
    i32 v = g_word_params[n];
    if (v < g_word_param_limits[n].min) v = g_word_param_limits[n].min;
    if (v > g_word_param_limits[n].max) v = g_word_param_limits[n].max;
    par_set_word(n, v);
  }
}
