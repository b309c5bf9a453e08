// Fuzz target of macro statements: each input line runs as a statement line
// of a loaded program, with variables preset from the first bytes. THEN
// blocks and loop lines go through the real decoder and block executor of
// the preparation harness, their records taken at once. The evaluator's
// stacks are separate arrays of ten, so the address sanitizer of the asan
// build stops on any slot outside them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "controller/nc/exec_task.h"
#include "controller/nc/macro.h"
#include "controller/nc/macro_stmt.h"
#include "controller/nc/run_task.h"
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
  g_prep->mode(MODE_AUTO);
  par_put_bit(24, 7, data[0] & 1);
  for (u32 n = 0; n < MAC_LOCALS; ++n) {
    g_mac_locals[0][n] = (data[1] >> (n % 8)) & 1 ? mac_real(static_cast<f64>(data[2]) - 100.0 + n) : mac_vacant();
  }
  for (u32 n = 0; n < MAC_COMMONS; ++n) g_mac_common[n] = (n + data[3]) % 3 ? mac_real(n * 0.5) : mac_vacant();

  // The input's lines become the loaded program after its header, so that
  // loops and jumps find their labels among them.
  u16 lines = 1;
  std::strcpy(g_prog_lines[0], "O0001\r\n");
  size_t pos = 4;
  while (pos < size && lines < 64) {
    size_t n = 0;
    char* row = g_prog_lines[lines];
    while (pos < size && data[pos] != '\n' && n < NC_PROG_LINE_TEXT) row[n++] = static_cast<char>(data[pos++]);
    ++pos;
    row[n] = 0;
    std::strcat(row, "\r\n");
    ++lines;
  }
  g_prog_lines[lines][0] = 0;
  g_prog_line_count = lines;

  for (u16 line = 1; line < lines; ++line) {
    g_cur_line = static_cast<u16>(line + 1);
    g_exec_line = line;
    ExecRecord r;
    while (nc_queue_take(&r)) {
    }
    mac_exec_statement(g_prog_lines[line]);
  }
  ExecRecord r;
  while (nc_queue_take(&r)) {
  }
  g_prog_lines[0][0] = 0;
  return 0;
}
