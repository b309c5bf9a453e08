// Block handlers of the special G codes.
#include "controller/nc/special_blocks.h"

#include <cstring>

#include "controller/compensation/trc.h"
#include "controller/nc/decoder.h"
#include "controller/nc/executors.h"
#include "controller/nc/offsets.h"
#include "controller/nc/supervisor.h"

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
