// What the program stand-ins let a test of their callers see and choose.
#pragma once

#include "controller/runtime/fw_types.h"

extern u32 g_standin_edt_save_result;  // what edt_save_if_modified answers (1 saved, 0 failed)
extern u32 g_standin_edt_save_calls;   // calls of edt_save_if_modified
