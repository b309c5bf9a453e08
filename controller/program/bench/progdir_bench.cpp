// The directory page over 1,000 programs on manual ticks: the used-memory
// walk of refresh phase 0 (under the preemption lock) and one whole cycle of
// the five refresh phases (the walk, the list redraw with the cursor
// program's information line, the count check), ticks it waits included.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "controller/display/mmi_pages.h"
#include "controller/pages/program_pages.h"
#include "controller/program/program_store.h"
#include "tests/support/job_task.h"

namespace {

void thousand_programs() {
  job_task::setup();
  fs_format(FS_PART_USER);
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "O%04d.CNC", i);
    write_file(job_task::user_path(name), "O0000 (A PART)\r\nN10 G0 X10.\r\nM30\r\n");
  }
  job_task::run([] {
    prg_scan_directory();
    g_cur_page = PAGE_PROGDIR;
    g_prgdir_screen = 1;
    g_prgdir_cursor = 1;
  });
}

void BM_DirectoryUsedMemoryWalk(benchmark::State& state) {
  thousand_programs();
  for (auto _ : state)
    job_task::run([] {
      g_prgdir_phase = 0;
      pg_progdir_refresh();
    });
  state.counters["programs"] = g_prg_count;
}
BENCHMARK(BM_DirectoryUsedMemoryWalk)->Unit(benchmark::kMillisecond);

void BM_DirectoryRefreshCycle(benchmark::State& state) {
  thousand_programs();
  for (auto _ : state)
    job_task::run([] {
      for (int phase = 0; phase < 5; ++phase) pg_progdir_refresh();
    });
  state.counters["programs"] = g_prg_count;
}
BENCHMARK(BM_DirectoryRefreshCycle)->Unit(benchmark::kMillisecond);

}  // namespace
