// Compensated preparation speed: 10,000-line profiles (lines and arcs under
// G42; lines, arcs, ellipses and parabolas with side changes) through the
// decoder, the block executor and the corner solutions, the records taken
// after each line as the executor would.
#include <benchmark/benchmark.h>

#include <time.h>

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

// A loop that comes back to its start, repeated: out along -Z under G42 past
// an arc and a quarter ellipse, up and back along +Z, over to G41 on a
// parabola, and down again under G42, so that every loop changes sides twice.
std::vector<std::string> mixed_profile() {
  std::vector<std::string> lines = {"T0101", "G98 G00 X40. Z2.", "G42 G01 Z0 F200."};
  const char* const loop[] = {"G01 Z-3.",
                              "G02 X44. Z-5. R2.",
                              "G01 Z-8.",
                              "G6.3 X52. Z-18. A10. B4.",
                              "G01 Z-22.",
                              "G01 X70.",
                              "G01 Z-14.",
                              "G41 G7.2 X80. Z-11.5 P5000 Q0",
                              "G01 X80. Z0",
                              "G42 G01 X40."};
  for (int n = 0; lines.size() < 9998; ++n) lines.emplace_back(loop[n % 10]);
  lines.emplace_back("G40 G00 X100. Z2.");
  lines.emplace_back("M30");
  return lines;
}

// CPU time of this thread, so that a line is not charged for the time the
// machine gave to others.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Prepares a program line by line; the slowest line is the slowest corner
// (a line prepares at most the corner at its start and the one its cancel
// needs).
// Returns the index of the slowest line from first_corner on.
size_t prepare_timed(benchmark::State& state, const std::vector<std::string>& program, i32 radius,
                     size_t first_corner) {
  NcPrep prep;
  double slowest = 0.0;
  size_t slowest_line = 0;
  bool clean = true;
  u64 records = 0, arcs = 0, ellipses = 0, parabolas = 0;
  for (auto _ : state) {
    nc_prep_reset_state();
    prep.mode(MODE_AUTO);
    par_set_tool_offset_row(1, 0, 0, 0, radius, 0);
    prep.clear();
    prep.next_line = 1;
    for (size_t n = 0; n < program.size(); ++n) {
      const double t0 = thread_seconds();
      prep.run(program[n].c_str());
      const double s = thread_seconds() - t0;
      if (n >= first_corner && s > slowest) {
        slowest = s;
        slowest_line = n;
      }
      for (const ExecRecord& r : prep.records) {
        ++records;
        if (r.letter != 'G') continue;
        if (r.code == 2 || r.code == 3) ++arcs;
        if (r.code == 124 || r.code == 126) ++ellipses;
        if (r.code == 144 || r.code == 146) ++parabolas;
      }
      prep.records.clear();
    }
    for (const auto& a : prep.alarms()) {
      std::fprintf(stderr, "alarm %u info %u\n", a.first, a.second);
      clean = false;
    }
  }
  if (!clean) state.SkipWithError("the profile raised an alarm");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(program.size()));
  state.counters["slowest_corner_us"] = slowest * 1e6;
  state.counters["slowest_line"] = static_cast<double>(slowest_line + 1);
  // Per pass: what the program queued, so a profile that stopped early shows.
  const double passes = static_cast<double>(state.iterations());
  state.counters["records"] = static_cast<double>(records) / passes;
  state.counters["arcs"] = static_cast<double>(arcs) / passes;
  state.counters["ellipses"] = static_cast<double>(ellipses) / passes;
  state.counters["parabolas"] = static_cast<double>(parabolas) / passes;
  return slowest_line;
}

void BM_PrepareMixedProfile(benchmark::State& state) {
  const std::vector<std::string> program = mixed_profile();
  const size_t slowest = prepare_timed(state, program, 8000, 3);
  state.SetLabel("items = prepared blocks (lines, arcs, ellipses, parabolas, G41/G42 changes); slowest: " +
                 program[slowest]);
}
BENCHMARK(BM_PrepareMixedProfile)->Unit(benchmark::kMillisecond);

}  // namespace
