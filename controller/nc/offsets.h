// Block end points and tool offsets: the offset state records are built with
// and the offset vector of an offset number.
#pragma once

#include "controller/runtime/fw_types.h"

struct OffsetState {
  u8 tool;          // tool number of the last T code; 0 keeps the applied offsets
  u8 offset_no;     // offset number of that T code; 0 none
  i32 applied[3];   // offset applied to X (diameter), Z, Y, internal units
  i32 spare;
  u32 comp_mode;    // 0 G40, 1 G41, 2 G42
  u32 tlf_word;     // tool-life word of the selected tool, 0 none
};

extern OffsetState g_offset_state;        // the current state
extern OffsetState g_offset_state_saved;  // kept by the cycles and G41/G42

// The X (diameter) and Z offset of an offset number, with the nose radius
// when comp (a compensation mode) asks for it; (0, 0) for number 0.
void nc_tool_offset_vector(u8 number, u32 comp, i32* x, i32* z);
