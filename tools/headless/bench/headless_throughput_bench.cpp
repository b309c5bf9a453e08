// Ticks per second of wall time that the runner's `tick` step reaches after a
// boot of the whole firmware from the first-start image with the shipped
// ladder, and the ratio to real time (250 ticks per second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "controller/firmware/fw.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/port.h"
#include "tests/support/stage.h"
#include "tests/support/temp_dir.h"
#include "tools/headless/runner.h"

namespace {

constexpr u32 kBootTicks = 1000;  // the display's cold start is through by about tick 800
constexpr u32 kTicks = 20000;

bool prepare_first_start(const std::string& base) {
  stage_shipped_ladder(base);
  stage_system_files(base);
  stage_first_start_image(base);
  return std::filesystem::exists(base + "/nvram/rl270e/nvram.bin");
}

void BM_HeadlessThroughput(benchmark::State& state) {
  TempDir base;
  if (!prepare_first_start(base.path())) {
    state.SkipWithError("the first-start image could not be made");
    return;
  }
  fs_set_base_folder(base.path().c_str());
  port_set_mode(PORT_MODE_MANUAL);
  fw_start();
  Runner runner;
  std::string error;
  if (!runner.advance(kBootTicks, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!runner.advance(kTicks, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
  }
  const double per_second = kTicks / seconds;
  state.counters["ticks_per_s"] = per_second;
  state.counters["x_real_time"] = per_second / 250.0;
  fw_stop();
}
BENCHMARK(BM_HeadlessThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
