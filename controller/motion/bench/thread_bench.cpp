// One motion tick of threading: a pass with a pull-out, then two chained
// passes whose change-over runs the first's backlog out, over and over,
// with the spindle encoder turning at 500 rpm.
#include <benchmark/benchmark.h>

#include "controller/firmware/fw.h"
#include "controller/motion/tests/motion_fixture.h"

namespace {

// Units of Z travel per encoder count: 20000 units a revolution over 4096 counts, about 4.88.
constexpr f64 kLead = 20000.0 / 4096.0;

void start_thread(bool pullout) {
  g_mot_move_dist[0] = 0;
  // Five revolutions of travel at this lead, in the negative direction.
  g_mot_move_dist[1] = -100000;
  ThreadState& t = g_mot_thread;
  t.lead_per_count = kLead;
  t.retract = pullout ? 10000 : 0;
  t.pullout_arg = pullout ? 20000 : 0;
  t.start_no = 1;
  t.start_count = 1;
  t.var_lead = 0;
  mot_setup_thread();
  g_mot_mode = MOT_MODE_THREAD;
}

void prepare_next() {
  ThreadNext& n = g_mot_thread.next;
  // The X move is a diameter, so the direction uses half of it: 2000 / sqrt(2000² + 100000²) =
  // 0.019996. Changing move_x or move_z means working out both parts again.
  n.dir_x = 0.0199960;
  n.dir_z = 0.9998000;
  n.z_leads = 1;
  n.pullout_len = 0;
  n.var_lead = 0;
  n.busy_x = 1;
  n.busy_z = 1;
  n.positive_x = 1;
  n.positive_z = 0;
  n.lead_per_count = kLead;
  n.no_pullout = 1;
  n.move_x = 4000;
  n.move_z = 100000;
  n.line = 3;
  n.ready = 1;
}

void BM_MotTickThreading(benchmark::State& state) {
  KernelHarness kernel;
  alm_init();
  load_shipped_params();
  reset_motion_state();
  derive_constants();
  g_spindle_ppr = 4096;
  g_spindle_speed_actual = 500;
  u32 pass = 0;
  f64 frac = 0;
  start_thread(true);
  for (auto _ : state) {
    // 500 rpm at 15000 ticks a minute is 136.53 counts a tick. The fraction is carried over, so
    // the count goes up by 136 or 137 and the mean speed stays exact.
    frac += 500.0 * 4096.0 / 15000.0;
    const u32 whole = static_cast<u32>(frac);
    frac -= whole;
    g_spindle_encoder_count += whole;
    // Plays the encoder's part in the latch handshake, answering a request before the next tick.
    if (g_spindle_latch_request != 0) {
      g_spindle_latch_request = 0;
      g_spindle_latched_count = g_spindle_encoder_count;
      g_spindle_latch_done = 1;
    }
    // Passes 1, 4, 7 and so on get a chained block, and the ready test keeps a waiting one from
    // being overwritten.
    if (g_thread_active != 0 && g_thread_chainable != 0 && g_mot_thread.next.ready == 0 && pass % 3 == 1) {
      g_thread_chainable = 0;
      prepare_next();
    }
    mot_tick();
    if (g_mot_mode == MOT_MODE_IDLE) {
      ++pass;
      start_thread(pass % 3 == 0);
    }
    benchmark::DoNotOptimize(g_mot_out);
  }
}
BENCHMARK(BM_MotTickThreading);

}  // namespace
