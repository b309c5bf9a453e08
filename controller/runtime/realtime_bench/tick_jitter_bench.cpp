// Jitter of the real 4 ms tick as a priority-5 task sees it, with four busy
// lower tasks, over 10 s; and the share of ticks lost.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"

namespace {
u32 stacks[8][256];
constexpr int kSamples = 2500;  // 10 s of ticks
i64 wake_ns[kSamples + 1];
std::atomic<int> n_wakes{0};

i64 now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return i64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void sampler(void*) {
  os_delay(10);
  for (;;) {
    os_delay(1);
    int i = n_wakes.load();
    if (i <= kSamples) {
      wake_ns[i] = now_ns();
      n_wakes = i + 1;
    }
  }
}

void busy(void* arg) {
  u32 n = 0;
  os_delay(1);
  for (;;) {
    for (int i = 0; i < 200000; ++i) benchmark::DoNotOptimize(i);
    if (++n % 4 == 0) os_delay(1 + (reinterpret_cast<uintptr_t>(arg) & 1));
  }
}

void BM_RealTickJitter(benchmark::State& state) {
  port_set_mode(PORT_MODE_REALTIME);
  os_kernel_init();
  os_task_create(sampler, nullptr, &stacks[0][255], 5);
  for (int i = 0; i < 4; ++i) os_task_create(busy, reinterpret_cast<void*>(uintptr_t(i)), &stacks[1 + i][255], static_cast<u8>(20 + i));
  port_launch(os_run);
  port_start_tick_timer();
  for (auto _ : state) {
    while (n_wakes.load() <= kSamples) {
      timespec ms{0, 10'000'000};
      nanosleep(&ms, nullptr);
    }
  }
  std::vector<double> interval_ms;
  for (int i = 1; i <= kSamples; ++i) interval_ms.push_back((wake_ns[i] - wake_ns[i - 1]) / 1e6);
  std::vector<double> jitter;
  for (double v : interval_ms) jitter.push_back(std::abs(v - 4.0));
  std::sort(jitter.begin(), jitter.end());
  state.counters["jitter_p50_ms"] = jitter[jitter.size() / 2];
  state.counters["jitter_p99_ms"] = jitter[jitter.size() * 99 / 100];
  state.counters["jitter_max_ms"] = jitter.back();
  double lost = double(port_ticks_lost());
  double total = lost + double(port_ticks_delivered());
  state.counters["lost_share"] = total > 0 ? lost / total : 0;
  port_stop_tick_timer();
}
BENCHMARK(BM_RealTickJitter)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace
