// Block executor and G-code dispatcher.
#include "controller/nc/block_exec.h"

#include <cstdio>
#include <cstring>

#include "controller/compensation/trc.h"
#include "controller/display/mmi_helpers.h"
#include "controller/motion/motion.h"
#include "controller/nc/cycles.h"
#include "controller/nc/decoder.h"
#include "controller/nc/executors.h"
#include "controller/nc/macro.h"
#include "controller/nc/motion_blocks.h"
#include "controller/nc/offsets.h"
#include "controller/nc/run_task.h"
#include "controller/nc/special_blocks.h"
#include "controller/nc/supervisor.h"
#include "controller/nc/tool_life.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/param.h"



i32 g_cyc_modal_du;
i32 g_cyc_modal_dw;
i32 g_cyc_modal_r;
u8 g_cyc_modal_state[2] = {2, 2};
i32 g_g92_runout;
i32 g_g92_runout_len;
u32 g_g92_lead;
i32 g_g92_du;
i32 g_g92_dw;
i32 g_g92_taper;
u32 g_g92_repeat;
u32 g_g92_runout_given;
u8 g_g92_state[2] = {2, 2};
u32 g_thread_lead;
i32 g_thread_runout;
u32 g_thread_runout_len;

namespace {

constexpr u16 NC_NONE16 = 0xFFFF;
constexpr u8 NC_NO_GROUP = 255;
constexpr u32 NC_FEED_PER_REV_LIMIT = 5000000;  // largest G99 feed, internal units per revolution
constexpr u32 NC_FEED_UNIT_RATIO = 10000;       // G98 <-> G99 conversion of the modal feed

enum : u32 {
  ALM_NO_CSS = 8,
  ALM_NO_MOTION_CODE = 9,
  ALM_S_TO_PLC = 13,
  ALM_ONESHOT_WITH_MOTION = 14,
  ALM_T_UNDER_TRC = 20,
  ALM_END_IN_REGISTRATION = 24,
  ALM_PROFILE_NOT_AUTO = 65,
  ALM_CALL_DEPTH = 96,
  ALM_END_WITH_HELD = 289,
};

void raise(u32 number, u32 info) {
  alm_raise_prog(number, info, 1, 0, ALM_CLEAR_RESET);
}

void raise(u32 number) { raise(number, static_cast<u32>(g_cur_block->line) + 1); }

bool bit(u32 byte, u32 b) { return g_bit_param_bits[byte][b] != 0; }

u32 min_u32(u64 v, u32 limit) { return v > limit ? limit : static_cast<u32>(v); }

// A record of the block without position words, with the current offset
// state.
void queue_plain(u8 letter, u16 code, i32 arg) {
  nc_queue_push(nullptr, g_cur_block->line, letter, code, arg, 0, 0, 0, &g_offset_state);
}

// The T record with the block's axis flags: which of X/U, Z/W, Y/V it has.
void queue_t_with_axis_flags() {
  const NcBlock* b = g_cur_block;
  nc_queue_push(nullptr, b->line, 'T', b->t, 1, (b->x_given || b->u_given) ? 1 : 0,
                (b->z_given || b->w_given) ? 1 : 0, (b->y_given || b->v_given) ? 1 : 0,
                &g_offset_state);
}

// A record held in the one hold slot.
void hold_record(u8 letter, u16 code) {
  ExecRecord& r = g_mst_pending;
  r.line = g_cur_block->line;
  r.letter = letter;
  r.code = code;
  r.ofs = g_offset_state;
}

// The state records are stamped with while no offset change is pending: no
// tool selection, so the applied offsets are used as they stand.
void clear_tool_selection() {
  if (g_offset_eval_pending != 0) return;
  g_offset_state.tool = 0;
  g_offset_state.offset_no = 0;
  g_offset_state.comp_mode = g_trc_mode;
}

// The plain T record; the motion records that follow must not carry the
// tool change again.
void queue_t_plain_and_restart() {
  queue_plain('T', g_cur_block->t, 0);
  g_rec_index_in_block = 1;
  clear_tool_selection();
}

bool any_axis_word(const NcBlock* b) {
  return b->x_given || b->z_given || b->y_given || b->u_given || b->w_given || b->v_given ||
         b->i_given || b->k_given || b->r_given;
}

bool in_cycle() {
  return g_cyc_g70_active || g_cyc_g71_active || g_cyc_g72_active || g_cyc_g73_active ||
         g_cyc_g74_active || g_cyc_g75_active || g_cyc_g76_active || g_cyc_g92_active;
}

void clear_single_cycle_state() {
  g_cyc_modal_du = 0;
  g_cyc_modal_dw = 0;
  g_cyc_modal_r = 0;
  g_cyc_modal_state[0] = g_cyc_modal_state[1] = 2;
}

void clear_thread_state() {
  g_thread_lead = 0;
  g_thread_runout = 0;
  g_thread_runout_len = 0;
}

void clear_g92_state() {
  g_g92_runout = 0;
  g_g92_runout_len = 0;
  g_g92_lead = 0;
  g_g92_du = 0;
  g_g92_dw = 0;
  g_g92_taper = 0;
  g_g92_repeat = 0;
  g_g92_runout_given = 0;
  g_g92_state[0] = g_g92_state[1] = 2;
}

// Step 7: the T word's tool, offset and tool-life word into g_offset_state.
// False when the tool-life selection refused it (its alarm is raised).
bool apply_t_word(const NcBlock* b) {
  OffsetState& st = g_offset_state;
  st.tool = static_cast<u8>(b->t / 100);
  st.offset_no = static_cast<u8>(b->t % 100);
  if (st.offset_no == 99 || st.offset_no == 88) {
    OffsetState scratch = st;
    if (tlf_select_tool(&scratch) == 0) return false;
    st.tool = scratch.tool;
    st.offset_no = scratch.offset_no;
    st.tlf_word = scratch.tlf_word;
  } else {
    st.tlf_word = 0;
  }
  i32 x = 0;
  i32 z = 0;
  i32 y = 0;
  if (st.offset_no > 0) {
    nc_tool_offset_select(st.offset_no, st.comp_mode, &x, &z);
    nc_tool_offset_y(st.offset_no, &y);
  } else if (g_trc_mode != 0) {
    g_trc_state[0] = 1;  // offset 0 under compensation cancels it
  }
  st.applied[0] = x;
  st.applied[1] = z;
  st.applied[2] = y;
  for (int a = 0; a < 3; ++a) g_prog_pos[4 + a] = g_prog_pos[a] + st.applied[a];
  g_offset_state_saved = st;
  return true;
}

}  // namespace

// M30 under compensation: the cancel corner goes before the end, on a
// zero-length line to the current end point with the offset.
void nc_cancel_compensation_here() { nc_cancel_compensation_on(g_prev_blocks[3]->line, 0, g_modal_feed); }

void nc_cancel_compensation_on(u16 line, u8 kind, u32 feed) {
  nc_g40();
  g_offset_eval_pending = 0;
  for (u8 axis = 0; axis < 2; ++axis) {
    i32 v = 0;
    nc_apply_axis_offset(axis, &v);
    g_prog_pos[4 + axis] = g_prog_pos[axis] + v;
  }
  i32 words[10];
  std::memcpy(words, g_prog_pos, sizeof words);
  for (int n = 0; n < 4; ++n) words[n] = g_prog_pos[4 + n];
  AxisWords pos;
  std::memcpy(&pos, words, sizeof pos);
  trc_push_element(line, kind, &pos, feed, 0, 0, 0, &g_offset_state);
  trc_process_line();
}

namespace {

// An M code of 100 and above calls the program of that number one level
// deeper, without the checks of M98.
void call_m_program(u16 m) {
  if (g_call_level >= NC_CALL_LEVELS - 1) {
    raise(ALM_CALL_DEPTH);
    return;
  }
  ++g_call_level;
  g_sub_repeat[g_call_level] = 1;
  mmi_format(g_sub_stack[g_call_level], sizeof g_sub_stack[g_call_level], "O%04u",
                static_cast<unsigned>(m));
  g_sub_return_line[g_call_level] = g_cur_line;
  g_sub_call_pending = 1;
}

// ---------------------------------------------------------------- dispatch table

void g_motion_line(u8) { nc_g00_g01(); }
void g_motion_arc(u8) { nc_g02_g03(); }
void g_dwell(u8) { nc_g04_dwell(); }
void g_arc_3p(u8) { nc_g05_arc(); }
void g_data_set(u8) { nc_g10(); }
void g_data_set_end(u8) { nc_g11(); }

// G20/G21 only through the guarded parameter write: without the memory
// protect key the unit stays and nothing is raised.
void g_inch(u8) {
  if (!bit(0, 0)) par_set_bit(0, 0, 1);
}
void g_metric(u8) {
  if (bit(0, 0)) par_set_bit(0, 0, 0);
}

void g_ref_return(u8) { nc_g28_g30_return(); }
void g_skip(u8) { nc_g31_skip(); }
void g_thread(u8) { nc_g32_thread(); }
void g_tap(u8) { nc_g33_tap(); }
void g_var_thread(u8) { nc_g34_var_thread(); }
void g_measure(u8) { nc_g36_g37_measure(); }

void g_comp(u8 code) {
  if (!bit(1, 1)) return;  // compensation not available: G40-G42 are ignored
  if (code == 40)
    nc_g40();
  else if (code == 41)
    nc_g41();
  else
    nc_g42();
}

void g_set_coord(u8) { nc_g50_set_coord(); }
void g_macro(u8) { mac_g65_call(); }

void g_modal_call_end(u8) {
  queue_plain('G', 67, 0);
  g_mac_stmt_pending = 1;
}

// Profile cycles run only in memory operation.
void g_profile(u8 code) {
  if (!g_auto_running) {
    raise(ALM_PROFILE_NOT_AUTO);
    return;
  }
  if (code == 70)
    cyc_g70_setup();
  else if (code == 73)
    cyc_g73_setup();
  else
    cyc_g71_g72_setup(code);
}

void g_groove(u8 code) { cyc_g74_g75_setup(code); }
void g_thread_cycle(u8) { cyc_g76_setup(); }
void g_turn_cycle(u8) { cyc_g90_setup(); }
void g_thread_single(u8) { cyc_g92_setup(); }
void g_face_cycle(u8) { cyc_g94_setup(); }

void g_css_start(u8) {
  if (!bit(0, 4)) {
    raise(ALM_NO_CSS);
    return;
  }
  const u16 s = g_cur_block->s;
  g_css_on = 1;
  g_css_speed = s != NC_NONE16 ? s : g_spindle_cmd_rpm;
  queue_plain('G', 96, s);
}

void g_css_end(u8) {
  g_css_on = 0;
  queue_plain('G', 97, g_cur_block->s);
}

// Outside automatic operation the executor's feed mode changes at once; the
// F the status block shows changes with it, so that it never shows a feed of
// one mode in the other.
void exec_feed_mode_now(u8 per_minute) {
  if (g_auto_running) return;
  g_feed_per_minute = per_minute;
  g_exec_feed = g_modal_feed;
}

void g_feed_per_minute_mode(u8) {
  NcBlock* b = g_cur_block;
  if (b->f != -1) {
    g_modal_feed = min_u32(static_cast<u32>(b->f), g_max_cut_feed_per_min);
    b->f = -1;
  } else if (g_feed_per_min == 0) {
    // In 64 bits: a feed per revolution above 429,496 units would wrap in 32.
    g_modal_feed = min_u32(static_cast<u64>(g_modal_feed) * NC_FEED_UNIT_RATIO, g_max_cut_feed_per_min);
  }
  g_feed_per_min = 1;
  exec_feed_mode_now(1);
}

void g_feed_per_rev_mode(u8) {
  NcBlock* b = g_cur_block;
  if (b->f != -1) {
    g_modal_feed = min_u32(static_cast<u32>(b->f), NC_FEED_PER_REV_LIMIT);
    b->f = -1;
  } else if (g_feed_per_min == 1) {
    g_modal_feed /= NC_FEED_UNIT_RATIO;
  }
  g_feed_per_min = 0;
  exec_feed_mode_now(0);
}

void g_ellipse(u8) { nc_g_ellipse(); }
void g_parabola(u8) { nc_g_parabola(); }

using GcodeHandler = void (*)(u8 code);

constexpr u32 NC_GCODE_TABLE = 147;

struct GcodeTable {
  GcodeHandler fn[NC_GCODE_TABLE];
};

constexpr GcodeTable make_gcode_table() {
  struct Entry {
    u8 code;
    GcodeHandler fn;
  };
  constexpr Entry entries[] = {
      {0, g_motion_line},      {1, g_motion_line},    {2, g_motion_arc},    {3, g_motion_arc},
      {4, g_dwell},            {5, g_arc_3p},         {10, g_data_set},     {11, g_data_set_end},
      {20, g_inch},            {21, g_metric},        {28, g_ref_return},   {30, g_ref_return},
      {31, g_skip},            {32, g_thread},        {33, g_tap},          {34, g_var_thread},
      {36, g_measure},         {37, g_measure},       {40, g_comp},         {41, g_comp},
      {42, g_comp},            {50, g_set_coord},     {65, g_macro},        {67, g_modal_call_end},
      {70, g_profile},         {71, g_profile},       {72, g_profile},      {73, g_profile},
      {74, g_groove},          {75, g_groove},        {76, g_thread_cycle}, {90, g_turn_cycle},
      {92, g_thread_single},   {94, g_face_cycle},    {96, g_css_start},    {97, g_css_end},
      {98, g_feed_per_minute_mode}, {99, g_feed_per_rev_mode},
      {124, g_ellipse},        {126, g_ellipse},      {144, g_parabola},    {146, g_parabola},
  };
  GcodeTable t{};
  for (const Entry& e : entries) t.fn[e.code] = e.fn;
  return t;
}

// Every code without an entry does nothing.
constexpr GcodeTable g_gcode_table = make_gcode_table();

}  // namespace

void nc_dispatch_gcode(u8 code) {
  if (code >= NC_GCODE_TABLE) return;
  GcodeHandler fn = g_gcode_table.fn[code];
  if (fn != nullptr) fn(code);
}

void nc_exec_block() {
  NcBlock* b = g_cur_block;

  // 1. A line dropped by block skip.
  if (g_block_skipped) {
    g_block_skipped = 0;
    return;
  }

  // 2. G10/G11 blocks do nothing else.
  if (b->g_oneshot == 10) {
    b->g_oneshot = NC_NO_GROUP;
    if (b->l != -1) nc_dispatch_gcode(10);
    return;
  }
  if (b->g_oneshot == 11) {
    b->g_oneshot = NC_NO_GROUP;
    nc_dispatch_gcode(11);
    return;
  }

  // 3. Tool-life registration mode takes every other block.
  if (g_g10_mode) {
    if (b->m == 30 || b->m == 2 || b->m == 99)
      raise(ALM_END_IN_REGISTRATION);
    else
      nc_tlf_register_block();
    return;
  }

  // 4. Block start.
  clear_tool_selection();
  g_rec_index_in_block = 1;

  // 5. M functions that act before motion.
  u16 m = b->m;
  if (m != NC_NONE16 && m < 99 && m != 0 && m != 1 && m != 2 && m != 30 && m != 98) {
    queue_plain('M', m, 0);
    m = NC_NONE16;
  }

  // 6. S.
  if (b->s != NC_NONE16) {
    if (!bit(0, 4)) {
      if (b->s >= 100) {
        raise(ALM_S_TO_PLC);
        return;
      }
      queue_plain('S', b->s, 0);
    } else if (b->g_oneshot != 50 && b->g_css != 96 && b->g_css != 97) {
      queue_plain('S', b->s, 0);
      if (g_css_on) g_css_speed = b->s;
    }
  }

  // 7. T: tool, offset and tool-life word.
  bool t_pending = false;
  if (b->t != NC_NONE16) {
    if (!apply_t_word(b)) return;
    t_pending = true;
  }

  // 8. One-shot and motion codes exclude each other.
  if (b->g_oneshot != NC_NO_GROUP && b->g_motion != NC_NO_GROUP) {
    raise(ALM_ONESHOT_WITH_MOTION);
    return;
  }

  // 9. Motion inference.
  if (b->g_motion == NC_NO_GROUP) {
    const bool axis = any_axis_word(b);
    if (b->g_oneshot == NC_NO_GROUP && axis) {
      if (g_modal_motion_g == NC_NO_GROUP)
        raise(ALM_NO_MOTION_CODE);
      else
        b->g_motion = g_modal_motion_g;
    } else if (!axis) {
      const u8 mm = g_modal_motion_g;
      const bool single_cycle = mm == 90 || mm == 92 || mm == 94;
      // A statement line leaves an empty block that repeats nothing.
      if (single_cycle && g_auto_running && b->statement == 0 && b->m == NC_NONE16 && b->s == NC_NONE16 &&
          b->t == NC_NONE16 && b->g_comp == NC_NO_GROUP && b->g_feed_mode == NC_NO_GROUP &&
          b->g_css == NC_NO_GROUP) {
        b->g_motion = mm;  // an empty block repeats the modal single cycle
      } else if (b->f != -1) {
        g_modal_feed = static_cast<u32>(b->f);
      }
    }
  }
  if (b->g_motion != NC_NO_GROUP) g_modal_motion_g = b->g_motion;

  // 10. The remembered state of modal cycles and threads; a dwell keeps it.
  if (b->g_oneshot != 4) {
    const u8 mm = g_modal_motion_g;
    if (mm != 90 && mm != 94) clear_single_cycle_state();
    if (mm != 32 && mm != 34) clear_thread_state();
    if (mm != 92) clear_g92_state();
  }

  // 11. Compensation and units.
  if (b->g_comp != NC_NO_GROUP) nc_dispatch_gcode(b->g_comp);
  if (b->g_inch_metric != NC_NO_GROUP) nc_dispatch_gcode(b->g_inch_metric);

  // 12. T before motion.
  if (t_pending) {
    if (b->g_motion == NC_NO_GROUP) {
      if (g_trc_mode != 0 && (g_trc_state[1] != 0 || g_trc_state[2] != 0)) {
        // Under compensation the tool changes only after the cancel corner.
        // The one hold slot already keeping a cycle's M is not overwritten.
        if (g_mst_pending_m != 0) {
          raise(ALM_T_UNDER_TRC);
          return;
        }
        hold_record('T', b->t);
        g_mst_pending_t = 1;
        if (g_trc_state[0] != 1) {
          raise(ALM_T_UNDER_TRC);
          return;
        }
      } else {
        queue_plain('T', b->t, 0);
      }
      t_pending = false;
    } else if (bit(1, 1) && (g_trc_state[0] == 1 || g_trc_state[1] != 0 || g_trc_state[2] != 0)) {
      // Stays pending until after the motion.
    } else {
      if (!bit(2, 4))
        queue_t_plain_and_restart();
      else
        queue_t_with_axis_flags();
      t_pending = false;
    }
  }

  // 13. Feed mode, surface speed, motion.
  if (b->g_feed_mode != NC_NO_GROUP) nc_dispatch_gcode(b->g_feed_mode);
  if (b->g_css != NC_NO_GROUP) nc_dispatch_gcode(b->g_css);
  if (b->g_motion != NC_NO_GROUP) nc_dispatch_gcode(b->g_motion);

  // 14. T after motion.
  if (t_pending) {
    if (!bit(2, 4)) {
      queue_t_plain_and_restart();
    } else {
      if (g_trc_mode != 0) {
        raise(ALM_T_UNDER_TRC);
        return;
      }
      queue_t_with_axis_flags();
    }
  }

  // 15. The one-shot group.
  if (b->g_oneshot != NC_NO_GROUP) nc_dispatch_gcode(b->g_oneshot);

  // 16. M00/M01/M02/M30 wait for the end of a running cycle.
  if (in_cycle() && m < 98) {
    // A T waiting for the cancel corner keeps the slot; a later M replaces an earlier one.
    if (g_mst_pending_t != 0) {
      raise(ALM_T_UNDER_TRC);
      return;
    }
    hold_record('M', m);
    g_mst_pending_m = 1;
    m = NC_NONE16;
  }

  // 17. M functions that act after motion.
  if (m == 0 || m == 1 || m == 2) {
    queue_plain('M', m, 0);
  } else if (m == 30) {
    if (g_held_block.kind != 0) {
      raise(ALM_END_WITH_HELD, static_cast<u32>(g_held_block.line) + 1);
      return;
    }
    if (g_trc_mode != 0) nc_cancel_compensation_here();
    queue_plain('M', 30, 0);
    g_prog_end_queued = 1;
  } else if (m == 98) {
    nc_m98_call();
  } else if (m == 99) {
    nc_m99_return();
  } else if (m != NC_NONE16 && m >= 100) {
    call_m_program(m);
  }

  // 18. The G66 modal call, after the block's own M98 or M99.
  const u8 level = g_call_level < NC_CALL_LEVELS ? g_call_level : NC_CALL_LEVELS - 1;
  if (b->g_motion <= 5 && g_g66_active[level] == 1) {
    b->p = static_cast<i32>(g_g66_program[level]);
    b->p_given = 1;
    nc_m98_call();
  }
}
