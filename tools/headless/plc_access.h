// Reading and writing PLC bytes by address for the `set` and `dump state`
// steps. X bytes 0-29 are the machine's input image (the ladder copies them
// every cycle), other X bytes the ladder's own; Y bytes 0-19 are written to
// both the ladder's Y and the machine's output image; G is the ladder's G
// area. Call at task level.
#pragma once

#include "controller/runtime/fw_types.h"
#include "tools/headless/script.h"

u8 plc_read_byte(const ScriptAddress& a);
// A bit address changes only its bit.
void plc_write(const ScriptAddress& a, u8 value);
