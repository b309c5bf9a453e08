// Stand-in for the display task's copy of the operating mode until it is built.
#include "controller/display/display_task.h"

u8 g_disp_op_mode;
