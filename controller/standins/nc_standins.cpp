// Stand-ins for the parts of the NC subsystem not built yet: the macro
// operations, the canned cycles G76 and G92 and the block handlers
// of the special G codes, calls, macros and cycles. The two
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

// Cycles without a set-up yet.
void cyc_g76_setup() { refuse_g(); }
void cyc_g92_setup() { refuse_g(); }

