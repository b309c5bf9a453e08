// Block executor and G-code dispatcher: modal state other Parts reset or
// rescale.
#pragma once

#include "controller/runtime/fw_types.h"

extern u32 g_modal_feed;  // programmed feed F, internal units per minute
extern u32 g_g10_mode;    // 1 between G10 and G11 (data setting)

// Stamped into every queued record by nc_queue_push.
extern u32 g_css_on;        // G96 constant surface speed in effect
extern u16 g_css_speed;     // its surface speed
extern u32 g_feed_per_min;  // 1 G98 feed per minute, 0 G99 feed per revolution
