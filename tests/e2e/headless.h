// Runs turnvex-headless on a script in a fresh base folder.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

struct HeadlessRun {
  int status = -1;       // exit status, or -1 when it did not exit normally
  std::string stderr_text;
};

// Stages the system files into base, writes script to a file there and runs the runner on it with --base base
// plus extra arguments; the working folder is base, so dump files named
// without a folder land there.
HeadlessRun run_headless(const TempDir& base, const std::string& script,
                         const std::vector<std::string>& extra_args = {});

// Reads a JSON file written by `dump state`; a null value when unreadable.
nlohmann::json read_json(const std::string& path);

// Writes a program file NAME.CNC into the base folder's user partition.
void put_program(const TempDir& base, const char* name, const std::string& text);

// The steps that hand a PLC-axis command of group base (G142 X, G154 Z,
// G166 Y) to the controller: command byte, data low byte first, then the
// read request's toggle set to toggle.
std::string pax_command_steps(int base, int code, long data, int toggle);

// One line of the runner's `trace` file.
struct TraceRow {
  long tick;
  int mode;
  long mx, mz, ax, az;
  long dx, dz;
  long long encoder;  // spindle encoder count; -1 on a line without it
};

// The rows of a trace file in the base folder; short lines are skipped.
std::vector<TraceRow> read_trace(const TempDir& base, const char* name);

// One line of the runner's `records` file: a record the execution task took.
struct RecordRow {
  long tick;
  int line;            // program line index of its block (0 is the header line)
  char letter;         // 'G', 'M', 'S' or 'T'
  int code;
  long arg;            // main argument: feed, dwell time in ms, ...
  long words[10];      // position words: [4], [5] the end point X (diameter), Z
  int index_in_block;  // 1 for the first record of a block
};

// The rows of a records file in the base folder; short lines are skipped.
std::vector<RecordRow> read_records(const TempDir& base, const char* name);

// A picture written by the runner's `lcd` step: 480 x 234 pixels, each
// 0xRRGGBB, row after row; empty when unreadable.
std::vector<unsigned> read_lcd_png(const std::string& path);
