// Tool life management: the tool in use and the supervisor's counting calls.
#pragma once

#include "controller/runtime/fw_types.h"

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

// Set by the G11 record: the tool-life page redraws its table.
extern u8 g_tlf_page_redraw;
// Clears all 32 groups (G10 L3).
void tlf_clear_all();
// Writes one entry (group and tool from 1: word0 tool code, count mode and
// valid bit; life; count) and marks the group defined.
bool tlf_put_entry(u8 group, u8 tool, const u32 words[3]);
// Sets the group header's tool count (its low 7 bits).
void tlf_set_group_count(u8 group, u8 count);
// One program run counted for the tools used (M02, M30, M99 of the main
// program), then the check for a used-up group (F64.0).
void tlf_count_cycle();
bool tlf_group_expired();
