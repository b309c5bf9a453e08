// Operation levels: the lower the level, the more an operator may change.
#pragma once

#include "controller/runtime/fw_types.h"

extern i8 g_op_level;         // current level, 0-5
extern i8 g_op_level_switch;  // second level value tested with g_op_level; 127 at first start
