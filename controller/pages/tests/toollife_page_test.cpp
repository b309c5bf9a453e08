// The tool life page on the running firmware: the OFFSET cycle with and
// without tool life management, the list's group numbers and tool-in-use
// line, group creation by the number search, the entry edits with their
// state rules and refusals, entry insertion and deletion, the gates and the
// table clear.
#include <gtest/gtest.h>

#include <string>

#include "controller/display/mmi_input.h"
#include "controller/display/tests/display_support.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/nc/tool_life.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/switch_page.h"
#include "controller/pages/toollife_page.h"
#include "controller/runtime/level.h"
#include "controller/runtime/tool_life_table.h"
#include "tests/support/screen_text.h"

namespace {

u32 word(u32 code, u32 state, u32 mode = 0) { return 0x01000000u | (state << 20) | (mode << 16) | code; }

// A group of entries {code, state, life, count}.
struct Tool {
  u32 code, state, life, count;
};
void put_group(u8 group, std::initializer_list<Tool> tools) {
  tlf_clear_group(group);
  u8 n = 0;
  for (const Tool& t : tools) {
    const u32 in[3] = {word(t.code, t.state), t.life, t.count};
    tlf_put_entry(group, ++n, in);
  }
  tlf_set_group_count(group, n);
}

class ToolLifePage : public DisplayFirmware {
 protected:
  // MDI, stopped, level 3, the parameter write switch on, tool life on and
  // the table empty; the page opened by OFFSET three times.
  void open() {
    boot();
    call([] {
      set_mode(MODE_MDI);
      set_bit_param(1, 0, 1);
      g_op_level = 3;
      g_op_level_switch = 127;
      tlf_clear_all();
      g_tlf_active_group = 0;
    });
    tick(40);
    call([] { g_param_write_switch = 1; });
    for (int i = 0; i < 3; ++i) press(KEY_OFFSET);
    ASSERT_EQ(g_cur_page, PAGE_TOOLLIFE);
    ASSERT_EQ(g_tlf_page_mode, TLF_PAGE_LIST);
  }
  void type(const std::string& keys) {
    for (char c : keys) press(static_cast<u32>(c));
  }
  void enter(const std::string& keys) {
    type(keys);
    press(KEY_INPUT);
  }
  // The detail of group g (the number search from the detail of any group).
  void detail(u8 g) {
    if (g_tlf_page_mode != TLF_PAGE_DETAIL) press(KEY_PAGE_DOWN);
    ASSERT_EQ(g_tlf_page_mode, TLF_PAGE_DETAIL);
    press('P');
    enter(std::to_string(g));
    ASSERT_EQ(g_tlf_page_group, g);
  }
  // Edit mode on entry e (from 0), column f.
  void edit_cell(i8 e, i8 f) {
    if (g_tlf_page_edit == 0) press(KEY_ALTER);
    call([e, f] {
      g_tlf_page_entry = e;
      g_tlf_page_field = f;
    });
  }
  static const ToolLifeEntry& entry(u8 g, u8 t) { return g_tool_life[g - 1].entries[t - 1]; }
  static u32 count_of(u8 g) { return g_tool_life[g - 1].header & 0x7F; }
};

TEST_F(ToolLifePage, OffsetCyclesThroughThePageOnlyWithToolLifeOnAndOpensOnTheList) {
  boot();
  call([] { set_bit_param(1, 0, 0); });
  const i16 off[] = {PAGE_OFFSET, PAGE_MACRO, PAGE_OFFSET};
  for (i16 page : off) {
    press(KEY_OFFSET);
    EXPECT_EQ(g_cur_page, page);
  }
  call([] {
    set_bit_param(1, 0, 1);
    g_tlf_page_mode = TLF_PAGE_DETAIL;   // left in the detail before
  });
  press(KEY_OFFSET);
  press(KEY_OFFSET);
  EXPECT_EQ(g_cur_page, PAGE_TOOLLIFE);
  EXPECT_EQ(g_tlf_page_mode, TLF_PAGE_LIST);
  press(KEY_OFFSET);
  EXPECT_EQ(g_cur_page, PAGE_OFFSET);
}

TEST_F(ToolLifePage, TheListShowsTheGroupsAndTheToolInUse) {
  open();
  call([] {
    put_group(1, {{101, TLF_STATE_EXPIRED, 2, 2}, {202, TLF_STATE_EXPIRED, 2, 2}, {303, TLF_STATE_IN_USE, 2, 1}});
    put_group(2, {{404, TLF_STATE_FREE, 10, 0}});
    put_group(7, {{505, TLF_STATE_EXPIRED, 5, 5}});
    g_tlf_active_group = 1;
    g_tlf_active_entry = 2;
  });
  tick(60);
  EXPECT_EQ(g_tlf_group_count, 3);
  // Group 1 has a usable tool left: normal video; group 7 is used up.
  EXPECT_TRUE(shows(24, 24, 39, 120, "01", 1, LCD_COLOR_TEXT, 0));
  EXPECT_TRUE(shows(56, 56, 71, 120, "02", 1, LCD_COLOR_TEXT, 0));
  EXPECT_TRUE(shows(88, 88, 103, 120, "07", 81, LCD_COLOR_TEXT, 0));
  const std::string in_use = screen_text_at(24, 66, 30);
  EXPECT_EQ(in_use.substr(0, 29), "T0303     1         2       1") << in_use;
  EXPECT_TRUE(shows(24, 24, 63, 66, "T0303", 1, 56, 0));

  // The cursor keys walk the defined groups; the marker follows.
  press(KEY_RIGHT);
  EXPECT_EQ(g_tlf_page_group, 2);
  EXPECT_EQ(g_tlf_marker_x, 56u);
  press(KEY_LEFT);
  press(KEY_LEFT);
  EXPECT_EQ(g_tlf_page_group, 7) << "wraps round the 32 groups";
  press(KEY_DOWN);
  EXPECT_EQ(g_tlf_page_group, 7) << "no row below";

  // No tool in use: the line is cleared.
  call([] { g_tlf_active_group = 0; });
  tick(60);
  EXPECT_TRUE(all(24, 66, 479, 81, 0));
}

TEST_F(ToolLifePage, TheNumberSearchCreatesAGroupOnlyInTheDetail) {
  open();
  enter("P7");
  EXPECT_EQ(g_tool_life[6].header, 0u) << "not in the list";
  press(KEY_PAGE_DOWN);
  ASSERT_EQ(g_tlf_page_mode, TLF_PAGE_DETAIL);
  press('P');
  enter("7");
  EXPECT_EQ(g_tool_life[6].header, 129u);
  EXPECT_EQ(entry(7, 1).word0, 0x01200000u);
  EXPECT_EQ(entry(7, 1).life, 0u);
  EXPECT_EQ(entry(7, 1).count, 0u);
  EXPECT_EQ(g_tlf_page_group, 7);
  EXPECT_EQ(screen_text_at(96, 26, 2), "07");
  EXPECT_EQ(screen_text_at(24, 66, 2), "01");
  EXPECT_EQ(screen_text_at(80, 66, 4), "0000");
  EXPECT_EQ(screen_text_at(136, 66, 6), "     0");
  EXPECT_EQ(screen_text_at(208, 66, 6), "     0");

  // Without the write switch, out of MDI, or while a program runs, an
  // undefined group is not made.
  struct Gate {
    const char* what;
    void (*set)();
  };
  const Gate gates[] = {
      {"switch off", [] { g_param_write_switch = 0; }},
      {"level 4", [] { g_op_level = 4; }},
      {"auto running", [] { g_auto_running = 1; }},
  };
  for (const Gate& g : gates) {
    SCOPED_TRACE(g.what);
    call(g.set);
    press('P');
    enter("9");
    EXPECT_EQ(g_tool_life[8].header, 0u);
    call([] {
      g_param_write_switch = 1;
      g_op_level = 3;
      g_auto_running = 0;
    });
  }
  // Numbers outside 1-32 do nothing.
  press('P');
  enter("33");
  EXPECT_EQ(g_tlf_page_group, 7);
}

TEST_F(ToolLifePage, EditsKeepCountWithinLifeAndRefuseBadValues) {
  open();
  call([] { put_group(3, {{101, TLF_STATE_IN_USE, 60, 50}}); });
  detail(3);
  struct Case {
    i8 field;
    const char* typed;
    bool taken;
    u32 code, life, count, state, mode;
  };
  // Each case starts from the entry the previous one left.
  const Case cases[] = {
      {2, "50", true, 101, 50, 50, TLF_STATE_EXPIRED, 0},   // life = count: life reached
      {2, "49", false, 101, 50, 50, TLF_STATE_EXPIRED, 0},  // below the count
      {2, "100", true, 101, 100, 50, TLF_STATE_FREE, 0},    // above: waiting again
      {3, "101", false, 101, 100, 50, TLF_STATE_FREE, 0},   // count above life
      {3, "100", true, 101, 100, 100, TLF_STATE_EXPIRED, 0},
      {3, "7", true, 101, 100, 7, TLF_STATE_FREE, 0},
      {1, "0133", false, 101, 100, 7, TLF_STATE_FREE, 0},   // offset above 32
      {1, "3232", true, 3232, 100, 7, TLF_STATE_FREE, 0},
      {1, "3233", false, 3232, 100, 7, TLF_STATE_FREE, 0},
      {4, "1", true, 3232, 100, 7, TLF_STATE_FREE, 1},
      {4, "2", false, 3232, 100, 7, TLF_STATE_FREE, 1},
      {0, "1", false, 3232, 100, 7, TLF_STATE_FREE, 1},     // row number: never
      {5, "1", false, 3232, 100, 7, TLF_STATE_FREE, 1},     // state: never
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " " + c.typed);
    edit_cell(0, c.field);
    call([] { g_input_error = 0; });
    enter(c.typed);
    const ToolLifeEntry& e = entry(3, 1);
    EXPECT_EQ(tlf_code(e.word0), c.code);
    EXPECT_EQ(e.life, c.life);
    EXPECT_EQ(e.count, c.count);
    EXPECT_EQ(tlf_state(e.word0), c.state);
    EXPECT_EQ(tlf_mode(e.word0), c.mode);
    EXPECT_EQ(g_input_error, c.taken ? 0 : TLF_PAGE_ERR_RANGE);
  }
  // An entry in use stays in use when its count falls below the life.
  call([] { put_group(3, {{101, TLF_STATE_IN_USE, 60, 50}}); });
  edit_cell(0, 3);
  enter("10");
  EXPECT_EQ(tlf_state(entry(3, 1).word0), TLF_STATE_IN_USE);
  // Edits need no write switch, but MDI and a stopped control.
  call([] { g_param_write_switch = 0; });
  enter("11");
  EXPECT_EQ(entry(3, 1).count, 11u);
  call([] { g_mdi_running = 1; });
  enter("12");
  call([] { g_mdi_running = 0; });
  EXPECT_EQ(entry(3, 1).count, 11u);
  // The edited cell is drawn in inverse video.
  EXPECT_TRUE(shows(208, 208, 255, 66, "    11", 81, LCD_COLOR_TEXT, 0));
}

TEST_F(ToolLifePage, ToolEntryModeInsertsAndDeletesEntries) {
  open();
  call([] {
    put_group(4, {{101, 0, 1, 0}, {202, 0, 1, 0}, {303, 0, 1, 0}, {404, 0, 1, 0}, {505, 0, 1, 0}});
    put_group(5, {{606, 0, 1, 0}});
  });
  detail(4);
  press('N');
  type("3");
  press(KEY_DELETE);
  EXPECT_EQ(count_of(4), 4u);
  const u32 left[] = {101, 202, 404, 505};
  for (u8 t = 1; t <= 4; ++t) EXPECT_EQ(tlf_code(entry(4, t).word0), left[t - 1]) << int(t);
  EXPECT_EQ(entry(4, 5).word0, 0u) << "the freed slot is empty";
  EXPECT_EQ(screen_text_at(80, 66 + 17 * 3, 4), "0505");
  EXPECT_TRUE(all(16, 66 + 17 * 4, 479, 194, 0));

  // A new entry at place 2 moves the others up; one beyond the count appends.
  press('N');
  enter("2");
  press('N');
  enter("8");
  ASSERT_EQ(count_of(4), 6u);
  const u32 now[] = {101, 0, 202, 404, 505, 0};
  for (u8 t = 1; t <= 6; ++t) {
    EXPECT_EQ(tlf_code(entry(4, t).word0), now[t - 1]) << int(t);
    EXPECT_EQ(tlf_state(entry(4, t).word0), t == 2 || t == 6 ? TLF_STATE_EXPIRED : TLF_STATE_FREE) << int(t);
  }
  // Beyond the count deletes nothing; the only tool of a group clears it.
  press('N');
  type("7");
  press(KEY_DELETE);
  EXPECT_EQ(count_of(4), 6u);
  detail(5);
  press('N');
  type("1");
  press(KEY_DELETE);
  EXPECT_EQ(g_tool_life[4].header, 0u);
  EXPECT_EQ(entry(5, 1).word0, 0u);

  // The number search deletes a whole group.
  detail(4);
  press('P');
  type("4");
  press(KEY_DELETE);
  EXPECT_EQ(g_tool_life[3].header, 0u);
}

TEST_F(ToolLifePage, GCanClearsTheTableAtLevelThreeOrLess) {
  open();
  call([] {
    put_group(2, {{101, 0, 1, 0}});
    put_group(9, {{202, 0, 1, 0}});
    g_op_level = 4;
  });
  press(KEY_RIGHT);
  press(KEY_RIGHT);
  EXPECT_EQ(g_tlf_page_group, 9);
  auto chord = [this] {
    hold('G');
    press(KEY_CAN);
    release('G');
    tick(10);
  };
  chord();
  EXPECT_EQ(g_tool_life[1].header & TLF_GROUP_DEFINED, TLF_GROUP_DEFINED);
  call([] { g_op_level = 3; });
  chord();
  EXPECT_EQ(g_tool_life[1].header, 0u);
  EXPECT_EQ(g_tool_life[8].header, 0u);
  EXPECT_EQ(g_tlf_page_cursor, 0);
  EXPECT_EQ(g_tlf_group_count, 0);
}

}  // namespace
