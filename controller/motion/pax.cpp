// PLC-controlled axes: the task that reads the ladder's command blocks into
// the buffers and starts them, and the per-tick generators that move the
// axes on their own state, beside whatever the NC moves. See pax.h.
#include "controller/motion/pax.h"

#include <cmath>

#include "controller/motion/pos_engine.h"

#include "controller/motion/exec_words.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

// Runs three PLC-driven groups, index 0 for X, 1 for Z and 2 for Y, on state that a task and a
// tick share. pax_pass copies a ladder command into a small ring, and once the group is ready
// pax_exec_command starts it by filling a ramp and setting the group's command type. pax_tick then
// calls the generator for that type, which leaves signed pulses in g_pax_axis_step. When the
// generator finishes it clears the type and sets ready again, which lets a later pass take the
// next command.
u32 g_pax_enabled;
AxisStep g_pax_axis_step[3];

// Three slots per group used as a ring. The read and write indexes are equal both when the ring is
// empty and when it is full, so only g_pax_cmd_count tells the two apart.
PaxCommand g_pax_cmd_buf[3][3];
i16 g_pax_cmd_count[4];
i16 g_pax_cmd_write[4];
i16 g_pax_cmd_read[4];
u8 g_pax_selected[4];
// 1 lets the next buffered command start. pax_exec_command clears it, and whichever path ends the
// command has to set it again or the group stays stuck.
u32 g_pax_ready[4];
u8 g_pax_cmd_type[4];
u32 g_pax_busy[4];
// 1 while the tail of a finished feed move is still ramping down in g_pax_stop_ramp. This can
// overlap the next command.
u32 g_pax_stopping[4];
u32 g_pax_group_reset[3];
// Latched when a group reset is seen, while g_pax_group_reset follows the signal itself. The tick
// therefore still abandons a held move when the reset signal has already gone.
u32 g_pax_reset_stop[3];
u32 g_pax_stop_signal[3];
u32 g_pax_held[3];
u32 g_pax_resync[4];
// End point of the last motion command, from which the next absolute command is measured. It runs
// ahead of the real position while a move is under way.
i32 g_pax_cmd_pos[3];
// For positioning this is signed and is the distance to resume with. For a feed move it is the
// unsigned travel not yet output, and the direction is kept in g_pax_axis_dir.
i32 g_pax_move_dist[3];
u32 g_pax_axis_dir[3];
f64 g_pax_axis_cmd[3];
AxisRamp g_pax_axis_ramp[3];
AxisRamp g_pax_stop_ramp[3];
f64 g_pax_stop_frac[3];
u32 g_pax_stop_positive[3];
PosRamp g_pax_pos_ramp[3];
u8 g_pax_override[3];
f64 g_pax_pos_speed[3];
f64 g_pax_feed[3];
u32 g_pax_feed_per_min[3];
f64 g_pax_feed_left[3];
i32 g_pax_hold_left[3];
i32 g_pax_hold_run[3];
u32 g_pax_hold_dir[3];
PaxDwell g_pax_dwell[3];
PaxPendingPos g_pax_pending_pos[3];
PaxPendingRef g_pax_pending_ref[3];
u32 g_pax_aux_wait[3];
u32 g_pax_fin_seen[3];
u8 g_pax_servo_off_seen[3];
u8 g_pax_dog_return[3];
u8 g_pax_ref_point_index[3];
u32 g_pax_ref_creep[4];
u32 g_pax_ref_dog_seen[4];
u32 g_pax_ref_dog_left[4];
u32 g_pax_ref_dog_passed[4];
RefShift g_pax_ref_shift[3];
u8 g_pax_ref_marker_seen[3];
RefSearch g_pax_ref_search[3];
u32 g_pax_refused[3];

namespace {

// Tied to kDwellPerPass: a different pass interval changes the real length of every dwell unless
// that constant changes with it.
constexpr u32 kPassTicks = 2;
constexpr i32 kDwellPerPass = 8;          // ms counted off per pass
constexpr f64 kRampEndFrac = 0.98;        // a fraction this close to a pulse is output at the ramp's end
constexpr i32 kSearchDist = 99999999;     // a dog search is never counted down

// Signal bytes per group X, Z, Y.
constexpr int kCtrl[3] = {142, 154, 166};      // control byte; command byte, feed and data follow
constexpr int kStatus1[3] = {130, 133, 136};   // status byte 1; status byte 2 and the auxiliary code follow
constexpr int kAuxEnd[3] = {142, 145, 148};
constexpr int kSelectByte = 136;               // G136 bit g
constexpr int kAbsoluteByte = 141;             // G141 bit g
constexpr u32 kDriveAlarm[3] = {421, 422, 423};

// Bits of a group's control byte. CTRL_READ is not a level request: a command is offered when it
// differs from ST1_ACK, so each change of the bit hands over one command.
enum : int {
  CTRL_FIN = 0,
  CTRL_NO_BUFFER = 2,
  CTRL_BLOCK_STOP = 3,
  CTRL_SERVO_OFF = 4,
  CTRL_AXIS_STOP = 5,
  CTRL_RESET = 6,
  CTRL_READ = 7,
};
enum : int { ST1_AUX_WAIT = 3, ST1_MOVING = 4, ST1_ACK = 7 };
enum : int { ST2_STROBE = 0, ST2_FULL = 1 };

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }
// A negative g_alm_current means that no alarm stands.
bool alarm_current() { return g_alm_current >= 0; }

bool ctrl(u8 g, int bit) { return plc_bit(g_plc_g, kCtrl[g], bit); }
u8 command_byte(u8 g) { return g_plc_g[kCtrl[g] + 1]; }
void set_status1(u8 g, int bit, bool on) { plc_set_bit(g_plc_f, kStatus1[g], bit, on); }
void set_status2(u8 g, int bit, bool on) { plc_set_bit(g_plc_f, kStatus1[g] + 1, bit, on); }

// Saturates instead of wrapping. Command data of 300000000 becomes 3000000000 after the factor of
// ten and is cut to 2147483647 rather than turning negative.
i32 clamp_i32(i64 v) {
  if (v > 2147483647) return 2147483647;
  if (v < -2147483647 - 1) return -2147483647 - 1;
  return static_cast<i32>(v);
}

// Keeps tick counts usable as divisors when a parameter is 0.
u16 at_least_one(u16 n) { return n == 0 ? 1 : n; }

void raise_alarm(u32 number) { alm_raise_prog(number, 0, 1, 0, ALM_CLEAR_RESET); }

// Drops only what is waiting in the ring. A command already running keeps its type and its ramp,
// and ready is left as it was.
void empty_buffer(u8 g) {
  for (PaxCommand& c : g_pax_cmd_buf[g]) c = PaxCommand{PAX_CMD_EMPTY, 0, 0, 0};
  g_pax_cmd_count[g] = 0;
  g_pax_cmd_read[g] = 0;
  g_pax_cmd_write[g] = 0;
}

// Counts ramps and buffered commands only. A dwell or an auxiliary command waiting for its finish
// signal does not make the group busy here.
bool group_idle(u8 g) { return g_pax_busy[g] == 0 && g_pax_stopping[g] == 0 && g_pax_cmd_count[g] == 0; }

// Clearing the type stops the tick from calling the generator, and ready lets the next pass go on.
// It is called from the task for moves of zero length and from the tick for moves that ran.
void complete(u8 g) {
  g_pax_cmd_type[g] = PAX_TYPE_NONE;
  g_pax_ready[g] = 1;
}

// A command is abandoned: readiness and the command position come back
// through the resync.
void abandon(u8 g) {
  g_pax_cmd_type[g] = PAX_TYPE_NONE;
  g_pax_reset_stop[g] = 0;
  g_pax_held[g] = 0;
  g_pax_refused[g] = 0;
}

// The end of a positioning or feed command: reached, or, where the machine
// refused some of its travel, missed with alarm 410 (unless an alarm, such
// as the travel end's, already stands) and never reported complete.
void end_move(u8 g) {
  if (g_pax_refused[g] == 0) {
    complete(g);
    return;
  }
  if (!alarm_current()) raise_alarm(PAX_ALARM_REF_MISSED);
  // The command position already holds an end point that was not reached, so it must be reread
  // from the absolute position before another absolute command is measured from it.
  g_pax_resync[g] = 1;
  abandon(g);
}

// Distance of a motion command in internal units; the command position
// follows it. 0 completes the command.
i32 command_distance(const PaxCommand* c, u8 g) {
  // Worked in 64 bits because the scaling can exceed 32. X is doubled before the command position
  // is subtracted, as that position is kept in the doubled units. With the doubling on, absolute X
  // data of 1500 gives 30000; from a command position of 10000 the distance is 20000 and the
  // command position becomes 30000.
  i64 d = static_cast<i64>(c->data) * 10;
  if (g == 0 && bit_param(0, 2)) d *= 2;
  if (c->absolute != 0) d -= g_pax_cmd_pos[g];
  const i32 dist = clamp_i32(d);
  if (dist != 0) g_pax_cmd_pos[g] = clamp_i32(static_cast<i64>(g_pax_cmd_pos[g]) + dist);
  return dist;
}

// Hold condition of a group's positioning and feed moves.
bool held_by_signal(u8 g) { return g_pax_stop_signal[g] != 0 || g_pax_reset_stop[g] != 0 || alarm_current(); }

// The positioning ramp over a signed distance (start and resume).
void start_pos_ramp(u8 g, i32 dist) {
  const u32 positive = mot_abs_with_flag(&dist, &g_pax_busy[g]);  // a section of its own
  OsCritical cs;
  // Stored before the ramp is planned, because pax_rapid_speed, which the view hands to the
  // engine, computes from this stored value and not from the signal.
  g_pax_override[g] = pax_rapid_override_percent();
  PosRamp& r = g_pax_pos_ramp[g];
  // The slope is taken after the rapid speed, which puts the axis's rapid
  // rate in place when the command's feed is not the rate.
  pos_start_ramp(pax_pos_view(g), dist);
  pax_set_axis_dir(g, positive, 0.0);
  pax_clear_axis_step(g);
  r.jerk_inc = pos_jerk_inc(r);
  // The sign is put back because a resume passes this value through start_pos_ramp again, which
  // derives the direction from it.
  g_pax_move_dist[g] = positive != 0 ? dist : -dist;
}

// The cutting-feed ramp over a signed distance (start and resume).
void start_feed_ramp(u8 g, i32 dist) {
  const u32 positive = mot_abs_with_flag(&dist, &g_pax_busy[g]);  // a section of its own
  OsCritical cs;
  // g_pax_feed_left is what has still to be fed into the ramp and g_pax_move_dist what has still
  // to come out as pulses. They start equal and differ by the ramp's backlog while the move runs.
  g_pax_feed_left[g] = dist;
  g_pax_move_dist[g] = dist;
  g_mot_start_feed = nc_feed_to_tick_units(static_cast<f64>(g_word_params[15]));
  pax_set_axis_dir(g, positive, pax_feed_per_tick(g));
  pax_clear_axis_step(g);
  pax_reset_axis_ramp(g, g_mot_start_feed);
}

}  // namespace

// ---------------------------------------------------------------- copies

void pax_set_axis_dir(u8 g, u32 positive, f64 cmd) {
  g_pax_axis_dir[g] = positive;
  g_pax_axis_cmd[g] = cmd;
}

// Drops the fraction of a pulse along with the pulses, so that a new move does not inherit a
// remainder from the one before.
void pax_clear_axis_step(u8 g) {
  g_pax_axis_step[g].pulses = 0;
  g_pax_axis_step[g].frac = 0;
}

void pax_reset_axis_ramp(u8 g, f64 base) {
  g_pax_axis_ramp[g].backlog = 0;
  g_pax_axis_ramp[g].excess = 0;
  g_pax_axis_ramp[g].base = base;
}

// The two low bits of G150 choose the percentage: 0 gives 100, 1 gives 25, 2 gives 50 and 3 gives
// 0. The 0 entry also serves as a marker, for which the speed functions can substitute the speed
// in word parameter 17.
u8 pax_rapid_override_percent() {
  static constexpr u8 kPercent[4] = {100, 25, 50, 0};
  return kPercent[g_plc_g[150] & 0x03];
}

// With bit 1 of parameter 29 set the command's own speed is scaled, so 40 at 25 percent gives 10.
// Otherwise g_pax_pos_speed is overwritten with the axis's rapid rate, and an override of 0
// selects the word parameter 17 speed, doubled for X.
f64 pax_rapid_speed(u8 g) {
  if (bit_param(29, 1)) return g_pax_override[g] * g_pax_pos_speed[g] / 100.0;
  g_pax_pos_speed[g] = g_axis_rapid_per_tick[g];
  if (g_pax_override[g] == 0) {
    const f64 v = nc_feed_to_tick_units(static_cast<f64>(g_word_params[17]));
    return g == 0 ? 2.0 * v : v;
  }
  return g_pax_override[g] * g_axis_rapid_per_tick[g] / 100.0;
}

// Gathers pointers to one group's state so that the shared positioning engine can work on it. The
// engine writes straight into these globals through the view, and the view itself holds no state
// worth keeping.
PosAxisView pax_pos_view(u8 g) {
  return PosAxisView{g,
                     &g_pax_pos_ramp[g],
                     &g_pax_axis_step[g],
                     &g_pax_busy[g],
                     &g_pax_axis_dir[g],
                     &g_pax_override[g],
                     &g_pax_pos_speed[g],
                     pax_rapid_override_percent,
                     pax_rapid_speed,
                     nullptr};
}

// A PLC axis's return is clamped at the corner as the NC's is (see
// pax_return_axes).
RefAxisView pax_ref_view(u8 g) {
  return RefAxisView{pax_pos_view(g),
                     &g_pax_ref_creep[g],
                     &g_pax_ref_dog_seen[g],
                     &g_pax_ref_dog_left[g],
                     &g_pax_ref_dog_passed[g],
                     &g_pax_ref_marker_seen[g],
                     &g_pax_ref_shift[g],
                     &g_pax_ref_search[g],
                     pax_ref_return_speed,
                     pax_marker_correction,
                     pax_set_reference_point};
}

// Only X and Z have a clamp bit here, so a return on Y adds nothing to the mask.
u32 pax_return_axes() {
  u32 axes = 0;
  if (g_pax_selected[0] != 0 && g_pax_cmd_type[0] == PAX_TYPE_REF_RETURN) axes |= HW_CLAMP_X;
  if (g_pax_selected[1] != 0 && g_pax_cmd_type[1] == PAX_TYPE_REF_RETURN) axes |= HW_CLAMP_Z;
  return axes;
}

i32 pax_pos_accel_step(u8 g) { return pos_accel_step(pax_pos_view(g)); }

i32 pax_pos_decel_step(u8 g) { return pos_decel_step(pax_pos_view(g)); }

void pax_pos_track_distance(u8 g) { pos_track_distance(pax_pos_view(g)); }

void pax_pos_accel_tick(u8 g) { pos_accel_tick(pax_pos_view(g)); }

void pax_pos_decel_tick(u8 g) { pos_decel_tick(pax_pos_view(g)); }

void pax_pos_axis_step(u8 g) { pos_axis_step(pax_pos_view(g)); }

// The override is the inverted low nibble of G151 in steps of ten percent: 0xF gives 0, 0x5 gives
// 100 and 0x0 gives 150. Feed per revolution is multiplied by the actual spindle speed as well, so
// it falls to 0 with the spindle stopped. The limit is applied last, after the override.
f64 pax_feed_per_tick(u8 g) {
  const f64 o = static_cast<f64>((~g_plc_g[151] & 0x0F) * 10);
  f64 v = g_pax_feed_per_min[g] != 0 ? o * g_pax_feed[g] / 100.0
                                     : o * static_cast<f64>(g_spindle_speed_actual) * g_pax_feed[g] / 100.0;
  if (v > g_max_cut_feed) v = g_max_cut_feed;
  return v;
}

// Hands the tail of a finished feed move to the stop ramp, which may still be working off an
// earlier one. Tails in the same direction add up. Opposed tails cancel and the larger keeps its
// direction: a backlog of 30 in plus met by 50 in minus leaves 20 in minus, while 50 met by 20
// leaves 30 in plus.
void pax_stop_step(u8 g) {
  const AxisRamp& r = g_pax_axis_ramp[g];
  const AxisStep& s = g_pax_axis_step[g];
  const u32 dir = g_pax_axis_dir[g];
  AxisRamp& stop = g_pax_stop_ramp[g];
  if (g_pax_stopping[g] == 0) {
    g_pax_stop_frac[g] = s.frac;
    stop.backlog = r.backlog;
    stop.excess = r.excess;
    g_pax_stop_positive[g] = dir;
    g_pax_stopping[g] = 1;
  } else if (g_pax_stop_positive[g] == dir) {
    g_pax_stop_frac[g] += s.frac;
    stop.backlog += r.backlog;
    stop.excess += r.excess;
  } else if (stop.backlog >= r.backlog) {
    g_pax_stop_frac[g] -= s.frac;
    stop.backlog -= r.backlog;
    stop.excess -= r.excess;
  } else {
    g_pax_stop_frac[g] = s.frac - g_pax_stop_frac[g];
    stop.backlog = r.backlog - stop.backlog;
    stop.excess = r.excess - stop.excess;
    g_pax_stop_positive[g] = dir;
  }
}

// Writes only the entries of groups that are stopping, so the caller must zero the array first.
void pax_stop_ramps_tick(i32 out[3]) {
  for (u8 g = 0; g < 3; ++g) {
    if (g_pax_stopping[g] == 0) continue;
    AxisRamp& stop = g_pax_stop_ramp[g];
    out[g] = mot_accumulate_pulses(
        &g_pax_stop_frac[g],
        mot_ramp_down_step(&stop.backlog, &stop.excess, &g_pax_axis_ramp[g].base, &g_pax_stopping[g]));
    if (g_pax_stopping[g] == 0) {
      // The ramp ends with a fraction left over. One this close to a whole pulse is rounding, and
      // without this the move would end a pulse short.
      if (g_pax_stop_frac[g] > kRampEndFrac) {
        out[g] += 1;
        g_pax_stop_frac[g] = 0;
      }
      // With bit 3 of parameter 6 set, the next command waits until the ramp has run out.
      // pax_feed_tick leaves ready at 0 in that case, so it has to be given back here.
      if (bit_param(6, 3)) g_pax_ready[g] = 1;
    }
    // The ramp and the fraction are kept as magnitudes, so the sign goes on last, after the
    // possible extra pulse.
    mot_apply_sign(&g_pax_stop_positive[g], &out[g]);
  }
}

// Word parameter 98 sets the speed when it lies between 1 and word parameter 8. Above that the
// axis's rapid rate applies, and below 1, or with an override of 0, the word parameter 17 speed is
// used without any override.
f64 pax_ref_return_speed(u8 g) {
  const u8 o = g_pax_override[g];
  const i32 w98 = g_word_params[98];
  if (o == 0 || w98 < 1) {
    const f64 v = nc_feed_to_tick_units(static_cast<f64>(g_word_params[17]));
    return g == 0 ? 2.0 * v : v;
  }
  if (w98 > g_word_params[8]) return o * g_axis_rapid_per_tick[g] / 100.0;
  return o * nc_feed_to_tick_units(static_cast<f64>(w98)) / 100.0;
}

void pax_ref_point_step(u8 g) {
  if (ref_point_retarget(pax_ref_view(g))) return;
  pax_pos_axis_step(g);
}

void pax_ref_dog_step(u8 g) { ref_dog_step(pax_ref_view(g), false); }

void pax_set_reference_point(u8 g) {
  if (g > 2) return;
  mot_book_reference_point(g, g_pax_ref_point_index[g]);
  // Reread after the booking, so that the next absolute command is measured from the position as
  // it now stands.
  g_pax_cmd_pos[g] = g_pos_absolute[g];
}

// The bridge reports no tick of the marker (its entry is the low byte of
// the refused travel) and no history is kept while a PLC axis moves, so
// only the refused travel is taken back, as the NC's return does. The
// travel is already in internal units.
i32 pax_marker_correction(u8 g) {
  if (g > 2) return 0;
  i32 travel = 0;
  u8 entry = 0;
  hw_take_lost_travel(g, &travel, &entry);
  // The refused travel takes the sign of the motion. If 40 units were refused while moving in
  // minus, t is -40 and subtracting it raises all three positions by 40. The negation is done in
  // 64 bits so that it cannot overflow.
  const i64 t = g_pax_axis_dir[g] != 0 ? travel : -static_cast<i64>(travel);
  g_pos_machine[g] = static_cast<i32>(g_pos_machine[g] - t);
  g_pos_absolute[g] = static_cast<i32>(g_pos_absolute[g] - t);
  g_pos_relative[g] = static_cast<i32>(g_pos_relative[g] - t);
  return static_cast<i32>(t);
}

// Takes signed travel that the machine did not make off the command position; the unsigned
// arithmetic lets it wrap without signed overflow. Only positioning and feed moves are marked
// refused, which end_move turns into a missed end. A return to a point checks its own arrival
// instead.
void pax_take_back_refused(u8 g, i64 travel) {
  if (g > 2 || g_pax_selected[g] == 0 || travel == 0) return;
  g_pax_cmd_pos[g] = static_cast<i32>(static_cast<u32>(g_pax_cmd_pos[g]) - static_cast<u32>(travel));
  if (g_pax_cmd_type[g] == PAX_TYPE_POSITION || g_pax_cmd_type[g] == PAX_TYPE_FEED) g_pax_refused[g] = 1;
}

// ---------------------------------------------------------------- starters

void pax_start_positioning(PaxCommand* c, u8 g) {
  const i32 d = command_distance(c, g);
  if (d == 0) {
    complete(g);
    return;
  }
  // Assigned rather than added, unlike in pax_start_feed_move, because a positioning command
  // starts only after the previous feed move's tail has run out.
  g_pos_to_go[g] = d;
  const f64 f = std::trunc(std::fabs(static_cast<f64>(c->feed)));
  g_pax_pos_speed[g] = nc_feed_to_tick_units(f);
  if (g == 0) g_pax_pos_speed[g] *= 2.0;
  start_pos_ramp(g, d);
  g_pax_held[g] = 0;
  g_pax_reset_stop[g] = 0;
  g_pax_refused[g] = 0;
  // Set last. Until then pax_tick does not call the generator for this group, so it cannot step a
  // ramp that is only half prepared or see stale hold flags.
  g_pax_cmd_type[g] = PAX_TYPE_POSITION;
}

void pax_start_feed_move(PaxCommand* c, u8 g) {
  const i32 d = command_distance(c, g);
  if (d == 0) {
    complete(g);
    return;
  }
  // Added, because a feed move may start while the tail of the previous one is still being output
  // and that distance is still to go.
  g_pos_to_go[g] += d;
  const f64 f = std::trunc(std::fabs(static_cast<f64>(c->feed)));
  if (c->code == PAX_CMD_FEED_PER_MIN) {
    g_pax_feed[g] = nc_feed_to_tick_units(f);
    g_pax_feed_per_min[g] = 1;
  } else {
    // Converts feed per revolution to travel per tick for one revolution per minute. A feed of 15
    // gives 15 * 10 * 4 / 60000 = 0.01, which pax_feed_per_tick turns into 10 units per tick at
    // 1000 revolutions per minute and 100 percent.
    g_pax_feed[g] = f * 10.0 * 4.0 / 60000.0;
    g_pax_feed_per_min[g] = 0;
  }
  start_feed_ramp(g, d);
  g_pax_reset_stop[g] = 0;
  g_pax_held[g] = 0;
  g_pax_refused[g] = 0;
  g_pax_cmd_type[g] = PAX_TYPE_FEED;
}

void pax_start_ref_return(u8 g, u8 code) {
  // A return to a point counts from the machine position, which before the
  // reference is established is only where the count began: refused as
  // G30 is, unless point 1 is the axis's return without a dog (bit 13).
  if (code != PAX_CMD_DOG_RETURN && g_axis_referenced[g] != 1 && (code != PAX_CMD_POINT_1 || bit_param(13, g))) {
    raise_alarm(PAX_ALARM_NOT_REFERENCED);
    g_pax_resync[g] = 1;
    abandon(g);
    return;
  }
  PosRamp& r = g_pax_pos_ramp[g];
  i32 dist;
  const RefSearch search = ref_new_search(g, !bit_param(27, g));  // asks the machine: outside the section
  {
    OsCritical cs;
    g_pax_ref_creep[g] = g_pax_ref_dog_seen[g] = g_pax_ref_dog_left[g] = g_pax_ref_dog_passed[g] = 0;
    g_pax_ref_marker_seen[g] = 0;
    g_pax_ref_shift[g].active = 0;
    g_pax_ref_search[g] = search;
    if (code == PAX_CMD_DOG_RETURN) {
      g_pax_dog_return[g] = 1;
      g_pax_ref_point_index[g] = 0;
      // A search has no known end, so the distance is only a direction with a very large length.
      // Bit g of parameter 27 chooses minus.
      dist = bit_param(27, g) ? -kSearchDist : kSearchDist;
    } else {
      g_pax_dog_return[g] = 0;
      // Point 1 gives index 0, and each following code adds two, so the code after PAX_CMD_POINT_1
      // gives 2.
      g_pax_ref_point_index[g] = static_cast<u8>((code - PAX_CMD_POINT_1) * 2);
      // Measured from the machine position, not from the command position, so the end does not
      // depend on the coordinate system in force.
      dist = clamp_i32(static_cast<i64>(man_ref_point_position(g, g_pax_ref_point_index[g])) - g_pos_machine[g]);
    }
    g_pax_move_dist[g] = dist;
    g_pax_override[g] = pax_rapid_override_percent();
    r.target = r.prev_target = pax_ref_return_speed(g);
  }
  // The flag goes to a local and not to g_pax_busy, since the ramp below is not set up yet and a
  // distance of 0 must still mark the group busy later.
  u32 nonzero = 0;
  const u32 positive = mot_abs_with_flag(&dist, &nonzero);  // a section of its own
  OsCritical cs;
  r.tick = 0;
  r.ramp_ticks = at_least_one(g_axis_accdec_ticks[g]);
  r.step_inc = 10.0 * nc_feed_to_tick_units(static_cast<f64>(g_word_params[98])) / r.ramp_ticks;
  r.jerk_inc = r.step_inc / (2.0 * at_least_one(g_accdec_min_ticks));
  r.remaining = dist;
  r.speed = 0;
  // The axis already stands at its point. The ramp starts in its stopping phase with nothing to
  // travel, and because busy is still set the tick goes through the normal end of the return and
  // books the point.
  if (dist <= 0) {
    r.phase = POS_PHASE_STOP;
    r.decel_dist = dist;
  } else {
    r.phase = POS_PHASE_ACCEL;
    r.decel_dist = 0;
  }
  pax_set_axis_dir(g, positive, 0.0);
  pax_clear_axis_step(g);
  g_pax_cmd_type[g] = PAX_TYPE_REF_RETURN;
  // Type and busy must appear to the tick together, which the section ensures. A return type seen
  // with busy at 0 would be reported complete before it had moved.
  g_pax_busy[g] = 1;
}

// Publishes the low byte of the data as the code and raises the strobe. Ready stays 0 until
// pax_aux_fin has seen the whole finish handshake.
void pax_start_aux(PaxCommand* c, u8 g) {
  g_plc_f[kStatus1[g] + 2] = static_cast<u8>(c->data & 0xFF);
  set_status2(g, ST2_STROBE, true);
  g_pax_aux_wait[g] = 1;
  set_status1(g, ST1_AUX_WAIT, true);
}

void pax_exec_command(PaxCommand* c, u8 g) {
  g_pax_ready[g] = 0;
  switch (c->code) {
    case PAX_CMD_POSITION:
      // With bit 3 of parameter 6 clear, ready comes back while the last feed move is still
      // slowing down. Positioning must not overlap that tail, so the command is copied and
      // pax_retry_positioning starts it later.
      if (!bit_param(6, 3) && g_pax_stopping[g] != 0) {
        g_pax_pending_pos[g].cmd = *c;
        g_pax_pending_pos[g].pending = 1;
      } else {
        g_pax_pending_pos[g].pending = 0;
        pax_start_positioning(c, g);
      }
      break;
    case PAX_CMD_FEED_PER_MIN:
    case PAX_CMD_FEED_PER_REV: pax_start_feed_move(c, g); break;
    case PAX_CMD_DWELL:
      // A dwell of 0 still waits if a tail is running, which makes it an exact stop between two
      // feed moves.
      if (c->data == 0 && g_pax_stopping[g] == 0) {
        g_pax_ready[g] = 1;
      } else {
        g_pax_dwell[g].active = 1;
        // Negative times count as their magnitude. Negating in 64 bits keeps the most negative
        // value from overflowing; it becomes 2147483647.
        g_pax_dwell[g].left = c->data < 0 ? clamp_i32(-static_cast<i64>(c->data)) : c->data;
      }
      break;
    case PAX_CMD_DOG_RETURN:
    case 7:
    case 8:
    case 9:
    case PAX_CMD_POINT_4:
      if (g_pax_busy[g] == 0 && g_pax_stopping[g] == 0) {
        pax_start_ref_return(g, c->code);
      } else {
        g_pax_pending_ref[g].code = c->code;
        g_pax_pending_ref[g].pending = 1;
      }
      break;
    case PAX_CMD_AUX: pax_start_aux(c, g); break;
    // An unknown code is skipped. Without giving ready back here the buffer would stall on it.
    default: g_pax_ready[g] = 1; break;
  }
}

void pax_switch_axis(u8 g) {
  if (g_pax_selected[g] != 0) {
    g_pax_cmd_count[g] = 0;
    g_pax_cmd_read[g] = 0;
    g_pax_cmd_write[g] = 0;
    g_pax_ready[g] = 1;
    plc_set_bit(g_plc_f, 182, g, true);
    // The NC may have moved the axis since the PLC last had it, so absolute commands must start
    // from the present position.
    g_pax_cmd_pos[g] = g_pos_absolute[g];
  } else {
    // The NC goes on from where the PLC left the axis.
    g_exec_prog_pos[g] = g_pos_absolute[g] + g_tool_offset_applied[g];
    g_exec_path_pos[g] = g_exec_prog_pos[g];
    plc_set_bit(g_plc_f, 182, g, false);
  }
}

// ---------------------------------------------------------------- per pass

void pax_aux_fin(u8 g) {
  // Ends the command in two steps: the finish signal going on drops the strobe, and only its going
  // off again releases the group. A finish signal that stays on can therefore not answer the next
  // auxiliary command by mistake. A group reset ends it at once.
  auto end = [&] {
    g_plc_f[kStatus1[g] + 2] = 0;
    g_plc_f[kAuxEnd[g]] = 0;
    set_status2(g, ST2_STROBE, false);
    g_pax_aux_wait[g] = 0;
    g_pax_ready[g] = 1;
    g_pax_fin_seen[g] = 0;
  };
  if (g_pax_group_reset[g] != 0) {
    end();
  } else if (ctrl(g, CTRL_FIN)) {
    g_pax_fin_seen[g] = 1;
    set_status2(g, ST2_STROBE, false);
  } else if (g_pax_fin_seen[g] != 0) {
    end();
  }
  set_status1(g, ST1_AUX_WAIT, g_pax_aux_wait[g] != 0);
}

// A reset or alarm drops the parked command. Its distance is computed only when it starts, so the
// command position has not moved and needs no repair.
void pax_retry_positioning(u8 g) {
  PaxPendingPos& p = g_pax_pending_pos[g];
  if (g_pax_group_reset[g] != 0 || g_nc_reset != 0 || alarm_current()) {
    p.pending = 0;
    g_pax_ready[g] = 1;
  } else if (g_pax_stopping[g] == 0) {
    p.pending = 0;
    pax_start_positioning(&p.cmd, g);
  }
}

// Counts down by whole passes, so the time is rounded up: 100 ms leaves 4 after twelve passes and
// ends on the thirteenth. When the time is up but a tail is still running, the count rests at 0
// until the axis has stopped. Reset or alarm ends the dwell without that wait.
void pax_dwell_tick(u8 g) {
  PaxDwell& d = g_pax_dwell[g];
  d.left -= kDwellPerPass;
  const bool cancel = g_pax_group_reset[g] != 0 || g_nc_reset != 0 || alarm_current();
  if (d.left < 1 || cancel) {
    d.left = 0;
    if (g_pax_stopping[g] == 0 || cancel) {
      d.active = 0;
      g_pax_ready[g] = 1;
    }
  }
}

// Waits for both the running ramp and the tail, because a return resets the positioning ramp and
// the axis step, and its distance is taken from the machine position at the start.
void pax_retry_ref_return(u8 g) {
  PaxPendingRef& p = g_pax_pending_ref[g];
  if (g_pax_group_reset[g] != 0 || g_nc_reset != 0 || alarm_current()) {
    p.pending = 0;
    g_pax_ready[g] = 1;
  } else if (g_pax_stopping[g] == 0 && g_pax_busy[g] == 0) {
    p.pending = 0;
    pax_start_ref_return(g, p.code);
  }
}

// ---------------------------------------------------------------- task

void pax_init() {
  for (u8 g = 0; g < 3; ++g) {
    empty_buffer(g);
    g_pax_selected[g] = 0;
    g_pax_busy[g] = 0;
    g_pax_stopping[g] = 0;
    g_pax_cmd_type[g] = PAX_TYPE_NONE;
    g_pax_ready[g] = 1;
    g_pax_group_reset[g] = g_pax_reset_stop[g] = g_pax_stop_signal[g] = g_pax_held[g] = 0;
    g_pax_resync[g] = 0;
    g_pax_dwell[g] = PaxDwell{};
    g_pax_pending_pos[g] = PaxPendingPos{};
    g_pax_pending_ref[g] = PaxPendingRef{};
    g_pax_aux_wait[g] = g_pax_fin_seen[g] = 0;
    g_pax_servo_off_seen[g] = 0;
    g_pax_dog_return[g] = 0;
    g_pax_ref_creep[g] = g_pax_ref_dog_seen[g] = g_pax_ref_dog_left[g] = g_pax_ref_dog_passed[g] = 0;
    g_pax_ref_marker_seen[g] = 0;
    g_pax_ref_shift[g] = RefShift{};
    g_pax_axis_step[g] = AxisStep{};
    g_pax_stop_frac[g] = 0;
    g_pax_feed_per_min[g] = 1;
    g_pax_refused[g] = 0;
  }
}

void pax_pass() {
  // 1. Groups idle in the order X, Z, Y take their position over again.
  bool all_idle = true;
  for (u8 g = 0; g < 3; ++g) {
    // The first busy group ends the loop, so a group after it keeps its resync request until a
    // later pass.
    if (!group_idle(g)) {
      all_idle = false;
      break;
    }
    if (g_pax_resync[g] != 0) {
      g_pax_resync[g] = 0;
      g_pax_ready[g] = 1;
      g_pax_cmd_pos[g] = g_pos_absolute[g];
    }
  }
  bool servo_off = false;
  for (u8 g = 0; g < 3; ++g) servo_off = servo_off || ctrl(g, CTRL_SERVO_OFF);
  // F129 bit 7 is on while any group is at work or has its servo-off signal on. The selection
  // below reads it back and refuses to change an axis while it is on, so it must be set first.
  plc_set_bit(g_plc_f, 129, 7, !(all_idle && !servo_off));

  // 2. Axis selection.
  const bool any_reset = g_pax_group_reset[0] != 0 || g_pax_group_reset[1] != 0 || g_pax_group_reset[2] != 0;
  if (!any_reset && g_nc_reset == 0 && !alarm_current()) {
    for (u8 g = 0; g < 3; ++g) {
      const u8 want = plc_bit(g_plc_g, kSelectByte, g) ? 1 : 0;
      if (want == g_pax_selected[g]) continue;
      if (want != 0 && g == 2 && g_word_params[46] != 3) {
        // Two axes: there is no Y for the PLC to move.
        raise_alarm(PAX_ALARM_NO_AXIS);
      } else if (plc_bit(g_plc_f, 129, 7)) {
        raise_alarm(PAX_ALARM_SELECT_ACTIVE);
      } else if (g_mot_axis_busy[g] == 0 && g_mot_axis_stopping[g] == 0) {
        {
          OsCritical cs;
          g_pax_selected[g] = want;
        }
        pax_switch_axis(g);
      } else {
        raise_alarm(PAX_ALARM_SELECT_MOVING);
      }
    }
  }

  // 3. The selected groups.
  for (u8 g = 0; g < 3; ++g) {
    if (g_pax_selected[g] == 0) continue;
    g_pax_stop_signal[g] = ctrl(g, CTRL_AXIS_STOP) ? 1 : 0;
    const bool read_bit = ctrl(g, CTRL_READ);
    if (ctrl(g, CTRL_RESET)) {
      empty_buffer(g);
      // Acknowledges whatever is offered during a reset without storing it. Otherwise the same
      // command would look new once the reset ends.
      set_status1(g, ST1_ACK, read_bit);
      g_pax_group_reset[g] = 1;
      g_pax_reset_stop[g] = 1;
    } else {
      g_pax_group_reset[g] = 0;
    }
    const bool blocked = g_pax_group_reset[g] != 0 || g_nc_reset != 0 || alarm_current();
    // The full flag tested is the one published at the end of the previous pass, so the ladder and
    // this test agree. It can be on with a single command waiting when CTRL_NO_BUFFER is used.
    if (!blocked && g_pax_cmd_count[g] < 3 && !plc_bit(g_plc_f, kStatus1[g] + 1, ST2_FULL) &&
        read_bit != plc_bit(g_plc_f, kStatus1[g], ST1_ACK)) {
      const int base = kCtrl[g];
      PaxCommand& slot = g_pax_cmd_buf[g][g_pax_cmd_write[g]];
      // Bit 7 is not part of the code; it lets a command through the block stop in the test below.
      slot.code = static_cast<u8>(command_byte(g) & 0x7F);
      slot.absolute = plc_bit(g_plc_g, kAbsoluteByte, g) ? 1 : 0;
      slot.feed = static_cast<i16>(g_plc_g[base + 2] | (g_plc_g[base + 3] << 8));
      // The four bytes are joined lowest first and as unsigned, so that shifting the top byte
      // never reaches into a sign bit.
      slot.data = static_cast<i32>(static_cast<u32>(g_plc_g[base + 4]) | (static_cast<u32>(g_plc_g[base + 5]) << 8) |
                                   (static_cast<u32>(g_plc_g[base + 6]) << 16) |
                                   (static_cast<u32>(g_plc_g[base + 7]) << 24));
      ++g_pax_cmd_count[g];
      g_pax_cmd_write[g] = static_cast<i16>((g_pax_cmd_write[g] + 1) % 3);
      // Acknowledged only after the slot is filled, since from here on the ladder may change the
      // command bytes.
      set_status1(g, ST1_ACK, read_bit);
    }
    if (g_pax_ready[g] == 1 && (!ctrl(g, CTRL_BLOCK_STOP) || (command_byte(g) & 0x80) != 0) &&
        g_pax_cmd_count[g] > 0 && !blocked) {
      // Works on a copy because the slot is freed first. pax_exec_command has to copy the command
      // again if it parks it, as this one ends with the block.
      PaxCommand c = g_pax_cmd_buf[g][g_pax_cmd_read[g]];
      g_pax_cmd_buf[g][g_pax_cmd_read[g]] = PaxCommand{PAX_CMD_EMPTY, 0, 0, 0};
      g_pax_cmd_read[g] = static_cast<i16>((g_pax_cmd_read[g] + 1) % 3);
      --g_pax_cmd_count[g];
      pax_exec_command(&c, g);
    }
    // These run after the start above, so a command begun in this pass is already served in it; a
    // dwell, for example, counts its first step at once.
    if (g_pax_aux_wait[g] != 0) pax_aux_fin(g);
    if (g_pax_pending_pos[g].pending != 0) pax_retry_positioning(g);
    if (g_pax_dwell[g].active != 0) pax_dwell_tick(g);
    if (g_pax_pending_ref[g].pending != 0) pax_retry_ref_return(g);
    const bool full = g_pax_cmd_count[g] >= 3 || (ctrl(g, CTRL_NO_BUFFER) && g_pax_cmd_count[g] >= 1);
    set_status2(g, ST2_FULL, full);
    // While this axis's own drive alarm is the current one, the servo switch is left alone. A
    // change of the signal is remembered as a difference and acted on once another state is
    // current.
    if (g_alm_current != static_cast<i16>(kDriveAlarm[g])) {
      const u8 off = ctrl(g, CTRL_SERVO_OFF) ? 1 : 0;
      if (off != g_pax_servo_off_seen[g]) {
        static void (*const kServo[3])(u32) = {hw_servo_on_x, hw_servo_on_z, hw_servo_on_y};
        kServo[g](off != 0 ? 0 : 1);
        g_pax_servo_off_seen[g] = off;
      }
    }
    // Repeated on each pass while the alarm or reset lasts, so the last request outlives the
    // condition and the position is taken over again after it has ended.
    if (alarm_current() || g_pax_group_reset[g] != 0) g_pax_resync[g] = 1;
  }
}

void pax_task(void*) {
  pax_init();
  for (;;) {
    pax_pass();
    os_delay(kPassTicks);
  }
}

// ---------------------------------------------------------------- tick

void pax_positioning_tick(u8 g) {
  PosRamp& r = g_pax_pos_ramp[g];
  const bool hold = held_by_signal(g);
  // Resuming waits until the braking has finished, because the new ramp would overwrite the one
  // still running.
  if (!hold && g_pax_held[g] != 0 && g_pax_busy[g] == 0) {
    g_pax_held[g] = 0;
    if (g_pax_move_dist[g] != 0) start_pos_ramp(g, g_pax_move_dist[g]);
  } else if (hold && g_pax_held[g] == 0) {
    g_pax_held[g] = 1;
    // Cuts the move to its braking distance and keeps the remainder. With 1000 remaining and 300
    // needed to stop, 700 is stored with its sign and the ramp ends after 300. If the move is
    // already braking for its end, nothing is left to resume and it simply finishes.
    if (g_pax_busy[g] != 0 && r.decel_dist < r.remaining) {
      const i32 rest = r.remaining - r.decel_dist;
      g_pax_move_dist[g] = g_pax_axis_dir[g] != 0 ? rest : -rest;
      r.remaining = r.decel_dist;
      r.target = 0;
      pos_plan_linear_stop(r);
      r.phase = POS_PHASE_STOP;
    } else {
      g_pax_move_dist[g] = 0;
    }
  }
  if (g_pax_busy[g] != 0) pax_pos_axis_step(g);
  if (g_pax_busy[g] != 0) return;
  if (g_pax_held[g] == 0) {
    // The last pulses, and what the machine refuses of them, are booked
    // after this tick: the end is looked at one tick later.
    if (g_pax_axis_step[g].pulses != 0) return;
    end_move(g);
  } else if (g_pax_reset_stop[g] != 0 || alarm_current()) {
    // Abandoned; readiness comes back through the resync.
    abandon(g);
  }
}

void pax_feed_tick(u8 g) {
  AxisRamp& r = g_pax_axis_ramp[g];
  AxisStep& s = g_pax_axis_step[g];
  const bool hold = held_by_signal(g);
  if (!hold && g_pax_held[g] != 0) {
    // The travel left when the hold began, less what was output while braking: 500 left and 60 run
    // out gives 440. Whatever was still in the ramp's backlog is part of this, so the ramp can
    // start afresh.
    i32 d = g_pax_hold_left[g] - g_pax_hold_run[g];
    if (g_pax_hold_dir[g] == 0) d = -d;
    start_feed_ramp(g, d);
    g_pax_held[g] = 0;
  } else if (hold && g_pax_held[g] == 0) {
    g_pax_held[g] = 1;
    g_pax_hold_left[g] = g_pax_move_dist[g];
    g_pax_hold_run[g] = 0;
    g_pax_hold_dir[g] = g_pax_axis_dir[g];
  }
  s.pulses = 0;
  if (!hold) {
    g_pax_axis_cmd[g] = pax_feed_per_tick(g);
    const u32 done = mot_take_step(&g_pax_feed_left[g], &g_pax_axis_cmd[g], &r.command);
    if (done != 0 && g_pax_refused[g] != 0) {
      end_move(g);
    } else if (done != 0) {
      // The whole distance has been fed in, but part of it is still in the ramp. The type is
      // dropped now and the tail goes to the stop ramp. With bit 3 of parameter 6 clear the next
      // command may start at once, so its ramp up overlaps this ramp down.
      g_pax_cmd_type[g] = PAX_TYPE_NONE;
      if (!bit_param(6, 3)) g_pax_ready[g] = 1;
    }
    if (g_pax_busy[g] != 0) s.pulses = mot_accumulate_pulses(&s.frac, mot_ramp_up_step(&r.backlog, &r.command, &r.excess, &r.base));
    if (done != 0) {
      g_pax_busy[g] = 0;
      // Nothing worth a stop ramp is left, so the move ends here with the same rounding of the
      // last fraction as at the end of a stop ramp.
      if (r.backlog < 0.0001) {
        if (s.frac > kRampEndFrac) {
          s.pulses += 1;
          s.frac = 0;
        }
        if (bit_param(6, 3)) g_pax_ready[g] = 1;
      } else {
        pax_stop_step(g);
      }
    }
  } else {
    if (g_pax_busy[g] != 0) {
      s.pulses = mot_accumulate_pulses(&s.frac, mot_ramp_down_step(&r.backlog, &r.excess, &r.base, &g_pax_busy[g]));
      if (g_pax_busy[g] == 0 && s.frac > kRampEndFrac) {
        s.pulses += 1;
        s.frac = 0;
      }
      // Still unsigned at this point, as the hold arithmetic needs; the sign is applied at the end
      // of the tick.
      g_pax_hold_run[g] += s.pulses;
    }
    if ((g_pax_reset_stop[g] != 0 || alarm_current()) && g_pax_busy[g] == 0) abandon(g);
  }
  // Must come before the sign is applied, because g_pax_move_dist counts unsigned travel in a feed
  // move.
  g_pax_move_dist[g] -= s.pulses;
  mot_apply_sign(&g_pax_axis_dir[g], &s.pulses);
}

void pax_ref_return_tick(u8 g) {
  if (g_pax_busy[g] != 0) {
    PosRamp& r = g_pax_pos_ramp[g];
    // A reset or alarm brakes the return along a ramp instead of cutting it off. A ramp already
    // stopping or done is left as it is, so the braking is not planned again on each tick.
    if ((g_pax_group_reset[g] != 0 || g_nc_reset != 0 || alarm_current()) && r.phase != POS_PHASE_STOP &&
        r.phase != POS_PHASE_DONE) {
      ref_stop_ramp(r);
    }
    if (g_pax_dog_return[g] == 0) {
      pax_ref_point_step(g);
      if (g_pax_busy[g] == 0 && g_pax_axis_step[g].pulses != 0) {
        // The last pulses, and what the clamp refuses of them, are booked
        // after this tick's generators: the leg's end, at its point or
        // braked on the way, is looked at one tick later.
        g_pax_busy[g] = 1;
        r.phase = POS_PHASE_DONE;
      } else if (g_pax_busy[g] == 0) {
        // What the clamp refused was never travelled.
        pax_marker_correction(g);
        if (g_pos_machine[g] == man_ref_point_position(g, g_pax_ref_point_index[g])) {
          pax_set_reference_point(g);
        } else if (r.remaining == 0) {
          raise_alarm(PAX_ALARM_REF_MISSED);
        }
      }
    } else {
      pax_ref_dog_step(g);
    }
  }
  if (g_pax_busy[g] == 0) complete(g);
}

void pax_tick() {
  i32 out[3] = {0, 0, 0};
  // Run before the generators, so a tail that pax_feed_tick hands over in this tick is first
  // output in the next one and no tick carries both.
  if (g_pax_selected[0] != 0 || g_pax_selected[1] != 0 || g_pax_selected[2] != 0) pax_stop_ramps_tick(out);
  for (u8 g = 0; g < 3; ++g) {
    AxisStep& s = g_pax_axis_step[g];
    if (g_pax_selected[g] == 0) {
      s.pulses = 0;
      s.frac = 0;
      continue;
    }
    // An NC move on a PLC axis: its pulses are dropped every tick, the alarm
    // raised once while it stays active (each raise is a history record).
    if (g_mot_axis_busy[g] != 0 && alm_find_cnc(PAX_ALARM_NC_MOVE) == nullptr) raise_alarm(PAX_ALARM_NC_MOVE);
    g_mot_axis_step[g].pulses = 0;
    s.pulses = 0;
    switch (g_pax_cmd_type[g]) {
      case PAX_TYPE_POSITION: pax_positioning_tick(g); break;
      case PAX_TYPE_FEED: pax_feed_tick(g); break;
      case PAX_TYPE_REF_RETURN: pax_ref_return_tick(g); break;
      default: break;
    }
  }
  for (u8 g = 0; g < 3; ++g) {
    // Added last because the loop above clears and rewrites the pulses. Both parts are signed, so
    // a tail and a new move in opposite directions offset each other, and the moving signal shows
    // the net output.
    g_pax_axis_step[g].pulses += out[g];
    set_status1(g, ST1_MOVING, g_pax_axis_step[g].pulses != 0);
  }
}
