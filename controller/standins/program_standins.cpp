// Stand-ins for the program store, the editor and their pages (program, MDI,
// program directory) until they are built. The store has no program open:
// opening and choosing the current program leave it as it is, there is never
// anything to save, and every block lies on line 1. The three pages do only what the display framework
// needs of a page: they register, become the page on screen and draw their
// title.
#include "controller/program/editor.h"
#include "controller/program/program_pages.h"
#include "controller/program/program_store.h"
#include "controller/standins/pages_common.h"
#include "controller/standins/program_standins.h"

char g_cur_prog_name[12];
u32 g_cur_seq_no;
u32 g_prg_loaded;
u32 g_prg_stale;
char g_prg_file_name[12];

u32 g_edt_cursor_line = 1;
u32 g_edt_anchor_line = 1;
u32 g_edt_cursor_row = 1;
u32 g_edt_cursor_col;
u32 g_edt_disp_col;
u32 g_edt_state;
u8 g_edt_program_changed;
u32 g_edt_line_block[EDT_BUFFER_LINES];
char g_edt_reload_name[12];
u8 g_edt_reload_request;

u32 g_key_toggles[PRG_KEY_TOGGLE_WORDS];
u32 g_key_r_toggle;
u32 g_key_alt_replace;

u8 g_mdi_modal_g[MDI_MODAL_G_SLOTS];
f64 g_mdi_values[MDI_VALUE_SLOTS];
u32 g_mdi_clear_request;

u32 g_standin_edt_save_result = 1;
u32 g_standin_edt_save_calls;

void edt_read_seq_no(u32) {}
u32 edt_save_if_modified() {
  ++g_standin_edt_save_calls;
  return g_standin_edt_save_result;
}
u16 edt_line_of_block(u16) { return 1; }
void prg_open_current() {}
void prg_save_current() {}
void prg_select_current() {}

void pg_program_draw() { standin_page_draw(5); }
void pg_mdi_draw() { standin_page_draw(6); }
void pg_progdir_draw() { standin_page_draw(7); }

int pg_program_proc(u32, u32 msg, u32, u32) { return standin_page_proc(msg, pg_program_draw); }
int pg_mdi_proc(u32, u32 msg, u32, u32) { return standin_page_proc(msg, pg_mdi_draw); }
int pg_progdir_proc(u32, u32 msg, u32, u32) { return standin_page_proc(msg, pg_progdir_draw); }
