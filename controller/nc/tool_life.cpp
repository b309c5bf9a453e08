// Tool life management: selection of a tool by group (T..99, T..88), the
// marking of the mounted tool, the use, cycle and cutting-time counters, the
// end-of-cycle check and the skip and reset inputs. See tool_life.h.
#include "controller/nc/tool_life.h"

#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/special_blocks.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/offsets.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/plc_signals.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/param.h"

// Manages groups of interchangeable tools held in g_tool_life, in two stages. tlf_select_tool
// picks an entry and packs the choice, along with any change or skip to carry out, into tlf_word
// without touching the table. tlf_mark_tool later unpacks that word, updates the entry states and
// makes the entry the active one that use and time counting work on; until tlf_keep_mark closes
// it, tlf_take_back_mark can undo the mark. The per-cycle count and the expiry check go through
// the groups flagged in g_tlf_used, and the check clears those flags, so the count has to come
// first. Registration blocks only queue records.
u8 g_tlf_cur[TLF_GROUPS + 1];
u8 g_tlf_used[TLF_GROUPS + 1];
u32 g_tlf_skip_req[TLF_GROUPS + 1];
u8 g_tlf_skip_group;
u8 g_tlf_active_group;
// Counts from 0, while g_tlf_cur and the entry field of the selection word count from 1. Means
// nothing while g_tlf_active_group is 0.
u8 g_tlf_active_entry;
u32 g_tlf_time_ticks;
u8 g_tlf_time_group;
u8 g_tlf_time_entry;
u8 g_tlf_reset_latch;
u8 g_tlf_page_redraw;

namespace {

constexpr u32 TICKS_PER_MINUTE = 7500;  // supervisor loops of 8 ms

// Bit 0 permits registration, bit 2 moves use counting from the tool change to the cycle, bit 3
// lets MDI count, and bit 4 lets the skip input name a group.
bool tlf_bit(u32 bit) { return g_bit_param_bits[1][bit] != 0; }

void raise(u32 number) {
  alm_raise_prog(number, static_cast<u32>(g_cur_block->line) + 1, 1, 0, ALM_CLEAR_RESET);
}

ToolLifeGroup& group_of(u8 group) { return g_tool_life[group - 1]; }
u8 tool_count(u8 group) { return static_cast<u8>(group_of(group).header & 0x7Fu); }
bool defined(u8 group) {
  return group >= 1 && group <= TLF_GROUPS && (group_of(group).header & TLF_GROUP_DEFINED) != 0;
}

// Takes the copy tlf_get_entry fills: e[1] is the life and e[2] the count. A life of 0 is used up
// from the start.
bool exhausted(const u32 e[3]) { return e[2] >= e[1]; }

bool counting_locked() { return g_mst_lock != 0 || g_dry_run != 0 || g_machine_lock != 0; }

// The count stops at one past the life: with a life of 5 it rises to 6 and stays there, so it
// cannot run on and wrap.
void count_one(ToolLifeEntry& e) {
  if (e.count <= e.life) ++e.count;
}

// Packs kind into bits 0-1, group 2-9, entry 10-13, change 14-15, skip group 16-23 and skip entry
// 24-31. Kind 1, group 3, entry 2, change 1 gives 1 + 12 + 2048 + 16384 = 18445. tlf_mark_tool
// unpacks with the same shifts, so both must change together.
u32 selection(u32 kind, u8 group, u8 entry, u32 change, u8 skip_group, u8 skip_entry) {
  return (kind & 3u) | (static_cast<u32>(group) << 2) | (static_cast<u32>(entry & 0xFu) << 10) |
         ((change & 3u) << 14) | (static_cast<u32>(skip_group) << 16) | (static_cast<u32>(skip_entry) << 24);
}

// 0 = no usable tool group, else the alarm to raise for it.
u32 group_alarm(u8 group) {
  if (!defined(group)) return 26;
  if (tool_count(group) == 0) return 25;
  return 0;
}

// What the last tlf_mark_tool changed of the tool in use, until it is kept:
// the values before it and the entry as the mark left it.
struct MarkBefore {
  bool open;
  u8 active_group;
  u8 active_entry;
  u8 group;
  u8 entry;  // from 1
  u8 used;
  u32 word0;
  u32 count;
  u32 word0_after;
  u32 count_after;
};
MarkBefore s_mark;

void clear_time_state() {
  g_tlf_time_ticks = 0;
  g_tlf_time_group = 0;
  g_tlf_time_entry = 0;
}

}  // namespace

// Returns the first match in from..to, both counted from 1, or to + 1 when there is none. A
// negative mode wants a free or in-use entry with life left, 0 an in-use entry whatever its count,
// and a positive mode an expired or skipped one.
u8 tlf_find_entry(u8 group, u8 from, u8 to, i16 mode) {
  for (u32 i = from; i <= to; ++i) {
    u32 e[3];
    if (!tlf_get_entry(group, static_cast<u8>(i), e)) continue;
    const u32 st = tlf_state(e[0]);
    if (mode < 0) {
      if ((st == TLF_STATE_FREE || st == TLF_STATE_IN_USE) && e[2] < e[1]) return static_cast<u8>(i);
    } else if (mode == 0) {
      if (st == TLF_STATE_IN_USE) return static_cast<u8>(i);
    } else if (st == TLF_STATE_EXPIRED || st == TLF_STATE_SKIPPED) {
      return static_cast<u8>(i);
    }
  }
  return static_cast<u8>(to + 1);
}

// Finds the n-th usable entry, but unlike tlf_find_entry answers with "to" when there is none. The
// result is therefore a valid entry number for the caller, yet not proof that the entry has life
// left.
u8 tlf_find_usable(u8 group, u8 from, u8 to, u16 n) {
  if (from >= to) return to;
  if (n > to - from + 1) return to;
  u32 i = from;
  for (;;) {
    const u8 r = tlf_find_entry(group, static_cast<u8>(i), to, -1);
    if (r > to) return to;
    if (--n == 0) return r;
    i = r + 1u;
  }
}

u32 tlf_select_tool(OffsetState* out) {
  u8 group = g_offset_state.tool;
  const u8 code = g_offset_state.offset_no;
  if (const u32 alarm = group_alarm(group)) {
    raise(alarm);
    return 0;
  }
  u8 count = tool_count(group);
  u32 e[3] = {};

  // Code 88 keeps the group's tool number but sets offset 0. Its selection has kind 0, which makes
  // tlf_mark_tool clear the active tool, so counting stops.
  if (code == 88) {
    const u8 r = g_tlf_cur[group] != 0 ? g_tlf_cur[group] : 1;
    tlf_get_entry(group, r, e);
    out->offset_no = 0;
    // The code holds tool and offset as tool * 100 + offset: 305 is tool 3 with offset 5.
    out->tool = static_cast<u8>(tlf_code(e[0]) / 100);
    out->tlf_word = selection(0, group, 0, 0, 0, 0);
    return 1;
  }

  u32 change = 0;
  u8 skip_group = 0;
  u8 skip_entry = 0;
  u8 r;
  bool test = true;
  if (g_tlf_cur[group] == 0) {
    r = tlf_find_entry(group, 1, count, 0);
    // With no position noted for the group, an in-use tool comes first, then the first with life
    // left, then the last entry. The fallbacks skip the test below: the search has already checked
    // the life, or has found nothing better.
    if (r > count) {
      r = tlf_find_entry(group, 1, count, -1);
      if (r > count) r = count;
      test = false;
    }
  } else {
    r = static_cast<u8>(g_tlf_cur[group] + 1 < count ? g_tlf_cur[group] + 1 : count);
  }
  if (test) {
    const bool readable = tlf_get_entry(group, r, e);
    if (!readable || exhausted(e) || tlf_state(e[0]) == TLF_STATE_SKIPPED) {
      // The change flag makes tlf_mark_tool expire the spent entries up to the new one. The states
      // stay as they are until then.
      change = 1;
      r = tlf_find_usable(group, static_cast<u8>(r + 1), count, 1);
    } else if (g_tlf_skip_req[group] != 0) {
      change = 1;
      if (g_tlf_skip_group == 0 || g_tlf_skip_group == group) {
        skip_group = group;
        skip_entry = r;
        // The request is used up here, so one request skips one tool unless tlf_skip_input sets it
        // again.
        g_tlf_skip_req[group] = 0;
        r = tlf_find_usable(group, static_cast<u8>(r + 1), count, 1);
      } else {
        // The skip input names another group: this group's tool is recorded as the one to skip,
        // and the new tool comes from the named group, searched from its first entry.
        const u8 g2 = g_tlf_skip_group;
        if (const u32 alarm = group_alarm(g2)) {
          raise(alarm);
          return 0;
        }
        skip_group = group;
        skip_entry = r;
        g_tlf_cur[group] = r;
        g_tlf_skip_req[group] = 0;
        group = g2;
        count = tool_count(g2);
        r = tlf_find_usable(g2, 1, count, 1);
      }
    }
  }
  g_tlf_cur[group] = r;
  e[0] = 0;
  tlf_get_entry(group, r, e);
  out->tool = static_cast<u8>(tlf_code(e[0]) / 100);
  out->offset_no = static_cast<u8>(tlf_code(e[0]) % 100);
  out->tlf_word = selection(1, group, r, change, skip_group, skip_entry);
  return 1;
}

// Counts one use per mounting, for use-counted tools only while bit 2 is off. tlf_count_cycle
// needs the same bit on, so a use is not counted both ways.
void tlf_count_change() {
  if (g_tlf_active_group == 0) return;
  if (!tlf_bit(3) && g_op_mode == MODE_MDI) return;
  if (counting_locked()) return;
  ToolLifeEntry& e = group_of(g_tlf_active_group).entries[g_tlf_active_entry & 7u];
  if (tlf_mode(e.word0) == TLF_COUNT_USES && !tlf_bit(2)) count_one(e);
}

void tlf_mark_tool(const OffsetState* ofs) {
  const u32 sel = ofs->tlf_word;
  const u8 group = static_cast<u8>((sel >> 2) & 0xFFu);
  const u8 entry = static_cast<u8>((sel >> 10) & 0xFu);
  if ((sel & 3u) != 1u || group == 0 || group > TLF_GROUPS || entry == 0 || entry > TLF_ENTRIES) {
    g_tlf_active_group = 0;
    g_tlf_active_entry = 0;
    return;
  }
  ToolLifeGroup& g = group_of(group);
  ToolLifeEntry& active = g.entries[entry - 1];
  // Taken before the first change to the entry. The two "after" values are filled in at the end,
  // so that a later undo can tell whether anything else has written the entry since.
  s_mark = MarkBefore{true, g_tlf_active_group, g_tlf_active_entry, group, entry, g_tlf_used[group],
                      active.word0, active.count, 0, 0};
  g_tlf_active_group = group;
  g_tlf_used[group] = 1;
  g_tlf_active_entry = static_cast<u8>(entry - 1);
  if (tlf_state(active.word0) == TLF_STATE_FREE) active.word0 = tlf_with_state(active.word0, TLF_STATE_IN_USE);
  const u8 skip_group = static_cast<u8>((sel >> 16) & 0xFFu);
  const u8 skip_entry = static_cast<u8>(sel >> 24);
  if (skip_entry != 0 && skip_entry <= TLF_ENTRIES && skip_group >= 1 && skip_group <= TLF_GROUPS) {
    ToolLifeEntry& s = group_of(skip_group).entries[skip_entry - 1];
    s.word0 = tlf_with_state(s.word0, TLF_STATE_SKIPPED);
  }
  if (((sel >> 14) & 3u) != 0) {
    // Runs down from the mounted entry, which is itself included: a spent last entry chosen for
    // want of a better one is expired too. A skipped entry keeps that state.
    for (u32 i = entry; i >= 1; --i) {
      ToolLifeEntry& x = g.entries[i - 1];
      if (x.count >= x.life && tlf_state(x.word0) != TLF_STATE_SKIPPED)
        x.word0 = tlf_with_state(x.word0, TLF_STATE_EXPIRED);
    }
  }
  // Counting comes after the expiry pass. A tool with a life of 1 is still at 0 there and reaches
  // 1 only now, so its first mounting does not expire it.
  tlf_count_change();
  s_mark.word0_after = active.word0;
  s_mark.count_after = active.count;
}

void tlf_keep_mark() { s_mark.open = false; }

void tlf_take_back_mark() {
  if (!s_mark.open) return;
  s_mark.open = false;
  // Only what the mark itself changed and nothing has changed since (a new
  // registration, a tool-life reset, the end of the cycle) goes back.
  if (g_tlf_active_group == s_mark.group && g_tlf_active_entry == s_mark.entry - 1) {
    g_tlf_active_group = s_mark.active_group;
    g_tlf_active_entry = s_mark.active_entry;
  }
  // A flag that the end of the cycle has already cleared stays cleared.
  if (g_tlf_used[s_mark.group] == 1) g_tlf_used[s_mark.group] = s_mark.used;
  ToolLifeEntry& e = group_of(s_mark.group).entries[s_mark.entry - 1];
  // The mounting comes off; a skip or expiry it marked is true either way.
  if (e.word0 == s_mark.word0_after && tlf_state(s_mark.word0) == TLF_STATE_FREE &&
      tlf_state(e.word0) == TLF_STATE_IN_USE)
    e.word0 = tlf_with_state(e.word0, TLF_STATE_FREE);
  // If a further use or minute has been counted since, the whole count stands, including the one
  // from the mounting.
  if (e.count == s_mark.count_after) e.count = s_mark.count;
}

void tlf_count_cycle() {
  if (counting_locked()) return;
  for (u8 gr = 1; gr <= TLF_GROUPS; ++gr) {
    if (g_tlf_used[gr] != 1) continue;
    const u8 count = tool_count(gr);
    u8 r = tlf_find_entry(gr, 1, count, 0);
    if (r > count) r = count;
    // An empty group gives r = 1 above count 0, which the line above turns into 0; entries[r - 1]
    // would then lie outside the array.
    if (r == 0) continue;
    ToolLifeEntry& e = group_of(gr).entries[r - 1];
    if (tlf_mode(e.word0) == TLF_COUNT_USES && tlf_bit(2)) count_one(e);
  }
}

// A used group has expired when no entry is both unskipped and below its life. The first such
// group sets the output and ends the search, but the use flags and skip requests of all groups are
// cleared either way.
bool tlf_group_expired() {
  bool expired = false;
  for (u8 gr = 1; gr <= TLF_GROUPS && !expired; ++gr) {
    if (g_tlf_used[gr] != 1) continue;
    bool left = false;
    for (u8 i = 1; i <= tool_count(gr) && i <= TLF_ENTRIES; ++i) {
      const ToolLifeEntry& e = group_of(gr).entries[i - 1];
      if (e.count < e.life && tlf_state(e.word0) != TLF_STATE_SKIPPED) left = true;
    }
    if (!left) {
      plc_set_bit(g_plc_f, 64, 0, true);
      expired = true;
    }
  }
  for (u32 i = 0; i <= TLF_GROUPS; ++i) {
    g_tlf_used[i] = 0;
    g_tlf_skip_req[i] = 0;
  }
  return expired;
}

void tlf_count_use() {
  if (g_tlf_active_group == 0 || g_tlf_active_group > TLF_GROUPS || (!tlf_bit(3) && g_op_mode == MODE_MDI)) {
    clear_time_state();
    return;
  }
  ToolLifeEntry& e = group_of(g_tlf_active_group).entries[g_tlf_active_entry & 7u];
  if (tlf_mode(e.word0) != TLF_COUNT_TIME) {
    clear_time_state();
    return;
  }
  // These conditions pause the time without clearing it, so a part minute carries on afterwards.
  if (g_feed_hold != 0 || g_dry_run != 0 || g_machine_lock != 0) return;
  switch (g_mot_mode) {
    case MOT_MODE_LINEAR:
    case MOT_MODE_CIRCULAR:
    case MOT_MODE_THREAD:
    case MOT_MODE_TAP:
    case MOT_MODE_VAR_LEAD_THREAD: break;
    default: return;
  }
  if (g_tlf_time_group == g_tlf_active_group && g_tlf_time_entry == g_tlf_active_entry) {
    // 7500 loops of 8 ms are 60 s, so life and count are in minutes for time-counted tools.
    if (++g_tlf_time_ticks >= TICKS_PER_MINUTE) {
      g_tlf_time_ticks = 0;
      count_one(e);
    }
  } else {
    // A newly active tool starts a fresh minute; the part minute of the previous one is dropped.
    g_tlf_time_group = g_tlf_active_group;
    g_tlf_time_entry = g_tlf_active_entry;
    g_tlf_time_ticks = 0;
  }
}

void tlf_reset_input() {
  if (plc_bit(g_plc_f, 0, 7)) return;
  if (plc_bit(g_plc_g, 48, 7)) {
    // The latch makes the reset act once per press, however long the input stays on. Releasing the
    // input then clears the expiry output.
    if (g_tlf_reset_latch == 0) {
      for (ToolLifeGroup& g : g_tool_life) {
        if ((g.header & TLF_GROUP_DEFINED) == 0) continue;
        // Keeps only the low byte, whose lower seven bits are the tool count that the loop below
        // needs.
        g.header &= 0xFFu;
        for (u32 i = 0; i < (g.header & 0x7Fu) && i < TLF_ENTRIES; ++i) {
          g.entries[i].count = 0;
          g.entries[i].word0 = tlf_with_state(g.entries[i].word0, TLF_STATE_FREE);
        }
      }
    }
    g_tlf_reset_latch = 1;
  } else {
    if (g_tlf_reset_latch == 1) plc_set_bit(g_plc_f, 64, 0, false);
    g_tlf_reset_latch = 0;
  }
}

void tlf_skip_input() {
  if (plc_bit(g_plc_f, 0, 5) || plc_bit(g_plc_f, 0, 4)) return;
  const u32 req = plc_bit(g_plc_g, 48, 5) ? 1u : 0u;
  // Follows the level of the input, so a request is also withdrawn when the input goes off before
  // a selection uses it.
  for (u32 i = 1; i <= TLF_GROUPS; ++i) g_tlf_skip_req[i] = req;
  // The five input bits give groups 1 to 32; 0 means no group was named, and the skip stays within
  // the selected group.
  g_tlf_skip_group = tlf_bit(4) ? static_cast<u8>((g_plc_g[47] & 0x1Fu) + 1) : 0;
}

void tlf_rewind() {
  for (u32 i = 0; i <= TLF_GROUPS; ++i) {
    g_tlf_cur[i] = 0;
    g_tlf_used[i] = 0;
  }
}

// ---- registration: the blocks between G10 L3 and G11.

u32 g_g10_mode;
u8 g_tlf_reg_group;

void nc_g10() {
  const NcBlock* b = g_cur_block;
  // L carries the unit scale: with a scale of 1000, L3 arrives as 3000.
  if (g_unit_scale == 0 || static_cast<u32>(b->l) / g_unit_scale != 3) return;
  if (!tlf_bit(0)) {
    raise(28);
    return;
  }
  if (g_g10_mode != 0) return;
  g_g10_mode = 1;
  // Every group starts afresh in the new table: an entry number of the old
  // one names another tool, or none.
  for (u8& cur : g_tlf_cur) cur = 0;
  nc_queue_push(nullptr, b->line, 'G', 10, 0, 3, -1, -1, nullptr);
}

void nc_g11() {
  if (g_g10_mode == 0) return;
  g_g10_mode = 0;
  nc_queue_push(nullptr, g_cur_block->line, 'G', 11, 0, -1, -1, -1, nullptr);
  // A T..99 after G11 selects from the table the registration records
  // write: nothing more is prepared until they have run.
  g_decode_hold_reg = 1;
}

void nc_tlf_register_block() {
  const NcBlock* b = g_cur_block;
  // P is remembered: a block without it adds its tool to the group of the last accepted block.
  u8 group = g_tlf_reg_group;
  if (b->p_given) {
    if (b->p < 1 || b->p > static_cast<i32>(TLF_GROUPS)) {
      raise(12);
      return;
    }
    group = static_cast<u8>(b->p);
  }
  const i32 life = b->l == -1 ? 0 : b->l;
  // 0xFFFF stands for a block without N and selects count mode 0.
  if (g_block_seq_no == 0xFFFF) g_block_seq_no = 0;
  // The count mode is a four-bit field of the entry: a larger N would spill
  // into its state and valid bits.
  if (g_block_seq_no > 15) {
    raise(12);
    return;
  }
  if (b->t != 0xFFFF) nc_queue_push(nullptr, b->line, 'T', b->t, group, life, g_block_seq_no, 2, nullptr);
  g_tlf_reg_group = group;
}
