// One motion tick with three axes in rapid moves back and forth (120,000
// units each way, so every move reverses and brings backlash), pitch
// compensation passing a point every few ticks, soft-limit checks on.
#include <benchmark/benchmark.h>

#include "controller/motion/tests/motion_fixture.h"

namespace {

void start_three_axes(i32 sign) {
  for (u8 a = 0; a < 3; ++a) {
    g_mot_move_dist[a] = sign * 120000;
    mot_start_axis_positioning(a);
  }
  g_mot_mode = MOT_MODE_RAPID;
}

void BM_MotTickThreeAxes(benchmark::State& state) {
  KernelHarness kernel;
  alm_init();
  load_shipped_params();
  reset_motion_state();
  g_word_params[46] = 3;
  g_word_params[19] = g_word_params[20] = g_word_params[121] = 5;  // backlash
  g_word_params[87] = g_word_params[88] = g_word_params[89] = 100;  // a pitch point every 1000 units
  g_word_params[83] = g_word_params[84] = g_word_params[85] = 128;  // origin in the middle of the table
  for (u32 a = 0; a < 3; ++a) {
    for (u32 j = 0; j < 256; ++j) g_pitch_comp[a][j] = static_cast<i16>(j % 3 == 0 ? 1 : -1);
  }
  par_put_bit(2, 5, 1);
  derive_constants();
  i32 sign = 1;
  start_three_axes(sign);
  for (auto _ : state) {
    mot_tick();
    if (g_mot_mode == MOT_MODE_IDLE) {
      sign = -sign;
      start_three_axes(sign);
    }
    benchmark::DoNotOptimize(g_mot_out);
  }
}
BENCHMARK(BM_MotTickThreeAxes);

}  // namespace
