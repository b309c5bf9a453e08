// Where the slides stood when the retained positions were saved. The NVRAM
// image holds the controller's machine position and the 3D view's machine
// state file holds the slides; both are written at exit, one after the
// other, so a kill between the two leaves them from different moments. The
// image therefore keeps the slides' position beside the machine position,
// and at start the first placement of the slides (the machine state loaded)
// is checked against it: slides elsewhere leave the axes unreferenced, with
// alarm 306, so that nothing trusts a machine position that no longer
// belongs to the slides until a reference return.
#pragma once

#include "controller/runtime/fw_types.h"

// "SLD1": the record holds a position. An image written before the record
// existed holds zeros there and is not checked.
constexpr u32 FW_SLIDE_RECORD_MARK = 0x31444C53;
constexpr u32 FW_ALARM_SLIDES_MOVED = 306;

struct SlideRecord {
  u32 mark;
  i32 x;  // 0.001 mm, X as a radius
  i32 z;
};
extern SlideRecord g_slide_record;

// Before the image is saved: the slides where the travel the controller has
// counted leaves them (made, still in the ring, refused and not yet taken
// back, or held by a reference return's clamp).
void fw_record_slides();
// Root task, every round until the slides are first placed: that placement
// against the record (moved by whatever the slides made before it).
void fw_check_slides();
