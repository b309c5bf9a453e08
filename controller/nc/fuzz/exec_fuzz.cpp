// Fuzz target of block preparation: the input's lines are loaded as a
// program and run as the run task runs them (settings from its first bytes):
// a line decoded and executed, or, while a canned cycle is active, one
// stepper call; the records are taken after each. One line or one G70 step
// must never queue more than 16 records, the room the run task leaves in the
// ring; any other cycle step at most 5 moves.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "controller/compensation/trc.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/cycles.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/param.h"
#include "tests/support/nc_prep.h"

namespace {
NcPrep* g_prep;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_prep = new NcPrep();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  nc_prep_reset_state();
  g_prep->clear();
  // Each input starts without an alarm, as after a reset: the current alarm
  // of the one before would end its run before its first line.
  os_kernel_init();
  alm_init();
  const u8 flags = data[0];
  g_prep->mode((flags & 1) ? MODE_AUTO : MODE_MDI);
  par_put_bit(0, 4, (flags >> 1) & 1);   // S as a speed
  par_put_bit(2, 4, (flags >> 2) & 1);   // T records with axis flags
  par_put_bit(0, 2, (flags >> 3) & 1);   // X doubled
  par_put_bit(1, 0, (flags >> 4) & 1);   // tool life
  g_word_params[46] = (flags & 0x20) ? 3 : 2;
  g_modal_motion_g = data[1];
  par_set_tool_offset_row(1, data[2] * 100, data[3] * 100, 0, data[3] * 10, data[3] % 10);

  u16 count = 1;
  std::snprintf(g_prog_lines[0], NC_PROG_LINE_BYTES, "O0001\r\n");
  size_t pos = 4;
  while (pos < size && count < NC_PROG_LINES - 1) {
    size_t n = 0;
    char* line = g_prog_lines[count];
    while (pos < size && data[pos] != '\n' && n < NC_PROG_LINE_BYTES - 3) line[n++] = static_cast<char>(data[pos++]);
    ++pos;
    line[n++] = '\r';
    line[n++] = '\n';
    line[n] = 0;
    ++count;
  }
  g_prog_lines[count][0] = 0;
  g_prog_line_count = count;

  g_cur_line = 1;
  for (u32 round = 0; round < 20000 && g_cur_line < count && g_alm_current < 0; ++round) {
    const bool g70 = g_cyc_g70_active != 0;
    const bool cycle = g70 || g_cyc_g71_active || g_cyc_g72_active || g_cyc_g73_active || g_cyc_g74_active ||
                       g_cyc_g75_active || g_cyc_g76_active || g_cyc_g92_active || g_g33_repeat;
    u32 queued = 0, moves = 0;
    if (cycle) {
      cyc_step_active();
    } else {
      const u16 at = g_cur_line;
      u16 index = at;
      nc_decode_line(g_prog_lines[at], &index);
      g_cur_line = static_cast<u16>(index + 1);
      nc_exec_block();
    }
    ExecRecord r;
    while (nc_queue_take(&r)) {
      ++queued;
      if (r.letter == 'G') ++moves;
    }
    if (queued > 16 || (cycle && !g70 && moves > 5)) {
      std::fprintf(stderr, "%s queued %u records (%u moves) at line %u\n", cycle ? "a cycle step" : "a line",
                   queued, moves, static_cast<unsigned>(g_cur_line));
      std::abort();
    }
  }
  g_prog_lines[0][0] = 0;
  return 0;
}
