// The NVRAM image at start and stop: load before the firmware thread, the
// first-start levels without an image, the save inside fw_stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "controller/firmware/nvram_blocks.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/level.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/firmware_harness.h"

namespace {

// Each value is different, so a password that lands in the wrong level's slot fails the
// comparison.
const char kSettings[] =
    "level0_password = 10293847\n"
    "level1_password = 5647382\n"
    "level2_password = 918273\n"
    "level3_password = 64537\n"
    "level4_password = 2819\n"
    "format_code = -555\n";

// A path that cannot be read gives 0, which matches none of the expected modes, so a missing file
// fails the check instead of passing unnoticed.
mode_t mode_of(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(FwNvram, WithoutAnImageTheLevelsStartAsOnAFirstStart) {
  FirmwareHarness h;
  write_file(h.base() / "rl270e.conf", kSettings);
  h.start();
  EXPECT_EQ(g_op_level, 3);
  EXPECT_EQ(g_op_level_stored, 3);
  EXPECT_EQ(g_op_level_switch, 127);
  EXPECT_STREQ(g_lvl_passwords[3], "64537");
  EXPECT_STREQ(g_lvl_password_copies[0], "10293847");
  h.stop();
  // The stop saves the image, making the missing folder owner-only.
  std::string folder = h.base() / "nvram/rl270e";
  EXPECT_EQ(read_file(folder + "/nvram.bin").size(), NV_IMAGE_BYTES);
  EXPECT_EQ(mode_of(folder + "/nvram.bin"), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(FwNvram, AShortImageIsKeptAsideRaisesTheAlarmAndIsNotSavedOver) {
  FirmwareHarness h;
  std::string folder = h.base() / "nvram/rl270e";
  // Shorter than NV_IMAGE_BYTES, and filled with 1 so that a byte copied from it into the state
  // would show as non-zero.
  std::string refused(58000, '\x01');
  write_file(folder + "/nvram.bin", refused);
  h.start();
  EXPECT_EQ(g_op_level, 3);
  EXPECT_EQ(g_bit_params[0], 0) << "nothing of the refused image was loaded";
  EXPECT_STREQ(g_lvl_password_copies[4], "") << "no settings file: no default password";
  EXPECT_EQ(read_file(folder + "/nvram.bin.refused-1"), refused) << "moved aside at start";
  h.tick(5);
  h.call([] {
    AlarmNode* a = alm_find_cnc(305);
    ASSERT_NE(a, nullptr);
    // The text field may be filled to its last byte without a terminator, so its length is bounded
    // by ALM_TEXT_LEN.
    EXPECT_EQ(std::string(a->record.text, strnlen(a->record.text, ALM_TEXT_LEN)), "refused-1");
    u32 number = 0;
    char text[ALM_TEXT_LEN];
    bool found = false;
    // Walks the history by index until no entry is returned; the null arguments are the fields
    // this test does not need.
    for (u32 n = 0; alm_history_get(&number, nullptr, nullptr, nullptr, nullptr, nullptr, text, n); ++n)
      found = found || number == 305;
    EXPECT_TRUE(found) << "the history keeps it too";
  });
  h.stop();
  EXPECT_EQ(read_file(folder + "/nvram.bin").size(), NV_IMAGE_BYTES);
  EXPECT_EQ(read_file(folder + "/nvram.bin.refused-1"), refused) << "the stop saved beside it";
}

TEST(FwNvram, AnImageWithBytesAppendedLoadsEveryRetainedValue) {
  FirmwareHarness h;
  std::string folder = h.base() / "nvram/rl270e";
  g_word_params[29] = 9600;
  g_plc_k[3] = 0x5A;  // kept relays K3.1, K3.3, K3.4, K3.6
  g_op_level = 4;
  g_op_level_stored = 4;
  ASSERT_EQ(nv_save(folder.c_str()), 0);
  // The valid image stays at the front, so each block keeps its offset and the 1000 extra bytes
  // lie beyond the last one.
  write_file(folder + "/nvram.bin", read_file(folder + "/nvram.bin") + std::string(1000, '\x7F'));
  // Zeroes the live values, so that only the load in h.start() can bring the saved ones back.
  g_word_params[29] = 0;
  g_plc_k[3] = 0;
  g_op_level = 0;
  h.start();
  EXPECT_EQ(g_word_params[29], 9600);
  EXPECT_EQ(g_plc_k[3], 0x5A);
  EXPECT_EQ(g_op_level, 4);
  h.tick(50);
  h.call([] { EXPECT_EQ(alm_find_cnc(305), nullptr); });
  h.stop();
  std::string saved = read_file(folder + "/nvram.bin");
  // The stop writes an image of the normal length, so the appended bytes are gone from the file.
  ASSERT_EQ(saved.size(), NV_IMAGE_BYTES);
  // Word parameters start at byte 8806 with four bytes each, low byte first: word 29 is at 8922,
  // and 9600 (0x2580) is stored as 0x80, 0x25. Only the low two bytes are compared.
  EXPECT_EQ(static_cast<u8>(saved[8806 + 29 * 4]) | static_cast<u8>(saved[8806 + 29 * 4 + 1]) << 8, 9600);
  EXPECT_EQ(static_cast<u8>(saved[13377 + 3]), 0x5A);
  EXPECT_FALSE(std::filesystem::exists(folder + "/nvram.bin.refused-1"));
}

// No tick is given between h.start() and the checks, so the values must already be in place when
// the start returns.
TEST(FwNvram, AnImageIsLoadedBeforeTheFirmwareThreadStarts) {
  FirmwareHarness h;
  g_word_params[29] = 9600;
  // Level 4 differs from the 3 of a first start, so the check can tell a loaded level from the
  // default.
  g_op_level = 4;
  g_op_level_stored = 4;
  ASSERT_EQ(nv_save((h.base() / "nvram/rl270e").c_str()), 0);
  g_word_params[29] = 0;
  g_op_level = 0;
  h.start();
  EXPECT_EQ(g_word_params[29], 9600);
  EXPECT_EQ(g_op_level, 4) << "a loaded image keeps its level";
}

}  // namespace
