// Return legs on the motion tick without tasks: a reference leg whose stop
// ramp starts at standstill, a dog return bounded by the whole travel, and
// the program-zero return of mode 12 with its late F198, an early stop and
// the tool-offset difference.
#include <cmath>

#include "controller/motion/pos_engine.h"
#include "controller/motion/tests/motion_fixture.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/nc/executors.h"
#include "controller/nc/offsets.h"
#include "controller/nc/run_task.h"

namespace {

class ReturnLegs : public MotionTick {
 protected:
  void SetUp() override {
    MotionTick::SetUp();
    alm_init();  // the parameter writes of the set-up leave an alarm current
    g_nc_reset = 0;
    g_feed_hold = 0;
    for (u32 a = 0; a < 3; ++a) {
      g_ref_return_active[a] = 0;
      g_ref_keys[a] = 0;
      g_prog_zero_keys[a] = 0;
      g_prog_zero_arrived[a] = 0;
      g_g50_set[a] = 0;
      g_g50_machine_pos[a] = 0;
      g_tool_offset_pending[a] = 0;
      g_tool_offset_pending_flag[a] = 0;
    }
    mot_clear_axis_tables();
    g_tool_offset_no = 0;
    g_g50_tool_offset_no = 0;
  }
  void TearDown() override {
    EXPECT_EQ(g_alm_current, -1) << "no alarm";
    g_nc_reset = 0;
    g_feed_hold = 0;
    g_op_mode = MODE_MDI;
  }
};

// A leg stopped in the tick it starts in (a G28 under feed hold, a reset in
// a leg's first tick) has no speed to divide by: it ends at once, unmoved.
TEST_F(ReturnLegs, ALegStoppedAtStandstillEndsAtOnce) {
  struct Case {
    const char* what;
    bool dog;       // dog search, else a return to point 1
    bool reset;     // reset, else feed hold on a programmed return
  };
  const Case cases[] = {
      {"point leg, feed hold", false, false},
      {"point leg, reset", false, true},
      {"dog leg, feed hold", true, false},
      {"dog leg, reset", true, true},
  };
  for (const Case& c : cases) {
    reset_motion_state();
    mot_clear_axis_tables();
    g_pos_machine[1] = -300000;
    g_op_mode = MODE_REF_RETURN;
    g_ref_keys[1] = 1;
    g_ref_return_active[1] = c.reset ? 0 : 1;
    if (c.dog) {
      man_start_ref_return(1);
    } else {
      man_start_return_to_point(1, 28, 0);
    }
    ASSERT_EQ(g_mot_mode, MOT_MODE_REF_RETURN) << c.what;
    g_nc_reset = c.reset ? 1 : 0;
    g_feed_hold = c.reset ? 0 : 1;
    TickRecord r = tick();
    EXPECT_EQ(r.move[1], 0) << c.what;
    EXPECT_EQ(r.out[1], 0) << c.what;
    EXPECT_EQ(g_mot_axis_busy[1], 0u) << c.what;
    EXPECT_EQ(r.mode, MOT_MODE_IDLE) << c.what;
    EXPECT_EQ(g_mot_pos_ramp[1].speed, 0.0) << c.what;
    EXPECT_TRUE(std::isfinite(g_mot_pos_ramp[1].step_inc)) << c.what;
    EXPECT_EQ(g_pos_machine[1], -300000) << c.what;
    EXPECT_EQ(g_ref_creep[1], 0u) << c.what << ": a later start begins with the fast approach";
    g_nc_reset = 0;
    g_feed_hold = 0;
  }
}

TEST_F(ReturnLegs, ProgramZeroReturnEndsOnTheG50PointAndSignalsOneTickLater) {
  g_op_mode = MODE_PROG_ZERO;
  g_g50_set[1] = 1;
  g_g50_machine_pos[1] = -250000;
  g_pos_machine[1] = -550000;
  g_prog_zero_keys[1] = 1;
  man_start_prog_zero_return(1);
  ASSERT_EQ(g_mot_mode, MOT_MODE_PROG_ZERO_RETURN);
  std::vector<TickRecord> ticks = run_until_idle();
  EXPECT_EQ(sum_of(ticks, 1), 300000);
  EXPECT_EQ(g_pos_machine[1], -250000);
  EXPECT_TRUE(plc_bit(g_plc_f, 198, 1));
  // The last moving tick is followed by exactly one standing tick in mode 12.
  ASSERT_GE(ticks.size(), 2u);
  EXPECT_EQ(ticks.back().move[1], 0);
  EXPECT_NE(ticks[ticks.size() - 2].move[1], 0);
}

TEST_F(ReturnLegs, AReleasedKeyStopsTheProgramZeroReturnShortWithoutF198) {
  g_op_mode = MODE_PROG_ZERO;
  g_g50_set[1] = 1;
  g_g50_machine_pos[1] = -600000;
  g_prog_zero_keys[1] = 1;
  man_start_prog_zero_return(1);
  for (int i = 0; i < 40; ++i) tick();
  g_prog_zero_keys[1] = 0;
  run_until_idle();
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
  EXPECT_LT(g_pos_machine[1], 0);
  EXPECT_GT(g_pos_machine[1], -600000);
  EXPECT_FALSE(plc_bit(g_plc_f, 198, 1));
}

TEST_F(ReturnLegs, ProgramZeroDistanceTakesTheOffsetChangeAndZeroStartsNothing) {
  g_op_mode = MODE_PROG_ZERO;
  par_set_tool_offset_word(2, 0, 30000);  // offset 2: X +3 mm (diameter)
  g_g50_set[0] = 1;
  g_g50_machine_pos[0] = -300000;
  g_pos_machine[0] = -300000;
  // At the G50 point with the G50's offset: nothing starts.
  man_start_prog_zero_return(0);
  EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
  EXPECT_EQ(g_mot_axis_busy[0], 0u);
  // Offset 2 now in effect where none was at G50: the tool centre returns to it.
  g_tool_offset_no = 2;
  g_prog_zero_keys[0] = 1;
  man_start_prog_zero_return(0);
  ASSERT_EQ(g_mot_mode, MOT_MODE_PROG_ZERO_RETURN);
  i32 ox = 0;
  i32 oz = 0;
  nc_tool_offset_vector(2, 0, &ox, &oz);
  ASSERT_NE(ox, 0);
  run_until_idle();
  EXPECT_EQ(g_pos_machine[0], -300000 + ox);
  EXPECT_TRUE(plc_bit(g_plc_f, 198, 0));
  par_set_tool_offset_word(2, 0, 0);
}

}  // namespace

namespace {

// Without a dog or a marker (machine lock: the slide never comes to them) a
// dog return gives up once it has run the travel the slide had left to its
// end: alarm 420, the approach braked, the creep stopped at once. A creep
// that goes on the approach's way has that travel only once with the
// approach; the second kind's approach is bounded on its dog too (standing
// on it, it never runs over it). Nothing counts away without bound.
TEST_F(ReturnLegs, ADogReturnThatNeverMeetsItsDogStopsAfterTheWholeTravel) {
  enum class Start { kApproach, kResumedCreep, kDogHalfway, kSecondKindOnTheDog };
  struct Case {
    const char* what;
    Start start;
  };
  const i64 travel = ref_new_search(1, true).bound;
  ASSERT_EQ(travel, 7000000) << "from the machine's slide at Z 0 to its +Z end at 700 mm";
  const u8 kDogReleased = 0x02;  // the Z dog input, active low
  const Case cases[] = {
      {"approach", Start::kApproach},
      {"interrupted creep resumed", Start::kResumedCreep},
      {"dog met halfway, no marker after it", Start::kDogHalfway},
      {"second kind standing on its dog", Start::kSecondKindOnTheDog},
  };
  for (const Case& c : cases) {
    reset_motion_state();
    g_machine_lock = 1;  // no soft limit ends it: the machine position stands
    mot_clear_axis_tables();
    alm_init();
    if (c.start != Start::kSecondKindOnTheDog) g_raw_inputs[9].fetch_or(kDogReleased);
    par_put_bit(5, 1, c.start == Start::kSecondKindOnTheDog ? 1 : 0);
    g_op_mode = MODE_REF_RETURN;
    g_ref_return_active[1] = 1;
    if (c.start == Start::kResumedCreep) {
      g_ref_search[1] = ref_new_search(1, true);
      g_ref_creep[1] = 1;
      g_mot_axis_dir[1] = 1;  // the creep goes on its way, towards +Z
    }
    man_start_ref_return(1);
    ASSERT_EQ(g_mot_mode, MOT_MODE_REF_RETURN) << c.what;
    u32 n = 0;
    if (c.start == Start::kDogHalfway) {
      while (g_pos_absolute[1] < travel / 2 && ++n < 100000) tick();
      g_raw_inputs[9].fetch_and(static_cast<u8>(~kDogReleased));
      while (g_ref_creep[1] == 0 && ++n < 100000) tick();
      ASSERT_EQ(g_ref_creep[1], 1u) << c.what << ": braked on the dog, the creep runs";
      g_raw_inputs[9].fetch_or(kDogReleased);  // off the dog, and no marker comes
    }
    while (g_alm_current != static_cast<i16>(REF_ALARM_NO_DOG) && ++n < 100000) tick();
    ASSERT_EQ(g_alm_current, static_cast<i16>(REF_ALARM_NO_DOG)) << c.what;
    EXPECT_GE(g_pos_absolute[1], travel) << c.what;
    run_until_idle();
    EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE) << c.what;
    EXPECT_EQ(g_mot_axis_busy[1], 0u) << c.what;
    // Braked from the return speed (a creep stops at once).
    const bool creeps = c.start == Start::kResumedCreep || c.start == Start::kDogHalfway;
    EXPECT_LT(g_pos_absolute[1], travel + (creeps ? 200 : 100000)) << c.what;
    EXPECT_EQ(g_ref_creep[1], 0u) << c.what << ": a new start begins with the approach";
    alm_init();
    g_raw_inputs[9].fetch_and(static_cast<u8>(~kDogReleased));
  }
  par_put_bit(5, 1, 0);
}

}  // namespace
