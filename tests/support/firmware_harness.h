// Starts the whole firmware headless in manual-tick mode, with a fresh base
// folder standing for the executable's folder (its system files staged as an
// installation has them), and drives it from a test.
// The firmware runs once per process, so one harness per test.
#pragma once

#include <functional>

#include "controller/runtime/fw_types.h"
#include "tests/support/temp_dir.h"

class FirmwareHarness {
 public:
  // Manual mode and the base folder; start() launches the firmware.
  FirmwareHarness();
  // Stops the firmware (fw_stop) when it was started.
  ~FirmwareHarness();

  // fw_start; returns once the idle task is first reached (before any tick).
  void start();
  // Takes n ticks; a task that never yields fails the test with its name.
  void tick(u32 n = 1);
  // Runs fn at task level on the idle task between ticks (fn must not wait).
  void call(const std::function<void()>& fn);
  // fw_stop now (the destructor then does nothing).
  void stop();

  const TempDir& base() const { return base_; }

  FirmwareHarness(const FirmwareHarness&) = delete;
  FirmwareHarness& operator=(const FirmwareHarness&) = delete;

 private:
  TempDir base_;
  bool running_ = false;
};
