// The MDI page through the runner with the shipped ladder and the first-start
// image: G codes and words composed into the block, the ranges, the axis
// pairs, S without four digits, the typed-number check, DELETE and RESET;
// in memory mode the MDI and directory pages select programs by number. The
// directory page's screens, sizes and EOB, the position page's contrast
// steps kept across a restart, and a whole session ride along.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

namespace stdfs = std::filesystem;

std::string user(const TempDir& base) { return base / "nflash/rl270e/user"; }

void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  stdfs::create_directories(user(base));
  write_file(user(base) + "/O0001.CNC", "O0001\r\nN10 G0 X10.\r\nM30\r\n");
  write_file(user(base) + "/O0012.CNC", "O0012\r\nN10 G0\r\nM30\r\n");
  write_file(user(base) + "/O9001.CNC", "O9001\r\nM30\r\n");
}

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

// MDI mode by the panel's key, then the MDI page (PROG, then its second page).
const std::string kMdi = "tick 1000\nkey M2\ntick 100\nkey PROG\nkey PAGE_DOWN\ntick 60\n";

TEST(MdiPageRunner, ComposesTheBlockFromGCodesAndWords) {
  TempDir base;
  prepare(base);
  const std::string script =
      kMdi + "type G1\nkey INPUT\ntype G99\nkey INPUT\ntype X20\nkey INPUT\ntype Z-5\nkey INPUT\n"
             "type F.2\nkey INPUT\ntick 30\ndump state block.json\n" +
      expect(26, 46, "G01") + expect(26, 74, "G99") +
      // G6.2 is stored as its internal number.
      "type G6.2\nkey INPUT\ntick 30\ndump state g62.json\n" + expect(26, 46, "G6.2") +
      // U after X: only U stays, and the X row is blanked.
      "type U3\nkey INPUT\ntick 30\ndump state u.json\n" + expect(82, 31, "          ") +
      // S 2560 without bit 0.4 is 60.
      "set bit 0.4 0\ntype S2560\nkey INPUT\ntick 30\ndump state s.json\n" + expect(138, 157, "60") +
      // T below 64 is refused, 64 taken.
      "type T50\nkey INPUT\ntick 30\ndump state t50.json\ntype T64\nkey INPUT\ntick 30\ndump state t64.json\n"
      // F 600 per revolution is out of range; after G98 it is per minute.
      "type F600\nkey INPUT\ntick 30\ndump state f600.json\n"
      "type G98\nkey INPUT\ntype F600\nkey INPUT\ntick 30\ndump state f600min.json\n"
      // G7 has no group here.
      "type G7\nkey INPUT\ntick 30\ndump state g7.json\n"
      // A fourth G character and a tenth word character are ignored.
      "type G0401\nkey INPUT\ntype Z1234.56789\nkey INPUT\ntick 30\ndump state long.json\n";
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "block.json")["mdi"]["text"], "G1 G99 X20.000 Z-5.000 F0.2000 ");
  EXPECT_EQ(read_json(base / "g62.json")["mdi"]["text"], "G124 G99 X20.000 Z-5.000 F0.2000 ");
  EXPECT_EQ(read_json(base / "u.json")["mdi"]["text"], "G124 G99 Z-5.000 U3.000 F0.2000 ");
  EXPECT_EQ(read_json(base / "s.json")["mdi"]["text"], "G124 G99 Z-5.000 U3.000 F0.2000 S60 ");
  EXPECT_EQ(read_json(base / "t50.json")["prompt"], 5);
  EXPECT_EQ(read_json(base / "t50.json")["mdi"]["text"], "G124 G99 Z-5.000 U3.000 F0.2000 S60 ");
  EXPECT_EQ(read_json(base / "t64.json")["mdi"]["text"], "G124 G99 Z-5.000 U3.000 F0.2000 S60 T64 ");
  nlohmann::json f600 = read_json(base / "f600.json");
  EXPECT_EQ(f600["prompt"], 5);
  EXPECT_EQ(f600["mdi"]["text"], "G124 G99 Z-5.000 U3.000 F0.2000 S60 T64 ");
  EXPECT_EQ(read_json(base / "f600min.json")["mdi"]["text"], "G124 G98 Z-5.000 U3.000 F600 S60 T64 ");
  EXPECT_EQ(read_json(base / "g7.json")["prompt"], 11);
  EXPECT_EQ(read_json(base / "long.json")["mdi"]["text"], "G124 G98 G40 Z1234.568 U3.000 F600 S60 T64 ");
}

TEST(MdiPageRunner, DeleteBadNumbersAndReset) {
  TempDir base;
  prepare(base);
  const std::string script =
      kMdi + "type X20\nkey INPUT\ntype Z1\nkey INPUT\ntick 30\n"
             // DELETE on a selected X empties it.
             "type X\nkey DELETE\ntick 30\ndump state deleted.json\n" +
      expect(82, 31, "          ") +
      // Malformed numbers: prompt 3, nothing stored. A prompt stays for 20
      // display loops after it changed (about 480 ticks), so each case first
      // lets the one before go and sets it anew.
      "type X1..2\nkey INPUT\ntick 30\ndump state twopoints.json\n"
      "tick 600\ntype X-\nkey INPUT\ntick 30\ndump state minus.json\n"
      "tick 600\ntype G.\nkey INPUT\ntick 30\ndump state point.json\n"
      // RESET empties every field and the block.
      "type G1\nkey INPUT\ntick 30\nkey RESET\ntick 60\ndump state reset.json\n" + expect(26, 46, "   ") +
      expect(82, 45, "         ") +
      // The next entry brings no G code of before back.
      "type X1\nkey INPUT\ntick 30\ndump state after.json\n";
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "deleted.json")["mdi"]["text"], "Z1.000 ");
  for (const char* f : {"twopoints.json", "minus.json", "point.json"}) {
    SCOPED_TRACE(f);
    nlohmann::json d = read_json(base / f);
    EXPECT_EQ(d["prompt"], 3);
    EXPECT_EQ(d["mdi"]["text"], "Z1.000 ");
  }
  EXPECT_EQ(read_json(base / "reset.json")["mdi"]["text"], "");
  EXPECT_EQ(read_json(base / "after.json")["mdi"]["text"], "X1.000 ");
}

// On the MDI page and on the directory page alike.
TEST(MdiPageRunner, MemoryModeSelectsProgramsByNumber) {
  for (const char* page : {"key PAGE_DOWN\n", "key PAGE_DOWN\nkey PAGE_DOWN\n"}) {
    SCOPED_TRACE(page);
    TempDir base;
    prepare(base);
    const std::string script =
        "tick 1000\nkey M1\ntick 100\nkey PROG\n" + std::string(page) + "tick 60\n"
        "key O\nkey DOWN\ntick 60\ndump state down1.json\n"
        "key O\nkey DOWN\ntick 60\ndump state down2.json\n"
        "type O12\nkey UP\ntick 60\ndump state up.json\n"
        "type O9001\nkey DOWN\ntick 60\nkey PROG\ntick 60\ndump state protected.json\n";
    HeadlessRun run = run_headless(base, paced(script));
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(read_json(base / "down1.json")["program"]["name"], "O0012");
    EXPECT_EQ(read_json(base / "down2.json")["program"]["name"], "O0001");
    EXPECT_EQ(read_json(base / "up.json")["program"]["name"], "O0012");
    nlohmann::json p = read_json(base / "protected.json");
    EXPECT_EQ(p["program"]["name"], "O0012");
    bool alarm309 = false;
    for (const auto& a : p["alarms"]) alarm309 = alarm309 || a["number"] == 309;
    EXPECT_TRUE(alarm309);
  }
}

TEST(PositionPageRunner, ContrastStepsWithALetterSelectedAndIsKept) {
  TempDir base;
  prepare(base);
  std::string ups;
  for (int i = 0; i < 32; ++i) ups += "key UP\n";
  // The shipped start page is the absolute one; page 1 is before it.
  HeadlessRun one = run_headless(
      base, paced("tick 1000\nkey PAGE_UP\ntick 60\ndump state before.json\nkey DOWN\ntick 30\ndump state start.json\nkey W\n" + ups +
                  "tick 30\ndump state low.json\nkey DOWN\ntick 30\ndump state one.json\n"));
  ASSERT_EQ(one.status, 0) << one.stderr_text;
  nlohmann::json start = read_json(base / "start.json");
  EXPECT_EQ(start["page"], 1);
  // Nothing selected: DOWN leaves the contrast.
  EXPECT_EQ(start["lcd_contrast"], read_json(base / "before.json")["lcd_contrast"]);
  EXPECT_EQ(read_json(base / "low.json")["lcd_contrast"], 0);
  EXPECT_EQ(read_json(base / "one.json")["lcd_contrast"], 1);
  HeadlessRun two = run_headless(base, "tick 1000\ndump state again.json\n");
  ASSERT_EQ(two.status, 0) << two.stderr_text;
  EXPECT_EQ(read_json(base / "again.json")["lcd_contrast"], 1);
}

}  // namespace

namespace {

// A program file of exactly `bytes` bytes.
std::string sized_program(const std::string& name, size_t bytes) {
  std::string text = name + "\r\n";
  const size_t tail = 5;   // "M30\r\n"
  size_t rest = bytes - text.size() - tail;
  size_t lines = rest / 8;
  size_t left = rest - lines * 8;
  if (left > 0 && left < 4) {
    --lines;
    left += 8;
  }
  for (size_t i = 0; i < lines; ++i) text += "G0 X1.\r\n";
  if (left > 0) text += "(" + std::string(left - 4, 'A') + ")\r\n";
  return text + "M30\r\n";
}

// The user partition of the directory tests: O0001-O0039 and O9001, with
// O0005 of 12,000 bytes and O0006 of 1,024.
void prepare_directory(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  stdfs::create_directories(user(base));
  for (int n = 1; n <= 39; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "O%04d", n);
    std::string text = std::string(name) + "\r\nN10 G0 X" + std::to_string(n) + ".\r\nM30\r\n";
    if (n == 5) text = sized_program(name, 12000);
    if (n == 6) text = sized_program(name, 1024);
    write_file(user(base) + "/" + name + ".CNC", text);
  }
  write_file(user(base) + "/O9001.CNC", "O9001\r\nM30\r\n");
}

// Memory mode, then the directory page (the PROG group's third page).
const std::string kDirectory = "tick 1000\nkey M1\ntick 100\nkey PROG\nkey PAGE_DOWN\nkey PAGE_DOWN\ntick 100\n";

TEST(DirectoryPageRunner, ListsScreensSizesAndOpensTheCursorProgram) {
  TempDir base;
  prepare_directory(base);
  ASSERT_EQ(read_file(user(base) + "/O0005.CNC").size(), 12000u);
  ASSERT_EQ(read_file(user(base) + "/O0006.CNC").size(), 1024u);
  size_t used = 0;
  for (const auto& e : stdfs::directory_iterator(user(base))) used += stdfs::file_size(e.path());
  char used_text[24];
  std::snprintf(used_text, sizeof used_text, "%4ld KB", static_cast<long>((used + 1023) / 1024));
  const std::string used_str = used_text;
  const size_t lead = used_str.find_first_not_of(' ');
  const std::string script =
      kDirectory + "dump state dir.json\n" + expect(242, 36, "40") +
      expect(226 + 8 * static_cast<int>(lead), 54, used_str.substr(lead)) + expect(10, 88, "O0001") +
      expect(270, 168, "O0036") +
      // Screen 2 holds four programs; INSERT again goes back to screen 1.
      "key INSERT\ntick 60\n" + expect(10, 88, "O0037") + expect(166, 88, "O9001") + expect(218, 88, "     ") +
      "key INSERT\ntick 60\n" + expect(10, 88, "O0001") +
      // The info line: 12,000 bytes in KiB rounded up, 1,024 in bytes.
      "key RIGHT\nkey RIGHT\nkey RIGHT\nkey RIGHT\ntick 60\n" + expect(57, 187, "12KB") +
      "key RIGHT\ntick 60\n" + expect(41, 187, "1024B") +
      "key EOB\ntick 60\ndump state eob.json\n"
      // From the last program DOWN goes to screen 1, slot 40 mod 6 = 4.
      "key INSERT\ntick 60\nkey DOWN\ntick 60\nkey EOB\ntick 60\ndump state down.json\n"
      // O9001 at level 3: alarm 309, the program stays.
      "key INSERT\ntick 60\nkey EOB\ntick 60\ndump state protected.json\n";
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "dir.json")["page"], 7);
  EXPECT_EQ(read_json(base / "eob.json")["program"]["name"], "O0006");
  EXPECT_EQ(read_json(base / "down.json")["program"]["name"], "O0004");
  nlohmann::json p = read_json(base / "protected.json");
  EXPECT_EQ(p["program"]["name"], "O0004");
  bool alarm309 = false;
  for (const auto& a : p["alarms"]) alarm309 = alarm309 || (a["number"] == 309 && a["text"] == "O9001");
  EXPECT_TRUE(alarm309);
}

// A file manager's copy, O0001 (copy).CNC, shares program number 1: the
// page lists O0001 and O0003 and nothing in a third slot; the cursor wraps
// after O0003 and EOB opens O0001.
TEST(DirectoryPageRunner, ACopyOfAProgramIsListedOnce) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  stdfs::create_directories(user(base));
  write_file(user(base) + "/O0001.CNC", "O0001\r\nN10 G0 X10.\r\nM30\r\n");
  write_file(user(base) + "/O0001 (copy).CNC", "O0001\r\nN10 G0 X10.\r\nM30\r\n");
  write_file(user(base) + "/O0003.CNC", "O0003\r\nM30\r\n");
  const std::string script = kDirectory + expect(10, 88, "O0001") + expect(62, 88, "O0003") +
                             expect(114, 88, "     ") + expect(250, 36, "2") + "key RIGHT\nkey RIGHT\ntick 60\n" +
                             "key EOB\ntick 100\ndump state eob.json\n";
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json eob = read_json(base / "eob.json");
  EXPECT_EQ(eob["store"]["count"], 2);
  EXPECT_EQ(eob["program"]["name"], "O0001");
  EXPECT_TRUE(eob["alarms"].empty()) << eob["alarms"];
}

// A program number whose only file is not named as the program is opened
// (O0001.CNC) is no program: the start takes O0003 without an alarm, the
// page lists O0003 alone, and O1 EOB in EDIT makes a new O0001 beside the
// untouched file.
TEST(DirectoryPageRunner, ANumberWhoseOnlyFileIsNotItsNameIsNoProgram) {
  for (const char* odd : {"O0001 (copy).CNC", "O0001A.CNC", "o0001.CNC"}) {
    SCOPED_TRACE(odd);
    TempDir base;
    stage_shipped_ladder(base.path());
    stage_first_start_image(base.path());
    stdfs::create_directories(user(base));
    const std::string odd_text = "O0001\r\nN10 G0 X10.\r\nM30\r\n";
    write_file(user(base) + "/" + odd, odd_text);
    write_file(user(base) + "/O0003.CNC", "O0003\r\nM30\r\n");
    const std::string script = kDirectory + "dump state dir.json\n" + expect(10, 88, "O0003") +
                               expect(62, 88, "     ") + expect(250, 36, "1") +
                               "key M0\ntick 100\nkey PROG\ntick 60\ntype O1\nkey EOB\ntick 100\n"
                               "key M1\ntick 100\ndump state new.json\n";
    HeadlessRun run = run_headless(base, paced(script));
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json dir = read_json(base / "dir.json");
    EXPECT_TRUE(dir["alarms"].empty()) << dir["alarms"];
    EXPECT_EQ(dir["program"]["name"], "O0003");
    EXPECT_EQ(dir["store"]["count"], 1);
    const nlohmann::json made = read_json(base / "new.json");
    EXPECT_TRUE(made["alarms"].empty()) << made["alarms"];
    EXPECT_EQ(made["program"]["name"], "O0001");
    EXPECT_EQ(read_file(user(base) + "/O0001.CNC").rfind("O0001", 0), 0u);
    EXPECT_EQ(read_file(user(base) + "/" + odd), odd_text);
  }
}

TEST(DirectoryPageRunner, WithoutProgramsEobAndTheCursorKeysDoNothing) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  stdfs::create_directories(user(base));
  const std::string script = kDirectory +
                             "dump state before.json\nkey DOWN\nkey RIGHT\nkey UP\nkey LEFT\nkey EOB\ntick 60\n"
                             "dump state after.json\n";
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json before = read_json(base / "before.json");
  nlohmann::json after = read_json(base / "after.json");
  EXPECT_EQ(before["page"], 7);
  EXPECT_EQ(after["page"], 7);
  EXPECT_EQ(after["program"], before["program"]);
  EXPECT_EQ(after["store"]["count"], 0);
  EXPECT_EQ(after["alarms"].size(), before["alarms"].size());
}

}  // namespace

namespace {

// A session as an operator would have it: a new program by EOB with two
// blocks, renamed, found in the directory, an MDI block composed, then the
// relative position page and the status block beside it.
TEST(PagesSessionRunner, NewProgramDirectoryMdiAndPositionPage) {
  TempDir base;
  prepare(base);
  const std::string script =
      "tick 1000\nkey M0\ntick 100\nkey PROG\ntick 60\n"
      "type O100\nkey EOB\ntick 60\ndump state created.json\n"
      "type G0X10.\nkey EOB\ntype G1Z-5.\nkey EOB\ntick 60\n"
      "type O101\nkey ALTER\ntick 60\ndump state renamed.json\n"
      // Memory mode, the directory page: O0001, O0012, O0101 (O9001 is listed too).
      "key M1\ntick 100\nkey PROG\nkey PAGE_DOWN\nkey PAGE_DOWN\ntick 100\ndump state dir.json\n" +
      expect(114, 88, "O0101") +
      // MDI mode, the MDI page.
      "key M2\ntick 100\nkey PAGE_UP\ntick 60\ntype G1\nkey INPUT\ntype X20\nkey INPUT\ntick 30\n"
      "dump state mdi.json\n" +
      expect(26, 46, "G01") +
      // The relative position page with the program line in the big digits.
      "key POS\ntick 60\nkey PAGE_UP\ntick 60\ndump state pos.json\n" + expect(24, 33, "O0101") +
      expect(24, 82, "U") + expect(168, 82, "0.000") + expect(390, 0, "O0101") + expect(360, 20, "G97");
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "created.json")["program"]["name"], "O0100");
  EXPECT_EQ(read_json(base / "renamed.json")["program"]["name"], "O0101");
  const std::string text = read_file(user(base) + "/O0101.CNC");
  EXPECT_NE(text.find("X10."), std::string::npos) << text;
  EXPECT_NE(text.find("Z-5."), std::string::npos) << text;
  EXPECT_FALSE(stdfs::exists(user(base) + "/O0100.CNC"));
  EXPECT_EQ(read_json(base / "dir.json")["page"], 7);
  nlohmann::json mdi = read_json(base / "mdi.json");
  EXPECT_EQ(mdi["page"], 6);
  EXPECT_EQ(mdi["mdi"]["text"], "G1 X20.000 ");
  EXPECT_EQ(read_json(base / "pos.json")["page"], 1);
}

}  // namespace
