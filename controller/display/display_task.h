// The display task's framework: the state of the man-machine loop that other
// subsystems read, the loop's key intake (auto-repeat, the long press of the
// bit parameter page, the switch to the alarm pages on a new alarm), the
// refresh of the page on screen, the bottom row's status fields and the reset
// housekeeping. The loop itself, which follows the operating mode and hands
// keys to the page groups, and the display start are in
// controller/pages/display_loop.h.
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

extern u8 g_prev_disp_op_mode;      // g_disp_op_mode at the last mode change handled; 63 at start
extern i32 g_prog_subpage_saved;    // PROG selector saved when edit mode began
extern i32 g_last_key;              // last key handed to mmi_dispatch_key, -1 at start
extern u32 g_key_changed;           // 1 when that key differs from the one before, or after a mode change

// Bottom row.
enum : u8 {
  MMI_BOTTOM_ALARM_SHOWN = 1,       // alarm or message text shown
  MMI_BOTTOM_HOLD_SHOWN = 2,        // feed-hold text shown
  MMI_BOTTOM_STATE_SHOWN = 4,       // execution-state text shown
};
extern u8 g_bottom_line_flags;      // MMI_BOTTOM_*
extern i32 g_bottom_hint;           // hint at x 304, set by pages: 0 blank, 1 and 2 the two hint texts
constexpr u8 MMI_ESTOP_LATCHED = 30;
extern u8 g_disp_estop_latch;       // MMI_ESTOP_LATCHED while the emergency stop has been seen, else 0
constexpr u8 MMI_PULSE_LOOPS = 4;   // display loops a pulse bit for the ladder lasts
extern u8 g_plc_pulse_count;        // loops left for F197.1 (PLC pulse key)
extern u8 g_softpanel_pulse_counts[5];  // loops left for F75.1-F75.5 (soft operator panel)
constexpr u32 MMI_PROMPT_LOOPS = 20;    // display loops a prompt or error text stays

constexpr i16 MMI_ALARM_PAGE_HOLD = 600;  // keyboard passes (two ticks each) after a reset
extern u16 g_lcd_contrast;          // stored contrast step 0-31 (kept in the NVRAM image)

// Display loop timing, in ticks.
constexpr u32 MMI_TICKS_IDLE = 22;        // after the refresh of a loop without a key
constexpr u32 MMI_TICKS_KEY = 12;         // after the refresh of a loop with a key
constexpr u32 MMI_TICKS_BEFORE_REFRESH = 2;
constexpr u32 MMI_TICKS_CURSOR = 8;       // editor cursor keys
constexpr u32 MMI_HOLD_FOR_INSERT = 180;  // keyboard hold ticks after which LEFT/RIGHT become KEY_INSERT

// The display loop's own state between loops.
struct DisplayLoop {
  i16 n;          // loops since the last key or mode change
  u8 repeat;      // 1 while a held key's auto-repeat is armed
  u8 long_done;   // KEY_INSERT was given for the key being held
  i32 long_key;   // LEFT or RIGHT being timed on the bit parameter page, -1 none
};

void mmi_loop_init(DisplayLoop* loop);
// One loop's key intake (alarm switch, long press, auto-repeat) and the write
// switches; returns the loop's key (-1 or 0 when none). The keyboard's event
// is taken here, so a key posted later in the loop is left for the next.
i32 mmi_loop_take_key(DisplayLoop* loop);
// True when key is a code the pages take (10-166).
bool mmi_take_key(i32 key);
// Bottom row, then the current page's refresh; the page's answer.
int mmi_refresh_page(i32 key);
void mmi_draw_bottom_state();
void mmi_draw_exec_state();
void mmi_draw_feed_hold();
void mmi_draw_alarm_state();
void mmi_draw_mode_name();
// Reset housekeeping (the reset keys, the cold start and the warm restart).
void mmi_reset_key();
// Contrast set-up from g_lcd_contrast.
void mmi_lcd_hw_init();
// The row mark of the list pages (an 8 x 11 triangle), or its cell cleared.
void mmi_draw_mark(i32 x, i32 y, u32 on);
