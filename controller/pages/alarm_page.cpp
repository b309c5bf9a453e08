// CNC alarm page (page 14) and PLC alarm and operator message page (page 15).
// Each page's refresh runs a short phase machine, so that one display loop
// never draws everything: page 14 lists in phase 0 and details the cursor
// entry in phase 2, page 15 alternates list and detail.
#include "controller/pages/alarm_page.h"

#include <cstring>

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/key_codes.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/pages/page_procs.h"
#include "controller/runtime/plc_signals.h"
#include "controller/program/editor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"

// Draws the two alarm pages and handles their keys. Drawing a page paints only its frame and sets
// that page's change flag, which makes the next refresh take a snapshot and list it. List, detail
// and key handling all read the same view through a cursor, so they act on the last snapshot, not
// on the live alarm state. Off the alarm pages, the reset key therefore renews both snapshots
// before it clears anything.
u32 g_alm_page_cursor;
i16 g_alm_page_last = -1;
u16 g_alm_page_phase;
u32 g_plcalm_page_cursor;
i16 g_plcalm_page_last = -1;
u16 g_plcalm_page_phase;
u32 g_plcalm_bit_on;

namespace {

// The text section of a page is its page number less one, so page 14 reads its texts from section
// 13.
constexpr u32 kCncSection = PAGE_ALARM - 1;
constexpr u32 kPlcSection = PAGE_PLCALM - 1;
constexpr u8 kNormal = 1;
constexpr u8 kInverse = 81;
constexpr u8 kDim = MMI_DIM_TEXT;
constexpr u8 kText = LCD_COLOR_TEXT;
constexpr i32 kRight = MMI_SCREEN_RIGHT;
constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390
constexpr i32 kCountsY = 20;
constexpr i32 kListY = 40;
constexpr i32 kDetailY = 92;
constexpr i32 kHelpY = 117;
constexpr i32 kHelpBottom = 185;
constexpr i32 kHelpLines = 5;
// Numbers from 500 up to this limit still show kind and number, but pg_alarm_draw_help stops at
// 500 before it indexes the help table.
constexpr u32 kCncNumberLimit = 1000;
constexpr u32 kNoHelpFrom = 500;

// A character cell is 8 pixels wide: five characters from x 25 end at x 65, where clearing may
// begin.
i32 text_right(i32 x, const char* text) { return x + 8 * static_cast<i32>(std::strlen(text)); }

// text at (x, y), then the field's rest up to right cleared, so that a
// shorter text leaves nothing of a longer one.
void draw_field(i32 x, i32 y, const char* text, i32 right, u8 fg) {
  lcd_draw_text_color(x, y, text, kNormal, fg, 0);
  lcd_fill_rect(text_right(x, text), y, right, y + 15, 0, LCD_ROP_SET);
}

// Last usable list index: -1 for an empty list, and at most 23, because the list area holds three
// rows of eight. A count of 30 gives 23. The result is signed, so callers must test for -1 before
// casting it to an unsigned index.
i16 last_index(u16 count) { return static_cast<i16>(count == 0 ? -1 : (count - 1 > 23 ? 23 : count - 1)); }

// The lowest line of the help area: the fifth line's band, below the
// rectangle the help clearing takes (which ends at y 185).
void clear_fifth_help_line() { lcd_fill_rect(24, kHelpBottom, kRight, kHelpBottom + 16, 0, LCD_ROP_SET); }

// Paints the frame common to both pages. It drops pending input and sets g_cur_page, which the key
// handlers test to decide whether a key is theirs. The title bar is filled only up to x 389, so
// the fill stays off the program name.
void draw_page(i16 id, u32 section) {
  g_input_count = 0;
  g_input_active = 0;
  g_cur_page = id;
  mmi_clear_page();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(lang_view_text(section, 0));
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
}

// One count of the counts line, its field ending at right.
void draw_count(i32 x, i32 right, u32 section, u32 none_entry, u32 format_entry, u16 count, u8 colour) {
  // Fields of the counts line adjoin (36 to 179, 180 to 319, then 320 on), so each one clears
  // exactly up to the start of the next.
  char text[64];
  if (count == 0) {
    draw_field(x, kCountsY, lang_view_text(section, none_entry), right, kText);
    return;
  }
  mmi_format(text, sizeof text, lang_view_text(section, format_entry), static_cast<int>(count));
  draw_field(x, kCountsY, text, right, colour);
}

void draw_counts() {
  // The PLC count covers alarms and operator messages together. With 5 entries of which 2 are
  // messages, the line shows 3 alarms and 2 messages.
  const u16 plc_alarms = static_cast<u16>(g_alm_plc_count - g_alm_msg_count);
  draw_count(36, 179, kCncSection, 6, 7, g_alm_cnc_count, kDim);
  draw_count(180, 319, kPlcSection, 3, 4, plc_alarms, kDim);
  draw_count(320, kRight, kPlcSection, 6, 7, g_alm_msg_count, kText);
}

// Page 14, phase 2: kind, program, line, number and help of the cursor entry.
void draw_cnc_detail() {
  // The cursor is checked against the current count, since the list may have become shorter or
  // empty after the cursor was set. The low 16 bits of a view entry are the alarm number.
  const i16 last = last_index(g_alm_cnc_count);
  const u32 number = last >= 0 && g_alm_page_cursor <= static_cast<u32>(last)
                         ? (g_alm_cnc_view[g_alm_page_cursor] & 0xFFFFu)
                         : ALM_CNC_VIEW_EMPTY;
  if (number >= kCncNumberLimit) {
    lcd_fill_rect(24, kDetailY, kRight, kHelpBottom, 0, LCD_ROP_SET);
    clear_fifth_help_line();
    return;
  }
  // Kind doubles as the text entry: 0 gives 1, 1 to 299 gives 2, 300 to 399 gives 3, 400 to 499
  // gives 4, and 500 to 999 keeps the 5 set here.
  u32 kind = 5;
  if (number == 0)
    kind = 1;
  else if (number < 300)
    kind = 2;
  else if (number < 400)
    kind = 3;
  else if (number < 500)
    kind = 4;
  draw_field(25, kDetailY, lang_view_text(kCncSection, kind), 95, kDim);

  u32 info = 0;
  char name[8] = {};
  // The order of the tests matters: alm_get_info is asked only for kind 2, and info is compared
  // only after that call has succeeded.
  if (kind == 2 && alm_get_info(number, &info, name) && info >= 2) {
    char line[64];
    // Cuts the name to five characters, which take 40 pixels between the label before it and the
    // line text from x 221.
    name[5] = '\0';
    mmi_format(line, sizeof line, lang_view_text(kCncSection, 9), static_cast<int>(info));
    draw_field(145, kDetailY, lang_view_text(kCncSection, 8), 180, kDim);
    draw_field(181, kDetailY, name, 220, kDim);
    draw_field(221, kDetailY, line, kRight, kDim);
  } else {
    lcd_fill_rect(104, kDetailY, kRight, kDetailY + 16, 0, LCD_ROP_SET);
  }
  // Drawn after the clearing above, which starts at x 104, only 8 pixels right of where this
  // number begins, and would wipe part of it.
  mmi_draw_number_right_dim(96, kDetailY, static_cast<i32>(number), 3, 3);
  os_delay(15);
  pg_alarm_draw_help(number);
}

// Page 15, phase 1: kind, number, A address and the A bit's comment.
void draw_plc_detail() {
  const i16 last = last_index(g_alm_plc_count);
  const u32 entry =
      last >= 0 && g_plcalm_page_cursor <= static_cast<u32>(last) ? g_alm_plc_view[g_plcalm_page_cursor] : 0;
  // An entry packs the number in bits 0 to 15, the A bit in bits 16 to 18 and the A byte in bits
  // 24 to 31. For example, 0x050303E8 is number 1000 at A5.3.
  const u32 number = entry & 0xFFFFu;
  const u32 a_byte = entry >> 24;
  const u32 bit = (entry >> 16) & 7u;
  const bool alarm = number >= ALM_PLC_FIRST && number < ALM_MSG_FIRST;
  const bool message = number >= ALM_MSG_FIRST && number <= 9999;
  if (!alarm && !message) {
    lcd_fill_rect(24, kDetailY, kRight, 159, 0, LCD_ROP_SET);
    return;
  }
  const u8 colour = alarm ? kDim : kText;
  draw_field(25, kDetailY, lang_view_text(kPlcSection, alarm ? 1 : 5), 87, colour);
  draw_field(153, kDetailY, lang_view_text(kPlcSection, 2), 263, colour);
  os_delay(2);
  char text[16];
  mmi_format(text, sizeof text, "%4ld", static_cast<long>(number));
  lcd_draw_text_color(88, kDetailY, text, kNormal, colour, 0);
  if (alarm)
    mmi_draw_number_right_dim(264, kDetailY, static_cast<i32>(a_byte), 3, 3);
  else
    mmi_draw_number_right(264, kDetailY, static_cast<i32>(a_byte), 3, 3);
  mmi_format(text, sizeof text, ".%1d", static_cast<int>(bit));
  // The address starts at x 264 and its three digits take 24 pixels, so the point and bit follow
  // at x 288.
  lcd_draw_text_color(288, kDetailY, text, kNormal, colour, 0);
  // The A byte comes from the view, which nvram.bin restores: only bytes
  // that exist have a comment.
  const char* comment = a_byte < ALM_PLC_BIT_BYTES ? g_plc_texts_a[a_byte].text[bit + 1] : "";
  // Text row bit + 1 belongs to the bit, so bit 3 reads row 4. The first five characters of a row
  // are not shown, and a row with nothing after them clears the comment line instead.
  if (std::strlen(comment) > 5) {
    lcd_fill_rect(32, kHelpY, kRight, 132, 0, LCD_ROP_SET);
    lcd_draw_text_color(32, kHelpY, comment + 5, kNormal, colour, 0);
    os_delay(4);
  } else {
    lcd_fill_rect(24, kHelpY, kRight, 132, 0, LCD_ROP_SET);
  }
}

void refresh_cnc() {
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
  // A change restarts the cycle at the list. The flag is cleared before the snapshot, so one set
  // while the list is being drawn starts another cycle at the next refresh.
  if (g_alm_cnc_flag != 0) g_alm_page_phase = 0;
  g_alm_cnc_flag = 0;
  switch (g_alm_page_phase) {
    case 0:
      alm_snapshot_cnc();
      draw_counts();
      pg_alarm_draw_list(0);
      g_alm_page_last = last_index(g_alm_cnc_count);
      break;
    case 2: draw_cnc_detail(); break;
    default: break;
  }
  // Counts 0, 1, 2, 3 and back to 0. Phases 1 and 3 draw nothing new in list or detail, so the
  // detail follows its list two refreshes later.
  g_alm_page_phase = static_cast<u16>((g_alm_page_phase + 1) & 3u);
  os_delay(15);
}

void refresh_plc() {
  mmi_draw_prog_seq();
  mmi_draw_st_fields();
  if (g_alm_plc_flag != 0) g_plcalm_page_phase = 0;
  g_alm_plc_flag = 0;
  if (g_plcalm_page_phase == 0) {
    alm_snapshot_plc();
    draw_counts();
    pg_alarm_draw_list(1);
    g_plcalm_page_last = last_index(g_alm_plc_count);
  } else {
    draw_plc_detail();
  }
  // Toggles between 0 and 1, so without a new change the list is still taken afresh at every
  // second refresh.
  g_plcalm_page_phase = static_cast<u16>(g_plcalm_page_phase ^ 1u);
}

// The list cursor keys of both pages over the last index of the list.
bool move_cursor(u32 key, u32* cursor, u16 count) {
  // Only the stored cursor changes here; the highlight moves when the next list phase draws it. An
  // empty list counts as having last index 0, which puts the cursor at 0 and still takes the key.
  const i16 l = last_index(count);
  const u32 last = l < 0 ? 0 : static_cast<u32>(l);
  u32 c = *cursor > last ? last : *cursor;
  switch (key) {
    case KEY_LEFT: c = c == 0 ? last : c - 1; break;
    case KEY_RIGHT: c = c + 1 > last ? 0 : c + 1; break;
    // From the top row the cursor goes to the last entry, not to the same column of the bottom
    // row: with 20 entries, 3 becomes 19.
    case KEY_UP: c = c >= 8 ? c - 8 : last; break;
    case KEY_DOWN: c = c + 8 > last ? ((c + 8) & 3u) : c + 8; break;
    default: return false;
  }
  *cursor = c;
  return true;
}

// The bound is the size of the view, not the count, so a stale cursor cannot read past the array;
// it falls back to entry 0.
u32 cnc_entry() { return g_alm_cnc_view[g_alm_page_cursor < ALM_VIEW_SIZE ? g_alm_page_cursor : 0]; }
u32 plc_entry() { return g_alm_plc_view[g_plcalm_page_cursor < ALM_VIEW_SIZE ? g_plcalm_page_cursor : 0]; }

// The views and cursors as the pages' next list would leave them. Off the
// alarm pages nothing refreshes them: the reset key holds the automatic
// switch to the alarm page, so an alarm raised soon after a reset would be
// missing from them.
void refresh_views() {
  alm_snapshot_cnc();
  alm_snapshot_plc();
  const i16 cnc_last = last_index(g_alm_cnc_count);
  const i16 plc_last = last_index(g_alm_plc_count);
  // An empty list leaves its cursor as it was, just as pg_alarm_draw_list returns before its own
  // clamp.
  if (cnc_last >= 0 && g_alm_page_cursor > static_cast<u32>(cnc_last)) g_alm_page_cursor = static_cast<u32>(cnc_last);
  if (plc_last >= 0 && g_plcalm_page_cursor > static_cast<u32>(plc_last))
    g_plcalm_page_cursor = static_cast<u32>(plc_last);
}

}  // namespace

// Pads with zeros to digits and aligns right within width cells: value 42 with digits 3 and width
// 5 draws 042 starting at x + 16. Impossible sizes draw nothing.
void pg_alarm_draw_number(i32 x, i32 y, i32 value, i32 digits, i32 width, u8 font, u8 colour) {
  if (digits < 1 || digits > 8 || digits > width) return;
  char text[24];
  mmi_format(text, sizeof text, "%0*ld", static_cast<int>(digits), static_cast<long>(value));
  lcd_draw_text_color(x + 8 * (width - static_cast<i32>(std::strlen(text))), y, text, font, colour, 0);
}

void pg_alarm_draw_list(u32 kind) {
  const u16 count = kind == 0 ? g_alm_cnc_count : g_alm_plc_count;
  u32* cursor = kind == 0 ? &g_alm_page_cursor : &g_plcalm_page_cursor;
  const i16 last = last_index(count);
  if (last < 0) {
    lcd_fill_rect(24, kListY, kRight, 87, 0, LCD_ROP_SET);
    return;
  }
  // Writes the limited cursor back to the page's own variable, so the detail phase and the
  // clearing keys use the entry that is highlighted here.
  if (*cursor > static_cast<u32>(last)) *cursor = static_cast<u32>(last);
  for (i32 i = 0; i <= last; ++i) {
    // Cells are 40 by 16 pixels, eight to a row: entry 10 lies in column 2 of the second row, at x
    // 112 and y 56.
    const i32 x = (i % 8) * 40 + 32;
    const i32 y = (i / 8) * 16 + kListY;
    const bool at_cursor = static_cast<u32>(i) == *cursor;
    const u8 font = at_cursor ? kInverse : kNormal;
    const u8 colour = at_cursor ? kText : kDim;
    if (kind == 0) {
      pg_alarm_draw_number(x, y, static_cast<i32>(g_alm_cnc_view[i] & 0xFFFFu), 3, 3, font, colour);
    } else {
      char text[16];
      mmi_format(text, sizeof text, "%4ld", static_cast<long>(g_alm_plc_view[i] & 0xFFFFu));
      lcd_draw_text_color(x, y, text, font, colour, 0);
    }
    if (i == last) {
      // An entry removed since the last draw leaves nothing behind in its row.
      lcd_fill_rect(x + 40 - 8, y, kRight, y + 15, 0, LCD_ROP_SET);
    }
    if (i == 7 || i == 15) os_delay(2);
  }
  // Clears the rows below the last one used: from y 56 when one row is filled, from y 72 when two
  // are. A third row reaches y 87 itself.
  if (last < 8) lcd_fill_rect(24, kListY + 16, kRight, 87, 0, LCD_ROP_SET);
  else if (last < 16) lcd_fill_rect(24, kListY + 32, kRight, 87, 0, LCD_ROP_SET);
}

void pg_alarm_draw_help(u32 number) {
  if (number >= kNoHelpFrom) {
    lcd_fill_rect(24, kHelpY, kRight, kHelpBottom, 0, LCD_ROP_SET);
    clear_fifth_help_line();
    return;
  }
  i32 lines = 0;
  const AlarmTextRange range = g_alarm_text_index[number];
  // A first row of 0 means there is no help text, except for number 0, whose text really starts at
  // row 0.
  if (range.first != 0 || number == 0) {
    for (u32 row = range.first; row <= range.last && row < ALARM_TEXT_ROWS && lines < kHelpLines; ++row) {
      // Lines are 17 pixels apart, the first at y 117 and the fifth at y 185. Each band is cleared
      // just before its text is drawn, so a shorter text leaves no remains.
      const i32 y = (lines + 1) * 17 + 100;
      lcd_fill_rect(24, y, kRight, (lines + 2) * 17 + 99, 0, LCD_ROP_SET);
      lcd_draw_text_color(24, y, g_alarm_texts[row], kNormal, kDim, 0);
      ++lines;
    }
  }
  // After three lines this clears from y 168. After four, only the fifth band is left to clear,
  // and that is done separately.
  if (lines < 4) lcd_fill_rect(24, (lines + 1) * 17 + 100, kRight, kHelpBottom, 0, LCD_ROP_SET);
  if (lines < kHelpLines) clear_fifth_help_line();
}

// Samples the live A bit behind a message entry into g_plcalm_bit_on. PLC alarms below the message
// range give 0, so the cancel key passes them on to alm_clear_plc whatever their bit is.
void pg_plcalm_bit_set(u32 entry) {
  const u32 number = entry & 0xFFFFu;
  const u32 a_byte = entry >> 24;
  const u32 bit = (entry >> 16) & 7u;
  // A byte past the A area (a view from nvram.bin) reads as a clear bit.
  if (number > ALM_MSG_FIRST && a_byte < ALM_PLC_BIT_BYTES)
    g_plcalm_bit_on = (g_plc_a[a_byte] >> bit) & 1u;
  else
    g_plcalm_bit_on = 0;
}

int pg_alarm_key(u32 key) {
  if (g_cur_page != PAGE_ALARM) {
    // Elsewhere in the alarm group the key is reported as not taken. On pages outside the group,
    // the two reset keys work on CNC and PLC alarms alike.
    if (g_page_group == PAGE_GROUP_ALARM) return 0;
    if (key == KEY_RESET) {
      refresh_views();
      // The entry under each cursor is passed on, so refresh_views must come first: it fills the
      // views and brings the cursors into range.
      alm_clear(cnc_entry(), ALM_CLEAR_RESET);
      os_delay(4);
      alm_clear_plc(plc_entry(), ALM_CLEAR_RESET);
      os_delay(4);
      return 1;
    }
    if (key == KEY_RESET_CAN) {
      os_delay(2);
      alm_clear_released();
      os_delay(5);
      alm_clear_released_plc();
      os_delay(5);
      return 1;
    }
    return 0;
  }
  // Cursor keys are tried first; whatever move_cursor declines goes on to the clearing keys.
  if (move_cursor(key, &g_alm_page_cursor, g_alm_cnc_count)) return 1;
  switch (key) {
    case KEY_RESET:
      alm_clear(cnc_entry(), ALM_CLEAR_RESET);
      os_delay(3);
      return 1;
    case KEY_CAN:
      alm_clear(cnc_entry(), ALM_CLEAR_CANCEL);
      os_delay(3);
      return 1;
    case KEY_RESET_CAN:
      os_delay(2);
      alm_clear_released();
      os_delay(5);
      return 1;
    default: return 0;
  }
}

int pg_plcalm_key(u32 key) {
  if (g_cur_page != PAGE_PLCALM) return 0;
  if (move_cursor(key, &g_plcalm_page_cursor, g_alm_plc_count)) return 1;
  switch (key) {
    case KEY_RESET:
      alm_clear_plc(plc_entry(), ALM_CLEAR_RESET);
      os_delay(3);
      return 1;
    case KEY_CAN:
      pg_plcalm_bit_set(plc_entry());
      // A message whose A bit is still on is not cancelled, but the key counts as handled either
      // way.
      if (g_plcalm_bit_on == 0) alm_clear_plc(plc_entry(), ALM_CLEAR_CANCEL);
      os_delay(3);
      return 1;
    case KEY_RESET_CAN:
      os_delay(2);
      alm_clear_released_plc();
      os_delay(5);
      return 1;
    default: return 0;
  }
}

void pg_alarm_draw() {
  draw_page(PAGE_ALARM, kCncSection);
  // Makes the next refresh start at phase 0, whatever phase the page was left in, so the empty
  // frame gets its list first.
  g_alm_cnc_flag = 1;
}

void pg_plcalm_draw() {
  draw_page(PAGE_PLCALM, kPlcSection);
  g_alm_plc_flag = 1;
}

int pg_alarm_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    // There is nothing to prepare: the state lives in the globals, so the cursor survives leaving
    // the page.
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_alarm_draw(); return 1;
    case PAGE_MSG_REFRESH: refresh_cnc(); return 1;
    case PAGE_MSG_KEY: return pg_alarm_key(key);
    default: return 0;
  }
}

int pg_plcalm_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_plcalm_draw(); return 1;
    case PAGE_MSG_REFRESH: refresh_plc(); return 1;
    case PAGE_MSG_KEY: return pg_plcalm_key(key);
    default: return 0;
  }
}
