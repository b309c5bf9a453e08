// Tool life page (page 10). The page edits g_tool_life in place with
// interrupts off, since the NC tasks count and mark entries meanwhile.
#include "controller/pages/toollife_page.h"

#include <cstring>

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/key_codes.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_helpers.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/display/ui.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/nc/tool_life.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/switch_page.h"
#include "controller/program/editor.h"
#include "controller/runtime/level.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/str_util.h"

// Shows the tool groups as a list with the tool in use above it, or one group's tools as a table,
// and turns keys into changes of g_tool_life. pg_toollife_proc hands on the messages: a draw
// builds the whole screen in draw_all, a refresh repaints the values, and a key goes to list_key
// or detail_key by the page mode. These variables carry the state between calls. The group index
// must match the defined groups before list positions are used, so the list steps rebuild it
// first. A change to the table ends in draw_all, which also ends the P and N entry.
u32 g_tlf_page_mode = TLF_PAGE_LIST;
u8 g_tlf_page_group = 1;
// List position of a group, counted from 1 and indexed by group number; 0 means the group has no
// place in the list. Element 0 is unused, as group numbers start at 1.
u32 g_tlf_group_index[TLF_GROUPS + 1];
u8 g_tlf_group_count;
// Row count from the last draw_entries; the up and down keys wrap within it.
u32 g_tlf_page_tools;
// Row of the edit cursor from 0, while the screen numbers the rows from 1.
i8 g_tlf_page_entry;
i8 g_tlf_page_field;
u8 g_tlf_page_edit;
u8 g_tlf_page_nmode;
// Where the marker line was last drawn, so that it can be erased. An x of 0 means none is on the
// screen; real places start at x 24.
u32 g_tlf_marker_x;
u32 g_tlf_marker_y;

namespace {

constexpr u32 kSection = PAGE_TOOLLIFE - 1;
constexpr i32 kTitleFieldRight = 389;   // the program name starts at x 390
constexpr u8 kInUseColour = 56;
constexpr u8 kMarkerColour = 255;
constexpr u8 kNormal = 1;
constexpr u8 kInverse = 81;
constexpr i32 kLabelY = 198;
constexpr u32 kStateTextBase = 6;
constexpr u32 kLabelBase = 10;
constexpr u32 kDefaultLabel = 16;
constexpr u32 kTypeTime = 17;
constexpr u32 kTypeUses = 18;
constexpr u32 kStateChars = 6;
// The largest value that can be typed, 999999, is below 0xFFFFF (1048575), so the mask leaves
// typed values whole.
constexpr u32 kShownBits = 0xFFFFFu;    // life and count show their low 20 bits
constexpr u32 kMaxValue = 999999;
constexpr u32 kMaxCode = 3232;
// Life and count of a new entry are both 0 and therefore equal, which by the rule in state_after
// is "life reached". Typing a larger life then frees the entry.
constexpr u32 kNewEntryWord = 0x01200000u;   // present, life reached, tool code 0
constexpr u32 kNewGroupHeader = TLF_GROUP_DEFINED | 1;
constexpr u32 kSearchChars = 2;
constexpr u32 kFieldChars[6] = {2, 4, 6, 6, 1, 1};
constexpr i32 kRowY = 66;
constexpr i32 kRowStep = 17;

const char* text(u32 entry) { return lang_view_text(kSection, entry); }

ToolLifeGroup& group_at(u32 g) { return g_tool_life[g - 1]; }
// The range test must come first: group_at subtracts 1, so group 0 or a number past the last would
// index outside the table.
bool defined(u32 g) { return g >= 1 && g <= TLF_GROUPS && (group_at(g).header & TLF_GROUP_DEFINED) != 0; }
// The count is the low 7 bits of the header and could read up to 127; the cap keeps loops and
// indexes inside the entries array.
u32 tool_count(u32 g) {
  const u32 n = group_at(g).header & 0x7Fu;
  return n > TLF_ENTRIES ? TLF_ENTRIES : n;
}
bool present(const ToolLifeEntry& e) { return ((e.word0 >> 24) & 1u) != 0; }

bool searching() { return g_input_active != 0; }
// Three kinds of entry share one input line: a group number after P, a place in the group after N,
// and a cell value in edit mode. Where more than one flag is set, P goes before N and N before
// edit.
bool typing() { return searching() || g_tlf_page_nmode != 0 || g_tlf_page_edit != 0; }

bool level_ok() {
  return static_cast<i8>(g_op_level) <= 3 || static_cast<i8>(g_op_level_switch) <= 3;
}
bool allowed() { return g_disp_op_mode == MODE_MDI && g_mdi_running == 0 && g_auto_running == 0 && level_ok(); }
// Adding or removing groups and entries needs the parameter write switch as well; changing a value
// in an existing entry needs only allowed().
bool allowed_with_switch() { return allowed() && g_param_write_switch != 0; }

bool typed() { return mmi_input_text()[0] != 0; }

void input_add(char ch) {
  if (g_input_line == nullptr) return;
  ui_edit_insert_char(g_input_line, ch, 1);
  // The count is read back from the text, not added up, since detail_digit compares it with the
  // length limit of the field.
  g_input_count = static_cast<u32>(std::strlen(mmi_input_text()));
}

void open_input() {
  LcdRect r;
  lcd_rect_set(&r, 96, kLabelY, 159, kLabelY + 15);
  mmi_open_input_line(&r, &r);
  ui_edit_clear(g_input_line);
  ui_edit_draw(g_input_line);
  g_input_count = 0;
}

// A state name cut to six cells, never inside a two-byte character.
void state_name(u32 state, char* out) {
  const char* t = state <= TLF_STATE_SKIPPED ? text(kStateTextBase + state) : "";
  u32 n = 0;
  while (t[n] != 0) {
    // A byte with the top bit set takes its successor along, unless that is the terminator, which
    // must not be stepped over. One ASCII character followed by two-byte ones is cut at 5 bytes,
    // since 1 + 2 + 2 + 2 would pass 6.
    const u32 step = (static_cast<u8>(t[n]) & 0x80u) != 0 && t[n + 1] != 0 ? 2 : 1;
    if (n + step > kStateChars) break;
    n += step;
  }
  std::memcpy(out, t, n);
  out[n] = 0;
}

const char* type_name(u32 word0) { return tlf_mode(word0) == TLF_COUNT_TIME ? text(kTypeTime) : text(kTypeUses); }

// Group whose list position is pos (from 1); 0 when none.
u32 group_at_position(u32 pos) {
  for (u32 g = 1; g <= TLF_GROUPS; ++g)
    if (g_tlf_group_index[g] == pos) return g;
  return 0;
}

// Every present entry of the group has reached its life.
bool group_used_up(u32 g) {
  u32 seen = 0;
  for (const ToolLifeEntry& e : group_at(g).entries) {
    if (!present(e)) continue;
    if (tlf_state(e.word0) != TLF_STATE_EXPIRED) return false;
    ++seen;
  }
  return seen != 0;
}

// ---- list

void list_cell(u32 pos, i32* x, i32* y) {
  // Eight places to a row, 32 pixels apart: position 11 gives k = 10, so column 2 of row 1, x 88
  // and y 140.
  const i32 k = static_cast<i32>(pos) - 1;
  *x = 24 + 32 * (k % 8);
  *y = 120 + 20 * (k / 8);
}

// Erases the old line, then underlines the cursor's group. The line lies 17 below the top of the
// cell and draw_list clears only 16 pixel rows per cell, so a refresh of the numbers leaves the
// marker standing.
void draw_marker() {
  if (g_tlf_marker_x != 0)
    lcd_draw_line(static_cast<i32>(g_tlf_marker_x), static_cast<i32>(g_tlf_marker_y),
                  static_cast<i32>(g_tlf_marker_x) + 14, static_cast<i32>(g_tlf_marker_y), 0, 2, LCD_ROP_SET);
  u32 pos = g_tlf_group_index[g_tlf_page_cursor + 1];
  // With no group defined the cursor's group has no position; the marker then takes the first
  // place.
  if (pos == 0) pos = 1;
  i32 x;
  i32 y;
  list_cell(pos, &x, &y);
  y += 17;
  lcd_draw_line(x, y, x + 14, y, kMarkerColour, 2, LCD_ROP_SET);
  g_tlf_marker_x = static_cast<u32>(x);
  g_tlf_marker_y = static_cast<u32>(y);
}

void draw_in_use() {
  const u32 g = g_tlf_active_group;
  const u32 e = g_tlf_active_entry;
  // No active group (0), a group cleared meanwhile or an empty entry all blank the line. The tests
  // run in this order because group_at may be used only on a valid group number.
  if (!defined(g) || e >= TLF_ENTRIES || !present(group_at(g).entries[e])) {
    lcd_fill_rect(24, 66, 480, 82, 0, LCD_ROP_SET);
    return;
  }
  const ToolLifeEntry& t = group_at(g).entries[e];
  char state[16];
  state_name(tlf_state(t.word0), state);
  char line[96];
  mmi_format(line, sizeof line, "T%04ld    %2d    %6ld  %6ld     %s     %s", static_cast<long>(tlf_code(t.word0)),
             static_cast<int>(g), static_cast<long>(t.life & kShownBits), static_cast<long>(t.count & kShownBits),
             type_name(t.word0), state);
  lcd_fill_rect(24, 66, 480, 82, 0, LCD_ROP_SET);
  lcd_draw_text_color(24, 66, line, kNormal, kInUseColour, 0);
}

void draw_list() {
  pg_toollife_build_index();
  draw_in_use();
  for (i32 row = 0; row < 4; ++row) lcd_fill_rect(24, 120 + 20 * row, 279, 135 + 20 * row, 0, LCD_ROP_SET);
  for (u32 g = 1; g <= TLF_GROUPS; ++g) {
    if (g_tlf_group_index[g] == 0) continue;
    i32 x;
    i32 y;
    list_cell(g_tlf_group_index[g], &x, &y);
    char number[8];
    mmi_format(number, sizeof number, "%02d", static_cast<int>(g));
    lcd_draw_text(x, y, number, group_used_up(g) ? kInverse : kNormal);
  }
}

// ---- detail

void draw_entries() {
  const u32 g = g_tlf_page_group;
  if (!defined(g)) {
    if (g >= 1 && g <= TLF_GROUPS) g_tlf_group_index[g] = 0;
    g_tlf_page_tools = 0;
    lcd_fill_rect(16, 66, 480, 194, 0, LCD_ROP_SET);
    return;
  }
  g_tlf_page_tools = tool_count(g);
  // After a removal the cursor may stand past the end: entry 4 with 4 tools left becomes 3. A
  // negative entry turns into a huge unsigned number and lands on the last row too.
  if (g_tlf_page_tools != 0 && static_cast<u32>(g_tlf_page_entry) >= g_tlf_page_tools)
    g_tlf_page_entry = static_cast<i8>(g_tlf_page_tools - 1);
  if (g_tlf_page_entry < 0) g_tlf_page_entry = 0;
  i32 r = 0;
  // Rows count the present entries, but edit_entry uses the row number directly as a slot. The two
  // agree only while the entries fill the first slots without a gap, which insert_entry and
  // remove_entry preserve.
  for (u32 slot = 0; slot < TLF_ENTRIES; ++slot) {
    const ToolLifeEntry& e = group_at(g).entries[slot];
    if (!present(e)) continue;
    const i32 y = kRowY + kRowStep * r;
    lcd_fill_rect(16, y, 480, y + 15, 0, LCD_ROP_SET);
    char cells[6][24];
    mmi_format(cells[0], sizeof cells[0], "%02d", static_cast<int>(r + 1));
    mmi_format(cells[1], sizeof cells[1], "%04ld", static_cast<long>(tlf_code(e.word0)));
    mmi_format(cells[2], sizeof cells[2], "%6ld", static_cast<long>(e.life & kShownBits));
    mmi_format(cells[3], sizeof cells[3], "%6ld", static_cast<long>(e.count & kShownBits));
    mmi_format(cells[4], sizeof cells[4], "%s", type_name(e.word0));
    state_name(tlf_state(e.word0), cells[5]);
    static constexpr i32 kX[6] = {24, 80, 136, 208, 296, 368};
    for (i32 c = 0; c < 6; ++c) {
      const bool cursor = g_tlf_page_edit != 0 && r == g_tlf_page_entry && c == g_tlf_page_field;
      if (cursor)
        lcd_draw_text(kX[c], y, cells[c], kInverse);
      else if (c == 0)
        lcd_draw_text_color(kX[c], y, cells[c], kNormal, kInUseColour, 0);
      else
        lcd_draw_text(kX[c], y, cells[c], kNormal);
    }
    ++r;
  }
  // Clears what a longer table left below the last row. With 3 rows it starts at y 117; at 8 rows
  // the start would be 202, already below the bottom edge of 194.
  if (r < 8) lcd_fill_rect(16, kRowY + kRowStep * r, 480, 194, 0, LCD_ROP_SET);
}

void draw_label() {
  if (g_tlf_page_mode != TLF_PAGE_DETAIL) return;
  lcd_fill_rect(1, kLabelY, 95, kLabelY + 15, 0, LCD_ROP_SET);
  u32 label = kDefaultLabel;
  if (g_tlf_page_nmode != 0)
    label = kLabelBase;
  else if (g_tlf_page_edit != 0)
    label = kLabelBase + static_cast<u32>(g_tlf_page_field);
  lcd_draw_text(1, kLabelY, text(label), kNormal);
  if (typing()) lcd_draw_text(g_tlf_page_field == 4 ? 65 : 49, kLabelY, "=", kNormal);
  // A new label means another kind of input, so digits typed for the former one are dropped here.
  mmi_input_empty();
}

void draw_content() {
  if (g_tlf_page_mode == TLF_PAGE_DETAIL)
    draw_entries();
  else
    draw_list();
}

// ---- the full draw

void draw_all() {
  // P and N entry end with a full draw, but edit mode and its row and column stay, so the cursor
  // is still on the same cell after an accepted value.
  g_input_count = 0;
  g_input_active = 0;
  g_tlf_page_nmode = 0;
  g_cur_page = PAGE_TOOLLIFE;
  if (g_tlf_page_mode != TLF_PAGE_DETAIL) g_tlf_page_mode = TLF_PAGE_LIST;
  mmi_clear_page();
  lcd_fill_rect(0, 0, kTitleFieldRight, MMI_TITLE_BOTTOM, MMI_ROW_COLOUR, LCD_ROP_SET);
  mmi_draw_page_title(text(0));
  mmi_draw_prog_seq();
  pg_toollife_build_index();
  // The cursor goes forward to a defined group.
  i32 c = g_tlf_page_cursor < 0 || g_tlf_page_cursor >= static_cast<i32>(TLF_GROUPS) ? 0 : g_tlf_page_cursor;
  while (c < static_cast<i32>(TLF_GROUPS) && !defined(static_cast<u32>(c + 1))) ++c;
  if (c >= static_cast<i32>(TLF_GROUPS)) {
    c = 0;
    g_tlf_group_index[1] = 1;   // the marker stands at the first place
  }
  g_tlf_page_cursor = static_cast<i8>(c);
  g_tlf_page_group = static_cast<u8>(c + 1);
  if (g_tlf_page_mode == TLF_PAGE_DETAIL) {
    lcd_draw_text(1, 26, text(4), kNormal);
    lcd_draw_text(16, 46, text(5), kNormal);
    char number[8];
    mmi_format(number, sizeof number, "%02d", static_cast<int>(g_tlf_page_group));
    lcd_draw_text(96, 26, number, kNormal);
    draw_entries();
  } else {
    lcd_draw_text(1, 26, text(1), kNormal);
    lcd_draw_text(16, 46, text(2), kNormal);
    lcd_draw_text(1, 100, text(3), kNormal);
    draw_list();
    // draw_list has rebuilt the index and so wiped the place given to group 1 above; with no group
    // defined it is set again.
    if (g_tlf_group_count == 0) g_tlf_group_index[1] = 1;
    // The page has just been cleared, so there is no old marker to erase.
    g_tlf_marker_x = 0;
    draw_marker();
  }
  mmi_draw_st_fields();
  open_input();
  draw_label();
}

void open_mode(u32 mode, i32 cursor) {
  g_tlf_page_mode = mode;
  g_tlf_page_cursor = static_cast<i8>(cursor);
  draw_all();
}

// ---- keys in the list

void end_entry_modes() {
  // Edit mode is left alone, so the detail page falls back to it when P or N entry ends there.
  g_input_active = 0;
  g_tlf_page_nmode = 0;
}

void move_cursor_to(u32 g) {
  g_tlf_page_cursor = static_cast<i8>(g - 1);
  g_tlf_page_group = static_cast<u8>(g);
  draw_marker();
}

void list_row_step(i32 rows) {
  pg_toollife_build_index();
  const i32 pos = static_cast<i32>(g_tlf_group_index[g_tlf_page_cursor + 1]);
  if (pos == 0) return;
  // One row is eight positions: from 10 a step down leads to 18, and with only 15 groups the
  // cursor stays. Inside the range the fresh index has a group for the position, so move_cursor_to
  // never gets 0 here.
  const i32 to = pos + 8 * rows;
  if (to < 1 || to > g_tlf_group_count) return;
  move_cursor_to(group_at_position(static_cast<u32>(to)));
}

// Goes by group number, skips undefined groups and wraps at both ends. The loop is bounded by the
// number of groups, so an empty table ends it without a move, and a lone group is found again.
void list_side_step(i32 dir) {
  i32 c = g_tlf_page_cursor;
  for (u32 n = 0; n < TLF_GROUPS; ++n) {
    c += dir;
    if (c >= static_cast<i32>(TLF_GROUPS)) c = 0;
    if (c < 0) c = TLF_GROUPS - 1;
    if (defined(static_cast<u32>(c + 1))) {
      move_cursor_to(static_cast<u32>(c + 1));
      return;
    }
  }
}

int list_key(u32 key) {
  switch (key) {
    case KEY_DOWN: end_entry_modes(); list_row_step(1); break;
    case KEY_UP: end_entry_modes(); list_row_step(-1); break;
    case KEY_RIGHT: end_entry_modes(); list_side_step(1); break;
    case KEY_LEFT: end_entry_modes(); list_side_step(-1); break;
    case KEY_PAGE_DOWN: open_mode(TLF_PAGE_DETAIL, g_tlf_page_cursor); break;
    case KEY_PAGE_UP: {
      i32 c = g_tlf_page_cursor;
      // From the first group PAGE UP wraps to the last defined one; from another cursor place it
      // opens the group there, as PAGE DOWN does.
      if (c == 0) {
        pg_toollife_build_index();
        const u32 last = group_at_position(g_tlf_group_count);
        if (last != 0) c = static_cast<i32>(last) - 1;
      }
      open_mode(TLF_PAGE_DETAIL, c);
      break;
    }
    case KEY_G_CAN:
      if (g_op_level <= 3) {
        tlf_clear_all();
        open_mode(TLF_PAGE_LIST, 0);
      }
      break;
    default: break;
  }
  return 1;
}

// ---- keys in the detail

void detail_turn(i32 dir) {
  // Looks for the next defined group without wrapping. With groups 2 and 5 defined, PAGE DOWN goes
  // from 2 to 5 and from 5 back to the list.
  for (i32 g = g_tlf_page_group + dir; g >= 1 && g <= static_cast<i32>(TLF_GROUPS); g += dir) {
    if (defined(static_cast<u32>(g))) {
      open_mode(TLF_PAGE_DETAIL, g - 1);
      return;
    }
  }
  open_mode(TLF_PAGE_LIST, 0);
}

// Wipes the whole group, so detail_input calls it only for an undefined one. The group starts with
// one entry, matching remove_entry, which clears the group rather than leave it without tools.
void new_group(u32 g) {
  OsCritical cs;
  ToolLifeGroup& grp = group_at(g);
  std::memset(&grp, 0, sizeof grp);
  grp.header = kNewGroupHeader;
  grp.entries[0] = {kNewEntryWord, 0, 0};
}

// A new entry at place n (from 1) of group g, the ones from n on moving up.
void insert_entry(u32 g, u32 n) {
  ToolLifeGroup& grp = group_at(g);
  // The caller must make sure that the group has a free slot and that n is at least 1.
  const u32 count = tool_count(g);
  OsCritical cs;
  if (n > count) {
    grp.entries[count] = {kNewEntryWord, 0, 0};
  } else {
    // Copies from the end down so that no entry is overwritten before it has moved. With 3 entries
    // and n = 2, slots 2 and 1 go to 3 and 2, and the new entry takes slot 1. An n past the end
    // just appends.
    for (u32 i = count; i >= n; --i) grp.entries[i] = grp.entries[i - 1];
    grp.entries[n - 1] = {kNewEntryWord, 0, 0};
  }
  grp.header = (grp.header & ~0x7Fu) | TLF_GROUP_DEFINED | (count + 1);
}

void remove_entry(u32 g, u32 n) {
  const u32 count = tool_count(g);
  if (count <= 1) {
    tlf_clear_group(static_cast<u8>(g));
    return;
  }
  ToolLifeGroup& grp = group_at(g);
  OsCritical cs;
  // Closes the gap: removing 1 of 3 moves slots 1 and 2 to 0 and 1, then slot 2 is zeroed so that
  // it no longer counts as present.
  for (u32 i = n; i < count; ++i) grp.entries[i - 1] = grp.entries[i];
  grp.entries[count - 1] = {0, 0, 0};
  grp.header = (grp.header & ~0x7Fu) | (count - 1);
}

// Count and life stay count <= life; reaching it means life reached, falling
// below it frees the entry unless it is in use or skipped.
u32 state_after(u32 word0, u32 count, u32 life) {
  if (count == life) return tlf_with_state(word0, TLF_STATE_EXPIRED);
  const u32 s = tlf_state(word0);
  return s == TLF_STATE_IN_USE || s == TLF_STATE_SKIPPED ? word0 : tlf_with_state(word0, TLF_STATE_FREE);
}

// Checks and changes a copy, so a refused value leaves the table untouched, and stores the result
// in one piece with interrupts off. False makes the caller report a range error.
bool edit_entry(u32 n) {
  const u32 g = g_tlf_page_group;
  if (!defined(g) || g_tlf_page_entry < 0 || static_cast<u32>(g_tlf_page_entry) >= tool_count(g)) return false;
  ToolLifeEntry& e = group_at(g).entries[g_tlf_page_entry];
  ToolLifeEntry v = e;
  switch (g_tlf_page_field) {
    case 1:
      // Both digit pairs of the code go up to 32: 0132 passes, 0133 fails on its last pair and
      // 3301 on the upper limit.
      if (n % 100 > 32 || n > kMaxCode) return false;
      v.word0 = (v.word0 & ~0xFFFFu) | n;
      break;
    case 2:
      // Life can't go below the count, nor the count above the life. On a new entry, where both
      // are 0, the life must therefore be typed before a count.
      if (n > kMaxValue || n < v.count) return false;
      v.life = n;
      v.word0 = state_after(v.word0, v.count, n);
      break;
    case 3:
      if (n > kMaxValue || n > v.life) return false;
      v.count = n;
      v.word0 = state_after(v.word0, n, v.life);
      break;
    case 4:
      if (n > 1) return false;
      v.word0 = (v.word0 & ~0x000F0000u) | (n << 16);
      break;
    // The row number and the state, columns 0 and 5, can't be set by typing.
    default: return false;
  }
  {
    OsCritical cs;
    e = v;
  }
  return true;
}

void detail_input() {
  const i32 typed_n = str_to_int(mmi_input_text());
  // A negative number becomes 0, which group and place entry refuse, as both start at 1.
  const u32 n = typed_n < 0 ? 0 : static_cast<u32>(typed_n);
  if (searching()) {
    if (n >= 1 && n <= TLF_GROUPS) {
      // An existing group is just opened; an undefined one is created first, if changes are
      // allowed.
      if (defined(n)) {
        open_mode(TLF_PAGE_DETAIL, static_cast<i32>(n) - 1);
        return;
      }
      if (allowed_with_switch()) {
        new_group(n);
        pg_toollife_build_index();
        open_mode(TLF_PAGE_DETAIL, static_cast<i32>(n) - 1);
        return;
      }
    }
  } else if (g_tlf_page_nmode != 0) {
    const u32 g = g_tlf_page_group;
    if (n >= 1 && n <= TLF_ENTRIES && defined(g) && tool_count(g) < TLF_ENTRIES && allowed_with_switch()) {
      insert_entry(g, n);
      pg_toollife_build_index();
      draw_all();
      return;
    }
  } else if (g_tlf_page_edit != 0) {
    if (allowed()) {
      if (edit_entry(n)) {
        pg_toollife_build_index();
        draw_all();
        return;
      }
      // Only a refused cell value reports an error; a refused P or N number is just dropped from
      // the input line.
      g_input_error = TLF_PAGE_ERR_RANGE;
    }
  }
  mmi_input_empty();
}

void detail_delete() {
  const i32 typed_n = str_to_int(mmi_input_text());
  const u32 n = typed_n < 0 ? 0 : static_cast<u32>(typed_n);
  // In P entry the number names a whole group to clear, in N entry one place in the shown group.
  // Edit mode alone deletes nothing.
  if (searching()) {
    if (n >= 1 && n <= TLF_GROUPS && defined(n) && allowed_with_switch()) {
      tlf_clear_group(static_cast<u8>(n));
      pg_toollife_build_index();
      draw_all();
      return;
    }
  } else if (g_tlf_page_nmode != 0) {
    const u32 g = g_tlf_page_group;
    if (defined(g) && n >= 1 && n <= tool_count(g) && allowed_with_switch()) {
      remove_entry(g, n);
      pg_toollife_build_index();
      draw_all();
      return;
    }
  }
  mmi_input_empty();
}

void detail_digit(u32 key) {
  u32 limit = 0;
  if (searching() || g_tlf_page_nmode != 0)
    limit = kSearchChars;
  else if (g_tlf_page_edit != 0 && g_tlf_page_field >= 0 && g_tlf_page_field < 6)
    limit = kFieldChars[g_tlf_page_field];
  // With no kind of entry active the limit stays 0, so digits are ignored.
  if (g_input_count < limit) input_add(static_cast<char>(key));
}

int detail_key(u32 key) {
  if (key >= '0' && key <= '9') {
    detail_digit(key);
    return 1;
  }
  switch (key) {
    case 'P':
      g_input_active = 1;
      g_tlf_page_edit = 0;
      g_tlf_page_nmode = 0;
      draw_label();
      draw_entries();
      break;
    // Unlike P this keeps edit mode, so the cell cursor stays on the screen and editing goes on
    // once N entry ends.
    case 'N':
      g_tlf_page_nmode = 1;
      g_input_active = 0;
      draw_label();
      break;
    case KEY_ALTER:
      g_tlf_page_edit = g_tlf_page_edit != 0 ? 0 : 1;
      end_entry_modes();
      draw_label();
      draw_entries();
      break;
    case KEY_CAN:
      // While there is text, CAN only deletes from it; on an empty line it ends P or N entry.
      if (typed()) {
        if (g_op_level > 3) break;
        ui_edit_delete_char(g_input_line);
        g_input_count = static_cast<u32>(std::strlen(mmi_input_text()));
        break;
      }
      end_entry_modes();
      draw_label();
      break;
    case KEY_DOWN:
    case KEY_UP:
      if (g_tlf_page_edit != 0 && g_tlf_page_tools != 0) {
        const i32 n = static_cast<i32>(g_tlf_page_tools);
        i32 e = g_tlf_page_entry + (key == KEY_DOWN ? 1 : -1);
        if (e >= n) e = 0;
        if (e < 0) e = n - 1;
        g_tlf_page_entry = static_cast<i8>(e);
        draw_entries();
      }
      break;
    case KEY_RIGHT:
    case KEY_LEFT:
      if (g_tlf_page_edit != 0) {
        i32 f = g_tlf_page_field + (key == KEY_RIGHT ? 1 : -1);
        if (f > 5) f = 0;
        if (f < 0) f = 5;
        g_tlf_page_field = static_cast<i8>(f);
        draw_label();
        draw_entries();
      }
      break;
    case KEY_INPUT:
      if (typed()) detail_input();
      break;
    case KEY_DELETE:
      if (typed()) detail_delete();
      break;
    case KEY_PAGE_DOWN: detail_turn(1); break;
    case KEY_PAGE_UP: detail_turn(-1); break;
    default: break;
  }
  return 1;
}

}  // namespace

void pg_toollife_build_index() {
  u32 pos = 0;
  // With groups 2 and 5 defined, element 2 becomes 1, element 5 becomes 2, the others 0, and the
  // count is 2.
  for (u32 g = 1; g <= TLF_GROUPS; ++g) g_tlf_group_index[g] = defined(g) ? ++pos : 0;
  g_tlf_group_index[0] = 0;
  g_tlf_group_count = static_cast<u8>(pos);
}

void pg_toollife_draw() { draw_all(); }

void pg_toollife_refresh() {
  mmi_draw_prog_seq();
  if (g_tlf_page_redraw == 1) {
    // Cleared before the draw, so that a request made while drawing is kept for the next refresh.
    g_tlf_page_redraw = 0;
    draw_all();
  }
  draw_content();
  mmi_draw_st_fields();
}

int pg_toollife_key(u32 key) {
  // A key counts as handled only while this page is selected in the offset group; then even keys
  // without a function return 1.
  if (g_page_group != PAGE_GROUP_OFFSET || g_page_subpage.offset_copy != 3) return 0;
  return g_tlf_page_mode == TLF_PAGE_DETAIL ? detail_key(key) : list_key(key);
}

void pg_toollife_reset(u32) {
  // Changes only the mode and draws nothing; cursor and edit state keep their values.
  g_tlf_page_mode = TLF_PAGE_LIST;
}

int pg_toollife_proc(u32, u32 msg, u32 key, u32) {
  switch (msg) {
    case PAGE_MSG_CREATE: return 1;
    case PAGE_MSG_DRAW: pg_toollife_draw(); return 1;
    case PAGE_MSG_REFRESH: pg_toollife_refresh(); return 1;
    case PAGE_MSG_KEY: return pg_toollife_key(key);
    default: return 0;
  }
}
