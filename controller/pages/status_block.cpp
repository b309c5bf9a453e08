// Program status block. The block only reads the words the NC execution and
// the motion code write; it keeps the S, F and M it last showed so that the
// refresh redraws those fields only when they change.
#include "controller/pages/status_block.h"

#include <climits>

#include "controller/compensation/trc.h"
#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/texts.h"
#include "controller/motion/motion.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/clock_page.h"
#include "controller/runtime/param.h"

namespace {

// Draws one column of NC state in two passes: a nonzero full first lays down the frame, the row
// labels and the S, F and M fields, and the common path after it brings the fields up to date.
// Each helper formats shared execution, motion or parameter words into a local buffer and passes
// the text to label or value, which differ only in colour. Texts are padded to a steady width so
// that a new one covers the old, and S, whose width varies, clears its cells first. The S, F and M
// memory is written only on the common path, so a full draw does not count as having shown them.
constexpr u8 kLabel = 56;
constexpr u8 kValue = LCD_COLOR_WHITE;
constexpr u8 kFrame = 7;
constexpr u32 kPartsShownMax = 99999999;

// Refresh memory: values no normal operation produces, so that the first
// refresh draws S, F and M.
u16 s_shown_s = 32767;
i32 s_shown_f = INT_MAX;
u8 s_shown_feed_mode = 127;
u32 s_shown_m = 127;

// Redrawn every refresh: only a text that changed, or that something drew
// over, is drawn again.
void label(i32 x, i32 y, const char* text) { lcd_draw_value_text(x, y, text, 1, kLabel, 0); }
void value(i32 x, i32 y, const char* text) { lcd_draw_value_text(x, y, text, 1, kValue, 0); }

bool bit(u32 byte, u32 b) { return g_bit_param_bits[byte][b] != 0; }
bool inch() { return bit(0, 0); }

// A row label padded with blanks to `cells` bytes, so that a shorter label
// covers a longer one drawn there before.
void padded_label(i32 y, u32 entry, int cells) {
  char text[48];
  mmi_format(text, sizeof text, "%-*s", cells, lang_view_text(STATUS_LABEL_SECTION, entry));
  label(329, y, text);
}

// Factor from input units to thousandths: a scale of 10000 gives 0.1 and a scale of 1000 gives 1.
// A scale of zero is taken as 10000, which keeps the division defined.
f64 per_input_unit() { return 1000.0 / static_cast<f64>(g_unit_scale != 0 ? g_unit_scale : 10000); }

// Feeds and the jog rate: whole numbers from 10 up, else four decimals.
void draw_feed_value(i32 y, f64 v) {
  // The small addend keeps a value that floating point left just under 10 on the whole-number
  // side. The cast truncates, so 250.7 shows as 250. Both forms come to seven characters for
  // ordinary feeds (9.5 gives "9.5000 "), so either covers the other when the feed crosses 10.
  const i64 n = static_cast<i64>(v + 0.000001);
  char text[32];
  if (n >= 10)
    mmi_format(text, sizeof text, "%6d ", static_cast<int>(n));
  else
    mmi_format(text, sizeof text, "%.4f ", v);
  value(417, y, text);
}

void draw_s(u16 s, bool full) {
  // The shorter refresh form must not leave a digit of a longer one standing.
  lcd_fill_rect(368, 36, 400, 52, 0, LCD_ROP_SET);
  char text[16];
  if (bit(0, 4)) {
    mmi_format(text, sizeof text, "%04d", static_cast<int>(s));
  } else if (full) {
    mmi_format(text, sizeof text, "%d", static_cast<int>(s));
    // A third character means three digits or more, which get the four-digit form: 150 becomes
    // "0150", while 5 becomes "05". The tests run left to right and stop at the terminator, so
    // nothing behind it is read.
    if (text[0] != 0 && text[1] != 0 && text[2] != 0)
      mmi_format(text, sizeof text, "%04d", static_cast<int>(s));
    else
      mmi_format(text, sizeof text, "%02d", static_cast<int>(s));
  } else {
    mmi_format(text, sizeof text, "%02d", static_cast<int>(s));
  }
  value(368, 36, text);
}

void draw_f(u32 feed, u8 per_minute) {
  const u32 scale = g_unit_scale != 0 ? g_unit_scale : 10000;
  char text[32];
  if (per_minute != 0) {
    // Feed per minute drops the fraction in an integer division: 2500000 at scale 10000 shows
    // "0250". The trailing blanks make it eight characters, as wide as the feed-per-revolution
    // form, so a change of mode leaves no old digits.
    mmi_format(text, sizeof text, "%04ld    ", static_cast<long>(feed / scale));
  } else {
    float f = static_cast<float>(feed) / static_cast<float>(scale);
    // A feed below half of the last decimal shown counts as zero; the limit follows the three
    // decimals of metric and the four of inch display.
    if (f < (inch() ? 0.00005f : 0.0005f)) f = 0.0f;
    mmi_format(text, sizeof text, inch() ? "%-8.4f" : "%-8.3f", static_cast<double>(f));
  }
  label(407, 36, "F");
  value(415, 36, text);
}

void draw_m(u32 m) {
  char text[16];
  mmi_format(text, sizeof text, "%02ld", static_cast<long>(m));
  label(329, 36, "M");
  value(337, 36, text);
}

void draw_g_codes() {
  char text[16];
  const u8 motion = g_motion_gcode;
  // These four motion words carry a decimal G code multiplied by 20: 124 / 20.0 shows 6.2 and 146
  // / 20.0 shows 7.3. The other codes get two digits and a blank, which keeps the field three
  // characters wide.
  if (motion == 124 || motion == 126 || motion == 144 || motion == 146)
    mmi_format(text, sizeof text, "%3.1f", motion / 20.0);
  else
    mmi_format(text, sizeof text, "%02d ", static_cast<int>(motion));
  label(329, 20, "G");
  value(337, 20, text);
  label(360, 20, "G");
  value(368, 20, g_css_active != 0 ? "96" : "97");
  label(391, 20, "G");
  value(399, 20, g_feed_per_minute != 0 ? "98" : "99");
  label(422, 20, "G");
  value(430, 20, inch() ? "20" : "21");
  const bool group_shown = bit(1, 1);
  label(453, 20, group_shown ? "G" : " ");
  const u8 trc = g_trc_mode;
  if (trc == 1)
    value(461, 20, "41");
  else if (trc == 2)
    value(461, 20, "42");
  else if (group_shown)
    value(461, 20, "40");
}

void draw_increment_or_jog() {
  if (g_disp_op_mode == MODE_HANDWHEEL) {
    // Handwheel and jog share this row, so both labels are padded to the same 11 bytes and replace
    // each other completely when the mode changes.
    padded_label(100, bit(0, 3) ? 9 : 10, 11);
    char text[32];
    // The increment counts in steps of ten input units: 1 at scale 10000 gives 0.001, and 100
    // gives 0.1.
    const f64 increment = g_man_increment * 10.0 / static_cast<f64>(g_unit_scale != 0 ? g_unit_scale : 10000);
    mmi_format(text, sizeof text, inch() ? "%6.4f" : "%6.3f", increment);
    value(417, 100, text);
    return;
  }
  padded_label(100, 2, 11);
  // The mask keeps the table index within 0 to 15 whatever the rate code holds. The table is read
  // as millimetres, so inch display divides by 25.4 and 1270 becomes 50.
  f64 jog = g_jog_rate_table[mot_jog_rate_code() & 0x0F];
  if (inch()) jog /= 25.4;
  draw_feed_value(100, jog);
}

void draw_percent(i32 y, u32 percent) {
  char text[16];
  mmi_format(text, sizeof text, "%3d%%", static_cast<int>(percent));
  value(433, y, text);
}

void draw_bottom_row(u32 full) {
  // A call level outside the table falls back to entry 0, so the repeat lookup stays inside the
  // array.
  const u8 level = g_call_level < NC_CALL_LEVELS ? g_call_level : 0;
  const u16 repeat = g_sub_repeat[level];
  // The repeat count takes precedence over the date. Its label covers 9 cells from x 329 and its
  // value 10 cells from x 400, so together they overwrite a date left in the row.
  if (g_in_subprogram != 0 && repeat != 0) {
    padded_label(196, 8, 9);
    char text[32];
    mmi_format(text, sizeof text, "    %04d  ", static_cast<int>(repeat));
    value(400, 196, text);
  } else if (bit(1, 7)) {
    // The full draw follows a page change that may have cleared the row.
    pg_draw_date_time(full != 0 ? 1 : 0);
  } else {
    lcd_fill_rect(329, 196, 480, 212, 0, LCD_ROP_SET);
  }
}

void draw_counters() {
  // The limit is the largest number that fits the eight-character field. Going past it resets the
  // shared count itself, not just the number on the screen.
  if (g_parts_count > kPartsShownMax) g_parts_count = 0;
  char text[32];
  mmi_format(text, sizeof text, "%8ld", static_cast<long>(g_parts_count));
  value(401, 164, text);
  // 250 ticks make one second: 915250 ticks are 3661 s, shown as 1:01:01. The hours wrap to 0
  // after 999 to stay within three digits. The three parts are separate texts, so a refresh can
  // redraw the seconds alone.
  const u32 s = g_run_time_ticks / 250;
  mmi_format(text, sizeof text, "%3ld:", static_cast<long>((s / 3600) % 1000));
  value(401, 180, text);
  mmi_format(text, sizeof text, "%02ld:", static_cast<long>((s / 60) % 60));
  value(433, 180, text);
  mmi_format(text, sizeof text, "%02ld", static_cast<long>(s % 60));
  value(457, 180, text);
}

void full_draw() {
  lcd_draw_line(321, 17, 321, 218, kFrame, 2, LCD_ROP_SET);
  lcd_draw_line(324, 59, 479, 59, kFrame, 2, LCD_ROP_SET);
  // The eight labels stand 16 pixels apart from y 68 to y 180, and the value rows use the same y
  // positions. A changed spacing has to be carried into those calls too.
  for (u32 i = 0; i < 8; ++i) label(329, static_cast<i32>(68 + 16 * i), lang_view_text(STATUS_LABEL_SECTION, i));
  label(360, 36, "S");
  draw_s(g_spindle_cmd_rpm, true);
  draw_f(g_exec_feed, g_feed_per_minute);
  draw_m(g_last_m_code);
}

}  // namespace

void pg_draw_status_block(u32 full) {
  if (full != 0) full_draw();

  draw_g_codes();

  label(360, 36, "S");
  // The word is copied once so that the number compared, remembered and drawn is the same one,
  // even if it is written in between. F and M follow the same pattern.
  const u16 s = g_spindle_cmd_rpm;
  if (s != s_shown_s) {
    s_shown_s = s;
    draw_s(s, false);
  }
  const u32 feed = g_exec_feed;
  const u8 mode = g_feed_per_minute;
  // The mode is compared as well because the same feed number reads differently per minute and per
  // revolution, so a change between G98 and G99 alone must redraw the field.
  if (static_cast<i32>(feed) != s_shown_f || mode != s_shown_feed_mode) {
    s_shown_f = static_cast<i32>(feed);
    s_shown_feed_mode = mode;
    draw_f(feed, mode);
  }
  const u32 m = g_last_m_code;
  if (m != s_shown_m) {
    s_shown_m = m;
    draw_m(m);
  }

  const u8 rapid = mot_rapid_override_percent();
  // Below 25 percent the field shows "Fo" instead of a number. The text is padded to four
  // characters, the width of a percentage, so it covers one completely.
  if (rapid >= 25)
    draw_percent(132, rapid);
  else
    value(433, 132, "  Fo");
  if (bit(0, 4))
    draw_percent(148, mot_spindle_override_percent());
  else
    value(433, 148, "----");

  draw_increment_or_jog();

  const f64 unit = per_input_unit();
  // With 100 per tick and a scale of 10000 this gives 100 * 15 * 0.1 = 150. In feed per revolution
  // the result is multiplied by 100, giving 15000 for the same input.
  f64 commanded = g_mot_feed_per_tick * 15 * unit;
  if (g_feed_per_minute == 0) commanded *= 100;
  draw_feed_value(68, commanded);

  mmi_draw_st_fields();
  draw_percent(116, mot_feed_override_percent());

  draw_feed_value(84, g_mot_feed_display * 15 * unit);

  draw_bottom_row(full);
  draw_counters();
}
