// The skip and measuring generators on the tick alone: the run without
// input, the stop at the input with the latched position, the feeds, holds
// and the measuring correction with its alarms.
#include <gtest/gtest.h>

#include "controller/motion/tests/motion_fixture.h"
#include "controller/nc/executors.h"
#include "controller/nc/macro.h"
#include "controller/nc/offsets.h"
#include "controller/runtime/hw_stubs.h"

namespace {

// Drives the skip and measuring moves tick by tick, with the input signals set through
// g_hw_test_inputs. start() loads a leg and enters the mode; from there the tick runs the ramps,
// watches the input, latches the position into the retained macro values or corrects the tool
// offset, and ends the mode. A test steers the leg between ticks through the input, the feed hold
// or the reset flag, then compares pulses, positions, pending flags and alarms. Inputs, parameters
// and offsets are globals that outlast a leg, so they are set or put back explicitly around the
// legs that depend on them.
class Skip : public MotionTick {
 protected:
  void SetUp() override {
    MotionTick::SetUp();
    plc_set_bit(g_plc_g, 6, 4, true);  // override 100 %
    g_hw_test_inputs = 0;
    // Vacant values let a test tell a latched position from one that was never written.
    for (MacroValue& m : g_mac_retained) m = mac_vacant();
    g_unit_scale = 10000;
    g_skip_pending = 1;
    g_measure_pending = 1;
  }
  // An input left on would stop the first skip or measuring leg of whatever test runs next.
  void TearDown() override { g_hw_test_inputs = 0; }
  // f_per_min_units is the feed in units per minute; times 4 / 60000 it becomes units per 4 ms
  // tick, so 2000000 gives 133.33. The distances and the feed must stand before
  // mot_setup_skip_move(), which works from them, and the mode is set last so that a tick finds a
  // complete leg.
  void start(u8 mode, i32 x, i32 z, f64 f_per_min_units, u8 per_minute = 1) {
    g_mot_move_dist[0] = x;
    g_mot_move_dist[1] = z;
    g_mot_move_dist[2] = 0;
    g_feed_per_minute = per_minute;
    g_mot_feed_per_tick = f_per_min_units * 4.0 / 60000.0;
    g_motion_done = 0;
    mot_setup_skip_move();
    g_mot_start_req = 0;
    g_mot_mode = mode;
  }
  // Measuring leg on X from the current position, row 1 with offset plus
  // wear 10,500 and the target at X 600,000.
  void start_measure_x(i32 move) {
    g_tool_offset_no = 1;
    par_set_tool_offset_word(1, 0, 10000);
    par_set_tool_wear_word(1, 0, 500);
    g_measure_offset = 10500;
    g_measure_target = 600000;
    // The start position is taken from where X stands now, so g_pos_absolute has to be set before
    // this call, and a test that wants another start must overwrite it afterwards.
    g_measure_start_abs = g_pos_absolute[0];
    start(MOT_MODE_MEASURE, move, 0, 1000000.0);
  }
};

TEST_F(Skip, WithoutInputTheMoveRunsToItsEndAndEndsThreeIdleTicksAfterTheRampsRanOut) {
  start(MOT_MODE_SKIP, 0, -200000, 2000000.0);  // W-20. F200
  EXPECT_NEAR(g_mot_feed_display, 133.333, 1e-3);
  const std::vector<TickRecord> t = run_until_idle(20000);
  EXPECT_EQ(sum_of(t, 1), -200000);
  EXPECT_EQ(g_motion_done, 1u);
  EXPECT_EQ(g_skip_pending, 0u);
  EXPECT_EQ(plc_bit(g_plc_f, 2, 6), false);
  size_t last = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].move[1] != 0) last = i;
  }
  // The index of the last pulse is subtracted from the last index: exactly three ticks without
  // motion follow before the mode ends.
  EXPECT_EQ(t.size() - 1 - last, 3u);
  // The steady part runs at the feed: 133 or 134 units a tick.
  EXPECT_NEAR(t[700].move[1] + t[701].move[1] + t[702].move[1], -400, 1);
  // Macro variable v lies at index v - 500. Without an input nothing may be latched.
  for (u32 v = 997; v <= 999; ++v) EXPECT_EQ(g_mac_retained[v - 500].defined, 0) << v;
}

TEST_F(Skip, TheInputStopsTheAxesAtOnceAndLatchesThePosition) {
  g_pos_absolute[0] = 1000000;
  g_pos_absolute[1] = 500000;
  start(MOT_MODE_SKIP, 0, -200000, 2000000.0);
  std::vector<TickRecord> t;
  for (int i = 0; i < 300; ++i) t.push_back(tick());
  const i32 speed = t.back().move[1];
  EXPECT_LT(speed, -100);
  g_hw_test_inputs = HW_INPUT_SKIP;
  const TickRecord seen = tick();
  // The tick that sees the input already puts out nothing, so the position read next is the final
  // one.
  EXPECT_EQ(seen.move[1], 0);  // no braking ramp
  const i32 z = g_pos_absolute[1];
  run_until_idle(10);
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
  EXPECT_EQ(g_pos_absolute[1], z);
  EXPECT_EQ(g_motion_done, 1u);
  EXPECT_EQ(g_skip_pending, 0u);
  for (u8 a = 0; a < 3; ++a) EXPECT_EQ(g_mot_axis_busy[a], 0u);
  EXPECT_EQ(g_mac_retained[497].value.real, 100.0);
  // Rounds to steps of 10 units, which is 0.001 mm. Integer division cuts toward zero, so a
  // negative position is rounded on its magnitude and then negated.
  const i32 zr = z >= 0 ? (z + 5) / 10 * 10 : -((-z + 5) / 10 * 10);
  EXPECT_DOUBLE_EQ(g_mac_retained[498].value.real, zr / 10000.0);
  // The program position carries the applied tool offset and the path position follows it, while
  // the entry at index 1 of g_prog_pos holds the plain absolute position.
  EXPECT_EQ(g_exec_prog_pos[1], z + g_tool_offset_applied[1]);
  EXPECT_EQ(g_exec_path_pos[1], g_exec_prog_pos[1]);
  EXPECT_EQ(g_prog_pos[1], z);
  EXPECT_EQ(g_prog_pos[5], g_exec_path_pos[1]);
}

TEST_F(Skip, TheLatchRoundsHalfAwayFromZeroToTheThousandth) {
  struct Case {
    u32 diameter;  // bit parameter 0.2
    i32 x, z;
    f64 v997, v998;
  };
  // -123455 rounds to -123460, hence -12.346, and -5 goes to -10, hence -0.001. With the diameter
  // bit X gives 12.344 instead of 12.345, the value found by rounding the radius: 61724 goes to
  // 61720, and doubled that is 123440.
  const Case cases[] = {{0, 123449, -123455, 12.345, -12.346}, {1, 123449, -123455, 12.344, -12.346},
                        {0, -5, 4, -0.001, 0.0}};
  for (const Case& c : cases) {
    par_put_bit(0, 2, c.diameter);
    g_pos_absolute[0] = c.x;
    g_pos_absolute[1] = c.z;
    // The input is on before the leg starts, so the latched position is exactly the one set above.
    g_hw_test_inputs = HW_INPUT_SKIP;
    start(MOT_MODE_SKIP, 0, -1000, 2000000.0);
    run_until_idle(10);
    // All three axis values are written, including the one of the axis that has no distance here.
    for (u32 i = 497; i <= 499; ++i) {
      EXPECT_EQ(g_mac_retained[i].defined, 1);
      EXPECT_EQ(g_mac_retained[i].is_real, 1);
    }
    EXPECT_DOUBLE_EQ(g_mac_retained[497].value.real, c.v997) << c.x;
    EXPECT_DOUBLE_EQ(g_mac_retained[498].value.real, c.v998) << c.z;
    EXPECT_EQ(g_pos_absolute[1], c.z);  // no pulse after the input
  }
  par_put_bit(0, 2, 0);
}

TEST_F(Skip, FeedsAreCutAtTheTopRaisedAtTheBottomAndTakeTheOverrideOnlyWith29_6) {
  start(MOT_MODE_SKIP, 0, -500000, 20000000.0);  // F2000
  // 20000000 * 4 / 60000 would be 1333.3 units a tick and is cut to 666.6; the next leg asks for
  // 6.67 and is raised to 10.
  EXPECT_DOUBLE_EQ(g_mot_feed_display, 666.6);
  start(MOT_MODE_SKIP, 0, -10000, 100000.0);  // F10
  EXPECT_DOUBLE_EQ(g_mot_feed_display, 10.0);
  // Override 50 %: G12 holds the override code; 6.4 forces 100.
  plc_set_bit(g_plc_g, 6, 4, false);
  g_plc_g[12] = 0;
  // Looks the code up through the decoder instead of fixing it here, so the test depends only on
  // the percentage.
  for (u8 code = 0; code < 16; ++code) {
    g_plc_g[12] = code;
    if (mot_feed_override_percent() == 50) break;
  }
  ASSERT_EQ(mot_feed_override_percent(), 50);
  start(MOT_MODE_SKIP, 0, -500000, 2000000.0);
  // The override is 50 % at this point, yet the feed stays at 133.333 until bit 29.6 is set.
  EXPECT_NEAR(g_mot_feed_display, 133.333, 1e-3);
  par_put_bit(29, 6, 1);
  start(MOT_MODE_SKIP, 0, -500000, 2000000.0);
  EXPECT_NEAR(g_mot_feed_display, 66.667, 1e-3);
  par_put_bit(29, 6, 0);
  // Per revolution with the spindle stopped: feed 0, no floor, no motion.
  plc_set_bit(g_plc_g, 6, 4, true);
  start(MOT_MODE_SKIP, 0, -50000, 2000.0, 0);
  const std::vector<TickRecord> t = run_until_idle(500);
  // The leg does not end by itself at feed 0: the run stops at its limit of 500 ticks with the
  // whole distance still to go.
  EXPECT_EQ(t.size(), 500u);
  EXPECT_EQ(sum_of(t, 1), 0);
  EXPECT_EQ(g_mot_feed_display, 0.0);
}

TEST_F(Skip, AHoldBrakesAndTheRestRunsFromTheStopWithTheSequenceRestarted) {
  start(MOT_MODE_SKIP, 0, -200000, 2000000.0);
  std::vector<TickRecord> all;
  for (int i = 0; i < 400; ++i) all.push_back(tick());
  g_feed_hold = 1;
  for (int i = 0; i < 200; ++i) all.push_back(tick());
  EXPECT_EQ(all.back().move[1], 0);
  // The signal drops while the axis stands in the hold and returns with the first tick after the
  // release, though the mode stays active throughout.
  EXPECT_EQ(plc_bit(g_plc_f, 2, 6), false);
  EXPECT_EQ(g_mot_mode, MOT_MODE_SKIP);
  g_feed_hold = 0;
  all.push_back(tick());
  EXPECT_EQ(g_skip_state, 1u);  // history latched again, arming next
  EXPECT_EQ(plc_bit(g_plc_f, 2, 6), true);
  for (const TickRecord& r : run_until_idle(20000)) all.push_back(r);
  // Counts the pulses before, during and after the hold: braking and the restart must neither lose
  // nor repeat any.
  EXPECT_EQ(sum_of(all, 1), -200000);
  EXPECT_EQ(g_motion_done, 1u);
}

TEST_F(Skip, AHoldAfterThePathIsUsedUpResumesIntoThePathEnd) {
  for (u8 mode : {MOT_MODE_SKIP, MOT_MODE_MEASURE}) {
    alm_init();
    g_pos_absolute[0] = 0;
    if (mode == MOT_MODE_MEASURE)
      start_measure_x(20000);
    else
      start(mode, 20000, 0, 2000000.0);
    std::vector<TickRecord> all;
    while (g_skip_path_done == 0 && all.size() < 5000) all.push_back(tick());
    // The path is fully commanded here but the ramps may still owe pulses, so the hold falls into
    // the run-out. The resumed leg has no path left to run and must still reach its end.
    g_feed_hold = 1;
    for (int i = 0; i < 100; ++i) all.push_back(tick());
    g_feed_hold = 0;
    for (const TickRecord& r : run_until_idle(100)) all.push_back(r);
    EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE) << int(mode);
    EXPECT_EQ(sum_of(all, 0), 20000) << int(mode);
    EXPECT_EQ(g_motion_done, 1u);
    // A measuring leg that ends without its input raises alarm 82; a skip leg ends the same way
    // without one.
    EXPECT_EQ(alm_find_cnc(82) != nullptr, mode == MOT_MODE_MEASURE);
  }
}

TEST_F(Skip, AResetStopBrakesAndEndsTheModeWithoutMotionDone) {
  start(MOT_MODE_SKIP, 0, -200000, 2000000.0);
  for (int i = 0; i < 300; ++i) tick();
  g_mot_reset_stop = 1;
  const std::vector<TickRecord> t = run_until_idle(500);
  EXPECT_LT(t.size(), 500u);
  // A reset brakes along the ramp, in contrast to the skip input, which cuts the motion within one
  // tick.
  EXPECT_GT(moving_ticks(t, 1), 1u);  // braked, not stopped at once
  EXPECT_EQ(g_motion_done, 0u);
  EXPECT_EQ(g_mot_reset_stop, 0u);
}

TEST_F(Skip, TheMeasuringInputCorrectsTheOffsetAndClearsTheWear) {
  struct Case {
    i32 past;      // stop position minus target
    u32 half;      // bit parameter 3.4
    i32 offset;
  };
  // The overshoot is rounded to 10 units and added to offset plus wear, 10500: 130 gives 10630,
  // 125 rounds to 130, -125 to -130 and 4 to 0. With bit 3.4 only half is added: 10500 + 65 =
  // 10565.
  const Case cases[] = {{130, 0, 10630}, {130, 1, 10565}, {125, 0, 10630}, {-125, 0, 10370}, {4, 0, 10500}};
  for (const Case& c : cases) {
    alm_init();
    par_put_bit(3, 4, c.half);
    g_pos_absolute[0] = 600000 + c.past;
    g_hw_test_inputs = HW_INPUT_MEASURE_X;
    start_measure_x(20000);
    g_measure_start_abs = 400000;  // the leg started far enough away
    run_until_idle(10);
    EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
    EXPECT_EQ(g_tool_offset[1].x, c.offset) << c.past;
    // The wear is already contained in the 10500 that was corrected, so leaving it would count it
    // twice.
    EXPECT_EQ(g_tool_wear[1].x, 0) << c.past;
    EXPECT_EQ(g_measure_pending, 0u);
    EXPECT_EQ(g_alm_current, -1);
    // The finished leg cleared the flag, so the next case needs it set again.
    g_measure_pending = 1;
  }
  par_put_bit(3, 4, 0);
  // G37: the Z words with the Z window.
  g_pos_absolute[0] = 0;
  g_pos_absolute[1] = -300130;
  g_hw_test_inputs = HW_INPUT_MEASURE_Z;
  g_tool_offset_no = 1;
  par_set_tool_offset_word(1, 1, 2000);
  par_set_tool_wear_word(1, 1, 100);
  g_measure_offset = 2100;
  g_measure_target = -300000;
  g_measure_start_abs = 0;
  start(MOT_MODE_MEASURE, 0, -1000, 1000000.0);
  run_until_idle(10);
  // Z stopped at -300130, 130 units beyond the target of -300000 in the negative direction, so the
  // correction lowers the offset to 1970.
  EXPECT_EQ(g_tool_offset[1].z, 2100 - 130);
  EXPECT_EQ(g_tool_wear[1].z, 0);
  // 10500 is what the last X case left behind.
  EXPECT_EQ(g_tool_offset[1].x, 10500);  // X untouched by G37
}

TEST_F(Skip, AnEarlyInputRaises84AndNoInputRaises82AndTheOffsetStays) {
  // The input as the leg starts: inside (No.127 - No.129) x 20.
  g_pos_absolute[0] = 400000;
  g_hw_test_inputs = HW_INPUT_MEASURE_X;
  start_measure_x(350000);
  run_until_idle(10);
  ASSERT_NE(alm_find_cnc(84), nullptr);
  EXPECT_EQ(g_tool_offset[1].x, 10000);
  EXPECT_EQ(g_tool_wear[1].x, 500);
  EXPECT_EQ(g_measure_pending, 0u);
  // No input: the whole leg, then 82.
  alm_init();
  g_hw_test_inputs = 0;
  g_measure_pending = 1;
  // X did not move in the refused leg, so the second one starts from the same 400000 and ends at
  // 420000.
  const i32 x0 = g_pos_absolute[0];
  start_measure_x(20000);
  const std::vector<TickRecord> t = run_until_idle(5000);
  EXPECT_EQ(sum_of(t, 0), 20000);
  EXPECT_EQ(g_pos_absolute[0], x0 + 20000);
  ASSERT_NE(alm_find_cnc(82), nullptr);
  EXPECT_EQ(g_motion_done, 1u);
  EXPECT_EQ(g_measure_pending, 0u);
  EXPECT_EQ(g_tool_offset[1].x, 10000);
}

TEST_F(Skip, TheHistoryRingKeepsEightTicksPerAxis) {
  g_skip_history[1] = SkipHistory{};
  for (u32 i = 0; i < 10; ++i) {
    g_mot_tick_abs_pulses[1] = i;
    g_mot_out_frac[1] = i / 10.0;
    mot_skip_history_push(1);
  }
  // Ten pushes into eight slots: pushes 8 and 9 overwrite slots 0 and 1, and the index points to
  // slot 2, which holds the oldest entry and is written next.
  EXPECT_EQ(g_skip_history[1].index, 2u);
  EXPECT_EQ(g_skip_history[1].abs_pulses[0], 8u);
  EXPECT_EQ(g_skip_history[1].abs_pulses[1], 9u);
  EXPECT_EQ(g_skip_history[1].abs_pulses[7], 7u);
  EXPECT_DOUBLE_EQ(g_skip_history[1].out_frac[1], 0.9);
}

}  // namespace
