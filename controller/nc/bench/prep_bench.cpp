// Preparation speed: lines per second through the decoder and the block
// executor over a 10,000-line turning program, the records taken after each
// line as the executor would.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/runtime/alarm.h"
#include "tests/support/nc_prep.h"

namespace {

// Builds a fixed program in memory and feeds it line by line to NcPrep, adding up the records each
// line yields. Every pass starts with a state reset, which lies inside the timed loop and so
// counts in the result. After each pass the alarms are compared with the one expected; a different
// one is printed and fails the whole run.
std::vector<std::string> turning_program() {
  std::vector<std::string> lines = {"G50 X200. Z100.", "T0101 M03 S800", "G96 S150", "G99"};
  char buf[96];
  for (int n = 0; lines.size() < 10000; ++n) {
    double x = 80.0 - (n % 40) * 1.5;
    double z = -0.5 * (n % 97);
    switch (n % 6) {
      case 0: std::snprintf(buf, sizeof buf, "N%d G00 X%.3f Z2.", n % 9999, x); break;
      case 1: std::snprintf(buf, sizeof buf, "G01 Z%.3f F0.25", z); break;
      case 2: std::snprintf(buf, sizeof buf, "G02 U4. W-2. R5."); break;
      case 3: std::snprintf(buf, sizeof buf, "G01 U2. W-1.5 F0.15"); break;
      // An arc's chord must not exceed twice its radius. U counts a diameter, so U-6. W-4. is 3 by
      // 4, a chord of 5, which fits a radius of 4 or more.
      case 4: std::snprintf(buf, sizeof buf, "G03 U-6. W-4. R%d.", 4 + n % 3); break;
      default: std::snprintf(buf, sizeof buf, "G04 P100"); break;
    }
    lines.emplace_back(buf);
  }
  return lines;
}

void BM_PrepareTurningProgram(benchmark::State& state) {
  NcPrep prep;
  const std::vector<std::string> program = turning_program();
  u64 records = 0;
  bool clean = true;
  for (auto _ : state) {
    nc_prep_reset_state();
    prep.clear();
    prep.next_line = 1;
    for (const std::string& line : program) {
      records += prep.run(line.c_str());
      prep.records.clear();
    }
    // G50 has no handler yet and refuses its line; nothing else may alarm.
    for (const auto& a : prep.alarms()) {
      // Number and info must both match, so alarm 7 with another info also fails the run.
      if (a.first != 7 || a.second != 2) {
        std::fprintf(stderr, "alarm %u info %u\n", a.first, a.second);
        clean = false;
      }
    }
  }
  if (!clean) state.SkipWithError("the program raised an unexpected alarm");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(program.size()));
  // The record count spans all passes, hence the division by iterations as well as lines.
  state.counters["records_per_line"] =
      static_cast<double>(records) / (static_cast<double>(state.iterations()) * program.size());
  state.SetLabel("items = prepared lines (decode + block executor)");
}
BENCHMARK(BM_PrepareTurningProgram)->Unit(benchmark::kMillisecond);

}  // namespace
