// Block end points and tool offsets.
#include "controller/nc/offsets.h"

#include <cstring>

#include "controller/compensation/trc.h"
#include "controller/motion/motion.h"
#include "controller/nc/decoder.h"
#include "controller/nc/executors.h"
#include "controller/nc/run_task.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/param.h"

OffsetState g_offset_state_saved;
u32 g_offset_eval_pending;
u32 g_offset_restore_pending;
i32 g_work_shift_prev[3];

namespace {

// Offset numbers index rows 1-32; 0 and anything past the table is no offset.
bool offset_row(u8 number) { return number >= 1 && number < PAR_TOOL_ROWS; }

// The axis word state bytes of a position block (X, Z, Y, spare) live in
// word 8 in memory order.
void set_state_byte(i32 words[10], u8 axis, u8 state) {
  u8 bytes[4];
  std::memcpy(bytes, &words[8], 4);
  bytes[axis] = state;
  std::memcpy(&words[8], bytes, 4);
}

}  // namespace

void nc_init_axis_words(i32 words[10]) {
  for (int n = 0; n < 8; ++n) words[n] = 0;
  const u8 states[4] = {NC_AXIS_NOT_GIVEN, NC_AXIS_NOT_GIVEN, NC_AXIS_NOT_GIVEN,
                        NC_AXIS_NOT_GIVEN};
  std::memcpy(&words[8], states, 4);
  words[9] = 0;
}

void nc_block_end_point(i32 out[10], const NcBlock* block) {
  struct AxisWord {
    u32 abs_given;
    i32 abs;
    u32 inc_given;
    i32 inc;
  };
  const AxisWord axes[3] = {
      {block->x_given, block->x, block->u_given, block->u},
      {block->z_given, block->z, block->w_given, block->w},
      {block->y_given, block->y, block->v_given, block->v},
  };
  for (u8 a = 0; a < 3; ++a) {
    i32 d = 0;
    u8 state = NC_AXIS_NOT_GIVEN;
    if (axes[a].abs_given) {
      d = axes[a].abs - g_prog_pos[a];
      state = NC_AXIS_ABSOLUTE;
    } else if (axes[a].inc_given) {
      d = axes[a].inc;
      state = NC_AXIS_INCREMENTAL;
    }
    if (state != NC_AXIS_NOT_GIVEN) {
      i32 v = d;
      nc_apply_axis_offset(a, &v);
      g_prog_pos[4 + a] = g_prog_pos[a] + v;
      g_prog_pos[a] += d;
    }
    set_state_byte(g_prog_pos, a, state);
  }
  g_prog_pos[9] = 0;
  // Compensation keeps only the pushed target, so both point sets carry the
  // end point with the offset.
  std::memcpy(out, g_prog_pos, 10 * sizeof(i32));
  for (int n = 0; n < 4; ++n) out[n] = g_prog_pos[4 + n];
  g_offset_eval_pending = 0;
}

void nc_apply_axis_offset(u8 axis, i32* value) {
  if (axis > 2) return;
  OffsetState& st = g_offset_state;
  if (st.tool != 0) {
    u8 number = st.offset_no;
    if (number == 0) {
      st.applied[axis] = 0;
    } else if (axis == 2) {
      nc_tool_offset_y(number, &st.applied[2]);
    } else {
      i32 x = 0;
      i32 z = 0;
      nc_tool_offset_select(number, st.comp_mode, &x, &z);
      st.applied[axis] = axis == 0 ? x : z;
    }
  }
  *value += st.applied[axis];
}

void nc_tool_offset_select(u8 number, u32 radius, i32* x, i32* z) {
  nc_tool_offset_vector(number, radius, x, z);
  if (radius != 0) {
    trc_set_radius(offset_row(number) ? g_tool_offset[number].r + g_tool_wear[number].r : 0);
  }
}

void nc_tool_offset_y(u8 number, i32* y) {
  *y = offset_row(number) ? g_tool_offset[number].y + g_tool_wear[number].y : 0;
}

void nc_apply_offset_change() {
  const i32 shift[3] = {g_tool_offset[0].x, g_tool_offset[0].z, g_tool_offset[0].y};
  i32 d[3];
  for (int a = 0; a < 3; ++a) {
    d[a] = shift[a] - g_work_shift_prev[a];
    g_work_shift_prev[a] = shift[a];
  }
  // The shift renames every point by d and moves nothing: the executor's end
  // points shift with the position, so a move under way (or held) still ends
  // where it was going and the next block starts from there.
  OsCritical cs;
  for (int a = 0; a < 3; ++a) {
    g_pos_absolute[a] += d[a];
    g_exec_prog_pos[a] += d[a];
    g_exec_path_pos[a] += d[a];
    // The offset belongs to the re-base; added on its own it would pile up
    // at every change.
    if (g_bit_param_bits[4][1]) {
      g_pos_relative[a] = g_pos_absolute[a];
      if (!g_bit_param_bits[3][1]) g_pos_relative[a] += g_tool_offset_applied[a];
    }
    if (g_g50_set[a]) g_g50_coord[a] += d[a];
  }
}

void nc_manual_shift_correct(u8 axis, i32* distance, u8 state) {
  if (axis > 2) return;
  if (!g_auto_running) {
    g_axis_moved_manually[axis] = 0;
    return;
  }
  if (g_mot_axis_busy[axis] || g_mot_axis_stopping[axis] || !g_axis_moved_manually[axis] ||
      state != NC_AXIS_ABSOLUTE) {
    return;
  }
  i32 m = g_pos_absolute[axis] + g_tool_offset_applied[axis] - g_exec_prog_pos[axis];
  *distance -= m;
  g_exec_prog_pos[axis] += m;
  g_exec_path_pos[axis] += m;
  g_axis_moved_manually[axis] = 0;
}

