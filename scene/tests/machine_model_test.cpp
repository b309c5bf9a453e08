// The machine model without GL: slide limits, chuck, turret, moves with
// their collision tests, cutting and threading steps, and "data.bin".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "controller/firmware/fw.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/front_panel.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/plc_signals.h"
#include "machine/machine_io.h"
#include "machine/slide_limits.h"
#include "scene/model_chuck.h"
#include "scene/model_mac.h"
#include "scene/model_workbench.h"
#include "scene/model_workpiece.h"
#include "scene/tool_catalogue.h"
#include "tests/support/crash.h"
#include "tests/support/temp_dir.h"

namespace {

void SetY(u32 byte, u32 bit, bool on) {
  const u8 mask = static_cast<u8>(1u << bit);
  if (on) {
    g_plc_y_out[byte].fetch_or(mask);
  } else {
    g_plc_y_out[byte].fetch_and(static_cast<u8>(~mask));
  }
}

// Spindle at rpm forward (rpm > 0), reverse (< 0) or stopped (0).
void SetSpindle(int rpm) {
  SetY(0, 5, rpm == 0);
  SetY(1, 2, rpm > 0);
  SetY(0, 4, rpm < 0);
  g_machine_io.spindle.SetDac(static_cast<u32>(std::abs(rpm)));
  g_machine_io.spindle.Update();
}

CCutTool MakeTool(uint8_t insertKind, int insertIndex, uint8_t holderKind, int holderIndex, double length = 100.0,
                  double radius = 0.8) {
  CCutTool t;
  t.SetInsert(insertKind, insertIndex);
  t.SetHolder(holderKind, holderIndex);
  t.SetToolLength(length);
  t.SetNoseRadius(radius);
  return t;
}

struct Recorded {
  std::string text;
  std::string caption;
};
std::vector<Recorded> g_reports;
void Record(const char* text, const char* caption) { g_reports.push_back({text, caption}); }

class Machine : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildToolCatalogue();
    g_reports.clear();
    SetSceneReportHook(&Record);
    g_estop_state = 0;
    g_unit_scale = 10000;
    // The slide's limit flags are process-wide: a test's slide left on a
    // limit must not refuse the next test's moves.
    for (std::atomic<u32>* flag : {&g_slide_limits.x_max, &g_slide_limits.x_min, &g_slide_limits.z_min,
                                   &g_slide_limits.z_max, &g_slide_limits.any})
      flag->store(0);
  }
  void TearDown() override { SetSceneReportHook(nullptr); }
};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace


TEST_F(Machine, SlideLimitsAndRefusals) {
  CModelWorkBench bench;
  ASSERT_EQ(bench.Move(-170, 0), 1);  // X 20 -> -150
  EXPECT_EQ(CModelWorkBench::IsXMinReached(), 1u);
  EXPECT_EQ(CModelWorkBench::IsLimitReached(), 1u);
  EXPECT_EQ(bench.Move(0, 1), 0);  // a pure Z move counts as X <= 0
  EXPECT_DOUBLE_EQ(bench.GetSlideZ(), 450.0);
  EXPECT_EQ(bench.Move(-1, 0), 0);
  EXPECT_EQ(bench.Move(0.001, 0), 1);
  EXPECT_EQ(CModelWorkBench::IsXMinReached(), 0u);
  EXPECT_EQ(CModelWorkBench::IsLimitReached(), 0u);
  // The flags set exactly at each bound.
  bench.SetSlide(119, 56);
  EXPECT_EQ(bench.Move(1, -1), 1);
  EXPECT_EQ(CModelWorkBench::IsXMaxReached(), 1u);
  EXPECT_EQ(CModelWorkBench::IsZMinReached(), 1u);
  EXPECT_EQ(bench.Move(1, 1), 0);
  EXPECT_EQ(bench.Move(-1, 0), 0);  // Z at minimum refuses dz <= 0
  EXPECT_EQ(bench.Move(-1, 1), 1);
  EXPECT_EQ(CModelWorkBench::IsLimitReached(), 0u);
  bench.SetSlide(0, 699);
  EXPECT_EQ(bench.Move(-1, 1), 1);
  EXPECT_EQ(CModelWorkBench::IsZMaxReached(), 1u);
  EXPECT_EQ(bench.Move(-1, 0.5), 0);
  EXPECT_EQ(bench.Move(-1, -0.5), 1);
  EXPECT_EQ(CModelWorkBench::IsLimitReached(), 0u);
}

TEST_F(Machine, ChuckJawsAndRotation) {
  CModelChuck chuck;
  SetY(0, 6, true);
  chuck.SetWorkpiece(nullptr);
  EXPECT_DOUBLE_EQ(chuck.GetJawRadius(), 70.0);
  CModelWorkPiece blank;
  chuck.SetWorkpiece(&blank);
  EXPECT_DOUBLE_EQ(chuck.GetJawRadius(), 88.0);
  EXPECT_EQ(chuck.Update(), 1);  // the output came on
  EXPECT_DOUBLE_EQ(chuck.GetJawRadius(), 88.0);
  SetY(0, 6, false);
  EXPECT_EQ(chuck.Update(), 1);  // and went off
  EXPECT_DOUBLE_EQ(chuck.GetJawRadius(), 120.0);

  SetSpindle(249);
  chuck.Update();
  EXPECT_NEAR(chuck.GetRotation(), 59.76, 1e-9);
  EXPECT_EQ(chuck.Update(), 1);
  EXPECT_NEAR(chuck.GetRotation(), 119.52, 1e-9);
  EXPECT_EQ(chuck.IsJawsVisible(), 1u);
  SetSpindle(250);
  chuck.Update();  // a new speed resets the rotation; 60 degrees hide the jaws
  EXPECT_EQ(chuck.IsJawsVisible(), 0u);
  EXPECT_DOUBLE_EQ(chuck.GetRotation(), 0.0);
  chuck.Update();
  EXPECT_DOUBLE_EQ(chuck.GetRotation(), 0.0);

  CPolygon2D outline;
  chuck.GetOutline(outline);
  ASSERT_EQ(outline.GetVertexCount(), 12);
  EXPECT_DOUBLE_EQ(outline.GetVertex(5).x, -260.0);
  EXPECT_DOUBLE_EQ(outline.GetVertex(5).y, 120.0);
}

TEST_F(Machine, TurretIndexingFollowsTheUnit) {
  CModelToolStage stage;
  stage.SetUnit(&g_machine_io.turret);
  g_machine_io.turret.LoadPosition(4);
  // At rest the turret is drawn at the unit's station.
  EXPECT_EQ(stage.Animate(), 1);
  EXPECT_FLOAT_EQ(stage.GetAngle(), -270.0f);
  EXPECT_EQ(stage.Animate(), 0);
  SetY(1, 6, true);
  EXPECT_EQ(stage.Animate(), 0);  // the unit has not seen Y1.6 yet
  g_machine_io.Update();
  EXPECT_EQ(stage.Animate(), 1);
  EXPECT_FLOAT_EQ(stage.GetAngle(), -315.0f);
  EXPECT_EQ(stage.Animate(), 1);
  EXPECT_FLOAT_EQ(stage.GetAngle(), 0.0f);
  EXPECT_EQ(g_machine_io.turret.GetPosition(), 4u);
  SetY(1, 6, false);
  g_machine_io.Update();
  EXPECT_EQ(g_machine_io.turret.GetPosition(), 1u);
  EXPECT_EQ(stage.Animate(), 0) << "drawn at station 1 already";

  // A turn cut short (the ladder drops Y1.6 half way, as a RESET makes it)
  // is drawn back at the station the unit reports, and the next turn starts
  // there.
  g_machine_io.Update();
  SetY(1, 6, true);
  g_machine_io.Update();
  EXPECT_EQ(stage.Animate(), 1);
  EXPECT_FLOAT_EQ(stage.GetAngle(), -45.0f);
  SetY(1, 6, false);
  g_machine_io.Update();
  EXPECT_EQ(stage.Animate(), 1);
  EXPECT_FLOAT_EQ(stage.GetAngle(), 0.0f);
  EXPECT_EQ(g_machine_io.turret.GetPosition(), 1u);
  SetY(1, 6, true);
  g_machine_io.Update();
  EXPECT_EQ(stage.Animate(), 1);
  EXPECT_EQ(stage.Animate(), 1);
  EXPECT_FLOAT_EQ(stage.GetAngle(), -90.0f);
  g_machine_io.Update();
  EXPECT_EQ(g_machine_io.turret.GetPosition(), 2u) << "a whole quarter turn per station";
}

TEST_F(Machine, StationOutlinesTurnIntoPlace) {
  CModelToolStage stage;
  stage.SetUnit(&g_machine_io.turret);
  CCutTool tools[5] = {MakeTool(0, 0, 0, 0), MakeTool(0, 0, 0, 0), MakeTool(0, 0, 0, 0), MakeTool(0, 0, 0, 0),
                       CCutTool()};
  stage.ReplaceTools(tools);
  g_machine_io.turret.LoadPosition(2);
  CPolygon2D own;
  ASSERT_EQ(stage.GetToolOutline(own), 1);
  const tagPoint2D origin{0, 0};
  struct Case {
    int n;
    int quarters;
  } cases[] = {{2, 0}, {3, 1}, {1, 3}, {4, 2}};
  for (const Case& c : cases) {
    CPolygon2D got;
    ASSERT_EQ(stage.GetStationOutline(c.n, got), 1);
    CPolygon2D want = own;
    if (c.quarters != 0) want.Rotate(origin, -c.quarters * 1.57079632675);
    ASSERT_EQ(got.GetVertexCount(), want.GetVertexCount());
    for (int i = 0; i < got.GetVertexCount(); ++i) {
      EXPECT_DOUBLE_EQ(got.GetVertex(i).x, want.GetVertex(i).x) << c.n;
      EXPECT_DOUBLE_EQ(got.GetVertex(i).y, want.GetVertex(i).y) << c.n;
    }
  }
  CPolygon2D none;
  EXPECT_EQ(stage.GetStationOutline(0, none), 0);
  EXPECT_EQ(stage.GetStationOutline(5, none), 0);
}

// The turning tool at station 1 (its insert spans v from turret v - 180 to
// turret v - 167, its holder reaches up from turret v - 179); the slide
// starts at X 20, Z 450, the turret at (Z - 225, 140 - X).
class Moves : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    g_machine_io.turret.LoadPosition(1);
    CCutTool tools[5] = {MakeTool(0, 0, 0, 0), CCutTool(), CCutTool(), CCutTool(), CCutTool()};
    mac.GetWorkBench()->GetTurret().ReplaceTools(tools);
    SetSpindle(0);
  }
  // Slide to X -110 (tip at v 70, above the blank of radius 68), then over
  // the blank's end (Z 290).
  void ApproachAboveBlank() {
    ASSERT_EQ(mac.ApplyMove(-130, 0, 1), 1);
    ASSERT_EQ(mac.ApplyMove(0, -160, 1), 1);
    ASSERT_TRUE(g_reports.empty());
  }
  CModelMac mac;
};

TEST_F(Moves, NullMoveChangesOnlyTheKind) {
  EXPECT_EQ(mac.ApplyMove(0, 0, 7), 1);
  EXPECT_EQ(mac.GetLastKind(), 7);
  EXPECT_DOUBLE_EQ(mac.GetWorkBench()->GetSlideX(), 20.0);
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(Moves, TurretIntoChuckIsRefused) {
  EXPECT_EQ(mac.ApplyMove(0, -410, 2), 0);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].text, "刀架撞击卡盘!\n安全考虑,急停按钮已经自动按下!");
  EXPECT_EQ(g_reports[0].caption, "发生碰撞");
  EXPECT_EQ(g_estop_state.load(), 1u);
  EXPECT_DOUBLE_EQ(mac.GetWorkBench()->GetSlideZ(), 450.0);
  EXPECT_EQ(mac.GetLastKind(), 2);
  CPolygon2D section;
  mac.GetWorkPiece()->GetOutline(section);
  EXPECT_EQ(section.GetVertexCount(), 4);
}

TEST_F(Moves, ToolIntoChuckIsRefused) {
  SetY(0, 6, true);
  mac.GetChuck()->UpdateJaws();  // jaws at 88 on the blank
  ASSERT_EQ(mac.ApplyMove(-90, 0, 1), 1);  // turret v 210, square clear of the jaws
  EXPECT_EQ(mac.ApplyMove(0, -405, 1), 0);  // turret u -180
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].text, "刀撞击卡盘!\n安全考虑,急停按钮已经自动按下!");
  SetY(0, 6, false);
}

TEST_F(Moves, ToolTouchingTheBlankStoppedOrCutting) {
  ApproachAboveBlank();
  EXPECT_EQ(mac.ApplyMove(3, 0, 2), 0);  // tip to v 67 with the spindle stopped
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].text, "刀撞击工件!\n安全考虑,急停按钮已经自动按下!");
  EXPECT_EQ(g_estop_state.load(), 1u);
  EXPECT_DOUBLE_EQ(mac.GetWorkBench()->GetSlideX(), -110.0);

  g_estop_state = 0;
  g_reports.clear();
  SetSpindle(500);
  EXPECT_EQ(mac.ApplyMove(3, 0, 2), 1);
  EXPECT_EQ(mac.ApplyMove(0, -20, 2), 1);
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(mac.IsChanged(), 1u);
  double least = 0;
  double greatest = 0;
  ASSERT_EQ(mac.GetWorkPiece()->GetRadiusRange(-15, -10, &least, &greatest), 1);
  EXPECT_LT(greatest, 67.6);
}

// The moves queue their cuts. A test of a later move that meets material
// only the queue has removed takes the queue first: with the spindle
// stopped the tool may go back along its own cut, but not deeper.
TEST_F(Moves, TestsSeeTheQueuedCuts) {
  ApproachAboveBlank();
  SetSpindle(500);
  ASSERT_EQ(mac.ApplyMove(3, 0, 2), 1);  // tip to v 67
  for (int i = 0; i < 40; ++i) ASSERT_EQ(mac.ApplyMove(0, -0.5, 2), 1);
  SetSpindle(0);
  EXPECT_EQ(mac.ApplyMove(0, 2, 2), 1) << "back along the cut";
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(mac.ApplyMove(0.5, 0, 2), 0) << "deeper, into material";
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].text, "刀撞击工件!\n安全考虑,急停按钮已经自动按下!");
  EXPECT_EQ(mac.IsChanged(), 1u);
  double least = 0, greatest = 0;
  ASSERT_EQ(mac.GetWorkPiece()->GetRadiusRange(-28, -12, &least, &greatest), 1);
  EXPECT_LT(greatest, 67.6);
}

TEST_F(Moves, HolderIntoTheBlankWhileCutting) {
  ApproachAboveBlank();
  SetSpindle(500);
  EXPECT_EQ(mac.ApplyMove(5, 0, 2), 0);  // holder foot at v 66
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].text, "刀柄撞击工件!\n安全考虑,急停按钮已经自动按下!");
  EXPECT_EQ(g_estop_state.load(), 1u);
}

// Beyond the axis: with the spindle in reverse an insert below the axis
// cuts, and its holder, reaching from there up to the turret, meets the
// blank: kind 5. Forward, the same insert does not cut and the whole tool
// meets the blank: kind 3. (The holder reaches up to the turret square's
// edge, so a holder wholly below the axis would leave the square over the
// blank: the mirrored holder alone can never decide here.)
TEST_F(Moves, HolderReachingAcrossTheAxisWhileCuttingInReverse) {
  CModelToolStage& turret = mac.GetWorkBench()->GetTurret();
  CPolygon2D holder;
  CPolygon2D insert;
  ASSERT_EQ(turret.GetHolderOutline(holder), 1);
  ASSERT_EQ(turret.GetCutOutline(insert), 1);
  // Turret at v 160: its square clear above the blank (radius 68), the
  // insert below the axis, the holder across it.
  const double tv = 160;
  ASSERT_GT(tv - 80, 68);
  ASSERT_LT(tv + insert.GetBox().y1, 0);
  ASSERT_LT(tv + holder.GetBox().y0, 0);
  ASSERT_GT(tv + holder.GetBox().y1, 68);
  const double step = 0.5;  // toward the axis
  for (int rpm : {-500, 500}) {
    SCOPED_TRACE(rpm);
    g_reports.clear();
    g_estop_state = 0;
    mac.GetWorkBench()->SetSlide(140 - tv + step, 75);  // turret u -150, over the blank
    SetSpindle(0);
    SetSpindle(rpm);
    EXPECT_EQ(mac.ApplyMove(-step, 0, 2), 0);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].text, rpm < 0 ? "刀柄撞击工件!\n安全考虑,急停按钮已经自动按下!"
                                         : "刀撞击工件!\n安全考虑,急停按钮已经自动按下!");
    EXPECT_EQ(g_estop_state.load(), 1u);
    EXPECT_DOUBLE_EQ(mac.GetWorkBench()->GetSlideX(), 140 - tv + step) << "nothing moved";
  }
  SetSpindle(0);
}

TEST_F(Moves, BoringBarOnThePreviousStation) {
  // A boring bar on station 4 stands turned into place beside station 1.
  CCutTool tools[5] = {MakeTool(0, 0, 0, 0), CCutTool(), CCutTool(), MakeTool(0, 0, 5, 0), CCutTool()};
  mac.GetWorkBench()->GetTurret().ReplaceTools(tools);
  CPolygon2D bar;
  ASSERT_EQ(mac.GetWorkBench()->GetTurret().GetStationOutline(4, bar), 1);
  const tagBox2D b = bar.GetBox();
  // Put the bar's far corner just inside the blank, well clear of station 1's tool.
  const double du = -1 - b.x0;  // bar's least u to -1
  const double dv = 67 - b.y0;  // bar's least v to 67
  const double dz = du - (450 - 225);
  const double dx = -(dv - 120);
  int result = mac.ApplyMove(dx, dz, 1);
  if (!g_reports.empty()) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_reports.back().text, "刀撞击工件!\n安全考虑,急停按钮已经自动按下!");
  } else {
    ADD_FAILURE() << "no report, bar box " << b.x0 << " " << b.y0 << " " << b.x1 << " " << b.y1;
  }
}

TEST_F(Moves, AtTheXMinimumOnlyPositiveXMoves) {
  ASSERT_EQ(mac.ApplyMove(-170, 0, 1), 1);
  EXPECT_EQ(mac.ApplyMove(0, 1, 1), 0);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].text, "到达极限位置!\n请按下[取消限位]按钮来解除当前状态!");
  EXPECT_EQ(g_reports[0].caption, "到达极限");
  EXPECT_EQ(g_estop_state.load(), 0u);
  EXPECT_EQ(mac.ApplyMove(-0.5, 0, 1), 0);
  EXPECT_EQ(mac.ApplyMove(0.5, 0, 1), 1);
  EXPECT_DOUBLE_EQ(mac.GetWorkBench()->GetSlideX(), -149.5);
}

// A slide standing on a travel limit refuses a move further into it as the
// limit, before any collision test. Here the limit's emergency stop has
// stopped the spindle under a turning tool at the end of its cut, which
// would otherwise meet the material ahead. The same refusal again is the
// same stop: one report, until the slide has moved.
TEST_F(Moves, AStandingLimitRefusesFirstAndOnceAStop) {
  mac.GetWorkBench()->SetSlide(-110, 60);  // tip at v 70, over the blank near the Z minimum
  SetSpindle(500);
  ASSERT_EQ(mac.ApplyMove(3, 0, 2), 1);   // into the blank
  ASSERT_EQ(mac.ApplyMove(0, -5, 2), 1);  // cutting, onto Z 55
  ASSERT_EQ(CModelWorkBench::IsZMinReached(), 1u);
  SetSpindle(0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mac.ApplyMove(0, -0.02, 2), 0);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].text, "到达极限位置!\n请按下[取消限位]按钮来解除当前状态!");
  EXPECT_EQ(g_estop_state.load(), 0u);
  EXPECT_DOUBLE_EQ(mac.GetWorkBench()->GetSlideZ(), 55.0);
  // Off the limit back along the cut, onto it again: a new stop.
  ASSERT_EQ(mac.ApplyMove(0, 0.5, 2), 1);
  ASSERT_EQ(mac.ApplyMove(0, -0.5, 2), 1);
  EXPECT_EQ(mac.ApplyMove(0, -0.02, 2), 0);
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[1].caption, "到达极限");
  EXPECT_EQ(g_estop_state.load(), 0u);
}

// The emergency stop switches the drives off: the moves that still arrive
// (the firmware braking) neither move the slide nor meet anything. A
// collision presses the stop itself, so it is reported once; once the stop
// is released, the next collision is a new stop.
TEST_F(Moves, WhileTheEmergencyStopIsPressedNothingMovesOrCollides) {
  g_estop_state = 1;
  EXPECT_EQ(mac.ApplyMove(0, -410, 2), 0);  // into the chuck
  EXPECT_EQ(mac.ApplyMove(0, -10, 1), 0);   // clear of everything
  EXPECT_TRUE(g_reports.empty());
  EXPECT_DOUBLE_EQ(mac.GetWorkBench()->GetSlideZ(), 450.0);
  EXPECT_EQ(mac.GetLastKind(), 1);
  g_estop_state = 0;
  EXPECT_EQ(mac.ApplyMove(0, -10, 1), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mac.ApplyMove(0, -400, 2), 0);
  ASSERT_EQ(g_reports.size(), 1u) << "the collision pressed the stop; the rest is braking";
  EXPECT_EQ(g_reports[0].text, "刀架撞击卡盘!\n安全考虑,急停按钮已经自动按下!");
  EXPECT_EQ(g_estop_state.load(), 1u);
  g_estop_state = 0;
  EXPECT_EQ(mac.ApplyMove(0, -400, 2), 0);
  ASSERT_EQ(g_reports.size(), 2u) << "released, the next collision is a new stop";
  EXPECT_EQ(g_reports[1].text, g_reports[0].text);
  EXPECT_EQ(g_estop_state.load(), 1u);
  EXPECT_DOUBLE_EQ(mac.GetWorkBench()->GetSlideZ(), 440.0);
}

TEST(ThreadLead, DecodesBothForms) {
  struct Case {
    int32_t word;
    uint32_t scale;
    double want;
  } cases[] = {
      {20000, 10000, 20000},
      {12500, 100000, 31750},
      {static_cast<int32_t>(80000u | 0x80000000u), 10000, 31750},
      {static_cast<int32_t>(800000u | 0x80000000u), 100000, 31750},
      {0, 10000, 0},
      {static_cast<int32_t>(599u | 0x80000000u), 10000, 0},
      {static_cast<int32_t>(0x80000000u), 10000, 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(DecodeThreadLead(c.word, c.scale), c.want, 1e-6) << c.word;
}

namespace {

// A 60-degree form whose tip stands at (u, 67.6).
CPolygon2D ThreadForm(double u) {
  const double half = 0.6 * std::tan(30.0 * M_PI / 180.0) * 2;
  const tagPoint2D pts[3] = {{u - half, 68.8}, {u + half, 68.8}, {u, 67.6}};
  CPolygon2D p;
  p.Create(pts, 3);
  return p;
}

// Axial positions of the section's vertices at the form's tip depth.
std::vector<double> TipPositions(CModelWorkPiece* wp) {
  CPolygon2D section;
  wp->GetOutline(section);
  std::vector<double> us;
  for (int i = 0; i < section.GetVertexCount(); ++i)
    if (std::fabs(section.GetVertex(i).y - 67.6) < 1e-4) us.push_back(section.GetVertex(i).x);
  std::sort(us.begin(), us.end());
  return us;
}

void SetCycle(int32_t ax, int32_t az, int32_t lead, int32_t increment, int32_t x, int32_t z) {
  CutCycleRecord* r = fw_cycle_record();
  r->args[0] = ax;
  r->args[1] = az;
  r->args[2] = lead;
  r->main_arg = increment;
  r->move_dist[0] = x;
  r->move_dist[1] = z;
}

// Runs steps of (dx, dz) from the form's tip at (u0, 67.6): the first one a
// new pass of the kind.
void RunPass(CModelMac& mac, int kind, double dx, double dz, int steps, double u0) {
  mac.ApplyMove(0, 0, 0);
  double u = u0;
  double v = 67.6;
  for (int i = 0; i < steps; ++i) {
    CPolygon2D form = ThreadForm(u);
    form.Move(0, v - 67.6);
    mac.CutStep(form, dx, dz, kind);
    mac.ApplyMove(0, 0, kind);
    u += dz;
    v -= dx;
  }
}

}  // namespace

TEST_F(Machine, ThreadingStampsOneLeadApart) {
  const double step = -0.0133;
  {
    CModelMac mac;
    SetCycle(0, 0, 20000, 0, 0, 100000);  // Z pass over 10 mm, lead 2 mm
    RunPass(mac, 5, 0, step, 900, -20);   // 12 mm of travel
    const std::vector<double> tips = TipPositions(mac.GetWorkPiece());
    ASSERT_FALSE(tips.empty());
    EXPECT_NEAR(tips.back(), -20.0, 1e-6);  // the first stamp, where the pass began
    // Grooves one lead apart (within one step), then a swept run-out.
    std::vector<double> grooves;
    for (double u : tips)
      if (u > -30.5 && (grooves.empty() || u - grooves.back() > 0.5)) grooves.push_back(u);
    ASSERT_GE(grooves.size(), 6u);
    // The first lead counts the first step's travel, made after the stamp at
    // the start: up to two steps over; later ones within one step.
    const size_t n = grooves.size();
    EXPECT_NEAR(grooves[n - 1] - grooves[n - 2], 2.0 + 0.0133, 0.0134);
    for (size_t i = n - 5; i + 2 < n; ++i) EXPECT_NEAR(grooves[i + 1] - grooves[i], 2.0, 0.0134) << i;
    EXPECT_LT(tips.front(), -31.9);  // the sweep beyond the threaded length
  }
  {
    CModelMac mac;
    SetCycle(0, 0, 20000, 5000, 0, 200000);  // kind 7: each spacing 0.5 mm wider
    RunPass(mac, 7, 0, step, 1000, -20);
    std::vector<double> tips = TipPositions(mac.GetWorkPiece());
    std::reverse(tips.begin(), tips.end());
    ASSERT_GE(tips.size(), 4u);
    // Each groove's tip shows as one vertex: -20, then 2.0, 2.5, 3.0 further on.
    EXPECT_NEAR(tips[0] - tips[1], 2.0 + 0.0133, 0.0134);
    EXPECT_NEAR(tips[1] - tips[2], 2.5, 0.0134);
    EXPECT_NEAR(tips[2] - tips[3], 3.0, 0.0134);
  }
}

TEST_F(Machine, ThreadingLeadFormsAndXPass) {
  struct Case {
    uint32_t scale;
    uint32_t lead;
  } cases[] = {{100000, 12500}, {10000, 80000u | 0x80000000u}, {100000, 800000u | 0x80000000u}};
  for (const Case& c : cases) {
    CModelMac mac;
    g_unit_scale = c.scale;
    SetCycle(0, 0, static_cast<int32_t>(c.lead), 0, 0, 500000);
    RunPass(mac, 5, 0, -0.0133, 300, -20);
    std::vector<double> tips = TipPositions(mac.GetWorkPiece());
    std::reverse(tips.begin(), tips.end());
    ASSERT_GE(tips.size(), 2u);
    EXPECT_NEAR(tips[0] - tips[1], 3.175 + 0.0133, 0.0134) << c.lead;
  }
  g_unit_scale = 10000;
  // X pass: |X| 20 mm of diameter is 10 mm of slide travel; AX 0.
  CModelMac mac;
  SetCycle(0, 0, 20000, 0, 200000, 0);
  // The form moves down in v along X: stamps stay at u -20, deeper each time.
  RunPass(mac, 5, 0.0133, 0, 5, -20);
  EXPECT_EQ(mac.IsChanged(), 0u);  // CutStep alone leaves the flag to ApplyMove
  CPolygon2D section;
  mac.GetWorkPiece()->GetOutline(section);
  EXPECT_GT(section.GetVertexCount(), 4);
}

// A thread pass stopped mid-pass (the emergency stop or a travel limit
// stops the spindle under the insert). The section keeps the material
// between the stamps where the insert stands, though the insert's edge has
// gone through all of it at some turn of the thread. With the spindle
// stopped the insert may go back along its pass and out of the thread; on
// along the pass or deeper it meets material.
TEST_F(Machine, AThreadInsertStoppedMidPassGoesBackAndOutButNotOnOrDeeper) {
  struct Case {
    const char* what;
    double dx;
    double dz;
    int applied;
  } cases[] = {
      {"back along the pass", 0, 3, 1},
      {"out of the thread", -3, 0, 1},
      {"on along the pass", 0, -1, 0},
      {"deeper", 0.3, 0, 0},
  };
  g_machine_io.turret.LoadPosition(1);
  CCutTool tools[5] = {MakeTool(8, 0, 4, 0), CCutTool(), CCutTool(), CCutTool(), CCutTool()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_reports.clear();
    g_estop_state = 0;
    CModelMac mac;
    mac.GetWorkBench()->GetTurret().ReplaceTools(tools);
    CPolygon2D insert;
    ASSERT_EQ(mac.GetWorkBench()->GetTurret().GetCutOutline(insert), 1);
    const tagBox2D b = insert.GetBox();
    // The tip at v 69 over the blank (radius 68), the insert around u -100.
    mac.GetWorkBench()->SetSlide(140 - (69 - b.y0), 225 - 100 - (b.x0 + b.x1) / 2);
    SetCycle(0, 0, 20000, 0, 0, 300000);  // Z pass over 30 mm, lead 2 mm
    SetSpindle(500);
    ASSERT_EQ(mac.ApplyMove(1.5, 0, 1), 1);  // 0.5 mm deep
    for (int i = 0; i < 120; ++i) ASSERT_EQ(mac.ApplyMove(0, -0.0667, 5), 1);  // 8 mm of the pass
    ASSERT_GT(mac.IsChanged(), 0u);
    SetSpindle(0);
    EXPECT_EQ(mac.ApplyMove(c.dx, c.dz, 2), c.applied);
    if (c.applied != 0) {
      EXPECT_TRUE(g_reports.empty());
    } else {
      ASSERT_EQ(g_reports.size(), 1u);
      EXPECT_EQ(g_reports[0].text, "刀撞击工件!\n安全考虑,急停按钮已经自动按下!");
    }
  }
}

namespace {

void ExpectConstructed(CModelMac& mac) {
  EXPECT_DOUBLE_EQ(mac.GetWorkBench()->GetSlideX(), 20.0);
  EXPECT_DOUBLE_EQ(mac.GetWorkBench()->GetSlideZ(), 450.0);
  EXPECT_EQ(mac.GetWorkBench()->GetTurret().GetTool(0).GetInsertKind(), 255);
  CPolygon2D section;
  mac.GetWorkPiece()->GetOutline(section);
  EXPECT_EQ(section.GetVertexCount(), 4);
}

}  // namespace

TEST_F(Machine, DataFileRoundTrip) {
  TempDir dir;
  const std::string path = dir / "data.bin";
  g_machine_io.turret.LoadPosition(1);
  {
    CModelMac mac;
    ASSERT_EQ(mac.SaveToFile(path.c_str()), 1);
    EXPECT_EQ(ReadAll(path).size(), 304u);
  }
  CModelMac mac;
  CCutTool tools[5] = {MakeTool(0, 0, 0, 0), CCutTool(), MakeTool(8, 0, 4, 0), CCutTool(), CCutTool()};
  mac.GetWorkBench()->GetTurret().ReplaceTools(tools);
  SetSpindle(500);
  ASSERT_EQ(mac.ApplyMove(-130, 0, 1), 1);
  ASSERT_EQ(mac.ApplyMove(0, -160, 1), 1);
  ASSERT_EQ(mac.ApplyMove(3, 0, 2), 1);
  ASSERT_EQ(mac.ApplyMove(0, -20, 2), 1);
  g_machine_io.turret.LoadPosition(3);
  ASSERT_EQ(mac.SaveToFile(path.c_str()), 1);
  CPolygon2D section;
  mac.GetWorkPiece()->GetOutline(section);
  const std::vector<uint8_t> bytes = ReadAll(path);
  EXPECT_EQ(bytes.size(), 240u + 16u * static_cast<unsigned>(section.GetVertexCount()));

  g_machine_io.turret.LoadPosition(1);
  CModelMac fresh;
  ASSERT_EQ(fresh.LoadFromFile(path.c_str()), 1);
  EXPECT_EQ(g_machine_io.turret.GetPosition(), 3u);
  EXPECT_FLOAT_EQ(fresh.GetWorkBench()->GetTurret().GetAngle(), -180.0f);
  EXPECT_DOUBLE_EQ(fresh.GetWorkBench()->GetSlideX(), -107.0);
  EXPECT_DOUBLE_EQ(fresh.GetWorkBench()->GetSlideZ(), 270.0);
  CPolygon2D loaded;
  fresh.GetWorkPiece()->GetOutline(loaded);
  ASSERT_EQ(loaded.GetVertexCount(), section.GetVertexCount());
  for (int i = 0; i < loaded.GetVertexCount(); ++i) {
    EXPECT_EQ(loaded.GetVertex(i).x, section.GetVertex(i).x);
    EXPECT_EQ(loaded.GetVertex(i).y, section.GetVertex(i).y);
  }
  const CCutTool t = fresh.GetWorkBench()->GetTurret().GetTool(2);
  EXPECT_EQ(t.GetInsertKind(), 8);
  EXPECT_GT(t.GetCuttingOutline().GetVertexCount(), 0);  // outlines rebuilt

  // Positions 0 and 7 load as 1 with angle 0.
  for (uint32_t stored : {0u, 7u}) {
    std::vector<uint8_t> b = bytes;
    std::memcpy(b.data(), &stored, 4);
    WriteAll(path, b);
    g_machine_io.turret.LoadPosition(2);
    CModelMac m;
    m.GetWorkBench()->GetTurret().SetAngle(-90);
    ASSERT_EQ(m.LoadFromFile(path.c_str()), 1);
    EXPECT_EQ(g_machine_io.turret.GetPosition(), 1u);
    EXPECT_FLOAT_EQ(m.GetWorkBench()->GetTurret().GetAngle(), 0.0f);
  }
  CModelMac missing;
  EXPECT_EQ(missing.LoadFromFile((dir / "none.bin").c_str()), 0);
}

TEST_F(Machine, DamagedDataFileChangesNothing) {
  TempDir dir;
  const std::string path = dir / "data.bin";
  g_machine_io.turret.LoadPosition(3);
  {
    CModelMac mac;
    ASSERT_EQ(mac.SaveToFile(path.c_str()), 1);
  }
  const std::vector<uint8_t> good = ReadAll(path);
  ASSERT_EQ(good.size(), 304u);
  std::vector<std::vector<uint8_t>> bad;
  for (size_t n = 0; n < good.size(); ++n) bad.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
  auto patched = [&](size_t at, const void* v, size_t n) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + at, v, n);
    return b;
  };
  const uint32_t huge = 0x7FFFFFFF;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double far = 1e300;
  const double edge = 10000.001;
  bad.push_back(patched(236, &huge, 4));  // the vertex count
  bad.push_back(patched(134, &nan, 8));                             // slide X
  bad.push_back(patched(142, &far, 8));                             // slide Z
  bad.push_back(patched(240, &edge, 8));                            // first vertex u
  // Vertex counts that outline nothing (0 is the removed workpiece's).
  for (int32_t few : {-5, 1, 2}) bad.push_back(patched(236, &few, 4));
  for (size_t i = 0; i < bad.size(); ++i) {
    WriteAll(path, bad[i]);
    g_machine_io.turret.LoadPosition(1);
    CModelMac mac;
    EXPECT_EQ(mac.LoadFromFile(path.c_str()), 0) << i;
    ExpectConstructed(mac);
    EXPECT_EQ(g_machine_io.turret.GetPosition(), 1u) << i;
  }
}

// In place of the machine state or a part file, a link (to a good file) is
// never followed and a pipe never waited on: either loads nothing.
TEST_F(Machine, ALinkOrPipeInPlaceOfTheStateOrAPartLoadsNothing) {
  TempDir dir;
  g_machine_io.turret.LoadPosition(3);
  {
    CModelMac mac;
    ASSERT_EQ(mac.SaveToFile((dir / "good.bin").c_str()), 1);
    ASSERT_EQ(mac.GetWorkPiece()->SaveToFile((dir / "good.mod").c_str()), 1);
  }
  std::filesystem::create_symlink(dir / "good.bin", dir / "link.bin");
  std::filesystem::create_symlink(dir / "good.mod", dir / "link.mod");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  for (const char* name : {"link.bin", "pipe"}) {
    g_machine_io.turret.LoadPosition(1);
    CModelMac mac;
    EXPECT_EQ(mac.LoadFromFile((dir / name).c_str()), 0) << name;
    ExpectConstructed(mac);
  }
  for (const char* name : {"link.mod", "pipe"}) {
    CModelWorkPiece piece;
    EXPECT_EQ(piece.LoadFromFile((dir / name).c_str()), 0) << name;
  }
}

// A removed workpiece (an empty section, vertex count 0) is saved and comes
// back removed.
TEST_F(Machine, ARemovedWorkpieceRoundTrips) {
  TempDir dir;
  const std::string path = dir / "data.bin";
  CModelMac mac;
  mac.GetWorkPiece()->Reset();
  ASSERT_EQ(mac.SaveToFile(path.c_str()), 1);
  EXPECT_EQ(ReadAll(path).size(), 240u);
  CModelMac loaded;
  ASSERT_EQ(loaded.LoadFromFile(path.c_str()), 1);
  CPolygon2D section;
  loaded.GetWorkPiece()->GetOutline(section);
  EXPECT_EQ(section.GetVertexCount(), 0);
}

// A crash in the middle of a save (data.bin is saved at every close of the
// 3D view; a part file on the user's command) leaves the previous file whole:
// it still loads as it was. The next start of the view removes the
// temporary file the crash left.
TEST_F(Machine, ASaveKilledMidWriteLeavesThePreviousFile) {
  TempDir dir;
  CModelMac old_state;
  old_state.GetWorkBench()->SetSlide(-50.0, 321.0);
  CModelMac new_state;
  for (int i = 0; i < 60; ++i) {
    const double u = -290.0 + 4.0 * i;
    const tagPoint2D pts[] = {{u, 100}, {u + 2, 100}, {u + 2, 60}, {u, 60}};
    CPolygon2D groove;
    groove.Create(pts, 4);
    ASSERT_EQ(new_state.GetWorkPiece()->Cut(groove, 0, 0), 1);
  }
  CPolygon2D cut;
  new_state.GetWorkPiece()->GetOutline(cut);
  ASSERT_GT(240 + 16 * cut.GetVertexCount(), 4000);

  const std::string state = dir / "data.bin";
  const std::string part = dir / "part.mod";
  ASSERT_EQ(old_state.SaveToFile(state.c_str()), 1);
  ASSERT_EQ(old_state.GetWorkPiece()->SaveToFile(part.c_str()), 1);
  const std::vector<uint8_t> state_before = ReadAll(state);
  const std::vector<uint8_t> part_before = ReadAll(part);

  EXPECT_EQ(run_killed_past_size([&] { new_state.SaveToFile(state.c_str()); }, 1000), SIGXFSZ);
  EXPECT_EQ(run_killed_past_size([&] { new_state.GetWorkPiece()->SaveToFile(part.c_str()); }, 1000), SIGXFSZ);
  EXPECT_EQ(ReadAll(state), state_before);
  EXPECT_EQ(ReadAll(part), part_before);
  CModelMac loaded;
  ASSERT_EQ(loaded.LoadFromFile(state.c_str()), 1);
  EXPECT_DOUBLE_EQ(loaded.GetWorkBench()->GetSlideX(), -50.0);
  EXPECT_DOUBLE_EQ(loaded.GetWorkBench()->GetSlideZ(), 321.0);
  CModelWorkPiece piece;
  int matched = 0;
  ASSERT_EQ(piece.LoadFromFile(part.c_str(), &matched), 1);
  EXPECT_EQ(matched, 1);

  EXPECT_EQ(fs_remove_temps(dir.path().c_str()), 2u);
  ASSERT_EQ(new_state.SaveToFile(state.c_str()), 1);
  ASSERT_EQ(loaded.LoadFromFile(state.c_str()), 1);
  CPolygon2D back;
  loaded.GetWorkPiece()->GetOutline(back);
  EXPECT_EQ(back.GetVertexCount(), cut.GetVertexCount());
}

TEST_F(Machine, ToolsReplacedWhileCuttingAndCopying) {
  CModelMac mac;
  g_machine_io.turret.LoadPosition(1);
  CCutTool a[5] = {MakeTool(0, 0, 0, 0), MakeTool(0, 0, 0, 0), CCutTool(), CCutTool(), CCutTool()};
  CCutTool b[5] = {MakeTool(0, 0, 0, 0, 120), CCutTool(), MakeTool(8, 0, 4, 0), CCutTool(), CCutTool()};
  mac.GetWorkBench()->GetTurret().ReplaceTools(a);
  SetSpindle(500);
  ASSERT_EQ(mac.ApplyMove(-130, 0, 1), 1);
  std::atomic<bool> done{false};
  std::thread replacer([&] {
    for (int i = 0; i < 10000; ++i) mac.GetWorkBench()->GetTurret().ReplaceTools(i % 2 == 0 ? b : a);
    done = true;
  });
  std::thread copier([&] {
    CPolygon2D p;
    while (!done) {
      for (int n = 1; n <= 4; ++n) mac.GetWorkBench()->GetTurret().GetStationOutline(n, p);
    }
  });
  double dz = -0.5;
  while (!done) {
    if (mac.ApplyMove(0, dz, 2) == 0) {
      g_estop_state = 0;
      dz = -dz;
    }
    if (mac.GetWorkBench()->GetSlideZ() < 300 || mac.GetWorkBench()->GetSlideZ() > 460) dz = -dz;
  }
  replacer.join();
  copier.join();
  SUCCEED();
}
