// Tool-nose radius compensation: the records every part of it shares, the
// look-ahead ring of programmed elements and the state words of G40/G41/G42,
// the ring operations and the processing steps the motion block handlers
// call.
//
// Lengths are internal units. X is a diameter in everything that comes from
// or goes to the NC interpreter (ring elements, queued records) and a radius
// value in geometry and corner results: the state machine halves X toward
// zero before a solution and the emitter doubles it again.
#pragma once

#include "controller/motion/nc_records.h"
#include "controller/runtime/fw_types.h"

// One programmed element as compensation sees it.
struct TrcElement {
  u8 kind;        // motion code: 0/1 line, 2/3 arc, 7/8 arc of G05, 124/126
                  // ellipse, 144/146 parabola; any other code is straight
  TrcPoint end;       // end point with the tool offset applied (X diameter)
  TrcPoint end_copy;  // second copy of end
  u8 axis_state[4];
  u8 segment;
  i32 i;           // arc centre, ellipse centre or parabola vertex offset from
  i32 k;           // the start (X as a radius value); 0 for lines
  i32 r_or_angle;  // arc: signed radius word; conic: axis angle, 0.001 degree
  i32 a_or_p;      // ellipse semi-axis a, parabola parameter p
  i32 b;           // ellipse semi-axis b
  u32 feed;        // modal feed when decoded; the record's main argument
  u16 line;        // program line index
  OffsetState offset_snapshot;
};

constexpr u32 TRC_RING_SIZE = 5;

extern TrcElement g_trc_ring[TRC_RING_SIZE];
extern u8 g_trc_ring_index;  // the slot the next push fills
// The last five pushed elements, oldest first: [4] the new element, [3] the
// previous one (its end is the corner), [2] the one before (its end is the
// previous element's start). Null until that many have been pushed.
extern TrcElement* g_trc_window[TRC_RING_SIZE];

// A curve element handed to a corner solution; points are local copies with
// X as a radius value.
struct TrcGeom {
  TrcPoint* start;
  TrcPoint* end;
  i32 i;
  i32 k;
  i32 r_or_angle;
  i32 a_or_p;
  i32 b;
  u32 kind;  // arcs as 2 or 3 (7 and 8 mapped); conics unchanged
};

// The outcome of one corner solution. Solutions write only what they need,
// so every instance starts value-initialised (TrcResult r{}).
struct TrcResult {
  u16 code;          // 1-4 points in pts; 251-262 the alarm to raise
  TrcPoint pts[4];   // offset points in the order the tool visits them (X radius)
  i32 offset_radius; // offset arc radius (negative past 180 degrees), offset
                     // parabola parameter; 0 for a line
  i32 offset_a;      // offset ellipse semi-axes
  i32 offset_b;
};

// Side codes handed to the solutions; any other value fails with 251.
constexpr u32 TRC_SIDE_G41 = 41;  // offset to the left of the travel
constexpr u32 TRC_SIDE_G42 = 42;  // offset to the right

// Direction angle of a vector without direction; compared exactly.
constexpr double TRC_ANGLE_NONE = 400.0;

// Result codes: 1-4 are point counts, the rest alarm numbers.
constexpr u16 TRC_ERR_DEGENERATE = 251;      // null direction, radius or bad side
constexpr u16 TRC_ERR_ARC_MISMATCH = 252;    // radius word and end point disagree
constexpr u16 TRC_ERR_ZERO_LENGTH = 253;     // an element's points coincide
constexpr u16 TRC_ERR_START_CLOSE = 254;     // centre next to the curve's start
constexpr u16 TRC_ERR_END_CLOSE = 255;       // centre next to the curve's end
constexpr u16 TRC_ERR_NO_OFFSET = 256;       // no offset curve on that side
constexpr u16 TRC_ERR_NO_MEET = 257;         // the offset curves do not meet
constexpr u16 TRC_ERR_STARTUP_CURVE = 258;   // start-up element is not a line
constexpr u16 TRC_ERR_CANCEL_CURVE = 259;    // cancel element is not a line
constexpr u16 TRC_ERR_INTERFERENCE = 260;    // offset path runs backwards
constexpr u16 TRC_ERR_LINE_CURVE = 261;      // offset line misses the next curve
constexpr u16 TRC_ERR_CURVE_LINE = 262;      // offset curve misses the next line

// State words, all zero at start.
extern u8 g_trc_mode;        // 0 off (G40), 1 G41, 2 G42
// [0] cancel pending (G40 programmed); [1] G41 side, [2] G42 side:
// 0 commanded, 1 start-up element held, 2 running. A non-zero entry of the
// side that is not active is a pending side change.
extern u8 g_trc_state[3];
extern i32 g_trc_radius;     // nose radius of the active tool (a radius value)
extern TrcResult g_trc_prev_result;  // the corner emitted last
extern u32 g_trc_have_prev;          // a corner was emitted since last cleared
extern u32 g_trc_cancel_flag;        // a computed cancel was emitted

// The nose radius of the tool selected (R + wear R), or 0 when a run or a
// cycle ends compensation: the one writer of g_trc_radius outside compensation.
void trc_set_radius(i32 radius);

// Stores a line or arc element in the ring (target kept twice, the machine
// point dropped; a_or_p and b of the slot left alone) and shifts the window.
// 1 when the ring index wrapped to slot 0.
u32 trc_push_element(u16 line, u8 kind, AxisWords* pos, u32 feed, i32 i, i32 k, i32 r,
                     OffsetState* snapshot);
// The same for an ellipse (a_or_p = a, b = b) or a parabola (p, 0).
u32 trc_push_conic(u16 line, u8 kind, AxisWords* pos, u32 feed, i32 i, i32 k, i32 angle,
                   i32 a_or_p, i32 b, OffsetState* snapshot);

// Processing steps for the element just pushed, by its class.
void trc_process_line();
void trc_process_arc();
void trc_process_parabola();
void trc_process_ellipse();

// The corner emitter: queues the previous element up to its offset end and
// the straight moves of the corner. prev_end is the previous element's end
// (X diameter, halved and doubled again).
void trc_emit_corner(TrcResult* result, TrcPoint* prev_end);
// Ends compensation at the line that carries G40 (mode 1 G41, 2 G42).
void trc_cancel(u8 mode);

// Raises a compensation failure as a CNC alarm on the block being decoded.
void trc_raise_alarm(u32 code);
