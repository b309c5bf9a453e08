// Stand-ins for the NC subsystem (supervisor and run task) until it is built.
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/plc/plc.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/standins/nc_standins.h"

u32 g_standin_inch_metric_calls;
u32 g_standin_param_time_calls;
u32 g_standin_motion_reinit_calls;

// Supervisor state the parameter store writes.
u32 g_max_cut_feed_per_min;
u8 g_gear_param_no = 22;
u8 g_tool_post_pos;
u32 g_css_modal;

// Tool-offset state of the executors, which the screen's T field shows.
u8 g_tool_offset_no;
u32 g_tool_offset_pending_flag[4];

// Run flags the guarded parameter writes, the status words and the display
// test.
u32 g_cycle_started;
u32 g_auto_running;
u32 g_mdi_running;
u32 g_single_block_stop;
u32 g_feed_hold;

// The executing block as the display shows it: nothing executes.
u32 g_exec_line;
i32 g_dwell_ticks_left;
u8 g_mot_status_text;

// The operating mode stays at its initial value: nothing derives it yet, so
// no mode change is ever requested and no handwheel axis is selected.
u8 g_op_mode;
u8 g_mode_request_changed;
u8 g_handwheel_axis = 4;

namespace {
u32 s_plc_stack[1024];
}  // namespace

// The supervisor creates the PLC task, and no other, then only holds its
// priority.
void sup_task(void*) {
  os_task_create(plc_task, nullptr, &s_plc_stack[1023], PLC_TASK_PRIO);
  for (;;) os_delay(2);
}
void nc_set_unit_scale() {}
void nc_init_runtime_latches() {}

namespace {
// Metric input on an inch machine divides by 2.54, inch input on a metric machine multiplies.
f64 to_machine_units(f64 v) {
  bool inch_input = g_bit_param_bits[0][0] == 1;
  bool inch_machine = g_bit_param_bits[3][0] == 1;
  if (inch_input && !inch_machine) return v / 2.54;
  if (!inch_input && inch_machine) return v * 2.54;
  return v;
}
}  // namespace

// The unit converters, as the supervisor defines them.
f64 nc_feed_to_tick_units(f64 v) { return to_machine_units(v * 4.0 / 6.0); }
f64 nc_len_to_internal(f64 v) { return to_machine_units(v * 10.0); }

// Stands in for the inch/metric switch (positions, feeds and offsets rescaled).
void nc_switch_inch_metric() { ++g_standin_inch_metric_calls; }
// Stands in for the backlash step derived from bit parameter 9.
void sup_calc_param_time() { ++g_standin_param_time_calls; }
// Stands in for the pitch-compensation restart.
void sup_flag_motion_reinit() { ++g_standin_motion_reinit_calls; }
