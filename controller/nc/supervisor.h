// Supervisor: the NC's housekeeping task. It creates the PLC, NC and
// manual-mode tasks, latches the ladder's G signals for the CNC every 8 ms
// and derives the operating mode from them, resumes the task of a newly
// selected mode, handles reset and emergency stop, completes the M/S/T
// handshake with the ladder, indexes the turret on request and drives the
// analogue spindle output. It also owns the unit scale with the inch/metric
// switch, the unit helpers and the per-axis constants derived from the
// parameters.
#pragma once

#include "controller/motion/exec_words.h"
#include "controller/motion/motion.h"
#include "controller/runtime/fw_types.h"
#include "controller/runtime/shared_words.h"

constexpr u32 SUP_TASK_STACK_WORDS = 10240;  // stack of each task the supervisor creates
constexpr u32 SUP_NO_MODE = 255;              // "no mode resumed yet"

// Alarms the supervisor raises (its overtravel alarms are in motion.h).
enum : u32 {
  SUP_ALARM_GEAR_DIVISOR = 315,   // a gear-ratio divisor of 0 or less
  SUP_ALARM_SPINDLE_GEAR = 402,   // top speed of the spindle gear below 1 rpm
  SUP_ALARM_AXES_MOVE_ESTOP = 440,  // axes still move after an emergency stop
};

// ---------------------------------------------------------------- state
extern u8 g_mode_code_prev;          // G43 bits 0-2 at the previous pass; 0x0F at start
extern u32 g_single_block_on;        // single block (G46.1)
extern u32 g_mst_lock;               // auxiliary-function lock (G5.6)
extern u32 g_block_skip_on;          // optional block skip (G44.0)
extern u8 g_gear_param_no;           // word parameter (22-25) of the selected spindle gear
extern u8 g_overtravel_pos_latched;  // bits 0-2: G114 bits 0-2 as last seen; 7 at start
extern u8 g_overtravel_neg_latched;  // bits 0-2: G116 bits 0-2 as last seen; 7 at start
extern u32 g_mst_fin_seen;           // FIN was seen for the pending M/S/T function
extern u32 g_turret_index_busy;      // a one-step turret index waits for FIN
extern u32 g_last_m_code;            // last M code sent other than M00, M01, M02, M30, M99
extern u16 g_spindle_settle_count;   // supervisor passes until g_spindle_settled is set
extern u32 g_spindle_speed_prev;     // spindle speed at the previous 120 ms check, rpm
extern u32 g_idle_clear_to_go;       // clear g_pos_to_go once the axes are idle
extern u32 g_idle_apply_shift;       // apply the pending compensation shifts once the axes are idle
extern u32 g_max_cut_feed_per_min;   // largest programmed feed, internal units per minute

// ---------------------------------------------------------------- task and passes
// Task entry, priority 26; never returns.
void sup_task(void* arg);
// One mode pass: G43 to the mode, the mode echoes in F3/F4, the switches,
// the handwheel selection, the spindle gear, the G copy and the overtravel
// inputs.
void sup_update_mode();
// The reset actions, when a reset begins.
void sup_reset();
// Books the pending compensation shifts (g_idle_apply_shift) into the
// positions and the applied offset; the supervisor calls it once the axes
// stand.
void sup_apply_idle_shift();
// g_backlash_step_size from bit parameter 9.
void sup_calc_param_time();
// Restarts pitch compensation (g_pitch_comp_factor = 1).
void sup_flag_motion_reinit();
// The per-axis constants and the feed and spindle words derived from the
// word parameters.
void sup_derive_axis_constants();

// ---------------------------------------------------------------- units
// Switches positions, the modal feed, the graphic limits and (on request)
// the tool offsets between inch and metric after bit 0.0 changed.
void nc_switch_inch_metric();
// Start-up of the NC state (firmware thread, before multitasking).
void nc_set_unit_scale();
void nc_init_runtime_latches();
