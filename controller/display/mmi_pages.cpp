// Page framework: the page table's storage and protocol, the pages' resets
// through it, and the page-area clearing. See mmi_pages.h.
#include "controller/display/mmi_pages.h"

#include "controller/display/lcd.h"

PageEntry g_page_table[PAGE_TABLE_SIZE];
i16 g_cur_page;
i16 g_prev_page;

int mmi_page_proc(i32 id, u32 msg, i32 key) {
  if (id < 0 || id >= static_cast<i32>(PAGE_TABLE_SIZE)) return 0;
  PageProc proc = g_page_table[id].proc;
  if (proc == nullptr) return 0;
  return proc(static_cast<u32>(id), msg, static_cast<u32>(key), 0);
}

void mmi_reset_page(i32 id) {
  if (id < 0 || id >= static_cast<i32>(PAGE_TABLE_SIZE)) return;
  PageReset reset = g_page_table[id].reset;
  if (reset != nullptr) reset(0);
}

void mmi_reset_pages(u32 cold) {
  for (const PageEntry& e : g_page_table) {
    if (e.reset != nullptr) e.reset(cold);
  }
}

namespace {

// Title and bottom rows as the page being left needs them refilled.
void refill_rows(i16 previous) {
  if (previous == PAGE_PROGRAM || previous == PAGE_GRAPH)
    lcd_fill_rect(0, 0, MMI_SCREEN_RIGHT, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  if (previous == PAGE_GRAPH)
    lcd_fill_rect(0, MMI_BOTTOM_TOP, MMI_SCREEN_RIGHT, MMI_BOTTOM_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
}

bool is_pos_or_prog_page(i16 id) { return id >= PAGE_POS_REL && id <= PAGE_PROGDIR; }

}  // namespace

void mmi_clear_page_on_change() {
  if (g_cur_page == g_prev_page) return;
  const i16 previous = g_prev_page;
  refill_rows(previous);
  g_prev_page = g_cur_page;
  // Between position and program pages the status block on the right stays.
  const i32 right = is_pos_or_prog_page(previous) && is_pos_or_prog_page(g_cur_page) ? MMI_STATUS_BLOCK_LEFT
                                                                                       : MMI_SCREEN_RIGHT;
  lcd_fill_rect(0, MMI_BODY_TOP, right, MMI_BODY_BOTTOM, 0, LCD_ROP_SET);
}

void mmi_clear_page() {
  refill_rows(g_prev_page);
  g_prev_page = g_cur_page;
  const i32 top = g_cur_page == PAGE_GRAPH ? 0 : MMI_BODY_TOP;
  lcd_fill_rect(0, top, MMI_SCREEN_RIGHT, MMI_BODY_BOTTOM, 0, LCD_ROP_SET);
}
