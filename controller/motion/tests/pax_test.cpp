// PLC-controlled axes on the motion tick and the task's pass without the
// kernel: each pass of the task is followed by its two ticks. The signals
// are written straight into the CNC's copy of the G area.
#include <cmath>
#include <functional>
#include <string>

#include "controller/motion/pax.h"
#include "controller/motion/tests/motion_fixture.h"
#include "controller/nc/executors.h"
#include "controller/nc/offsets.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/hw_stubs.h"

namespace {

constexpr int kCtrl[3] = {142, 154, 166};
constexpr int kStatus[3] = {130, 133, 136};

class PaxAxes : public MotionTick {
 protected:
  void SetUp() override {
    MotionTick::SetUp();
    alm_init();  // the parameter writes of the set-up leave an alarm current
    g_word_params[46] = 3;
    g_pax_enabled = 1;
    g_nc_reset = 0;
    g_plc_g[151] = 5;  // feed override 100 %
    // Referenced, as after the operator's returns: a return to a point
    // needs it.
    for (u32& r : g_axis_referenced) r = 1;
    pax_init();
  }
  void TearDown() override {
    g_nc_reset = 0;
    g_pax_enabled = 0;
    g_word_params[46] = 2;
    for (u32& r : g_axis_referenced) r = 0;
    pax_init();
  }

  // One pass of the task and the two ticks until the next; the moves of
  // the ticks are kept.
  void pass() {
    pax_pass();
    for (int i = 0; i < 2; ++i) ticks_.push_back(tick());
  }
  void passes(int n) {
    for (int i = 0; i < n; ++i) pass();
  }
  // Passes until the group is ready with nothing buffered and nothing moving.
  int run_until_ready(u8 g, int limit = 20000) {
    int n = 0;
    do {
      pass();
      ++n;
    } while (n < limit && !(g_pax_ready[g] == 1 && g_pax_cmd_count[g] == 0 && g_pax_busy[g] == 0 &&
                            g_pax_stopping[g] == 0 && g_pax_cmd_type[g] == 0));
    return n;
  }

  void select(u8 g, bool on = true) {
    plc_set_bit(g_plc_g, 136, g, on);
    pass();
  }

  // Writes a command block and toggles the read request.
  void command(u8 g, u8 code, i32 data, i16 feed = 0, bool absolute = false, bool cont = false) {
    const int b = kCtrl[g];
    g_plc_g[b + 1] = static_cast<u8>(code | (cont ? 0x80 : 0));
    g_plc_g[b + 2] = static_cast<u8>(feed & 0xFF);
    g_plc_g[b + 3] = static_cast<u8>((feed >> 8) & 0xFF);
    for (int i = 0; i < 4; ++i) g_plc_g[b + 4 + i] = static_cast<u8>((static_cast<u32>(data) >> (8 * i)) & 0xFF);
    plc_set_bit(g_plc_g, 141, g, absolute);
    g_plc_g[b] = static_cast<u8>(g_plc_g[b] ^ 0x80);
  }
  void ctrl(u8 g, int bit, bool on) { plc_set_bit(g_plc_g, kCtrl[g], bit, on); }
  bool status1(u8 g, int bit) const { return plc_bit(g_plc_f, kStatus[g], bit); }
  bool status2(u8 g, int bit) const { return plc_bit(g_plc_f, kStatus[g] + 1, bit); }

  i64 moved(u8 axis, size_t from = 0) const {
    i64 s = 0;
    for (size_t i = from; i < ticks_.size(); ++i) s += ticks_[i].move[axis];
    return s;
  }
  i32 top_speed(u8 axis, size_t from = 0) const {
    i32 m = 0;
    for (size_t i = from; i < ticks_.size(); ++i) m = std::max(m, std::abs(ticks_[i].move[axis]));
    return m;
  }

  std::vector<TickRecord> ticks_;
};

TEST_F(PaxAxes, APositioningCommandMovesTheAxisWithTheHandshakeAndStatus) {
  select(2);
  EXPECT_EQ(g_pax_selected[2], 1);
  EXPECT_TRUE(plc_bit(g_plc_f, 182, 2));
  EXPECT_FALSE(plc_bit(g_plc_f, 129, 7)) << "idle";
  command(2, 0, 100);
  pax_pass();
  EXPECT_TRUE(status1(2, 7)) << "the acknowledge follows the request in the pass that reads it";
  bool moving_seen = false;
  bool active_seen = false;
  int n = 0;
  while (n++ < 1000 && !(g_pax_ready[2] == 1 && g_pax_busy[2] == 0)) {
    for (int i = 0; i < 2; ++i) {
      const TickRecord r = tick();
      ticks_.push_back(r);
      if (r.move[2] != 0) {
        EXPECT_TRUE(status1(2, 4));
        moving_seen = true;
      }
    }
    pax_pass();
    active_seen = active_seen || plc_bit(g_plc_f, 129, 7);
  }
  EXPECT_TRUE(moving_seen);
  EXPECT_TRUE(active_seen);
  EXPECT_EQ(moved(2), 1000);
  EXPECT_EQ(g_pos_absolute[2], 1000);
  EXPECT_EQ(g_pax_cmd_pos[2], 1000);
  pass();
  EXPECT_FALSE(status1(2, 4));
  EXPECT_FALSE(plc_bit(g_plc_f, 129, 7));
  EXPECT_EQ(moved(0) + moved(1), 0);
}

TEST_F(PaxAxes, DistanceRules) {
  select(2);
  // An incremental 0 completes at once; the next buffered command starts in
  // the next pass.
  command(2, 0, 0);
  pax_pass();
  EXPECT_EQ(g_pax_ready[2], 1u);
  EXPECT_EQ(g_pax_cmd_type[2], 0);
  command(2, 0, 50);
  pax_pass();
  EXPECT_EQ(g_pax_cmd_type[2], 1) << "started in the pass that read it";
  run_until_ready(2);
  EXPECT_EQ(g_pos_absolute[2], 500);
  // Two absolute commands with the same data: the second moves nothing.
  command(2, 0, 100, 0, true);
  run_until_ready(2);
  EXPECT_EQ(g_pos_absolute[2], 1000);
  const size_t mark = ticks_.size();
  command(2, 0, 100, 0, true);
  run_until_ready(2);
  EXPECT_EQ(moved(2, mark), 0);
  // X in diameter with No.0.2: data 100 is 2000 units.
  par_put_bit(0, 2, 1);
  select(0);
  command(0, 0, 100);
  run_until_ready(0);
  EXPECT_EQ(g_pos_absolute[0], 2000);
  par_put_bit(0, 2, 0);
}

TEST_F(PaxAxes, BufferFullBlockStopAndCodesWithoutEffect) {
  select(2);
  ctrl(2, 3, true);  // block stop: nothing starts until the continue bit
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(status2(2, 1)) << i;
    command(2, 0, 10 * (i + 1));
    pass();
  }
  EXPECT_EQ(g_pax_cmd_count[2], 3);
  EXPECT_TRUE(status2(2, 1)) << "three commands fill the buffer";
  EXPECT_EQ(g_pos_absolute[2], 0);
  // A fourth request is not read while the buffer is full.
  command(2, 0, 1000, 0, false, true);
  pass();
  EXPECT_EQ(g_pax_cmd_count[2], 2) << "the continue bit started the first, the fourth waits";
  ctrl(2, 3, false);
  run_until_ready(2);
  EXPECT_EQ(g_pos_absolute[2], 600 + 10000);

  // Buffering off: one command fills it.
  ctrl(2, 2, true);
  ctrl(2, 3, true);
  command(2, 0, 10);
  pass();
  EXPECT_TRUE(status2(2, 1));
  ctrl(2, 2, false);
  ctrl(2, 3, false);
  run_until_ready(2);

  const i32 before = g_pos_absolute[2];
  for (u8 code : {3, 6, 11, 12, 13, 14, 15, 16, 17}) {
    command(2, code, 1000, 600);
    pass();
    EXPECT_EQ(g_pax_ready[2], 1u) << int(code);
    EXPECT_EQ(g_pax_cmd_type[2], 0) << int(code);
    pass();
  }
  EXPECT_EQ(g_pos_absolute[2], before);
  EXPECT_EQ(g_alm_current, -1);
}

TEST_F(PaxAxes, ServoOffReachesTheHookAndKeepsControlActive) {
  select(2);
  ctrl(2, 4, true);
  pass();
  EXPECT_EQ(g_hw_test_servo_on[2].load(), 0);
  EXPECT_TRUE(plc_bit(g_plc_f, 129, 7));
  // Not passed on while the axis's own drive alarm is current.
  alm_raise(423, 0, 1, 0, ALM_CLEAR_RESET, "");
  ctrl(2, 4, false);
  pass();
  EXPECT_EQ(g_hw_test_servo_on[2].load(), 0);
  alm_init();
  pass();
  EXPECT_EQ(g_hw_test_servo_on[2].load(), 1);
}

TEST_F(PaxAxes, DwellAndAuxiliaryFunction) {
  select(2);
  command(2, 4, 20);
  pax_pass();
  EXPECT_EQ(g_pax_ready[2], 0u) << "20 - 8";
  pax_pass();
  EXPECT_EQ(g_pax_ready[2], 0u) << "12 - 8";
  pax_pass();
  EXPECT_EQ(g_pax_ready[2], 1u) << "4 - 8 < 1: ends in the third pass";

  command(2, 18, 0x02C5);
  pass();
  EXPECT_EQ(g_plc_f[138], 0xC5);
  EXPECT_TRUE(status2(2, 0));
  EXPECT_TRUE(status1(2, 3));
  EXPECT_EQ(g_pax_ready[2], 0u);
  ctrl(2, 0, true);
  pass();
  EXPECT_FALSE(status2(2, 0)) << "FIN clears the strobe";
  EXPECT_TRUE(status1(2, 3));
  ctrl(2, 0, false);
  pass();
  EXPECT_EQ(g_plc_f[138], 0);
  EXPECT_EQ(g_plc_f[148], 0);
  EXPECT_FALSE(status1(2, 3));
  EXPECT_EQ(g_pax_ready[2], 1u);
}

TEST_F(PaxAxes, SpeedsOfPositioningAndFeed) {
  struct Case {
    const char* what;
    u8 axis;
    u8 code;
    i16 feed;
    bool feed_is_rate;  // No.29.1
    u8 g150;
    u8 g151;
    u32 rpm;
    f64 expect;   // units per tick
    f64 tol;
  };
  const Case cases[] = {
      {"rapid, Y's rate", 2, 0, 0, false, 0, 5, 0, 3333.33, 0.01},
      {"rapid at 0 %: the F0 rate", 2, 0, 0, false, 3, 5, 0, 266.67, 0.01},
      {"rapid at 0 % on X: doubled", 0, 0, 0, false, 3, 5, 0, 533.33, 0.01},
      {"feed word as the rate", 2, 0, 600, true, 0, 5, 0, 400.0, 0.01},
      {"feed word as the rate at 0 %", 2, 0, 600, true, 3, 5, 0, 0.0, 0.01},
      {"feed per minute", 2, 1, 600, false, 0, 5, 0, 400.0, 0.01},
      {"feed per minute at 150 %", 2, 1, 600, false, 0, 0, 0, 600.0, 0.01},
      {"feed per revolution", 2, 2, 200, false, 0, 5, 500, 66.67, 0.2},
  };
  for (const Case& c : cases) {
    SetUp();
    ticks_.clear();
    par_put_bit(29, 1, c.feed_is_rate ? 1 : 0);
    g_plc_g[150] = c.g150;
    g_plc_g[151] = c.g151;
    select(c.axis);
    command(c.axis, c.code, 100000, c.feed);
    pax_pass();
    if (c.code == 0) {
      EXPECT_NEAR(g_pax_pos_ramp[c.axis].target, c.expect, c.tol) << c.what;
      if (c.g150 == 0) {
        passes(300);
        EXPECT_EQ(top_speed(c.axis), static_cast<i32>(c.expect)) << c.what;
      }
    } else {
      g_spindle_speed_actual = c.rpm;
      if (c.rpm != 0) g_spindle_ppr = 0;  // keeps the measurement from overwriting the speed
      passes(200);
      const size_t from = ticks_.size();
      passes(100);
      const f64 mean = static_cast<f64>(moved(c.axis, from)) / (ticks_.size() - from);
      EXPECT_NEAR(std::fabs(mean), c.expect, c.tol) << c.what;
    }
    par_put_bit(29, 1, 0);
    g_spindle_speed_actual = 0;
    TearDown();
  }
}

// The PLC axes run the NC's positioning ramp: a move of Z under the PLC
// gives the NC's pulses tick for tick through the same changes of the rapid
// override (G150 for the one, G14 for the other). A change of dry run
// retargets only the NC's move.
TEST_F(PaxAxes, APlcPositioningRunsTheNcRampButNotItsDryRun) {
  constexpr i32 kDist = 1000000;
  constexpr size_t kDryAt = 200;
  constexpr size_t kTicks = 240;
  struct Change {
    size_t at;
    u8 code;   // 0 100 %, 1 25 %, 3 0 % (F0), 2 50 %
  };
  const Change changes[] = {{60, 1}, {90, 3}, {120, 2}, {150, 0}};
  auto run = [&](u8* override_byte, const std::function<void()>& start) {
    par_put_bit(3, 6, 0);  // dry run changes the rapid rate
    start();
    std::vector<i32> moves;
    for (size_t t = 0; t < kTicks; ++t) {
      for (const Change& c : changes) {
        if (c.at == t) *override_byte = c.code;
      }
      if (t == kDryAt) g_dry_run = 1;
      moves.push_back(tick().move[1]);
    }
    return moves;
  };
  const std::vector<i32> nc = run(&g_plc_g[14], [&] { start_rapid(0, kDist); });
  SetUp();
  const std::vector<i32> plc = run(&g_plc_g[150], [&] {
    select(1);
    command(1, 0, kDist / 10);
    pax_pass();
  });
  ASSERT_EQ(g_pax_cmd_type[1], PAX_TYPE_POSITION);
  for (size_t t = 0; t < kDryAt; ++t) ASSERT_EQ(plc[t], nc[t]) << "tick " << t;
  EXPECT_GT(nc[kDryAt - 1], 0);
  EXPECT_NE(nc[kTicks - 1], nc[kDryAt - 1]) << "the NC's move took the dry-run rate";
  for (size_t t = kDryAt; t < kTicks; ++t) EXPECT_EQ(plc[t], plc[kDryAt - 1]) << "tick " << t;
  g_dry_run = 0;
}

TEST_F(PaxAxes, AxisStopHoldsAFeedMoveAndTheRestRunsExactly) {
  select(2);
  command(2, 1, 3000, 600);  // 30,000 units at 400 per tick
  passes(10);
  ASSERT_GT(g_pos_absolute[2], 0);
  ctrl(2, 5, true);
  pass();
  EXPECT_EQ(g_pax_held[2], 1u);
  for (int n = 0; n < 1000 && g_pax_busy[2] != 0; ++n) pass();
  const i32 stopped = g_pos_absolute[2];
  EXPECT_LT(stopped, 30000);
  EXPECT_EQ(g_pax_busy[2], 0u);
  passes(5);
  EXPECT_EQ(g_pos_absolute[2], stopped) << "held";
  ctrl(2, 5, false);
  run_until_ready(2);
  EXPECT_EQ(g_pos_absolute[2], 30000);
}

// A feed move ends with its ramp's rest handed to the stop ramp. Without
// exact stop (No.6.3) the group is ready at once and a positioning waits
// for the stop ramp's end; with it the group is ready only then.
TEST_F(PaxAxes, APositioningAfterAFeedMoveWaitsForTheStopRamp) {
  for (u32 exact : {0u, 1u}) {
    SetUp();
    par_put_bit(6, 3, exact);
    select(2);
    command(2, 1, 100, 600);  // 1000 units at 400 per tick
    pass();
    command(2, 0, 100);
    bool stopping_seen = false;
    bool pending_seen = false;
    bool ready_while_stopping = false;
    for (int n = 0; n < 2000 && !(g_pax_ready[2] == 1 && g_pax_cmd_count[2] == 0 && g_pax_busy[2] == 0 &&
                                  g_pax_stopping[2] == 0 && g_pax_cmd_type[2] == 0);
         ++n) {
      pass();
      stopping_seen = stopping_seen || g_pax_stopping[2] != 0;
      pending_seen = pending_seen || g_pax_pending_pos[2].pending != 0;
      ready_while_stopping = ready_while_stopping || (g_pax_stopping[2] != 0 && g_pax_ready[2] != 0);
    }
    EXPECT_TRUE(stopping_seen) << exact;
    EXPECT_EQ(pending_seen, exact == 0) << exact;
    EXPECT_EQ(ready_while_stopping, exact == 0) << exact;
    EXPECT_EQ(g_pos_absolute[2], 2000) << exact;
    par_put_bit(6, 3, 0);
    TearDown();
  }
}

TEST_F(PaxAxes, AxisStopHoldsAPositioningAndTheRestRunsExactly) {
  select(2);
  command(2, 0, 10000);  // 100,000 units
  passes(15);
  ctrl(2, 5, true);
  passes(60);
  const i32 stopped = g_pos_absolute[2];
  EXPECT_LT(stopped, 100000);
  passes(5);
  EXPECT_EQ(g_pos_absolute[2], stopped);
  ctrl(2, 5, false);
  run_until_ready(2);
  EXPECT_EQ(g_pos_absolute[2], 100000);
}

TEST_F(PaxAxes, GroupResetBrakesDropsTheBufferAndResyncsInOrder) {
  select(0);
  select(2);
  command(0, 0, 50000);  // X: a long move
  command(2, 1, 3000, 600);
  passes(10);
  command(2, 1, 100, 600);  // buffered behind the running feed
  pass();
  ASSERT_EQ(g_pax_cmd_count[2], 1);
  ctrl(2, 6, true);
  pass();
  EXPECT_EQ(g_pax_cmd_count[2], 0);
  ctrl(2, 6, false);
  passes(30);
  EXPECT_EQ(g_pax_cmd_type[2], 0) << "dropped";
  EXPECT_EQ(g_pax_busy[2], 0u);
  EXPECT_LT(g_pos_absolute[2], 30000);
  EXPECT_EQ(g_pax_ready[2], 0u) << "X still runs";
  ASSERT_EQ(g_pax_busy[0], 1u);
  run_until_ready(0);
  pass();
  EXPECT_EQ(g_pax_ready[2], 1u);
  EXPECT_EQ(g_pax_cmd_pos[2], g_pos_absolute[2]);
  EXPECT_EQ(g_pos_absolute[0], 500000);
}

TEST_F(PaxAxes, AnNcResetLeavesAFeedMoveAndAnAlarmAbandonsIt) {
  select(2);
  command(2, 1, 3000, 600);
  passes(5);
  g_nc_reset = 1;
  passes(10);
  EXPECT_EQ(g_pax_busy[2], 1u);
  EXPECT_EQ(g_pax_held[2], 0u);
  g_nc_reset = 0;
  const i32 before = g_pos_absolute[2];
  pass();
  EXPECT_GT(g_pos_absolute[2], before);
  alm_raise(1, 0, 1, 0, ALM_CLEAR_RESET, "");
  for (int n = 0; n < 1000 && g_pax_busy[2] != 0; ++n) pass();
  EXPECT_EQ(g_pax_busy[2], 0u);
  EXPECT_EQ(g_pax_cmd_type[2], 0) << "abandoned at standstill";
  EXPECT_LT(g_pos_absolute[2], 30000);
  const i32 stopped = g_pos_absolute[2];
  alm_init();
  passes(5);
  EXPECT_EQ(g_pos_absolute[2], stopped);
  EXPECT_EQ(g_pax_ready[2], 1u);
}

TEST_F(PaxAxes, SelectionAlarms) {
  // 437: a selection change while PLC-axis control is active; not taken.
  select(2);
  command(2, 0, 10000);
  passes(3);
  plc_set_bit(g_plc_g, 136, 0, true);
  pass();
  EXPECT_EQ(g_alm_current, 437);
  EXPECT_EQ(g_pax_selected[0], 0);
  plc_set_bit(g_plc_g, 136, 0, false);
  alm_init();
  run_until_ready(2);
  // 438: the NC moves the axis.
  g_mot_axis_busy[0] = 1;
  plc_set_bit(g_plc_g, 136, 0, true);
  pax_pass();
  EXPECT_EQ(g_alm_current, 438);
  EXPECT_EQ(g_pax_selected[0], 0);
  g_mot_axis_busy[0] = 0;
}

TEST_F(PaxAxes, AnNcMoveOnAPlcAxisRaises439OnceAndItsPulsesAreDropped) {
  select(2);
  g_mot_move_dist[2] = 100000;
  mot_start_axis_positioning(2);
  g_mot_mode = MOT_MODE_RAPID;
  const u32 history = g_alm_history.count;
  passes(40);
  EXPECT_EQ(g_alm_current, 439);
  EXPECT_EQ(g_alm_history.count, history + 1) << "raised once";
  EXPECT_NE(alm_find_cnc(439), nullptr);
  EXPECT_EQ(g_pos_absolute[2], 0);
  EXPECT_EQ(moved(2), 0);
}

TEST_F(PaxAxes, AReturnToPointOneUnderMachineLockRaises410AndEnds) {
  select(2);
  command(2, 0, 1000);  // Y to 10 mm
  run_until_ready(2);
  ASSERT_EQ(g_pos_machine[2], 10000);
  g_machine_lock = 1;
  command(2, 7, 0);
  int n = 0;
  while (n++ < 500 && g_alm_current != 410) pass();
  EXPECT_EQ(g_alm_current, 410);
  EXPECT_EQ(g_pos_absolute[2], 0) << "the distance was output";
  EXPECT_EQ(g_pos_machine[2], 10000);
  pass();
  EXPECT_EQ(g_pax_cmd_type[2], 0);
  g_machine_lock = 0;
}

// Travel of a PLC positioning that the machine refused (handed back as the
// slide's refusal is, between ticks): the command never counts as reached.
// It ends with alarm 410, also where only its last tick's pulses were
// refused, and the command position counts only the travel made, so that
// the next absolute command ends on its own target.
TEST_F(PaxAxes, APositioningTheMachineRefusedPartOfIsNeverReportedComplete) {
  struct Case {
    const char* what;
    bool last_tick;  // refused: the pulses of the last tick, else some on the way
  };
  for (const Case& c : {Case{"on the way", false}, Case{"the last tick", true}}) {
    SetUp();
    select(1);
    command(1, 0, 20000, 0, true);  // Z to absolute 200000 units (20 mm)
    pax_pass();
    i32 last_out = 0;
    int n = 0;
    while (n++ < 5000 && g_pax_busy[1] != 0) {
      if (!c.last_tick && n == 10) mot_take_back_output(1, 70);  // 700 units
      last_out = tick().out[1];
      if (n % 2 == 0) pax_pass();
      ASSERT_FALSE(g_pax_cmd_type[1] == 0 && g_alm_current < 0) << c.what << ": reported complete at tick " << n;
    }
    ASSERT_GT(last_out, 0) << c.what;
    // The machine refuses what the last tick output; it comes back before
    // the next tick, as the output task's sync hands it back.
    if (c.last_tick) mot_take_back_output(1, last_out);
    const i32 refused = c.last_tick ? last_out * 10 : 700;
    for (int i = 0; i < 6 && g_alm_current < 0; ++i) pass();
    EXPECT_EQ(g_alm_current, 410) << c.what;
    EXPECT_EQ(g_pos_absolute[1], 200000 - refused) << c.what;
    EXPECT_EQ(g_pax_cmd_pos[1], g_pos_absolute[1]) << c.what << ": only the travel made";
    EXPECT_EQ(g_pax_cmd_type[1], 0) << c.what;
    alm_init();
    command(1, 0, 0, 0, true);
    run_until_ready(1);
    EXPECT_EQ(g_pos_absolute[1], 0) << c.what << ": the next absolute command ends on its target";
    EXPECT_EQ(g_alm_current, -1) << c.what;
  }
}

// A PLC axis's dog return that never meets its dog gives up at the travel
// end as the NC's does.
TEST_F(PaxAxes, ADogReturnThatNeverMeetsItsDogStopsWith420AfterTheWholeTravel) {
  g_raw_inputs[9].fetch_or(0x02);  // the Z dog input reads released
  select(1);
  command(1, PAX_CMD_DOG_RETURN, 0);
  int n = 0;
  while (n++ < 5000 && g_alm_current != static_cast<i16>(REF_ALARM_NO_DOG)) pass();
  ASSERT_EQ(g_alm_current, static_cast<i16>(REF_ALARM_NO_DOG));
  for (int i = 0; i < 200 && g_pax_busy[1] != 0; ++i) pass();
  EXPECT_EQ(g_pax_busy[1], 0u);
  EXPECT_EQ(g_pax_cmd_type[1], 0);
  EXPECT_GE(g_pos_absolute[1], 7000000) << "from the machine's slide at Z 0 to its +Z end at 700 mm";
  EXPECT_LT(g_pos_absolute[1], 7100000) << "then braked";
  EXPECT_FALSE(plc_bit(g_plc_f, 94, 1));
  g_raw_inputs[9].fetch_and(static_cast<u8>(~0x02u));
}

TEST_F(PaxAxes, AReturnToPointOneSetsTheReferencePoint) {
  select(2);
  command(2, 0, -1500);
  run_until_ready(2);
  command(2, 7, 0);
  run_until_ready(2);
  EXPECT_EQ(g_pos_machine[2], man_ref_point_position(2, 0));
  EXPECT_TRUE(plc_bit(g_plc_f, 94, 2));
  EXPECT_TRUE(plc_bit(g_plc_f, 120, 2));
  EXPECT_EQ(g_pax_cmd_pos[2], g_pos_absolute[2]);
  EXPECT_EQ(g_alm_current, -1);
}

// A return to a stored point counts from the machine position: on an axis
// never referenced it would claim the reference wherever the count began.
// It is refused as G30 is, unless it is point 1 of an axis returned without
// a dog (bit 13), and the group comes back ready after RESET.
TEST_F(PaxAxes, AReturnToAPointOnAnAxisNeverReferencedIsRefusedWith409) {
  struct Case {
    const char* what;
    u8 code;
    u32 dogless;     // bit 13 of the axis
    u32 referenced;  // before the command
    bool refused;
  };
  const Case cases[] = {
      {"point 1, dog axis", PAX_CMD_POINT_1, 0, 0, true},
      {"point 2, dog axis", PAX_CMD_POINT_1 + 1, 0, 0, true},
      {"point 2, dogless axis", PAX_CMD_POINT_1 + 1, 1, 0, true},
      {"point 1, dogless axis", PAX_CMD_POINT_1, 1, 0, false},
      {"point 1, referenced", PAX_CMD_POINT_1, 0, 1, false},
  };
  for (const Case& c : cases) {
    SetUp();
    const u32 saved = g_bit_param_bits[13][1];
    g_bit_param_bits[13][1] = c.dogless ? 0 : 1;  // 1: the return searches the dog
    mot_forget_reference();
    g_axis_referenced[1] = c.referenced;
    select(1);
    command(1, 0, 1500);  // Z to 15 mm, the machine's count with it
    run_until_ready(1);
    ticks_.clear();
    command(1, c.code, 0);
    run_until_ready(1, 2000);
    if (c.refused) {
      EXPECT_EQ(g_alm_current, static_cast<i16>(PAX_ALARM_NOT_REFERENCED)) << c.what;
      EXPECT_FALSE(plc_bit(g_plc_f, 94, 1) || plc_bit(g_plc_f, 96, 1)) << c.what << ": reported at its point";
      EXPECT_EQ(g_axis_referenced[1], c.referenced) << c.what;
      EXPECT_EQ(moved(1), 0) << c.what;
      alm_init();
      EXPECT_LT(run_until_ready(1, 50), 50) << c.what << ": ready again";
      command(1, 0, 0, 0, true);
      run_until_ready(1);
      EXPECT_EQ(g_pos_absolute[1], 0) << c.what << ": the next command ends on its target";
    } else {
      EXPECT_EQ(g_alm_current, -1) << c.what;
      EXPECT_EQ(g_pos_machine[1], man_ref_point_position(1, 0)) << c.what;
      EXPECT_TRUE(plc_bit(g_plc_f, 94, 1)) << c.what;
    }
    g_bit_param_bits[13][1] = saved;
    alm_init();
  }
}

// An alarm in the tick a return starts: its stop ramp has no speed to
// divide by and ends at once, unmoved.
TEST_F(PaxAxes, AReturnBrakedAtStandstillEndsAtOnce) {
  select(2);
  g_pos_machine[2] = 50000;
  PaxCommand c{PAX_CMD_POINT_1, 0, 0, 0};
  pax_exec_command(&c, 2);
  ASSERT_EQ(g_pax_cmd_type[2], PAX_TYPE_REF_RETURN);
  alm_raise(1, 0, 1, 0, ALM_CLEAR_RESET, "");
  const TickRecord r = tick();
  EXPECT_EQ(r.move[2], 0);
  EXPECT_EQ(g_pax_busy[2], 0u);
  EXPECT_EQ(g_pax_cmd_type[2], 0);
  EXPECT_TRUE(std::isfinite(g_pax_pos_ramp[2].step_inc));
  EXPECT_EQ(g_pos_machine[2], 50000);
}

TEST_F(PaxAxes, MarkerCorrectionTakesBackOnlyTheRefusedTravel) {
  struct Case {
    i32 lost;
    u32 positive;
    i32 change;
  };
  const Case cases[] = {{300, 0, 300}, {300, 1, -300}, {0, 0, 0}};
  for (const Case& c : cases) {
    g_pos_machine[0] = g_pos_absolute[0] = g_pos_relative[0] = 5000;
    g_mot_out_frac[0] = 0.25;
    g_skip_history[0].index = 3;
    g_hw_lost_travel[0].store(c.lost);
    g_pax_axis_dir[0] = c.positive;
    pax_marker_correction(0);
    EXPECT_EQ(g_pos_machine[0], 5000 + c.change) << c.lost << " " << c.positive;
    EXPECT_EQ(g_pos_absolute[0], 5000 + c.change);
    EXPECT_EQ(g_pos_relative[0], 5000 + c.change);
    EXPECT_EQ(g_mot_out_frac[0], 0.25);
    EXPECT_EQ(g_skip_history[0].index, 3);
    EXPECT_EQ(g_hw_lost_travel[0].load(), 0);
  }
}

}  // namespace
