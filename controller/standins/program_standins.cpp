// Stand-ins for the MDI and program directory pages until they are built.
// The two pages do only what the display framework needs of a page: they
// register, become the page on screen and draw their title, with the status
// block beside it.
#include "controller/program/program_pages.h"
#include "controller/standins/pages_common.h"

u8 g_mdi_modal_g[MDI_MODAL_G_SLOTS];
f64 g_mdi_values[MDI_VALUE_SLOTS];
u32 g_mdi_clear_request;
char g_mdi_block_text[MDI_BLOCK_TEXT_BYTES];

void pg_mdi_draw() { standin_status_page_draw(6); }
void pg_progdir_draw() { standin_status_page_draw(7); }

int pg_mdi_proc(u32, u32 msg, u32, u32) { return standin_status_page_proc(msg, pg_mdi_draw); }
int pg_progdir_proc(u32, u32 msg, u32, u32) { return standin_status_page_proc(msg, pg_progdir_draw); }
