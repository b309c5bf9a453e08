// The write switches through the runner with the shipped ladder and the
// first-start image (level 3, bit parameter 18.3 on, G46.3 from the ladder):
// the start's recomputation, the switch page's keys and texts, the
// numbering switch across a restart, and the emergency-stop rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  std::string conf = base / "rl270e.conf";
  write_file(conf, read_file(TVX_SOURCE_DIR "/data/rl270e.conf"));
  std::string cmd = std::string(TVX_NVGEN) + " --settings '" + conf + "' --nvram '" + (base / "nvram/rl270e") +
                    "' --sys '" + (base / "nflash/rl270e/sys") + "' > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// The rows of the switch page in English (ViewLang.ENG section 22).
const char* const kTitle = "SETTING: SWITCHES";
const char* const kParamOff = "PARAMETER WRITE :  OFF";
const char* const kProgOff = "PROGRAM WRITE   :  OFF";
const char* const kProgOn = "PROGRAM WRITE   :  ON";
const char* const kSeqOff = "AUTO SEQ. NO.   :  OFF";
const char* const kSeqOn = "AUTO SEQ. NO.   :  ON";

std::string expect(int x, int y, const char* text) {
  return "expect-text " + std::to_string(x) + " " + std::to_string(y) + " " + text + "\n";
}

void expect_switches(const nlohmann::json& d, int param, int prog, int auto_seq) {
  ASSERT_TRUE(d.is_object());
  EXPECT_EQ(d["switches"]["param"], param);
  EXPECT_EQ(d["switches"]["prog"], prog);
  EXPECT_EQ(d["switches"]["auto_seq"], auto_seq);
}

TEST(SwitchRunner, ThePageSwitchesTheProgramSwitchAndNumberingSurvivesARestart) {
  TempDir base;
  prepare(base);
  const std::string script = "set bit 28.0 1\ntick 1000\ndump state start.json\nkey SETTING\n" +
                             expect(1, 0, kTitle) + expect(88, 80, kParamOff) + expect(88, 110, kProgOn) +
                             expect(88, 140, kSeqOff) + "dump state page.json\nkey DOWN\nkey W\n" +
                             expect(88, 110, kProgOff) + "dump state off.json\nkey L\n" + expect(88, 110, kProgOn) +
                             "dump state on.json\nkey DOWN\nkey L\n" + expect(88, 140, kSeqOn) +
                             "dump state seq.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  expect_switches(read_json(base / "start.json"), 0, 1, 0);
  nlohmann::json page = read_json(base / "page.json");
  EXPECT_EQ(page["page"], 23);
  expect_switches(page, 0, 1, 0);
  expect_switches(read_json(base / "off.json"), 0, 0, 0);
  expect_switches(read_json(base / "on.json"), 0, 1, 0);
  expect_switches(read_json(base / "seq.json"), 0, 1, 1);

  // The numbering switch is kept; the write switches start off, and the
  // program switch comes on again by the recomputation.
  HeadlessRun again = run_headless(base, "set bit 28.0 1\ntick 1000\nkey SETTING\n" + expect(88, 80, kParamOff) +
                                             expect(88, 110, kProgOn) + expect(88, 140, kSeqOn) +
                                             "dump state restart.json\n");
  ASSERT_EQ(again.status, 0) << again.stderr_text;
  expect_switches(read_json(base / "restart.json"), 0, 1, 1);
}

TEST(SwitchRunner, TheEmergencyStopTakesTheProgramSwitchAndItsReleaseGivesItBackBelowLevelFive) {
  TempDir base;
  prepare(base);
  // The start's reset keeps the alarm pages away for 1200 ticks; the stop
  // comes after that.
  const std::string script = "set bit 28.0 1\ntick 1000\nkey SETTING\n" + expect(88, 110, kProgOn) +
                             "tick 1000\nestop on\ntick 60\ndump state stop.json\nkey SETTING\n" + expect(88, 110, kProgOff) +
                             "estop off\ntick 60\ndump state release.json\n" + expect(88, 110, kProgOn) +
                             "estop on\ntick 60\nset level 5\nestop off\ntick 60\ndump state level5.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json stop = read_json(base / "stop.json");
  expect_switches(stop, 0, 0, 0);
  EXPECT_EQ(stop["page"], 15) << "the ladder's message 2001 opens the PLC alarm page";
  expect_switches(read_json(base / "release.json"), 0, 1, 0);
  expect_switches(read_json(base / "level5.json"), 0, 0, 0);
}

}  // namespace
