// Set-up time of a G71 whose profile has 100 rows of lines and arcs: the
// whole profile is decoded, checked and planned inside the one block
// executor call that meets the cycle block, so it must fit well inside one
// 16 ms round of the run task.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "controller/nc/block_exec.h"
#include "controller/nc/cycles.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "tests/support/nc_prep.h"

namespace {

void load_profile_program() {
  u16 n = 0;
  auto put = [&n](const char* text) { std::snprintf(g_prog_lines[n++], NC_PROG_LINE_BYTES, "%s\r\n", text); };
  put("O0001");
  put("G71 P10 Q20 U0.4 W0.1 F0.2");
  put("N10 G00 X20.");
  for (int row = 1; row < 99; ++row) put(row % 2 ? "G01 W-1." : "G02 U2. W-1. R1.");
  put("N20 G01 X150.");
  g_prog_lines[n][0] = 0;
  g_prog_line_count = n;
}

void BM_G71SetUpOf100Rows(benchmark::State& state) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  load_profile_program();
  bool clean = true;
  for (auto _ : state) {
    state.PauseTiming();
    nc_prep_reset_state();
    prep.clear();
    i32 pos[10] = {2000000, 20000, 0, 0, 2000000, 20000, 0, 0, 0, 0};
    for (int w = 0; w < 10; ++w) g_prog_pos[w] = pos[w];
    state.ResumeTiming();
    u16 line = 1;
    g_cur_line = 1;
    nc_decode_line(g_prog_lines[1], &line);
    g_cur_line = static_cast<u16>(line + 1);
    nc_exec_block();
    state.PauseTiming();
    if (g_alm_current >= 0 || g_cyc_row_count != 100 || g_cyc_g71_active == 0) clean = false;
    ExecRecord r;
    while (nc_queue_take(&r)) {
    }
    g_cyc_g71_active = 0;
    state.ResumeTiming();
  }
  if (!clean) state.SkipWithError("the cycle was not set up with 100 rows");
  g_prog_lines[0][0] = 0;
  state.SetLabel("one G71 set-up (against the 16 ms run-task round)");
}
BENCHMARK(BM_G71SetUpOf100Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
