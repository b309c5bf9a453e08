// The status block's refresh, which runs in every display loop of the
// position, program, MDI and directory pages: modal codes, feeds, overrides,
// counters and the bottom row, with S, F and M unchanged.
#include <benchmark/benchmark.h>

#include "controller/display/lcd.h"
#include "controller/display/lcd_layers.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/status_block.h"
#include "controller/runtime/param.h"

namespace {

// redraw_all:1 draws every text afresh (the picture the kept values must equal).
void BM_StatusBlockRefresh(benchmark::State& state) {
  lcd_set_redraw_all(state.range(0) != 0);
  lcd_init();
  g_unit_scale = 10000;
  g_run_time_ticks = 3600000;
  g_parts_count = 1234;
  par_put_bit(1, 7, 0);   // no clock row: a host reading is a host call of its own
  pg_draw_status_block(1);
  for (auto _ : state) {
    pg_draw_status_block(0);
    benchmark::ClobberMemory();
  }
  lcd_set_redraw_all(false);
}
BENCHMARK(BM_StatusBlockRefresh)->ArgName("redraw_all")->Arg(1)->Arg(0);

void BM_StatusBlockFullDraw(benchmark::State& state) {
  lcd_init();
  g_unit_scale = 10000;
  par_put_bit(1, 7, 0);
  for (auto _ : state) {
    pg_draw_status_block(1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StatusBlockFullDraw);

}  // namespace
