// The first-start image: what it holds, that it loads back unchanged and
// passes the power-on check untouched, and that nothing is overwritten.
#include "tools/nvgen/nvgen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "controller/firmware/nvram_blocks.h"
#include "controller/nc/supervisor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/level.h"
#include "controller/runtime/param.h"
#include "controller/runtime/settings.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs nvgen_run in a temporary directory and checks both the files it leaves and what nv_load
// makes of them. SetUp aims the settings at the source tree's configuration and both output
// directories below dir_, so a test starts with no generated files. Content checks go through the
// process-wide parameter globals, which outlive a test; two tests therefore fill them with known
// values before loading. The last test needs no files and checks the first-start table against the
// parameter limits.
class Nvgen : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.settings = TVX_SOURCE_DIR "/data/rl270e.conf";
    options_.nvram_dir = dir_ / "bin/nvram/rl270e";
    options_.sys_dir = dir_ / "bin/nflash/rl270e/sys";
  }
  std::string image() const { return options_.nvram_dir + "/nvram.bin"; }
  std::string set(int n) const { return options_.sys_dir + "/nvdisk" + std::to_string(n) + ".nvr"; }

  TempDir dir_;
  NvgenOptions options_;
};

// Masks off the file type so the result compares directly with an octal mode. A path that cannot
// be read gives 0, which fails the mode expectations.
mode_t mode_of(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST_F(Nvgen, WritesTheImageAndTheShippedSets) {
  std::string error;
  ASSERT_EQ(nvgen_run(options_, &error), 0) << error;
  EXPECT_EQ(read_file(image()).size(), NV_IMAGE_BYTES);
  // The image carries the level passwords, so group and others get no access to it or its
  // directory.
  EXPECT_EQ(mode_of(image()), 0600u);
  EXPECT_EQ(mode_of(options_.nvram_dir), 0700u);
  for (int n = 3; n <= 5; ++n) EXPECT_EQ(read_file(set(n)).size(), PARAM_SET_BYTES) << n;
  EXPECT_FALSE(std::filesystem::exists(options_.sys_dir + "/nvdisk0.nvr")) << "only sets 3-5 ship";
}

TEST_F(Nvgen, TheImageHoldsTheFactorySetWithTheFirstStartValues) {
  std::string error;
  ASSERT_EQ(nvgen_run(options_, &error), 0) << error;
  // Start from nothing, as the firmware does, and load the image.
  std::memset(g_bit_params, 0, sizeof g_bit_params);
  // Values left by an earlier test could satisfy the checks below even if nv_load stored nothing.
  std::memset(g_bit_param_bits, 0, sizeof g_bit_param_bits);
  std::memset(g_word_params, 0, sizeof g_word_params);
  std::memset(g_param_sets, 0, sizeof g_param_sets);
  g_op_level = 0;
  ASSERT_EQ(nv_load(options_.nvram_dir.c_str()), 0);

  EXPECT_EQ(g_bit_params[8], 0x00);
  EXPECT_EQ(g_bit_params[7], 0x04);
  EXPECT_EQ(g_bit_params[0], 0x18) << "bits 0.3 and 0.4";
  // 0x82 is 0x80 + 0x02. Bit 1 survives only if first-start values change single bits and not the
  // whole byte.
  EXPECT_EQ(g_bit_params[1], 0x82) << "bit 1.7 added, 1.0 off, factory 1.1 kept";
  EXPECT_EQ(g_bit_params[28] & 7, 0) << "language CHI";
  EXPECT_EQ(g_bit_params[18], 0x08);
  // The unpacked array must mirror the packed bytes: for byte 1 at 0x82, elements 1 and 7 are 1
  // and the other six are 0.
  for (u32 byte = 0; byte < PAR_BIT_BYTES; ++byte)
    for (u32 bit = 0; bit < 8; ++bit)
      ASSERT_EQ(g_bit_param_bits[byte][bit], (g_bit_params[byte] >> bit) & 1u) << byte << "." << bit;
  const i32 words[][2] = {{0, 1},  {1, 1},     {2, 2},     {3, 1},     {7, 3800}, {22, 4095}, {23, 4095},
                          {24, 4095}, {25, 4095}, {29, 115200}, {46, 2}, {55, 1024}, {69, 4}, {139, 10}};
  for (const auto& w : words) EXPECT_EQ(g_word_params[w[0]], w[1]) << "word " << w[0];
  EXPECT_STREQ(g_cur_prog_name, "O0001");
  EXPECT_EQ(g_tool_post_pos, 1) << "the turret at station 1";
  EXPECT_EQ(g_op_level, 3);
  EXPECT_EQ(g_op_level_stored, 3);
  EXPECT_EQ(g_op_level_switch, 127);
  // The expected passwords come from the same settings file that nvgen_run was given, not from
  // literals here.
  ASSERT_EQ(fw_settings_load(options_.settings.c_str()), FW_SETTINGS_OK);
  for (u32 level = 0; level < LVL_PASSWORD_LEVELS; ++level) {
    EXPECT_STREQ(g_lvl_passwords[level], fw_settings_password(level));
    EXPECT_STREQ(g_lvl_password_copies[level], fw_settings_password(level));
  }
  // Each stored set must equal the live tables, so switching sets on a new image changes no
  // parameter.
  for (u32 n = 0; n < PAR_SETS; ++n) {
    EXPECT_EQ(std::memcmp(g_param_sets[n].word_params, g_word_params, sizeof g_word_params), 0) << n;
    EXPECT_EQ(std::memcmp(g_param_sets[n].bit_params, g_bit_params, sizeof g_bit_params), 0) << n;
  }
  // The set file is the raw bytes of the struct, so this ties the separately written file to the
  // set inside the image.
  EXPECT_EQ(read_file(set(4)), std::string(reinterpret_cast<const char*>(&g_param_sets[4]), PARAM_SET_BYTES));
}

TEST_F(Nvgen, OffsetRowOneCarriesTheDemoInsert) {
  std::string error;
  ASSERT_EQ(nvgen_run(options_, &error), 0) << error;
  // No expectation below is 7, so any field that nv_load fails to replace shows up.
  for (u32 row = 0; row < PAR_TOOL_ROWS; ++row) {
    par_set_tool_offset_row(row, 7, 7, 7, 7, 7);
    par_set_tool_wear_row(row, 7, 7, 7, 7);
  }
  ASSERT_EQ(nv_load(options_.nvram_dir.c_str()), 0);
  const ToolOffset* copies[] = {g_tool_offset, g_tool_offset_copy_a, g_tool_offset_copy_b};
  const ToolWear* wear[] = {g_tool_wear, g_tool_wear_copy_a, g_tool_wear_copy_b};
  for (int c = 0; c < 3; ++c) {
    for (u32 row = 0; row < PAR_TOOL_ROWS; ++row) {
      const ToolOffset& o = copies[c][row];
      const ToolWear& w = wear[c][row];
      SCOPED_TRACE(std::to_string(c) + " row " + std::to_string(row));
      EXPECT_EQ(o.x, 0);
      EXPECT_EQ(o.z, 0);
      EXPECT_EQ(o.y, 0);
      EXPECT_EQ(o.r, row == 1 ? 8000 : 0);
      EXPECT_EQ(o.t, row == 1 ? 3 : 0);
      // The OR is zero only when all four fields are zero, negative values included.
      EXPECT_EQ(w.x | w.z | w.y | w.r, 0);
    }
  }
}

TEST_F(Nvgen, TheImageLoadsBackUnchangedAndPassesThePowerOnCheck) {
  std::string error;
  ASSERT_EQ(nvgen_run(options_, &error), 0) << error;
  std::string file = read_file(image());
  ASSERT_EQ(nv_load(options_.nvram_dir.c_str()), 0);
  // The check runs between loading and encoding, so any value it repaired would make the encoded
  // bytes differ from the file.
  par_power_on_check();
  std::vector<u8> again(NV_IMAGE_BYTES);
  nv_encode(again.data());
  EXPECT_EQ(std::memcmp(again.data(), file.data(), NV_IMAGE_BYTES), 0);
}

TEST_F(Nvgen, ExistingFilesAreNeverOverwritten) {
  // These contents are too short to be an image or a set: existence alone must protect a file, and
  // the run must still return 0.
  write_file(image(), "mine");
  write_file(set(4), "my set");
  std::string error;
  ASSERT_EQ(nvgen_run(options_, &error), 0) << error;
  EXPECT_EQ(read_file(image()), "mine");
  EXPECT_EQ(read_file(set(4)), "my set");
  EXPECT_EQ(read_file(set(3)).size(), PARAM_SET_BYTES) << "a missing set is still written";
}

TEST_F(Nvgen, BadSettingsStopTheBuildWithoutWritingAnything) {
  write_file(dir_ / "bad.conf", "level0_password = 123\n");
  options_.settings = dir_ / "bad.conf";
  std::string error;
  EXPECT_NE(nvgen_run(options_, &error), 0);
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  // The message has to locate the bad line without repeating the password text.
  EXPECT_EQ(error.find("123"), std::string::npos) << "no value in the message";
  EXPECT_FALSE(std::filesystem::exists(image()));
  EXPECT_FALSE(std::filesystem::exists(set(3)));
}

TEST(NvgenTable, EveryFirstStartValueIsInItsParameterRange) {
  for (u32 i = 0; i < g_first_start_value_count; ++i) {
    const FirstStartValue& v = g_first_start_values[i];
    // Only WORD entries are compared; their number indexes the limits table directly, and both
    // limits are allowed values.
    if (v.kind == FirstStartKind::WORD) {
      EXPECT_GE(v.value, g_word_param_limits[v.number].min) << v.number;
      EXPECT_LE(v.value, g_word_param_limits[v.number].max) << v.number;
    }
  }
}

}  // namespace
