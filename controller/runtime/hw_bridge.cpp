// The hardware bridge: the words and the travel booking it keeps itself, and
// the calls that reach the machine bound behind it. The firmware floor binds
// the simulated machine (controller/firmware/machine_bridge.cpp); until then
// the bridge answers as a controller without a machine.
#include "controller/runtime/hw_bridge.h"

#include "controller/runtime/front_panel.h"

std::atomic<u8> g_raw_inputs[HW_RAW_INPUT_BYTES];
std::atomic<i32> g_hw_lost_travel[3];
std::atomic<i32> g_hw_refused_travel[2];
std::atomic<u32> g_hw_refused_limits;

namespace {

// Lost travel is kept in internal units: one machine X unit (radius) is 20,
// one Z or Y unit 10.
constexpr i32 kLostPerUnitX = 20;
constexpr i32 kLostPerUnitZY = 10;

i32 wrapping_mul(i32 a, i32 b) {
  return static_cast<i32>(static_cast<u32>(a) * static_cast<u32>(b));
}

// No machine: nothing to update, the spindle stands, no reference switch is
// made, and a push is taken and goes nowhere.
void no_update() {}
void no_spindle_dac(i32) {}
i32 no_spindle_encoder() { return 0; }
u32 no_ref_switch(u32) { return 0; }
int no_push_motion(i32, i32, i32, u8, u32) { return 0; }
u32 no_slides(HwSlides* slides) {
  if (slides != nullptr) *slides = HwSlides{};
  return 0;
}
i32 no_travel_to_end(u32, bool) { return -1; }
constexpr HwMachine kNoMachine = {no_update,      no_spindle_dac, no_spindle_encoder, no_ref_switch,
                                  no_push_motion, no_slides,      no_travel_to_end};

constinit const HwMachine* s_machine = &kNoMachine;

}  // namespace

void hw_bind_machine(const HwMachine* machine) { s_machine = machine != nullptr ? machine : &kNoMachine; }

void hw_machine_update() { s_machine->update(); }

void hw_spindle_dac(i32 command) { s_machine->spindle_dac(command); }

i32 hw_spindle_encoder() { return s_machine->spindle_encoder(); }

i32 hw_handwheel_count() { return g_handwheel_counts.load(std::memory_order_relaxed); }

u32 hw_ref_switch(u32 axis) { return s_machine->ref_switch(axis); }

int hw_push_motion(i32 dx, i32 dy, i32 dz, u8 kind, u32 clamp) { return s_machine->push_motion(dx, dy, dz, kind, clamp); }

u32 hw_slides(HwSlides* slides) { return s_machine->slides(slides); }

i32 hw_travel_to_end(u32 axis, bool positive) { return s_machine->travel_to_end(axis, positive); }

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

void hw_lost_slide_travel(i32* dx, i32* dz) {
  const i32 x = g_hw_lost_travel[0].load(std::memory_order_relaxed);
  const i32 z = g_hw_lost_travel[1].load(std::memory_order_relaxed);
  if (dx != nullptr) *dx = -(x / kLostPerUnitX);
  if (dz != nullptr) *dz = z / kLostPerUnitZY;
}

void hw_add_refused_travel(i32 dx, i32 dz, u32 limits) {
  g_hw_refused_travel[0].fetch_add(dx, std::memory_order_relaxed);
  g_hw_refused_travel[1].fetch_add(dz, std::memory_order_relaxed);
  if (limits != 0) g_hw_refused_limits.fetch_or(limits, std::memory_order_relaxed);
}

void hw_take_refused_travel(i32* dx, i32* dz, u32* limits) {
  const i32 x = g_hw_refused_travel[0].exchange(0, std::memory_order_relaxed);
  const i32 z = g_hw_refused_travel[1].exchange(0, std::memory_order_relaxed);
  const u32 l = g_hw_refused_limits.exchange(0, std::memory_order_relaxed);
  if (dx != nullptr) *dx = x;
  if (dz != nullptr) *dz = z;
  if (limits != nullptr) *limits = l;
}

void hw_axis_referenced(u32) {}
void hw_ref_return_tick() {}
