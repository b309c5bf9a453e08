// The runner's key steps on the running firmware: keypad keys become key
// codes, machine-panel keys the X image, RESET also X26.0.
#include <gtest/gtest.h>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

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
  // Each key step takes 30 ticks after the display task took its event, which
  // an idle display loop (24 ticks) does: one key and four typed characters.
  const int before = 460 + 250 + 2 + 250 + 1;
  EXPECT_GE(typed["ticks"].get<int>(), before + 5 * 30);
  EXPECT_LE(typed["ticks"].get<int>(), before + 5 * (30 + 24));
}

// The keyboard's event slot holds one key, and the program page's display
// loop in EDIT can keep a key there longer than a key step's 30 ticks (here
// after the cursor stepped down three lines): each key step waits until the
// display took its key, so none is overwritten by the next. Typed at the
// start of N30 M5, N20 goes in whole (no blank at a block's start), and the
// rename to O8001 keeps every digit.
TEST(HeadlessKeys, NoTypedKeyIsOverwrittenWhileTheDisplayIsBusy) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0012", "O0012\r\nN10 G0 X1.\r\nN20 G1 X2.\r\nN30 M5\r\nM30\r\n");
  HeadlessRun run = run_headless(base,
                                 "tick 1000\nkey M0\ntick 100\nkey PROG\n"
                                 "type O12\nkey DOWN\nkey DOWN\nkey DOWN\ntype N20\n"
                                 "type O8001\nkey ALTER\nkey M1\ntick 200\ndump state s.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "s.json")["program"]["name"], "O8001");
  EXPECT_EQ(read_file(base / "nflash/rl270e/user/O8001.CNC"),
            "O8001 (O8001)\r\nN10 G0 X1.\r\nN20 G1 X2.\r\nN20N30 M5\r\nM30\r\n");
}

// A key step right after a mode key: the keypad key comes while the display
// loop follows the mode change (for EDIT, the program page's redraw) and is
// taken after it, in the new mode.
TEST(HeadlessKeys, AKeyRightAfterAModeKeyIsTakenInTheNewMode) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  HeadlessRun run = run_headless(base,
                                 "tick 1000\nkey M1\ntick 100\nkey PROG\ntick 60\n"
                                 "key M0\nkey POS\ntick 60\ndump state s.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json s = read_json(base / "s.json");
  EXPECT_EQ(s["mode"], "MODE_EDIT");
  EXPECT_EQ(s["keyboard"]["last_key"], 129);   // POS
  EXPECT_GE(s["page"].get<int>(), 1);
  EXPECT_LE(s["page"].get<int>(), 4);
}

}  // namespace
