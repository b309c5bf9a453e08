// Block handlers of thread cutting (G32), tapping (G33) and variable-lead
// threading (G34): the lead, the start shift, the run-out and the records.
#include <cstring>

#include "controller/compensation/trc.h"
#include "controller/motion/motion.h"
#include "controller/nc/cycles.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/motion_blocks.h"
#include "controller/nc/offsets.h"
#include "controller/nc/special_blocks.h"
#include "controller/nc/supervisor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"

u32 g_g33_lead;
u32 g_g33_axis;

namespace {

constexpr u32 kAlarmValue = 12;        // lead, shift, repeat count or increment out of range
constexpr u32 kAlarmTapMovesX = 30;
constexpr u32 kAlarmTapTwoAxes = 81;
constexpr u32 kAlarmUnderTrc = 135;
constexpr u32 kLeadMax = 5000000;      // F: 500 mm (metric) per revolution
constexpr i32 kTpiMin = 600;           // I: threads per inch, written x the unit scale
constexpr i32 kTpiMax = 254000000;
constexpr u32 kTpiFlag = 0x80000000u;
constexpr i32 kShiftMax = 360000;      // Q in 0.001 degree
constexpr u32 kNoShift = 0x10001;      // one start of one

void raise_block(u32 number) {
  alm_raise_prog(number, static_cast<u32>(g_cur_block->line) + 1, 1, 0, ALM_CLEAR_RESET);
}

// Block check, held block and the lead into *lead. A thread's records go
// straight into the queue, which compensation would overtake with the element
// it still holds: no thread under compensation.
bool thread_block_start(NcBlock* b, u32* lead) {
  if (nc_block_check(b) == 0) return false;
  nc_flush_held_block();
  if (b->f != -1) {
    const u32 f = static_cast<u32>(b->f);
    if (f == 0 || f > kLeadMax) {
      raise_block(kAlarmValue);
      return false;
    }
    *lead = f;
  } else if (b->i_given != 0) {
    if (b->i < kTpiMin || b->i > kTpiMax) {
      raise_block(kAlarmValue);
      return false;
    }
    *lead = static_cast<u32>(b->i) | kTpiFlag;
  } else if (*lead == 0) {
    raise_block(kAlarmValue);
    return false;
  }
  if (g_trc_mode != 0) {
    raise_block(kAlarmUnderTrc);
    return false;
  }
  return true;
}

void take_runout(const NcBlock* b) {
  if (b->j_given != 0) g_thread_runout = b->j;
  if (b->k_given != 0) g_thread_runout_len = static_cast<u32>(b->k < 0 ? -static_cast<i64>(b->k) : b->k);
  if (g_thread_runout == 0) g_thread_runout_len = 0;
  if (g_thread_runout_len == 0) {
    g_thread_runout_len = static_cast<u32>(g_thread_runout < 0 ? -static_cast<i64>(g_thread_runout) : g_thread_runout);
  }
}

// The end point, and the program position moved on by the run-out so that
// the next block starts from it. False when the block does not move.
bool thread_end_point(const NcBlock* b, i32 words[10]) {
  const i32 prev_x = g_prog_pos[4];
  const i32 prev_z = g_prog_pos[5];
  nc_block_end_point(words, b);
  const i32 dx = words[4] - prev_x;
  const i32 dz = words[5] - prev_z;
  if (dx == 0 && dz == 0) return false;
  const i64 adz = dz < 0 ? -static_cast<i64>(dz) : dz;
  const i32 hx = dx / 2;
  const i64 ahx = hx < 0 ? -static_cast<i64>(hx) : hx;
  if (adz < ahx) {
    g_prog_pos[1] += g_thread_runout;
    g_prog_pos[5] += g_thread_runout;
  } else {
    g_prog_pos[0] += 2 * g_thread_runout;
    g_prog_pos[4] += 2 * g_thread_runout;
  }
  return true;
}

}  // namespace

void nc_g32_thread() {
  NcBlock* b = g_cur_block;
  if (!thread_block_start(b, &g_thread_lead)) return;
  u32 shift = kNoShift;
  if (b->q_given != 0) {
    if (b->q < 0 || b->q > kShiftMax) {
      raise_block(kAlarmValue);
      return;
    }
    if (b->q >= 10 && b->q != kShiftMax) {
      i32 n = b->q / 10;  // 0.01 degree
      i32 d = 36000;
      mot_gcd_reduce(&n, &d);
      shift = static_cast<u32>(d) * 65536u + static_cast<u32>(n) + 1u;
    }
  }
  take_runout(b);
  i32 words[10];
  if (!thread_end_point(b, words)) return;
  nc_queue_push(words, b->line, 'G', 32, static_cast<i32>(shift), g_thread_runout,
                static_cast<i32>(g_thread_runout_len), static_cast<i32>(g_thread_lead), &g_offset_state);
}

void nc_g34_var_thread() {
  NcBlock* b = g_cur_block;
  if (!thread_block_start(b, &g_thread_lead)) return;
  i32 increment = 0;
  if (b->r_given != 0) {
    const NcBlock* prev = g_prev_blocks[3];
    const bool prev_g34 = prev != nullptr && prev->g_motion == 34 && g_thread_lead != 0;
    i64 limit;
    if (b->f != -1 || (prev_g34 && prev->f != -1)) {
      limit = kLeadMax;
    } else if (b->i_given != 0 || (prev_g34 && prev->i_given != 0)) {
      limit = kTpiMax;
    } else {
      // Neither block chose: the stored lead's form does.
      limit = (g_thread_lead & kTpiFlag) != 0 ? kTpiMax : kLeadMax;
    }
    if (b->r < -limit || b->r > limit) {
      raise_block(kAlarmValue);
      return;
    }
    increment = b->r;
  }
  take_runout(b);
  i32 words[10];
  if (!thread_end_point(b, words)) return;
  nc_queue_push(words, b->line, 'G', 34, increment, g_thread_runout, static_cast<i32>(g_thread_runout_len),
                static_cast<i32>(g_thread_lead), &g_offset_state);
}

void nc_g33_tap() {
  NcBlock* b = g_cur_block;
  if (!thread_block_start(b, &g_g33_lead)) return;
  u32 repeat = 1;
  if (b->l != -1) {
    const u32 l = static_cast<u32>(b->l);
    const u32 scale = g_unit_scale == 0 ? 1 : g_unit_scale;
    repeat = l / scale;
    if (l % scale != 0 || repeat < 1 || repeat > 99) {
      raise_block(kAlarmValue);
      return;
    }
  }
  g_cyc_repeat_count = repeat;
  i32 start[10];
  std::memcpy(start, g_prog_pos, sizeof start);
  i32 words[10];
  nc_block_end_point(words, b);
  // Tapping returns to its start point.
  std::memcpy(g_prog_pos, start, sizeof start);
  const bool x = words[4] != start[4];
  const bool z = words[5] != start[5];
  const bool y = words[6] != start[6];
  if (x) {
    raise_block(kAlarmTapMovesX);
    return;
  }
  if (z && y) {
    raise_block(kAlarmTapTwoAxes);
    return;
  }
  if (!z && !y) return;
  g_cyc_end_x = words[4];
  g_g33_axis = z ? 1 : 2;
  g_cyc_end_z = z ? words[5] : words[6];
  g_cyc_line = b->line;
  g_cyc_pass = 1;
  g_rec_index_in_block = 1;
  nc_queue_push(words, g_cyc_line, 'G', 33, static_cast<i32>(g_cyc_repeat_count * 65536u + g_cyc_pass),
                static_cast<i32>(g_g33_axis), 0, static_cast<i32>(g_g33_lead), &g_offset_state);
  g_g33_repeat = 1;
}

void cyc_g33_step() {
  if (g_cyc_pass >= g_cyc_repeat_count) {
    g_g33_repeat = 0;
    g_cyc_pass = 0;
    return;
  }
  ++g_cyc_pass;
  i32 words[10];
  std::memset(words, 0, sizeof words);
  words[0] = words[4] = g_cyc_end_x;
  const int second = g_g33_axis == 1 ? 1 : 2;
  words[second] = words[4 + second] = g_cyc_end_z;
  g_rec_index_in_block = 1;
  nc_queue_push(words, g_cyc_line, 'G', 33, static_cast<i32>(g_cyc_repeat_count * 65536u + g_cyc_pass),
                static_cast<i32>(g_g33_axis), 0, static_cast<i32>(g_g33_lead), &g_offset_state);
}
