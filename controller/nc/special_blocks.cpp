// Block handlers of the special G codes.
#include "controller/nc/special_blocks.h"

#include <cstring>

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_cases.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/motion_blocks.h"
#include "controller/nc/offsets.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/param.h"

void nc_g40() {
  g_trc_state[0] = 1;  // compensation ends at the next element
  g_offset_state_saved.comp_mode = 0;
  g_offset_state = g_offset_state_saved;
  g_offset_eval_pending = 1;
}

namespace {

// The offsets of the saved state for side (1 G41, 2 G42), loading the nose
// radius; offset number 0 gives no offset and keeps the radius.
void select_side_offsets(u8 side) {
  OffsetState& saved = g_offset_state_saved;
  saved.comp_mode = side;
  if (saved.tool == 0) {
    saved.tool = g_tool_post_pos;
    saved.offset_no = g_tool_offset_no;
  }
  i32 x = 0;
  i32 z = 0;
  if (saved.offset_no != 0) nc_tool_offset_select(saved.offset_no, side, &x, &z);
  saved.applied[0] = x;
  saved.applied[1] = z;
  g_offset_state = saved;
}

void prog_pos_with_offsets() {
  g_prog_pos[4] = g_prog_pos[0] + g_offset_state.applied[0];
  g_prog_pos[5] = g_prog_pos[1] + g_offset_state.applied[1];
}

void compensation_on(u8 side) {
  const u8 other = side == 1 ? 2 : 1;
  if (g_trc_mode == 0) {
    if (g_offset_eval_pending != 0 && g_trc_state[0] == 1) g_trc_state[0] = 0;
    g_trc_mode = side;
    g_trc_state[side] = 0;
    select_side_offsets(side);
    g_offset_eval_pending = 1;
    prog_pos_with_offsets();
    // The compensated path starts where the tool stands.
    AxisWords pos;
    i32 words[10];
    std::memcpy(words, g_prog_pos, sizeof words);
    for (int n = 0; n < 4; ++n) words[n] = g_prog_pos[4 + n];
    std::memcpy(&pos, words, sizeof pos);
    trc_push_element(g_cur_block->line, g_modal_motion_g, &pos, 0, 0, 0, 0, &g_offset_state);
    return;
  }
  if (g_trc_mode == other) {
    if (g_trc_state[side] != 0) {
      // Back to this side before any element: the switch is undone, so no
      // side change is left pending from the other side.
      g_trc_state[side] = g_trc_state[other];
      g_trc_state[other] = 0;
    } else {
      g_trc_state[side] = g_trc_state[other];
    }
    g_trc_mode = side;
  }
  select_side_offsets(side);
  if (g_offset_eval_pending == 0) {
    g_offset_state.tool = 0;
    g_offset_state.offset_no = 0;
  }
  g_offset_eval_pending = 1;
  prog_pos_with_offsets();
}

}  // namespace

void nc_g41() { compensation_on(1); }
void nc_g42() { compensation_on(2); }

void nc_g28_g30_return() {
  NcBlock* b = g_cur_block;
  if (nc_block_check(b) == 0) return;
  nc_flush_held_block();
  const i32 before[2] = {g_prog_pos[4], g_prog_pos[5]};
  const u8 code = b->g_oneshot == 30 ? 30 : 28;
  u8 index = 0;  // the point's byte distance from F94
  if (code == 30) {
    const i32 p = b->p_given ? b->p : 2;
    if (p < 2 || p > 4) {
      alm_raise_prog(NC_ALM_G30_POINT, static_cast<u32>(b->line) + 1, 1, 0, ALM_CLEAR_RESET);
      return;
    }
    index = static_cast<u8>(2 * (p - 1));
  }
  // Under compensation the move to the intermediate point is its cancel;
  // compensation starts again after the return unless a G40 (or an offset
  // of 0) ended it before. Only where it starts again does the return keep
  // the offset number, for the next move to take up; otherwise the number
  // goes with the offset the reference point clears.
  const u8 side = static_cast<u8>(g_trc_mode);
  const u8 again = g_trc_state[0] == 1 ? 0 : side;
  if (side != 0) nc_g40();
  auto restore = [again] {
    if (again == 1) nc_g41();
    if (again == 2) nc_g42();
  };
  i32 words[10];
  nc_block_end_point(words, b);
  const bool x = b->x_given || b->u_given;
  const bool z = b->z_given || b->w_given;
  const bool y = b->y_given || b->v_given;
  const bool auto_coords = g_bit_param_bits[11][7] != 0;
  // With compensation on, the last programmed element is still held: an
  // element to the intermediate point is always pushed, of zero length when
  // the point is reached, so that it and the cancel leave before the return.
  auto push_cancel = [b](const i32 to[10]) {
    AxisWords w;
    std::memcpy(&w, to, sizeof w);
    trc_push_element(b->line, 0, &w, 0, 0, 0, 0, &g_offset_state);
    trc_process_line();
    g_rec_index_in_block = 1;
  };
  if (!x && !z) {
    if (side != 0) push_cancel(g_prog_pos);
    restore();
    if (y) {
      nc_queue_push(words, b->line, 'G', 0, 0, 0, 0, 0, &g_offset_state);
      g_rec_index_in_block = 1;
      nc_queue_push(nullptr, b->line, 'G', code, 4, index, 0, again, nullptr);
      g_decode_hold_ref = 1;
      if (auto_coords) g_prog_pos[2] = g_prog_pos[6] = g_word_params[124] * 10;
    }
    return;
  }
  const u32 bits = (y ? 4u : 0u) + (!x ? 2u : (!z ? 1u : 3u));
  const bool reached = ((bits & 1u) == 0 || words[4] == before[0]) && ((bits & 2u) == 0 || words[5] == before[1]);
  if (!reached || side != 0) push_cancel(words);
  nc_queue_push(nullptr, b->line, 'G', code, static_cast<i32>(bits), index, 0, again, nullptr);
  // No further block is prepared until the executor has finished the return.
  g_decode_hold_ref = 1;
  if (auto_coords) {
    static constexpr u8 kAbsWord[3] = {34, 35, 124};
    for (u8 a = 0; a < 3; ++a) {
      if ((bits & (1u << a)) != 0) g_prog_pos[a] = g_prog_pos[4 + a] = g_word_params[kAbsWord[a]] * 10;
    }
  }
  restore();
}

namespace {

// The element compensation holds for its corner is an arc or a conic.
bool held_curve() {
  const TrcElement* last = g_trc_window[TRC_RING_SIZE - 1];
  const bool held = g_trc_state[1] != 0 || g_trc_state[2] != 0;
  return last != nullptr && held && trc_kind_class(last->kind) != TRC_CLASS_LINE;
}

// Ends compensation after a held curve: the curve runs to its compensated
// end, and a cut at its feed goes on to the end point without the nose
// radius, where a held line's cut ends at a G50.
void cancel_after_held_curve() {
  const TrcElement* curve = g_trc_window[TRC_RING_SIZE - 1];
  nc_cancel_compensation_on(curve->line, 1, curve->feed);
}

}  // namespace

void nc_g50_set_coord() {
  NcBlock* b = g_cur_block;
  nc_flush_held_block();
  // A cancel still pending ends compensation here, at the old coordinates;
  // G50 does not start it again.
  if (g_trc_mode != 0 && g_trc_state[0] == 1) {
    nc_cancel_compensation_here();
    if (g_alm_current >= 0) return;
  }
  // A held arc or conic cannot be queued to an end off its curve: it ends
  // with a cancel here, and compensation starts again after the setting.
  u8 resume = 0;
  if (g_trc_mode != 0 && held_curve()) {
    resume = g_trc_mode;
    cancel_after_held_curve();
    if (g_alm_current >= 0) return;
    g_rec_index_in_block = 1;
  }
  i32 limit = -1;
  if (b->f != -1) {
    const u32 f = static_cast<u32>(b->f);
    g_modal_feed = f > g_max_cut_feed_per_min ? g_max_cut_feed_per_min : f;
  }

  struct AxisWord {
    u32 abs_given;
    i32 abs;
    u32 inc_given;
    i32 inc;
  };
  const AxisWord axes[3] = {
      {b->x_given, b->x, b->u_given, b->u},
      {b->z_given, b->z, b->w_given, b->w},
      {b->y_given, b->y, b->v_given, b->v},
  };
  i32 words[10];
  nc_init_axis_words(words);
  u8 states[4] = {NC_AXIS_NOT_GIVEN, NC_AXIS_NOT_GIVEN, NC_AXIS_NOT_GIVEN, 0};
  for (u8 a = 0; a < 3; ++a) {
    i32 v = g_prog_pos[a];
    if (axes[a].abs_given) {
      v = axes[a].abs;
      states[a] = NC_AXIS_ABSOLUTE;
    } else if (axes[a].inc_given) {
      v = g_prog_pos[a] + axes[a].inc;
      states[a] = NC_AXIS_INCREMENTAL;
    }
    words[a] = v;
  }
  std::memcpy(&words[8], states, 4);

  // With the analogue spindle an S here is the speed limit, not a speed.
  if (b->s != 0xFFFF && g_bit_param_bits[0][4] != 0) {
    limit = b->s;
    b->s = 0xFFFF;
  }

  words[4] = words[0] + g_offset_state.applied[0];
  words[5] = words[1] + g_offset_state.applied[1];
  words[6] = words[2];
  for (u8 a = 0; a < 3; ++a) {
    g_prog_pos[a] = words[a];
    g_prog_pos[4 + a] = words[4 + a];
  }

  if (g_trc_mode != 0) {
    // Compensation restarts from the new position: the element held for its
    // corner ends with the offsets as they are without the nose radius.
    const u8 side = g_trc_mode;
    const i32 kept_x = g_offset_state.applied[0];
    const i32 kept_z = g_offset_state.applied[1];
    g_offset_state = g_offset_state_saved;
    g_offset_state.comp_mode = 0;
    i32 dummy = 0;
    nc_apply_axis_offset(0, &dummy);
    nc_apply_axis_offset(1, &dummy);
    // Only an element held for its corner is queued: right after G41/G42,
    // a return or a cycle the newest element is a start point or already
    // queued, and as a move it would be a phantom (at feed 0: one that never
    // ends).
    TrcElement* last = g_trc_window[TRC_RING_SIZE - 1];
    const bool held = g_trc_state[1] != 0 || g_trc_state[2] != 0;
    if (last != nullptr && held) {
      const i32 dx = g_offset_state.applied[0] - kept_x;
      const i32 dz = g_offset_state.applied[1] - kept_z;
      last->end.x += dx;
      last->end.z += dz;
      last->end_copy.x += dx;
      last->end_copy.z += dz;
      i32 rec_words[10];
      nc_init_axis_words(rec_words);
      rec_words[0] = rec_words[4] = last->end.x;
      rec_words[1] = rec_words[5] = last->end.z;
      rec_words[2] = rec_words[6] = last->end.y;
      rec_words[3] = rec_words[7] = last->end.spare;
      const u8 st[4] = {0, 0, NC_AXIS_NOT_GIVEN, 0};
      std::memcpy(&rec_words[8], st, 4);
      g_rec_index_in_block = 1;
      nc_queue_push(rec_words, last->line, 'G', last->kind, static_cast<i32>(last->feed), 0, 0, 0,
                    &g_offset_state);
    }
    g_trc_mode = side;
    g_trc_state[1] = g_trc_state[2] = 0;  // a switch pending before stays undone
    g_trc_state[0] = 0;
    // The last corner lies in the old coordinates: the first corner after
    // the restart is a start-up's, not checked against it.
    g_trc_have_prev = 0;
    i32 start[10];
    std::memcpy(start, words, sizeof start);
    start[0] = start[4] = words[0] + kept_x;
    start[1] = start[5] = words[1] + kept_z;
    AxisWords w;
    std::memcpy(&w, start, sizeof w);
    trc_push_element(b->line, 1, &w, g_modal_feed, 0, 0, 0, &g_offset_state);
    g_offset_state.applied[0] = kept_x;
    g_offset_state.applied[1] = kept_z;
    g_offset_state.comp_mode = side;
    g_rec_index_in_block = 1;
    g_offset_eval_pending = 1;
  }

  nc_queue_push(words, b->line, 'G', 50, limit, 0, 0, 0, nullptr);
  if (resume == 1) nc_g41();
  if (resume == 2) nc_g42();
}

// ---------------------------------------------------------------- skip and measuring

namespace {

constexpr u32 kAlarmNoMeasureAxis = 83;   // G36 without X, G37 without Z
constexpr u32 kAlarmMeasureWindow = 86;   // overtravel not smaller than the approach
constexpr u32 kAlarmUnderTrc = 135;       // skip or measuring under radius compensation
constexpr u32 kAlarmCorner = 289;         // skip or measuring with L or D

void raise_block(u32 number) {
  alm_raise_prog(number, static_cast<u32>(g_cur_block->line) + 1, 1, 0, ALM_CLEAR_RESET);
}

// Block check, held block and the offset restore shared by G31 and G36/G37.
bool skip_block_start(NcBlock* b) {
  if (nc_block_check(b) == 0) return false;
  nc_flush_held_block();
  if (g_offset_restore_pending != 0) {
    g_offset_state = g_offset_state_saved;
    g_offset_restore_pending = 0;
  }
  if (g_trc_mode != 0) {
    raise_block(kAlarmUnderTrc);
    return false;
  }
  return true;
}

void take_modal_feed(NcBlock* b) {
  if (b->f != -1) {
    const u32 f = static_cast<u32>(b->f);
    g_modal_feed = f > g_max_cut_feed_per_min ? g_max_cut_feed_per_min : f;
  } else {
    b->f = static_cast<i32>(g_modal_feed);
  }
}

void push_skip_element(const NcBlock* b, u8 code, const i32 words[10], i32 phase) {
  AxisWords w;
  std::memcpy(&w, words, sizeof w);
  trc_push_element(b->line, code, &w, g_modal_feed, phase, 0, 0, &g_offset_state);
  trc_process_line();
}

}  // namespace

void nc_g31_skip() {
  NcBlock* b = g_cur_block;
  if (!skip_block_start(b)) return;
  take_modal_feed(b);
  const bool y = b->y_given || b->v_given;
  if (y && (b->x_given || b->z_given || b->u_given || b->w_given)) {
    raise_block(NC_ALM_Y_WITH_XZ);
    return;
  }
  const bool corner = b->l != -1 || b->d != -1;
  if (y && corner) {
    raise_block(NC_ALM_Y_WITH_CORNER);
    return;
  }
  i32 words[10];
  nc_block_end_point(words, b);
  if (corner) {
    raise_block(kAlarmCorner);
    return;
  }
  push_skip_element(b, 31, words, 0);
  // Decoding waits for the stop position: the next block starts from it.
  g_skip_pending = 1;
}

void nc_g36_g37_measure() {
  NcBlock* b = g_cur_block;
  if (!skip_block_start(b)) return;
  const bool g37 = b->g_oneshot == 37;
  if (g37 ? !b->z_given : !b->x_given) {
    raise_block(kAlarmNoMeasureAxis);
    return;
  }
  if (b->l != -1 || b->d != -1) {
    raise_block(kAlarmCorner);
    return;
  }
  if (g37 ? g_word_params[130] >= g_word_params[128] : g_word_params[129] >= g_word_params[127]) {
    raise_block(kAlarmMeasureWindow);
    return;
  }
  take_modal_feed(b);
  i32 words[10];
  nc_block_end_point(words, b);
  const u8 code = g37 ? 37 : 36;
  push_skip_element(b, code, words, 0);
  push_skip_element(b, code, words, 1);
  g_measure_pending = 1;
}
