// The page table as the pages fill it, and the function-key page groups: the
// function keys, the page keys and the routing of a key to the current page.
#pragma once

#include "controller/runtime/fw_types.h"

// Fills g_page_table from the pages' procedures and resets.
void mmi_build_page_table();

// Routes one key: function keys open page groups, the rest go to the current
// page first and, unused, to the page keys.
void mmi_dispatch_key(i32 key);
// The key being dispatched counts as no key for the next one, which is then
// a changed key (g_key_changed 1): a page calls it for a key it refused.
void mmi_forget_key();
// Function keys: 0 consumed, 1 not a function key, 146 the reset ran and
// KEY_CAN goes to the current page instead.
u32 mmi_page_key(i32 key);
// KEY_PAGE_UP / KEY_PAGE_DOWN turn the group's sub-page; 0 for other keys.
u32 mmi_page_turn(i32 key);
