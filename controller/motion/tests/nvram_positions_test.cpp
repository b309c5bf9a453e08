// The positions, the last directions of travel and the last pitch points
// are kept in nvram.bin and come back in a fresh process.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "controller/firmware/nvram_blocks.h"
#include "controller/motion/tests/motion_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kCheckDir = "TVX_MOTION_NV_DIR";

// The words the image keeps, one per line.
std::string kept_words() {
  std::string s;
  for (const i32* a : {g_pos_machine, g_pos_absolute, g_pos_relative, g_pitch_last_index}) {
    for (u32 i = 0; i < 4; ++i) s += std::to_string(a[i]) + "\n";
  }
  for (u32 i = 0; i < 4; ++i) s += std::to_string(g_axis_dir_positive[i]) + "\n";
  return s;
}

using MotionNvram = MotionTick;

TEST_F(MotionNvram, TheBlocksKeepTheirPlaceInTheImage) {
  struct Row {
    u32 number, offset;
  };
  for (const Row& r : {Row{55, 9366}, Row{64, 12313}, Row{65, 12329}, Row{67, 12361}, Row{77, 15098}}) {
    const NvBlockInfo* b = nv_block(r.number);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->offset, r.offset) << r.number;
    EXPECT_EQ(b->size, 16u) << r.number;
  }
  TempDir dir;
  ASSERT_EQ(nv_save(dir.path().c_str()), 0);
  EXPECT_EQ(read_file(dir / "nvram.bin").size(), 58549u);
}

TEST_F(MotionNvram, PositionsSurviveARestart) {
  g_word_params[88] = 1000;  // Z pitch points every 10000 units
  derive_constants();
  start_rapid(-30000, 1000000);
  run_until_idle();
  start_rapid(20000, -25000);
  run_until_idle();
  g_pos_relative[1] -= 1234;  // an operator reset of W is kept as it stands
  ASSERT_EQ(g_axis_dir_positive[0], 1u);
  ASSERT_EQ(g_axis_dir_positive[1], 0u);
  ASSERT_EQ(g_pitch_last_index[1], 98);

  TempDir dir;
  ASSERT_EQ(nv_save(dir.path().c_str()), 0);
  write_file(dir / "expected.txt", kept_words());

  // A fresh process of this test program loads the image and compares.
  const std::string self = std::string("/proc/") + std::to_string(getpid()) + "/exe";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv(kCheckDir, dir.path().c_str(), 1);
    execl(self.c_str(), self.c_str(), "--gtest_filter=MotionNvram.LoadedInAFreshProcess", nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the fresh process found other values";
}

// Run only by the test above, in a process of its own.
TEST_F(MotionNvram, LoadedInAFreshProcess) {
  const char* dir = std::getenv(kCheckDir);
  if (dir == nullptr) GTEST_SKIP() << "started by PositionsSurviveARestart";
  reset_motion_state();
  ASSERT_EQ(nv_load(dir), 0);
  EXPECT_EQ(kept_words(), read_file(std::string(dir) + "/expected.txt"));
  EXPECT_EQ(g_pos_machine[1], 975000);
  EXPECT_EQ(g_pos_absolute[0], -10000);
}

}  // namespace
