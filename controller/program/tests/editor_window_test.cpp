// The editor's cursor keys, text search and windows, read back from the
// screen, and the window's two duties: the run task's program switch and the
// periodic save in edit mode.
#include <string>
#include <vector>

#include "controller/display/lcd.h"
#include "controller/display/lcd_layers.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/program/tests/editor_support.h"
#include "tests/support/screen_text.h"

namespace program_test {
namespace {

// Blocks "N1" to "N<n>" on lines 1 to n.
std::vector<std::string> numbered(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("N" + std::to_string(i));
  return out;
}

class EditorWindow : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    lcd_init();
    lcd_fill_screen(0);
  }
  void draw(i32 window) {
    run([=] { edt_draw_page(window); });
  }
};

// Inverse video: the cell's top-left pixel, background in every glyph, is lit.
bool inverse_at(i32 x, i32 y) { return g_lcd_screen[y * LCD_WIDTH + x] != 0; }

TEST_F(EditorWindow, CursorAndPageKeys) {
  load(numbered(25), "O0010");
  const struct {
    const char* what;
    u32 line, col, row;
    void (*key)();
    u32 to_line, to_col;
  } cases[] = {
      {"page down to the next page", 13, 0, 3, edt_page_down, 20, 0},
      {"page down to the last line", 20, 0, 0, edt_page_down, 25, 0},
      {"page up a page", 20, 0, 0, edt_page_up, 10, 0},
      {"page up from the first page", 5, 0, 5, edt_page_up, 1, 0},
      {"page up to line 0 gives line 1", 13, 0, 3, edt_page_up, 1, 0},
      {"up under a program header stays", 1, 0, 1, edt_cursor_up, 1, 0},
      {"up keeps the column within the line", 11, 3, 1, edt_cursor_up, 10, 3},
      {"down", 9, 2, 9, edt_cursor_down, 10, 2},
      {"down on the last line stays", 25, 0, 5, edt_cursor_down, 25, 0},
      {"left at column 0 goes to the CR above", 12, 0, 2, edt_cursor_left, 11, 3},
      {"left on line 1 stays", 1, 0, 1, edt_cursor_left, 1, 0},
      {"right on the CR goes to the next line", 11, 3, 1, edt_cursor_right, 12, 0},
      {"right on the last CR stays", 25, 3, 5, edt_cursor_right, 25, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    at(c.line, c.col);
    g_edt_cursor_row = c.row;
    c.key();
    EXPECT_EQ(cursor_line(), c.to_line);
    EXPECT_EQ(cursor_col(), c.to_col);
    EXPECT_EQ(g_edt_disp_col, c.to_col);
  }
  // Page down to the last line: its row on the page at 20.
  at(20, 0);
  g_edt_cursor_row = 0;
  edt_page_down();
  EXPECT_EQ(g_edt_cursor_row, 5u);
  // A header that is no program name can be reached; left after a 12-character block.
  load({"N10 G0 X10.5", "M30"}, "%");
  at(1, 0);
  edt_cursor_up();
  EXPECT_EQ(cursor_line(), 0u);
  at(2, 0);
  edt_cursor_left();
  EXPECT_EQ(cursor_line(), 1u);
  EXPECT_EQ(cursor_col(), 12u);
  // Down from the header the column keeps within line 1.
  load({"M3"}, "%(SHAFT)");
  at(0, 6);
  edt_cursor_up();
  EXPECT_EQ(cursor_line(), 1u);
  EXPECT_EQ(cursor_col(), 2u);
}

TEST_F(EditorWindow, SearchRunsOverFullLinesInBothDirections) {
  // "G1" starts at column 39 of a full line and ends on the next.
  const std::string wrapped = std::string(39, 'A') + "G1 X5.";
  load({"M3", wrapped, "X1. G1", "M30"});
  at(1, 0);
  EXPECT_EQ(edt_search_forward("G1"), 1u);
  EXPECT_EQ(cursor_line(), 2u);
  EXPECT_EQ(cursor_col(), 39u);
  EXPECT_EQ(edt_search_forward("G1"), 1u);
  EXPECT_EQ(cursor_line(), 4u);
  EXPECT_EQ(cursor_col(), 4u);
  EXPECT_EQ(edt_search_backward("G1"), 1u);
  EXPECT_EQ(cursor_line(), 2u);
  EXPECT_EQ(cursor_col(), 39u);
  // Not found: 0, the cursor stays; an empty text finds nothing.
  EXPECT_EQ(edt_search_backward("G1"), 0u);
  EXPECT_EQ(edt_search_forward("G2"), 0u);
  EXPECT_EQ(edt_search_forward(""), 0u);
  EXPECT_EQ(cursor_line(), 2u);
  EXPECT_EQ(cursor_col(), 39u);
  // A match ending right before the cursor is found backward.
  at(4, 6);
  EXPECT_EQ(edt_search_backward("G1"), 1u);
  EXPECT_EQ(cursor_line(), 4u);
  EXPECT_EQ(cursor_col(), 4u);
  // In automatic mode without a run the found block becomes the start block.
  g_disp_op_mode = MODE_AUTO;
  at(1, 0);
  EXPECT_EQ(edt_search_forward("M30"), 1u);
  EXPECT_EQ(g_exec_line, 4u);  // the fourth block: the wrapped one takes two lines
  g_disp_op_mode = MODE_EDIT;
}

TEST_F(EditorWindow, TheTenLineWindowShowsItsPage) {
  g_bit_param_bits[11][1] = 1;
  load(numbered(25), "O0010");
  g_disp_op_mode = MODE_EDIT;
  at(13, 0);
  draw(0);
  for (int r = 0; r < 10; ++r) {
    SCOPED_TRACE(r);
    const std::string text = "N" + std::to_string(10 + r) + ";";
    EXPECT_EQ(screen_text_at(0, 20 + 18 * r, static_cast<i32>(text.size()) + 1), text + " ");
  }
  EXPECT_FALSE(inverse_at(0, 20 + 18 * 3));  // edit mode: no inverse line
  // The state-0 mark under the cursor cell.
  EXPECT_EQ(g_lcd_screen[(18 * 3 + 37) * LCD_WIDTH + 3], LCD_COLOR_WHITE);
  edt_draw_cursor_pos();
  EXPECT_EQ(screen_text_at(128, 0, 5), "14   ");
  EXPECT_EQ(screen_text_at(200, 0, 3), "1  ");

  // The last page: "%" after the last line, blank rows below; '*' without bit 11.1.
  g_bit_param_bits[11][1] = 0;
  at(25, 0);
  draw(0);
  EXPECT_EQ(screen_text_at(0, 20 + 18 * 5, 4), "N25*");
  EXPECT_EQ(screen_text_at(0, 20 + 18 * 6, 2), "% ");
  EXPECT_EQ(screen_text_at(0, 20 + 18 * 7, 40), std::string(40, ' '));
  // The mark moved: the old one is gone.
  EXPECT_EQ(g_lcd_screen[(18 * 3 + 37) * LCD_WIDTH + 3], LCD_COLOR_BLACK);
  EXPECT_EQ(g_lcd_screen[(18 * 5 + 37) * LCD_WIDTH + 3], LCD_COLOR_WHITE);
}

TEST_F(EditorWindow, CursorLineAndCharacterInInverse) {
  g_bit_param_bits[11][1] = 1;  // the factory byte 11 (0xAB) has it
  load({"N10 G0 X100.", "M30"});
  g_disp_op_mode = MODE_MDI;
  at(1, 4);
  draw(0);
  EXPECT_EQ(screen_text_at(0, 38, 13), "N10 G0 X100.;");
  for (int c = 0; c < 13; ++c) EXPECT_TRUE(inverse_at(8 * c, 38)) << c;
  EXPECT_FALSE(inverse_at(0, 56));
  // State 1: only the character under the cursor.
  g_edt_state = 1;
  draw(0);
  EXPECT_EQ(screen_text_at(0, 38, 13), "N10 G0 X100.;");
  for (int c = 0; c < 13; ++c) EXPECT_EQ(inverse_at(8 * c, 38), c == 4) << c;
  // The 6-line window: rows at 18 r + 106, the cursor line inverse outside edit mode.
  g_edt_state = 0;
  draw(1);
  EXPECT_EQ(screen_text_at(0, 106, 4), "O000");
  EXPECT_EQ(screen_text_at(0, 124, 13), "N10 G0 X100.;");
  EXPECT_TRUE(inverse_at(0, 124));
  EXPECT_EQ(screen_text_at(0, 160, 2), "% ");
  // In automatic mode the column goes to 0.
  g_disp_op_mode = MODE_AUTO;
  draw(0);
  EXPECT_EQ(cursor_col(), 0u);
  EXPECT_EQ(g_cur_seq_no, 10u);
}

TEST_F(EditorWindow, EditModeSavesEveryThirtySecondsWithoutAKey) {
  for (u32 start : {100u, 0xFFFFFFFFu - 3000u}) {
    SCOPED_TRACE(start);
    load({"N10 G0"});
    g_disp_op_mode = MODE_EDIT;
    u32 t0 = 0;
    // The first draw in edit mode starts the timer.
    run([&] {
      os_ticks_set(start);
      t0 = os_ticks_get();
      edt_draw_page(0);
    });
    // Draws the window once offset ticks after t0 (or at once when later); its tick.
    auto draw_at = [&](u32 offset) {
      u32 at = 0;
      run([&] {
        const u32 now = os_ticks_get() - t0;
        if (now < offset) os_delay(offset - now);
        at = os_ticks_get() - t0;
        edt_draw_page(0);
      });
      return at;
    };
    at(1, 6);
    type("X");
    g_prg_loaded = 0;  // the program page marks the typed program
    EXPECT_EQ(draw_at(7499), 7499u);
    EXPECT_EQ(get("O0001.CNC"), "O0001\r\nN10 G0\r\n");
    const u32 saved = draw_at(7500);
    EXPECT_EQ(get("O0001.CNC"), "O0001\r\nN10 G0 X\r\n");
    EXPECT_EQ(g_edt_modified, 0u);
    EXPECT_EQ(g_prg_loaded, 1u);
    // The timer runs on: a save that fails raises 304 at every due check.
    type("1");
    g_prg_loaded = 0;
    const int alarms = history_count(304);
    g_fs_test_fail = FS_TEST_FAIL_WRITE;
    draw_at(saved + 7499);
    EXPECT_EQ(history_count(304), alarms);
    const u32 failed = draw_at(saved + 7500);
    EXPECT_EQ(history_count(304), alarms + 1);
    EXPECT_EQ(g_edt_modified, 1u);
    g_fs_test_fail = FS_TEST_FAIL_WRITE;
    draw_at(failed + 7500);
    EXPECT_EQ(history_count(304), alarms + 2);
    g_fs_test_fail = 0;
    g_edt_modified = 0;  // dropped, so the next case's open does not save it
  }
}

TEST_F(EditorWindow, TheRunTaskSwitchesTheProgramAtTheNextDraw) {
  put("O0002.CNC", "O0002\r\nN5 M3\r\nM30\r\n");
  load({"N10 G0"});
  g_disp_op_mode = MODE_AUTO;
  std::strcpy(g_edt_reload_name, "O0002");
  g_edt_reload_request = 1;
  draw(1);
  EXPECT_EQ(g_edt_reload_request, 0);
  EXPECT_STREQ(g_cur_prog_name, "O0002");
  EXPECT_EQ(line_text(1), "N5 M3\r");
  EXPECT_STREQ(g_prg_file_name, "O0002   CNC");
}

}  // namespace
}  // namespace program_test
