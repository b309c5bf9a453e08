// Stand-ins for the parts of the NC subsystem not built yet: the macro
// operations, the canned cycles G74-G76 and G90-G94, tool life management
// and the block handlers of the special G codes, calls, macros and cycles. The two
// tasks only hold their priorities; the data is what the supervisor, the
// parameter store, the screen and the block executor read and reset. A block
// handler that is not built refuses its block with alarm 7,
// so a program that needs it stops instead of running without it. The
// stop-alarm latch is complete, as the manual-mode tasks need it.
#include "controller/nc/block_exec.h"
#include "controller/nc/cycles.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/macro.h"
#include "controller/nc/run_task.h"
#include "controller/nc/special_blocks.h"
#include "controller/nc/tool_life.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"

namespace {

void refuse(u32 alarm) {
  alm_raise(alarm, static_cast<u32>(g_cur_block->line) + 1, 1, 0, ALM_CLEAR_RESET, g_cur_prog_name);
}

void refuse_g() { refuse(7); }

}  // namespace



// Executors.
u32 g_css_modal;

// Data setting mode (set by G10 L3).
u32 g_g10_mode;

// Cycles without a set-up yet.
void cyc_g74_g75_setup(u8) { refuse_g(); }
void cyc_g76_setup() { refuse_g(); }
void cyc_g90_setup() { refuse_g(); }
void cyc_g92_setup() { refuse_g(); }
void cyc_g94_setup() { refuse_g(); }

// Special G codes.
void nc_g10() { refuse_g(); }
void nc_g11() { refuse_g(); }
void nc_g32_thread() { refuse_g(); }
void nc_g33_tap() { refuse_g(); }
void nc_g34_var_thread() { refuse_g(); }

// The tool-life registration lines.
void nc_tlf_register_block() { refuse_g(); }

// Tool life management: nothing is counted until it exists.
u8 g_tlf_active_group;
u8 g_tlf_active_entry;

// A T word naming a tool-life group is refused with alarm 26.
u32 tlf_select_tool(OffsetState*) {
  refuse(26);
  return 0;
}

void tlf_count_use() {}
// No tool-life table to mark a tool in yet.
void tlf_mark_tool(const OffsetState*) {}
u8 g_tlf_page_redraw;
void tlf_clear_all() {}
bool tlf_put_entry(u8, u8, const u32*) { return true; }
void tlf_set_group_count(u8, u8) {}
void tlf_count_cycle() {}
bool tlf_group_expired() { return false; }
void tlf_skip_input() {}
void tlf_reset_input() {}
