// Motion block handlers: G00-G05, the ellipse and parabola blocks and G04.
// They work out the geometry a block leaves implicit (arc centres, the
// ellipse centre, the parabola vertex), insert the programmed chamfer (L)
// and corner rounding (D) between two consecutive lines or arcs, and hand
// every element to tool-nose radius compensation, which queues it.
//
// Points here are position words (X a diameter); the geometry halves X
// toward zero and doubles results back.
#pragma once

#include "controller/nc/offsets.h"
#include "controller/runtime/fw_types.h"

struct TrcPoint;

// The element held back until the next motion block is known.
struct HeldBlock {
  u8 kind;          // 0 nothing held, 1 chamfer (L), 2 rounding (D)
  i32 size;         // the L or D value, internal units
  i32 start[4];     // start point of the held element: X (diameter), Z, Y, spare
  u8 code;          // motion code: 0, 1 line; 2, 3, 7, 8 arc
  i32 words[10];    // its end point, as a position block
  i32 i;            // arc centre offsets from the start (X as a radius value)
  i32 k;
  i32 r;            // signed arc radius
  u32 feed;         // g_modal_feed when held
  u16 line;         // program line of the held block
  OffsetState ofs;  // g_offset_state when held
};

extern HeldBlock g_held_block;
extern u8 g_held_index;  // g_rec_index_in_block when the element was held

// Alarms of the handlers.
enum : u32 {
  NC_ALM_NO_ARC = 18,          // an arc or conic that cannot be built
  NC_ALM_Y_WITH_XZ = 81,       // G01 with Y/V and X, Z, U or W
  NC_ALM_Y_UNDER_TRC = 131,    // G00/G01 with Y/V under compensation
  NC_ALM_Y_WITH_CORNER = 132,  // G00/G01 with Y/V and L or D
  NC_ALM_CHAMFER_LL = 281,     // corner computations that failed, by pair
  NC_ALM_ROUND_LL = 282,
  NC_ALM_CHAMFER_AL = 283,
  NC_ALM_ROUND_AL = 284,
  NC_ALM_CHAMFER_LA = 285,
  NC_ALM_ROUND_LA = 286,
  NC_ALM_CHAMFER_AA = 287,
  NC_ALM_ROUND_AA = 288,
};

// The block handlers; each works on g_cur_block.
void nc_g00_g01();
void nc_g02_g03();
void nc_g05_arc();
void nc_g_ellipse();
void nc_g_parabola();
void nc_g04_dwell();

// Passes a held element on to its programmed end, without a corner.
void nc_flush_held_block();

// Centre offsets from p1 of the arc p1 -> p2 (position words, X diameter)
// with the given radius and direction (2 or 3). False after alarm 18.
bool nc_arc_offsets_from_radius(const i32* p1, const i32* p2, i32 radius, u8 direction, i32* i,
                                i32* k);
// Completes I, K and R of the current G02/G03 block from start to end
// (position words). False after alarm 18.
bool nc_arc_resolve(const i32* start, const i32* end, i32* i, i32* k);
// Completes I, K, R and the direction (7 or 8) of the current G05 block.
// False after alarm 18.
bool nc_arc_three_point(const i32* start, const i32* end, i32* i, i32* k);

// Errors of nc_ellipse_center.
enum : u8 {
  NC_ELLIPSE_OK = 0,
  NC_ELLIPSE_SMALL_AXIS = 1,  // a semi-axis below 1e-5
  NC_ELLIPSE_LONG_CHORD = 2,  // the chord is longer than 2a
  NC_ELLIPSE_NONE_X = 7,      // no centre (the centre's Z fixed)
  NC_ELLIPSE_NONE_Z = 8,      // no centre (the centre's X fixed)
  NC_ELLIPSE_NONE = 9,        // no centre (general case)
  NC_ELLIPSE_RANGE = 10,      // the centre lies outside the 32-bit range
};
// Centre (X as a radius value, Z) of the ellipse with semi-axes a >= b whose
// a axis is turned by angle (0.001 degree), through start and end (position
// words) in the direction of code (124 or 126).
void nc_ellipse_center(const i32* start, const i32* end, f64 a, f64 b, i32 angle, i32 code,
                       u8* error, i32* cx, i32* cz);
// The choice between two candidate centres (X radius values; start and end
// with X halved too).
void nc_ellipse_pick_center(const i32* c1, const i32* c2, const i32* start, const i32* end,
                            i32 code, i32* cx, i32* cz);
