// Widget toolkit: drawing of the widget kinds and the graphics-context layer.
#include <cstdarg>
#include <cstdio>

#include "controller/display/font.h"
#include "controller/display/ui.h"
#include "controller/runtime/port.h"
#include "controller/runtime/str_util.h"

namespace {

// Paints widgets by kind and offers drawing calls relative to a graphics context. ui_draw_widget
// skips hidden widgets and picks the painter; a painter here holds the parent's semaphore, asks
// for the widget's screen rectangle, draws its frames and stores the space left inside as the
// client rectangle. A dialog also points its context's view at that space before it draws its
// children. The context calls add the view's origin to the caller's coordinates and take no
// semaphore themselves.
constexpr u8 kLight = 255;       // lit edge of a frame
constexpr u8 kShadow = 146;      // shaded edge
constexpr u8 kFace = 0;          // widget background
constexpr u8 kText = LCD_COLOR_TEXT;
constexpr u8 kTitleBar = 7;      // the screen's title-row colour
constexpr i32 kScrollBarWidth = 12;

// One bevelled frame: lit top and left, shaded bottom and right (swapped when sunken).
void bevel(const LcdRect& r, bool raised) {
  const u8 tl = raised ? kLight : kShadow;
  const u8 br = raised ? kShadow : kLight;
  lcd_draw_line(r.left, r.top, r.right, r.top, tl, 1, LCD_ROP_SET);
  lcd_draw_line(r.left, r.top, r.left, r.bottom, tl, 1, LCD_ROP_SET);
  lcd_draw_line(r.left, r.bottom, r.right, r.bottom, br, 1, LCD_ROP_SET);
  lcd_draw_line(r.right, r.top, r.right, r.bottom, br, 1, LCD_ROP_SET);
}

// n nested frames from the outside in; returns the rectangle inside them.
LcdRect frames(LcdRect r, u32 n, bool raised) {
  // A single frame is a plain lit outline without a shaded side, so raised has no effect on it.
  if (n == 1) {
    lcd_draw_frame(r.left, r.top, r.right, r.bottom, kLight, 1, LCD_ROP_SET);
    lcd_rect_inflate(&r, -1, -1);
    return r;
  }
  for (u32 i = 0; i < n; ++i) {
    // The bevels alternate, starting with the requested look: three raised frames come out raised,
    // sunken, raised. With n at 0 the rectangle is returned as it came.
    bevel(r, (i % 2 == 0) == raised);
    lcd_rect_inflate(&r, -1, -1);
  }
  return r;
}

// Number of nested frames around a list or label; 0 leaves it without a border.
u32 list_frames(u32 style) {
  switch (style & UI_STYLE_FRAME_MASK) {
    case 1: return 6;
    case 2: return 1;
    case 3:
    case 4: return 2;
    default: return 0;
  }
}

// Dialogs count differently: style 1 gives three frames here but six in list_frames, and styles 3
// and 4 give none.
u32 dialog_frames(u32 style) {
  switch (style & UI_STYLE_FRAME_MASK) {
    case 1: return 3;
    case 2: return 1;
    default: return 0;
  }
}

// The parent's semaphore (the root's for a top-level widget) and context.
struct ParentLock {
  WaitObject* sem;
  UiGc* gc;
  // Only a dialog parent supplies its own semaphore; other parents, or none, fall back to the
  // root's. The choice is kept in sem so that the destructor gives back the object taken here, and
  // a null one skips both steps.
  explicit ParentLock(const UiWidget* w) {
    const UiWidget* p = w->parent;
    const bool dialog = p != nullptr && p->kind == UI_KIND_DIALOG;
    sem = dialog ? p->dialog.sem : g_ui_root_sem;
    gc = dialog ? p->dialog.gc : g_ui_root_gc;
    if (sem != nullptr) {
      u8 err;
      os_sem_take(sem, 0, &err);
    }
  }
  ~ParentLock() {
    if (sem != nullptr) os_sem_give(sem);
  }
  // A copy would give the semaphore back a second time.
  ParentLock(const ParentLock&) = delete;
  ParentLock& operator=(const ParentLock&) = delete;
};

void draw_wide(i32 x, i32 y, const u16* text, u8 font, u8 fg, u8 bg) {
  // Room for two bytes per wide character plus the closing zero.
  char bytes[2 * STR_WIDE_MAX + 1];
  str_wide_to_gb(bytes, text);
  lcd_draw_text_color(x, y, bytes, font, fg, bg);
}

i32 wide_width(const u16* text, u8 font) {
  char bytes[2 * STR_WIDE_MAX + 1];
  str_wide_to_gb(bytes, text);
  return lcd_text_width(bytes, font);
}

}  // namespace

// Maps the low four bits of a widget's font code to the size code the drawing calls take and keeps
// the high four: 0x13 becomes 0x12, 0x24 becomes 0x28.
u8 ui_screen_font(u32 font) {
  u32 size;
  switch (font & 0x0F) {
    case 3: size = 2; break;
    case 4: size = 8; break;
    default: size = 1; break;
  }
  return static_cast<u8>((font & 0xF0) | size);
}

// Row pitch in pixels. Code 2 gets 16 here, although ui_screen_font gives it the same size code as
// the 12-pixel default.
i32 ui_list_row_height(u32 font) {
  switch (font & 0x0F) {
    case 2: return 16;
    case 3: return 24;
    case 4: return 32;
    default: return 12;
  }
}

void ui_draw_widget(UiWidget* w) {
  if (w == nullptr || w->shown == 0) return;
  switch (w->kind) {
    case UI_KIND_LIST: ui_list_draw(w); break;
    case UI_KIND_EDIT: ui_edit_draw(w); break;
    case UI_KIND_LABEL: ui_label_draw(w); break;
    case UI_KIND_BUTTON: ui_button_draw(w); break;
    case UI_KIND_DIALOG: ui_dialog_draw(w); break;
    default: break;
  }
}

void ui_draw_children(UiChildList* list) {
  // List order is paint order, so a later widget covers an earlier one where they overlap.
  for (UiListNode* n = list->first; n != nullptr; n = n->next) ui_draw_widget(n->widget);
}

void ui_list_draw(UiWidget* w) {
  ParentLock lock(w);
  UiListData& l = w->list;
  LcdRect r;
  ui_screen_rect(w, &r);
  lcd_fill_lcdrect(&r, kFace, LCD_ROP_SET);
  LcdRect c = frames(r, list_frames(w->style), false);
  const i32 row_h = ui_list_row_height(w->font);
  // Edges are inclusive, hence the + 1: top 2 and bottom 101 make 100 pixels, which hold 6 whole
  // rows of 16. A partial row is not counted.
  const i32 rows = (c.bottom + 1 - c.top) / row_h;
  l.visible_rows = rows > 0 ? static_cast<u32>(rows) : 0;
  if (l.count > l.visible_rows) {
    // The bar is cut from the right of the client area: with the right edge at 99 it covers 88 to
    // 99, and the rows end at 87.
    lcd_rect_set(&l.scroll_bar, c.right + 1 - kScrollBarWidth, c.top, c.right, c.bottom);
    c.right -= kScrollBarWidth;
    const LcdRect& s = l.scroll_bar;
    const i32 track_top = s.top + kScrollBarWidth;
    const i32 track = s.bottom + 1 - kScrollBarWidth - track_top;
    lcd_draw_frame(s.left, s.top, s.right, s.bottom, kShadow, 1, LCD_ROP_SET);
    // The two end boxes are as high as the bar is wide; the thumb moves in the track between them.
    bevel({s.left, s.top, s.right, track_top - 1}, true);
    bevel({s.left, track_top + track, s.right, s.bottom}, true);
    // The thumb's share of the track is the visible share of the items: a track of 60 with 5 of 20
    // items visible gives 15. The limits below keep it visible in long lists and inside a short
    // track.
    i32 thumb_h = track * static_cast<i32>(l.visible_rows) / static_cast<i32>(l.count);
    if (thumb_h < 4) thumb_h = 4;
    if (thumb_h > track) thumb_h = track;
    // This branch has count above visible_rows, so the divisor is at least 1. In the same example
    // the last page starts at item 15, and 45 * 15 / 15 puts the thumb flush with the track's end.
    const i32 thumb_top = track_top + (track - thumb_h) * static_cast<i32>(l.first_visible) /
                                          static_cast<i32>(l.count - l.visible_rows);
    lcd_rect_set(&l.thumb, s.left, thumb_top, s.right, thumb_top + thumb_h - 1);
    lcd_fill_lcdrect(&l.thumb, kShadow, LCD_ROP_SET);
  } else {
    // Right and bottom below left and top mark both rectangles as empty, so none stays behind from
    // a time when the list was longer.
    lcd_rect_set(&l.scroll_bar, 0, 0, -1, -1);
    lcd_rect_set(&l.thumb, 0, 0, -1, -1);
  }
  w->client = c;
  const u8 font = ui_screen_font(w->font);
  for (u32 i = 0; i < l.visible_rows; ++i) {
    const u32 item = l.first_visible + i;
    if (item >= l.count) break;
    const i32 y = c.top + static_cast<i32>(i) * row_h;
    const bool sel = item == l.selected;
    if (sel) lcd_fill_rect(c.left, y, c.right, y + row_h - 1, kText, LCD_ROP_SET);
    draw_wide(c.left + 1, y, l.items[item], font, sel ? kFace : kText, sel ? kText : kFace);
  }
}

void ui_label_draw(UiWidget* w) {
  ParentLock lock(w);
  LcdRect r;
  ui_screen_rect(w, &r);
  // Nothing clears the inside of a label; only the frames and a named bitmap are painted.
  w->client = frames(r, list_frames(w->style), true);
  if (w->label.bmp_name[0] != 0) lcd_draw_bmp_file(w->label.bmp_name, w->client.left, w->client.top);
}

void ui_button_draw(UiWidget* w) {
  ParentLock lock(w);
  LcdRect r;
  ui_screen_rect(w, &r);
  const bool pressed = w->button.pressed != 0;
  // Pressing inverts the frames and shifts the caption one pixel right and down, so the button
  // seems to sink.
  w->client = frames(r, 3, !pressed);
  lcd_fill_lcdrect(&w->client, kFace, LCD_ROP_SET);
  const u8 font = ui_screen_font(w->font);
  const LcdRect& c = w->client;
  // Centres the caption: client edges 10 and 50 with a 20-pixel caption give x = 20, or 21 when
  // pressed.
  const i32 x = c.left + ((c.right - c.left) - wide_width(w->button.caption, font)) / 2 + (pressed ? 1 : 0);
  const i32 y = c.top + ((c.bottom - c.top) - lcd_font_height(font)) / 2 + (pressed ? 1 : 0);
  draw_wide(x, y, w->button.caption, font, kText, kFace);
}

void ui_dialog_draw(UiWidget* w) {
  UiDialogData& d = w->dialog;
  {
    // The parent's semaphore is held only for the dialog's own painting. It is given back before
    // the children are drawn, since their painters take a semaphore themselves.
    ParentLock lock(w);
    LcdRect r;
    ui_screen_rect(w, &r);
    lcd_fill_lcdrect(&r, kFace, LCD_ROP_SET);
    LcdRect c = frames(r, dialog_frames(w->style), true);
    if ((w->style & UI_STYLE_TITLE) != 0) {
      const u8 font = ui_screen_font(w->font);
      // One spare pixel above and below the title text: a font height of 12 makes a 14-pixel bar,
      // and the client area starts right under it.
      const i32 bar = lcd_font_height(font) + 2;
      lcd_fill_rect(c.left, c.top, c.right, c.top + bar - 1, kTitleBar, LCD_ROP_SET);
      draw_wide(c.left + 2, c.top + 1, d.title, font, LCD_COLOR_WHITE, kTitleBar);
      c.top += bar;
    }
    w->client = c;
    if (d.gc != nullptr) ui_gc_set_view(d.gc, &c);
  }
  ui_draw_children(&d.children);
}

// ---------------------------------------------------------------- graphics contexts

UiGc* ui_gc_create(const LcdRect* view) {
  if (g_ui_gc_pool == nullptr) return nullptr;
  u8 err;
  // Null comes back both when there is no pool and when the pool yields no block, so callers must
  // check. The fields are set one by one before the context is handed out.
  auto* gc = static_cast<UiGc*>(os_pool_get(g_ui_gc_pool, &err));
  if (gc == nullptr) return nullptr;
  gc->pen_x = 0;
  gc->pen_y = 0;
  gc->fg = LCD_COLOR_WHITE;
  gc->bg = 0;
  ui_gc_set_view(gc, view);
  return gc;
}

void ui_gc_free(UiGc* gc) {
  if (gc != nullptr && g_ui_gc_pool != nullptr) os_pool_put(g_ui_gc_pool, gc);
}

void ui_gc_set_view(UiGc* gc, const LcdRect* view) {
  // The rectangle is copied, so the caller's may go away. Its edges are inclusive: left 10 and
  // right 19 give a width of 10.
  gc->view = *view;
  gc->origin_x = view->left;
  gc->origin_y = view->top;
  gc->view_w = view->right + 1 - view->left;
  gc->view_h = view->bottom + 1 - view->top;
}

namespace {
// Context x counts from 1 and y from 0: the point (1, 0) is the view's top left pixel. Nothing
// here clips to the view.
i32 sx(const UiGc* gc, i32 x) { return gc->origin_x + x - 1; }
i32 sy(const UiGc* gc, i32 y) { return gc->origin_y + y; }
}  // namespace

void ui_gc_pixel(UiGc* gc, i32 x, i32 y) { lcd_put_pixel(sx(gc, x), sy(gc, y), gc->fg); }

void ui_gc_move_to(UiGc* gc, i32 x, i32 y) {
  gc->pen_x = x;
  gc->pen_y = y;
}

void ui_gc_line_to(UiGc* gc, i32 x, i32 y) {
  // ui_gc_line leaves the pen alone, so the pen is moved afterwards and the next call continues
  // from this end point.
  ui_gc_line(gc, gc->pen_x, gc->pen_y, x, y);
  ui_gc_move_to(gc, x, y);
}

void ui_gc_set_colour(UiGc* gc, u8 fg) { gc->fg = fg; }

void ui_gc_line(UiGc* gc, i32 x1, i32 y1, i32 x2, i32 y2) {
  lcd_draw_line(sx(gc, x1), sy(gc, y1), sx(gc, x2), sy(gc, y2), gc->fg, 1, LCD_ROP_SET);
}

void ui_gc_fill_rect(UiGc* gc, i32 x1, i32 y1, i32 x2, i32 y2, u8 colour) {
  lcd_fill_rect(sx(gc, x1), sy(gc, y1), sx(gc, x2), sy(gc, y2), colour, LCD_ROP_SET);
}

void ui_gc_frame(UiGc* gc, i32 x1, i32 y1, i32 x2, i32 y2, u8 colour) {
  lcd_draw_frame(sx(gc, x1), sy(gc, y1), sx(gc, x2), sy(gc, y2), colour, 1, LCD_ROP_SET);
}

// The view is already in screen coordinates and must not go through sx and sy.
void ui_gc_clear(UiGc* gc) { lcd_fill_lcdrect(&gc->view, gc->bg, LCD_ROP_SET); }

void ui_gc_text(UiGc* gc, i32 x, i32 y, const char* text, u8 font) {
  lcd_draw_text_color(sx(gc, x), sy(gc, y), text, font, gc->fg, gc->bg);
}

void ui_gc_text_wide(UiGc* gc, i32 x, i32 y, const u16* text, u8 font) {
  draw_wide(sx(gc, x), sy(gc, y), text, font, gc->fg, gc->bg);
}

void ui_gc_text_in_rect(UiGc* gc, const LcdRect* rect, const char* text, u8 font, u32 flags) {
  // Works on a copy to leave the caller's rectangle unshifted; the offset matches sx and sy.
  LcdRect r = *rect;
  lcd_rect_offset(&r, gc->origin_x - 1, gc->origin_y);
  lcd_draw_text_in_rect(&r, text, font, flags);
}

i32 ui_gc_font_height(u8 font) { return lcd_font_height(font); }
i32 ui_gc_font_width(u8 ch, u8 font) { return lcd_font_width(ch, font); }
i32 ui_gc_text_width(const char* text, u8 font) { return lcd_text_width(text, font); }

void ui_gc_bmp_size(const char* name, i32* width, i32* height) { lcd_bmp_size(name, width, height); }

void ui_gc_bmp_draw(UiGc* gc, const char* name, i32 x, i32 y) { lcd_draw_bmp_file(name, sx(gc, x), sy(gc, y)); }

void ui_gc_printf(UiGc* gc, i32 x, i32 y, const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  {
    // The guard spans only the formatting and ends before the drawing. Text beyond 127 characters
    // is cut off by vsnprintf.
    PortHostCall guard;
    std::vsnprintf(text, sizeof text, format, args);
  }
  va_end(args);
  lcd_draw_text(sx(gc, x), sy(gc, y), text, 1);
}
