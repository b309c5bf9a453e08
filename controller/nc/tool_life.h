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
