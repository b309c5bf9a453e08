// Canned cycles that work without a profile: the G74/G75 peck cycles, the
// G76 thread cycle and the G92 single thread cycle (set-ups and steppers),
// and the single cycles G90 and G94, which queue their four legs at once. The cycle-start cancel and the end of a cycle are the profile
// cycles' own.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controller/compensation/trc.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/cycles.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/motion_blocks.h"
#include "controller/nc/offsets.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fw_io.h"
#include "controller/runtime/param.h"

i32 g_cyc_relief;

namespace {

enum : u32 {
  ALM_G90_TAPER = 32,
  ALM_G94_TAPER = 33,
  ALM_BAD_PARAM_RETRACT = 42,
  ALM_BAD_RELIEF = 43,
  ALM_BAD_PQ = 44,
  ALM_G74_NO_Z = 59,
  ALM_G74_NO_Q = 60,
  ALM_G75_NO_X = 61,
  ALM_G75_NO_P = 62,
  ALM_CANCEL_CURVE = 259,
};

constexpr u8 kNotGiven = 2;

// Peck counts of G74/G75 are kept wider than the profile's row words: a long
// hole with fine pecks passes 65535.
u32 g_peck_count;
u32 g_peck;
// The single cycle of the last G90/G94 block: the other one starts afresh.
u8 g_last_single_cycle;

void raise_at(u32 number) {
  alm_raise_prog(number, static_cast<u32>(g_cur_block->line) + 1, 1, 0, ALM_CLEAR_RESET);
}

i32 clamp64(i64 v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<i32>(v);
}

bool is_arc_kind(u8 k) { return k == 2 || k == 3 || k == 7 || k == 8; }

void take_feed_word() {
  const NcBlock* b = g_cur_block;
  if (b->f == -1) return;
  const u32 f = static_cast<u32>(b->f);
  g_modal_feed = f > g_max_cut_feed_per_min ? g_max_cut_feed_per_min : f;
}

// A position block at (x, z) with the given X and Z word states.
AxisWords point_words(i32 x, i32 z, u8 state_x = 0, u8 state_z = 0) {
  i32 words[10];
  nc_init_axis_words(words);
  words[0] = words[4] = x;
  words[1] = words[5] = z;
  AxisWords w;
  std::memcpy(&w, words, sizeof w);
  w.axis_state[0] = state_x;
  w.axis_state[1] = state_z;
  return w;
}

// G74/G75 moves; their rapids carry the modal feed.
void move(u8 kind, i64 x, i64 z) {
  AxisWords w = point_words(clamp64(x), clamp64(z));
  g_rec_index_in_block = 1;
  trc_push_element(g_cyc_line, kind, &w, g_modal_feed, 0, 0, 0, &g_offset_state);
  trc_process_line();
}

// The two axes of a peck cycle: pecks along one, holes (or grooves) shifted
// along the other. Points are given as (peck axis, shift axis).
struct PeckAxes {
  bool groove;  // G75: pecks in X, grooves along Z
  i64 peck_start, peck_step, peck_end, retract;
  i64 shift_start, shift_step, shift_end;

  void go(u8 kind, i64 peck, i64 shift) const {
    if (groove)
      move(kind, peck, shift);
    else
      move(kind, shift, peck);
  }
};

PeckAxes peck_axes(bool groove) {
  const i64 e = 10ll * g_word_params[41];
  if (groove) return {true, g_cyc_x, g_cyc_du, g_cyc_end_x, 2 * e, g_cyc_z, g_cyc_dw, g_cyc_end_z};
  return {false, g_cyc_z, g_cyc_dw, g_cyc_end_z, e, g_cyc_x, g_cyc_du, g_cyc_end_x};
}

// One call's share of the hole at shift position s; true when the hole is
// complete (bottom reached, relieved and back at the peck start).
bool peck_step(const PeckAxes& a, i64 s) {
  if (s != a.shift_start && g_peck == 0) a.go(0, a.peck_start, s);
  const bool back_up = a.peck_end <= a.peck_start;  // pecks go down: retract up
  if (g_peck < g_peck_count) {
    const i64 p = a.peck_start - static_cast<i64>(g_peck + 1) * a.peck_step;
    a.go(1, p, s);
    a.go(0, back_up ? p + a.retract : p - a.retract, s);
    ++g_peck;
    return false;
  }
  a.go(1, a.peck_end, s);
  g_peck = 0;
  i64 rs = s;
  if (g_cyc_relief != 0) {
    rs = a.shift_end <= a.shift_start ? s + g_cyc_relief : s - g_cyc_relief;
    a.go(0, a.peck_end, rs);
  }
  a.go(0, a.peck_start, rs);
  return true;
}

void end_peck_cycle(u32* flag) {
  std::memcpy(g_prog_pos, g_cyc_start_pos, sizeof g_prog_pos);
  move(0, g_prog_pos[4], g_prog_pos[5]);
  *flag = 0;
  g_cyc_pass = 0;
  cyc_end_restore();
}

// The axis states of a block's end point.
void end_states(const i32 end[10], u8* sx, u8* sz) {
  u8 st[4];
  std::memcpy(st, &end[8], 4);
  *sx = st[0];
  *sz = st[1];
}

// Single-cycle cancel: compensation is switched off with a line to the
// programmed position; the programmed side stays in the saved offset state.
bool single_cycle_cancel() {
  g_cyc_saved_trc_mode = g_trc_mode;
  if (g_trc_mode == 0) return true;
  const TrcElement* newest = g_trc_window[4];
  const bool held = g_trc_state[1] != 0 || g_trc_state[2] != 0;
  // A held curve cannot be ended by the straight cancel line.
  if (held && newest != nullptr &&
      (is_arc_kind(newest->kind) || newest->kind == 124 || newest->kind == 126 || newest->kind == 144 ||
       newest->kind == 146)) {
    raise_at(ALM_CANCEL_CURVE);
    return false;
  }
  g_trc_state[g_trc_mode] = 0;
  g_offset_state = g_offset_state_saved;
  g_trc_mode = 0;
  g_trc_state[0] = 1;
  g_offset_state.comp_mode = 0;
  i32 ox = 0, oz = 0;
  nc_apply_axis_offset(0, &ox);
  nc_apply_axis_offset(1, &oz);
  g_prog_pos[4] = clamp64(static_cast<i64>(g_prog_pos[0]) + ox);
  g_prog_pos[5] = clamp64(static_cast<i64>(g_prog_pos[1]) + oz);
  AxisWords w;
  std::memcpy(&w, g_prog_pos, sizeof w);
  u8 kind = 0;
  u32 f = 0;
  u16 line = g_cur_block->line;
  if (newest != nullptr) {
    // The line ends the held element as it was cut; with nothing held (a
    // start point or a move already queued) it only takes up the offset.
    if (held && (newest->kind == 0 || newest->kind == 1)) {
      kind = newest->kind;
      f = newest->feed;
    }
    line = newest->line;
  }
  g_rec_index_in_block = 1;
  trc_push_element(line, kind, &w, f, 0, 0, 0, &g_offset_state);
  trc_process_line();
  return g_alm_current < 0;
}

// G90 (face false) and G94 (face true): four legs queued at once.
void single_cycle(u8 code) {
  const bool face = code == 94;
  nc_flush_held_block();
  if (g_alm_current >= 0) return;
  NcBlock* b = g_cur_block;
  if (g_last_single_cycle != 0 && g_last_single_cycle != code) {
    g_cyc_modal_du = g_cyc_modal_dw = g_cyc_modal_r = 0;
  }
  g_last_single_cycle = code;
  if (b->r_given) g_cyc_modal_r = b->r;
  if (!single_cycle_cancel()) return;

  i32 saved[10];
  std::memcpy(saved, g_prog_pos, sizeof saved);
  g_offset_state.comp_mode = 0;
  i32 end[10];
  nc_block_end_point(end, b);
  std::memcpy(g_prog_pos, saved, sizeof saved);
  g_trc_have_prev = 0;
  i32 sx = saved[4], sz = saved[5];
  i32 ex = end[4], ez = end[5];
  u8 st_x = 0, st_z = 0;
  end_states(end, &st_x, &st_z);

  // A word left out repeats the last cycle's distance along that axis.
  if (ex == sx && st_x == kNotGiven) {
    ex = clamp64(static_cast<i64>(sx) + g_cyc_modal_du);
    st_x = g_cyc_modal_state[0];
  } else {
    g_cyc_modal_du = clamp64(static_cast<i64>(ex) - sx);
    g_cyc_modal_state[0] = st_x;
  }
  if (ez == sz && st_z == kNotGiven) {
    ez = clamp64(static_cast<i64>(sz) + g_cyc_modal_dw);
    st_z = g_cyc_modal_state[1];
  } else {
    g_cyc_modal_dw = clamp64(static_cast<i64>(ez) - sz);
    g_cyc_modal_state[1] = st_z;
  }

  const i64 r = g_cyc_modal_r;
  if (!face) {
    const i64 half = (static_cast<i64>(sx) - ex) / 2;
    if ((ex < sx && r >= 1 && r > half) || (ex > sx && r < 0 && r < half)) {
      raise_at(ALM_G90_TAPER);
      return;
    }
  } else {
    const i64 len = static_cast<i64>(sz) - ez;
    if ((ez < sz && r >= 1 && r > len) || (ez > sz && r < 0 && r < len)) {
      raise_at(ALM_G94_TAPER);
      return;
    }
  }
  take_feed_word();

  const u16 line = b->line;
  const u16 cut = face ? 222 : 218;
  i32 x1 = face ? sx : clamp64(ex + 2 * r);
  i32 z1 = face ? clamp64(ez + r) : sz;
  if (g_cyc_saved_trc_mode != 0) {
    // The side that keeps the nose on the material for this direction.
    bool left;
    if (!face)
      left = (x1 < sx && sz < ez) || (x1 > sx && sz > ez);
    else
      left = !((z1 < sz && sx < ex) || (z1 > sz && sx > ex));
    g_trc_mode = left ? 1 : 2;
    g_trc_state[g_trc_mode] = 0;
    // The legs take the offsets a compensated G01 has: with the nose's tip
    // vector, which also loads the radius.
    const i32 plain[2] = {g_offset_state.applied[0], g_offset_state.applied[1]};
    g_offset_state.comp_mode = g_trc_mode;
    i32 unused = 0;
    nc_apply_axis_offset(0, &unused);
    nc_apply_axis_offset(1, &unused);
    const i64 dx = static_cast<i64>(g_offset_state.applied[0]) - plain[0];
    const i64 dz = static_cast<i64>(g_offset_state.applied[1]) - plain[1];
    for (i32* v : {&sx, &ex, &x1}) *v = clamp64(*v + dx);
    for (i32* v : {&sz, &ez, &z1}) *v = clamp64(*v + dz);
    // The compensated path starts where the tool stands, as after G41/G42.
    AxisWords at = point_words(sx, sz);
    trc_push_element(line, 0, &at, 0, 0, 0, 0, &g_offset_state);
  }
  const u32 states = static_cast<u32>(st_z) * 256u + st_x;
  auto rapid_leg = [&](i32 x, i32 z) {
    AxisWords w = point_words(x, z, st_x, st_z);
    trc_push_element(line, code, &w, states, g_cyc_modal_du, g_cyc_modal_dw, g_cyc_modal_r, &g_offset_state);
    trc_process_line();
    g_trc_have_prev = 0;
  };
  auto cut_leg = [&](i32 x, i32 z) {
    AxisWords w = point_words(x, z);
    trc_push_element(line, static_cast<u8>(cut), &w, g_modal_feed, 0, 0, 0, &g_offset_state);
    trc_process_line();
    g_trc_have_prev = 0;
  };
  g_rec_index_in_block = 1;
  rapid_leg(x1, z1);
  cut_leg(ex, ez);
  if (face)
    cut_leg(ex, sz);
  else
    cut_leg(sx, ez);

  if (g_trc_mode != 0) {
    // The last cutting leg goes straight to the record queue, moved by the
    // nose radius, while compensation is cancelled on the return.
    AxisWords w = face ? point_words(ex, sz) : point_words(sx, ez);
    if (face)
      w.machine.x = clamp64(sx <= ex ? static_cast<i64>(ex) - 2ll * g_trc_radius
                                     : static_cast<i64>(ex) + 2ll * g_trc_radius);
    else
      w.machine.z = clamp64(sz <= ez ? static_cast<i64>(ez) - g_trc_radius
                                     : static_cast<i64>(ez) + g_trc_radius);
    i32 words[10];
    std::memcpy(words, &w, sizeof words);
    nc_queue_push(words, line, 'G', cut, static_cast<i32>(g_modal_feed), 0, 0, 0, &g_offset_state);
    g_trc_mode = 0;
    g_offset_state_saved.comp_mode = 0;
    g_offset_state = g_offset_state_saved;
    i32 ox = 0, oz = 0;
    nc_apply_axis_offset(0, &ox);
    nc_apply_axis_offset(1, &oz);
    g_prog_pos[4] = clamp64(static_cast<i64>(g_prog_pos[0]) + ox);
    g_prog_pos[5] = clamp64(static_cast<i64>(g_prog_pos[1]) + oz);
    g_trc_state[0] = 1;
    rapid_leg(g_prog_pos[4], g_prog_pos[5]);
    g_trc_state[0] = 0;
    // Whichever side the cycle ran on, no side change is left pending.
    g_trc_state[1] = g_trc_state[2] = 0;
  } else {
    rapid_leg(sx, sz);
  }

  g_trc_mode = g_cyc_saved_trc_mode;
  g_trc_state[1] = g_trc_state[2] = 0;
  g_offset_state_saved.comp_mode = g_trc_mode;
  g_trc_have_prev = 0;
  if (g_trc_mode != 0) g_offset_restore_pending = 1;
}

bool pq_in_range(i32 v) { return v > 0 && v <= 9999999; }

}  // namespace

void cyc_g74_g75_setup(u8 code) {
  const bool groove = code == 75;
  nc_flush_held_block();
  if (g_alm_current >= 0) return;
  take_feed_word();
  NcBlock* b = g_cur_block;
  if (!b->p_given && !b->q_given && b->r_given) {
    if (b->r < 0 || b->r > 999990) {
      raise_at(ALM_BAD_PARAM_RETRACT);
      return;
    }
    par_set_word(41, b->r / 10);
    return;
  }
  g_cyc_relief = 0;
  if (b->r_given) {
    if (b->r < 0) {
      raise_at(ALM_BAD_RELIEF);
      return;
    }
    g_cyc_relief = b->r;
  }
  if (!cyc_cancel_for_start(true, 0xFFFF)) return;
  g_cyc_x = g_prog_pos[4];
  g_cyc_z = g_prog_pos[5];
  std::memcpy(g_cyc_start_pos, g_prog_pos, sizeof g_cyc_start_pos);
  i32 end[10];
  nc_block_end_point(end, b);  // g_prog_pos stays at the end point
  const i64 dx = static_cast<i64>(end[4]) - g_cyc_x;
  const i64 dz = static_cast<i64>(end[5]) - g_cyc_z;
  if (!groove && dz == 0) {
    raise_at(ALM_G74_NO_Z);
    return;
  }
  if (groove && dx == 0) {
    raise_at(ALM_G75_NO_X);
    return;
  }
  g_cyc_end_x = end[4];
  g_cyc_end_z = end[5];
  // The shift between holes is optional, the peck depth is not.
  const bool shift_given = groove ? b->q_given != 0 : b->p_given != 0;
  const i32 shift_word = groove ? b->q : b->p;
  const bool peck_given = groove ? b->p_given != 0 : b->q_given != 0;
  const i32 peck_word = groove ? b->p : b->q;
  i32 shift = 0;
  if (shift_given) {
    if (!pq_in_range(shift_word)) {
      raise_at(ALM_BAD_PQ);
      return;
    }
    shift = 10 * shift_word;
  } else if ((groove ? dz : dx) == 0) {
    g_cyc_relief = 0;  // a single hole has no side to relieve toward
  }
  if (!peck_given) {
    raise_at(groove ? ALM_G75_NO_P : ALM_G74_NO_Q);
    return;
  }
  if (!pq_in_range(peck_word)) {
    raise_at(ALM_BAD_PQ);
    return;
  }
  const i32 peck = 10 * peck_word;
  const i64 peck_len = std::llabs(groove ? dx : dz);
  const i64 shift_len = std::llabs(groove ? dz : dx);
  g_peck_count = static_cast<u32>(peck_len / peck);
  g_cyc_repeat_count = shift != 0 ? static_cast<u32>(shift_len / shift + 1) : 1;
  g_cyc_du = groove ? peck : shift;
  g_cyc_dw = groove ? shift : peck;
  if (g_cyc_end_z > g_cyc_z) g_cyc_dw = -g_cyc_dw;
  if (g_cyc_end_x > g_cyc_x) g_cyc_du = -g_cyc_du;
  g_cyc_row_count = static_cast<u16>(g_peck_count > 0xFFFF ? 0xFFFF : g_peck_count);
  g_cyc_line = b->line;
  g_cyc_pass = 0;
  g_cyc_row = 0;
  g_peck = 0;
  *(groove ? &g_cyc_g75_active : &g_cyc_g74_active) = 1;
}

void cyc_g74_g75_step(u8 code) {
  const PeckAxes a = peck_axes(code == 75);
  u32* flag = code == 75 ? &g_cyc_g75_active : &g_cyc_g74_active;
  auto hole_at = [&](u32 h) { return a.shift_start - static_cast<i64>(h) * a.shift_step; };
  if (g_cyc_pass < g_cyc_repeat_count) {
    const bool done = peck_step(a, hole_at(g_cyc_pass));
    g_cyc_row = static_cast<u16>(g_peck);
    if (!done) return;
    ++g_cyc_pass;
    // The end waits for the next call when a last hole at the end point is
    // still to come.
    if (g_cyc_pass < g_cyc_repeat_count || hole_at(g_cyc_pass - 1) != a.shift_end) return;
    end_peck_cycle(flag);
    return;
  }
  // The spacing missed the end point: one more hole there.
  const bool done = hole_at(g_cyc_pass - 1) == a.shift_end || peck_step(a, a.shift_end);
  g_cyc_row = static_cast<u16>(g_peck);
  if (done) end_peck_cycle(flag);
}

void cyc_g90_setup() { single_cycle(90); }
void cyc_g94_setup() { single_cycle(94); }

// Threading cycles G76 and G92.

namespace {

enum : u32 {
  ALM_BAD_LEAD = 12,
  ALM_NO_MOVE = 41,
  ALM_G76_TAPER = 45,
  ALM_BAD_MIN_CUT = 46,
  ALM_BAD_ALLOWANCE = 47,
  ALM_BAD_HEIGHT = 48,
  ALM_TOO_MANY_PASSES = 49,
  ALM_NO_HEIGHT = 53,
  ALM_BAD_FIRST_DEPTH = 54,
};

constexpr u32 kPerInch = 0x80000000u;

u32 g_g76_lead;
i32 g_g76_height_left;
i32 g_g76_first_depth;
i32 g_g76_depth;
i32 g_g76_prev_depth;
i32 g_g76_cut;
i32 g_g76_taper;
i32 g_g76_end_x;
i32 g_g76_end_z;
i32 g_g76_chamfer;
i32 g_g76_chamfer_signed;
i32 g_g76_angle;

// Run-out of r tenths of a lead.
i32 runout_of(i64 tenths, u32 lead) {
  return clamp64(static_cast<i64>(static_cast<f64>(tenths) * fw_thread_lead_per_rev(lead, g_unit_scale) / 10.0));
}

// F or I of a thread block as a lead word; 0 when neither is given, false
// after alarm 12.
bool lead_word(const NcBlock* b, u32* lead) {
  *lead = 0;
  if (b->f != -1) {
    if (b->f == 0 || b->f > 5000000) {
      raise_at(ALM_BAD_LEAD);
      return false;
    }
    *lead = static_cast<u32>(b->f);
  } else if (b->i_given) {
    if (b->i < 600 || b->i > 254000000) {
      raise_at(ALM_BAD_LEAD);
      return false;
    }
    *lead = static_cast<u32>(b->i) | kPerInch;
  }
  return true;
}

// A thread cycle move; g_rec_index_in_block is set once per pass by the caller.
void thread_move(u8 kind, i32 x, i32 z, u32 feed, i32 i, i32 k, i32 r, u8 sx = 0, u8 sz = 0) {
  AxisWords w = point_words(x, z, sx, sz);
  trc_push_element(g_cyc_line, kind, &w, feed, i, k, r, &g_offset_state);
  trc_process_line();
}

void g76_pass(i32 x, i32 depth) {
  const f64 flank = std::tan(g_g76_angle * 0.017453293 / 2.0) * 10.0 * depth;
  const i32 z = clamp64(static_cast<i64>(g_g76_end_z >= g_cyc_z ? g_cyc_z + flank : g_cyc_z - flank));
  g_rec_index_in_block = 1;
  thread_move(0, x, z, 0, 0, 0, 0);
  thread_move(32, clamp64(static_cast<i64>(x) - 2ll * g_g76_taper), g_g76_end_z, 0x10001, g_g76_chamfer_signed,
              g_g76_chamfer, static_cast<i32>(g_g76_lead));
  thread_move(0, g_cyc_x, g_g76_end_z, 0, 0, 0, 0);
  thread_move(0, g_cyc_x, g_cyc_z, 0, 0, 0, 0);
  ++g_cyc_pass;
}

}  // namespace

void cyc_g76_setup() {
  nc_flush_held_block();
  if (g_alm_current >= 0) return;
  NcBlock* b = g_cur_block;
  if (!b->x_given && !b->z_given && !b->u_given && !b->w_given) {
    if (b->p_given) {
      const i64 n = std::llabs(static_cast<i64>(b->p));
      i64 m = n / 10000;
      const i64 r = (n - 10000 * m) / 100;
      const i64 a = n - 10000 * m - 100 * r;
      if (m == 0) m = 1;
      if (m > 99) {
        raise_at(ALM_TOO_MANY_PASSES);
        return;
      }
      par_set_word(42, static_cast<i32>(m));
      par_set_word(4, static_cast<i32>(r));
      par_set_word(43, static_cast<i32>(a));
    }
    if (b->q_given) {
      if (b->q < 0 || b->q > 99999) {
        raise_at(ALM_BAD_MIN_CUT);
        return;
      }
      par_set_word(44, b->q);
    }
    if (b->r_given) {
      if (b->r < 0 || b->r > 999990) {
        raise_at(ALM_BAD_ALLOWANCE);
        return;
      }
      par_set_word(45, b->r / 10);
    }
    return;
  }
  g_cyc_repeat_count = static_cast<u32>(g_word_params[42]);
  const i32 tenths = g_word_params[4];
  g_g76_chamfer = tenths;
  g_g76_angle = g_word_params[43];
  if (!b->p_given) {
    raise_at(ALM_NO_HEIGHT);
    return;
  }
  g_g76_height_left = b->p;
  if (b->p <= 0 || b->p < g_word_params[45]) {
    raise_at(ALM_BAD_HEIGHT);
    return;
  }
  if (!b->q_given) {
    raise_at(ALM_BAD_FIRST_DEPTH);
    return;
  }
  g_g76_first_depth = b->q;
  if (b->q <= 0) {
    raise_at(ALM_BAD_FIRST_DEPTH);
    return;
  }
  g_g76_taper = b->r_given ? b->r : 0;
  u32 lead = 0;
  if (!lead_word(b, &lead)) return;
  if (lead != 0) {
    g_g76_lead = lead;
  } else if (g_g76_lead == 0) {
    raise_at(ALM_BAD_LEAD);
    return;
  }
  g_g76_chamfer = runout_of(tenths, g_g76_lead);
  g_g76_chamfer_signed = g_g76_chamfer;
  if (!cyc_cancel_for_start(true, 0xFFFF)) return;
  i32 saved[10];
  std::memcpy(saved, g_prog_pos, sizeof saved);
  const i32 sx = saved[4], sz = saved[5];
  i32 end[10];
  nc_block_end_point(end, b);
  std::memcpy(g_prog_pos, saved, sizeof saved);  // the cycle ends at its start
  const i32 ex = end[4], ez = end[5];
  if (ex == sx && ez == sz) {
    raise_at(ALM_NO_MOVE);
    return;
  }
  const i64 half = (static_cast<i64>(sx) - ex) / 2;
  const i64 t = g_g76_taper;
  if ((ex < sx && t >= 1 && t > half) || (ex > sx && t < 0 && t < half)) {
    raise_at(ALM_G76_TAPER);
    return;
  }
  g_g76_end_x = ex;
  g_g76_end_z = ez;
  g_cyc_x = sx;
  g_cyc_z = sz;
  if (ex > sx) g_g76_chamfer_signed = -g_g76_chamfer;
  g_cyc_line = b->line;
  g_g76_prev_depth = 0;
  g_cyc_pass = 1;
  g_cyc_g76_active = 1;
}

void cyc_g76_step() {
  const i32 d = g_word_params[45];
  const i64 full_x = static_cast<i64>(g_g76_end_x) + 2ll * g_g76_taper;
  if (g_g76_height_left > d) {
    i32 depth = clamp64(static_cast<i64>(g_g76_first_depth * std::sqrt(static_cast<f64>(g_cyc_pass))));
    i32 cut = depth - g_g76_prev_depth;
    if (cut < g_word_params[44]) {
      cut = g_word_params[44];
      depth = cut + g_g76_prev_depth;
    }
    g_g76_height_left -= cut;
    if (g_g76_height_left <= d) {
      // The last roughing cut leaves the finishing allowance.
      cut -= d - g_g76_height_left;
      depth = cut + g_g76_prev_depth;
      g_g76_height_left = d;
      g_cyc_pass = 0;
    }
    g_g76_depth = depth;
    g_g76_prev_depth = depth;
    g_g76_cut = cut;
    const i64 h = 20ll * g_g76_height_left;
    g76_pass(clamp64(g_g76_end_x >= g_cyc_x ? full_x - h : full_x + h), depth);
    return;
  }
  if (g_cyc_pass > g_cyc_repeat_count) {
    g_cyc_g76_active = 0;
    g_cyc_pass = 0;
    cyc_end_restore();
    return;
  }
  g76_pass(clamp64(full_x), g_g76_prev_depth);
}

void cyc_g92_setup() {
  nc_flush_held_block();
  if (g_alm_current >= 0) return;
  NcBlock* b = g_cur_block;
  u32 lead = 0;
  if (!lead_word(b, &lead)) return;
  if (lead != 0) {
    g_g92_lead = lead;
  } else if (g_g92_lead == 0) {
    raise_at(ALM_BAD_LEAD);
    return;
  }
  if (b->l != -1) {
    const i32 scale = static_cast<i32>(g_unit_scale);
    const i32 n = scale > 0 ? b->l / scale : 0;
    if (scale <= 0 || n < 1 || n >= 100 || b->l % scale != 0) {
      raise_at(ALM_BAD_LEAD);
      return;
    }
    g_g92_repeat = static_cast<u32>(n);
  } else if (g_g92_repeat == 0) {
    g_g92_repeat = 1;
  }
  if (b->j_given) {
    g_g92_runout = clamp64(std::llabs(static_cast<i64>(b->j)));
    g_g92_runout_given = 1;
  }
  if (b->k_given) g_g92_runout_len = clamp64(std::llabs(static_cast<i64>(b->k)));
  if (g_g92_runout == 0 && g_g92_runout_given == 0) g_g92_runout = runout_of(g_word_params[4], g_g92_lead);
  if (g_g92_runout_len == 0) g_g92_runout_len = g_g92_runout;
  if (b->r_given) g_g92_taper = b->r;
  if (!cyc_cancel_for_start(true, 0xFFFF)) return;
  i32 saved[10];
  std::memcpy(saved, g_prog_pos, sizeof saved);
  const i32 sx = saved[4], sz = saved[5];
  i32 end[10];
  nc_block_end_point(end, b);
  i32 ex = end[4], ez = end[5];
  u8 st_x = 0, st_z = 0;
  end_states(end, &st_x, &st_z);
  if (ex != sx || st_x != kNotGiven) {
    g_g92_du = clamp64(static_cast<i64>(ex) - sx);
    g_g92_state[0] = st_x;
  } else {
    ex = clamp64(static_cast<i64>(sx) + g_g92_du);
    st_x = g_g92_state[0];
  }
  if (ez != sz || st_z != kNotGiven) {
    g_g92_dw = clamp64(static_cast<i64>(ez) - sz);
    g_g92_state[1] = st_z;
  } else {
    ez = clamp64(static_cast<i64>(sz) + g_g92_dw);
    st_z = g_g92_state[1];
  }
  const i64 half = (static_cast<i64>(sx) - ex) / 2;
  const i64 t = g_g92_taper;
  if ((ex < sx && t >= 1 && t > half) || (ex > sx && t < 0 && t < half)) {
    std::memcpy(g_prog_pos, saved, sizeof saved);
    raise_at(ALM_G90_TAPER);
    return;
  }
  end[0] = end[4] = ex;
  end[1] = end[5] = ez;
  u8 st[4];
  std::memcpy(st, &end[8], 4);
  st[0] = st_x;
  st[1] = st_z;
  std::memcpy(&end[8], st, 4);
  std::memcpy(g_cyc_start_pos, end, sizeof g_cyc_start_pos);
  std::memcpy(g_prog_pos, saved, sizeof saved);
  g_cyc_line = b->line;
  g_cyc_pass = 0;
  g_cyc_g92_active = 1;
}

void cyc_g92_step() {
  const u32 passes = g_g92_repeat;
  if (g_cyc_pass >= passes) {
    g_cyc_g92_active = 0;
    g_cyc_pass = 0;
    cyc_end_restore();
    return;
  }
  const i32 sx = g_prog_pos[4], sz = g_prog_pos[5];
  const i32 ex = g_cyc_start_pos[4], ez = g_cyc_start_pos[5];
  u8 st_x = 0, st_z = 0;
  end_states(g_cyc_start_pos, &st_x, &st_z);
  const u32 states = static_cast<u32>(g_g92_state[1]) * 256u + g_g92_state[0];
  const i32 x1 = clamp64(static_cast<i64>(ex) + 2ll * g_g92_taper);
  auto rapid_leg = [&](i32 x, i32 z) {
    thread_move(92, x, z, states, g_g92_du, g_g92_dw, g_g92_taper, st_x, st_z);
  };
  g_rec_index_in_block = 1;
  rapid_leg(x1, sz);
  thread_move(220, ex, ez, passes * 65536u + g_cyc_pass + 1, x1 <= sx ? g_g92_runout : -g_g92_runout,
              g_g92_runout_len, static_cast<i32>(g_g92_lead));
  rapid_leg(sx, ez);
  rapid_leg(sx, sz);
  ++g_cyc_pass;
}
