// Block executor and G-code dispatcher: turns the decoded block g_cur_block
// into execution records and modal state, in the fixed order of a block's
// words (early M, S, T, the G groups, the deferred T, the one-shot group,
// then M00/M01/M02/M30, calls and the G66 modal call). Nothing here moves an
// axis; requests (calls, program end) are left to the run task.
#pragma once

#include "controller/nc/exec_task.h"
#include "controller/compensation/exec_queue.h"
#include "controller/runtime/fw_types.h"

extern u32 g_g10_mode;    // 1 between G10 and G11 (data setting)


// Processes g_cur_block. Effects only: records, modal state, alarms and
// requests to the run task.
void nc_exec_block();
// Runs the handler of one G code value (124 = G6.2, 126 = G6.3, 144 = G7.2,
// 146 = G7.3); codes above 146 and codes without a handler do nothing.
void nc_dispatch_gcode(u8 code);
// Under compensation: cancels it on a zero-length line to the current end
// point with the offset, so the held element leaves with its cancel corner.
void nc_cancel_compensation_here();
// The same for a line of the given kind (0 rapid, 1 cut) and feed.
void nc_cancel_compensation_on(u16 line, u8 kind, u32 feed);
