// Stand-ins for the program store and editor until they are built: the
// current program and its sequence number, and an editor without lines
// (reading a line's sequence number leaves g_cur_seq_no as it is).
#include "controller/program/editor.h"
#include "controller/program/program_store.h"

char g_cur_prog_name[12];
u32 g_cur_seq_no;
u32 g_edt_cursor_line = 1;

void edt_read_seq_no(u32) {}
