// The real-mode port: a 4 ms tick that freezes the running task anywhere and
// runs a readied higher task first. Every bound here is counted in the ticks
// the host delivered, never in wall time: a loaded machine delivers fewer
// ticks and makes these tests slower, never failing. The tick rate itself is
// the benchmark's (runtime_realtime_bench).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <cstdlib>
#include <new>

#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"
#include "tests/support/count_allocations.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

u32 stacks[16][256];
u32* stack(int i) { return &stacks[i][255]; }

// Starts the kernel in real mode with the tasks already created.
class Realtime {
 public:
  Realtime() {
    port_set_mode(PORT_MODE_REALTIME);
    port_set_watchdog_ms(3000);
    os_kernel_init();
  }
  ~Realtime() { port_shutdown(); }
  void start() {
    port_launch(os_run);
    port_start_tick_timer();
  }
};

void idle_forever(void*) {
  for (;;) os_delay(100000);
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TVX_TEST_TSAN 1
#endif
#endif

// One pass of a busy loop that calls nothing. The thread sanitizer runs a
// signal handler only where the thread calls into the C library: in that
// build each pass makes such a call (still none into the kernel), so that the
// tick comes in the middle of the loop there too.
inline void spin_pass() {
#if TVX_TEST_TSAN
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
#endif
}

// Waits until pred() holds, or until `ticks` more ticks were delivered to the
// firmware thread; returns pred(). (A port that delivers no tick at all
// leaves the wait to the test's time limit.)
template <class Pred>
bool wait_for(Pred pred, u64 ticks) {
  const u64 end = port_ticks_delivered() + ticks;
  while (!pred()) {
    if (port_ticks_delivered() >= end) return pred();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Waits until n more ticks were counted (with 4 n + 100 delivered ones as the
// limit) and returns how many were.
u32 wait_counted(u32 n) {
  const u32 t0 = port_ticks_counted();
  wait_for([&] { return port_ticks_counted() - t0 >= n; }, 4 * u64{n} + 100);
  return port_ticks_counted() - t0;
}

// The idle task sleeps until the next tick, and each tick ends its sleep: its
// loop comes round once per tick at least (the load statistics count its
// passes and its sleep).
std::atomic<u32> idle_passes{0};
std::atomic<u32> idle_sample_ticks{0};
void idle_sampler(void*) {
  os_delay(1);
  const u32 t0 = os_ticks_get();
  const u32 c0 = g_os_idle_count;
  os_delay(50);
  idle_passes = g_os_idle_count - c0;
  idle_sample_ticks = os_ticks_get() - t0;
  idle_forever(nullptr);
}

TEST(RealtimeTick, EachTickEndsTheIdleTasksSleep) {
  Realtime rt;
  os_task_create(idle_sampler, nullptr, stack(0), 10);
  rt.start();
  ASSERT_TRUE(wait_for([] { return idle_sample_ticks.load() != 0; }, 1000));
  EXPECT_GE(idle_passes.load(), idle_sample_ticks.load() / 2);
}

// Delivered and lost ticks read together from a task (a tick handler runs
// whole between two of the task's instructions).
struct TickCounts {
  u64 delivered, lost;
};
TickCounts tick_counts() {
  TickCounts c;
  do {
    c.delivered = port_ticks_delivered();
    c.lost = port_ticks_lost();
  } while (c.delivered != port_ticks_delivered());
  return c;
}

// Ticks land in every state a task can be in: at task level, inside a host
// call (held off to its end; a second one there is lost), inside a critical
// section (lost).
std::atomic<bool> stop_loops{false};
void guarded_sleeper(void*) {
  os_delay(1);
  for (u32 i = 0;; ++i) {
    {
      PortHostCall guard;
      const timespec half_tick{0, 2'000'000};
      for (int n = i % 8 == 0 ? 4 : 1; n > 0; --n) nanosleep(&half_tick, nullptr);
    }
    if (i % 4 == 0) {
      g_os_irq_enabled = 0;
      const u64 d0 = port_ticks_delivered();
      while (port_ticks_delivered() == d0 && !stop_loops) spin_pass();
      g_os_irq_enabled = 1;
    }
    os_delay(1);
    if (stop_loops) idle_forever(nullptr);
  }
}

TEST(RealtimeTick, EveryDeliveredTickIsCountedOrLost) {
  Realtime rt;
  os_task_create(idle_forever, nullptr, stack(0), 10);
  os_task_create(guarded_sleeper, nullptr, stack(1), 20);
  rt.start();
  EXPECT_GE(wait_counted(250), 250u);
  stop_loops = true;
  ASSERT_TRUE(port_shutdown());
  // The firmware thread has ended: nothing is under way.
  EXPECT_GE(port_ticks_lost(), 1u);
  EXPECT_EQ(port_ticks_delivered(), u64{g_os_ticks} + port_ticks_lost());
  EXPECT_EQ(port_ticks_counted(), g_os_ticks);
}

std::atomic<u32> fast_loops{0};
std::atomic<u64> busy_iterations{0};
std::atomic<bool> busy_done{false};
std::atomic<u32> owner_violations{0};

void fast_task(void*) {
  for (;;) {
    os_delay(1);
    if (!port_is_owner_thread()) ++owner_violations;
    ++fast_loops;
  }
}

// A new task starts with g_os_irq_enabled as the switch left it (0); its first
// kernel call opens it to ticks. Every busy test task therefore delays once.
std::atomic<u32> busy_ticks{0};
std::atomic<u32> fast_loops_while_busy{0};
void busy_for_250_ticks(void*) {
  os_delay(1);
  const u32 t0 = os_ticks_get();
  const u32 loops0 = fast_loops;
  u64 i = 0;
  while (os_ticks_get() - t0 < 250) {
    spin_pass();
    ++i;
    if (!port_is_owner_thread()) ++owner_violations;
  }
  fast_loops_while_busy = fast_loops - loops0;
  busy_ticks = os_ticks_get() - t0;
  busy_iterations = i;
  busy_done = true;
  idle_forever(nullptr);
}

TEST(RealtimeTick, HigherTaskPreemptsABusyLowTaskThatThenContinues) {
  Realtime rt;
  os_task_create(busy_for_250_ticks, nullptr, stack(0), 50);
  os_task_create(fast_task, nullptr, stack(1), 10);
  rt.start();
  ASSERT_TRUE(wait_for([] { return busy_done.load(); }, 2000)) << "the busy task ran through its 250 ticks";
  // Each tick readies the fast task and runs it at once. One it misses is a
  // tick that came while it ran (the host held the thread up for a tick).
  EXPECT_GE(fast_loops_while_busy.load(), busy_ticks.load() / 2);
  EXPECT_GT(busy_iterations.load(), 0u);
  EXPECT_EQ(owner_violations.load(), 0u);
}

std::atomic<u32> progress[4];
void mixed(void* arg) {
  int id = int(reinterpret_cast<intptr_t>(arg));
  u32 seed = 12345u * (id + 1);
  os_delay(1);
  for (;;) {
    seed = seed * 1103515245u + 12345u;
    u32 spin = (seed >> 8) % 20000;
    for (u32 i = 0; i < spin; ++i) {
      spin_pass();
      if ((i & 255) == 0 && !port_is_owner_thread()) ++owner_violations;
    }
    if (!port_is_owner_thread()) ++owner_violations;
    ++progress[id];
    // Even tasks wait every loop; odd ones spin through several ticks first.
    if (id % 2 == 0 || progress[id] % 8 == 0) os_delay(1 + (seed >> 20) % 3);
    if (stop_loops) idle_forever(nullptr);
  }
}

TEST(RealtimeTick, OnlyTheOwnerRunsFirmwareCode) {
  Realtime rt;
  for (int i = 0; i < 4; ++i) os_task_create(mixed, reinterpret_cast<void*>(intptr_t{i}), stack(i), static_cast<u8>(20 + i));
  rt.start();
  // A task waits at most 3 ticks a loop, and the loops leave most of each tick free.
  bool all = wait_for(
      [] {
        for (auto& p : progress)
          if (p.load() <= 100) return false;
        return true;
      },
      5000);
  stop_loops = true;
  EXPECT_EQ(owner_violations.load(), 0u);
  EXPECT_TRUE(all);
  for (int i = 0; i < 4; ++i) EXPECT_GT(progress[i].load(), 100u) << i;
}

std::string file_dir;
std::atomic<u32> writes[2];
void file_writer(void* arg) {
  int id = int(reinterpret_cast<intptr_t>(arg));
  std::string path = file_dir + "/f" + std::to_string(id);
  os_delay(1);
  for (;;) {
    {
      PortHostCall guard;
      FILE* f = std::fopen(path.c_str(), "wb");
      if (f) {
        char buf[512] = {};
        std::fwrite(buf, 1, sizeof buf, f);
        std::fclose(f);
      }
    }
    ++writes[id];
    if (id == 0) os_delay(1);  // the high task writes once per tick
    if (stop_loops) idle_forever(nullptr);
  }
}

TEST(RealtimeTick, HostCallsOfAFrozenTaskNeverBlockAnother) {
  TempDir dir;
  file_dir = dir.path();
  Realtime rt;
  os_task_create(file_writer, reinterpret_cast<void*>(intptr_t{0}), stack(0), 10);
  os_task_create(file_writer, reinterpret_cast<void*>(intptr_t{1}), stack(1), 40);
  rt.start();
  // A frozen writer holding a host lock would stop the other one while the
  // ticks go on: both write in every stretch of 125 ticks.
  u32 last0 = writes[0].load(), last1 = writes[1].load();
  for (int stretch = 0; stretch < 5; ++stretch) {
    wait_counted(125);
    u32 w0 = writes[0].load(), w1 = writes[1].load();
    EXPECT_GT(w0, last0) << "stretch " << stretch;
    EXPECT_GT(w1, last1) << "stretch " << stretch;
    last0 = w0;
    last1 = w1;
  }
  stop_loops = true;
}

TEST(RealtimeTick, StopLeavesTheIdleTaskCurrentAndTicksStill) {
  Realtime rt;
  os_task_create(fast_task, nullptr, stack(0), 10);
  rt.start();
  wait_counted(20);
  port_stop_tick_timer();
  // At most the one tick the thread had already taken from the host is
  // counted after the stop.
  const u32 t = port_ticks_counted();
  EXPECT_EQ(g_os_running, 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(port_ticks_counted() - t, 1u);
  static std::atomic<u8> prio_in_idle{0};
  EXPECT_TRUE(port_shutdown([] { prio_in_idle = g_os_cur_prio; }));
  EXPECT_EQ(prio_in_idle.load(), OS_LOWEST_PRIO);
}

// A task that never calls the kernel is preempted by the tick as soon as the
// irq word lets the tick in; while the word is 0 nothing preempts it.
std::atomic<int> irq_phase{0};  // 1 while the spinner holds the word at 0, 2 after
std::atomic<u32> high_loops{0};
std::atomic<u32> high_loops_while_closed{0};
std::atomic<u64> closed_delivered{0};
std::atomic<u64> closed_lost{0};
void high_counter(void*) {
  for (;;) {
    os_delay(1);
    if (irq_phase == 1) ++high_loops_while_closed;
    ++high_loops;
  }
}
void closed_then_open_spinner(void*) {
  os_delay(1);
  g_os_irq_enabled = 0;
  irq_phase = 1;
  const TickCounts c0 = tick_counts();
  while (port_ticks_delivered() - c0.delivered < 25) spin_pass();
  const TickCounts c1 = tick_counts();
  closed_delivered = c1.delivered - c0.delivered;
  closed_lost = c1.lost - c0.lost;
  irq_phase = 2;
  g_os_irq_enabled = 1;
  while (!stop_loops) spin_pass();
  idle_forever(nullptr);
}

TEST(RealtimeTick, ATaskThatNeverCallsTheKernelIsPreemptedOnceTheIrqWordAllowsIt) {
  Realtime rt;
  os_task_create(closed_then_open_spinner, nullptr, stack(0), 30);
  os_task_create(high_counter, nullptr, stack(1), 10);
  rt.start();
  ASSERT_TRUE(wait_for([] { return irq_phase == 2; }, 1000));
  EXPECT_EQ(high_loops_while_closed.load(), 0u);
  EXPECT_GE(closed_delivered.load(), 25u);
  EXPECT_EQ(closed_lost.load(), closed_delivered.load()) << "every tick with the word at 0 is lost";
  const u32 loops = high_loops.load();
  const u32 ticks = wait_counted(100);
  EXPECT_GE(high_loops.load() - loops, ticks / 2) << "the spinner never yields, yet the high task runs";
  stop_loops = true;
}

// A task inside a host call is never frozen there: the tick waits for the
// guard's end, and the readied higher task runs right after it.
std::atomic<bool> in_host_call{false};
std::atomic<u32> loops_during_host_call{0};
std::atomic<u32> host_calls{0};
void host_call_watcher(void*) {
  for (;;) {
    os_delay(1);
    if (in_host_call) ++loops_during_host_call;
    ++high_loops;
  }
}
void long_host_caller(void*) {
  os_delay(1);
  for (;;) {
    {
      PortHostCall guard;
      in_host_call = true;
      const u64 d0 = port_ticks_delivered();
      while (port_ticks_delivered() - d0 < 3 && !stop_loops) {  // several ticks inside the guard
        timespec tenth{0, 400'000};
        nanosleep(&tenth, nullptr);
      }
      in_host_call = false;
    }
    ++host_calls;
    const u32 t0 = os_ticks_get();
    while (os_ticks_get() - t0 < 2 && !stop_loops) spin_pass();  // and some outside it
    if (stop_loops) idle_forever(nullptr);
  }
}

TEST(RealtimeTick, AHostCallIsNeverFrozen) {
  Realtime rt;
  os_task_create(long_host_caller, nullptr, stack(0), 30);
  os_task_create(host_call_watcher, nullptr, stack(1), 10);
  rt.start();
  EXPECT_TRUE(wait_for([] { return host_calls.load() >= 10; }, 1000));
  stop_loops = true;
  EXPECT_EQ(loops_during_host_call.load(), 0u);
  EXPECT_GE(high_loops.load(), host_calls.load()) << "the deferred tick runs the higher task after each host call";
}

// A host thread's way to the firmware's words on the real tick (the headless
// runner's): a call and the after-ticks hook run on the idle task once the
// tasks of a tick have run, and no tick is taken while they run.
u32 task_seen_tick;  // written by a task every tick; read on the idle task
void per_tick_task(void*) {
  for (;;) {
    task_seen_tick = os_ticks_get();
    os_delay(1);
  }
}

struct CallSeen {
  bool on_idle_task;
  u32 ticks_before, ticks_after, task_before, task_after;
};
void slow_call(void* p) {
  CallSeen& c = *static_cast<CallSeen*>(p);
  c.on_idle_task = port_is_owner_thread() && g_os_cur_prio == OS_LOWEST_PRIO;
  c.ticks_before = g_os_ticks;
  c.task_before = task_seen_tick;
  const u64 d0 = port_ticks_delivered();
  while (port_ticks_delivered() - d0 < 2) spin_pass();  // two ticks come meanwhile
  c.ticks_after = g_os_ticks;
  c.task_after = task_seen_tick;
}

TEST(RealtimeTick, ACallRunsOnTheIdleTaskAfterATicksTasksAndNoTickIsTakenMeanwhile) {
  Realtime rt;
  os_task_create(per_tick_task, nullptr, stack(0), 10);
  rt.start();
  wait_counted(5);
  CallSeen c{};
  ASSERT_EQ(port_realtime_call(slow_call, &c), 0);
  EXPECT_TRUE(c.on_idle_task);
  EXPECT_EQ(c.task_before, c.ticks_before) << "the tick's task ran first";
  EXPECT_EQ(c.ticks_after, c.ticks_before) << "no tick was taken inside the call";
  EXPECT_EQ(c.task_after, c.task_before);
  // The tick held off is taken at the call's end, and the ticks go on.
  const u32 t = c.ticks_after;
  EXPECT_TRUE(wait_for([t] { return port_ticks_counted() - t >= 3; }, 100));
}

std::atomic<u32> hook_rounds{0};
std::atomic<u32> hook_before_tasks{0};  // rounds that found the tick's task not yet run
std::atomic<u32> hook_no_new_tick{0};   // rounds without a tick since the last one
u32 hook_last_tick;
void after_ticks_hook(void*) {
  if (hook_rounds.fetch_add(1) > 0 && static_cast<i32>(g_os_ticks - hook_last_tick) <= 0) ++hook_no_new_tick;
  if (task_seen_tick != g_os_ticks) ++hook_before_tasks;
  hook_last_tick = g_os_ticks;
}

TEST(RealtimeTick, TheAfterTicksHookRunsForNewTicksOnlyAndAfterTheirTasks) {
  Realtime rt;
  os_task_create(per_tick_task, nullptr, stack(0), 10);
  rt.start();
  port_set_realtime_after_ticks(after_ticks_hook, nullptr);
  ASSERT_TRUE(wait_for([] { return hook_rounds.load() >= 50; }, 1000));
  port_set_realtime_after_ticks(nullptr, nullptr);
  EXPECT_EQ(hook_before_tasks.load(), 0u);
  EXPECT_EQ(hook_no_new_tick.load(), 0u);
}

// The chained tick: no tick is counted while a task that a tick readied runs.
std::atomic<u32> chain_max_ticks_in_run{0};
std::atomic<u32> long_runs{0};
void long_runner(void*) {
  os_delay(1);
  for (;;) {
    os_delay(10);
    const u32 t0 = os_ticks_get();
    const u64 d0 = port_ticks_delivered();
    while (port_ticks_delivered() - d0 < 5 && !stop_loops) spin_pass();  // a run across five ticks
    u32 seen = os_ticks_get() - t0;
    if (seen > chain_max_ticks_in_run) chain_max_ticks_in_run = seen;
    ++long_runs;
  }
}

TEST(RealtimeTick, TickChainOptionCountsNoTickWhileAReadiedTaskRuns) {
  Realtime rt;
  port_set_tick_chain_lock(true);
  os_task_create(long_runner, nullptr, stack(0), 10);
  rt.start();
  ASSERT_TRUE(wait_for([] { return long_runs.load() >= 5; }, 1000));
  EXPECT_EQ(chain_max_ticks_in_run.load(), 0u);
  port_set_tick_chain_lock(false);
  // The run under way may still be one of the chain's.
  const u32 runs = long_runs.load();
  ASSERT_TRUE(wait_for([&] { return long_runs.load() >= runs + 1; }, 1000));
  chain_max_ticks_in_run = 0;
  ASSERT_TRUE(wait_for([&] { return long_runs.load() >= runs + 4; }, 1000));
  EXPECT_GE(chain_max_ticks_in_run.load(), 3u) << "full preemption: ticks count during the run";
  stop_loops = true;
}

}  // namespace

namespace {

// A task frozen by a tick and then suspended is parked inside the tick's
// signal handler; shutdown must still end its thread.
std::atomic<bool> low_spinning{false};
std::atomic<bool> low_suspended{false};
volatile u32 low_spins;
void low_spinner(void*) {
  os_delay(1);
  low_spinning = true;
  // A loop without side effects may be assumed to end (and be dropped).
  for (;;) {
    spin_pass();
    low_spins = low_spins + 1;
  }
}
void suspender(void*) {
  for (;;) {
    os_delay(1);
    if (low_spinning) {
      os_task_suspend(30);
      low_suspended = true;
      idle_forever(nullptr);
    }
  }
}

#if TVX_TEST_TSAN
// The thread sanitizer still counts the frozen task as inside the signal
// handler when shutdown unwinds it, and so reports the exception's allocation
// and release there as calls unsafe in a handler (its own frames inside the
// handler have no cleanups to say otherwise). They are safe: the port takes a
// tick only outside host calls, and the firmware touches the heap only inside
// them, so the handler never interrupts the allocator. No firmware task is
// ended while frozen in the tick (the firmware suspends only itself).
extern "C" const char* __tsan_default_suppressions() { return "signal:low_spinner\n"; }
#endif

TEST(RealtimeTick, ShutdownEndsATaskFrozenInsideTheTick) {
  Realtime rt;
  os_task_create(low_spinner, nullptr, stack(0), 30);
  os_task_create(suspender, nullptr, stack(1), 10);
  rt.start();
  ASSERT_TRUE(wait_for([] { return low_suspended.load(); }, 1000));
  TaskBlock copy;
  ASSERT_EQ(os_task_query(30, &copy), OS_NO_ERR);
  EXPECT_TRUE(copy.status & OS_STAT_SUSPEND);
  EXPECT_TRUE(port_shutdown());
}

// Firmware code takes nothing from the heap outside the host-call guard.
std::atomic<u32> heap_faults{0};
std::atomic<bool> heap_done{false};
int* volatile kept;  // keeps the compiler from eliding the allocations
void allocator(void*) {
  os_delay(1);
  {
    PortHostCall guard;
    kept = new int(1);  // allowed: a host call
    delete kept;
  }
  u32 before = heap_faults;
  kept = new int(2);  // a fault the check reports
  delete kept;
  heap_faults = heap_faults - before;
  heap_done = true;
  idle_forever(nullptr);
}

TEST(RealtimeHeapCheck, AllocationOutsideTheGuardIsReported) {
  Realtime rt;
  heap_faults = 0;
  os_task_create(allocator, nullptr, stack(0), 10);
  rt.start();
  ASSERT_TRUE(wait_for([] { return heap_done.load(); }, 1000));
  EXPECT_EQ(heap_faults.load(), 1u);
}

}  // namespace

// The debug check: counts heap allocations made by firmware code outside a
// host-call guard.
TVX_COUNT_ALLOCATIONS([] {
  if (port_in_firmware_code()) ++heap_faults;
})
