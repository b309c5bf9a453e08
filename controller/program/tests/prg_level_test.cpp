// Level gates of the program store.
#include <gtest/gtest.h>

#include "controller/program/program_store.h"
#include "controller/runtime/level.h"

namespace {

TEST(ProgramLevels, GatesFollowBothLevelBytes) {
  struct Case {
    i8 level, level_switch;
    bool below5, below3, o9000;
  };
  // Level 5 with switch byte 4 is below 5 but not below 3, and switch byte 2 is below both, so the
  // smaller byte decides. The O9000 column follows the level alone: 5/2 stays refused.
  const Case cases[] = {
      {3, 127, true, false, false}, {2, 127, true, true, true},   {5, 127, false, false, false},
      {5, 4, true, false, false},   {5, 2, true, true, false},    {0, 127, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.level) << "/" << int(c.level_switch));
    g_op_level = c.level;
    g_op_level_switch = c.level_switch;
    EXPECT_EQ(prg_level_below(5), c.below5);
    EXPECT_EQ(prg_level_below(3), c.below3);
    EXPECT_EQ(prg_may_touch_o9000(), c.o9000);
  }
}

}  // namespace
