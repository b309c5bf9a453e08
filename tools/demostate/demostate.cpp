// tvx_demostate FILE: writes the demo machine state ("data.bin") the view and
// the runner start from: four tools on the turret, the slide clear of the
// blank (Ø50 × 100), turret at station 1. The state is checked before it is
// written: every tool has its outlines and nothing touches the blank.
#include <cstdio>

#include "machine/machine_io.h"
#include "scene/cut_tool.h"
#include "scene/model_mac.h"
#include "scene/model_workbench.h"
#include "scene/model_workpiece.h"
#include "scene/tool_catalogue.h"

namespace {

struct DemoTool {
  uint8_t insert_kind;
  int insert_index;
  uint8_t holder_kind;
  int holder_index;
  double length;
  double nose_radius;  // as the insert's catalogue record gives it
};

// Stations 1-4; the tailstock stays empty.
const DemoTool kTools[4] = {
    {0, 0, 0, 0, 100.0, 0.8},  // CCMT120308 on 外圆左向横柄1
    {6, 3, 7, 3, 100.0, 0.0},  // square-nose grooving insert, width 3, on 外圆切槽柄 of depth 30
    {8, 0, 4, 0, 100.0, 0.0},  // 60度螺纹刀片 on 外螺纹柄
    {0, 3, 1, 0, 100.0, 0.8},  // DCMT110308 on 外圆右向横柄1
};

constexpr double kSlideX = 50.0;
constexpr double kSlideZ = 400.0;
constexpr double kBlankStart = -280.0;
constexpr double kBlankLength = 100.0;
constexpr double kBlankRadius = 25.0;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tvx_demostate FILE\n");
    return 2;
  }
  BuildToolCatalogue();
  CCutTool tools[CModelToolStage::TOOL_COUNT];
  for (int i = 0; i < 4; ++i) {
    const DemoTool& d = kTools[i];
    tools[i].SetInsert(d.insert_kind, d.insert_index);
    tools[i].SetHolder(d.holder_kind, d.holder_index);
    tools[i].SetToolLength(d.length);
    tools[i].SetNoseRadius(d.nose_radius);
  }
  CModelMac model;
  CModelWorkBench* bench = model.GetWorkBench();
  bench->GetTurret().ReplaceTools(tools);
  g_machine_io.turret.LoadPosition(1);
  bench->SetSlide(kSlideX, kSlideZ);
  // The turning demo's blank: a bar of 50 mm diameter and 100 mm, held 20 mm
  // deep in the jaws (which end at -260), so that its end face (-180) and a
  // 70 mm length stay within the slide's Z travel.
  model.GetWorkPiece()->SetPosition(CPoint3D(0.0, 0.0, kBlankStart));
  if (model.GetWorkPiece()->CreateBlank(kBlankLength, 0.0, 0.0, kBlankRadius) == 0) {
    std::fprintf(stderr, "tvx_demostate: the blank is refused\n");
    return 1;
  }

  for (int i = 0; i < 4; ++i) {
    if (bench->GetTurret().GetTool(i).GetWholeOutline().IsEmpty()) {
      std::fprintf(stderr, "tvx_demostate: the tool of station %d has no outline\n", i + 1);
      return 1;
    }
  }
  if (model.TestToolCollision(model.GetWorkPiece()) != 0) {
    std::fprintf(stderr, "tvx_demostate: the turret or a tool touches the blank\n");
    return 1;
  }
  if (model.SaveToFile(argv[1]) == 0) {
    std::fprintf(stderr, "tvx_demostate: cannot write \"%s\"\n", argv[1]);
    return 1;
  }
  return 0;
}
