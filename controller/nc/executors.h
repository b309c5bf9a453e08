// Executors of positioning moves: the tool-offset state the screen shows.
#pragma once

#include "controller/runtime/fw_types.h"

extern u8 g_tool_offset_no;                // tool offset number in effect, 0-32
extern u32 g_tool_offset_pending_flag[4];  // per axis X, Z, Y: an offset change not yet moved
