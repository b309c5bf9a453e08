// The manual moves on the motion tick without tasks: jog speeds and ramps,
// the feed/rapid change-over, the stop hand-over, handwheel and step
// distances, and an interrupted positioning move kept and given back.
#include <cmath>
#include <cstring>

#include "controller/motion/tests/motion_fixture.h"

namespace {

constexpr f64 kZJog = 320.0 * 4 / 6;        // jog code 12, units per tick
constexpr f64 kXJog = 2 * kZJog;            // X in diameter
constexpr f64 kStart = 400.0 * 4 / 6;       // word 26
constexpr f64 kXRapid = 2 * 3800.0 * 4 / 6;  // word 7
constexpr f64 kXF0 = 2 * 400.0 * 4 / 6;      // word 17

class ManualMoves : public MotionTick {
 protected:
  void SetUp() override {
    MotionTick::SetUp();
    g_plc_g[10] = 3;               // jog rate code 12, 320 mm/min, as the ladder starts
    par_put_bit(16, 4, 1);         // long rapid jogs: no soft limits
  }
  // What the jog task does when the key is released.
  static void release(u8 axis) {
    g_mot_axis_ramp[axis].command = 0;
    g_jog_stop_req[axis] = 1;
  }
  // Ticks while the axis (or its stop ramp) moves, at most limit ticks.
  std::vector<TickRecord> run_axis_out(u8 axis, u32 limit = 2000) {
    std::vector<TickRecord> out;
    while ((g_mot_axis_busy[axis] != 0 || g_mot_axis_stopping[axis] != 0) && out.size() < limit) out.push_back(tick());
    return out;
  }
};

TEST_F(ManualMoves, JogAtFeedZHasNoRampXRisesWithTimeConstant12AndReleaseStopsInOneTick) {
  man_start_jog(2);
  for (int i = 0; i < 40; ++i) {
    TickRecord r = tick();
    EXPECT_TRUE(r.move[1] == 213 || r.move[1] == 214) << i << ": " << r.move[1];
    EXPECT_EQ(r.mode, MOT_MODE_JOG);
  }
  EXPECT_EQ(g_interp_accdec_ticks, 12) << "the jog's ramp ticks";

  // X joins in the same mode; its speed approaches 426.67 as C - 160 (11/12)^k.
  man_start_jog(0);
  f64 expected = 0;
  i64 moved = 0;
  for (int k = 1; k <= 80; ++k) {
    TickRecord r = tick();
    expected += kXJog - (kXJog - kStart) * std::pow(11.0 / 12.0, k);
    moved += r.move[0];
    if (k == 1) {
      EXPECT_EQ(r.move[0], 280);
    }
    EXPECT_NEAR(static_cast<f64>(moved), expected, 1.0) << k;
  }

  // Z stops in the generator's next tick; the mode stays while X jogs.
  release(1);
  TickRecord stop = tick();
  EXPECT_LE(stop.move[1], 1) << "at most the last whole pulse of the fraction";
  EXPECT_EQ(g_mot_axis_busy[1], 0u);
  EXPECT_EQ(g_mot_axis_stopping[1], 0u) << "no ramp to run out at a speed below the start speed";
  EXPECT_EQ(tick().move[1], 0);
  EXPECT_EQ(g_mot_mode, MOT_MODE_JOG);

  // X's ramp rest runs out on its stop ramp, slowing down; then the mode returns.
  release(0);
  std::vector<TickRecord> out = run_axis_out(0);
  ASSERT_GT(out.size(), 2u);
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
  for (size_t i = 1; i < out.size(); ++i) EXPECT_LE(out[i].move[0], out[i - 1].move[0]) << i;
  EXPECT_EQ(g_mot_axis_stopping[0], 0u);
}

TEST_F(ManualMoves, RapidDuringAFeedJogCommandsZeroFor26CallsThenRisesWithTimeConstant25) {
  man_start_jog(0);
  for (int i = 0; i < 100; ++i) tick();
  plc_set_bit(g_plc_g, 19, 7, true);
  for (int i = 1; i <= 26; ++i) {
    tick();
    EXPECT_EQ(g_jog_at_feed[0], i < 26 ? 1u : 0u) << i;
    EXPECT_FALSE(plc_bit(g_plc_f, 2, 1)) << i;
    EXPECT_EQ(g_interp_accdec_ticks, 12) << i;
  }
  tick();
  EXPECT_TRUE(plc_bit(g_plc_f, 2, 1)) << "rapid signal";
  EXPECT_EQ(g_interp_accdec_ticks, 25) << "word 9 / 4";
  EXPECT_EQ(g_jog_at_rapid[0], 1u);
  TickRecord r{};
  for (int i = 0; i < 400; ++i) r = tick();
  EXPECT_NEAR(r.move[0], kXRapid, 1.0);

  // Override F0: the F0 rate of word 17, doubled for X, not standstill.
  g_plc_g[14] = 3;
  for (int i = 0; i < 400; ++i) r = tick();
  EXPECT_NEAR(r.move[0], kXF0, 1.0);

  // Back to feed: command 0 for word 9 + 1 calls, then the jog feed.
  plc_set_bit(g_plc_g, 19, 7, false);
  for (int i = 1; i <= 101; ++i) {
    tick();
    EXPECT_EQ(g_jog_at_rapid[0], i < 101 ? 1u : 0u) << i;
  }
  for (int i = 0; i < 200; ++i) r = tick();
  EXPECT_FALSE(plc_bit(g_plc_f, 2, 1));
  EXPECT_NEAR(r.move[0], kXJog, 1.0);
}

TEST_F(ManualMoves, RapidJogIsRefusedBeforeTheReferencePointUnlessBit11Dot0) {
  struct Case {
    u32 bit11_0;
    u32 referenced;
    f64 speed;
  };
  const Case cases[] = {{0, 0, kXJog}, {0, 1, kXRapid}, {1, 0, kXRapid}};
  for (const Case& c : cases) {
    par_put_bit(11, 0, c.bit11_0);
    g_axis_referenced[0] = c.referenced;
    plc_set_bit(g_plc_g, 19, 7, true);
    g_jog_at_feed[0] = g_jog_at_rapid[0] = g_jog_change_ticks[0] = 0;
    EXPECT_NEAR(man_jog_speed(0), c.speed, 1e-9) << c.bit11_0 << c.referenced;
    EXPECT_EQ(plc_bit(g_plc_f, 2, 1), c.speed == kXRapid) << c.bit11_0 << c.referenced;
    EXPECT_EQ(g_jog_ramp_ticks[0], c.speed == kXRapid ? 25 : 12);
  }
}

TEST_F(ManualMoves, JogRateCodeZeroKeepsTheAxisBusyAtStandstill) {
  g_plc_g[10] = 0x0F;
  man_start_jog(3);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(tick().move[1], 0);
  EXPECT_EQ(g_mot_axis_busy[1], 1u);
  EXPECT_EQ(g_mot_mode, MOT_MODE_JOG);
  release(1);
  tick();
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
}

// Handwheel counts and step increments end exactly on their distance.
TEST_F(ManualMoves, HandwheelAndStepMovesRunTheirExactDistance) {
  struct Case {
    const char* what;
    bool step;
    u8 axis_or_code;
    u32 diameter;    // bit 0.2
    u16 increment;
    i32 counts;
    i32 distance;    // signed, units
    i32 flat_speed;  // signed per-tick move in the flat part, 0 for none
  };
  const Case cases[] = {
      {"one detent x10 on Z", false, 1, 0, 10, 40, 4000, 0},
      {"one detent x10 on X in diameter", false, 0, 1, 10, 40, 8000, 0},
      {"ten detents x10 on Z", false, 1, 0, 10, 400, 40000, 0},
      {"step x1 +Z", true, 2, 0, 1, 0, 10, 0},
      {"step x1000 +X", true, 0, 0, 1000, 0, 10000, 84},
      {"step x1000 +X in diameter", true, 0, 1, 1000, 0, 20000, 168},
      {"step x100 -Z", true, 3, 0, 100, 0, -1000, -84},
  };
  for (const Case& c : cases) {
    reset_motion_state();
    par_put_bit(0, 2, c.diameter);
    g_man_increment = c.increment;
    g_interp_accdec_ticks = 15;  // as the handwheel task sets it
    const u8 axis = c.step ? c.axis_or_code / 2 : c.axis_or_code;
    if (c.step)
      man_start_step_move(c.axis_or_code);
    else
      man_start_handwheel_move(axis, c.counts, 1);
    EXPECT_EQ(g_mot_mode, MOT_MODE_HANDWHEEL) << c.what;
    EXPECT_EQ(g_axis_moved_manually[axis], 1u) << c.what;
    std::vector<TickRecord> t = run_axis_out(axis);
    EXPECT_EQ(sum_of(t, axis), c.distance) << c.what;
    EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE) << c.what;
    if (c.flat_speed != 0) {
      EXPECT_EQ(t[t.size() / 2].move[axis], c.flat_speed) << c.what;
    }
    if (c.step && c.increment == 1) {
      EXPECT_EQ(t.size(), 1u) << c.what << ": one tick of command";
    }
    g_axis_moved_manually[axis] = 0;
  }
}

TEST_F(ManualMoves, ACountAddedWhileTheMoveRunsExtendsIt) {
  g_man_increment = 10;
  g_interp_accdec_ticks = 15;
  man_start_handwheel_move(1, 40, 1);
  for (int i = 0; i < 5; ++i) tick();
  man_start_handwheel_move(1, 40, 1);
  std::vector<TickRecord> t = run_axis_out(1);
  EXPECT_EQ(g_pos_absolute[1], 8000);
}

// A jog on an axis whose rapid move stands in feed hold keeps the move's
// state and gives it back: the move then ends where it was programmed.
TEST_F(ManualMoves, AJogDuringAHeldRapidMoveGivesTheMoveBackWhole) {
  start_rapid(0, 1000000);
  for (int i = 0; i < 100; ++i) tick();
  g_feed_hold = 1;
  for (int i = 0; i < 60; ++i) tick();
  ASSERT_EQ(g_mot_axis_busy[1], 0u);
  const i32 rest = g_mot_move_dist[1];
  PosRamp pos = g_mot_pos_ramp[1];
  const i32 held_at = g_pos_absolute[1];

  man_start_jog(3);  // Z-
  EXPECT_EQ(g_mot_resume_mode, MOT_MODE_RAPID);
  for (int i = 0; i < 30; ++i) tick();
  release(1);
  run_axis_out(1);
  EXPECT_EQ(g_mot_mode, MOT_MODE_RAPID) << "the interrupted mode";
  EXPECT_EQ(g_mot_move_dist[1], rest);
  EXPECT_EQ(std::memcmp(&g_mot_pos_ramp[1], &pos, sizeof pos), 0);
  const i32 jogged = g_pos_absolute[1] - held_at;
  EXPECT_LT(jogged, -6000);

  g_feed_hold = 0;
  run_until_idle();
  EXPECT_EQ(g_pos_absolute[1], 1000000 + jogged) << "the rest of the move, no pulse lost or doubled";
  EXPECT_EQ(g_motion_done, 1u);
}

}  // namespace
