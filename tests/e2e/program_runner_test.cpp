// The program store seen from the runner: the current program kept in the
// NVRAM image across runs, the editor's buffer and the level gate of
// O9000-O9999 at start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/headless.h"

namespace {

// A program of n blocks after its header.
std::string program(const char* name, int blocks) {
  std::string text = std::string(name) + " (" + name + ")\r\n";
  for (int i = 1; i <= blocks; ++i) text += "N" + std::to_string(i * 10) + " G0 X" + std::to_string(i) + ".\r\n";
  return text + "M30\r\n";
}

// Edit mode from the ladder's G43 once the PLC has started, then past the
// display's cold start.
constexpr const char* kEditStart = "tick 400\nset G46.3 1\nset G8.4 1\nset G43 3\ntick 800\n";

TEST(HeadlessProgram, TheCurrentProgramIsKeptAcrossRuns) {
  TempDir base;
  put_program(base, "O0002", program("O0002", 3));
  HeadlessRun one = run_headless(base, std::string(kEditStart) + "dump state one.json\n");
  ASSERT_EQ(one.status, 0) << one.stderr_text;
  nlohmann::json s1 = read_json(base / "one.json");
  EXPECT_EQ(s1["program"]["name"], "O0002");
  EXPECT_EQ(s1["store"]["count"], 1);
  const std::string image = read_file(base / "nvram/rl270e/nvram.bin");
  ASSERT_EQ(image.size(), 58549u);
  EXPECT_EQ(image.substr(12298, 6), std::string("O0002\0", 6));

  // O0001 comes first, but the image names O0002.
  const std::string text = program("O0002", 7);
  put_program(base, "O0001", program("O0001", 2));
  put_program(base, "O0002", text);
  HeadlessRun two = run_headless(base, std::string(kEditStart) + "dump state two.json\n");
  ASSERT_EQ(two.status, 0) << two.stderr_text;
  nlohmann::json s2 = read_json(base / "two.json");
  EXPECT_EQ(s2["mode"], "MODE_EDIT");
  EXPECT_EQ(s2["program"]["name"], "O0002");
  EXPECT_EQ(s2["store"]["count"], 2);
  EXPECT_EQ(s2["store"]["numbers"], nlohmann::json::array({1, 2}));
  const int lines = 1 + 7 + 1;
  EXPECT_EQ(s2["editor"]["last_line"], lines - 1);
  EXPECT_EQ(s2["editor"]["blocks"], lines - 1);
  EXPECT_EQ(s2["editor"]["line"], 1);
  EXPECT_EQ(s2["editor"]["modified"], 0);
  EXPECT_EQ(s2["alarms"].size(), 0u);
}

// A protected program is not taken at level 3: the store shows no program
// and the prompt says so. At level 2 it becomes current.
TEST(HeadlessProgram, OnlyAProtectedProgramNeedsLevelTwo) {
  const struct {
    const char* level;
    const char* name;
    int prompt;
  } cases[] = {{"", "O----", 10}, {"set level 2\n", "O9000", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    put_program(base, "O9000", program("O9000", 1));
    // The display's first loop runs by about tick 500 with the test ladder;
    // the prompt shows for 20 loops of 24 ticks.
    HeadlessRun run = run_headless(base, std::string(c.level) + "tick 800\ndump state s.json\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    nlohmann::json s = read_json(base / "s.json");
    EXPECT_EQ(s["program"]["name"], c.name);
    EXPECT_EQ(s["prompt"], c.prompt);
    EXPECT_EQ(s["store"]["count"], 1);
  }
}

}  // namespace
