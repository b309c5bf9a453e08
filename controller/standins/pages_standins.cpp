// Stand-in for the write-switch page until it is built.
#include "controller/pages/switch_page.h"

u32 g_param_write_switch;
