// How the steps advance the firmware: manual ticks with the machine's
// consumers served after each one, or the real tick watched from outside.
#include "tools/headless/runner.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "machine/machine_io.h"
#include "controller/runtime/port.h"
#include "tools/headless/machine_consumer.h"
#include "tools/headless/probe.h"
#include "tools/headless/trace.h"

namespace {
struct RunnerCall {
  const std::function<void()>* fn;
};
void run_call(void* p) { (*static_cast<RunnerCall*>(p)->fn)(); }
void after_tick(void*) {
  consumer_after_tick();
  probe_after_tick();
}
void after_tick_until(void* p) {
  after_tick(nullptr);
  if ((*static_cast<const std::function<bool()>*>(p))()) port_manual_tick_stop();
}

// Real tick: advance_until's question, asked on the firmware's side.
std::mutex s_watch_lock;
const std::function<bool()>* s_watch = nullptr;
bool s_watch_said_yes = false;

// Real tick: the firmware's side of the runner's work after the ticks (the
// idle task, inside a host-call guard), where the firmware's words belong to
// one tick.
void realtime_after_ticks(void*) {
  probe_after_tick();
  trace_take_rows();
  std::lock_guard<std::mutex> lk(s_watch_lock);
  if (s_watch != nullptr && !s_watch_said_yes && (*s_watch)()) s_watch_said_yes = true;
}
}  // namespace

void Runner::start() {
  if (realtime) port_set_realtime_after_ticks(realtime_after_ticks, nullptr);
}

bool Runner::at_task_level(const std::function<void()>& fn, std::string& error) {
  RunnerCall call{&fn};
  if ((realtime ? port_realtime_call(run_call, &call) : port_manual_call(run_call, &call)) != 0) {
    stuck = true;
    error = port_watchdog_message();
    return false;
  }
  return true;
}

bool Runner::advance(u32 n, std::string& error) {
  if (!realtime) {
    // The consumers run between the ticks on the firmware's side, as the
    // view's thread would while the firmware waits.
    if (port_manual_tick(n, after_tick, nullptr) != 0) {
      stuck = true;
      error = port_watchdog_message();
      return false;
    }
    return true;
  }
  // Like the view's frame timer, the consumers catch up every few ticks
  // rather than waking with each one. While the machine gives them nothing
  // (an empty ring, no turret step asked for) the runner sleeps longer, and
  // a segment pushed onto the ring wakes it at once; a turret step is seen
  // within kIdleBatch ticks, sooner than the view's turret timer sees one.
  constexpr u32 kBatch = 8;
  constexpr u32 kIdleBatch = 25;
  static const std::atomic<bool> never_stop{false};
  u32 start = port_ticks_counted();
  u32 seen = start;
  bool busy = true;
  while (seen - start < n) {
    const u32 left = n - (seen - start);
    u32 now;
    if (busy) {
      now = port_wait_ticks(seen + (left < kBatch ? left : kBatch), 1000);
    } else {
      const u32 ticks = left < kIdleBatch ? left : kIdleBatch;
      g_machine_io.WaitForSegmentUntil(never_stop,
                                       std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * ticks));
      now = port_ticks_counted();
    }
    const u64 drained = consumer_segments_drained();
    for (; seen != now && seen - start < n; ++seen) {
      trace_serve_tick(seen + 1);
      consumer_after_tick();
    }
    busy = consumer_segments_drained() != drained || g_machine_io.GetRingCount() != 0 ||
           g_machine_io.turret.IsRotateRequested() != 0;
  }
  return true;
}

bool Runner::advance_until(u32 n, const std::function<bool()>& done, std::string& error) {
  if (!realtime) {
    if (port_manual_tick(n, after_tick_until, const_cast<std::function<bool()>*>(&done)) != 0) {
      stuck = true;
      error = port_watchdog_message();
      return false;
    }
    return true;
  }
  {
    std::lock_guard<std::mutex> lk(s_watch_lock);
    s_watch = &done;
    s_watch_said_yes = false;
  }
  bool ok = true;
  for (u32 i = 0; i < n && ok; ++i) {
    ok = advance(1, error);
    std::lock_guard<std::mutex> lk(s_watch_lock);
    if (s_watch_said_yes) break;
  }
  std::lock_guard<std::mutex> lk(s_watch_lock);
  s_watch = nullptr;
  return ok;
}
