// Kernel port onto host threads: task contexts, the run baton, task switches,
// the tick (manual and real-time) and the host-call guard. See port.h.
#include "controller/runtime/port.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Thrown on a task thread to end it at shutdown; caught at the thread's top.
struct PortThreadExit {};

constexpr int kMaxContexts = 64;
constexpr size_t kHostStackBytes = 4u << 20;  // generous: sanitizers and signal frames
constexpr long kTickNanos = 4'000'000;

struct PortTask {
  bool in_use = false;
  u32* frame = nullptr;  // the task's saved stack pointer: its identity
  OsTaskEntry entry = nullptr;
  void* arg = nullptr;
  sem_t run;
  bool sem_ready = false;
  pthread_t thread{};
  // Set before the thread is created: under load the new task may run and
  // hand the baton on before pthread_create returns, and a switch back to it
  // must not start a second thread.
  bool started = false;
  std::atomic<bool> handle_ready{false};  // `thread` holds the handle
  std::atomic<bool> dead{false};
  std::atomic<int> prio{-1};  // for diagnostics only
};

PortTask s_ctx[kMaxContexts];
std::atomic<PortTask*> s_owner{nullptr};
thread_local PortTask* t_self = nullptr;
thread_local int t_guard_depth = 0;
thread_local volatile sig_atomic_t t_tick_deferred = 0;

PortMode s_mode = PORT_MODE_REALTIME;
std::atomic<bool> s_tick_started{false};
std::atomic<bool> s_tick_chain_lock{false};
std::atomic<bool> s_in_tick_chain{false};
std::atomic<u64> s_ticks_lost{0};
std::atomic<u64> s_ticks_delivered{0};
std::atomic<u32> s_ticks_mirror{0};

// Launch, idle rendezvous and shutdown. The lock and condition are never
// destroyed: parked firmware threads may still wait on them while the process
// exits.
std::mutex& s_m = *new std::mutex;
std::condition_variable& s_cv = *new std::condition_variable;
pthread_t s_launch_thread{};
bool s_launched = false;
u64 s_idle_seq = 0;        // counts arrivals of the idle task in its hook
bool s_tick_request = false;
void (*s_call_fn)(void*) = nullptr;
void* s_call_ctx = nullptr;
bool s_stopping = false;   // idle task: run s_stop_fn, then end every thread
void (*s_stop_fn)() = nullptr;
bool s_stop_done = false;
bool s_threads_end = false;
u32 s_watchdog_ms = 20000;
char s_watchdog_msg[256] = "";
const char* (*s_namer)(u8) = nullptr;

// Real-mode timer.
pthread_t s_timer_thread{};
bool s_timer_running = false;
std::atomic<bool> s_timer_stop{false};

int tick_signal() { return SIGRTMIN + 3; }

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "kernel port: %s\n", what);
  std::abort();
}

PortTask* ctx_of(const TaskBlock* t) {
  for (PortTask& c : s_ctx) {
    if (c.in_use && c.frame == t->saved_sp) return &c;
  }
  fatal("no host context for the task to switch to");
}

// Parks the calling thread until it holds the baton again.
void park(PortTask* self) {
  for (;;) {
    if (self->dead.load()) throw PortThreadExit{};
    if (s_owner.load() == self) return;
    while (sem_wait(&self->run) != 0 && errno == EINTR) {
    }
  }
}

void* task_thread_main(void* p) {
  PortTask* self = static_cast<PortTask*>(p);
  t_self = self;
  try {
    park(self);
    self->entry(self->arg);
    fatal("a task entry returned");
  } catch (PortThreadExit&) {
  }
  return nullptr;
}

void start_thread(PortTask* c) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kHostStackBytes);
  c->started = true;
  c->handle_ready.store(false);
  if (pthread_create(&c->thread, &attr, task_thread_main, c) != 0) fatal("cannot create a task thread");
  c->handle_ready.store(true);
  pthread_attr_destroy(&attr);
  char name[16];
  std::snprintf(name, sizeof name, "fw-task-%02d", c->prio.load());
  pthread_setname_np(c->thread, name);
}

// The creating thread may still be inside pthread_create.
void wait_handle(PortTask& c) {
  while (!c.handle_ready.load()) sched_yield();
}

void hand_baton(PortTask* to) {
  to->prio.store(g_os_cur_prio);
  s_owner.store(to);
  if (!to->started) {
    PortHostCall guard;
    start_thread(to);
  } else {
    sem_post(&to->run);
  }
}

// The tick as the kernel's interrupt: taken on the running task's thread.
void tick_isr() {
  if (!s_tick_started.load()) return;
  if ((g_os_irq_enabled & 0xFF) == 0) {
    s_ticks_lost.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  ++g_os_int_nesting;
  os_tick();
  s_ticks_mirror.store(g_os_ticks, std::memory_order_relaxed);
  bool chain = s_tick_chain_lock.load(std::memory_order_relaxed);
  if (chain) s_in_tick_chain.store(true);
  os_irq_end();  // may run readied tasks before this one continues
  if (chain) s_in_tick_chain.store(false);
}

void on_tick_signal(int) {
  int saved_errno = errno;
  PortTask* self = t_self;
  if (self == nullptr || s_owner.load() != self) {
    s_ticks_lost.fetch_add(1, std::memory_order_relaxed);
  } else if (t_guard_depth > 0) {
    t_tick_deferred = 1;
  } else {
    tick_isr();
  }
  errno = saved_errno;
}

void install_signal_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = on_tick_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(tick_signal(), &sa, nullptr);
  });
}

void add_nanos(timespec& t, long ns) {
  t.tv_nsec += ns;
  while (t.tv_nsec >= 1'000'000'000L) {
    t.tv_nsec -= 1'000'000'000L;
    ++t.tv_sec;
  }
}

long long nanos_between(const timespec& a, const timespec& b) {
  return (b.tv_sec - a.tv_sec) * 1'000'000'000LL + (b.tv_nsec - a.tv_nsec);
}

void* timer_thread_main(void*) {
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (!s_timer_stop.load()) {
    add_nanos(next, kTickNanos);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
    if (s_timer_stop.load()) break;
    // Missed periods are skipped, never made up.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long late = nanos_between(next, now);
    if (late >= kTickNanos) add_nanos(next, (late / kTickNanos) * kTickNanos);

    if ((g_os_irq_enabled & 0xFF) == 0 || s_in_tick_chain.load()) {
      s_ticks_lost.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    PortTask* owner = s_owner.load();
    if (owner == nullptr || !owner->handle_ready.load()) {
      s_ticks_lost.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    s_ticks_delivered.fetch_add(1, std::memory_order_relaxed);
    pthread_kill(owner->thread, tick_signal());
  }
  return nullptr;
}

struct LaunchArgs {
  void (*body)();
};
LaunchArgs s_launch_args;

void* launch_thread_main(void*) {
  try {
    s_launch_args.body();
  } catch (PortThreadExit&) {
  }
  return nullptr;
}

const char* task_name(int prio) {
  if (s_namer != nullptr && prio >= 0) {
    if (const char* n = s_namer(static_cast<u8>(prio))) return n;
  }
  return "unnamed task";
}

// Waits (holding lk) until the idle task has arrived in its hook after `seq`.
bool wait_idle_after(std::unique_lock<std::mutex>& lk, u64 seq) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_watchdog_ms);
  while (s_idle_seq == seq) {
    if (s_cv.wait_until(lk, deadline) == std::cv_status::timeout && s_idle_seq == seq) {
      PortTask* owner = s_owner.load();
      int prio = owner ? owner->prio.load() : -1;
      std::snprintf(s_watchdog_msg, sizeof s_watchdog_msg,
                    "watchdog: task at priority %d (%s) has not yielded for %u ms", prio, task_name(prio),
                    s_watchdog_ms);
      return false;
    }
  }
  return true;
}

int stuck_prio() {
  PortTask* owner = s_owner.load();
  int prio = owner ? owner->prio.load() : -1;
  return prio < 0 ? 255 : prio;
}

// Run by the idle task at shutdown: every firmware thread but this one is
// parked in a wait; mark them all dead and wake them so they unwind.
[[noreturn]] void end_all_threads() {
  for (PortTask& c : s_ctx) {
    if (c.in_use && c.started) {
      c.dead.store(true);
      sem_post(&c.run);
    }
  }
  {
    std::lock_guard<std::mutex> lk(s_m);
    s_threads_end = true;
  }
  s_cv.notify_all();
  throw PortThreadExit{};
}

// The idle task's part of shutdown: the stop function, then the end of every
// firmware thread, this one included.
[[noreturn]] void stop_in_idle(std::unique_lock<std::mutex>& lk) {
  s_cv.notify_all();
  if (s_stop_fn != nullptr) {
    lk.unlock();
    s_stop_fn();
    lk.lock();
  }
  s_stop_done = true;
  lk.unlock();
  end_all_threads();
}

}  // namespace

// ---------------------------------------------------------------- kernel interface

void port_init_thread() {}

void port_start_tick_timer() {
  s_tick_started.store(true);
  if (s_mode != PORT_MODE_REALTIME) return;
  PortHostCall guard;
  std::lock_guard<std::mutex> lk(s_m);
  if (s_timer_running) return;
  install_signal_handler();
  s_timer_stop.store(false);
  pthread_create(&s_timer_thread, nullptr, timer_thread_main, nullptr);
  pthread_setname_np(s_timer_thread, "fw-tick");
  s_timer_running = true;
}

void port_stop_tick_timer() {
  g_os_running = 0;
  s_tick_started.store(false);
  bool join = false;
  {
    std::lock_guard<std::mutex> lk(s_m);
    if (s_timer_running) {
      s_timer_stop.store(true);
      s_timer_running = false;
      join = true;
    }
  }
  if (join) pthread_join(s_timer_thread, nullptr);
}

u32* port_build_task_frame(OsTaskEntry entry, void* arg, u32* stack_top, u32) {
  // The frame a 32-bit processor would restore (argument, return address,
  // entry, flags, eight registers); the host thread does not use it.
  u32* sp = stack_top;
  *--sp = static_cast<u32>(reinterpret_cast<uintptr_t>(arg));
  *--sp = 0;
  *--sp = static_cast<u32>(reinterpret_cast<uintptr_t>(entry));
  *--sp = 0x202;
  *--sp = 0xAAAAAAAAu;
  *--sp = 0xCCCCCCCCu;
  *--sp = 0xDDDDDDDDu;
  *--sp = 0xBBBBBBBBu;
  *--sp = 0;
  *--sp = 0x11111111u;
  *--sp = 0x22222222u;
  *--sp = 0x33333333u;

  PortHostCall guard;
  PortTask* c = nullptr;
  for (PortTask& e : s_ctx) {
    if (e.in_use && e.frame == sp) {
      c = &e;  // a deleted task's stack used again: retire its thread
      break;
    }
  }
  if (c != nullptr && c->started) {
    c->dead.store(true);
    sem_post(&c->run);
    wait_handle(*c);
    pthread_join(c->thread, nullptr);
    c->started = false;
  }
  if (c == nullptr) {
    for (PortTask& e : s_ctx) {
      if (!e.in_use) {
        c = &e;
        break;
      }
    }
  }
  if (c == nullptr) fatal("too many task contexts");
  if (!c->sem_ready) {
    sem_init(&c->run, 0, 0);
    c->sem_ready = true;
  }
  while (sem_trywait(&c->run) == 0) {
  }
  c->in_use = true;
  c->frame = sp;
  c->entry = entry;
  c->arg = arg;
  c->dead.store(false);
  c->prio.store(-1);
  return sp;
}

void port_start_first_task() {
  os_hook_switch();
  g_os_running = 1;
  hand_baton(ctx_of(g_os_cur_task));
  // The launching thread runs no task; it waits here until shutdown.
  std::unique_lock<std::mutex> lk(s_m);
  s_cv.wait(lk, [] { return s_threads_end; });
  throw PortThreadExit{};
}

void port_switch_task() {
  PortTask* from = t_self;
  if (from == nullptr) fatal("task switch requested by a thread that runs no task");
  PortTask* to = ctx_of(g_os_next_task);
  os_hook_switch();
  g_os_cur_task = g_os_next_task;
  g_os_cur_prio = g_os_next_prio;
  if (to == from) return;
  hand_baton(to);
  park(from);
}

void port_idle() {
  if (s_mode == PORT_MODE_MANUAL) {
    std::unique_lock<std::mutex> lk(s_m);
    ++s_idle_seq;
    s_cv.notify_all();
    s_cv.wait(lk, [] { return s_tick_request || s_call_fn != nullptr || s_stopping; });
    if (s_stopping) stop_in_idle(lk);
    if (s_call_fn != nullptr) {
      void (*fn)(void*) = s_call_fn;
      void* ctx = s_call_ctx;
      s_call_fn = nullptr;
      lk.unlock();
      fn(ctx);
      return;
    }
    s_tick_request = false;
    lk.unlock();
    tick_isr();
    return;
  }

  // Real mode: give the processor away for 1 ms; a tick may arrive meanwhile.
  {
    PortHostCall guard;  // never frozen while holding the port's lock
    std::unique_lock<std::mutex> lk(s_m);
    ++s_idle_seq;
    if (s_stopping) stop_in_idle(lk);
  }
  timespec ms{0, 1'000'000};
  nanosleep(&ms, nullptr);
}

// ---------------------------------------------------------------- modes and control

void port_set_mode(PortMode mode) { s_mode = mode; }
PortMode port_mode() { return s_mode; }
void port_set_tick_chain_lock(bool on) { s_tick_chain_lock.store(on); }
void port_set_watchdog_ms(u32 ms) { s_watchdog_ms = ms; }
const char* port_watchdog_message() { return s_watchdog_msg; }
void port_set_task_namer(const char* (*namer)(u8)) { s_namer = namer; }
u64 port_ticks_lost() { return s_ticks_lost.load(); }
u64 port_ticks_delivered() { return s_ticks_delivered.load(); }
u32 port_ticks_counted() { return s_ticks_mirror.load(std::memory_order_relaxed); }
bool port_launched() { return s_launched; }

void port_launch(void (*body)()) {
  std::unique_lock<std::mutex> lk(s_m);
  if (s_launched) fatal("the firmware runs once per process");
  s_launched = true;
  s_launch_args.body = body;
  u64 seq = s_idle_seq;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kHostStackBytes);
  if (pthread_create(&s_launch_thread, &attr, launch_thread_main, nullptr) != 0) {
    fatal("cannot create the firmware thread");
  }
  pthread_attr_destroy(&attr);
  pthread_setname_np(s_launch_thread, "fw-main");
  if (s_mode == PORT_MODE_MANUAL && !wait_idle_after(lk, seq)) {
    std::fprintf(stderr, "%s\n", s_watchdog_msg);
  }
}

int port_manual_tick(u32 count) {
  std::unique_lock<std::mutex> lk(s_m);
  for (u32 i = 0; i < count; ++i) {
    u64 seq = s_idle_seq;
    s_tick_request = true;
    s_cv.notify_all();
    if (!wait_idle_after(lk, seq)) return stuck_prio();
  }
  return 0;
}

int port_manual_call(void (*fn)(void*), void* ctx) {
  std::unique_lock<std::mutex> lk(s_m);
  u64 seq = s_idle_seq;
  s_call_fn = fn;
  s_call_ctx = ctx;
  s_cv.notify_all();
  if (!wait_idle_after(lk, seq)) return stuck_prio();
  return 0;
}

bool port_shutdown(void (*in_idle)()) {
  // A second call finds the threads gone already (joining them twice is undefined).
  static bool s_shut_down = false;
  static bool s_shut_down_clean = true;
  if (!s_launched) return true;
  if (s_shut_down) return s_shut_down_clean;
  s_shut_down = true;
  port_stop_tick_timer();

  std::unique_lock<std::mutex> lk(s_m);
  s_stop_fn = in_idle;
  s_stopping = true;
  s_cv.notify_all();
  // Without ticks every task soon waits; the idle task then runs the stop
  // function and ends the threads.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_watchdog_ms);
  bool clean = s_cv.wait_until(lk, deadline, [] { return s_threads_end; });
  lk.unlock();
  if (!clean) {
    PortTask* owner = s_owner.load();
    std::fprintf(stderr, "kernel port: task at priority %d (%s) did not reach a wait at shutdown\n",
                 owner ? owner->prio.load() : -1, task_name(owner ? owner->prio.load() : -1));
    for (PortTask& c : s_ctx) {
      if (c.in_use && c.started) {
        wait_handle(c);
        pthread_detach(c.thread);
      }
    }
    pthread_detach(s_launch_thread);
    s_shut_down_clean = false;
    return false;
  }
  for (PortTask& c : s_ctx) {
    if (c.in_use && c.started) {
      wait_handle(c);
      pthread_join(c.thread, nullptr);
      c.started = false;
    }
  }
  pthread_join(s_launch_thread, nullptr);
  return true;
}

// ---------------------------------------------------------------- host-call guard

void port_host_call_begin() { ++t_guard_depth; }

void port_host_call_end() {
  if (--t_guard_depth > 0 || !t_tick_deferred) return;
  t_tick_deferred = 0;
  // The tick arrived inside the guard: take it now, with further tick signals
  // held off so that it does not nest.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, tick_signal());
  pthread_sigmask(SIG_BLOCK, &block, &old);
  if (t_self != nullptr && s_owner.load() == t_self) tick_isr();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

bool port_in_firmware_code() { return t_self != nullptr && t_guard_depth == 0; }
bool port_is_owner_thread() { return t_self != nullptr && s_owner.load() == t_self; }
