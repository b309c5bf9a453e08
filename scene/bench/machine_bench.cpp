// One cutting move of the machine model (collision tests, slide move and
// the swept cut) along Z on sections of about 100, 1 000 and 10 000
// vertices, with a nose-radius insert at station 1. Every tenth move the
// changed flag is read, as the view's timer does once a frame (ten moves of
// 4 ms), which makes the cuts the moves queued.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "controller/runtime/plc_signals.h"
#include "machine/machine_io.h"
#include "scene/model_mac.h"
#include "scene/model_workbench.h"
#include "scene/model_workpiece.h"
#include "scene/tool_catalogue.h"

namespace {

// A section whose top is a wave of n points over u -300..0 (radius 50..66).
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
}

void BM_CuttingMove(benchmark::State& state) {
  BuildToolCatalogue();
  const int n = static_cast<int>(state.range(0));
  CModelWorkPiece master;
  LoadWavy(master, n);
  CModelMac mac;
  g_machine_io.turret.LoadPosition(1);
  CCutTool tools[5];
  tools[0].SetInsert(0, 0);
  tools[0].SetHolder(0, 0);
  tools[0].SetToolLength(100);
  tools[0].SetNoseRadius(0.8);
  mac.GetWorkBench()->GetTurret().ReplaceTools(tools);
  g_plc_y_out[1].fetch_or(1u << 2);  // spindle forward
  g_machine_io.spindle.SetDac(500);
  g_machine_io.spindle.Update();
  // Tip at radius 65.5 (the holder's foot clears the wave's crests), the
  // insert's right edge at u -10.
  const double startX = 140 - (65.5 + 179.92);
  const double startZ = -10 + 68.05 + 225;
  int steps = 0;
  auto reset = [&] {
    mac.GetWorkPiece()->CopyFrom(&master);
    mac.GetWorkBench()->SetSlide(startX, startZ);
    steps = 0;
  };
  reset();
  int64_t refused = 0;
  for (auto _ : state) {
    if (steps == 10000) {  // 200 mm along
      state.PauseTiming();
      reset();
      state.ResumeTiming();
    }
    if (mac.ApplyMove(0, -0.02, 2) == 0) ++refused;
    if (++steps % 10 == 0) benchmark::DoNotOptimize(mac.IsChanged());
  }
  state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_CuttingMove)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
