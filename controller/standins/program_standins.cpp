// Stand-ins for the program, MDI and program directory pages until they are
// built. The three pages do only what the display framework needs of a page:
// they register, become the page on screen and draw their title, with the
// status block beside it. The program page's header row draws nothing, and
// its number entry never holds digits.
#include "controller/program/program_pages.h"
#include "controller/standins/pages_common.h"

u32 g_key_toggles[PRG_KEY_TOGGLE_WORDS];
u32 g_key_r_toggle;
u32 g_key_alt_replace;

u8 g_mdi_modal_g[MDI_MODAL_G_SLOTS];
f64 g_mdi_values[MDI_VALUE_SLOTS];
u32 g_mdi_clear_request;

u32 g_prg_digit_typed;

void pg_program_draw() { standin_status_page_draw(5); }
void pg_mdi_draw() { standin_status_page_draw(6); }
void pg_progdir_draw() { standin_status_page_draw(7); }
void pg_program_draw_header() {}

int pg_program_proc(u32, u32 msg, u32, u32) { return standin_status_page_proc(msg, pg_program_draw); }
int pg_mdi_proc(u32, u32 msg, u32, u32) { return standin_status_page_proc(msg, pg_mdi_draw); }
int pg_progdir_proc(u32, u32 msg, u32, u32) { return standin_status_page_proc(msg, pg_progdir_draw); }
