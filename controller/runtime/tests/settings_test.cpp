// The settings file: passwords and format code, all or nothing.
#include "controller/runtime/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

const std::string kGood =
    "# comment\r\n"
    "level0_password = 12345678\r\n"
    "level1_password=7654321\n"
    "\n"
    "  level2_password =  112233  \n"
    "level3_password = 54321\n"
    "level4_password = 9876\n"
    "format_code = -123\n";

i32 load_text(const TempDir& dir, const std::string& text) {
  write_file(dir / "rl270e.conf", text);
  return fw_settings_load_from(dir.path().c_str());
}

TEST(Settings, AGoodFileGivesEveryValue) {
  TempDir dir;
  ASSERT_EQ(load_text(dir, kGood), FW_SETTINGS_OK);
  EXPECT_STREQ(fw_settings_password(0), "12345678");
  EXPECT_STREQ(fw_settings_password(1), "7654321");
  EXPECT_STREQ(fw_settings_password(2), "112233");
  EXPECT_STREQ(fw_settings_password(3), "54321");
  EXPECT_STREQ(fw_settings_password(4), "9876");
  // The file has keys for levels 0 to 4 only; a level past them reads as an empty string.
  EXPECT_STREQ(fw_settings_password(5), "");
  EXPECT_STREQ(fw_settings_format_code(), "-123");
  EXPECT_EQ(fw_settings_error_line(), 0u);
}

TEST(Settings, AnyFaultEmptiesEverySetting) {
  struct Case {
    const char* what;
    std::string from, to;
    i32 result;
    u32 line;
  };
  const Case cases[] = {
      {"short password", "= 54321", "= 5432", FW_SETTINGS_BAD_VALUE, 6},
      {"long password", "= 9876", "= 98765", FW_SETTINGS_BAD_VALUE, 7},
      {"non-digit", "112233", "1122a3", FW_SETTINGS_BAD_VALUE, 5},
      {"format code without '-'", "-123", "0123", FW_SETTINGS_BAD_VALUE, 8},
      {"format code -999 is the delete-all command", "-123", "-999", FW_SETTINGS_BAD_VALUE, 8},
      {"unknown key", "level4_password", "level5_password", FW_SETTINGS_UNKNOWN_KEY, 7},
      {"no '='", "format_code = -123", "format_code -123", FW_SETTINGS_MALFORMED, 8},
      {"missing key", "format_code = -123\n", "", FW_SETTINGS_INCOMPLETE, 0},
      {"key twice", "level4_password = 9876\n", "level4_password = 9876\nlevel4_password = 1111\n",
       FW_SETTINGS_INCOMPLETE, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Fills the settings first, so that the empty strings below prove the failed load cleared
    // them.
    ASSERT_EQ(load_text(dir, kGood), FW_SETTINGS_OK);
    std::string text = kGood;
    size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    EXPECT_EQ(load_text(dir, text), c.result);
    EXPECT_EQ(fw_settings_error_line(), c.line);
    for (u32 level = 0; level < FW_PASSWORD_LEVELS; ++level) EXPECT_STREQ(fw_settings_password(level), "");
    EXPECT_STREQ(fw_settings_format_code(), "");
  }
}

TEST(Settings, AMissingOrHugeFileIsRefused) {
  TempDir dir;
  EXPECT_EQ(fw_settings_load_from(dir.path().c_str()), FW_SETTINGS_MISSING);
  EXPECT_EQ(fw_settings_load(nullptr), FW_SETTINGS_MISSING);
  // The padding forms one more comment line, so the size of the text is what gets it refused, not
  // its content.
  EXPECT_EQ(load_text(dir, kGood + std::string(5000, '#')), FW_SETTINGS_MALFORMED);
  EXPECT_STREQ(fw_settings_password(0), "");
}

// In the file's place a link (to a good file) is not followed and a pipe is
// not waited on: both are refused as no file.
TEST(Settings, ALinkOrPipeInTheFilesPlaceIsRefused) {
  TempDir dir;
  write_file(dir / "elsewhere.conf", kGood);
  for (const char* kind : {"link", "pipe"}) {
    SCOPED_TRACE(kind);
    // Removes the link itself and not its target, freeing the name for mkfifo, which fails on an
    // existing one. On the first pass there is nothing to remove, which is no error.
    std::filesystem::remove(dir / "rl270e.conf");
    if (std::string(kind) == "link")
      std::filesystem::create_symlink(dir / "elsewhere.conf", dir / "rl270e.conf");
    else
      ASSERT_EQ(::mkfifo((dir / "rl270e.conf").c_str(), 0600), 0);
    EXPECT_EQ(fw_settings_load_from(dir.path().c_str()), FW_SETTINGS_NOT_A_FILE);
    EXPECT_STREQ(fw_settings_password(0), "");
  }
}

TEST(Settings, TheShippedFileIsValid) {
  ASSERT_EQ(fw_settings_load(TVX_SOURCE_DIR "/data/rl270e.conf"), FW_SETTINGS_OK);
  // Password length falls by one per level, from 8 digits at level 0 to 4 at level 4.
  for (u32 level = 0; level < FW_PASSWORD_LEVELS; ++level)
    EXPECT_EQ(std::string(fw_settings_password(level)).size(), 8u - level);
  EXPECT_EQ(std::string(fw_settings_format_code()).size(), 4u);
}

}  // namespace
