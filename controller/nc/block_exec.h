// Block executor and G-code dispatcher: turns the decoded block g_cur_block
// into execution records and modal state, in the fixed order of a block's
// words (early M, S, T, the G groups, the deferred T, the one-shot group,
// then M00/M01/M02/M30, calls and the G66 modal call). Nothing here moves an
// axis; requests (calls, program end) are left to the run task.
#pragma once

#include "controller/nc/exec_task.h"
#include "controller/runtime/fw_types.h"

extern u32 g_modal_feed;  // programmed feed F, internal units per minute or per revolution
extern u32 g_g10_mode;    // 1 between G10 and G11 (data setting)

// Stamped into every queued record by nc_queue_push.
extern u32 g_css_on;        // G96 constant surface speed in effect
extern u16 g_css_speed;     // its surface speed
extern u32 g_feed_per_min;  // 1 G98 feed per minute, 0 G99 feed per revolution

// The one hold slot: an M00/M01/M02/M30 given while a canned cycle runs, or a
// T given while compensation runs, is queued later from here.
extern ExecRecord g_mst_pending;
extern u32 g_mst_pending_m;  // the slot holds an M for the end of the cycle
extern u32 g_mst_pending_t;  // the slot holds a T for after the compensation cancel

// Processes g_cur_block. Effects only: records, modal state, alarms and
// requests to the run task.
void nc_exec_block();
// Runs the handler of one G code value (124 = G6.2, 126 = G6.3, 144 = G7.2,
// 146 = G7.3); codes above 146 and codes without a handler do nothing.
void nc_dispatch_gcode(u8 code);
