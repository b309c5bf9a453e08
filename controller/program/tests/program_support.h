// Shared by the program store and editor tests: the kernel on manual ticks
// with one task that runs a test's steps (they wait, as the display task's
// calls do), a mounted flash in a temporary base folder, and program files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "controller/display/mmi_input.h"
#include "controller/pages/switch_page.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_kernel.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/temp_dir.h"

namespace program_test {

inline const std::function<void()>* g_job;
inline bool g_job_done;

inline void job_task(void*) {
  for (;;) {
    if (g_job != nullptr && !g_job_done) {
      (*g_job)();
      g_job_done = true;
    }
    os_delay(1);
  }
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_set_base_folder(base_.path().c_str());
    fs_set_root_name("rl270e");
    fs_mount();
    g_op_level = 3;
    g_op_level_switch = 127;
    g_prog_write_switch = 1;
    g_input_error = 0;
    ASSERT_EQ(os_task_create(job_task, nullptr, KernelHarness::stack(0), 20), OS_NO_ERR);
    kernel_.start();
    run([] { alm_init(); });
  }
  void TearDown() override { g_fs_test_fail = 0; }

  // Runs fn on the test task (it may wait) and ticks until it is done.
  void run(const std::function<void()>& fn) {
    g_job_done = false;
    g_job = &fn;
    for (int i = 0; i < 100000 && !g_job_done; ++i) kernel_.tick(1);
    g_job = nullptr;
    ASSERT_TRUE(g_job_done);
  }

  std::string user(const std::string& name) const { return base_.path() + "/nflash/rl270e/user/" + name; }
  void put(const std::string& name, const std::string& bytes) const { write_file(user(name), bytes); }
  std::string get(const std::string& name) const { return read_file(user(name)); }
  // Files in the user folder, hidden ones (a replacing write's temporaries) included.
  int files_in_user() const;

  // Opens g_cur_prog_name := name into the buffer.
  void open(const char* name) {
    std::strcpy(g_cur_prog_name, name);
    run([] { edt_open_current(); });
  }

  KernelHarness kernel_;
  TempDir base_;
};

inline int ProgramTest::files_in_user() const {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(base_.path() + "/nflash/rl270e/user")) {
    (void)e;
    ++n;
  }
  return n;
}

// The text of buffer line l up to its terminator.
inline std::string line_text(i32 l) { return std::string(g_edt_buf[l], strnlen(g_edt_buf[l], EDT_LINE_BYTES)); }

// Number of history records of an alarm.
inline int history_count(u32 alarm) {
  int n = 0;
  u32 number, info, level, held, stamp, mode;
  char text[ALM_TEXT_LEN];
  for (u32 i = 0; alm_history_get(&number, &info, &level, &held, &stamp, &mode, text, i); ++i) n += number == alarm;
  return n;
}

}  // namespace program_test
