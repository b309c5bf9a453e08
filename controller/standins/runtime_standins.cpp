// Stand-ins for the operation levels until they are built.
#include "controller/runtime/level.h"

i8 g_op_level;
i8 g_op_level_switch = 127;
