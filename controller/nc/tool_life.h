// Tool life management: the tool in use and the supervisor's counting calls.
#pragma once

#include "controller/runtime/fw_types.h"
#include "controller/runtime/tool_life_table.h"

extern u8 g_tlf_active_group;  // tool-life group of the active tool, from 1; 0 none
extern u8 g_tlf_active_entry;  // index of the active tool in its group, from 0

// Counts cutting time of the active tool while the counting conditions hold.
void tlf_count_use();
// The ladder's tool-skip input.
void tlf_skip_input();
// The ladder's tool-life reset input.
void tlf_reset_input();

struct OffsetState;

// Tool-life selection of a T word whose offset number is 99 or 88 (the group
// is the tool number of g_offset_state): fills the tool number, offset
// number and tool-life word of *out. 1 when a tool was selected, 0 after an
// alarm.
u32 tlf_select_tool(OffsetState* out);

// Marks the tool of a T record's offset state as the one in use.
void tlf_mark_tool(const OffsetState* ofs);
// The last mark holds: its tool came into place (or no index was needed).
void tlf_keep_mark();
// The last mark's tool never came into place (its index was cut short): the
// tool in use, the group's use in this cycle, the entry's count and its
// mounting (free again) are those of before it, where nothing changed them
// since. Skip and expiry marks stay, being true either way. Nothing when the
// mark was kept already.
void tlf_take_back_mark();

// Set by the G11 record: the tool-life page redraws its table.
extern u8 g_tlf_page_redraw;
// One program run counted for the tools used (M02, M30, M99 of the main
// program), then the check for a used-up group (F64.0).
void tlf_count_cycle();
bool tlf_group_expired();

// First entry in from..to in the state mode asks for (< 0 usable, 0 in use,
// > 0 expired or skipped); to + 1 when there is none.
u8 tlf_find_entry(u8 group, u8 from, u8 to, i16 mode);
// The n-th usable entry from `from` on; `to` when there is none.
u8 tlf_find_usable(u8 group, u8 from, u8 to, u16 n);
// One use of the active tool (per tool change), from tlf_mark_tool.
void tlf_count_change();
// The program was rewound: no group has a selection or a use yet.
void tlf_rewind();

extern u8 g_tlf_cur[TLF_GROUPS + 1];        // entry last selected by T..99 since the rewind; 0 none
extern u8 g_tlf_used[TLF_GROUPS + 1];       // 1: a tool of the group was mounted in this cycle
extern u32 g_tlf_skip_req[TLF_GROUPS + 1];  // skip request per group, sampled from G48.5
extern u8 g_tlf_skip_group;                 // group named by G47 for the skip; 0 the group's own
extern u32 g_tlf_time_ticks;                // supervisor loops toward the next minute of cutting
extern u8 g_tlf_time_group;                 // the entry whose minute is counted
extern u8 g_tlf_time_entry;
extern u8 g_tlf_reset_latch;                // 1 after the reset input reset the table, until it falls
extern u8 g_tlf_reg_group;                  // group of the registration blocks (P, remembered)

// Selection word fields (the tool-life word of OffsetState).
inline u32 tlf_sel_kind(u32 w) { return w & 3u; }
inline u8 tlf_sel_group(u32 w) { return static_cast<u8>((w >> 2) & 0xFFu); }
inline u8 tlf_sel_entry(u32 w) { return static_cast<u8>((w >> 10) & 0xFu); }
inline u32 tlf_sel_change(u32 w) { return (w >> 14) & 3u; }
