// The machine driven by the running firmware on manual ticks: the output
// task's pushes into the ring (the test hands the motion tick each tick's
// pulses as a generator would and plays the 3D view's consumer), the
// analogue spindle output, and the drive-alarm inputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "controller/firmware/fw.h"
#include "controller/motion/motion.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "machine/machine_io.h"
#include "tests/support/firmware_harness.h"

namespace {

constexpr u8 kModeWithoutGenerator = MOT_MODE_COUNT + 1;

// The output task exists from tick 345; give it a few loops.
constexpr u32 kOutputRunning = 350;

std::vector<MotionSegment> drain() {
  std::vector<MotionSegment> out;
  MotionSegment s{};
  while (g_machine_io.PopSegment(s) != 0) out.push_back(s);
  return out;
}

// Gear 1.0 on X and Z and no soft limits, so that a tick's pulses reach the
// output slots as they are.
void unit_output() {
  g_word_params[0] = g_word_params[1] = 10;
  g_word_params[2] = g_word_params[3] = 1;
  par_put_bit(16, 4, 1);
  sup_derive_axis_constants();
}

// The pulses of the next tick, as a generator leaves them for the tick.
void write_tick_output(i16 x_count, u32 x_negative, i16 z_count, u32 z_negative) {
  g_mot_axis_step[0].pulses = x_negative != 0 ? -x_count : x_count;
  g_mot_axis_step[1].pulses = z_negative != 0 ? -z_count : z_count;
}

class OutputTaskDirection : public testing::TestWithParam<u32> {};

TEST_P(OutputTaskDirection, HundredTicksOfTenXPulsesReachTheRing) {
  const u32 bit70 = GetParam();
  FirmwareHarness h;
  h.start();
  h.tick(kOutputRunning);
  h.call([bit70] {
    unit_output();
    par_put_bit(7, 0, bit70);
    par_put_bit(7, 1, 1);
    // A mode past the generators' table: no generator touches the written pulses.
    g_mot_mode = kModeWithoutGenerator;
  });
  drain();
  i32 x0 = g_machine_io.GetX();
  i32 z0 = g_machine_io.GetZ();

  std::vector<MotionSegment> got;
  for (int i = 0; i < 100; ++i) {
    h.call([] { write_tick_output(10, 0, 0, 0); });
    h.tick();
    for (const MotionSegment& s : drain()) got.push_back(s);
  }
  h.call([] { write_tick_output(0, 0, 0, 0); });
  h.tick(5);
  for (const MotionSegment& s : drain()) got.push_back(s);

  // With bit 7.0 set the flag stands (0: +X); clear, the drive counts the
  // other way round.
  const i32 step = bit70 != 0 ? 10 : -10;
  ASSERT_EQ(got.size(), 100u);
  for (const MotionSegment& s : got) {
    EXPECT_EQ(s.dx, step);
    EXPECT_EQ(s.dy, 0);
    EXPECT_EQ(s.dz, 0);
    EXPECT_EQ(s.kind, static_cast<u32>(kModeWithoutGenerator));
  }
  EXPECT_EQ(g_machine_io.GetX() - x0, 100 * step);
  EXPECT_EQ(g_machine_io.GetZ(), z0);
  EXPECT_EQ(plc_bit(g_plc_f, 106, 0), bit70 == 0);
}

INSTANTIATE_TEST_SUITE_P(Bit70, OutputTaskDirection, testing::Values(0u, 1u),
                         [](const testing::TestParamInfo<u32>& i) {
                           return i.param != 0 ? std::string("Set") : std::string("Clear");
                         });

TEST(OutputTask, ZCountsWithTheFlagAndATickWithoutPulsesPushesNothing) {
  FirmwareHarness h;
  h.start();
  h.tick(kOutputRunning);
  h.call([] {
    unit_output();
    par_put_bit(7, 1, 1);
  });
  drain();
  h.call([] { write_tick_output(0, 0, 7, 1); });
  h.tick();
  h.call([] { write_tick_output(0, 0, 0, 0); });
  h.tick(10);
  std::vector<MotionSegment> got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].dz, 7);
}

// The consumer stops popping: the ring fills, the output task retries its
// segment every tick without a new loop, and after each freed slot exactly
// the next segment follows. The values pushed are 1, 2, 3, ... so a lost or
// repeated one shows.
TEST(OutputTask, AFullRingStallsTheTaskAndNothingIsLost) {
  FirmwareHarness h;
  h.start();
  h.tick(kOutputRunning);
  h.call([] {
    unit_output();
    par_put_bit(7, 0, 1);
  });
  drain();

  i16 next = 1;
  h.call([] { write_tick_output(1, 0, 0, 0); });
  auto feed = [&](u32 ticks) {
    for (u32 i = 0; i < ticks; ++i) {
      u32 loops = g_fw_output_loops.load();
      h.tick();
      // A new loop took the value written: offer the next one.
      if (g_fw_output_loops.load() != loops) {
        ++next;
        h.call([n = next] { write_tick_output(n, 0, 0, 0); });
      }
    }
  };

  // Where the slide stands once the ring is made.
  auto commanded_x = [] {
    i64 px = 0, pz = 0;
    g_machine_io.GetPending(px, pz);
    return g_machine_io.GetX() + px;
  };
  feed(50);
  EXPECT_EQ(g_machine_io.GetRingCount(), 50u);
  const i64 x_full = commanded_x();
  u32 loops = g_fw_output_loops.load();
  feed(20);  // full: the 51st segment waits in the task
  EXPECT_EQ(g_machine_io.GetRingCount(), 50u);
  EXPECT_EQ(commanded_x(), x_full);
  EXPECT_EQ(g_fw_output_loops.load(), loops + 1);  // the loop that formed it, no more

  // One slot frees: the held segment goes in at the next tick.
  MotionSegment s{};
  ASSERT_EQ(g_machine_io.PopSegment(s), 1);
  EXPECT_EQ(s.dx, 1);
  feed(1);
  EXPECT_EQ(g_machine_io.GetRingCount(), 50u);
  EXPECT_EQ(commanded_x(), x_full + 51);

  std::vector<MotionSegment> got{s};
  for (int i = 0; i < 30; ++i) {
    for (const MotionSegment& d : drain()) got.push_back(d);
    feed(1);
  }
  h.call([] { write_tick_output(0, 0, 0, 0); });
  h.tick(3);
  for (const MotionSegment& d : drain()) got.push_back(d);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].dx, static_cast<i32>(i + 1)) << i;
  EXPECT_GE(got.size(), 70u);
}

// What the 3D model refused comes back into the controller's positions at
// the next tick, through the output's direction bit and gear backwards: of
// ten ticks of pulses the model makes six, and the machine position counts
// six, whichever way the axis and its drive count.
struct RefusedCase {
  const char* name;
  u8 axis;  // 0 X, 1 Z
  u32 bit7;
  bool negative;
};
// Named by its case in test lists.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }


class RefusedTravel : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTravel, TravelTheModelRefusedComesBackIntoThePositions) {
  const RefusedCase& c = GetParam();
  FirmwareHarness h;
  h.start();
  h.tick(kOutputRunning);
  h.call([&c] {
    unit_output();
    par_put_bit(7, c.axis, c.bit7);
    g_mot_mode = kModeWithoutGenerator;
  });
  drain();
  for (std::atomic<i32>& r : g_hw_refused_travel) r = 0;
  const i32 machine0 = g_pos_machine[c.axis];
  const i32 absolute0 = g_pos_absolute[c.axis];
  const i32 slide0 = c.axis == 0 ? g_machine_io.GetX() : g_machine_io.GetZ();
  int taken = 0;
  i32 made = 0;  // machine units the slide made
  for (int i = 0; i < 10; ++i) {
    h.call([&c] {
      const u32 neg = c.negative ? 1 : 0;
      if (c.axis == 0) {
        write_tick_output(10, neg, 0, 0);
      } else {
        write_tick_output(0, 0, 10, neg);
      }
    });
    h.tick();
    MotionSegment s{};
    while (g_machine_io.TakeSegment(s) != 0) {
      const bool applied = taken++ < 6;
      g_machine_io.SettleSegment(s, applied);
      if (applied) made += c.axis == 0 ? s.dx : s.dz;
    }
  }
  h.call([] { write_tick_output(0, 0, 0, 0); });
  h.tick(3);
  EXPECT_TRUE(drain().empty());
  ASSERT_EQ(taken, 10);
  const i32 counted = c.negative ? -60 : 60;
  EXPECT_EQ(g_pos_machine[c.axis] - machine0, counted);
  EXPECT_EQ(g_pos_absolute[c.axis] - absolute0, counted);
  EXPECT_EQ((c.axis == 0 ? g_machine_io.GetX() : g_machine_io.GetZ()) - slide0, made);
  EXPECT_EQ(std::abs(made), 60);
  EXPECT_EQ(g_hw_refused_travel[0].load(), 0);
  EXPECT_EQ(g_hw_refused_travel[1].load(), 0);
}

INSTANTIATE_TEST_SUITE_P(AxesAndDrives, RefusedTravel,
                         testing::Values(RefusedCase{"XPlusBitSet", 0, 1, false}, RefusedCase{"XMinusBitClear", 0, 0, true},
                                         RefusedCase{"ZMinusBitSet", 1, 1, true}, RefusedCase{"ZPlusBitClear", 1, 0, false}),
                         [](const testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- spindle output

TEST(SpindleOutput, TheScaledCommandDrivesTheMachine) {
  struct Case {
    const char* what;
    bool enabled;  // G29.6
    bool ladder;   // G33.7 (value 0x234 = 564)
    i32 p21;
    i32 command;
    u32 drive;     // rpm at the machine with P22 = 3000
  };
  const Case cases[] = {
      {"over range", true, false, 0, 5000, 3000},
      {"in range", true, false, 0, 291, 213},
      {"disabled", false, false, 0, 5000, 0},
      {"disabled with an offset", false, false, 100, 5000, 30},
      {"ladder supplies the value", true, true, 0, 0, 413},
  };
  for (const Case& c : cases) {
    plc_set_bit(g_plc_g, 29, 6, c.enabled);
    plc_set_bit(g_plc_g, 33, 7, c.ladder);
    g_plc_g[32] = 0x34;
    g_plc_g[33] = static_cast<u8>((g_plc_g[33] & 0xF0) | 0x02);
    g_word_params[6] = 0;
    g_word_params[21] = c.p21;
    g_word_params[22] = 3000;
    fw_spindle_output(c.command);
    EXPECT_EQ(g_machine_io.spindle.GetCommand(), c.drive) << c.what;
  }
  // P22 = P22 × 4095 / 4095 at full command.
  plc_set_bit(g_plc_g, 29, 6, true);
  plc_set_bit(g_plc_g, 33, 7, false);
  g_word_params[21] = 0;
  g_word_params[22] = 4095;
  fw_spindle_output(5000);
  EXPECT_EQ(g_plc_f[36], 0xFF);
  EXPECT_EQ(g_plc_f[37] & 0x0F, 0x0F);
  EXPECT_EQ(g_machine_io.spindle.GetCommand(), 4095u);
}

TEST(SpindleOutput, TheEncoderReachesTheFirmwareEveryTick) {
  FirmwareHarness h;
  h.start();
  h.tick(kOutputRunning);
  h.call([] {
    plc_set_bit(g_plc_g, 29, 6, true);
    g_word_params[6] = 0;
    g_word_params[21] = 0;
    g_word_params[22] = 4095;
    fw_spindle_output(1000);
    g_plc_y_out[1].fetch_or(0x04);  // forward
  });
  u32 start = g_spindle_encoder_count;
  h.tick(250);
  // The sync reads the count after the tick's machine update.
  EXPECT_NEAR(static_cast<double>(g_spindle_encoder_count - start), 68267, 2);
}

// A thread's latch is served in the tick the encoder passes a whole
// revolution, in the direction the spindle turns, and latches that
// revolution's count: each pass of a thread starts at one spindle angle.
class SpindleLatch : public ::testing::TestWithParam<bool> {};

TEST_P(SpindleLatch, WaitsForTheRevolutionTheSpindlePasses) {
  const bool forward = GetParam();
  FirmwareHarness h;
  h.start();
  h.tick(kOutputRunning);
  h.call([forward] {
    plc_set_bit(g_plc_g, 29, 6, true);
    g_word_params[6] = 0;
    g_word_params[21] = 0;
    g_word_params[22] = 4095;
    fw_spindle_output(1000);
    if (forward)
      g_plc_y_out[1].fetch_or(0x04);
    else
      g_plc_y_out[0].fetch_or(0x10);
  });
  h.tick(100);
  const i32 ppr = static_cast<i32>(g_spindle_ppr);
  ASSERT_EQ(ppr, g_spindle_ppr) << "whole counts per revolution";
  for (int pass = 0; pass < 3; ++pass) {
    h.call([] { g_spindle_latch_request = 1; });
    u32 before = g_spindle_encoder_count;
    int ticks = 0;
    while (g_spindle_latch_done == 0 && ticks < 40) {
      before = g_spindle_encoder_count;
      h.tick();
      ++ticks;
    }
    ASSERT_EQ(g_spindle_latch_done, 1u);
    EXPECT_EQ(g_spindle_latch_request, 0u);
    EXPECT_EQ(static_cast<i32>(g_spindle_latched_count) % ppr, 0) << "a whole revolution";
    // Passed in the serving tick, in the spindle's direction.
    const u32 now = g_spindle_encoder_count;
    const i32 turned = static_cast<i32>(now - before);
    const i32 since = static_cast<i32>(now - g_spindle_latched_count);
    EXPECT_EQ(turned > 0, forward);
    if (forward) {
      EXPECT_GE(since, 0);
      EXPECT_LT(since, turned);
    } else {
      EXPECT_LE(since, 0);
      EXPECT_GT(since, turned);
    }
    h.call([] { g_spindle_latch_done = 0; });
  }
}

INSTANTIATE_TEST_SUITE_P(Direction, SpindleLatch, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "M03" : "M04"; });

// ---------------------------------------------------------------- drive alarms

bool held(u32 number) {
  AlarmNode* n = alm_find_cnc(number);
  return n != nullptr && n->record.held == 1;
}

TEST(DriveAlarms, ActiveLowZRecoversAndIsRemovedByReset) {
  FirmwareHarness h;
  g_bit_param_bits[8][1] = 1;  // Z active low: it reads 0, an alarm
  g_hw_test_drive_alarms = 0;  // X active high: it reads 0, healthy
  h.start();
  h.tick(kOutputRunning + 10);
  EXPECT_TRUE(held(422));
  EXPECT_EQ(alm_find_cnc(421), nullptr);
  EXPECT_EQ(g_alm_last_number, 422u);

  // A reset while the input is still active leaves it.
  h.call([] { alm_clear(422, ALM_CLEAR_RESET); });
  EXPECT_TRUE(held(422));

  h.call([] { g_hw_test_drive_alarms = 2; });  // Z reads 1: healthy
  h.tick(25);
  ASSERT_NE(alm_find_cnc(422), nullptr);
  EXPECT_FALSE(held(422));
  EXPECT_TRUE(plc_bit(g_plc_f, 0, 6));

  h.call([] { alm_clear(422, ALM_CLEAR_RESET); });
  EXPECT_EQ(alm_find_cnc(422), nullptr);

  // Active again: raised again, held.
  h.call([] { g_hw_test_drive_alarms = 0; });
  h.tick(25);
  EXPECT_TRUE(held(422));
  EXPECT_FALSE(plc_bit(g_plc_f, 0, 6));
  EXPECT_EQ(g_hw_inputs_ok, 0u);
}

}  // namespace
