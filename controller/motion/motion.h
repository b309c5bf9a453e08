// Motion: the per-tick motion generator and its output slots, the hand-over
// words between the executors and the generators, the position counters, the
// per-axis positioning generator with its ramps, the override decoders and
// the per-axis constants that the parameters set (axis order X, Z, Y).
#pragma once

#include "controller/runtime/fw_types.h"

// ---------------------------------------------------------------- constants
// Derived from the parameters by the supervisor.
extern f64 g_axis_gear[3];             // output pulses per internal unit
extern f64 g_axis_rapid_per_tick[3];   // rapid rate, internal units per tick (X in diameter)
extern u16 g_axis_accdec_ticks[3];     // acceleration time, ticks
extern u16 g_accdec_min_ticks;         // least acceleration time, ticks; rounded ramp ends
extern u16 g_interp_accdec_ticks;      // time constant of the axis ramps, ticks
extern i32 g_soft_limit_pos[3];        // internal units, machine coordinates
extern i32 g_soft_limit_neg[3];
extern u32 g_pitch_interval[3];        // pitch-compensation interval, internal units; 0 off
extern f64 g_spindle_ppr;              // encoder counts per spindle revolution
extern f64 g_max_cut_feed;             // largest cutting feed, internal units per tick
extern u32 g_css_active;               // constant surface speed in effect
extern i16 g_mot_max_tick_pulses;      // largest output count per tick and axis
extern u32 g_spindle_speed_actual;     // measured spindle speed, rpm
extern f64 g_spindle_override;         // spindle override percent / 100
extern i32 g_backlash_step_size;       // backlash pulses per tick
extern u8 g_pitch_comp_factor;         // multiplier of the pitch table; 0 until the constants are derived
// Set by the supervisor from the spindle gear and its 120 ms speed check.
extern f64 g_spindle_gear_max_rpm;     // rpm at full spindle command for that gear
extern u32 g_spindle_speed_change_pct; // change between two checks, percent of their mean

// ---------------------------------------------------------------- positions
// Internal units (X in diameter), slot order X, Z, Y; the fourth slot is
// never advanced by the tick.
extern i32 g_pos_machine[4];           // machine coordinates (kept in nvram.bin)
extern i32 g_pos_absolute[4];          // workpiece coordinates (kept in nvram.bin)
extern i32 g_pos_relative[4];          // relative coordinates U, W, V (kept in nvram.bin)
extern i32 g_pos_to_go[3];             // distance still to go in the current block
extern u32 g_to_go_counting;           // 1 while the distance to go is counted down

// ---------------------------------------------------------------- modes
// Values of g_mot_mode: which generator mot_tick runs.
enum : u8 {
  MOT_MODE_IDLE = 0,
  MOT_MODE_RAPID = 1,
  MOT_MODE_LINEAR = 2,
  MOT_MODE_CIRCULAR = 3,
  MOT_MODE_SKIP = 4,
  MOT_MODE_THREAD = 5,
  MOT_MODE_TAP = 6,
  MOT_MODE_VAR_LEAD_THREAD = 7,
  MOT_MODE_MEASURE = 8,
  MOT_MODE_JOG = 9,
  MOT_MODE_REF_RETURN = 10,
  MOT_MODE_HANDWHEEL = 11,
  MOT_MODE_PROG_ZERO_RETURN = 12,
  MOT_MODE_OFFSET_MOVE = 13,
  MOT_MODE_ELLIPSE = 14,
  MOT_MODE_PARABOLA = 15,
};
constexpr u8 MOT_MODE_COUNT = 15;  // generators, modes 1-15

// Alarms of the pulse output.
enum : u32 {
  MOT_ALARM_TICK_PULSES = 403,    // more output pulses in one tick than allowed
  MOT_ALARM_SOFT_LIMIT_XP = 411,
  MOT_ALARM_SOFT_LIMIT_XN = 412,
  MOT_ALARM_SOFT_LIMIT_ZP = 413,
  MOT_ALARM_SOFT_LIMIT_ZN = 414,
  MOT_ALARM_SOFT_LIMIT_YP = 431,
  MOT_ALARM_SOFT_LIMIT_YN = 432,
};
// Alarms of the reference return.
enum : u32 {
  REF_ALARM_NO_MARKER = 415,  // a second-kind return crept its bound without meeting the marker
  REF_ALARM_NO_DOG = 420,     // a dog return ran the whole travel without the dog or the marker
};

// ---------------------------------------------------------------- records
// One axis's pulses of a tick with the fraction carried to the next.
struct AxisStep {
  i32 pulses;     // signed pulses of this tick, internal units
  u32 reserved;
  f64 frac;       // fractional remainder, same sign as the last sum
};

// One output slot of a tick: g_mot_out slot 0 = X, 1 = Y, 2 = Z.
struct AxisTickOut {
  i16 count;      // pulses of this tick, magnitude
  u16 reserved;
  u32 negative;   // 1 when the move is in the negative sense
};

// Braking towards a soft limit, per axis.
enum : u8 {
  MOT_BRAKE_BRAKING = 2,
  MOT_BRAKE_FREE = 5,
};
struct SoftLimitBrake {
  u8 state;         // MOT_BRAKE_*
  u32 brake_dist;   // braking distance, internal units
  f64 accel;        // braking rate per tick squared
  f64 decel;        // braking decrement per tick
  f64 speed;        // braked pulses per tick
};

// Exponential ramp of one axis and use: the output of a step is base + excess.
struct AxisRamp {
  f64 backlog;    // commanded so far minus output so far, units
  f64 command;    // this tick's command, units (set before each up-step)
  f64 excess;     // speed above base = backlog / g_interp_accdec_ticks, units per tick
  f64 base;       // start and stop speed, units per tick
};

// Phases of a positioning move (PosRamp.phase).
enum : u8 {
  POS_PHASE_ACCEL = 0,
  POS_PHASE_CONSTANT = 1,
  POS_PHASE_STOP = 2,
  POS_PHASE_RAISE = 3,
  POS_PHASE_LOWER = 4,
  POS_PHASE_DONE = 5,
};

// State of one axis's positioning move.
struct PosRamp {
  u8 phase;          // POS_PHASE_*; above 5 counts as finished
  i32 decel_dist;    // units run while accelerating; in phase 2 the distance left to brake
  i32 remaining;     // units of the move still to run
  u16 tick;          // ramp tick counter
  u16 ramp_ticks;    // the axis's acceleration time, ticks
  f64 step_inc;      // speed change per tick of the linear ramp part, units per tick
  f64 jerk_inc;      // speed change unit of the rounded ramp ends
  f64 speed;         // current speed, units per tick
  f64 target;        // speed to reach, units per tick
  f64 prev_target;   // target before the latest override or dry-run change
};

// Geometry of the current arc, ellipse or parabola, X as a radius value.
struct MotCurve {
  u8 dir;             // 2 = G02, 3 = G03
  u8 quadrant;        // 1-4 relative to the centre; on an axis, the one entered
  i8 sense;           // -1 G02, +1 G03
  u32 one_step;       // the whole arc in one tick
  f64 radius;
  f64 radius_sq;
  f64 omega;          // angle per tick, radians
  i32 start_x, start_z;  // relative to the centre, X as radius
  i32 end_x, end_z;
  f64 cur_x, cur_z;
  f64 last_dist_sq;   // squared distance to the end at the last end test
  // Ellipse and parabola: the curve's own frame (u, v) is turned by the
  // angle a: X = u cos a - v sin a, Z = u sin a + v cos a.
  f64 sin_a, cos_a;
  f64 cur_u, cur_v;   // current point in the own frame
  f64 axis_a, axis_b; // ellipse semi-axes: A along v, B along u
  f64 ratio, ratio4;  // A / B and its fourth power
  f64 tan_x, tan_z;   // ellipse: unit tangent in the direction of travel
  f64 param_p, param_p_sq;  // parabola u = v^2 / (2p): |P| and P squared
  f64 dir_x, dir_z;   // parabola: unit direction of travel
};

// The next thread block, prepared while the current one runs so that the
// thread passes into it without stopping.
struct ThreadNext {
  f64 dir_x;            // unit direction of its path: X (radius) and Z
  f64 dir_z;
  u32 z_leads;          // 1 Z leads, 0 X leads
  f64 pullout_len;      // leading-axis end length, 0 none
  u32 var_lead;         // G34
  f64 lead_change;      // G34: change of lead_per_count per revolution
  u32 busy_x;           // the axis moves
  u32 busy_z;
  u32 positive_x;       // direction of the axis, 1 positive
  u32 positive_z;
  f64 lead_per_count;   // leading-axis units per encoder count
  i32 retract;          // argument 1
  i32 pullout_arg;      // argument 2
  u32 no_pullout;       // the block has no pull-out
  i32 move_x;           // moves, magnitudes (X diameter)
  i32 move_z;
  u16 line;             // its program line
  u32 ready;            // the fields above are complete
};

// Data of the current threading or tapping move, as its executor fills it.
struct ThreadState {
  f64 lead_per_count;   // leading-axis units per encoder count
  f64 lead_change;      // G34: change of lead_per_count per revolution
  u32 var_lead;         // G34
  u32 start_no;         // multi-start thread or tap pass: which start (1 first)
  u32 start_count;      // how many starts
  i32 retract;          // argument 1: pull-out of the other axis
  i32 pullout_arg;      // argument 2: pull-out length along the leading axis
  u32 mst_lock;         // tapping: g_mst_lock when the tap began
  u8 tap_axis;          // tapping: 1 Z, 2 Y, as the set-up recorded it
  ThreadNext next;
};

// The running thread's own state besides the named words.
struct ThreadRun {
  u32 last_count;       // encoder count of the last tick
  u32 since_latch;      // counts since the latch, until the start offset is passed
  u32 started;          // the start offset is passed
  i32 carry;            // counts past the end of a chained block
  u32 ticks;            // ticks since the commanded end
  u32 sync_ticks;       // ticks since synchronisation (1 the tick it happened)
  u32 avg_sum;          // counts of the ticks 2-257
  u32 average;          // their average
  u32 avg_valid;
  u32 rev_counts;       // G34: counts towards the next revolution
};

// Phases of a tap.
enum : u8 {
  TAP_WAIT_LATCH = 0,
  TAP_START_OFFSET = 1,
  TAP_FEED_IN = 2,
  TAP_COAST = 3,        // the spindle stops after M05 at the bottom
  TAP_REVERSE = 4,
  TAP_WAIT_REVERSAL = 5,
  TAP_TAKE_BACK = 6,    // the overrun is retraced first
  TAP_RETRACT = 7,
  TAP_FINISH = 8,
};
struct TapRun {
  u8 phase;             // TAP_*
  u32 last_count;
  u32 since_latch;
  i32 sense;            // +1 / -1: how the encoder turned during the feed-in
  f64 depth_done;       // commanded in the feed-in
  i32 fed;              // pulses output in the feed-in
  i32 overrun;          // pulses followed while the spindle coasted
  i32 taken_back;       // of the overrun, retraced
  i32 pending;          // counts of the tick the reversal was seen in
  u32 reversed;         // the axis has turned round
  u32 fin_ticks;        // ticks since the M05 completion
  u32 dry_bottom_ticks; // dry run: synthetic counts at the bottom
  u32 start_positive;   // the feed-in's direction
};

// ---------------------------------------------------------------- hand-over
// Writers fill the move data first and set g_mot_start_req and g_mot_mode
// last, with g_os_irq_enabled at 0 around every multi-word change.
extern u8 g_mot_mode;                  // MOT_MODE_*
extern u8 g_mot_resume_mode;           // mode a jog, handwheel or offset move interrupted
extern i32 g_mot_move_dist[4];         // commanded move per axis, signed units (fourth unused)
extern f64 g_mot_feed_per_tick;        // commanded feed, units per tick (F x 4 / 60000)
extern f64 g_mot_feed_display;         // feed in effect after the override, units per tick (status block)
extern u8 g_feed_per_minute;           // 1 feed per minute, 0 feed per revolution
extern MotCurve g_mot_curve;
extern ThreadState g_mot_thread;
extern u32 g_mot_start_req;            // start (or resume after a hold) of a positioning move
extern u32 g_motion_done;              // the current record's motion is finished
extern u32 g_mot_axis_busy[4];         // a generator still moves the axis (fourth slot unused)
extern u32 g_mot_axis_stopping[3];     // the axis's stop ramp still runs
extern u32 g_mot_reset_stop;           // stop request of the NC reset
extern u32 g_mot_offset_moving;        // a T-code offset move runs

// Reference-return and manual-mode words the supervisor and the executors
// read and reset.
extern u32 g_axis_referenced[3];       // the reference point was established
extern u32 g_ref_keys[3];              // key state of the reference return, per axis
extern u32 g_ref_return_active[3];     // a programmed G28/G30 return of the axis runs
// Reference-return state. The four-entry tables are those
// mot_clear_axis_tables clears (the axes use three).
struct RefShift {
  i32 left;    // grid shift still to run, units
  u32 active;  // the shift after the marker runs
};
extern u8 g_ref_point_index;           // point of the running return: 0, 2, 4, 6 for points 1-4
extern u8 g_ref_phase[3];              // leg kind: 0 to a stored point, 1 dog (brake), 2 dog (pass)
extern u32 g_ref_creep[4];             // the dog return creeps
extern u32 g_ref_dog_seen[4];          // the fast approach met the dog
extern u32 g_ref_dog_left[4];          // the marker search is armed
extern u32 g_ref_dog_passed[4];        // second kind: ran over the dog, not yet back on it
extern u8 g_ref_marker_seen[3];        // the marker was seen; the shift starts next tick
extern RefShift g_ref_shift[3];
// What a dog return of the second kind has seen of its dog, and how far its
// marker search has crept: the search gives up after REF_SEARCH_DOG_WIDTHS
// dog widths (alarm 415). A dog return gives up once it has run the travel
// the slide had left to its end at the start (alarm 420): the approach
// before the dog (or, the second kind, before it ran over it), and the
// approach with its braking and the creep together where the creep goes on
// that way; the dog and the marker lie before the end, so they were missed
// (under machine lock the slide never comes to them). A creep that turned
// round counts from its turn. An axis without a slide is bounded by its
// stored stroke from end to end.
struct RefSearch {
  i32 on_dog;     // travel since the dog was last met, 0 off it
  i32 dog_width;  // the longest stretch run on the dog
  i32 searched;   // creep since the marker search was armed
  i64 approach;   // travel of the fast leg, its braking too, internal units
  i64 crept;      // travel the creep has counted towards the bound
  i64 bound;      // the travel to the slide's end, internal units; 0 unbounded
};
constexpr i32 REF_SEARCH_DOG_WIDTHS = 4;
extern RefSearch g_ref_search[3];
extern u32 g_axis_moved_manually[3];   // set by every manual start; the offset adjustment clears it
// Program-zero return state per axis.
extern u32 g_prog_zero_keys[3];        // key state as the task read it; a running leg stops when 0
extern u32 g_prog_zero_arrived[3];     // the distance was used up; F198 follows in the next tick

// A threading or tapping move runs; no manual mode starts meanwhile.
extern u32 g_thread_active;
extern u32 g_tap_active;

// Thread working state (written in the tick or by the set-ups).
extern u32 g_thread_cmd_done;          // the block's distance has been commanded in full
extern i32 g_thread_counts;            // counts to turn into motion in this tick
extern i32 g_thread_start_offset;      // counts to let pass after the latch (multi-start)
extern u32 g_thread_z_leads;           // 1 Z leads, 0 X leads
extern f64 g_thread_pullout_len;       // leading-axis distance before the end where the pull-out starts
extern u32 g_thread_pullout_started;
extern u32 g_thread_pullout_done;      // no pull-out pending
extern u32 g_thread_first_block;       // first block after synchronisation
extern u32 g_thread_finished;          // the block's axes have run out
extern u32 g_pullout_busy[2];          // pull-out of X, Z
extern f64 g_pullout_left[2];
extern f64 g_pullout_step[2];
extern AxisRamp g_pullout_ramp[2];
extern AxisStep g_pullout_out[2];
extern u32 g_pullout_positive[2];
extern u32 g_thread_runout_active[2];  // run-outs of the backlog left at a chained block change
extern AxisRamp g_thread_runout_ramp[2];
extern AxisStep g_thread_runout_out[2];
extern u32 g_thread_runout_positive[2];
extern ThreadRun g_thread_run;
extern TapRun g_tap_run;

// ---------------------------------------------------------------- manual moves
// The supervisor's selections from the ladder's signals.
enum : u8 {  // axis values of g_handwheel_axis
  SUP_HANDWHEEL_X = 0,
  SUP_HANDWHEEL_Z = 1,
  SUP_HANDWHEEL_Y = 2,
  SUP_HANDWHEEL_NONE = 4,
};
extern u16 g_man_increment;            // handwheel and step increment: 1, 10, 100 or 1000 least units
extern u8 g_handwheel_axis;            // SUP_HANDWHEEL_*
extern u32 g_longest_accdec;           // largest acc/dec time of word parameters 9, 10, 11, 14, ms
// The overtravel alarms the supervisor raises; a manual move stops on them.
enum : u32 {
  SUP_ALARM_OVERTRAVEL_XP = 416,  // travel enables G114/G116 dropped
  SUP_ALARM_OVERTRAVEL_XN = 417,
  SUP_ALARM_OVERTRAVEL_ZP = 418,
  SUP_ALARM_OVERTRAVEL_ZN = 419,
  SUP_ALARM_OVERTRAVEL_YP = 433,
  SUP_ALARM_OVERTRAVEL_YN = 434,
};
// Jog, handwheel and step state per axis X, Z, Y.
extern u16 g_jog_ramp_ticks[3];        // ramp time constant of the jogging axis, ticks
extern u32 g_jog_at_feed[3];           // the jog speed was last taken at the jog feed rate
extern u32 g_jog_at_rapid[3];          // the jog speed was last taken at rapid traverse
extern u32 g_jog_change_ticks[3];      // calls counted during a feed/rapid change-over
extern u32 g_jog_stop_req[3];          // the key was released; the generator stops the axis
extern u32 g_jog_axis_idle[3];         // 1 while the axis does not jog
extern f64 g_man_step_left[3];         // handwheel or step distance still to command, units
extern i32 g_handwheel_delta_view;     // last handwheel change x 250, for the diagnosis page

// An axis's motion state, kept while a manual move interrupts it.
struct ManSavedAxis {
  u32 busy;            // g_mot_axis_busy
  AxisRamp ramp;       // g_mot_axis_ramp
  i32 move_dist;       // g_mot_move_dist
  u32 dir;             // g_mot_axis_dir
  f64 frac;            // g_mot_axis_step frac
  f64 cmd;             // g_mot_axis_cmd
  PosRamp pos;         // g_mot_pos_ramp
};
extern ManSavedAxis g_man_saved_state[3];

// ---------------------------------------------------------------- tick state
extern AxisStep g_mot_axis_step[3];    // the generators' pulses of this tick
extern AxisTickOut g_mot_out[3];       // output slots X, Y, Z
extern f64 g_mot_out_frac[3];          // output remainder after gear and inch factor
extern u32 g_mot_tick_abs_pulses[3];   // magnitude asked for this tick
// The axes (HW_CLAMP_*) whose pulses of this tick a reference return makes:
// the axes busy in the NC's mode 10, or a PLC axis's return. Taken when the
// tick starts, so the last pulses of a return that ends in the tick are
// held too.
extern u32 g_mot_clamp_axes;
extern i32 g_mot_last_pulses[3];       // pulses output in the last tick, 0 when idle
extern u8 g_mot_idle_ticks[3];         // consecutive ticks without output
extern u32 g_axis_dir_positive[4];     // last direction of travel, 1 positive (kept in nvram.bin; fourth unused)
extern u32 g_backlash_pending[3];      // backlash pulses still to output
extern u32 g_backlash_ramp_left[3];    // ramped backlash: pulses not yet commanded
extern AxisRamp g_backlash_ramp[3];
extern AxisStep g_backlash_step[3];
extern u32 g_backlash_decel[3];        // ramped backlash runs down
extern i32 g_pitch_last_index[4];      // pitch point last passed (kept in nvram.bin; fourth unused)
extern SoftLimitBrake g_soft_limit_brake[3];
extern AxisRamp g_mot_stop_ramp[3];    // stop ramps: backlog and excess only
extern f64 g_mot_stop_frac[3];
extern u32 g_mot_stop_positive[3];
extern u8 g_spindle_meas_ticks;        // ticks since the last speed measurement
extern u32 g_spindle_meas_count;       // encoder count at the last measurement
extern u32 g_spindle_prev_count;       // encoder count of the previous tick

// ---------------------------------------------------------------- generator state
extern PosRamp g_mot_pos_ramp[3];
extern u8 g_mot_pos_override[3];       // rapid override of the axis's move, percent
extern u32 g_mot_axis_dir[3];          // 1 = positive direction of the current move
extern f64 g_mot_axis_cmd[3];          // per-tick command of the interpolating generators
extern f64 g_mot_axis_left[3];         // distance per axis not yet commanded in a line, units
extern u32 g_mot_last_dry_run;         // g_dry_run as the generator saw it last
extern AxisRamp g_mot_axis_ramp[3];    // interpolation, jog and handwheel ramps
extern f64 g_jog_rate_table[16];       // jog rates by code, mm/min

// Spindle pulses per tick averaged over 10 ticks.
extern u8 g_spindle_avg_idx;           // 0-10
extern u32 g_spindle_avg_full;
extern f64 g_spindle_avg;
extern u32 g_spindle_avg_ring[10];

// PLC-controlled axes: their tick adds g_pax_axis_step to the axes.
extern u32 g_pax_enabled;              // bit parameter 29.0
extern AxisStep g_pax_axis_step[3];

// ---------------------------------------------------------------- tick
// One motion tick; called only by fw_machine_sync.
void mot_tick();
// Sets count and negative of the three output slots to 0.
void mot_clear_tick_output();
// Outputs one axis's pulses of this tick: soft limits, booking,
// compensation, gear and the per-tick limit.
void mot_output_axis_pulses(u8 axis, i32 pulses);
// Takes output pulses the machine did not make (signed as the axis counts,
// before the drive's direction bit) off the axis's machine, absolute and
// relative positions, through the gear backwards; on a PLC axis off its
// command position too (pax_take_back_refused).
void mot_take_back_output(u8 axis, i32 pulses);
// Output pulses (machine units) in the axis's internal units, through the
// gear backwards, rounded half away from zero; 0 without a gear.
i64 mot_output_to_internal(u8 axis, i64 pulses);
// The over-travel alarm of the axis's end in that direction (416-419,
// 433/434): the run stops on it, a manual move may go on to move the axis
// back, RESET clears it. Raised once while it stands.
void mot_raise_overtravel(u8 axis, bool positive);
// Runs the stop ramps; each axis's signed stop pulses into out (X, Z, Y).
void mot_stop_ramps_tick(i32 out[3]);
// Pitch compensation to add this tick at machine position pos, magnitude.
i32 mot_pitch_comp_pulses(u8 axis, i32 pos);
// Backlash pulses of this tick, signed.
i32 mot_backlash_pulses(u8 axis);
// Arms the braking approach to a soft limit.
void mot_soft_limit_brake(u8 axis, i32 pulses);
// Adds inc to *frac; returns the integer part (toward zero) and leaves the rest.
i32 mot_accumulate_pulses(f64* frac, f64 inc);
// Negates *v when *positive is 0.
void mot_apply_sign(u32* positive, i32* v);
// *nonzero = (*v != 0); makes *v its magnitude; 1 when it was not negative.
u32 mot_abs_with_flag(i32* v, u32* nonzero);
// Divides both (positive) values by their greatest common divisor; returns it.
i32 mot_gcd_reduce(i32* a, i32* b);
// Hands the axis's interpolation ramp over to its stop ramp.
void mot_jog_stop_step(u8 axis, u32* stopping, u32* stop_positive, f64* stop_backlog, f64* stop_frac,
                       f64* stop_excess);

// ---------------------------------------------------------------- decoders
// Rapid override from G14 bits 0-1, percent (0 = the F0 rate).
u8 mot_rapid_override_percent();
// Feed override from G12 bits 0-3 (100 with G6.4), percent; F212.4 at 0.
u8 mot_feed_override_percent();
// Spindle override from G30 bits 0-2, percent.
u8 mot_spindle_override_percent();
// The axis (0 X, 1 Z, 2 third) is at its reference point: loads the machine
// position and reports the arrival. Also called by hand from the all-positions
// page.
void mot_set_reference_point(u8 axis);
// What the NC's and the PLC axes' arrivals share: the machine position of
// point index i (0, 2, 4, 6), the coordinates, the signals, the referenced
// flag and the offsets booked into the positions.
void mot_book_reference_point(u8 axis, u8 i);
// Machine position of the axis's reference point of index i (0, 2, 4, 6).
i32 man_ref_point_position(u8 axis, u8 index);
// Jog rate code from G10 bits 0-3.
u8 mot_jog_rate_code();

// ---------------------------------------------------------------- positioning
f64 mot_rapid_speed(u8 axis);
void mot_start_axis_positioning(u8 axis);
i32 mot_pos_accel_step(u8 axis);
i32 mot_pos_decel_step(u8 axis);
void mot_pos_track_distance(u8 axis);
void mot_pos_accel_tick(u8 axis);
void mot_pos_decel_tick(u8 axis);
void mot_pos_axis_step(u8 axis);
// Turns every running positioning move into a stop, keeping the rest in
// g_mot_move_dist.
void mot_pos_hold_stop();
void mot_set_axis_dir(u8 axis, u32 positive, f64 cmd);
void mot_clear_axis_step(u8 axis);

// ---------------------------------------------------------------- ramps
f64 mot_ramp_up_step(f64* backlog, f64* command, f64* excess, f64* base);
f64 mot_ramp_down_step(f64* backlog, f64* excess, f64* base, u32* active);
void mot_reset_axis_ramp(u8 axis, f64 base);
f64 mot_thread_ramp_step(f64* backlog, f64* command, f64* excess, f64* base, i16* count, f64* history,
                         i16* index);
// out = min(step, left), left reduced; 1 when left is used up.
u32 mot_take_step(f64* left, f64* step, f64* out);
// End test of a linear move; 1 when every axis's distance is commanded.
u32 mot_linear_end_check();
// Spindle encoder pulses per tick, averaged over 10 ticks.
i32 mot_spindle_pulses_avg();

// ---------------------------------------------------------------- generators
// Modes 1 and 13, and the generators of the other modes (table in mot_tick).
void mot_mode_rapid();
void mot_mode_offset_move();
void mot_mode_linear();
void mot_mode_circular();
void mot_mode_skip();
void mot_mode_thread();
void mot_mode_tap(u8 axis);
void mot_mode_var_lead_thread();
void mot_mode_measure();
void mot_mode_jog();
void mot_mode_ref_return();
void mot_mode_handwheel();
void mot_mode_prog_zero_return();
void mot_mode_ellipse();
void mot_mode_parabola();
// The PLC-controlled axes' tick.
void pax_tick();
// HW_CLAMP_* of the PLC axes (X, Z) that run a reference return.
u32 pax_return_axes();
// Travel (internal units, signed as the axis counts) that the machine did
// not make of a PLC axis's pulses: its command position counts only the
// travel made, and a command still running does not reach its point.
void pax_take_back_refused(u8 g, i64 travel);

// Constant surface speed and the spindle command words of interpolation.
extern f64 g_css_factor;          // surface speed x (4095 / top rpm) x 1e7 / pi
extern f64 g_css_dac_min;         // least command, word parameter 28 x (4095 / top rpm)
extern f64 g_spindle_dac_limit;   // command of the clamp speed, at most 4095
extern u32 g_css_rpm;             // spindle speed commanded by S under G97, rpm
extern u32 g_spindle_clamp_rpm;   // G50 S clamp, rpm; 9999 at power-on
extern u32 g_spindle_dac_out;     // spindle command last written

// The running thread block has no pull-out: the next may be chained.
extern u32 g_thread_chainable;

// ---------------------------------------------------------------- others
// Clears the per-axis tables of the reference-return generator.
void mot_clear_axis_tables();
// Reference-point return. Starters (task and G28/G30 executor): a dog
// return of the axis; a return to point 1 (code 28) or to the point of
// index (0, 2, 4, 6); a leg over g_mot_move_dist in mode 10 (phase = leg
// kind). A busy axis keeps its ramp and changes only its target.
void man_start_ref_return(u8 axis);
void man_start_return_to_point(u8 axis, u8 code, u8 index);
void man_start_ref_leg(u8 axis, u8 phase);
// Target speed of a return leg with the axis's current override.
f64 man_ref_return_speed(u8 axis);
// Program-zero return of the axis to the machine position of its G50 point,
// corrected by the change of tool offset since then; a zero distance
// starts nothing.
void man_start_prog_zero_return(u8 axis);
void man_ref_point_step(u8 axis);
void man_ref_dog_stop_step(u8 axis);
void man_ref_dog_pass_step(u8 axis);
// Deceleration dog of the axis, with the polarity of bit 3.5.
u32 man_decel_dog(u8 axis);
// Takes the travel the machine's clamp refused off the axis's positions;
// returns it, positive when it was refused in the axis's positive direction.
i32 mot_take_back_lost_travel(u8 axis);
// The axes as after a power-on: no reference point established (F94, F96,
// F98, F100, F198 and F120 of every axis cleared, g_axis_referenced 0).
void mot_forget_reference();
// Spindle command for constant surface speed at absolute X position x
// (diameter, internal units).
void mot_css_spindle_update(i32 x);

// Cutting feed and linear interpolation.
extern f64 g_mot_eff_feed;             // feed of the last mot_effective_feed, units per tick
extern u8 g_mot_last_override;         // override of the last computation; 255 forces a new one
extern f64 g_mot_path_feed;            // feed along the path of the current move, units per tick
extern f64 g_mot_line_unit[3];         // unit direction of the line: X (radius), Z, Y
extern f64 g_mot_start_feed;           // start speed of a line's ramps, units per tick
extern i32 g_mot_hold_left[3];         // pulses per axis still to go when a stop began
extern i32 g_mot_hold_taken[3];        // pulses output per axis during the stop
extern u32 g_mot_hold_dir[3];          // directions when the stop began
// Forces a fresh feed computation and restarts the spindle pulse average.
void mot_feed_reset();
// The feed per tick to use now (dry run, per minute, per revolution).
f64 mot_effective_feed();
// Prepares a line from g_mot_move_dist and g_mot_feed_per_tick.
void mot_setup_linear_move();
// Takes this tick's steps of a line; 1 when every axis has commanded all.
u32 mot_linear_take_steps();
// Feed hold or reset stop of a line (also the skip and measuring lines):
// notes what is left to go at the first stopping tick, and runs the busy
// axes' ramps down into this tick's pulses; true while an axis still runs.
void mot_line_hold_note();
bool mot_line_hold_ramp_down(i32 pulses[3]);

// Set-ups of the conic, threading and tapping moves, called by their
// executors once g_mot_curve or g_mot_thread and g_mot_move_dist are filled.
// The ellipse's argument is the record's line (unused); the tap's the
// tapping axis, 1 Z or 2 Y.
void mot_setup_ellipse(u16 line);
void mot_setup_parabola();
void mot_setup_thread();
void mot_setup_tap(u8 axis);
// Steps of a thread: the tick's commands (1 when the block's distance is
// given out); the pull-out of the non-leading axis (0 X, 1 Z); the run-outs
// of a chain, signed pulses of X and Z into pulses.
u32 mot_thread_cmd_step();
void mot_thread_start_pullout(u8 axis);
void mot_thread_runout_tick(i32 pulses[2]);
// Steps of a tap with g_thread_counts: 1 at the bottom, 1 at the start point.
u32 mot_tap_in_step(u8 axis);
u32 mot_tap_out_step(u8 axis);

// Skip and measuring moves (modes 4 and 8).
// One axis's output over the last eight ticks; the PLC axes read it too.
struct SkipHistory {
  u8 index;              // next slot, 0-7
  u32 abs_pulses[8];     // the tick's g_mot_tick_abs_pulses of the axis
  f64 out_frac[8];       // the tick's g_mot_out_frac of the axis
};
extern u8 g_skip_state;                // 0 start, 1 arm the input, 2 moving, 3 or more finishing
extern u8 g_skip_end_ticks;            // idle ticks counted after the path end
extern u32 g_skip_axes[3];             // the axes that take part (busy flags at set-up)
extern u32 g_skip_path_done;           // the whole line is commanded
extern f64 g_skip_eff_feed;            // feed per tick of the move, kept between ticks
extern SkipHistory g_skip_history[3];  // X, Z, Y
// Stores the axis's tick output in its ring and advances the slot.
void mot_skip_history_push(u8 axis);
// The ring entry of X, Z and Y, each followed by the axis's pulse hook.
void mot_skip_latch_history();
// Feed per tick of a skip or measuring move: 666.6 at most, 10 at least when moving.
f64 mot_skip_feed_per_tick();
// Prepares the skip or measuring line from g_mot_move_dist.
void mot_setup_skip_move();

// Circular interpolation.
extern f64 g_mot_arc_feed_limit;       // 10 x sqrt(0.8 R): keeps the chord error at 10 units
extern u8 g_mot_arc_end_near;          // the point came within a step of the end
extern f64 g_mot_arc_end_off;          // distance of the end from its curve (beyond 1 unit widens the end test)
extern u32 g_mot_cross_pending;        // a quadrant was crossed in the last tick
extern u32 g_mot_cross_active[2];      // crossing run-outs of X and Z
extern u32 g_mot_cross_dir[2];
extern AxisRamp g_mot_cross_ramp[2];
extern AxisStep g_mot_cross_step[2];
void mot_setup_arc();
u32 mot_arc_point_step(MotCurve* curve, f64 path);
u32 mot_arc_end_test();
void mot_arc_quadrant_signs(u8 quadrant, u8 dir, f64* x, f64* z);
void mot_arc_output_step(u8 quadrant, u8 dir, f64 x, f64 z);
void mot_arc_quadrant_change();
void mot_arc_cross_runout();
// What a curve generator adds to the arc tick: its geometry step (advances
// the point by the feed, 1 when the curve ended), the components that
// decide a quadrant crossing and their tolerance, and whether resuming sets
// and a completed stop clears F2.6.
struct MotCurveKind {
  u32 (*step)(MotCurve* curve, f64 feed);
  void (*lead)(const MotCurve& curve, f64* x, f64* z);
  f64 tolerance;
  bool resume_sets_f26;
  bool stop_clears_f26;
};
// One tick of the arc, ellipse or parabola generator.
void mot_curve_tick(const MotCurveKind& kind);

// Ellipse and parabola interpolation (modes 14 and 15), on the arc tick.
// The steps advance the point one tick (1 when the curve has ended); the
// tangent and direction routines set tan_x/tan_z and dir_x/dir_z of
// g_mot_curve at its current point.
u32 mot_ellipse_step(MotCurve* curve, f64 path);
u32 mot_parabola_step(MotCurve* curve, f64 path);
void mot_ellipse_tangent();
void mot_parabola_start_dir();
// +1 when value >= 0, else -1.
f64 mot_sign_of(f64 value);
// Clears the ramp, jog and saved manual state of an axis (0 X, 1 Z, 2 Y).
void man_clear_axis_ramp(u8 axis);

// Manual moves. Direction codes: 0 X+, 1 X-, 2 Z+, 3 Z-, 4 Y+, 5 Y-.
void man_start_jog(u8 code);
void man_start_step_move(u8 code);
// Adds a handwheel move of counts (positive) in the given sense.
void man_start_handwheel_move(u8 axis, i32 counts, u32 positive);
// The jog target speed of the axis for this tick, units per tick; chooses
// g_jog_ramp_ticks and the rapid signals F2.1/F2.6.
f64 man_jog_speed(u8 axis);
void man_save_axis_state(u8 axis);
void man_load_axis_params(u8 axis);

// The frame the manual-mode tasks share. man_frame_enter suspends the task
// until the supervisor resumes it in its mode op_mode, then waits out a
// threading move, holds a running program, waits out a reset and lets the
// axes come to rest; left for another mode meanwhile, it suspends the task
// again. man_frame_leave is the inner loop's exit test: a reset, a current
// alarm (416-419 tolerated when travel_alarms_stay) or another operating
// mode; an alarm is latched for the run task first.
void man_frame_enter(u8 op_mode);
bool man_frame_leave(u8 op_mode, bool travel_alarms_stay);

// Manual-mode and PLC-axis tasks (entries; each runs only in its mode).
void man_handwheel_task(void* arg);
void man_jog_task(void* arg);
void man_ref_return_task(void* arg);
void man_prog_zero_task(void* arg);
void pax_task(void* arg);
