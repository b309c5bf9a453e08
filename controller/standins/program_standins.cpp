// Stand-in for the program directory page until it is built. The page does
// only what the display framework needs of a page: it registers, becomes the
// page on screen and draws its title, with the status block beside it.
#include "controller/program/program_pages.h"
#include "controller/standins/pages_common.h"

void pg_progdir_draw() { standin_status_page_draw(7); }

int pg_progdir_proc(u32, u32 msg, u32, u32) { return standin_status_page_proc(msg, pg_progdir_draw); }
