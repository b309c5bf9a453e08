// CPU time of an idle controller on the real 4 ms tick, as the runner's
// --realtime drives it, against a bare host thread that sleeps to absolute
// 4 ms deadlines over the same stretch of the same run: after a boot from the
// first-start image with the shipped ladder, both run side by side for the
// same number of periods. cpu_ratio is the firmware's CPU (the process's,
// less the bare thread's own) over the bare loop's.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "controller/firmware/fw.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/port.h"
#include "tests/support/stage.h"
#include "tests/support/temp_dir.h"
#include "tools/headless/runner.h"

namespace {

constexpr u32 kBootTicks = 1000;  // the display's cold start is through by about tick 800
constexpr u32 kTicks = 1250;      // 5 s
constexpr long kPeriodNs = 4'000'000;

double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double process_cpu_s() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return seconds_of(r.ru_utime) + seconds_of(r.ru_stime);
}

double clock_s(clockid_t id) {
  timespec t;
  clock_gettime(id, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The bare loop: absolute deadlines, missed periods skipped.
double bare_loop_cpu_s(u32 periods) {
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  double cpu0 = clock_s(CLOCK_THREAD_CPUTIME_ID);
  for (u32 i = 0; i < periods; ++i) {
    next.tv_nsec += kPeriodNs;
    if (next.tv_nsec >= 1'000'000'000L) {
      next.tv_nsec -= 1'000'000'000L;
      ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
    }
  }
  return clock_s(CLOCK_THREAD_CPUTIME_ID) - cpu0;
}

void BM_RealtimeIdleCpu(benchmark::State& state) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_system_files(base.path());
  stage_first_start_image(base.path());
  if (!std::filesystem::exists(base.path() + "/nvram/rl270e/nvram.bin")) {
    state.SkipWithError("the first-start image could not be made");
    return;
  }
  fs_set_base_folder(base.path().c_str());
  port_set_mode(PORT_MODE_REALTIME);
  fw_start();
  Runner runner;
  runner.realtime = true;
  runner.start();  // as turnvex-headless --realtime runs it
  std::string error;
  if (!runner.advance(kBootTicks, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  double fw_cpu = 0, bare_cpu = 0, wall = 0;
  for (auto _ : state) {
    std::atomic<double> bare{0};
    double wall0 = clock_s(CLOCK_MONOTONIC);
    double cpu0 = process_cpu_s();
    std::thread bare_thread([&bare] { bare = bare_loop_cpu_s(kTicks); });
    runner.advance(kTicks, error);
    bare_thread.join();
    wall = clock_s(CLOCK_MONOTONIC) - wall0;
    bare_cpu = bare.load();
    fw_cpu = process_cpu_s() - cpu0 - bare_cpu;
  }
  state.counters["fw_cpu_share"] = fw_cpu / wall;
  state.counters["bare_cpu_share"] = bare_cpu / wall;
  state.counters["cpu_ratio"] = bare_cpu > 0 ? fw_cpu / bare_cpu : 0;
  fw_stop();
}
BENCHMARK(BM_RealtimeIdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
