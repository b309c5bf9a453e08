// The machine's share of the output task's tick: one update, one push, and
// the view's pop of that segment.
#include <benchmark/benchmark.h>

#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/plc_signals.h"
#include "machine/machine_io.h"

namespace {

void BM_MachineTick(benchmark::State& state) {
  g_plc_y_out[1].store(0x44);  // spindle forward, turret rotating
  hw_spindle_dac(1000);
  MotionSegment seg{};
  i32 dir = 1;
  for (auto _ : state) {
    hw_machine_update();
    hw_push_motion(10 * dir, 0, -10 * dir, 2, 0);
    g_machine_io.PopSegment(seg);
    dir = -dir;
  }
  benchmark::DoNotOptimize(seg);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MachineTick);

}  // namespace
