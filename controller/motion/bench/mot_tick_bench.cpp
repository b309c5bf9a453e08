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

// One motion tick in circular mode: full circles of radius 10 mm at F1000,
// one after the other (one square root per tick, crossings included).
void start_circle() {
  g_feed_per_minute = 1;
  g_mot_feed_per_tick = 10000000.0 * 4.0 / 60000.0;
  MotCurve& c = g_mot_curve;
  c.dir = 2;
  c.radius = 100000;
  c.radius_sq = 1e10;
  c.start_x = c.end_x = -100000;
  c.start_z = c.end_z = 0;
  c.cur_x = -100000;
  c.cur_z = 0;
  mot_setup_arc();
  g_mot_start_req = 0;
  g_mot_mode = MOT_MODE_CIRCULAR;
}

void BM_MotTickCircular(benchmark::State& state) {
  KernelHarness kernel;
  alm_init();
  load_shipped_params();
  reset_motion_state();
  derive_constants();
  plc_set_bit(g_plc_g, 6, 4, true);
  start_circle();
  for (auto _ : state) {
    mot_tick();
    if (g_mot_mode == MOT_MODE_IDLE) start_circle();
    benchmark::DoNotOptimize(g_mot_out);
  }
}
BENCHMARK(BM_MotTickCircular);

}  // namespace
