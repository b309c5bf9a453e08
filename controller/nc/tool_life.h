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
