// Canned cycles and threading repeats: the in-cycle flags, the remembered
// state of the modal single cycles and threads, the set-up of each cycle and
// the stepper the run task calls while a cycle is active.
#pragma once

#include "controller/compensation/trc.h"
#include "controller/runtime/fw_types.h"

extern u32 g_cyc_g70_active;  // a G70 finishing cycle is being stepped
extern u32 g_cyc_g71_active;  // a G71 stock removal is being stepped
extern u32 g_cyc_g72_active;  // a G72 stock removal is being stepped
extern u32 g_cyc_g73_active;  // a G73 pattern repeat is being stepped
extern u32 g_cyc_g74_active;  // a G74 cycle is being stepped
extern u32 g_cyc_g75_active;  // a G75 cycle is being stepped
extern u32 g_cyc_g76_active;  // a G76 thread cycle is being stepped
extern u32 g_cyc_g92_active;  // a G92 thread cycle is being stepped
extern u32 g_g33_repeat;      // a repeated G33 thread is being stepped
extern u32 g_g33_lead;        // modal lead of G33, coded as g_thread_lead
extern u32 g_g33_axis;        // tapping axis of the active G33: 1 Z, 2 Y

// G90/G94 modal state; a block whose motion code is neither clears it.
extern i32 g_cyc_modal_du;        // X distance start to end of the last cycle block (diameter)
extern i32 g_cyc_modal_dw;        // Z distance start to end of the last cycle block
extern i32 g_cyc_modal_r;         // taper R (G90 a radius value in X, G94 in Z)
extern u8 g_cyc_modal_state[2];   // X, Z word state: 1 absolute, 0 incremental, 2 not given

// G92 modal state; a block whose motion code is not 92 clears it.
extern i32 g_g92_runout;          // run-out amount |J|, internal units
extern i32 g_g92_runout_len;      // run-out length |K|, internal units
extern u32 g_g92_lead;            // thread lead (an I value per inch has bit 31 set)
extern i32 g_g92_du;              // X distance start to end (diameter)
extern i32 g_g92_dw;              // Z distance start to end
extern i32 g_g92_taper;           // taper R
extern u32 g_g92_repeat;          // number of passes L, 1 to 99
extern u32 g_g92_runout_given;    // a J word was given (J0 keeps a zero run-out)
extern u8 g_g92_state[2];         // X, Z word state: 1 absolute, 0 incremental, 2 not given

// G32/G34 thread state; a block whose motion code is neither clears it.
extern u32 g_thread_lead;         // F lead, or an I value per inch with bit 31 set; 0 none yet
extern i32 g_thread_runout;       // run-out amount J (a radius value)
extern u32 g_thread_runout_len;   // run-out length K, never negative

// Shared words of the canned cycles (their meaning per cycle at the set-ups).
constexpr u16 CYC_MAX_ROWS = 100;
extern u16 g_cyc_line;            // line of the cycle block; the cycle's moves carry it
extern u16 g_cyc_return_line;     // line at which preparation goes on after the cycle
extern u32 g_cyc_repeat_count;    // G70: Q's line; G71/G72: roughing passes; G73: pattern passes
extern u32 g_cyc_pass;            // passes done
extern i32 g_cyc_end_x;           // G33, G74, G75: X end point with offset
extern i32 g_cyc_end_z;           // G33: the Z or Y end point; G74, G75: Z, with offset
extern TrcElement g_cyc_profile[CYC_MAX_ROWS];  // the profile, one row per block
extern u16 g_cyc_row_count;       // rows in g_cyc_profile; G70: lines run
extern u16 g_cyc_row;             // next row of the finishing or pattern pass; G70: next line
extern i32 g_cyc_du;              // finishing allowance X (diameter)
extern i32 g_cyc_dw;              // finishing allowance Z
extern i32 g_cyc_x;               // reference point X (diameter)
extern i32 g_cyc_z;               // reference point Z
extern i32 g_cyc_depth_step;      // signed step per roughing pass
extern u32 g_cyc_retract;         // retract amount e, internal units
extern u8 g_cyc_first_code;       // motion code of the first profile block
extern i32 g_cyc_g73_step_x;      // G73 shift per pass, X (diameter)
extern i32 g_cyc_g73_step_z;      // G73 shift per pass, Z
extern u8 g_cyc_saved_trc_mode;   // compensation mode when the cycle started
extern i32 g_cyc_start_pos[10];   // position block at the cycle block
extern i32 g_cyc_relief;          // G74/G75 relief at the bottom of each hole or groove; 0 none

// Set-up of each cycle from its block.
void cyc_g70_setup();
void cyc_g71_g72_setup(u8 code);
void cyc_g73_setup();
void cyc_g74_g75_setup(u8 code);
void cyc_g76_setup();
void cyc_g90_setup();
void cyc_g92_setup();
void cyc_g94_setup();

// Steps the active cycle; called by the run task in place of decoding.
void cyc_step_active();
// One step of a G74 (code 74) or G75 (code 75) peck cycle; one pass of G76
// or G92 (the call after the last ends the cycle).
void cyc_g74_g75_step(u8 code);
void cyc_g76_step();
void cyc_g92_step();
// The G33 repeat: queues the next tapping pass; on the call after the last
// it ends the repeat.
void cyc_g33_step();

// Cycle start under compensation: cancels it with a line to the programmed
// position. Curves refused: arcs, and conics too when refuse_conics (alarm
// 259). line is the cancel move's line, 0xFFFF the newest element's. False
// after an alarm.
bool cyc_cancel_for_start(bool refuse_conics, u16 line);
// End of a cycle: compensation as it was at the start, the held M queued.
void cyc_end_restore();

// Profile checks: 1 when the arc row (after prev) spans at most half its
// circle in its direction; 1 when the G71/G72 table passes (else alarm 31).
u32 cyc_check_arc_row(const TrcElement* row, const TrcElement* prev);
u32 cyc_check_profile();
// Where the profile reaches X = value (axis 71, result Z) or Z = value
// (axis 72, result X); and the same within one row.
i32 cyc_profile_cross(i32 value, u8 axis);
i32 cyc_cross_row(const TrcElement* row, const TrcElement* prev, i32 value, u8 axis);
i32 cyc_cross_ellipse(const TrcElement* row, const TrcElement* prev, i32 value, u8 axis);
i32 cyc_cross_parabola(const TrcElement* row, const TrcElement* prev, i32 value, u8 axis);
