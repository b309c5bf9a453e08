// M98 and M99: the block handlers that set up a subprogram call or return.
// They only write the call stack and the requests; the run task loads the
// programs once the execution queue is drained.
#include <cstdio>
#include <cstring>

#include "controller/compensation/trc.h"
#include "controller/display/mmi_helpers.h"
#include "controller/nc/cycles.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/macro.h"
#include "controller/nc/offsets.h"
#include "controller/nc/run_task.h"
#include "controller/nc/special_blocks.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"

namespace {

void raise(u32 number) {
  alm_raise_prog(number, static_cast<u32>(g_cur_block->line) + 1, 1, 0, ALM_CLEAR_RESET);
}

bool profile_cycle_active() {
  return g_cyc_g70_active != 0 || g_cyc_g71_active != 0 || g_cyc_g72_active != 0 ||
         g_cyc_g73_active != 0;
}

}  // namespace

// P packs two values: its last four digits name the program and the digits ahead of them are the
// repeat count. The checks up to the level test run before anything is written, so their alarms
// leave the call stack as it was.
void nc_m98_call() {
  const NcBlock* b = g_cur_block;
  if (g_auto_running == 0) return raise(98);
  if (g_trc_mode != 0) return raise(99);
  if (profile_cycle_active()) return raise(55);
  if (b->p_given == 0 || b->p < 0) return raise(95);
  if (g_call_level >= NC_CALL_LEVELS - 1) return raise(96);
  ++g_call_level;
  const u32 level = g_call_level;
  char digits[16];
  mmi_format(digits, sizeof digits, "%ld", static_cast<long>(b->p));
  const size_t len = std::strlen(digits);
  // P120034 splits into repeat 12 and the name O0034. P34 has no repeat digits, so it runs once
  // and is padded to the same name O0034.
  if (len > 4) {
    long repeat = 0;
    for (size_t i = 0; i < len - 4; ++i) repeat = repeat * 10 + (digits[i] - '0');
    g_sub_repeat[level] = static_cast<u16>(repeat);
    mmi_format(g_sub_stack[level], sizeof g_sub_stack[level], "O%s", digits + len - 4);
  } else {
    g_sub_repeat[level] = 1;
    char name[24];
    mmi_format(name, sizeof name, "O%04ld", static_cast<long>(b->p));
    std::memcpy(g_sub_stack[level], name, 6);  // four digits at most here
  }
  if (std::strncmp(g_sub_stack[level], g_cur_prog_name, sizeof g_sub_stack[level]) == 0) {
    return raise(97);  // the level stays raised until reset or rewind
  }
  g_sub_return_line[level] = g_cur_line;
  g_sub_call_pending = 1;
  g_sub_return_seq = 0;
  bool args = false;
  // The level's locals are overwritten only if at least one call argument is defined; otherwise
  // they keep their contents.
  for (const MacroValue& v : g_mac_call_args) args = args || v.defined != 0;
  if (args) std::memcpy(g_mac_locals[level], g_mac_call_args, sizeof g_mac_locals[level]);
}

// Without P, a subprogram requests a return with sequence 0, while the main program sets the
// decode hold; the M99 record carries 1 or 0 to tell the two apart. With P, no record is queued: a
// subprogram passes the low 16 bits of P as the return sequence, and the main program jumps to
// that sequence at once.
void nc_m99_return() {
  const NcBlock* b = g_cur_block;
  if (g_auto_running == 0) return raise(98);
  if (profile_cycle_active()) return raise(55);
  if (g_trc_mode != 0) return raise(99);
  if (b->p_given == 0) {
    if (g_in_subprogram != 0) {
      nc_queue_push(nullptr, b->line, 'M', 99, 1, 0, 0, 0, &g_offset_state);
      g_sub_return_pending = 1;
      g_sub_return_seq = 0;
    } else {
      g_decode_hold_m99 = 1;
      nc_queue_push(nullptr, b->line, 'M', 99, 0, 0, 0, 0, &g_offset_state);
    }
    return;
  }
  if (b->p < 0) return raise(95);
  if (g_in_subprogram != 0) {
    g_sub_return_pending = 1;
    g_sub_return_seq = static_cast<u16>(b->p & 0xFFFF);
  } else {
    mac_goto_search(b->p);
  }
}
