// The NC's record and value types, which the decoder, compensation, the
// executor and motion share: the decoded block, the position words and
// offset state of a motion block, the queued execution record, and the value
// of a macro variable.
#pragma once

#include <cstddef>

#include "controller/runtime/fw_types.h"

// One decoded block. A value flag is cleared when the block starts; the
// value beside it means something only while its flag is 1. Lengths are
// internal units (round(v * g_unit_scale); X and U doubled with No.0.2).
struct NcBlock {
  u16 line;           // index of the source line; alarms report line + 1
  u8 g_oneshot;       // 4, 10, 11, 28, 30, 31, 36, 37, 50, 65-67, 70-76; 255 none
  u8 g_motion;        // 0-3, 5, 32-34, 90, 92, 94, 124, 126, 144, 146; 255 none
  u8 g_css;           // 96 or 97; 255 none
  u8 g_feed_mode;     // 98 or 99; 255 none
  u8 g_inch_metric;   // 20 or 21; 255 none
  u8 g_comp;          // 40, 41 or 42; 255 none
  u32 x_given;
  i32 x;
  u32 y_given;
  i32 y;
  u32 z_given;
  i32 z;
  u32 u_given;
  i32 u;
  u32 v_given;
  i32 v;
  u32 w_given;
  i32 w;
  u32 i_given;
  i32 i;
  u32 j_given;
  i32 j;
  u32 k_given;
  i32 k;
  u32 a_given;
  i32 a;
  u32 b_given;
  i32 b;
  u32 r_given;
  i32 r;
  u32 p_given;
  i32 p;              // plain integer
  u32 q_given;
  i32 q;              // plain integer
  i32 f;              // internal units per minute; -1 none
  u16 m;              // 0xFFFF none
  u16 s;              // 0xFFFF none
  u16 t;              // tool * 100 + offset; 0xFFFF none
  i32 h;              // 0-99; -1 none
  i32 d;              // internal units; -1 none
  i32 e;              // -1 none
  i32 l;              // internal units, or a plain integer under G10; -1 none
  u8 statement;       // 1: the line was a macro statement, queued whole
};

// The tool-offset state a record is built with (g_offset_state when queued).
struct OffsetState {
  u8 tool;          // tool number of the last T code; 0 keeps the applied offsets
  u8 offset_no;     // offset number of that T code; 0 none
  i32 applied[3];   // offset applied to X (diameter), Z, Y, internal units
  i32 spare;
  u32 comp_mode;    // 0 G40, 1 G41, 2 G42
  u32 tlf_word;     // tool-life word of the selected tool, 0 none
};

// One point slot. Only x and z take part in geometry; y and spare ride along.
struct TrcPoint {
  i32 x;
  i32 z;
  i32 y;
  i32 spare;
};

// The ten position words of one motion block, laid out as an execution
// record's words: the end point, the point the machine is to reach, the
// per-axis word states (1 absolute, 0 incremental, 2 not given) and the
// corner segment (0 plain motion; 1 the element of a corner, 2-4 the
// straight moves after it).
struct AxisWords {
  TrcPoint target;
  TrcPoint machine;
  u8 axis_state[4];  // X, Z, Y, spare
  u8 segment;
};
static_assert(sizeof(AxisWords) == 10 * sizeof(i32));
static_assert(alignof(AxisWords) == alignof(i32));
static_assert(offsetof(AxisWords, machine) == 4 * sizeof(i32));
static_assert(offsetof(AxisWords, axis_state) == 8 * sizeof(i32));
static_assert(offsetof(AxisWords, segment) == 9 * sizeof(i32));

// One queued record. words is the position block: [0] X, [1] Z, [2] Y
// programmed end point (X diameter); [3] spare; [4] X, [5] Z, [6] Y
// tool-centre end point; [7] spare; [8] the axis word states X, Z, Y and a
// spare byte; [9] element kind in its low byte (compensation's segment).
struct ExecRecord {
  u16 line;            // program line index of the source block
  u8 letter;           // 'G', 'M', 'S' or 'T'
  u16 code;            // G code (internal codes included), M code, S value or T code
  i32 words[10];
  i32 a;               // arguments 1-3
  i32 b;
  i32 c;
  i32 conic_a;         // ellipse semi-axis A or parabola parameter
  i32 conic_b;         // ellipse semi-axis B
  i32 arg;             // main argument: feed, dwell, G65 operation, ...
  OffsetState ofs;     // g_offset_state when queued
  u16 css_speed;       // G96 surface speed when queued, 0xFFFF under G97
  u32 feed_per_min;    // 1 under G98, 0 under G99
  u8 index_in_block;   // 1 for the first record of a source block
  u32 slash;           // the source block began with '/' and was executed
};
static_assert(sizeof(AxisWords) == sizeof(ExecRecord::words));

// The value of a macro variable or expression. Variables are always stored
// real; the integer form occurs only inside expression evaluation.
struct MacroValue {
  u8 defined;  // 0 vacant
  u8 is_real;  // 1: value.real holds the value; 0: value.integer (its first four bytes)
  union {
    f64 real;
    i32 integer;
  } value;
};
static_assert(sizeof(MacroValue) == 16);

inline MacroValue mac_vacant() { return MacroValue{}; }
inline MacroValue mac_real(f64 v) {
  MacroValue m{};
  m.defined = 1;
  m.is_real = 1;
  m.value.real = v;
  return m;
}
// The value as a real (0 for a vacant value).
inline f64 mac_as_real(const MacroValue& m) {
  if (!m.defined) return 0.0;
  return m.is_real ? m.value.real : static_cast<f64>(m.value.integer);
}
