// Stand-ins for the screen pages until they are built. Each page does only
// what the display framework needs of it: it registers its procedure, becomes
// the page on screen when drawn (clearing the page area on a change) and
// draws its title.
#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/key_codes.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/plc_pages.h"
#include "controller/program/status_block.h"
#include "controller/standins/pages_common.h"

namespace {
constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390
}  // namespace

void standin_page_draw(i16 id) {
  g_cur_page = id;
  mmi_clear_page_on_change();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  lcd_draw_text_color(1, 0, lang_view_text(static_cast<u32>(id - 1), 0), 1, LCD_COLOR_TEXT, MMI_ROW_COLOUR);
}

int standin_page_proc(u32 msg, void (*draw)()) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: draw(); return 1;
    case PAGE_MSG_REFRESH: return 1;
    default: return 0;
  }
}

int standin_status_page_proc(u32 msg, void (*draw)()) {
  if (msg == PAGE_MSG_REFRESH) {
    pg_draw_status_block(0);
    return 1;
  }
  return standin_page_proc(msg, draw);
}

void standin_status_page_draw(i16 id) {
  standin_page_draw(id);
  pg_draw_status_block(1);
}

void pg_toollife_draw() { standin_page_draw(PAGE_TOOLLIFE); }

int pg_toollife_proc(u32, u32 msg, u32, u32) { return standin_page_proc(msg, pg_toollife_draw); }
