// The pages' titles on the running firmware: every page draws its title at
// (1, 0), whole while it fits before the program name (48 cells) and cut
// there when it is longer, never left out.
#include <gtest/gtest.h>

#include <string>

#include "controller/display/tests/display_support.h"
#include "controller/display/texts.h"
#include "controller/nc/supervisor.h"

namespace {

class PageTitles : public DisplayFirmware {};

TEST_F(PageTitles, EachPageShowsItsTitleCutBeforeTheProgramName) {
  boot();
  call([] { set_mode(MODE_MDI); });
  tick(100);
  const struct {
    const char* what;
    u32 key;
    i16 page;
  } cases[] = {
      {"relative position", KEY_POS, PAGE_POS_REL}, {"MDI", KEY_PROG, PAGE_MDI},
      {"offset", KEY_OFFSET, PAGE_OFFSET},          {"bit parameters", KEY_PARAM, PAGE_BITPAR},
      {"alarm", KEY_ALARM, PAGE_ALARM},             {"diagnosis", KEY_DIAG, PAGE_DIAG},
      {"write switches", KEY_SETTING, PAGE_SWITCH},
  };
  static char title[64];
  const std::string longest(41, 'M');
  const std::string long_title(45, 'W');
  const std::string too_long(60, 'L');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char** slot = &g_view_texts[g_view_text_base[c.page - 1]];
    char* const shipped = *slot;
    for (const std::string* text : {&longest, &long_title, &too_long}) {
      call([&] {
        text->copy(title, text->size());
        title[text->size()] = 0;
        *slot = title;
      });
      // From another group, so that the page is drawn afresh.
      press(c.key == KEY_DIAG ? KEY_POS : KEY_DIAG);
      press(c.key);
      for (int i = 0; i < 3 && g_cur_page != c.page; ++i) press(KEY_PAGE_DOWN);
      ASSERT_EQ(g_cur_page, c.page);
      const std::string shown = text->substr(0, 48);
      EXPECT_TRUE(shows(1, 0, 389, 0, shown, 1, LCD_COLOR_TEXT, MMI_ROW_COLOUR)) << text->size();
    }
    call([&] { *slot = shipped; });
  }
}

}  // namespace
