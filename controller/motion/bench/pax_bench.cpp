// One motion tick with the three PLC-controlled groups busy and the NC
// idle: X in positioning moves back and forth, Z in feed moves back and
// forth, Y in returns to reference point 1 from 100 mm away.
#include <benchmark/benchmark.h>

#include "controller/motion/pax.h"
#include "controller/motion/tests/motion_fixture.h"

namespace {

bool group_done(u8 g) {
  return g_pax_cmd_type[g] == 0 && g_pax_busy[g] == 0 && g_pax_stopping[g] == 0;
}

void restart(u8 g, i32 sign) {
  PaxCommand c{};
  switch (g) {
    case 0: c = PaxCommand{PAX_CMD_POSITION, 0, 0, sign * 12000}; break;
    case 1: c = PaxCommand{PAX_CMD_FEED_PER_MIN, 0, 3000, sign * 12000}; break;
    default:
      g_pos_machine[2] = 1000000;
      c = PaxCommand{PAX_CMD_POINT_1, 0, 0, 0};
      break;
  }
  pax_exec_command(&c, g);
}

void BM_MotTickPlcAxes(benchmark::State& state) {
  KernelHarness kernel;
  load_shipped_params();
  reset_motion_state();
  g_word_params[46] = 3;
  derive_constants();
  alm_init();
  g_plc_g[150] = 0;
  g_plc_g[151] = 5;
  g_plc_g[136] = 7;
  g_pax_enabled = 1;
  pax_init();
  pax_pass();
  i32 sign[3] = {1, 1, 1};
  i64 commands = 0;
  for (u8 g = 0; g < 3; ++g) restart(g, sign[g]);
  for (auto _ : state) {
    mot_tick();
    for (u8 g = 0; g < 3; ++g) {
      if (!group_done(g)) continue;
      sign[g] = -sign[g];
      restart(g, sign[g]);
      ++commands;
    }
    benchmark::DoNotOptimize(g_mot_out);
  }
  // Commands completed per tick, and no alarm stopped the groups.
  state.counters["commands_per_tick"] =
      benchmark::Counter(static_cast<double>(commands) / static_cast<double>(state.iterations()));
  state.counters["alarm"] = g_alm_current;
  g_pax_enabled = 0;
  g_plc_g[136] = 0;
  pax_init();
}
BENCHMARK(BM_MotTickPlcAxes);

}  // namespace
