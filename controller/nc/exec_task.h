// Execution queue and executor task: the words the screen shows of the
// executing block, the handshake words the supervisor shares with the
// executor, and the task entry.
#pragma once

#include "controller/runtime/fw_types.h"

extern u32 g_exec_line;          // line of the block being executed
extern i32 g_dwell_ticks_left;   // ticks left of the running G04
// Status text code while running (ViewLang bottom-row entry): 5 dwell,
// 8 single-block stop, 9 waiting for a start after S, 11 M, 12 S, 13 T
// function, 0 none.
extern u8 g_mot_status_text;
extern u32 g_mst_fin_wait;     // an M, S or T output waits for its completion
extern u32 g_spindle_settled;  // the spindle has settled after an S function; path moves wait for it
extern u32 g_block_done;       // the current block is finished

// Task entry, priority 31.
void nc_exec_task(void* arg);
