// The execution record ring: wrapping, the stamps of every push, and a full
// ring that makes the producer wait instead of overwriting.
#include <gtest/gtest.h>

#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "tests/support/kernel_harness.h"

namespace {

// Pushes records into the global execution ring and takes them back, checking order, contents and
// indices. The first two tests call push and take directly, so they keep the ring below 100
// records, where a push would wait. The other two run the producer as a kernel task and let the
// test body tick time, take records or raise conditions that end the wait. All tests share the
// same ring globals, so each one takes out what it put in.
TEST(ExecQueue, WrapsBothIndices) {
  ExecRecord r;
  EXPECT_FALSE(nc_queue_take(&r));
  i32 next_in = 0;
  i32 next_out = 0;
  auto push = [&] { nc_queue_push(nullptr, 1, 'M', 3, next_in++, 0, 0, 0, nullptr); };
  auto take = [&] {
    // A failed ASSERT leaves only the lambda, so next_out stays behind and the final count of 250
    // catches it.
    ASSERT_TRUE(nc_queue_take(&r));
    EXPECT_EQ(r.arg, next_out++);
  };
  // Sixty records stay queued while the 190 rounds move both indices, so the ring wraps without
  // running empty or full.
  for (int n = 0; n < 60; ++n) push();
  for (int n = 0; n < 190; ++n) {
    take();
    push();
  }
  for (int n = 0; n < 60; ++n) take();
  EXPECT_EQ(next_in, 250);
  EXPECT_EQ(next_out, 250);
  EXPECT_FALSE(nc_queue_take(&r));
  EXPECT_EQ(g_exec_queue_count, 0);
  // 250 pushes around 100 slots end at 250 - 2 * 100 = 50.
  EXPECT_EQ(g_exec_queue_write, 50);
  EXPECT_EQ(g_exec_queue_read, 50);
}

TEST(ExecQueue, PushStampsTheRecord) {
  EXPECT_EQ(g_feed_per_min, 1u);
  OffsetState ofs{};
  ofs.tool = 2;
  ofs.applied[1] = -40;
  i32 words[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ExecRecord r;

  // Restarts the count behind index_in_block; the three pushes that follow get 1, 2 and 3.
  nc_new_block();
  nc_queue_push(words, 11, 'G', 1, 500, 7, 8, 9, &ofs);
  ASSERT_TRUE(nc_queue_take(&r));
  EXPECT_EQ(r.line, 11);
  EXPECT_EQ(r.letter, 'G');
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.arg, 500);
  EXPECT_EQ(r.a + r.b + r.c, 24);
  EXPECT_EQ(r.words[9], 10);
  EXPECT_EQ(r.ofs.tool, 2);
  EXPECT_EQ(r.ofs.applied[1], -40);
  EXPECT_EQ(r.css_speed, 0xFFFF);
  EXPECT_EQ(r.feed_per_min, 1u);
  EXPECT_EQ(r.index_in_block, 1);

  g_css_on = 1;
  g_css_speed = 120;
  g_feed_per_min = 0;
  // Null words and snapshot leave the slot's fields as they were.
  g_exec_queue[g_exec_queue_write].words[0] = 77;
  g_exec_queue[g_exec_queue_write].ofs.offset_no = 9;
  nc_queue_push(nullptr, 12, 'M', 3, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(nc_queue_take(&r));
  // 77 is in no pushed data, so it can only come from the slot itself.
  EXPECT_EQ(r.words[0], 77);
  EXPECT_EQ(r.ofs.offset_no, 9);
  EXPECT_EQ(r.css_speed, 120);
  EXPECT_EQ(r.feed_per_min, 0u);
  EXPECT_EQ(r.index_in_block, 2);

  // The speed stays 120; the switch alone makes the stamp 0xFFFF.
  g_css_on = 0;
  nc_queue_push_ex(words, 13, 'G', 124, 0, 1, 2, 3, 4444, 5555, &ofs);
  ASSERT_TRUE(nc_queue_take(&r));
  EXPECT_EQ(r.conic_b, 4444);
  EXPECT_EQ(r.conic_a, 5555);
  EXPECT_EQ(r.css_speed, 0xFFFF);
  EXPECT_EQ(r.index_in_block, 3);

  nc_new_block();
  nc_queue_push(nullptr, 14, 'M', 5, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(nc_queue_take(&r));
  EXPECT_EQ(r.index_in_block, 1);
}

u32 g_pushed;

void producer(void*) {
  for (u16 n = 1; n <= 101; ++n) {
    nc_queue_push(nullptr, n, 'M', 3, n, 0, 0, 0, nullptr);
    // Runs only once the push has returned, so the value stays at 100 while record 101 waits.
    g_pushed = n;
  }
  for (;;) os_delay(100);
}

TEST(ExecQueue, FullRingMakesTheProducerWait) {
  KernelHarness h;
  os_task_create(producer, nullptr, KernelHarness::stack(0), 20);
  h.start();
  h.tick(5);
  EXPECT_EQ(g_pushed, 100u);
  EXPECT_EQ(g_exec_queue_count, 100);
  ExecRecord r{};
  h.call([&] { ASSERT_TRUE(nc_queue_take(&r)); });
  EXPECT_EQ(r.line, 1);
  h.tick(2);
  EXPECT_EQ(g_pushed, 101u);
  // One record out and the waiting one in: 99 + 1.
  EXPECT_EQ(g_exec_queue_count, 100);
  h.call([&] {
    for (u16 n = 2; n <= 101; ++n) {
      ExecRecord t{};
      ASSERT_TRUE(nc_queue_take(&t));
      EXPECT_EQ(t.line, n);
      EXPECT_EQ(t.arg, n);
    }
    ExecRecord extra{};
    EXPECT_FALSE(nc_queue_take(&extra));
  });
}

// A producer waiting on the full ring gives the record up on a reset and on
// an alarm that stops the run (the RESET that follows rewinds the run); a
// warning such as the write switch's 301 leaves it waiting.
TEST(ExecQueue, AFullRingsWaitEndsOnAResetOrAnAlarmThatStopsTheRun) {
  // Static, so the task lambda needs no capture and still converts to a plain function pointer.
  static u32 returned;
  KernelHarness h;
  alm_init();
  os_task_create(
      [](void*) {
        for (u16 n = 1; n <= 102; ++n) {
          nc_queue_push(nullptr, n, 'M', 3, n, 0, 0, 0, nullptr);
          returned = n;
          // Leaves time to clear the alarm before push 102 starts; otherwise the same alarm could
          // end that wait too.
          if (n == 101) os_delay(20);
        }
        for (;;) os_delay(100);
      },
      nullptr, KernelHarness::stack(0), 20);
  h.start();
  h.tick(5);
  ASSERT_EQ(returned, 100u);
  h.call([] { alm_raise(301, 0, 0, 0, ALM_CLEAR_BY_CODE, "O0001"); });
  h.tick(3);
  EXPECT_EQ(returned, 100u) << "a warning does not end the wait";
  h.call([] { alm_raise(421, 0, 3, 1, ALM_CLEAR_RESET, "O0001"); });
  h.tick(2);
  EXPECT_EQ(returned, 101u) << "the drive alarm ends it";
  h.call([] { alm_init(); });
  // Longer than the task's delay of 20, so push 102 is already waiting when the reset comes.
  h.tick(25);
  EXPECT_EQ(returned, 101u);
  h.call([] { g_nc_reset = 1; });
  h.tick(2);
  EXPECT_EQ(returned, 102u) << "the reset ends it";
  // Records 101 and 102 were given up, so neither is in the ring.
  EXPECT_EQ(g_exec_queue_count, 100);
  h.call([] {
    for (u16 n = 1; n <= 100; ++n) {
      ExecRecord t{};
      ASSERT_TRUE(nc_queue_take(&t));
      EXPECT_EQ(t.line, n) << "nothing overwritten";
    }
  });
}

}  // namespace
