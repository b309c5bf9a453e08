// Firmware start-up, the task set, the status words and stopping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "controller/firmware/fw.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"
#include "tests/support/firmware_harness.h"

namespace {

// A slot can hold the kernel's reserved marker instead of a task block, so a non-null pointer
// alone does not prove that a task exists.
bool task_exists(u8 prio) {
  TaskBlock* t = g_os_task_by_prio[prio];
  return t != nullptr && t != OS_TCB_RESERVED;
}

// The start returns with the tick count at 0. The level semaphore is already there, but the
// keyboard task has to wait for the root task's delays.
TEST(FwStart, BeforeTheFirstTickOnlyTheRootAndKernelTasksExist) {
  FirmwareHarness h;
  h.start();
  EXPECT_EQ(fw_is_running(), 1u);
  EXPECT_TRUE(task_exists(FW_PRIO_ROOT));
  EXPECT_TRUE(task_exists(OS_STAT_PRIO));
  EXPECT_TRUE(task_exists(OS_LOWEST_PRIO));
  EXPECT_FALSE(task_exists(FW_PRIO_KEYBOARD));
  EXPECT_NE(g_level_sem, nullptr);
  EXPECT_EQ(g_os_ticks, 0u);
}

// The root task calibrates for 2 + 250 ticks, then creates each task after
// the delays between creations.
TEST(FwStart, RootTaskCreatesTheTasksOnTheTicksItsDelaysImply) {
  FirmwareHarness h;
  h.start();
  const u8 prios[] = {FW_PRIO_KEYBOARD, FW_PRIO_SUPERVISOR, FW_PRIO_DISPLAY, FW_PRIO_OUTPUT};
  std::map<u8, u32> created;
  for (u32 t = 1; t <= 400; ++t) {
    h.tick();
    for (u8 p : prios) {
      // Only the first sighting is stored; without the count check each later tick would overwrite
      // the creation tick.
      if (task_exists(p) && created.count(p) == 0) created[p] = g_os_ticks;
    }
  }
  ASSERT_EQ(created.size(), 4u);
  // Calibration ends at 252, and the keyboard task follows 10 ticks later. The next gaps are 10,
  // 13 and 60 ticks, which gives 272, 285 and 345. One tick of tolerance is allowed on each.
  EXPECT_NEAR(created[FW_PRIO_KEYBOARD], 262, 1);
  EXPECT_NEAR(created[FW_PRIO_SUPERVISOR], 272, 1);
  EXPECT_NEAR(created[FW_PRIO_DISPLAY], 285, 1);
  EXPECT_NEAR(created[FW_PRIO_OUTPUT], 345, 1);
  EXPECT_NE(g_fw_msg_queue, nullptr);

  // The four, the seven the supervisor creates (PLC, run, executor, four
  // manual modes), root, statistics and idle.
  int count = 0;
  for (int p = 0; p <= OS_LOWEST_PRIO; ++p) count += task_exists(static_cast<u8>(p)) ? 1 : 0;
  // Four created by the root task, seven by the supervisor and three others: 4 + 7 + 3 = 14. A
  // task added to the set changes this number.
  EXPECT_EQ(count, 14);
}

TEST(FwStart, RootTaskSetsTheNotEmergencyStopInputBeforeTheKeyboardTask) {
  FirmwareHarness h;
  h.start();
  // One tick short of the keyboard task's creation: the input bit must still be clear here, and
  // both must be present after the next tick.
  h.tick(261);
  EXPECT_EQ(g_raw_inputs[8].load() & 0x10, 0);
  EXPECT_FALSE(task_exists(FW_PRIO_KEYBOARD));
  h.tick();
  EXPECT_EQ(g_raw_inputs[8].load() & 0x10, 0x10);
  EXPECT_TRUE(task_exists(FW_PRIO_KEYBOARD));
}

TEST(FwStatus, MirrorsTheOperatingModeAndRunFlagsAfterOneOutputLoop) {
  FirmwareHarness h;
  h.start();
  h.tick(345);
  ASSERT_TRUE(task_exists(FW_PRIO_OUTPUT));
  h.call([] {
    g_op_mode = MODE_JOG;
    g_mdi_running = 1;
  });
  // The modes have changed but no output loop has run since, so the status words still hold their
  // old values. They are copies refreshed by the output task, not live views.
  EXPECT_EQ(fw_status_words()[0].load(), 0u);
  u32 loops = g_fw_output_loops.load();
  h.tick();
  EXPECT_EQ(g_fw_output_loops.load(), loops + 1);
  EXPECT_EQ(fw_status_words()[0].load(), u32{MODE_JOG});
  EXPECT_NE(fw_status_words()[1].load(), 0u);

  h.call([] {
    g_op_mode = MODE_EDIT;
    g_mdi_running = 0;
  });
  h.tick();
  EXPECT_EQ(fw_status_words()[0].load(), u32{MODE_EDIT});
  EXPECT_EQ(fw_status_words()[1].load(), 0u);
}

TEST(FwStatus, OutputTaskRunsOncePerTick) {
  FirmwareHarness h;
  h.start();
  h.tick(345);
  // The task may already have looped on the tick that created it, so the count is taken as a
  // baseline and only the difference is checked.
  u32 loops = g_fw_output_loops.load();
  h.tick(100);
  EXPECT_EQ(g_fw_output_loops.load(), loops + 100);
}

u32 stop_hook_calls;
// No task has priority -1, so a hook that never ran cannot look like one that ran on the idle
// task.
int stop_hook_prio = -1;
void stop_hook() {
  ++stop_hook_calls;
  stop_hook_prio = g_os_cur_prio;
}

// The hook must run once, at the lowest priority, and the stop must not advance the tick count.
TEST(FwStop, SavesOnceOnTheIdleTaskAndEndsTheFirmware) {
  FirmwareHarness h;
  fw_set_stop_hook(stop_hook);
  h.start();
  h.tick(400);
  u32 ticks = port_ticks_counted();
  h.stop();
  EXPECT_EQ(fw_is_running(), 0u);
  EXPECT_EQ(stop_hook_calls, 1u);
  EXPECT_EQ(stop_hook_prio, OS_LOWEST_PRIO);
  EXPECT_EQ(port_ticks_counted(), ticks);
  EXPECT_EQ(g_os_running, 0);
}

// At this point the root task has not created the output task, so the save cannot depend on it.
TEST(FwStop, StopBeforeAnyTickStillSaves) {
  FirmwareHarness h;
  fw_set_stop_hook(stop_hook);
  h.start();
  h.stop();
  EXPECT_EQ(stop_hook_calls, 1u);
  EXPECT_EQ(stop_hook_prio, OS_LOWEST_PRIO);
}

TEST(FwStartDeathTest, SecondStartInOneProcessIsAFault) {
  // The firmware runs threads, and this style re-executes the test binary for the child instead of
  // only forking. Both starts happen in that child, so this process stays unstarted.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        FirmwareHarness h;
        h.start();
        fw_start();
      },
      "runs once per process");
}

struct FolderCase {
  const char* path;
  const char* folder;
};

// Whichever separator comes last decides, even in a mixed path. A separator at the front leaves an
// empty folder, and a name without one comes back whole.
TEST(FwExeFolder, CutsAtTheLastSeparatorOfEitherKind) {
  const FolderCase cases[] = {
      {"/a/b/c", "/a/b"},
      {"C:\\sim\\bin\\turnvex.exe", "C:\\sim\\bin"},
      {"/a\\b/c", "/a\\b"},
      {"/a/b\\c", "/a/b"},
      {"/turnvex", ""},
      {"turnvex", "turnvex"},
      {"", ""},
  };
  for (const FolderCase& c : cases) {
    char buf[FW_PATH_MAX];
    ASSERT_TRUE(fw_folder_of(c.path, buf)) << c.path;
    EXPECT_STREQ(buf, c.folder) << c.path;
  }
}

TEST(FwExeFolder, AFolderThatDoesNotFitIsRefused) {
  // The folder is the slash plus FW_PATH_MAX letters, too long for the buffer. Below, the slash
  // plus FW_PATH_MAX - 2 letters makes FW_PATH_MAX - 1 characters, which with the terminator fills
  // it exactly.
  std::string path = "/" + std::string(FW_PATH_MAX, 'a') + "/x";
  char buf[FW_PATH_MAX];
  EXPECT_FALSE(fw_folder_of(path.c_str(), buf));
  EXPECT_STREQ(buf, "");
  std::string fits = "/" + std::string(FW_PATH_MAX - 2, 'a') + "/x";
  EXPECT_TRUE(fw_folder_of(fits.c_str(), buf));
  EXPECT_EQ(std::strlen(buf), size_t(FW_PATH_MAX - 1));
}

TEST(FwExeFolder, IsTheFolderOfTheRunningExecutableWithoutABaseFolder) {
  fs_set_base_folder(nullptr);
  char buf[FW_PATH_MAX];
  ASSERT_TRUE(fw_exe_folder(buf));
  EXPECT_EQ(std::string(buf), std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

TEST(FwExeFolder, IsTheBaseFolderWithoutTrailingSeparatorsWhenOneIsSet) {
  fs_set_base_folder("/tmp/base//");
  char buf[FW_PATH_MAX];
  ASSERT_TRUE(fw_exe_folder(buf));
  EXPECT_STREQ(buf, "/tmp/base");
  // The base folder is shared by the whole process, so it is cleared again for whatever test runs
  // next.
  fs_set_base_folder(nullptr);
}

TEST(FwTaskNames, NameEveryTaskOfTheSet) {
  EXPECT_STREQ(fw_task_name(5), "fw_interp_output_task");
  EXPECT_STREQ(fw_task_name(36), "fw_root_task");
  EXPECT_STREQ(fw_task_name(63), "os_idle_task");
  // A priority without a task in the set gives null, so callers must check before printing the
  // name.
  EXPECT_EQ(fw_task_name(40), nullptr);
}

}  // namespace
