// Program store: the current program.
#pragma once

#include "controller/runtime/fw_types.h"

extern char g_cur_prog_name[12];  // "O" and four digits; the text of NC alarms
extern u32 g_cur_seq_no;          // sequence number of the editor's cursor line
