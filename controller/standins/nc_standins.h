// Calls counted by the NC stand-ins, so that tests of their callers can see
// them run.
#pragma once

#include "controller/runtime/fw_types.h"

extern u32 g_standin_inch_metric_calls;
extern u32 g_standin_param_time_calls;
extern u32 g_standin_motion_reinit_calls;
