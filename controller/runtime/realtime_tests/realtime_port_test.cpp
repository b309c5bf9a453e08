// The real-mode port: a 4 ms tick that freezes the running task anywhere and
// runs a readied higher task first. Wall-clock figures carry tolerances meant
// for a loaded two-core machine.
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

TEST(RealtimeTick, TwoSecondsCountFiveHundredTicks) {
  Realtime rt;
  os_task_create(idle_forever, nullptr, stack(0), 10);
  rt.start();
  std::this_thread::sleep_for(100ms);
  u32 t0 = port_ticks_counted();
  std::this_thread::sleep_for(2000ms);
  u32 t1 = port_ticks_counted();
  EXPECT_NEAR(double(t1 - t0), 500.0, 25.0);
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
void busy_second(void*) {
  os_delay(1);
  auto end = std::chrono::steady_clock::now() + 1s;
  u64 i = 0;
  while (std::chrono::steady_clock::now() < end) {
    ++i;
    if (!port_is_owner_thread()) ++owner_violations;
  }
  busy_iterations = i;
  busy_done = true;
  idle_forever(nullptr);
}

TEST(RealtimeTick, HigherTaskPreemptsABusyLowTaskThatThenContinues) {
  Realtime rt;
  os_task_create(busy_second, nullptr, stack(0), 50);
  os_task_create(fast_task, nullptr, stack(1), 10);
  rt.start();
  for (int i = 0; i < 300 && !busy_done; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(busy_done.load()) << "the busy task finished its second";
  EXPECT_GE(fast_loops.load(), 200u);
  EXPECT_GT(busy_iterations.load(), 0u);
  EXPECT_EQ(owner_violations.load(), 0u);
}

// Loops that never wait end in a wait when asked, so the kernel can stop.
std::atomic<bool> stop_loops{false};

std::atomic<u32> progress[4];
void mixed(void* arg) {
  int id = int(reinterpret_cast<intptr_t>(arg));
  u32 seed = 12345u * (id + 1);
  os_delay(1);
  for (;;) {
    seed = seed * 1103515245u + 12345u;
    u32 spin = (seed >> 8) % 20000;
    for (u32 i = 0; i < spin; ++i) {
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
  std::this_thread::sleep_for(5s);
  stop_loops = true;
  EXPECT_EQ(owner_violations.load(), 0u);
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
  u32 last0 = 0, last1 = 0;
  for (int second = 0; second < 5; ++second) {
    std::this_thread::sleep_for(1s);
    u32 w0 = writes[0].load(), w1 = writes[1].load();
    EXPECT_GT(w0, last0 + 100) << "second " << second;
    EXPECT_GT(w1, last1) << "second " << second;
    last0 = w0;
    last1 = w1;
  }
  stop_loops = true;
}

TEST(RealtimeTick, StopLeavesTheIdleTaskCurrentAndTicksStill) {
  Realtime rt;
  os_task_create(fast_task, nullptr, stack(0), 10);
  rt.start();
  std::this_thread::sleep_for(200ms);
  port_stop_tick_timer();
  std::this_thread::sleep_for(100ms);
  u32 t = port_ticks_counted();
  EXPECT_EQ(g_os_running, 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(port_ticks_counted(), t);
  static std::atomic<u8> prio_in_idle{0};
  EXPECT_TRUE(port_shutdown([] { prio_in_idle = g_os_cur_prio; }));
  EXPECT_EQ(prio_in_idle.load(), OS_LOWEST_PRIO);
}

// A task that never calls the kernel is preempted by the tick as soon as the
// irq word lets the tick in; while the word is 0 nothing preempts it.
std::atomic<int> irq_phase{0};  // 1 while the spinner holds the word at 0, 2 after
std::atomic<u32> high_loops{0};
std::atomic<u32> high_loops_while_closed{0};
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
  auto end = std::chrono::steady_clock::now() + 100ms;
  while (std::chrono::steady_clock::now() < end) {
  }
  irq_phase = 2;
  g_os_irq_enabled = 1;
  while (!stop_loops) {
  }
  idle_forever(nullptr);
}

TEST(RealtimeTick, ATaskThatNeverCallsTheKernelIsPreemptedOnceTheIrqWordAllowsIt) {
  Realtime rt;
  os_task_create(closed_then_open_spinner, nullptr, stack(0), 30);
  os_task_create(high_counter, nullptr, stack(1), 10);
  rt.start();
  for (int i = 0; i < 300 && irq_phase != 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(irq_phase.load(), 2);
  u64 lost = port_ticks_lost();
  u32 loops = high_loops.load();
  std::this_thread::sleep_for(400ms);
  EXPECT_GE(high_loops.load() - loops, 60u) << "about 100 ticks while the spinner never yields";
  EXPECT_EQ(high_loops_while_closed.load(), 0u);
  EXPECT_GE(lost, 15u) << "the ticks of the 100 ms with the word at 0";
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
      std::this_thread::sleep_for(15ms);  // several ticks inside the guard
      in_host_call = false;
    }
    ++host_calls;
    auto end = std::chrono::steady_clock::now() + 10ms;  // and some outside it
    while (std::chrono::steady_clock::now() < end) {
    }
    if (stop_loops) idle_forever(nullptr);
  }
}

TEST(RealtimeTick, AHostCallIsNeverFrozen) {
  Realtime rt;
  os_task_create(long_host_caller, nullptr, stack(0), 30);
  os_task_create(host_call_watcher, nullptr, stack(1), 10);
  rt.start();
  std::this_thread::sleep_for(1000ms);
  stop_loops = true;
  EXPECT_GE(host_calls.load(), 10u);
  EXPECT_EQ(loops_during_host_call.load(), 0u);
  EXPECT_GE(high_loops.load(), host_calls.load()) << "the deferred tick runs the higher task after each host call";
}

// The original timer counted no tick while a task it had readied ran.
std::atomic<u32> chain_max_ticks_in_run{0};
void long_runner(void*) {
  os_delay(1);
  for (;;) {
    os_delay(10);
    u32 t0 = g_os_ticks;
    auto end = std::chrono::steady_clock::now() + 30ms;
    while (std::chrono::steady_clock::now() < end) {
    }
    u32 seen = g_os_ticks - t0;
    if (seen > chain_max_ticks_in_run) chain_max_ticks_in_run = seen;
  }
}

TEST(RealtimeTick, TickChainOptionCountsNoTickWhileAReadiedTaskRuns) {
  Realtime rt;
  port_set_tick_chain_lock(true);
  os_task_create(long_runner, nullptr, stack(0), 10);
  rt.start();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(chain_max_ticks_in_run.load(), 0u);
  port_set_tick_chain_lock(false);
  chain_max_ticks_in_run = 0;
  std::this_thread::sleep_for(500ms);
  EXPECT_GE(chain_max_ticks_in_run.load(), 3u) << "full preemption: ticks count during the run";
}

}  // namespace

namespace {

// A task frozen by a tick and then suspended is parked inside the tick's
// signal handler; shutdown must still end its thread.
std::atomic<bool> low_spinning{false};
void low_spinner(void*) {
  os_delay(1);
  low_spinning = true;
  for (;;) {
  }
}
void suspender(void*) {
  for (;;) {
    os_delay(1);
    if (low_spinning) {
      os_task_suspend(30);
      idle_forever(nullptr);
    }
  }
}

TEST(RealtimeTick, ShutdownEndsATaskFrozenInsideTheTick) {
  Realtime rt;
  os_task_create(low_spinner, nullptr, stack(0), 30);
  os_task_create(suspender, nullptr, stack(1), 10);
  rt.start();
  std::this_thread::sleep_for(200ms);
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
  for (int i = 0; i < 100 && !heap_done; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(heap_done.load());
  EXPECT_EQ(heap_faults.load(), 1u);
}

}  // namespace

// The debug check: counts heap allocations made by firmware code outside a
// host-call guard. (GCC cannot see that these replace the global pair.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (port_in_firmware_code()) ++heap_faults;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
