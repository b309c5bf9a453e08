// The slides' record in the NVRAM image and the start's check against it.
// See slide_record.h.
#include "controller/firmware/slide_record.h"

#include "controller/motion/motion.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/os_irq.h"

SlideRecord g_slide_record;

namespace {

bool s_checked;

// A placement is read back from the view's millimetres: one micrometre of
// rounding is the same position.
constexpr i64 kSlack = 1;

bool off(i32 placed, i32 recorded, i32 before) {
  const i64 d = static_cast<i64>(placed) - (static_cast<i64>(recorded) + before);
  return d > kSlack || d < -kSlack;
}

}  // namespace

void fw_record_slides() {
  HwSlides s{};
  hw_slides(&s);
  g_slide_record.mark = FW_SLIDE_RECORD_MARK;
  i32 held_x = 0;
  i32 held_z = 0;
  hw_lost_slide_travel(&held_x, &held_z);
  g_slide_record.x = static_cast<i32>(static_cast<u32>(s.x) + static_cast<u32>(g_hw_refused_travel[0].load()) +
                                      static_cast<u32>(held_x));
  g_slide_record.z = static_cast<i32>(static_cast<u32>(s.z) + static_cast<u32>(g_hw_refused_travel[1].load()) +
                                      static_cast<u32>(held_z));
}

void fw_check_slides() {
  if (s_checked) return;
  HwSlides s{};
  if (hw_slides(&s) == 0) return;
  s_checked = true;
  if (g_slide_record.mark != FW_SLIDE_RECORD_MARK) return;
  const bool x = off(s.placed_x, g_slide_record.x, s.before_x);
  const bool z = off(s.placed_z, g_slide_record.z, s.before_z);
  if (!x && !z) return;
  {
    OsCritical cs;
    mot_forget_reference();
  }
  alm_raise(FW_ALARM_SLIDES_MOVED, 0, 0, 0, ALM_CLEAR_RESET, x && z ? "X Z" : (x ? "X" : "Z"));
}
