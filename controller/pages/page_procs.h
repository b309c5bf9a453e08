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

// Display start: the parameter pages' maps, the graphic window's scale and
// (cold start only) the clock face.
void pg_param_init_maps();
void pg_graph_compute_scale();
void pg_clock_init_face();
// Recomputes the write switches from the operation level, bit parameter 18.3
// and G46.3.
void pg_level_update_switches();

extern u8 g_pos_rel_select;   // relative position page's selected axis 1-3, 0 none
