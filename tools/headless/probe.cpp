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
  i64 target = 0;   // internal units
  bool known_side = false;
  bool below = false;  // the axis started below the target: it travels up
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
  w->known_side = false;
}

void probe_after_tick() {
  for (ProbeWatch& w : s_watch) {
    if (!w.armed) continue;
    const i64 pos = g_pos_absolute[w.axis];
    if (!w.known_side) {
      // The side is taken once the axis stands apart from the target.
      if (pos == w.target) continue;
      w.known_side = true;
      w.below = pos < w.target;
      continue;
    }
    if (w.below ? pos >= w.target : pos <= w.target) {
      switch_input(w.input, true);
      w.armed = false;
    }
  }
}
