// The program store's costs: a directory scan of 1,000 program files, and the
// load and save of a 60,000-line program. Each run includes the ticks the
// store waits after a file (3 each for load and save) on manual ticks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "controller/pages/switch_page.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "tests/support/job_task.h"

namespace {

void BM_ScanThousandPrograms(benchmark::State& state) {
  job_task::setup();
  fs_format(FS_PART_USER);
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "O%04d.CNC", i);
    write_file(job_task::user_path(name), "O\r\nM30\r\n");
  }
  for (auto _ : state) job_task::run([] { prg_scan_directory(); });
  state.counters["programs"] = g_prg_count;
}
BENCHMARK(BM_ScanThousandPrograms)->Unit(benchmark::kMillisecond);

// 60,000 lines: the header and 59,999 blocks of a typical length.
void write_long_program() {
  std::string text = "O0002 (O0002)\r\n";
  for (int i = 1; i < 60000; ++i) text += "N" + std::to_string(i % 10000) + " G1 X12.345 Z-67.89 F200\r\n";
  write_file(job_task::user_path("O0002.CNC"), text);
}

void BM_LoadSixtyThousandLines(benchmark::State& state) {
  job_task::setup();
  write_long_program();
  std::strcpy(g_cur_prog_name, "O0002");
  for (auto _ : state) job_task::run([] { edt_open_current(); });
  state.counters["lines"] = g_edt_last_line + 1;
}
BENCHMARK(BM_LoadSixtyThousandLines)->Unit(benchmark::kMillisecond);

void BM_SaveSixtyThousandLines(benchmark::State& state) {
  job_task::setup();
  write_long_program();
  std::strcpy(g_cur_prog_name, "O0002");
  job_task::run([] { edt_open_current(); });
  g_prog_write_switch = 1;
  for (auto _ : state) {
    g_edt_modified = 1;
    job_task::run([] { edt_save_if_modified(); });
  }
  state.counters["lines"] = g_edt_last_line + 1;
}
BENCHMARK(BM_SaveSixtyThousandLines)->Unit(benchmark::kMillisecond);

}  // namespace
