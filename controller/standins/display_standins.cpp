// Stand-ins for display services not built yet: the display task's copy of
// the operating mode, and the display language index of the display texts
// (the language loader), which stays 0 (".CHI").
#include "controller/display/display_task.h"
#include "controller/display/font.h"

u8 g_disp_op_mode;
u8 g_lang_index = 0;
