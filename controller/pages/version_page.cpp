// Version page (page 20): model, software version, the hardware line and the
// loaded ladder's information lines. The page is static and uses no key.
#include <cstring>

#include "controller/display/font.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/pages/page_procs.h"
#include "controller/plc/plc.h"
#include "controller/program/editor.h"
#include "controller/runtime/hw_stubs.h"

namespace {

constexpr char kModel[] = "TVXRL270";
constexpr char kSoftwareVersion[] = "8.03";
constexpr i32 kLabelX = 78;
constexpr u8 kLabelColour = 56;
constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390
constexpr i32 kLineY[7] = {38, 56, 74, 110, 128, 146, 164};
// The file's lines 1, 3, 2 and 4, as the loader stores them.
constexpr u32 kInfoText[4] = {0, 1, 2, 4};

const char* text(u32 entry) { return lang_view_text(PAGE_VERSION - 1, entry); }

// Characters up to the label's end; a trailing CR or LF counts as one more.
i32 label_length(const char* s) {
  i32 n = 0;
  while (n < 100 && s[n] != 0 && s[n] != '\r' && s[n] != '\n') ++n;
  if (n < 100 && (s[n] == '\r' || s[n] == '\n')) ++n;
  return n;
}

void draw_line(u32 line, const char* value) {
  const char* label = text(line + 1);
  const i32 y = kLineY[line];
  lcd_draw_text_color(kLabelX, y, label, 1, kLabelColour, 0);
  lcd_draw_text(kLabelX + 8 * label_length(label), y, value, 1);
}

}  // namespace

void pg_version_draw() {
  g_input_count = 0;
  g_input_active = 0;
  g_cur_page = PAGE_VERSION;
  mmi_clear_page();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(text(0));
  mmi_draw_prog_seq();
  draw_line(0, kModel);
  draw_line(1, kSoftwareVersion);
  const u32 w = g_hw_ident_word;
  char hw[64];
  mmi_format(hw, sizeof hw, "%d.%02d.%03d--%02d.%02d.%02d", static_cast<int>(w >> 13), static_cast<int>((w >> 8) & 31),
             static_cast<int>(w & 255), static_cast<int>(((w >> 9) & 63) + 5), static_cast<int>((w >> 5) & 15),
             static_cast<int>(w & 31));
  draw_line(2, hw);
  char info[PLC_INFO_BYTES];
  for (u32 i = 0; i < 4; ++i) {
    std::memcpy(info, g_plc_info[kInfoText[i]], PLC_INFO_BYTES);
    info[PLC_INFO_BYTES - 1] = 0;
    draw_line(3 + i, info);
  }
  mmi_draw_st_fields();
}

int pg_version_proc(u32, u32 msg, u32, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_version_draw(); return 1;
    case PAGE_MSG_REFRESH:
      mmi_draw_prog_seq();
      mmi_draw_st_fields();
      return 1;
    default: return 0;   // no key is used
  }
}
