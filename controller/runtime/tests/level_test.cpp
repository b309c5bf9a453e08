// Operation levels: initialisation, restore, and the level lock of the
// parameter store.
#include "controller/runtime/level.h"

#include <gtest/gtest.h>

#include <cstring>

#include "controller/runtime/settings.h"
#include "controller/runtime/tests/param_fixture.h"

namespace {

// Checks how the operation level and its passwords are initialised, restored, repaired and used to
// lock parameters. The fixture loads these settings into a temporary folder's store before each
// test; initialisation then copies the defaults into two tables, the default passwords and the
// current ones. Restore rewrites only the first table, and the stored level decides which level
// comes back. The default for level n has 8 - n characters.
const char kSettings[] =
    "level0_password = 11111111\n"
    "level1_password = 2222222\n"
    "level2_password = 333333\n"
    "level3_password = 44444\n"
    "level4_password = 5555\n"
    "format_code = -321\n";

class Levels : public ParamTest {
 protected:
  void SetUp() override {
    ParamTest::SetUp();
    write_file(dir_ / "rl270e.conf", kSettings);
    // The file must be written before this load, and a failed load stops the test's setup here.
    ASSERT_EQ(fw_settings_load_from(dir_.path().c_str()), FW_SETTINGS_OK);
  }
};

TEST_F(Levels, InitGivesLevelThreeAndTheDefaultsAsCurrentPasswords) {
  EXPECT_EQ(g_op_level, 0) << "the bare start before initialisation";
  EXPECT_EQ(g_op_level_switch, 127);
  lvl_init_passwords();
  EXPECT_EQ(g_op_level, 3);
  EXPECT_EQ(g_op_level_stored, 3);
  const char* expected[] = {"11111111", "2222222", "333333", "44444", "5555"};
  for (u32 level = 0; level < LVL_PASSWORD_LEVELS; ++level) {
    EXPECT_STREQ(g_lvl_passwords[level], expected[level]);
    EXPECT_STREQ(g_lvl_password_copies[level], expected[level]);
  }
  EXPECT_EQ(g_op_level_switch, 127) << "nothing changes the switch";
}

TEST_F(Levels, WithoutSettingsNoDefaultPasswordExists) {
  fw_settings_clear();
  lvl_init_passwords();
  EXPECT_EQ(g_op_level, 3);
  for (u32 level = 0; level < LVL_PASSWORD_LEVELS; ++level) EXPECT_STREQ(g_lvl_password_copies[level], "");
}

TEST_F(Levels, RestoreRewritesTheDefaultsAndReturnsToTheStoredLevel) {
  lvl_init_passwords();
  // The two tables get different values, so the checks below show which of them restore rewrites.
  std::strcpy(g_lvl_passwords[3], "00000");
  std::strcpy(g_lvl_password_copies[3], "98765");
  struct Case {
    i8 stored, level, expect_level, expect_stored;
  };
  // Stored levels 1 and 2 come back as 3, while 3, 4 and 5 are kept; the level in use beforehand
  // has no influence. The return value is the stored level as it was before the call, for example
  // 1 in the first case.
  const Case cases[] = {{1, 0, 3, 3}, {2, 2, 3, 3}, {3, 0, 3, 3}, {4, 1, 4, 4}, {5, 0, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.stored));
    g_op_level_stored = c.stored;
    g_op_level = c.level;
    EXPECT_EQ(lvl_restore_passwords(), c.stored);
    EXPECT_EQ(g_op_level, c.expect_level);
    EXPECT_EQ(g_op_level_stored, c.expect_stored);
  }
  EXPECT_STREQ(g_lvl_passwords[3], "44444");
  EXPECT_STREQ(g_lvl_password_copies[3], "98765") << "the current passwords stay";
}

TEST_F(Levels, TheLevelLockOfTheParameterStore) {
  lvl_init_passwords();  // both level bytes 3, switch 127
  par_set_word(80, 1);   // range 0..0 keeps nothing but the write itself
  EXPECT_EQ(g_word_params[80], 0) << "word 80 refused at level 3";
  par_set_word(74, 123);
  EXPECT_EQ(g_word_params[74], 123) << "word 74 accepted";
  g_op_level = 2;
  par_set_word(80, 1);
  EXPECT_EQ(g_word_params[80], 1) << "word 80 accepted at level 2";
}

TEST_F(Levels, SanitizeKeepsValidBytesAndRepairsTheRest) {
  g_op_level = 5;
  g_op_level_stored = 4;
  lvl_sanitize();
  EXPECT_EQ(g_op_level, 5);
  EXPECT_EQ(g_op_level_stored, 4);
  // Both values lie just outside the accepted range, and each falls back to 3.
  g_op_level = 6;
  g_op_level_stored = -1;
  // This fills the terminators too, so the repair must end each string again: level 2 must come
  // out with 6 characters.
  std::memset(g_lvl_passwords, '1', sizeof g_lvl_passwords);
  lvl_sanitize();
  EXPECT_EQ(g_op_level, 3);
  EXPECT_EQ(g_op_level_stored, 3);
  for (u32 level = 0; level < LVL_PASSWORD_LEVELS; ++level)
    EXPECT_EQ(std::strlen(g_lvl_passwords[level]), 8 - level);
}

}  // namespace
