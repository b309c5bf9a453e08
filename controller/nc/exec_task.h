// The executor task: the words it keeps (the spindle settled, run time and
// parts count, the G96 surface speed, an interrupted return, the tool-life
// registration under way), its alarms, the task entry with the record
// dispatch, and the M and S outputs. The record ring it takes from is
// compensation's (exec_queue.h, with nc_queue_push); the executing block's
// words that motion reads are in motion/exec_words.h.
#pragma once

#include "controller/compensation/exec_queue.h"
#include "controller/motion/exec_words.h"
#include "controller/motion/nc_records.h"
#include "controller/nc/offsets.h"
#include "controller/runtime/fw_types.h"
#include "controller/runtime/shared_words.h"


extern u32 g_spindle_settled;  // the spindle has settled after an S function; path moves wait for it
extern u32 g_run_time_ticks;   // run time in ticks (kept in nvram.bin)
extern u32 g_parts_count;      // parts machined: M30 and M99 of the main program (kept in nvram.bin)
extern u16 g_css_surface_speed;  // G96 surface speed the executor runs with
extern u32 g_return_interrupted; // a G28/G30 return was interrupted by feed hold
extern u8 g_tlf_reg_count;       // entry counter of the tool-life registration under way
extern u8 g_tlf_exec_reg_group;  // its group

// Alarms of the executor.
enum : u32 {
  NC_ALM_LEAD_CHANGE = 12,     // G34 lead change out of range
  NC_ALM_APPROACH = 85,        // G36/G37 move not longer than the approach distance
  NC_ALM_TLF_GROUP_FULL = 27,  // more than 8 tools in one tool-life group
  NC_ALM_NO_PROG_ZERO = 87,    // G36/G37 while the axis has no program zero
  NC_ALM_NO_TOOL = 88,         // G36/G37 without a turret position or offset number
  NC_ALM_SPINDLE_GEAR = 402,   // spindle output without a usable top speed
  NC_ALM_G30_NOT_REFERENCED = 409,  // G30 on an axis without an established reference point
  NC_ALM_ARC = 18,             // no arc centre for the radius; no conic centre or vertex
  NC_ALM_ENCODER = 121,        // thread or tap with fewer than 100 encoder counts a revolution
  NC_ALM_SPINDLE_SLOW = 405,   // thread on a spindle too slow; tap without a spindle direction
  NC_ALM_THREAD_FEED = 406,    // the thread would pass the largest cutting feed
};

// Task entry, priority 31.
void nc_exec_task(void* arg);
// Executes one record.
void nc_exec_record(ExecRecord* rec);
void nc_exec_m_code(ExecRecord* rec);
void nc_exec_g10(ExecRecord* rec);
void nc_exec_g96(ExecRecord* rec);
void nc_exec_g97(ExecRecord* rec);
void nc_exec_tool_group(ExecRecord* rec);
void nc_thread_lookahead(ExecRecord* rec);
// The output of an M or S function without the executor's waits: the code
// and strobe to the PLC with the FIN wait armed (M; S to the PLC), or the
// analogue spindle command (S with No.0.4); css_speed as in a record.
void nc_output_m(u32 code);
void nc_output_s(u16 code, u16 css_speed);
