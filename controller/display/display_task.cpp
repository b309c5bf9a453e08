// The display task's framework: the loop's key intake (alarm switch, long
// press, auto-repeat), the page refresh, the reset housekeeping and the
// contrast. The bottom row's fields are in display_bottom.cpp; the loop and
// the display start are in controller/pages/display_loop.cpp. See
// display_task.h.
#include "controller/display/display_task.h"

#include "controller/display/key_codes.h"
#include "controller/display/keyboard.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/plc/plc.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/console.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

u8 g_disp_op_mode;
u8 g_prev_disp_op_mode = 63;
i16 g_page_group = PAGE_GROUP_NONE;
PageSubpages g_page_subpage;
i16 g_alarm_page_hold;
i32 g_prog_subpage_saved;
i32 g_last_key = -1;
u32 g_key_changed;
u8 g_bottom_line_flags;
i32 g_bottom_hint;
u8 g_disp_estop_latch;
u8 g_plc_pulse_count;
u8 g_softpanel_pulse_counts[5];
u16 g_lcd_contrast;

namespace {

constexpr u16 kContrastDefault = 10;
constexpr u16 kContrastMax = 31;
constexpr u32 kContrastSteps = 16;   // pulses from any step down to the lowest

bool is_left_right(u32 key) { return key == KEY_LEFT || key == KEY_RIGHT; }

// Long press on the bit parameter page: a short LEFT or RIGHT is delivered
// on release, a hold past MMI_HOLD_FOR_INSERT gives one KEY_INSERT.
void long_press(DisplayLoop* s, i32& key, u32 held) {
  if ((key == static_cast<i32>(KEY_RIGHT) || key == static_cast<i32>(KEY_LEFT)) && s->long_key == -1) {
    s->long_key = key;
    s->long_done = 0;
  }
  if (is_left_right(held)) {
    if (s->long_done == 0 && g_kbd_hold_ticks <= MMI_HOLD_FOR_INSERT) {
      if (key == s->long_key) key = -1;
    } else if (s->long_done == 0) {
      key = static_cast<i32>(KEY_INSERT);
      s->long_done = 1;
    } else {
      key = -1;
    }
  } else if ((s->long_key == static_cast<i32>(KEY_RIGHT) || s->long_key == static_cast<i32>(KEY_LEFT)) &&
             held == 0) {
    if (s->long_done == 0) {
      key = g_kbd_hold_ticks <= MMI_HOLD_FOR_INSERT ? s->long_key : static_cast<i32>(KEY_INSERT);
    } else {
      key = -1;
      s->long_done = 0;
    }
    s->long_key = -1;
  }
}

// Auto-repeat of a held cursor or page key.
void auto_repeat(DisplayLoop* s, i32& key, u32 held) {
  s->long_key = -1;
  s->long_done = 0;
  s->repeat = 0;
  if (key > 0 || g_mode_request_changed != 0 || g_page_group == PAGE_GROUP_POS) return;
  const bool cursor = held == KEY_UP || held == KEY_DOWN || held == KEY_RIGHT || held == KEY_LEFT;
  const bool page = (held == KEY_PAGE_UP || held == KEY_PAGE_DOWN) &&
                    (g_page_group != PAGE_GROUP_PROG || (g_op_mode == MODE_EDIT && g_disp_op_mode == MODE_EDIT));
  if (!cursor && !page) return;
  s->repeat = 1;
  const i16 after = g_page_group == PAGE_GROUP_PROG && cursor ? 3 : 5;
  if (s->n > after) key = static_cast<i32>(held);
}

}  // namespace

void mmi_loop_init(DisplayLoop* loop) {
  loop->n = 0;
  loop->repeat = 0;
  loop->long_done = 0;
  loop->long_key = -1;
}

i32 mmi_loop_take_key(DisplayLoop* loop) {
  i32 key = 0;
  u32 held = 0;
  {
    OsCritical cs;
    // The event is taken with the snapshot: a key posted later in this loop
    // (while it follows a mode change or dispatches) waits for the next one.
    key = g_key_event;
    g_key_event = -1;
    held = g_key_held;
    // A new alarm shows its page once no key is pending or held.
    if (static_cast<i32>(held) <= 0 && key <= 0 && g_page_group != PAGE_GROUP_ALARM &&
        (g_alm_cnc_flag > 0 || g_alm_plc_flag > 0) && g_alarm_page_hold <= 0) {
      g_alarm_page_hold = 0;
      if (g_alm_plc_flag > 0) {
        key = static_cast<i32>(KEY_ALARM);
        g_page_subpage.alarm = 2;
      }
      if (g_alm_cnc_flag > 0) {
        key = static_cast<i32>(KEY_ALARM);
        g_page_subpage.alarm = 1;
      }
    }
  }

  if (g_page_group == PAGE_GROUP_PARAM && g_page_subpage.param == 3 && held != KEY_UP && held != KEY_DOWN)
    long_press(loop, key, held);
  else
    auto_repeat(loop, key, held);

  // Nothing may be written while the ladder's write-enable signal is off.
  if (!plc_bit(g_plc_g, 46, 3)) {
    g_prog_write_switch = 0;
    g_param_write_switch = 0;
  }
  return key;
}

bool mmi_take_key(i32 key) { return key >= static_cast<i32>(KEY_EOB) && key <= 166; }

int mmi_refresh_page(i32 key) {
  // A running program takes its start from the editor no longer.
  if (g_edt_program_changed == 1 && (g_auto_running != 0 || g_mdi_running != 0) && g_feed_hold == 0 &&
      g_single_block_stop == 0)
    g_edt_program_changed = 0;
  mmi_draw_bottom_state();
  return mmi_page_proc(g_cur_page, PAGE_MSG_REFRESH, key);
}

void mmi_reset_key() {
  if (g_input_error != 13 && g_disp_op_mode == MODE_EDIT) edt_cursor_home();
  mdi_request_clear();
  {
    OsCritical cs;
    g_alarm_page_hold = MMI_ALARM_PAGE_HOLD;
    g_alm_present = 0;
    g_alm_last_number = 0xFFFF;
    g_alm_saved_number = 0xFFFF;
    g_input_error = 0;
  }
  mmi_reset_page(PAGE_POS_REL);
}

void mmi_lcd_hw_init() {
  if (g_lcd_contrast > kContrastMax) g_lcd_contrast = kContrastDefault;
  // From any step down to the lowest, twice; then up to the stored step.
  for (int round = 0; round < 2; ++round) {
    hw_lcd_contrast_dir(0);
    for (u32 i = 0; i < kContrastSteps; ++i) hw_lcd_contrast_pulse();
    os_delay(1);
  }
  hw_lcd_contrast_dir(1);
  for (u32 i = 1; i <= g_lcd_contrast; ++i) {
    hw_lcd_contrast_pulse();
    if (i % 10 == 0) os_delay(1);
  }
}

void mmi_draw_mark(i32 x, i32 y, u32 on) {
  static const u8 kMark[11] = {0xC0, 0xF0, 0xFC, 0xFF, 0xFF, 0xFC, 0xF0, 0xC0, 0, 0, 0};
  if (on == 0) {
    lcd_fill_rect(x, y, x + 7, y + 7, 0, LCD_ROP_SET);
    return;
  }
  lcd_draw_bitmap(kMark, x, y, 8, 11, LCD_ROP_SET);
}
