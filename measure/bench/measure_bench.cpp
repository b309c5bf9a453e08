// The measurement window's preparation of a section: splitting it into
// lines and arcs, the view's SetPart, and one paint at zoom 10, on turned
// sections of about 1 000 and 10 000 vertices.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "measure/measure_view.h"
#include "scene/model_workpiece.h"

namespace {

void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "measure_bench";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// A section whose top over u -300..0 is a row of turned grooves: each a half
// circle of radius 4 in short chords, so the splitting finds arcs as well
// as lines. About n vertices, closed along the axis.
std::vector<tagPoint2D> Grooved(int n) {
  std::vector<tagPoint2D> pts;
  const int grooves = 30;
  const int per = std::max(4, (n - 2) / grooves - 1);
  for (int g = 0; g < grooves; ++g) {
    const double u0 = -300.0 + 10.0 * g;
    pts.push_back({u0, 60.0});
    for (int k = 0; k < per; ++k) {
      const double a = 3.14159265358979 * (1.0 - static_cast<double>(k) / (per - 1));
      pts.push_back({u0 + 5.0 + 4.0 * std::cos(a), 60.0 - 4.0 * std::sin(a)});
    }
  }
  pts.push_back({0.0, 60.0});
  pts.push_back({0.0, 0.0});
  pts.push_back({-300.0, 0.0});
  return pts;
}

void LoadSection(CModelWorkPiece& wp, const std::vector<tagPoint2D>& pts) {
  CArchive out;
  out << std::string("WORKPIECE") << 0.0 << 0.0 << -300.0 << uint32_t{0} << 1.0;
  for (int i = 0; i < 10; ++i) out << uint32_t{0};
  out << static_cast<uint32_t>(pts.size());
  for (const tagPoint2D& p : pts) out << p.x << p.y;
  CArchive in(out.Bytes().data(), out.Bytes().size());
  wp.SerializeRecord(in);
}

void BM_BuildContourSegments(benchmark::State& state) {
  const std::vector<tagPoint2D> pts = Grooved(static_cast<int>(state.range(0)));
  CPolygon2D outline;
  outline.Create(pts.data(), static_cast<int>(pts.size()));
  std::vector<ContourSegment> out(pts.size());
  int count = 0;
  for (auto _ : state) {
    count = BuildContourSegments(&outline, out.data(), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(count);
  }
  state.SetLabel(std::to_string(pts.size()) + " vertices, " + std::to_string(count) + " records");
}

void BM_SetPart(benchmark::State& state) {
  EnsureApplication();
  CModelWorkPiece wp;
  LoadSection(wp, Grooved(static_cast<int>(state.range(0))));
  CMeasureView view;
  view.resize(800, 600);
  for (auto _ : state) view.SetPart(&wp);
  CPolygon2D upper, mirrored;
  view.GetOutlines(upper, mirrored);
  state.SetLabel(std::to_string(upper.GetVertexCount()) + " joined vertices");
}

// What the view draws for one paint at zoom 10, into an image of a window's
// size.
class PaintProbe : public CMeasureView {
 public:
  void Paint(QImage& image) {
    QPainter dc(&image);
    OnDraw(dc);
  }
};

void BM_PaintAtZoom10(benchmark::State& state) {
  EnsureApplication();
  CModelWorkPiece wp;
  LoadSection(wp, Grooved(static_cast<int>(state.range(0))));
  PaintProbe view;
  view.resize(1200, 800);
  view.SetPart(&wp);
  view.SetZoom(10);
  QImage image(1200, 800, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(QColor(200, 250, 250));
    view.Paint(image);
    benchmark::DoNotOptimize(image.bits());
  }
}

}  // namespace

BENCHMARK(BM_BuildContourSegments)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetPart)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintAtZoom10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
