// Outline operations on turned sections of 100, 1 000 and 10 000 vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/geom/geom.h"

namespace {

// A clockwise half section over u -300..0 whose top is a wavy profile of
// n - 2 vertices, closed along the axis; as a boolean leaves it (a speck at
// its free end taken away), the state every cut after the first meets.
CPolygon2D Section(int n) {
  std::vector<tagPoint2D> pts;
  const int top = n - 2;
  for (int i = 0; i < top; ++i) {
    const double u = -300.0 + 300.0 * i / (top - 1);
    pts.push_back({u, 50.0 + 5.0 * std::sin(i * 0.37)});
  }
  pts.push_back({0.0, 0.0});
  pts.push_back({-300.0, 0.0});
  CPolygon2D p;
  p.Create(pts.data(), static_cast<int>(pts.size()));
  const tagPoint2D speck[4] = {{-0.001, 60.0}, {1.0, 60.0}, {1.0, 0.5}, {-0.001, 0.5}};
  CPolygon2D s;
  s.Create(speck, 4);
  p.SubtractPolygon(s);
  return p;
}

CPolygon2D Rect(double u0, double v0, double u1, double v1) {
  const tagPoint2D pts[4] = {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}};
  CPolygon2D p;
  p.Create(pts, 4);
  return p;
}

void BM_SubtractPolygon(benchmark::State& state) {
  const CPolygon2D section = Section(static_cast<int>(state.range(0)));
  const CPolygon2D groove = Rect(-150.0, 40.0, -140.0, 80.0);
  for (auto _ : state) {
    CPolygon2D s = section;
    benchmark::DoNotOptimize(s.SubtractPolygon(groove));
  }
}

void BM_IsIntersect(benchmark::State& state) {
  const CPolygon2D section = Section(static_cast<int>(state.range(0)));
  const CPolygon2D tool = Rect(-150.0, 52.0, -140.0, 80.0);
  for (auto _ : state) benchmark::DoNotOptimize(section.IsIntersect(tool));
}

}  // namespace

BENCHMARK(BM_SubtractPolygon)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IsIntersect)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
