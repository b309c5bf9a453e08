// The display task: its loop, the display start (cold start and warm
// restart) and the follow of the operating mode with the program page's save
// before the page or mode changes. Each page's state comes back through its
// reset in the page table. See display_loop.h.
#include "controller/pages/display_loop.h"

#include "controller/display/display_task.h"
#include "controller/display/key_codes.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/motion/exec_words.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/page_table.h"
#include "controller/pages/program_pages.h"
#include "controller/plc/plc.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/console.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

namespace {

constexpr u32 kPlcReadyPolls = 30;   // cold start: steps of 10 ticks waiting for the ladder

bool is_cursor_key(i32 key) { return key >= static_cast<i32>(KEY_UP) && key <= static_cast<i32>(KEY_LEFT); }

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
  // The key after a mode change is a first press: a shared key pressed
  // before it replaces nothing (memory mode has moved the cursor).
  mmi_forget_key();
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
      OsCritical cs;
      g_exec_line = g_edt_line_block[g_edt_cursor_line];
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
  mmi_reset_pages(1);
  g_auto_seq_switch = g_auto_seq_kept;
  g_param_write_switch = 0;
  lvl_refresh();
  os_delay(2);
  os_delay(2);
  os_delay(2);
  prg_select_current();
  lang_load_all();
  mmi_reset_key();
  os_delay(20);
  pg_clock_init_face();

  // The ladder may not run at all; the display starts without it.
  for (u32 i = 0; i < kPlcReadyPolls && g_nc_ready == 0; ++i) os_delay(10);

  os_delay(3);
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
  mmi_reset_pages(0);
  g_auto_seq_switch = g_auto_seq_kept;
  g_param_write_switch = 0;
  os_delay(3);
  lvl_refresh();
  pg_level_update_switches();
  os_delay(3);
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
