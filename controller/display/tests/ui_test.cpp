// The widget toolkit: pools and root objects, widgets in dialogs, focus and
// event routing, notifications and the graphics-context layer.
#include "controller/display/ui.h"

#include <gtest/gtest.h>

#include <cstring>

#include "controller/display/tests/screen_util.h"
#include "tests/support/kernel_harness.h"

namespace {

// Titles, button labels and list items are zero-terminated strings of 16-bit characters, so they
// are spelled out as arrays.
const u16 kTitle[] = {'S', 'E', 'T', 0};
const u16 kOk[] = {'O', 'K', 0};

// Tests compare this count before and after an operation to find blocks that were not given back.
u32 free_blocks(BlockPool* pool) {
  PoolInfo info;
  os_pool_query(pool, &info);
  return info.free_count;
}

// Packs x into the low and y into the high 16 bits: pointer(5, 2) is 0x20005. Neither may be
// negative, since the sign bits of x would overwrite y.
u32 pointer(i32 x, i32 y) { return static_cast<u32>(x) | static_cast<u32>(y) << 16; }

// The event is handled before this returns, so a test can check the widget on the next line. The
// event lives on this function's stack.
void send(u32 type, u32 value, u32 action = 0) {
  UiEvent e{type, value, action};
  ui_dispatch_event(&e);
}

class Toolkit : public ::testing::Test {
 protected:
  // The context pool has to exist before ui_init(), which takes a block from it for the root
  // context. The kernel starts last, when all the shared objects are in place.
  void SetUp() override {
    ui_notice_init();
    ui_list_pool_init();
    ui_gc_pool_init();
    ui_init();
    h.start();
  }
  // Everything that may take a semaphore runs at task level.
  void run(const std::function<void()>& fn) { h.call(fn); }
  KernelHarness h;
};

TEST_F(Toolkit, StartUpMakesThePoolsAndTheRootObjects) {
  ASSERT_NE(g_ui_widget_pool, nullptr);
  ASSERT_NE(g_ui_gc_pool, nullptr);
  ASSERT_NE(g_ui_node_pool, nullptr);
  ASSERT_NE(g_ui_notice_pool, nullptr);
  ASSERT_NE(g_ui_notice_queue, nullptr);
  ASSERT_NE(g_ui_root_sem, nullptr);
  ASSERT_NE(g_ui_root_gc, nullptr);
  EXPECT_EQ(free_blocks(g_ui_widget_pool), UI_WIDGET_BLOCKS);
  EXPECT_EQ(free_blocks(g_ui_gc_pool), UI_GC_BLOCKS - 1);   // the root context
  EXPECT_EQ(free_blocks(g_ui_node_pool), UI_NODE_BLOCKS);
  EXPECT_EQ(free_blocks(g_ui_notice_pool), UI_NOTICE_BLOCKS);
  EXPECT_EQ(g_ui_root_gc->view_w, 320);
  EXPECT_EQ(g_ui_root_gc->view_h, 240);
  EXPECT_EQ(g_ui_root_gc->fg, LCD_COLOR_WHITE);
  EXPECT_EQ(g_ui_root_focus_id, 0u);
  EXPECT_EQ(g_ui_root_children.count, 0u);
}

TEST_F(Toolkit, ADialogOwnsItsChildrenAndGivesEveryBlockBack) {
  run([] {
    // The counts are taken before anything is created, so they can be compared with those after
    // the dialog is destroyed.
    const u32 widgets = free_blocks(g_ui_widget_pool);
    const u32 nodes = free_blocks(g_ui_node_pool);
    const u32 gcs = free_blocks(g_ui_gc_pool);
    LcdRect outer{20, 20, 300, 200}, list_r{5, 5, 200, 100}, button_r{5, 120, 80, 150};
    UiWidget* d = ui_dialog_create(nullptr, 1, &outer, 1, 1 | UI_STYLE_TITLE, kTitle);
    ASSERT_NE(d, nullptr);
    UiWidget* list = ui_list_create(d, 2, &list_r, 2, 2, 5);
    UiWidget* button = ui_button_create(d, 3, &button_r, 1, kOk);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(ui_find_child(d, 2), list);
    EXPECT_EQ(ui_find_child(d, 3), button);
    EXPECT_EQ(ui_find_child(d, 4), nullptr);
    // A null parent stands for the root, whose children are the top-level dialogs.
    EXPECT_EQ(ui_find_child(nullptr, 1), d);
    EXPECT_EQ(d->dialog.children.count, 2u);

    const u16 item[] = {'A', 0};
    const u16* items[7] = {item, item, item, item, item, item, item};
    // Seven items are offered to a list made for five; the result is the number taken, and a
    // further single item is refused.
    EXPECT_EQ(ui_list_fill(list, items, 7), 5u);   // full at its capacity
    EXPECT_FALSE(ui_list_add_item(list, item));

    // The list and the button are not destroyed separately: the dialog must release them, with
    // their nodes and contexts, for the three counts to match.
    ui_dialog_destroy(d);
    EXPECT_EQ(g_ui_root_children.count, 0u);
    EXPECT_EQ(free_blocks(g_ui_widget_pool), widgets);
    EXPECT_EQ(free_blocks(g_ui_node_pool), nodes);
    EXPECT_EQ(free_blocks(g_ui_gc_pool), gcs);
  });
}

TEST_F(Toolkit, KeysGoToTheFocusedWidgetAndAModalDialogTakesThemAll) {
  run([] {
    LcdRect a_r{0, 0, 200, 120}, b_r{220, 0, 470, 120}, list_r{2, 2, 150, 100};
    UiWidget* a = ui_dialog_create(nullptr, 1, &a_r, 2, 2, kTitle);
    UiWidget* b = ui_dialog_create(nullptr, 2, &b_r, 2, 2 | UI_STYLE_MODAL, kTitle);
    // Both lists have id 10, which works because an id is looked up within one parent only.
    UiWidget* la = ui_list_create(a, 10, &list_r, 2, 2, 8);
    UiWidget* lb = ui_list_create(b, 10, &list_r, 2, 2, 8);
    const u16 item[] = {'1', 0};
    for (int i = 0; i < 4; ++i) {
      ui_list_add_item(la, item);
      ui_list_add_item(lb, item);
    }
    // Focus has two levels: each dialog remembers its focused child, and the root remembers which
    // dialog gets the keys. A key reaches a list only if both are set.
    ui_set_focus(a, 10);
    ui_set_focus(b, 10);
    ui_draw_children(&g_ui_root_children);

    ui_set_focus(nullptr, 1);
    send(UI_EVENT_KEY, UI_KEY_NEXT);
    EXPECT_EQ(la->list.selected, 1u);
    EXPECT_EQ(lb->list.selected, 0u);

    ui_set_focus(nullptr, 2);   // the modal dialog
    send(UI_EVENT_KEY, UI_KEY_NEXT);
    send(UI_EVENT_KEY, UI_KEY_NEXT);
    EXPECT_EQ(la->list.selected, 1u);
    EXPECT_EQ(lb->list.selected, 2u);
    send(UI_EVENT_KEY, UI_KEY_PREV);
    EXPECT_EQ(lb->list.selected, 1u);

    // b has no child 11, so the key must be dropped instead of reaching the list that had the
    // focus before.
    ui_set_focus(b, 11);   // nothing of b has the focus
    send(UI_EVENT_KEY, UI_KEY_NEXT);
    EXPECT_EQ(lb->list.selected, 1u);

    ui_set_focus(b, 10);
    // A filter that returns true ends the handling before the list sees the key, so the selection
    // stays at 1.
    lb->filter = [](const UiEvent*) { return true; };   // swallows every event
    send(UI_EVENT_KEY, UI_KEY_NEXT);
    EXPECT_EQ(lb->list.selected, 1u);
    ui_dialog_destroy(a);
    ui_dialog_destroy(b);
  });
}

TEST_F(Toolkit, PointerOnAListSelectsAndActivatesAndAButtonClicks) {
  run([] {
    LcdRect d_r{10, 10, 300, 220}, list_r{0, 0, 150, 100}, button_r{0, 110, 60, 140};
    UiWidget* d = ui_dialog_create(nullptr, 1, &d_r, 1, 2, kTitle);
    UiWidget* list = ui_list_create(d, 5, &list_r, 2, 2, 30);
    UiWidget* button = ui_button_create(d, 6, &button_r, 1, kOk);
    const u16 item[] = {'I', 'T', 'E', 'M', 0};
    for (int i = 0; i < 20; ++i) ui_list_add_item(list, item);
    // The positions used below come from the list's client area, scroll bar and thumb, which are
    // read after this drawing.
    ui_draw_widget(d);
    ASSERT_GT(list->list.visible_rows, 0u);
    ASSERT_LT(list->list.visible_rows, 20u);   // a scroll bar is drawn

    const LcdRect c = list->client;
    // Rows are 16 pixels high, so 16 + 3 is three pixels into row 1. The client rectangle of the
    // list is used directly as screen coordinates.
    send(UI_EVENT_POINTER, pointer(c.left + 4, c.top + 16 + 3), UI_POINTER_PRESS);   // second row
    EXPECT_EQ(list->list.selected, 1u);
    send(UI_EVENT_POINTER, pointer(c.left + 4, c.top + 16 + 3), UI_POINTER_PRESS2);
    u8 err;
    // Notices come out in the order they were posted: one for the selection, with the row as its
    // value, then one for the second press. Each notice taken must be freed, or its block is lost
    // to the pool.
    UiNotice* n = ui_notice_take(0, &err);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->code, static_cast<u32>(UI_NOTE_LIST_SELECT));
    EXPECT_EQ(n->id, 5u);
    EXPECT_EQ(n->value, 1u);
    EXPECT_EQ(n->parent, d);
    ui_notice_free(n);
    n = ui_notice_take(0, &err);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->code, static_cast<u32>(UI_NOTE_LIST_ACTIVATE));
    ui_notice_free(n);

    // The scroll bar's lower arrow scrolls by one, the track below the thumb by a page.
    const LcdRect s = list->list.scroll_bar;
    send(UI_EVENT_POINTER, pointer(s.left + 2, s.bottom - 2), UI_POINTER_PRESS);
    EXPECT_EQ(list->list.first_visible, 1u);
    // The thumb is read again here because the step before has moved it. At most six rows fit in
    // the list's height, so 1 plus a page stays short of the end of the 20 items and is not
    // limited.
    send(UI_EVENT_POINTER, pointer(s.left + 2, list->list.thumb.bottom + 2), UI_POINTER_PRESS);
    EXPECT_EQ(list->list.first_visible, 1u + list->list.visible_rows);

    LcdRect b;
    ui_screen_rect(button, &b);
    // Pressing only marks the button; the click is posted on release. The next notice taken is
    // that click, which also shows that scrolling posted none.
    send(UI_EVENT_POINTER, pointer(b.left + 5, b.top + 5), UI_POINTER_DOWN);
    EXPECT_EQ(button->button.pressed, 1u);
    send(UI_EVENT_POINTER, pointer(b.left + 5, b.top + 5), UI_POINTER_UP);
    EXPECT_EQ(button->button.pressed, 0u);
    n = ui_notice_take(0, &err);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->code, static_cast<u32>(UI_NOTE_BUTTON_CLICK));
    EXPECT_EQ(n->id, 6u);
    ui_notice_free(n);
    ui_dialog_destroy(d);
  });
}

TEST_F(Toolkit, NotificationsRunOutWithTheirPool) {
  run([] {
    UiNotice* made[UI_NOTICE_BLOCKS];
    for (u32 i = 0; i < UI_NOTICE_BLOCKS; ++i) {
      // The loop index serves as the id, so the first notice taken later can be recognised as the
      // first one posted.
      made[i] = ui_notice_make(nullptr, UI_NOTE_BUTTON_CLICK, i, 0);
      ASSERT_NE(made[i], nullptr) << i;
    }
    EXPECT_EQ(ui_notice_make(nullptr, UI_NOTE_BUTTON_CLICK, 0, 0), nullptr);
    for (UiNotice* n : made) EXPECT_TRUE(ui_notice_post(n));
    // Posting null is refused with false, so the result of a failed ui_notice_make() can be passed
    // on without a check.
    EXPECT_FALSE(ui_notice_post(nullptr));
    u8 err;
    UiNotice* first = ui_notice_take(0, &err);
    EXPECT_EQ(first->id, 0u);
    // Taking a notice does not release its block; only this call lets the next ui_notice_make()
    // succeed.
    ui_notice_free(first);
    EXPECT_NE(ui_notice_make(nullptr, UI_NOTE_BUTTON_CLICK, 0, 0), nullptr);
  });
}

TEST_F(Toolkit, EditKeysPutTheTextAsideAndBringItBack) {
  run([] {
    LcdRect r{100, 100, 200, 116};
    UiWidget* w = ui_edit_create(9, &r, &r, 1, 5, nullptr, nullptr);
    ui_edit_set_text(w, "12");
    ASSERT_TRUE(ui_widget_attach(nullptr, w));
    ui_set_focus(nullptr, 9);
    // The first EDIT key sets "12" aside and starts with an empty line, and RESTORE brings it
    // back. In the second round EDIT is pressed twice, which accepts the empty line, so the old
    // text is not restored.
    send(UI_EVENT_KEY, UI_KEY_EDIT);
    EXPECT_STREQ(w->edit.text, "");
    EXPECT_EQ(w->edit.mode, 1u);
    send(UI_EVENT_KEY, UI_KEY_RESTORE);
    EXPECT_STREQ(w->edit.text, "12");
    EXPECT_EQ(w->edit.mode, 0u);
    send(UI_EVENT_KEY, UI_KEY_EDIT);
    send(UI_EVENT_KEY, UI_KEY_EDIT);   // leaves editing with the (empty) new text
    EXPECT_EQ(w->edit.mode, 0u);
    EXPECT_STREQ(w->edit.text, "");
    ui_widget_destroy(w);   // only unlinked: the edit line is static
    EXPECT_EQ(g_ui_root_children.count, 0u);
  });
}

TEST_F(Toolkit, ContextCoordinatesCountXFromOne) {
  lcd_clear_screen();
  // x counts from 1 and y from 0: context point (1, 0) is screen point (50 + 1 - 1, 60 + 0) = (50,
  // 60), and x 11 is column 60. The pen keeps context coordinates, so pen_x is 11.
  LcdRect view{50, 60, 149, 159};
  UiGc* gc = ui_gc_create(&view);
  ASSERT_NE(gc, nullptr);
  ui_gc_pixel(gc, 1, 0);
  EXPECT_EQ(px(50, 60), LCD_COLOR_WHITE);
  ui_gc_set_colour(gc, 56);
  ui_gc_move_to(gc, 1, 10);
  ui_gc_line_to(gc, 11, 10);
  EXPECT_EQ(px(50, 70), 56);
  EXPECT_EQ(px(60, 70), 56);
  EXPECT_EQ(gc->pen_x, 11);
  // Both corners are inclusive: x 21 to 30 covers columns 70 to 79 and y 20 to 29 rows 80 to 89,
  // so column 80 stays untouched.
  ui_gc_fill_rect(gc, 21, 20, 30, 29, 192);
  EXPECT_EQ(px(70, 80), 192);
  EXPECT_EQ(px(79, 89), 192);
  EXPECT_EQ(px(80, 89), 0);
  ui_gc_free(gc);
}

TEST_F(Toolkit, ADialogDrawsItsFramesTitleBarAndChildren) {
  run([] {
    lcd_clear_screen();
    LcdRect d_r{100, 50, 299, 169}, b_r{10, 10, 70, 40};
    UiWidget* d = ui_dialog_create(nullptr, 1, &d_r, 1, 1 | UI_STYLE_TITLE, kTitle);
    UiWidget* b = ui_button_create(d, 2, &b_r, 1, kOk);
    ui_draw_widget(d);
    // Three frames, then a title bar as high as the font plus two.
    EXPECT_EQ(d->client.left, 103);
    EXPECT_EQ(d->client.top, 53 + 18);
    // These are the corner of the title bar, just inside the three frames, and the corner of the
    // outermost frame.
    EXPECT_EQ(px(103, 53), 7);
    EXPECT_EQ(px(100, 50), LCD_COLOR_WHITE);
    // The button lies in the dialog's client area.
    LcdRect r;
    // The client area starts at (103, 71), so a button placed at (10, 10) within it appears at
    // (113, 81) on the screen.
    ui_screen_rect(b, &r);
    EXPECT_EQ(r.left, 113);
    EXPECT_EQ(r.top, 81);
    EXPECT_EQ(px(113, 81), LCD_COLOR_WHITE);
    ui_dialog_destroy(d);
  });
}

}  // namespace
