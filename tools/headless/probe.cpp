// Skip and measuring inputs of the runner, written through the stubs' seam.
#include "tools/headless/probe.h"

#include <cmath>
#include <cstring>

#include "controller/motion/motion.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/hw_stubs.h"

namespace {

// One armed input per bit: skip, X measuring, Z measuring.
struct ProbeWatch {
  bool armed = false;
  u32 input = 0;
  u8 axis = 0;
  i64 target = 0;       // internal units
  bool have_last = false;
  i64 last_abs = 0;     // the axis's absolute and machine positions after the last tick
  i64 last_machine = 0;
};
ProbeWatch s_watch[3];

ProbeWatch* watch_of(u32 input) {
  switch (input) {
    case HW_INPUT_SKIP: return &s_watch[0];
    case HW_INPUT_MEASURE_X: return &s_watch[1];
    case HW_INPUT_MEASURE_Z: return &s_watch[2];
    default: return nullptr;
  }
}

void switch_input(u32 input, bool on) {
  if (on)
    g_hw_test_inputs.fetch_or(input, std::memory_order_relaxed);
  else
    g_hw_test_inputs.fetch_and(~input, std::memory_order_relaxed);
}

}  // namespace

u32 probe_input_of(const char* name) {
  if (std::strcmp(name, "skip") == 0) return HW_INPUT_SKIP;
  if (std::strcmp(name, "x") == 0) return HW_INPUT_MEASURE_X;
  if (std::strcmp(name, "z") == 0) return HW_INPUT_MEASURE_Z;
  return 0;
}

void probe_set(u32 input, bool on) {
  if (ProbeWatch* w = watch_of(input)) w->armed = false;
  switch_input(input, on);
}

void probe_arm_at(u32 input, u8 axis, f64 position_mm) {
  ProbeWatch* w = watch_of(input);
  if (w == nullptr || axis > 2) return;
  switch_input(input, false);
  const f64 scale = g_unit_scale != 0 ? static_cast<f64>(g_unit_scale) : 10000.0;
  w->armed = true;
  w->input = input;
  w->axis = axis;
  w->target = std::llround(position_mm * scale);
  w->have_last = false;
}

void probe_after_tick() {
  for (ProbeWatch& w : s_watch) {
    if (!w.armed) continue;
    const i64 pos = g_pos_absolute[w.axis];
    const i64 machine = g_pos_machine[w.axis];
    // Reached in the direction of travel: the axis travelled this tick (a
    // coordinate setting shifts the absolute position without travel) and
    // came from the near side onto or past the target.
    const bool reached =
        w.have_last && ((w.last_abs < w.target && pos >= w.target && machine > w.last_machine) ||
                        (w.last_abs > w.target && pos <= w.target && machine < w.last_machine));
    w.have_last = true;
    w.last_abs = pos;
    w.last_machine = machine;
    if (reached) {
      switch_input(w.input, true);
      w.armed = false;
    }
  }
}
