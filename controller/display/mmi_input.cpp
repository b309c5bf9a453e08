// The input line and the number parsers.
#include "controller/display/mmi_input.h"

#include "controller/display/font.h"
#include "controller/runtime/str_util.h"

// Keeps the one open input line with its entry state, and turns typed text into numbers. A page
// opens a line, reads it through mmi_input_text, checks it with mmi_entry_number_ok and then
// parses it. Closing drops the line, while resetting or emptying leaves it open. The parsers don't
// touch the line, but bad text sets g_input_error, which success never clears.
UiWidget* g_input_line;
u32 g_input_count;
u32 g_input_active;
i16 g_input_error;
u32 g_o_entry_active;
u32 g_search_entry_active;

void mmi_open_input_line(const LcdRect* client, const LcdRect* outer) {
  // Closing also zeroes the entry flags and the count, so a caller that needs a flag set must set
  // it after opening.
  if (g_input_line != nullptr) mmi_close_input_line(g_input_line);
  g_input_line = ui_edit_create(MMI_INPUT_LINE_ID, client, outer, 1, MMI_INPUT_LINE_STYLE, nullptr, nullptr);
  ui_edit_draw(g_input_line);
}

void mmi_open_o_input() {
  lcd_fill_rect(0, 201, 64, 217, 0, LCD_ROP_SET);
  lcd_draw_text(30, 201, "O", 1);
  g_input_count = 0;
  // The old line is dropped without mmi_close_input_line, so g_o_entry_active and
  // g_search_entry_active keep their values.
  if (g_input_line != nullptr) {
    ui_edit_clear(g_input_line);
    g_input_line = nullptr;
  }
  LcdRect r;
  lcd_rect_set(&r, 40, 201, 80, 217);
  g_input_line = ui_edit_create(MMI_INPUT_LINE_ID, &r, &r, 1, MMI_INPUT_LINE_STYLE, nullptr, nullptr);
  ui_edit_clear(g_input_line);
  ui_edit_draw(g_input_line);
}

// A null w changes nothing. Otherwise g_input_line becomes null whichever widget was passed;
// g_input_active is left as it was.
void mmi_close_input_line(UiWidget* w) {
  if (w == nullptr) return;
  g_o_entry_active = 0;
  g_input_count = 0;
  g_search_entry_active = 0;
  ui_edit_clear(w);
  g_input_line = nullptr;
}

void mmi_reset_input_line() {
  if (g_input_active != 1) return;
  if (g_input_line != nullptr) {
    ui_edit_clear(g_input_line);
    ui_edit_draw(g_input_line);
  }
  g_input_count = 0;
  g_input_active = 0;
}

// "-.5" passes with one digit and one point; "." fails for want of a digit, and "1.2.3" at its
// second point.
bool mmi_entry_number_ok(const char* text) {
  bool ok = text != nullptr;
  u32 digits = 0, points = 0;
  if (ok) {
    const char* p = text;
    if (*p == '-') ++p;
    for (; *p != 0 && ok; ++p) {
      if (*p >= '0' && *p <= '9')
        ++digits;
      else if (*p == '.')
        ok = ++points <= 1;
      else
        ok = false;
    }
  }
  ok = ok && digits > 0;
  if (!ok) g_input_error = MMI_INPUT_ERR_NUMBER;
  return ok;
}

f64 mmi_parse_double(const char* text) {
  if (text == nullptr) return 0.0;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  const char* point = nullptr;
  // The whole text is checked before any conversion, so the loops below meet only digits.
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '.') {
      if (point != nullptr) {
        g_input_error = MMI_INPUT_ERR_NUMBER;
        return 0.0;
      }
      point = p;
    } else if (*p < '0' || *p > '9') {
      g_input_error = MMI_INPUT_ERR_NUMBER;
      return 0.0;
    }
  }
  f64 value;
  if (point == nullptr) {
    value = str_to_int(text);
  } else {
    f64 whole = 0.0;
    for (const char* p = text; p < point; ++p) whole = whole * 10.0 + (*p - '0');
    // The fraction's digits as one integer over a power of ten: 0.1 + 0.02
    // would not give the nearest double to 0.12.
    f64 digits = 0.0, scale = 1.0;
    // For "-0.12" digits reaches 12 and scale 100, giving 0.12, and the sign is applied last. "5."
    // runs no pass and adds 0 / 1.
    for (const char* p = point + 1; *p != 0; ++p) {
      digits = digits * 10.0 + (*p - '0');
      scale *= 10.0;
    }
    value = whole + digits / scale;
  }
  return negative ? -value : value;
}

i32 mmi_parse_binary(const char* text) {
  if (text == nullptr) return 0;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  u32 value = 0;
  // Unsigned, so beyond 32 digits the top bits drop out. "-101" gives 5, then -5; "102" stops at
  // the '2' and gives 2.
  for (; *text == '0' || *text == '1'; ++text) value = value * 2 + static_cast<u32>(*text - '0');
  const i32 v = static_cast<i32>(value);
  return negative ? static_cast<i32>(0u - value) : v;
}

const char* mmi_input_text() {
  const char* t = g_input_line != nullptr ? ui_edit_text(g_input_line) : nullptr;
  return t != nullptr ? t : "";
}

// Needs no null check: with no line open the text is "", whose first character is the terminator.
bool mmi_input_starts_with_point() { return mmi_input_text()[0] == '.'; }

// Unlike mmi_reset_input_line, this works whatever g_input_active holds and leaves it unchanged,
// so an entry in progress goes on.
void mmi_input_empty() {
  if (g_input_line != nullptr) {
    ui_edit_clear(g_input_line);
    ui_edit_draw(g_input_line);
  }
  g_input_count = 0;
}
