// The runner's machine model, in builds with the scene: one CModelMac fed
// from the machine ring as the view's motion thread feeds it, animated as
// the view's timer animates it, and its collision and limit reports
// recorded for the dump.
#include "tools/headless/scene_consumer.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "controller/runtime/machine/machine_io.h"
#include "scene/model_chuck.h"
#include "scene/model_mac.h"
#include "scene/model_workbench.h"
#include "scene/model_workpiece.h"
#include "scene/tool_catalogue.h"
#include "tools/headless/json_writer.h"

namespace {

// Reports kept for the dump; later ones are counted only, so a script that
// pushes into a limit for long does not grow the dump without bound.
constexpr size_t kMaxReports = 100;

struct Report {
  std::string text;
  std::string caption;
};

std::unique_ptr<CModelMac> s_model;
u32 s_ticks;
std::mutex s_reports_lock;
std::vector<Report> s_reports;

void record_report(const char* text, const char* caption) {
  std::lock_guard<std::mutex> guard(s_reports_lock);
  if (s_reports.size() < kMaxReports) s_reports.push_back({text, caption});
}

}  // namespace

bool scene_built() { return true; }
bool scene_is_on() { return s_model != nullptr; }

bool scene_switch_on(const std::string* path, std::string& error) {
  if (s_model == nullptr) {
    // The tools of a loaded state take their outlines from the catalogue;
    // without it they neither cut nor collide.
    BuildToolCatalogue();
    s_model = std::make_unique<CModelMac>();
    s_ticks = 0;
    SetSceneReportHook(record_report);
  }
  bool ok = true;
  if (path != nullptr && s_model->LoadFromFile(path->c_str()) == 0) {
    error = "\"" + *path + "\" is missing or damaged; the model keeps its state";
    ok = false;
  }
  CModelWorkBench* bench = s_model->GetWorkBench();
  g_machine_io.SetSlidePosition(bench->GetSlideX(), 0.0, bench->GetSlideZ());
  return ok;
}

bool scene_save(const std::string& path, std::string& error) {
  if (s_model == nullptr) {
    error = "the scene is off (scene on or scene load first)";
    return false;
  }
  if (s_model->SaveToFile(path.c_str()) == 0) {
    error = "cannot write \"" + path + "\"";
    return false;
  }
  return true;
}

bool scene_dump_section(const std::string& path, std::string& error) {
  if (s_model == nullptr) {
    error = "the scene is off (scene on or scene load first)";
    return false;
  }
  CPolygon2D section;
  s_model->GetWorkPiece()->GetOutline(section);
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    error = "cannot write \"" + path + "\"";
    return false;
  }
  bool ok = true;
  for (int i = 0; i < section.GetVertexCount(); ++i) {
    const tagPoint2D& p = section.GetVertex(i);
    ok = std::fprintf(f, "%.6f %.6f\n", p.x, p.y) > 0 && ok;
  }
  ok = std::fclose(f) == 0 && ok;
  if (!ok) error = "cannot write \"" + path + "\"";
  return ok;
}

bool scene_after_tick(bool animate, i64& dx, i64& dz, u64& drained) {
  if (s_model == nullptr) return false;
  MotionSegment seg;
  while (g_machine_io.PopSegment(seg) != 0) {
    ++drained;
    dx += seg.dx;
    dz += seg.dz;
    // A refused segment is dropped: the firmware stops the axes through the
    // emergency stop or the limit input.
    s_model->ApplyMove(seg.dx * 0.001, seg.dz * 0.001, static_cast<int>(seg.kind));
  }
  if (++s_ticks % SCENE_ANIMATION_TICKS == 0 && animate) {
    s_model->GetWorkBench()->GetTurret().Animate();
    s_model->GetChuck()->Update();
  }
  return true;
}

void scene_write_dump(JsonWriter& w) {
  w.key("scene");
  if (s_model == nullptr) {
    w.null();
    return;
  }
  CModelWorkBench* bench = s_model->GetWorkBench();
  CModelToolStage& turret = bench->GetTurret();
  CPolygon2D section;
  s_model->GetWorkPiece()->GetOutline(section);
  w.begin_object();
  w.key("x").value(bench->GetSlideX());
  w.key("z").value(bench->GetSlideZ());
  w.key("turret").value(static_cast<std::int64_t>(turret.GetUnit() != nullptr ? turret.GetUnit()->GetPosition() : 0));
  w.key("angle").value(static_cast<double>(turret.GetAngle()));
  w.key("vertices").value(static_cast<std::int64_t>(section.GetVertexCount()));
  w.key("limit").value(static_cast<std::int64_t>(CModelWorkBench::IsLimitReached()));
  w.key("reports").begin_array();
  {
    std::lock_guard<std::mutex> guard(s_reports_lock);
    for (const Report& r : s_reports) {
      w.begin_object();
      w.key("text").value(r.text);
      w.key("caption").value(r.caption);
      w.end_object();
    }
  }
  w.end_array();
  w.end_object();
}
