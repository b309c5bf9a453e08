// The program store on the running firmware: the current program taken from
// the NVRAM image at start, and the display loop's open of a program that
// cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "controller/firmware/nvram_blocks.h"
#include "controller/nc/supervisor.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/firmware_harness.h"

namespace {

namespace stdfs = std::filesystem;

// The display's cold start is through by tick 1000.
constexpr u32 kStarted = 1000;

std::set<std::string> tree(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) out.insert(e.path().string());
  return out;
}

// Writes an image whose current program name is name.
void image_with_name(const FirmwareHarness& h, const char* name) {
  std::memset(g_cur_prog_name, 0, sizeof g_cur_prog_name);
  std::memcpy(g_cur_prog_name, name, std::strlen(name));
  g_op_level = 3;
  g_op_level_stored = 3;
  ASSERT_EQ(nv_save((h.base() / "nvram/rl270e").c_str()), 0);
  std::memset(g_cur_prog_name, 0, sizeof g_cur_prog_name);
}

struct ImageName {
  const char* name;
  bool with_program;
  const char* current;
};

class CurrentFromImage : public ::testing::TestWithParam<ImageName> {};

// A name in the image that is no program name is never used as a file name:
// the start takes the first program, or none.
TEST_P(CurrentFromImage, ANameThatIsNoProgramNameCountsAsNone) {
  const ImageName& c = GetParam();
  FirmwareHarness h;
  image_with_name(h, c.name);
  const std::string user = h.base() / "nflash/rl270e/user";
  stdfs::create_directories(user);
  if (c.with_program) write_file(user + "/O0001.CNC", "O0001\r\nM30\r\n");
  h.start();
  const auto before = tree(h.base().path());
  h.tick(kStarted);
  EXPECT_STREQ(g_cur_prog_name, c.current);
  // Nothing was created: no file under another name, nothing outside user/.
  EXPECT_EQ(tree(h.base().path()), before);
}

std::string image_case_name(const ::testing::TestParamInfo<ImageName>& i) {
  static const char* const kNames[] = {"Path",      "PathWithProgram",  "Short",
                                       "ShortWithProgram", "FlashName", "FlashNameWithProgram"};
  return kNames[i.index];
}

INSTANTIATE_TEST_SUITE_P(Names, CurrentFromImage,
                         ::testing::Values(ImageName{"../x", false, "O----"}, ImageName{"../x", true, "O0001"},
                                           ImageName{"O12", false, "O----"}, ImageName{"O12", true, "O0001"},
                                           ImageName{"O0001   CNC", false, "O----"},
                                           ImageName{"O0001   CNC", true, "O0001"}),
                         image_case_name);

// Ticks with every read of a file failing, as for a program the process may
// not read.
void tick_unreadable(FirmwareHarness& h, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    h.call([] { g_fs_test_fail.fetch_or(FS_TEST_FAIL_READ); });
    h.tick();
  }
  h.call([] { g_fs_test_fail.fetch_and(~FS_TEST_FAIL_READ); });
}

// O0005.CNC cannot be read: the open fails, is tried again in every display
// loop of edit mode, and raises 303 once while it stays active.
TEST(ProgramFirmware, AnUnreadableCurrentProgramRaises303OnceWhileItLasts) {
  FirmwareHarness h;
  image_with_name(h, "O0005");
  const std::string user = h.base() / "nflash/rl270e/user";
  stdfs::create_directories(user);
  write_file(user + "/O0005.CNC", "O0005\r\nM30\r\n");
  h.start();
  h.tick(400);
  h.call([] {
    plc_set_bit(g_plc_g_ladder, 8, 4, true);
    plc_set_bit(g_plc_g_ladder, 46, 3, true);
    g_plc_g_ladder[43] = MODE_EDIT;
  });
  tick_unreadable(h, kStarted - 400);
  ASSERT_EQ(g_op_mode, MODE_EDIT);
  EXPECT_STREQ(g_cur_prog_name, "O0005");
  AlarmNode* a = alm_find_cnc(303);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::string(a->record.text, strnlen(a->record.text, sizeof a->record.text)), "O0005   CNC");
  EXPECT_EQ(g_edt_file_loaded, 0u);
  tick_unreadable(h, 100);
  EXPECT_NE(alm_find_cnc(303), nullptr);
  int records = 0;
  u32 number, info, level, held, stamp, mode;
  char text[ALM_TEXT_LEN];
  for (u32 i = 0; alm_history_get(&number, &info, &level, &held, &stamp, &mode, text, i); ++i)
    records += number == 303;
  EXPECT_EQ(records, 1);
}

}  // namespace
