// Closed-form quartic solves per second, over a fixed set of quartics with
// four real roots of the sizes the offset conics produce.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "controller/compensation/trc_quartic.h"

namespace {

struct Quartic {
  double a, b, c, d;
};

std::vector<Quartic> quartics() {
  std::mt19937_64 rng(46);
  std::uniform_real_distribution<double> root(-1e5, 1e5);
  std::vector<Quartic> out;
  for (int i = 0; i < 1024; ++i) {
    const double r0 = root(rng), r1 = root(rng), r2 = root(rng), r3 = root(rng);
    out.push_back({-(r0 + r1 + r2 + r3), r0 * r1 + r0 * r2 + r0 * r3 + r1 * r2 + r1 * r3 + r2 * r3,
                   -(r0 * r1 * r2 + r0 * r1 * r3 + r0 * r2 * r3 + r1 * r2 * r3), r0 * r1 * r2 * r3});
  }
  return out;
}

void BM_SolveQuartic(benchmark::State& state) {
  const std::vector<Quartic> set = quartics();
  size_t i = 0;
  double roots[4];
  for (auto _ : state) {
    const Quartic& q = set[i++ & 1023];
    benchmark::DoNotOptimize(trc_quartic_roots(q.a, q.b, q.c, q.d, roots));
    benchmark::DoNotOptimize(roots);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items = quartics solved with their roots formed");
}
BENCHMARK(BM_SolveQuartic);

}  // namespace
