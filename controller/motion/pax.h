// PLC-controlled axes: the ladder takes an axis from the NC and drives it
// through a block of G signals per axis (group 0 X, 1 Z, 2 Y), handed over
// with a toggle handshake into a three-deep command buffer. pax_task reads
// and starts the commands; pax_tick, called by mot_tick, moves the axes on
// the state below: the positioning ramp and the dog return are the NC's
// own (pos_engine.h) on a view of it, the feed and stop ramps copies.
#pragma once

#include "controller/motion/motion.h"
#include "controller/runtime/fw_types.h"

// Command codes of the command byte (bits 0-6).
enum : u8 {
  PAX_CMD_POSITION = 0,
  PAX_CMD_FEED_PER_MIN = 1,
  PAX_CMD_FEED_PER_REV = 2,
  PAX_CMD_DWELL = 4,
  PAX_CMD_DOG_RETURN = 5,
  PAX_CMD_POINT_1 = 7,   // 7-10: return to reference point 1-4
  PAX_CMD_POINT_4 = 10,
  PAX_CMD_AUX = 18,
  PAX_CMD_EMPTY = 0xFF,  // empty buffer slot
};

// Running motion of a group (g_pax_cmd_type).
enum : u8 {
  PAX_TYPE_NONE = 0,
  PAX_TYPE_POSITION = 1,
  PAX_TYPE_FEED = 2,
  PAX_TYPE_REF_RETURN = 10,
};

// Alarms of the PLC axes.
enum : u32 {
  PAX_ALARM_NOT_REFERENCED = 409,  // a return to a point on an axis never referenced
  PAX_ALARM_REF_MISSED = 410,    // a return or a move ended away from its point
  PAX_ALARM_NO_AXIS = 436,       // Y selected on a setting of two axes (word 46)
  PAX_ALARM_SELECT_ACTIVE = 437, // selection changed while PLC-axis control is active
  PAX_ALARM_SELECT_MOVING = 438, // selection changed while the NC moves the axis
  PAX_ALARM_NC_MOVE = 439,       // the NC started a move on a PLC axis
};

// One buffer slot; the task copies the group's signal block into it.
struct PaxCommand {
  u8 code;        // command code, PAX_CMD_EMPTY for an empty slot
  u8 absolute;    // 1 absolute, 0 incremental
  i16 feed;       // feed word (its magnitude is used)
  i32 data;       // distance or position (least input units), dwell ms or auxiliary code
};

struct PaxDwell {
  u8 active;
  i32 left;       // ms
};

struct PaxPendingPos {
  u8 pending;
  PaxCommand cmd;
};

struct PaxPendingRef {
  u8 pending;
  u8 code;
};

extern PaxCommand g_pax_cmd_buf[3][3];
extern i16 g_pax_cmd_count[4];
extern i16 g_pax_cmd_write[4];
extern i16 g_pax_cmd_read[4];
extern u8 g_pax_selected[4];
extern u32 g_pax_ready[4];
extern u8 g_pax_cmd_type[4];
extern u32 g_pax_busy[4];
extern u32 g_pax_stopping[4];
extern u32 g_pax_group_reset[3];
extern u32 g_pax_reset_stop[3];
extern u32 g_pax_stop_signal[3];
extern u32 g_pax_held[3];
extern u32 g_pax_resync[4];
extern i32 g_pax_cmd_pos[3];
extern i32 g_pax_move_dist[3];
extern u32 g_pax_axis_dir[3];
extern f64 g_pax_axis_cmd[3];
extern AxisRamp g_pax_axis_ramp[3];
extern AxisRamp g_pax_stop_ramp[3];
extern f64 g_pax_stop_frac[3];
extern u32 g_pax_stop_positive[3];
extern PosRamp g_pax_pos_ramp[3];
extern u8 g_pax_override[3];
extern f64 g_pax_pos_speed[3];
extern f64 g_pax_feed[3];
extern u32 g_pax_feed_per_min[3];
extern f64 g_pax_feed_left[3];
extern i32 g_pax_hold_left[3];
extern i32 g_pax_hold_run[3];
extern u32 g_pax_hold_dir[3];
extern PaxDwell g_pax_dwell[3];
extern PaxPendingPos g_pax_pending_pos[3];
extern PaxPendingRef g_pax_pending_ref[3];
extern u32 g_pax_aux_wait[3];
extern u32 g_pax_fin_seen[3];
extern u8 g_pax_servo_off_seen[3];
extern u8 g_pax_dog_return[3];
extern u8 g_pax_ref_point_index[3];
extern u32 g_pax_ref_creep[4];
extern u32 g_pax_ref_dog_seen[4];
extern u32 g_pax_ref_dog_left[4];
extern u32 g_pax_ref_dog_passed[4];
extern RefShift g_pax_ref_shift[3];
extern u8 g_pax_ref_marker_seen[3];
extern RefSearch g_pax_ref_search[3];
// The machine refused travel of the running positioning or feed command:
// it does not reach its point.
extern u32 g_pax_refused[3];

// ---------------------------------------------------------------- task
// The task's start state, and one pass of its loop (the task runs one every
// 2 ticks; tests call them directly).
void pax_init();
void pax_pass();
void pax_switch_axis(u8 g);
void pax_exec_command(PaxCommand* c, u8 g);
void pax_start_positioning(PaxCommand* c, u8 g);
void pax_start_feed_move(PaxCommand* c, u8 g);
void pax_start_ref_return(u8 g, u8 code);
void pax_start_aux(PaxCommand* c, u8 g);
void pax_aux_fin(u8 g);
void pax_retry_positioning(u8 g);
void pax_dwell_tick(u8 g);
void pax_retry_ref_return(u8 g);

// ---------------------------------------------------------------- tick
void pax_positioning_tick(u8 g);
void pax_feed_tick(u8 g);
void pax_ref_return_tick(u8 g);
void pax_stop_ramps_tick(i32 out[3]);
void pax_set_reference_point(u8 g);
// At the reference marker, and where a return ends: takes the travel the
// machine's clamp refused back off the axis's positions and returns it
// (positive when refused in the positive direction).
i32 pax_marker_correction(u8 g);

// The NC's routines on the PLC axes' state (the pax_pos_* and ref steps are
// calls of the shared engine).
void pax_set_axis_dir(u8 g, u32 positive, f64 cmd);
void pax_clear_axis_step(u8 g);
void pax_reset_axis_ramp(u8 g, f64 base);
u8 pax_rapid_override_percent();
i32 pax_pos_accel_step(u8 g);
i32 pax_pos_decel_step(u8 g);
void pax_pos_track_distance(u8 g);
void pax_pos_accel_tick(u8 g);
void pax_pos_decel_tick(u8 g);
void pax_pos_axis_step(u8 g);
f64 pax_rapid_speed(u8 g);
f64 pax_feed_per_tick(u8 g);
void pax_stop_step(u8 g);
f64 pax_ref_return_speed(u8 g);
void pax_ref_point_step(u8 g);
void pax_ref_dog_step(u8 g);
