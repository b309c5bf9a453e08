// Stand-ins for display services not built yet: the display task's copy of
// the operating mode; the widget pools, which start-up only needs to call;
// the keyboard and display tasks, which only hold their priorities.
#include "controller/display/display_task.h"
#include "controller/display/keyboard.h"
#include "controller/display/ui.h"
#include "controller/runtime/os_kernel.h"

u8 g_disp_op_mode;

void ui_notice_init() {}
void ui_list_pool_init() {}
void ui_gc_pool_init() {}
void ui_init() {}

void kbd_task(void*) {
  for (;;) os_delay(1);
}

void mmi_display_task(void*) {
  for (;;) os_delay(24);
}
