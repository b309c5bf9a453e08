// Ellipse–circle and ellipse–ellipse corner solves per second, over fixed
// sets of corners in general position. The solvers must not allocate: a
// counting operator new checks it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "controller/compensation/conic/trc_conic.h"
#include "controller/compensation/conic/trc_isect.h"
#include "tests/support/count_allocations.h"

namespace {
// Relaxed order is enough: the benchmarks only compare the count before and after their loops, and
// no other data is published through it.
std::atomic<long> g_allocations{0};
}  // namespace

TVX_COUNT_ALLOCATIONS([] { g_allocations.fetch_add(1, std::memory_order_relaxed); })

namespace {

constexpr size_t SET = 256;

// The TrcGeom members point at s1, e1, s2 and e2 of the same Corner, so a copied Corner would
// still refer to the original's points. Returning the vector is fine, because its elements stay
// where they were filled in.
struct Corner {
  TrcPoint s1, e1, s2, e2, centre2;
  TrcGeom first, second;
  double tz, tx;
};

// An ellipse (rotation, semi-axes 20-40 mm) ending at a point of it; the
// second element starts there: an arc through the point about a random
// centre, or a second ellipse through it.
std::vector<Corner> corners(bool ellipse_second) {
  // The fixed seed gives the same corners on each run, so rates can be compared between runs.
  std::mt19937_64 rng(46);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Corner> out(SET);
  for (Corner& c : out) {
    // a is at least 300000 and b stays below 290000, so the first ellipse never degenerates into a
    // circle.
    const i32 a = static_cast<i32>(300000 + unit(rng) * 100000);
    const i32 b = static_cast<i32>(200000 + unit(rng) * 90000);
    const i32 angle = static_cast<i32>(unit(rng) * 179999);
    double cs = 0, sn = 0;
    trc_ellipse_frame(angle, &cs, &sn);
    const double t = unit(rng) * 2 * M_PI;
    const double u = b * std::cos(t), v = a * std::sin(t);
    // The first ellipse is centred on the origin. Its start is the point at t = 0, where u = b and
    // v = 0, which the rotation turns into (b * cs, b * sn).
    c.s1 = TrcPoint{static_cast<i32>(std::lround(b * cs)), static_cast<i32>(std::lround(b * sn)), 0, 0};
    c.e1 = TrcPoint{static_cast<i32>(std::lround(u * cs - v * sn)),
                    static_cast<i32>(std::lround(u * sn + v * cs)), 0, 0};
    // The centre is start + (i, k), so the negated start brings it back to the origin.
    c.first = TrcGeom{&c.s1, &c.e1, -c.s1.x, -c.s1.z, angle, a, b, 124};
    c.s2 = c.e1;
    c.e2 = c.e1;
    TrcResult scratch{};
    // The tangent wants centre minus point, which is just -e1 here. The corner lies far from the
    // centre, so the error return for a point at the centre cannot occur.
    trc_ellipse_tangent(&c.first, -c.e1.x, -c.e1.z, &c.tz, &c.tx, &scratch);
    const double dir = unit(rng) * 2 * M_PI;
    if (ellipse_second) {
      const i32 a2 = static_cast<i32>(250000 + unit(rng) * 100000);
      const i32 b2 = static_cast<i32>(100000 + unit(rng) * 100000);
      const i32 angle2 = static_cast<i32>(unit(rng) * 179999);
      double c2 = 0, s2 = 0;
      trc_ellipse_frame(angle2, &c2, &s2);
      const double t2 = unit(rng) * 2 * M_PI;
      const double u2 = b2 * std::cos(t2), v2 = a2 * std::sin(t2);
      // The second centre placed so that the point of parameter t2 is the corner.
      const i32 i = static_cast<i32>(std::lround(-(u2 * c2 - v2 * s2)));
      const i32 k = static_cast<i32>(std::lround(-(u2 * s2 + v2 * c2)));
      c.second = TrcGeom{&c.s2, &c.e2, i, k, angle2, a2, b2, unit(rng) < 0.5 ? 124u : 126u};
    } else {
      const i32 radius = static_cast<i32>(100000 + unit(rng) * 300000);
      c.centre2 = TrcPoint{static_cast<i32>(std::lround(c.e1.x + radius * std::cos(dir))),
                           static_cast<i32>(std::lround(c.e1.z + radius * std::sin(dir))), 0, 0};
      // For an arc the angle field carries the radius and the semi-axes stay 0.
      c.second = TrcGeom{&c.s2, &c.e2, c.centre2.x - c.e1.x, c.centre2.z - c.e1.z, radius, 0, 0,
                         unit(rng) < 0.5 ? 2u : 3u};
    }
  }
  return out;
}

void BM_IsectEllipseCircle(benchmark::State& state) {
  std::vector<Corner> set = corners(false);
  size_t i = 0, solved = 0;
  // Read after corners() has run, since building the vector allocates.
  const long before = g_allocations.load();
  for (auto _ : state) {
    Corner& c = set[i++ % SET];
    TrcResult res{};
    solved += trc_isect_ellipse_circle(&c.first, &c.second, &c.centre2, TRC_SIDE_G42, 4000.0, &res);
    benchmark::DoNotOptimize(res);
  }
  // The count covers the whole program, so it is checked before the counters and label below,
  // which may allocate themselves.
  if (g_allocations.load() != before) state.SkipWithError("a solver allocated");
  state.SetItemsProcessed(state.iterations());
  state.counters["solved"] = static_cast<double>(solved) / static_cast<double>(state.iterations());
  state.SetLabel("items = ellipse-arc corners solved");
}
BENCHMARK(BM_IsectEllipseCircle);

void BM_IsectEllipseEllipse(benchmark::State& state) {
  std::vector<Corner> set = corners(true);
  size_t i = 0, solved = 0;
  const long before = g_allocations.load();
  for (auto _ : state) {
    Corner& c = set[i++ % SET];
    TrcResult res{};
    // The first ellipse's travel tangent at the corner goes in here; centre2 is not filled for
    // this set.
    solved += trc_isect_ellipse_ellipse(&c.first, &c.second, TRC_SIDE_G42, 4000.0, c.tz, c.tx, &res);
    benchmark::DoNotOptimize(res);
  }
  if (g_allocations.load() != before) state.SkipWithError("a solver allocated");
  state.SetItemsProcessed(state.iterations());
  // The mean return value per call, which shows whether the solver found its corners or gave up
  // early.
  state.counters["solved"] = static_cast<double>(solved) / static_cast<double>(state.iterations());
  state.SetLabel("items = ellipse-ellipse corners solved");
}
BENCHMARK(BM_IsectEllipseEllipse);

}  // namespace
