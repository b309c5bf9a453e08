// Cost of one PLC cycle: a full level 1 and a 2000-step level 2, built from a
// mix of bit and word instructions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controller/plc/plc.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"

namespace {

// 26 steps whatever the inputs.
const std::vector<std::string> kBlock = {
    "LD X0.0", "TMRB T1 100 R1.0",          "LD X0.1", "MOVN 2 D0 D2",
    "LD X0.0", "ADDB 2 D0 D2 R0.1 D4 R1.1", "LD X0.1", "CTRC 0 R0.2 C1 1000 R1.2",
    "LD X0.2", "OUT R1.3"};
constexpr int kBlockSteps = 26;

// Instruction lines charging exactly `steps`.
void append_steps(std::vector<std::string>& lines, int steps) {
  for (; steps >= kBlockSteps + 2; steps -= kBlockSteps) lines.insert(lines.end(), kBlock.begin(), kBlock.end());
  if (steps % 2 != 0) {
    lines.insert(lines.end(), {"LD X0.3", "AND X0.4", "OUT R2.0"});
    steps -= 3;
  }
  for (; steps > 0; steps -= 2) lines.insert(lines.end(), {"LD X0.5", "OUT R2.1"});
}

bool load(int level1_steps, int level2_steps) {
  std::vector<std::string> lines;
  append_steps(lines, level1_steps);
  lines.push_back("END1");
  append_steps(lines, level2_steps);
  lines.push_back("END2");
  std::string text = "PLC VER1.1\r\nBENCH\r\nINSTR NUM: " + std::to_string(lines.size()) + "\r\n";
  for (const std::string& l : lines) text += "        " + l + "\r\n";
  std::FILE* f = fmemopen(text.data(), text.size(), "rb");
  bool ok = f != nullptr && plc_load_stream(f);
  if (f != nullptr) std::fclose(f);
  return ok;
}

void set_up() {
  static bool kernel_ready;
  if (!kernel_ready) {
    port_set_mode(PORT_MODE_MANUAL);
    os_kernel_init();
    alm_init();
    kernel_ready = true;
  }
  plc_init();
}

void run_cycles(benchmark::State& state, int level1_steps, int level2_steps) {
  set_up();
  if (!load(level1_steps, level2_steps)) {
    state.SkipWithError("ladder refused");
    return;
  }
  u32 passes = 0;
  u8 toggle = g_plc_l2_toggle;
  u32 x = 0;
  for (auto _ : state) {
    g_plc_x_in[0].store(static_cast<u8>(x++ >> 3), std::memory_order_relaxed);
    plc_cycle();
    if (g_plc_l2_toggle != toggle) {
      toggle = g_plc_l2_toggle;
      ++passes;
    }
  }
  if (g_plc_halt != 0) state.SkipWithError("the PLC halted");
  state.counters["level2_passes"] = passes;
  state.counters["cycles_per_pass"] = passes > 0 ? static_cast<double>(state.iterations()) / passes : 0.0;
}

// The largest level 1 leaves no room for level 2 in any cycle.
void BM_PlcCycle_Level1Full_Level2_2000(benchmark::State& state) { run_cycles(state, 597, 2000); }
BENCHMARK(BM_PlcCycle_Level1Full_Level2_2000);

// A level 1 of half the budget: level 2 advances in slices.
void BM_PlcCycle_Level1Half_Level2_2000(benchmark::State& state) { run_cycles(state, 300, 2000); }
BENCHMARK(BM_PlcCycle_Level1Half_Level2_2000);

// Loading and compiling a ladder of about 5000 records.
void BM_PlcLoad(benchmark::State& state) {
  set_up();
  for (auto _ : state) {
    if (!load(2400, 2400)) state.SkipWithError("ladder refused");
  }
  state.counters["records"] = g_plc_record_count;
}
BENCHMARK(BM_PlcLoad);

}  // namespace
