// Compensated preparation speed: a 10,000-line profile of lines and arcs
// under G42 through the decoder, the block executor and the corner
// solutions, the records taken after each line as the executor would.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controller/nc/supervisor.h"
#include "controller/runtime/param.h"
#include "tests/support/nc_prep.h"

namespace {

std::vector<std::string> wavy_profile() {
  std::vector<std::string> lines = {"T0101", "G98 G00 X40. Z2.", "G42 G01 Z0 F200."};
  const char* const steps[] = {"G01 W-2.", "G02 U4. W-2. R2.", "G01 W-2.", "G03 U-4. W-2. R2."};
  for (int n = 0; lines.size() < 9998; ++n) lines.emplace_back(steps[n % 4]);
  lines.emplace_back("G40 G00 X60. Z2.");
  lines.emplace_back("M30");
  return lines;
}

void BM_PrepareCompensatedProfile(benchmark::State& state) {
  NcPrep prep;
  const std::vector<std::string> program = wavy_profile();
  u64 records = 0;
  bool clean = true;
  for (auto _ : state) {
    nc_prep_reset_state();
    prep.mode(MODE_AUTO);
    par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
    prep.clear();
    prep.next_line = 1;
    for (const std::string& line : program) {
      records += prep.run(line.c_str());
      prep.records.clear();
    }
    for (const auto& a : prep.alarms()) {
      std::fprintf(stderr, "alarm %u info %u\n", a.first, a.second);
      clean = false;
    }
  }
  if (!clean) state.SkipWithError("the profile raised an alarm");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(program.size()));
  state.counters["records_per_line"] =
      static_cast<double>(records) / (static_cast<double>(state.iterations()) * program.size());
  state.SetLabel("items = prepared blocks under G42 (decode + executor + corners)");
}
BENCHMARK(BM_PrepareCompensatedProfile)->Unit(benchmark::kMillisecond);

}  // namespace
