// Kernel port onto the host.
//
// Every task is a context of its own (registers and a host stack) on one
// firmware thread, and a task switch is a switch of contexts in user space
// without a system call (port_context.h); the owner names the task whose
// context runs. A tick is an "interrupt" taken by the running task:
//   - real mode: a periodic timer on absolute 4 ms deadlines sends a
//     real-time signal straight to the firmware thread, the one wake-up per
//     tick; its handler takes the tick there, so a task is frozen at an
//     arbitrary point and a readied higher task runs before it continues.
//     The firmware thread keeps to one CPU (see port_firmware_cpu), and the
//     idle task sleeps until the next tick;
//   - manual mode (tests, headless runs): no timer, no signals. The caller
//     advances ticks itself; the tick is taken by the idle task, and the call
//     returns when every ready task has run and the idle task is reached
//     again.
// Nothing outside port*.cpp knows about threads, contexts or signals.
#pragma once

#include "controller/runtime/fw_types.h"
#include "controller/runtime/os_kernel.h"

// ---- the interface the kernel calls
void port_init_thread();
void port_start_tick_timer();
void port_stop_tick_timer();
u32* port_build_task_frame(OsTaskEntry entry, void* arg, u32* stack_top, u32 options);
[[noreturn]] void port_start_first_task();
void port_switch_task();
void port_idle();              // body of os_hook_idle

// ---- modes
enum PortMode : u8 { PORT_MODE_REALTIME = 0, PORT_MODE_MANUAL = 1 };
void port_set_mode(PortMode mode);   // before os_run
PortMode port_mode();

// The chained tick: while on, a task readied by a tick runs inside that
// tick's hand-off and no further tick is counted (each one is lost) until the
// task it preempted continues. Off by default: a task readied by a tick can
// itself be preempted by the next tick.
void port_set_tick_chain_lock(bool on);

// Initial frame: the saved stack pointer of a new task is stack_top - 48 bytes.
constexpr u32 PORT_FRAME_WORDS = 12;

// ---- starting and stopping the kernel on its own host thread
// Runs `body` (which ends in os_run) on a new firmware thread. In manual mode
// the call returns once the idle task is first reached.
void port_launch(void (*body)());
// Stops the tick, lets every task reach a wait, runs `in_idle` (may be null)
// while the idle task is current, then ends every firmware thread and joins
// them. Returns false when a task never reached a wait (its thread is left
// parked or running and detached).
bool port_shutdown(void (*in_idle)() = nullptr);
bool port_launched();

// ---- manual ticks
// Takes `count` ticks, each followed by a run to quiescence and then, when
// given, after_each(ctx) on the idle task inside a host-call guard (the
// caller's work between ticks, without a round trip to the caller's thread
// per tick). Returns 0, or the priority of the task that never yielded within
// the watchdog time (and then port_watchdog_message() describes it).
int port_manual_tick(u32 count = 1, void (*after_each)(void*) = nullptr, void* ctx = nullptr);
// Called from after_each: the ticks still asked for are not taken, and
// port_manual_tick returns (a caller's stop condition checked on the
// firmware's side, without a round trip per tick).
void port_manual_tick_stop();
// Runs fn on the idle task's thread at task level, between ticks, and waits
// until every task it readied has run. For tests and the headless runner.
int port_manual_call(void (*fn)(void*), void* ctx);
void port_set_watchdog_ms(u32 ms);
const char* port_watchdog_message();
// Names tasks in diagnostics; the default shows only the priority.
void port_set_task_namer(const char* (*namer)(u8 prio));

// ---- real mode
u64 port_ticks_lost();           // ticks dropped (irq disabled, tick chain, not owner)
u64 port_ticks_delivered();      // tick signals the host delivered to the firmware thread
                                 // (counted, lost or taken late; periods the host skipped are not)
u32 port_ticks_counted();       // os ticks as last counted, readable from any thread
// Runs fn(ctx) on the idle task when it next comes round (every task waits,
// as after a tick's hand-off), inside a host-call guard so that no tick is
// taken while fn runs: what fn reads belongs to one tick. Waits until it
// has run. Returns 0, or -1 when the idle task did not take the call within
// the watchdog time (port_watchdog_message() then says so). For the
// headless runner, whose steps reach the firmware's words this way.
int port_realtime_call(void (*fn)(void*), void* ctx);
// fn(ctx) (null for none) runs on the idle task, inside a host-call guard,
// each time it comes round with more ticks counted than at its last call:
// after every tick whose tasks all ran before the next one, otherwise once
// for the ticks since. The firmware's side of a host tool's per-tick work.
void port_set_realtime_after_ticks(void (*fn)(void*), void* ctx);
// Blocks a host thread until the counted ticks reach `until` (counts wrap) or
// timeout_ms pass, and returns the count. The tick that reaches it wakes the
// thread; nothing polls. One waiter at a time: with two, the one whose count
// was set first may sleep to its timeout.
u32 port_wait_ticks(u32 until, u32 timeout_ms);
// The CPU that real-mode firmware threads run on, -1 when not pinned. Chosen
// once: the environment variable TVX_FIRMWARE_CPU (a CPU number, or "none"),
// otherwise the last CPU the process may use when it may use two or more.
int port_firmware_cpu();
// Takes the firmware's CPU out of the calling thread's CPU set, so that the
// threads it creates later (a GUI's) leave that CPU to the firmware. Call it
// before creating them; no effect when the firmware is not pinned.
void port_keep_off_firmware_cpu();

// ---- host calls from firmware code
// File I/O, the clock, formatted printing and host locks run inside this guard:
// a tick that arrives meanwhile is deferred to the end of the guard, so a task
// is never frozen while it holds a host lock another task may need.
void port_host_call_begin();
void port_host_call_end();
class PortHostCall {
 public:
  PortHostCall() { port_host_call_begin(); }
  ~PortHostCall() { port_host_call_end(); }
  PortHostCall(const PortHostCall&) = delete;
  PortHostCall& operator=(const PortHostCall&) = delete;
};
// True on a firmware task thread that is outside a host-call guard (a heap
// allocation there is a fault the debug check reports).
bool port_in_firmware_code();

// The host's own context of the current task (for diagnostics and tests).
bool port_is_owner_thread();
