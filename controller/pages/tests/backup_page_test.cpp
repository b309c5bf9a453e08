// The backup page's chord on the running firmware: its preconditions leave
// the screen and the set files alone; the rows wrap; the display's start puts
// the backup and level pages' rows in place.
#include <gtest/gtest.h>

#include <filesystem>

#include "controller/display/tests/display_support.h"
#include "controller/pages/backup_page.h"
#include "controller/pages/level_page.h"
#include "controller/pages/page_procs.h"
#include "controller/pages/switch_page.h"
#include "controller/runtime/level.h"
#include "controller/nc/supervisor.h"

namespace {

class BackupPage : public DisplayFirmware {
 protected:
  // INPUT has to be down when P arrives, so it is held across the press and let go afterwards. The
  // ten ticks give the firmware time to act before a test looks at the screen or the files.
  void chord() {
    hold(KEY_INPUT);
    press('P');
    release(KEY_INPUT);
    tick(10);
  }
  bool set1_exists() { return std::filesystem::exists(h_.base() / "nflash/rl270e/sys/nvdisk1.nvr"); }
};

TEST_F(BackupPage, TheChordActsOnlyInMdiWithTheSwitchOnAtLevelThreeOrLess) {
  boot();
  EXPECT_EQ(g_lvl_row, 1u);
  EXPECT_EQ(g_backup_row, 0u);
  call([] { set_mode(MODE_MDI); });
  tick(40);
  press(KEY_SETTING);
  press(KEY_PAGE_DOWN);
  ASSERT_EQ(g_cur_page, PAGE_BACKUP);

  struct Case {
    const char* what;
    u8 mode;
    i8 level, level_switch;
    u32 param_switch;
    bool acts;
  };
  // The refused cases come first because nothing removes the set file between cases: once one has
  // acted, set1_exists() stays true. One level byte at 3 is enough, so 4 with 127 is refused while
  // 4 with 3 and 3 with 127 both act.
  const Case cases[] = {
      {"level 4", MODE_MDI, 4, 127, 1, false},        {"switch off", MODE_MDI, 3, 127, 0, false},
      {"jog mode", MODE_JOG, 3, 127, 1, false},       {"second level byte 3", MODE_MDI, 4, 3, 1, true},
      {"level 3", MODE_MDI, 3, 127, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    call([&c] {
      set_mode(c.mode);
      g_op_level = c.level;
      g_op_level_switch = c.level_switch;
    });
    tick(40);
    call([&c] { g_param_write_switch = c.param_switch; });
    chord();
    EXPECT_EQ(set1_exists(), c.acts);
    EXPECT_EQ(all(0, 192, 479, 207, 0), !c.acts);
  }
  call([] { g_op_level_switch = 127; });
  // The chords leave the cursor on row 0, so four steps down reach row 4, the last; the fifth
  // wraps.
  for (int i = 0; i < 4; ++i) press(KEY_DOWN);
  EXPECT_EQ(g_backup_row, 4u);
  press(KEY_DOWN);
  EXPECT_EQ(g_backup_row, 0u);
  press(KEY_UP);
  EXPECT_EQ(g_backup_row, 4u);
}

}  // namespace
