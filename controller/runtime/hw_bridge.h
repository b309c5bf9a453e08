// The hardware bridge: plain functions that the firmware calls in place of
// the real machine's inputs, spindle drive and axis outputs. Declared here,
// on the ground floor, so that every floor may call them; the calls that
// reach a machine go to the one bound with hw_bind_machine, which the
// firmware floor does for the simulated machine g_machine_io. The front-panel
// words the bridge reads are in front_panel.h.
#pragma once

#include <atomic>

#include "controller/runtime/fw_types.h"

constexpr int HW_RAW_INPUT_BYTES = 256;

// The machine's input bytes beyond the PLC image (bytes 5 and up of its
// inputs); byte 8 reaches X8, byte 9 holds the reference dogs, byte 26 the
// reset key.
extern std::atomic<u8> g_raw_inputs[HW_RAW_INPUT_BYTES];

// Travel that the clamp of the reference return refused, order X, Z, Y, in
// 0.0001 mm (X per diameter). Adds wrap in 32 bits, so the low bits stay
// exact however long the clamp holds.
extern std::atomic<i32> g_hw_lost_travel[3];

// One machine step: emergency-stop and switch inputs, spindle, turret.
void hw_machine_update();
// Analogue spindle command; the spindle turns at this many rpm. A negative
// command stops it.
void hw_spindle_dac(i32 command);
// Spindle encoder count, 4096 counts per revolution; wraps through 32 bits.
i32 hw_spindle_encoder();
// The operator panel's handwheel counter (+40 per detent, signed).
i32 hw_handwheel_count();
// 1 while the slide is in the reference zone of axis 0 (X) or 1 (Z); 0 for
// any other axis.
u32 hw_ref_switch(u32 axis);
// Axes of hw_push_motion's clamp: the tick's pulses of these come from a
// reference return (the NC's mode 10 or a PLC axis's return).
constexpr u32 HW_CLAMP_X = 1u;
constexpr u32 HW_CLAMP_Z = 2u;
constexpr u32 HW_CLAMP_XZ = HW_CLAMP_X | HW_CLAMP_Z;
// Hands one tick's increments (0.001 mm, X as a radius) to the motion ring.
// The move of each axis in clamp (HW_CLAMP_*) is cut at the reference-return
// end and the refused travel booked. 0 when taken; non-zero when the ring is
// full (nothing booked; call again with the same increments).
int hw_push_motion(i32 dx, i32 dy, i32 dz, u8 kind, u32 clamp);
// Books refused travel given in machine units (0.001 mm, X as a radius):
// a for X, b for Y, c for Z.
void hw_add_lost_travel(i32 a, i32 b, i32 c);
// Takes the refused travel of an axis (0 X, 1 Z, 2 Y): travel gets all of
// it, entry its low 8 bits, and the booked travel becomes 0. An unknown axis
// gives 0.
void hw_take_lost_travel(u32 axis, i32* travel, u8* entry);
// The clamp's booked travel as the slides' travel the controller counted
// and they did not make (0.001 mm, X as a radius, signed as the slides move:
// X's clamp holds travel towards X minus, Z's towards Z plus); the booking
// stays.
void hw_lost_slide_travel(i32* dx, i32* dz);
// Travel handed to the machine that its slides did not make: the ring's
// consumer refused the segment (the 3D lathe's collision or travel-limit
// test). Machine units (0.001 mm, X as a radius), signed as pushed, order
// X, Z; adds wrap in 32 bits. Unlike the clamp's lost travel, which a
// reference return takes at its end in its own direction, the firmware
// takes this back into its positions at every tick.
extern std::atomic<i32> g_hw_refused_travel[2];
// The slides' travel ends that refused a segment, in the slides' own
// directions (the signs of machine units); the bits of g_hw_refused_limits.
constexpr u32 HW_LIMIT_X_PLUS = 1u;
constexpr u32 HW_LIMIT_X_MINUS = 2u;
constexpr u32 HW_LIMIT_Z_PLUS = 4u;
constexpr u32 HW_LIMIT_Z_MINUS = 8u;
extern std::atomic<u32> g_hw_refused_limits;
// Books a refused segment's X and Z, with the travel ends (HW_LIMIT_*) that
// refused it; none for another cause (a collision, the drives off).
void hw_add_refused_travel(i32 dx, i32 dz, u32 limits = 0);
// All of the refused travel of X and Z and the ends that refused it since
// the last call; the booking becomes 0.
void hw_take_refused_travel(i32* dx, i32* dz, u32* limits = nullptr);
// Hooks of the reference return; the simulated machine needs neither.
void hw_axis_referenced(u32 axis);
void hw_ref_return_tick();

// The travel left to an axis's slide (0 X, 1 Z) from where its pushed
// segments leave it to the end of its travel in a direction of the slide
// (positive: the sign of machine units), 0.001 mm (X as a radius); 0 at or
// past that end; -1 for an axis without a slide or without a machine.
i32 hw_travel_to_end(u32 axis, bool positive);

// The slides as the machine knows them (0.001 mm, X as a radius).
struct HwSlides {
  i32 x, z;                // where the pushed segments leave them once made
  i32 placed_x, placed_z;  // the last placement (a machine state loaded)
  i32 before_x, before_z;  // where the slides stood just before it
};
// The number of times the slides were placed (none: 0); fills slides. A
// controller without a machine gives 0 and zeros.
u32 hw_slides(HwSlides* slides);

// What a machine behind the bridge provides: one entry for each bridge call
// above that reaches the machine (hw_machine_update, hw_spindle_dac,
// hw_spindle_encoder, hw_ref_switch, hw_push_motion, hw_slides,
// hw_travel_to_end), with the same meaning.
struct HwMachine {
  void (*update)();
  void (*spindle_dac)(i32 command);
  i32 (*spindle_encoder)();
  u32 (*ref_switch)(u32 axis);
  int (*push_motion)(i32 dx, i32 dy, i32 dz, u8 kind, u32 clamp);
  u32 (*slides)(HwSlides* slides);
  i32 (*travel_to_end)(u32 axis, bool positive);
};
// Binds the machine the bridge's calls reach (it must live for the process);
// null unbinds. Without a machine nothing is updated, the spindle stands
// (encoder 0), no reference switch is made and a push is taken and goes
// nowhere.
void hw_bind_machine(const HwMachine* machine);
