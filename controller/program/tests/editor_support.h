// Shared by the editor tests: a program loaded into the buffer, the cursor
// placed, keys typed as the program page hands them over, and the buffer read
// back block by block.
#pragma once

#include <string>
#include <vector>

#include "controller/display/display_task.h"
#include "controller/nc/run_task.h"
#include "controller/program/tests/program_support.h"
#include "controller/runtime/param.h"

namespace program_test {

class EditorTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    g_edt_state = 0;
    g_auto_seq_switch = 0;
    g_key_alt_replace = 0;
    g_key_changed = 1;
    g_last_key = -1;
  }

  // Loads "O0001" + the blocks as program O0001, open and current.
  void load(const std::vector<std::string>& blocks, const std::string& header = "O0001") {
    std::string file = header + "\r\n";
    for (const auto& b : blocks) file += b + "\r\n";
    put("O0001.CNC", file);
    g_edt_modified = 0;  // the last case's edits are dropped, not saved over the new file
    open("O0001");
    g_prg_loaded = 1;
    g_prg_stale = 0;
    g_input_error = 0;
  }

  static void at(u32 line, u32 col) {
    g_edt_cursor_line = line;
    g_edt_cursor_col = col;
    g_edt_disp_col = col;
    g_edt_cursor_row = line % 10;
  }

  // Types keys as the program page does; '^' makes the next character the
  // alternate of the key pressed before (the same key again: the press
  // replaces the previous one).
  static void type(const std::string& keys) {
    bool alternate = false;
    for (char k : keys) {
      if (k == '^') {
        alternate = true;
        continue;
      }
      g_key_alt_replace = alternate ? 1 : 0;
      g_key_changed = alternate ? 0 : 1;
      if (!alternate) g_last_key = static_cast<u8>(k);
      edt_insert_char(static_cast<u8>(k));
      alternate = false;
    }
    g_key_alt_replace = 0;
  }
};

// The blocks after the header, each with its continuation lines joined.
inline std::vector<std::string> program_blocks() {
  std::vector<std::string> out;
  std::string block;
  for (i32 l = 1; l <= g_edt_last_line; ++l) {
    block.append(g_edt_buf[l], static_cast<size_t>(edt_line_len(l)));
    if (g_edt_buf[l][EDT_LINE_CHARS] != EDT_MARK_CONT) {
      out.push_back(block);
      block.clear();
    }
  }
  return out;
}

inline u32 cursor_line() { return g_edt_cursor_line; }
inline u32 cursor_col() { return g_edt_cursor_col; }

}  // namespace program_test
