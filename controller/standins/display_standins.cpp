// Stand-ins for display services not built yet: the display task's copy of
// the operating mode.
#include "controller/display/display_task.h"

u8 g_disp_op_mode;
