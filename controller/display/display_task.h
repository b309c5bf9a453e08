// Display task: key dispatch to the pages, the periodic page refresh, and the
// state other subsystems read.
#pragma once

#include "controller/runtime/fw_types.h"

// Function-key page groups (values of g_page_group).
enum : i16 {
  PAGE_GROUP_NONE = -1,
  PAGE_GROUP_POS = 1,
  PAGE_GROUP_PROG = 2,
  PAGE_GROUP_OFFSET = 3,
  PAGE_GROUP_ALARM = 4,
  PAGE_GROUP_SETTING = 5,
  PAGE_GROUP_PARAM = 6,
  PAGE_GROUP_DIAG = 7,
};

// The sub-page selector of each group, and the copies pages read.
struct PageSubpages {
  i32 pos;               // 1-4
  i32 prog;              // 1 program, 2 MDI, 3 directory
  i32 offset;            // 1 offset, 2 macro, 3 tool life
  i32 offset_copy;
  i32 alarm;             // 1 CNC alarms, 2 PLC alarms
  i32 setting_set;       // 1 graphic set, 2 setting set
  i32 setting_set_copy;
  i32 graphic;           // 1 graphic settings, 2 graphic
  i32 setting;           // 2 switches, 3 backup, 4 level, 5 clock
  i32 param;             // the page the next PARAM key shows: 3 data, 1 pitch, 2 bit
  i32 param_copy;        // 3 while the bit page was the last PARAM page drawn
  i32 diag;
  i32 diag_copy;
};

extern u8 g_disp_op_mode;           // operating mode as the display last took it over (MODE_*)
extern i16 g_page_group;            // function-key group on screen, PAGE_GROUP_*
extern PageSubpages g_page_subpage;
// While above 0 the automatic switch to the alarm pages is suppressed; set by
// the reset key, counted down by the keyboard task every second pass.
extern i16 g_alarm_page_hold;

// Task entry, priority 58.
void mmi_display_task(void* arg);
