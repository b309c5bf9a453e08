// Drives the kernel in manual-tick mode from a test: the test creates tasks,
// starts the kernel on its firmware thread and advances ticks itself. Each
// tick returns once every ready task has run and the idle task is reached.
#pragma once

#include <functional>

#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"

class KernelHarness {
 public:
  // Manual mode and os_kernel_init. Tasks may be created before start().
  KernelHarness();
  // Shuts the kernel down and joins its threads.
  ~KernelHarness();

  // Starts the tick source (when asked) and the kernel; returns at the first
  // arrival of the idle task.
  void start(bool tick_timer = true);
  // Takes n ticks; a task that never yields fails the test with its name.
  void tick(u32 n = 1);
  // Runs fn at task level on the idle task's thread (fn must not wait).
  void call(const std::function<void()>& fn);

  // The top of a private static stack for test task i (0..31).
  static u32* stack(int i);

  KernelHarness(const KernelHarness&) = delete;
  KernelHarness& operator=(const KernelHarness&) = delete;
};
