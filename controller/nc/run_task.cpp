// The program run task: cycle start and feed hold, the program line buffer,
// one decoded line per round, the end and restart of runs, the subprogram
// switch and the rewind. See run_task.h.
#include "controller/nc/run_task.h"
#include "controller/nc/tool_life.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "controller/compensation/trc.h"
#include "controller/display/graph_sampler.h"
#include "controller/display/mmi_helpers.h"
#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/cycles.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/macro.h"
#include "controller/nc/motion_blocks.h"
#include "controller/nc/offsets.h"
#include "controller/nc/supervisor.h"
#include "controller/plc/plc.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"

char g_prog_lines[NC_PROG_LINES][NC_PROG_LINE_BYTES];
u16 g_prog_line_count;

u32 g_cycle_started;
u32 g_prog_loaded;
u32 g_prog_finished;
u32 g_prog_end_queued;
u32 g_prog_restart;
u32 g_stop_after_block;
u32 g_cycle_start_latch;
u32 g_decode_hold_ref;
u32 g_decode_hold_m99;
u32 g_decode_hold_reg;
u32 g_mac_stmt_pending;
u32 g_run_abort;
u32 g_m30_rewind;

u32 g_in_subprogram;
u8 g_call_level;
char g_sub_stack[NC_CALL_LEVELS][12];
u16 g_sub_return_line[NC_CALL_LEVELS];
u16 g_sub_repeat[NC_CALL_LEVELS];
u8 g_sub_call_pending;
u8 g_sub_return_pending;
u16 g_sub_return_seq;

u16 g_cur_line;

i32 g_pos_absolute_at_start[4];

namespace {

constexpr u32 kRoundTicks = 4;
constexpr u32 kReadyPolls = 60;      // g_nc_ready polled every 15 ticks at most this often
constexpr u32 kReadyPollTicks = 15;
constexpr u32 kStartSettleTicks = 60;
constexpr u32 kIoChunk = 4096;

bool bit_param(u32 byte, u32 bit) { return g_bit_param_bits[byte][bit] != 0; }
bool g_bit(int byte, int bit) { return plc_bit(g_plc_g, byte, bit); }
void f_bit(int byte, int bit, bool on) {
  OsCritical cs;
  plc_set_bit(g_plc_f, byte, bit, on);
}

bool run_in_progress() { return g_auto_running != 0 || g_mdi_running != 0; }

// The cycles MDI steps itself: G74, G75, G76, G92 and the G33 repeat. G76
// joins them: otherwise its flag stays set in MDI, nothing moves and a held
// M00-M30 of its block is never released.
bool mdi_cycle_active() {
  return g_cyc_g74_active != 0 || g_cyc_g75_active != 0 || g_cyc_g76_active != 0 || g_cyc_g92_active != 0 ||
         g_g33_repeat != 0;
}

bool any_cycle_active() {
  return g_cyc_g70_active != 0 || g_cyc_g71_active != 0 || g_cyc_g72_active != 0 || g_cyc_g73_active != 0 ||
         g_cyc_g74_active != 0 || g_cyc_g75_active != 0 || g_cyc_g76_active != 0 || g_cyc_g92_active != 0 ||
         g_g33_repeat != 0;
}

bool axes_stopping() {
  return g_mot_axis_stopping[0] != 0 || g_mot_axis_stopping[1] != 0 || g_mot_axis_stopping[2] != 0;
}

bool axes_busy() { return g_mot_axis_busy[0] != 0 || g_mot_axis_busy[1] != 0 || g_mot_axis_busy[2] != 0; }

void resume_executor() { os_task_resume(SUP_PRIO_EXEC); }

// The executor was resumed for the MDI run under way.
bool s_mdi_exec_resumed;

// The line (from 1) that was too long when the last load refused its
// program, else 0: the alarm's line.
u32 s_refused_line;

// True when the line at index holds no text: the end of the program.
bool line_empty(u32 index) { return index >= NC_PROG_LINES || g_prog_lines[index][0] == 0; }

// ---------------------------------------------------------------- suspension

// Suspends the task; resumed when the mode returns to 0-2 (or after a
// reset), it waits for the axes and ends a run whose program or cursor
// changed meanwhile.
void suspend_and_resume() {
  // The distance to go stops counting for the manual moves to come. A held
  // move still braking counts its last pulses: a manual mode's frame stops
  // the count once the axes stand, before its first move.
  if (!axes_busy() && !axes_stopping()) g_to_go_counting = 0;
  os_task_suspend(OS_PRIO_SELF);

  u32 polls = g_longest_accdec / 2;
  u32 n = 0;
  while ((axes_busy() || axes_stopping()) && n < polls) {
    os_delay(kRoundTicks);
    ++n;
  }
  if (axes_busy() || axes_stopping()) {
    OsCritical cs;
    for (u32 i = 0; i < 3; ++i) {
      g_mot_axis_busy[i] = 0;
      g_mot_axis_stopping[i] = 0;
    }
  }
  g_to_go_counting = 1;
  g_cycle_started = 0;
  if (g_prog_finished != 0) g_prog_loaded = 0;
  i32 accdec = g_word_params[14] / 8;
  g_interp_accdec_ticks = static_cast<u16>(accdec < 1 ? 1 : (accdec > 0xFFFF ? 0xFFFF : accdec));

  const bool moved_by_hand =
      g_single_block_stop != 0 && (g_axis_moved_manually[0] != 0 || g_axis_moved_manually[1] != 0);
  const u8 mode = g_op_mode;
  if ((g_edt_program_changed != 0 || moved_by_hand) && (mode == MODE_AUTO || mode == MODE_MDI)) {
    g_prog_finished = 1;
    g_prog_loaded = 0;
    nc_queue_clear();
    if (g_mdi_running == 0) {
      // Only a cycle start starts motion: a move the ended run held is given
      // up where it stands, as a reset stop gives it up, and the executor
      // leaves the block it waited in.
      OsCritical cs;
      if (g_feed_hold != 0 && g_mot_mode != MOT_MODE_IDLE) {
        g_mot_reset_stop = 1;
        g_idle_clear_to_go = 1;
      }
      g_feed_hold = 0;
      g_block_done = 1;
    }
    g_single_block_stop = 0;
    g_auto_running = 0;
    g_prog_restart = 0;
    // The next start continues at the block of the editor's cursor line.
    u32 line = g_edt_cursor_line < EDT_BUFFER_LINES ? g_edt_cursor_line : 0;
    g_exec_line = g_edt_line_block[line];
    if (g_exec_trc_mode != 0) {
      g_exec_trc_mode = 0;
      g_idle_apply_shift = 1;
    }
  }
}

// ---------------------------------------------------------------- rounds

void latch_current_alarm() {
  nc_latch_stop_alarm(static_cast<u16>(g_alm_current), 0);
}

void decode_one_line() {
  if (line_empty(g_cur_line)) return;
  nc_decode_line(g_prog_lines[g_cur_line], &g_cur_line);
  ++g_cur_line;
  nc_exec_block();
}

void mdi_round() {
  if (g_auto_running != 0) {
    // The mode was switched during an automatic run: it holds at the block end.
    g_stop_after_block = 1;
    return;
  }
  if (g_block_done != 0) {
    g_single_block_stop = 0;
    if (g_mdi_block_text[0] != 0) {
      bool latched = false;
      nc_rewind_program();
      g_cur_line = 0;
      nc_decode_line(g_mdi_block_text, &g_cur_line);
      nc_exec_block();
      if (mdi_cycle_active()) cyc_step_active();
      mdi_clear_modal_g();
      if (g_alm_current >= 0) {
        latch_current_alarm();
        g_cycle_started = 0;
        f_bit(0, 5, false);
        latched = true;
      } else if (nc_queue_count() > 0) {
        g_mdi_running = 1;
        g_block_done = 0;
        g_prog_finished = 0;
        g_single_block_stop = 0;
        s_mdi_exec_resumed = true;
        resume_executor();
      } else {
        mdi_request_clear();
        g_cycle_started = 0;
        f_bit(0, 5, false);
      }
      // The text stays for correction when the block raised an alarm.
      if (!latched) std::memset(g_mdi_block_text, 0, sizeof g_mdi_block_text);
    } else if (!mdi_cycle_active() && g_mdi_running == 0) {
      g_cycle_started = 0;
      f_bit(0, 5, false);
    }
  }
  while (nc_queue_count() < NC_EXEC_QUEUE_REFILL && mdi_cycle_active() && g_alm_current < 0) cyc_step_active();
  if (nc_queue_count() > 0 && g_mdi_running != 0 && !s_mdi_exec_resumed) {
    g_block_done = 0;
    g_prog_finished = 0;
    g_single_block_stop = 0;
    s_mdi_exec_resumed = true;
    resume_executor();
  }
}

void auto_round() {
  if (g_mdi_running != 0) {
    g_stop_after_block = 1;
    return;
  }
  if (g_prog_loaded == 0) {
    for (auto& row : g_prog_lines) row[0] = 0;
    g_prog_line_count = nc_load_program_file(g_cur_prog_name);
    if (g_prog_line_count >= 1) {
      nc_rewind_program();
      g_prog_loaded = 1;
      g_auto_running = 1;
      g_prog_end_queued = 0;
    } else {
      alm_raise_prog(NC_ALM_NO_PROGRAM, s_refused_line, 1, 0, ALM_CLEAR_RESET);
    }
  }

  const u16 waiting = nc_queue_count();
  // A skip or measuring move hands its stop position to the decoder, so
  // nothing after it is prepared before it has ended.
  const bool held = g_mac_stmt_pending != 0 || g_decode_hold_ref != 0 || g_decode_hold_m99 != 0 ||
                    g_decode_hold_reg != 0 || g_skip_pending != 0 || g_measure_pending != 0;
  if (waiting >= NC_EXEC_QUEUE_REFILL || held) {
    resume_executor();
    return;
  }
  if (any_cycle_active()) {
    cyc_step_active();
  } else if (g_prog_end_queued == 0 && g_alm_current < 0 && g_prog_loaded != 0) {
    if (g_sub_call_pending != 0 || g_sub_return_pending != 0) {
      // The switch is made once everything before it has run. Until then the
      // round goes on and tests again next time, so that a feed hold, an
      // alarm, a mode change, single block and RESET are taken meanwhile.
      if (nc_queue_count() != 0 || g_motion_done == 0) {
        resume_executor();
        return;
      }
      nc_sub_call_return();
      if (g_alm_current < 0) decode_one_line();
    } else {
      if (waiting > 0) resume_executor();
      decode_one_line();
    }
    if (line_empty(g_cur_line) && g_in_subprogram == 0) g_prog_end_queued = 1;
  } else if (g_prog_end_queued != 0 && nc_queue_count() == 0 && g_mot_mode == MOT_MODE_IDLE && !axes_stopping()) {
    os_delay(2);
    g_prog_finished = 1;
  } else {
    resume_executor();
  }
}

// Modes 0-2, after the mode's own branch: feed hold and the end of the run.
void started_round_end() {
  if (nc_feed_hold_request() != 0 && g_thread_active == 0 && g_tap_active == 0) {
    g_cycle_started = 0;
    g_feed_hold = 1;
  } else if (g_prog_finished != 0) {
    g_auto_running = 0;
    g_cycle_started = 0;
    g_prog_loaded = 0;
    f_bit(0, 7, false);
    if (g_prog_restart != 0 && g_single_block_on == 0) {
      g_cycle_started = 1;
      f_bit(0, 7, true);
      f_bit(0, 5, true);
    }
  }
}

void idle_round(u8 mode) {
  if (nc_cycle_start_edge() != 0) {
    // A start in MDI while an automatic run is on starts nothing: the run
    // stays held, and its next start (in AUTO) is taken here again.
    const bool auto_run_held = mode == MODE_MDI && g_auto_running != 0;
    if (!auto_run_held) g_cycle_started = 1;
    g_prog_finished = 0;
    g_mot_reset_stop = 0;
    if (mode == MODE_AUTO && g_mdi_running == 0) {
      g_feed_hold = 0;
      g_single_block_stop = 0;
      // A stop asked of an ended run (an MDI run the AUTO key stopped) is
      // not this start's.
      g_stop_after_block = 0;
      if (g_prog_loaded != 0) {
        g_auto_running = 1;
        resume_executor();
      }
    } else if (mode == MODE_MDI) {
      if (auto_run_held) {
        f_bit(0, 5, false);
        f_bit(0, 4, true);
      } else {
        g_stop_after_block = 0;
        g_feed_hold = 0;
        s_mdi_exec_resumed = false;
      }
    }
  } else if (nc_feed_hold_request() != 0) {
    g_feed_hold = 1;
  }
}

// Modes 3 and above. True when the task suspended (and was resumed).
void other_mode_round(u8 mode) {
  if (g_block_done == 0) {
    if (mode == MODE_EDIT || g_thread_active != 0 || g_tap_active != 0) {
      // The block finishes first.
      if (g_feed_hold == 0) g_stop_after_block = 1;
      if (mode != MODE_EDIT) {
        // A manual mode holds as FEED HOLD does: the thread or tap takes the
        // hold in its last tick, before the next move of its pass can start.
        f_bit(0, 5, false);
        f_bit(0, 4, true);
      }
      if (nc_feed_hold_request() != 0) {
        g_feed_hold = 1;
        suspend_and_resume();
      } else if (g_feed_hold != 0) {
        suspend_and_resume();
      }
    } else {
      g_feed_hold = 1;
      f_bit(0, 5, false);
      f_bit(0, 4, true);
      suspend_and_resume();
    }
    return;
  }
  g_cycle_start_latch = 0;
  if (mode == MODE_EDIT && run_in_progress()) g_stop_after_block = 1;
  suspend_and_resume();
}

void run_round() {
  os_delay(kRoundTicks);
  const u8 mode = g_op_mode;
  if (mode <= MODE_DNC) {
    if (g_cycle_started != 0 && g_feed_hold == 0) {
      if (mode == MODE_MDI) {
        mdi_round();
      } else if (mode == MODE_AUTO) {
        auto_round();
      }
      // DNC prepares no blocks.
      started_round_end();
    } else {
      idle_round(mode);
    }
  } else {
    other_mode_round(mode);
  }
  if (g_alm_current >= 0 || g_alm_present == 1) {
    latch_current_alarm();
    const bool started = g_cycle_started != 0;
    g_cycle_started = 0;
    if (run_in_progress()) {
      g_feed_hold = 1;
      f_bit(0, 5, false);
      f_bit(0, 4, true);
    } else if (started) {
      // A start that an alarm stopped before any run began (a missing
      // program): the start and automatic-operation lamps go out again.
      f_bit(0, 5, false);
      f_bit(0, 7, false);
    }
  }
  if (g_nc_reset != 0) suspend_and_resume();
}

// ---------------------------------------------------------------- loading

// Program rows: a line's text, then CR LF and a NUL. A line longer than
// NC_PROG_LINE_TEXT characters ends the load: its block would run cut.
struct LineLoader {
  u16 count = 0;
  u32 len = 0;
  bool text = false;      // characters seen since the last line end
  bool overflow = false;  // a line beyond NC_PROG_LINES
  bool too_long = false;  // line `count` is longer than a row holds
  char row[NC_PROG_LINE_TEXT];

  bool stopped() const { return overflow || too_long; }
  void end_line() {
    if (count >= NC_PROG_LINES) {
      overflow = true;
      return;
    }
    char* dst = g_prog_lines[count];
    std::memcpy(dst, row, len);
    dst[len] = '\r';
    dst[len + 1] = '\n';
    dst[len + 2] = 0;
    ++count;
    len = 0;
    text = false;
  }
  void put(char c) {
    text = true;
    if (len < NC_PROG_LINE_TEXT) {
      row[len++] = c;
    } else {
      too_long = true;
    }
  }
};

}  // namespace

// ---------------------------------------------------------------- task

void nc_run_task(void*) {
  switch (g_op_mode) {
    case MODE_JOG: os_task_resume(SUP_PRIO_JOG); break;
    case MODE_HANDWHEEL: os_task_resume(SUP_PRIO_HANDWHEEL); break;
    case MODE_REF_RETURN: os_task_resume(SUP_PRIO_REF_RETURN); break;
    case MODE_PROG_ZERO: os_task_resume(SUP_PRIO_PROG_ZERO); break;
    default: break;
  }
  for (u32 n = 0; n < kReadyPolls && g_nc_ready == 0; ++n) os_delay(kReadyPollTicks);
  os_delay(kStartSettleTicks);
  nc_power_on_init();
  g_cycle_started = 0;
  g_prog_loaded = 0;
  g_mdi_running = 0;
  g_auto_running = 0;
  for (;;) run_round();
}

void nc_power_on_init() {
  for (u32 a = 0; a < 3; ++a) {
    g_backlash_ramp[a].backlog = 0;
    g_backlash_ramp[a].excess = 0;
    g_backlash_ramp[a].base = 40.0;
    g_backlash_ramp[a].command = 0;
    g_backlash_decel[a] = 1;
  }

  // Positions to whole output steps: 10 units, 20 with X in radius output.
  const f64 step = bit_param(0, 2) ? 20.0 : 10.0;
  auto round_to = [step](i32 v) {
    f64 q = static_cast<f64>(v) / step;
    q = q < 0 ? std::ceil(q - 0.5) : std::floor(q + 0.5);
    return static_cast<i32>(q * step);
  };
  {
    OsCritical cs;
    for (u32 a = 0; a < 3; ++a) {
      g_pos_machine[a] = round_to(g_pos_machine[a]);
      g_pos_absolute[a] = round_to(g_pos_absolute[a]);
      g_pos_relative[a] = round_to(g_pos_relative[a]);
    }
  }

  g_block_done = 1;
  g_motion_gcode = 0;
  g_modal_motion_g = 0;
  f64 feed = nc_len_to_internal(static_cast<f64>(g_word_params[15])) * 1000.0;
  g_modal_feed = feed <= 0 ? 0 : (feed >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(feed));
  g_exec_feed = g_modal_feed;
  g_plc_f[26] = g_tool_post_pos;
  for (u32 a = 0; a < 4; ++a) g_pos_absolute_at_start[a] = g_pos_absolute[a];
  for (u32& s : g_g50_set) s = 0;
  for (i32& d : g_pos_to_go) d = 0;
  g_spindle_clamp_rpm = 9999;
  g_css_surface_speed = 0;
  g_gear_param_no = 22;
  g_last_m_code = 0;
  g_css_rpm = 0;
  g_spindle_cmd_rpm = 0;
  g_work_shift_prev[0] = g_tool_offset[0].x;
  g_work_shift_prev[1] = g_tool_offset[0].z;
  g_work_shift_prev[2] = g_tool_offset[0].y;
  g_plc_f[198] = 0;

  for (auto& level : g_mac_locals) {
    for (MacroValue& v : level) v = mac_vacant();
  }
  for (MacroValue& v : g_mac_common) v = mac_vacant();

  if (g_exec_trc_mode != 0) {
    g_idle_apply_shift = 1;
    g_exec_trc_mode = 0;
  }
  f_bit(1, 7, true);
  f_bit(1, 0, false);
}

u32 nc_feed_hold_request() {
  if (g_bit(8, 5)) return 0;
  if (bit_param(16, 5) && !run_in_progress()) return 0;
  f_bit(0, 5, false);
  f_bit(0, 4, true);
  return 1;
}

u32 nc_cycle_start_edge() {
  const bool estop_released = (g_raw_inputs[8].load(std::memory_order_relaxed) & 0x10) != 0 || bit_param(16, 3);
  // No start while the NC resets (also in the tail of word 56 after the
  // RESET key): the reset would clear it again with its lamps left lit.
  const bool ok = g_bit(8, 5) && estop_released && !g_bit(8, 7) && g_nc_reset == 0 && g_alm_present == 0 &&
                  !g_bit(6, 0);
  if (!ok) {
    g_cycle_start_latch = 0;
    return 0;
  }
  if (g_bit(7, 2)) {
    g_cycle_start_latch = 1;
    return 0;
  }
  if (g_cycle_start_latch == 0) return 0;
  g_cycle_start_latch = 0;
  {
    OsCritical cs;
    plc_set_bit(g_plc_f, 0, 5, true);
    plc_set_bit(g_plc_f, 0, 7, true);
    plc_set_bit(g_plc_f, 0, 4, false);
  }
  return 1;
}

u16 nc_load_program_file(const char* name) {
  char flash[PRG_NAME_BYTES];
  mmi_format(flash, sizeof flash, "%-8.6sCNC", name);
  os_preempt_lock();
  s_refused_line = 0;
  FsHandle f = fs_open(FS_PART_USER, flash, FS_MODE_READ);
  if (f == nullptr) {
    os_preempt_unlock();
    g_alm_last_number = NC_ALM_NO_PROGRAM;
    g_alm_present = 1;
    alm_raise(NC_ALM_NO_PROGRAM, 0, 1, 0, ALM_CLEAR_RESET, flash);
    return 0;
  }
  static LineLoader ld;
  ld = LineLoader{};
  static char chunk[kIoChunk];
  bool cr = false;
  u32 n;
  while (!ld.stopped() && (n = fs_read(f, chunk, kIoChunk)) > 0) {
    for (u32 i = 0; i < n && !ld.stopped(); ++i) {
      const char c = chunk[i];
      // NUL is no text, not even between CR and LF: the editor reads CR NUL
      // LF as one line end, and its blocks must stay the run's lines.
      if (c == 0) continue;
      if (cr) {
        cr = false;
        if (c == '\n') continue;
      }
      if (c == '\r') {
        cr = true;
        ld.end_line();
      } else if (c == '\n') {
        ld.end_line();
      } else {
        ld.put(c);
      }
    }
  }
  // A last line without its line end.
  if (!ld.stopped() && ld.text) ld.end_line();
  fs_close_clear(&f);
  os_preempt_unlock();
  if (ld.stopped()) {
    // Never cut short silently: a program longer than the buffer, or with a
    // line longer than a row, is refused whole. A long line's alarm names
    // its line (from 1); the editor shows the line whole.
    for (auto& row : g_prog_lines) row[0] = 0;
    g_alm_last_number = NC_ALM_NO_PROGRAM;
    g_alm_present = 1;
    s_refused_line = ld.too_long ? static_cast<u32>(ld.count) + 1 : 0;
    alm_raise(NC_ALM_NO_PROGRAM, s_refused_line, 1, 0, ALM_CLEAR_RESET, flash);
    return 0;
  }
  if (ld.count < NC_PROG_LINES) g_prog_lines[ld.count][0] = 0;
  return ld.count;
}

bool nc_stack_program_current() {
  u32 level = g_call_level;
  if (g_sub_call_pending != 0 && level > 0) --level;
  if (level >= NC_CALL_LEVELS) level = NC_CALL_LEVELS - 1;
  return std::strncmp(g_sub_stack[level], g_cur_prog_name, sizeof g_sub_stack[level]) == 0;
}

void nc_rewind_program() {
  // 1. Start points of the modal cycles and threads.
  if (std::strncmp(g_sub_stack[0], g_cur_prog_name, sizeof g_sub_stack[0]) != 0) {
    g_m30_rewind = 0;
    g_cyc_modal_du = g_cyc_modal_dw = g_cyc_modal_r = 0;
    g_cyc_modal_state[0] = g_cyc_modal_state[1] = NC_AXIS_NOT_GIVEN;
    g_g92_du = g_g92_dw = g_g92_taper = 0;
    g_g92_state[0] = g_g92_state[1] = NC_AXIS_NOT_GIVEN;
  } else {
    // The same program goes on: the modal cycle is the one whose rapid leg
    // the executor ran last.
    const CycleArgs& c90 = g_exec_cycle_args_90;
    g_cyc_modal_du = c90.args[0];
    g_cyc_modal_dw = c90.args[1];
    g_cyc_modal_r = c90.args[2];
    g_cyc_modal_state[0] = c90.main[0];
    g_cyc_modal_state[1] = c90.main[1];
    const CycleArgs& c92 = g_exec_cycle_args_92;
    g_g92_du = c92.args[0];
    g_g92_dw = c92.args[1];
    g_g92_taper = c92.args[2];
    g_g92_state[0] = c92.main[0];
    g_g92_state[1] = c92.main[1];
  }
  g_g92_runout_given = 0;

  // 2. Start line.
  if (g_prog_restart != 0) {
    g_prog_restart = 0;
    g_cur_line = 1;
  } else if (!bit_param(4, 4) && g_m30_rewind != 0) {
    g_cur_line = 1;
  } else {
    g_cur_line = static_cast<u16>(g_exec_line < 0xFFFF ? g_exec_line : 0xFFFF);
  }
  g_decode_hold_m99 = 0;
  g_m30_rewind = 0;
  // A stop asked of the run before belongs to it, and so does a change of
  // the program or cursor made before this start: the start line already
  // took it, and it must not end this run at its first hold.
  g_stop_after_block = 0;
  g_edt_program_changed = 0;

  // 3. Queue and block ring.
  nc_queue_clear();
  g_nc_block_slot = 0;

  // 4. Compensation off.
  g_trc_mode = 0;
  for (u8& s : g_trc_state) s = 0;
  g_g10_mode = 0;
  tlf_rewind();

  // 5. Positions for the decoder.
  i32 abs_pos[3];
  i32 rel_pos[3];
  {
    OsCritical cs;
    for (u32 a = 0; a < 3; ++a) {
      abs_pos[a] = g_pos_absolute[a];
      rel_pos[a] = g_pos_relative[a];
    }
  }
  for (u32 a = 0; a < 3; ++a) {
    i32 origin = abs_pos[a] - rel_pos[a];
    if (g_tool_offset_no > 0) {
      origin += g_tool_offset_pending_flag[a] != 0 ? g_tool_offset_pending[a] : g_tool_offset_applied[a];
    }
    g_graph_origin[a] = origin;
    g_prog_pos[a] = abs_pos[a] + (g_tool_offset_pending_flag[a] != 0 ? g_tool_offset_pending[a] : 0);
    g_prog_pos[4 + a] = abs_pos[a] + g_tool_offset_applied[a];
    g_exec_path_pos[a] = g_prog_pos[4 + a];
  }
  g_offset_state.tool = g_tool_post_pos;
  g_offset_state.offset_no = g_tool_offset_no;
  for (u32 a = 0; a < 3; ++a) g_offset_state.applied[a] = g_tool_offset_applied[a];
  // The copy G40/G41/G42 take their offset from starts from the tool in the
  // turret too: a T word the last run only read ahead never took effect.
  g_offset_state_saved = g_offset_state;
  g_offset_state_saved.comp_mode = 0;
  trc_set_radius(0);

  // 6. The main program of the run. A program the operator selected in
  // place of the one the stack stood at begins a new stack as its main
  // program: its M99 never returns into the old caller.
  g_prog_finished = 0;
  if (g_in_subprogram != 0 && !nc_stack_program_current()) g_in_subprogram = 0;
  if (g_in_subprogram == 0) {
    std::memcpy(g_sub_stack[0], g_cur_prog_name, sizeof g_sub_stack[0]);
    g_call_level = 0;
  }
  if (g_sub_call_pending != 0 && g_call_level > 1) --g_call_level;

  // 7. Requests and flags of the previous run.
  g_sub_call_pending = 0;
  g_sub_return_pending = 0;
  g_cyc_g70_active = g_cyc_g71_active = g_cyc_g72_active = g_cyc_g73_active = 0;
  g_cyc_g74_active = g_cyc_g75_active = g_cyc_g76_active = g_cyc_g92_active = 0;
  g_g33_repeat = 0;
  for (u32& m : g_axis_moved_manually) m = 0;
  g_trc_have_prev = 0;
  g_trc_cancel_flag = 0;
  g_mac_stmt_pending = 0;
  g_skip_pending = 0;
  g_measure_pending = 0;
  g_offset_restore_pending = 0;
  g_block_skipped = 0;
  g_thread_chainable = 0;
  g_decode_hold_ref = 0;
  g_decode_hold_reg = 0;
  g_ref_return_keep_offset = 0;
  g_offset_eval_pending = 0;
  g_mst_pending_m = 0;
  g_mst_pending_t = 0;
  g_idle_apply_shift = 0;
  g_exec_trc_mode = 0;
  for (i32& s : g_exec_path_shift) s = 0;
  {
    OsCritical cs;
    g_motion_done = 1;
  }
  g_modal_motion_g = g_motion_gcode;
  for (i32& d : g_pos_to_go) d = 0;
  g_held_block.kind = 0;

  // 8. G66 modal calls from the current level up.
  for (u32 level = g_call_level; level < NC_CALL_LEVELS - 1; ++level) {
    g_g66_active[level] = 0;
    g_g66_program[level] = 0xFFFFFFFFu;
  }
}

namespace {

// The decimal number of the digits at text, up to a blank and at most
// max characters; non-digits end it.
i32 leading_number(const char* text, u32 max) {
  i32 v = 0;
  for (u32 i = 0; i < max; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') break;
    if (v > 99999999) break;
    v = v * 10 + (c - '0');
  }
  return v;
}

void raise_no_sequence() {
  const u32 info = g_cur_block != nullptr ? static_cast<u32>(g_cur_block->line) + 1 : 0;
  alm_raise_prog(NC_ALM_NO_SEQUENCE, info, 1, 0, ALM_CLEAR_RESET);
}

}  // namespace

u16 nc_find_sequence(i32 n) {
  if (n < 0 || n > 9999) {
    raise_no_sequence();
    return 0;
  }
  for (u32 line = 0; line < g_prog_line_count && line < NC_PROG_LINES; ++line) {
    const char* p = std::strchr(g_prog_lines[line], 'N');
    if (p == nullptr) continue;
    if (leading_number(p + 1, 17) == n) return static_cast<u16>(line);
  }
  return 0;
}

u16 nc_find_do_label(i32 m, i32 mode) {
  if (m < 0 || m > 9999) {
    raise_no_sequence();
    return 0;
  }
  const bool back = mode == 1;
  const char* keyword = back ? "DO" : "END";
  const u32 limit = g_prog_line_count < NC_PROG_LINES ? g_prog_line_count : NC_PROG_LINES;
  i32 line = g_cur_line;
  while (back ? line >= 1 : line < static_cast<i32>(limit)) {
    if (line < static_cast<i32>(limit)) {
      const char* p = mac_find_keyword(g_prog_lines[line], keyword);
      if (p != nullptr) {
        p += std::strlen(keyword);
        while (*p == ' ') ++p;
        i32 label = 0;
        bool digits = false;
        for (; *p != '\r' && *p != 0 && *p != '\n'; ++p) {
          if (*p == ' ') continue;
          if (*p < '0' || *p > '9') return 0;
          digits = true;
          if (label < 100000) label = label * 10 + (*p - '0');
        }
        if (digits && label == m) return static_cast<u16>(back ? line : line + 1);
      }
    }
    line += back ? -1 : 1;
  }
  return 0;
}

void nc_sub_call_return() {
  auto publish = [](const char* name) {
    std::memcpy(g_edt_reload_name, name, sizeof g_edt_reload_name);
    std::memcpy(g_cur_prog_name, name, sizeof g_cur_prog_name);
    g_edt_reload_request = 1;
  };
  auto load = [](u32 level) {
    for (auto& row : g_prog_lines) row[0] = 0;
    g_prog_line_count = nc_load_program_file(g_sub_stack[level]);
    return g_prog_line_count;
  };
  auto raise_missing = [](const char* name) {
    alm_raise(NC_ALM_NO_PROGRAM, g_exec_line + 1, 1, 0, ALM_CLEAR_RESET, name);
  };
  auto cancel_g66 = [](u32 level) {
    g_g66_active[level] = 0;
    g_g66_program[level] = 0xFFFFFFFFu;
  };

  if (g_sub_call_pending != 0) {
    g_sub_call_pending = 0;
    g_in_subprogram = 1;
    const u32 level = g_call_level < NC_CALL_LEVELS ? g_call_level : NC_CALL_LEVELS - 1;
    if (load(level) == 0) {
      raise_missing(level > 0 ? g_sub_stack[level - 1] : g_sub_stack[0]);
      return;
    }
    g_cur_line = 1;
    publish(g_sub_stack[level]);
    g_exec_line = 1;
    g_edt_cursor_row = 1;
    edt_cursor_follow_run(1);
    return;
  }
  if (g_sub_return_pending == 0) return;
  g_sub_return_pending = 0;
  const u32 level = g_call_level < NC_CALL_LEVELS ? g_call_level : NC_CALL_LEVELS - 1;
  if (g_sub_return_seq == 0 || g_sub_repeat[level] > 1) {
    if (g_sub_repeat[level] > 0) --g_sub_repeat[level];
    if (g_sub_repeat[level] >= 1) {
      g_cur_line = 1;
      return;
    }
    g_cur_line = g_sub_return_line[level];
    cancel_g66(level);
    if (g_call_level > 0) --g_call_level;
    if (load(g_call_level) == 0) {
      raise_missing(g_sub_stack[g_call_level]);
      return;
    }
    publish(g_sub_stack[g_call_level]);
    g_exec_line = g_cur_line;
    if (g_call_level == 0) g_in_subprogram = 0;
    return;
  }
  // M99 P n: into the caller at the line of N n.
  cancel_g66(level);
  if (g_call_level > 0) --g_call_level;
  if (load(g_call_level) == 0) {
    raise_missing(g_sub_stack[g_call_level]);
    return;
  }
  const u16 found = nc_find_sequence(g_sub_return_seq);
  if (found == 0) {
    ++g_call_level;
    load(g_call_level);
    alm_raise(NC_ALM_NO_SEQUENCE, g_exec_line + 1, 1, 0, ALM_CLEAR_RESET, g_sub_stack[g_call_level]);
    return;
  }
  g_cur_line = found;
  g_exec_line = found;
  publish(g_sub_stack[g_call_level]);
  if (g_call_level == 0) g_in_subprogram = 0;
}
