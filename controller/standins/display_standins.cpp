// Stand-ins for display services not built yet: the display task's copy of
// the operating mode, its page group and selectors and the alarm-page hold,
// and the display task itself, which only holds its priority.
#include "controller/display/display_task.h"
#include "controller/runtime/os_kernel.h"

u8 g_disp_op_mode;
i16 g_page_group = PAGE_GROUP_NONE;
PageSubpages g_page_subpage;
i16 g_alarm_page_hold;

void mmi_display_task(void*) {
  for (;;) os_delay(24);
}
