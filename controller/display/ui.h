// Widget toolkit of the controller screen: lists, the edit line, picture
// labels, buttons and dialogs kept in parent-child lists, drawing through
// per-dialog graphics contexts, events routed to the focused widget or to a
// modal dialog, and notifications posted to a queue.
//
// Start-up creates the four pools and the root objects, in the order
// ui_notice_init, ui_list_pool_init, ui_gc_pool_init, ui_init. The screen's
// input line is the edit line (one static record, nothing from the pools);
// the rest of the toolkit is ready for pages that want it.
//
// A widget's outer rectangle is in its parent's client coordinates (the
// screen for top-level widgets); its client rectangle is set in screen
// coordinates when it is drawn. Everything runs on the display task.
#pragma once

#include "controller/display/lcd.h"
#include "controller/runtime/fw_types.h"
#include "controller/runtime/os_kernel.h"

// ---------------------------------------------------------------- kinds and styles
enum : u32 {
  UI_KIND_LIST = 1,
  UI_KIND_EDIT = 2,
  UI_KIND_LABEL = 3,
  UI_KIND_BUTTON = 4,
  UI_KIND_DIALOG = 100,
};

// Low 16 bits of the style: the frame style. Lists and labels: 1 six nested
// frames, 2 one thin frame, 3 and 4 two frames; dialogs: 1 three frames,
// 2 one thin frame; buttons always three.
constexpr u32 UI_STYLE_FRAME_MASK = 0xFFFF;
constexpr u32 UI_STYLE_MODAL = 0x10000;   // dialog takes every event while focused
constexpr u32 UI_STYLE_TITLE = 0x20000;   // dialog has a title bar

// ---------------------------------------------------------------- pools
constexpr u32 UI_WIDGET_BLOCKS = 1000;
constexpr u32 UI_WIDGET_BLOCK_BYTES = 256;   // widget records, item texts, item tables
constexpr u32 UI_GC_BLOCKS = 400;
constexpr u32 UI_GC_BLOCK_BYTES = 72;
constexpr u32 UI_NODE_BLOCKS = 1000;
constexpr u32 UI_NODE_BLOCK_BYTES = 32;
constexpr u32 UI_NOTICE_BLOCKS = 200;
constexpr u32 UI_NOTICE_QUEUE_ENTRIES = 200;

// ---------------------------------------------------------------- events
enum : u32 { UI_EVENT_KEY = 1, UI_EVENT_POINTER = 2 };
enum : u32 {
  UI_POINTER_PRESS = 1,
  UI_POINTER_PRESS2 = 2,  // second press on the same place
  UI_POINTER_DOWN = 3,
  UI_POINTER_UP = 4,
  UI_POINTER_DRAG = 5,
};
// Toolkit key numbers (a 4 x 4 pad): 3 and 7 move a list's selection, 11
// enters or leaves editing, 15 restores the text and leaves; the edit key
// table maps the others to characters.
enum : u32 {
  UI_KEY_PREV = 3,
  UI_KEY_NEXT = 7,
  UI_KEY_EDIT = 11,
  UI_KEY_RESTORE = 15,
};
constexpr char UI_CHAR_BACKSPACE = '\b';

struct UiEvent {
  u32 type;    // UI_EVENT_*
  u32 value;   // key number, or pointer x in the low and y in the high 16 bits (screen)
  u32 action;  // pointer events: UI_POINTER_*
};

// Notification codes.
enum : u32 {
  UI_NOTE_LIST_SELECT = 1001,    // value = the selected item
  UI_NOTE_LIST_ACTIVATE = 1002,  // value = the selected item
  UI_NOTE_BUTTON_CLICK = 1003,
};

struct UiWidget;

// true swallows the event before the widget sees it.
using UiFilter = bool (*)(const UiEvent* event);

struct UiListNode {
  UiListNode* next;
  UiListNode** prev;  // the link that points to this node
  UiWidget* widget;
};

struct UiChildList {
  UiListNode* first;
  UiListNode** last;  // the link to fill with the next node
  u32 count;
};

struct UiGc {
  i32 pen_x;      // pixels, context coordinates
  i32 pen_y;
  u8 fg;          // pen colour
  u8 bg;          // background colour
  i32 origin_x;   // screen position of the context's (0, 0)
  i32 origin_y;
  i32 view_w;     // viewport, pixels
  i32 view_h;
  LcdRect view;   // viewport rectangle, screen coordinates
};

constexpr u32 UI_EDIT_TEXT_BYTES = 80;
constexpr u32 UI_ITEM_UNITS = 128;   // an item text block: 16-bit units, terminator included
constexpr u32 UI_CAPTION_UNITS = 32; // button caption and dialog title, terminator included

struct UiListData {
  u16** items;          // item table: one widget block of text-block pointers
  u32 capacity;         // items the table holds
  u32 count;            // items in use
  u32 visible_rows;     // client height / row height
  u32 first_visible;    // item index of the top row
  u32 selected;         // item index
  LcdRect scroll_bar;   // screen coordinates, set when drawn
  LcdRect thumb;        // screen coordinates, set when drawn
  u32 drag_origin_y;    // pointer y when the thumb was taken, 0 when not dragging
  u32 drag_first;       // first_visible when the thumb was taken
};

struct UiEditData {
  u32 mode;                        // 0 at creation; 1 while the toolkit's edit key edits
  const char* key_table;           // 16 characters by toolkit key number, 0 = none
  u32 changed;                     // 1 forces the next draw
  char text[UI_EDIT_TEXT_BYTES];   // NUL-terminated
  u32 reserved;
  u32 length;                      // characters in text
  u32 cursor_shape;                // 0 underline, 1 vertical bar
  u32 cursor;                      // cursor position + 1 (1 = before the first character)
};

struct UiLabelData {
  char bmp_name[12];  // 11-character flash name of a BMP file of the system partition
};

struct UiButtonData {
  u16 caption[UI_CAPTION_UNITS];
  u32 pressed;  // 1 while drawn pressed
};

struct UiDialogData {
  UiGc* gc;
  u16 title[UI_CAPTION_UNITS];
  UiChildList children;
  u32 focus_id;
  u32 saved_focus_id;
  WaitObject* sem;
};

struct UiWidget {
  u32 kind;        // UI_KIND_*
  u32 id;          // the widget's id within its parent
  LcdRect outer;   // parent's client coordinates
  LcdRect client;  // screen coordinates, set when drawn (the edit line: its own rectangle)
  u32 font;        // toolkit font code (the edit line: a screen font code)
  u32 style;       // UI_STYLE_* and the frame style
  u32 shown;       // takes part in drawing and events while non-zero (the edit line: cursor shown)
  UiWidget* parent;
  UiFilter filter;
  union {
    UiListData list;
    UiEditData edit;
    UiLabelData label;
    UiButtonData button;
    UiDialogData dialog;
  };
};
static_assert(sizeof(UiWidget) <= UI_WIDGET_BLOCK_BYTES, "a widget fills one pool block");
static_assert(sizeof(UiListNode) <= UI_NODE_BLOCK_BYTES, "a list node fills one pool block");
static_assert(sizeof(UiGc) <= UI_GC_BLOCK_BYTES, "a graphics context fills one pool block");

struct UiNotice {
  UiWidget* parent;
  u32 code;   // UI_NOTE_*
  u32 id;     // id of the widget that posted it
  u32 value;
};

// ---------------------------------------------------------------- state
extern BlockPool* g_ui_widget_pool;
extern BlockPool* g_ui_gc_pool;
extern BlockPool* g_ui_node_pool;
extern BlockPool* g_ui_notice_pool;
extern WaitObject* g_ui_notice_queue;
extern UiChildList g_ui_root_children;
extern UiGc* g_ui_root_gc;
extern WaitObject* g_ui_root_sem;
extern u32 g_ui_root_focus_id;
// Keys 0-15 to '1' '2' '3' - '4' '5' '6' - '7' '8' '9' - '.' '0' backspace -.
extern const char g_ui_default_key_table[16];

// ---------------------------------------------------------------- start-up
void ui_notice_init();
void ui_list_pool_init();
void ui_gc_pool_init();
void ui_init();

// ---------------------------------------------------------------- creation
// A widget block with the common fields, appended to the parent's (or the
// root's) child list; null when a pool is empty.
UiWidget* ui_widget_create(UiWidget* parent, u32 id, u32 kind, const LcdRect* outer, u32 font, u32 style);
// capacity is cut to what one item table holds.
UiWidget* ui_list_create(UiWidget* parent, u32 id, const LcdRect* outer, u32 font, u32 style, u32 capacity);
UiWidget* ui_label_create(UiWidget* parent, u32 id, const LcdRect* outer, u32 style, const char* bmp_name);
UiWidget* ui_button_create(UiWidget* parent, u32 id, const LcdRect* outer, u32 font, const u16* caption);
UiWidget* ui_dialog_create(UiWidget* parent, u32 id, const LcdRect* outer, u32 font, u32 style, const u16* title);
// Unlinks the widget from its parent's list and returns its blocks; a dialog
// destroys its children first. The edit line is only unlinked.
void ui_widget_destroy(UiWidget* w);
void ui_label_destroy(UiWidget* w);
void ui_button_destroy(UiWidget* w);
void ui_dialog_destroy(UiWidget* w);
// Appends w (created elsewhere, as the edit line) to the parent's or the root's list.
bool ui_widget_attach(UiWidget* parent, UiWidget* w);

// ---------------------------------------------------------------- lookup and focus
UiChildList* ui_children_of(UiWidget* parent);   // the root's list for null
UiListNode* ui_find_child_node(UiWidget* parent, u32 id);
UiWidget* ui_find_child(UiWidget* parent, u32 id);
u32 ui_get_focus(UiWidget* parent);               // the root's focus id for null
void ui_set_focus(UiWidget* parent, u32 id);
bool ui_has_focus(const UiWidget* w);             // w's id is its parent's focus id
// The screen rectangle of w's outer rectangle.
void ui_screen_rect(const UiWidget* w, LcdRect* out);

// ---------------------------------------------------------------- drawing
void ui_draw_children(UiChildList* list);
void ui_draw_widget(UiWidget* w);
void ui_list_draw(UiWidget* w);
void ui_label_draw(UiWidget* w);
void ui_button_draw(UiWidget* w);
void ui_dialog_draw(UiWidget* w);
// Screen font of a toolkit font code: low nibble 1, 2 -> 1, 3 -> 2, 4 -> 8,
// others -> 1; the high nibble is kept.
u8 ui_screen_font(u32 font);
i32 ui_list_row_height(u32 font);   // 12, 16, 24, 32 for toolkit fonts 1-4

// ---------------------------------------------------------------- lists
bool ui_list_add_item(UiWidget* w, const u16* text);   // false when full
void ui_list_clear(UiWidget* w);
u32 ui_list_fill(UiWidget* w, const u16* const* texts, u32 n);  // items taken
void ui_list_move(UiWidget* w, i32 step);               // -1 or +1, scrolling as needed

// ---------------------------------------------------------------- events
// Offers the event to every shown widget of the list in order (filter first).
void ui_route_event(UiChildList* list, const UiEvent* event);
// An event for the root: keys go to the children of the focused top-level
// dialog when it is modal, else to the root's children; pointer events too.
void ui_dispatch_event(const UiEvent* event);
void ui_list_event(UiWidget* w, const UiEvent* event);
void ui_edit_event(UiWidget* w, const UiEvent* event);
void ui_button_event(UiWidget* w, const UiEvent* event);
void ui_dialog_event(UiWidget* w, const UiEvent* event);
void ui_dialog_pointer(UiWidget* w, const UiEvent* event);  // a dialog's own pointer handling: none
void ui_edit_pointer(UiWidget* w, const UiEvent* event);    // none

// ---------------------------------------------------------------- notifications
UiNotice* ui_notice_make(UiWidget* parent, u32 code, u32 id, u32 value);  // null when the pool is empty
// false when the queue is full (the record is freed then) or the record null.
bool ui_notice_post(UiNotice* notice);
UiNotice* ui_notice_take(u32 timeout, u8* err);   // timeout in ticks, 0 waits for ever
void ui_notice_free(UiNotice* notice);

// ---------------------------------------------------------------- graphics contexts
// Context coordinates: x counts from 1 (screen x = origin + x - 1), y from 0.
UiGc* ui_gc_create(const LcdRect* view);   // null when the pool is empty
void ui_gc_free(UiGc* gc);
void ui_gc_set_view(UiGc* gc, const LcdRect* view);
void ui_gc_pixel(UiGc* gc, i32 x, i32 y);
void ui_gc_move_to(UiGc* gc, i32 x, i32 y);
void ui_gc_line_to(UiGc* gc, i32 x, i32 y);
void ui_gc_set_colour(UiGc* gc, u8 fg);
void ui_gc_line(UiGc* gc, i32 x1, i32 y1, i32 x2, i32 y2);
void ui_gc_fill_rect(UiGc* gc, i32 x1, i32 y1, i32 x2, i32 y2, u8 colour);
void ui_gc_frame(UiGc* gc, i32 x1, i32 y1, i32 x2, i32 y2, u8 colour);
void ui_gc_clear(UiGc* gc);   // the viewport to the background colour
// Texts in the screen fonts; FONT_SIZE_BIG_DIGITS draws the 24 x 32 digits.
void ui_gc_text(UiGc* gc, i32 x, i32 y, const char* text, u8 font);
void ui_gc_text_wide(UiGc* gc, i32 x, i32 y, const u16* text, u8 font);
void ui_gc_text_in_rect(UiGc* gc, const LcdRect* rect, const char* text, u8 font, u32 flags);
i32 ui_gc_font_height(u8 font);
i32 ui_gc_font_width(u8 ch, u8 font);
i32 ui_gc_text_width(const char* text, u8 font);
void ui_gc_bmp_size(const char* name, i32* width, i32* height);
void ui_gc_bmp_draw(UiGc* gc, const char* name, i32 x, i32 y);
// lcd_draw_text of the formatted text, font 1; at most 127 characters.
void ui_gc_printf(UiGc* gc, i32 x, i32 y, const char* format, ...);

// ---------------------------------------------------------------- the edit line
extern UiWidget g_edit_line_widget;
extern char g_edit_last_text[UI_EDIT_TEXT_BYTES];   // the text last drawn, shared by all edit lines
extern i32 g_edit_last_cursor;                      // the cell where the cursor was last drawn

// Re-initialises the one edit-line record and returns it. A null key table
// stores the default table.
UiWidget* ui_edit_create(u32 id, const LcdRect* client, const LcdRect* outer, u32 font, u32 style,
                         const char* key_table, UiWidget* parent);
void ui_edit_clear(UiWidget* w);
void ui_edit_draw(UiWidget* w);
// mode 1 appends ch, mode 0 replaces the last character.
void ui_edit_insert_char(UiWidget* w, char ch, u32 mode);
void ui_edit_delete_char(UiWidget* w);
u32 ui_edit_capacity(const UiWidget* w);
void ui_edit_draw_cursor(UiWidget* w);
void ui_edit_set_text(UiWidget* w, const char* text);
char* ui_edit_text(UiWidget* w);
