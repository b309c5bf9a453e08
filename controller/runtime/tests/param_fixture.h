// A parameter store over a fresh flash root, with the memory-protect key open.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/temp_dir.h"

// Gives each test a parameter store on a flash root in its own temporary folder. The base folder
// and root name must be set before the mount, and the alarms are initialised before any write can
// raise one. Tests close the key with set_key(false).
class ParamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_set_base_folder(dir_.path().c_str());
    fs_set_root_name("rl270e");
    fs_mount();
    alm_init();
    set_key(true);
  }
  static void set_key(bool open) { plc_set_bit(g_plc_g, 46, 3, open); }
  std::string flash(const std::string& part, const std::string& name) const {
    return dir_.path() + "/nflash/rl270e/" + part + "/" + name;
  }

  KernelHarness harness_;
  TempDir dir_;
};
