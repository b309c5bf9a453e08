// The firmware's side of the machine: each bridge function acts on
// g_machine_io. The ring's lock is a host lock, so a push holds off the tick
// while it is taken.
#include "controller/runtime/hw_bridge.h"

#include "controller/runtime/front_panel.h"
#include "controller/runtime/port.h"
#include "machine/machine_io.h"

std::atomic<u8> g_raw_inputs[HW_RAW_INPUT_BYTES];
std::atomic<i32> g_hw_lost_travel[3];

namespace {

// Lost travel is kept in internal units: one machine X unit (radius) is 20,
// one Z or Y unit 10.
constexpr i32 kLostPerUnitX = 20;
constexpr i32 kLostPerUnitZY = 10;

i32 wrapping_mul(i32 a, i32 b) {
  return static_cast<i32>(static_cast<u32>(a) * static_cast<u32>(b));
}

i32 wrapping_sub(i32 a, i32 b) {
  return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b));
}

}  // namespace

void hw_machine_update() { g_machine_io.Update(); }

void hw_spindle_dac(i32 command) { g_machine_io.spindle.SetDac(command < 0 ? 0 : static_cast<u32>(command)); }

i32 hw_spindle_encoder() { return g_machine_io.spindle.GetEncoderCount(); }

i32 hw_handwheel_count() { return g_handwheel_counts.load(std::memory_order_relaxed); }

u32 hw_ref_switch(u32 axis) {
  if (axis == 0) return g_machine_io.GetSwitch(3);
  if (axis == 1) return g_machine_io.GetSwitch(7);
  return 0;
}

int hw_push_motion(i32 dx, i32 dy, i32 dz, u8 kind, u32 clamp) {
  PortHostCall guard;
  MotionSegment whole{dx, dy, dz, kind};
  if (clamp == 0) return g_machine_io.PushSegment(whole);
  i32 cx = dx, cy = dy, cz = dz;
  if (g_machine_io.ClampMove(cx, cy, cz) != 0) return g_machine_io.PushSegment(whole);
  if (g_machine_io.PushSegment({cx, cy, cz, kind}) != CMachineIO::PUSH_OK) return 1;
  // Refused travel: positive for X moving negative, for Z moving positive.
  hw_add_lost_travel(wrapping_sub(cx, dx), wrapping_sub(dy, cy), wrapping_sub(dz, cz));
  return 0;
}

void hw_add_lost_travel(i32 a, i32 b, i32 c) {
  // Atomic adds wrap in 32 bits: a long clamp cannot overflow.
  g_hw_lost_travel[0].fetch_add(wrapping_mul(a, kLostPerUnitX), std::memory_order_relaxed);
  g_hw_lost_travel[1].fetch_add(wrapping_mul(c, kLostPerUnitZY), std::memory_order_relaxed);
  g_hw_lost_travel[2].fetch_add(wrapping_mul(b, kLostPerUnitZY), std::memory_order_relaxed);
}

void hw_take_lost_travel(u32 axis, i32* travel, u8* entry) {
  i32 lost = 0;
  if (axis < 3) lost = g_hw_lost_travel[axis].exchange(0, std::memory_order_relaxed);
  // All of it: a clamp that held the slide through a whole braking ramp
  // refuses far more than a byte, and every unit of it is still counted in
  // the positions.
  if (travel != nullptr) *travel = lost;
  if (entry != nullptr) *entry = static_cast<u8>(static_cast<u32>(lost) & 0xFFu);
}

void hw_axis_referenced(u32) {}
void hw_ref_return_tick() {}
