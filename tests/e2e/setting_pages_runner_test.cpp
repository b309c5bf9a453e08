// The alarm page opened by alarm 301, the operation-level page and the
// parameter-set backup page through the runner, in English, with the shipped
// ladder and a first-start image made from a settings file of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

// Default passwords of levels 0-4.
const char* const kPw[5] = {"58203917", "6640281", "739105", "81426", "9053"};

void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  std::string conf = base / "rl270e.conf";
  std::string text;
  for (int l = 0; l < 5; ++l) text += "level" + std::to_string(l) + "_password = " + kPw[l] + "\n";
  text += "format_code = -468\n";
  write_file(conf, text);
  std::filesystem::permissions(conf, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string cmd = std::string(TVX_NVGEN) + " --settings '" + conf + "' --nvram '" + (base / "nvram/rl270e") +
                    "' --sys '" + (base / "nflash/rl270e/sys") + "' > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

std::string expect(int x, int y, const std::string& text) {
  return "expect-text " + std::to_string(x) + " " + std::to_string(y) + " " + text + "\n";
}

// Starts in English and opens the level page (SETTING: switches, backup, level).
const std::string kOpenLevel = "set bit 28.0 1\ntick 1000\nkey SETTING\nkey PAGE_DOWN\nkey PAGE_DOWN\n";

std::string enter(const std::string& digits) { return "type " + digits + "\nkey INPUT\n"; }
std::string message(const std::string& text) { return expect(88, 187, text); }

const char* const kWrong = "WRONG PASSWORD";
const char* const kAccepted = "PASSWORD ACCEPTED";
const char* const kChanged = "PASSWORD CHANGED";
const char* const kTooShort = "PASSWORD TOO SHORT";
const char* const kLength = "WRONG LENGTH FOR THIS LEVEL";
const char* const kMismatch = "ENTRIES DIFFER";
const char* const kNoStep = "CANNOT STEP DOWN";
const char* const kAgain = "ENTER THE NEW PASSWORD AGAIN";
const char* const kLogIn = "ENTER THE PASSWORD FIRST";

void expect_level(const nlohmann::json& d, int current, int stored) {
  ASSERT_TRUE(d.is_object());
  EXPECT_EQ(d["level"]["current"], current);
  EXPECT_EQ(d["level"]["stored"], stored);
}

TEST(SettingPagesRunner, Alarm301OpensTheAlarmPageWithItsKindAndHelp) {
  TempDir base;
  prepare(base);
  // Past the alarm-page hold-off of the start's reset.
  const std::string script = "set bit 28.0 1\ntick 2300\nkey SETTING\nkey L\ntick 150\ndump state alarm.json\n" +
                             expect(32, 40, "301") + expect(25, 92, "SYSTEM") + expect(96, 92, "301") +
                             expect(24, 117, "PARAMETER WRITE SWITCH ON") +
                             expect(24, 134, "Turn it off on the setting page (W), or") +
                             expect(24, 151, "press RESET and CAN together.") +
                             "key SETTING\ntick 60\nkey W\ndump state off.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json alarm = read_json(base / "alarm.json");
  EXPECT_EQ(alarm["page"], 14);
  nlohmann::json off = read_json(base / "off.json");
  for (const auto& a : off["alarms"]) EXPECT_NE(a["number"], 301);
}

TEST(SettingPagesRunner, PasswordsOpenLevelsAndStepsNeedAnAcceptedOne) {
  TempDir base;
  prepare(base);
  const std::string script =
      kOpenLevel + expect(1, 0, "OPERATION LEVEL") + expect(136, 25, "CURRENT LEVEL") + expect(256, 25, "3") +
      "type " + kPw[2] + "\n" + expect(240, 80, "******  ") + "key INPUT\n" + message(kAccepted) +
      expect(256, 25, "2") + "dump state level2.json\n" +
      // Too short, then wrong: the authentication is gone, so no step.
      enter("123") + message(kTooShort) + enter("999999") + message(kWrong) + "dump state wrong.json\n" +
      "key UP\nkey INPUT\n" + message(kNoStep) +
      // Accepted at 2: the step asks, then goes to 3.
      "key DOWN\n" + enter(kPw[2]) + "key UP\nkey INPUT\n" + message("STEP TO LEVEL 3? PRESS INPUT AGAIN") +
      "key INPUT\n" + expect(256, 25, "3") + "dump state stepped.json\n" +
      // The level-3 password changed; its default still opens it from level 1, not from 4.
      "key DOWN\n" + enter(kPw[3]) + "key DOWN\n" + enter("24680") + message(kAgain) + enter("24680") +
      "tick 80\n" + message(kChanged) + "key UP\n" + enter(kPw[1]) + expect(256, 25, "1") + enter(kPw[3]) +
      message(kAccepted) + expect(256, 25, "3") + "set level 4\n" + enter(kPw[3]) + message(kWrong) +
      enter("24680") + message(kAccepted) + "dump state changed.json\n" +
      // A changed level-0 password: its default opens nothing from any level.
      enter(kPw[0]) + expect(256, 25, "0") + "key DOWN\n" + enter("11223344") + enter("11223344") + "tick 80\n" +
      message(kChanged) + "key UP\n" + enter(kPw[0]) + message(kWrong) + "set level 1\n" + enter(kPw[0]) +
      message(kWrong) + "set level 5\n" + enter(kPw[0]) + message(kWrong) + "key UP\nkey INPUT\n" +
      message(kNoStep) + "dump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  expect_level(read_json(base / "level2.json"), 2, 3);
  expect_level(read_json(base / "wrong.json"), 2, 3);
  expect_level(read_json(base / "stepped.json"), 3, 3);
  expect_level(read_json(base / "changed.json"), 3, 3);
  expect_level(read_json(base / "end.json"), 5, 3);
  // No dump names a password.
  for (const char* f : {"level2.json", "wrong.json", "stepped.json", "changed.json", "end.json"}) {
    const std::string text = read_file(base / f);
    for (const char* pw : {kPw[0], kPw[1], kPw[2], kPw[3], kPw[4], "24680", "11223344"})
      EXPECT_FALSE(std::regex_search(text, std::regex(std::string("\\b") + pw + "\\b"))) << f << " " << pw;
  }
}

TEST(SettingPagesRunner, APasswordChangeWaitsForTheSemaphoreAndSurvivesARestart) {
  TempDir base;
  prepare(base);
  const std::string script =
      // The first change since the start finds the semaphore free.
      kOpenLevel + enter(kPw[3]) + "key DOWN\n" + enter("97531") + message(kAgain) + enter("97531") + "tick 80\n" +
      message(kChanged) +
      // The second one waits out the semaphore's time-out, and still changes.
      // (X, pressed by hand, waits unread while the page waits; a key step
      // would wait for it to be taken.)
      "key UP\n" + enter("97531") + "key DOWN\n" + enter("86420") + enter("86420") +
      "hold X\ntick 4\nrelease X\ntick 196\n" +
      "dump state waiting.json\n" + "tick 80\n" + message(kChanged) +
      // Four digits, then two different entries.
      "key UP\n" + enter("86420") + "key DOWN\n" + enter("1234") + enter("1234") + "tick 300\n" + message(kLength) +
      enter("13579") + enter("13570") + "tick 300\n" + message(kMismatch) +
      // Level 4, a step to 5: no new password there.
      "key UP\n" + enter(kPw[4]) + "key UP\nkey INPUT\nkey INPUT\n" + expect(256, 25, "5") + "key DOWN\nkey DOWN\n" +
      "key 1\n" + message(kLogIn) + "key INPUT\n" + message(kLogIn) + "dump state level5.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  expect_level(read_json(base / "level5.json"), 5, 5);
  EXPECT_EQ(read_json(base / "waiting.json")["keyboard"]["event"], 'X') << "the change still waits 230 ticks on";

  // The level page opens on the password row after a start.
  const std::string again = "set bit 28.0 1\ntick 1000\nkey SETTING\nkey PAGE_DOWN\nkey PAGE_DOWN\n" +
                            expect(256, 25, "5") + enter(kPw[3]) + message(kWrong) + enter("86420") +
                            message(kAccepted) + enter(kPw[4]) + message(kAccepted) + "dump state restart.json\n";
  HeadlessRun second = run_headless(base, again);
  ASSERT_EQ(second.status, 0) << second.stderr_text;
  expect_level(read_json(base / "restart.json"), 4, 4);
}

// A restore rewrites the parameter backups before it reports: time for it.
std::string chord() { return "hold INPUT\nkey P\nrelease INPUT\ntick 60\n"; }
// RESET+CAN first, so that the parameter switch raises no alarm 301, whose page
// would open by itself once the start's hold-off ran out.
const std::string kOpenBackup =
    "set bit 28.0 1\ntick 1000\nhold RESET\nkey CAN\nrelease RESET\ntick 4\nkey SETTING\nkey L\nkey PAGE_DOWN\n";

TEST(SettingPagesRunner, TheBackupPageSavesAndRestoresTheSetsOfItsRows) {
  TempDir base;
  prepare(base);
  const std::string sys = base / "nflash/rl270e/sys";
  std::filesystem::remove(sys + "/nvdisk4.nvr");
  std::filesystem::resize_file(sys + "/nvdisk3.nvr", 3000);
  const std::string script =
      kOpenBackup + expect(1, 0, "PARAMETER BACKUP") + expect(180, 36, "(SET 1)") + expect(180, 60, "(SET 1)") +
      "dump state start.json\n" + chord() + expect(68, 192, "PARAMETERS SAVED TO SET 1") + "set word 29 4321\n" +
      "key DOWN\n" + chord() + expect(68, 192, "SET 1 RESTORED") +
      "dump state restored.json\n" + "set word 29 4321\nkey DOWN\n" + chord() + expect(68, 192, "FAILED") +
      "key DOWN\n" + chord() + expect(68, 192, "NO SUCH SET FILE") + "dump state refused.json\n" +
      // Level 2 addresses set 2.
      "key PAGE_DOWN\n" + enter(kPw[2]) + "key PAGE_UP\n" + expect(180, 36, "(SET 2)") +
      "key DOWN\nkey DOWN\n" + chord() + expect(68, 192, "PARAMETERS SAVED TO SET 2") + "dump state level2.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json start = read_json(base / "start.json");
  ASSERT_EQ(start["page"], 24);
  ASSERT_EQ(start["mode"], "MODE_MDI");
  ASSERT_EQ(start["switches"]["param"], 1);
  EXPECT_EQ(std::filesystem::file_size(sys + "/nvdisk1.nvr"), 3088u);
  nlohmann::json restored = read_json(base / "restored.json");
  EXPECT_EQ(restored["params"]["words"][29], start["params"]["words"][29]);
  nlohmann::json refused = read_json(base / "refused.json");
  EXPECT_EQ(refused["params"]["words"][29], 4321) << "a refused set changes nothing";
  EXPECT_EQ(refused["params"]["bits"], start["params"]["bits"]);
  EXPECT_EQ(std::filesystem::file_size(sys + "/nvdisk3.nvr"), 3000u);
  EXPECT_EQ(std::filesystem::file_size(sys + "/nvdisk2.nvr"), 3088u);
}

TEST(SettingPagesRunner, TheBackupChordDoesNothingAtLevelFourOrOutsideMdi) {
  TempDir base;
  prepare(base);
  const std::string sys = base / "nflash/rl270e/sys";
  const std::string script = kOpenBackup + expect(180, 36, "(SET 1)") + "set level 4\n" + chord() +
                             "set level 3\nkey M5\ntick 60\n" + chord() + "dump state jog.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "jog.json")["mode"], "MODE_JOG");
  EXPECT_FALSE(std::filesystem::exists(sys + "/nvdisk1.nvr"));

  // Back in MDI: five times DOWN comes round to row 0, the save.
  HeadlessRun again = run_headless(base, kOpenBackup + "key M2\ntick 60\n" + "key DOWN\nkey DOWN\nkey DOWN\n" +
                                             "key DOWN\nkey DOWN\n" + chord() +
                                             expect(68, 192, "PARAMETERS SAVED TO SET 1"));
  ASSERT_EQ(again.status, 0) << again.stderr_text;
  EXPECT_TRUE(std::filesystem::exists(sys + "/nvdisk1.nvr"));
}

}  // namespace
