// The macro variable page: the value formatter's table, a variable a program
// changes appearing at the next refresh, the store with its flags and the
// cursor value's colour.
#include <gtest/gtest.h>

#include <string>

#include "controller/display/mmi_input.h"
#include "controller/display/tests/display_support.h"
#include "controller/nc/macro.h"
#include "controller/pages/macro_page.h"
#include "controller/pages/page_procs.h"
#include "controller/runtime/level.h"
#include "tests/support/screen_text.h"

namespace {

struct FormatCase {
  f64 value;
  const char* text;
};

TEST(MacroValueFormat, ShowsAtMostTenCharactersOrTheMask) {
  const FormatCase cases[] = {
      {25, " 25"},
      {-3, "-3"},
      {0.05, " 0.05"},
      {12.5, " 12.5"},
      {-0.25, "-0.25"},
      {0.3, " 0.3"},
      {1.0 / 3.0, " 0.3333333"},
      {2.99999999, " 3"},
      {987654321, "********"},
      {87654321.5, " 87654321."},
      {98765432, " 98765432"},
      {200000000, "********"},
      {0.00000005, " 0.0000000"},
      {0, " 0"},
      {-0.00000005, "-0.0000000"},
      {0.001234, " 0.001234"},
      {-12345.678, "-12345.678"},
      {1e300, "********"},
      {-1e300, "********"},
  };
  for (const FormatCase& c : cases) {
    char out[MAC_VALUE_TEXT_BYTES];
    pg_macro_format_value(c.value, out);
    EXPECT_STREQ(out, c.text) << c.value;
  }
}

class MacroPage : public DisplayFirmware {
 protected:
  void open() {
    boot();
    call([] {
      g_op_level = 3;
      for (MacroValue& m : g_mac_common) m = mac_vacant();
    });
    press(KEY_OFFSET);
    press(KEY_OFFSET);
    tick(60);
    ASSERT_EQ(g_cur_page, PAGE_MACRO);
    ASSERT_EQ(g_macro_row, 1);
  }
  void type(const std::string& keys) {
    for (char c : keys) press(static_cast<u32>(c));
  }
};

TEST_F(MacroPage, AValueAProgramSetsAppearsAtTheNextRefreshAndInputStoresRealValues) {
  open();
  // #101 (position 2) is written as the interpreter writes it.
  call([] { mac_write_var(101, 1.0 / 3.0, 1); });
  tick(60);
  EXPECT_EQ(screen_text_at(56, 50, 10), " 0.3333333");
  // A vacant variable is an empty field.
  EXPECT_EQ(screen_text_at(48, 66, 11), "           ");

  type("12.5");
  press(KEY_INPUT);
  EXPECT_EQ(g_mac_common[0].defined, 1);
  EXPECT_EQ(g_mac_common[0].is_real, 1);
  EXPECT_EQ(g_mac_common[0].value.real, 12.5);
  // The cursor's value in colour 18, ending at x 136.
  EXPECT_TRUE(shows(96, 96, 135, 34, " 12.5", 1, 18, 0));
  EXPECT_EQ(g_input_count, 0u);

  // Level 5 takes no digits and stores nothing.
  call([] { g_op_level = 5; });
  type("7");
  press(KEY_INPUT);
  EXPECT_EQ(g_mac_common[0].value.real, 12.5);
  EXPECT_EQ(g_input_count, 0u);
}

}  // namespace
