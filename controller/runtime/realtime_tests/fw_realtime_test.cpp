// The firmware on the real 4 ms tick: the output task keeps pace with the
// tick, and fw_stop ends it. Wall-clock figures carry tolerances meant for a
// loaded two-core machine.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "controller/runtime/fw.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"
#include "controller/runtime/fs.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

u32 stop_hook_calls;
int stop_hook_prio = -1;
void stop_hook() {
  ++stop_hook_calls;
  stop_hook_prio = g_os_cur_prio;
}

// The output task exists about 345 ticks (1.4 s) after the tick starts.
bool wait_for_output_task() {
  for (int i = 0; i < 500; ++i) {
    if (g_fw_output_loops.load() > 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(FwRealtime, OutputTaskRunsEveryTickAndStopEndsTheFirmware) {
  TempDir base;
  fs_set_base_folder(base.path().c_str());
  port_set_mode(PORT_MODE_REALTIME);
  port_set_watchdog_ms(3000);
  fw_set_stop_hook(stop_hook);
  fw_start();
  ASSERT_TRUE(wait_for_output_task()) << "the output task never ran";

  u32 loops0 = g_fw_output_loops.load();
  std::this_thread::sleep_for(2000ms);
  u32 loops = g_fw_output_loops.load() - loops0;
  EXPECT_GE(loops, 450u);

  fw_stop();
  EXPECT_EQ(fw_is_running(), 0u);
  EXPECT_EQ(stop_hook_calls, 1u);
  EXPECT_EQ(stop_hook_prio, OS_LOWEST_PRIO);
  u32 ticks = port_ticks_counted();
  u32 after = g_fw_output_loops.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(port_ticks_counted(), ticks);
  EXPECT_EQ(g_fw_output_loops.load(), after);
}

}  // namespace
