// The diagnosis, PLC state and PLC data pages through the runner with the
// shipped ladder: searches, wraps, live bytes, the protected numbers, the
// symbol texts, the value entry and the dump's T, C, DT and DC items.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

// Every key and typed character gets ticks of its own.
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

TEST(DiagPageRunner, SearchesWrapsLiveBytesAndProtectedNumbers) {
  TempDir base;
  prepare(base);
  const std::string script =
      "set bit 28.0 1\ntick 1000\nkey M2\ntick 100\nkey DIAG\ntick 60\ndump state page.json\n" + expect(1, 0, "DIAGNOSIS") +
      expect(24, 34, "000") + expect(41, 198, "000") +
      "key P\ntype 24\nkey INPUT\ntick 30\n" + expect(24, 34, "024") + expect(41, 198, "024") +
      expect(72, 34, "00000000") +
      "hold M0\ntick 60\n" + expect(72, 34, "10000000") + "release M0\ntick 60\nkey M2\ntick 60\n" +
      expect(72, 34, "00000000") +
      // 106 and the wraps.
      "key P\ntype 999\nkey INPUT\ntick 30\n" + expect(41, 198, "106") + expect(24, 34, "096") +
      "key DOWN\ntick 30\n" + expect(41, 198, "000") + expect(24, 34, "000") +
      "key UP\ntick 30\n" + expect(41, 198, "106") + expect(24, 34, "096") +
      // A digit on a protected number in MDI mode at level 3: prompt 12.
      "set level 3\nkey P\ntype 74\nkey INPUT\ntick 30\ndump state before.json\ntype 5\ndump state protected.json\n";
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "page.json")["page"], 17);
  EXPECT_EQ(read_json(base / "before.json")["prompt"], 0);
  EXPECT_EQ(read_json(base / "protected.json")["prompt"], 12);
}

TEST(PlcStatePageRunner, SearchesMovesAndLiveBytes) {
  TempDir base;
  prepare(base);
  const std::string script =
      "set bit 28.0 1\ntick 1000\nkey DIAG\ntick 30\nkey DIAG\ntick 60\ndump state page.json\n" +
      expect(1, 0, "PLC STATE") + expect(24, 34, "X0000") +
      "key P\nkey H\ntype 15\nkey INPUT\ntick 30\n" + expect(41, 198, "Y0015") +
      // A digit before the letter is refused, so the search finds R0999.
      "key P\ntype 9\nkey R\ntype 9999\nkey INPUT\ntick 30\n" + expect(41, 198, "R0999") +
      "key DOWN\ntick 30\n" + expect(41, 198, "X0000") + expect(24, 34, "X0000") +
      "key UP\ntick 30\n" + expect(41, 198, "R0999") + expect(184, 34, "R0992") +
      // Screen 2 of X: six bytes in one column.
      "key P\nkey X\ntype 24\nkey INPUT\ntick 30\n" + expect(24, 114, "X0029") +
      "key RIGHT\ntick 30\n" + expect(41, 198, "X0024") +
      "key P\nkey H\ntype 8\nkey INPUT\nkey RIGHT\ntick 30\n" + expect(41, 198, "Y0016") +
      // Screen 11 of F: two columns.
      "key P\nkey F\ntype 255\nkey INPUT\ntick 30\n" + expect(24, 34, "F0240") + expect(184, 34, "F0248") +
      // X20 and its live digits.
      "key P\nkey X\ntype 20\nkey INPUT\ntick 30\n" + expect(392, 98, "00000000") +
      expect(1, 164, "SBK REF JOG HNDL ZRN MDI AUTO EDIT") + expect(1, 181, "Panel key EDIT") +
      "hold M0\ntick 60\n" + expect(392, 98, "00000001") + "release M0\ntick 60\n" +
      // L from bit 0 wraps to bit 7: the comment of X20.7.
      "key L\ntick 30\n" + expect(1, 181, "Panel key SINGLE BLOCK") + "key W\ntick 30\n" + expect(1, 181, "Panel key EDIT");
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "page.json")["page"], 18);
}

TEST(PlcDataPageRunner, SearchesValueEntryAndWraps) {
  TempDir base;
  prepare(base);
  const std::string script =
      "set bit 28.0 1\ntick 1000\nkey M2\ntick 100\n"
      // RESET with CAN silences alarm 301, whose page would come up.
      "hold RESET\nkey CAN\nrelease RESET\ntick 4\nkey SETTING\ntick 30\nkey L\ntick 30\ndump state switch.json\n"
      "key DIAG\ntick 30\nkey DIAG\ntick 30\nkey DIAG\ntick 60\ndump state page.json\n" +
      expect(1, 0, "PLC DATA") + expect(9, 34, "DT000") + expect(41, 198, "DT000") +
      "key P\nkey L\nkey T\ntype 5\nkey INPUT\ntick 30\n" + expect(41, 198, "DT005") +
      // DT0-DT15 take nothing.
      "type 12\ntick 10\n" + expect(96, 198, "        ") +
      "key P\nkey L\ntype 5\nkey INPUT\ntick 30\n" + expect(41, 198, "D0005") +
      "key P\nkey K\ntype 9999\nkey INPUT\ntick 30\n" + expect(41, 198, "C0099") +
      // DT16: the line holds eight characters (the eighth cell carries the
      // edit cursor, so seven are compared; the stored value shows the rest).
      "key P\nkey L\nkey T\ntype 16\nkey INPUT\ntick 30\ntype -99999999\ntick 10\n" + expect(96, 198, "-999999") +
      "key INPUT\ntick 30\n"
      // DC3: typed, moved, stored into DC4; a lone minus stores nothing.
      "key P\nkey L\nkey K\ntype 3\nkey INPUT\ntick 30\ntype 123\nkey DOWN\nkey INPUT\ntick 30\n"
      "type -\nkey INPUT\ntick 5\ndump state dc.json DC4\n"
      "key P\nkey L\ntype 5\nkey INPUT\ntick 30\ntype 999\nkey INPUT\ntick 30\n"
      "dump state stored.json DT16 DC4 D5 T0\n"
      // Wraps.
      "key P\nkey L\ntype 999\nkey INPUT\ntick 30\nkey DOWN\ntick 30\n" +
      expect(41, 198, "T0000") + "key UP\ntick 30\n" + expect(41, 198, "D0999") +
      "key P\nkey T\ntype 99\nkey INPUT\ntick 30\n" + expect(9, 34, "T0096") + expect(249, 34, "     ") +
      "key P\nkey L\nkey K\ntype 99\nkey INPUT\nkey PAGE_DOWN\ntick 30\n" + expect(41, 198, "D0000") +
      // Outside MDI mode nothing is typed.
      "key M0\ntick 60\ndump state editbefore.json D0\ntype 7\ntick 10\n" + expect(96, 198, "        ") + "key INPUT\ntick 30\ndump state edit.json D0\n";
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "switch.json")["switches"]["param"], 1);
  EXPECT_EQ(read_json(base / "page.json")["page"], 19);
  const nlohmann::json dc = read_json(base / "dc.json");
  EXPECT_EQ(dc["prompt"], 3);
  EXPECT_EQ(dc["plc"]["DC4"], 123);
  const nlohmann::json stored = read_json(base / "stored.json");
  EXPECT_EQ(stored["plc"]["DT16"], -9999999);
  EXPECT_EQ(stored["plc"]["DC4"], 123);
  EXPECT_EQ(stored["plc"]["D5"], 255);
  EXPECT_TRUE(stored["plc"]["T0"].contains("preset"));
  const nlohmann::json edit = read_json(base / "edit.json");
  EXPECT_EQ(edit["mode"], "MODE_EDIT");
  EXPECT_EQ(edit["plc"]["D0"], read_json(base / "editbefore.json")["plc"]["D0"]);
}

}  // namespace
