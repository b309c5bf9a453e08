// Clock page (page 26): an analog face with three hands, the digital time, a
// month calendar and the date, from a copy of the host clock re-read about
// once a second; the operator may step or type the six fields.
#include "controller/pages/clock_page.h"

#include <cmath>

#include "controller/display/font.h"
#include "controller/display/key_codes.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/display/ui.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/page_procs.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_kernel.h"

// Keeps g_clock_now as the single working copy of the date and time: readings fill it, keys change
// it and the drawing code shows it. A refresh message takes a new reading when one is due and
// redraws; a key changes the copy, passes it to pg_clock_set and sets s_redraw, so the picture
// follows on the next refresh. The s_shown values remember what is on the screen, to wipe the old
// hands and to skip an unchanged calendar. pg_clock_init_face must have filled the point tables
// before the hands are first drawn.
u32 g_clock_now[CLOCK_FIELDS];
u32 g_clock_read_tick;
i8 g_clock_field;
u8 g_clock_edit;
ClockPoint g_clock_second_points[60];
ClockPoint g_clock_minute_points[60];
ClockPoint g_clock_hour_points[CLOCK_HOUR_POINTS];

namespace {

constexpr u32 kSection = PAGE_CLOCK - 1;
constexpr i32 kCentreX = 380;
constexpr i32 kCentreY = 120;
constexpr i32 kTimeX = 140;
constexpr i32 kTimeY = 192;
constexpr u8 kNormal = 1;
constexpr u8 kInverse = 81;
constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390

u8 s_redraw;                 // a key asks for the time and date to be drawn
u32 s_shown_time[3];         // hour, minute, second as last drawn
u32 s_shown_date[3];         // full year, month, day as last drawn
u16 s_days_shown;            // days of the month shown

// Takes the year as an offset from 2000: 24 gives 2024, which divides by 4 and not by 100, so it
// is a leap year; 0 gives 2000, which passes by the 400 rule.
bool leap(u32 year) {
  const u32 full = 2000 + year;
  return (full % 4 == 0 && full % 100 != 0) || full % 400 == 0;
}

u32 field_min(u32 field) { return field == CLOCK_MONTH || field == CLOCK_DAY ? 1 : 0; }

// The limit of the day moves with the year and month now in g_clock_now: 29 for February 2024, 28
// for February 2023. Minute and second share the default.
u32 field_max(u32 field) {
  switch (field) {
    case CLOCK_YEAR: return CLOCK_YEAR_MAX;
    case CLOCK_MONTH: return 12;
    case CLOCK_DAY: return pg_clock_days_in_month(g_clock_now[CLOCK_YEAR], g_clock_now[CLOCK_MONTH]);
    case CLOCK_HOUR: return 23;
    default: return 59;
  }
}

u8 field_font(u32 field) {
  return g_clock_edit != 0 && static_cast<i32>(field) == g_clock_field ? kInverse : kNormal;
}

// The angle runs clockwise from 12 o'clock, hence sine for x and cosine for y, subtracted because
// y grows downwards. With r 62 and a 0 the point is (380, 58), straight above the centre.
ClockPoint face_point(f64 r, f64 a) {
  // The centre is added before truncation: truncating r sin a alone would
  // pull the 3 o'clock point one pixel in.
  return {static_cast<u16>(static_cast<i32>(kCentreX + r * std::sin(a))),
          static_cast<u16>(static_cast<i32>(kCentreY - r * std::cos(a)))};
}

void draw_hands(u32 hour, u32 minute, u32 second, u8 colour) {
  const ClockPoint s = g_clock_second_points[second % 60];
  const ClockPoint m = g_clock_minute_points[minute % 60];
  // The hour hand moves in five-minute steps: 14:37 gives 2 * 12 + 37 / 5 = 31. The remainders
  // keep the indices inside the three tables whatever the host delivers.
  const ClockPoint h = g_clock_hour_points[(hour % 12) * 12 + (minute % 60) / 5];
  lcd_draw_line(kCentreX, kCentreY, s.x, s.y, colour, 1, LCD_ROP_SET);
  lcd_draw_line(kCentreX, kCentreY, m.x, m.y, colour, 2, LCD_ROP_SET | LCD_LINE_CENTRED);
  lcd_draw_line(kCentreX, kCentreY, h.x, h.y, colour, 3, LCD_ROP_SET | LCD_LINE_CENTRED);
}

// Two digits: "%2ld" from 10 up, else a leading 0.
void draw_two_digits(i32 x, i32 y, u32 value, u8 font) {
  char text[16];
  if (value >= 10)
    mmi_format(text, sizeof text, "%2ld", static_cast<long>(value));
  else
    mmi_format(text, sizeof text, "0%1ld", static_cast<long>(value));
  lcd_draw_text(x, y, text, font);
}

void draw_time() {
  // The old hands are painted over in colour 0 at the remembered time, so this must come before
  // s_shown_time is overwritten; otherwise the old lines would stay on the face.
  draw_hands(s_shown_time[0], s_shown_time[1], s_shown_time[2], 0);
  for (u32 i = 0; i < 3; ++i) s_shown_time[i] = g_clock_now[CLOCK_HOUR + i];
  char text[16];
  // This pass supplies the colons. The digits are then drawn over it one field at a time, 24
  // pixels apart, so that the edited field alone can be inverse.
  mmi_format(text, sizeof text, "%2ld:%2ld:", static_cast<long>(s_shown_time[0] % 100),
             static_cast<long>(s_shown_time[1] % 100));
  lcd_draw_text(kTimeX, kTimeY, text, kNormal);
  for (u32 i = 0; i < 3; ++i)
    draw_two_digits(kTimeX + 24 * static_cast<i32>(i), kTimeY, s_shown_time[i] % 100, field_font(CLOCK_HOUR + i));
  // Wiping the hands blanked pixels around the centre, so the hub is restored before the new hands
  // go on top.
  lcd_draw_bitmap(g_clock_hub_bits, kCentreX - 7, kCentreY - 7, CLOCK_HUB_SIZE, CLOCK_HUB_SIZE, LCD_ROP_SET);
  draw_hands(s_shown_time[0], s_shown_time[1], s_shown_time[2], LCD_COLOR_WHITE);
}

// The year stands in the date line's first four cells, so that the two cells
// before the month are free for a separator ("2026年12月17日"); drawn at
// x 28 it would run into the month.
void draw_date_fields(u32 year, u32 month, u32 day) {
  char text[16];
  mmi_format(text, sizeof text, "%4ld", static_cast<long>(2000 + year));
  lcd_draw_text(12, 192, text, field_font(CLOCK_YEAR));
  mmi_format(text, sizeof text, "%2ld", static_cast<long>(month));
  lcd_draw_text(60, 192, text, field_font(CLOCK_MONTH));
  mmi_format(text, sizeof text, "%2ld", static_cast<long>(day));
  lcd_draw_text(92, 192, text, field_font(CLOCK_DAY));
}

void draw_calendar(u32 year, u32 month, u32 day, bool force) {
  year %= 100;
  if (month < 1 || month > 12) month = 1;
  const u32 full = 2000 + year;
  // With the date unchanged the grid stays, but the three fields are still drawn because the edit
  // highlight may have moved.
  if (!force && s_shown_date[0] == full && s_shown_date[1] == month && s_shown_date[2] == day) {
    draw_date_fields(year, month, day);
    return;
  }
  u32 column = pg_clock_first_column(year, month);
  const u32 days = pg_clock_days_in_month(year, month);
  s_days_shown = static_cast<u16>(days);
  // Rows are 20 pixels apart from y 52. The second and third rows, at 72 and 92, are full in every
  // month and get overwritten; the first row and those from 112 down may have empty cells, where
  // digits of the previous month would remain without clearing.
  lcd_fill_rect(12, 52, 236, 72, 0, LCD_ROP_SET);
  lcd_fill_rect(12, 112, 236, 172, 0, LCD_ROP_SET);
  i32 y = 52;
  for (u32 d = 1; d <= days; ++d) {
    char text[16];
    mmi_format(text, sizeof text, "%2ld", static_cast<long>(d));
    lcd_draw_text(12 + 32 * static_cast<i32>(column - 1), y, text, d == day ? kInverse : kNormal);
    if (++column > 7) {
      column = 1;
      y += 20;
    }
  }
  // The language file's date line: its numbers land under the fields and its
  // separators between them.
  char line[96];
  // The format string comes from the language texts and must take three ints in the order year,
  // month, day. The line is drawn before the fields, which then cover its numbers with their own
  // font.
  mmi_format(line, sizeof line, lang_view_text(kSection, 5), static_cast<int>(full), static_cast<int>(month),
             static_cast<int>(day));
  lcd_draw_text(12, 192, line, kNormal);
  s_shown_date[0] = full;
  s_shown_date[1] = month;
  s_shown_date[2] = day;
  draw_date_fields(year, month, day);
}

void draw_calendar_now(bool force) {
  draw_calendar(g_clock_now[CLOCK_YEAR], g_clock_now[CLOCK_MONTH], g_clock_now[CLOCK_DAY], force);
}

// A reading replaces all six fields even while editing is on, so a changed field has to go to
// pg_clock_set at once, as step_field and enter_typed do.
void refresh() {
  if (pg_clock_read_host(0) || s_redraw != 0) {
    os_delay(3);
    draw_time();
    draw_calendar_now(false);
    s_redraw = 0;
  }
}

// The line is emptied and redrawn while the pointer is still valid, and the pointer is dropped
// last.
void edit_off_with_line() {
  g_clock_edit = 0;
  if (g_input_line != nullptr) {
    char* text = ui_edit_text(g_input_line);
    if (text != nullptr) text[0] = 0;
    ui_edit_draw(g_input_line);
    ui_edit_clear(g_input_line);
  }
  g_input_count = 0;
  g_input_line = nullptr;
}

// Wraps inside the field without carrying into the next: month 12 steps up to 1, and day 1 in
// April steps down to 30. Stepping the month from 1 to 2 on day 31 leaves the day to the clamp in
// pg_clock_set.
void step_field(bool increment) {
  const u32 f = static_cast<u32>(g_clock_field) % CLOCK_FIELDS;
  u32& v = g_clock_now[f];
  const u32 lo = field_min(f);
  const u32 hi = field_max(f);
  if (increment)
    v = v >= hi ? lo : v + 1;
  else
    v = v <= lo ? hi : v - 1;
  pg_clock_set();
}

void enter_typed() {
  const char* text = g_input_line != nullptr ? ui_edit_text(g_input_line) : nullptr;
  if (text != nullptr) {
    u32 value = 0;
    // Reads at most two digits, the same limit edit_key puts on typing. A value out of range, such
    // as year 75, changes nothing, yet the line is emptied all the same.
    for (u32 i = 0; i < 2 && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    const u32 f = static_cast<u32>(g_clock_field) % CLOCK_FIELDS;
    // The day is checked against the month on screen.
    const u32 hi = f == CLOCK_DAY ? s_days_shown : field_max(f);
    if (value >= field_min(f) && value <= hi) {
      g_clock_now[f] = value;
      pg_clock_set();
    }
  }
  if (g_input_line != nullptr) {
    ui_edit_clear(g_input_line);
    ui_edit_draw(g_input_line);
  }
  g_input_count = 0;
}

int edit_key(u32 key) {
  const bool typed = g_input_count != 0;
  if (key >= '0' && key <= '9') {
    if (g_input_count < 2 && g_input_line != nullptr) {
      ui_edit_insert_char(g_input_line, static_cast<char>(key), 1);
      ++g_input_count;
    }
    return 1;
  }
  switch (key) {
    case KEY_RIGHT:
    case KEY_LEFT:
      // With digits waiting the cursor keys are not taken, so a typed value cannot land in a field
      // other than the one it was typed for.
      if (typed) return 0;
      // Adding CLOCK_FIELDS - 1 steps back without going below zero: from field 0, (0 + 5) % 6 is
      // 5.
      g_clock_field = static_cast<i8>(key == KEY_RIGHT ? (g_clock_field + 1) % CLOCK_FIELDS
                                                       : (g_clock_field + CLOCK_FIELDS - 1) % CLOCK_FIELDS);
      return 1;
    case KEY_DOWN:
    case KEY_UP:
      if (typed) return 0;
      // Down raises the value and up lowers it.
      step_field(key == KEY_DOWN);
      return 1;
    case KEY_CAN:
      if (typed) {
        if (g_input_line != nullptr) ui_edit_delete_char(g_input_line);
        // On an empty line the key leaves editing at levels 3 and 4; at other levels it is taken
        // without effect.
        --g_input_count;
      } else if (g_op_level == 3 || g_op_level == 4) {
        g_clock_edit = 0;
      }
      return 1;
    default: return 0;
  }
}

}  // namespace

// Seconds and minutes turn by pi / 30 per step. The hour table counts minutes, 720 to a full turn:
// 3:00 is 180 * pi / 360, a quarter turn. Its index must match the one in draw_hands.
void pg_clock_init_face() {
  constexpr f64 kPi = 3.1415926;
  for (u32 s = 0; s < 60; ++s) {
    g_clock_second_points[s] = face_point(62, s * kPi / 30);
    g_clock_minute_points[s] = face_point(50, s * kPi / 30);
  }
  for (u32 h = 0; h < 12; ++h)
    for (u32 m = 0; m < 60; m += 5) g_clock_hour_points[12 * h + m / 5] = face_point(37, (60 * h + m) * kPi / 360);
}

// The page and the status row share one tick, so a reading taken for one of them makes the other
// wait out the interval and get false.
bool pg_clock_read_host(u32 force) {
  const u32 now = os_ticks_get();
  if (force != 1 && now >= g_clock_read_tick && now - g_clock_read_tick < CLOCK_READ_TICKS) return false;
  g_clock_read_tick = now;
  HwRtcTime t{};
  hw_rtc_read(&t);
  g_clock_now[CLOCK_YEAR] = t.year % 100;
  g_clock_now[CLOCK_MONTH] = t.month;
  g_clock_now[CLOCK_DAY] = t.day;
  g_clock_now[CLOCK_HOUR] = t.hour;
  g_clock_now[CLOCK_MINUTE] = t.minute;
  g_clock_now[CLOCK_SECOND] = t.second;
  return true;
}

void pg_draw_date_time(u32 force) {
  if (!pg_clock_read_host(force)) return;
  os_delay(9);
  char text[32];
  mmi_format(text, sizeof text, "%4ld.%02ld.%02ld ", static_cast<long>(2000 + g_clock_now[CLOCK_YEAR]),
             static_cast<long>(g_clock_now[CLOCK_MONTH] % 100), static_cast<long>(g_clock_now[CLOCK_DAY] % 100));
  lcd_draw_text_color(329, 196, text, 1, LCD_COLOR_WHITE, 0);
  mmi_format(text, sizeof text, "%2ld:%02ld:%02ld", static_cast<long>(g_clock_now[CLOCK_HOUR] % 100),
             static_cast<long>(g_clock_now[CLOCK_MINUTE] % 100), static_cast<long>(g_clock_now[CLOCK_SECOND] % 100));
  lcd_draw_text_color(414, 196, text, 1, LCD_COLOR_WHITE, 0);
}

u32 pg_clock_days_in_month(u32 year, u32 month) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return leap(year) ? 29 : 28;
    default: return 31;
  }
}

// Counts the days from 1 January 2000, a Saturday, so a remainder of 0 becomes column 7. For March
// 2024: 8766 days for the years, 59 for the months and 1 leap day make 8826, remainder 6, a
// Friday.
u32 pg_clock_first_column(u32 year, u32 month) {
  static constexpr u32 kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  year %= 100;
  if (month < 1 || month > 12) month = 1;
  u32 d = 0;
  for (u32 y = 0; y < year; ++y) d += leap(y) ? 366 : 365;
  d += kBefore[month - 1];
  // The table holds days of a common year, so the leap day is added from March on.
  if (month >= 3 && leap(year)) ++d;
  const u32 column = d % 7;
  return column == 0 ? 7 : column;
}

void pg_clock_set() {
  u32* c = g_clock_now;
  if (c[CLOCK_YEAR] > CLOCK_YEAR_MAX) c[CLOCK_YEAR] = CLOCK_YEAR_MAX;
  if (c[CLOCK_MONTH] < 1) c[CLOCK_MONTH] = 1;
  if (c[CLOCK_MONTH] > 12) c[CLOCK_MONTH] = 12;
  // Year and month are clamped first because the day's limit depends on them; month 2 of 2023
  // turns day 31 into 28.
  const u32 days = pg_clock_days_in_month(c[CLOCK_YEAR], c[CLOCK_MONTH]);
  if (c[CLOCK_DAY] < 1) c[CLOCK_DAY] = 1;
  if (c[CLOCK_DAY] > days) c[CLOCK_DAY] = days;
  if (c[CLOCK_HOUR] > 23) c[CLOCK_HOUR] = 23;
  if (c[CLOCK_MINUTE] > 59) c[CLOCK_MINUTE] = 59;
  if (c[CLOCK_SECOND] > 59) c[CLOCK_SECOND] = 59;
  // The same record hw_rtc_read gives: the full year; the weekday is not set.
  HwRtcTime t{};
  t.year = 2000 + c[CLOCK_YEAR];
  t.month = c[CLOCK_MONTH];
  t.day = c[CLOCK_DAY];
  t.hour = c[CLOCK_HOUR];
  t.minute = c[CLOCK_MINUTE];
  t.second = c[CLOCK_SECOND];
  hw_rtc_set(&t);
}

void pg_clock_draw() {
  g_input_count = 0;
  g_clock_field = 0;
  g_clock_edit = 0;
  s_redraw = 0;
  g_cur_page = PAGE_CLOCK;
  mmi_clear_page_on_change();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(lang_view_text(kSection, 0));
  lcd_draw_text(12, 32, lang_view_text(kSection, 1), kNormal);
  pg_clock_read_host(1);
  lcd_draw_bitmap(g_clock_face_bits, kCentreX - CLOCK_FACE_SIZE / 2, kCentreY - CLOCK_FACE_SIZE / 2, CLOCK_FACE_SIZE,
                  CLOCK_FACE_SIZE, LCD_ROP_SET);
  // Forced, because the page has just been cleared while s_shown_date may still hold today's date
  // from an earlier visit.
  draw_calendar_now(true);
  draw_time();
}

int pg_clock_key(u32 key) {
  // Automatic running counts as stopped after a single block stop, or when feed hold is set and
  // the block is done. While it counts as running, any key ends editing and is left untaken.
  const bool run_blocks = g_auto_running == 1 && g_single_block_stop == 0 && !(g_feed_hold != 0 && g_block_done != 0);
  if (g_op_level >= 5 || run_blocks || g_cur_page != PAGE_CLOCK) {
    g_clock_edit = 0;
    return 0;
  }
  if (key == KEY_INSERT) {
    if (g_clock_edit == 0) {
      LcdRect r;
      lcd_rect_set(&r, 96, 168, 159, 183);
      mmi_open_input_line(&r, &r);
      g_clock_edit = 1;
    } else {
      edit_off_with_line();
    }
    s_redraw = 1;
    return 1;
  }
  if (g_clock_edit == 0) return 0;
  if (key == KEY_INPUT) {
    if (g_input_count == 0) return 1;
    enter_typed();
    s_redraw = 1;
    return 1;
  }
  const int used = edit_key(key);
  if (used != 0) s_redraw = 1;
  return used;
}

int pg_clock_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_clock_draw(); return 1;
    case PAGE_MSG_REFRESH: refresh(); return 1;
    case PAGE_MSG_KEY: return pg_clock_key(key);
    default: return 0;
  }
}
