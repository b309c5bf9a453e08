// Level gates of the program store.
#include "controller/program/program_store.h"
#include "controller/runtime/level.h"

bool prg_level_below(i32 n) { return g_op_level < n || g_op_level_switch < n; }

bool prg_may_touch_o9000() { return g_op_level < 3; }
