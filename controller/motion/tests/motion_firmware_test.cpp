// The motion tick inside the running firmware, started from the first-start
// image: the output task pushes each tick's pulses into the machine ring,
// and the spindle speed is measured from the machine's encoder.
#include <gtest/gtest.h>

#include <vector>

#include "controller/firmware/fw.h"
#include "controller/motion/motion.h"
#include "controller/nc/executors.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "machine/machine_io.h"
#include "tests/support/firmware_harness.h"
#include "tests/support/stage.h"

namespace {

// The output task exists from tick 345 and the supervisor has derived the
// axis constants by then.
constexpr u32 kOutputRunning = 400;

struct RingSum {
  i64 dx = 0;
  i64 dz = 0;
  u32 segments = 0;
};

void drain(RingSum& sum) {
  MotionSegment s{};
  while (g_machine_io.PopSegment(s) != 0) {
    sum.dx += s.dx;
    sum.dz += s.dz;
    ++sum.segments;
  }
}

void start_rapid(i32 x, i32 z) {
  g_mot_move_dist[0] = x;
  g_mot_move_dist[1] = z;
  g_motion_done = 0;
  for (u8 a = 0; a < 2; ++a) {
    if (g_mot_move_dist[a] != 0) mot_start_axis_positioning(a);
  }
  g_mot_mode = MOT_MODE_RAPID;
}

// Ticks and drains until the mode is 0 again.
RingSum run_move(FirmwareHarness& h, i32 x, i32 z) {
  RingSum sum;
  h.call([x, z] { start_rapid(x, z); });
  for (int i = 0; i < 2000 && g_mot_mode != MOT_MODE_IDLE; ++i) {
    h.tick();
    drain(sum);
  }
  h.tick(3);
  drain(sum);
  return sum;
}

class MotionFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    stage_first_start_image(h_.base().path());
    h_.start();
    h_.tick(kOutputRunning);
    RingSum ignored;
    drain(ignored);
  }
  FirmwareHarness h_;
};

TEST_F(MotionFirmware, ARapidMoveReachesTheRingInMachineUnits) {
  const i32 x0 = g_machine_io.GetX();
  const i32 z0 = g_machine_io.GetZ();
  RingSum sum = run_move(h_, 200000, 1000000);
  EXPECT_EQ(g_motion_done, 1u);
  EXPECT_EQ(sum.dz, 100000) << "+Z leaves the chuck";
  EXPECT_EQ(sum.dx, -10000) << "X in radius; the shipped bit byte 7 counts it the other way";
  EXPECT_EQ(g_machine_io.GetZ() - z0, 100000);
  EXPECT_EQ(g_machine_io.GetX() - x0, -10000);
  EXPECT_EQ(g_pos_absolute[0], 200000);
  EXPECT_EQ(g_pos_absolute[1], 1000000);
  EXPECT_EQ(g_pos_machine[1], 1000000);
  EXPECT_EQ(sum.segments, 241u) << "one segment per moving tick";

  // Backlash: a reversal puts 10 um more on the ring than the move.
  h_.call([] { g_word_params[20] = 10; });
  RingSum back = run_move(h_, 0, -10000);
  EXPECT_EQ(back.dz, -1010);
  EXPECT_EQ(g_pos_absolute[1], 990000);
  // Machine lock: positions count, the ring gets nothing.
  h_.call([] { g_plc_g_ladder[44] = static_cast<u8>(g_plc_g_ladder[44] | 0x02); });
  h_.tick(4);
  RingSum locked = run_move(h_, 0, 50000);
  EXPECT_EQ(locked.segments, 0u);
  EXPECT_EQ(g_pos_absolute[1], 1040000);
  EXPECT_EQ(g_pos_machine[1], 990000);
}

TEST_F(MotionFirmware, TheSpindleSpeedReachesF40AndF41) {
  h_.call([] {
    // The supervisor's analogue output keeps the same command every 120 ms.
    plc_set_bit(g_plc_g_ladder, 29, 6, true);
    plc_set_bit(g_plc_g, 29, 6, true);
    g_spindle_cmd_rpm = 1000;
    fw_spindle_output(1000);
    g_plc_y_out[1].fetch_or(0x04);  // forward
  });
  h_.tick(61);
  for (int i = 0; i < 4; ++i) {
    const u32 rpm = g_plc_f[40] | g_plc_f[41] << 8;
    EXPECT_NEAR(rpm, 1000, 1) << "measurement " << i + 2;
    h_.tick(30);
  }
  EXPECT_NEAR(g_spindle_speed_actual, 1000, 1);
}

}  // namespace
