// The 3D view's consumers without a view: the motion thread's drain of the
// ring and the timer's animation. With the scene on, the machine model takes
// both (scene_consumer.h). Without it the slides make every segment (the
// machine's own model alone) and the trace sums them, and the turret
// animation shows a quarter turn in
// `pace` ticks while the machine asks for one and then reports the step.
#include "tools/headless/machine_consumer.h"

#include <atomic>

#include "machine/machine_io.h"
#include "tools/headless/scene_consumer.h"
#include "tools/headless/trace.h"

namespace {

std::atomic<u32> s_pace{CONSUMER_DEFAULT_TURRET_PACE};
std::atomic<bool> s_hold{false};
// Ticks of the current quarter turn shown so far. Like the view's turret, a
// turn cut short by a dropped request starts again from its station.
u32 s_turn_ticks;
u64 s_drained;

void drain_ring() {
  MotionSegment seg;
  i64 dx = 0;
  i64 dz = 0;
  while (g_machine_io.PopSegment(seg) != 0) {
    ++s_drained;
    dx += seg.dx;
    dz += seg.dz;
  }
  trace_after_tick(dx, dz);
}

void animate_turret() {
  if (s_hold.load(std::memory_order_relaxed)) return;
  CToolStage& t = g_machine_io.turret;
  if (t.IsRotateRequested() == 0) {
    s_turn_ticks = 0;
    return;
  }
  if (++s_turn_ticks < s_pace.load(std::memory_order_relaxed)) return;
  s_turn_ticks = 0;
  t.StepDone();
}

}  // namespace

void consumer_set_turret_pace(u32 ticks) { s_pace.store(ticks, std::memory_order_relaxed); }
void consumer_hold_turret(bool hold) { s_hold.store(hold, std::memory_order_relaxed); }

void consumer_after_tick() {
  i64 dx = 0;
  i64 dz = 0;
  if (scene_after_tick(!s_hold.load(std::memory_order_relaxed), dx, dz, s_drained)) {
    trace_after_tick(dx, dz);
    return;
  }
  drain_ring();
  animate_turret();
}

u64 consumer_segments_drained() { return s_drained; }
