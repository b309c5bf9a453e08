// The runner's machine model, in builds with the scene: one CModelMac fed
// from the machine ring as the view's motion thread feeds it, animated as
// the view's timer animates it, and its collision and limit reports
// recorded for the dump.
#include "tools/headless/scene_consumer.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "machine/machine_io.h"
#include "measure/section_segments.h"
#include "scene/model_chuck.h"
#include "scene/model_mac.h"
#include "scene/model_workbench.h"
#include "scene/model_workpiece.h"
#include "scene/tool_catalogue.h"
#include "tools/headless/json_out.h"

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
    error = "\"" + *path + "\" is missing or damaged, or no regular file; the model keeps its state";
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

bool scene_dump_segments(const std::string& path, std::string& error) {
  if (s_model == nullptr) {
    error = "the scene is off (scene on or scene load first)";
    return false;
  }
  CPolygon2D section;
  s_model->GetWorkPiece()->GetOutline(section);
  SectionOutlines prepared;
  PrepareSectionOutlines(section, prepared);
  std::vector<ContourSegment> upper;
  std::vector<ContourSegment> mirrored;
  ListSectionSegments(prepared, upper, mirrored);
  const double dx = SectionOriginOffsetX(prepared);

  Json list = Json::array();
  auto point = [&](const tagPoint2D& p) {
    Json at;
    at["z"] = json_number(p.x + dx);
    at["x"] = json_number(p.y);
    return at;
  };
  auto rows = [&](const std::vector<ContourSegment>& segs, const CPolygon2D& outline) {
    for (const ContourSegment& seg : segs) {
      const SegmentValues v = SegmentRowValues(seg, outline);
      if (!v.valid) continue;
      Json row;
      row["kind"] = v.kind == SEG_LINE ? "line" : "arc";
      row["start"] = point(v.start);
      row["end"] = point(v.end);
      if (v.kind == SEG_ARC) {
        row["center"] = point(v.centre);
        row["radius"] = json_number(v.radius);
        row["angle"] = json_number(v.angle);
        // The arc's length, which the window leaves to the reader.
        row["length"] = json_number(v.radius * std::fabs(v.angle) / 57.29577951471995);
      } else {
        row["length"] = json_number(v.length);
      }
      list.push_back(std::move(row));
    }
  };
  rows(upper, prepared.upper);
  rows(mirrored, prepared.mirrored);
  return json_write_file(path, list, error);
}

bool scene_after_tick(bool animate, i64& dx, i64& dz, u64& drained) {
  if (s_model == nullptr) return false;
  MotionSegment seg;
  while (g_machine_io.TakeSegment(seg) != 0) {
    ++drained;
    dx += seg.dx;
    dz += seg.dz;
    // The machine's slides make only what the model applied; a refused
    // segment goes back to the firmware as refused travel, and the emergency
    // stop or the limit input stops the axes.
    const int applied = s_model->ApplyMove(seg.dx * 0.001, seg.dz * 0.001, static_cast<int>(seg.kind));
    g_machine_io.SettleSegment(seg, applied != 0);
  }
  if (++s_ticks % SCENE_ANIMATION_TICKS == 0 && animate) {
    s_model->GetWorkBench()->GetTurret().Animate();
    s_model->GetChuck()->Update();
  }
  return true;
}

Json scene_dump() {
  if (s_model == nullptr) return nullptr;
  CModelWorkBench* bench = s_model->GetWorkBench();
  CModelToolStage& turret = bench->GetTurret();
  CPolygon2D section;
  s_model->GetWorkPiece()->GetOutline(section);
  Json scene;
  scene["x"] = json_number(bench->GetSlideX());
  scene["z"] = json_number(bench->GetSlideZ());
  scene["turret"] = static_cast<std::int64_t>(turret.GetUnit() != nullptr ? turret.GetUnit()->GetPosition() : 0);
  scene["angle"] = json_number(static_cast<double>(turret.GetAngle()));
  scene["vertices"] = static_cast<std::int64_t>(section.GetVertexCount());
  scene["limit"] = static_cast<std::int64_t>(CModelWorkBench::IsLimitReached());
  Json reports = Json::array();
  {
    std::lock_guard<std::mutex> guard(s_reports_lock);
    for (const Report& r : s_reports) {
      Json report;
      report["text"] = r.text;
      report["caption"] = r.caption;
      reports.push_back(std::move(report));
    }
  }
  scene["reports"] = std::move(reports);
  return scene;
}
