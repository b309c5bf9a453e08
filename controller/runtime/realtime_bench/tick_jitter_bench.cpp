// Jitter of the real 4 ms tick as a priority-5 task sees it, with four busy
// lower tasks, over 10 s, and the share of ticks lost; and over the same 10 s,
// side by side, the same figures for a bare host thread that sleeps to
// absolute 4 ms deadlines beside four busy host threads doing the same work
// (kept off the firmware's CPU). Both see the same load at the same time, so
// the ratio of the two 99th percentiles says what the port adds to the host's
// own latency. ticks_per_s is the rate of counted ticks over the stretch (250
// when the host delivers every tick and none is lost).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"

namespace {
u32 stacks[8][256];
constexpr int kSamples = 2500;  // 10 s of ticks
constexpr long kPeriodNs = 4'000'000;
i64 port_wake_ns[kSamples + 1];
i64 bare_wake_ns[kSamples + 1];
std::atomic<int> n_wakes{0};
std::atomic<bool> sampling{false};

i64 now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return i64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void sampler(void*) {
  os_delay(10);
  for (;;) {
    os_delay(1);
    if (!sampling.load()) continue;
    int i = n_wakes.load();
    if (i <= kSamples) {
      port_wake_ns[i] = now_ns();
      n_wakes = i + 1;
    }
  }
}

void busy_work() {
  for (int i = 0; i < 200000; ++i) benchmark::DoNotOptimize(i);
}

void busy(void* arg) {
  u32 n = 0;
  os_delay(1);
  for (;;) {
    busy_work();
    if (++n % 4 == 0) os_delay(1 + (reinterpret_cast<uintptr_t>(arg) & 1));
  }
}

struct Jitter {
  double p50, p99, max;
};

Jitter jitter_of(const i64* wake_ns) {
  std::vector<double> jitter;
  for (int i = 1; i <= kSamples; ++i) jitter.push_back(std::abs((wake_ns[i] - wake_ns[i - 1]) / 1e6 - 4.0));
  std::sort(jitter.begin(), jitter.end());
  return {jitter[jitter.size() / 2], jitter[jitter.size() * 99 / 100], jitter.back()};
}

void sleep_until(timespec& next) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
  }
}

void add_period(timespec& t, long ns) {
  t.tv_nsec += ns;
  while (t.tv_nsec >= 1'000'000'000L) {
    t.tv_nsec -= 1'000'000'000L;
    ++t.tv_sec;
  }
}

// The bare loop: a normal host thread on absolute deadlines (missed periods
// skipped, as the port's timer does), four busy host threads beside it.
void bare_loop() {
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy_threads;
  for (int t = 0; t < 4; ++t) {
    busy_threads.emplace_back([t, &stop] {
      u32 n = 0;
      while (!stop.load()) {
        busy_work();
        if (++n % 4 == 0) {
          timespec d{0, kPeriodNs * (1 + (t & 1))};
          nanosleep(&d, nullptr);
        }
      }
    });
  }
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (int i = -10; i <= kSamples; ++i) {
    add_period(next, kPeriodNs);
    sleep_until(next);
    i64 now = now_ns();
    if (i >= 0) bare_wake_ns[i] = now;
    i64 late = now - (i64(next.tv_sec) * 1'000'000'000 + next.tv_nsec);
    if (late >= kPeriodNs) add_period(next, (late / kPeriodNs) * kPeriodNs);
  }
  stop = true;
  for (std::thread& t : busy_threads) t.join();
}

void BM_RealTickJitter(benchmark::State& state) {
  port_set_mode(PORT_MODE_REALTIME);
  os_kernel_init();
  os_task_create(sampler, nullptr, &stacks[0][255], 5);
  for (int i = 0; i < 4; ++i) os_task_create(busy, reinterpret_cast<void*>(uintptr_t(i)), &stacks[1 + i][255], static_cast<u8>(20 + i));
  port_launch(os_run);
  port_start_tick_timer();
  // The bare loop's threads stay off the firmware's CPU, as a GUI's do.
  port_keep_off_firmware_cpu();
  port_wait_ticks(20, 1000);
  i64 t0 = 0;
  u32 ticks0 = 0;
  for (auto _ : state) {
    t0 = now_ns();
    ticks0 = port_ticks_counted();
    sampling = true;
    std::thread bare(bare_loop);
    while (n_wakes.load() <= kSamples) {
      timespec ms{0, 10'000'000};
      nanosleep(&ms, nullptr);
    }
    bare.join();
  }
  state.counters["ticks_per_s"] = (port_ticks_counted() - ticks0) / ((now_ns() - t0) / 1e9);
  double lost = double(port_ticks_lost());
  double delivered = double(port_ticks_delivered());
  state.counters["lost_share"] = delivered > 0 ? lost / delivered : 0;
  port_stop_tick_timer();

  const Jitter port = jitter_of(port_wake_ns);
  const Jitter bare = jitter_of(bare_wake_ns);
  state.counters["jitter_p50_ms"] = port.p50;
  state.counters["jitter_p99_ms"] = port.p99;
  state.counters["jitter_max_ms"] = port.max;
  state.counters["bare_p50_ms"] = bare.p50;
  state.counters["bare_p99_ms"] = bare.p99;
  state.counters["bare_max_ms"] = bare.max;
  state.counters["p99_ratio"] = bare.p99 > 0 ? port.p99 / bare.p99 : 0;
}
BENCHMARK(BM_RealTickJitter)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace
