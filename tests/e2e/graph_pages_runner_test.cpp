// The graphic settings, version and soft operator panel pages through the
// runner with the shipped ladder and the first-start image, in English.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

std::string expect(int x, int y, const std::string& text) {
  return "expect-text " + std::to_string(x) + " " + std::to_string(y) + " " + text + "\n";
}

void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

// A row's value ends at x 224.
std::string row_value(int row, const std::string& text) {
  return expect(224 - 8 * static_cast<int>(text.size()), 50 + 18 * (row - 1), text);
}

const std::string kStart = "set bit 28.0 1\ntick 1000\nkey M2\ntick 100\n";

TEST(GraphSettingsRunner, RangeScaleLimitsAndRestart) {
  TempDir base;
  prepare(base);
  // The first-start image: plane 1 and a window around the blank.
  std::string script = kStart + "key SETTING\nkey SETTING\ntick 30\ndump state page.json\n" + row_value(1, "1") +
                       row_value(5, "140.000") + row_value(6, "10.000") + row_value(7, "0.000") +
                       row_value(8, "-310.000") +
                       "key DOWN\nkey DOWN\nkey DOWN\nkey DOWN\n"
                       "type 50\nkey INPUT\nkey DOWN\ntype 0\nkey INPUT\nkey DOWN\ntype 0\nkey INPUT\nkey DOWN\n"
                       "type -100\nkey INPUT\ntick 30\n" +
                       expect(176, 68, "10.417") +
                       // A malformed number stores nothing.
                       "key UP\nkey UP\nkey UP\ntype 1..2\nkey INPUT\ntick 10\ndump state bad.json\n" +
                       row_value(5, "50.000") + "key CAN\nkey CAN\nkey CAN\nkey CAN\n" +
                       "type 12345\nkey INPUT\ntick 10\n" + row_value(5, "9999.999") +
                       "type 50\nkey INPUT\ntick 10\n" +
                       // The plane only with the parameter switch.
                       "key UP\nkey UP\nkey UP\nkey UP\ntype 0\nkey INPUT\ntick 10\n" + row_value(1, "1") +
                       // UP on row 1 shows the graphic page; M zooms out.
                       "key UP\ntick 30\ndump state graph.json\nkey M\ntick 10\nkey PAGE_UP\ntick 30\n" +
                       expect(176, 68, "14.731") +
                       // The scale: 0.0002 is raised to 0.00045.
                       "key DOWN\ntype 0.0002\nkey INPUT\ntick 10\n" + row_value(2, "0.000") + "tick 600\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "page.json")["page"], 27);
  EXPECT_EQ(read_json(base / "bad.json")["prompt"], 3);
  EXPECT_EQ(read_json(base / "graph.json")["page"], 28);

  // The settings were kept in nvram.bin.
  run = run_headless(base, kStart + "key SETTING\nkey SETTING\ntick 30\n" + expect(184, 68, "0.000"));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
}

TEST(VersionPageRunner, LinesAndKeysChangeNothing) {
  TempDir base;
  prepare(base);
  const std::string script = kStart + "key DIAG\nkey DIAG\nkey DIAG\nkey DIAG\nkey DIAG\ntick 30\ndump state v.json\n" +
                             expect(78, 38, "MODEL     :") + expect(174, 38, "TVXRL270") +
                             expect(174, 56, "8.03") + expect(174, 74, "0.00.000--05.00.00") +
                             "key PAGE_DOWN\nkey X\ntick 30\ndump state after.json\n" + expect(174, 38, "TVXRL270");
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "v.json")["page"], 20);
  EXPECT_EQ(read_json(base / "after.json")["page"], 20);
}

TEST(SoftPanelRunner, PulsesToggleSingleBlock) {
  TempDir base;
  prepare(base);
  std::string script =
      kStart + "key DIAG\nkey DIAG\nkey DIAG\nkey DIAG\ntick 30\ndump state p.json G46\n" + expect(80, 66, "3  SINGLE BLOCK") +
      "hold 3\ntick 4\nrelease 3\n";
  for (int i = 0; i < 8; ++i) script += "tick 4\ndump state pulse" + std::to_string(i) + ".json F75\n";
  script += "tick 200\ndump state after.json F75 G46\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "p.json")["page"], 21);
  bool pulsed = false;
  for (int i = 0; i < 8; ++i) pulsed = pulsed || read_json(base / ("pulse" + std::to_string(i) + ".json"))["plc"]["F75"] == 8;
  EXPECT_TRUE(pulsed);
  EXPECT_EQ(read_json(base / "after.json")["plc"]["F75"], 0);
  const int g46_before = read_json(base / "p.json")["plc"]["G46"];
  const int g46_after = read_json(base / "after.json")["plc"]["G46"];
  EXPECT_NE(g46_before & 2, g46_after & 2);
}

}  // namespace
