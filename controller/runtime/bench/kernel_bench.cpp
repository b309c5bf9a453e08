// Cost of one manual tick with ten tasks that each wake every tick.
#include <benchmark/benchmark.h>

#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"

namespace {
u32 stacks[10][64];

void every_tick(void*) {
  for (;;) os_delay(1);
}

void BM_ManualTickTenTasks(benchmark::State& state) {
  static bool started = false;
  if (!started) {
    port_set_mode(PORT_MODE_MANUAL);
    os_kernel_init();
    for (u8 i = 0; i < 10; ++i) os_task_create(every_tick, nullptr, &stacks[i][63], static_cast<u8>(10 + i));
    port_start_tick_timer();
    port_launch(os_run);
    started = true;
  }
  for (auto _ : state) port_manual_tick(1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ManualTickTenTasks);
}  // namespace
