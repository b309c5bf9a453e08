// Profile cycles G70-G73: the set-up that reads a profile into a table of
// rows and plans the passes, the crossing of the profile at a given X or Z,
// and the steppers that produce one step per call of the run task. The
// cycle-start cancel of compensation and the end of a cycle are shared with
// the other canned cycles.
#include "controller/nc/cycles.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_geom.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/motion_blocks.h"
#include "controller/nc/offsets.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/param.h"

// For G70 to G73 the set-up raises the flag and the last step clears it, after the move back to
// the start point is pushed.
u32 g_cyc_g70_active;
u32 g_cyc_g71_active;
u32 g_cyc_g72_active;
u32 g_cyc_g73_active;
u32 g_cyc_g74_active;
u32 g_cyc_g75_active;
u32 g_cyc_g76_active;
u32 g_cyc_g92_active;
u32 g_g33_repeat;

u16 g_cyc_line;
// Program line at which reading goes on after the cycle; set_return_line chooses it and the last
// step copies it into g_cur_line.
u16 g_cyc_return_line;
// Holds two different things: the number of roughing passes for G71 to G73, but the program line
// of Q for G70.
u32 g_cyc_repeat_count;
u32 g_cyc_pass;
i32 g_cyc_end_x;
i32 g_cyc_end_z;
TrcElement g_cyc_profile[CYC_MAX_ROWS];
// Rows filled in g_cyc_profile for G71 to G73. G70 keeps no table and counts the blocks it has run
// here, with the same limit.
u16 g_cyc_row_count;
// Index into g_cyc_profile for G71 to G73, but a program line number running from P to Q for G70.
u16 g_cyc_row;
// Allowances from U and W of the cycle block. They are added to each profile point as it is read,
// so the table already holds the shifted contour.
i32 g_cyc_du;
i32 g_cyc_dw;
i32 g_cyc_x;
i32 g_cyc_z;
// Signed infeed per pass. Its sign also tells cyc_profile_cross and the retract from which side
// the profile is approached.
i32 g_cyc_depth_step;
u32 g_cyc_retract;
u8 g_cyc_first_code;
i32 g_cyc_g73_step_x;
i32 g_cyc_g73_step_z;
u8 g_cyc_saved_trc_mode;
i32 g_cyc_start_pos[10];

namespace {

constexpr f64 kDegToRad = 0.017453293;
// Angles are in thousandths of a degree, so 90000 is a quarter turn.
constexpr i32 kHalfTurn = 180000;
constexpr i32 kFullTurn = 360000;

enum : u32 {
  ALM_G04_IN_PROFILE = 14,
  ALM_NO_CONIC = 18,
  ALM_BAD_PARABOLA = 20,
  ALM_BAD_PROFILE = 31,
  ALM_PROFILE_TOO_LONG = 34,
  ALM_PQ_ORDER = 35,
  ALM_PQ_NOT_FOUND = 36,
  ALM_PQ_MISSING = 37,
  ALM_BAD_DEPTH = 38,
  ALM_BAD_RETRACT = 39,
  ALM_BAD_DIVISIONS = 41,
  ALM_FIRST_NO_MOTION = 56,
  ALM_G71_FIRST = 57,
  ALM_G72_FIRST = 58,
  ALM_FIRST_CODE = 63,
  ALM_PROFILE_CODE = 64,
  ALM_START_POINT = 66,
  ALM_CANCEL_CURVE = 259,
};

// In g_motion or g_oneshot of a decoded block this value means that the block has no code of that
// group.
constexpr u8 kNone = 255;

void raise_at(u32 number, u16 line) {
  alm_raise_prog(number, static_cast<u32>(line) + 1, 1, 0, ALM_CLEAR_RESET);
}

bool is_arc_kind(u8 k) { return k == 2 || k == 3 || k == 7 || k == 8; }
bool is_clockwise(u8 k) { return k == 2 || k == 7; }

// Converting a NaN or an out-of-range floating value to an integer is undefined in C++, so NaN
// becomes 0 and the rest saturates before the cast. Values in range lose their fraction towards
// zero.
i32 trunc_word(f64 v) {
  if (!(v == v)) return 0;
  if (v > 2147483647.0) return INT32_MAX;
  if (v < -2147483648.0) return INT32_MIN;
  return static_cast<i32>(v);
}

i32 clamp64(i64 v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<i32>(v);
}

// A position block at (x, z): X and Z given with state 0, the rest not given.
AxisWords point_words(i32 x, i32 z) {
  i32 words[10];
  nc_init_axis_words(words);
  words[0] = words[4] = x;
  words[1] = words[5] = z;
  // The four axis states are single bytes packed into words[8]. Only bytes 0 and 1, for X and Z,
  // are changed; the other two keep what nc_init_axis_words put there.
  u8 states[4];
  std::memcpy(states, &words[8], 4);
  states[0] = states[1] = 0;
  std::memcpy(&words[8], states, 4);
  AxisWords w;
  std::memcpy(&w, words, sizeof w);
  return w;
}

// A cycle move: rapid (kind 0, feed 0) or feed (kind 1, the modal feed).
void push_move(u8 kind, i32 x, i32 z, u16 line) {
  AxisWords w = point_words(x, z);
  g_rec_index_in_block = 1;
  trc_push_element(line, kind, &w, kind == 0 ? 0 : g_modal_feed, 0, 0, 0, &g_offset_state);
  trc_process_line();
}

void rapid(i32 x, i32 z) { push_move(0, x, z, g_cyc_line); }
void feed(i32 x, i32 z) { push_move(1, x, z, g_cyc_line); }

bool is_statement_line(u16 line) { return nc_statement_line(g_prog_lines[line]); }

bool word_36_ok(u16 line) {
  // A halved U below 20 units leaves depth 0: no pass plan can divide by it.
  if (g_word_params[36] <= 0) {
    raise_at(ALM_BAD_DEPTH, line);
    return false;
  }
  return true;
}

// P and Q of a profile cycle: their lines, or false after the alarm.
bool find_p_q(u16* p_line, u16* q_line) {
  const NcBlock* b = g_cur_block;
  const u16 line = b->line;
  if (!b->p_given) {
    raise_at(ALM_PQ_MISSING, line);
    return false;
  }
  *p_line = nc_find_sequence(b->p);
  if (*p_line == 0) {
    raise_at(ALM_PQ_NOT_FOUND, line);
    return false;
  }
  if (!b->q_given) {
    raise_at(ALM_PQ_MISSING, line);
    return false;
  }
  *q_line = nc_find_sequence(b->q);
  if (*q_line == 0) {
    raise_at(ALM_PQ_NOT_FOUND, line);
    return false;
  }
  if (*q_line >= *p_line + 100) {
    raise_at(ALM_PROFILE_TOO_LONG, line);
    return false;
  }
  if (*q_line <= *p_line) {
    raise_at(ALM_PQ_ORDER, line);
    return false;
  }
  return true;
}

// If P is the line the program stands at, the profile directly follows and the program resumes
// behind it, at Q + 1. Otherwise it resumes at the present line, and g_cur_line moves to P while
// the cycle runs.
void set_return_line(u16 p_line, u16 q_line) {
  if (p_line == g_cur_line) {
    g_cyc_return_line = static_cast<u16>(q_line + 1);
  } else {
    g_cyc_return_line = g_cur_line;
    g_cur_line = p_line;
  }
}

void take_feed_word() {
  const NcBlock* b = g_cur_block;
  if (b->f == -1) return;
  const u32 f = static_cast<u32>(b->f);
  // The F word is capped at the cutting feed limit before it becomes modal, so the cycle's own
  // feed moves and the profile rows start from the capped value.
  g_modal_feed = f > g_max_cut_feed_per_min ? g_max_cut_feed_per_min : f;
}

// Parameter block: stores lengths in units of 10 internal units.
void store_parameters(u8 code) {
  const NcBlock* b = g_cur_block;
  const u16 line = b->line;
  const bool halve_u = g_bit_param_bits[0][2] != 0;
  if (code == 71 || code == 72) {
    const bool given = code == 71 ? b->u_given != 0 : b->w_given != 0;
    const i32 v = code == 71 ? b->u : b->w;
    if (given) {
      // A U of 2000 is stored as 200, or as 100 when the bit parameter has U halved. Small values
      // can vanish in the division: 15 halved gives 0, which the depth test below refuses although
      // 15 passes the range test.
      const i32 depth = code == 71 && halve_u ? v / 20 : v / 10;
      if (v < 10 || v > 999990 || depth == 0) {
        raise_at(ALM_BAD_DEPTH, line);
        return;
      }
      par_set_word(36, depth);
    }
    if (b->r_given) {
      if (b->r < 0 || b->r > 999990) {
        raise_at(ALM_BAD_RETRACT, line);
        return;
      }
      par_set_word(37, b->r / 10);
    }
    return;
  }
  if (b->u_given) par_set_word(38, halve_u ? b->u / 20 : b->u / 10);
  if (b->w_given) par_set_word(39, b->w / 10);
  if (b->r_given) {
    if (b->r < 10000 || b->r >= 99990001) {
      raise_at(ALM_BAD_DIVISIONS, line);
      return;
    }
    par_set_word(40, b->r / static_cast<i32>(g_unit_scale));
  }
}

// Must run after row 0 is filled and g_cyc_x and g_cyc_z are set, because the G71 and G72 depth is
// the distance between them.
void plan_passes(u8 code) {
  const TrcElement& r0 = g_cyc_profile[0];
  if (code == 71 || code == 72) {
    const i64 d = code == 71 ? static_cast<i64>(g_cyc_x) - r0.end.x : static_cast<i64>(g_cyc_z) - r0.end.z;
    // The stored depth is in tens of units and X is a diameter, hence 20 for X and 10 for Z. A
    // stored 200 gives an X step of 4000; from X 50000 down to 29000 that makes 5 passes, and the
    // remaining 1000 is left for the run along the contour.
    const i64 step = static_cast<i64>(code == 71 ? 20 : 10) * g_word_params[36];
    g_cyc_depth_step = clamp64(d > 0 ? -step : step);
    g_cyc_repeat_count = step > 0 ? static_cast<u32>((d < 0 ? -d : d) / step) : 0;
    return;
  }
  // At least two passes, since the offset is spread over count - 1 steps. A stored 300 is 6000 on
  // the X diameter; with 4 passes the step is 2000 and the passes run at offsets 6000, 4000, 2000
  // and 0.
  const i32 count = g_word_params[40] < 2 ? 2 : g_word_params[40];
  g_cyc_repeat_count = static_cast<u32>(count);
  g_cyc_g73_step_x = trunc_word(20.0 * g_word_params[38] / (count - 1));
  g_cyc_g73_step_z = trunc_word(10.0 * g_word_params[39] / (count - 1));
}

// Parabola geometry of a row: the vertex and the direction test, turning the
// axis once when the curve runs the other way. 0 after the alarm.
bool parabola_row(TrcElement* row, const i32* start, const i32* end, u8 code, u32 alarm) {
  const NcBlock* b = g_cur_block;
  const i64 p = b->p_given ? std::llabs(10ll * b->p) : 0;
  if (p == 0 || p > INT32_MAX) {
    raise_at(alarm, b->line);
    return false;
  }
  // The axis angle counts from Q = 0 as 90000, which makes the curve open along plus Z. Q300000
  // gives 390000 and wraps to 30000.
  i32 angle = b->q_given ? static_cast<i32>(std::llabs(static_cast<i64>(b->q)) % kFullTurn) + 90000 : 90000;
  if (angle >= kFullTurn) angle -= kFullTurn;
  const TrcPoint ts{start[0], start[1], 0, 0};
  const TrcPoint te{end[0], end[1], 0, 0};
  for (int attempt = 0; attempt < 2; ++attempt) {
    i32 vx = 0, vz = 0;
    if (nc_conic_helper(&ts, &te, &vx, &vz, static_cast<i32>(p), angle) == 0) {
      raise_at(alarm, b->line);
      return false;
    }
    const f64 q = angle / 1000.0 * kDegToRad;
    const f64 s = std::sin(q), c = std::cos(q);
    // Position of the start and end point across the parabola's axis, measured from the vertex.
    // Whether it rises or falls from start to end gives the direction the curve really runs, 146
    // or 144; if that is not the programmed code, the axis is turned by half a turn and the vertex
    // is computed again.
    const f64 eta_s = (static_cast<f64>(vx) - start[0] / 2) * s + (static_cast<f64>(start[1]) - vz) * c;
    const f64 eta_e = (static_cast<f64>(vx) - end[0] / 2) * s + (static_cast<f64>(end[1]) - vz) * c;
    const u8 runs = eta_s <= eta_e ? 146 : 144;
    if (runs == code) {
      // Stored as a radius distance from the start point, with the same integer halving of X that
      // the crossing functions use to rebuild the vertex.
      row->i = clamp64(static_cast<i64>(vx) - start[0] / 2);
      row->k = clamp64(static_cast<i64>(vz) - start[1]);
      row->a_or_p = static_cast<i32>(p);
      row->r_or_angle = angle;
      return true;
    }
    angle += kHalfTurn;
    if (angle >= kFullTurn) angle -= kFullTurn;
  }
  raise_at(alarm, b->line);
  return false;
}

// Completes a row of a curve kind; 0 after the alarm.
bool row_geometry(TrcElement* row, const TrcElement* prev, const i32* start, const i32* end, u8 cycle) {
  NcBlock* b = g_cur_block;
  const u16 line = b->line;
  u8 code = row->kind;
  if (code == 124 || code == 126) {
    i64 a = b->a_given ? std::llabs(static_cast<i64>(b->a)) : 0;
    i64 bb = b->b_given ? std::llabs(static_cast<i64>(b->b)) : 0;
    // The magnitude of the remainder, as the ellipse block itself takes it.
    const i32 angle = b->q_given ? static_cast<i32>(std::llabs(static_cast<i64>(b->q) % kHalfTurn)) : 0;
    if (a == 0 || bb == 0 || a > INT32_MAX || bb > INT32_MAX) {
      raise_at(ALM_NO_CONIC, line);
      return false;
    }
    // The larger half axis goes to a_or_p. The crossing and quadrant formulas rely on that one
    // lying along Z at angle 0.
    if (a < bb) std::swap(a, bb);
    if (a != bb) {
      u8 err = NC_ELLIPSE_OK;
      i32 cx = 0, cz = 0;
      nc_ellipse_center(start, end, static_cast<f64>(a), static_cast<f64>(bb), angle, code, &err, &cx, &cz);
      if (err != NC_ELLIPSE_OK) {
        raise_at(ALM_NO_CONIC, line);
        return false;
      }
      row->i = clamp64(static_cast<i64>(cx) - start[0] / 2);
      row->k = clamp64(static_cast<i64>(cz) - start[1]);
      row->a_or_p = static_cast<i32>(a);
      row->b = static_cast<i32>(bb);
      row->r_or_angle = angle;
      return true;
    }
    // A circle: an arc row of that radius.
    code = code == 126 ? 3 : 2;
    b->g_motion = code;
    b->r = static_cast<i32>(a);
    b->r_given = 1;
    b->i_given = b->k_given = 0;
    row->kind = code;
  }
  if (code == 2 || code == 3) {
    i32 i = 0, k = 0;
    if (!nc_arc_resolve(start, end, &i, &k)) return false;
    row->i = i;
    row->k = k;
    row->r_or_angle = b->r;
  } else if (code == 5) {
    i32 i = 0, k = 0;
    if (!nc_arc_three_point(start, end, &i, &k)) return false;
    // Read after nc_arc_three_point has returned, as the block then holds the direction of the
    // resolved arc. A row left at kind 5 would match no case in push_row and would not be cut.
    row->kind = b->g_motion;
    row->i = i;
    row->k = k;
    row->r_or_angle = b->r;
  } else if (code == 144 || code == 146) {
    return parabola_row(row, start, end, code, cycle == 73 ? ALM_NO_CONIC : ALM_BAD_PARABOLA);
  } else {
    return true;
  }
  if (cyc_check_arc_row(row, prev) == 0) {
    raise_at(ALM_BAD_PROFILE, line);
    return false;
  }
  return true;
}

bool profile_code_ok(u8 code) {
  switch (code) {
    case 0: case 1: case 2: case 3: case 5: case 124: case 126: case 144: case 146:
      return true;
    default:
      return false;
  }
}

// Reads the profile P..Q into g_cyc_profile and plans the passes.
bool read_profile(u8 cycle, u16 p_line, u16 q_line) {
  u16 line = p_line;
  for (;;) {
    if (is_statement_line(line)) {
      raise_at(ALM_PROFILE_CODE, line);
      return false;
    }
    // The decoder gets a copy of the line number, so that nothing it does to its index can disturb
    // this loop.
    u16 idx = line;
    nc_decode_line(g_prog_lines[line], &idx);
    if (g_alm_current >= 0) return false;
    if (!g_block_skipped) break;
    g_block_skipped = 0;
    ++line;
    if (line >= q_line) {
      raise_at(ALM_PQ_ORDER, line);
      return false;
    }
  }
  NcBlock* b = g_cur_block;
  if (b->g_motion == kNone) {
    raise_at(ALM_FIRST_NO_MOTION, line);
    return false;
  }
  if (b->g_motion > 1) {
    raise_at(ALM_FIRST_CODE, line);
    return false;
  }
  if (b->g_oneshot != kNone) {
    raise_at(b->g_oneshot == 4 ? ALM_G04_IN_PROFILE : ALM_FIRST_CODE, line);
    return false;
  }
  g_modal_motion_g = b->g_motion;
  // The first block sets the depth direction only: X alone for G71, Z alone for G72. A word for
  // the other axis is refused even if it would cause no movement.
  if (cycle == 71 && (b->z_given || b->w_given)) {
    raise_at(ALM_G71_FIRST, line);
    return false;
  }
  if (cycle == 72 && (b->x_given || b->u_given)) {
    raise_at(ALM_G72_FIRST, line);
    return false;
  }
  i32 end[10];
  nc_block_end_point(end, b);
  // The first block must really move in the depth direction. The allowance is on both sides of the
  // subtraction in plan_passes, so equal points would give distance 0 and no direction for the
  // infeed.
  if (cycle == 71 && end[4] == g_cyc_start_pos[4]) {
    raise_at(ALM_G71_FIRST, line);
    return false;
  }
  if (cycle == 72 && end[5] == g_cyc_start_pos[5]) {
    raise_at(ALM_G72_FIRST, line);
    return false;
  }
  TrcElement& r0 = g_cyc_profile[0];
  r0 = TrcElement{};
  r0.kind = b->g_motion;
  r0.end.x = clamp64(static_cast<i64>(end[4]) + g_cyc_du);
  r0.end.z = clamp64(static_cast<i64>(end[5]) + g_cyc_dw);
  r0.line = line;
  r0.feed = g_modal_feed;
  if (cycle != 73) g_cyc_first_code = r0.kind;
  plan_passes(cycle);
  g_cyc_row_count = 1;

  u16 base = line;
  while (static_cast<u32>(base) + g_cyc_row_count <= q_line && g_cyc_row_count < CYC_MAX_ROWS) {
    const u16 at = static_cast<u16>(base + g_cyc_row_count);
    if (is_statement_line(at)) {
      raise_at(ALM_PROFILE_CODE, at);
      return false;
    }
    u16 idx = at;
    nc_decode_line(g_prog_lines[at], &idx);
    if (g_alm_current >= 0) return false;
    if (g_block_skipped) {
      g_block_skipped = 0;
      ++base;
      continue;
    }
    b = g_cur_block;
    if (b->g_oneshot != kNone) {
      // A dwell alone in its block is passed over without a row; one that shares its block with a
      // motion code raises an alarm.
      if (b->g_oneshot == 4 && b->g_motion == kNone) {
        ++base;
        continue;
      }
      raise_at(b->g_oneshot == 4 ? ALM_G04_IN_PROFILE : ALM_PROFILE_CODE, at);
      return false;
    }
    // A block without a motion code takes over the last one, and the code is written back into the
    // block because the row and the arc helpers read it there.
    if (b->g_motion == kNone)
      b->g_motion = g_modal_motion_g;
    else
      g_modal_motion_g = b->g_motion;
    if (!profile_code_ok(b->g_motion)) {
      raise_at(ALM_PROFILE_CODE, at);
      return false;
    }
    TrcElement& row = g_cyc_profile[g_cyc_row_count];
    const TrcElement& prev = g_cyc_profile[g_cyc_row_count - 1];
    // The start carries the same allowance as the end point, so the centre found from them belongs
    // to the shifted contour.
    const i32 start[2] = {clamp64(static_cast<i64>(g_prog_pos[4]) + g_cyc_du),
                          clamp64(static_cast<i64>(g_prog_pos[5]) + g_cyc_dw)};
    nc_block_end_point(end, b);
    row = TrcElement{};
    row.kind = b->g_motion;
    row.end.x = clamp64(static_cast<i64>(end[4]) + g_cyc_du);
    row.end.z = clamp64(static_cast<i64>(end[5]) + g_cyc_dw);
    const i32 stop[2] = {row.end.x, row.end.z};
    if (!row_geometry(&row, &prev, start, stop, cycle)) return false;
    row.line = at;
    row.feed = g_modal_feed;
    ++g_cyc_row_count;
  }
  return true;
}

// Rows pushed by kind, at (x, z), centre words relative to the row's start.
void push_row(const TrcElement& row, i32 x, i32 z) {
  AxisWords w = point_words(x, z);
  TrcElement copy = row;
  g_rec_index_in_block = 1;
  switch (row.kind) {
    case 0: case 1:
      trc_push_element(copy.line, copy.kind, &w, copy.feed, copy.i, copy.k, copy.r_or_angle, &g_offset_state);
      trc_process_line();
      break;
    case 2: case 3: case 7: case 8:
      trc_push_element(copy.line, copy.kind, &w, copy.feed, copy.i, copy.k, copy.r_or_angle, &g_offset_state);
      trc_process_arc();
      break;
    case 144: case 146:
      trc_push_conic(copy.line, copy.kind, &w, copy.feed, copy.i, copy.k, copy.r_or_angle, copy.a_or_p, 0,
                     &g_offset_state);
      trc_process_parabola();
      break;
    case 124: case 126:
      trc_push_conic(copy.line, copy.kind, &w, copy.feed, copy.i, copy.k, copy.r_or_angle, copy.a_or_p, copy.b,
                     &g_offset_state);
      trc_process_ellipse();
      break;
    default:
      break;
  }
}

// The profile cycles' end: back to the start point, then the program goes on
// at the return line.
void end_profile_cycle(u32* flag) {
  // Goes to g_prog_pos, which profile_setup put back to the cycle's start point after reading the
  // profile.
  rapid(g_prog_pos[4], g_prog_pos[5]);
  *flag = 0;
  g_cyc_pass = 0;
  g_cur_line = g_cyc_return_line;
  // Comes after the return move, which still belongs to the part of the cycle that runs with
  // compensation off.
  cyc_end_restore();
}

// Each call queues one whole roughing pass, or after the last pass one row of the contour. The
// first motion code of the profile decides whether the infeed is a rapid or a feed move.
void cyc_g71_g72_step(u8 cycle) {
  const bool turning = cycle == 71;
  if (g_cyc_pass < g_cyc_repeat_count) {
    const i32 e = static_cast<i32>(g_cyc_retract);
    if (turning) {
      g_cyc_x = clamp64(static_cast<i64>(g_cyc_x) + g_cyc_depth_step);
      push_move(g_cyc_first_code, g_cyc_x, g_cyc_z, g_cyc_line);
      const i32 ze = cyc_profile_cross(g_cyc_x, 71);
      // Where the profile is closer than 10 units to the pass start, only the infeed is queued;
      // there is nothing worth cutting at this depth.
      if (std::llabs(static_cast<i64>(ze) - g_cyc_z) >= 10) {
        feed(g_cyc_x, ze);
        // The retract leaves the contour at an angle: X goes back against the infeed by twice e,
        // being a diameter, and Z goes back towards the start by e. With a step of -4000, X 46000,
        // Z end -30000, start Z 2000 and e 500, the tool goes to X 47000, Z -29500.
        const i32 rx = clamp64(g_cyc_depth_step >= 0 ? static_cast<i64>(g_cyc_x) - 2ll * e
                                                     : static_cast<i64>(g_cyc_x) + 2ll * e);
        const i32 rz = ze < g_cyc_z ? clamp64(static_cast<i64>(ze) + e)
                                    : ze == g_cyc_z ? ze : clamp64(static_cast<i64>(ze) - e);
        feed(rx, rz);
        rapid(rx, g_cyc_z);
      }
    } else {
      // The same pass with the axes exchanged: Z is the infeed, the cut runs along X up to the
      // profile, and the twofold e now applies to the lift along the cut.
      g_cyc_z = clamp64(static_cast<i64>(g_cyc_z) + g_cyc_depth_step);
      push_move(g_cyc_first_code, g_cyc_x, g_cyc_z, g_cyc_line);
      const i32 xe = cyc_profile_cross(g_cyc_z, 72);
      if (std::llabs(static_cast<i64>(xe) - g_cyc_x) >= 10) {
        feed(xe, g_cyc_z);
        const i32 rx = xe < g_cyc_x ? clamp64(static_cast<i64>(xe) + 2ll * e)
                                    : xe == g_cyc_x ? xe : clamp64(static_cast<i64>(xe) - 2ll * e);
        const i32 rz = clamp64(g_cyc_depth_step >= 0 ? static_cast<i64>(g_cyc_z) - e
                                                     : static_cast<i64>(g_cyc_z) + e);
        feed(rx, rz);
        rapid(g_cyc_x, rz);
      }
    }
    ++g_cyc_pass;
    return;
  }
  // Follows the contour once from row 0, with the allowances still on it, and so removes the steps
  // left by the passes.
  if (g_cyc_row < g_cyc_row_count) {
    const TrcElement& row = g_cyc_profile[g_cyc_row];
    push_row(row, row.end.x, row.end.z);
    ++g_cyc_row;
    return;
  }
  end_profile_cycle(turning ? &g_cyc_g71_active : &g_cyc_g72_active);
}

// Cuts the complete contour in every pass, one row per call, shifted by what is left of the total
// offset. Because centres are relative to the row's start, shifting the end points alone moves the
// curves too.
void cyc_g73_step() {
  if (g_cyc_pass < g_cyc_repeat_count) {
    const TrcElement& row = g_cyc_profile[g_cyc_row];
    const i64 x = static_cast<i64>(row.end.x) + 20ll * g_word_params[38] -
                  static_cast<i64>(g_cyc_pass) * g_cyc_g73_step_x;
    const i64 z = static_cast<i64>(row.end.z) + 10ll * g_word_params[39] -
                  static_cast<i64>(g_cyc_pass) * g_cyc_g73_step_z;
    push_row(row, clamp64(x), clamp64(z));
    ++g_cyc_row;
    if (g_cyc_row >= g_cyc_row_count) {
      g_cyc_row = 0;
      ++g_cyc_pass;
      // The rapid leads to the start of a following pass; after the last one it is left out, and
      // the next call ends the cycle.
      if (g_cyc_pass < g_cyc_repeat_count) {
        g_cyc_x = clamp64(static_cast<i64>(g_cyc_x) - g_cyc_g73_step_x);
        g_cyc_z = clamp64(static_cast<i64>(g_cyc_z) - g_cyc_g73_step_z);
        rapid(g_cyc_x, g_cyc_z);
      }
    }
    return;
  }
  end_profile_cycle(&g_cyc_g73_active);
}

// Queues the M, S or T record that was held back during the cycle, with the line and offsets it
// was stored with. Clearing the flag keeps a second call from queuing it again.
void release_held_m() {
  if (g_mst_pending_m == 0) return;
  nc_queue_push(nullptr, g_mst_pending.line, g_mst_pending.letter, g_mst_pending.code, 0, 0, 0, 0,
                &g_mst_pending.ofs);
  g_mst_pending_m = 0;
}

// Runs one program line of the profile per call through the normal block executor, so the
// finishing cut obeys the modal state and any compensation in force. After the line of Q, a final
// call returns to the start point.
void cyc_g70_step() {
  if (g_cyc_row <= g_cyc_repeat_count && g_cyc_row_count < CYC_MAX_ROWS) {
    // A statement line would queue its record for another line.
    if (is_statement_line(g_cyc_row)) {
      raise_at(ALM_PROFILE_CODE, g_cyc_row);
      return;
    }
    nc_decode_line(g_prog_lines[g_cyc_row], &g_cyc_row);
    // Taken between decoding and execution, so that nothing nc_exec_block does to the flag affects
    // the count. A deferred line does not count as a block that was run.
    const bool deferred = g_skip_deferred != 0;
    if (g_alm_current < 0) nc_exec_block();
    if (!deferred) ++g_cyc_row_count;
    ++g_cyc_row;
    return;
  }
  const bool comp = g_trc_mode != 0;
  if (comp) {
    // The mode is kept aside because the return move is pushed with the cancel request set.
    // Afterwards the mode is put back and its state cleared, which means that no element of that
    // side is held.
    g_cyc_saved_trc_mode = g_trc_mode;
    g_trc_state[0] = 1;
  }
  std::memcpy(g_prog_pos, g_cyc_start_pos, sizeof g_prog_pos);
  rapid(g_prog_pos[4], g_prog_pos[5]);
  if (comp) {
    g_trc_mode = g_cyc_saved_trc_mode;
    g_trc_state[g_trc_mode] = 0;
    g_trc_state[0] = 0;
  }
  g_cyc_g70_active = 0;
  g_cur_line = g_cyc_return_line;
  release_held_m();
}

// Square root of a discriminant; rounding below zero counts as zero.
f64 root(f64 d) { return d > 0 ? std::sqrt(d) : 0.0; }

}  // namespace

// Ends compensation before a cycle with one line to the present end point, and returns false if an
// alarm stops it. A line of 0xFFFF means that the record takes the line of the newest held
// element, or the current block's if there is none.
bool cyc_cancel_for_start(bool refuse_conics, u16 line) {
  // Saved even when compensation is off, because cyc_end_restore copies this value back without
  // asking; a stale one would switch compensation on after the cycle.
  g_cyc_saved_trc_mode = g_trc_mode;
  if (g_trc_mode == 0) return true;
  const TrcElement* newest = g_trc_window[4];
  const bool held = g_trc_state[1] != 0 || g_trc_state[2] != 0;
  if (held && newest != nullptr) {
    const u8 k = newest->kind;
    const bool conic = k == 124 || k == 126 || k == 144 || k == 146;
    // An arc that is still held cannot be finished by a straight cancel line. Ellipses and
    // parabolas are refused only if the caller asks for it, as the profile cycles do.
    if (is_arc_kind(k) || (refuse_conics && conic)) {
      raise_at(ALM_CANCEL_CURVE, g_cur_block->line);
      return false;
    }
  }
  g_trc_mode = 0;
  g_trc_state[0] = 1;
  // Compensation is taken out of both offset states before the offsets are read and before the new
  // element is stamped with g_offset_state.
  g_offset_state_saved.comp_mode = 0;
  g_offset_state = g_offset_state_saved;
  i32 ox = 0, oz = 0;
  nc_apply_axis_offset(0, &ox);
  nc_apply_axis_offset(1, &oz);
  // Words 0 and 1 are X and Z without the offset, words 4 and 5 the same point with it.
  g_prog_pos[4] = clamp64(static_cast<i64>(g_prog_pos[0]) + ox);
  g_prog_pos[5] = clamp64(static_cast<i64>(g_prog_pos[1]) + oz);
  AxisWords w;
  std::memcpy(&w, g_prog_pos, sizeof w);
  u8 kind = 0;
  u32 f = 0;
  u16 at = line;
  if (newest != nullptr) {
    // The line ends the held element as it was cut; with nothing held (a
    // start point or a move already queued) it only takes up the offset.
    if (held && (newest->kind == 0 || newest->kind == 1)) {
      kind = newest->kind;
      f = newest->feed;
    }
    if (line == 0xFFFF) at = newest->line;
  }
  if (at == 0xFFFF) at = g_cur_block->line;
  g_rec_index_in_block = 1;
  trc_push_element(at, kind, &w, f, 0, 0, 0, &g_offset_state);
  trc_process_line();
  return g_alm_current < 0;
}

void cyc_end_restore() {
  g_trc_mode = g_cyc_saved_trc_mode;
  // Both sides: a switch pending before the cycle would otherwise run a side
  // change on window slots the cycle has emptied.
  g_trc_state[1] = g_trc_state[2] = 0;
  g_trc_state[0] = 0;
  // The start of the cycle cleared this field, so it is set again here. With compensation on,
  // bringing back the whole offset state is left to whoever serves the pending flag.
  g_offset_state_saved.comp_mode = g_trc_mode;
  g_trc_have_prev = 0;
  if (g_trc_mode != 0) g_offset_restore_pending = 1;
  release_held_m();
}

// Returns 1 if the centre lies on the side of the chord that an arc of half a turn or less needs
// for its direction. A centre exactly on the chord fits both directions; a radius of zero or less
// is refused.
u32 cyc_check_arc_row(const TrcElement* row, const TrcElement* prev) {
  if (!is_arc_kind(row->kind)) return 0;
  if (row->r_or_angle <= 0) return 0;
  const bool cw = is_clockwise(row->kind);
  const f64 x0 = prev->end.x / 2, z0 = prev->end.z;
  const f64 z1 = row->end.z;
  const f64 cx = x0 + row->i, cz = z0 + row->k;
  if (row->end.x == prev->end.x) {
    if (z1 > z0) return cw ? cx <= x0 : cx >= x0;
    return cw ? cx >= x0 : cx <= x0;
  }
  const f64 s = 2.0 * (z1 - z0) / (static_cast<f64>(row->end.x) - prev->end.x);
  // Distance in Z from the chord to the centre, with X as a radius. From X 20000, Z 0 to X 40000,
  // Z 10000 the slope is 1; a centre with i = 0, k = 10000 gives 10000 and fits clockwise, while i
  // = 10000, k = 0 gives -10000 and fits the other direction.
  const f64 v = (cz - z0) - (cx - x0) * s;
  const bool grows = (s >= 0 && z1 > z0) || (s < 0 && z1 <= z0);
  if (grows) return cw ? v >= 0 : v <= 0;
  return cw ? v <= 0 : v >= 0;
}

// Accepts a profile only if X and Z each keep one direction from row to row and no curve leaves
// its quadrant. The pass calculation depends on this: each depth must meet the contour at a single
// place.
u32 cyc_check_profile() {
  const u16 n = g_cyc_row_count;
  // First reversal of each coordinate against its first non-zero direction.
  auto reversal = [n](bool on_x) -> i64 {
    int dir = 0;
    for (u16 r = 1; r < n; ++r) {
      const i64 d = on_x ? static_cast<i64>(g_cyc_profile[r].end.x) - g_cyc_profile[r - 1].end.x
                         : static_cast<i64>(g_cyc_profile[r].end.z) - g_cyc_profile[r - 1].end.z;
      if (d == 0) continue;
      const int s = d > 0 ? 1 : -1;
      if (dir == 0)
        dir = s;
      else if (s != dir)
        return static_cast<i64>(g_cyc_profile[r].line) + 1;
    }
    return -1;
  };
  const i64 z_line = reversal(false), x_line = reversal(true);
  if (z_line >= 0 || x_line >= 0) {
    // If both axes reverse, the earlier line is reported. These values already count from 1, so
    // raise_at, which adds one, is not used.
    i64 info = z_line >= 0 && x_line >= 0 ? (z_line < x_line ? z_line : x_line) : (z_line >= 0 ? z_line : x_line);
    alm_raise_prog(ALM_BAD_PROFILE, static_cast<u32>(info), 1, 0, ALM_CLEAR_RESET);
    return 0;
  }
  for (u16 r = 1; r < n; ++r) {
    const TrcElement& row = g_cyc_profile[r];
    const TrcElement& prev = g_cyc_profile[r - 1];
    if (row.kind == 0 || row.kind == 1) continue;
    const f64 x0 = prev.end.x / 2, z0 = prev.end.z, x1 = row.end.x / 2, z1 = row.end.z;
    bool bad = prev.end.x == row.end.x || prev.end.z == row.end.z;
    const f64 cx = x0 + row.i, cz = z0 + row.k;
    if (!bad && is_arc_kind(row.kind)) {
      // i and k point from the start to the centre, so a positive product means that start and end
      // lie on opposite sides of it. With start radius 30000 and i -10000 the centre is at 20000:
      // an end at 20000 passes, one at 15000 gives a positive product and fails. Such an arc would
      // turn back between its ends, which the end points alone do not show.
      bad = row.r_or_angle <= 0 || row.i * (x1 - cx) > 0.00001 || row.k * (z1 - cz) > 0.00001;
    } else if (!bad && (row.kind == 144 || row.kind == 146)) {
      const f64 q = row.r_or_angle / 1000.0 * kDegToRad;
      const f64 c = std::cos(q), s = std::sin(q);
      auto eta = [&](f64 x, f64 z) { return (z - cz) * c - (x - cx) * s; };
      // A change of sign means that the curve passes its vertex.
      bad = eta(x0, z0) * eta(x1, z1) < -0.00001;
    } else if (!bad && (row.kind == 124 || row.kind == 126)) {
      const f64 q = row.r_or_angle / 1000.0 * kDegToRad;
      f64 c = std::cos(q), s = std::sin(q);
      // The stored ellipse angle is below half a turn, so a cosine near zero can only mean 90
      // degrees, where the sine is 1.
      if (std::fabs(c) < 0.00001) {
        c = 0;
        s = 1;
      }
      auto xi = [&](f64 x, f64 z) { return (x - cx) * c + (z - cz) * s; };
      auto eta = [&](f64 x, f64 z) { return (z - cz) * c - (x - cx) * s; };
      bad = xi(x0, z0) * xi(x1, z1) < -0.00001 || eta(x0, z0) * eta(x1, z1) < -0.00001;
    }
    if (bad) {
      raise_at(ALM_BAD_PROFILE, row.line);
      return 0;
    }
  }
  return 1;
}

// For axis 71 value is an X diameter and the result a Z; for axis 72 it is the reverse. Centre and
// offsets are computed in radius, so X is halved on the way in and doubled on the way out.
i32 cyc_cross_ellipse(const TrcElement* row, const TrcElement* prev, i32 value, u8 axis) {
  const f64 x0 = prev->end.x, z0 = prev->end.z, x1 = row->end.x, z1 = row->end.z;
  const f64 cx = static_cast<f64>(prev->end.x / 2) + row->i, cz = z0 + row->k;
  const f64 A = static_cast<f64>(row->a_or_p) * row->a_or_p, B = static_cast<f64>(row->b) * row->b;
  const f64 q = row->r_or_angle / 1000.0 * kDegToRad;
  f64 c = std::cos(q), s = std::sin(q);
  if (std::fabs(c) < 0.00001) {
    c = 0;
    s = 1;
  }
  // Coefficients of the turned ellipse in X and Z offsets from the centre. At angle 0 they become
  // A for X and B for Z, so the longer axis lies along Z.
  const f64 cu = A * c * c + B * s * s, cuw = 2.0 * (A - B) * s * c, cw = A * s * s + B * c * c;
  f64 lo, hi;
  bool larger;
  if (axis == 71) {
    const f64 u = value / 2.0 - cx;
    // cw*w^2 + cuw*u*w + cu*u^2 - AB = 0
    const f64 bq = cuw * u, disc = bq * bq - 4.0 * cw * (cu * u * u - A * B);
    const f64 h = root(disc);
    lo = cz + (-bq - h) / (2.0 * cw);
    hi = cz + (-bq + h) / (2.0 * cw);
    // The line meets the ellipse twice, and direction together with the sense of travel selects
    // the half the row runs on: clockwise with X falling, or counter-clockwise with X rising, is
    // the half with the larger Z.
    larger = (row->kind == 124 && x1 <= x0) || (row->kind == 126 && x1 > x0);
  } else {
    const f64 w = value - cz;
    const f64 bq = cuw * w, disc = bq * bq - 4.0 * cu * (cw * w * w - A * B);
    const f64 h = root(disc);
    lo = 2.0 * (cx + (-bq - h) / (2.0 * cu));
    hi = 2.0 * (cx + (-bq + h) / (2.0 * cu));
    larger = (row->kind == 124 && z1 > z0) || (row->kind == 126 && z1 <= z0);
  }
  if (lo > hi) std::swap(lo, hi);
  return trunc_word(larger ? hi : lo);
}

i32 cyc_cross_parabola(const TrcElement* row, const TrcElement* prev, i32 value, u8 axis) {
  const f64 x0 = prev->end.x, z0 = prev->end.z, x1 = row->end.x, z1 = row->end.z;
  const f64 vx = static_cast<f64>(prev->end.x / 2) + row->i, vz = z0 + row->k;
  const f64 p = row->a_or_p;
  const i32 qa = row->r_or_angle;
  f64 c, s;
  // Quarter turns get exact values, so that the tests for a vanishing sine or cosine below
  // reliably pick the formula with a single solution.
  if (qa == 0) {
    c = 1, s = 0;
  } else if (qa == 90000) {
    c = 0, s = 1;
  } else if (qa == 180000) {
    c = -1, s = 0;
  } else if (qa == 270000) {
    c = 0, s = -1;
  } else {
    const f64 q = qa / 1000.0 * kDegToRad;
    c = std::fmax(-1.0, std::fmin(1.0, std::cos(q)));
    s = std::fmax(-1.0, std::fmin(1.0, std::sin(q)));
  }
  i32 r1, r2;
  bool larger;
  if (axis == 71) {
    const f64 u = value / 2.0 - vx;
    larger = (row->kind == 144 && x1 <= x0) || (row->kind == 146 && x1 > x0);
    // With the axis along Z the quadratic term disappears and one solution remains; the general
    // formula would divide by zero. At 90000 with p 10000, an X radius 2000 from the vertex lies
    // 200 beyond it in Z.
    if (std::fabs(c) < 0.00001) return trunc_word(vz + u * u / (2.0 * p * s));
    // (w c - u s)^2 = 2p(u c + w s): c^2 w^2 - (2 u s c + 2 p s) w + u^2 s^2 - 2 p u c = 0
    const f64 qa2 = c * c, qb = -(2.0 * u * s * c + 2.0 * p * s), qc = u * u * s * s - 2.0 * p * u * c;
    const f64 h = root(qb * qb - 4.0 * qa2 * qc);
    r1 = trunc_word(vz + (-qb - h) / (2.0 * qa2));
    r2 = trunc_word(vz + (-qb + h) / (2.0 * qa2));
  } else {
    const f64 w = value - vz;
    larger = (row->kind == 144 && z1 > z0) || (row->kind == 146 && z1 <= z0);
    if (std::fabs(s) < 0.00001) return trunc_word(2.0 * vx + w * w / (p * c));
    // s^2 u^2 - (2 w c s + 2 p c) u + w^2 c^2 - 2 p w s = 0
    const f64 qa2 = s * s, qb = -(2.0 * w * c * s + 2.0 * p * c), qc = w * w * c * c - 2.0 * p * w * s;
    const f64 h = root(qb * qb - 4.0 * qa2 * qc);
    r1 = trunc_word(2.0 * (vx + (-qb - h) / (2.0 * qa2)));
    r2 = trunc_word(2.0 * (vx + (-qb + h) / (2.0 * qa2)));
  }
  if (r1 > r2) std::swap(r1, r2);
  return larger ? r2 : r1;
}

i32 cyc_cross_row(const TrcElement* row, const TrcElement* prev, i32 value, u8 axis) {
  const f64 x0 = prev->end.x, z0 = prev->end.z, x1 = row->end.x, z1 = row->end.z;
  const f64 dx = x1 - x0, dz = z1 - z0, v = value;
  if (row->kind == 0 || row->kind == 1) {
    if (axis == 71) {
      if (row->end.x == prev->end.x) return row->end.z;
      // Straight line through both ends: from X 40000, Z 0 to X 60000, Z -10000, the value 50000
      // gives Z -5000. A row without change in X was answered above with its end Z, as dx would be
      // zero here.
      return trunc_word(v * (dz / dx) + z0 * x1 / dx - x0 * z1 / dx);
    }
    if (row->end.z == prev->end.z) return row->end.x;
    return trunc_word(x0 + v * (dx / dz) - z0 * (dx / dz));
  }
  if (is_arc_kind(row->kind)) {
    const f64 r = row->r_or_angle;
    const bool cw = is_clockwise(row->kind);
    const f64 cx = static_cast<f64>(prev->end.x / 2) + row->i, cz = z0 + row->k;
    if (axis == 71) {
      // With radius 10000, centre at X radius 20000 and Z -10000, the value 52000 is radius 26000,
      // so h is 8000. The result is Z -2000 for a clockwise arc with falling X and -18000 with
      // rising X. A line that misses the circle gives h = 0, the centre's own Z.
      const f64 h = root(r * r - (cx - v / 2) * (cx - v / 2));
      return trunc_word((cw && x1 <= x0) || (!cw && x1 > x0) ? cz + h : cz - h);
    }
    const f64 h = root(r * r - (cz - v) * (cz - v));
    return trunc_word((cw && z1 > z0) || (!cw && z1 <= z0) ? x0 + 2.0 * (row->i + h) : x0 + 2.0 * (row->i - h));
  }
  if (row->kind == 124 || row->kind == 126) return cyc_cross_ellipse(row, prev, value, axis);
  return cyc_cross_parabola(row, prev, value, axis);
}

// Takes the first row whose end lies beyond value, seen in the direction from the profile's first
// point. The test is strict, so a value equal to a row's end is solved on a later row; if no row
// reaches beyond it, the end of the profile is returned.
i32 cyc_profile_cross(i32 value, u8 axis) {
  for (u16 r = 1; r < g_cyc_row_count; ++r) {
    const TrcElement& row = g_cyc_profile[r];
    const i32 end = axis == 71 ? row.end.x : row.end.z;
    if ((g_cyc_depth_step < 0 && value < end) || (g_cyc_depth_step >= 0 && value > end))
      return cyc_cross_row(&row, &g_cyc_profile[r - 1], value, axis);
  }
  const TrcElement& last = g_cyc_profile[g_cyc_row_count > 0 ? g_cyc_row_count - 1 : 0];
  return axis == 71 ? last.end.z : last.end.x;
}

// Builds no table and leaves compensation as it is; only the range of lines and the start point
// are recorded. The active flag comes last, so a failed search for P or Q leaves the cycle off.
void cyc_g70_setup() {
  take_feed_word();
  u16 p_line = 0, q_line = 0;
  if (!find_p_q(&p_line, &q_line)) return;
  set_return_line(p_line, q_line);
  std::memcpy(g_cyc_start_pos, g_prog_pos, sizeof g_cyc_start_pos);
  g_cyc_line = g_cur_block->line;
  g_cyc_row = p_line;
  g_cyc_repeat_count = q_line;
  g_cyc_row_count = 0;
  g_cyc_g70_active = 1;
}

namespace {

// Shared set-up of G71, G72 and G73. A block with neither P nor Q only stores parameters; with
// just one of them it counts as a cycle call and find_p_q raises the alarm for the missing word.
void profile_setup(u8 cycle) {
  nc_flush_held_block();
  if (g_alm_current >= 0) return;
  take_feed_word();
  NcBlock* b = g_cur_block;
  if (!b->p_given && !b->q_given) {
    store_parameters(cycle);
    return;
  }
  const u16 cycle_line = b->line;
  const bool g73 = cycle == 73;
  if (!g73 && !word_36_ok(cycle_line)) return;
  u16 p_line = 0, q_line = 0;
  if (!find_p_q(&p_line, &q_line)) return;
  set_return_line(p_line, q_line);
  // Taken here because read_profile decodes the profile into the same block and overwrites these
  // words.
  g_cyc_du = b->u_given ? b->u : 0;
  g_cyc_dw = b->w_given ? b->w : 0;
  if (!cyc_cancel_for_start(true, g73 ? cycle_line : 0xFFFF)) return;
  // Must follow the cancel, which rewrites the X and Z end point in g_prog_pos.
  std::memcpy(g_cyc_start_pos, g_prog_pos, sizeof g_cyc_start_pos);
  i32 saved[10];
  std::memcpy(saved, g_prog_pos, sizeof saved);
  if (g73) {
    // G73 starts away from the contour by its full offset: from X 100000 with U 400 and a stored
    // 300, the first pass starts at X 106400.
    g_cyc_x = clamp64(static_cast<i64>(g_prog_pos[4]) + g_cyc_du + 20ll * g_word_params[38]);
    g_cyc_z = clamp64(static_cast<i64>(g_prog_pos[5]) + g_cyc_dw + 10ll * g_word_params[39]);
  } else {
    g_cyc_x = clamp64(static_cast<i64>(g_prog_pos[4]) + g_cyc_du);
    g_cyc_z = clamp64(static_cast<i64>(g_prog_pos[5]) + g_cyc_dw);
  }
  g_cyc_line = cycle_line;
  {
    AxisWords w = point_words(g_cyc_x, g_cyc_z);
    g_rec_index_in_block = 1;
    trc_push_element(cycle_line, 0, &w, 0, 0, 0, 0, &g_offset_state);
    trc_process_line();
    if (g_alm_current >= 0) return;
  }
  *(cycle == 71 ? &g_cyc_g71_active : cycle == 72 ? &g_cyc_g72_active : &g_cyc_g73_active) = 1;
  // On an alarm the active flag stays set; cyc_step_active makes no step while the alarm stands.
  if (!read_profile(cycle, p_line, q_line)) return;
  if (!g73) {
    if (cyc_check_profile() == 0) return;
    const TrcElement& last = g_cyc_profile[g_cyc_row_count - 1];
    const i32 pos = cycle == 71 ? g_cyc_x : g_cyc_z;
    const i32 end = cycle == 71 ? last.end.x : last.end.z;
    // The start must not lie inside the profile's far end. For passes towards smaller X, a start X
    // below the last point's X is refused; the G72 test does the same with Z.
    if ((g_cyc_depth_step < 0 && pos < end) || (g_cyc_depth_step >= 0 && pos > end)) {
      raise_at(ALM_START_POINT, cycle_line);
      return;
    }
  }
  // Reading the profile works with g_prog_pos, so the start point is put back for the return move
  // at the end of the cycle.
  std::memcpy(g_prog_pos, saved, sizeof saved);
  if (!g73) g_cyc_retract = 10u * static_cast<u32>(g_word_params[37]);
  g_cyc_pass = 0;
  g_cyc_row = 0;
  g_block_slash = 0;
}

}  // namespace

void cyc_g71_g72_setup(u8 code) { profile_setup(code == 72 ? 72 : 71); }
void cyc_g73_setup() { profile_setup(73); }

// Makes one step of the first cycle found active, in the order tested here, and does nothing if no
// flag is set.
void cyc_step_active() {
  // An alarm stops the run; the reset's rewind ends the cycle.
  if (g_alm_current >= 0) return;
  if (g_cyc_g70_active) {
    cyc_g70_step();
  } else if (g_cyc_g71_active) {
    cyc_g71_g72_step(71);
  } else if (g_cyc_g72_active) {
    cyc_g71_g72_step(72);
  } else if (g_cyc_g73_active) {
    cyc_g73_step();
  } else if (g_cyc_g74_active) {
    cyc_g74_g75_step(74);
  } else if (g_cyc_g75_active) {
    cyc_g74_g75_step(75);
  } else if (g_cyc_g76_active) {
    cyc_g76_step();
  } else if (g_cyc_g92_active) {
    cyc_g92_step();
  } else if (g_g33_repeat) {
    cyc_g33_step();
  }
}
