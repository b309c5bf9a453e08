// Tasks, delays, the scheduler and the manual-tick port.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"
#include "tests/support/kernel_harness.h"

namespace {

// Counts the delays that have run out, as it is raised only after os_delay returns.
u32 n_loops;
void delay5_loop(void*) {
  for (;;) {
    os_delay(5);
    ++n_loops;
  }
}

TEST(KernelDelay, TaskLoopingOnDelayFiveCountsTenIn50Ticks) {
  KernelHarness h;
  ASSERT_EQ(os_task_create(delay5_loop, nullptr, KernelHarness::stack(0), 10), OS_NO_ERR);
  h.start();
  h.tick(50);
  // The task wakes at ticks 5, 10 and so on to 50. A count of 10 also shows that a task woken by
  // the last tick has run before tick() returns.
  EXPECT_EQ(n_loops, 10u);
  EXPECT_EQ(os_ticks_get(), 50u);
}

u32 woke_at;
u8 hms_code;
struct Hms {
  u8 h, m, s;
  u16 ms;
};
// Carries the case's arguments to the task, which is a plain function; the results come back
// through hms_code and woke_at.
Hms hms_args;
void hms_task(void*) {
  hms_code = os_delay_hms(hms_args.h, hms_args.m, hms_args.s, hms_args.ms);
  woke_at = g_os_ticks;
  for (;;) os_delay(1000);
}

// A wake_tick of 0 marks a call that must return without sleeping. The table fixes the tick
// length: one second is 250 ticks, so a tick is 4 ms, and 10 ms, or 2.5 ticks, comes out as 3.
struct HmsCase {
  Hms args;
  u8 code;
  u32 wake_tick;
};

class KernelDelayHms : public ::testing::TestWithParam<HmsCase> {};

TEST_P(KernelDelayHms, WakesOnTheTickTheFormulaGives) {
  const HmsCase& c = GetParam();
  KernelHarness h;
  hms_args = c.args;
  // A value the tick count does not reach here, so "still asleep" can be told from "returned at
  // tick 0".
  woke_at = 0xFFFFFFFF;
  os_task_create(hms_task, nullptr, KernelHarness::stack(0), 10);
  h.start();
  EXPECT_EQ(hms_code, c.code);
  // A zero or refused delay returns at once, so the task has already stored tick 0 during start(),
  // before any tick was sent.
  if (c.wake_tick == 0) {
    EXPECT_EQ(woke_at, 0u);
    return;
  }
  // Stopping one tick short and then sending one more pins the exact tick: for one second, still
  // asleep at 249 and awake at 250.
  h.tick(c.wake_tick - 1);
  EXPECT_EQ(woke_at, 0xFFFFFFFFu) << "woke too early";
  h.tick();
  EXPECT_EQ(woke_at, c.wake_tick);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KernelDelayHms,
    ::testing::Values(HmsCase{{0, 0, 1, 0}, OS_NO_ERR, 250}, HmsCase{{0, 0, 0, 10}, OS_NO_ERR, 3},
                      HmsCase{{0, 0, 0, 0}, OS_TIME_ZERO_DLY, 0}, HmsCase{{0, 60, 0, 0}, OS_TIME_INVALID_MINUTES, 0},
                      HmsCase{{0, 0, 60, 0}, OS_TIME_INVALID_SECONDS, 0},
                      HmsCase{{0, 0, 0, 1000}, OS_TIME_INVALID_MILLI, 0}));

// Parks a task for longer than these tests tick, so that it holds its priority and record but does
// no more work.
void idle_forever(void*) {
  for (;;) os_delay(100000);
}

TEST(KernelTasks, ResultCodesOfRefusedOperations) {
  // The harness is not started in this test, so the task at 10 exists in the kernel's tables
  // without having run, and priority 11 stays empty throughout.
  KernelHarness h;
  ASSERT_EQ(os_task_create(idle_forever, nullptr, KernelHarness::stack(0), 10), OS_NO_ERR);
  EXPECT_EQ(os_task_create(idle_forever, nullptr, KernelHarness::stack(1), 10), OS_PRIO_EXIST);
  EXPECT_EQ(os_task_create(idle_forever, nullptr, KernelHarness::stack(1), 64), OS_PRIO_INVALID);
  EXPECT_EQ(os_task_suspend(OS_LOWEST_PRIO), OS_TASK_SUSPEND_IDLE);
  EXPECT_EQ(os_task_delete(OS_LOWEST_PRIO), OS_TASK_DEL_IDLE);
  EXPECT_EQ(os_task_resume(10), OS_TASK_NOT_SUSPENDED);
  EXPECT_EQ(os_task_resume(11), OS_TASK_RESUME_PRIO);
  EXPECT_EQ(os_task_suspend(11), OS_TASK_SUSPEND_PRIO);
  EXPECT_EQ(os_task_delete(11), OS_TASK_DEL_ERR);
  EXPECT_EQ(os_delay_cancel(10), OS_TIME_NOT_DLY);
  EXPECT_EQ(os_delay_cancel(11), OS_TASK_NOT_EXIST);
  TaskBlock copy;
  EXPECT_EQ(os_task_query(11, &copy), OS_PRIO_ERR);
  StackCheck sc;
  // A task made by os_task_create has no stack checking turned on, so the query is refused; the
  // idle task's stack can be measured, as a later test shows.
  EXPECT_EQ(os_task_check_stack(10, &sc), OS_TASK_OPT_ERR);
  // The existing task at 10 is untouched by the refused creation.
  ASSERT_EQ(os_task_query(10, &copy), OS_NO_ERR);
  // The refused creation was given stack 1, so a saved pointer into stack 0 proves that the record
  // still belongs to the first task.
  EXPECT_EQ(copy.saved_sp, KernelHarness::stack(0) - PORT_FRAME_WORDS);
}

// Every early way out of a service's section opens the word to ticks again.
TEST(KernelSections, RefusedCallsLeaveTicksEnabled) {
  KernelHarness h;
  ASSERT_EQ(os_task_create(idle_forever, nullptr, KernelHarness::stack(0), 10), OS_NO_ERR);
  static u8 storage[2][4];
  static void* ring[1];
  static int message;
  u8 err = 0;
  // Both blocks are still in the pool, so putting one back finds it full.
  BlockPool* pool = os_pool_create(storage, 2, 4, &err);
  // Starts at the highest 16-bit count, so a single give overflows.
  WaitObject* full_sem = os_sem_create(65535);
  WaitObject* queue = os_queue_create(ring, 1);
  FlagGroup* group = os_flags_create(0, &err);
  ASSERT_TRUE(pool != nullptr && full_sem != nullptr && queue != nullptr && group != nullptr);
  // Fills the only slot, so that the next put is refused.
  ASSERT_EQ(os_queue_put(queue, &message), OS_NO_ERR);
  TaskBlock copy;
  StackCheck sc;
  // The rows run in order and share these objects: the put into the full queue has to come before
  // the get that empties it. Services that report through err are wrapped so that their code is
  // returned like the others.
  const struct {
    const char* call;
    std::function<u32()> run;
    u32 code;
  } cases[] = {
      {"task create at a taken priority",
       [] { return os_task_create(idle_forever, nullptr, KernelHarness::stack(1), 10); }, OS_PRIO_EXIST},
      {"resume of a running task", [] { return os_task_resume(10); }, OS_TASK_NOT_SUSPENDED},
      {"resume of no task", [] { return os_task_resume(11); }, OS_TASK_RESUME_PRIO},
      {"suspend of no task", [] { return os_task_suspend(11); }, OS_TASK_SUSPEND_PRIO},
      {"delete of no task", [] { return os_task_delete(11); }, OS_TASK_DEL_ERR},
      {"delete request of no task", [] { return os_task_delete_request(11); }, OS_TASK_NOT_EXIST},
      {"priority change to a taken one", [] { return os_task_change_priority(11, 10); }, OS_PRIO_EXIST},
      {"priority change of no task", [] { return os_task_change_priority(11, 12); }, OS_PRIO_ERR},
      {"delay cancel of a running task", [] { return os_delay_cancel(10); }, OS_TIME_NOT_DLY},
      {"delay cancel of no task", [] { return os_delay_cancel(11); }, OS_TASK_NOT_EXIST},
      {"query of no task", [&] { return os_task_query(11, &copy); }, OS_PRIO_ERR},
      {"stack check without the option", [&] { return os_task_check_stack(10, &sc); }, OS_TASK_OPT_ERR},
      {"give at the limit", [&] { return os_sem_give(full_sem); }, OS_SEM_OVF},
      {"semaphore delete, bad option", [&] { os_sem_delete(full_sem, 9, &err); return err; }, OS_ERR_INVALID_OPT},
      {"put into a full queue", [&] { return os_queue_put(queue, &message); }, OS_Q_FULL},
      {"queue get of a waiting message", [&] { os_queue_get(queue, 0, &err); return err; }, OS_NO_ERR},
      {"queue delete, bad option", [&] { os_queue_delete(queue, 9, &err); return err; }, OS_ERR_INVALID_OPT},
      {"flag delete, bad option", [&] { os_flags_delete(group, 9, &err); return err; }, OS_ERR_INVALID_OPT},
      {"put into a full pool", [&] { return os_pool_put(pool, storage[0]); }, OS_MEM_FULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.run(), c.code) << c.call;
    // Checked after each call and not once at the end, because a later call that closes and
    // reopens the word could hide one that left it closed.
    EXPECT_EQ(g_os_irq_enabled, 1u) << c.call;
  }
}

TEST(KernelTasks, SixtyThirdCreationFindsNoFreeRecord) {
  KernelHarness h;
  // Sixteen words are enough because these tasks never run: only the 12-word starting frame is
  // written, at indexes 3 to 14 below the top word at 15.
  static u32 stacks[61][16];
  // Idle and statistics take two of the 62 records.
  for (u8 p = 0; p < 60; ++p) {
    ASSERT_EQ(os_task_create(idle_forever, nullptr, &stacks[p][15], p), OS_NO_ERR) << int(p);
  }
  EXPECT_EQ(g_os_task_count, 62);
  // Priority 60 is valid and free, so this refusal can only come from the lack of a record: 60
  // tasks and the kernel's two use up all 62.
  EXPECT_EQ(os_task_create(idle_forever, nullptr, &stacks[60][15], 60), OS_NO_MORE_TCB);
  EXPECT_EQ(g_os_task_by_prio[60], nullptr) << "the reservation is undone";
}

u32 first_arg_seen;
void record_arg(void* arg) {
  // The argument is a small number carried in a pointer, so going through uintptr_t and down to 32
  // bits loses nothing.
  first_arg_seen = static_cast<u32>(reinterpret_cast<uintptr_t>(arg));
  idle_forever(nullptr);
}

TEST(KernelTasks, NewTaskStartsAtItsEntryWithItsArgumentAndTheSpecifiedFrame) {
  KernelHarness h;
  u32* top = KernelHarness::stack(3);
  ASSERT_EQ(os_task_create(record_arg, reinterpret_cast<void*>(uintptr_t{0x1234}), top, 12), OS_NO_ERR);
  TaskBlock copy;
  ASSERT_EQ(os_task_query(12, &copy), OS_NO_ERR);
  // 48 bytes are 12 words, filled from top[-1] down to top[-12]; the top word itself is not part
  // of the frame. This is checked before start(), while the frame is still as creation left it.
  EXPECT_EQ(reinterpret_cast<u8*>(copy.saved_sp), reinterpret_cast<u8*>(top) - 48);
  EXPECT_EQ(top[-1], 0x1234u);  // argument
  EXPECT_EQ(top[-2], 0u);       // return address
  EXPECT_EQ(top[-4], 0x202u);   // flags
  EXPECT_EQ(top[-5], 0xAAAAAAAAu);
  EXPECT_EQ(top[-12], 0x33333333u);
  h.start();
  EXPECT_EQ(first_arg_seen, 0x1234u);
}

std::vector<int> order;
void suspended_delayer(void*) {
  os_delay(3);
  order.push_back(int(g_os_ticks));
  idle_forever(nullptr);
}

TEST(KernelTasks, SuspendedTaskWhoseDelayExpiredRunsOnFirstTickAfterResume) {
  KernelHarness h;
  os_task_create(suspended_delayer, nullptr, KernelHarness::stack(0), 10);
  h.start();
  h.call([] { os_task_suspend(10); });
  h.tick(10);
  EXPECT_TRUE(order.empty());
  TaskBlock copy;
  os_task_query(10, &copy);
  // The delay of 3 has run down but may not reach zero while the task is suspended, so it is held
  // at 1. After the resume at tick 10, tick 11 uses up that last count and the task runs.
  EXPECT_EQ(copy.delay, 1u);
  h.call([] { os_task_resume(10); });
  EXPECT_TRUE(order.empty()) << "not before the next tick";
  h.tick();
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0], 11);
}

WaitObject* sem;
bool taken;
void sem_taker(void*) {
  u8 err;
  // A timeout of 0 waits without limit, so ticks alone do not wake this task.
  os_sem_take(sem, 0, &err);
  taken = true;
  idle_forever(nullptr);
}

TEST(KernelTasks, ResumeOfSuspendedWaitingTaskLeavesItWaiting) {
  KernelHarness h;
  sem = os_sem_create(0);
  os_task_create(sem_taker, nullptr, KernelHarness::stack(0), 10);
  h.start();
  h.call([] { EXPECT_EQ(os_task_suspend(10), OS_NO_ERR); });
  h.call([] { EXPECT_EQ(os_task_resume(10), OS_NO_ERR); });
  h.tick(3);
  EXPECT_FALSE(taken);
  TaskBlock copy;
  os_task_query(10, &copy);
  // Equality matters here: the suspension is gone from the status and the wait for the semaphore
  // is all that remains.
  EXPECT_EQ(copy.status, OS_STAT_SEM);
  // The ready table has one byte for eight priorities: priority 10 is in byte 10 / 8 = 1, at bit
  // 10 % 8 = 2, which is the mask 0x04.
  EXPECT_EQ(g_os_ready_table[1] & 0x04, 0) << "not in the ready set";
  // The give makes the waiting task ready and it runs at once, with no tick in between.
  h.call([] { os_sem_give(sem); });
  EXPECT_TRUE(taken);
}

TEST(KernelTicks, TicksArriveingWithIrqDisabledAreLost) {
  KernelHarness h;
  h.start();
  u32 before = os_ticks_get();
  for (int i = 0; i < 10; ++i) {
    g_os_irq_enabled = 0;  // the idle loop sets it back to 1 after each tick
    h.tick();
  }
  g_os_irq_enabled = 1;
  EXPECT_EQ(os_ticks_get(), before);
  EXPECT_GE(port_ticks_lost(), 10u);
  h.tick();
  // Only the new tick counts; the ten lost ones are not made up later.
  EXPECT_EQ(os_ticks_get(), before + 1);
}

u32 runs_of_high;
void high_delayer(void*) {
  for (;;) {
    os_delay(1);
    ++runs_of_high;
  }
}

TEST(KernelTicks, PreemptLockCountsTicksButDefersTheSwitch) {
  KernelHarness h;
  os_task_create(high_delayer, nullptr, KernelHarness::stack(0), 10);
  h.start();
  h.tick();
  EXPECT_EQ(runs_of_high, 1u);
  h.call([] { os_preempt_lock(); });
  h.tick(10);
  EXPECT_EQ(os_ticks_get(), 11u);
  EXPECT_EQ(runs_of_high, 1u);
  // The one-tick delay ran out during the lock, but the task could not be switched in. Unlocking
  // switches at once, and the task runs once and not ten times, because it asks for its next delay
  // only after it has run.
  h.call([] { os_preempt_unlock(); });
  EXPECT_EQ(runs_of_high, 2u);
}

TEST(KernelTicks, DelayZeroReturnsWithoutSwitch) {
  KernelHarness h;
  // Static because the task body is a lambda turned into a plain function pointer, which cannot
  // capture locals.
  static u32 switches_before, switches_after;
  os_task_create(
      [](void*) {
        // The count is read on both sides of the call within the same task, so a switch away and
        // back would show as a difference.
        switches_before = g_os_switch_count;
        os_delay(0);
        switches_after = g_os_switch_count;
        idle_forever(nullptr);
      },
      nullptr, KernelHarness::stack(0), 10);
  h.start();
  EXPECT_EQ(switches_before, switches_after);
}

TEST(KernelStatistics, CpuUsageIsZeroUntilCalibrationCompletes) {
  KernelHarness h;
  static bool calibrated;
  os_task_create(
      [](void*) {
        os_load_calibrate();
        calibrated = true;
        idle_forever(nullptr);
      },
      nullptr, KernelHarness::stack(0), 36);
  h.start();
  // Calibration ends on tick 252, of which 250 make up one second. At 251 it must still be
  // running, with the usage at 0 and the ready flag clear.
  h.tick(251);
  EXPECT_FALSE(calibrated);
  EXPECT_EQ(g_os_cpu_usage, 0);
  EXPECT_EQ(g_os_stat_ready, 0);
  h.tick(1);
  EXPECT_TRUE(calibrated);
  EXPECT_EQ(g_os_stat_ready, 1);
  EXPECT_GT(g_os_idle_count_max, 0u);
}

TEST(KernelStatistics, IdleAndStatisticsStacksAreChecked) {
  KernelHarness h;
  StackCheck sc;
  ASSERT_EQ(os_task_check_stack(OS_LOWEST_PRIO, &sc), OS_NO_ERR);
  // Free and used bytes must add up to the whole stack, at four bytes a word.
  EXPECT_EQ(sc.free_bytes + sc.used_bytes, 4 * OS_KERNEL_STACK_WORDS);
  // The kernel has not been started, so only the starting frame is in use: 12 words and the top
  // one make 13 words, or 52 bytes.
  EXPECT_EQ(sc.used_bytes, 4 * (PORT_FRAME_WORDS + 1)) << "the frame below the unused top word";
}

std::vector<int> run_log;
// Logs before it delays, so a first round is written during start(), before any tick. The number
// logged is the task's priority, passed as its argument.
void logger(void* arg) {
  int id = int(reinterpret_cast<intptr_t>(arg));
  for (;;) {
    run_log.push_back(id);
    os_delay(1);
  }
}

TEST(KernelScheduling, HigherPriorityRunsFirstAfterEachTick) {
  KernelHarness h;
  // The tasks are created in the order 30, 5, 17, so the sorted log can only come from their
  // priorities.
  os_task_create(logger, reinterpret_cast<void*>(intptr_t{30}), KernelHarness::stack(0), 30);
  os_task_create(logger, reinterpret_cast<void*>(intptr_t{5}), KernelHarness::stack(1), 5);
  os_task_create(logger, reinterpret_cast<void*>(intptr_t{17}), KernelHarness::stack(2), 17);
  h.start();
  h.tick(2);
  // Three rounds: one from start() and one from each of the two ticks.
  EXPECT_EQ(run_log, (std::vector<int>{5, 17, 30, 5, 17, 30, 5, 17, 30}));
}

TEST(KernelScheduling, DeleteRequestChangePriorityAndDelete) {
  KernelHarness h;
  os_task_create(idle_forever, nullptr, KernelHarness::stack(0), 20);
  h.start();
  h.call([] {
    // The request only marks the task, which goes on existing until os_task_delete is called
    // below.
    EXPECT_EQ(os_task_delete_request(20), OS_NO_ERR);
    EXPECT_EQ(os_task_delete_request(21), OS_TASK_NOT_EXIST);
    // Moves the record from 20 to 21, which is why the next call finds no task at 20.
    EXPECT_EQ(os_task_change_priority(20, 21), OS_NO_ERR);
    EXPECT_EQ(os_task_change_priority(20, 22), OS_PRIO_ERR);
    // This test puts nothing at 62; it is taken by a task the kernel made itself.
    EXPECT_EQ(os_task_change_priority(21, 62), OS_PRIO_EXIST);
    EXPECT_EQ(os_task_change_priority(21, 63), OS_PRIO_INVALID);
  });
  TaskBlock copy;
  ASSERT_EQ(os_task_query(21, &copy), OS_NO_ERR);
  // The mark made under priority 20 is found at 21, so the change moved the record with its
  // contents.
  EXPECT_EQ(copy.delete_request, OS_TASK_DEL_REQ);
  EXPECT_EQ(copy.prio, 21);
  h.call([] { EXPECT_EQ(os_task_delete(21), OS_NO_ERR); });
  EXPECT_EQ(g_os_task_by_prio[21], nullptr);
  // The priority and the stack can be used again.
  h.call([] { EXPECT_EQ(os_task_create(idle_forever, nullptr, KernelHarness::stack(0), 21), OS_NO_ERR); });
  // Ticks once more over the reused priority and stack, to show that the scheduler carries on with
  // the new task.
  h.tick(2);
}

u32 self_deleted_runs;
TEST(KernelScheduling, TaskDeletingItselfNeverRunsAgain) {
  KernelHarness h;
  os_task_create(
      [](void*) {
        ++self_deleted_runs;
        os_task_delete(OS_PRIO_SELF);
        // Reached only if deleting itself returned, which would make the count 2.
        ++self_deleted_runs;
      },
      nullptr, KernelHarness::stack(0), 15);
  h.start();
  h.tick(5);
  EXPECT_EQ(self_deleted_runs, 1u);
  EXPECT_EQ(g_os_task_by_prio[15], nullptr);
}

// A loop without side effects may be assumed to end (and be dropped).
volatile u32 spins;
// Makes no kernel call, so it never gives control back and the tick that woke it cannot complete.
void spinner(void*) {
  for (;;) spins = spins + 1;
}

TEST(KernelWatchdog, NamesTheTaskThatNeverYields) {
  KernelHarness h;
  port_set_watchdog_ms(300);
  // Returns null for a priority without a name; only 40 has one here, and it must turn up in the
  // watchdog's message.
  port_set_task_namer([](u8 prio) -> const char* { return prio == 40 ? "spinner" : nullptr; });
  os_task_create(
      [](void*) {
        // Lets start() finish normally; the spinning begins only on the second tick.
        os_delay(2);
        spinner(nullptr);
      },
      nullptr, KernelHarness::stack(0), 40);
  h.start();
  // The port is called directly for its return value, which is the priority of the task that did
  // not yield.
  EXPECT_EQ(port_manual_tick(2), 40);
  EXPECT_NE(std::string(port_watchdog_message()).find("priority 40 (spinner)"), std::string::npos)
      << port_watchdog_message();
  // Shutdown gives up on the spinning thread and leaves it detached.
  EXPECT_FALSE(port_shutdown());
}

}  // namespace

namespace {
TEST(KernelShutdown, ASecondShutdownIsHarmless) {
  KernelHarness h;
  h.start();
  h.tick(3);
  // True because these tasks can all be stopped, unlike the spinner above, for which shutdown
  // returns false.
  EXPECT_TRUE(port_shutdown());
  EXPECT_TRUE(port_shutdown());  // and the harness calls it a third time
}
}  // namespace
