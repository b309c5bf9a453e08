// The per-axis positioning generator: the S-shaped start, the constant
// phase, the planned deceleration, overrides, dry run, feed hold and reset.
#include <cmath>
#include <random>

#include "controller/motion/tests/motion_fixture.h"

namespace {

using Positioning = MotionTick;

// Runs rapid moves of X (index 0) and Z (index 1) through the motion tick and compares the pulses
// of each tick with the expected speed curve. A test loads a distance, calls tick() or
// run_until_idle(), and judges the collected records together with the global motion state left
// behind. That state and the G signals are shared, so a test with several moves calls
// reset_motion_state() between them. A move that is held or overridden still has to end on its
// commanded distance; a reset is what cuts it short. The override and jog decoders are checked by
// direct calls.
TEST_F(Positioning, ALongRapidZMoveRampsUpHoldsAndBrakesToTheExactDistance) {
  start_rapid(0, 1000000);
  std::vector<TickRecord> ticks = run_until_idle();
  std::vector<i32> z = moves_of(ticks, 1);
  ASSERT_EQ(moving_ticks(ticks, 1), 241u);
  ASSERT_EQ(z.size(), 241u) << "the mode ends with the last pulse";
  const std::vector<i32> start = {12, 50, 114, 202, 316, 456, 620, 810, 1013};
  EXPECT_EQ(std::vector<i32>(z.begin(), z.begin() + 9), start);
  EXPECT_LT(z[31], 5066) << "tick 32 still accelerates";
  // Full speed from tick 33 (N + m) until the deceleration.
  size_t decel_from = 32;
  while (decel_from < z.size() && z[decel_from] == 5066) ++decel_from;
  EXPECT_GT(decel_from, 150u);
  // Linear deceleration in steps of about 163.4, then a creep of 163 and
  // the cut last tick.
  for (size_t i = decel_from + 1; i + 15 < z.size(); ++i) {
    // Moves are whole pulses, so neighbouring differences come out as 163 or 164 around the true
    // step; hence the tolerance of 1.
    EXPECT_NEAR(z[i - 1] - z[i], 163.4, 1.0) << "tick " << i + 1;
  }
  for (size_t i = z.size() - 14; i + 1 < z.size(); ++i) EXPECT_EQ(z[i], 163) << "tick " << i + 1;
  EXPECT_EQ(z.back(), 54);
  EXPECT_EQ(sum_of(ticks, 1), 1000000);
  EXPECT_EQ(sum_of(ticks, 0), 0);
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
  EXPECT_EQ(g_motion_done, 1u);
  EXPECT_EQ(g_pos_absolute[1], 1000000);
  EXPECT_EQ(g_pos_machine[1], 1000000);
  EXPECT_EQ(g_pos_to_go[1], -1000000) << "the executor loads the distance to go; the tick only counts it down";
  EXPECT_TRUE(plc_bit(g_plc_f, 2, 1)) << "rapid traverse signal";
}

TEST_F(Positioning, XInDiameterAndALongerAccelerationTime) {
  start_rapid(200000, 0);
  std::vector<TickRecord> ticks = run_until_idle();
  EXPECT_EQ(moving_ticks(ticks, 0), 85u);
  EXPECT_EQ(sum_of(ticks, 0), 200000);

  reset_motion_state();
  g_word_params[10] = 160;  // Z: N = 40
  // N is derived from the word parameter, so it has to be recomputed before the start. With N = 40
  // and m = 8 full speed falls on tick 48, which is index 47; the 33 ticks of the first test
  // correspond to N = 25.
  derive_constants();
  start_rapid(0, 1000000);
  ticks = run_until_idle();
  std::vector<i32> z = moves_of(ticks, 1);
  EXPECT_LT(z[46], 5066);
  EXPECT_EQ(z[47], 5066) << "full speed at tick 48 (N + m)";
  EXPECT_EQ(sum_of(ticks, 1), 1000000);
}

TEST_F(Positioning, AShortMoveNeverReachesFullSpeedAndEndsExactly) {
  // Braking from 5066 in steps of 163.4 alone takes about 5066 * 5066 / (2 * 163.4) = 78,500
  // units, so even 40000 is too short for full speed. The single unit and the negative distance
  // cover the smallest move and the sign.
  for (i32 dist : {1, 9, 500, 7000, 40000, -40000}) {
    reset_motion_state();
    start_rapid(0, dist);
    std::vector<TickRecord> ticks = run_until_idle();
    EXPECT_EQ(sum_of(ticks, 1), dist) << dist;
    for (i32 v : moves_of(ticks, 1)) EXPECT_LT(std::abs(v), 5066) << dist;
    EXPECT_EQ(g_motion_done, 1u) << dist;
  }
}

TEST_F(Positioning, RapidOverrideHoldsTheSpeedItReached) {
  struct Case {
    u8 g14;
    u32 last_accel_tick;  // the tick whose speed passes the target
    i32 hold;
    u32 ticks;            // 0: not checked
  };
  // The ramp rises by about 5066 / 25 = 202.6 a tick and the axis holds the first speed that
  // passes the target. At 50 % the target is 2533: tick 16 is near 2431, tick 17 gives 2634. At 25
  // % it is 1266.5, passed on tick 11 with 1418.
  for (const Case& c : {Case{0x02, 17, 2634, 399}, Case{0x03, 5, 316, 0}, Case{0x01, 11, 1418, 0}}) {
    reset_motion_state();
    g_plc_g[14] = c.g14;
    start_rapid(0, 1000000);
    std::vector<TickRecord> ticks = run_until_idle();
    std::vector<i32> z = moves_of(ticks, 1);
    // last_accel_tick counts from 1 and z from 0, so this is the tick before the target is passed,
    // and the next line is the passing tick itself.
    EXPECT_LT(z[c.last_accel_tick - 2], c.hold) << int(c.g14);
    EXPECT_EQ(z[c.last_accel_tick - 1], c.hold) << int(c.g14);
    EXPECT_EQ(z[c.last_accel_tick + 30], c.hold) << int(c.g14);
    if (c.ticks != 0) {
      EXPECT_EQ(ticks.size(), c.ticks);
    }
    EXPECT_EQ(sum_of(ticks, 1), 1000000);
  }
}

TEST_F(Positioning, AnOverrideChangeDuringTheMoveRetargets) {
  start_rapid(0, 1000000);
  // Full speed is reached on tick 33, so after 50 ticks the change meets the constant phase.
  for (int i = 0; i < 50; ++i) tick();
  g_plc_g[14] = 0x02;  // 50 %: slows down along the ramp
  std::vector<i32> z;
  for (int i = 0; i < 40; ++i) z.push_back(tick().move[1]);
  EXPECT_EQ(z[0], 4864);
  // Coming from above, the held speed lies below the target: 13 steps of 202.6 down from 5066 give
  // 2432, while the same override from standstill holds 2634.
  EXPECT_EQ(z.back(), 2432) << "the first speed of the ramp below half the rapid rate";
  g_plc_g[14] = 0x03;  // 0 %: the F0 rate
  for (int i = 0; i < 40; ++i) z.push_back(tick().move[1]);
  // Again lower than the 316 that the F0 rate holds when it is approached from standstill.
  EXPECT_EQ(z.back(), 266);
  g_plc_g[14] = 0x00;  // back to 100 %
  std::vector<TickRecord> rest = run_until_idle();
  // From 266 the ramp needs about 24 steps of 202.6 to reach 5066, so 40 ticks are enough.
  EXPECT_EQ(rest[40].move[1], 5066);
  EXPECT_EQ(g_pos_absolute[1], 1000000);
}

TEST_F(Positioning, OverrideAndRateDecoders) {
  struct Feed {
    u8 g12;
    bool cancel;
    u8 percent;
    bool f212_4;
  };
  // The percentage is 150 - 10 * code: code 5 gives 100, code 14 gives 10 and code 15 gives 0.
  // G6.4 overrules the code with 100. The decoder also writes F212.4 in both directions: the row
  // after the 0 % case expects it cleared again without a reset.
  for (const Feed& c : {Feed{0, false, 150, false}, Feed{15, false, 0, true}, Feed{5, false, 100, false},
                        Feed{15, true, 100, false}, Feed{14, false, 10, false}}) {
    g_plc_g[12] = c.g12;
    plc_set_bit(g_plc_g, 6, 4, c.cancel);
    EXPECT_EQ(mot_feed_override_percent(), c.percent) << int(c.g12) << c.cancel;
    EXPECT_EQ(plc_bit(g_plc_f, 212, 4), c.f212_4) << int(c.g12) << c.cancel;
  }
  const u8 spindle[8] = {100, 90, 70, 80, 110, 120, 60, 50};
  for (u8 code = 0; code < 8; ++code) {
    // The upper five bits are set on purpose: only the low three may select the percentage.
    g_plc_g[30] = static_cast<u8>(0xF8 | code);
    EXPECT_EQ(mot_spindle_override_percent(), spindle[code]) << int(code);
  }
  const u8 rapid[4] = {100, 25, 50, 0};
  for (u8 code = 0; code < 4; ++code) {
    g_plc_g[14] = static_cast<u8>(0xFC | code);
    EXPECT_EQ(mot_rapid_override_percent(), rapid[code]) << int(code);
  }
  // The jog code arrives inverted in the low four bits: 0x0A gives 5, 0x0F gives 0, and 0xF3 gives
  // 12 with its upper half ignored.
  for (u8 g10 : {0x00, 0x0A, 0x0F, 0xF3}) {
    g_plc_g[10] = g10;
    EXPECT_EQ(mot_jog_rate_code(), static_cast<u8>(~g10 & 15)) << int(g10);
  }
}

TEST_F(Positioning, DryRunMovesAtTheJogRate) {
  par_put_bit(3, 6, 0);  // the factory set keeps the rapid rate in dry run
  g_dry_run = 1;
  g_plc_g[10] = 0x0A;  // jog code 5: 12.6 mm/min, counted as 12
  start_rapid(100000, 100000);
  for (int i = 0; i < 10; ++i) tick();
  TickRecord t = tick();
  // 12 mm/min is 120000 units a minute, spread over 15000 ticks of 4 ms: 8 units a tick. X counts
  // in diameter and therefore shows 16.
  EXPECT_EQ(t.move[1], 8);
  EXPECT_EQ(t.move[0], 16);

  // G19.7 or bit parameter 3.6 keep the rapid rate.
  for (int which = 0; which < 2; ++which) {
    // Each pass sets one of the two conditions and clears the other, so either has to work alone.
    reset_motion_state();
    g_dry_run = 1;
    plc_set_bit(g_plc_g, 19, 7, which == 0);
    par_put_bit(3, 6, which == 1 ? 1 : 0);
    start_rapid(0, 1000000);
    for (int i = 0; i < 40; ++i) tick();
    EXPECT_EQ(tick().move[1], 5066) << which;
  }
}

TEST_F(Positioning, FeedHoldBrakesKeepsTheRestAndResumes) {
  start_rapid(0, -1000000);
  i64 run = 0;
  for (int i = 0; i < 100; ++i) run += tick().move[1];
  // Taken before the hold, this is the braking distance the generator planned for the speed it
  // runs at; the stop may not use more.
  const i32 accel_dist = g_mot_pos_ramp[1].decel_dist;
  g_feed_hold = 1;
  std::vector<TickRecord> stop;
  // Braking from 5066 in steps of 163.4 takes about 31 ticks, so 60 ticks include the standstill.
  for (int i = 0; i < 60; ++i) stop.push_back(tick());
  i64 braked = sum_of(stop, 1);
  EXPECT_LE(-braked, accel_dist);
  EXPECT_GT(-braked, 0);
  EXPECT_EQ(stop.back().move[1], 0) << "the axis stands";
  EXPECT_EQ(g_mot_mode, MOT_MODE_RAPID);
  // The hold keeps the mode and sets the start request again, with the rest as the new distance.
  // Releasing the hold is then enough for the tick to start that rest.
  EXPECT_EQ(g_mot_start_req, 1u);
  EXPECT_EQ(g_mot_axis_busy[1], 0u);
  EXPECT_EQ(g_motion_done, 0u);
  EXPECT_EQ(g_mot_move_dist[1], -1000000 - (run + braked)) << "the signed rest";

  g_feed_hold = 0;
  std::vector<TickRecord> rest = run_until_idle();
  EXPECT_EQ(rest[0].move[1], -12) << "from standstill";
  EXPECT_EQ(run + braked + sum_of(rest, 1), -1000000);
  EXPECT_EQ(g_pos_absolute[1], -1000000);
  EXPECT_EQ(g_motion_done, 1u);
}

TEST_F(Positioning, AHoldReleasedWhileBrakingResumesOnceTheAxisStands) {
  start_rapid(0, 1000000);
  for (int i = 0; i < 100; ++i) tick();
  g_feed_hold = 1;
  for (int i = 0; i < 5; ++i) tick();
  g_feed_hold = 0;
  std::vector<TickRecord> rest = run_until_idle();
  size_t stand = 0;
  while (stand < rest.size() && rest[stand].move[1] != 0 && rest[stand].move[1] != 12) ++stand;
  ASSERT_LT(stand, rest.size());
  // The scan also stops at a tick without motion, so finding 12 here means the restart follows the
  // last braking pulse directly.
  EXPECT_EQ(rest[stand].move[1], 12) << "the rest starts from standstill once the braking has ended";
  EXPECT_EQ(g_pos_absolute[1], 1000000) << "nothing of the braking distance is dropped";
  EXPECT_EQ(g_motion_done, 1u);
}

// Holds, override and dry-run changes at random moments never change where
// a move ends.
TEST_F(Positioning, RandomHoldsAndOverridesNeverLoseDistance) {
  // The fixed seed makes a failing k repeatable.
  std::mt19937 rng(5);
  for (int k = 0; k < 500; ++k) {
    reset_motion_state();
    g_plc_g[14] = 0;
    i32 dist = static_cast<i32>(rng() % 3000000) - 1500000;
    // Every seventh move is at most 100 units long, so it may be over before the hold or the
    // change comes.
    if (k % 7 == 0) dist = static_cast<i32>(rng() % 200) - 100;
    g_plc_g[14] = static_cast<u8>(rng() % 4);
    start_rapid(dist / 2, dist);
    const u32 hold_at = rng() % 300, hold_len = rng() % 50, change_at = rng() % 300;
    for (u32 t = 0; g_mot_mode != MOT_MODE_IDLE && t < 20000; ++t) {
      if (t == hold_at) g_feed_hold = 1;
      // With hold_len 0 the hold is set and cleared before the same tick, so that tick does not
      // see it.
      if (t == hold_at + hold_len) g_feed_hold = 0;
      if (t == change_at) g_plc_g[14] = static_cast<u8>(rng() % 4);
      if (t == change_at + 20) g_dry_run = rng() % 2;
      mot_tick();
    }
    // The limit of 20000 ticks turns a move that hangs into a failure here instead of an endless
    // loop.
    ASSERT_EQ(g_mot_mode, MOT_MODE_IDLE) << k;
    ASSERT_EQ(g_pos_absolute[1], dist) << k;
    ASSERT_EQ(g_pos_absolute[0], dist / 2) << k;
    ASSERT_EQ(g_motion_done, 1u) << k;
  }
}

TEST_F(Positioning, ResetBrakesAndEndsTheModeWithoutDone) {
  start_rapid(200000, 1000000);
  for (int i = 0; i < 60; ++i) tick();
  g_mot_reset_stop = 1;
  std::vector<TickRecord> stop = run_until_idle(200);
  ASSERT_LT(stop.size(), 200u);
  for (size_t i = 1; i < stop.size(); ++i) EXPECT_LE(stop[i].move[1], stop[i - 1].move[1]);
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
  EXPECT_EQ(g_motion_done, 0u);
  EXPECT_EQ(g_mot_reset_stop, 0u);
  // Unlike a feed hold, a reset drops the start request, so the rest of the move is not resumed;
  // the extra tick below confirms it.
  EXPECT_EQ(g_mot_start_req, 0u);
  EXPECT_LT(g_pos_absolute[1], 1000000);
  EXPECT_EQ(tick().move[1], 0);
}

TEST_F(Positioning, AnOffsetMoveEndsWithoutReportingDone) {
  g_mot_offset_moving = 1;
  start_rapid(-3000, 5000, MOT_MODE_OFFSET_MOVE);
  run_until_idle();
  EXPECT_EQ(g_pos_absolute[0], -3000);
  EXPECT_EQ(g_pos_absolute[1], 5000);
  EXPECT_EQ(g_mot_offset_moving, 0u);
  EXPECT_EQ(g_motion_done, 0u);
}

TEST_F(Positioning, AStartRequestStartsTheAxesInsideTheTick) {
  g_mot_move_dist[1] = 20000;
  g_mot_start_req = 1;
  g_mot_mode = MOT_MODE_RAPID;
  std::vector<TickRecord> ticks = run_until_idle();
  // The tick that takes the request already puts out the first pulses of the ramp; no tick is lost
  // on the start.
  EXPECT_EQ(ticks[0].move[1], 12);
  EXPECT_EQ(sum_of(ticks, 1), 20000);
  EXPECT_EQ(g_mot_start_req, 0u);
  EXPECT_EQ(g_motion_done, 1u);
}

}  // namespace
