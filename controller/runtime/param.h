// Parameter store: bit and word parameters, tool offsets and wear, the
// pitch-error tables, the rules by which they may change and the side effects
// of a change (the run-time state other floors derive from a parameter
// through the routines bound with par_bind_derived), the power-on repair,
// the text backups written after every change and six parameter sets kept in
// memory and as files.
//
// Bit parameter n.b is bit b of byte n; most code reads it from the
// one-word-per-bit mirror g_bit_param_bits[n][b]. Word parameter n is
// g_word_params[n] (the pages show it as No. n + 15).
#pragma once

#include "controller/runtime/fw_types.h"

constexpr u32 PAR_BIT_BYTES = 30;
constexpr u32 PAR_WORDS = 140;
constexpr u32 PAR_TOOL_ROWS = 33;
constexpr u32 PAR_PITCH_AXES = 3;        // rows X, Z, Y
constexpr u32 PAR_PITCH_ENTRIES = 256;
constexpr i16 PAR_PITCH_MAX = 255;       // valid entries are -255..255
constexpr u32 PAR_SETS = 6;              // set 0 factory defaults, 1-5 user sets
constexpr u32 PAR_TIP_FLAG = 0x80000000u;  // bit 31 of a ToolOffset T word, owned by the offset page

struct WordParamLimit {
  i32 min;
  i32 max;
};

// Lengths in internal units (0.0001 mm metric, 0.00001 inch).
struct ToolOffset {
  i32 x;
  i32 z;
  i32 y;
  i32 r;  // nose radius
  i32 t;  // imaginary tip number 0-9 in the low byte; PAR_TIP_FLAG
};
struct ToolWear {
  i32 x;
  i32 z;
  i32 y;
  i32 r;
};

// The parameter image, also the exact content of a set file (3088 bytes).
struct ParamSet {
  u8 bit_params[PAR_BIT_BYTES];
  u8 reserved[2];                                   // never written by the set operations
  i32 word_params[PAR_WORDS];
  u32 bit_flags[PAR_BIT_BYTES][8];                  // the g_bit_param_bits form
  i16 pitch[PAR_PITCH_AXES][PAR_PITCH_ENTRIES];
};
static_assert(sizeof(ParamSet) == 3088);
constexpr u32 PARAM_SET_BYTES = sizeof(ParamSet);

extern u8 g_bit_params[PAR_BIT_BYTES];
extern u32 g_bit_param_bits[PAR_BIT_BYTES][8];   // 0 or 1, equal to g_bit_params
extern i32 g_word_params[PAR_WORDS];
extern WordParamLimit g_word_param_limits[PAR_WORDS];
// Every reader uses g_tool_offset / g_tool_wear; the copies exist for the
// power-on vote and are always written together with them.
extern ToolOffset g_tool_offset[PAR_TOOL_ROWS];
extern ToolOffset g_tool_offset_copy_a[PAR_TOOL_ROWS];
extern ToolOffset g_tool_offset_copy_b[PAR_TOOL_ROWS];
extern ToolWear g_tool_wear[PAR_TOOL_ROWS];
extern ToolWear g_tool_wear_copy_a[PAR_TOOL_ROWS];
extern ToolWear g_tool_wear_copy_b[PAR_TOOL_ROWS];
extern i16 g_pitch_comp[PAR_PITCH_AXES][PAR_PITCH_ENTRIES];  // in 0.001 length units per point
extern ParamSet g_param_sets[PAR_SETS];
extern u16 g_param_save_error;  // 1 once a backup file could not be written

// ---- bit parameters (byte 0-29, bit 0-7)
// Unguarded: the bit and its mirror word, nothing else.
void par_put_bit(u32 byte, u32 bit, u32 value);
// Guarded writes: memory-protect key G46.3, level lock, backups, side effects.
void par_set_bit(u32 byte, u32 bit, u32 value);
void par_set_bit_byte(u32 byte, u8 value);
// par_set_bit_byte only in MDI mode, with no run active and the write switch on.
void par_set_bit_byte_guarded(u32 byte, u8 value);
void par_apply_bit_byte(u32 byte);

// ---- word parameters (number 0-139)
void par_set_word(u32 number, i32 value);
void par_set_word_guarded(u32 number, i32 value);

// ---- offsets and wear (row 0-32): all three copies, no guard, no backup
void par_set_tool_offset_row(u32 row, i32 x, i32 z, i32 y, i32 r, i32 t);
void par_set_tool_wear_row(u32 row, i32 x, i32 z, i32 y, i32 r);
void par_set_tool_offset_word(u32 row, u32 word, i32 value);  // word 0-4: X, Z, Y, R, T
void par_set_tool_wear_word(u32 row, u32 word, i32 value);    // word 0-3: X, Z, Y, R

// ---- pitch compensation: arguments in X, Y, Z order; refused under the level lock
void par_set_pitch_entry(u32 index, i16 a, i16 b, i16 c);

// ---- power-on check, backups and sets
void par_power_on_check();
bool par_save_bit_backups();   // true when all three files were written
bool par_save_word_backups();
u16 par_crc16(const u8* buffer, u32 length);
void par_write_factory_defaults();
void par_load_set(u32 n);
void par_load_set_no_pitch(u32 n);
bool par_save_set(u32 n);
bool par_read_set_file(u32 n);
bool par_read_set_file_no_pitch(u32 n);
void par_load_defaults();
bool par_save_user_set(u32 n);  // n 1-5
void par_load_user_set(u32 n);  // n 1-5
// Axis pulse-rate class 0 (1067 pulses per tick) or 1 (2000).
void par_set_pulse_class(u32 pulse_class);

// ---- derived run-time state
// The routines of higher floors that derive their run-time state from the
// parameters, so that this floor calls nothing above it. The firmware floor
// binds them once, before the firmware runs; a null entry does nothing.
struct ParDerived {
  // After bit byte n was written and copied to its F byte, inside the
  // section of the write.
  void (*bit_byte[PAR_BIT_BYTES])();
  // After word n was written, inside the section: the alarm to raise once
  // the section is over (0 none).
  u32 (*word[PAR_WORDS])(u32 number);
  // After a write changed bit 0.0 (inch input), outside the section.
  void (*inch_metric_switched)();
  // Whether the pages' guarded writes may go ahead now; unbound, they may not.
  bool (*pages_may_write)();
  // The pulse-rate class (true for class 1), first inside its section.
  void (*pulse_class)(bool fast);
  // The text of the alarm a word's routine asks for: the current program's
  // name. Unbound, the text is empty.
  const char* (*alarm_text)();
};
// Binds the routines (the table must live for the process); null unbinds.
void par_bind_derived(const ParDerived* derived);
