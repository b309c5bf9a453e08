/*
 * Forwards a test's calls to the port layer and turns a non-zero result into a test failure with
 * the watchdog's message.
 */
#include "tests/support/firmware_harness.h"

#include <gtest/gtest.h>

#include "controller/firmware/fw.h"
#include "controller/runtime/port.h"
#include "controller/runtime/fs.h"
#include "tests/support/stage.h"

namespace {
void run_function(void* p) { (*static_cast<const std::function<void()>*>(p))(); }
}  // namespace

FirmwareHarness::FirmwareHarness() {
  port_set_mode(PORT_MODE_MANUAL);
  port_set_watchdog_ms(10000);
  fs_set_base_folder(base_.path().c_str());
  stage_system_files(base_.path());
}

FirmwareHarness::~FirmwareHarness() { stop(); }

void FirmwareHarness::start() {
  fw_start();
  running_ = true;
}

void FirmwareHarness::stop() {
  if (!running_) return;
  // Cleared before fw_stop, so a second stop(), such as the destructor's, returns early.
  running_ = false;
  fw_stop();
}

void FirmwareHarness::tick(u32 n) {
  int stuck = port_manual_tick(n);
  if (stuck != 0) FAIL() << port_watchdog_message();
}

void FirmwareHarness::call(const std::function<void()>& fn) {
  // fn travels by address through the void pointer; run_function restores its const.
  int stuck = port_manual_call(run_function, const_cast<std::function<void()>*>(&fn));
  if (stuck != 0) FAIL() << port_watchdog_message();
}
