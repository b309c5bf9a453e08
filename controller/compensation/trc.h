// Tool-nose radius compensation: the state words the block preparation
// shares with the compensation state machine.
#pragma once

#include "controller/runtime/fw_types.h"

extern u8 g_trc_mode;     // 0 off (G40), 1 G41, 2 G42
extern i32 g_trc_radius;  // nose radius of the active tool, internal units (a radius)
