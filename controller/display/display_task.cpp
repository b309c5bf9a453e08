// Display task: the display loop, its key intake and timing, mode follow,
// page refresh, reset housekeeping and the display start. The bottom row's
// fields are in display_bottom.cpp. See display_task.h.
#include "controller/display/display_task.h"

#include "controller/display/key_codes.h"
#include "controller/display/keyboard.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/backup_page.h"
#include "controller/pages/bitpar_page.h"
#include "controller/pages/level_page.h"
#include "controller/pages/macro_page.h"
#include "controller/pages/offset_page.h"
#include "controller/pages/graph_page.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/toollife_page.h"
#include "controller/pages/plc_pages.h"
#include "controller/pages/switch_page.h"
#include "controller/plc/plc_signals.h"
#include "controller/program/editor.h"
#include "controller/program/program_pages.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/console.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/plc/plc.h"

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

constexpr u32 kPlcReadyPolls = 30;   // cold start: steps of 10 ticks waiting for the ladder
constexpr u16 kContrastDefault = 10;
constexpr u16 kContrastMax = 31;
constexpr u32 kContrastSteps = 16;   // pulses from any step down to the lowest

bool is_cursor_key(i32 key) { return key >= static_cast<i32>(KEY_UP) && key <= static_cast<i32>(KEY_LEFT); }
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
      if (key == s->long_key) {
        key = -1;
        g_key_event = -1;
      }
    } else if (s->long_done == 0) {
      key = static_cast<i32>(KEY_INSERT);
      g_key_event = static_cast<i32>(KEY_INSERT);
      s->long_done = 1;
    } else {
      key = -1;
      g_key_event = -1;
    }
  } else if ((s->long_key == static_cast<i32>(KEY_RIGHT) || s->long_key == static_cast<i32>(KEY_LEFT)) &&
             held == 0) {
    if (s->long_done == 0) {
      key = g_kbd_hold_ticks <= MMI_HOLD_FOR_INSERT ? s->long_key : static_cast<i32>(KEY_INSERT);
    } else {
      key = -1;
      g_key_event = -1;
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

void reset_selectors() {
  PageSubpages& s = g_page_subpage;
  s.pos = 1;
  s.prog = 1;
  s.alarm = 1;
  s.offset_copy = 1;
  s.setting_set_copy = 1;
  s.diag_copy = 1;
  s.graphic = 1;
  s.setting = 2;
}

// The screen pages' state back to their first screen, for the pages that
// exist; the numbering switch comes back from its kept copy.
void reset_page_state() {
  g_bitpar_bit = 7;
  g_bitpar_row = 1;
  g_bitpar_screen = 1;
  g_datapar_row = 1;
  g_datapar_screen = 1;
  g_pitch_row = 1;
  g_pitch_screen = 1;
  g_ofs_page_row = 1;
  g_ofs_page_screen = 1;
  g_macro_row = 1;
  g_macro_screen = 1;
  g_tlf_page_mode = TLF_PAGE_LIST;
  g_diag_screen = 1;
  g_diag_cursor = 1;
  g_plcst_screen = 1;
  g_plcst_cursor = 0;
  g_plcst_bit = 0;
  g_plcdt_screen = 1;
  g_plcdt_cursor = 0;
  g_prgdir_screen = 1;
  g_switch_row = 0;
  g_graph_row = 1;
  g_auto_seq_switch = g_auto_seq_kept;
}

void reset_mdi_state() {
  mdi_clear_modal_g();
  for (f64& v : g_mdi_values) v = MDI_VALUE_EMPTY;
}

void fill_rows() {
  lcd_fill_rect(0, 0, MMI_SCREEN_RIGHT, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  lcd_fill_rect(0, MMI_BOTTOM_TOP, MMI_SCREEN_RIGHT, MMI_BOTTOM_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
}

// The start page by bit parameter 6.7: relative (0) or absolute (1) position.
void draw_start_page() {
  fill_rows();
  if (g_bit_param_bits[6][7] == 1) {
    g_page_subpage.pos = 2;
    pg_pos_abs_draw();
  } else {
    g_page_subpage.pos = 1;
    pg_pos_rel_draw();
  }
}

}  // namespace

void mmi_loop_init(DisplayLoop* loop) {
  loop->n = 0;
  loop->repeat = 0;
  loop->long_done = 0;
  loop->long_key = -1;
}

i32 mmi_loop_take_key(DisplayLoop* loop) {
  g_os_irq_enabled = 0;
  i32 key = g_key_event;
  const u32 held = g_key_held;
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
  g_os_irq_enabled = 1;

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

bool mmi_take_key(i32 key) {
  g_os_irq_enabled = 0;
  g_key_event = -1;
  g_os_irq_enabled = 1;
  return key >= static_cast<i32>(KEY_EOB) && key <= 166;
}

void mmi_display_task(void*) {
  os_delay(2);
  mmi_cold_start();
  os_delay(20);
  DisplayLoop loop;
  mmi_loop_init(&loop);
  for (;;) {
    const i32 key = mmi_loop_take_key(&loop);
    prg_open_current();
    if (mmi_follow_mode()) {
      loop.n = 0;
      os_delay(5);
    }
    if (is_cursor_key(key) && g_op_mode == MODE_EDIT && g_disp_op_mode == MODE_EDIT &&
        g_page_group == PAGE_GROUP_PROG) {
      if (mmi_take_key(key)) {
        mmi_dispatch_key(key);
        os_delay(MMI_TICKS_CURSOR);
        mmi_refresh_page(key);
      }
    } else if (mmi_take_key(key)) {
      loop.n = 0;
      mmi_dispatch_key(key);
      os_delay(MMI_TICKS_BEFORE_REFRESH);
      mmi_refresh_page(key);
      os_delay(MMI_TICKS_KEY - 4u * loop.repeat);
    } else {
      os_delay(MMI_TICKS_BEFORE_REFRESH);
      mmi_refresh_page(key);
      os_delay(MMI_TICKS_IDLE - 9u * loop.repeat);
    }
    ++loop.n;
  }
}

bool mmi_follow_mode() {
  g_disp_op_mode = g_op_mode;
  if (g_disp_op_mode == g_prev_disp_op_mode && g_mode_request_changed == 0) return false;
  g_mode_request_changed = 0;
  g_key_changed = 1;
  if (g_disp_op_mode != MODE_EDIT && mmi_save_before_leave() == 0) return true;  // tried again next loop

  const bool from_edit = g_prev_disp_op_mode == MODE_EDIT;
  if (g_disp_op_mode == MODE_AUTO) {
    if (g_page_group == PAGE_GROUP_PROG && g_page_subpage.prog == 1 && from_edit) {
      if (g_prog_subpage_saved == 2) pg_mdi_draw();
      if (g_prog_subpage_saved == 3) pg_progdir_draw();
      g_page_subpage.prog = g_prog_subpage_saved;
    }
    // The editor is set for running from its cursor line.
    g_edt_state = 0;
    g_edt_anchor_line = g_edt_cursor_line;
    g_edt_cursor_col = 0;
    g_edt_disp_col = 0;
    if (g_auto_running == 0 && g_edt_cursor_line < EDT_BUFFER_LINES) {
      g_os_irq_enabled = 0;
      g_exec_line = g_edt_line_block[g_edt_cursor_line];
      g_os_irq_enabled = 1;
    }
  } else if (g_disp_op_mode == MODE_EDIT) {
    if (!from_edit) g_prog_subpage_saved = g_page_subpage.prog;
    if (g_page_group == PAGE_GROUP_PROG) pg_program_draw();
    g_page_subpage.prog = 1;
  }
  g_prev_disp_op_mode = g_disp_op_mode;
  return true;
}

u32 mmi_save_before_leave() {
  const bool editing = g_prev_disp_op_mode == MODE_EDIT || g_disp_op_mode == MODE_EDIT;
  if (g_page_group != PAGE_GROUP_PROG || g_page_subpage.prog != 1 || !editing) return 1;
  if (g_prg_loaded != 0 && g_prg_stale == 0) return 1;
  if (edt_save_if_modified() == 0) {
    // Retried every loop while a mode change waits: one alarm while it lasts.
    if (alm_find_cnc(304) == nullptr) {
      g_alm_present = 1;
      g_alm_last_number = 304;
      alm_raise_prog(304, 0, 0, 0, ALM_CLEAR_RESET);
    }
    return 0;
  }
  g_prg_stale = 0;
  g_prg_loaded = 1;
  return 1;
}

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
  g_os_irq_enabled = 0;
  g_alarm_page_hold = MMI_ALARM_PAGE_HOLD;
  g_alm_present = 0;
  g_alm_last_number = 0xFFFF;
  g_alm_saved_number = 0xFFFF;
  g_input_error = 0;
  g_os_irq_enabled = 1;
  if (g_pos_rel_select >= 1 && g_pos_rel_select <= 3) g_pos_rel_select = 0;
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

void mmi_cold_start() {
  os_delay(3);
  lcd_clear_screen();
  mmi_lcd_hw_init();
  mmi_build_page_table();
  g_alm_plc_scan_on = 0;
  os_delay(5);
  con_port_bit8(1);
  os_delay(5);
  mmi_draw_logo();
  os_delay(5);
  pg_param_init_maps();
  os_delay(5);
  pg_graph_compute_scale();
  os_delay(5);

  reset_selectors();
  reset_page_state();
  g_lvl_row = 1;   // the level page opens on the password row; a warm restart keeps it
  g_param_write_switch = 0;
  lvl_refresh();
  os_delay(2);
  os_delay(2);
  reset_mdi_state();

  os_delay(2);
  prg_select_current();
  lang_load_all();
  mmi_reset_key();
  os_delay(20);
  pg_clock_init_face();

  // The ladder may not run at all; the display starts without it.
  for (u32 i = 0; i < kPlcReadyPolls && g_nc_ready == 0; ++i) os_delay(10);

  os_delay(3);
  g_backup_row = 0;
  os_delay(4);
  g_alm_plc_scan_on = 1;
  os_delay(33);
  hw_display_enable(1);
  os_delay(2);
  lcd_clear_screen();

  pg_level_update_switches();
  draw_start_page();
  g_page_group = PAGE_GROUP_POS;
}

void mmi_warm_restart() {
  os_delay(3);
  pg_param_init_maps();
  os_delay(3);
  pg_graph_compute_scale();
  os_delay(3);
  reset_selectors();
  reset_page_state();
  g_param_write_switch = 0;
  os_delay(3);
  lvl_refresh();
  pg_level_update_switches();
  os_delay(3);
  reset_mdi_state();
  os_delay(3);
  lcd_clear_screen();
  mmi_draw_logo();
  os_delay(3);
  prg_select_current();
  mmi_reset_key();
  os_delay(3);
  lcd_clear_screen();
  os_delay(5);
  fill_rows();
  g_page_subpage.pos = 1;
  pg_pos_rel_draw();
  g_page_group = PAGE_GROUP_POS;
  os_delay(12);
}

void mmi_draw_mark(i32 x, i32 y, u32 on) {
  static const u8 kMark[11] = {0xC0, 0xF0, 0xFC, 0xFF, 0xFF, 0xFC, 0xF0, 0xC0, 0, 0, 0};
  if (on == 0) {
    lcd_fill_rect(x, y, x + 7, y + 7, 0, LCD_ROP_SET);
    return;
  }
  lcd_draw_bitmap(kMark, x, y, 8, 11, LCD_ROP_SET);
}
