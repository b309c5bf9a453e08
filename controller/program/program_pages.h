// Program, MDI and program directory pages (page ids 5, 6 and 7): their page
// procedures and draw functions, and the page state the display framework
// touches.
#pragma once

#include "controller/runtime/fw_types.h"

int pg_program_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_mdi_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_progdir_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
void pg_program_draw();
void pg_mdi_draw();
void pg_progdir_draw();
// Redraws the program page's header row (after a new program was created).
void pg_program_draw_header();
// 1 while digits typed into the program-number entry wait to be used.
extern u32 g_prg_digit_typed;

// Shared keypad keys: one toggle word per key with alternate characters (the
// R key's is g_key_r_toggle), and the flag that a press gave an alternate.
// The key dispatcher zeroes them for every key outside the shared set.
constexpr u32 PRG_KEY_TOGGLE_WORDS = 18;
extern u32 g_key_toggles[PRG_KEY_TOGGLE_WORDS];
extern u32 g_key_r_toggle;
extern u32 g_key_alt_replace;

// MDI page.
constexpr u32 MDI_MODAL_G_SLOTS = 8;
constexpr u32 MDI_VALUE_SLOTS = 20;
constexpr u8 MDI_MODAL_G_NONE = 255;
constexpr f64 MDI_VALUE_EMPTY = 1.0e7;
extern u8 g_mdi_modal_g[MDI_MODAL_G_SLOTS];   // modal G codes typed, MDI_MODAL_G_NONE = none
extern f64 g_mdi_values[MDI_VALUE_SLOTS];     // typed address values, MDI_VALUE_EMPTY = empty
// 1 asks the MDI page to empty its values on its next refresh.
extern u32 g_mdi_clear_request;
