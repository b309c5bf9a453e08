// The number search the parameter and tool offset pages share: its label and
// the input state; each page reads the typed number on INPUT itself.
#include "controller/display/font.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/display/ui.h"
#include "controller/pages/page_procs.h"

namespace {
constexpr u32 kLabelSection = PAGE_DATAPAR - 1;
constexpr u32 kLabelEntry = 1;
}  // namespace

void pg_number_search_start() {
  lcd_fill_rect(1, 198, 96, 214, 0, LCD_ROP_SET);
  lcd_draw_text(1, 198, lang_view_text(kLabelSection, kLabelEntry), 1);
  g_input_active = 1;
  g_input_count = 0;
  if (g_input_line != nullptr) {
    ui_edit_clear(g_input_line);
    ui_edit_draw(g_input_line);
  }
}
