// The screen pages of the page table (all but the program pages): their page
// procedures and draw functions, and the services the display task calls.
#pragma once

#include "controller/runtime/fw_types.h"

int pg_pos_rel_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_pos_abs_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_pos_all_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_pos_prog_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_offset_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_macro_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_toollife_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_bitpar_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_datapar_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_pitch_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_alarm_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_plcalm_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_diag_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_plcstate_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_plcdata_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_version_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_softpanel_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_switch_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_backup_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_level_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_clock_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_graphset_proc(u32 page_id, u32 msg, u32 key, u32 reserved);
int pg_graph_proc(u32 page_id, u32 msg, u32 key, u32 reserved);

// Resets, the page table's reset entries: each puts its page's own state
// back to the first screen (cold: at the display's cold start; some pages
// keep a row across a warm restart). Pages without state have none.
void pg_pos_rel_reset(u32 cold);      // ends an axis selection
void pg_offset_reset(u32 cold);
void pg_macro_reset(u32 cold);
void pg_toollife_reset(u32 cold);
void pg_bitpar_reset(u32 cold);
void pg_datapar_reset(u32 cold);
void pg_pitch_reset(u32 cold);
void pg_diag_reset(u32 cold);
void pg_plcstate_reset(u32 cold);
void pg_plcdata_reset(u32 cold);
void pg_switch_reset(u32 cold);
void pg_backup_reset(u32 cold);
void pg_level_reset(u32 cold);
void pg_graphset_reset(u32 cold);

void pg_pos_rel_draw();
void pg_pos_abs_draw();
void pg_pos_all_draw();
void pg_pos_prog_draw();
void pg_offset_draw();
void pg_macro_draw();
void pg_toollife_draw();
void pg_bitpar_draw();    // also sets the PARAM selector and its copy to 3
void pg_datapar_draw();   // ... to 1
void pg_pitch_draw();     // ... to 2
void pg_alarm_draw();
void pg_plcalm_draw();
void pg_diag_draw();
void pg_plcstate_draw();
void pg_plcdata_draw();
void pg_version_draw();
void pg_softpanel_draw();
void pg_switch_draw();
void pg_backup_draw();
void pg_level_draw();
void pg_clock_draw();
void pg_graphset_draw();
void pg_graph_draw();

// Starts the number search of the bit parameter, data parameter and tool
// offset pages: (1, 198)-(96, 214) cleared, the search label (ViewLang
// section 11 entry 1) at (1, 198), g_input_active := 1, g_input_count := 0
// and the open input line emptied.
void pg_number_search_start();

// Display start: the parameter pages' maps, the graphic window's scale and
// (cold start only) the clock face.
void pg_param_init_maps();
void pg_graph_compute_scale();
void pg_clock_init_face();
// Recomputes the write switches from the operation level, bit parameter 18.3
// and G46.3.
void pg_level_update_switches();

extern u8 g_pos_rel_select;       // relative position page's selected axis: 1 U, 2 V, 3 W, 0 none
extern u8 g_pos_rel_select_prev;  // the selection at the page's previous refresh
extern i8 g_pos_blink;            // blink phase 0-3 of the selected letter (drawn at 2 and 3)

// ---- position pages
void pg_pos_rel_refresh();
void pg_pos_abs_refresh();
void pg_pos_all_refresh();
void pg_pos_prog_refresh();
int pg_pos_rel_key(u32 key);
int pg_pos_abs_key(u32 key);
int pg_pos_all_key(u32 key);
int pg_pos_prog_key(u32 key);
// Values from -9 to 9 internal units show as 0.
i32 pg_offset_clip_small(i32 value);
// Coordinate painters: the array's values over g_unit_scale (X halved with
// bit 0.2; four places with bit 0.0), colour 56 on 0. The big ones draw the
// 24 x 32 digits from x - 24, 32 (three values) or 49 (two) pixels apart; the
// small ones the 8 x 16 font from x, 19 or 27 apart.
void pg_pos_draw_big3(i32 x, i32 y, const i32* values);
void pg_pos_draw_big2(i32 x, i32 y, const i32* values);
void pg_pos_draw_small3(i32 x, i32 y, const i32* values);
void pg_pos_draw_small2(i32 x, i32 y, const i32* values);
// Axis letters at x with the same fonts and steps: U W (V), X Z (Y).
void pg_pos_draw_uwv_big(i32 x, i32 y);
void pg_pos_draw_uw_big(i32 x, i32 y);
void pg_pos_draw_xzy_big(i32 x, i32 y);
void pg_pos_draw_xz_big(i32 x, i32 y);
void pg_pos_draw_uwv_small(i32 x, i32 y);
void pg_pos_draw_uw_small(i32 x, i32 y);
void pg_pos_draw_xzy_small(i32 x, i32 y);
void pg_pos_draw_xz_small(i32 x, i32 y);
// The current program and "N%04ld" of the cursor line's sequence number at
// (x + 144, y), both in the 24 x 32 digits.
void pg_pos_draw_prog_line(i32 x, i32 y);
// The surface speed, spindle speed, minimum and maximum lines at
// (24..284, 170..206), with bit 0.4; without it the area is cleared.
void pg_pos_draw_spindle();
