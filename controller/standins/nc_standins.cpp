// Stand-ins for the parts of the NC subsystem not built yet: the program run
// task, the execution queue and executor task, the executors' offset and
// spindle state and program positions, the block executor's modal words, the
// canned-cycle flags and tool life management. The two tasks only hold their
// priorities; the data is what the supervisor, the parameter store and the
// screen read and reset.
#include "controller/nc/block_exec.h"
#include "controller/nc/cycles.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/run_task.h"
#include "controller/nc/tool_life.h"
#include "controller/runtime/os_kernel.h"

// Program run task.
u32 g_cycle_started;
u32 g_auto_running;
u32 g_mdi_running;
u32 g_single_block_stop;
u32 g_prog_loaded;
u32 g_prog_finished;
u32 g_in_subprogram;
u8 g_call_level;
char g_sub_stack[NC_CALL_LEVELS][12];
u16 g_sub_return_line[NC_CALL_LEVELS];
u16 g_cur_line;
u32 g_mac_stmt_pending;
u16 g_sub_repeat[NC_CALL_LEVELS];

void nc_run_task(void*) {
  for (;;) os_delay(4);
}

// Execution queue and executor task: nothing executes.
u32 g_exec_line;
i32 g_dwell_ticks_left;
u32 g_mst_fin_wait;
u32 g_spindle_settled = 1;
u32 g_block_done = 1;
u8 g_mot_status_text;
u8 g_motion_gcode;
u32 g_run_time_ticks;
u32 g_parts_count;

void nc_exec_task(void*) {
  for (;;) os_delay(2);
}

// Executors.
u8 g_tool_offset_no;
u32 g_tool_offset_pending_flag[4];
i32 g_tool_offset_applied[4];
i32 g_tool_offset_pending[4];
i32 g_exec_path_shift[4];
i32 g_t_offset_base[4];
i32 g_t_offset_delta[4];
u32 g_exec_trc_mode;
u32 g_css_modal;
u16 g_spindle_cmd_rpm;
i32 g_exec_prog_pos[4];
i32 g_exec_path_pos[4];
u32 g_g50_set[3];
i32 g_g50_coord[3];

// Block executor and cycles.
u32 g_modal_feed;
u32 g_g10_mode;
u32 g_cyc_g70_active;
u32 g_cyc_g71_active;
u32 g_cyc_g72_active;
u32 g_cyc_g73_active;
u32 g_cyc_g74_active;
u32 g_cyc_g75_active;
u32 g_cyc_g76_active;
u32 g_cyc_g92_active;
u32 g_g33_repeat;

// Tool life management: nothing is counted until it exists.
u8 g_tlf_active_group;
u8 g_tlf_active_entry;

void tlf_count_use() {}
void tlf_skip_input() {}
void tlf_reset_input() {}
