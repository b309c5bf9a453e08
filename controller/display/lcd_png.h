// Pictures of the screen: a 480 x 234 buffer of colour indices written as an
// RGB PNG through the screen's palette. A host tool (the headless runner's
// "lcd" step, tests), not firmware.
#pragma once

#include "controller/runtime/fw_types.h"

// Writes `pixels` (480 x 234 colour indices, the screen when null) to path;
// false with nothing left behind when the file cannot be written.
bool lcd_png_write(const char* path, const u8* pixels = nullptr);
