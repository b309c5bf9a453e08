// Tool life management through the real tasks, the shipped ladder and the
// machine: a G10 L3 registration kept across a restart; T0199 runs that
// count, pass the used-up tools and end with F64.0, the LIFE RESET key and
// the page's list; a T0199 whose index is cut short; a re-registration in
// the middle of a run; the TOOL SKIP key; cutting minutes under a feed hold;
// the shipped samples.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

constexpr const char* kStart = "hold M40\ntick 10\nrelease M40\n";
constexpr const char* kRegistration =
    "O0001\r\nG10 L3\r\nP1 T0101 L2\r\nT0202 L2\r\nT0303 L2\r\nP2 T0404 L10 N1\r\nG11\r\nM30\r\n";

constexpr const char* kBoot = "set bit 1.0 1\ntick 1000\nkey M1\ntick 30\n";

std::string run_once() { return std::string("program O0001\ntick 30\n") + kStart + "run-until-idle\n"; }

void expect_entry(const nlohmann::json& e, int code, int mode, int state, int life, int count) {
  EXPECT_EQ(e["code"], code);
  EXPECT_EQ(e["mode"], mode) << code;
  EXPECT_EQ(e["state"], state) << code;
  EXPECT_EQ(e["life"], life) << code;
  EXPECT_EQ(e["count"], count) << code;
}

TEST(ToolLifeRunner, RegistrationFillsTheTableAndSurvivesARestart) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0001", kRegistration);
  HeadlessRun run = run_headless(base, "set bit 1.0 1\ntick 1000\nkey M1\ntick 30\n" + run_once() +
                                           "dump state end.json toollife1 toollife2 toollife3\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = read_json(base / "end.json");
  EXPECT_EQ(end["alarms"].size(), 0u) << end["alarms"].dump();
  {
    const nlohmann::json& t = end;
    const nlohmann::json& g1 = t["tool_life"]["toollife1"];
    ASSERT_EQ(g1["entries"].size(), 3u) << t["tool_life"].dump();
    EXPECT_EQ(g1["registered"], 1);
    for (int k = 0; k < 3; ++k) expect_entry(g1["entries"][k], 101 * (k + 1), 0, 0, 2, 0);
    ASSERT_EQ(t["tool_life"]["toollife2"]["entries"].size(), 1u);
    expect_entry(t["tool_life"]["toollife2"]["entries"][0], 404, 1, 0, 10, 0);
    EXPECT_EQ(t["tool_life"]["toollife3"]["registered"], 0);
  }

  // Another start on the same folder reads the table from the image.
  run = run_headless(base, "set bit 1.0 1\ntick 1000\ndump state again.json toollife1\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json again = read_json(base / "again.json");
  EXPECT_EQ(again["tool_life"]["toollife1"], end["tool_life"]["toollife1"]);
}

TEST(ToolLifeRunner, ThreeRunsOfT0199PassTheUsedUpTools) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0001", kRegistration);
  HeadlessRun run = run_headless(base, "set bit 1.0 1\ntick 1000\nkey M1\ntick 30\n" + run_once());
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  put_program(base, "O0001", "O0001\r\nT0199\r\nT0199\r\nM30\r\n");
  std::string script = "set bit 1.0 1\ntick 1000\nkey M1\ntick 30\n";
  for (int i = 1; i <= 3; ++i) script += run_once() + "dump state run" + std::to_string(i) + ".json toollife1 F64\n";
  // The page's list: groups 1 and 2, the tool in use 0303 of group 1.
  script +=
      "key OFFSET\nkey OFFSET\nkey OFFSET\ntick 30\n"
      "expect-text 24 120 01\nexpect-text 56 120 02\nexpect-text 24 66 T0303     1         2       2\n";
  // LIFE RESET while stopped frees every entry; F64.0 falls at the release.
  script += "hold M24\ntick 60\ndump state held.json toollife1 F64 G48\n";
  script += "release M24\ntick 60\ndump state released.json F64 G48\n";
  run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  for (int i = 1; i <= 2; ++i) {
    nlohmann::json d = read_json(base / ("run" + std::to_string(i) + ".json"));
    EXPECT_EQ(d["alarms"].size(), 0u) << d["alarms"].dump();
    const nlohmann::json& e = d["tool_life"]["toollife1"]["entries"];
    expect_entry(e[0], 101, 0, 1, 2, i);
    expect_entry(e[1], 202, 0, 1, 2, i);
    expect_entry(e[2], 303, 0, 0, 2, 0);
    EXPECT_EQ(d["plc"]["F64"].get<int>() & 1, 0);
  }
  nlohmann::json d = read_json(base / "run3.json");
  const nlohmann::json& e = d["tool_life"]["toollife1"]["entries"];
  expect_entry(e[0], 101, 0, 2, 2, 2);
  expect_entry(e[1], 202, 0, 2, 2, 2);
  expect_entry(e[2], 303, 0, 1, 2, 2);
  EXPECT_EQ(d["plc"]["F64"].get<int>() & 1, 1);
  EXPECT_EQ(d["tool_life"]["active_group"], 1);
  EXPECT_EQ(d["tool_life"]["active_entry"], 2);

  nlohmann::json held = read_json(base / "held.json");
  EXPECT_EQ(held["plc"]["G48"].get<int>() & 0x80, 0x80);
  for (int k = 0; k < 3; ++k) expect_entry(held["tool_life"]["toollife1"]["entries"][k], 101 * (k + 1), 0, 0, 2, 0);
  EXPECT_EQ(held["plc"]["F64"].get<int>() & 1, 1) << "F64.0 stays while the key is held";
  nlohmann::json released = read_json(base / "released.json");
  EXPECT_EQ(released["plc"]["G48"].get<int>() & 0x80, 0);
  EXPECT_EQ(released["plc"]["F64"].get<int>() & 1, 0);
}

// A T0199 whose index is cut short (RESET or the emergency stop while the
// turret turns from station 1 towards 3, which stops it at 2) mounts no tool
// of the group: its entry stays free with no use counted, and the page shows
// no tool of the group in use. The start after it finishes the T: one use.
TEST(ToolLifeRunner, AT99CutShortInItsIndexCountsNoUseOfTheToolThatNeverCame) {
  for (const char* stop : {"key RESET\n", "estop on\ntick 100\nestop off\ntick 30\nkey RESET\n"}) {
    SCOPED_TRACE(stop);
    TempDir base;
    stage_shipped_ladder(base.path());
    stage_first_start_image(base.path());
    put_program(base, "O0001", "O0001\r\nG10 L3\r\nP1 T0303 L5\r\nT0404 L5\r\nG11\r\nM30\r\n");
    put_program(base, "O0002", "O0002\r\nT0199\r\nG00 U0\r\nM30\r\n");
    HeadlessRun run = run_headless(
        base, std::string(kBoot) + run_once() + "program O0002\ntick 30\n" + kStart + "tick 80\n" + stop +
                  "tick 300\ndump state cut.json toollife1\nkey OFFSET\nkey OFFSET\nkey OFFSET\ntick 30\n"
                  "expect-text 24 66  \nkey M1\ntick 30\n" + kStart + "run-until-idle\n"
                  "dump state again.json toollife1\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json cut = read_json(base / "cut.json");
    ASSERT_EQ(cut["turret"], 2) << "the index was cut short on its way";
    expect_entry(cut["tool_life"]["toollife1"]["entries"][0], 303, 0, 0, 5, 0);
    EXPECT_EQ(cut["tool_life"]["active_group"], 0);
    const nlohmann::json again = read_json(base / "again.json");
    EXPECT_TRUE(again["alarms"].empty()) << again["alarms"].dump();
    EXPECT_EQ(again["turret"], 3);
    expect_entry(again["tool_life"]["toollife1"]["entries"][0], 303, 0, 1, 5, 1);
    expect_entry(again["tool_life"]["toollife1"]["entries"][1], 404, 0, 0, 5, 0);
    EXPECT_EQ(again["tool_life"]["active_group"], 1);
  }
}

TEST(ToolLifeRunner, ToolSkipKeyPassesTheToolInUseAtTheNextRun) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0001", kRegistration);
  HeadlessRun run = run_headless(base, std::string(kBoot) + run_once());
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  put_program(base, "O0001", "O0001\r\nT0199\r\nM30\r\n");
  // The latch holds the key's request until the next cycle start. The turret
  // held, FIN never comes: the T strobe and F64.1 stay up to be seen.
  run = run_headless(base, std::string(kBoot) + run_once() + "dump state run1.json toollife1 F64\n" +
                               "key M20\ntick 60\ndump state pressed.json G48\n" + "turret hold\n" + kStart +
                               "tick 300\ndump state strobe.json F7 F64 G48\nturret answer\nrun-until-idle\n"
                               "dump state run2.json toollife1 F64 G48\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json run1 = read_json(base / "run1.json");
  expect_entry(run1["tool_life"]["toollife1"]["entries"][0], 101, 0, 1, 2, 1);
  EXPECT_EQ(run1["plc"]["F64"].get<int>() & 2, 0);
  EXPECT_EQ(read_json(base / "pressed.json")["plc"]["G48"].get<int>() & 0x20, 0x20);
  nlohmann::json run2 = read_json(base / "run2.json");
  EXPECT_EQ(run2["alarms"].size(), 0u) << run2["alarms"].dump();
  const nlohmann::json& e = run2["tool_life"]["toollife1"]["entries"];
  expect_entry(e[0], 101, 0, 3, 2, 1);
  expect_entry(e[1], 202, 0, 1, 2, 1);
  EXPECT_EQ(run2["tool_life"]["active_entry"], 1);
  EXPECT_EQ(run2["turret"], 2);
  nlohmann::json strobe = read_json(base / "strobe.json");
  EXPECT_EQ(strobe["plc"]["F7"].get<int>() & 8, 8);
  EXPECT_EQ(strobe["plc"]["F64"].get<int>() & 2, 2) << "a tool change by tool life, with the T strobe";
  EXPECT_EQ(strobe["plc"]["G48"].get<int>() & 0x20, 0) << "the cycle start ended the latch";
  EXPECT_EQ(run2["plc"]["F64"].get<int>() & 2, 0) << "F64.1 falls with the strobe";
}

// A registration in the middle of a run: the T0199 after G11 takes the first
// tool of the new table, not a tool (or the entry number) of the old one.
TEST(ToolLifeRunner, ReRegistrationInARunSelectsFromTheNewTable) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0001", kRegistration);
  HeadlessRun run = run_headless(base, std::string(kBoot) + run_once());
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  put_program(base, "O0001",
              "O0001\r\nG50 X150. Z50.\r\nT0199\r\nG00 W-1.\r\nT0199\r\nG10 L3\r\nP1 T0404 L5\r\n"
              "T0202 L5\r\nG11\r\nT0199\r\nG00 W1.\r\nM30\r\n");
  run = run_headless(base, std::string(kBoot) + run_once() + "dump state end.json toollife1\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = read_json(base / "end.json");
  EXPECT_EQ(end["alarms"].size(), 0u) << end["alarms"].dump();
  EXPECT_EQ(end["run"]["parts"], 2) << "the registration's run and this one";
  EXPECT_EQ(end["turret"], 4);
  EXPECT_EQ(end["tool"]["offset_no"], 4);
  const nlohmann::json& e = end["tool_life"]["toollife1"]["entries"];
  ASSERT_EQ(e.size(), 2u) << end["tool_life"].dump();
  expect_entry(e[0], 404, 0, 1, 5, 1);
  expect_entry(e[1], 202, 0, 0, 5, 0);
  EXPECT_EQ(end["tool_life"]["active_group"], 1);
  EXPECT_EQ(end["tool_life"]["active_entry"], 0);
}

TEST(ToolLifeRunner, CuttingMinutesCountFeedOnlyAndSurviveAFeedHold) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0001", kRegistration);
  HeadlessRun run = run_headless(base, std::string(kBoot) + run_once());
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  // 100 mm at 90 mm/min: 66.7 s of cutting; the rapid back counts nothing.
  // A 30 s hold 40 s into the cut keeps the minute begun.
  put_program(base, "O0001", "O0001\r\nT0299\r\nG98 G01 W-100. F90\r\nG00 W100.\r\nM30\r\n");
  run = run_headless(base, std::string(kBoot) + "program O0001\ntick 30\n" + kStart +
                               "tick 10000\nhold M39\ntick 7500\ndump state held.json toollife2\n"
                               "release M39\ntick 10\n" + kStart + "run-until-idle\n"
                               "dump state end.json toollife2\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json held = read_json(base / "held.json");
  EXPECT_EQ(held["run"]["feed_hold"], 1);
  expect_entry(held["tool_life"]["toollife2"]["entries"][0], 404, 1, 1, 10, 0);
  nlohmann::json end = read_json(base / "end.json");
  EXPECT_EQ(end["alarms"].size(), 0u) << end["alarms"].dump();
  expect_entry(end["tool_life"]["toollife2"]["entries"][0], 404, 1, 1, 10, 1);
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ToolLifeRunner, TheShippedRegistrationAndItsUseRunToM30) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  for (const char* name : {"O0521", "O0522"})
    put_program(base, name, slurp(std::filesystem::path(TVX_SAMPLE_PROGRAMS) / (std::string(name) + ".CNC")));
  std::string script = kBoot;
  for (const char* name : {"O0521", "O0522"})
    script += std::string("program ") + name + "\ntick 30\n" + kStart + "run-until-idle\ndump state " + name +
              ".json toollife1 toollife2\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json reg = read_json(base / "O0521.json");
  EXPECT_EQ(reg["alarms"].size(), 0u) << reg["alarms"].dump();
  EXPECT_EQ(reg["tool_life"]["toollife1"]["entries"].size(), 2u);
  EXPECT_EQ(reg["tool_life"]["toollife2"]["entries"].size(), 2u);
  nlohmann::json use = read_json(base / "O0522.json");
  EXPECT_EQ(use["alarms"].size(), 0u) << use["alarms"].dump();
  EXPECT_EQ(use["run"]["parts"], 2);
  expect_entry(use["tool_life"]["toollife1"]["entries"][0], 101, 0, 1, 100, 1);
  expect_entry(use["tool_life"]["toollife2"]["entries"][0], 303, 1, 1, 10, 0);
  EXPECT_EQ(use["tool_life"]["active_group"], 0) << "T0188 leaves tool life";
}

}  // namespace
