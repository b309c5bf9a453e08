// The random profile runner of the property test, timed, with its figures
// as counters: profiles of one family prepared and every tool-centre point
// checked against the offset model. Each pass runs the next seed, so longer
// runs cover more profiles; TVX_TRC_PROFILES sets the profiles per pass
// (250 by default) for the large counts the test leaves out.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "controller/compensation/tests/model/trc_profile_model.h"

namespace {

int profiles_per_pass() {
  const char* v = std::getenv("TVX_TRC_PROFILES");
  const int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : 250;
}

void BM_RandomProfiles(benchmark::State& state) {
  const auto family = static_cast<trc_model::Family>(state.range(0));
  const int count = profiles_per_pass();
  trc_model::Figures all;
  uint32_t seed = 7401 + static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    const trc_model::Figures f = trc_model::run(family, count, seed, 0);
    // The counters of a failed run are not shown: the figures go out here.
    if (f.off_curve != 0 || f.off_branch != 0 || f.refused_solver != 0)
      std::fprintf(stderr, "seed %u: %s\n", seed, trc_model::summary("profiles", f).c_str());
    seed += 1000;
    all.profiles += f.profiles;
    all.fitted += f.fitted;
    all.refused += f.refused;
    all.refused_solver += f.refused_solver;
    all.points += f.points;
    all.off_curve += f.off_curve;
    all.off_branch += f.off_branch;
    if (f.worst_off > all.worst_off) all.worst_off = f.worst_off;
    if (f.worst_true_ellipse > all.worst_true_ellipse) all.worst_true_ellipse = f.worst_true_ellipse;
    if (f.worst_true_parabola > all.worst_true_parabola) all.worst_true_parabola = f.worst_true_parabola;
  }
  state.SetItemsProcessed(all.profiles);
  state.counters["profiles"] = all.profiles;
  state.counters["refused"] = all.refused;
  state.counters["solver_refusals"] = all.refused_solver;
  state.counters["points"] = all.points;
  state.counters["off_curve"] = all.off_curve;
  state.counters["off_branch"] = all.off_branch;
  state.counters["worst_off_units"] = all.worst_off;
  state.counters["true_ellipse_units"] = all.worst_true_ellipse;
  state.counters["true_parabola_units"] = all.worst_true_parabola;
  if (all.off_curve != 0 || all.off_branch != 0 || all.refused_solver != 0)
    state.SkipWithError("a point off its offset, a crossing away from the corner or a solver refusal");
  static const char* const names[] = {"ellipses", "parabolas", "lines and arcs", "side changes"};
  state.SetLabel(std::string("items = random compensated profiles prepared and checked: ") + names[state.range(0)]);
}
BENCHMARK(BM_RandomProfiles)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
