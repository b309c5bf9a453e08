// The page table as the pages fill it, and the function-key page groups with
// their sub-page selectors and the page keys: which page each key and each
// selector value shows.
#include "controller/pages/page_table.h"

#include "controller/display/display_task.h"
#include "controller/display/key_codes.h"
#include "controller/display/mmi_input.h"
#include "controller/display/mmi_pages.h"
#include "controller/pages/display_loop.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/program_pages.h"
#include "controller/program/editor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/shared_words.h"

namespace {

// One row per page; mmi_build_page_table copies it into g_page_table at index id. There is no
// range check, so id must be a valid index of that table.
struct PageRow {
  i16 id;
  PageProc proc;
  PageReset reset;
};

// The order of the rows does not matter, because each one is placed by its id. Two rows with the
// same id would leave the later one in the table. A null reset means the page has nothing to put
// back.
constexpr PageRow kPages[] = {
    {PAGE_POS_REL, pg_pos_rel_proc, pg_pos_rel_reset},
    {PAGE_POS_ABS, pg_pos_abs_proc, nullptr},
    {PAGE_POS_ALL, pg_pos_all_proc, nullptr},
    {PAGE_POS_PROG, pg_pos_prog_proc, nullptr},
    {PAGE_PROGRAM, pg_program_proc, nullptr},
    {PAGE_MDI, pg_mdi_proc, pg_mdi_reset},
    {PAGE_PROGDIR, pg_progdir_proc, pg_progdir_reset},
    {PAGE_OFFSET, pg_offset_proc, pg_offset_reset},
    {PAGE_MACRO, pg_macro_proc, pg_macro_reset},
    {PAGE_TOOLLIFE, pg_toollife_proc, pg_toollife_reset},
    {PAGE_BITPAR, pg_bitpar_proc, pg_bitpar_reset},
    {PAGE_DATAPAR, pg_datapar_proc, pg_datapar_reset},
    {PAGE_PITCH, pg_pitch_proc, pg_pitch_reset},
    {PAGE_ALARM, pg_alarm_proc, nullptr},
    {PAGE_PLCALM, pg_plcalm_proc, nullptr},
    {PAGE_DIAG, pg_diag_proc, pg_diag_reset},
    {PAGE_PLCSTATE, pg_plcstate_proc, pg_plcstate_reset},
    {PAGE_PLCDATA, pg_plcdata_proc, pg_plcdata_reset},
    {PAGE_VERSION, pg_version_proc, nullptr},
    {PAGE_SOFTPANEL, pg_softpanel_proc, nullptr},
    {PAGE_SWITCH, pg_switch_proc, pg_switch_reset},
    {PAGE_BACKUP, pg_backup_proc, pg_backup_reset},
    {PAGE_LEVEL, pg_level_proc, pg_level_reset},
    {PAGE_CLOCK, pg_clock_proc, nullptr},
    {PAGE_GRAPHSET, pg_graphset_proc, pg_graphset_reset},
    {PAGE_GRAPH, pg_graph_proc, nullptr},
};

using DrawFn = void (*)();

// Draw function by selector value, index 0 unused.
constexpr DrawFn kPosDraw[] = {nullptr, pg_pos_rel_draw, pg_pos_abs_draw, pg_pos_all_draw, pg_pos_prog_draw};
// Index is g_page_subpage.prog: 1 program, 2 MDI, 3 directory.
constexpr DrawFn kProgDraw[] = {nullptr, pg_program_draw, pg_mdi_draw, pg_progdir_draw};
constexpr DrawFn kAlarmDraw[] = {nullptr, pg_alarm_draw, pg_plcalm_draw};
constexpr DrawFn kGraphicDraw[] = {nullptr, pg_graphset_draw, pg_graph_draw};
// Index 1 is also null, because the setting selector cycles from 2; draw_by draws nothing for it.
constexpr DrawFn kSettingDraw[] = {nullptr, nullptr, pg_switch_draw, pg_backup_draw, pg_level_draw, pg_clock_draw};

// A borrowed pointer and its length, so that one draw_by serves arrays of different sizes.
struct DrawTable {
  const DrawFn* fns;
  i32 count;
};
// N is taken from the array type, so count includes the unused index 0: kPosDraw gives 5 and valid
// selectors are 1 to 4. A longer array needs no change here, but the limits in mmi_page_turn are
// separate and must follow.
template <i32 N>
constexpr DrawTable table_of(const DrawFn (&fns)[N]) {
  return {fns, N};
}

// A selector outside the table or with a null entry draws nothing and is not corrected.
void draw_by(DrawTable table, i32 selector) {
  if (selector < 1 || selector >= table.count) return;
  DrawFn fn = table.fns[selector];
  if (fn != nullptr) fn();
}

// Relies on the function keys having consecutive codes from KEY_POS up to 136. mmi_page_key closes
// the input line and makes the save check for keys in this range.
bool is_function_key(i32 key) { return key >= static_cast<i32>(KEY_POS) && key <= 136; }

// Keys that keep the program page's shared-key toggles.
bool keeps_toggles(i32 key) {
  // A key that returns false here makes mmi_dispatch_key clear the toggles, the R toggle and the
  // replace flag before the page sees it.
  switch (key) {
    case 'H': case 'R': case '/': case 'P': case 'L': case '-': case 'F': case 'I': case 'J': case 'K':
      return true;
    case 'M': case 'S': case 'T': case '.':
      return g_edt_state == 2;
    default:
      return false;
  }
}

// The switch page is reset whenever it is shown through here; the other setting pages keep their
// state.
void draw_setting_page(i32 selector) {
  if (selector == 2) pg_switch_reset(0);
  draw_by(table_of(kSettingDraw), selector);
}

// The program page's entries may stay open across a PROG key while a
// program number or address search is being typed.
bool keeps_input_line(i32 key) {
  // The conditions must hold together. PROG pressed on the MDI sub-page, for example, has prog 2
  // and fails the first test, so its input line is closed.
  if (key != static_cast<i32>(KEY_PROG) || g_page_group != PAGE_GROUP_PROG || g_page_subpage.prog != 1) return false;
  if (g_disp_op_mode != MODE_EDIT && g_disp_op_mode != MODE_AUTO) return false;
  if (g_o_entry_active == 0 && g_search_entry_active == 0) return false;
  return g_alm_present == 0 || (g_alm_present == 1 && g_bit_param_bits[11][3] == 1);
}

// Both alarm pages get the key whichever page is shown, and each one that uses it adds a delay
// before the reset proper. If both do, the delays add up to 4 + 4 + 4 + 6 = 18.
void reset_keys(i32 key) {
  edt_overwrite_wait_end();
  if (mmi_page_proc(PAGE_ALARM, PAGE_MSG_KEY, key) != 0) os_delay(4);
  if (mmi_page_proc(PAGE_PLCALM, PAGE_MSG_KEY, key) != 0) os_delay(4);
  os_delay(4);
  mmi_reset_key();
  os_delay(6);
}

// From another group the sub-page last used comes back; inside the group the key goes to sub-page
// 1. With pos 3, leaving and pressing POS shows sub-page 3 again, and a second press shows the
// relative page.
void key_pos() {
  if (g_page_group == PAGE_GROUP_POS) {
    pg_pos_rel_draw();
    g_page_subpage.pos = 1;
    return;
  }
  g_page_group = PAGE_GROUP_POS;
  draw_by(table_of(kPosDraw), g_page_subpage.pos);
}

void key_prog() {
  if (g_page_group == PAGE_GROUP_PROG) {
    g_page_subpage.prog = 1;
    pg_program_draw();
    return;
  }
  g_page_group = PAGE_GROUP_PROG;
  draw_by(table_of(kProgDraw), g_page_subpage.prog);
}

// Coming from another group starts at the offset page. Further presses go 1, 2, 3, 1, but tool
// life (3) is entered only with bit parameter 1.0; without it 2 goes straight back to 1.
void key_offset() {
  PageSubpages& s = g_page_subpage;
  if (g_page_group != PAGE_GROUP_OFFSET) {
    g_page_group = PAGE_GROUP_OFFSET;
    s.offset = 1;
    pg_offset_draw();
  } else if (s.offset == 1) {
    s.offset = 2;
    pg_macro_draw();
  } else if (s.offset == 2 && g_bit_param_bits[1][0] == 1) {
    s.offset = 3;
    pg_toollife_reset(0);
    pg_toollife_draw();
  } else {
    s.offset = 1;
    pg_offset_draw();
  }
  // One assignment after the branches keeps the copy equal to the selector on every path.
  s.offset_copy = s.offset;
}

void key_alarm() {
  if (g_page_group == PAGE_GROUP_ALARM) {
    pg_alarm_draw();
    g_page_subpage.alarm = 1;
    return;
  }
  g_page_group = PAGE_GROUP_ALARM;
  draw_by(table_of(kAlarmDraw), g_page_subpage.alarm);
}

// Switches between two sets, 2 for the setting pages and 1 for the graphic pages. Entering from
// another group opens set 2, whatever set was open before. Within a set the last sub-page comes
// back.
void key_setting() {
  PageSubpages& s = g_page_subpage;
  if (g_page_group == PAGE_GROUP_SETTING && s.setting_set == 2) {
    s.setting_set = 1;
    s.setting_set_copy = 1;
    draw_by(table_of(kGraphicDraw), s.graphic);
    return;
  }
  g_page_group = PAGE_GROUP_SETTING;
  s.setting_set = 2;
  s.setting_set_copy = 2;
  draw_setting_page(s.setting);
}

// The cycle is bit parameters (3), data parameters (1), pitch (2) and back to 3. If a draw
// function did not set the selector, the next press would show the same page again.
void key_param() {
  PageSubpages& s = g_page_subpage;
  if (g_page_group != PAGE_GROUP_PARAM) {
    g_page_group = PAGE_GROUP_PARAM;
    s.param = 3;
    s.param_copy = 3;
    pg_bitpar_draw();
    return;
  }
  // The draw functions advance the selector.
  switch (s.param) {
    case 3: pg_datapar_draw(); break;
    case 1: pg_pitch_draw(); break;
    case 2: pg_bitpar_draw(); break;
    default: pg_bitpar_draw(); break;
  }
}

// The cycle is 2, 3, 5, 1, 4 and back to 2, so the numbers are identities and not the order. The
// default case handles 4 and also brings an unexpected value back to 2.
void key_diag() {
  PageSubpages& s = g_page_subpage;
  if (g_page_group != PAGE_GROUP_DIAG) {
    g_page_group = PAGE_GROUP_DIAG;
    s.diag = 2;
    s.diag_copy = 2;
    pg_diag_draw();
    return;
  }
  switch (s.diag) {
    case 2: s.diag = 3; s.diag_copy = 3; pg_plcstate_draw(); break;
    case 3: s.diag = 5; s.diag_copy = 5; pg_plcdata_draw(); break;
    case 5: s.diag = 1; s.diag_copy = 1; pg_softpanel_draw(); break;
    case 1: s.diag = 4; s.diag_copy = 4; pg_version_draw(); break;
    default: s.diag = 2; s.diag_copy = 2; pg_diag_draw(); break;
  }
}

// One step back (dir -1) or forward (+1) in first..last, wrapping.
i32 step(i32 value, i32 dir, i32 first, i32 last) {
  // In 1..4, 4 with +1 gives 5 and wraps to 1, and 1 with -1 gives 0 and wraps to 4. A value
  // already past the end lands inside too: 5 in 2..4 goes to 2 forward and to 4 back.
  value += dir;
  if (value < first) return last;
  if (value > last) return first;
  return value;
}

}  // namespace

// The whole table is cleared first, so an id without a row in kPages holds a default entry and
// nothing from an earlier build.
void mmi_build_page_table() {
  for (PageEntry& e : g_page_table) e = PageEntry{};
  for (const PageRow& row : kPages) {
    PageEntry& e = g_page_table[row.id];
    e.id = static_cast<u32>(row.id);
    e.right = 639;
    e.bottom = 413;
    e.proc = row.proc;
    e.reset = row.reset;
  }
}

void mmi_dispatch_key(i32 key) {
  // Must be compared before g_last_key is overwritten on the next line, or the key would never
  // count as changed.
  g_key_changed = key != g_last_key ? 1 : 0;
  g_last_key = key;
  if (!keeps_toggles(key)) {
    for (u32& w : g_key_toggles) w = 0;
    g_key_r_toggle = 0;
    g_key_alt_replace = 0;
  }
  u32 res = mmi_page_key(key);
  // After a reset on an offset, parameter or diagnosis page the page still gets a key, but as
  // KEY_CAN in place of the reset code.
  if (res == KEY_CAN) key = static_cast<i32>(KEY_CAN);
  if (res == 0) return;
  // The page has first claim. The pitch page uses the page keys itself, so mmi_page_turn is not
  // reached from there.
  if (mmi_page_proc(g_cur_page, PAGE_MSG_KEY, key) == 0) mmi_page_turn(key);
}

// Assumes that no key has code -1; then even a repeat of the same key compares as different.
void mmi_forget_key() { g_last_key = -1; }

// For a function key the old page's entry, axis selection and unsaved work are dealt with before
// the switch below can draw another page.
u32 mmi_page_key(i32 key) {
  if (is_function_key(key)) {
    if (g_input_line != nullptr && !keeps_input_line(key)) {
      // The count and the flag go with the line; the parameter pages take a nonzero g_input_active
      // as a running search.
      g_input_count = 0;
      g_input_active = 0;
      mmi_close_input_line(g_input_line);
    }
    // POS is left out, so pressing it does not end an axis selection on the relative position
    // page.
    if (key != static_cast<i32>(KEY_POS)) pg_pos_rel_reset(0);
    // A 0 here cancels the key: the group and page stay as they are, but the input line and the
    // axis selection have already been ended.
    if (mmi_save_before_leave() == 0) return 0;
  }
  switch (key) {
    case KEY_RESET:
      reset_keys(key);
      // These groups get a refresh and then KEY_CAN through the dispatcher; in the others the key
      // ends here.
      if (g_page_group == PAGE_GROUP_DIAG || g_page_group == PAGE_GROUP_PARAM ||
          g_page_group == PAGE_GROUP_OFFSET) {
        mmi_refresh_page(key);
        os_delay(8);
        return KEY_CAN;
      }
      return 0;
    // Runs the same reset steps as KEY_RESET, after clearing alarm 301, but passes nothing on to
    // the current page.
    case KEY_RESET_CAN:
      g_alarm301_silenced = 1;
      alm_clear(301, ALM_CLEAR_BY_CODE);
      reset_keys(key);
      return 0;
    case KEY_POS: key_pos(); return 0;
    case KEY_PROG: key_prog(); return 0;
    case KEY_OFFSET: key_offset(); return 0;
    case KEY_ALARM: key_alarm(); return 0;
    case KEY_SETTING: key_setting(); return 0;
    case KEY_PARAM: key_param(); return 0;
    case KEY_DIAG: key_diag(); return 0;
    default: return 1;
  }
}

// Returns 1 for both page keys even where nothing turns, so the result tells that the key was a
// page key, not that the page changed.
u32 mmi_page_turn(i32 key) {
  i32 dir;
  if (key == static_cast<i32>(KEY_PAGE_UP))
    dir = -1;
  else if (key == static_cast<i32>(KEY_PAGE_DOWN))
    dir = 1;
  else
    return 0;
  PageSubpages& s = g_page_subpage;
  switch (g_page_group) {
    case PAGE_GROUP_POS:
      s.pos = step(s.pos, dir, 1, 4);
      draw_by(table_of(kPosDraw), s.pos);
      break;
    case PAGE_GROUP_PROG:
      // In EDIT mode the program group stays on its sub-page, though the key still counts as used.
      if (g_disp_op_mode == MODE_EDIT) break;
      s.prog = step(s.prog, dir, 1, 3);
      draw_by(table_of(kProgDraw), s.prog);
      break;
    case PAGE_GROUP_ALARM:
      s.alarm = step(s.alarm, dir, 1, 2);
      draw_by(table_of(kAlarmDraw), s.alarm);
      break;
    case PAGE_GROUP_SETTING:
      if (s.setting_set == 1) {
        s.graphic = step(s.graphic, dir, 1, 2);
        draw_by(table_of(kGraphicDraw), s.graphic);
      } else {
        // The clock page belongs to the cycle only with bit parameter 1.7.
        const i32 last = g_bit_param_bits[1][7] == 1 ? 5 : 4;
        // Starts at 2 because index 1 of kSettingDraw is null. From 4 a step forward gives 2 when
        // last is 4, and the clock page 5 when last is 5.
        s.setting = step(s.setting, dir, 2, last);
        draw_setting_page(s.setting);
      }
      break;
    default:
      break;  // OFFSET, PARAM and DIAG turn by their function keys only
  }
  return 1;
}

