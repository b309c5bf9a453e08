// Program run task: the run flags and the subprogram state other subsystems
// test, and the task entry.
#pragma once

#include "controller/runtime/fw_types.h"

constexpr u32 NC_CALL_LEVELS = 5;  // main program and four subprogram levels

extern u32 g_cycle_started;      // a cycle start is being executed
extern u32 g_auto_running;       // a program runs in automatic mode
extern u32 g_mdi_running;        // an MDI block runs
extern u32 g_single_block_stop;  // the run is stopped at a block (hold state of the run task)
extern u32 g_prog_loaded;        // the current program is loaded for a run
extern u32 g_prog_finished;      // the run has ended (M02, M30, reset)
extern u32 g_in_subprogram;      // a subprogram runs
extern u8 g_call_level;          // 0 main program to 4
extern char g_sub_stack[NC_CALL_LEVELS][12];   // program name per level; level 0 the main program
extern u16 g_sub_return_line[NC_CALL_LEVELS];  // caller's line to continue at, per level
extern u16 g_cur_line;           // index of the program line being decoded
extern u32 g_mac_stmt_pending;   // a macro statement or call record waits; decoding holds
extern u16 g_sub_repeat[NC_CALL_LEVELS];       // repeats of the subprogram still to run, per level

// Task entry, priority 35.
void nc_run_task(void* arg);

// Requests the block executor leaves for the run task.
extern u32 g_prog_end_queued;                // nothing more to decode (M30 queued)
extern u8 g_sub_call_pending;                // a subprogram call waits to be made

// Keeps the number of the alarm that stopped the NC for the start-up, unless
// one is present already; info is not used.
void nc_latch_stop_alarm(u16 number, u32 info = 0);
