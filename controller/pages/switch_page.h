// Write-switch page: the switches other subsystems test.
#pragma once

#include "controller/runtime/fw_types.h"

extern u32 g_param_write_switch;  // 1 = parameter writes from the pages allowed
