// The positioning ramp and the dog reference return on a view of an axis's
// words (the NC's axes and the PLC axes). See pos_engine.h.
#include "controller/motion/pos_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controller/runtime/alarm.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

namespace {

constexpr f64 kSpeedEpsilon = 1e-6;
constexpr f64 kCreepSpeed = 10.0;       // below this a stopping axis creeps at step_inc
constexpr i32 kCreepLeast = 10;         // units per tick after a dog, before doubling for X
constexpr f64 kCreepDefaultFeed = 50;   // mm/min when No.18 is below 1
constexpr i32 kGridShiftWord = 99;

i32 trunc_i32(f64 v) {
  if (!(v > -2147483648.0)) return -2147483647 - 1;
  if (!(v < 2147483647.0)) return 2147483647;
  return static_cast<i32>(v);
}

u16 trunc_u16(f64 v) {
  if (!(v > 0)) return 0;
  return v >= 65535.0 ? 0xFFFF : static_cast<u16>(v);
}

// Ramps divide by their tick counts, which the supervisor sets at its start.
u16 at_least_one(u16 n) { return n == 0 ? 1 : n; }

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }

bool dog(u8 axis) { return man_decel_dog(axis) != 0; }

// The drive's direction bit: X counts against the slide's own direction
// and Z with it; bit parameter 7 clear turns them round.
bool slide_positive(u8 axis, bool positive) {
  return axis == 0 ? positive == bit_param(7, 0) : positive != bit_param(7, 1);
}

// The direction that takes the slide to the reference corner, where the
// machine's clamp holds a return: X's minus end, Z's plus end.
u32 corner_dir(u8 axis) { return slide_positive(axis, true) == (axis == 1) ? 1 : 0; }

// The slide stands in the reference zone, where the machine clamps a
// return's moves. Under machine lock no pulse reaches the slide and the
// clamp never sets it on the corner: the zone is the marker only where the
// axis is counted at the reference point already (the return changes
// nothing there, as a straight return's arrival under the lock does not);
// from anywhere else the return never completes.
bool zone(u8 axis) {
  if (hw_ref_switch(axis) == 0) return false;
  return g_machine_lock == 0 || g_pos_machine[axis] == man_ref_point_position(axis, 0);
}
bool in_zone(const RefAxisView& v) { return zone(v.pos.axis); }

// Braked to a stop without the marker, with pulses in this tick: the axis
// stands one more tick (see ref_dog_step), then the leg ends.
void end_leg(PosRamp& r) {
  r.speed = 0;
  r.phase = POS_PHASE_DONE;
}

// A leg at a standstill ends, with the refused travel of its last pulses
// taken back.
void stand_down(const RefAxisView& v, PosRamp& r) {
  r.target = r.speed = 0;
  r.phase = POS_PHASE_DONE;
  v.take_back_refused(v.pos.axis);
  *v.pos.busy = 0;
}

// A creep that goes on the approach's way shares the travel the slide had
// left with the approach and its braking: the marker lies before the end
// too. One that turned round (the second kind) counts from its turn.
void start_creep(const RefAxisView& v, PosRamp& r, bool turned) {
  *v.creep = 1;
  *v.dog_seen = 0;
  *v.dog_left = 0;
  v.search->crept = turned ? 0 : v.search->approach;
  r.phase = POS_PHASE_CONSTANT;
  r.target = r.speed = ref_creep_speed(v.pos.axis, true);
}

void arm_marker(const RefAxisView& v) {
  *v.dog_left = 1;
  hw_axis_referenced(v.pos.axis);
  v.shift->active = 0;
  *v.marker_seen = 0;
}

// One creep tick after the dog was left: the marker, the grid shift and the
// end of the return. Returns this tick's pulses.
i32 creep_to_marker(const RefAxisView& v, PosRamp& r, i32 p) {
  const u8 axis = v.pos.axis;
  RefShift& sh = *v.shift;
  auto finish = [&] {
    *v.creep = *v.dog_seen = *v.dog_left = *v.dog_passed = 0;
    sh.active = 0;
    *v.marker_seen = 0;
    // A shift towards the corner is refused at the clamp: the point is set
    // where the slide stands.
    stand_down(v, r);
    v.set_reference_point(axis);
    return 0;
  };
  if (sh.active != 0) {
    if (sh.left == 0) return finish();
    if (p > sh.left) p = sh.left;
    sh.left -= p;
    return p;
  }
  if (*v.marker_seen != 0) {
    // What the clamp refused of the tick that set the slide on the corner.
    v.take_back_refused(axis);
    const i32 w = g_word_params[kGridShiftWord + axis];
    sh.left = std::abs(w) * 10;
    if (sh.left == 0) return finish();
    sh.active = 1;
    *v.pos.dir = w >= 1 ? 1 : 0;
    return 0;
  }
  if (zone(axis)) {
    // The zone reads where the slide stood before this tick. A return that
    // ran into it stands on the corner, the clamp having refused the rest
    // of its travel. One that found the slide there (a jog while the return
    // was held put it anywhere beyond the corner) runs one tick more
    // towards the corner, where the clamp sets it, so that the point is set
    // where the slide stands.
    *v.marker_seen = 1;
    if (v.take_back_refused(axis) != 0) return 0;
    *v.pos.dir = corner_dir(axis);
    return p;
  }
  return p;
}

// The second kind's marker search has crept its bound: the dog's width as
// the return ran over it, REF_SEARCH_DOG_WIDTHS times.
bool search_spent(const RefAxisView& v) {
  const RefSearch& s = *v.search;
  const i32 width = s.dog_width > 0 ? s.dog_width : 1;
  return s.searched >= static_cast<i64>(width) * REF_SEARCH_DOG_WIDTHS;
}

// No marker where the search looked: the return stops with alarm 415 and
// forgets its sequence, so that a new start begins with the fast approach.
void give_up_search(const RefAxisView& v, PosRamp& r) {
  *v.creep = *v.dog_seen = *v.dog_left = *v.dog_passed = 0;
  *v.marker_seen = 0;
  v.shift->active = 0;
  stand_down(v, r);
  nc_latch_stop_alarm(static_cast<u16>(REF_ALARM_NO_MARKER));
  alm_raise_prog(REF_ALARM_NO_MARKER, 0, 1, 0, ALM_CLEAR_RESET);
}

// The dog return has run its axis's whole travel without the dog (or, in
// the creep, without the marker): alarm 420, raised once. The alarm brakes
// an approach; a creep stops at once.
bool travel_spent(const RefSearch& s, i64 run) { return s.bound > 0 && run >= s.bound; }

void raise_no_dog() {
  nc_latch_stop_alarm(static_cast<u16>(REF_ALARM_NO_DOG));
  if (alm_find_cnc(REF_ALARM_NO_DOG) == nullptr) alm_raise_prog(REF_ALARM_NO_DOG, 0, 1, 0, ALM_CLEAR_RESET);
}

void give_up_creep(const RefAxisView& v, PosRamp& r) {
  *v.creep = *v.dog_seen = *v.dog_left = *v.dog_passed = 0;
  *v.marker_seen = 0;
  v.shift->active = 0;
  stand_down(v, r);
  raise_no_dog();
}

// Fast approach with an override change followed, as the positioning step
// does it, but without distance tracking.
i32 fast_constant(const RefAxisView& v, PosRamp& r) {
  const u8 now = v.pos.override_now();
  const u8 cur = *v.pos.override;
  if (now == cur) return trunc_i32(r.speed);
  *v.pos.override = now;
  r.prev_target = r.target;
  r.target = v.return_speed(v.pos.axis);
  if (r.target < r.prev_target) {
    r.phase = POS_PHASE_LOWER;
    const i32 p = pos_decel_step(v.pos);
    r.decel_dist = r.decel_dist > p ? r.decel_dist - p : 0;
    return p;
  }
  if (r.target > r.prev_target) {
    r.decel_dist += trunc_i32(r.speed);
    r.phase = POS_PHASE_RAISE;
    const i32 p = pos_accel_step(v.pos);
    if (r.phase != POS_PHASE_CONSTANT) r.decel_dist += p;
    return p;
  }
  return trunc_i32(r.speed);
}

// Braking of a dog leg: the creep starts at standstill after the dog, else
// the leg ends where it stopped. Returns this tick's pulses.
i32 brake_tick(const RefAxisView& v, PosRamp& r, bool passing) {
  if (*v.creep != 0) {
    // A creep stops at once; its last pulses are booked already.
    stand_down(v, r);
    return 0;
  }
  i32 p = pos_decel_step(v.pos);
  if (p > r.decel_dist) p = r.decel_dist;
  if (p < 0) p = 0;
  r.decel_dist -= p;
  if (r.decel_dist < 1) {
    if (passing && *v.dog_passed != 0) {
      // Turning round: what the clamp refused so far was refused in the old
      // direction, and the axis stands for this tick (its last braking
      // pulses would run the new way).
      v.take_back_refused(v.pos.axis);
      p = 0;
      start_creep(v, r, true);
      *v.pos.dir = *v.pos.dir != 0 ? 0 : 1;
    } else if (*v.dog_seen != 0 && (!passing || in_zone(v))) {
      // The second kind braked in the zone creeps on, as the first does.
      start_creep(v, r, false);
    } else if (p == 0) {
      stand_down(v, r);
    } else {
      end_leg(r);
    }
  }
  return p;
}

}  // namespace

// ---------------------------------------------------------------- positioning

i32 pos_accel_step(const PosAxisView& v) {
  PosRamp& r = *v.ramp;
  const u32 m = at_least_one(g_accdec_min_ticks);
  const u32 n = r.ramp_ticks;
  if (r.tick < m) {
    const u32 k = ++r.tick;
    r.speed += (2.0 * k - 1.0) * r.jerk_inc;
  } else if (r.tick < n) {
    ++r.tick;
    r.speed += r.step_inc;
  } else if (r.tick < n + m) {
    const u32 k = ++r.tick;
    r.speed += (2.0 * (static_cast<f64>(n + m) - k) + 1.0) * r.jerk_inc;
  } else {
    r.speed = r.target;
    r.phase = POS_PHASE_CONSTANT;
  }
  if (r.speed > r.target || std::fabs(r.speed - r.target) < kSpeedEpsilon) {
    r.phase = POS_PHASE_CONSTANT;
    // Below 100 % the speed keeps what it reached, up to one increment above.
    if (*v.override == 100) r.speed = r.target;
  }
  return trunc_i32(r.speed);
}

i32 pos_decel_step(const PosAxisView& v) {
  PosRamp& r = *v.ramp;
  if (r.tick > 0) {
    r.speed -= r.step_inc;
    --r.tick;
  } else {
    r.speed = r.target;
  }
  if ((r.speed < r.target || std::fabs(r.speed - r.target) < kSpeedEpsilon) && r.target > 0) {
    r.phase = POS_PHASE_CONSTANT;
    if (*v.override == 0) r.speed = r.target;
  }
  if (r.speed < kCreepSpeed) r.speed = r.step_inc;
  return trunc_i32(r.speed);
}

void pos_track_distance(const PosAxisView& v) {
  PosRamp& r = *v.ramp;
  AxisStep& s = *v.step;
  const i32 p = s.pulses;
  if (r.remaining <= p) {
    s.pulses = r.remaining;
    r.remaining = 0;
    r.phase = POS_PHASE_DONE;
    *v.busy = 0;
    return;
  }
  r.remaining -= p;
  if (r.phase == POS_PHASE_ACCEL || r.phase == POS_PHASE_RAISE) r.decel_dist += p;
  if (r.decel_dist < r.remaining) return;
  if (r.tick <= 1) {
    r.decel_dist = r.remaining;
    r.target = 0;
    r.step_inc = 0;
    r.phase = POS_PHASE_STOP;
  } else if (r.remaining <= r.tick * r.speed / 2.0) {
    r.decel_dist = r.remaining;
    r.target = 0;
    r.tick = trunc_u16(2.0 * r.remaining / r.speed + 1.0);
    if (r.tick == 0) r.tick = 1;
    r.step_inc = r.speed / r.tick;
    r.phase = POS_PHASE_STOP;
  }
}

void pos_accel_tick(const PosAxisView& v) {
  v.step->pulses = pos_accel_step(v);
  pos_track_distance(v);
}

void pos_decel_tick(const PosAxisView& v) {
  PosRamp& r = *v.ramp;
  const i32 p = pos_decel_step(v);
  v.step->pulses = p;
  r.decel_dist = r.decel_dist > p ? r.decel_dist - p : 0;
  pos_track_distance(v);
}

void pos_axis_step(const PosAxisView& v) {
  PosRamp& r = *v.ramp;
  AxisStep& s = *v.step;
  auto hold_speed = [&] {
    s.pulses = trunc_i32(r.speed);
    pos_track_distance(v);
  };
  auto retarget = [&] {
    r.prev_target = r.target;
    r.target = v.rapid_speed(v.axis);
    if (r.target < r.prev_target) {
      r.phase = POS_PHASE_LOWER;
      pos_decel_tick(v);
    } else if (r.target > r.prev_target) {
      r.decel_dist += trunc_i32(r.speed);
      r.phase = POS_PHASE_RAISE;
      pos_accel_tick(v);
    } else {
      hold_speed();
    }
  };
  switch (r.phase) {
    case POS_PHASE_ACCEL:
      s.pulses = pos_accel_step(v);
      pos_track_distance(v);
      break;
    case POS_PHASE_CONSTANT: {
      const u8 now = v.override_now();
      const u8 cur = *v.override;
      if (now > cur) {
        *v.override = now;
        if (cur == 0) {
          retarget();
        } else {
          r.prev_target = r.target;
          r.target = v.rapid_speed(v.axis);
          r.decel_dist += trunc_i32(r.speed);
          r.phase = POS_PHASE_RAISE;
          pos_accel_tick(v);
        }
      } else if (now < cur) {
        *v.override = now;
        if (now == 0) {
          retarget();
        } else {
          r.prev_target = r.target;
          r.target = v.rapid_speed(v.axis);
          r.phase = POS_PHASE_LOWER;
          pos_decel_tick(v);
        }
      } else if (v.dry_run_changed != nullptr && v.dry_run_changed()) {
        retarget();
      } else {
        hold_speed();
      }
      break;
    }
    case POS_PHASE_STOP: {
      i32 p = pos_decel_step(v);
      if (p > 0 && p < r.decel_dist) {
        r.decel_dist -= p;
      } else {
        p = r.decel_dist;
        r.decel_dist = 0;
      }
      r.remaining -= p;
      s.pulses = p;
      if (r.decel_dist < 1) {
        r.phase = POS_PHASE_DONE;
        *v.busy = 0;
      }
      break;
    }
    case POS_PHASE_RAISE: pos_accel_tick(v); break;
    case POS_PHASE_LOWER: pos_decel_tick(v); break;
    default:
      s.pulses = 0;
      *v.busy = 0;
      break;
  }
  mot_apply_sign(v.dir, &s.pulses);
}

void pos_start_ramp(const PosAxisView& v, i32 dist) {
  PosRamp& r = *v.ramp;
  r.target = v.rapid_speed(v.axis);
  r.prev_target = r.target;
  r.tick = 0;
  r.ramp_ticks = at_least_one(g_axis_accdec_ticks[v.axis]);
  r.step_inc = *v.full_rate / r.ramp_ticks;
  r.phase = POS_PHASE_ACCEL;
  r.decel_dist = 0;
  r.remaining = dist;
  r.speed = 0;
  if (r.remaining == 0) r.phase = POS_PHASE_STOP;
}

f64 pos_jerk_inc(const PosRamp& r) { return r.step_inc / (2.0 * at_least_one(g_accdec_min_ticks)); }

void pos_plan_linear_stop(PosRamp& r) {
  if (r.tick > 1 && r.speed > 0) {
    r.tick = trunc_u16(2.0 * r.remaining / r.speed + 1.0);
    if (r.tick == 0) r.tick = 1;
    r.step_inc = r.speed / r.tick;
  }
}

// ---------------------------------------------------------------- reference return

RefSearch ref_new_search(u8 axis, bool positive) {
  RefSearch s{};
  if (axis > 2) return s;
  const i32 left = hw_travel_to_end(axis, slide_positive(axis, positive));
  if (left >= 0) {
    // At least a unit: a slide at or past its end never meets the dog.
    s.bound = std::max<i64>(1, std::llabs(mot_output_to_internal(axis, left)));
  } else {
    // No slide to measure (Y, no machine): the stored stroke from end to end.
    s.bound = static_cast<i64>(g_soft_limit_pos[axis]) - g_soft_limit_neg[axis];
    if (axis == 0 && bit_param(0, 2)) s.bound *= 2;
    if (s.bound < 0) s.bound = 0;
  }
  return s;
}

f64 ref_creep_speed(u8 axis, bool raise) {
  const i32 w = g_word_params[18];
  f64 v;
  if (w >= 1) {
    v = nc_feed_to_tick_units(static_cast<f64>(w));
    if (raise) v = std::max<f64>(kCreepLeast, std::trunc(v));
  } else {
    v = nc_feed_to_tick_units(kCreepDefaultFeed);
  }
  return axis == 0 ? 2.0 * v : v;
}

void ref_stop_ramp(PosRamp& r) {
  if (r.speed <= 0) {
    r.tick = 1;
    r.step_inc = 0;
  } else {
    r.tick = trunc_u16(2.0 * r.decel_dist / r.speed + 1.0);
    if (r.tick == 0) r.tick = 1;
    r.step_inc = r.speed / r.tick;
  }
  r.phase = POS_PHASE_STOP;
  r.target = 0;
}

bool ref_point_retarget(const RefAxisView& v) {
  const PosAxisView& a = v.pos;
  PosRamp& r = *a.ramp;
  if (r.phase != POS_PHASE_CONSTANT || a.override_now() == *a.override) return false;
  *a.override = a.override_now();
  r.prev_target = r.target;
  r.target = v.return_speed(a.axis);
  if (r.target < r.prev_target) {
    r.phase = POS_PHASE_LOWER;
    pos_decel_tick(a);
  } else if (r.target > r.prev_target) {
    r.decel_dist += trunc_i32(r.speed);
    r.phase = POS_PHASE_RAISE;
    pos_accel_tick(a);
  } else {
    a.step->pulses = trunc_i32(r.speed);
    pos_track_distance(a);
  }
  mot_apply_sign(a.dir, &a.step->pulses);
  return true;
}

void ref_dog_step(const RefAxisView& v, bool passing) {
  const u8 axis = v.pos.axis;
  PosRamp& r = *v.pos.ramp;
  i32 p = 0;
  auto brake = [&] {
    ref_stop_ramp(r);
    if (!passing) *v.dog_seen = 1;
  };
  // Second kind during the fast approach: keep going over the dog, brake
  // just after it. In the reference zone, held by the clamp on the dog, it
  // can never pass: it brakes there.
  auto pass_check = [&] {
    if (dog(axis)) {
      *v.dog_seen = 1;
      if (in_zone(v)) ref_stop_ramp(r);
    } else if (*v.dog_seen != 0) {
      *v.dog_passed = 1;
      ref_stop_ramp(r);
    }
  };
  RefSearch& search = *v.search;
  if (r.phase == POS_PHASE_CONSTANT && *v.creep != 0 && *v.marker_seen == 0 && v.shift->active == 0 &&
      travel_spent(search, search.crept)) {
    give_up_creep(v, r);
    v.pos.step->pulses = 0;
    return;
  }
  switch (r.phase) {
    case POS_PHASE_ACCEL:
      p = pos_accel_step(v.pos);
      if (r.phase == POS_PHASE_ACCEL) r.decel_dist += p;
      if (passing) {
        pass_check();
      } else if (dog(axis)) {
        brake();
      }
      break;
    case POS_PHASE_CONSTANT:
      if (*v.creep == 0) {
        if (passing) {
          p = trunc_i32(r.speed);
          pass_check();
        } else if (dog(axis)) {
          p = trunc_i32(r.speed);
          brake();
        } else {
          p = fast_constant(v, r);
        }
        break;
      }
      p = trunc_i32(r.speed);
      if (*v.dog_left == 0) {
        if (in_zone(v)) {
          // Stand, in the zone, for the marker (a second kind creeping out
          // of the corner would leave it).
          arm_marker(v);
          p = 0;
        } else if (passing) {
          if (dog(axis)) {
            *v.dog_passed = 0;
            if (bit_param(6, axis)) arm_marker(v);
          } else if (*v.dog_passed == 0) {
            arm_marker(v);
          }
        } else if (!dog(axis)) {
          arm_marker(v);
        }
      } else if (passing && *v.marker_seen == 0 && v.shift->active == 0 && search_spent(v)) {
        give_up_search(v, r);
        p = 0;
      } else {
        p = creep_to_marker(v, r, p);
        if (*v.marker_seen == 0 && v.shift->active == 0) v.search->searched += p;
      }
      break;
    case POS_PHASE_STOP: p = brake_tick(v, r, passing); break;
    case POS_PHASE_RAISE:
      p = pos_accel_step(v.pos);
      if (r.phase != POS_PHASE_CONSTANT) r.decel_dist += p;
      if (passing) {
        pass_check();
      } else if (dog(axis)) {
        brake();
      }
      break;
    case POS_PHASE_LOWER:
      p = pos_decel_step(v.pos);
      r.decel_dist = r.decel_dist > p ? r.decel_dist - p : 0;
      if (passing) {
        pass_check();
      } else if (dog(axis)) {
        brake();
      }
      break;
    default:
      // Standing after the leg stopped (or its ramp cleared by a reset).
      p = 0;
      if (*v.pos.busy != 0) stand_down(v, r);
      break;
  }
  if (passing) {
    if (dog(axis)) {
      search.on_dog += p;
      if (search.on_dog > search.dog_width) search.dog_width = search.on_dog;
    } else {
      search.on_dog = 0;
    }
  }
  if (*v.creep != 0) {
    if (*v.marker_seen == 0 && v.shift->active == 0) search.crept += p;
  } else {
    // The braking after the dog runs on the way too; only a dog not yet met
    // (the first kind) or not yet run over (the second) is missed.
    search.approach += p;
    const bool before_dog = passing ? *v.dog_passed == 0 : *v.dog_seen == 0;
    if (before_dog && travel_spent(search, search.approach)) raise_no_dog();
  }
  v.pos.step->pulses = p;
  mot_apply_sign(v.pos.dir, &v.pos.step->pulses);
}
