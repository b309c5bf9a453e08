// Closing the simulator while a slide moves, as the window's close button
// does: the controller runs on its real 4 ms tick, as in the program, and
// keeps counting until it is stopped. The NVRAM image (the controller's
// machine position and its record of the slides) and "data.bin" (the 3D
// view's slides) must hold the slides at one moment, or the next start
// raises alarm 306 after a plain close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "controller/firmware/nvram_blocks.h"
#include "controller/firmware/slide_record.h"
#include "controller/motion/motion.h"
#include "controller/nc/supervisor.h"
#include "controller/plc/plc.h"
#include "controller/runtime/nvram.h"
#include "controller/runtime/port.h"
#include "controller/runtime/os_kernel.h"
#include "machine/machine_io.h"
#include "scene/model_mac.h"
#include "scene/model_workbench.h"
#include "scene/tool_catalogue.h"
#include "scene/view/child_view.h"
#include "shell/main_frame.h"
#include "shell/tests/panel_test_util.h"
#include "tests/support/firmware_harness.h"
#include "tests/support/stage.h"

namespace {

namespace fs = std::filesystem;

// Machine keys of the shipped panel.
constexpr int kJogKey = 5;
constexpr int kZPlusKey = 23;

class CloseWhileMoving : public ::testing::Test {
 protected:
  CloseWhileMoving() {
    BuildToolCatalogue();
    // The harness stages the base folder; the controller then runs on the
    // real tick, as in the program.
    port_set_mode(PORT_MODE_REALTIME);
    const std::string base = h_.base().path();
    stage_shipped_ladder(base);
    stage_first_start_image(base);
    fs::create_directory_symlink(fs::path(TVX_BIN_DIR) / "pic", fs::path(base) / "pic");
    if (fs::exists(fs::path(TVX_BIN_DIR) / "model"))
      fs::create_directory_symlink(fs::path(TVX_BIN_DIR) / "model", fs::path(base) / "model");
    EXPECT_EQ(chdir(base.c_str()), 0);
    clear_matrix();
  }
  ~CloseWhileMoving() override {
    clear_matrix();
    (void)chdir(TVX_BIN_DIR);
  }

  void Press(CMainFrame& frame, int key, bool down) {
    CMachineKeyDlg& keys = frame.MachineKeys();
    const QPoint at = centre_of(keys.KeyRects()[key]);
    if (down)
      mouse_press(keys, Qt::LeftButton, at);
    else
      mouse_release(keys, Qt::LeftButton, at);
  }

  FirmwareHarness h_;  // the base folder; the main window starts the controller
};

}  // namespace

TEST_F(CloseWhileMoving, TheImageAndTheMachineStateHoldTheSlidesOfOneMoment) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs X";
  i32 z_at_close = 0;
  {
    CMainFrame frame;
    frame.StartUp();
    frame.ShowStart();
    ASSERT_TRUE(WaitFor([&] { return frame.LastLayout() != -1; }));
    ASSERT_TRUE(WaitFor([] { return g_nc_ready != 0 && g_op_mode == MODE_MDI; }));
    Press(frame, kJogKey, true);
    ASSERT_TRUE(WaitFor([] { return g_op_mode == MODE_JOG; }));
    Press(frame, kJogKey, false);
    // A direction key held when JOG is entered counts only after a new
    // press: the jog task enters its mode within a few ticks.
    const u32 entered = g_os_ticks;
    ASSERT_TRUE(WaitFor([entered] { return g_os_ticks - entered > 50; }));
    // +Z held: the slide runs, and the window closes while it does.
    const i32 z0 = g_pos_machine[1];
    Press(frame, kZPlusKey, true);
    ASSERT_TRUE(WaitFor([z0] { return g_pos_machine[1] - z0 > 20000; })) << "the jog never ran";
    ASSERT_EQ(g_mot_mode, MOT_MODE_JOG);
    z_at_close = g_pos_machine[1];
  }
  EXPECT_GT(z_at_close, 0);

  // What the next start compares: the image's record of the slides and the
  // slides of "data.bin", to the micrometre.
  ASSERT_EQ(nv_load((h_.base() / NV_FOLDER).c_str()), 0);
  ASSERT_EQ(g_slide_record.mark, FW_SLIDE_RECORD_MARK);
  CModelMac saved;
  ASSERT_EQ(saved.LoadFromFile(CChildView::DATA_FILE), 1);
  const double x = saved.GetWorkBench()->GetSlideX();
  const double z = saved.GetWorkBench()->GetSlideZ();
  EXPECT_GT(z, 452.0) << "the slide moved before the close";
  EXPECT_NEAR(g_slide_record.x, std::lround(x * 1000.0), 1.0) << "X in micrometres";
  EXPECT_NEAR(g_slide_record.z, std::lround(z * 1000.0), 1.0) << "Z in micrometres";
}
