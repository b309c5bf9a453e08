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

  // Runs fn at task level on the idle task between ticks (manual mode), or
  // at once on this thread (real time, as the shell's panels write).
  bool at_task_level(const std::function<void()>& fn, std::string& error);
  // Advances n ticks and serves the machine's consumers after each one; in
  // real time waits until n more ticks were counted.
  bool advance(u32 n, std::string& error);
  // Advances at most n ticks, serving the consumers after each one and then
  // asking done(); stops after the tick for which it answers true. In manual
  // mode the question is asked on the firmware's side between its ticks, so
  // the whole run is one hand-off between the threads.
  bool advance_until(u32 n, const std::function<bool()>& done, std::string& error);
};
