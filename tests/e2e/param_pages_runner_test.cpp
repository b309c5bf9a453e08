// The bit parameter, data parameter and pitch error pages through the runner
// with the shipped ladder: the numbering and searches across both parameter
// pages, the run-on, byte and bit editing, the limits and the baud rates,
// long values, the pitch table, and the dump's parameter and pitch items.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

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

std::string search(const std::string& n) { return "key P\ntype " + n + "\nkey INPUT\ntick 30\n"; }

void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

// MDI mode with the parameter switch on (RESET with CAN silences alarm 301).
const char kEditable[] =
    "set bit 28.0 1\ntick 1000\nkey M2\ntick 100\n"
    "hold RESET\nkey CAN\nrelease RESET\ntick 4\nkey SETTING\ntick 30\nkey L\ntick 30\n";

TEST(ParamPagesRunner, NumberingSearchesAndRunOn) {
  TempDir base;
  prepare(base);
  const std::string script =
      "set bit 28.0 1\ntick 1000\nkey PARAM\ntick 60\ndump state page.json\n" + expect(1, 0, "BIT PARAMETERS") +
      expect(24, 34, "001") + expect(41, 198, "001") + search("164") + expect(41, 198, "164") +
      "dump state s164.json\n" + search("160") + expect(41, 198, "014") + search("999") + expect(41, 198, "185") +
      search("100") + "dump state s100.json\n" + expect(1, 0, "DATA PARAMETERS") + expect(40, 198, "100") +
      search("3") + expect(41, 198, "003") + "dump state s3.json\n" + search("100") + search("170") +
      expect(41, 198, "168") + search("100") + search("200") + expect(41, 198, "185") +
      // Run-on at both ends of both pages.
      "key DOWN\ntick 30\n" + expect(40, 198, "015") + "key UP\ntick 30\n" + expect(41, 198, "185") +
      "key PAGE_DOWN\ntick 30\n" + expect(40, 198, "015") + "key PAGE_UP\ntick 30\n" + expect(41, 198, "185") +
      search("1") + "key UP\ntick 30\n" + expect(40, 198, "154") + "key DOWN\ntick 30\n" + expect(41, 198, "001") +
      // RIGHT: row 15 to 23; screen 2 stays; No. 147 stays.
      search("164") + "key RIGHT\ntick 30\n" + expect(41, 198, "178") + search("185") + "key RIGHT\ntick 30\n" +
      expect(41, 198, "185") + search("147") + "key RIGHT\ntick 30\n" + expect(40, 198, "147");
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "page.json")["page"], 11);
  EXPECT_EQ(read_json(base / "s100.json")["page"], 12);
  EXPECT_EQ(read_json(base / "s3.json")["page"], 11);
}

TEST(ParamPagesRunner, ByteAndBitEditing) {
  TempDir base;
  prepare(base);
  const std::string script =
      std::string(kEditable) + "key PARAM\ntick 60\n" + search("6") + expect(73, 198, "=") +
      // The names of byte 5's bits and the text of the cursor bit; L and W move it.
      expect(0, 164, "- - - - - DOGY DOGZ DOGX") + expect(0, 181, "Reserved (PLC reads F203.7)") + "key L\ntick 30\n" +
      expect(0, 181, "Reserved (PLC reads F203.6)") + "key W\ntick 30\n" + expect(0, 181, "Reserved (PLC reads F203.7)") +
      "type 1012\nkey INPUT\ntick 30\ndump state byte.json F203\n" + expect(72, 114, "00000101") +
      // Bit mode: "1" sets bit 7 at once, "2" changes nothing.
      "key INSERT\ntick 30\n" + expect(73, 198, " ") + "type 1\ntick 30\ntype 2\ntick 30\ndump state bit.json\n" +
      expect(80, 114, "0000101") +
      // Holding LEFT past the hold count gives one INSERT: byte mode again.
      "hold LEFT\ntick 200\nrelease LEFT\ntick 30\n" + expect(73, 198, "=") +
      // No. 177 (byte 21) is refused at level 3 and stored at level 2.
      "set level 3\n" + search("177") + "type 1\nkey INPUT\ntick 30\ndump state l3.json\n" +
      "set level 2\ntype 1\nkey INPUT\ntick 30\ndump state l2.json\n" +
      // Outside MDI mode nothing is typed.
      "key M0\ntick 60\n" + expect(73, 198, " ") + "type 1\ntick 10\n" + expect(96, 198, "       ");
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json byte = read_json(base / "byte.json");
  EXPECT_EQ(byte["params"]["bits"][5], 5);
  EXPECT_EQ(byte["plc"]["F203"], 5);
  EXPECT_EQ(read_json(base / "bit.json")["params"]["bits"][5], 0x85);
  EXPECT_NE(read_json(base / "l3.json")["params"]["bits"][21], 1);
  EXPECT_EQ(read_json(base / "l2.json")["params"]["bits"][21], 1);
}

TEST(ParamPagesRunner, DataEditingLimitsBaudRatesAndLongValues) {
  TempDir base;
  prepare(base);
  const std::string script =
      std::string(kEditable) + "set word 7 921571875\nkey PARAM\ntick 60\nkey PARAM\ntick 60\n" + search("44") + expect(0, 181, "Serial port baud rate") +
      "type 9600\nkey INPUT\ntick 30\ndump state baud.json\n" +
      "type 9601\nkey INPUT\ntick 30\ndump state bad.json\n" + "key CAN\ntick 30\ndump state can.json\n" +
      // The earlier message times out before the next one.
      "tick 2000\n" +
      search("42") + "type -5\nkey INPUT\ntick 30\ndump state min.json\n" +
      "set level 3\n" + search("98") + "type 100\nkey INPUT\ntick 30\ndump state w83l3.json\n" +
      "set level 2\ntype 100\nkey INPUT\ntick 30\ndump state w83l2.json\n" +
      // A lone "-": prompt 3, nothing stored.
      search("44") + "type -\nkey INPUT\ntick 30\ndump state minus.json\n" +
      // A nine-character value in the cursor cell and after the cursor left.
      search("22") + expect(64, 146, "921571875") + "key DOWN\ntick 30\n" + expect(64, 146, "921571875");
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "baud.json")["params"]["words"][29], 9600);
  const nlohmann::json bad = read_json(base / "bad.json");
  EXPECT_EQ(bad["prompt"], 5);
  EXPECT_EQ(bad["params"]["words"][29], 9600);
  EXPECT_EQ(read_json(base / "min.json")["prompt"], 5);
  EXPECT_NE(read_json(base / "w83l3.json")["params"]["words"][83], 100);
  EXPECT_EQ(read_json(base / "w83l2.json")["params"]["words"][83], 100);
  const nlohmann::json minus = read_json(base / "minus.json");
  EXPECT_EQ(minus["prompt"], 3);
  EXPECT_EQ(minus["params"]["words"][29], 9600);
}

TEST(ParamPagesRunner, PitchTableEntriesSearchesAndRestart) {
  TempDir base;
  prepare(base);
  const std::string script =
      std::string(kEditable) + "set level 2\nkey PARAM\ntick 60\nkey PARAM\ntick 60\nkey PARAM\ntick 60\n" +
      "dump state page.json\n" + expect(1, 0, "PITCH ERROR COMP.") + expect(24, 34, "000") +
      "key X\ntype 3.9\nkey INPUT\ntick 30\ndump state x0.json PX0\n" + expect(114, 34, "3") +
      "key X\ntype -3.9\nkey INPUT\ntick 30\ndump state neg.json PX0\n" +
      "key X\ntype 256\nkey INPUT\ntick 30\ndump state big.json PX0\n" +
      "key Z\ntype 1..2\nkey INPUT\ntick 30\ndump state dots.json PZ0\n" +
      "key Z\ntype -\nkey INPUT\ntick 30\ndump state minus.json PZ0\n" +
      "key X\ntype 5\nkey DOWN\ntick 30\nkey INPUT\ntick 30\ndump state moved.json PX0 PX1\n" +
      // Two axes: H selects nothing.
      "key H\ntick 10\ntype 7\nkey INPUT\ntick 30\ndump state h.json PY1\n" +
      "key UP\nkey UP\ntick 30\n" + expect(40, 198, "255") + search("300") + expect(40, 198, "255") +
      "set level 3\nkey X\ntype 9\nkey INPUT\ntick 30\ndump state l3.json PX255\n";
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  HeadlessRun again = run_headless(base, "tick 20\ndump state after.json PX0 PX1\n");
  ASSERT_EQ(again.status, 0) << again.stderr_text;
  EXPECT_EQ(read_json(base / "page.json")["page"], 13);
  EXPECT_EQ(read_json(base / "x0.json")["pitch"]["X0"], 3);
  EXPECT_EQ(read_json(base / "neg.json")["pitch"]["X0"], -3);
  const nlohmann::json big = read_json(base / "big.json");
  EXPECT_EQ(big["prompt"], 5);
  EXPECT_EQ(big["pitch"]["X0"], -3);
  EXPECT_EQ(read_json(base / "dots.json")["prompt"], 3);
  EXPECT_EQ(read_json(base / "dots.json")["pitch"]["Z0"], 0);
  EXPECT_EQ(read_json(base / "minus.json")["prompt"], 3);
  EXPECT_EQ(read_json(base / "moved.json")["pitch"]["X1"], 5);
  EXPECT_EQ(read_json(base / "moved.json")["pitch"]["X0"], -3);
  EXPECT_EQ(read_json(base / "h.json")["pitch"]["Y1"], 0);
  EXPECT_EQ(read_json(base / "l3.json")["pitch"]["X255"], 0);
  const nlohmann::json after = read_json(base / "after.json");
  EXPECT_EQ(after["pitch"]["X0"], -3);
  EXPECT_EQ(after["pitch"]["X1"], 5);
}

}  // namespace
