// Parameter tables, guarded writes with their side effects, offsets and wear,
// pitch compensation, the power-on repair and the pulse-rate class.
#include "controller/runtime/param.h"

#include <cstdlib>

#include "controller/runtime/alarm.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/plc_signals.h"

// Holds the machine parameters and applies the consequences of changing them. The checked setters
// test the write locks, skip a value that is already there, store the new one, run the routine
// bound to it and save a backup; the guarded forms first ask whether pages may write. Tool offsets
// and wear are kept in three copies, which par_power_on_check uses to repair a damaged word.
// Routines that derive other state arrive through par_bind_derived, and without them the values
// are simply stored.
u8 g_bit_params[PAR_BIT_BYTES];
// Mirrors g_bit_params with one word per bit. Both must change together, which par_put_bit takes
// care of.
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
constexpr i64 OFFSET_TOO_SMALL = 5;      // |value| below this is noise
constexpr i64 OFFSET_TOO_LARGE = 99999990;
constexpr i32 TIP_MAX = 9;

bool memory_protect_open() { return plc_bit(g_plc_g, 46, 3); }
// Both levels must be at least 3 for the lock to apply; 3 and 2 leave it open.
bool level_locked() { return g_op_level >= 3 && g_op_level_switch >= 3; }
bool locked_bit_byte(u32 byte) { return byte >= 20 && byte <= 22; }
bool locked_word(u32 number) { return number >= 75 && number <= 90; }

// ---- side effects of a change: the F byte a bit byte is copied to for the
// ladder (-1 none), and the routines of higher floors that derive run-time
// state from a parameter, which the firmware floor binds (par_bind_derived).
constexpr i16 kBitFByte[PAR_BIT_BYTES] = {
    200, -1, -1, 201, 202, 203, -1, -1, 204, -1,    // 0-9
    205, 206, -1, -1, 208, 209, 210, 211, -1, 214,  // 10-19
    176, 177, 178, -1, -1, -1, 223, -1, -1, -1,     // 20-29
};

constexpr ParDerived kNothingDerived = {};
// Never null, since par_bind_derived replaces null with the empty table; only the single members
// need testing. A bound table is kept by pointer and must stay alive.
constinit const ParDerived* s_derived = &kNothingDerived;

// With no routine bound the answer is no, so the guarded setters then change nothing.
bool pages_may_write() { return s_derived->pages_may_write != nullptr && s_derived->pages_may_write(); }

void inch_metric_switched() {
  if (s_derived->inch_metric_switched != nullptr) s_derived->inch_metric_switched();
}

const char* alarm_text() { return s_derived->alarm_text != nullptr ? s_derived->alarm_text() : ""; }

// ---- power-on vote of the three copies of one word
// Returns true when the copies disagreed (whatever the vote decided).
bool vote(i32& a, i32& b, i32& m) {
  // Two equal copies outvote the third: 1200, 1200 and 3 become 1200 three times. If all three
  // differ, none is changed, and the caller has to decide.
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
  // Widening to 64 bits first keeps the magnitude of the lowest 32-bit value representable. A
  // magnitude of 4 fails and 5 passes.
  i64 mag = std::llabs(static_cast<i64>(v));
  return mag >= OFFSET_TOO_SMALL && mag <= OFFSET_TOO_LARGE;
}
// The flag is masked out before the comparison, so it does not affect the result; what remains
// must be 0 to 9.
bool plausible_tip(i32 v) { return (static_cast<u32>(v) & ~PAR_TIP_FLAG) <= static_cast<u32>(TIP_MAX); }

// Maps the word numbers 0 to 4 to x, z, y, r and t. The index is not checked here, so callers must
// keep it in range.
i32* offset_word(ToolOffset& o, u32 w) {
  i32* words[] = {&o.x, &o.z, &o.y, &o.r, &o.t};
  return words[w];
}
i32* wear_word(ToolWear& o, u32 w) {
  i32* words[] = {&o.x, &o.z, &o.y, &o.r};
  return words[w];
}

}  // namespace

void par_bind_derived(const ParDerived* derived) { s_derived = derived != nullptr ? derived : &kNothingDerived; }

// ---------------------------------------------------------------- bit parameters

void par_put_bit(u32 byte, u32 bit, u32 value) {
  if (byte >= PAR_BIT_BYTES || bit >= 8) return;
  OsCritical cs;
  plc_set_bit(g_bit_params, static_cast<int>(byte), static_cast<int>(bit), value != 0);
  g_bit_param_bits[byte][bit] = value != 0 ? 1 : 0;
}

void par_apply_bit_byte(u32 byte) {
  if (byte >= PAR_BIT_BYTES) return;
  const i16 f_byte = kBitFByte[byte];
  void (*derive)() = s_derived->bit_byte[byte];
  OsCritical cs;
  // The F byte is updated before the bound routine runs, so that routine already sees the new
  // value. Byte 3 goes to F byte 201, while byte 1 has no copy.
  if (f_byte >= 0) g_plc_f[f_byte] = g_bit_params[byte];
  if (derive != nullptr) derive();
}

void par_set_bit(u32 byte, u32 bit, u32 value) {
  if (byte >= PAR_BIT_BYTES || bit >= 8) return;
  if (!memory_protect_open()) return;
  if (locked_bit_byte(byte) && level_locked()) return;
  u32 now = g_bit_param_bits[byte][bit];
  if ((now == 1 && value != 0) || (now == 0 && value == 0)) return;
  // Bit 0 of byte 0 is remembered so that the inch/metric routine runs only on a real switch,
  // after the new value has been saved and applied.
  u32 inch_before = g_bit_param_bits[0][0];
  par_put_bit(byte, bit, value);
  par_save_bit_backups();
  par_apply_bit_byte(byte);
  if (g_bit_param_bits[0][0] != inch_before) inch_metric_switched();
}

void par_set_bit_byte(u32 byte, u8 value) {
  if (byte >= PAR_BIT_BYTES) return;
  if (!memory_protect_open()) return;
  if (locked_bit_byte(byte) && level_locked()) return;
  if (g_bit_params[byte] == value) return;
  u32 inch_before = g_bit_param_bits[0][0];
  // The eight bits are stored first and applied once afterwards, so the bound routine does not run
  // for a half-written byte. A value of 5 sets bits 0 and 2.
  for (u32 bit = 0; bit < 8; ++bit) par_put_bit(byte, bit, (value >> bit) & 1u);
  par_save_bit_backups();
  par_apply_bit_byte(byte);
  if (g_bit_param_bits[0][0] != inch_before) inch_metric_switched();
}

void par_set_bit_byte_guarded(u32 byte, u8 value) {
  if (pages_may_write()) par_set_bit_byte(byte, value);
}

// ---------------------------------------------------------------- word parameters

void par_set_word(u32 number, i32 value) {
  // No limits are applied here, so a caller that needs a value in range must clamp it first, as
  // par_set_pulse_class does.
  if (number >= PAR_WORDS) return;
  if (!memory_protect_open()) return;
  if (locked_word(number) && level_locked()) return;
  if (g_word_params[number] == value) return;
  u32 alarm = 0;
  {
    OsCritical cs;
    g_word_params[number] = value;
    // The routine runs after the store, so it can read the new value. It returns an alarm number,
    // or 0 for none, and the value stays stored even when an alarm is raised.
    u32 (*derive)(u32) = s_derived->word[number];
    alarm = derive != nullptr ? derive(number) : 0;
  }
  // Raised outside the section: the alarm lists take their own lock.
  if (alarm != 0) alm_raise(alarm, 0, 1, 0, ALM_CLEAR_RESET, alarm_text());
  par_save_word_backups();
}

void par_set_word_guarded(u32 number, i32 value) {
  if (pages_may_write()) par_set_word(number, value);
}

// ---------------------------------------------------------------- offsets and wear

void par_set_tool_offset_row(u32 row, i32 x, i32 z, i32 y, i32 r, i32 t) {
  if (row >= PAR_TOOL_ROWS) return;
  const ToolOffset o{x, z, y, r, t};
  // The three copies change in one critical section; otherwise the power-on vote could find them
  // different after an ordinary write.
  OsCritical cs;
  g_tool_offset[row] = o;
  g_tool_offset_copy_a[row] = o;
  g_tool_offset_copy_b[row] = o;
}

void par_set_tool_wear_row(u32 row, i32 x, i32 z, i32 y, i32 r) {
  if (row >= PAR_TOOL_ROWS) return;
  const ToolWear w{x, z, y, r};
  OsCritical cs;
  g_tool_wear[row] = w;
  g_tool_wear_copy_a[row] = w;
  g_tool_wear_copy_b[row] = w;
}

void par_set_tool_offset_word(u32 row, u32 w, i32 value) {
  // Word 4 is the tip word. Wear has no such word, so its setter stops at 3.
  if (row >= PAR_TOOL_ROWS || w > 4) return;
  OsCritical cs;
  *offset_word(g_tool_offset[row], w) = value;
  *offset_word(g_tool_offset_copy_a[row], w) = value;
  *offset_word(g_tool_offset_copy_b[row], w) = value;
}

void par_set_tool_wear_word(u32 row, u32 w, i32 value) {
  if (row >= PAR_TOOL_ROWS || w > 3) return;
  OsCritical cs;
  *wear_word(g_tool_wear[row], w) = value;
  *wear_word(g_tool_wear_copy_a[row], w) = value;
  *wear_word(g_tool_wear_copy_b[row], w) = value;
}

// ---------------------------------------------------------------- pitch compensation

void par_set_pitch_entry(u32 index, i16 a, i16 b, i16 c) {
  if (index >= PAR_PITCH_ENTRIES) return;
  if (level_locked()) return;
  OsCritical cs;
  // The second and third arguments swap places in the table: (3, 7, -2) stores 3, -2 and 7 in rows
  // 0, 1 and 2.
  g_pitch_comp[0][index] = a;  // X
  g_pitch_comp[1][index] = c;  // Z
  g_pitch_comp[2][index] = b;  // Y
}

// ---------------------------------------------------------------- power-on check

void par_power_on_check() {
  OsCritical cs;
  for (u32 n = 0; n < PAR_WORDS; ++n) {
    const WordParamLimit& lim = g_word_param_limits[n];
    // Out-of-range words move to the nearest limit, except word 29: 0 becomes 115200 and not its
    // minimum of 1200. The values are changed directly, without running the bound routines.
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
      // Nothing more is done when the copies agreed or when the main word is 0 after the vote. In
      // the remaining cases an implausible result clears all three copies.
      if (!vote(a, b, m) || m == 0) continue;
      // A word the copies disagreed on is kept only when it is plausible; a
      // tip word also needs a valid tip number (0-9) beside the page's flag.
      bool ok = w == 4 ? plausible_tip(m) : plausible_length(m);
      if (!ok) a = b = m = 0;
    }
  }
  for (u32 row = 0; row < PAR_TOOL_ROWS; ++row) {
    // Wear words get the vote but no plausibility test, so three different copies stay as they
    // are.
    for (u32 w = 0; w < 4; ++w)
      vote(*wear_word(g_tool_wear_copy_a[row], w), *wear_word(g_tool_wear_copy_b[row], w),
           *wear_word(g_tool_wear[row], w));
  }
  // An entry beyond PAR_PITCH_MAX in either direction becomes 0 instead of being cut back to the
  // limit.
  for (auto& axis : g_pitch_comp)
    for (i16& v : axis)
      if (v < -PAR_PITCH_MAX || v > PAR_PITCH_MAX) v = 0;
}

// ---------------------------------------------------------------- pulse-rate class

void par_set_pulse_class(u32 pulse_class) {
  if (pulse_class > 1) return;
  const bool fast = pulse_class == 1;
  {
    OsCritical cs;
    // The bound routine learns the new class first, so the word routines started by the loop below
    // run after it.
    if (s_derived->pulse_class != nullptr) s_derived->pulse_class(fast);
    g_word_param_limits[7].max = fast ? 921571875 : 491505000;
    g_word_param_limits[8].max = fast ? 1843143750 : 983010000;
    g_word_param_limits[98].max = g_word_param_limits[8].max;
    g_word_param_limits[12].max = fast ? 15000 : 8000;
  }
  // Values are brought inside the new limits: in class 0 a word 12 of 12000 becomes 8000.
  // par_set_word applies its own lock tests, so a closed memory protect leaves the old values in
  // place.
  for (u32 n : {7u, 8u, 98u, 12u}) {
    i32 v = g_word_params[n];
    if (v < g_word_param_limits[n].min) v = g_word_param_limits[n].min;
    if (v > g_word_param_limits[n].max) v = g_word_param_limits[n].max;
    par_set_word(n, v);
  }
}
