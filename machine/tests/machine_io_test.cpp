// The machine object on its own: the motion ring, the reference-return clamp
// and its lost travel, switches and inputs, the spindle and the turret. The
// tests play the ladder (Y outputs) and the 3D view (pops, turret steps).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "controller/runtime/front_panel.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/plc_signals.h"
#include "machine/machine_io.h"
#include "machine/slide_limits.h"

namespace {

bool x_in(int byte, int bit) { return ((g_plc_x_in[byte].load() >> bit) & 1) != 0; }

void set_y(int byte, int bit, bool on) {
  u8 mask = static_cast<u8>(1u << bit);
  if (on)
    g_plc_y_out[byte].fetch_or(mask);
  else
    g_plc_y_out[byte].fetch_and(static_cast<u8>(~mask));
}

void update(CMachineIO& m, int n = 1) {
  for (int i = 0; i < n; ++i) m.Update();
}

// ---------------------------------------------------------------- ring

// The slides wait for the consumer: pushed segments are pending, and each
// pop moves the slides by its segment.
TEST(MachineRing, TheFiftyFirstPushIsRefusedAndChangesNothing) {
  CMachineIO m;
  for (i32 i = 1; i <= 50; ++i) ASSERT_EQ(m.PushSegment({i, 0, -i, 2}), CMachineIO::PUSH_OK) << i;
  EXPECT_EQ(m.GetRingCount(), 50u);
  EXPECT_EQ(m.GetX(), 0);
  EXPECT_EQ(m.GetZ(), 0);
  i64 px = 0, pz = 0;
  m.GetPending(px, pz);
  EXPECT_EQ(px, 50 * 51 / 2);
  EXPECT_EQ(pz, -50 * 51 / 2);

  EXPECT_EQ(m.PushSegment({1000, 0, 1000, 2}), CMachineIO::PUSH_FULL);
  EXPECT_EQ(m.GetRingCount(), 50u);
  m.GetPending(px, pz);
  EXPECT_EQ(px, 50 * 51 / 2);
  EXPECT_EQ(pz, -50 * 51 / 2);

  // The ring is first in, first out, and the refused segment is not in it.
  for (i32 i = 1; i <= 50; ++i) {
    MotionSegment s{};
    ASSERT_EQ(m.PopSegment(s), 1);
    EXPECT_EQ(s.dx, i);
    EXPECT_EQ(s.dz, -i);
    EXPECT_EQ(s.kind, 2u);
    EXPECT_EQ(m.GetX(), i * (i + 1) / 2);
  }
  MotionSegment s{};
  EXPECT_EQ(m.PopSegment(s), 0);
  EXPECT_EQ(m.GetZ(), -50 * 51 / 2);
  m.GetPending(px, pz);
  EXPECT_EQ(px, 0);
  EXPECT_EQ(pz, 0);
}

// A model's consumer: a taken segment moves nothing until it is settled;
// applied, the slides and switches follow it; refused, the slides stay and
// its X and Z are booked as refused travel for the firmware (Y has no
// slide). Either way it is no longer pending.
TEST(MachineRing, ASettledSegmentMovesTheSlidesOnlyWhenTheModelAppliedIt) {
  for (std::atomic<i32>& r : g_hw_refused_travel) r = 0;
  CMachineIO m;
  m.SetSlidePosition(0, 0, 689.0);
  const MotionSegment segs[] = {{-5, 7, 600, 1}, {-3, 7, 400, 1}, {2, 7, 500, 9}};
  for (const MotionSegment& s : segs) ASSERT_EQ(m.PushSegment(s), CMachineIO::PUSH_OK);
  const bool applied[] = {true, false, true};
  i32 want_x = 0, want_z = 689000;
  i64 pend_x = -6, pend_z = 1500;
  for (int i = 0; i < 3; ++i) {
    MotionSegment s{};
    ASSERT_EQ(m.TakeSegment(s), 1);
    EXPECT_EQ(s.dz, segs[i].dz);
    EXPECT_EQ(m.GetX(), want_x) << "taken, not yet settled";
    m.SettleSegment(s, applied[i]);
    pend_x -= s.dx;
    pend_z -= s.dz;
    if (applied[i]) {
      want_x += s.dx;
      want_z += s.dz;
    }
    EXPECT_EQ(m.GetX(), want_x) << i;
    EXPECT_EQ(m.GetZ(), want_z) << i;
    i64 px = 0, pz = 0;
    m.GetPending(px, pz);
    EXPECT_EQ(px, pend_x) << i;
    EXPECT_EQ(pz, pend_z) << i;
    EXPECT_EQ(m.GetSwitch(7), want_z >= 690000 ? 1u : 0u) << "the switches follow the made travel";
  }
  EXPECT_EQ(g_hw_refused_travel[0].load(), -3);
  EXPECT_EQ(g_hw_refused_travel[1].load(), 400);
  i32 rx = 0, rz = 0;
  hw_take_refused_travel(&rx, &rz);
  EXPECT_EQ(rx, -3);
  EXPECT_EQ(rz, 400);
  EXPECT_EQ(g_hw_refused_travel[0].load(), 0);
  EXPECT_EQ(g_hw_refused_travel[1].load(), 0);
}

// A segment refused while the slide stands on a travel end that refuses
// it names that end, so that the controller can say why the slide stopped;
// a refusal for another cause (a collision) names none.
TEST(MachineRing, ARefusalAtAReachedTravelEndNamesTheEnd) {
  struct Case {
    const char* what;
    std::atomic<u32>* reached;
    MotionSegment seg;
    u32 limits;
  };
  SlideLimitFlags& f = g_slide_limits;
  const Case cases[] = {
      {"further into Z max", &f.z_max, {0, 0, 5, 1}, HW_LIMIT_Z_PLUS},
      {"away from Z max: a collision", &f.z_max, {0, 0, -5, 1}, 0},
      {"X alone at Z min", &f.z_min, {-20, 0, 0, 0}, HW_LIMIT_Z_MINUS},
      {"further into X min", &f.x_min, {-3, 0, 2, 1}, HW_LIMIT_X_MINUS},
      {"further into X max", &f.x_max, {4, 0, 0, 1}, HW_LIMIT_X_PLUS},
      {"no end reached: a collision", nullptr, {0, 0, -5, 1}, 0},
  };
  for (const Case& c : cases) {
    for (std::atomic<u32>* flag : {&f.x_max, &f.x_min, &f.z_min, &f.z_max}) flag->store(0);
    if (c.reached != nullptr) c.reached->store(1);
    CMachineIO m;
    ASSERT_EQ(m.PushSegment(c.seg), CMachineIO::PUSH_OK);
    MotionSegment s{};
    ASSERT_EQ(m.TakeSegment(s), 1);
    m.SettleSegment(s, false);
    i32 rx = 0, rz = 0;
    u32 limits = 99;
    hw_take_refused_travel(&rx, &rz, &limits);
    EXPECT_EQ(rx, c.seg.dx) << c.what;
    EXPECT_EQ(rz, c.seg.dz) << c.what;
    EXPECT_EQ(limits, c.limits) << c.what;
    hw_take_refused_travel(&rx, &rz, &limits);
    EXPECT_EQ(limits, 0u) << c.what << ": taken once";
  }
  for (std::atomic<u32>* flag : {&f.x_max, &f.x_min, &f.z_min, &f.z_max}) flag->store(0);
}

TEST(MachineRing, IndicesWrapThroughManyRounds) {
  CMachineIO m;
  MotionSegment s{};
  i32 next_out = 0;
  for (i32 i = 0; i < 1000; ++i) {
    ASSERT_EQ(m.PushSegment({i, i, i, 1}), CMachineIO::PUSH_OK);
    if (i % 3 != 0) {  // the consumer lags behind, so the fill level varies
      ASSERT_EQ(m.PopSegment(s), 1);
      ASSERT_EQ(s.dy, next_out++);
    }
    if (m.GetRingCount() == CMachineIO::RING_SLOTS) {
      while (m.PopSegment(s) != 0) ASSERT_EQ(s.dy, next_out++);
    }
  }
  while (m.PopSegment(s) != 0) ASSERT_EQ(s.dy, next_out++);
  EXPECT_EQ(next_out, 1000);
}

// The consumer sleeps on the ring: a push wakes it with the segment there, a
// deadline ends its wait with nothing, and its stop flag with WakeWaiters
// ends a wait that has no deadline. (A wait that never ended would hang the
// test until CTest's time-out.)
TEST(MachineRing, AConsumerWaitsForThePushOrItsStop) {
  CMachineIO m;
  std::atomic<bool> stop{false};
  MotionSegment s{};
  EXPECT_FALSE(m.WaitForSegmentUntil(stop, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
  ASSERT_EQ(m.PushSegment({1, 0, 2, 1}), CMachineIO::PUSH_OK);
  EXPECT_TRUE(m.WaitForSegment(stop)) << "a segment already there";
  ASSERT_EQ(m.PopSegment(s), 1);

  for (int round = 0; round < 200; ++round) {
    std::atomic<int> got{0};
    std::thread consumer([&] {
      if (m.WaitForSegment(stop) && m.PopSegment(s) == 1) got = s.dz;
    });
    ASSERT_EQ(m.PushSegment({0, 0, round + 1, 1}), CMachineIO::PUSH_OK);
    consumer.join();
    EXPECT_EQ(got.load(), round + 1);
  }

  for (int round = 0; round < 200; ++round) {
    stop = false;
    std::atomic<int> woke{-1};
    std::thread consumer([&] { woke = m.WaitForSegment(stop) ? 1 : 0; });
    if (round % 2 == 0) std::this_thread::yield();
    stop = true;
    m.WakeWaiters();
    consumer.join();
    EXPECT_EQ(woke.load(), 0);
  }
  EXPECT_EQ(m.GetRingCount(), 0u);
}

// ---------------------------------------------------------------- clamp

TEST(MachineClamp, ClampedPushesCutTheMoveAndBookTheRefusedTravel) {
  struct Case {
    const char* what;
    i32 x0, z0;          // slide before, 0.001 mm
    i32 dx, dz;          // the tick's move
    u32 clamp;
    i32 pushed_dx, pushed_dz;
    i32 lost_x, lost_z;  // booked, 0.0001 mm (X per diameter)
  };
  const Case cases[] = {
      {"X past its clamp", -139990, 0, -30, 0, HW_CLAMP_XZ, -10, 0, 20 * 20, 0},
      {"X exactly onto its clamp", -139990, 0, -10, 0, HW_CLAMP_XZ, -10, 0, 0, 0},
      {"Z past its clamp", 0, 689995, 0, 10, HW_CLAMP_XZ, 0, 5, 0, 5 * 10},
      {"both at once", -139999, 689999, -3, 4, HW_CLAMP_XZ, -1, 1, 2 * 20, 3 * 10},
      {"no clamp needed", 0, 0, -30, 40, HW_CLAMP_XZ, -30, 40, 0, 0},
      {"no clamp asked", -139990, 0, -30, 0, 0, -30, 0, 0, 0},
      // A PLC axis's return clamps its own axis only.
      {"both past, Z asked", -139999, 689999, -3, 4, HW_CLAMP_Z, -3, 1, 0, 3 * 10},
      {"both past, X asked", -139999, 689999, -3, 4, HW_CLAMP_X, -1, 4, 2 * 20, 0},
      {"X past, Z asked", -139990, 0, -30, 0, HW_CLAMP_Z, -30, 0, 0, 0},
      // Beyond the corner only travel towards it is held (the slide is put
      // back on the clamp); a slide standing there or moving back is never
      // moved by the clamp.
      {"Z beyond, moving on", 0, 695000, 0, 10, HW_CLAMP_XZ, 0, -5000, 0, 5010 * 10},
      {"Z beyond, moving back", 0, 695000, 0, -10, HW_CLAMP_XZ, 0, -10, 0, 0},
      {"Z beyond, standing", 0, 695000, -30, 0, HW_CLAMP_XZ, -30, 0, 0, 0},
      {"X beyond, moving back", -142000, 0, 10, 0, HW_CLAMP_XZ, 10, 0, 0, 0},
      {"X beyond, standing", -142000, 0, 0, 10, HW_CLAMP_XZ, 0, 10, 0, 0},
  };
  for (const Case& c : cases) {
    for (std::atomic<i32>& l : g_hw_lost_travel) l = 0;
    g_machine_io.SetSlidePosition(c.x0 / 1000.0, 0, c.z0 / 1000.0);
    // SetSlidePosition keeps whole millimetres; reach the exact start by a move.
    g_machine_io.MoveSlides(c.x0 - g_machine_io.GetX(), 0, c.z0 - g_machine_io.GetZ());
    ASSERT_EQ(g_machine_io.GetX(), c.x0);
    EXPECT_EQ(hw_push_motion(c.dx, 7, c.dz, 10, c.clamp), 0) << c.what;
    MotionSegment s{};
    ASSERT_EQ(g_machine_io.PopSegment(s), 1) << c.what;
    EXPECT_EQ(s.dx, c.pushed_dx) << c.what;
    EXPECT_EQ(s.dy, 7) << c.what;
    EXPECT_EQ(s.dz, c.pushed_dz) << c.what;
    EXPECT_EQ(s.kind, 10u) << c.what;
    EXPECT_EQ(g_machine_io.GetX(), c.x0 + c.pushed_dx) << c.what;
    EXPECT_EQ(g_machine_io.GetZ(), c.z0 + c.pushed_dz) << c.what;
    EXPECT_EQ(g_hw_lost_travel[0].load(), c.lost_x) << c.what;
    EXPECT_EQ(g_hw_lost_travel[1].load(), c.lost_z) << c.what;
    EXPECT_EQ(g_hw_lost_travel[2].load(), 0) << c.what;
  }
}

TEST(MachineClamp, AFullRingBooksNothingAndTheRetryStillClamps) {
  g_machine_io.MoveSlides(-139990, 0, 0);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(g_machine_io.PushSegment({0, 0, 0, 0}), 0);
  EXPECT_NE(hw_push_motion(-30, 0, 0, 10, HW_CLAMP_XZ), 0);
  EXPECT_EQ(g_hw_lost_travel[0].load(), 0);
  EXPECT_EQ(g_machine_io.GetX(), -139990);

  MotionSegment s{};
  ASSERT_EQ(g_machine_io.PopSegment(s), 1);
  EXPECT_EQ(hw_push_motion(-30, 0, 0, 10, HW_CLAMP_XZ), 0);
  EXPECT_EQ(g_hw_lost_travel[0].load(), 400);
  while (g_machine_io.PopSegment(s) != 0) {
  }
  EXPECT_EQ(g_machine_io.GetX(), -140000);
}

// The clamp cuts a move where the slide will stand once the ring is made,
// not where it stands now: segments still in the ring count.
TEST(MachineClamp, TheClampCountsWhatTheRingStillHolds) {
  g_machine_io.SetSlidePosition(-139.99, 0, 689.99);
  ASSERT_EQ(hw_push_motion(-4, 0, 6, 10, HW_CLAMP_XZ), 0);
  ASSERT_EQ(hw_push_motion(-30, 0, 30, 10, HW_CLAMP_XZ), 0);
  EXPECT_EQ(g_hw_lost_travel[0].load(), (30 - 6) * 20);
  EXPECT_EQ(g_hw_lost_travel[1].load(), (30 - 4) * 10);
  MotionSegment s{};
  while (g_machine_io.PopSegment(s) != 0) {
  }
  EXPECT_EQ(g_machine_io.GetX(), -140000);
  EXPECT_EQ(g_machine_io.GetZ(), 690000);
}

// The whole refused travel comes back (a brake held at the clamp refuses
// far more than a byte); the entry is its low byte.
TEST(MachineLostTravel, TakingGivesAllOfItAndLeavesNothing) {
  // Refused travel booked over several ticks comes back in one take.
  hw_add_lost_travel(2, 0, 0);
  hw_add_lost_travel(3, 0, 0);
  i32 travel = -1;
  u8 entry = 0xFF;
  hw_take_lost_travel(0, &travel, &entry);
  EXPECT_EQ(travel, 100);
  EXPECT_EQ(entry, 100);
  EXPECT_EQ(g_hw_lost_travel[0].load(), 0);

  g_hw_lost_travel[1] = 300;
  hw_take_lost_travel(1, &travel, &entry);
  EXPECT_EQ(travel, 300);
  EXPECT_EQ(entry, 44);
  EXPECT_EQ(g_hw_lost_travel[1].load(), 0);

  // Y takes the second argument; an unknown axis gives 0 and touches nothing.
  hw_add_lost_travel(0, 4, 0);
  EXPECT_EQ(g_hw_lost_travel[2].load(), 40);
  hw_take_lost_travel(3, &travel, &entry);
  EXPECT_EQ(travel, 0);
  EXPECT_EQ(entry, 0);
  EXPECT_EQ(g_hw_lost_travel[2].load(), 40);
}

TEST(MachineLostTravel, AClampHeldForLongWrapsInsteadOfOverflowing) {
  // 20 × 2000 pulses a tick for an hour of ticks passes the 32-bit range.
  for (int i = 0; i < 900000; ++i) hw_add_lost_travel(2000, 0, 0);
  u64 total = 900000ull * 2000 * 20;
  i32 travel = 0;
  u8 entry = 0;
  hw_take_lost_travel(0, &travel, &entry);
  EXPECT_EQ(static_cast<u32>(travel), static_cast<u32>(total));
  EXPECT_EQ(entry, total & 0xFF);
}

// ---------------------------------------------------------------- slides and switches

// The view's slide as the nearest micrometre: a slide summed to just below
// the reference corner is put on it, not a millimetre short.
TEST(MachineSlides, SetSlidePositionKeepsTheMicrometre) {
  struct Case {
    f64 x, z;
    i32 want_x, want_z;
  };
  const Case cases[] = {
      {12.9, -3.7, 12900, -3700},
      {-0.999, 0.999, -999, 999},
      {-139.99999999, 689.9999999, -140000, 690000},
      {123.4564, -0.0004, 123456, 0},
      {1e300, -1e300, 2147483000, -2147483000},
      {std::numeric_limits<f64>::quiet_NaN(), std::numeric_limits<f64>::infinity(), 0, 2147483000},
  };
  for (const Case& c : cases) {
    CMachineIO m;
    m.SetSlidePosition(c.x, 5.0, c.z);
    EXPECT_EQ(m.GetX(), c.want_x) << c.x;
    EXPECT_EQ(m.GetZ(), c.want_z) << c.z;
  }
}

// A machine state loaded with the slides in the reference zones reads so
// before anything moves; a load elsewhere clears the switches again.
TEST(MachineSlides, SetSlidePositionRecomputesTheSwitches) {
  CMachineIO m;
  m.SetSlidePosition(-145.0, 0, 695.0);
  EXPECT_EQ(m.GetSwitch(3), 1u);
  EXPECT_EQ(m.GetSwitch(7), 1u);
  m.SetSlidePosition(-136.0, 0, 686.0);
  EXPECT_EQ(m.GetSwitch(2), 1u);
  EXPECT_EQ(m.GetSwitch(3), 0u);
  EXPECT_EQ(m.GetSwitch(6), 1u);
  EXPECT_EQ(m.GetSwitch(7), 0u);
  m.SetSlidePosition(0, 0, 400.0);
  for (u32 f = 0; f < CMachineIO::SWITCH_FLAGS; ++f) EXPECT_EQ(m.GetSwitch(f), 0u) << f;
}

TEST(MachineSlides, SwitchFlagsFollowTheSlideBounds) {
  struct Case {
    i32 x, z;
    u8 flags;  // bit i = flag i
  };
  const Case cases[] = {
      {0, 100000, 0x00},
      {12000, 100000, 0x01},
      {11999, 100000, 0x00},
      {-150000, 100000, 0x02},
      {-149999, 100000, 0x08},
      {-140000, 100000, 0x08},
      {-139999, 100000, 0x00},
      {-137000, 100000, 0x00},
      {-136999, 100000, 0x04},
      {-135000, 100000, 0x04},
      {-134999, 100000, 0x00},
      {0, 55000, 0x10},
      {0, 55001, 0x00},
      {0, 700000, 0x20},
      {0, 684999, 0x00},
      {0, 685000, 0x40},
      {0, 686999, 0x40},
      {0, 687000, 0x00},
      {0, 689999, 0x00},
      {0, 690000, 0x80},
      {0, 699999, 0x80},
  };
  for (const Case& c : cases) {
    CMachineIO m;
    m.MoveSlides(c.x, 0, c.z);
    u8 flags = 0;
    for (u32 i = 0; i < 8; ++i) flags |= static_cast<u8>(m.GetSwitch(i) << i);
    EXPECT_EQ(flags, c.flags) << "x " << c.x << " z " << c.z;
  }
}

TEST(MachineInputs, UpdateWiresTheDogsEmergencyStopAndX22) {
  g_machine_io.Update();
  EXPECT_TRUE(x_in(0, 3));  // no X dog
  EXPECT_TRUE(x_in(1, 3));  // no Z dog
  EXPECT_TRUE(x_in(2, 2));
  EXPECT_TRUE(x_in(0, 5));
  EXPECT_EQ(g_raw_inputs[8].load() & 0x10, 0x10);
  EXPECT_EQ(hw_ref_switch(0), 0u);

  g_machine_io.MoveSlides(-136000, 0, 686000);  // first windows of both dogs
  g_machine_io.Update();
  EXPECT_FALSE(x_in(0, 3));
  EXPECT_FALSE(x_in(1, 3));
  EXPECT_EQ(hw_ref_switch(0), 0u);  // the reference zone is the second window
  g_machine_io.MoveSlides(-9000, 0, 5000);
  g_machine_io.Update();
  EXPECT_FALSE(x_in(0, 3));
  EXPECT_FALSE(x_in(1, 3));
  EXPECT_EQ(hw_ref_switch(0), 1u);
  EXPECT_EQ(hw_ref_switch(1), 1u);
  EXPECT_EQ(hw_ref_switch(2), 0u);

  SetEStopState(1);
  g_machine_io.Update();
  EXPECT_FALSE(x_in(0, 5));
  EXPECT_EQ(g_raw_inputs[8].load() & 0x10, 0);
  SetLimitReleaseState(1);  // the limit release does not override the button
  g_machine_io.Update();
  EXPECT_FALSE(x_in(0, 5));
  SetEStopState(0);
  g_machine_io.Update();
  EXPECT_TRUE(x_in(0, 5));
  EXPECT_EQ(g_raw_inputs[8].load() & 0x10, 0x10);
}

TEST(MachineInputs, InputAndOutputBitsOutsideTheImagesAreIgnored) {
  SetInputBit(1, 4, 2);
  SetInputBit(1, 5, 3);
  EXPECT_EQ(g_plc_x_in[4].load(), 0x04);
  EXPECT_EQ(g_raw_inputs[5].load(), 0x08);
  EXPECT_EQ(g_plc_x_in[5].load(), 0);
  SetInputBit(0, 4, 2);
  EXPECT_EQ(g_plc_x_in[4].load(), 0);
  SetInputBit(1, 256, 0);
  SetInputBit(1, 3, 8);
  EXPECT_EQ(g_plc_x_in[3].load(), 0);

  g_plc_y_out[255] = 0x80;
  EXPECT_NE(TestOutputBit(255, 7), 0u);
  EXPECT_EQ(TestOutputBit(256, 7), 0u);
  EXPECT_EQ(TestOutputBit(255, 8), 0u);
  set_y(0, 6, true);
  EXPECT_NE(GetChuckOutput(), 0u);
}

// ---------------------------------------------------------------- spindle

TEST(MachineSpindle, ForwardAtAThousandForAQuarterMinuteOfUpdates) {
  set_y(1, 2, true);
  hw_spindle_dac(1000);
  i32 start = hw_spindle_encoder();
  update(g_machine_io, 250);
  // 1000 rpm × 4096 counts × 250 × 4 ms = 68,266.7 counts.
  EXPECT_NEAR(hw_spindle_encoder() - start, 68267, 2);
  EXPECT_EQ(g_machine_io.spindle.GetSpeed(), 1000);
  EXPECT_EQ(g_spindle_run_ticks, 250u);

  // Y0.5 stops it; the count stays.
  set_y(0, 5, true);
  update(g_machine_io);
  i32 stopped = hw_spindle_encoder();
  EXPECT_EQ(g_machine_io.spindle.GetRunState(), 0);
  EXPECT_EQ(g_spindle_run_ticks, 0u);
  EXPECT_EQ(g_machine_io.spindle.GetSpeed(), 0);
  update(g_machine_io, 10);
  EXPECT_EQ(hw_spindle_encoder(), stopped);
}

TEST(MachineSpindle, ReverseCountsDownAndRoundsHalfAwayFromZero) {
  set_y(0, 4, true);
  hw_spindle_dac(1000);
  update(g_machine_io, 250);
  EXPECT_EQ(hw_spindle_encoder(), -68267);  // -68,266.67
  EXPECT_EQ(g_machine_io.spindle.GetSpeed(), -1000);
}

TEST(MachineSpindle, StartConditionsOfAStoppedSpindle) {
  struct Case {
    const char* what;
    bool fwd, rev, stop;
    i32 state;
  };
  const Case cases[] = {
      {"both directions", true, true, false, 0},
      {"forward with stop", true, false, true, 0},
      {"neither", false, false, false, 0},
      {"forward", true, false, false, 1},
      {"reverse", false, true, false, -1},
  };
  for (const Case& c : cases) {
    CMachineIO m;
    set_y(1, 2, c.fwd);
    set_y(0, 4, c.rev);
    set_y(0, 5, c.stop);
    m.spindle.SetDac(500);
    update(m, 20);
    EXPECT_EQ(m.spindle.GetRunState(), c.state) << c.what;
    if (c.state == 0) {
      EXPECT_EQ(m.spindle.GetEncoderCount(), 0) << c.what;
    }
  }
}

TEST(MachineSpindle, ARunningSpindleKeepsItsDirectionUntilStopped) {
  set_y(1, 2, true);
  hw_spindle_dac(100);
  update(g_machine_io);
  set_y(0, 4, true);  // both on now: no change of direction without the stop
  update(g_machine_io, 5);
  EXPECT_EQ(g_machine_io.spindle.GetRunState(), 1);
  set_y(1, 2, false);
  set_y(0, 4, false);
  update(g_machine_io);
  EXPECT_EQ(g_machine_io.spindle.GetRunState(), 1);  // coasts; the chuck shows 0
  EXPECT_EQ(g_machine_io.spindle.GetSpeed(), 0);
}

// RESET drops the spindle output while the feed still brakes in the cut:
// the chuck turns on at the speed it ran at until the slides stand (nothing
// pushed or waiting to be made for STAND_UPDATES updates), and the encoder,
// which the controller reads, stops at once all the same. A stop without a
// reset, or one at a standstill, stops the chuck at once.
TEST(MachineSpindle, AResetWhileTheSlidesMoveRunsTheChuckDownUntilTheyStand) {
  struct Case {
    const char* what;
    bool reset;
    bool moving;
    i32 speed;  // of the chuck after the stop, while the slides move
  };
  const Case cases[] = {
      {"RESET during a cut", true, true, 800},
      {"RESET at a standstill", true, false, 0},
      {"spindle stop during a cut", false, true, 0},
  };
  for (const Case& c : cases) {
    CMachineIO m;
    set_y(0, 5, false);
    set_y(1, 2, true);
    m.spindle.SetDac(800);
    auto feed = [&] {
      if (!c.moving) return;
      ASSERT_EQ(m.PushSegment({0, 0, -7, 2}), CMachineIO::PUSH_OK);
      MotionSegment s{};
      ASSERT_EQ(m.PopSegment(s), 1);
    };
    for (int i = 0; i < 5; ++i) {
      feed();
      update(m);
    }
    ASSERT_EQ(m.spindle.GetSpeed(), 800) << c.what;
    if (c.reset) g_raw_inputs[26].fetch_or(1);
    feed();
    update(m);
    g_raw_inputs[26].fetch_and(static_cast<u8>(~1u));  // released before the ladder acts
    feed();
    update(m);
    set_y(1, 2, false);  // the ladder stops the spindle
    set_y(0, 5, true);
    EXPECT_EQ(m.spindle.GetSpeed(), c.speed) << c.what << ": the stop output before the update that sees it";
    feed();
    update(m);
    EXPECT_EQ(m.spindle.GetRunState(), 0) << c.what;
    const i32 count = m.spindle.GetEncoderCount();
    for (int i = 0; i < 40; ++i) {
      feed();
      update(m);
      ASSERT_EQ(m.spindle.GetSpeed(), c.speed) << c.what << " " << i;
    }
    EXPECT_EQ(m.spindle.GetEncoderCount(), count) << c.what;
    if (c.speed != 0) {
      // A segment still waiting for the 3D view keeps the slides moving.
      ASSERT_EQ(m.PushSegment({0, 0, -7, 2}), CMachineIO::PUSH_OK);
      update(m, CMachineIO::STAND_UPDATES + 5);
      EXPECT_EQ(m.spindle.GetSpeed(), c.speed) << c.what;
      MotionSegment s{};
      ASSERT_EQ(m.PopSegment(s), 1);
    }
    update(m, CMachineIO::STAND_UPDATES);
    EXPECT_EQ(m.spindle.GetSpeed(), 0) << c.what << ": the slides stand";
  }
  set_y(0, 5, false);
}

TEST(MachineSpindle, LongRunsNeitherDriftNorOverflow) {
  set_y(1, 2, true);
  hw_spindle_dac(4095);
  u32 start = static_cast<u32>(hw_spindle_encoder());
  // Two million updates (over two hours) at 4095 rpm: 4095 × 4096 counts per
  // 15000 updates, exactly, and past the 32-bit signed range.
  constexpr u32 kUpdates = 2000000;
  update(g_machine_io, static_cast<int>(kUpdates));
  u64 expected = static_cast<u64>(kUpdates) * 4095 * 4096 / 15000;
  EXPECT_EQ(static_cast<u32>(hw_spindle_encoder()) - start, static_cast<u32>(expected));
  EXPECT_LT(hw_spindle_encoder(), 0);  // wrapped through the 32-bit range
}

TEST(MachineSpindle, ANegativeCommandStopsTheDrive) {
  hw_spindle_dac(-5);
  EXPECT_EQ(g_machine_io.spindle.GetCommand(), 0u);
}

// ---------------------------------------------------------------- turret

u8 position_inputs() {
  return static_cast<u8>(((g_plc_x_in[1].load() >> 6) & 3) | ((g_plc_x_in[0].load() & 3) << 2));
}

TEST(MachineTurret, StartsAtStationOneWithItsInputAlone) {
  EXPECT_EQ(g_machine_io.turret.GetPosition(), 1u);
  EXPECT_EQ(position_inputs(), 0x1);
  EXPECT_EQ(g_machine_io.turret.IsRotateRequested(), 0u);
}

TEST(MachineTurret, OneStepWhileTheLadderHoldsRotateThenClamp) {
  CToolStage& t = g_machine_io.turret;
  g_plc_x_in[0].fetch_or(0x80);  // clamped from before
  set_y(1, 6, true);
  g_machine_io.Update();
  EXPECT_FALSE(x_in(0, 7));  // unclamped
  EXPECT_EQ(t.IsRotateRequested(), 1u);

  // The view shows a quarter turn over a while; nothing moves meanwhile.
  update(g_machine_io, 60);
  EXPECT_EQ(t.GetPosition(), 1u);
  t.StepDone();
  g_machine_io.Update();
  EXPECT_EQ(t.GetPosition(), 2u);
  EXPECT_EQ(position_inputs(), 0x2);
  EXPECT_EQ(t.IsRotateRequested(), 0u);

  // The ladder sees station 2, drops rotate and clamps.
  update(g_machine_io, 5);
  set_y(1, 6, false);
  set_y(1, 7, true);
  g_machine_io.Update();
  EXPECT_TRUE(x_in(0, 7));
  EXPECT_EQ(t.GetPosition(), 2u);
  EXPECT_EQ(t.IsRotateRequested(), 0u);
  EXPECT_EQ(g_turret_step_ticks, 0u);
}

TEST(MachineTurret, RotateHeldPastOneHundredUpdatesAsksForTheNextStep) {
  CToolStage& t = g_machine_io.turret;
  set_y(1, 6, true);
  g_machine_io.Update();
  t.StepDone();
  g_machine_io.Update();
  EXPECT_EQ(t.GetPosition(), 2u);
  update(g_machine_io, 99);
  EXPECT_EQ(t.IsRotateRequested(), 0u);
  update(g_machine_io);  // the step's 100 updates have passed
  EXPECT_EQ(t.IsRotateRequested(), 1u);
  t.StepDone();
  g_machine_io.Update();
  EXPECT_EQ(t.GetPosition(), 3u);
  EXPECT_EQ(position_inputs(), 0x4);
}

TEST(MachineTurret, StationFourStepsToOne) {
  CToolStage& t = g_machine_io.turret;
  t.LoadPosition(4);
  g_machine_io.Update();
  EXPECT_EQ(position_inputs(), 0x8);
  set_y(1, 6, true);
  g_machine_io.Update();
  t.StepDone();
  g_machine_io.Update();
  EXPECT_EQ(t.GetPosition(), 1u);
  EXPECT_EQ(position_inputs(), 0x1);
}

TEST(MachineTurret, ALoadedStationOutsideOneToFourBecomesOne) {
  const u32 stored[] = {7, 0, 0xFFFFFFFF, 3};
  const u32 want[] = {1, 1, 1, 3};
  for (int i = 0; i < 4; ++i) {
    CToolStage t;
    t.LoadPosition(stored[i]);
    EXPECT_EQ(t.GetPosition(), want[i]) << stored[i];
    EXPECT_EQ(t.StoredPosition(), want[i]);
  }
}

}  // namespace
