// The executor task: takes the queued records one at a time, groups them
// into blocks, and carries out M, S, dwell, data setting, surface speed,
// macro and tool-life records itself; motion and T records go to the
// executors. See exec_task.h.
#include "controller/nc/exec_task.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/executors.h"
#include "controller/nc/macro.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/nc/tool_life.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fw_io.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/run_wait.h"

u32 g_spindle_settled = 1;
u32 g_run_time_ticks;
u32 g_parts_count;
u16 g_css_surface_speed;
u32 g_return_interrupted;
u8 g_tlf_reg_count;
u8 g_tlf_exec_reg_group;

namespace {

constexpr u32 kOutputDelayTicks = 6;  // before an M, S or T output
constexpr u32 kM02Ticks = 40;
constexpr u32 kIdleCloseTicks = 20;   // an empty queue this long closes the block outside MDI
constexpr u32 kSpindleFull = 4095;
constexpr u16 kNoSpeed = 0xFFFF;      // G96/G97 record without a speed; css_speed under G97

enum : u8 {
  STATUS_NONE = 0,
  STATUS_DWELL = 5,
  STATUS_SINGLE_BLOCK = 8,
  STATUS_WAIT_START = 9,
  STATUS_M = 11,
  STATUS_S = 12,
  STATUS_T = 13,
};

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }
void f_bit(int byte, int bit, bool on) {
  OsCritical cs;
  plc_set_bit(g_plc_f, byte, bit, on);
}

void set_motion_done() {
  OsCritical cs;
  g_motion_done = 1;
}
void clear_motion_done() {
  OsCritical cs;
  g_motion_done = 0;
}

bool stopping(u32 axes) {
  for (u32 i = 0; i < axes; ++i) {
    if (g_mot_axis_stopping[i] != 0) return true;
  }
  return false;
}

bool busy_or_stopping() {
  for (u32 i = 0; i < 3; ++i) {
    if (g_mot_axis_busy[i] != 0 || g_mot_axis_stopping[i] != 0) return true;
  }
  return false;
}

bool xz_stopping() { return stopping(2); }
bool xzy_stopping() { return stopping(3); }

// Waits until no axis of the first `axes` (X and Z, or X, Z and Y) stops;
// false when a reset ended it.
bool wait_not_stopping(u32 axes) {
  return nc_wait(axes == 2 ? xz_stopping : xzy_stopping, NC_WAIT_ON_RESET, 2, &g_run_time_ticks) == NC_WAIT_GO_ON;
}

void raise(u32 number) {
  alm_raise_prog(number, g_exec_line + 1, 1, 0, ALM_CLEAR_RESET);
}

void write_code(int first_byte, u32 code) {
  OsCritical cs;
  for (int i = 0; i < 4; ++i) g_plc_f[first_byte + i] = static_cast<u8>(code >> (8 * i));
}

void strobe(int bit) {
  OsCritical cs;
  plc_set_bit(g_plc_f, 7, bit, true);
  g_mst_fin_wait = 1;
}

// The 6-tick delay before the first output of a record sequence. False when
// a reset or an alarm that stops the run came meanwhile: the output is not
// sent, and the record stays unfinished.
bool output_delay(const ExecRecord* rec) {
  if (rec->index_in_block == 1 || g_t_first_output_done == 0) {
    if (nc_wait_ticks(kOutputDelayTicks, NC_WAIT_ON_ALARM, &g_run_time_ticks) != NC_WAIT_GO_ON) return false;
    g_t_first_output_done = 1;
  }
  return true;
}

void cursor_follows(u32 line) {
  g_exec_line = line;
  edt_cursor_follow_run(edt_line_of_block(static_cast<u16>(line < 0xFFFF ? line : 0xFFFF)));
}

bool mdi_or_auto() { return g_op_mode == MODE_MDI || g_op_mode == MODE_AUTO; }

bool offset_moving() { return g_mot_offset_moving != 0; }
bool held() { return g_feed_hold != 0 || g_single_block_stop != 0; }

bool fin_awaited() { return g_mst_fin_wait != 0; }

// Waits while FIN is awaited and no reset; a PLC alarm ends it early.
void wait_fin(bool counted) {
  nc_wait(fin_awaited, NC_WAIT_ON_PLC_ALARM, 2, counted ? &g_run_time_ticks : nullptr);
}

// ---------------------------------------------------------------- G records

bool dwell_counts_down() {
  if (g_dwell_ticks_left <= 0) return false;
  --g_dwell_ticks_left;
  return true;
}

void exec_dwell(ExecRecord* rec) {
  f_bit(212, 2, true);
  g_mot_status_text = STATUS_DWELL;
  if (rec->arg == -1) {
    nc_wait(xz_stopping, NC_WAIT_ON_RESET, 2, &g_run_time_ticks);
  } else {
    g_dwell_ticks_left = rec->arg / 4;
    const u8 end = nc_wait(dwell_counts_down, NC_WAIT_ON_ALARM, 1, &g_run_time_ticks);
    g_dwell_ticks_left = 0;
    if (end == NC_WAIT_ALARM) {
      // The run stops here; the record stays unfinished for RESET.
      f_bit(212, 2, false);
      g_mot_status_text = STATUS_NONE;
      return;
    }
    if (!mdi_or_auto()) {
      g_run_abort = 1;
      g_cycle_started = 0;
    }
  }
  f_bit(212, 2, false);
  set_motion_done();
  g_mot_status_text = STATUS_NONE;
}

// The positions the decoder and the executors continue from after a
// reference return: the new absolute position with the offset in effect.
void rederive_positions() {
  {
    OsCritical cs;
    for (u32 a = 0; a < 3; ++a) g_exec_prog_pos[a] = g_pos_absolute[a] + g_tool_offset_applied[a];
    for (u32 a = 0; a < 4; ++a) g_prog_pos[a] = g_pos_absolute[a];
  }
  for (u32 a = 0; a < 4; ++a) g_prog_pos[4 + a] = g_prog_pos[a] + (a < 3 ? g_tool_offset_applied[a] : 0);
  for (u32 a = 0; a < 3; ++a) g_exec_path_pos[a] = g_prog_pos[4 + a];
}

bool ref_return_running() {
  return g_ref_return_active[0] != 0 || g_ref_return_active[1] != 0 || g_ref_return_active[2] != 0;
}

// The block under the record is over when g_block_done is set while the
// record runs: a reset, or a run that ended while the return was held
// (the program changed). Either gives the return up where it stands.
bool in_block() { return g_block_done == 0; }
bool return_runs() { return ref_return_running() && g_feed_hold == 0 && in_block(); }
bool return_held() { return g_feed_hold != 0 && in_block(); }
bool return_braking() { return busy_or_stopping() && g_feed_hold == 0 && in_block(); }
bool moves_before() { return busy_or_stopping() && in_block(); }

// Follows a started return until every axis has arrived (NC_WAIT_GO_ON).
// A feed hold brakes it; the cycle start that ends the hold starts it again
// from where the axes stand, once they stand. Ends early on an alarm that
// stops the run (NC_WAIT_ALARM) and on a reset or the end of the run
// (NC_WAIT_RESET): nothing starts again after those.
u8 follow_ref_return(ExecRecord* rec) {
  for (;;) {
    u8 end = nc_wait(return_runs, NC_WAIT_ON_ALARM, 2, &g_run_time_ticks);
    if (end != NC_WAIT_GO_ON) return end;
    if (!in_block()) return NC_WAIT_RESET;
    if (!ref_return_running()) return NC_WAIT_GO_ON;
    g_return_interrupted = 1;
    end = nc_wait(return_held, NC_WAIT_ON_ALARM, 2, &g_run_time_ticks);
    if (end == NC_WAIT_GO_ON) end = nc_wait(return_braking, NC_WAIT_ON_ALARM, 2, &g_run_time_ticks);
    if (end != NC_WAIT_GO_ON) return end;
    if (!in_block()) return NC_WAIT_RESET;
    if (g_feed_hold != 0) continue;  // held again before the axes stood
    nc_exec_ref_return(rec);
    g_return_interrupted = 0;
  }
}

void exec_ref_return(ExecRecord* rec) {
  // The moves before come to rest first (braking ends by itself); a reset,
  // an alarm that stops the run or the end of the run meanwhile starts no
  // return.
  u8 end = nc_wait(moves_before, NC_WAIT_ON_ALARM, 2, &g_run_time_ticks);
  if (end == NC_WAIT_GO_ON && !in_block()) end = NC_WAIT_RESET;
  if (end == NC_WAIT_GO_ON) {
    mot_clear_axis_tables();
    for (u32& a : g_ref_return_active) a = 0;
    nc_exec_ref_return(rec);
    end = follow_ref_return(rec);
  }
  g_return_interrupted = 0;
  // Never left set: the generator would take a later manual return of the
  // axis for a programmed one.
  for (u32& a : g_ref_return_active) a = 0;
  if (end == NC_WAIT_ALARM) return;  // unfinished until the RESET that ends the run
  mot_clear_axis_tables();
  set_motion_done();
  rederive_positions();
  g_decode_hold_ref = 0;
}

void exec_measure(ExecRecord* rec) {
  if (g_tool_post_pos < 1 || g_tool_offset_no < 1) {
    raise(NC_ALM_NO_TOOL);
    set_motion_done();
    return;
  }
  if ((rec->code == 37 && g_g50_set[1] == 0) || (rec->code == 36 && g_g50_set[0] == 0)) {
    raise(NC_ALM_NO_PROG_ZERO);
    set_motion_done();
    return;
  }
  if (!wait_not_stopping(3)) return;
  if (rec->a == 0)
    nc_exec_measure_approach(rec);
  else
    nc_exec_measure(rec);
}

// Rapid legs: G00 and the single cycles' 90, 92, 94 wait for the stop ramps
// unless No.6.3 lets them overlap.
void exec_rapid(ExecRecord* rec, u8 gcode, u32 axes) {
  if (!bit_param(6, 3) && !wait_not_stopping(axes)) return;
  if (g_nc_reset != 0) return;
  g_motion_gcode = gcode;
  nc_exec_rapid(rec);
}

void exec_g11() {
  g_tlf_page_redraw = 1;
  set_motion_done();
  g_decode_hold_reg = 0;
}

void exec_g65(ExecRecord* rec) {
  mac_exec_g65_op(static_cast<u32>(rec->arg));
  set_motion_done();
}

void exec_g67() {
  const u32 level = g_call_level < NC_CALL_LEVELS ? g_call_level : NC_CALL_LEVELS - 1;
  g_g66_active[level] = 0;
  g_g66_program[level] = 0xFFFFFFFFu;
  set_motion_done();
  g_mac_stmt_pending = 0;
}

void exec_g_record(ExecRecord* rec) {
  const bool reset = g_nc_reset != 0;
  switch (rec->code) {
    case 0: exec_rapid(rec, 0, 3); break;
    case 1:
      if (reset) break;
      g_motion_gcode = 1;
      nc_exec_line(rec);
      break;
    case 2:
    case 3:
    case 7:
    case 8:
      if (!reset) nc_exec_arc(rec);
      break;
    case 4: exec_dwell(rec); break;
    case 10:
      nc_exec_g10(rec);
      set_motion_done();
      break;
    case 11: exec_g11(); break;
    case 28:
    case 30: exec_ref_return(rec); break;
    case 31:
      if (wait_not_stopping(3)) nc_exec_skip(rec);
      break;
    case 32:
      if (reset) break;
      g_motion_gcode = 32;
      nc_exec_thread(rec);
      break;
    case 33:
      if (reset) break;
      g_motion_gcode = 33;
      nc_exec_tap(rec);
      break;
    case 34:
      if (reset) break;
      g_motion_gcode = 34;
      nc_exec_var_lead_thread(rec);
      break;
    case 36:
    case 37: exec_measure(rec); break;
    case 50:
      if (wait_not_stopping(3)) nc_exec_coord_set(rec);
      break;
    case 65: exec_g65(rec); break;
    case 67: exec_g67(); break;
    case 90:
    case 92:
    case 94: exec_rapid(rec, static_cast<u8>(rec->code), 2); break;
    case 96: nc_exec_g96(rec); break;
    case 97: nc_exec_g97(rec); break;
    case 124:
    case 126:
      if (!reset) nc_exec_ellipse(rec);
      break;
    case 144:
    case 146:
      if (!reset) nc_exec_parabola(rec);
      break;
    case 218:
      if (reset) break;
      g_motion_gcode = 90;
      nc_exec_line(rec);
      break;
    case 220:
      if (reset) break;
      g_motion_gcode = 92;
      nc_exec_thread(rec);
      break;
    case 222:
      if (reset) break;
      g_motion_gcode = 94;
      nc_exec_line(rec);
      break;
    default: set_motion_done(); break;
  }
}

// ---------------------------------------------------------------- S

u16 settle_ticks_or_settled() {
  if (!bit_param(19, 6)) {
    g_spindle_settled = 1;
    return 0;
  }
  i32 n = g_word_params[57] / 8;
  u16 count = static_cast<u16>(n < 0 ? 0 : (n > 0xFFFF ? 0xFFFF : n));
  g_spindle_settled = count == 0 ? 1 : 0;
  return count;
}

// The surface-speed factors from the surface speed in g_css_surface_speed.
void css_factors() {
  if (g_spindle_gear_max_rpm < 1.0) {
    raise(NC_ALM_SPINDLE_GEAR);
    return;
  }
  const f64 k = 4095.0 / g_spindle_gear_max_rpm;
  const f64 limit = g_spindle_clamp_rpm * k;
  OsCritical cs;
  g_css_factor = g_css_surface_speed * k * 10000000.0 / 3.1415926;
  g_css_dac_min = g_word_params[28] * k;
  g_spindle_dac_limit = limit > 4095.0 ? 4095.0 : limit;
}

// Analogue spindle command for code rpm; false after alarm 402.
bool analogue_output(u16 code) {
  const i32 top = g_word_params[g_gear_param_no];
  if (top < 1) {
    raise(NC_ALM_SPINDLE_GEAR);
    return false;
  }
  g_css_rpm = code;
  f64 v = std::trunc(code * g_spindle_override * 4095.0 / top);
  const u32 dac = v >= kSpindleFull ? kSpindleFull : (v <= 0 ? 0 : static_cast<u32>(v));
  fw_spindle_output(static_cast<i32>(dac));
  g_spindle_dac_out = dac;
  const u16 settle = settle_ticks_or_settled();
  {
    OsCritical cs;
    g_spindle_settle_count = settle;
  }
  return true;
}

void exec_s(ExecRecord* rec) {
  g_mot_status_text = STATUS_S;
  if (rec->css_speed != kNoSpeed) {
    g_css_surface_speed = rec->code;
    g_spindle_cmd_rpm = rec->code;
    g_css_active = 1;
    css_factors();
    set_motion_done();
    return;
  }
  g_spindle_cmd_rpm = rec->code;
  write_code(22, rec->code);
  if (g_mst_lock == 0) {
    if (!bit_param(0, 4)) {
      if (!output_delay(rec)) return;
      {
        OsCritical cs;
        plc_set_bit(g_plc_f, 7, 2, true);
        g_spindle_settled = bit_param(19, 6) ? 0 : 1;
        g_mst_fin_wait = 1;
      }
      if (nc_wait_ticks(kOutputDelayTicks, NC_WAIT_ON_ALARM, &g_run_time_ticks) == NC_WAIT_ALARM) return;
      if (bit_param(4, 5) && g_nc_reset == 0) {
        // The spindle is started by hand: a new cycle start continues.
        g_mot_status_text = STATUS_WAIT_START;
        const u8 end = nc_wait([] { return nc_cycle_start_edge() == 0; }, NC_WAIT_ON_ALARM | NC_WAIT_ON_MODE, 2,
                               &g_run_time_ticks);
        if (end == NC_WAIT_ALARM) return;
        if (end == NC_WAIT_MODE) {
          g_run_abort = 1;
          g_cycle_started = 0;
        }
      }
    } else {
      analogue_output(rec->code);
    }
  }
  set_motion_done();
}

// ---------------------------------------------------------------- M

bool is_program_stop(u32 code) { return code == 0 || code == 1 || code == 2 || code == 30; }

void wait_axes_stopped() { nc_wait(xzy_stopping, NC_WAIT_ON_RESET, 2, &g_run_time_ticks); }

void program_end_common() {
  if (bit_param(4, 4)) {
    g_exec_line = 1;
    g_edt_cursor_row = 1;
    edt_cursor_follow_run(1);
  } else {
    g_m30_rewind = 1;
  }
}

}  // namespace

// ---------------------------------------------------------------- task

void nc_exec_task(void*) {
  for (;;) {
    // 1.-3. Resumed by the run task for a run.
    os_task_suspend(OS_PRIO_SELF);
    nc_wait(fin_awaited, NC_WAIT_ON_RESET, 2);
    {
      OsCritical cs;
      for (u32 a = 0; a < 3; ++a) g_exec_prog_pos[a] = g_pos_absolute[a] + g_tool_offset_applied[a];
      g_mot_mode = MOT_MODE_IDLE;
    }
    g_prog_restart = 0;
    g_run_abort = 0;
    g_mot_offset_moving = 0;
    g_t_offset_moved = 0;
    u32 block_line = 1;
    u32 idle = 0;

    for (;;) {
      ExecRecord rec;
      if (nc_queue_take(&rec)) {
        g_block_done = 0;
        clear_motion_done();
        g_t_first_output_done = 0;
        nc_exec_record(&rec);
      } else {
        os_delay(2);
      }

      while (g_block_done == 0 && g_nc_reset == 0) {
        os_delay(1);
        if (g_feed_hold == 0) ++g_run_time_ticks;
        const u16 waiting = nc_queue_count();
        if (g_motion_done != 0 && waiting > 0) {
          const ExecRecord& next = g_exec_queue[g_exec_queue_read];
          if (next.index_in_block == 1) {
            g_block_done = 1;
            block_line = next.line;
          } else {
            nc_queue_take(&rec);
            clear_motion_done();
            g_t_first_output_done = 0;
            nc_exec_record(&rec);
          }
          idle = 0;
        } else if (g_motion_done != 0 && g_mdi_running != 0 && g_mst_fin_wait == 0) {
          g_block_done = 1;
          g_prog_finished = 1;
          g_cycle_started = 0;
        } else if (g_motion_done != 0) {
          f_bit(1, 3, true);
          if (++idle > kIdleCloseTicks && g_op_mode != MODE_MDI) {
            g_block_done = 1;
            block_line = g_exec_line;
          }
        } else if (g_thread_active != 0 && g_thread_chainable != 0 && waiting > 0) {
          g_thread_chainable = 0;
          const ExecRecord& next = g_exec_queue[g_exec_queue_read];
          if (next.letter == 'G' && (next.code == 32 || next.code == 34)) {
            nc_queue_take(&rec);
            nc_thread_lookahead(&rec);
          }
        }
      }

      // 3. The M/S/T completion of the block.
      if (g_mst_fin_wait != 0) f_bit(1, 3, true);
      wait_fin(true);
      f_bit(1, 3, false);

      // 4. End of the run.
      if (g_prog_finished != 0 || g_run_abort != 0) {
        {
          OsCritical cs;
          g_plc_f[0] = static_cast<u8>(g_plc_f[0] & ~0xB0);
        }
        g_mdi_running = 0;
        mdi_request_clear();
        g_mot_status_text = STATUS_NONE;
        break;
      }

      // 5. A T-code offset move finishes first.
      nc_wait(offset_moving, NC_WAIT_ON_RESET, 2, &g_run_time_ticks);

      // 6. Block end: cursor, stop request, single block.
      if (g_block_done != 0) {
        if (g_op_mode != MODE_MDI) cursor_follows(block_line);
        if (g_stop_after_block != 0) {
          g_stop_after_block = 0;
          g_cycle_started = 0;
          g_mot_status_text = STATUS_NONE;
          g_feed_hold = 1;
          f_bit(0, 5, false);
          f_bit(0, 4, true);
        }
        if (g_single_block_on != 0) {
          g_cycle_started = 0;
          g_single_block_stop = 1;
          g_mot_status_text = STATUS_SINGLE_BLOCK;
          f_bit(0, 5, false);
          f_bit(0, 4, true);
        }
      }

      // 7. Holds, until a cycle start; an alarm that stops the run ends the
      // run's part here (step 8), as a reset does.
      nc_wait(held, NC_WAIT_ON_ALARM, 2);

      // 8.
      if (g_nc_reset != 0 || g_alm_current >= 0) break;
    }
  }
}

void nc_exec_record(ExecRecord* rec) {
  if (g_op_mode != MODE_MDI) cursor_follows(rec->line);
  switch (rec->letter) {
    case 'M': nc_exec_m_code(rec); break;
    case 'S': exec_s(rec); break;
    case 'T':
      if (rec->c == 2) {
        nc_exec_tool_group(rec);
      } else if (g_nc_reset == 0) {
        g_mot_status_text = STATUS_T;
        nc_exec_tcode(rec);
      }
      break;
    case 'G': exec_g_record(rec); break;
    default: set_motion_done(); break;
  }
}

void nc_exec_m_code(ExecRecord* rec) {
  const u32 code = rec->code;
  const bool special = is_program_stop(code) || code == 98 || code == 99;
  if (special || g_mst_lock != 0) g_last_m_code = code;
  if (!special) {
    if (g_mst_lock == 0) {
      if (!output_delay(rec)) return;
      g_mot_status_text = STATUS_M;
      write_code(10, code);
      strobe(0);
    }
    set_motion_done();
    return;
  }

  if (is_program_stop(code)) {
    // Sent even under the auxiliary lock; the ladder answers each of them.
    static constexpr int kDecodeBit[31] = {7, 6, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4};
    const int decode_bit = kDecodeBit[code];
    if (!output_delay(rec)) return;
    g_mot_status_text = STATUS_M;
    f_bit(9, decode_bit, true);
    write_code(10, code);
    strobe(0);
    wait_fin(false);
    f_bit(9, decode_bit, false);
    if (code == 0 || code == 1) {
      set_motion_done();
    } else if (code == 2) {
      nc_wait_ticks(kM02Ticks, NC_WAIT_ON_RESET, &g_run_time_ticks);
      set_motion_done();
      g_prog_finished = 1;
    } else {
      ++g_parts_count;
      set_motion_done();
      g_exec_trc_mode = 0;
      g_block_done = 1;
      g_prog_finished = 1;
      wait_axes_stopped();
      program_end_common();
    }
  } else if (code == 98) {
    set_motion_done();
  } else if (rec->arg != 0) {
    set_motion_done();  // M99 back to the caller: the run task switches
  } else {
    // M99 in the main program: the run starts again at line 1.
    wait_axes_stopped();
    ++g_parts_count;
    set_motion_done();
    g_block_done = 1;
    g_prog_finished = 1;
    g_prog_restart = 1;
    g_exec_line = 1;
    g_edt_cursor_row = 1;
    edt_cursor_follow_run(1);
    g_decode_hold_m99 = 0;
  }
  if (bit_param(1, 0) && (code == 2 || code == 30 || (code == 99 && rec->arg == 0))) {
    tlf_count_cycle();
    tlf_group_expired();
  }
}

void nc_exec_g10(ExecRecord* rec) {
  if (rec->a != 3) return;
  g_tlf_reg_count = 0;
  g_tlf_exec_reg_group = 0;
  g_tlf_active_group = 0;
  tlf_clear_all();
  g_tlf_page_cursor = 0;
}

void nc_exec_g96(ExecRecord* rec) {
  if (rec->arg != 65535) g_css_surface_speed = static_cast<u16>(rec->arg);
  g_css_active = 1;
  css_factors();
  set_motion_done();
}

void nc_exec_g97(ExecRecord* rec) {
  g_css_active = 0;
  if (rec->arg != 65535) g_css_rpm = static_cast<u32>(rec->arg);
  g_spindle_cmd_rpm = static_cast<u16>(g_css_rpm > 0xFFFF ? 0xFFFF : g_css_rpm);
  set_motion_done();
}

void nc_exec_tool_group(ExecRecord* rec) {
  const u8 group = static_cast<u8>(rec->arg & 0xFF);
  if (group != 0) {
    if (group != g_tlf_exec_reg_group) g_tlf_reg_count = 1;
    if (g_tlf_reg_count > 8) {
      // The record stays unfinished: the run stops on the alarm.
      raise(NC_ALM_TLF_GROUP_FULL);
      return;
    }
    tlf_set_group_count(group, g_tlf_reg_count);
    const u32 words[3] = {static_cast<u32>(rec->code) | (static_cast<u32>(rec->b) << 16) | (1u << 24),
                          static_cast<u32>(rec->a), 0};
    tlf_put_entry(group, g_tlf_reg_count, words);
    ++g_tlf_reg_count;
  }
  g_tlf_exec_reg_group = group;
  set_motion_done();
}

void nc_thread_lookahead(ExecRecord* rec) {
  ThreadNext& nx = g_mot_thread.next;
  i32 dx = rec->words[0] - g_exec_prog_pos[0];
  i32 dz = rec->words[1] - g_exec_prog_pos[1];
  g_exec_prog_pos[0] += dx;
  g_exec_prog_pos[1] += dz;
  if (g_spindle_ppr <= 0) return;

  f64 lead = nc_thread_lead_per_count(rec->c);
  f64 lead_change = 0;
  const bool var_lead = rec->code == 34;
  if (var_lead) {
    if (!nc_thread_increment_valid(rec->c, rec->arg)) {
      raise(NC_ALM_LEAD_CHANGE);
      return;
    }
    lead_change = fw_thread_increment_per_rev(static_cast<u32>(rec->c), rec->arg, g_unit_scale) / g_spindle_ppr;
  }

  u32 nonzero_x = 0;
  u32 nonzero_z = 0;
  const u32 pos_x = mot_abs_with_flag(&dx, &nonzero_x);
  const u32 pos_z = mot_abs_with_flag(&dz, &nonzero_z);
  // X halved to whole units, as the decoder and the set-up halve it: a block
  // at 45 degrees leads on one axis, chained or not.
  const bool z_leads = dz >= dx / 2;
  f64 end_len;
  if (z_leads) {
    g_exec_prog_pos[0] += 2 * rec->a;
    end_len = rec->b;
  } else {
    g_exec_prog_pos[1] += rec->a;
    end_len = 2.0 * rec->b;
    if (!bit_param(0, 2)) {
      lead *= 2.0;
      lead_change *= 2.0;
    }
  }
  if (end_len < 0.0001) end_len = 0;

  const f64 hx = dx / 2.0;
  const f64 len = std::sqrt(hx * hx + static_cast<f64>(dz) * dz);
  // A thread without a move ends at once: no direction to prepare.
  if (len <= 0) return;

  {
    OsCritical cs;
    nx.dir_x = hx / len;
    nx.dir_z = dz / len;
    nx.z_leads = z_leads ? 1 : 0;
    nx.pullout_len = end_len;
    nx.var_lead = var_lead ? 1 : 0;
    nx.lead_change = lead_change;
    nx.busy_x = nonzero_x;
    nx.busy_z = nonzero_z;
    nx.positive_x = pos_x;
    nx.positive_z = pos_z;
    nx.lead_per_count = lead;
    nx.retract = rec->a;
    nx.pullout_arg = rec->b;
    nx.no_pullout = end_len == 0 ? 1 : 0;
    nx.move_x = dx;
    nx.move_z = dz;
    nx.line = rec->line;
    nx.ready = 1;
  }
  g_exec_path_pos[0] = g_exec_prog_pos[0];
  g_exec_path_pos[1] = g_exec_prog_pos[1];
}

void nc_output_m(u32 code) {
  write_code(10, code);
  strobe(0);
}

void nc_output_s(u16 code, u16 css_speed) {
  if (css_speed != kNoSpeed) {
    g_css_surface_speed = code;
    g_spindle_cmd_rpm = code;
    g_css_active = 1;
    css_factors();
    return;
  }
  g_spindle_cmd_rpm = code;
  write_code(22, code);
  if (g_mst_lock != 0) return;
  if (!bit_param(0, 4)) {
    OsCritical cs;
    plc_set_bit(g_plc_f, 7, 2, true);
    g_spindle_settled = bit_param(19, 6) ? 0 : 1;
    g_mst_fin_wait = 1;
  } else {
    analogue_output(code);
  }
}
