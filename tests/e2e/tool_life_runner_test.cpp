// Tool life management through the real tasks, the shipped ladder and the
// machine: a G10 L3 registration kept across a restart, and T0199 runs that
// count, pass the used-up tools and end with F64.0.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

constexpr const char* kStart = "hold M40\ntick 10\nrelease M40\n";
constexpr const char* kRegistration =
    "O0001\r\nG10 L3\r\nP1 T0101 L2\r\nT0202 L2\r\nT0303 L2\r\nP2 T0404 L10 N1\r\nG11\r\nM30\r\n";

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
}

}  // namespace
