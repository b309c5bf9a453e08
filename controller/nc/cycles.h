// Canned cycles and threading repeats: the in-cycle flags, the remembered
// state of the modal single cycles and threads, the set-up of each cycle and
// the stepper the run task calls while a cycle is active.
#pragma once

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
