// Macro statement speed: statements per second for one assignment with a
// function, a root and all four kinds of operand.
#include <benchmark/benchmark.h>

#include "controller/nc/macro.h"
#include "controller/nc/macro_stmt.h"
#include "controller/nc/run_task.h"

namespace {

void BM_MacroAssignment(benchmark::State& state) {
  g_call_level = 0;
  g_mac_common[0] = mac_real(2.5);
  g_mac_common[2] = mac_real(30.0);
  g_mac_common[3] = mac_real(16.0);
  i32 result = 0;
  for (auto _ : state) {
    result |= mac_exec_statement("#101=#100*SIN(#102)+SQRT(#103)/2");
    benchmark::DoNotOptimize(g_mac_common[1]);
  }
  if (result != 0) state.SkipWithError("the statement failed");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["statements_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MacroAssignment);

}  // namespace
