// The edit line: the one text-entry widget of the screen. It edits only at
// its end; a cursor that is not at the end empties the text at the next edit
// or draw.
#include <cstring>

#include "controller/display/font.h"
#include "controller/display/ui.h"

// Holds the state of one static edit widget and turns keys into changes of its text. The cursor
// counts from 1, so it stands at the end when it equals length + 1, and the editing calls keep
// text, length and cursor in step. They then set the changed flag and call ui_edit_draw, which
// repaints text and cursor. Key events pass through the widget's key table, and only while its
// mode is on.
UiWidget g_edit_line_widget;
char g_edit_last_text[UI_EDIT_TEXT_BYTES];
// Cell where the cursor was last drawn, needed to erase it before drawing the new one.
i32 g_edit_last_cursor;

namespace {

constexpr u32 kTextMax = UI_EDIT_TEXT_BYTES - 1;   // 79 characters

// The text as it was before the toolkit's edit key emptied it.
char s_saved_text[UI_EDIT_TEXT_BYTES];

u32 cell_width(u32 font) {
  switch (font & 0x0F) {
    case 1:
    case 9:
    case 10: return 8;
    case 2: return 12;
    case 3:
    case 4: return 16;
    case 8: return 32;
    default: return 12;
  }
}

// The smaller of what fits on the screen and what fits in the buffer with its closing zero.
u32 limit_of(const UiWidget* w) {
  u32 cap = ui_edit_capacity(w);
  return cap < kTextMax ? cap : kTextMax;
}

void empty_text(UiEditData& e) {
  e.text[0] = 0;
  e.length = 0;
  e.cursor = 1;
}

// Cuts the text to the line's limit; true when it was cut.
bool cut_to_limit(UiWidget* w) {
  UiEditData& e = w->edit;
  const u32 limit = limit_of(w);
  for (u32 i = 0; i < UI_EDIT_TEXT_BYTES; ++i) {
    if (e.text[i] == 0) {
      e.length = i;
      return false;
    }
    if (i >= limit) {
      e.text[i] = 0;
      e.length = i;
      e.cursor = i + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

u32 ui_edit_capacity(const UiWidget* w) {
  // Keeps a reversed rectangle from giving a negative span. Otherwise whole cells are counted: 160
  // pixels at 12 each give 13.
  if (w->outer.left >= w->outer.right) return 0;
  const i32 span = w->outer.right + 1 - w->outer.left;
  return static_cast<u8>(static_cast<u32>(span) / cell_width(w->font));
}

UiWidget* ui_edit_create(u32 id, const LcdRect* client, const LcdRect* outer, u32 font, u32 style,
                         const char* key_table, UiWidget* parent) {
  // Each call hands out the same widget, so creating a second edit line takes over the first.
  UiWidget* w = &g_edit_line_widget;
  UiEditData& e = w->edit;
  e.mode = 0;
  std::memset(e.text, 0, 4);
  w->client = *client;
  w->outer = *outer;
  e.key_table = key_table != nullptr ? key_table : g_ui_default_key_table;
  // Makes the first ui_edit_draw paint whatever the last painted text was.
  e.changed = 1;
  e.reserved = 0;
  e.length = 0;
  e.cursor_shape = 0;
  e.cursor = 1;
  w->shown = 1;
  w->font = font;
  w->id = id;
  w->kind = UI_KIND_EDIT;
  w->style = style;
  w->parent = parent;
  w->filter = nullptr;
  return w;
}

// Changes only the state; the screen follows at a later ui_edit_draw.
void ui_edit_clear(UiWidget* w) {
  if (w == nullptr) return;
  empty_text(w->edit);
}

void ui_edit_draw_cursor(UiWidget* w) {
  UiEditData& e = w->edit;
  const u32 cap = ui_edit_capacity(w);
  i32 k = static_cast<i32>(e.cursor);
  // On a full line the cursor is one past the last cell. The underline then stays under the last
  // cell: capacity 13 and cursor 14 give k = 13.
  if (cap < e.cursor) {
    e.cursor = cap + 1;
    k = static_cast<i32>(cap);
  }
  const i32 width = lcd_font_width(static_cast<u8>(e.text[0]), static_cast<u8>(w->font));
  if (w->shown != 1 && w->shown != 3) return;
  const i32 left = w->outer.left;
  const i32 y = w->outer.bottom;
  if (e.cursor_shape == 0) {
    lcd_draw_line(left + (g_edit_last_cursor - 1) * width, y, left - 1 + g_edit_last_cursor * width, y, 0, 1,
                  LCD_ROP_SET);
    // Underlines cell k: with left 10, width 8 and k = 3 the line runs from 26 to 33. The other
    // shape is an upright bar at the cell's left edge.
    lcd_draw_line(left + (k - 1) * width, y, left - 1 + k * width, y, LCD_COLOR_WHITE, 1, LCD_ROP_SET);
    g_edit_last_cursor = k;
  } else {
    const i32 old_x = left + (g_edit_last_cursor - 1) * width;
    const i32 new_x = left + (static_cast<i32>(e.cursor) - 1) * width;
    lcd_draw_line(old_x, w->outer.top, old_x, y, 0, 1, LCD_ROP_SET);
    lcd_draw_line(new_x, w->outer.top, new_x, y, LCD_COLOR_WHITE, 1, LCD_ROP_SET);
    g_edit_last_cursor = static_cast<i32>(e.cursor);
  }
}

void ui_edit_draw(UiWidget* w) {
  if (w == nullptr) return;
  UiEditData& e = w->edit;
  // strcmp below needs a closing zero within the buffer.
  e.text[kTextMax] = 0;
  if (e.changed == 0 && std::strcmp(e.text, g_edit_last_text) == 0) return;
  cut_to_limit(w);
  if (e.text[0] == 0) {
    e.length = 0;
    e.cursor = 1;
    ui_edit_draw_cursor(w);
    lcd_fill_lcdrect(&w->client, 0, LCD_ROP_SET);
    e.changed = 0;
    return;
  }
  // cut_to_limit has just recounted the length, so this comparison uses the real end of the text.
  if (e.cursor != e.length + 1) empty_text(e);
  std::memcpy(g_edit_last_text, e.text, UI_EDIT_TEXT_BYTES);
  lcd_fill_lcdrect(&w->client, 0, LCD_ROP_SET);
  lcd_draw_text_in_rect(&w->outer, e.text, static_cast<u8>(w->font | LCD_ROP_OR), 0);
  ui_edit_draw_cursor(w);
  e.changed = 0;
}

void ui_edit_insert_char(UiWidget* w, char ch, u32 mode) {
  if (w == nullptr) return;
  UiEditData& e = w->edit;
  e.text[kTextMax] = 0;
  if (mode == 0) {
    if (ch == 0) {
      ui_edit_delete_char(w);
      return;
    }
    cut_to_limit(w);
    if (e.cursor == e.length + 1) {
      // Mode 0 overwrites the last character; the length test keeps the index from going below
      // zero on an empty line.
      if (e.length > 0) e.text[e.length - 1] = ch;
    } else {
      empty_text(e);
    }
    e.changed = 1;
    ui_edit_draw(w);
    return;
  }
  if (ch == 0) return;
  const i32 cap = static_cast<i32>(ui_edit_capacity(w));
  u32 n = 0;
  for (; e.text[n] != 0; ++n) {
    const i32 i = static_cast<i32>(n);
    // Index cap - 1 is the last cell, or 78 where the buffer is the tighter limit. A character
    // there means no room, so ch is dropped; any text beyond it is cut off.
    if (i >= static_cast<i32>(kTextMax) - 1 || i >= cap - 1) {
      if (e.text[n + 1] == 0) return;   // the line is full
      e.text[n + 1] = 0;
      e.length = n + 1;
      e.cursor = n + 2;
      return;
    }
  }
  e.length = n;
  if (e.cursor == e.length + 1) {
    e.text[n] = ch;
    // The loop above leaves n at 78 at most, so the closing zero still fits in the buffer.
    e.text[n + 1] = 0;
    ++e.length;
    ++e.cursor;
  } else {
    empty_text(e);
  }
  e.changed = 1;
  ui_edit_draw(w);
}

void ui_edit_delete_char(UiWidget* w) {
  if (w == nullptr) return;
  UiEditData& e = w->edit;
  e.text[kTextMax] = 0;
  cut_to_limit(w);
  if (e.text[0] == 0) return;
  if (e.cursor == e.length + 1) {
    // "ABC" with cursor 4 becomes "AB" with length 2 and cursor 3.
    e.text[e.length - 1] = 0;
    --e.length;
    --e.cursor;
  } else {
    empty_text(e);
  }
  e.changed = 1;
  ui_edit_draw(w);
}

void ui_edit_set_text(UiWidget* w, const char* text) {
  if (w == nullptr || text == nullptr) return;
  const size_t n = std::strlen(text);
  // A text that is too long is refused whole, not cut, and the old one stays.
  if (n >= UI_EDIT_TEXT_BYTES || n > ui_edit_capacity(w)) return;
  std::memcpy(w->edit.text, text, n + 1);
  w->edit.length = static_cast<u32>(n);
  w->edit.cursor = w->edit.length + 1;
  ui_edit_draw(w);
}

// Points into the widget's own buffer. Whoever writes a text of another length through it must
// also move the cursor, or the next repaint empties the line.
char* ui_edit_text(UiWidget* w) { return w != nullptr ? w->edit.text : nullptr; }

// The toolkit's keys for an edit line: 11 enters editing (the text is put
// aside and emptied) or leaves it, 15 brings the text back and leaves; while
// editing, backspace erases and a character replaces the last one.
void ui_edit_event(UiWidget* w, const UiEvent* event) {
  if (event->type != UI_EVENT_KEY) {
    ui_edit_pointer(w, event);
    return;
  }
  if (!ui_has_focus(w)) return;
  UiEditData& e = w->edit;
  const u32 key = event->value;
  if (key == UI_KEY_EDIT) {
    if (e.mode == 0) {
      // The copy has to come before empty_text, since UI_KEY_RESTORE brings the text back from it.
      std::memcpy(s_saved_text, e.text, UI_EDIT_TEXT_BYTES);
      empty_text(e);
      e.mode = 1;
      e.changed = 1;
      ui_edit_draw(w);
    } else {
      e.mode = 0;
    }
    return;
  }
  if (key == UI_KEY_RESTORE) {
    if (e.mode != 0) {
      std::memcpy(e.text, s_saved_text, UI_EDIT_TEXT_BYTES);
      e.text[kTextMax] = 0;
      e.length = static_cast<u32>(std::strlen(e.text));
      e.cursor = e.length + 1;
      e.mode = 0;
      e.changed = 1;
      ui_edit_draw(w);
    }
    return;
  }
  // The key is used as an index, so a key table needs 16 entries.
  if (e.mode == 0 || key >= 16 || e.key_table == nullptr) return;
  const char ch = e.key_table[key];
  // A zero entry must stop here: ui_edit_insert_char in mode 0 takes a zero as a delete.
  if (ch == 0) return;
  if (ch == UI_CHAR_BACKSPACE)
    ui_edit_delete_char(w);
  else
    ui_edit_insert_char(w, ch, 0);
}

// Receives the events that are not keys and ignores them.
void ui_edit_pointer(UiWidget*, const UiEvent*) {}
