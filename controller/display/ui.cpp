// Widget toolkit: pools and root objects, widget records and their lists,
// focus, event routing and notifications. Drawing is in ui_draw.cpp.
#include "controller/display/ui.h"

#include <cstring>

#include "controller/runtime/console.h"
#include "controller/runtime/hw_stubs.h"

// Builds widgets from fixed-size pool blocks and hangs them on child lists, the root's or a
// dialog's, with a separate node block for each entry. An event enters at ui_dispatch_event and
// goes down the lists through ui_route_event to the handler of the widget's kind. A list or button
// with something to report puts a UiNotice on the queue, and whoever takes it with ui_notice_take
// hands it back with ui_notice_free. The node pool must exist before the first widget is created,
// and the context pool before ui_init, which makes the root context. A creation that runs out of
// blocks returns null after giving back what it had taken.
BlockPool* g_ui_widget_pool;
BlockPool* g_ui_gc_pool;
BlockPool* g_ui_node_pool;
BlockPool* g_ui_notice_pool;
WaitObject* g_ui_notice_queue;
UiChildList g_ui_root_children;
UiGc* g_ui_root_gc;
WaitObject* g_ui_root_sem;
u32 g_ui_root_focus_id;

const char g_ui_default_key_table[16] = {'1', '2', '3', 0, '4', '5', '6', 0,
                                         '7', '8', '9', 0, '.', '0', UI_CHAR_BACKSPACE, 0};

namespace {

// Block sizes on this host: a record with pointers may need more than the
// controller's figure.
template <typename T>
constexpr u32 block_bytes(u32 figure) {
  // The size is rounded up to a multiple of the strictest alignment so that neighbouring blocks in
  // the storage array stay aligned. With 8-byte pointers and 16-byte alignment a UiNotice of 24
  // bytes becomes 32, which wins over the figure 20.
  const u32 need = static_cast<u32>((sizeof(T) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                    alignof(std::max_align_t));
  return need > figure ? need : figure;
}
constexpr u32 kNoticeBytes = block_bytes<UiNotice>(20);

alignas(std::max_align_t) u8 s_widget_storage[UI_WIDGET_BLOCKS][UI_WIDGET_BLOCK_BYTES];
alignas(std::max_align_t) u8 s_gc_storage[UI_GC_BLOCKS][UI_GC_BLOCK_BYTES];
alignas(std::max_align_t) u8 s_node_storage[UI_NODE_BLOCKS][UI_NODE_BLOCK_BYTES];
alignas(std::max_align_t) u8 s_notice_storage[UI_NOTICE_BLOCKS][kNoticeBytes];
void* s_notice_slots[UI_NOTICE_QUEUE_ENTRIES];

// An empty list's last points at its own first link, so appending needs no special case. The list
// thus holds its own address and must not be copied or moved once initialised.
void list_init(UiChildList* list) {
  list->first = nullptr;
  list->last = &list->first;
  list->count = 0;
}

// Returns false with the list unchanged when the node pool is missing or empty.
bool list_append(UiChildList* list, UiWidget* w) {
  if (g_ui_node_pool == nullptr) return false;
  u8 err;
  auto* node = static_cast<UiListNode*>(os_pool_get(g_ui_node_pool, &err));
  if (node == nullptr) return false;
  node->next = nullptr;
  node->widget = w;
  // prev takes the address of the link that is about to point here, which is &list->first for the
  // first node. It must be read before last moves on.
  node->prev = list->last;
  *list->last = node;
  list->last = &node->next;
  ++list->count;
  return true;
}

// Because prev is the address of a link, the head is removed like any other node.
void list_unlink(UiChildList* list, UiListNode* node) {
  *node->prev = node->next;
  // When the tail goes, last still points into the removed node. It must step back, or the next
  // append would write into a block already returned to the pool.
  if (node->next != nullptr)
    node->next->prev = node->prev;
  else
    list->last = node->prev;
  --list->count;
  os_pool_put(g_ui_node_pool, node);
}

// Blocks come back from the pool with old contents. Clearing them gives counts, pointers and the
// pressed flag their zero start, and ui_widget_destroy relies on null for a context or semaphore
// that was never made.
void* take_widget_block() {
  if (g_ui_widget_pool == nullptr) return nullptr;
  u8 err;
  void* b = os_pool_get(g_ui_widget_pool, &err);
  if (b != nullptr) std::memset(b, 0, UI_WIDGET_BLOCK_BYTES);
  return b;
}

// out must hold UI_CAPTION_UNITS units. At most 31 are copied before the terminator, and a null
// text gives an empty caption.
void copy_caption(u16* out, const u16* text) {
  u32 n = 0;
  if (text != nullptr) {
    for (; n + 1 < UI_CAPTION_UNITS && text[n] != 0; ++n) out[n] = text[n];
  }
  out[n] = 0;
}

// A value of 0x00280064 is the point x = 100, y = 40.
bool pointer_in(const LcdRect& r, const UiEvent* event) {
  const i32 x = static_cast<i32>(event->value & 0xFFFF);
  const i32 y = static_cast<i32>(event->value >> 16);
  return lcd_rect_contains(&r, x, y);
}

bool is_modal_dialog(const UiWidget* w) {
  return w != nullptr && w->kind == UI_KIND_DIALOG && w->shown != 0 && (w->style & UI_STYLE_MODAL) != 0;
}

// The focused child of a list when it is a shown modal dialog.
UiWidget* focused_modal(UiChildList* list, u32 focus_id) {
  // Ids are not checked for being unique, so a non-modal child with the focus id does not end the
  // search.
  for (UiListNode* n = list->first; n != nullptr; n = n->next) {
    if (n->widget->id == focus_id && is_modal_dialog(n->widget)) return n->widget;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- start-up

void ui_notice_init() {
  g_ui_notice_queue = os_queue_create(s_notice_slots, UI_NOTICE_QUEUE_ENTRIES);
  u8 err = OS_NO_ERR;
  g_ui_notice_pool = os_pool_create(s_notice_storage, UI_NOTICE_BLOCKS, kNoticeBytes, &err);
  if (g_ui_notice_pool == nullptr || g_ui_notice_queue == nullptr) {
    con_printf("Failed to Create Message quote %d\n", err);
  }
}

void ui_list_pool_init() {
  u8 err = OS_NO_ERR;
  g_ui_node_pool = os_pool_create(s_node_storage, UI_NODE_BLOCKS, UI_NODE_BLOCK_BYTES, &err);
  if (g_ui_node_pool == nullptr) {
    hw_debug_printf("Failed to Create List");
    con_printf("Failed to Create List %d\n", err);
  }
}

void ui_gc_pool_init() {
  u8 err = OS_NO_ERR;
  g_ui_gc_pool = os_pool_create(s_gc_storage, UI_GC_BLOCKS, UI_GC_BLOCK_BYTES, &err);
}

void ui_init() {
  u8 err = OS_NO_ERR;
  g_ui_widget_pool = os_pool_create(s_widget_storage, UI_WIDGET_BLOCKS, UI_WIDGET_BLOCK_BYTES, &err);
  if (g_ui_widget_pool == nullptr) hw_debug_printf("Failed to Create Message quote");
  list_init(&g_ui_root_children);
  LcdRect screen;
  lcd_rect_set(&screen, 0, 0, 319, 239);
  g_ui_root_gc = ui_gc_create(&screen);
  g_ui_root_sem = os_sem_create(1);
  g_ui_root_focus_id = 0;
}

// ---------------------------------------------------------------- creation

UiChildList* ui_children_of(UiWidget* parent) {
  // A parent that is not a dialog also yields the root list. Attaching and destroying both ask
  // here, so they agree on where a widget is linked.
  if (parent != nullptr && parent->kind == UI_KIND_DIALOG) return &parent->dialog.children;
  return &g_ui_root_children;
}

bool ui_widget_attach(UiWidget* parent, UiWidget* w) {
  if (w == nullptr) return false;
  w->parent = parent;
  return list_append(ui_children_of(parent), w);
}

UiWidget* ui_widget_create(UiWidget* parent, u32 id, u32 kind, const LcdRect* outer, u32 font, u32 style) {
  auto* w = static_cast<UiWidget*>(take_widget_block());
  if (w == nullptr) return nullptr;
  w->id = id;
  w->kind = kind;
  w->outer = *outer;
  w->font = font;
  w->style = style;
  w->shown = 1;
  w->parent = parent;
  w->filter = nullptr;
  // A widget on no list would never be drawn or sent events through its parent, so its block goes
  // back at once.
  if (!ui_widget_attach(parent, w)) {
    os_pool_put(g_ui_widget_pool, w);
    return nullptr;
  }
  return w;
}

UiWidget* ui_list_create(UiWidget* parent, u32 id, const LcdRect* outer, u32 font, u32 style, u32 capacity) {
  // The table is taken before the widget is linked, so either failure leaves the parent's list as
  // it was.
  void* table = take_widget_block();
  if (table == nullptr) return nullptr;
  UiWidget* w = ui_widget_create(parent, id, UI_KIND_LIST, outer, font, style);
  if (w == nullptr) {
    os_pool_put(g_ui_widget_pool, table);
    return nullptr;
  }
  // The table is one widget block: 32 items with 8-byte pointers, 64 with 4-byte ones.
  constexpr u32 kTableItems = UI_WIDGET_BLOCK_BYTES / sizeof(u16*);
  w->list.items = static_cast<u16**>(table);
  w->list.capacity = capacity < kTableItems ? capacity : kTableItems;
  return w;
}

UiWidget* ui_label_create(UiWidget* parent, u32 id, const LcdRect* outer, u32 style, const char* bmp_name) {
  UiWidget* w = ui_widget_create(parent, id, UI_KIND_LABEL, outer, 1, style);
  if (w == nullptr) return nullptr;
  if (bmp_name != nullptr) {
    // Copies at most 11 characters; the cleared block supplies the terminator.
    std::strncpy(w->label.bmp_name, bmp_name, sizeof w->label.bmp_name - 1);
  }
  return w;
}

UiWidget* ui_button_create(UiWidget* parent, u32 id, const LcdRect* outer, u32 font, const u16* caption) {
  UiWidget* w = ui_widget_create(parent, id, UI_KIND_BUTTON, outer, font, 3);
  if (w == nullptr) return nullptr;
  copy_caption(w->button.caption, caption);
  return w;
}

UiWidget* ui_dialog_create(UiWidget* parent, u32 id, const LcdRect* outer, u32 font, u32 style, const u16* title) {
  UiWidget* w = ui_widget_create(parent, id, UI_KIND_DIALOG, outer, font, style);
  if (w == nullptr) return nullptr;
  UiDialogData& d = w->dialog;
  list_init(&d.children);
  copy_caption(d.title, title);
  d.gc = ui_gc_create(&w->outer);
  d.sem = os_sem_create(1);
  // The dialog is already on its parent's list here, so it is undone by the full destroy, which
  // skips whichever of the two is null. The child list must be initialised by then, as destroy
  // walks it.
  if (d.gc == nullptr || d.sem == nullptr) {
    ui_widget_destroy(w);
    return nullptr;
  }
  return w;
}

void ui_widget_destroy(UiWidget* w) {
  if (w == nullptr) return;
  if (w->kind == UI_KIND_DIALOG) {
    // Each call unlinks the child, which brings the next one to the front. The loop ends only if
    // every child's parent field still names this dialog.
    UiChildList& children = w->dialog.children;
    while (children.first != nullptr) ui_widget_destroy(children.first->widget);
    if (w->dialog.gc != nullptr) ui_gc_free(w->dialog.gc);
    if (w->dialog.sem != nullptr) {
      u8 err;
      os_sem_delete(w->dialog.sem, OS_DEL_ALWAYS, &err);
    }
  }
  if (w->kind == UI_KIND_LIST && w->list.items != nullptr) {
    // The item texts are found through the table, so they must be returned before it.
    ui_list_clear(w);
    os_pool_put(g_ui_widget_pool, w->list.items);
    w->list.items = nullptr;
  }
  UiChildList* list = ui_children_of(w->parent);
  for (UiListNode* n = list->first; n != nullptr; n = n->next) {
    if (n->widget == w) {
      list_unlink(list, n);
      // The node is back in the pool now, so the loop must not go on to read its next link.
      break;
    }
  }
  // The edit line is a static record and does not belong to the pool.
  if (w != &g_edit_line_widget) os_pool_put(g_ui_widget_pool, w);
}

void ui_label_destroy(UiWidget* w) { ui_widget_destroy(w); }
void ui_button_destroy(UiWidget* w) { ui_widget_destroy(w); }
void ui_dialog_destroy(UiWidget* w) { ui_widget_destroy(w); }

// ---------------------------------------------------------------- lookup and focus

UiListNode* ui_find_child_node(UiWidget* parent, u32 id) {
  for (UiListNode* n = ui_children_of(parent)->first; n != nullptr; n = n->next) {
    if (n->widget->id == id) return n;
  }
  return nullptr;
}

UiWidget* ui_find_child(UiWidget* parent, u32 id) {
  UiListNode* n = ui_find_child_node(parent, id);
  return n != nullptr ? n->widget : nullptr;
}

u32 ui_get_focus(UiWidget* parent) {
  if (parent != nullptr && parent->kind == UI_KIND_DIALOG) return parent->dialog.focus_id;
  return g_ui_root_focus_id;
}

void ui_set_focus(UiWidget* parent, u32 id) {
  if (parent != nullptr && parent->kind == UI_KIND_DIALOG) {
    // Only one earlier id is kept, and setting the same id twice overwrites it with that id. The
    // root keeps none.
    parent->dialog.saved_focus_id = parent->dialog.focus_id;
    parent->dialog.focus_id = id;
  } else {
    g_ui_root_focus_id = id;
  }
}

bool ui_has_focus(const UiWidget* w) { return w->id == ui_get_focus(w->parent); }

void ui_screen_rect(const UiWidget* w, LcdRect* out) {
  *out = w->outer;
  if (w->kind == UI_KIND_EDIT) return;   // the edit line lives in screen coordinates
  const UiWidget* p = w->parent;
  // One step up is enough for nested dialogs, since a context's origin is already a screen
  // position.
  if (p != nullptr && p->kind == UI_KIND_DIALOG && p->dialog.gc != nullptr) {
    lcd_rect_offset(out, p->dialog.gc->origin_x, p->dialog.gc->origin_y);
  }
}

// ---------------------------------------------------------------- lists

bool ui_list_add_item(UiWidget* w, const u16* text) {
  if (w == nullptr || w->kind != UI_KIND_LIST || w->list.count >= w->list.capacity) return false;
  auto* block = static_cast<u16*>(take_widget_block());
  if (block == nullptr) return false;
  u32 n = 0;
  if (text != nullptr) {
    for (; n + 1 < UI_ITEM_UNITS && text[n] != 0; ++n) block[n] = text[n];
  }
  block[n] = 0;
  // The count grows only after the text is complete, so every entry below it points to a
  // terminated text.
  w->list.items[w->list.count++] = block;
  return true;
}

void ui_list_clear(UiWidget* w) {
  if (w == nullptr || w->kind != UI_KIND_LIST) return;
  for (u32 i = 0; i < w->list.count; ++i) {
    os_pool_put(g_ui_widget_pool, w->list.items[i]);
    w->list.items[i] = nullptr;
  }
  w->list.count = 0;
  w->list.first_visible = 0;
  w->list.selected = 0;
}

// Replaces the old items without drawing. The result is below n when the table is full or the pool
// runs out.
u32 ui_list_fill(UiWidget* w, const u16* const* texts, u32 n) {
  ui_list_clear(w);
  u32 taken = 0;
  while (taken < n && ui_list_add_item(w, texts[taken])) ++taken;
  return taken;
}

void ui_list_move(UiWidget* w, i32 step) {
  UiListData& l = w->list;
  if (l.count == 0) return;
  if (step < 0 && l.selected > 0) --l.selected;
  if (step > 0 && l.selected + 1 < l.count) ++l.selected;
  if (l.selected < l.first_visible) l.first_visible = l.selected;
  // With 5 rows from item 0, moving the selection from 4 to 5 makes item 1 the top row. With zero
  // rows the sum would put the top row beyond the selection, hence the first test.
  if (l.visible_rows > 0 && l.selected >= l.first_visible + l.visible_rows) {
    l.first_visible = l.selected + 1 - l.visible_rows;
  }
  ui_list_draw(w);
}

namespace {

// Clamps the wanted top row, leaving the selection alone. The argument is signed and wide so that
// a step above item 0 arrives as a negative number instead of wrapping; with 12 items and 5 rows
// the result lies in 0 to 7.
void list_scroll_to(UiWidget* w, i64 first) {
  UiListData& l = w->list;
  const i64 last_first = l.count > l.visible_rows ? l.count - l.visible_rows : 0;
  if (first > last_first) first = last_first;
  if (first < 0) first = 0;
  if (static_cast<u32>(first) == l.first_visible) return;
  l.first_visible = static_cast<u32>(first);
  ui_list_draw(w);
}

// With the notice pool empty the null record passes through ui_notice_post and the notification is
// dropped.
void post(UiWidget* w, u32 code, u32 value) { ui_notice_post(ui_notice_make(w->parent, code, w->id, value)); }

}  // namespace

void ui_list_event(UiWidget* w, const UiEvent* event) {
  UiListData& l = w->list;
  if (event->type == UI_EVENT_KEY) {
    if (!ui_has_focus(w)) return;
    if (event->value == UI_KEY_PREV) ui_list_move(w, -1);
    if (event->value == UI_KEY_NEXT) ui_list_move(w, +1);
    return;
  }
  const i32 y = static_cast<i32>(event->value >> 16);
  // A release anywhere ends the drag, even outside the list.
  if (event->action == UI_POINTER_UP) {
    l.drag_origin_y = 0;
    return;
  }
  if (event->action == UI_POINTER_DRAG) {
    if (l.drag_origin_y == 0) return;
    // The track is the bar without its two square arrows. For a bar 100 pixels high and 12 wide it
    // is 76, so with 38 items a drag of 10 pixels scrolls by 5. A bar too short for a track would
    // divide by zero or reverse the direction.
    const i32 track = lcd_rect_height(&l.scroll_bar) + 1 - 2 * (lcd_rect_width(&l.scroll_bar) + 1);
    if (track <= 0) return;
    const i64 moved = static_cast<i64>(y) - static_cast<i64>(l.drag_origin_y);
    // Counting from where the thumb was taken, not from the last event, keeps rounding errors from
    // adding up.
    list_scroll_to(w, static_cast<i64>(l.drag_first) + moved * static_cast<i64>(l.count) / track);
    return;
  }
  if (event->action != UI_POINTER_PRESS && event->action != UI_POINTER_PRESS2 &&
      event->action != UI_POINTER_DOWN) {
    return;
  }
  if (l.count > l.visible_rows && pointer_in(l.scroll_bar, event)) {
    const i32 arrow = lcd_rect_width(&l.scroll_bar) + 1;
    if (y < l.scroll_bar.top + arrow) {
      list_scroll_to(w, static_cast<i64>(l.first_visible) - 1);
    } else if (y > l.scroll_bar.bottom - arrow) {
      list_scroll_to(w, static_cast<i64>(l.first_visible) + 1);
    } else if (pointer_in(l.thumb, event)) {
      l.drag_origin_y = static_cast<u32>(y);
      l.drag_first = l.first_visible;
    } else if (y < l.thumb.top) {
      list_scroll_to(w, static_cast<i64>(l.first_visible) - l.visible_rows);
    } else {
      list_scroll_to(w, static_cast<i64>(l.first_visible) + l.visible_rows);
    }
    return;
  }
  // UI_POINTER_DOWN works the scroll bar only; rows answer to the two press actions.
  if (event->action == UI_POINTER_DOWN || !pointer_in(w->client, event)) return;
  // With rows of 16 pixels, client top 40 and first_visible 3, a press at y = 75 is row 2 and item
  // 5. Space below the last item is ignored.
  const i32 row = (y - w->client.top) / ui_list_row_height(w->font);
  const u32 item = l.first_visible + static_cast<u32>(row);
  if (row < 0 || item >= l.count) return;
  if (event->action == UI_POINTER_PRESS) {
    l.selected = item;
    ui_list_draw(w);
    post(w, UI_NOTE_LIST_SELECT, l.selected);
  } else {
    post(w, UI_NOTE_LIST_ACTIVATE, l.selected);
  }
}

// ---------------------------------------------------------------- buttons

void ui_button_event(UiWidget* w, const UiEvent* event) {
  if (event->type != UI_EVENT_POINTER) return;
  LcdRect r;
  ui_screen_rect(w, &r);
  if (!pointer_in(r, event)) {
    // Letting go outside the button releases it without a click notification.
    if (event->action == UI_POINTER_UP && w->button.pressed != 0) {
      w->button.pressed = 0;
      ui_button_draw(w);
    }
    return;
  }
  if (event->action == UI_POINTER_DOWN || event->action == UI_POINTER_PRESS) {
    w->button.pressed = 1;
    ui_button_draw(w);
  } else if (event->action == UI_POINTER_UP) {
    w->button.pressed = 0;
    ui_button_draw(w);
    post(w, UI_NOTE_BUTTON_CLICK, 0);
  }
}

// ---------------------------------------------------------------- routing

void ui_route_event(UiChildList* list, const UiEvent* event) {
  UiListNode* n = list->first;
  while (n != nullptr) {
    // Only the handler's own widget may go: destroying the following sibling would leave this
    // saved pointer on a freed node.
    UiListNode* next = n->next;   // a handler may destroy its widget
    UiWidget* w = n->widget;
    // A filter that returns true stops the event for its own widget only; later siblings are still
    // offered it.
    if (w->shown != 0 && (w->filter == nullptr || !w->filter(event))) {
      switch (w->kind) {
        case UI_KIND_LIST: ui_list_event(w, event); break;
        case UI_KIND_EDIT: ui_edit_event(w, event); break;
        case UI_KIND_BUTTON: ui_button_event(w, event); break;
        case UI_KIND_DIALOG: ui_dialog_event(w, event); break;
        default: break;
      }
    }
    n = next;
  }
}

void ui_dialog_event(UiWidget* w, const UiEvent* event) {
  UiDialogData& d = w->dialog;
  if (event->type == UI_EVENT_KEY) {
    // Keys go down only through dialogs that hold the focus, while pointer events reach every
    // shown dialog.
    if (ui_has_focus(w)) ui_route_event(&d.children, event);
    return;
  }
  ui_dialog_pointer(w, event);
  // A focused modal child shuts out its siblings. Its children are routed to directly, so its own
  // filter is not asked.
  if (UiWidget* modal = focused_modal(&d.children, d.focus_id)) {
    ui_route_event(&modal->dialog.children, event);
  } else {
    ui_route_event(&d.children, event);
  }
}

void ui_dialog_pointer(UiWidget*, const UiEvent*) {}

void ui_dispatch_event(const UiEvent* event) {
  // A modal dialog that is shown but does not hold the root focus blocks nothing.
  if (UiWidget* modal = focused_modal(&g_ui_root_children, g_ui_root_focus_id)) {
    ui_route_event(&modal->dialog.children, event);
  } else {
    ui_route_event(&g_ui_root_children, event);
  }
}

// ---------------------------------------------------------------- notifications

UiNotice* ui_notice_make(UiWidget* parent, u32 code, u32 id, u32 value) {
  if (g_ui_notice_pool == nullptr) return nullptr;
  u8 err;
  auto* n = static_cast<UiNotice*>(os_pool_get(g_ui_notice_pool, &err));
  if (n == nullptr) return nullptr;
  n->parent = parent;
  n->code = code;
  n->id = id;
  n->value = value;
  return n;
}

// Takes over the record whatever the result, so the caller must not touch it afterwards, even on
// false.
bool ui_notice_post(UiNotice* notice) {
  if (notice == nullptr) return false;
  if (g_ui_notice_queue == nullptr || os_queue_put(g_ui_notice_queue, notice) != OS_NO_ERR) {
    ui_notice_free(notice);
    return false;
  }
  return true;
}

UiNotice* ui_notice_take(u32 timeout, u8* err) {
  if (g_ui_notice_queue == nullptr) {
    *err = OS_ERR_PEVENT_NULL;
    return nullptr;
  }
  return static_cast<UiNotice*>(os_queue_get(g_ui_notice_queue, timeout, err));
}

void ui_notice_free(UiNotice* notice) {
  if (notice != nullptr && g_ui_notice_pool != nullptr) os_pool_put(g_ui_notice_pool, notice);
}
