// Values that are not drawn again while they stand unchanged on the screen
// (the position pages, the status block, the title and bottom-row fields):
// the same scenario runs once with every text and cell drawn afresh
// (redraw-all, in a child process: the firmware runs once per process) and
// once as shipped, and the screen must be the same after every tick: value
// changes, page and layout switches, a mode change that clears page 3's
// distance-to-go block, a language switch, the alarm page and the bottom
// row's alarm text, an input line, and drawing over the values from outside.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controller/display/display_task.h"
#include "controller/display/font.h"
#include "controller/display/key_codes.h"
#include "controller/display/keyboard.h"
#include "controller/display/lcd.h"
#include "controller/display/mmi_pages.h"
#include "controller/display/texts.h"
#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/front_panel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/firmware_harness.h"

namespace {

struct Frames {
  std::vector<u64> frames;                          // a hash of the screen after each tick
  std::vector<std::pair<size_t, std::string>> steps;  // frame index where each step began
};

u64 frame_hash() {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(g_lcd_screen), sizeof g_lcd_screen));
}

class Scenario {
 public:
  explicit Scenario(Frames& run) : run_(run) {}

  void play() {
    h_.start();
    step("boot");
    tick(400);
    call([] {
      SetEStopState(0);
      set_g(8, 4, true);
      set_g(46, 3, true);
      par_put_bit(1, 7, 0);  // no clock in the status block: host time differs between the runs
      par_put_bit(28, 0, 1);
    });
    tick(600);

    step("values on page 1");
    values(12);
    step("the spindle lines and the four-digit S");
    call([] { par_put_bit(0, 4, 1); });
    values(6);
    step("page 1's blinking selection");
    press('U');
    values(4);
    press('U');
    values(2);

    for (int page = 2; page <= 4; ++page) {
      step("page " + std::to_string(page));
      press(KEY_PAGE_DOWN);
      values(6);
    }
    step("page 3 in JOG and back in MDI");
    press(KEY_PAGE_UP);
    call([] { set_mode(MODE_JOG); });
    values(6);
    call([] { set_mode(MODE_MDI); });
    values(6);

    step("three axes, inch, X halved");
    call([] {
      g_word_params[46] = 3;
      par_put_bit(24, 1, 1);
      par_put_bit(0, 0, 1);
      par_put_bit(0, 2, 1);
    });
    for (int i = 0; i < 4; ++i) {
      press(KEY_PAGE_DOWN);
      values(4);
    }

    step("drawn over from outside");
    call([] {
      lcd_fill_rect(40, 60, 470, 120, 0x55, LCD_ROP_SET);
      lcd_draw_text_color(329, 164, "99999999", 1, 255, 0);
      lcd_draw_text_color(48, 82, "8", FONT_SIZE_BIG_DIGITS, 56, 0);
    });
    values(4);

    step("Chinese texts");
    call([] { language(0); });
    press(KEY_POS);
    values(4);
    press(KEY_PAGE_DOWN);
    values(4);
    step("English again");
    call([] { language(1); });
    press(KEY_POS);
    values(4);

    step("program and MDI pages, an input line");
    press(KEY_PROG);
    values(4);
    press('O');
    press('1');
    values(3);
    press(KEY_CAN);
    press(KEY_PAGE_DOWN);
    values(4);

    step("an alarm: the alarm page, then the position page under the alarm text");
    call([] { alm_raise(10, 1, 1, 0, ALM_CLEAR_RESET, "O0001"); });
    values(4);
    press(KEY_POS);
    values(8);
    press(KEY_RESET);
    values(6);
    h_.stop();
  }

 private:
  static void set_g(int byte, int bit, bool on) {
    plc_set_bit(g_plc_g, byte, bit, on);
    plc_set_bit(g_plc_g_ladder, byte, bit, on);
  }
  static void set_mode(u8 mode) {
    static constexpr u8 kCode[10] = {0, 1, 0x21, 3, 4, 5, 6, 7, 0x85, 2};
    g_plc_g_ladder[43] = kCode[mode < 10 ? mode : 0];
  }

  // The screen texts of another language, as the cold start loads them.
  static void language(u8 index) {
    par_put_bit(28, 0, index);
    g_lang_index = index;
    lang_load_view_texts((std::string("ViewLang") + g_lang_ext[index]).c_str());
  }

  void step(const std::string& what) { run_.steps.emplace_back(run_.frames.size(), what); }
  void tick(u32 n) {
    for (u32 i = 0; i < n; ++i) {
      h_.tick(1);
      run_.frames.push_back(frame_hash());
    }
  }
  void call(const std::function<void()>& fn) { h_.call(fn); }
  void press(u32 code) {
    const KeyPos p = g_keycode_pos[code];
    g_key_matrix[p.row].fetch_or(static_cast<u8>(1u << p.col));
    tick(2);
    g_key_matrix[p.row].fetch_and(static_cast<u8>(~(1u << p.col)));
    tick(40);
  }
  // Every value of the pages and the status block changes, some to shorter
  // or negative texts, then a few display loops pass.
  void values(int loops) {
    for (int i = 0; i < loops; ++i) {
      const i32 k = ++n_;
      call([k] {
        for (int a = 0; a < 3; ++a) {
          g_pos_relative[a] = (k % 3 == 0 ? -1 : 1) * (k * 98765 + a * 1111) % 99999999;
          g_pos_absolute[a] = k % 4 == 0 ? 5 : k * -7003 + a;
          g_pos_machine[a] = k * 123457 - a * 10;
          g_pos_to_go[a] = k % 2 == 0 ? 0 : -k * 31 - a;
        }
        g_spindle_cmd_rpm = static_cast<u16>(k % 5 == 0 ? 7 : k * 211);
        g_spindle_speed_actual = static_cast<u32>(k * 97);
        g_modal_feed = static_cast<u32>(k * 1250);
        g_feed_per_minute = static_cast<u8>(k % 2);
        g_last_m_code = static_cast<u32>(k % 7);
        g_mot_feed_per_tick = k * 0.37;
        g_mot_feed_display = k % 3 == 0 ? 0.0 : k * 3.1;
        g_motion_gcode = static_cast<u8>(k % 2 == 0 ? 144 : 1);
        g_parts_count = static_cast<u32>(k * 13);
        g_run_time_ticks = static_cast<u32>(k * 77777);
        g_tool_post_pos = static_cast<u8>(1 + k % 4);
      });
      tick(k % 2 == 0 ? 24 : 17);
    }
  }

  Frames& run_;
  FirmwareHarness h_;
  i32 n_ = 0;
};

void play(Frames& run, bool redraw_all) {
  lcd_set_redraw_all(redraw_all);
  Scenario(run).play();
}

TEST(ValueRedraw, TheScreenEqualsAFullRedrawAfterEveryTick) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    Frames reference;
    play(reference, true);
    const char* p = reinterpret_cast<const char*>(reference.frames.data());
    size_t left = reference.frames.size() * sizeof(u64);
    while (left > 0) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0) _exit(2);
      p += n;
      left -= static_cast<size_t>(n);
    }
    close(fds[1]);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  close(fds[1]);
  std::vector<u64> reference;
  u64 frame;
  while (read(fds[0], &frame, sizeof frame) == static_cast<ssize_t>(sizeof frame)) reference.push_back(frame);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the reference run failed: status " << WEXITSTATUS(status) << ", signal " << WTERMSIG(status);

  Frames shipped;
  play(shipped, false);
  ASSERT_EQ(shipped.frames.size(), reference.size());
  ASSERT_GT(shipped.frames.size(), 2000u);
  for (size_t i = 0; i < reference.size(); ++i) {
    if (shipped.frames[i] == reference[i]) continue;
    std::string where;
    for (const auto& [first, what] : shipped.steps)
      if (first <= i) where = what;
    ADD_FAILURE() << "the screen differs from the full redraw after tick " << i + 1 << " (step \"" << where << "\")";
    break;
  }
}

}  // namespace
