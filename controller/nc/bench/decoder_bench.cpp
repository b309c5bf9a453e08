// Decoding speed: lines per second over a 10,000-line turning program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/port.h"

namespace {

// Builds a fixed part program of absolute and incremental moves and arcs, then decodes it from
// first line to last once per benchmark iteration. The set-up runs once before the timed loop and
// nothing is reset between passes. Alarms are looked at only after the last pass, and a single
// history entry turns the result into an error.
std::vector<std::string> turning_program() {
  std::vector<std::string> lines = {"O0001", "G50 X200. Z100.", "T0101 M03 S800", "G96 S150"};
  char buf[96];
  // The four header lines leave 9,996 values of n, 0 to 9995, so the N number n % 9999 never
  // wraps.
  for (int n = 0; lines.size() < 10000; ++n) {
    double x = 80.0 - (n % 40) * 1.5;
    double z = -0.5 * (n % 97);
    switch (n % 5) {
      case 0: std::snprintf(buf, sizeof buf, "N%d G00 X%.3f Z2.", n % 9999, x); break;
      case 1: std::snprintf(buf, sizeof buf, "G01 Z%.3f F0.25", z); break;
      case 2: std::snprintf(buf, sizeof buf, "G02 X%.3f Z%.3f R5.", x + 4, z - 2); break;
      case 3: std::snprintf(buf, sizeof buf, "G01 U2. W-1.5 F0.15"); break;
      default: std::snprintf(buf, sizeof buf, "G03 X%.3f Z%.3f I-2. K-2.", x, z - 4); break;
    }
    lines.emplace_back(buf);
  }
  return lines;
}

void BM_DecodeTurningProgram(benchmark::State& state) {
  port_set_mode(PORT_MODE_MANUAL);
  os_kernel_init();
  alm_init();
  g_unit_scale = 10000;
  g_op_mode = MODE_MDI;
  g_word_params[69] = 4;
  par_put_bit(0, 4, 1);
  const std::vector<std::string> program = turning_program();
  for (auto _ : state) {
    for (size_t n = 0; n < program.size(); ++n) {
      // The decoder takes the line index by pointer, so it gets a copy and the loop counter stays
      // untouched.
      u16 index = static_cast<u16>(n);
      nc_decode_line(program[n].c_str(), &index);
    }
    benchmark::DoNotOptimize(g_cur_block->x);
  }
  if (g_alm_history.count != 0) state.SkipWithError("the program raised an alarm");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(program.size()));
  state.SetLabel("items = decoded lines");
}
BENCHMARK(BM_DecodeTurningProgram)->Unit(benchmark::kMillisecond);

}  // namespace
