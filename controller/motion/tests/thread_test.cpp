// Threading and tapping on the tick alone with a simulated spindle encoder:
// the latch, the start offset, the thread's distance from the counts, the
// count filter, chaining, the pull-out, G34's lead change and its alarm,
// the two ends, reset, dry run and the tap's phases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "controller/firmware/fw.h"
#include "controller/motion/tests/motion_fixture.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"

namespace {

constexpr f64 kPpr = 4096.0;
constexpr f64 kLead2mm = 20000.0 / kPpr;  // units per count of a 2 mm lead

class Thread : public MotionTick {
 protected:
  void SetUp() override {
    MotionTick::SetUp();
    g_spindle_ppr = kPpr;
    g_spindle_encoder_count = 0x7FFFF000u;  // the count wraps during the tests
    g_spindle_meas_count = g_spindle_encoder_count;
    g_spindle_prev_count = g_spindle_encoder_count;
    g_spindle_speed_actual = 500;
    g_spindle_speed_change_pct = 0;
    g_mst_fin_wait = 0;
    g_exec_line = 4;
    g_thread_run = ThreadRun{};
    // The fixture's parameter writes leave a backup alarm that would stop a thread.
    alm_init();
  }

  // One tick: the spindle turns, the machine sync serves the latch, the tick runs.
  TickRecord step() {
    if (override_counts_ >= 0) {
      g_spindle_encoder_count += static_cast<u32>(override_counts_ * sense_);
      override_counts_ = -1;
    } else {
      frac_ += rpm_ * kPpr / 15000.0;
      const f64 whole = std::floor(frac_);
      frac_ -= whole;
      g_spindle_encoder_count += static_cast<u32>(static_cast<i64>(whole) * sense_);
    }
    if (serve_latch_ && g_spindle_latch_request == 1) {
      g_spindle_latch_request = 0;
      g_spindle_latched_count = g_spindle_encoder_count;
      g_spindle_latch_done = 1;
    }
    return tick();
  }

  std::vector<TickRecord> run(u32 limit = 5000) {
    std::vector<TickRecord> out;
    while (g_mot_mode != MOT_MODE_IDLE && out.size() < limit) out.push_back(step());
    return out;
  }

  // Starts a thread as its executor does.
  void start(i32 dx, i32 dz, f64 lead, i32 retract = 0, i32 pullout = 0, u32 start_no = 1, u32 starts = 1,
             f64 change = 0) {
    g_mot_move_dist[0] = dx;
    g_mot_move_dist[1] = dz;
    g_mot_move_dist[2] = 0;
    ThreadState& t = g_mot_thread;
    t.lead_per_count = lead;
    t.retract = retract;
    t.pullout_arg = pullout;
    t.start_no = start_no;
    t.start_count = starts;
    t.var_lead = change != 0 ? 1 : 0;
    t.lead_change = change;
    g_motion_done = 0;
    mot_setup_thread();
    plc_set_bit(g_plc_f, 2, 3, true);
    plc_set_bit(g_plc_f, 2, 6, true);
    g_mot_mode = change != 0 ? MOT_MODE_VAR_LEAD_THREAD : MOT_MODE_THREAD;
  }

  // Fills the look-ahead as the executor task does for a Z-leading block.
  void prepare_next(i32 dx, i32 dz, u16 line) {
    ThreadNext& n = g_mot_thread.next;
    const f64 hx = std::abs(dx) / 2.0;
    const f64 len = std::sqrt(hx * hx + static_cast<f64>(dz) * dz);
    n.dir_x = hx / len;
    n.dir_z = std::abs(dz) / len;
    n.z_leads = 1;
    n.pullout_len = 0;
    n.var_lead = 0;
    n.busy_x = dx != 0;
    n.busy_z = dz != 0;
    n.positive_x = dx >= 0;
    n.positive_z = dz >= 0;
    n.lead_per_count = kLead2mm;
    n.retract = 0;
    n.pullout_arg = 0;
    n.no_pullout = 1;
    n.move_x = std::abs(dx);
    n.move_z = std::abs(dz);
    n.line = line;
    n.ready = 1;
  }

  f64 rpm_ = 500.0;
  f64 frac_ = 0;
  i32 sense_ = 1;
  i64 override_counts_ = -1;
  bool serve_latch_ = true;
};

TEST_F(Thread, ASingleThreadWaitsForItsLatchFollowsTheCountsAndEndsExactlyAfterItsRunOut) {
  for (u32 exact_stop : {0u, 1u}) {
    SCOPED_TRACE(exact_stop);
    g_bit_param_bits[6][3] = static_cast<u8>(exact_stop);
    reset_motion_state();
    g_thread_run = ThreadRun{};
    serve_latch_ = false;
    start(0, -300000, kLead2mm);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(step().move[1], 0) << "no move before the latch";
    ASSERT_EQ(g_mot_mode, MOT_MODE_THREAD);
    EXPECT_EQ(g_thread_active, 0u);
    serve_latch_ = true;
    std::vector<TickRecord> t;
    std::vector<u32> enc;
    std::vector<u32> cmd_done;
    while (g_mot_mode != MOT_MODE_IDLE && t.size() < 2000) {
      t.push_back(step());
      enc.push_back(g_spindle_encoder_count);
      cmd_done.push_back(g_thread_cmd_done);
      if (g_mot_mode != MOT_MODE_IDLE) {
        EXPECT_TRUE(plc_bit(g_plc_f, 2, 3)) << t.size();
      }
    }
    EXPECT_EQ(sum_of(t, 1), -300000);
    EXPECT_EQ(sum_of(t, 0), 0);
    // The tick that synchronised is t[0]; from its 24th tick the ramp has
    // caught up: every 100 ticks move their counts x the lead.
    size_t end = 0;
    while (end < cmd_done.size() && cmd_done[end] == 0) ++end;
    EXPECT_NEAR(static_cast<f64>(end), 450.0, 1.0) << "61,440 counts at 136.53 a tick";
    for (size_t i = 23; i + 100 <= end; i += 50) {
      i64 z = 0;
      for (size_t k = i + 1; k <= i + 100; ++k) z += t[k].move[1];
      const f64 counts = static_cast<u32>(enc[i + 100] - enc[i]);
      EXPECT_NEAR(static_cast<f64>(-z), counts * kLead2mm, 5.0) << i;
    }
    const size_t runout = t.size() - 1 - end;
    EXPECT_GE(runout, 5u);
    EXPECT_LE(runout, 15u);
    EXPECT_EQ(g_motion_done, 1u);
    EXPECT_FALSE(plc_bit(g_plc_f, 2, 3));
    EXPECT_FALSE(plc_bit(g_plc_f, 2, 6));
    EXPECT_EQ(g_thread_active, 0u);
  }
}

TEST_F(Thread, TheStartOffsetLetsItsCountsPassAndTheFirstMovingTickCarriesOnlyTheExcess) {
  for (u32 start_no : {1u, 2u}) {
    SCOPED_TRACE(start_no);
    reset_motion_state();
    g_thread_run = ThreadRun{};
    start(0, -300000, kLead2mm, 0, 0, start_no, 2);
    u32 first_move = 0;
    u32 ticks = 0;
    u32 at_end = 0;
    i32 carry = 0;
    while (g_mot_mode != MOT_MODE_IDLE && ticks < 2000) {
      const f64 left = g_mot_axis_left[1];
      const u32 done_before = g_thread_cmd_done;
      step();
      ++ticks;
      if (first_move == 0 && g_mot_axis_left[1] < left) {
        first_move = ticks;
        const u32 since = g_spindle_encoder_count - g_spindle_latched_count;
        EXPECT_NEAR(left - g_mot_axis_left[1], (since - (start_no - 1) * 2048.0) * kLead2mm, 1e-6);
      }
      if (done_before == 0 && g_thread_cmd_done != 0) {
        at_end = g_spindle_encoder_count;
        carry = g_thread_run.carry;
      }
    }
    // The distance is given out exactly 61,440 counts after the offset.
    EXPECT_EQ(at_end - static_cast<u32>(carry) - g_spindle_latched_count, (start_no - 1) * 2048u + 61440u);
    if (start_no == 2) {
      EXPECT_GE(first_move, 15u);
      EXPECT_LE(first_move, 17u);
    }
  }
}

TEST_F(Thread, TwoBlocksWithoutPullOutRunAsOneThreadOnOneLatch) {
  start(0, -100000, kLead2mm);
  std::vector<TickRecord> t;
  bool prepared = false;
  u32 latches = 0;
  u32 line_at_chain = 0;
  u32 moving_since = 0;
  while (g_mot_mode != MOT_MODE_IDLE && t.size() < 2000) {
    if (!prepared && g_thread_active != 0) {
      prepare_next(4000, -100000, 9);
      prepared = true;
    }
    if (g_spindle_latch_request != 0) ++latches;
    const u32 was_done = g_thread_cmd_done;
    const u32 was_ready = g_mot_thread.next.ready;
    t.push_back(step());
    if (was_ready != 0 && g_mot_thread.next.ready == 0) {
      line_at_chain = g_exec_line;
      EXPECT_EQ(was_done, 0u) << "chained in the tick the first block ended";
    }
    if (g_mot_mode != MOT_MODE_IDLE) {
      EXPECT_TRUE(plc_bit(g_plc_f, 2, 3));
    }
    if (moving_since == 0 && t.back().move[1] != 0) moving_since = static_cast<u32>(t.size());
  }
  EXPECT_EQ(latches, 1u);
  EXPECT_EQ(line_at_chain, 9u);
  EXPECT_EQ(sum_of(t, 1), -200000);
  EXPECT_EQ(sum_of(t, 0), 4000);
  // From its first moving tick Z moves every tick until its run-out ends.
  size_t last_z = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].move[1] != 0) last_z = i;
  }
  for (size_t i = moving_since; i < last_z; ++i) EXPECT_NE(t[i].move[1], 0) << i;
}

TEST_F(Thread, ThePullOutRetractsTheOtherAxisWhileTheLeadingAxisFinishes) {
  // J1. K2.: X (a diameter) out by 20,000 from 20,000 before Z's end.
  g_bit_param_bits[19][4] = 0;
  start(0, -300000, kLead2mm, 10000, 20000);
  EXPECT_EQ(g_thread_chainable, 0u);
  std::vector<TickRecord> t;
  i64 z = 0;
  size_t first_x = 0;
  f64 z_left_at_x = 0;
  while (g_mot_mode != MOT_MODE_IDLE && t.size() < 2000) {
    const f64 left = g_mot_axis_left[1];
    t.push_back(step());
    z += t.back().move[1];
    if (first_x == 0 && t.back().move[0] != 0) {
      first_x = t.size();
      z_left_at_x = left;
    }
  }
  EXPECT_LE(z_left_at_x, 20000.0 + 140 * kLead2mm);
  EXPECT_EQ(z, -300000);
  EXPECT_EQ(sum_of(t, 0), 20000);
  // The steady retract speed is 2 x 1000 mm/min: about 1333 units a tick.
  i32 fastest = 0;
  for (const TickRecord& r : t) fastest = std::max(fastest, r.move[0]);
  EXPECT_NEAR(fastest, 1333, 30);
  EXPECT_EQ(g_motion_done, 1u);
}

// A block near 45 degrees leads on the same axis whether it starts a thread
// or is chained to one (X halved to a whole unit in both), so its pull-out
// retracts the axis the decoder moved its end along.
TEST_F(Thread, TheLookAheadChoosesTheLeadingAxisAsTheSetUpDoes) {
  struct Case {
    i32 dx, dz;
    u32 z_leads;
  };
  const Case cases[] = {
      {200001, -100000, 1},   // half of the odd X step is 100000.5: Z still leads
      {-200001, 100000, 1},
      {200000, -100000, 1},
      {200001, -99999, 0},
      {200003, -100000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + " " + std::to_string(c.dz));
    reset_motion_state();
    g_exec_prog_pos[0] = g_exec_prog_pos[1] = 0;
    start(c.dx, c.dz, kLead2mm, 10000, 20000);
    EXPECT_EQ(g_thread_z_leads, c.z_leads) << "set-up";
    reset_motion_state();
    g_exec_prog_pos[0] = g_exec_prog_pos[1] = 0;
    ExecRecord r{};
    r.letter = 'G';
    r.code = 32;
    r.index_in_block = 1;
    r.words[0] = c.dx;
    r.words[1] = c.dz;
    r.a = 10000;  // J1.
    r.b = 20000;  // K2.
    r.c = 20000;
    nc_thread_lookahead(&r);
    const ThreadNext& nx = g_mot_thread.next;
    ASSERT_EQ(nx.ready, 1u);
    EXPECT_EQ(nx.z_leads, c.z_leads) << "look-ahead";
    EXPECT_EQ(g_exec_prog_pos[0], c.dx + (c.z_leads != 0 ? 20000 : 0)) << "the retract is along X when Z leads";
    EXPECT_EQ(g_exec_prog_pos[1], c.dz + (c.z_leads != 0 ? 0 : 10000));
    g_mot_thread.next.ready = 0;
  }
  reset_motion_state();
}

// Along Z and along X (a face thread, whose lead per count is doubled for
// the diameter): the change of the lead is taken in the lead's own units.
TEST_F(Thread, G34ChangesTheLeadEachRevolutionAndStopsWithM05WhenItShrinksTooFar) {
  for (const u8 axis : {1, 0}) {
    SCOPED_TRACE(axis == 1 ? "Z leads" : "X leads");
    const f64 k = axis == 1 ? 1.0 : 2.0;  // X counts a diameter
    auto start_along = [&](i32 len, f64 change) {
      reset_motion_state();
      g_thread_run = ThreadRun{};
      if (axis == 1)
        start(0, len, kLead2mm, 0, 0, 1, 1, change);
      else
        start(len, 0, kLead2mm, 0, 0, 1, 1, change);
    };
    // R0.5: 2.0, 2.5, 3.0 ... mm per revolution.
    start_along(-400000, 5000.0 / kPpr);
    std::vector<i32> at_rev;
    u32 last_rev = 0;
    while (g_mot_mode != MOT_MODE_IDLE && at_rev.size() < 5) {
      step();
      if (g_thread_active == 0) continue;
      const u32 rev = (g_spindle_encoder_count - g_spindle_latched_count) / 4096u;
      if (rev != last_rev) {
        at_rev.push_back(static_cast<i32>(g_mot_axis_left[axis]));
        last_rev = rev;
      }
    }
    ASSERT_EQ(at_rev.size(), 5u);
    for (size_t i = 1; i < at_rev.size(); ++i) {
      EXPECT_NEAR(at_rev[i - 1] - at_rev[i], k * (20000.0 + 5000.0 * i), k * 140 * 5000.0 / kPpr) << i;
    }

    // the second revolution makes the lead negative.
    start_along(-600000, -19000.0 / kPpr);
    u32 ticks = 0;
    while (g_mot_mode != MOT_MODE_IDLE && ticks < 2000) {
      step();
      ++ticks;
      if (g_mot_mode != MOT_MODE_IDLE) {
        EXPECT_LT(g_spindle_encoder_count - g_spindle_latched_count, 8192u);
      }
    }
    EXPECT_GE(g_spindle_encoder_count - g_spindle_latched_count, 8192u);
    EXPECT_NE(alm_find_cnc(408), nullptr);
    const u32 code = g_plc_f[10] | g_plc_f[11] << 8 | g_plc_f[12] << 16 | g_plc_f[13] << 24;
    EXPECT_EQ(code, 5u);
    EXPECT_TRUE(plc_bit(g_plc_f, 7, 0));
    EXPECT_EQ(g_mst_fin_wait, 1u);
    EXPECT_FALSE(plc_bit(g_plc_f, 2, 3));
    EXPECT_FALSE(plc_bit(g_plc_f, 2, 6));
    const TickRecord after = step();
    EXPECT_EQ(after.move[0] | after.move[1], 0);
    alm_init();
    g_mst_fin_wait = 0;
  }
}

TEST_F(Thread, TheCountFilterReplacesGlitchesOnceTheAverageExistsAndTheSpindleTurnsFastEnough) {
  struct Case {
    const char* name;
    f64 rpm;
    i64 counts;   // of the injected tick; -1 twice the average
    bool replaced;
  };
  const Case cases[] = {
      {"spike at 500 rpm", 500, -1, true},
      {"spike at 30 rpm", 30, -1, false},
      {"no counts", 500, 0, false},
      {"one count", 500, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_motion_state();
    g_thread_run = ThreadRun{};
    rpm_ = c.rpm;
    frac_ = 0;
    start(0, -3000000, kLead2mm);
    for (int i = 0; i < 300; ++i) step();
    g_spindle_speed_actual = static_cast<u32>(c.rpm);
    ASSERT_EQ(g_thread_run.avg_valid, 1u);
    const u32 avg = g_thread_run.average;
    const i64 injected = c.counts < 0 ? 2 * avg : c.counts;
    override_counts_ = injected;
    const f64 left = g_mot_axis_left[1];
    step();
    const f64 commanded = (left - g_mot_axis_left[1]) / kLead2mm;
    EXPECT_NEAR(commanded, c.replaced ? avg : static_cast<f64>(injected), 1e-6);
  }
  rpm_ = 500;
  // Two glitch-free cases for completeness of the set-up: nothing stays.
  override_counts_ = -1;
}

TEST_F(Thread, TheEndAtOnceKeepsF26AndTheEndAfterARunOutClearsIt) {
  for (bool at_once : {true, false}) {
    SCOPED_TRACE(at_once);
    reset_motion_state();
    g_thread_run = ThreadRun{};
    g_bit_param_bits[6][3] = 1;
    start(0, -50000, kLead2mm);
    // A time constant of one tick leaves no backlog at the commanded end.
    if (at_once) g_interp_accdec_ticks = 1;
    const std::vector<TickRecord> t = run();
    EXPECT_EQ(sum_of(t, 1), -50000);
    EXPECT_EQ(g_motion_done, 1u);
    EXPECT_FALSE(plc_bit(g_plc_f, 2, 3));
    EXPECT_EQ(plc_bit(g_plc_f, 2, 6), at_once);
    derive_constants();
  }
}

TEST_F(Thread, ASpeedChangeBeyondNo91RaisesAnAlarmAndTheThreadStillRuns) {
  g_word_params[91] = 10;
  g_spindle_speed_change_pct = 15;
  start(0, -20000, kLead2mm);
  const AlarmNode* a = alm_find_cnc(407);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->record.info, 0u);
  alm_init();  // the alarm is what it is; the move runs on
  const std::vector<TickRecord> t = run();
  EXPECT_EQ(sum_of(t, 1), -20000);
}

TEST_F(Thread, DryRunLatchesAtOnceAndRunsAtTheJogRateWithTheSpindleStopped) {
  rpm_ = 0;
  g_dry_run = 1;
  g_plc_g[10] = static_cast<u8>(~12u & 0x0F);  // jog rate code 12
  g_spindle_latch_request = 1;  // left waiting for a mark by a reset
  start(0, -100000, kLead2mm);
  EXPECT_EQ(g_spindle_latch_done, 1u);
  EXPECT_EQ(g_spindle_latch_request, 0u) << "the dry run's latch replaces it";
  step();
  const f64 left = g_mot_axis_left[1];
  step();
  EXPECT_NEAR(left - g_mot_axis_left[1], 43 * kLead2mm, 1e-6);
  EXPECT_NEAR(43 * kLead2mm, 209.96, 0.01);
  const std::vector<TickRecord> t = run();
  EXPECT_EQ(g_motion_done, 1u);
}

TEST_F(Thread, ResetStopsTheThreadInTheTickThatSeesItWithoutRunOut) {
  start(0, -300000, kLead2mm);
  for (int i = 0; i < 100; ++i) step();
  EXPECT_NE(step().move[1], 0);
  g_mot_reset_stop = 1;
  const TickRecord r = step();
  EXPECT_EQ(r.move[1], 0);
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
  EXPECT_EQ(g_thread_active, 0u);
  EXPECT_FALSE(plc_bit(g_plc_f, 2, 3));
  EXPECT_FALSE(plc_bit(g_plc_f, 2, 6));
  EXPECT_EQ(step().move[1], 0);
}

// ---------------------------------------------------------------- tapping

class Tap : public Thread {
 protected:
  // The spindle as the ladder runs it: an M code is answered after a few
  // ticks; M05 stops the spindle, M03/M04 turn it.
  TickRecord step_with_plc() {
    if (plc_bit(g_plc_f, 7, 0) && ++fin_delay_ > 6) {
      const u32 code = g_plc_f[10];
      if (code == 5) rpm_ = 0;
      if (code == 3 || code == 4) {
        rpm_ = 300;
        sense_ = code == 3 ? 1 : -1;
      }
      codes_.push_back(code);
      plc_set_bit(g_plc_f, 7, 0, false);
      g_mst_fin_wait = 0;
      fin_delay_ = 0;
      fin_tick_ = ticks_;
    }
    if (plc_bit(g_plc_f, 1, 3)) ++f13_ticks_;
    ++ticks_;
    return step();
  }
  std::vector<u32> codes_;
  u32 fin_delay_ = 0;
  u32 ticks_ = 0;
  u32 fin_tick_ = 0;
  u32 f13_ticks_ = 0;
};

TEST_F(Tap, FeedsInStopsTheSpindleAtTheBottomRetracesTheOverrunAndReturnsExactly) {
  rpm_ = 300;
  g_tap_spindle_m = 3;
  g_mot_move_dist[0] = 0;
  g_mot_move_dist[1] = -200000;  // W-20. F1.5
  g_mot_thread.lead_per_count = 15000.0 / kPpr;
  g_mot_thread.start_no = 1;
  g_mot_thread.start_count = 1;
  g_mot_thread.mst_lock = 0;
  g_motion_done = 0;
  mot_setup_tap(1);
  plc_set_bit(g_plc_f, 1, 5, true);
  g_mot_mode = MOT_MODE_TAP;
  i64 z = 0;
  i64 deepest = 0;
  i32 steady = 0;
  u32 m05_tick = 0;
  u32 m04_tick = 0;
  u32 fin_of_m05 = 0;
  while (g_mot_mode != MOT_MODE_IDLE && ticks_ < 5000) {
    const size_t codes = codes_.size();
    const TickRecord r = step_with_plc();
    z += r.move[1];
    deepest = std::min(deepest, z);
    if (ticks_ > 100 && ticks_ <= 200) steady += r.move[1];
    if (m05_tick == 0 && plc_bit(g_plc_f, 7, 0) && g_plc_f[10] == 5) m05_tick = ticks_;
    if (codes_.size() > codes && codes_.back() == 5 && fin_of_m05 == 0) fin_of_m05 = ticks_;
    if (m04_tick == 0 && plc_bit(g_plc_f, 7, 0) && g_plc_f[10] == 4) m04_tick = ticks_;
  }
  const u32 finished = ticks_;
  const bool m05_out = plc_bit(g_plc_f, 7, 0) && g_plc_f[10] == 5;
  // The axis's stop ramp runs out what the retract's ramp still owes.
  while (g_mot_axis_stopping[1] != 0 && ticks_ < finished + 2000) z += step_with_plc().move[1];
  EXPECT_NEAR(steady, -30000, 5) << "81.92 counts a tick x 1.5 mm";
  EXPECT_GT(m05_tick, 0u);
  EXPECT_LT(deepest, -200000 + 20000) << "the ramp lags but the tap goes deep";
  EXPECT_GT(f13_ticks_, 0u);
  EXPECT_GE(m04_tick, fin_of_m05 + 101);
  EXPECT_LE(m04_tick, fin_of_m05 + 102);
  EXPECT_EQ(z, 0) << "back at the start";
  EXPECT_GT(g_tap_run.overrun, 0) << "the axis followed the coasting spindle";
  ASSERT_GE(codes_.size(), 2u);
  EXPECT_EQ(codes_[0], 5u);
  EXPECT_EQ(codes_[1], 4u);
  EXPECT_TRUE(m05_out) << "M05 again at the end";
  EXPECT_FALSE(plc_bit(g_plc_f, 1, 5));
  EXPECT_FALSE(plc_bit(g_plc_f, 2, 3));
  EXPECT_EQ(g_tap_active, 0u);
  EXPECT_EQ(g_motion_done, 1u);
}

TEST(ThreadLead, LeadWordsAndIncrementsInUnitsPerRevolution) {
  struct Case {
    u32 word;
    u32 scale;
    f64 per_rev;
  };
  const Case cases[] = {
      {20000, 10000, 20000},                      // F2. metric
      {0x80000000u | 80000, 10000, 31750},        // I8. metric: 3.175 mm
      {0x80000000u | 800000, 100000, 12500},      // I8. inch: 0.125 inch
      {12500, 100000, 12500},                     // F0.125 inch
      {0x80000000u | 500, 10000, 0},              // below 600
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(fw_thread_lead_per_rev(c.word, c.scale), c.per_rev) << c.word;
  EXPECT_DOUBLE_EQ(fw_thread_increment_per_rev(20000, -19000, 10000), -19000);
  EXPECT_DOUBLE_EQ(fw_thread_increment_per_rev(0x80000000u | 80000, 1000, 10000), 2540000.0);
  EXPECT_DOUBLE_EQ(fw_thread_increment_per_rev(0x80000000u | 800000, 1000000, 100000), 10000.0);
  EXPECT_DOUBLE_EQ(fw_thread_increment_per_rev(0x80000000u | 80000, 0, 10000), 0.0);
}

}  // namespace
