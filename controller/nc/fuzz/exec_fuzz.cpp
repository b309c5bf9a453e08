// Fuzz target of block preparation: the input's lines are decoded and
// executed one after another (settings from its first bytes), and every
// line's records are taken at once. One line must never queue more than 16
// records, the room the run task leaves in the ring.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "controller/compensation/trc.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/cycles.h"
#include "controller/nc/decoder.h"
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
  const u8 flags = data[0];
  g_prep->mode((flags & 1) ? MODE_AUTO : MODE_MDI);
  par_put_bit(0, 4, (flags >> 1) & 1);   // S as a speed
  par_put_bit(2, 4, (flags >> 2) & 1);   // T records with axis flags
  par_put_bit(0, 2, (flags >> 3) & 1);   // X doubled
  par_put_bit(1, 0, (flags >> 4) & 1);   // tool life
  g_word_params[46] = (flags & 0x20) ? 3 : 2;
  g_modal_motion_g = data[1];
  g_cyc_g71_active = (data[2] & 1);
  par_set_tool_offset_row(1, data[2] * 100, data[3] * 100, 0, data[3] * 10, data[3] % 10);
  g_prep->next_line = 1;

  char line[512];
  size_t pos = 4;
  while (pos < size) {
    size_t n = 0;
    while (pos < size && data[pos] != '\n' && n < sizeof line - 1) line[n++] = static_cast<char>(data[pos++]);
    ++pos;
    line[n] = 0;
    const u32 queued = g_prep->run(line);
    g_prep->records.clear();
    if (queued > 16) {
      std::fprintf(stderr, "one line queued %u records: %s\n", queued, line);
      std::abort();
    }
  }
  return 0;
}
