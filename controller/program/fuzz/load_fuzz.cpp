// Fuzz target of the program file reader: any bytes as a program file. The
// buffer keeps its layout, every line reads as a sequence number without a
// fault, and a save read back gives the same buffer (a program longer than
// the buffer is refused the save). One job on the task per
// input, its ticks handed over in one batch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controller/pages/switch_page.h"
#include "controller/program/editor.h"
#include "tests/support/job_task.h"
#include "controller/program/program_store.h"

namespace {

std::vector<char> buffer_copy() {
  const size_t lines = static_cast<size_t>(g_edt_last_line) + 1;
  std::vector<char> out(reinterpret_cast<const char*>(g_edt_buf),
                        reinterpret_cast<const char*>(g_edt_buf) + lines * EDT_LINE_BYTES);
  out.insert(out.end(), reinterpret_cast<const char*>(g_edt_line_block),
             reinterpret_cast<const char*>(g_edt_line_block + lines));
  return out;
}

void check_input() {
  edt_open_current();
  if (!edt_check_layout()) std::abort();
  for (i32 line = 0; line <= g_edt_last_line; ++line) {
    edt_read_seq_no(static_cast<u32>(line));
    if (edt_line_len(line) > static_cast<i32>(EDT_LINE_CHARS)) std::abort();
    if (edt_block_len_at(line) < edt_line_len(line)) std::abort();
  }
  const std::vector<char> loaded = buffer_copy();
  g_prog_write_switch = 1;
  g_edt_modified = 1;
  // A program longer than the buffer is only read: a save would cut it.
  if (edt_buffer_partial()) {
    if (edt_save_if_modified() != 0) std::abort();
    return;
  }
  if (edt_save_if_modified() != 1) std::abort();
  edt_open_current();
  if (buffer_copy() != loaded) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  job_task::setup();
  write_file(job_task::user_path("O0001.CNC"), std::string(reinterpret_cast<const char*>(data), size));
  std::strcpy(g_cur_prog_name, "O0001");
  job_task::run(check_input, 8);
  return 0;
}
