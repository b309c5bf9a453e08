// The program status block on the running firmware: its fields read back
// from the screen after the words they show were set directly, the refresh
// memory, and the date row beside the position page.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "controller/compensation/trc.h"
#include "controller/display/tests/display_support.h"
#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/pages/clock_page.h"
#include "controller/pages/status_block.h"
#include "controller/runtime/hw_stubs.h"
#include "tests/support/screen_text.h"

namespace {

class StatusBlock : public DisplayFirmware {
 protected:
  // English texts; page 23 on screen, so that only the test draws the block.
  void open() {
    h_.start();
    call([] { set_bit_param(28, 0, 1); });
    tick(kPlcStarted);
    release_estop();
    tick(kStarted - kPlcStarted);
    press(KEY_SETTING);
    ASSERT_EQ(g_cur_page, PAGE_SWITCH);
    call([] { set_bit_param(1, 7, 0); });
  }
  // The CNC's and the ladder's copy of a G byte.
  static void set_g_byte(int byte, u8 value) {
    g_plc_g[byte] = value;
    g_plc_g_ladder[byte] = value;
  }
  void draw(u32 full, const std::function<void()>& set = [] {}) {
    call([&] {
      set();
      pg_draw_status_block(full);
    });
  }
  std::string at(i32 x, i32 y, i32 n) {
    std::string s;
    call([&] { s = screen_text_at(x, y, n); });
    return s;
  }
  // Handwheel mode as the display task last took it, increment 100 units.
  static void handwheel() {
    g_disp_op_mode = MODE_HANDWHEEL;
    g_man_increment = 100;
  }
  // Paints over a field, so that a later look tells whether it was redrawn.
  void smudge(i32 x, i32 y) {
    call([x, y] { lcd_fill_rect(x, y, x + 16, y + 16, 5, LCD_ROP_SET); });
  }
};

TEST_F(StatusBlock, FieldsShowTheirWordsInTheirFormats) {
  open();
  // The full draw's S after a refresh has shown it (the refresh memory holds
  // 800, so the refresh part leaves the field as the full draw drew it).
  draw(0, [] { g_spindle_cmd_rpm = 800; });
  EXPECT_EQ(at(368, 36, 4), "800 ");
  draw(1, [] {
    g_motion_gcode = 144;
    set_g_byte(14, 0x03);   // rapid override F0
    set_g_byte(10, 0x00);   // jog code 15
    g_feed_per_minute = 1;
    g_mot_feed_per_tick = 100;
    g_run_time_ticks = 3600000;
    g_parts_count = 100000000;
  });
  EXPECT_EQ(at(368, 36, 4), "0800");
  EXPECT_EQ(at(337, 20, 3), "7.2");
  EXPECT_EQ(at(433, 132, 4), "  Fo");
  EXPECT_EQ(at(433, 148, 4), "----");   // spindle override without bit 0.4
  EXPECT_EQ(at(417, 100, 6), "  1260");
  EXPECT_EQ(at(417, 68, 6), "   150");   // 100 units a tick: 150 mm/min
  EXPECT_EQ(at(401, 180, 4), "  4:");
  EXPECT_EQ(at(433, 180, 3), "00:");
  EXPECT_EQ(at(457, 180, 2), "00");
  EXPECT_EQ(at(401, 164, 8), "       0");
  EXPECT_EQ(g_parts_count, 0u);
  EXPECT_EQ(at(329, 20, 1), "G");
  EXPECT_EQ(at(368, 20, 2), "97");
  EXPECT_EQ(at(399, 20, 2), "98");
  EXPECT_EQ(at(430, 20, 2), "21");

  // A changed S is drawn short, over a cleared field.
  draw(0, [] { g_spindle_cmd_rpm = 500; });
  EXPECT_EQ(at(368, 36, 4), "500 ");

  struct Case {
    const char* what;
    void (*set)();
    i32 x, y, n;
    const char* text;
  };
  const Case cases[] = {
      {"S with bit 0.4", [] { set_bit_param(0, 4, 1); g_spindle_cmd_rpm = 50; }, 368, 36, 4, "0050"},
      {"spindle override with bit 0.4", [] { set_g_byte(30, 0); }, 433, 148, 4, "100%"},
      {"motion code 1", [] { g_motion_gcode = 1; }, 337, 20, 3, "01 "},
      {"rapid override 25", [] { set_g_byte(14, 0x01); }, 433, 132, 4, " 25%"},
      {"rapid override 50", [] { set_g_byte(14, 0x02); }, 433, 132, 4, " 50%"},
      {"rapid override 100", [] { set_g_byte(14, 0x00); }, 433, 132, 4, "100%"},
      {"feed override 30", [] { set_g_byte(12, 0x0C); }, 433, 116, 4, " 30%"},
      {"jog code 1", [] { set_g_byte(10, 0x0E); }, 417, 100, 6, "2.0000"},
      {"actual feed", [] { g_mot_feed_display = 1.0; }, 417, 84, 6, "1.5000"},
      {"feed per revolution", [] { g_feed_per_minute = 0; g_mot_feed_per_tick = 0.1; }, 417, 68, 6, "    15"},
      {"G99", [] {}, 399, 20, 2, "99"},
      {"F per revolution", [] { g_exec_feed = 2000; }, 415, 36, 8, "0.200   "},
      {"F per minute", [] { g_feed_per_minute = 1; g_exec_feed = 1500000; }, 415, 36, 8, "0150    "},
      {"G96", [] { g_css_active = 1; }, 368, 20, 2, "96"},
      {"G41 without the group bit", [] { g_trc_mode = 1; }, 453, 20, 3, " 41"},
      {"G40 with the group bit", [] { g_trc_mode = 0; set_bit_param(1, 1, 1); }, 453, 20, 3, "G40"},
      {"handwheel increment", [] { handwheel(); }, 417, 100, 6, " 0.100"},
      {"step label", [] { handwheel(); }, 329, 100, 11, "STEP       "},
      {"handwheel label", [] { set_bit_param(0, 3, 1); handwheel(); }, 329, 100, 11, "HANDWHEEL  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    draw(0, c.set);
    EXPECT_EQ(at(c.x, c.y, c.n), c.text);
  }
  call([] { g_disp_op_mode = MODE_MDI; });
}

TEST_F(StatusBlock, SMAndFAreRedrawnOnlyWhenTheyChange) {
  open();
  draw(1, [] { g_last_m_code = 3; });
  draw(0);
  EXPECT_EQ(at(329, 36, 3), "M03");
  smudge(337, 36);
  draw(0);
  EXPECT_NE(at(337, 36, 2), "03") << "an unchanged M is not drawn again";
  draw(0, [] { g_last_m_code = 5; });
  EXPECT_EQ(at(337, 36, 2), "05");
  smudge(337, 36);
  draw(0);
  EXPECT_NE(at(337, 36, 2), "05") << "drawn once";
  // The full draw redraws S, F and M whatever the memory holds.
  draw(1);
  EXPECT_EQ(at(337, 36, 2), "05");
  smudge(368, 36);
  draw(0);
  EXPECT_NE(at(368, 36, 2), "00");
  draw(1);
  EXPECT_EQ(at(368, 36, 2), "00");
}

TEST_F(StatusBlock, TheLabelsComeFromTheirSection) {
  open();
  draw(1);
  const char* labels[] = {"CMD FEED", "ACT FEED", "JOG FEED", "FEED OVR", "RAPID OVR", "SPINDLE OVR", "PARTS",
                          "RUN TIME"};
  for (i32 i = 0; i < 8; ++i) {
    EXPECT_STREQ(lang_view_text(28, static_cast<u32>(i)), labels[i]);
    EXPECT_EQ(at(329, 68 + 16 * i, static_cast<i32>(std::strlen(labels[i]))), labels[i]);
  }
}

class StatusBlockDate : public DisplayFirmware {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  std::string at(i32 x, i32 y, i32 n) {
    std::string s;
    call([&] { s = screen_text_at(x, y, n); });
    return s;
  }
};

TEST_F(StatusBlockDate, TheFullDrawShowsTheDateAtOnceAndTheRefreshWhenAReadingIsDue) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 2;
  t.tm_mday = 1;
  t.tm_hour = 3;
  t.tm_isdst = -1;
  g_hw_test_rtc_time = static_cast<i64>(std::mktime(&t));
  h_.start();
  call([] {
    set_bit_param(28, 0, 1);
    set_bit_param(6, 7, 0);
    set_bit_param(1, 7, 1);   // the date row
  });
  tick(kPlcStarted);
  release_estop();
  tick(kStarted - kPlcStarted);
  press(KEY_SETTING);
  tick(60);
  // Back to the position page with the last reading 100 ticks old.
  call([] { g_clock_read_tick = g_os_ticks - 100; });
  press(KEY_POS);
  ASSERT_EQ(g_cur_page, PAGE_POS_REL);
  EXPECT_EQ(at(329, 196, 10), "2026.03.01");
  EXPECT_EQ(at(414, 196, 8), " 3:00:00");
  // A refresh draws the row again only when a reading is due.
  const u32 read_at = g_clock_read_tick;
  call([] { lcd_fill_rect(329, 196, 480, 212, 0, LCD_ROP_SET); });
  while (g_os_ticks - read_at < CLOCK_READ_TICKS - 30) tick(10);
  EXPECT_EQ(at(329, 196, 10), "          ");
  tick(60);
  EXPECT_EQ(at(329, 196, 10), "2026.03.01");
  // Inside a subprogram that repeats, the row shows the count instead.
  call([] {
    g_in_subprogram = 1;
    g_call_level = 1;
    g_sub_repeat[1] = 3;
  });
  tick(30);
  EXPECT_EQ(at(329, 196, 6), "REPEAT");
  EXPECT_EQ(at(432, 196, 4), "0003");
}

}  // namespace
