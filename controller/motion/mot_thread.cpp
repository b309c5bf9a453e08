// Threading and tapping in step with the spindle encoder: each tick the
// leading axis is commanded the encoder counts of that tick times the lead
// per count. See motion.h.
#include <cmath>
#include <cstring>

#include "controller/motion/exec_words.h"
#include "controller/motion/motion.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fw_io.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

// Moves the axes by spindle counts instead of by time, for threads and for taps. A setup function
// prepares distances, directions and ramps and requests the spindle latch; the mode function then
// runs once per tick, waits for the latch, skips the start offset and turns counts into commands.
// The ramps smooth these commands, and whole pulses go to g_mot_axis_step. A thread tick sums the
// block's own motion, the pull-out of the other axis and the run-out of a block chained before it.
// A tap steps through the phases held in g_tap_run. Both use the same latch words,
// g_thread_counts, start offset and ramp histories.
u32 g_thread_active;
u32 g_tap_active;
u32 g_thread_chainable;

// Set once the leading axis has its whole distance commanded; later ticks only run down what the
// ramps still owe.
u32 g_thread_cmd_done;
// Counts handed to the next command step, which zeroes them after use so that they can't be
// commanded twice.
i32 g_thread_counts;
i32 g_thread_start_offset;
u32 g_thread_z_leads;
// Distance left on the leading axis at which the pull-out begins, in diameter counts when X leads.
// Zero means no pull-out.
f64 g_thread_pullout_len;
u32 g_thread_pullout_started;
u32 g_thread_pullout_done;
u32 g_thread_first_block;
// Both axes have run out. The thread still waits for the pull-out and the chained run-outs before
// it ends.
u32 g_thread_finished;
u32 g_pullout_busy[2];
f64 g_pullout_left[2];
f64 g_pullout_step[2];
AxisRamp g_pullout_ramp[2];
AxisStep g_pullout_out[2];
u32 g_pullout_positive[2];
// The run-outs hold the backlog of a block that has been chained away, so its rest is output while
// the next block is already commanding.
u32 g_thread_runout_active[2];
AxisRamp g_thread_runout_ramp[2];
AxisStep g_thread_runout_out[2];
u32 g_thread_runout_positive[2];
ThreadRun g_thread_run;
TapRun g_tap_run;

namespace {

constexpr f64 kRunOutLeft = 0.0001;      // backlog below this counts as run out
constexpr f64 kLastPulse = 0.98;         // a fraction above this is one more pulse at the end
constexpr f64 kMinLeadPerCount = 0.0006; // a G34 lead shrinking below this stops the thread
constexpr u32 kAlarmSpeedChange = 407;
constexpr u32 kAlarmLeadTooSmall = 408;
constexpr u32 kFilterMinRpm = 31;        // below this the spindle is too slow for the count filter
constexpr u32 kAverageTicks = 256;
// It sizes the history array, so setup and the pull-out limit g_interp_accdec_ticks to it before
// the thread ramp runs.
constexpr u16 kMaxThreadRampTicks = 500; // the thread ramps' history holds this many ticks
constexpr u32 kTapFinishTicks = 101;     // after the M05 completion before the reversal
constexpr u32 kDryBottomTicks = 30;      // dry run: synthetic counts at the bottom

// The thread ramps' history: X, Z, then the pull-out of X and of Z.
struct RampHistory {
  i16 count;
  i16 index;
  f64 values[kMaxThreadRampTicks];
};
RampHistory s_hist[4];

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }

void clear_history(RampHistory& h) {
  h.count = 0;
  h.index = 0;
}

f64 thread_ramp(AxisRamp& r, RampHistory& h) {
  return mot_thread_ramp_step(&r.backlog, &r.command, &r.excess, &r.base, &h.count, h.values, &h.index);
}

f64 ramp_up(AxisRamp& r) { return mot_ramp_up_step(&r.backlog, &r.command, &r.excess, &r.base); }

// Limits to 1..65535, so a tick count taken from a parameter below 8 and divided by 8 still gives
// 1 and not 0.
u16 at_least_one(i32 n) { return static_cast<u16>(n < 1 ? 1 : (n > 0xFFFF ? 0xFFFF : n)); }

// Rounds half up: 5 ticks become 3, 4 become 2, and 1 stays 1.
u16 halved_ticks(u16 n) { return at_least_one(static_cast<i32>(n / 2.0 + 0.5)); }

u32 count_diff(u32 now, u32 last) {
  // The count wraps through 32 bits; the magnitude is what turned.
  const i32 d = static_cast<i32>(now - last);
  // Negating in 64 bits keeps the most negative difference representable. Example: now 5 and last
  // 0xFFFFFFFE differ by 7, in either order.
  return d < 0 ? static_cast<u32>(-static_cast<i64>(d)) : static_cast<u32>(d);
}

// The feed of dry run: the jog rate, or 1260 mm/min with G19.7.
f64 dry_run_feed() {
  const f64 mm = plc_bit(g_plc_g, 19, 7) ? 1260.0 : std::trunc(g_jog_rate_table[mot_jog_rate_code() & 15]);
  return nc_feed_to_tick_units(mm);
}

// Counts that, times the lead, come close to the dry-run feed: feed 10 with lead 4 gives 2. At
// least 1 is returned so that the move goes on, and the upper limit keeps the later cast to i32 in
// range.
u32 dry_run_counts() {
  const f64 lead = g_mot_thread.lead_per_count;
  const f64 c = lead > 0 ? std::trunc(dry_run_feed() / lead) : 1.0;
  return c < 1.0 ? 1u : (c > 1e9 ? 1000000000u : static_cast<u32>(c));
}

void set_f(u32 byte, u32 bit, bool on) { plc_set_bit(g_plc_f, byte, bit, on); }

// M05 (or another spindle code) to the PLC with its completion awaited.
void send_spindle_m(u32 code) {
  // Held to the end of the function, so the code bytes, the strobe F7.0 and the wait flag change
  // as one unit. The code is split low byte first: 5 gives 5, 0, 0, 0.
  OsCritical cs;
  for (int i = 0; i < 4; ++i) g_plc_f[10 + i] = static_cast<u8>(code >> (8 * i));
  set_f(7, 0, true);
  g_mst_fin_wait = 1;
}

void check_speed_change() {
  // A limit of 0 turns the check off; a change equal to the limit already raises the alarm.
  const i32 limit = g_word_params[91];
  if (limit != 0 && static_cast<i64>(g_spindle_speed_change_pct) >= limit) {
    alm_raise_prog(kAlarmSpeedChange, 0, 1, 0, ALM_CLEAR_RESET);
  }
}

// The latch of the spindle position the move starts from: taken at once in
// dry run, else served by the machine sync at the spindle's next revolution
// mark. A request a reset left waiting is replaced.
void request_latch() {
  // Cleared before the new request, so the completion of an earlier latch can't be taken for this
  // one.
  g_spindle_latch_done = 0;
  g_mot_last_dry_run = g_dry_run;
  OsCritical cs;
  if (g_dry_run != 0) {
    g_spindle_latch_request = 0;
    // Dry run takes the present count as the mark, so there is no wait for a revolution.
    g_spindle_latched_count = g_spindle_encoder_count;
    g_spindle_latch_done = 1;
  } else {
    g_spindle_latch_request = 1;
    hw_thread_sync_start();
  }
}

i32 start_offset() {
  const ThreadState& t = g_mot_thread;
  // Start 1, start 0 and a start count of 0 all begin at the mark itself. With 3 starts and 4096
  // counts per revolution, start 2 begins 1365 counts later and start 3 2730.
  if (t.start_count == 0 || t.start_no <= 1) return 0;
  return static_cast<i32>(std::trunc((t.start_no - 1) * g_spindle_ppr / t.start_count));
}

void feed_hold_after_move() {
  // Reached when a thread or tap ends, so a hold signalled on F0.4 isn't turned into g_feed_hold
  // here while the axes still follow the spindle.
  if (plc_bit(g_plc_f, 0, 4)) g_feed_hold = 1;
}

// Stop at once on a reset or alarm: no deceleration.
void thread_stop_now() {
  // Unlike thread_end this leaves g_motion_done alone and drops the ramps' backlog unspent; the
  // next setup resets the ramps.
  g_mot_reset_stop = 0;
  g_mot_axis_busy[0] = 0;
  g_mot_axis_busy[1] = 0;
  g_thread_active = 0;
  set_f(2, 3, false);
  set_f(2, 6, false);
  g_mot_mode = MOT_MODE_IDLE;
}

void thread_end(bool clear_f26) {
  g_mot_mode = MOT_MODE_IDLE;
  g_motion_done = 1;
  g_thread_active = 0;
  g_thread_first_block = 0;
  g_mot_axis_busy[0] = 0;
  g_mot_axis_busy[1] = 0;
  // Setup may have limited the tick count and the run-down may have halved it, so it is rebuilt
  // from parameter 14: 100 gives 12 ticks.
  g_interp_accdec_ticks = at_least_one(g_word_params[14] / 8);
  set_f(2, 3, false);
  if (clear_f26) set_f(2, 6, false);
  feed_hold_after_move();
}

// Fractions above 0.98 become one more pulse when the axes end together.
void last_pulses(i32 pulses[2]) {
  for (u8 a = 0; a < 2; ++a) {
    AxisStep& s = g_mot_axis_step[a];
    // A fraction such as 0.99 at the end is a pulse lost to rounding; without this the axis would
    // stop one pulse short. Smaller fractions are left as they are.
    if (s.frac > kLastPulse) {
      ++pulses[a];
      s.frac = 0;
    }
  }
}

void reset_thread_ramps(const f64 unit[2]) {
  // X counts are on diameter, so the same feed is twice as many counts as on Z.
  const f64 base[2] = {2.0 * g_mot_start_feed * unit[0], g_mot_start_feed * unit[1]};
  for (u8 a = 0; a < 2; ++a) mot_reset_axis_ramp(a, base[a]);
}

// The hand-over at a chain: what the ending block still owes runs out on
// the thread run-outs. pulses are this tick's magnitudes, signed here by the
// ending block's directions.
void thread_chain_handover(i32 pulses[2]) {
  bool any_backlog = false;
  for (u8 a = 0; a < 2; ++a) {
    AxisRamp& r = g_mot_axis_ramp[a];
    // An axis that owes next to nothing needs no run-out, and its run-out state stays untouched.
    if (r.backlog < kRunOutLeft) continue;
    any_backlog = true;
    mot_jog_stop_step(a, &g_thread_runout_active[a], &g_thread_runout_positive[a], &g_thread_runout_ramp[a].backlog,
                      &g_thread_runout_out[a].frac, &g_thread_runout_ramp[a].excess);
    // mot_jog_stop_step gets no pointer to the base, so it is cleared here; otherwise the value of
    // an earlier run-out would remain.
    g_thread_runout_ramp[a].base = 0;
  }
  // The rounding to a last pulse is done only if neither axis has backlog, because both must have
  // ended together.
  if (!any_backlog) last_pulses(pulses);
  // The signs have to be applied before thread_chain, which overwrites the directions with those
  // of the next block.
  for (u8 a = 0; a < 2; ++a) mot_apply_sign(&g_mot_axis_dir[a], &pulses[a]);
}

// The next prepared block becomes current without a new latch.
void thread_chain(bool during_runout) {
  ThreadState& t = g_mot_thread;
  const ThreadNext& nx = t.next;
  g_mot_move_dist[0] = nx.move_x;
  g_mot_move_dist[1] = nx.move_z;
  g_mot_axis_left[0] = nx.move_x;
  g_mot_axis_left[1] = nx.move_z;
  g_thread_z_leads = nx.z_leads;
  t.lead_per_count = nx.lead_per_count;
  g_thread_pullout_len = nx.pullout_len;
  t.retract = nx.retract;
  t.pullout_arg = nx.pullout_arg;
  g_thread_pullout_done = nx.no_pullout;
  g_thread_pullout_started = 0;
  g_mot_axis_busy[0] = nx.busy_x;
  g_mot_axis_busy[1] = nx.busy_z;
  mot_set_axis_dir(0, nx.positive_x, 0);
  mot_set_axis_dir(1, nx.positive_z, 0);
  g_mot_axis_step[0].frac = 0;
  g_mot_axis_step[1].frac = 0;
  g_mot_line_unit[0] = nx.dir_x;
  g_mot_line_unit[1] = nx.dir_z;
  const f64 unit[2] = {nx.dir_x, nx.dir_z};
  reset_thread_ramps(unit);
  // Only a block without a pull-out may be followed by another without a stop.
  g_thread_chainable = g_thread_pullout_len < kRunOutLeft ? 1 : 0;
  g_thread_cmd_done = 0;
  // With this at 0 mot_mode_thread takes the plain ramp for the chained block; the thread ramp
  // with its history serves the first block only.
  g_thread_first_block = 0;
  g_thread_finished = 0;
  g_exec_line = nx.line;
  edt_cursor_follow_run(edt_line_of_block(nx.line));
  // There is no else branch because mot_mode_thread has already cleared var_lead when the ending
  // block was fully commanded.
  if (nx.var_lead != 0) {
    t.var_lead = 1;
    t.lead_change = nx.lead_change;
    g_thread_run.rev_counts = 0;
  }
  g_thread_run.ticks = 0;
  // During the run-out nobody reads the encoder, so last_count is old. Without a fresh value the
  // next tick would command all counts turned meanwhile in one jump. In a chain made at once, the
  // carry is kept and feeds the new block.
  if (during_runout) {
    g_thread_run.last_count = g_spindle_encoder_count;
    g_thread_run.carry = 0;
  }
  // Written last by the look-ahead, cleared last here.
  t.next.ready = 0;
}

// This tick's pull-out pulses of the non-leading axis, signed.
void pullout_tick(i32 pulses[2]) {
  for (u8 a = 0; a < 2; ++a) {
    if (g_pullout_busy[a] == 0) continue;
    AxisRamp& r = g_pullout_ramp[a];
    AxisStep& s = g_pullout_out[a];
    const bool plain = bit_param(19, 4);
    const u16 kept = g_interp_accdec_ticks;
    // The ramps work with the shared tick count, so it is swapped for the pull-out's own from
    // parameter 11 and put back below. A parameter of 800 gives 100 ticks; 4800 would give 600 and
    // is limited to 500.
    g_interp_accdec_ticks = at_least_one(g_word_params[11] / 8 > kMaxThreadRampTicks ? kMaxThreadRampTicks
                                                                                       : g_word_params[11] / 8);
    f64 out;
    if (g_pullout_left[a] > 0) {
      const u32 used = mot_take_step(&g_pullout_left[a], &g_pullout_step[a], &r.command);
      out = plain ? ramp_up(r) : thread_ramp(r, s_hist[2 + a]);
      if (used != 0 && !plain) r.backlog += r.excess;
    } else {
      // The halving starts from parameter 11 afresh in each tick, since the shared value is
      // restored below, so it doesn't add up over the run-down.
      if (!plain) g_interp_accdec_ticks = halved_ticks(g_interp_accdec_ticks);
      u32 active = 1;
      out = mot_ramp_down_step(&r.backlog, &r.excess, &r.base, &active);
      if (active == 0) g_pullout_busy[a] = 0;
    }
    g_interp_accdec_ticks = kept;
    i32 p = mot_accumulate_pulses(&s.frac, out);
    if (g_pullout_busy[a] == 0) {
      // This releases the end of the thread, which waits for the flag in mot_mode_thread.
      g_thread_pullout_done = 1;
      if (s.frac > kLastPulse) {
        ++p;
        s.frac = 0;
      }
    }
    mot_apply_sign(&g_pullout_positive[a], &p);
    // Added, not assigned: the caller passes the array zeroed.
    pulses[a] += p;
  }
}

// The distance of the thread in this tick, as counts times the lead.
bool thread_counts(u32* counts) {
  ThreadRun& run = g_thread_run;
  // g_thread_active at 0 means the latch hasn't been taken up yet. The function returns false, and
  // nothing is commanded, until the latch is done and the start offset has passed.
  if (g_thread_active == 0) {
    if (g_spindle_latch_done == 0) return false;
    hw_thread_sync_end();
    const u32 now = g_spindle_encoder_count;
    // Clears the filter, the carry and the started flag, so last_count and the other start values
    // must be set after it.
    std::memset(&run, 0, sizeof run);
    for (u8 a = 0; a < 2; ++a) g_thread_runout_active[a] = 0;
    run.last_count = now;
    run.sync_ticks = 1;
    g_thread_active = 1;
    g_thread_first_block = 1;
    // Counts turned between the mark and this tick are kept, so the thread starts at the same
    // spindle angle whichever tick notices the latch.
    run.since_latch = count_diff(now, g_spindle_latched_count);
    g_thread_start_offset = start_offset();
    *counts = 0;
  } else {
    u32 c;
    if (g_dry_run != 0) {
      c = dry_run_counts();
    } else {
      c = count_diff(g_spindle_encoder_count, run.last_count);
    }
    run.last_count = g_spindle_encoder_count;
    ++run.sync_ticks;
    // The latch tick is number 1, so ticks 2 to 257 make up the 256 samples. Chained blocks go on
    // with the same average, as only a new latch clears it.
    if (run.sync_ticks >= 2 && run.sync_ticks <= kAverageTicks + 1) {
      run.avg_sum += c;
      if (run.sync_ticks == kAverageTicks + 1) {
        // The shift divides by 256. With an average of 100, readings from 150 up and from 1 to 50
        // are later replaced by 100, while 0 passes, so a standing spindle still stops the axes.
        run.average = run.avg_sum >> 8;
        run.avg_valid = 1;
      }
    } else if (run.avg_valid != 0 && g_spindle_speed_actual >= kFilterMinRpm) {
      // A count far off the average is a glitch of the encoder reading.
      if (c >= (3 * run.average) >> 1 || (c > 0 && c <= run.average >> 1)) c = run.average;
    }
    // Until the start offset has passed, counts only add to the angle since the mark and move
    // nothing.
    if (run.started == 0) {
      run.since_latch += c;
      c = 0;
    }
    *counts = c;
  }
  // The surplus over the offset becomes the first command: offset 1365 with 1400 counts since the
  // mark gives 35. This holds the start angle to the count and not to the tick.
  if (run.started == 0) {
    const u32 offset = static_cast<u32>(g_thread_start_offset < 0 ? 0 : g_thread_start_offset);
    if (run.since_latch < offset) return false;
    run.started = 1;
    *counts = run.since_latch - offset;
  }
  // Counts the ending block could not use go into the first tick of the chained block, so the
  // thread keeps its phase across the joint.
  if (run.carry != 0) {
    const i64 c = static_cast<i64>(*counts) + run.carry;
    *counts = c < 0 ? 0u : static_cast<u32>(c);
    run.carry = 0;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- threads

void mot_setup_thread() {
  ThreadState& t = g_mot_thread;
  g_thread_pullout_started = 0;
  i32 dx = g_mot_move_dist[0];
  i32 dz = g_mot_move_dist[1];
  // Turns the distance into a magnitude and returns the sign separately; the steps below work on
  // magnitudes only.
  const u32 pos_x = mot_abs_with_flag(&dx, &g_mot_axis_busy[0]);
  const u32 pos_z = mot_abs_with_flag(&dz, &g_mot_axis_busy[1]);
  g_mot_move_dist[0] = dx;
  g_mot_move_dist[1] = dz;
  // X is on diameter, so half of it is compared with Z. For X 2000, Z 900 lets X lead, and Z 1000
  // already makes Z the leader.
  g_thread_z_leads = dz < dx / 2 ? 0 : 1;
  if (g_thread_z_leads == 0) {
    g_thread_pullout_len = 2.0 * t.pullout_arg;
    // The pull-out shifts the end point of the other axis, so the programmed position must include
    // it. On X the retract counts twice, for the diameter.
    g_exec_prog_pos[1] += t.retract;
    // X counts per diameter: the lead and G34's change of it alike.
    if (!bit_param(0, 2)) {
      t.lead_per_count *= 2.0;
      t.lead_change *= 2.0;
    }
  } else {
    g_thread_pullout_len = t.pullout_arg;
    g_exec_prog_pos[0] += 2 * t.retract;
  }
  // Without a pull-out the flag is set from the start, since the end of the thread and chaining
  // both wait for it.
  g_thread_pullout_done = g_thread_pullout_len < kRunOutLeft ? 1 : 0;
  g_thread_chainable = g_thread_pullout_done;
  g_exec_path_pos[0] = g_exec_prog_pos[0];
  g_exec_path_pos[1] = g_exec_prog_pos[1];

  g_mot_axis_left[0] = dx;
  g_mot_axis_left[1] = dz;
  // The direction is taken on the radius, so the unit vector describes the real path. A move of
  // length 0 gets zero units instead of a division by zero.
  const f64 hx = dx / 2.0;
  const f64 len = std::sqrt(hx * hx + static_cast<f64>(dz) * dz);
  g_mot_line_unit[0] = len > 0 ? hx / len : 0;
  g_mot_line_unit[1] = len > 0 ? dz / len : 0;
  g_mot_line_unit[2] = 0;
  g_mot_start_feed = nc_feed_to_tick_units(g_word_params[13]);
  mot_set_axis_dir(0, pos_x, 0);
  mot_set_axis_dir(1, pos_z, 0);
  mot_clear_axis_step(0);
  mot_clear_axis_step(1);
  const f64 unit[2] = {g_mot_line_unit[0], g_mot_line_unit[1]};
  reset_thread_ramps(unit);
  if (!bit_param(19, 4)) {
    // Values left from an earlier thread or tap would otherwise run into the first ticks of this
    // one.
    for (RampHistory& h : s_hist) clear_history(h);
    if (g_interp_accdec_ticks > kMaxThreadRampTicks) g_interp_accdec_ticks = kMaxThreadRampTicks;
  }
  // A thread stopped by a reset may have left a pull-out or run-out in progress; it mustn't go on
  // in the new one.
  for (u8 a = 0; a < 2; ++a) {
    g_pullout_busy[a] = 0;
    g_pullout_out[a] = AxisStep{};
    g_pullout_ramp[a] = AxisRamp{};
    g_thread_runout_active[a] = 0;
    g_thread_runout_out[a] = AxisStep{};
  }
  check_speed_change();
  t.next.ready = 0;
  g_thread_finished = 0;
  request_latch();
  // Makes the first call of thread_counts wait for the latch requested above.
  g_thread_active = 0;
  g_thread_cmd_done = 0;
}

void mot_thread_start_pullout(u8 axis) {
  const ThreadState& t = g_mot_thread;
  const bool x = axis == 0;
  g_thread_pullout_started = 1;
  g_pullout_busy[axis] = 1;
  // The retract is a radius value, hence doubled for X; its sign gives only the direction.
  const f64 mag = std::fabs(static_cast<f64>(t.retract));
  g_pullout_left[axis] = x ? 2.0 * mag : mag;
  g_pullout_positive[axis] = t.retract > 0 ? 1 : 0;
  const i32 p92 = g_word_params[92];
  f64 step;
  if (g_dry_run != 0) {
    step = x ? 2.0 * dry_run_feed() : dry_run_feed() / 2.0;
  } else if (p92 > 0) {
    // Parameter 92 sets the speed, limited to 8000. X gets twice the feed because of the diameter,
    // so its limit is 16000.
    if (x) {
      step = p92 <= 8000 ? 2.0 * nc_feed_to_tick_units(p92) : nc_feed_to_tick_units(16000);
    } else {
      step = nc_feed_to_tick_units(p92 <= 8000 ? p92 : 8000);
    }
  } else {
    // Without a parameter the pull-out speed follows the spindle. Lead 0.5, speed 600 and 4096
    // counts per revolution give 1228800, thus a step of 163.84 for X or 40.96 for Z. It is fixed
    // here, so a later change of spindle speed doesn't alter it.
    const f64 thread_feed = t.lead_per_count * g_spindle_speed_actual * g_spindle_ppr;
    step = x ? 2.0 * thread_feed / 15000.0 : thread_feed / 30000.0;
  }
  g_pullout_step[axis] = step;
  const f64 start = nc_feed_to_tick_units(g_word_params[13]);
  g_pullout_ramp[axis] = AxisRamp{0, 0, 0, x ? 2.0 * start : start};
  g_pullout_out[axis] = AxisStep{};
  if (!bit_param(19, 4)) clear_history(s_hist[2 + axis]);
}

u32 mot_thread_cmd_step() {
  const u8 lead_axis = g_thread_z_leads != 0 ? 1 : 0;
  const u8 other = 1 - lead_axis;
  const ThreadState& t = g_mot_thread;
  // The result is 1 once the leading axis has no distance left. The other axis takes its share in
  // proportion: distances 10000 and 2000 turn 50 on the leader into 10 on the other.
  const f64 s = g_thread_counts * t.lead_per_count;
  const f64 lead_move = g_mot_move_dist[lead_axis];
  // The leading axis always moves; a move of 0 gives the other no share.
  const f64 other_step = lead_move > 0 ? g_mot_move_dist[other] * s / lead_move : 0.0;
  f64& left_l = g_mot_axis_left[lead_axis];
  f64& left_o = g_mot_axis_left[other];
  AxisRamp& rl = g_mot_axis_ramp[lead_axis];
  AxisRamp& ro = g_mot_axis_ramp[other];
  const bool pullout_due = g_thread_pullout_started == 0 && g_thread_pullout_len > 0;
  // Checked before this tick's distance is taken off, so the pull-out starts in the first tick
  // that finds the leader within the pull-out length.
  if (pullout_due && left_l <= g_thread_pullout_len) mot_thread_start_pullout(other);
  if (left_l <= 0) {
    rl.command = 0;
    ro.command = 0;
    g_thread_counts = 0;
    if (g_thread_pullout_started == 0 && g_thread_pullout_len > 0) mot_thread_start_pullout(other);
    return 1;
  }
  if (s < left_l) {
    rl.command = s;
    ro.command = other_step;
    left_l -= s;
    left_o -= other_step;
    // The proportional steps are rounded, so their sum may slightly exceed the distance of the
    // other axis.
    if (left_o < 0) left_o = 0;
    g_thread_counts = 0;
    return 0;
  }
  // A large step can reach the end before the check above has fired. Without a start here
  // g_thread_pullout_done would stay 0 and the thread could not end.
  if (g_thread_pullout_started == 0 && g_thread_pullout_len > 0) mot_thread_start_pullout(other);
  // Distance 10 left, lead 4 and 5 counts: 2 whole counts are used and 3 are carried to a chained
  // block.
  const f64 used = t.lead_per_count > 0 ? std::trunc(left_l / t.lead_per_count) : 0.0;
  g_thread_run.carry = static_cast<i32>(g_thread_counts - used);
  rl.command = left_l;
  // The other axis gets all that is left and not its share, so both arrive exactly at the end
  // point.
  ro.command = left_o;
  left_l = 0;
  left_o = 0;
  g_thread_counts = 0;
  return 1;
}

void mot_thread_runout_tick(i32 pulses[2]) {
  for (u8 a = 0; a < 2; ++a) {
    pulses[a] = 0;
    if (g_thread_runout_active[a] == 0) continue;
    AxisRamp& r = g_thread_runout_ramp[a];
    AxisStep& s = g_thread_runout_out[a];
    i32 p = mot_accumulate_pulses(&s.frac, mot_ramp_down_step(&r.backlog, &r.excess, &r.base,
                                                              &g_thread_runout_active[a]));
    // The fraction is rounded up only in the tick that ends the run-out; before that it goes on
    // collecting.
    if (g_thread_runout_active[a] == 0 && s.frac > kLastPulse) {
      ++p;
      s.frac = 0;
    }
    mot_apply_sign(&g_thread_runout_positive[a], &p);
    pulses[a] = p;
  }
}

void mot_mode_thread() {
  if (g_mot_reset_stop != 0 || g_alm_current >= 0) {
    thread_stop_now();
    return;
  }
  ThreadState& t = g_mot_thread;
  ThreadRun& run = g_thread_run;
  i32 runout[2];
  // Done before the block's own step, so a run-out armed by a hand-over in this tick gives its
  // first pulses in the next one.
  mot_thread_runout_tick(runout);
  i32 pulses[2] = {0, 0};  // magnitudes until signed
  bool is_signed = false;
  if (g_thread_cmd_done == 0) {
    u32 counts = 0;
    if (thread_counts(&counts)) {
      if (t.var_lead != 0 && g_spindle_ppr > 0) {
        // The lead changes once per full spindle revolution. With 4096 per revolution, 4000 plus
        // 200 counts change it once and leave 104; the loop handles ticks that span several
        // revolutions.
        run.rev_counts += counts;
        while (run.rev_counts >= g_spindle_ppr) {
          run.rev_counts -= static_cast<u32>(g_spindle_ppr);
          t.lead_per_count += t.lead_change;
        }
        // A lead that shrinks this far stops the thread and the spindle. The run-out of the block
        // before is still output for this tick.
        if (t.lead_per_count < kMinLeadPerCount) {
          alm_raise_prog(kAlarmLeadTooSmall, g_exec_line + 1, 1, 0, ALM_CLEAR_RESET);
          g_mot_axis_busy[0] = 0;
          g_mot_axis_busy[1] = 0;
          g_thread_active = 0;
          set_f(2, 3, false);
          set_f(2, 6, false);
          g_mot_mode = MOT_MODE_IDLE;
          send_spindle_m(5);
          g_mot_axis_step[0].pulses = runout[0];
          g_mot_axis_step[1].pulses = runout[1];
          return;
        }
      }
      g_thread_counts = static_cast<i32>(counts);
      const u32 done = mot_thread_cmd_step();
      // Only the first block starts from rest with the history ramp; bit 19.4 turns that ramp off
      // for all blocks.
      const bool shaped = g_thread_first_block != 0 && !bit_param(19, 4);
      for (u8 a = 0; a < 2; ++a) {
        if (g_mot_axis_busy[a] == 0) continue;
        AxisRamp& r = g_mot_axis_ramp[a];
        pulses[a] = mot_accumulate_pulses(&g_mot_axis_step[a].frac, shaped ? thread_ramp(r, s_hist[a]) : ramp_up(r));
      }
      if (done != 0) {
        g_thread_cmd_done = 1;
        // Ends the lead change with this block; thread_chain sets it again if the next block needs
        // it.
        t.var_lead = 0;
        run.ticks = 0;
        if (shaped) {
          for (u8 a = 0; a < 2; ++a) {
            AxisRamp& r = g_mot_axis_ramp[a];
            // Folds the excess into the backlog, so the run-down, which empties the backlog, puts
            // it out too.
            if (r.backlog >= kRunOutLeft) r.backlog += r.excess;
          }
          g_interp_accdec_ticks = halved_ticks(g_interp_accdec_ticks);
        }
        const bool ran_out =
            g_mot_axis_ramp[0].backlog < kRunOutLeft && g_mot_axis_ramp[1].backlog < kRunOutLeft;
        // A block prepared in time is chained in the very tick the last counts are commanded, so
        // its carry stays valid.
        if (g_thread_pullout_done != 0 && t.next.ready != 0) {
          thread_chain_handover(pulses);
          is_signed = true;
          thread_chain(false);
        } else if (g_thread_pullout_done != 0 && ran_out) {
          // The end at once: nothing left to run out.
          last_pulses(pulses);
          for (u8 a = 0; a < 2; ++a) {
            mot_apply_sign(&g_mot_axis_dir[a], &pulses[a]);
            g_mot_axis_step[a].pulses = pulses[a] + runout[a];
          }
          thread_end(false);
          return;
        }
      }
    }
  } else {
    ++run.ticks;
    for (u8 a = 0; a < 2; ++a) {
      if (g_mot_axis_busy[a] == 0) continue;
      AxisRamp& r = g_mot_axis_ramp[a];
      AxisStep& s = g_mot_axis_step[a];
      pulses[a] = mot_accumulate_pulses(&s.frac, mot_ramp_down_step(&r.backlog, &r.excess, &r.base,
                                                                    &g_mot_axis_busy[a]));
      if (g_mot_axis_busy[a] == 0 && s.frac > kLastPulse) {
        ++pulses[a];
        s.frac = 0;
      }
    }
    // At least 5 run-down ticks must pass even if both axes are already empty, which leaves time
    // for a next block to become ready.
    if (g_mot_axis_busy[0] == 0 && g_mot_axis_busy[1] == 0 && run.ticks >= 5) g_thread_finished = 1;
    if (t.next.ready != 0 && g_thread_pullout_done != 0) {
      // A block that becomes ready during the run-down still chains. thread_chain clears
      // g_thread_finished, so the end check below doesn't close the new block.
      thread_chain_handover(pulses);
      is_signed = true;
      thread_chain(true);
    }
  }
  if (!is_signed) {
    for (u8 a = 0; a < 2; ++a) mot_apply_sign(&g_mot_axis_dir[a], &pulses[a]);
  }

  i32 pull[2] = {0, 0};
  pullout_tick(pull);
  // Each of the three parts is already signed by its own direction, as they may oppose one
  // another.
  for (u8 a = 0; a < 2; ++a) g_mot_axis_step[a].pulses = pulses[a] + runout[a] + pull[a];
  if (g_thread_finished != 0 && g_thread_pullout_done != 0 && g_thread_runout_active[0] == 0 &&
      g_thread_runout_active[1] == 0) {
    thread_end(true);
  }
}

// The varying lead is chosen by var_lead in the thread state, so both modes share one tick
// function.
void mot_mode_var_lead_thread() { mot_mode_thread(); }

// ---------------------------------------------------------------- tapping

namespace {

// The tap's spindle code for the way back: the opposite of the feed-in's.
u32 reverse_spindle_code() { return g_tap_spindle_m == 4 ? 3u : 4u; }

// Spindle codes go out unless dry run runs with the auxiliary lock.
bool spindle_codes_out() { return !(g_dry_run != 0 && g_mot_thread.mst_lock != 0); }

void tap_stop_now(u8 axis) {
  g_mot_reset_stop = 0;
  g_mot_axis_busy[axis] = 0;
  g_thread_active = 0;
  g_tap_active = 0;
  set_f(2, 3, false);
  set_f(2, 6, false);
  set_f(1, 5, false);
  g_mot_mode = MOT_MODE_IDLE;
}

// Counts of this tick in the tap's own sense: positive while the encoder
// turns the way it turned during the feed-in. Dry run makes them up: forward
// while feeding in and for 30 ticks at the bottom, backward after the
// reversal.
i32 tap_counts() {
  TapRun& tap = g_tap_run;
  if (g_dry_run != 0) {
    const i32 c = static_cast<i32>(dry_run_counts());
    // During the coast the made-up counts stop after 30 ticks; the zero that follows is what lets
    // the tap see a standing spindle.
    if (tap.phase == TAP_COAST) {
      if (tap.dry_bottom_ticks >= kDryBottomTicks) return 0;
      ++tap.dry_bottom_ticks;
      return c;
    }
    // Depends on the order of the phase values: those before TAP_COAST feed in, those after it go
    // back.
    return tap.phase < TAP_COAST ? c : -c;
  }
  const i32 d = static_cast<i32>(g_spindle_encoder_count - tap.last_count);
  tap.last_count = g_spindle_encoder_count;
  if (d == 0) return 0;
  // The first movement fixes the sense for the whole tap. If the encoder falls by 40 here, that
  // counts as +40, and a later rise by 40 as -40, so either hand of tap works.
  if (tap.sense == 0) tap.sense = d > 0 ? 1 : -1;
  return tap.sense > 0 ? d : -d;
}

// The start offset is passed: the excess is the feed-in's first counts.
bool tap_offset_passed() {
  TapRun& tap = g_tap_run;
  const u32 offset = static_cast<u32>(g_thread_start_offset < 0 ? 0 : g_thread_start_offset);
  if (tap.since_latch < offset) return false;
  tap.phase = TAP_FEED_IN;
  g_thread_counts = static_cast<i32>(tap.since_latch - offset);
  return true;
}

// Feed-in: 1 at the bottom.
u32 tap_in_step(u8 axis, u32 counts) {
  TapRun& tap = g_tap_run;
  AxisRamp& r = g_mot_axis_ramp[axis];
  f64 cmd = counts * g_mot_thread.lead_per_count;
  const bool bottom = cmd >= g_mot_axis_left[axis];
  // The last step is cut to the distance left, so the command doesn't pass the bottom.
  if (bottom) cmd = g_mot_axis_left[axis];
  g_mot_axis_left[axis] -= cmd;
  tap.depth_done += cmd;
  r.command = cmd;
  return bottom ? 1 : 0;
}

// Retract: 1 at the start point.
u32 tap_out_step(u8 axis, u32 counts) {
  AxisRamp& r = g_mot_axis_ramp[axis];
  f64 cmd = counts * g_mot_thread.lead_per_count;
  const bool home = cmd >= g_mot_axis_left[axis];
  if (home) cmd = g_mot_axis_left[axis];
  g_mot_axis_left[axis] -= cmd;
  r.command = cmd;
  return home ? 1 : 0;
}

f64 tap_ramp(u8 axis) {
  AxisRamp& r = g_mot_axis_ramp[axis];
  // Slot 1 belongs to axis 1; the other tap axis takes slot 0.
  return bit_param(19, 4) ? ramp_up(r) : thread_ramp(r, s_hist[axis == 1 ? 1 : 0]);
}

i32 trunc_pulses(f64 v) { return static_cast<i32>(std::trunc(v)); }

}  // namespace

u32 mot_tap_in_step(u8 axis) {
  // Negative counts command nothing here, and the counts are cleared so that each tick's are used
  // once.
  const u32 c = g_thread_counts < 0 ? 0u : static_cast<u32>(g_thread_counts);
  g_thread_counts = 0;
  return tap_in_step(axis, c);
}

u32 mot_tap_out_step(u8 axis) {
  const u32 c = g_thread_counts < 0 ? 0u : static_cast<u32>(g_thread_counts);
  g_thread_counts = 0;
  return tap_out_step(axis, c);
}

void mot_setup_tap(u8 axis) {
  ThreadState& t = g_mot_thread;
  t.tap_axis = axis;
  i32 d = g_mot_move_dist[axis];
  const u32 positive = mot_abs_with_flag(&d, &g_mot_axis_busy[axis]);
  g_mot_move_dist[axis] = d;
  g_mot_axis_left[axis] = d;
  g_mot_start_feed = nc_feed_to_tick_units(g_word_params[13]);
  mot_set_axis_dir(axis, positive, 0);
  mot_clear_axis_step(axis);
  mot_reset_axis_ramp(axis, g_mot_start_feed);
  if (!bit_param(19, 4)) {
    for (RampHistory& h : s_hist) clear_history(h);
    if (g_interp_accdec_ticks > kMaxThreadRampTicks) g_interp_accdec_ticks = kMaxThreadRampTicks;
  }
  g_spindle_latch_done = 0;
  g_tap_active = 0;
  g_thread_pullout_started = 0;
  // A zeroed sense makes tap_counts learn the spindle's direction anew; the phase and start
  // direction must be set after the clearing.
  std::memset(&g_tap_run, 0, sizeof g_tap_run);
  g_tap_run.phase = TAP_WAIT_LATCH;
  g_tap_run.start_positive = positive;
  check_speed_change();
  request_latch();
}

void mot_mode_tap(u8 axis) {
  if (axis != 1 && axis != 2) axis = 1;
  if (g_mot_reset_stop != 0 || g_alm_current >= 0) {
    tap_stop_now(axis);
    return;
  }
  TapRun& tap = g_tap_run;
  AxisRamp& r = g_mot_axis_ramp[axis];
  AxisStep& s = g_mot_axis_step[axis];
  i32 pulses = 0;  // magnitude in the current axis direction
  bool have_counts = false;
  switch (tap.phase) {
    case TAP_WAIT_LATCH:
      if (g_spindle_latch_done == 0) break;
      hw_thread_sync_end();
      tap.last_count = g_spindle_encoder_count;
      tap.since_latch = count_diff(g_spindle_encoder_count, g_spindle_latched_count);
      g_thread_start_offset = start_offset();
      g_tap_active = 1;
      set_f(2, 3, true);
      tap.phase = TAP_START_OFFSET;
      // If the offset is already behind, the surplus is in g_thread_counts and the feed-in starts
      // in this same tick.
      if (!tap_offset_passed()) break;
      have_counts = true;
      [[fallthrough]];
    case TAP_START_OFFSET:
      // have_counts keeps the fall-through from reading the encoder a second time, which would
      // replace the surplus with a near-zero difference.
      if (!have_counts) {
        const i32 c = tap_counts();
        tap.since_latch += static_cast<u32>(c < 0 ? -c : c);
        if (!tap_offset_passed()) break;
        have_counts = true;
      }
      [[fallthrough]];
    case TAP_FEED_IN: {
      if (!have_counts) {
        const i32 c = tap_counts();
        g_thread_counts = c > 0 ? c : 0;
      }
      const u32 bottom = mot_tap_in_step(axis);
      pulses = mot_accumulate_pulses(&s.frac, tap_ramp(axis));
      // Sums the pulses really output, not those commanded; the ramp lags behind, and the way back
      // is built from this sum.
      tap.fed += pulses;
      if (bottom != 0) {
        if (bit_param(19, 4)) r.backlog -= r.excess;
        if (spindle_codes_out()) send_spindle_m(5);
        tap.phase = TAP_COAST;
        tap.fin_ticks = 0;
        tap.reversed = 0;
      }
      break;
    }
    case TAP_COAST: {
      const i32 c = tap_counts();
      if (c != 0) {
        // While the spindle coasts the axis follows it directly, without a ramp. The same whole
        // number is output and recorded in the overrun, so exactly this much can be taken back.
        const i32 p = trunc_pulses(std::abs(c) * g_mot_thread.lead_per_count);
        if (tap.reversed == 0) {
          pulses = p;
          tap.overrun += p;
        }
      } else if (tap.reversed == 0) {
        // The spindle stands: the axis turns round for the way back.
        tap.reversed = 1;
        // Flipped once, at the first tick without counts. From then on coasting counts no longer
        // move the axis.
        g_mot_axis_dir[axis] = g_mot_axis_dir[axis] != 0 ? 0 : 1;
      }
      set_f(1, 3, g_mst_fin_wait != 0);
      // fin_ticks advances only after the PLC has finished the M05, as the first test cuts the
      // rest short. The reversal needs 101 such ticks and a spindle that has stood still.
      if (g_mst_fin_wait == 0 && ++tap.fin_ticks >= kTapFinishTicks && tap.reversed != 0) {
        set_f(1, 3, false);
        tap.phase = TAP_REVERSE;
      }
      break;
    }
    case TAP_REVERSE:
      if (spindle_codes_out()) send_spindle_m(reverse_spindle_code());
      tap.phase = TAP_WAIT_REVERSAL;
      // Counting for the way back starts at this tick.
      tap.last_count = g_spindle_encoder_count;
      break;
    case TAP_WAIT_REVERSAL: {
      const i32 c = tap_counts();
      // Counts of zero or in the feed-in sense mean the spindle hasn't reversed yet.
      if (c >= 0) break;
      tap.phase = TAP_TAKE_BACK;
      // tap_counts has already consumed these counts, so they are handed on to the next phase,
      // which runs in this same tick.
      tap.pending = -c;
      [[fallthrough]];
    }
    case TAP_TAKE_BACK: {
      i32 c = tap.pending;
      tap.pending = 0;
      if (c == 0) {
        c = -tap_counts();
        if (c < 0) c = 0;
      }
      i32 p = trunc_pulses(c * g_mot_thread.lead_per_count);
      // The overrun is undone first, again without a ramp. With an overrun of 25, 20 taken back
      // and 8 due, only 5 are output and the retract phase begins.
      if (tap.taken_back + p < tap.overrun) {
        tap.taken_back += p;
        pulses = p;
        break;
      }
      p = tap.overrun - tap.taken_back;
      tap.taken_back = tap.overrun;
      pulses = p;
      // The way back is what the feed-in really output: the ramp's words
      // would leave the thread ramp's window short of the start.
      const f64 back = tap.fed;
      // The ramp starts empty for the way back; leftovers of the feed-in would add distance that
      // is not part of back.
      r.backlog = 0;
      r.excess = 0;
      s.frac = 0;
      clear_history(s_hist[axis == 1 ? 1 : 0]);
      g_mot_axis_left[axis] = back;
      // This tick's p pulses are output only after the switch, so they still belong to the
      // distance to go. With 5000 fed in, p 5 and direction 0 it becomes -5005.
      const i32 to_go = static_cast<i32>(back) + p;
      g_pos_to_go[axis] = g_mot_axis_dir[axis] != 0 ? to_go : -to_go;
      tap.phase = TAP_RETRACT;
      break;
    }
    case TAP_RETRACT: {
      const i32 c = -tap_counts();
      // Should the spindle briefly turn the feed-in way, the axis waits and doesn't follow.
      g_thread_counts = c > 0 ? c : 0;
      const u32 home = mot_tap_out_step(axis);
      pulses = mot_accumulate_pulses(&s.frac, tap_ramp(axis));
      if (home != 0) {
        if (!bit_param(19, 4) && r.backlog >= kRunOutLeft) r.backlog += r.excess;
        // What the ramp still owes at the start point is handed to the axis stop ramp, so the
        // phase can change now.
        if (r.backlog >= kRunOutLeft) {
          mot_jog_stop_step(axis, &g_mot_axis_stopping[axis], &g_mot_stop_positive[axis],
                            &g_mot_stop_ramp[axis].backlog, &g_mot_stop_frac[axis], &g_mot_stop_ramp[axis].excess);
        } else {
          if (s.frac > kLastPulse) {
            ++pulses;
            s.frac = 0;
          }
          if (bit_param(6, 3)) g_motion_done = 1;
        }
        tap.phase = TAP_FINISH;
      }
      break;
    }
    case TAP_FINISH:
    default:
      if (spindle_codes_out()) {
        // The M05 that ends the tap must wait until the PLC has finished the reversal code, as
        // both use the same code bytes and wait flag.
        if (g_mst_fin_wait != 0) break;
        send_spindle_m(5);
      }
      g_tap_active = 0;
      set_f(2, 3, false);
      set_f(2, 6, false);
      set_f(1, 5, false);
      g_mot_mode = MOT_MODE_IDLE;
      if (!bit_param(6, 3)) g_motion_done = 1;
      g_mot_axis_busy[axis] = 0;
      feed_hold_after_move();
      break;
  }
  // The direction is read after the switch. The coast flips it only in a tick whose pulses are 0,
  // so no pulse gets the wrong sign.
  mot_apply_sign(&g_mot_axis_dir[axis], &pulses);
  g_mot_axis_step[axis].pulses = pulses;
}
