// The widget pools and root objects as the whole firmware's start-up leaves
// them, and the keyboard task it creates, with the ladder running.
#include <gtest/gtest.h>

#include "controller/display/keyboard.h"
#include "controller/display/ui.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/firmware_harness.h"
#include "tests/support/test_ladder.h"

namespace {

TEST(UiStartUp, AfterStartEveryPoolHandsOutABlock) {
  FirmwareHarness h;
  h.start();
  h.tick(5);
  h.call([] {
    for (BlockPool* pool : {g_ui_widget_pool, g_ui_gc_pool, g_ui_node_pool, g_ui_notice_pool}) {
      ASSERT_NE(pool, nullptr);
      u8 err = 99;
      void* block = os_pool_get(pool, &err);
      EXPECT_NE(block, nullptr);
      EXPECT_EQ(err, OS_NO_ERR);
      os_pool_put(pool, block);
    }
    EXPECT_NE(g_ui_root_gc, nullptr);
    EXPECT_NE(g_ui_root_sem, nullptr);
    EXPECT_NE(g_ui_notice_queue, nullptr);
  });
}

TEST(UiStartUp, TheLadderSeesAMachineKeyWhileItIsHeld) {
  FirmwareHarness h;
  write_test_ladder(h.base().path());
  h.start();
  h.tick(460);   // the root task, the supervisor's PLC task, the keyboard's start
  g_key_matrix[12].store(0x02);   // machine key 0 at (12, 1)
  h.tick(1);
  EXPECT_EQ(g_plc_x_in[20].load(), 0x01);
  h.tick(2);   // one PLC cycle
  EXPECT_EQ(g_plc_x[20], 0x01);
  g_key_matrix[12].store(0);
  h.tick(3);
  EXPECT_EQ(g_plc_x[20], 0x00);
  g_key_matrix[15].store(0x01);   // "X"
  h.tick(1);
  EXPECT_EQ(g_plc_x_in[20].load(), 0x00);
  EXPECT_EQ(g_key_held, 88u);
  g_key_matrix[15].store(0);
}

}  // namespace
