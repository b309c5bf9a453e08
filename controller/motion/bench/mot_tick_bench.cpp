// One motion tick with three axes in rapid moves back and forth (120,000
// units each way, so every move reverses and brings backlash), pitch
// compensation passing a point every few ticks, soft-limit checks on.
#include <benchmark/benchmark.h>

#include <cmath>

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

// One motion tick in ellipse and in parabola mode at F1000: a half ellipse
// A 20 mm, B 10 mm turned by 30 degrees (two square roots for the step, one
// for the tangent), and a parabola P 5 mm through its vertex, each started
// again when it ends.
namespace {

void start_ellipse() {
  g_feed_per_minute = 1;
  g_mot_feed_per_tick = 10000000.0 * 4.0 / 60000.0;
  MotCurve& c = g_mot_curve;
  c = MotCurve{};
  c.dir = 3;
  c.sin_a = 0.5;
  c.cos_a = std::sqrt(0.75);
  c.axis_a = 200000;
  c.axis_b = 100000;
  c.ratio = 2;
  c.ratio4 = 16;
  // (u, v) = (0, A) to (0, -A)
  c.start_x = -100000;
  c.start_z = 173205;
  c.end_x = 100000;
  c.end_z = -173205;
  c.cur_x = c.start_x;
  c.cur_z = c.start_z;
  c.cur_u = c.cur_x * c.cos_a + c.cur_z * c.sin_a;
  c.cur_v = -c.cur_x * c.sin_a + c.cur_z * c.cos_a;
  g_mot_arc_feed_limit = 20.0 * 100000 * std::sqrt(2.0 * 200000 / 10.0 - 1.0) / 200000;
  mot_setup_ellipse(0);
  g_mot_start_req = 0;
  g_mot_mode = MOT_MODE_ELLIPSE;
}

void start_parabola() {
  g_feed_per_minute = 1;
  g_mot_feed_per_tick = 10000000.0 * 4.0 / 60000.0;
  MotCurve& c = g_mot_curve;
  c = MotCurve{};
  c.dir = 2;
  c.cos_a = 1;
  c.param_p = 50000;
  c.param_p_sq = 2.5e9;
  c.start_x = c.end_x = 100000;
  c.start_z = 100000;
  c.end_z = -100000;
  c.cur_x = c.cur_u = 100000;
  c.cur_z = c.cur_v = 100000;
  mot_setup_parabola();
  g_mot_start_req = 0;
  g_mot_mode = MOT_MODE_PARABOLA;
}

void conic_bench(benchmark::State& state, void (*start)()) {
  KernelHarness kernel;
  alm_init();
  load_shipped_params();
  reset_motion_state();
  derive_constants();
  plc_set_bit(g_plc_g, 6, 4, true);
  start();
  for (auto _ : state) {
    mot_tick();
    if (g_mot_mode == MOT_MODE_IDLE) start();
    benchmark::DoNotOptimize(g_mot_out);
  }
}

void BM_MotTickEllipse(benchmark::State& state) { conic_bench(state, start_ellipse); }
BENCHMARK(BM_MotTickEllipse);

void BM_MotTickParabola(benchmark::State& state) { conic_bench(state, start_parabola); }
BENCHMARK(BM_MotTickParabola);

}  // namespace
