// The firmware on the real 4 ms tick: the output task keeps pace with the
// tick, and fw_stop ends it. Bounds are counted in the ticks the host
// delivered, never in wall time, so that load slows the test but never fails it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "controller/firmware/fw.h"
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

// Waits until pred() holds, or until `ticks` more ticks were delivered (the
// start-up before the root task starts the tick is left to the test's time
// limit); returns pred().
template <class Pred>
bool wait_for(Pred pred, u64 ticks) {
  u64 end = ~u64{0};
  while (!pred()) {
    const u64 delivered = port_ticks_delivered();
    if (end == ~u64{0} && delivered > 0) end = delivered + ticks;
    if (delivered >= end) return pred();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(FwRealtime, OutputTaskRunsEveryTickAndStopEndsTheFirmware) {
  TempDir base;
  fs_set_base_folder(base.path().c_str());
  port_set_mode(PORT_MODE_REALTIME);
  port_set_watchdog_ms(3000);
  fw_set_stop_hook(stop_hook);
  fw_start();
  // The output task exists 345 ticks after the tick starts.
  ASSERT_TRUE(wait_for([] { return g_fw_output_loops.load() > 0; }, 2000)) << "the output task never ran";

  const u32 loops0 = g_fw_output_loops.load();
  const u32 t0 = port_ticks_counted();
  ASSERT_TRUE(wait_for([&] { return port_ticks_counted() - t0 >= 500; }, 2100));
  const u32 loops = g_fw_output_loops.load() - loops0;
  const u32 ticks = port_ticks_counted() - t0;
  // Once per counted tick: a tick it misses is one that came while it ran
  // (the host held the thread up), and it never runs twice in one tick.
  EXPECT_GE(loops, ticks / 2);
  EXPECT_LE(loops, ticks + 1);

  fw_stop();
  EXPECT_EQ(fw_is_running(), 0u);
  EXPECT_EQ(stop_hook_calls, 1u);
  EXPECT_EQ(stop_hook_prio, OS_LOWEST_PRIO);
  const u32 stopped_at = port_ticks_counted();
  const u32 after = g_fw_output_loops.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(port_ticks_counted(), stopped_at);
  EXPECT_EQ(g_fw_output_loops.load(), after);
}

}  // namespace
