// The hardware bridge bound to the simulated machine g_machine_io: each call
// that reaches the machine acts on it. The ring's lock is a host lock, so a
// push holds off the tick while it is taken.
#include "controller/firmware/machine_bridge.h"

#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/port.h"
#include "machine/machine_io.h"
#include "machine/slide_limits.h"

namespace {

i32 wrapping_sub(i32 a, i32 b) {
  return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b));
}

void machine_update() { g_machine_io.Update(); }

void machine_spindle_dac(i32 command) {
  g_machine_io.spindle.SetDac(command < 0 ? 0 : static_cast<u32>(command));
}

i32 machine_spindle_encoder() { return g_machine_io.spindle.GetEncoderCount(); }

u32 machine_ref_switch(u32 axis) {
  if (axis == 0) return g_machine_io.GetSwitch(3);
  if (axis == 1) return g_machine_io.GetSwitch(7);
  return 0;
}

int machine_push_motion(i32 dx, i32 dy, i32 dz, u8 kind, u32 clamp) {
  PortHostCall guard;
  MotionSegment whole{dx, dy, dz, kind};
  if (clamp == 0) return g_machine_io.PushSegment(whole);
  i32 cx = dx, cy = dy, cz = dz;
  if (g_machine_io.ClampMove(cx, cy, cz) != 0) return g_machine_io.PushSegment(whole);
  // Only the axes whose pulses come from a return are held at the corner.
  if ((clamp & HW_CLAMP_X) == 0) cx = dx;
  if ((clamp & HW_CLAMP_Z) == 0) cz = dz;
  if (cx == dx && cz == dz) return g_machine_io.PushSegment(whole);
  if (g_machine_io.PushSegment({cx, cy, cz, kind}) != CMachineIO::PUSH_OK) return 1;
  // Refused travel: positive for X moving negative, for Z moving positive.
  hw_add_lost_travel(wrapping_sub(cx, dx), wrapping_sub(dy, cy), wrapping_sub(dz, cz));
  return 0;
}

u32 machine_slides(HwSlides* slides) {
  PortHostCall guard;  // the pending travel is under the ring's lock
  HwSlides s{};
  const u32 placements = g_machine_io.GetPlacement(s.placed_x, s.placed_z, s.before_x, s.before_z);
  i64 px = 0;
  i64 pz = 0;
  g_machine_io.GetPending(px, pz);
  s.x = static_cast<i32>(g_machine_io.GetX() + px);
  s.z = static_cast<i32>(g_machine_io.GetZ() + pz);
  if (slides != nullptr) *slides = s;
  return placements;
}

// From where the pushed segments leave the slide to the 3D slide's travel
// end that way.
i32 machine_travel_to_end(u32 axis, bool positive) {
  if (axis > 1) return -1;
  PortHostCall guard;  // the pending travel is under the ring's lock
  i64 px = 0;
  i64 pz = 0;
  g_machine_io.GetPending(px, pz);
  const i64 at = axis == 0 ? g_machine_io.GetX() + px : g_machine_io.GetZ() + pz;
  const f64 end_mm = axis == 0 ? (positive ? SLIDE_X_MAX : SLIDE_X_MIN) : (positive ? SLIDE_Z_MAX : SLIDE_Z_MIN);
  const i64 end = static_cast<i64>(end_mm * 1000.0);
  const i64 left = positive ? end - at : at - end;
  if (left <= 0) return 0;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<i32>(left);
}

constexpr HwMachine kSimulatedMachine = {machine_update,      machine_spindle_dac, machine_spindle_encoder,
                                         machine_ref_switch,  machine_push_motion, machine_slides,
                                         machine_travel_to_end};

}  // namespace

const HwMachine* fw_simulated_machine() { return &kSimulatedMachine; }
