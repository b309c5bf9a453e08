// Kernel port onto the host: task contexts, the run baton, task switches, the
// tick (manual and real-time) and the host-call guard. See port.h.
#include "controller/runtime/port.h"

#include "controller/runtime/port_context.h"

#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define TVX_PORT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVX_PORT_ASAN 1
#endif
#endif
#if TVX_PORT_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__SANITIZE_THREAD__)
#define TVX_PORT_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TVX_PORT_TSAN 1
#endif
#endif
#if TVX_PORT_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// Thrown on a task's context to end it at shutdown; caught at its top.
struct PortThreadExit {};

constexpr int kMaxContexts = 64;
constexpr size_t kHostStackBytes = 4u << 20;  // generous: sanitizers and signal frames
constexpr long kTickNanos = 4'000'000;

// A task: a context of its own (registers and a host stack) on the firmware
// thread.
struct PortTask {
  bool in_use = false;
  u32* frame = nullptr;  // the task's saved stack pointer: its identity
  OsTaskEntry entry = nullptr;
  void* arg = nullptr;
  bool started = false;       // its context exists
  std::atomic<bool> dead{false};
  std::atomic<int> prio{-1};  // for diagnostics only
  PortContext ctx;
  void* stack = nullptr;      // its host stack (a guard page below)
  int guard_depth = 0;        // its host-call depth while switched out
  int in_tick = 0;            // switched out from inside a tick (ticks held off there)
  bool finished = false;      // its context has unwound
  void* asan_fake_stack = nullptr;
  void* tsan_fiber = nullptr;  // its thread as the race detector sees it
};

PortTask s_ctx[kMaxContexts];
std::atomic<PortTask*> s_owner{nullptr};
thread_local PortTask* t_self = nullptr;
// What the tick's signal handler reads of the task it interrupts. The signal
// mask is never changed (a switch without system calls keeps none per task):
// instead a tick that arrives inside a host call or inside another tick is
// held off in t_tick_deferred and taken where that ends. Both words are saved
// per task by the switch, as a processor saves its interrupt flag.
thread_local volatile int t_guard_depth = 0;           // host-call guards open
thread_local volatile sig_atomic_t t_in_tick = 0;      // this context is taking a tick
thread_local volatile sig_atomic_t t_tick_deferred = 0;

PortMode s_mode = PORT_MODE_REALTIME;
std::atomic<bool> s_tick_started{false};
std::atomic<bool> s_tick_chain_lock{false};
std::atomic<bool> s_in_tick_chain{false};
std::atomic<u64> s_ticks_lost{0};
std::atomic<u64> s_ticks_delivered{0};
std::atomic<u32> s_ticks_mirror{0};
std::atomic<u32> s_tick_waiters{0};  // host threads blocked in port_wait_ticks
std::atomic<u32> s_tick_wake_at{0};  // the count they wait for
static_assert(sizeof(std::atomic<u32>) == sizeof(u32) && std::atomic<u32>::is_always_lock_free);

// Launch, idle rendezvous and shutdown. The lock and condition are never
// destroyed: a firmware thread left spinning may still use them while the
// process exits.
std::mutex& s_m = *new std::mutex;
std::condition_variable& s_cv = *new std::condition_variable;
pthread_t s_launch_thread{};  // the firmware thread: every task runs on it
pid_t s_launch_tid = 0;       // its kernel thread id, which the tick's timer signals
bool s_launched = false;
u64 s_idle_seq = 0;        // counts arrivals of the idle task in its hook
u64 s_quiet_seq = 0;       // counts arrivals with nothing left to do (manual mode)
u32 s_ticks_left = 0;      // manual ticks asked for and not yet taken
void (*s_after_fn)(void*) = nullptr;  // run after each of those ticks
void* s_after_ctx = nullptr;
bool s_after_due = false;
void (*s_call_fn)(void*) = nullptr;
void* s_call_ctx = nullptr;
u64 s_calls_done = 0;      // real mode: calls the idle task has run
void (*s_rt_after_fn)(void*) = nullptr;  // real mode: run when the idle task finds new ticks
void* s_rt_after_ctx = nullptr;
u32 s_rt_after_ticks = 0;  // the count at its last run
bool s_stopping = false;   // idle task: run s_stop_fn, then end every thread
void (*s_stop_fn)() = nullptr;
bool s_stop_done = false;
bool s_threads_end = false;
u32 s_watchdog_ms = 20000;
char s_watchdog_msg[256] = "";
const char* (*s_namer)(u8) = nullptr;

// Real-mode timer and idle wait.
timer_t s_timer{};
bool s_timer_running = false;
std::atomic<u32> s_idle_wake{0};  // 1 from shutdown on; a tick interrupts the idle wait anyway
std::atomic<bool> s_idle_waiting{false};
std::atomic<i64> s_idle_woken_ns{0};

// The firmware's CPU in real mode (-1: not pinned), chosen once.
std::once_flag s_cpu_once;
int s_fw_cpu = -1;

// The firmware thread's own context while the tasks run, and where a context
// that has unwound continues.
PortContext s_host_ctx;
const void* s_host_stack_bottom = nullptr;
size_t s_host_stack_size = 0;
PortContext* s_exit_to = &s_host_ctx;
const void* s_exit_bottom = nullptr;  // the stack s_exit_to runs on (for the sanitizer)
size_t s_exit_size = 0;
void* s_host_fiber = nullptr;  // the race detector's threads of those two
void* s_exit_fiber = nullptr;

int tick_signal() { return SIGRTMIN + 3; }

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "kernel port: %s\n", what);
  std::abort();
}

i64 monotonic_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return i64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

PortTask* ctx_of(const TaskBlock* t) {
  for (PortTask& c : s_ctx) {
    if (c.in_use && c.frame == t->saved_sp) return &c;
  }
  fatal("no host context for the task to switch to");
}

// ---------------------------------------------------------------- CPU choice

// The firmware is one program on one processor: in real mode its thread
// keeps to one CPU, where the tick's timer (re-armed by that thread as it
// takes each tick) also fires, so that a tick never has to wake another CPU.
// By default the last CPU the process may use (when it may use two or
// more); TVX_FIRMWARE_CPU names another, or "none" to leave them unpinned.
void choose_cpu() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  const char* env = std::getenv("TVX_FIRMWARE_CPU");
  if (env != nullptr && *env != '\0') {
    if (std::strcmp(env, "none") == 0) return;
    char* end = nullptr;
    long cpu = std::strtol(env, &end, 10);
    if (*end != '\0' || cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed)) {
      std::fprintf(stderr, "kernel port: TVX_FIRMWARE_CPU=%s is not a CPU this process may use; not pinned\n", env);
      return;
    }
    s_fw_cpu = int(cpu);
    return;
  }
  if (CPU_COUNT(&allowed) < 2) return;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      s_fw_cpu = cpu;
      return;
    }
  }
}

int firmware_cpu() {
  std::call_once(s_cpu_once, choose_cpu);
  return s_fw_cpu;
}

// Puts the real-mode firmware thread onto the firmware's CPU.
void pin_attr(pthread_attr_t* attr) {
  int cpu = firmware_cpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_attr_setaffinity_np(attr, sizeof set, &set);
}

// ---------------------------------------------------------------- task contexts

// The sanitizer follows the switches between stacks by these annotations
// (the switch itself is invisible to it).
#if TVX_PORT_ASAN
void fiber_leave(void** save, const void* bottom, size_t size) { __sanitizer_start_switch_fiber(save, bottom, size); }
void fiber_enter(void* save, const void** old_bottom = nullptr, size_t* old_size = nullptr) {
  __sanitizer_finish_switch_fiber(save, old_bottom, old_size);
}
// A stack used again by a new context starts clean.
void fiber_stack_clear(void* bottom, size_t size) { __asan_unpoison_memory_region(bottom, size); }
#else
void fiber_leave(void**, const void*, size_t) {}
void fiber_enter(void*, const void** = nullptr, size_t* = nullptr) {}
void fiber_stack_clear(void*, size_t) {}
#endif

// The race detector sees each task as a thread of its own (a fiber), so that
// its reports name the task and its stacks follow the task's own calls. A
// switch orders everything before it before everything after: the tasks of
// the firmware thread never run at the same time, one hands over to the next
// (inside the tick's signal handler too, which the detector runs only at
// points where its own state is whole). Only the host's other threads run
// beside them.
#if TVX_PORT_TSAN
void race_fiber_new(PortTask* c) {
  c->tsan_fiber = __tsan_create_fiber(0);
  int prio = c->prio.load();
  const char* n = s_namer != nullptr && prio >= 0 ? s_namer(u8(prio)) : nullptr;
  char name[64];
  std::snprintf(name, sizeof name, n != nullptr ? "task %d (%s)" : "task %d", prio, n);
  __tsan_set_fiber_name(c->tsan_fiber, name);
}
void race_fiber_end(PortTask* c) {
  if (c->tsan_fiber == nullptr) return;
  __tsan_destroy_fiber(c->tsan_fiber);
  c->tsan_fiber = nullptr;
}
void* race_fiber_current() { return __tsan_get_current_fiber(); }
// Inlined into the caller of the switch: a call of its own would enter on
// one fiber and return on the other, and the detector's call stacks of both
// would drift by a frame at every switch.
[[gnu::always_inline]] inline void race_switch(void* fiber) { __tsan_switch_to_fiber(fiber, 0); }

// The detector runs a signal handler only where the thread calls into the C
// library (or blocks there), and with every signal blocked. A task the tick
// switches to from inside the handler would run on with the tick blocked
// until the frozen one returns from it. So in this build each context keeps
// its own signal mask across switches, as swapcontext would, and a new one
// starts with the firmware thread's own. The system call, not
// pthread_sigmask: the detector's wrapper of that runs pending handlers on
// its way out, which would take a tick in the middle of the switch.
using KeptMask = sigset_t;
KeptMask s_task_mask;
void race_mask_keep(sigset_t* m) { syscall(SYS_rt_sigprocmask, SIG_BLOCK, nullptr, m, _NSIG / 8); }
void race_mask_back(const sigset_t* m) { syscall(SYS_rt_sigprocmask, SIG_SETMASK, m, nullptr, _NSIG / 8); }
// On a loaded machine the idle task was seen to come to its wait with every
// signal blocked (the detector's mask while it runs a handler, kept past the
// handler's end), and no tick came again. The idle task waits outside any
// tick: there the tick must reach it.
void race_mask_task() { race_mask_back(&s_task_mask); }
#else
void race_fiber_new(PortTask*) {}
void race_fiber_end(PortTask*) {}
void* race_fiber_current() { return nullptr; }
void race_switch(void*) {}
// Elsewhere the signal mask is never changed (see t_guard_depth).
struct KeptMask {};
KeptMask s_task_mask;
void race_mask_keep(KeptMask*) {}
void race_mask_back(const KeptMask*) {}
void race_mask_task() {}
#endif

const void* stack_bottom_of(const PortTask* c) { return c != nullptr ? c->stack : s_host_stack_bottom; }
size_t stack_size_of(const PortTask* c) { return c != nullptr ? kHostStackBytes : s_host_stack_size; }

void context_main();

void make_context(PortTask* c) {
  if (c->stack == nullptr) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* m = mmap(nullptr, kHostStackBytes + page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (m == MAP_FAILED) fatal("cannot map a task stack");
    mprotect(m, page, PROT_NONE);  // an overflow faults instead of corrupting
    c->stack = static_cast<char*>(m) + page;
  }
  fiber_stack_clear(c->stack, kHostStackBytes);
  race_fiber_end(c);
  race_fiber_new(c);
  port_context_prepare(&c->ctx, c->stack, kHostStackBytes, context_main);
  c->started = true;
  c->finished = false;
  c->guard_depth = 0;
  c->in_tick = 0;
}

// Leaves the running context (saved in `save`, whose fake stack is
// `fake`) for task `to`; returns when something switches back.
void switch_context(PortContext* save, void** fake, PortTask* to) {
  KeptMask mask;
  race_mask_keep(&mask);
  fiber_leave(fake, to->stack, kHostStackBytes);
  race_switch(to->tsan_fiber);
  port_context_swap(save, &to->ctx);
  fiber_enter(*fake);
  race_mask_back(&mask);
}

void take_tick(bool arrived);

// Run by a context as it continues after a switch, with its own tick state
// back: a tick that the context before it held off is delivered now, as a
// pending interrupt is when the flag that held it off is restored (the switch
// runs with g_os_irq_enabled at 0, so the tick is counted as lost).
void take_held_tick() {
  if (t_tick_deferred && t_guard_depth == 0 && !t_in_tick) take_tick(false);
}

// The top of every task's context: runs the task until shutdown unwinds it.
void context_main() {
  PortTask* self = t_self;
  fiber_enter(nullptr, s_host_stack_bottom == nullptr ? &s_host_stack_bottom : nullptr,
              s_host_stack_bottom == nullptr ? &s_host_stack_size : nullptr);
  race_mask_back(&s_task_mask);
  t_guard_depth = 0;
  t_in_tick = 0;
  take_held_tick();
  try {
    if (!self->dead.load()) {
      self->entry(self->arg);
      fatal("a task entry returned");
    }
  } catch (PortThreadExit&) {
  }
  self->finished = true;
  // Nothing on this stack is needed any more: continue where the end was asked for.
  fiber_leave(nullptr, s_exit_bottom, s_exit_size);
  race_switch(s_exit_fiber);
  PortContext gone;
  port_context_swap(&gone, s_exit_to);
  fatal("cannot leave an ended task");
}

// A task switch: the running context is saved and the next one resumed. In
// real mode this may happen inside the tick's signal handler: the frozen
// task then resumes there, and returns from the handler to wherever it was.
// The switch makes no system call; each context keeps its own tick state.
void switch_contexts(PortTask* from, PortTask* to) {
  to->prio.store(g_os_cur_prio);
  s_owner.store(to);
  from->guard_depth = t_guard_depth;
  from->in_tick = t_in_tick;
  if (!to->started) make_context(to);
  t_self = to;
  switch_context(&from->ctx, &from->asan_fake_stack, to);
  // Switched back to.
  t_self = from;
  t_guard_depth = from->guard_depth;
  t_in_tick = from->in_tick;
  if (from->dead.load()) throw PortThreadExit{};
  take_held_tick();
}

// Ends a switched-out task's context: it unwinds from where it waits and
// comes back here.
void unwind_context(PortTask* c) {
  if (!c->started || c->finished) return;
  PortTask* self = t_self;
  int depth = t_guard_depth;
  sig_atomic_t in_tick = t_in_tick;
  PortContext back;
  void* fake = nullptr;
  PortContext* saved_exit = s_exit_to;
  const void* saved_bottom = s_exit_bottom;
  size_t saved_size = s_exit_size;
  void* saved_fiber = s_exit_fiber;
  s_exit_to = &back;
  s_exit_bottom = stack_bottom_of(self);
  s_exit_size = stack_size_of(self);
  s_exit_fiber = race_fiber_current();
  c->dead.store(true);
  t_self = c;
  KeptMask mask;
  race_mask_keep(&mask);
  fiber_leave(&fake, c->stack, kHostStackBytes);
  race_switch(c->tsan_fiber);
  port_context_swap(&back, &c->ctx);
  fiber_enter(fake);
  race_mask_back(&mask);
  race_fiber_end(c);
  s_exit_to = saved_exit;
  s_exit_bottom = saved_bottom;
  s_exit_size = saved_size;
  s_exit_fiber = saved_fiber;
  t_self = self;
  t_guard_depth = depth;
  t_in_tick = in_tick;
}

// ---------------------------------------------------------------- the tick

void futex_wake_all(std::atomic<u32>* word) {
  syscall(SYS_futex, reinterpret_cast<u32*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// The tick as the kernel's interrupt: taken by the running task.
void tick_isr() {
  if (!s_tick_started.load()) {
    // A real tick held off past the timer's stop: delivered, never counted.
    if (s_mode == PORT_MODE_REALTIME) s_ticks_lost.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if ((g_os_irq_enabled & 0xFF) == 0 || s_in_tick_chain.load(std::memory_order_relaxed)) {
    s_ticks_lost.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  ++g_os_int_nesting;
  os_tick();
  s_ticks_mirror.store(g_os_ticks);
  if (s_tick_waiters.load() != 0 && i32(g_os_ticks - s_tick_wake_at.load()) >= 0) futex_wake_all(&s_ticks_mirror);
  bool chain = s_tick_chain_lock.load(std::memory_order_relaxed);
  if (chain) s_in_tick_chain.store(true);
  os_irq_end();  // may run readied tasks before this one continues
  if (chain) s_in_tick_chain.store(false);
}

// Takes the tick that just arrived (`arrived`) and any held one on the
// running context, with further ticks held off there, as an interrupt
// controller holds off its own line while the handler runs. Only this context
// is held off: a task the tick switches to takes the next tick as usual (full
// preemption). A tick that arrives meanwhile is taken right after, as a
// pending interrupt would be.
void take_tick(bool arrived) {
  t_in_tick = 1;
  if (arrived) tick_isr();
  for (;;) {
    while (t_tick_deferred) {
      t_tick_deferred = 0;
      tick_isr();
    }
    t_in_tick = 0;
    if (!t_tick_deferred) break;  // none came just before the line opened
    t_in_tick = 1;
  }
}

// The tick's signal, sent by the timer straight to the firmware thread.
// Installed with SA_NODEFER: the kernel then leaves the signal mask alone, so
// a switch made inside the handler needs no mask of its own; the handler
// holds a tick off by itself (inside a host call or another tick).
void on_tick_signal(int) {
  int saved_errno = errno;
  s_ticks_delivered.fetch_add(1, std::memory_order_relaxed);
  PortTask* self = t_self;
  // The idle task's wait ends here: what went before was idle time.
  if (s_idle_waiting.exchange(false)) s_idle_woken_ns.store(monotonic_ns());
  if (self == nullptr || s_owner.load() != self) {
    s_ticks_lost.fetch_add(1, std::memory_order_relaxed);
  } else if (t_guard_depth > 0 || t_in_tick) {
    // One tick waits; a second one meanwhile is lost (so every delivered
    // tick is either counted or lost).
    if (t_tick_deferred) s_ticks_lost.fetch_add(1, std::memory_order_relaxed);
    t_tick_deferred = 1;
  } else {
    take_tick(true);
  }
  errno = saved_errno;
}

void install_signal_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = on_tick_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_NODEFER;
    sigaction(tick_signal(), &sa, nullptr);
  });
}

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

// The tick's source: a periodic timer on absolute 4 ms deadlines whose signal
// goes to the firmware thread, so that each tick wakes that one thread and
// nothing else. A period the thread could not take in time is skipped, never
// made up (the timer counts it as an overrun and sends one signal).
void start_tick_source() {
  if (s_launch_tid == 0) fatal("the real tick starts after the firmware thread");
  sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = tick_signal();
  ev.sigev_notify_thread_id = s_launch_tid;
  if (timer_create(CLOCK_MONOTONIC, &ev, &s_timer) != 0) fatal("cannot create the tick timer");
  itimerspec spec{};
  clock_gettime(CLOCK_MONOTONIC, &spec.it_value);
  spec.it_value.tv_nsec += kTickNanos;
  if (spec.it_value.tv_nsec >= 1'000'000'000L) {
    spec.it_value.tv_nsec -= 1'000'000'000L;
    ++spec.it_value.tv_sec;
  }
  spec.it_interval.tv_nsec = kTickNanos;
  if (timer_settime(s_timer, TIMER_ABSTIME, &spec, nullptr) != 0) fatal("cannot start the tick timer");
  int cpu = firmware_cpu();
  if (cpu >= 0)
    std::fprintf(stderr, "kernel port: 4 ms tick, firmware on CPU %d\n", cpu);
  else
    std::fprintf(stderr, "kernel port: 4 ms tick, firmware not pinned\n");
}

struct LaunchArgs {
  void (*body)();
};
LaunchArgs s_launch_args;

void* launch_thread_main(void*) {
  {
    std::lock_guard<std::mutex> lk(s_m);
    s_launch_tid = pid_t(syscall(SYS_gettid));
  }
  s_cv.notify_all();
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

// Waits (holding lk) until the idle task has come to rest after `seq`. The
// watchdog fires when the idle task has not come round for the watchdog time.
bool wait_quiet_after(std::unique_lock<std::mutex>& lk, u64 seq) {
  u64 progress = s_idle_seq;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_watchdog_ms);
  while (s_quiet_seq == seq) {
    if (s_cv.wait_until(lk, deadline) == std::cv_status::timeout && s_quiet_seq == seq) {
      if (s_idle_seq != progress) {
        progress = s_idle_seq;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_watchdog_ms);
        continue;
      }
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

// Run by the idle task at shutdown: every other task waits; end them all, and
// then this one.
[[noreturn]] void end_all_threads() {
  for (PortTask& c : s_ctx) {
    if (c.in_use && &c != t_self) unwind_context(&c);
  }
  s_exit_to = &s_host_ctx;
  s_exit_bottom = s_host_stack_bottom;
  s_exit_size = s_host_stack_size;
  s_exit_fiber = s_host_fiber;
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

void idle_manual() {
  std::unique_lock<std::mutex> lk(s_m);
  ++s_idle_seq;
  if (s_after_due && s_after_fn != nullptr && !s_stopping) {
    // The tick's tasks have all run: the caller's work for this tick.
    s_after_due = false;
    void (*fn)(void*) = s_after_fn;
    void* ctx = s_after_ctx;
    lk.unlock();
    PortHostCall guard;
    fn(ctx);
    return;
  }
  if (s_ticks_left == 0 && s_call_fn == nullptr && !s_stopping) {
    ++s_quiet_seq;
    s_cv.notify_all();
    s_cv.wait(lk, [] { return s_ticks_left != 0 || s_call_fn != nullptr || s_stopping; });
  }
  if (s_stopping) stop_in_idle(lk);
  if (s_call_fn != nullptr) {
    void (*fn)(void*) = s_call_fn;
    void* ctx = s_call_ctx;
    s_call_fn = nullptr;
    lk.unlock();
    fn(ctx);
    return;
  }
  --s_ticks_left;
  s_after_due = s_after_fn != nullptr;
  lk.unlock();
  tick_isr();
}

// Real mode: the idle task sleeps until the next tick's signal ends the wait
// (its handler runs the readied tasks first) or shutdown wakes it. The time
// it slept is idle time, which the load statistics count in milliseconds as
// the idle loop's passes.
void idle_realtime() {
  {
    // Never frozen while holding the port's lock; and the host's work below
    // sees the words of one tick, as between manual ticks.
    PortHostCall guard;
    std::unique_lock<std::mutex> lk(s_m);
    ++s_idle_seq;
    if (s_stopping) stop_in_idle(lk);
    if (s_rt_after_fn != nullptr && g_os_ticks != s_rt_after_ticks) {
      s_rt_after_ticks = g_os_ticks;
      void (*fn)(void*) = s_rt_after_fn;
      void* ctx = s_rt_after_ctx;
      lk.unlock();
      fn(ctx);
      lk.lock();
    }
    if (s_call_fn != nullptr) {
      void (*fn)(void*) = s_call_fn;
      void* ctx = s_call_ctx;
      s_call_fn = nullptr;
      lk.unlock();
      fn(ctx);
      lk.lock();
      ++s_calls_done;
      s_cv.notify_all();
    }
  }
  race_mask_task();
  i64 start = monotonic_ns();
  s_idle_waiting.store(true);
  // A tick's handler ends the wait. Only a wait with a time limit ends there:
  // one without is restarted after the handler (SA_RESTART), and the idle
  // loop would never come round again. The limit itself only matters while
  // no tick comes (the timer stopped).
  const timespec limit{1, 0};
  syscall(SYS_futex, reinterpret_cast<u32*>(&s_idle_wake), FUTEX_WAIT_PRIVATE, 0, &limit, nullptr, 0);
  i64 end = s_idle_waiting.exchange(false) ? monotonic_ns() : s_idle_woken_ns.load();
  i64 idle_ms = (end - start) / 1'000'000;
  if (idle_ms > 1) {
    OsCritical cs;
    g_os_idle_count += static_cast<u32>(idle_ms - 1);  // the kernel's loop counts one
  }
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
  start_tick_source();
  s_timer_running = true;
}

void port_stop_tick_timer() {
  g_os_running = 0;
  s_tick_started.store(false);
  std::lock_guard<std::mutex> lk(s_m);
  if (s_timer_running) {
    // A signal still pending goes with the timer; one already in the
    // handler finds the tick stopped.
    timer_delete(s_timer);
    s_timer_running = false;
  }
}

u32* port_build_task_frame(OsTaskEntry entry, void* arg, u32* stack_top, u32) {
  // The frame a 32-bit processor would restore (argument, return address,
  // entry, flags, eight registers); the host does not use it.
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
      c = &e;  // a deleted task's stack used again: retire its context
      break;
    }
  }
  if (c != nullptr && c->started) {
    unwind_context(c);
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
  c->in_use = true;
  c->frame = sp;
  c->entry = entry;
  c->arg = arg;
  c->dead.store(false);
  c->finished = false;
  c->prio.store(-1);
  return sp;
}

void port_start_first_task() {
  os_hook_switch();
  g_os_running = 1;
  PortTask* first = ctx_of(g_os_cur_task);
  // This thread runs every task as a context of its own, until shutdown
  // comes back here. A tick that comes before the first context runs waits
  // for it (its start takes the tick).
  t_in_tick = 1;
  first->prio.store(g_os_cur_prio);
  s_owner.store(first);
  make_context(first);
  t_self = first;
  void* fake = nullptr;
  s_host_fiber = s_exit_fiber = race_fiber_current();
  race_mask_keep(&s_task_mask);
  fiber_leave(&fake, first->stack, kHostStackBytes);
  race_switch(first->tsan_fiber);
  port_context_swap(&s_host_ctx, &first->ctx);
  fiber_enter(fake);
  race_mask_back(&s_task_mask);
  // Every context has unwound.
  for (PortTask& c : s_ctx) race_fiber_end(&c);
  t_self = nullptr;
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
  switch_contexts(from, to);
}

void port_idle() {
  if (s_mode == PORT_MODE_MANUAL)
    idle_manual();
  else
    idle_realtime();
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

int port_realtime_call(void (*fn)(void*), void* ctx) {
  std::unique_lock<std::mutex> lk(s_m);
  const u64 done = s_calls_done;
  s_call_fn = fn;
  s_call_ctx = ctx;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_watchdog_ms);
  if (!s_cv.wait_until(lk, deadline, [&] { return s_calls_done != done || s_call_fn == nullptr; })) {
    // Never taken: withdrawn.
    s_call_fn = nullptr;
    std::snprintf(s_watchdog_msg, sizeof s_watchdog_msg, "watchdog: the idle task did not come round for %u ms",
                  s_watchdog_ms);
    return -1;
  }
  // Taken: its end is waited for.
  s_cv.wait(lk, [&] { return s_calls_done != done; });
  return 0;
}

void port_set_realtime_after_ticks(void (*fn)(void*), void* ctx) {
  std::lock_guard<std::mutex> lk(s_m);
  s_rt_after_fn = fn;
  s_rt_after_ctx = ctx;
  s_rt_after_ticks = s_ticks_mirror.load();
}

u32 port_wait_ticks(u32 until, u32 timeout_ms) {
  i64 deadline = monotonic_ns() + i64(timeout_ms) * 1'000'000;
  s_tick_wake_at.store(until);
  s_tick_waiters.fetch_add(1);
  u32 now = s_ticks_mirror.load();
  while (i32(now - until) < 0) {
    i64 left = deadline - monotonic_ns();
    if (left <= 0) break;
    timespec rel{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
    syscall(SYS_futex, reinterpret_cast<u32*>(&s_ticks_mirror), FUTEX_WAIT_PRIVATE, now, &rel, nullptr, 0);
    now = s_ticks_mirror.load();
  }
  s_tick_waiters.fetch_sub(1);
  return now;
}

int port_firmware_cpu() { return firmware_cpu(); }

void port_keep_off_firmware_cpu() {
  int cpu = firmware_cpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return;
  CPU_CLR(cpu, &set);
  if (CPU_COUNT(&set) > 0) sched_setaffinity(0, sizeof set, &set);
}

void port_launch(void (*body)()) {
  std::unique_lock<std::mutex> lk(s_m);
  if (s_launched) fatal("the firmware runs once per process");
  s_launched = true;
  s_launch_args.body = body;
  u64 seq = s_quiet_seq;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kHostStackBytes);
  if (s_mode == PORT_MODE_REALTIME) pin_attr(&attr);
  if (pthread_create(&s_launch_thread, &attr, launch_thread_main, nullptr) != 0) {
    fatal("cannot create the firmware thread");
  }
  pthread_attr_destroy(&attr);
  pthread_setname_np(s_launch_thread, "fw-main");
  // The tick's timer signals the thread by its kernel id.
  s_cv.wait(lk, [] { return s_launch_tid != 0; });
  if (s_mode == PORT_MODE_MANUAL && !wait_quiet_after(lk, seq)) {
    std::fprintf(stderr, "%s\n", s_watchdog_msg);
  }
}

int port_manual_tick(u32 count, void (*after_each)(void*), void* ctx) {
  if (count == 0) return 0;
  std::unique_lock<std::mutex> lk(s_m);
  u64 seq = s_quiet_seq;
  s_ticks_left = count;
  s_after_fn = after_each;
  s_after_ctx = ctx;
  s_cv.notify_all();
  bool ok = wait_quiet_after(lk, seq);
  s_after_fn = nullptr;
  if (!ok) return stuck_prio();
  return 0;
}

void port_manual_tick_stop() {
  std::lock_guard<std::mutex> lk(s_m);
  s_ticks_left = 0;
}

int port_manual_call(void (*fn)(void*), void* ctx) {
  std::unique_lock<std::mutex> lk(s_m);
  u64 seq = s_quiet_seq;
  s_call_fn = fn;
  s_call_ctx = ctx;
  s_cv.notify_all();
  if (!wait_quiet_after(lk, seq)) return stuck_prio();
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
  s_idle_wake.store(1);
  futex_wake_all(&s_idle_wake);
  // Without ticks every task soon waits; the idle task then runs the stop
  // function and ends the threads.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_watchdog_ms);
  bool clean = s_cv.wait_until(lk, deadline, [] { return s_threads_end; });
  lk.unlock();
  if (!clean) {
    PortTask* owner = s_owner.load();
    std::fprintf(stderr, "kernel port: task at priority %d (%s) did not reach a wait at shutdown\n",
                 owner ? owner->prio.load() : -1, task_name(owner ? owner->prio.load() : -1));
    pthread_detach(s_launch_thread);
    s_shut_down_clean = false;
    return false;
  }
  pthread_join(s_launch_thread, nullptr);
  for (PortTask& c : s_ctx) c.started = false;
  // Every task context has unwound: their stacks go.
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  for (PortTask& c : s_ctx) {
    if (c.stack != nullptr) {
      munmap(static_cast<char*>(c.stack) - page, kHostStackBytes + page);
      c.stack = nullptr;
    }
  }
  return true;
}

// ---------------------------------------------------------------- host-call guard

void port_host_call_begin() { t_guard_depth = t_guard_depth + 1; }

void port_host_call_end() {
  t_guard_depth = t_guard_depth - 1;
  if (t_guard_depth > 0 || !t_tick_deferred || t_in_tick) return;
  // The tick arrived inside the guard: take it now.
  if (t_self != nullptr && s_owner.load() == t_self) {
    take_tick(false);
  } else {
    t_tick_deferred = 0;
    s_ticks_lost.fetch_add(1, std::memory_order_relaxed);
  }
}

bool port_in_firmware_code() { return t_self != nullptr && t_guard_depth == 0; }
bool port_is_owner_thread() { return t_self != nullptr && s_owner.load() == t_self; }
