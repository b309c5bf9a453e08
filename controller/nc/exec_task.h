// Execution queue and executor task: the words the screen shows of the
// executing block.
#pragma once

#include "controller/runtime/fw_types.h"

extern u32 g_exec_line;          // line of the block being executed
extern i32 g_dwell_ticks_left;   // ticks left of the running G04
// Status text code while running (ViewLang bottom-row entry): 5 dwell,
// 8 single-block stop, 9 waiting for a start after S, 11 M, 12 S, 13 T
// function, 0 none.
extern u8 g_mot_status_text;
