// Program editor: the cursor and the line reads the screen's title row uses.
#pragma once

#include "controller/runtime/fw_types.h"

extern u32 g_edt_cursor_line;  // cursor line of the edit buffer, from 1

// Reads the leading N number (1-9999) of an edit-buffer line into g_cur_seq_no.
void edt_read_seq_no(u32 line);
