// Executors of positioning and path moves, coordinate setting and T
// functions, and the bookkeeping of programmed and tool-centre points every
// motion executor shares. See executors.h.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controller/compensation/trc_geom.h"
#include "controller/motion/motion.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/motion_blocks.h"
#include "controller/nc/offsets.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/nc/tool_life.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fw_io.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/run_wait.h"

i32 g_exec_path_shift[4];
i32 g_exec_offset_delta[4];
i32 g_t_offset_base[4];
i32 g_t_offset_delta[4];
u32 g_exec_trc_mode;
u16 g_spindle_cmd_rpm;
u32 g_exec_feed;
u32 g_t_offset_moved;
u32 g_t_first_output_done;
CycleArgs g_exec_cycle_args_90 = {{0, 0, 0}, {2, 2}};
CycleArgs g_exec_cycle_args_92 = {{0, 0, 0}, {2, 2}};

namespace {

constexpr u16 kNoSurfaceSpeed = 0xFFFF;
constexpr u32 kNoSpindleLimit = 0xFFFFFFFFu;
constexpr i32 kDeadBand = 4;  // a tool-centre move of -4..+4 units is no move
// A later tap pass: the wait before its spindle code and the spindle's run-up.
constexpr u32 kTapSpindleDelayTicks = 60;
constexpr u32 kTapSpindleRunUpTicks = 1000;
constexpr u32 kOutputDelayTicks = 6;  // before a T output

enum : u8 {
  STATUS_MOVE = 1,
  STATUS_LINE = 2,
  STATUS_ARC_CW = 3,
  STATUS_ARC_CCW = 4,
  STATUS_THREAD = 6,
  STATUS_T_OUTPUT = 7,
  STATUS_TAP = 10,
  STATUS_CORNER_ARC = 15,
  STATUS_SKIP = 16,
  STATUS_MEASURE = 17,
  STATUS_ELLIPSE = 18,
  STATUS_PARABOLA = 19,
};

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }

void raise(u32 number) {
  alm_raise_prog(number, g_exec_line + 1, 1, 0, ALM_CLEAR_RESET);
}

void set_motion_done() {
  OsCritical cs;
  g_motion_done = 1;
}

void end_without_motion() {
  OsCritical cs;
  g_mot_mode = MOT_MODE_IDLE;
  g_motion_done = 1;
}

void f_bit(int byte, int bit, bool on) {
  OsCritical cs;
  plc_set_bit(g_plc_f, byte, bit, on);
}

u8 state_of(const ExecRecord* rec, u8 axis) {
  return static_cast<u8>(static_cast<u32>(rec->words[8]) >> (8 * axis));
}

bool inserted(const ExecRecord* rec) { return (rec->words[9] & 0xFF) > 1; }

i32 dead_band(i32 move) { return move >= -kDeadBand && move <= kDeadBand ? 0 : move; }

// Shifts the displayed positions of one axis, with the relative position
// following under No.3.1.
void shift_positions(u8 axis, i32 by) {
  OsCritical cs;
  g_pos_absolute[axis] += by;
  if (bit_param(3, 1)) g_pos_relative[axis] += by;
}

// What the last T function changed in the offset bookkeeping, kept until its
// index has ended, so that an index cut short leaves the offset that was in
// effect before the T (the tool of that offset is not in place either way,
// but the one the T asked for surely is not).
struct TBooking {
  bool armed;
  u8 offset_no;
  u32 moved;
  i32 applied[3];
  i32 pending[3];
  u32 pending_flag[3];
  i32 base[3];
  i32 delta[3];
  i32 shift_abs[3];  // taken off the positions by the T
  i32 shift_rel[3];
};
TBooking s_t_booking;

void t_booking_open() {
  TBooking& b = s_t_booking;
  b.armed = false;
  b.offset_no = g_tool_offset_no;
  b.moved = g_t_offset_moved;
  for (u8 a = 0; a < 3; ++a) {
    b.applied[a] = g_tool_offset_applied[a];
    b.pending[a] = g_tool_offset_pending[a];
    b.pending_flag[a] = g_tool_offset_pending_flag[a];
    b.base[a] = g_t_offset_base[a];
    b.delta[a] = g_t_offset_delta[a];
    b.shift_abs[a] = 0;
    b.shift_rel[a] = 0;
  }
}

// shift_positions for the T function, remembered for a take-back.
void t_shift_positions(u8 axis, i32 by) {
  shift_positions(axis, by);
  s_t_booking.shift_abs[axis] += by;
  if (bit_param(3, 1)) s_t_booking.shift_rel[axis] += by;
}

// The spindle command factors of the surface speed; false after alarm 402.
bool css_constants(u16 speed) {
  if (g_spindle_gear_max_rpm < 1.0) {
    raise(NC_ALM_SPINDLE_GEAR);
    set_motion_done();
    return false;
  }
  const f64 k = 4095.0 / g_spindle_gear_max_rpm;
  const f64 limit = g_spindle_clamp_rpm * k;
  {
    OsCritical cs;
    g_css_dac_min = g_word_params[28] * k;
    g_spindle_dac_limit = limit > 4095.0 ? 4095.0 : limit;
    g_css_factor = speed * k * 10000000.0 / 3.1415926;
  }
  return true;
}

// The spindle speed for the end point of a rapid or approach move, set once;
// false after alarm 402 (the record is then ended).
bool end_point_surface_speed(const ExecRecord* rec, i32 move_x) {
  if (rec->css_speed == kNoSurfaceSpeed) {
    g_css_active = 0;
    return true;
  }
  if (!css_constants(rec->css_speed)) return false;
  const f64 top = g_spindle_gear_max_rpm;
  const i32 x = g_pos_absolute[0] + move_x;
  f64 dac;
  if (x != 0) {
    f64 q = g_css_factor / std::fabs(static_cast<f64>(x));
    if (bit_param(0, 0)) q /= 2.54;
    f64 rpm = std::trunc(q * top / 4095.0);
    if (rpm < g_word_params[28]) rpm = g_word_params[28];
    if (rpm > g_spindle_clamp_rpm) rpm = g_spindle_clamp_rpm;
    g_css_rpm = rpm < 0 ? 0 : static_cast<u32>(rpm);
    q *= g_spindle_override;
    if (q < g_css_dac_min) q = g_css_dac_min;
    if (q > g_spindle_dac_limit) q = g_spindle_dac_limit;
    dac = std::trunc(q);
  } else {
    dac = std::trunc(g_spindle_clamp_rpm * 4095.0 / top);
    g_css_rpm = g_spindle_clamp_rpm;
  }
  const u32 cmd = g_css_rpm < g_spindle_clamp_rpm ? g_css_rpm : g_spindle_clamp_rpm;
  g_spindle_cmd_rpm = static_cast<u16>(cmd > 0xFFFF ? 0xFFFF : cmd);
  {
    OsCritical cs;
    g_spindle_dac_out = dac < 0 ? 0 : static_cast<u32>(dac);
    fw_spindle_output(static_cast<i32>(g_spindle_dac_out));  // its own section ends this one
  }
  return true;
}

// A thread or tap follows the spindle, so constant surface speed stops for
// it; the spindle keeps the speed the surface speed gives at the start point,
// which the supervisor then holds as the commanded speed (else it would send
// the last S, or 0 when no move under G96 has set one). False after alarm 402.
bool hold_start_surface_speed(const ExecRecord* rec) {
  if (!end_point_surface_speed(rec, 0)) return false;
  g_css_active = 0;
  return true;
}

// Surface speed kept up along a cutting move (skip and measuring legs).
bool continuous_surface_speed(const ExecRecord* rec) {
  if (rec->css_speed == kNoSurfaceSpeed) {
    g_css_active = 0;
    return true;
  }
  g_css_active = 1;
  return css_constants(rec->css_speed);
}

void clear_start() {
  OsCritical cs;
  g_mot_start_req = 0;
  for (u32 a = 0; a < 3; ++a) g_mot_axis_busy[a] = 0;
}

// Starts the non-zero moves in X, Z, Y order, then the rapid mode; a record
// without a move ends at once.
void start_positioning() {
  if (g_mot_move_dist[0] == 0 && g_mot_move_dist[1] == 0 && g_mot_move_dist[2] == 0) {
    end_without_motion();
    return;
  }
  for (u8 a = 0; a < 3; ++a) {
    if (g_mot_move_dist[a] != 0) mot_start_axis_positioning(a);
  }
  OsCritical cs;
  g_mot_mode = MOT_MODE_RAPID;
}

// Before a cutting leg: the spindle must have settled and reached its
// speed (G29.4), unless one of the move's axes (X, Z and, with three, Y)
// still runs out from the last move. False on reset.
bool spindle_wait(u32 axes) {
  if (!bit_param(19, 6)) return true;
  for (u32 a = 0; a < axes; ++a) {
    if (g_mot_axis_stopping[a] != 0) return true;
  }
  if (nc_wait([] { return g_spindle_settled == 0; }, NC_WAIT_ON_RESET, 2, &g_run_time_ticks) != NC_WAIT_GO_ON)
    return false;
  return nc_wait([] { return !plc_bit(g_plc_g, 29, 4); }, NC_WAIT_ON_RESET, 2, &g_run_time_ticks) == NC_WAIT_GO_ON;
}

// An axis busy, for the coordinate setting's wait.
constexpr bool (*kAxisBusy[3])() = {
    [] { return g_mot_axis_busy[0] != 0; },
    [] { return g_mot_axis_busy[1] != 0; },
    [] { return g_mot_axis_busy[2] != 0; },
};

void cutting_feed(const ExecRecord* rec) {
  g_feed_per_minute = rec->feed_per_min != 0 ? 1 : 0;
  g_exec_feed = rec->arg < 0 ? 0 : static_cast<u32>(rec->arg);
  g_mot_feed_per_tick = static_cast<f64>(rec->arg) * 4.0 / 60000.0;
}

// Starts a skip or measuring leg once its move is set up.
void start_cutting_leg(u8 mode) {
  mot_setup_skip_move();
  if (!spindle_wait(3)) return;
  f_bit(2, 6, true);
  f_bit(2, 1, false);
  OsCritical cs;
  g_mot_start_req = 0;
  g_mot_mode = mode;
}

void cycle_args(const ExecRecord* rec) {
  const CycleArgs taken = {{rec->a, rec->b, rec->c},
                           {static_cast<u8>(rec->arg), static_cast<u8>(rec->arg >> 8)}};
  const CycleArgs cleared = {{0, 0, 0}, {2, 2}};
  if (g_motion_gcode == 90 || g_motion_gcode == 94) {
    g_exec_cycle_args_90 = taken;
    g_exec_cycle_args_92 = cleared;
  } else if (g_motion_gcode == 92) {
    g_exec_cycle_args_92 = taken;
    g_exec_cycle_args_90 = cleared;
  } else {
    g_exec_cycle_args_90 = cleared;
    g_exec_cycle_args_92 = cleared;
  }
}

// The new offset of every axis for an offset number (0: none).
void new_offsets(u8 offset_no, u32 comp, i32 n[3]) {
  n[0] = n[1] = n[2] = 0;
  if (offset_no == 0) return;
  nc_tool_offset_vector(offset_no, comp, &n[0], &n[1]);
  nc_tool_offset_y(offset_no, &n[2]);
}

// Starts a cutting generator once its move is set up: the mode last, with
// the start request cleared.
void start_mode(u8 mode) {
  OsCritical cs;
  g_mot_start_req = 0;
  g_mot_mode = mode;
}

// Books X and Z of an arc or conic by the rule of programmed points and
// leaves the tool-centre start and end (X diameters) in start and end.
void book_curve(const ExecRecord* rec, i32 start[2], i32 end[2]) {
  start[0] = g_exec_path_pos[0];
  start[1] = g_exec_path_pos[1];
  for (u8 a = 0; a < 2; ++a) nc_exec_book_axis(rec, a, NC_TO_GO_ADD, true);
  g_mot_move_dist[2] = 0;
  end[0] = g_exec_path_pos[0];
  end[1] = g_exec_path_pos[1];
}

bool same_point(const i32 start[2], const i32 end[2]) {
  return start[0] / 2 == end[0] / 2 && start[1] == end[1];
}

// A conic's start, end and current point relative to its centre or vertex
// c (X as a radius value, the end's X halved from the diameters as for
// arcs), the current point also in the curve's own frame.
void conic_points(MotCurve* k, const i32 start[2], const i32 end[2], i32 cx, i32 cz) {
  k->start_x = start[0] / 2 - cx;
  k->start_z = start[1] - cz;
  k->end_x = static_cast<i32>((static_cast<f64>(end[0]) - 2.0 * cx) / 2.0);
  k->end_z = end[1] - cz;
  k->cur_x = k->start_x;
  k->cur_z = k->start_z;
  k->cur_u = k->cur_x * k->cos_a + k->cur_z * k->sin_a;
  k->cur_v = -k->cur_x * k->sin_a + k->cur_z * k->cos_a;
}

// The turn of a conic's own frame from its angle in 0.001 degree.
void conic_angle(MotCurve* k, i32 angle) {
  const f64 rad = static_cast<f64>(angle) / 1000.0 * 0.017453293;
  k->sin_a = std::sin(rad);
  k->cos_a = std::cos(rad);
}

// The move of one axis of a thread or tap from its programmed end point,
// with the record's offset and the offset change; no tool-centre path.
i32 thread_axis_move(const ExecRecord* rec, u8 axis) {
  i32 d = rec->words[axis] - g_exec_prog_pos[axis];
  nc_manual_shift_correct(axis, &d, state_of(rec, axis));
  d -= rec->ofs.applied[axis];
  mot_apply_offset_change(axis, &d, rec->ofs.tool, rec->ofs.offset_no, rec->ofs.comp_mode);
  return d;
}

// G34's change of the lead per count after each revolution from K; false
// when K is out of range for the lead's form.
bool lead_change_per_count(i32 lead_word, i32 k, f64* change) {
  if (!nc_thread_increment_valid(lead_word, k)) return false;
  *change = fw_thread_increment_per_rev(static_cast<u32>(lead_word), k, g_unit_scale) / g_spindle_ppr;
  return true;
}

// The threading record for the scene: arguments 1-3, the main argument and
// the signed moves the executor computed. Called with g_os_irq_enabled at 0.
void write_cut_cycle_record(const ExecRecord* rec, const i32 moves[3]) {
  CutCycleRecord& r = g_cut_cycle_record;
  r.args[0].store(rec->a, std::memory_order_relaxed);
  r.args[1].store(rec->b, std::memory_order_relaxed);
  r.args[2].store(rec->c, std::memory_order_relaxed);
  r.main_arg.store(rec->arg, std::memory_order_relaxed);
  for (int a = 0; a < 3; ++a) r.move_dist[a].store(moves[a], std::memory_order_relaxed);
}

// G32 (and the threading cycle's legs) and G34.
void exec_thread(ExecRecord* rec, bool var_lead) {
  g_mot_status_text = STATUS_THREAD;
  const i32 dx = thread_axis_move(rec, 0);
  const i32 dz = thread_axis_move(rec, 1);
  {
    OsCritical cs;
    g_pos_to_go[0] = dx;
    g_pos_to_go[1] = dz;
  }
  g_mot_move_dist[0] = dx;
  g_mot_move_dist[1] = dz;
  g_mot_move_dist[2] = 0;
  // Nothing to move: no direction to cut a thread along.
  if (dx == 0 && dz == 0) {
    end_without_motion();
    return;
  }
  if (g_spindle_ppr < 100) {
    raise(NC_ALM_ENCODER);
    return;
  }
  const f64 lead = nc_thread_lead_per_count(rec->c);
  f64 change = 0.0;
  if (var_lead && !lead_change_per_count(rec->c, rec->arg, &change)) {
    raise(NC_ALM_LEAD_CHANGE);
    return;
  }
  if (g_dry_run == 0) {
    const f64 speed = g_spindle_speed_actual;
    if (15000.0 / g_spindle_ppr >= speed) {
      raise(NC_ALM_SPINDLE_SLOW);
      return;
    }
    if (static_cast<f64>(g_max_cut_feed_per_min) / (g_spindle_ppr * lead) <= speed) {
      raise(NC_ALM_THREAD_FEED);
      return;
    }
  }
  ThreadState& t = g_mot_thread;
  t.retract = rec->a;
  t.pullout_arg = rec->b;
  t.lead_per_count = lead;
  if (var_lead) {
    t.start_count = 1;
    t.start_no = 1;
    t.lead_change = change;
    t.var_lead = 1;
  } else {
    t.start_count = static_cast<u32>(rec->arg) >> 16;
    t.start_no = static_cast<u32>(rec->arg) & 0xFFFF;
    t.var_lead = 0;
  }
  if (!spindle_wait(2)) return;
  if (!hold_start_surface_speed(rec)) return;
  const i32 moves[3] = {dx, dz, 0};
  mot_setup_thread();
  f_bit(2, 3, true);
  f_bit(2, 6, true);
  f_bit(2, 1, false);
  OsCritical cs;
  write_cut_cycle_record(rec, moves);
  g_mot_start_req = 0;
  g_mot_mode = var_lead ? MOT_MODE_VAR_LEAD_THREAD : MOT_MODE_THREAD;
}

}  // namespace

f64 nc_thread_lead_per_count(i32 word) {
  return fw_thread_lead_per_rev(static_cast<u32>(word), g_unit_scale) / g_spindle_ppr;
}

bool nc_thread_increment_valid(i32 lead_word, i32 k) {
  if ((static_cast<u32>(lead_word) & 0x80000000u) == 0) return k >= -5000000 && k <= 5000000;
  const i64 mag = std::llabs(static_cast<i64>(k));
  return k == 0 || (mag >= 600 && mag <= 254000000);
}

void mot_apply_offset_change(u8 axis, i32* d, u8 tool, u8 offset_no, u32 comp) {
  i32 v;
  if (tool == 0) {
    v = *d + g_tool_offset_applied[axis];
  } else {
    i32 n[3];
    new_offsets(offset_no, comp, n);
    v = *d + n[axis];
    const i32 change = n[axis] - g_tool_offset_applied[axis];
    g_exec_path_shift[axis] = change;
    {
      OsCritical cs;
      g_pos_absolute[axis] -= change;
      if (bit_param(3, 1)) g_pos_relative[axis] -= change;
    }
    g_tool_offset_applied[axis] = n[axis];
  }
  g_exec_prog_pos[axis] += v;
  *d = v;
  g_tool_offset_pending_flag[axis] = 0;
  g_tool_offset_pending[axis] = 0;
}

i32 nc_exec_book_axis(const ExecRecord* rec, u8 axis, u8 to_go, bool programmed) {
  const u8 state = programmed ? static_cast<u8>(NC_AXIS_ABSOLUTE) : state_of(rec, axis);
  i32 move;
  if (!programmed && inserted(rec) && axis < 2) {
    move = dead_band(rec->words[4 + axis] - g_exec_path_pos[axis] + g_exec_offset_delta[axis]);
    g_exec_path_pos[axis] += move;
    g_exec_path_shift[axis] += move;
    shift_positions(axis, -move);
  } else {
    if (state == NC_AXIS_NOT_GIVEN) {
      g_mot_move_dist[axis] = 0;
      return 0;
    }
    i32 d = rec->words[axis] - g_exec_prog_pos[axis];
    nc_manual_shift_correct(axis, &d, state);
    i32 dd = d - rec->ofs.applied[axis];
    mot_apply_offset_change(axis, &dd, rec->ofs.tool, rec->ofs.offset_no, rec->ofs.comp_mode);
    g_exec_offset_delta[axis] = dd - d;
    move = dead_band(rec->words[4 + axis] - g_exec_path_pos[axis] + g_exec_offset_delta[axis]);
    const i32 r = dd - move;
    g_exec_path_pos[axis] += move;
    g_exec_path_shift[axis] -= r;
    shift_positions(axis, r);
  }
  {
    OsCritical cs;
    if (to_go == NC_TO_GO_SET)
      g_pos_to_go[axis] = move;
    else
      g_pos_to_go[axis] += move;
  }
  g_mot_move_dist[axis] = move;
  return move;
}

void nc_exec_rapid(ExecRecord* rec) {
  g_mot_status_text = STATUS_MOVE;
  cycle_args(rec);
  g_exec_trc_mode = rec->ofs.comp_mode;
  for (u8 a = 0; a < 3; ++a) nc_exec_book_axis(rec, a, NC_TO_GO_SET);
  clear_start();
  if (!end_point_surface_speed(rec, g_mot_move_dist[0])) return;
  start_positioning();
}

// G28/G30: the axes of the record's mask that are not at the point yet
// start their returns; the G28/G30 wrapper waits for their flags. G30 needs
// an established reference point, and an axis refused stops the later ones.
void nc_exec_ref_return(ExecRecord* rec) {
  const u8 mask = static_cast<u8>(rec->arg & 0xFF);
  const u8 point = static_cast<u8>(rec->a & 0x06);  // 0, 2, 4 or 6: F94 ... F100
  g_ref_return_keep_offset = static_cast<u8>(rec->c);
  g_mot_status_text = STATUS_MOVE;
  for (u8 a = 0; a < 3; ++a) {
    if ((mask & (1u << a)) == 0 || plc_bit(g_plc_f, 94 + point, a)) continue;
    g_ref_return_active[a] = 1;
    if (rec->code == 30) {
      if (g_axis_referenced[a] != 1) {
        raise(NC_ALM_G30_NOT_REFERENCED);
        return;
      }
      man_start_return_to_point(a, 30, point);
    } else if (bit_param(13, a)) {
      man_start_ref_return(a);
    } else {
      man_start_return_to_point(a, 28, 0);
    }
  }
}

// Positions are booked before the feed and surface speed, so an alarm 402
// leaves them booked.
void nc_exec_line(ExecRecord* rec) {
  g_mot_status_text = STATUS_LINE;
  g_exec_trc_mode = rec->ofs.comp_mode;
  for (u8 a = 0; a < 3; ++a) nc_exec_book_axis(rec, a, NC_TO_GO_ADD);
  cutting_feed(rec);
  if (!continuous_surface_speed(rec)) return;
  if (g_mot_move_dist[0] == 0 && g_mot_move_dist[1] == 0 && g_mot_move_dist[2] == 0) {
    end_without_motion();
    return;
  }
  mot_setup_linear_move();
  if (!spindle_wait(3)) return;
  f_bit(2, 6, true);
  f_bit(2, 1, false);
  start_mode(MOT_MODE_LINEAR);
}

void nc_exec_arc(ExecRecord* rec) {
  const u16 code = rec->code;
  g_mot_status_text = code == 2 ? STATUS_ARC_CW : code == 3 ? STATUS_ARC_CCW : STATUS_CORNER_ARC;
  g_motion_gcode = code == 2 ? 2 : code == 3 ? 3 : 5;
  g_exec_trc_mode = rec->ofs.comp_mode;
  cutting_feed(rec);
  if (!continuous_surface_speed(rec)) return;
  i32 start[2];
  i32 end[2];
  book_curve(rec, start, end);
  TrcPoint s = {start[0] / 2, start[1], 0, 0};
  TrcPoint e = {end[0] / 2, end[1], 0, 0};
  const u8 dir = code == 7 ? 2 : code == 8 ? 3 : static_cast<u8>(code);
  TrcPoint c = {0, 0, 0, 0};
  f64 radius = rec->c;
  if (s.x == e.x && s.z == e.z) {
    if (g_exec_trc_mode != 0) {
      radius = 0;
    } else {
      c.x = s.x + rec->a;
      c.z = s.z + rec->b;
      radius = std::hypot(static_cast<f64>(rec->a), static_cast<f64>(rec->b));
    }
  } else {
    u8 status = TRC_CENTRE_OK;
    trc_arc_center_from_radius(&c, &s, &e, rec->c, dir, &status);
    if (status != TRC_CENTRE_OK) {
      raise(NC_ALM_ARC);
      return;
    }
  }
  if (radius == 0) {
    end_without_motion();
    return;
  }
  MotCurve& k = g_mot_curve;
  k.dir = dir;
  k.radius = radius;
  k.radius_sq = radius * radius;
  k.start_x = s.x - c.x;
  k.start_z = s.z - c.z;
  k.cur_x = k.start_x;
  k.cur_z = k.start_z;
  k.end_x = static_cast<i32>((static_cast<f64>(g_exec_path_pos[0]) - 2.0 * c.x) / 2.0);
  k.end_z = e.z - c.z;
  mot_setup_arc();
  if (!spindle_wait(2)) return;
  f_bit(2, 6, true);
  f_bit(2, 1, false);
  start_mode(MOT_MODE_CIRCULAR);
}

namespace {

// What sets an ellipse and a parabola apart: the status text, the mode, the
// counter-clockwise code and the curve's own geometry with its own checks.
// The executor's steps around them are the same.
struct ConicKind {
  u8 status_text;
  u8 mode;
  u16 ccw_code;             // record code of the counter-clockwise curve
  bool snap_quarter_turn;   // an axis within 1e-5 of a quarter turn lies along X
  // Checks and the centre (vertex) from start and end; false when the block
  // ended here.
  bool (*centre)(const ExecRecord* rec, const i32 start[2], const i32 end[2], i32* cx, i32* cz);
  // The curve's own words and its generator's set-up; false when the block
  // ended here.
  bool (*setup)(const ExecRecord* rec, MotCurve& k);
};

bool ellipse_centre(const ExecRecord* rec, const i32 start[2], const i32 end[2], i32* cx, i32* cz) {
  if (same_point(start, end)) {
    end_without_motion();
    return false;
  }
  u8 error = NC_ELLIPSE_OK;
  nc_ellipse_center(start, end, rec->conic_a, rec->conic_b, rec->c, rec->code, &error, cx, cz);
  if (error != NC_ELLIPSE_OK) {
    raise(NC_ALM_ARC);
    set_motion_done();
    return false;
  }
  if (rec->conic_a == 0 || rec->conic_b == 0) {
    end_without_motion();
    return false;
  }
  return true;
}

bool ellipse_setup(const ExecRecord* rec, MotCurve& k) {
  const f64 a = rec->conic_a;
  const f64 b = rec->conic_b;
  k.axis_a = a;
  k.axis_b = b;
  k.ratio = a / b;
  k.ratio4 = k.ratio * k.ratio * k.ratio * k.ratio;
  const f64 big = std::max(a, b);
  const f64 small = std::min(a, b);
  // The chord limit needs 2 M / 10 - 1 > 0.
  if (big <= 5.0) {
    raise(NC_ALM_ARC);
    set_motion_done();
    return false;
  }
  g_mot_arc_feed_limit = 20.0 * small * std::sqrt(2.0 * big / 10.0 - 1.0) / big;
  mot_setup_ellipse(rec->line);
  return true;
}

i64 parabola_p(const ExecRecord* rec) { return std::llabs(static_cast<i64>(rec->conic_a)); }

bool parabola_vertex(const ExecRecord* rec, const i32 start[2], const i32 end[2], i32* vx, i32* vz) {
  if (rec->conic_a == 0) {
    raise(NC_ALM_ARC);
    set_motion_done();
    return false;
  }
  if (same_point(start, end)) {
    end_without_motion();
    return false;
  }
  const i64 p = parabola_p(rec);
  const TrcPoint s = {start[0], start[1], 0, 0};
  const TrcPoint e = {end[0], end[1], 0, 0};
  if (p > INT32_MAX || nc_conic_helper(&s, &e, vx, vz, static_cast<i32>(p), rec->c) == 0) {
    raise(NC_ALM_ARC);
    set_motion_done();
    return false;
  }
  return true;
}

bool parabola_setup(const ExecRecord* rec, MotCurve& k) {
  const i64 p = parabola_p(rec);
  k.param_p = static_cast<f64>(p);
  k.param_p_sq = static_cast<f64>(p) * static_cast<f64>(p);
  mot_setup_parabola();
  return true;
}

constexpr ConicKind kEllipse = {STATUS_ELLIPSE, MOT_MODE_ELLIPSE, 126, true, ellipse_centre, ellipse_setup};
constexpr ConicKind kParabola = {STATUS_PARABOLA, MOT_MODE_PARABOLA, 146, false, parabola_vertex, parabola_setup};

void exec_conic(ExecRecord* rec, const ConicKind& kind) {
  g_mot_status_text = kind.status_text;
  g_exec_trc_mode = rec->ofs.comp_mode;
  cutting_feed(rec);
  if (!continuous_surface_speed(rec)) return;
  i32 start[2];
  i32 end[2];
  book_curve(rec, start, end);
  i32 cx = 0;
  i32 cz = 0;
  if (!kind.centre(rec, start, end, &cx, &cz)) return;
  MotCurve& k = g_mot_curve;
  k.dir = rec->code == kind.ccw_code ? 3 : 2;
  conic_angle(&k, rec->c);
  if (kind.snap_quarter_turn && std::fabs(k.cos_a) < 1e-5) {
    k.sin_a = 1.0;
    k.cos_a = 0.0;
  }
  conic_points(&k, start, end, cx, cz);
  if (!kind.setup(rec, k)) return;
  if (!spindle_wait(2)) return;
  f_bit(2, 6, true);
  f_bit(2, 1, false);
  start_mode(kind.mode);
}

}  // namespace

void nc_exec_ellipse(ExecRecord* rec) { exec_conic(rec, kEllipse); }

void nc_exec_parabola(ExecRecord* rec) { exec_conic(rec, kParabola); }

void nc_exec_thread(ExecRecord* rec) { exec_thread(rec, false); }

void nc_exec_var_lead_thread(ExecRecord* rec) { exec_thread(rec, true); }

// Argument 1 = 1 taps along Z (with X), otherwise along Y (with X). The tap
// returns to its start, so the programmed and tool-centre points stay.
void nc_exec_tap(ExecRecord* rec) {
  g_mot_status_text = STATUS_TAP;
  const u8 axis = rec->a == 1 ? 1 : 2;
  const u8 pair[2] = {0, axis};
  i32 moves[3] = {0, 0, 0};
  for (u8 axis_of_pair : pair) {
    const i32 kept = g_exec_prog_pos[axis_of_pair];
    moves[axis_of_pair] = thread_axis_move(rec, axis_of_pair);
    g_exec_prog_pos[axis_of_pair] = kept;
    g_exec_path_pos[axis_of_pair] = kept;
  }
  {
    OsCritical cs;
    for (u8 axis_of_pair : pair) g_pos_to_go[axis_of_pair] = moves[axis_of_pair];
  }
  for (u8 a = 0; a < 3; ++a) g_mot_move_dist[a] = moves[a];
  // Nothing to tap.
  if (moves[axis] == 0) {
    end_without_motion();
    return;
  }
  if (g_spindle_ppr < 100) {
    raise(NC_ALM_ENCODER);
    return;
  }
  ThreadState& t = g_mot_thread;
  t.lead_per_count = nc_thread_lead_per_count(rec->c);
  t.start_count = static_cast<u32>(rec->arg) >> 16;
  t.start_no = static_cast<u32>(rec->arg) & 0xFFFF;
  g_mot_last_dry_run = g_dry_run;
  t.mst_lock = g_mst_lock;
  if (t.start_no == 1) {
    if (plc_bit(g_plc_g, 74, 4)) {
      g_tap_spindle_m = 3;
    } else if (plc_bit(g_plc_g, 74, 5)) {
      g_tap_spindle_m = 4;
    } else if (g_dry_run == 0 || g_mst_lock == 0) {
      raise(NC_ALM_SPINDLE_SLOW);
      return;
    }
  } else {
    // A later pass turns the spindle again the way the first pass did. A
    // reset or an alarm that stops the run during either wait ends the tap
    // there: no spindle code, no tap.
    if (nc_wait_ticks(kTapSpindleDelayTicks, NC_WAIT_ON_ALARM, &g_run_time_ticks) != NC_WAIT_GO_ON) return;
    nc_output_m(g_tap_spindle_m);
    if (nc_wait_ticks(kTapSpindleRunUpTicks, NC_WAIT_ON_ALARM, &g_run_time_ticks) != NC_WAIT_GO_ON) return;
  }
  if (!hold_start_surface_speed(rec)) return;
  mot_setup_tap(axis);
  OsCritical cs;
  write_cut_cycle_record(rec, moves);
  plc_set_bit(g_plc_f, 1, 5, true);
  g_mot_mode = MOT_MODE_TAP;
}

void nc_exec_skip(ExecRecord* rec) {
  g_mot_status_text = STATUS_SKIP;
  g_exec_trc_mode = rec->ofs.comp_mode;
  for (u8 a = 0; a < 3; ++a) nc_exec_book_axis(rec, a, NC_TO_GO_ADD);
  cutting_feed(rec);
  if (!continuous_surface_speed(rec)) return;
  if (g_mot_move_dist[0] == 0 && g_mot_move_dist[1] == 0 && g_mot_move_dist[2] == 0) {
    g_skip_pending = 0;
    end_without_motion();
    return;
  }
  start_cutting_leg(MOT_MODE_SKIP);
}

void nc_exec_measure_approach(ExecRecord* rec) {
  g_mot_status_text = STATUS_MOVE;
  const CycleArgs cleared = {{0, 0, 0}, {2, 2}};
  g_exec_cycle_args_90 = cleared;
  g_exec_cycle_args_92 = cleared;
  g_exec_trc_mode = rec->ofs.comp_mode;
  for (i32& m : g_mot_move_dist) m = 0;
  if (!inserted(rec)) {
    const u8 axis = rec->code == 36 ? 0 : 1;
    if (state_of(rec, axis) != NC_AXIS_NOT_GIVEN) {
      i32 d = rec->words[axis] - g_exec_prog_pos[axis];
      nc_manual_shift_correct(axis, &d, state_of(rec, axis));
      g_exec_offset_delta[axis] = d;
      d -= rec->ofs.applied[axis];
      const u8 no = g_tool_offset_no < PAR_TOOL_ROWS ? g_tool_offset_no : 0;
      g_measure_offset = axis == 0 ? g_tool_offset[no].x + g_tool_wear[no].x
                                   : g_tool_offset[no].z + g_tool_wear[no].z;
      mot_apply_offset_change(axis, &d, rec->ofs.tool, rec->ofs.offset_no, rec->ofs.comp_mode);
      g_exec_offset_delta[axis] = d - g_exec_offset_delta[axis];
      const i32 a = axis == 0 ? g_word_params[127] * 20 : g_word_params[128] * 10;
      if (d < 0) {
        d += a;
        if (d >= 0) {
          raise(NC_ALM_APPROACH);
          return;
        }
      } else {
        d -= a;
        if (d < 1) {
          raise(NC_ALM_APPROACH);
          return;
        }
      }
      const i32 centre = rec->words[4 + axis];
      i32 move = centre - g_exec_path_pos[axis] + g_exec_offset_delta[axis];
      move += centre < g_exec_path_pos[axis] ? a : -a;
      move = dead_band(move);
      const i32 r = d - move;
      g_exec_path_pos[axis] += move;
      {
        OsCritical cs;
        g_pos_to_go[axis] = move;
      }
      g_exec_path_shift[axis] -= r;
      shift_positions(axis, r);
      g_mot_move_dist[axis] = move;
    }
  }
  clear_start();
  if (!end_point_surface_speed(rec, g_mot_move_dist[0])) return;
  start_positioning();
}

void nc_exec_measure(ExecRecord* rec) {
  g_mot_status_text = STATUS_MEASURE;
  g_exec_trc_mode = rec->ofs.comp_mode;
  for (i32& m : g_mot_move_dist) m = 0;
  const u8 axis = rec->code == 36 ? 0 : 1;
  if (!inserted(rec) && state_of(rec, axis) != NC_AXIS_NOT_GIVEN) {
    const i32 centre = rec->words[4 + axis];
    g_measure_target = centre - rec->ofs.applied[axis];
    g_measure_start_abs = g_pos_absolute[axis];
    i32 move = dead_band(centre - g_exec_path_pos[axis]);
    const i32 over = axis == 0 ? g_word_params[129] * 20 : g_word_params[130] * 10;
    move += move > 0 ? over : -over;
    g_exec_path_pos[axis] += move;
    {
      OsCritical cs;
      g_pos_to_go[axis] += move;
    }
    g_mot_move_dist[axis] = move;
  }
  cutting_feed(rec);
  if (!continuous_surface_speed(rec)) return;
  if (g_mot_move_dist[axis] == 0) {
    g_measure_pending = 0;
    end_without_motion();
    return;
  }
  start_cutting_leg(MOT_MODE_MEASURE);
}

void nc_exec_coord_set(ExecRecord* rec) {
  const bool any_axis = state_of(rec, 0) != NC_AXIS_NOT_GIVEN ||
                        state_of(rec, 1) != NC_AXIS_NOT_GIVEN || state_of(rec, 2) != NC_AXIS_NOT_GIVEN;
  if (static_cast<u32>(rec->arg) != kNoSpindleLimit) {
    const f64 k = g_spindle_gear_max_rpm >= 1.0 ? 4095.0 / g_spindle_gear_max_rpm : 0.0;
    {
      OsCritical cs;
      g_spindle_clamp_rpm = static_cast<u32>(rec->arg) & 0xFFFF;
      g_css_dac_min = g_word_params[28] * k;
      const f64 limit = g_spindle_clamp_rpm * k;
      g_spindle_dac_limit = limit > 4095.0 ? 4095.0 : limit;
    }
    if (!any_axis) {
      set_motion_done();
      return;
    }
  }
  g_g50_tool_offset_no = g_tool_offset_no;
  for (u8 a = 0; a < 3; ++a) {
    if (any_axis && state_of(rec, a) == NC_AXIS_NOT_GIVEN) continue;
    nc_wait(kAxisBusy[a], NC_WAIT_ON_RESET, 2, &g_run_time_ticks);
    const i32 w = rec->words[a];
    OsCritical cs;
    if (g_tool_offset_pending_flag[a] != 0) {
      g_pos_absolute[a] = w - g_tool_offset_pending[a];
      g_g50_machine_pos[a] = g_pos_machine[a] + g_tool_offset_pending[a];
    } else {
      g_pos_absolute[a] = w;
      g_g50_machine_pos[a] = g_pos_machine[a];
    }
    if (bit_param(4, 1)) {
      g_pos_relative[a] = g_pos_absolute[a] + (bit_param(3, 1) ? 0 : g_tool_offset_applied[a]);
    }
    g_exec_prog_pos[a] = g_pos_absolute[a] + g_tool_offset_applied[a];
    g_exec_path_pos[a] = g_exec_prog_pos[a];
    g_g50_coord[a] = g_pos_absolute[a];
    g_g50_set[a] = 1;
    // The output's sub-pulse remainder stays: it belongs to the slide, not
    // to the coordinate system, and dropping it drifts the slide at each G50.
  }
  set_motion_done();
}

void nc_exec_tcode(ExecRecord* rec) {
  const u8 tool = rec->ofs.tool;
  const u8 offset_no = rec->ofs.offset_no;
  tlf_keep_mark();
  if (bit_param(1, 0))
    tlf_mark_tool(&rec->ofs);
  else
    g_tlf_active_group = 0;

  t_booking_open();
  i32 n[3] = {0, 0, 0};
  for (u8 a = 0; a < 3; ++a) g_t_offset_base[a] = g_tool_offset_pending[a];
  if (offset_no > 0) {
    i32 x0 = 0;
    i32 z0 = 0;
    nc_tool_offset_vector(offset_no, 0, &x0, &z0);
    g_t_offset_base[0] = g_tool_offset_applied[0] - g_tool_offset_pending[0] - x0;
    g_t_offset_base[1] = g_tool_offset_applied[1] - g_tool_offset_pending[1] - z0;
    new_offsets(offset_no, rec->ofs.comp_mode, n);
    g_t_offset_base[2] = g_tool_offset_applied[2] - g_tool_offset_pending[2] - n[2];
  }

  const bool shift_only = bit_param(2, 4);
  if (rec->arg == 0) {
    g_t_offset_moved = 1;
    i32 delta[3];
    for (u8 a = 0; a < 3; ++a) {
      delta[a] = n[a] - g_tool_offset_applied[a];
      g_t_offset_delta[a] = delta[a];
      g_t_offset_base[a] += g_tool_offset_pending[a];
    }
    if (!shift_only) {
      for (u8 a = 0; a < 3; ++a) {
        g_mot_move_dist[a] = delta[a];
        g_exec_prog_pos[a] += delta[a];
        g_exec_path_pos[a] = g_exec_prog_pos[a];
      }
      {
        OsCritical cs;
        for (u8 a = 0; a < 3; ++a) g_pos_to_go[a] = delta[a];
      }
      for (u8 a = 0; a < 3; ++a) {
        if (delta[a] != 0) mot_start_axis_positioning(a);
      }
      for (u8 a = 0; a < 3; ++a) t_shift_positions(a, -delta[a]);
      for (u8 a = 0; a < 3; ++a) g_tool_offset_applied[a] = n[a];
      if (delta[0] != 0 || delta[1] != 0 || delta[2] != 0) {
        {
          OsCritical cs;
          g_mot_resume_mode = g_mot_mode;
          g_mot_mode = MOT_MODE_OFFSET_MOVE;
        }
        g_mot_offset_moving = 1;
      }
    } else {
      for (u8 a = 0; a < 3; ++a) {
        g_tool_offset_pending[a] += delta[a];
        t_shift_positions(a, -delta[a]);
        g_tool_offset_pending_flag[a] = 1;
        g_tool_offset_applied[a] = n[a];
      }
    }
  } else {
    g_t_offset_moved = 0;
    const i32 select[3] = {rec->a, rec->b, rec->c};
    for (u8 a = 0; a < 3; ++a) {
      g_t_offset_delta[a] = g_tool_offset_pending[a];
      if (rec->ofs.comp_mode == 0) g_t_offset_delta[a] += n[a] - g_tool_offset_applied[a];
    }
    for (u8 a = 0; a < 3; ++a) {
      if (select[a] != 0) continue;
      const i32 delta = n[a] - g_tool_offset_applied[a];
      g_t_offset_delta[a] = delta;
      g_t_offset_base[a] += g_tool_offset_pending[a];
      if (shift_only) {
        g_tool_offset_pending[a] += delta;
        t_shift_positions(a, -delta);
        g_tool_offset_pending_flag[a] = 1;
        g_tool_offset_applied[a] = n[a];
      }
    }
  }

  g_tool_offset_no = offset_no;
  if (tool != g_tool_post_pos) {
    if (g_mst_lock != 0) {
      g_tool_post_pos = tool;
    } else {
      // The booking holds once the index has ended (nc_tcode_index_ended);
      // until then a reset, an alarm or a stop takes it back.
      s_t_booking.armed = true;
      g_mot_status_text = STATUS_T_OUTPUT;
      if (rec->index_in_block == 1 || g_t_first_output_done == 0) {
        // A reset or an alarm that stops the run before the output: no T
        // code goes out, the turret stays where it is, and the record stays
        // unfinished.
        if (nc_wait_ticks(kOutputDelayTicks, NC_WAIT_ON_ALARM, &g_run_time_ticks) != NC_WAIT_GO_ON) {
          nc_tcode_take_back();
          return;
        }
        g_t_first_output_done = 1;
      }
      {
        OsCritical cs;
        for (int i = 0; i < 4; ++i) g_plc_f[26 + i] = static_cast<u8>(static_cast<u32>(tool) >> (8 * i));
        plc_set_bit(g_plc_f, 7, 3, true);
        if (((rec->ofs.tlf_word >> 14) & 3u) == 1u) plc_set_bit(g_plc_f, 64, 1, true);
      }
      g_mst_fin_wait = 1;
    }
  }
  set_motion_done();
}

void nc_tcode_index_ended() {
  s_t_booking.armed = false;
  tlf_keep_mark();
}

void nc_tcode_take_back() {
  TBooking& b = s_t_booking;
  if (!b.armed) return;
  b.armed = false;
  // The tool never came into place: no use of it is counted either.
  tlf_take_back_mark();
  // The positions lose the T's shift and keep the travel the slides made
  // since (an offset move stopped half way, a move of the same block): they
  // then count the tool of the old offset where the slides stand.
  {
    OsCritical cs;
    for (u8 a = 0; a < 3; ++a) {
      g_pos_absolute[a] -= b.shift_abs[a];
      g_pos_relative[a] -= b.shift_rel[a];
    }
  }
  for (u8 a = 0; a < 3; ++a) {
    // A change still waiting for a move goes back to what waited before;
    // one a move has made is in the positions already.
    if (g_tool_offset_pending_flag[a] != 0) {
      g_tool_offset_pending[a] = b.pending[a];
      g_tool_offset_pending_flag[a] = b.pending_flag[a];
    }
    g_tool_offset_applied[a] = b.applied[a];
    g_t_offset_base[a] = b.base[a];
    g_t_offset_delta[a] = b.delta[a];
  }
  g_t_offset_moved = b.moved;
  g_tool_offset_no = b.offset_no;
}
