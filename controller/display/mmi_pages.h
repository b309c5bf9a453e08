// Page framework: the page table and its protocol, the pages' resets through
// the table, and the page-area clearing that every page's draw function
// calls. The pages fill the table (controller/pages/page_table.h), which also
// holds the function-key page groups and the page keys; the framework reaches
// a page only through its table entry.
//
// Every screen page is a page procedure registered under its page id. The
// display task sends it PAGE_MSG_DRAW, PAGE_MSG_REFRESH (every display loop)
// and PAGE_MSG_KEY; the function and page keys call the pages' draw functions
// directly. A draw function sets g_cur_page to its id, calls
// mmi_clear_page_on_change and draws its title (ViewLang section id - 1, entry
// 0, at (1, 0) in colour 252 on 7) and its content.
#pragma once

#include "controller/runtime/fw_types.h"

// ---- page protocol
enum : u32 {
  PAGE_MSG_CREATE = 1,   // nothing to do; answers 1
  PAGE_MSG_DRAW = 2,     // draw the whole page; answers 1
  PAGE_MSG_REFRESH = 3,  // periodic update with the loop's key (-1, 0 or an unaccepted code); answers 1
  PAGE_MSG_KEY = 4,      // a key; non-zero when the page used it
};

// (page id, message, key, 0) -> result as above; any other message gives 0.
using PageProc = int (*)(u32 page_id, u32 msg, u32 key, u32 reserved);
// Puts the page's own state back to its first screen; cold is 1 at the
// display's cold start (a warm restart and the function keys give 0).
using PageReset = void (*)(u32 cold);

// Page ids; 0, 16 and 22 are never used.
enum : i16 {
  PAGE_NONE = 0,
  PAGE_POS_REL = 1,
  PAGE_POS_ABS = 2,
  PAGE_POS_ALL = 3,
  PAGE_POS_PROG = 4,
  PAGE_PROGRAM = 5,
  PAGE_MDI = 6,
  PAGE_PROGDIR = 7,
  PAGE_OFFSET = 8,
  PAGE_MACRO = 9,
  PAGE_TOOLLIFE = 10,
  PAGE_BITPAR = 11,
  PAGE_DATAPAR = 12,
  PAGE_PITCH = 13,
  PAGE_ALARM = 14,
  PAGE_PLCALM = 15,
  PAGE_DIAG = 17,
  PAGE_PLCSTATE = 18,
  PAGE_PLCDATA = 19,
  PAGE_VERSION = 20,
  PAGE_SOFTPANEL = 21,
  PAGE_SWITCH = 23,
  PAGE_BACKUP = 24,
  PAGE_LEVEL = 25,
  PAGE_CLOCK = 26,
  PAGE_GRAPHSET = 27,
  PAGE_GRAPH = 28,
};
constexpr u32 PAGE_TABLE_SIZE = 29;   // indexed by page id

// One page table entry: the 13 words of the protocol, then the page's reset.
// The rectangle is always 0, 0, 639, 413 and nothing reads it.
struct PageEntry {
  u32 id;
  u32 left, top, right, bottom;  // pixels
  u32 reserved[6];
  PageProc proc;                 // null for an unused id
  u32 reserved2;
  PageReset reset;               // null for a page without state of its own
};

extern PageEntry g_page_table[PAGE_TABLE_SIZE];
extern i16 g_cur_page;    // page on screen; set by the page's draw function
extern i16 g_prev_page;   // page at the last clear of the page area

// ---- screen areas (left, top, right, bottom as lcd_fill_rect takes them)
constexpr i32 MMI_ROW_COLOUR = 7;    // background of the title and bottom rows
constexpr i32 MMI_TITLE_BOTTOM = 16;
constexpr i32 MMI_BODY_TOP = 17;
constexpr i32 MMI_BODY_BOTTOM = 217;
constexpr i32 MMI_BOTTOM_TOP = 218;
constexpr i32 MMI_BOTTOM_BOTTOM = 234;
constexpr i32 MMI_SCREEN_RIGHT = 480;
constexpr i32 MMI_STATUS_BLOCK_LEFT = 320;   // position and program pages keep x 320 and right

// Sends msg to the procedure of page id; 0 for an id without one.
int mmi_page_proc(i32 id, u32 msg, i32 key);
// The reset of page id (warm), when it has one.
void mmi_reset_page(i32 id);
// Every page's reset, in page id order.
void mmi_reset_pages(u32 cold);

// Page-area clearing for the draw functions (after they set g_cur_page).
void mmi_clear_page_on_change();
void mmi_clear_page();
