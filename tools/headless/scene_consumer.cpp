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

#include "controller/runtime/machine/machine_io.h"
#include "measure/section_segments.h"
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

  JsonWriter w;
  w.begin_array();
  auto point = [&](const char* key, const tagPoint2D& p) {
    w.key(key).begin_object();
    w.key("z").value(p.x + dx);
    w.key("x").value(p.y);
    w.end_object();
  };
  auto rows = [&](const std::vector<ContourSegment>& segs, const CPolygon2D& outline) {
    for (const ContourSegment& seg : segs) {
      const SegmentValues v = SegmentRowValues(seg, outline);
      if (!v.valid) continue;
      w.begin_object();
      w.key("kind").value(v.kind == SEG_LINE ? "line" : "arc");
      point("start", v.start);
      point("end", v.end);
      if (v.kind == SEG_ARC) {
        point("center", v.centre);
        w.key("radius").value(v.radius);
        w.key("angle").value(v.angle);
        // The arc's length, which the window leaves to the reader.
        w.key("length").value(v.radius * std::fabs(v.angle) / 57.29577951471995);
      } else {
        w.key("length").value(v.length);
      }
      w.end_object();
    }
  };
  rows(upper, prepared.upper);
  rows(mirrored, prepared.mirrored);
  w.end_array();
  const std::string text = w.text() + "\n";
  std::FILE* f = std::fopen(path.c_str(), "w");
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    error = "cannot write \"" + path + "\"";
    return false;
  }
  return true;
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
