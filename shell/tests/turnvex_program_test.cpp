// The program itself, started as a user starts it (its data beside it in a
// folder of its own): ending it writes the NVRAM image, and the next start
// takes it up again.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "controller/runtime/nvram.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A copy of the executable with the data folders it reads.
void install(const TempDir& dir) {
  const fs::path bin(TVX_BIN_DIR);
  fs::copy_file(TVX_TURNVEX, fs::path(dir.path()) / "turnvex");
  fs::copy(bin / "nflash", fs::path(dir.path()) / "nflash", fs::copy_options::recursive);
  fs::copy(bin / "pic", fs::path(dir.path()) / "pic", fs::copy_options::recursive);
  fs::copy_file(bin / "rl270e.conf", fs::path(dir.path()) / "rl270e.conf");
  fs::create_directories(fs::path(dir.path()) / NV_FOLDER);
}

// Starts the program on Qt's offscreen platform, lets it run a while, sends
// sig and returns its exit status (-1 when it did not end by itself).
int run_and_signal(const TempDir& dir, int sig) {
  const std::string exe = dir / "turnvex";
  std::vector<std::string> env_text = {"QT_QPA_PLATFORM=offscreen"};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env_text.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& s : env_text) env.push_back(s.data());
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
  // Long enough for the controller to come up and tick; the signal works at
  // any moment anyway.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(pid, sig);
  int status = 0;
  for (int i = 0; i < 600; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

const NvBlockInfo* block_named(const char* name) {
  for (u32 n = 1; n <= NV_BLOCK_COUNT; ++n) {
    const NvBlockInfo* b = nv_block(n);
    if (b != nullptr && std::strcmp(b->name, name) == 0) return b;
  }
  return nullptr;
}

}  // namespace

TEST(TurnvexProgram, EndingItWritesTheNvramImageAndTheNextStartRestoresIt) {
  TempDir dir;
  install(dir);
  const std::string image = (fs::path(dir.path()) / NV_FOLDER / NV_FILE_NAME).string();

  // First start without an image; termination closes the window as its close
  // button does.
  ASSERT_EQ(run_and_signal(dir, SIGTERM), 0);
  std::string saved = read_file(image);
  ASSERT_EQ(saved.size(), 58549u);

  // A mark in a block the controller keeps as loaded survives the next run.
  const NvBlockInfo* life = block_named("g_tool_life");
  ASSERT_NE(life, nullptr);
  saved[life->offset + 17] = static_cast<char>(0xA5);
  write_file(image, saved);
  ASSERT_EQ(run_and_signal(dir, SIGINT), 0);
  const std::string again = read_file(image);
  ASSERT_EQ(again.size(), 58549u);
  EXPECT_EQ(static_cast<unsigned char>(again[life->offset + 17]), 0xA5);
}
