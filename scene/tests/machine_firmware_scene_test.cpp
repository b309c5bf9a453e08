// The firmware's pushes into the machine ring applied to the machine model as
// the lathe view's motion thread applies them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "controller/firmware/fw.h"
#include "controller/motion/motion.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/front_panel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "machine/machine_io.h"
#include "scene/model_mac.h"
#include "scene/model_workbench.h"
#include "scene/tool_catalogue.h"
#include "tests/support/firmware_harness.h"

namespace {

constexpr u32 kOutputRunning = 350;

std::vector<std::string> g_seen;
void Record(const char* text, const char*) { g_seen.emplace_back(text); }

// Gear 1.0 on X and Z, no soft limits, +Z pulses counting up.
void unit_output() {
  g_word_params[0] = g_word_params[1] = 10;
  g_word_params[2] = g_word_params[3] = 1;
  par_put_bit(16, 4, 1);
  par_put_bit(7, 0, 1);
  par_put_bit(7, 1, 1);
  sup_derive_axis_constants();
}

i64 g_z_sum = 0;  // Z of the applied segments, 0.001 mm

// Applies every popped segment; the number refused.
int Apply(CModelMac& mac) {
  int refused = 0;
  MotionSegment s{};
  while (g_machine_io.PopSegment(s) != 0) {
    if (mac.ApplyMove(s.dx * 0.001, s.dz * 0.001, static_cast<int>(s.kind)) == 0) {
      ++refused;
    } else {
      g_z_sum += s.dz;
    }
  }
  return refused;
}

}  // namespace

TEST(MachineFirmware, RingSegmentsMoveTheSceneAndACollisionStopsIt) {
  BuildToolCatalogue();
  SetSceneReportHook(&Record);
  FirmwareHarness h;
  h.start();
  h.tick(kOutputRunning);
  h.call([] {
    unit_output();
    // A mode past the generators' table: the hand-written pulses stay alone.
    g_mot_mode = MOT_MODE_COUNT + 1;
  });
  CModelMac mac;
  Apply(mac);
  const double z0 = mac.GetWorkBench()->GetSlideZ();
  g_z_sum = 0;
  for (int i = 0; i < 100; ++i) {
    h.call([] { g_mot_axis_step[1].pulses = 10; });
    h.tick();
    EXPECT_EQ(Apply(mac), 0);
  }
  h.call([] { g_mot_axis_step[1].pulses = 0; });
  h.tick(5);
  Apply(mac);
  EXPECT_EQ(std::llabs(g_z_sum), 1000);  // 100 ticks of 10 pulses
  EXPECT_NEAR(mac.GetWorkBench()->GetSlideZ() - z0, g_z_sum * 0.001, 1e-9);

  // A tool at station 1, the spindle stopped: run it into the blank.
  CCutTool tools[5];
  tools[0].SetInsert(0, 0);
  tools[0].SetHolder(0, 0);
  tools[0].SetToolLength(100);
  tools[0].SetNoseRadius(0.8);
  g_machine_io.turret.LoadPosition(1);
  mac.GetWorkBench()->GetTurret().ReplaceTools(tools);
  mac.GetWorkBench()->SetSlide(-110, 290);  // tip 2 mm above the blank
  EXPECT_EQ(g_nc_reset, 0u);
  int refused = 0;
  for (int i = 0; i < 30 && refused == 0; ++i) {
    h.call([] { g_mot_axis_step[0].pulses = 100; });
    h.tick();
    refused += Apply(mac);
  }
  EXPECT_GT(refused, 0);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen.back(), "刀撞击工件!\n安全考虑,急停按钮已经自动按下!");
  EXPECT_EQ(g_estop_state.load(), 1u);
  h.call([] { g_mot_axis_step[0].pulses = 0; });
  // The machine reads the button at its next update, the supervisor's next
  // pass (every 8 ms) resets the NC.
  h.tick(4);
  EXPECT_EQ(g_nc_reset, 1u);
  EXPECT_TRUE(plc_bit(g_plc_f, 1, 1)) << "F1.1";
  h.stop();
  SetSceneReportHook(nullptr);
}
