// Small ladder files written into a fresh flash root, loaded and scanned.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controller/plc/plc.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/temp_dir.h"

// The PLC_INFO section that follows the instructions in every fixture.
inline const std::string kInfoSection = "\r\n\r\nPLC_INFO\r\n\r\nMODEL\r\nVERSION\r\nDATE\r\nAUTHOR\r\n";

// A ladder file: version line, a free line, the instruction count at column
// 11, the instructions with their mnemonic at column 8, then PLC_INFO and tail.
inline std::string ladder_text(const std::vector<std::string>& lines, const std::string& tail = "",
                               const std::string& version = "PLC VER1.1") {
  std::string s = version + "\r\nTEST LADDER\r\nINSTR NUM: " + std::to_string(lines.size()) + "\r\n";
  int n = 0;
  for (const std::string& l : lines) {
    char column[16];
    std::snprintf(column, sizeof column, "N%04d   ", ++n);
    s += column + l + "\r\n";
  }
  return s + kInfoSection + tail;
}

class LadderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_set_base_folder(dir_.path().c_str());
    fs_set_root_name("rl270e");
    fs_mount();
    alm_init();
    plc_init();
  }

  void write_ladder(const std::string& text) const { write_file(dir_.path() + "/nflash/rl270e/sys/plc.ldx", text); }
  // Writes and loads; true when the ladder was accepted.
  bool load(const std::vector<std::string>& lines, const std::string& tail = "") {
    write_ladder(ladder_text(lines, tail));
    plc_load_ldx();
    return g_plc_error == PLC_ERR_NONE;
  }

  static void set_x(int byte, int bit, bool on) {
    u8 v = g_plc_x_in[byte].load();
    g_plc_x_in[byte].store(static_cast<u8>(on ? v | (1u << bit) : v & ~(1u << bit)));
  }
  static bool y_out(int byte, int bit) { return ((g_plc_y_out[byte].load() >> bit) & 1u) != 0; }
  static bool r_bit(int byte, int bit) { return plc_bit(g_plc_r, byte, bit); }
  static bool alarm_active(u32 number) { return alm_find_cnc(number) != nullptr; }

  KernelHarness harness_;
  TempDir dir_;
};
