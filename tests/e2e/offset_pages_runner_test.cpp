// The tool offset and macro variable pages through the runner: the offset
// page's layout, cursor and searches in English, measure input after an MDI
// move with the shipped ladder and image, the offset applied by a T code,
// the values and the geometry lock kept across a restart, malformed numbers,
// a work shift typed while a program runs; the macro page's store, searches, wraps and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

// Every key and typed character gets ticks of its own, so that the display
// takes it before the next one.
std::string paced(const std::string& script) {
  std::string out;
  size_t start = 0;
  while (start < script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    const std::string line = script.substr(start, end - start);
    if (line.rfind("type ", 0) == 0) {
      for (char c : line.substr(5)) out += std::string("type ") + c + "\ntick 10\n";
    } else if (line.rfind("key ", 0) == 0) {
      out += line + "\ntick 10\n";
    } else {
      out += line + "\n";
    }
    start = end + 1;
  }
  return out;
}

std::string expect(int x, int y, const std::string& text) {
  return "expect-text " + std::to_string(x) + " " + std::to_string(y) + " " + text + "\n";
}

void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

TEST(OffsetPageRunner, LayoutCursorAndSearchesInEnglish) {
  TempDir base;
  prepare(base);
  std::string script = "set bit 28.0 1\ntick 1000\nkey OFFSET\ntick 60\ndump state page.json\n" +
                       expect(88, 18, "X          Z          R   T") + expect(64, 50, "-----      -----      -----") +
                       expect(360, 55, "U") + expect(360, 140, "X") + expect(1, 198, "01 GEOMETRY");
  for (int k = 0; k < 5; ++k) script += expect(0, 34 + 32 * k, "0" + std::to_string(k));
  script += "key P\ntype 45\nkey INPUT\ntick 30\n" + expect(0, 34, "30") + expect(0, 98, "32") +
            expect(1, 198, "32 GEOMETRY") +
            "key P\ntype 0\nkey INPUT\ntick 30\n" + expect(0, 34, "00") + expect(1, 198, "00 GEOMETRY") +
            "key P\ntype 45\nkey INPUT\nkey DOWN\ntick 30\n" + expect(1, 198, "32 WEAR") +
            "key DOWN\ntick 30\n" + expect(0, 34, "00") + expect(0, 162, "04") + expect(1, 198, "00 GEOMETRY");
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "page.json")["page"], 8);
}

TEST(OffsetPageRunner, MeasureInputAfterAnMdiMoveIsAppliedByTAndKept) {
  TempDir base;
  prepare(base);
  const std::string script =
      "tick 1000\nkey M2\ntick 100\nmdi G00 X50. Z10.\nkey M40\nrun-until-idle\n"
      "key OFFSET\ntick 60\nkey X\ntype 20.\nkey INPUT\ntick 30\n" +
      expect(56, 66, "30.000") +
      "dump state measured.json OFS1\n"
      // Malformed numbers: prompt 3, row 01 unchanged.
      "key X\ntype 1..2\nkey INPUT\ntick 5\ndump state twopoints.json OFS1\n"
      "key X\ntype -\nkey INPUT\ntick 5\ndump state minus.json OFS1\n"
      "key X\ntype .\nkey INPUT\ntick 5\ndump state point.json OFS1\n"
      "key T\ntype -\ntick 30\nkey INPUT\ntick 5\ndump state tip.json OFS1\n" +
      expect(56, 66, "30.000") +
      // Row 03: tip 2, then locked.
      "key P\ntype 3\nkey INPUT\nkey T\ntype 2\nkey INPUT\nkey INSERT\ntick 30\n"
      "mdi T0101\nkey M40\nrun-until-idle\ndump state applied.json\n";
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json measured = read_json(base / "measured.json");
  EXPECT_DOUBLE_EQ(measured["offsets"]["OFS1"]["x"].get<double>(), 30.0);
  EXPECT_DOUBLE_EQ(measured["offsets"]["OFS1"]["wear"]["x"].get<double>(), 0.0);
  EXPECT_EQ(measured["offsets"]["OFS1"]["tip"], 3);
  for (const char* f : {"twopoints.json", "minus.json", "point.json", "tip.json"}) {
    SCOPED_TRACE(f);
    nlohmann::json d = read_json(base / f);
    EXPECT_EQ(d["prompt"], 3);
    EXPECT_DOUBLE_EQ(d["offsets"]["OFS1"]["x"].get<double>(), 30.0);
    EXPECT_EQ(d["offsets"]["OFS1"]["tip"], 3);
  }
  EXPECT_NEAR(read_json(base / "applied.json")["position"]["absolute"]["x"].get<double>(), 20.0, 1e-9);

  // After a restart on the same base: the value, the lock and the tip.
  const std::string again = "tick 1000\nkey OFFSET\ntick 60\n" + expect(56, 66, "30.000") + expect(296, 130, "2") +
                            "dump state again.json OFS1 OFS3\n";
  HeadlessRun two = run_headless(base, paced(again));
  ASSERT_EQ(two.status, 0) << two.stderr_text;
  nlohmann::json d = read_json(base / "again.json");
  EXPECT_DOUBLE_EQ(d["offsets"]["OFS1"]["x"].get<double>(), 30.0);
  EXPECT_EQ(d["offsets"]["OFS3"]["locked"], 1);
  EXPECT_EQ(d["offsets"]["OFS3"]["tip"], 2);
}

// A work shift (row 00, W 2.) typed while a program runs renames the
// coordinates by 2 mm and nothing else, whenever it is typed: during a move,
// under a feed hold or in a dwell, every later absolute block ends at its
// programmed point (and the machine 2 mm short of where it would be).
// Without the relative re-base (No.4.1 = 0, No.3.1 = 0) the relative
// position only counts travel.
TEST(OffsetPageRunner, WorkShiftTypedDuringARunShiftsCoordinatesOnly) {
  struct Case {
    const char* name;
    const char* dwell;    // a block before the first move
    const char* typing;   // from the start to the typed shift
    bool held;            // typed under a feed hold: cycle start resumes
    bool no_rebase;
  };
  const std::string start = "hold M40\ntick 10\nrelease M40\n";
  const Case cases[] = {
      {"during a move", "", "tick 500\n", false, false},
      {"under a feed hold", "", "tick 500\nkey M39\ntick 100\n", true, false},
      {"during a move, no re-base", "", "tick 500\n", false, true},
      {"during a dwell", "G04 X8.\r\n", "tick 200\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    prepare(base);
    put_program(base, "O0840",
                std::string("O0840\r\nG50 X100. Z50.\r\nT0101\r\n") + c.dwell +
                    "G98 G01 Z30. F200\r\nZ10.\r\nX80. Z-10.\r\nG00 X100. Z50.\r\nM30\r\n");
    // Tool offset 01 Z +1 mm: the offset the relative position must not
    // gather at the shift.
    std::string script = "set bit 11.6 1\nset offset 1.Z 10000\n";
    if (c.no_rebase) script += "set bit 4.1 0\nset bit 3.1 0\n";
    script += "tick 1000\nkey M1\ntick 30\nprogram O0840\ntick 30\ndump state before.json\ntrace tr.csv\n" + start +
              c.typing + "key OFFSET\ntick 60\nkey P\ntype 0\nkey INPUT\ntick 30\nkey W\ntype 2.\nkey INPUT\ntick 30\n" +
              (c.held ? start : "") + "run-until-idle 400000\ntrace off\ndump state end.json\n";
    HeadlessRun run = run_headless(base, paced(script));
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    // The end of X80. Z-10.: the first tick of the closing rapid.
    const std::vector<TraceRow> rows = read_trace(base, "tr.csv");
    auto rapid = std::find_if(rows.begin(), rows.end(), [](const TraceRow& r) { return r.mode == 1; });
    ASSERT_NE(rapid, rows.end());
    EXPECT_EQ(rapid->az, -100000) << "G01 X80. Z-10. ends at absolute Z-10";
    EXPECT_EQ(rapid->ax, 800000);
    const nlohmann::json before = read_json(base / "before.json");
    const nlohmann::json end = read_json(base / "end.json");
    EXPECT_TRUE(end["alarms"].empty());
    EXPECT_EQ(end["run"]["parts"], before["run"]["parts"].get<int>() + 1);
    EXPECT_EQ(end["position"]["absolute"]["z"], 50);
    EXPECT_EQ(end["position"]["absolute"]["x"], 100);
    EXPECT_EQ(end["position"]["machine"]["z"], before["position"]["machine"]["z"].get<double>() + 1 - 2);
    if (c.no_rebase) {
      const double travel = end["position"]["machine"]["z"].get<double>() -
                            before["position"]["machine"]["z"].get<double>();
      EXPECT_NEAR(end["position"]["relative"]["z"].get<double>() - before["position"]["relative"]["z"].get<double>(),
                  travel, 1e-9);
    }
  }
}

TEST(MacroPageRunner, StoresSearchesWrapsAndRefuses) {
  TempDir base;
  prepare(base);
  const std::string blanks(10, ' ');
  const std::string script =
      "set bit 28.0 1\ntick 1000\nkey OFFSET\nkey OFFSET\ntick 60\ndump state page.json\n"
      "type 12.5\nkey INPUT\ntick 30\n" +
      expect(104, 34, "12.5") +
      "dump state stored.json #100\n"
      "type 1..2\nkey INPUT\ntick 5\ndump state twopoints.json #100\n"
      "type -\nkey INPUT\ntick 5\ndump state minus.json #100\n"
      "type 9999999999\nkey INPUT\ntick 5\ndump state big.json #100\n"
      "type 12345678901\ntick 30\n" +
      // The line's cursor underlines the tenth cell.
      expect(96, 198, "123456789") + "key INPUT\ntick 30\ndump state ten.json #100\n" +
      "key P\ntype 150\nkey INPUT\ntick 30\n" + expect(41, 198, "150") +
      "key P\ntype 300\nkey INPUT\ntick 30\n" + expect(41, 198, "199") +
      "key P\ntype 999\nkey INPUT\ntick 30\n" + expect(41, 198, "999") + expect(344, 146, "999") +
      "key P\ntype 50\nkey INPUT\ntick 30\n" + expect(41, 198, "100") + expect(24, 34, "100") +
      "key UP\ntick 30\n" + expect(41, 198, "999") + expect(344, 146, "999") +
      "key DOWN\ntick 30\n" + expect(41, 198, "100") + expect(24, 34, "100") +
      "key PLC_PULSE\ntick 30\n" + expect(41, 198, "100") +
      "set level 5\ntype 7\ntick 30\n" + expect(96, 198, blanks) + "key INPUT\ntick 5\ndump state level.json #100\n";
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "page.json")["page"], 9);
  EXPECT_EQ(read_json(base / "stored.json")["macro"]["#100"], 12.5);
  for (const char* f : {"twopoints.json", "minus.json", "big.json"}) {
    SCOPED_TRACE(f);
    nlohmann::json d = read_json(base / f);
    EXPECT_EQ(d["prompt"], 3);
    EXPECT_EQ(d["macro"]["#100"], 12.5);
  }
  EXPECT_EQ(read_json(base / "ten.json")["macro"]["#100"], 1234567890.0);
  nlohmann::json level = read_json(base / "level.json");
  EXPECT_EQ(level["macro"]["#100"], 1234567890.0);
  EXPECT_EQ(level["page"], 9);
}

}  // namespace
