// The runner's key steps on the running firmware: keypad keys become key
// codes, machine-panel keys the X image, RESET also X26.0.
#include <gtest/gtest.h>

#include "tests/e2e/headless.h"

namespace {

// The keyboard scans once start-up is through (tick 262 + 93 + the wait for
// the ladder, at most 90 ticks).
constexpr const char* kStarted = "tick 460\n";

TEST(HeadlessKeys, HoldingAMachineKeySetsItsXBitUntilReleased) {
  TempDir base;
  HeadlessRun run = run_headless(base, std::string(kStarted) +
                                           "hold M0\n"
                                           "tick 2\n"
                                           "dump state held.json X20 X25 X26\n"
                                           "release M0\n"
                                           "hold 7,5\n"
                                           "tick 2\n"
                                           "dump state other.json X20 X25\n"
                                           "release 7,5\n"
                                           "tick 2\n"
                                           "dump state up.json X20 X25\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json held = read_json(base / "held.json");
  EXPECT_EQ(held["plc"]["X20"], 1);
  EXPECT_EQ(held["plc"]["X26"].get<int>() & 1, 0);
  EXPECT_EQ(held["keyboard"]["event"], -1);   // machine keys have no key code
  nlohmann::json other = read_json(base / "other.json");
  EXPECT_EQ(other["plc"]["X20"], 0);
  EXPECT_EQ(other["plc"]["X25"].get<int>() & 1, 1);
  nlohmann::json up = read_json(base / "up.json");
  EXPECT_EQ(up["plc"]["X25"].get<int>() & 1, 0);
}

TEST(HeadlessKeys, KeypadKeysPostTheirCodesAndResetReachesX26) {
  TempDir base;
  HeadlessRun run = run_headless(base, std::string(kStarted) +
                                           "hold X\n"
                                           "tick 250\n"
                                           "dump state x.json\n"
                                           "release X\n"
                                           "hold RESET\n"
                                           "tick 2\n"
                                           "dump state reset.json X26\n"
                                           "release RESET\n"
                                           "hold LEFT\n"
                                           "tick 250\n"
                                           "release LEFT\n"
                                           "tick 1\n"
                                           "key 15,2\n"
                                           "type o12;\n"
                                           "dump state typed.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json x = read_json(base / "x.json");
  EXPECT_EQ(x["keyboard"]["held"], 88);
  EXPECT_EQ(x["keyboard"]["last_key"], 88);   // the display task took the key
  nlohmann::json reset = read_json(base / "reset.json");
  EXPECT_EQ(reset["plc"]["X26"].get<int>() & 1, 1);
  EXPECT_EQ(reset["keyboard"]["held"], 128);
  nlohmann::json typed = read_json(base / "typed.json");
  EXPECT_NEAR(typed["keyboard"]["hold_ticks"].get<double>(), 250.0, 2.0);
  // The display task took every key; ';' is EOB, the last key typed.
  EXPECT_EQ(typed["keyboard"]["event"], -1);
  EXPECT_EQ(typed["keyboard"]["last_key"], 10);
  EXPECT_EQ(typed["keyboard"]["held"], 0);
  // Each key step takes 30 ticks: one key and four typed characters.
  EXPECT_EQ(typed["ticks"], 460 + 250 + 2 + 250 + 1 + 5 * 30);
}

}  // namespace
