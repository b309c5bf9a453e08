// Material removal on turned sections of about 100, 1 000 and 10 000
// vertices: one groove cut into a wavy outline. The outline is as cutting
// leaves it (a speck at its free end taken away first), which is how every
// cut after the first finds the section.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "scene/model_workpiece.h"

namespace {

// A part-file record of a section whose top is a wave of n points over
// u -300..0 (radius 50..66), closed along the axis.
void LoadWavy(CModelWorkPiece& wp, int n) {
  CArchive out;
  out << std::string("WORKPIECE") << 0.0 << 0.0 << -300.0 << uint32_t{0} << 1.0;
  for (int i = 0; i < 10; ++i) out << uint32_t{0};
  out << static_cast<uint32_t>(n + 2);
  for (int i = 0; i < n; ++i) {
    const double u = -300.0 + 300.0 * i / (n - 1);
    out << u << 58.0 + 8.0 * std::sin(u * 0.2);
  }
  out << 0.0 << 0.0 << -300.0 << 0.0;
  CArchive in(out.Bytes().data(), out.Bytes().size());
  wp.SerializeRecord(in);
  const tagPoint2D speck[] = {{-0.001, 80}, {1, 80}, {1, 0.5}, {-0.001, 0.5}};
  CPolygon2D tool;
  tool.Create(speck, 4);
  wp.Cut(tool, -0.1, 0.0);
}

void BM_Cut(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  CModelWorkPiece master;
  LoadWavy(master, n);
  CModelWorkPiece wp;
  const tagPoint2D groove[] = {{-152, 80}, {-148, 80}, {-148, 30}, {-152, 30}};
  for (auto _ : state) {
    state.PauseTiming();
    wp.CopyFrom(&master);
    CPolygon2D tool;
    tool.Create(groove, 4);
    state.ResumeTiming();
    benchmark::DoNotOptimize(wp.Cut(tool, -0.1, 0.0));
  }
  state.SetLabel(std::to_string(n + 2) + " vertices");
}

}  // namespace

BENCHMARK(BM_Cut)->Arg(98)->Arg(998)->Arg(9998)->Unit(benchmark::kMicrosecond);
