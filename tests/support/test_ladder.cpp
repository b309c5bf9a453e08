/*
 * Builds the ladder as CRLF text, with a header that counts the instructions, and writes it as
 * plc.ldx.
 */
#include "tests/support/test_ladder.h"

#include <cstdio>
#include <vector>

#include "tests/support/temp_dir.h"

void write_test_ladder(const std::string& base_folder) {
  // SET R0.0 ends the block that LDI R0.0 opens, so later scans skip it.
  const std::vector<std::string> lines = {
      "LDI R0.0",   "SET G8.4",   "SET G8.5",   "SET G46.3", "SET G29.6", "SET G114.0",
      "SET G114.1", "SET G116.0", "SET G116.1", "MOVN 1 1 G201", "SET R0.0",
      "LD F7.0",    "OR F7.2",    "OR F7.3",    "OUT G4.3",  "END1",      "END2",
  };
  std::string text = "PLC VER1.1\r\nTEST LADDER\r\nINSTR NUM: " + std::to_string(lines.size()) + "\r\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    char number[32];
    // Counts from 1: the first instruction becomes N0001, three spaces, LDI R0.0.
    std::snprintf(number, sizeof number, "N%04zu   ", i + 1);
    text += number + lines[i] + "\r\n";
  }
  text += "\r\n\r\nPLC_INFO\r\n\r\nTEST\r\n\r\n\r\n\r\n";
  write_file(base_folder + "/nflash/rl270e/sys/plc.ldx", text);
}
