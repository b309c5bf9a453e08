// One positioning ramp and one dog reference return for the NC's axes and
// the PLC axes. Both kinds of axis keep their own words; the engine works on
// a view of them, so that the two run step for step the same numbers. Where
// they differ, the difference is a field of the view.
#pragma once

#include "controller/motion/motion.h"
#include "controller/runtime/fw_types.h"

// One axis's positioning words.
struct PosAxisView {
  u8 axis;                       // 0 X, 1 Z, 2 Y
  PosRamp* ramp;
  AxisStep* step;                // this tick's pulses
  u32* busy;
  u32* dir;                      // 1 = positive
  u8* override;                  // rapid override the move runs at, percent
  const f64* full_rate;          // rate the ramp's slope is taken from, read after the target
  u8 (*override_now)();          // the rapid override switch now
  f64 (*rapid_speed)(u8 axis);   // target of a positioning move
  bool (*dry_run_changed)();     // null where a change of dry run is not followed
};

// The dog reference return's words besides the positioning words.
struct RefAxisView {
  PosAxisView pos;
  u32* creep;                         // the return creeps
  u32* dog_seen;                      // the fast approach met the dog
  u32* dog_left;                      // the marker search is armed
  u32* dog_passed;                    // second kind: ran over the dog
  u8* marker_seen;
  RefShift* shift;
  RefSearch* search;                  // second kind: the dog's width and the search's creep
  f64 (*return_speed)(u8 axis);       // target after a change of the override
  // The travel the machine's clamp refused, taken back off the positions: at
  // the marker, and where a leg ends without it, so that the positions count
  // only the travel the slide made.
  i32 (*take_back_refused)(u8 axis);
  void (*set_reference_point)(u8 axis);
};

// The views of an NC axis and of a PLC axis (group); the NC's follows a
// change of dry run, the PLC axes' does not.
PosAxisView mot_pos_view(u8 axis);
PosAxisView pax_pos_view(u8 g);
RefAxisView man_ref_view(u8 axis);
RefAxisView pax_ref_view(u8 g);

// ---------------------------------------------------------------- positioning
i32 pos_accel_step(const PosAxisView& v);
i32 pos_decel_step(const PosAxisView& v);
void pos_track_distance(const PosAxisView& v);
void pos_accel_tick(const PosAxisView& v);
void pos_decel_tick(const PosAxisView& v);
void pos_axis_step(const PosAxisView& v);
// The ramp of a move over dist (a magnitude) from standstill, up to its
// phase: target, slope and distance; jerk_inc follows with pos_jerk_inc.
void pos_start_ramp(const PosAxisView& v, i32 dist);
f64 pos_jerk_inc(const PosRamp& r);
// Replans a hold's stop linearly over the speed the axis has now.
void pos_plan_linear_stop(PosRamp& r);

// ---------------------------------------------------------------- reference return
// A fresh search record of a dog return of the axis searching in that
// direction (the axis's own), bounded by the travel the slide has left to
// its end that way: the dog lies before the end.
RefSearch ref_new_search(u8 axis, bool positive);
// Creep speed of a dog return after the dog (raise: at least 10 units a tick
// before doubling for X).
f64 ref_creep_speed(u8 axis, bool raise);
// The stop ramp of the return legs; one at standstill ends at once.
void ref_stop_ramp(PosRamp& r);
// A return to a stored point: a change of the rapid override retargets to
// the return speed; true when it did, and this tick's pulses are out.
bool ref_point_retarget(const RefAxisView& v);
// One tick of a dog leg: passing is the second kind (run over the dog and
// come back), else the first (brake on the dog). Standing on the dog with the
// marker switch on, the marker search starts at once: a return's moves are
// clamped in the reference zone, so such a return never leaves that dog (nor
// runs over it, in the second kind). The marker is taken with the slide on
// the corner: a return that finds the slide in the zone without having run it
// onto the clamp (moved there while the return was held) runs one tick
// towards the corner first. Under machine lock the slide never comes to the
// zone, the marker or over a dog: only an axis counted at the reference point
// already takes the zone for the marker. A leg that stops without the marker
// stands one more tick (busy, phase done), so that the refused travel of its
// last pulses is booked before it is taken back. A second-kind search that
// creeps REF_SEARCH_DOG_WIDTHS dog widths without the marker stops with alarm
// 415; an approach or a creep that runs the whole travel without the dog or
// the marker stops with alarm 420.
void ref_dog_step(const RefAxisView& v, bool passing);
