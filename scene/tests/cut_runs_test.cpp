// Whole programs through the real tasks, the shipped ladder and the machine
// ring, applied to two machine models in step: one as the view and the
// runner use it, which queues its cuts and makes straight runs and frames
// at once, and one cut move by move (its queue cut after every move). The
// parts must be the same, and so must every refusal and report, at the
// same segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "controller/display/key_codes.h"
#include "controller/motion/motion.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/front_panel.h"
#include "controller/runtime/os_irq.h"
#include "machine/machine_io.h"
#include "scene/model_chuck.h"
#include "scene/model_mac.h"
#include "scene/model_workbench.h"
#include "scene/model_workpiece.h"
#include "scene/tool_catalogue.h"
#include "tests/support/firmware_harness.h"
#include "tests/support/outline_measures.h"
#include "tests/support/stage.h"

namespace {

#ifdef TVX_DEMO_STATE

struct Model {
  CModelMac mac;
  std::vector<std::pair<size_t, std::string>> reports;  // segment number, text
  std::vector<size_t> refused;
  double refused_x = 0.0;  // the program's X (diameter) of the first refused segment
};

Model* g_reporting = nullptr;
size_t g_segment = 0;

void Record(const char* text, const char*) { g_reporting->reports.emplace_back(g_segment, text); }

void SetKey(int machineKey, bool down) {
  const KeyPos p = g_machine_key_matrix_pos[machineKey];
  const u8 mask = static_cast<u8>(1u << p.col);
  if (down)
    g_key_matrix[p.row].fetch_or(mask);
  else
    g_key_matrix[p.row].fetch_and(static_cast<u8>(~mask));
}

// As the runner's run-until-idle: the run over and the axes still, or
// stopped by an alarm.
bool NcIdle() {
  if (g_cycle_started != 0 || g_mdi_running != 0 || g_block_done == 0 || g_mst_fin_wait != 0) return false;
  if (g_mot_mode != MOT_MODE_IDLE) return false;
  for (u32 i = 0; i < 3; ++i)
    if (g_mot_axis_busy[i] != 0 || g_mot_axis_stopping[i] != 0) return false;
  return true;
}
bool AlarmStopped() {
  if (g_alm_current < 0 || g_cycle_started != 0 || g_mst_fin_wait != 0) return false;
  for (u32 i = 0; i < 3; ++i)
    if (g_mot_axis_stopping[i] != 0) return false;
  return true;
}

constexpr int kAutoKey = 1;
constexpr int kCycleStartKey = 40;

// Runs program (as O0001) from the demo machine state in AUTO to its end
// and feeds both models every segment.
void RunBoth(const std::string& program, Model& queued, Model& each) {
  BuildToolCatalogue();
  FirmwareHarness h;
  const std::string base = h.base().path();
  stage_shipped_ladder(base);
  stage_first_start_image(base);
  write_file(base + "/nflash/rl270e/user/O0001.CNC", program);
  for (Model* m : {&queued, &each}) ASSERT_EQ(m->mac.LoadFromFile(TVX_DEMO_STATE), 1);
  CModelWorkBench* bench = queued.mac.GetWorkBench();
  g_machine_io.SetSlidePosition(bench->GetSlideX(), 0.0, bench->GetSlideZ());
  SetSceneReportHook(&Record);
  h.start();

  u32 ticks = 0;
  auto run = [&](u32 n) {
    for (u32 i = 0; i < n; ++i) {
      h.tick();
      MotionSegment s{};
      while (g_machine_io.PopSegment(s) != 0) {
        ++g_segment;
        const double dx = s.dx * 0.001, dz = s.dz * 0.001;
        // The emergency stop is one word for both models: each takes the
        // segment under the stop as it stood before, so that the first
        // one's collision does not press it for the second.
        const u32 estop = GetEStopState();
        g_reporting = &queued;
        if (queued.mac.ApplyMove(dx, dz, static_cast<int>(s.kind)) == 0) {
          if (queued.refused.empty()) queued.refused_x = g_pos_absolute[0] * 1e-4;
          queued.refused.push_back(g_segment);
        }
        const u32 pressed = GetEStopState();
        SetEStopState(estop);
        g_reporting = &each;
        if (each.mac.ApplyMove(dx, dz, static_cast<int>(s.kind)) == 0) each.refused.push_back(g_segment);
        EXPECT_EQ(GetEStopState(), pressed) << "segment " << g_segment;
        each.mac.FlushCuts();
      }
      // The view's animation: one turret (it answers the machine), both chucks.
      if (++ticks % 30 == 0) {
        queued.mac.GetWorkBench()->GetTurret().Animate();
        queued.mac.GetChuck()->Update();
        each.mac.GetChuck()->Update();
      }
    }
  };
  run(1000);
  SetKey(kAutoKey, true);
  run(4);
  SetKey(kAutoKey, false);
  run(56);
  h.call([] {
    g_os_irq_enabled = 0;
    std::memset(g_cur_prog_name, 0, sizeof g_cur_prog_name);
    std::memcpy(g_cur_prog_name, "O0001", 5);
    g_os_irq_enabled = 1;
    g_edt_file_loaded = 0;
    g_prg_loaded = 0;
  });
  run(30);
  SetKey(kCycleStartKey, true);
  run(10);
  SetKey(kCycleStartKey, false);
  run(16);
  i32 last[4] = {};
  int standing = 0;
  for (u32 n = 0; n < 60000 && !NcIdle() && standing < 16; ++n) {
    standing = AlarmStopped() && std::memcmp(last, g_pos_machine, sizeof last) == 0 ? standing + 1 : 0;
    std::memcpy(last, g_pos_machine, sizeof last);
    run(1);
  }
  EXPECT_TRUE(NcIdle() || standing >= 16) << "the run did not end";
  h.stop();
  SetSceneReportHook(nullptr);
}

void ExpectSameCut(Model& queued, Model& each) {
  EXPECT_EQ(queued.refused, each.refused);
  EXPECT_EQ(queued.reports, each.reports);
  CPolygon2D a, b;
  queued.mac.GetWorkPiece()->GetOutline(a);
  each.mac.GetWorkPiece()->GetOutline(b);
  ASSERT_GT(b.GetVertexCount(), 4) << "material was removed";
  EXPECT_LE(Apart(a, b), 0.001);
  EXPECT_NEAR(Area(a), Area(b), 0.001);
  EXPECT_EQ(queued.mac.IsChanged(), 1u) << "the queue's cuts set the changed flag";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Program(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* l : lines) text += std::string(l) + "\r\n";
  return text;
}

#endif

}  // namespace

#ifdef TVX_DEMO_STATE

TEST(CutRuns, TheTurningDemoCutsTheSamePart) {
  Model queued, each;
  RunBoth(Slurp(std::string(TVX_SAMPLE_PROGRAMS) + "/O0001.CNC"), queued, each);
  EXPECT_TRUE(queued.reports.empty());
  ExpectSameCut(queued, each);
}

TEST(CutRuns, AGrooveCutsTheSamePart) {
  Model queued, each;
  RunBoth(Program({"O0001", "G28 U0 W0", "G50 X200.161 Z564.035", "T0202", "G97 M03 S600", "G99 G00 X54. Z-20.",
                   "G75 R0.5", "G75 X40. Z-26. P2000 Q2500 F0.05", "G00 X100. Z50.", "M05", "M30"}),
          queued, each);
  EXPECT_TRUE(queued.reports.empty());
  ExpectSameCut(queued, each);
}

TEST(CutRuns, AThreadCutsTheSamePart) {
  Model queued, each;
  RunBoth(Program({"O0001", "G28 U0 W0", "G50 X200.161 Z564.035", "T0303", "G97 M03 S500", "G99 G00 X52. Z5.",
                   "G76 P011060 Q100 R0.02", "G76 X47.4 Z-30. P1300 Q400 F2.", "G00 X100. Z50.", "M05", "M30"}),
          queued, each);
  EXPECT_TRUE(queued.reports.empty());
  ExpectSameCut(queued, each);
}

// With the spindle stopped after the demo's cuts (still queued), the tool
// comes down just over the last diameter, where only the queued cuts have
// made room, then plunges into it: the same segment is refused in both, with
// the same report, and the approach is not.
TEST(CutRuns, ACollisionAfterQueuedCutsIsReportedAtTheSameSegment) {
  std::string demo = Slurp(std::string(TVX_SAMPLE_PROGRAMS) + "/O0001.CNC");
  const size_t end = demo.rfind("M30");
  ASSERT_NE(end, std::string::npos);
  demo = demo.substr(0, end) + "G00 X40.4 Z-30.\r\nG98 G01 X38. F100\r\nM30\r\n";
  Model queued, each;
  RunBoth(demo, queued, each);
  // One report; the segments the firmware pushes while it stops are
  // refused as well, under the emergency stop the collision pressed.
  ASSERT_EQ(queued.reports.size(), 1u);
  EXPECT_EQ(queued.reports[0].second, "刀撞击工件!\n安全考虑,急停按钮已经自动按下!");
  ASSERT_GT(queued.refused.size(), 1u);
  EXPECT_EQ(queued.refused[0], queued.reports[0].first);
  // Refused as the tip passes below the Ø40 the demo cut last.
  EXPECT_LT(queued.refused_x, 40.0);
  EXPECT_GT(queued.refused_x, 39.9);
  ExpectSameCut(queued, each);
}

#endif
