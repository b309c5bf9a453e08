// The tasks as the thread sanitizer sees them: each task is a thread of its
// own there, and one task hands over to the next at a switch, so data passed
// between tasks through the kernel is no race, while a host thread that
// touches a task's data without a hand-off is reported with the task's name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"
#include "tests/support/kernel_harness.h"

namespace {

// Plain words written by one task and read by another after a semaphore, a
// delay or a tick.
u32 handed[16];
u32 handed_sum;
WaitObject* handed_sem;
void hand_writer(void*) {
  for (u32 i = 1;; ++i) {
    handed[i % 16] = i;
    os_sem_give(handed_sem);
    os_delay(1);
  }
}
void hand_reader(void*) {
  for (u32 i = 1;; ++i) {
    u8 err;
    os_sem_take(handed_sem, 0, &err);
    handed_sum += handed[i % 16];
  }
}

TEST(PortRace, DataHandedBetweenTasksThroughTheKernelIsNoRace) {
  KernelHarness h;
  handed_sem = os_sem_create(0);
  os_task_create(hand_writer, nullptr, KernelHarness::stack(0), 20);
  os_task_create(hand_reader, nullptr, KernelHarness::stack(1), 10);
  h.start();
  h.tick(10);
  // Eleven hand-overs (one at the start, one per tick): 1 + 2 + ... + 11.
  u32 sum = 0;
  h.call([&] { sum = handed_sum; });
  EXPECT_EQ(sum, 66u);
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TVX_TEST_TSAN 1
#endif
#endif

#if TVX_TEST_TSAN
void idle_forever(void*) {
  for (;;) os_delay(100000);
}

int host_word;  // written by a host thread with no hand-off to the firmware
std::atomic<bool> host_wrote{false};
void host_word_reader(void*) {
  for (;;) {
    os_delay(1);
    if (host_wrote.load(std::memory_order_relaxed)) {
      volatile int seen = host_word;
      (void)seen;
      idle_forever(nullptr);
    }
  }
}

// Without the tasks known to it, the sanitizer would name only the firmware
// thread.
TEST(PortRace, ARaceOfAHostThreadWithATaskNamesTheTask) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        KernelHarness h;
        port_set_task_namer([](u8 prio) -> const char* { return prio == 10 ? "reader" : nullptr; });
        os_task_create(host_word_reader, nullptr, KernelHarness::stack(0), 10);
        h.start();
        std::thread writer([] {
          host_word = 7;
          host_wrote.store(true, std::memory_order_relaxed);
        });
        while (!host_wrote.load(std::memory_order_relaxed)) {
        }
        h.tick(2);
        writer.join();
        port_shutdown();
        _exit(0);  // the sanitizer's exit code tells whether it reported
      },
      testing::ExitedWithCode(66), "data race.*Thread T[0-9]+ 'task 10 \\(reader\\)'");
}
#endif

}  // namespace
