// Block executor and G-code dispatcher: modal state other Parts reset or
// rescale.
#pragma once

#include "controller/runtime/fw_types.h"

extern u32 g_modal_feed;  // programmed feed F, internal units per minute
extern u32 g_g10_mode;    // 1 between G10 and G11 (data setting)
