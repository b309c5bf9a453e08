// What the steps of a script act on: the running firmware, in manual-tick
// mode (the default) or on the real 4 ms tick (--realtime).
#pragma once

#include <functional>
#include <string>

#include "controller/runtime/fw_types.h"

struct Runner {
  bool realtime = false;
  // Set when a task never yielded: the firmware cannot be stopped cleanly.
  bool stuck = false;

  // After fw_start: on the real tick, the runner's work on the firmware's
  // side after the ticks (probe inputs, trace rows, advance_until's
  // question) starts.
  void start();
  // Runs fn on the idle task at task level between ticks (manual mode), or
  // on the idle task after a tick's tasks with no tick taken meanwhile (real
  // time), so that what fn reads belongs to one tick.
  bool at_task_level(const std::function<void()>& fn, std::string& error);
  // Advances n ticks and serves the machine's consumers after each one; in
  // real time waits until n more ticks were counted.
  bool advance(u32 n, std::string& error);
  // Advances at most n ticks, serving the consumers after each one and then
  // asking done(); stops after the tick for which it answers true. The
  // question is asked on the firmware's side: between its manual ticks, so
  // that the whole run is one hand-off between the threads, or on the real
  // tick after the ticks (then the runner stops at the next tick it serves).
  bool advance_until(u32 n, const std::function<bool()>& done, std::string& error);
};
