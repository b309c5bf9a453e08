// The program page through the runner with the shipped ladder and the
// first-start image (level 3, the program switch on by the start's
// recomputation, the shipped settings file with its format code): opening
// and stepping by number, editing and the header comment, the store
// commands, the protection of O9000-O9999 and a rename that cannot be done.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

namespace stdfs = std::filesystem;

const char* const kO0001 = "O0001 (O0001 SHAFT)\r\nN10 G0 X100. Z5.\r\nN20 G1 X50.\r\nN30 M5\r\nM30\r\n";
const char* const kO0012 = "O0012\r\nN10 G0\r\nM30\r\n";
const char* const kO9001 = "O9001\r\nM30\r\n";
// The shipped settings file's format code.
const char* const kFormatCode = "-468";

std::string user(const TempDir& base) { return base / "nflash/rl270e/user"; }

void prepare(const TempDir& base, bool o0012 = true, bool o9001 = true) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  stdfs::create_directories(user(base));
  write_file(user(base) + "/O0001.CNC", kO0001);
  if (o0012) write_file(user(base) + "/O0012.CNC", kO0012);
  if (o9001) write_file(user(base) + "/O9001.CNC", kO9001);
}

// Edit mode by the panel's key, then the program page.
const std::string kStart = "tick 1000\nkey M0\ntick 100\nkey PROG\n";

// The program page's idle display loop in edit mode (about 31 ticks, the
// editor window waits 7) is longer than the runner's key step, which waits
// for the display to take each key; every key gets 10 more ticks besides,
// the pace these scripts' waits were measured with.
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

HeadlessRun run_paced(const TempDir& base, const std::string& script) { return run_headless(base, paced(script)); }

std::string expect(int x, int y, const std::string& text) {
  return "expect-text " + std::to_string(x) + " " + std::to_string(y) + " " + text + "\n";
}

std::vector<std::string> programs(const TempDir& base) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(user(base))) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Every line ends in CR LF; no lone CR or LF.
bool crlf_only(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return text.empty() || text.back() == '\n';
}

bool has_alarm(const nlohmann::json& d, int number, const std::string& text) {
  for (const auto& a : d["alarms"])
    if (a["number"] == number && a["text"].get<std::string>().rfind(text, 0) == 0) return true;
  return false;
}

TEST(ProgramPageRunner, OpenStepAndEdit) {
  TempDir base;
  prepare(base);
  const std::string script =
      kStart + "type O12\nkey DOWN\ntick 60\ndump state open.json\n" + expect(390, 0, "O0012") + expect(0, 20, "O0012") +
      expect(0, 38, "N10 G0") +
      // Stepping wraps from the highest to the lowest, skipping O9001 at level 3.
      "key O\nkey DOWN\ntick 60\ndump state step1.json\nkey O\nkey DOWN\ntick 60\ndump state step2.json\n"
      "type O77\nkey DOWN\ntick 60\ndump state missing.json\n" +
      expect(30, 201, "O") + expect(40, 201, "77") +
      "key CAN\n"
      // Editing O0012: a word at the end of N10 G0, then EOB.
      "key RIGHT\nkey RIGHT\nkey RIGHT\nkey RIGHT\nkey RIGHT\nkey RIGHT\ntype X100.5\nkey EOB\ntick 60\n"
      "dump state edited.json\n"
      "key INSERT\ntick 60\ntype ROUGH\nkey INPUT\ntick 60\ndump state comment.json\n" +
      expect(0, 20, "O0012 (ROUGH)");
  HeadlessRun run = run_paced(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json open = read_json(base / "open.json");
  EXPECT_EQ(open["program"]["name"], "O0012");
  EXPECT_EQ(open["editor"]["last_line"], 2);
  EXPECT_EQ(read_json(base / "step1.json")["program"]["name"], "O0001");
  EXPECT_EQ(read_json(base / "step2.json")["program"]["name"], "O0012");
  nlohmann::json missing = read_json(base / "missing.json");
  EXPECT_EQ(missing["prompt"], 10);
  EXPECT_EQ(missing["program"]["name"], "O0012");
  EXPECT_EQ(read_json(base / "edited.json")["alarms"].size(), 0u);
  EXPECT_EQ(read_json(base / "comment.json")["alarms"].size(), 0u);
  const std::string text = read_file(user(base) + "/O0012.CNC");
  EXPECT_EQ(text, "O0012 (ROUGH)\r\nN10 G0 X100.5\r\n\r\nM30\r\n");
  EXPECT_TRUE(crlf_only(text));
}

TEST(ProgramPageRunner, StoreCommands) {
  TempDir base;
  prepare(base);
  const std::string script = kStart +
                             // Create O0007 as a copy of O0001.
                             "type O7\nkey INSERT\ntick 60\ndump state created.json\n"
                             "type O7\nkey DELETE\ntick 60\ndump state deleted.json\n"
                             // Back to O0001 and rename it O0002.
                             "type O1\nkey DOWN\ntick 60\ntype O2\nkey ALTER\ntick 60\ndump state renamed.json\n"
                             // A new empty program by EOB.
                             "type O30\nkey EOB\ntick 60\ndump state new.json\n";
  HeadlessRun run = run_paced(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json created = read_json(base / "created.json");
  EXPECT_EQ(created["program"]["name"], "O0007");
  nlohmann::json deleted = read_json(base / "deleted.json");
  EXPECT_EQ(deleted["program"]["name"], "O0012");
  EXPECT_EQ(read_json(base / "renamed.json")["program"]["name"], "O0002");
  nlohmann::json made = read_json(base / "new.json");
  EXPECT_EQ(made["program"]["name"], "O0030");
  EXPECT_EQ(made["alarms"].size(), 0u);
  EXPECT_EQ(programs(base), (std::vector<std::string>{"O0002.CNC", "O0012.CNC", "O0030.CNC", "O9001.CNC"}));
  EXPECT_EQ(read_file(user(base) + "/O0002.CNC"), "O0002 (O0002)\r\nN10 G0 X100. Z5.\r\nN20 G1 X50.\r\nN30 M5\r\nM30\r\n");
  EXPECT_EQ(read_file(user(base) + "/O0030.CNC"), "O0030 (O0030)\r\n\r\n");
  for (const std::string& name : programs(base)) EXPECT_TRUE(crlf_only(read_file(user(base) + "/" + name))) << name;
}

TEST(ProgramPageRunner, CreateCopiesTheOpenProgram) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_paced(base, kStart + "type O7\nkey INSERT\ntick 60\ndump state created.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "created.json")["program"]["name"], "O0007");
  EXPECT_EQ(read_file(user(base) + "/O0007.CNC"),
            "O0007 (O0007)\r\nN10 G0 X100. Z5.\r\nN20 G1 X50.\r\nN30 M5\r\nM30\r\n");
  EXPECT_EQ(read_file(user(base) + "/O0001.CNC"), kO0001);
}

TEST(ProgramPageRunner, DeletingTheOnlyProgramLeavesNone) {
  TempDir base;
  prepare(base, false, false);
  HeadlessRun run = run_paced(base, kStart + "type O1\nkey DELETE\ntick 60\ndump state s.json\n" + expect(390, 0, "O----"));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "s.json")["program"]["name"], "O----");
  EXPECT_TRUE(programs(base).empty());
}

TEST(ProgramPageRunner, ProtectedProgramsAndDeleteAll) {
  TempDir base;
  prepare(base);
  const std::string script = kStart + "type O9001\nkey DOWN\ntick 60\ndump state refused.json\n"
                                      // The start keeps the alarm page away for 1200 ticks; then it opens.
                                      "tick 800\nkey PROG\n"
                                      "type O-999\nkey DELETE\ntick 60\ndump state all.json\n";
  HeadlessRun run = run_paced(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json refused = read_json(base / "refused.json");
  EXPECT_TRUE(has_alarm(refused, 309, "O9001")) << refused["alarms"];
  EXPECT_EQ(refused["program"]["name"], "O0001");
  EXPECT_EQ(programs(base), std::vector<std::string>{"O9001.CNC"});
  EXPECT_EQ(read_json(base / "all.json")["program"]["name"], "O----");
}

TEST(ProgramPageRunner, TheFormatCodeKeepsTheProtectionAboveLevelTwo) {
  struct Case {
    const char* what;
    const char* level;
    const char* after;   // key(s) after DELETE
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"level 3", "", "key INPUT\ntick 60\n", {"O9001.CNC"}},
      {"cancelled", "", "key CAN\nkey INPUT\ntick 60\n", {"O0001.CNC", "O0012.CNC", "O9001.CNC"}},
      {"level 2", "set level 2\n", "key INPUT\ntick 60\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    prepare(base);
    const std::string script = std::string(c.level) + kStart + "key O\ntype " + kFormatCode + "\nkey DELETE\ntick 60\ndump state confirm.json\n" + c.after +
                               "dump state done.json\n";
    HeadlessRun run = run_paced(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(read_json(base / "confirm.json")["prompt"], 16);
    EXPECT_EQ(programs(base), c.left);
  }
}

// Choosing a program by number in AUTO on the directory and MDI pages opens
// it without drawing the program page's header (LN, COL, editor state) over
// the page's own title row; the program page then shows its header.
TEST(ProgramPageRunner, ChoosingByNumberOnOtherPagesKeepsTheirTitleRow) {
  TempDir base;
  prepare(base);
  const std::string blank(30, ' ');
  const std::string script =
      "set bit 28.0 1\ntick 1000\nkey M1\ntick 100\nkey PROG\nkey PAGE_DOWN\nkey PAGE_DOWN\ntick 60\n"
      "type O12\nkey DOWN\ntick 60\ndump state dir.json\n" +
      expect(1, 0, "PROGRAM DIRECTORY") + expect(137, 0, blank) + "key PAGE_UP\ntick 60\n" +
      "type O1\nkey DOWN\ntick 60\ndump state mdi.json\n" + expect(1, 0, "MDI") + expect(25, 0, blank) +
      "key PAGE_UP\ntick 60\n" + expect(104, 0, "LN 2") + expect(176, 0, "COL1") + expect(240, 0, "INSERT");
  HeadlessRun run = run_paced(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "dir.json")["program"]["name"], "O0012");
  EXPECT_EQ(read_json(base / "mdi.json")["program"]["name"], "O0001");
}

// The flash layer's enumeration skips sub-folders, so a folder named
// O0002.CNC does not count as program O0002 and ALTER goes ahead; fs_rename
// never replaces an existing entry, so the rename onto the folder fails.
TEST(ProgramPageRunner, ARenameThatFailsKeepsTheProgram) {
  TempDir base;
  prepare(base);
  stdfs::create_directories(user(base) + "/O0002.CNC");
  HeadlessRun run = run_paced(base, kStart + "type O2\nkey ALTER\ntick 60\ndump state s.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json s = read_json(base / "s.json");
  EXPECT_TRUE(has_alarm(s, 307, "O0002")) << s["alarms"];
  EXPECT_EQ(s["program"]["name"], "O0001");
  EXPECT_EQ(read_file(user(base) + "/O0001.CNC"), kO0001);
}

// A program saved without its O (0002.CNC) sorts before every program and
// hides none: O1 with EOB opens the stored O0001. A link at a new program's
// name is never replaced by the copy: INSERT refuses with alarm 307.
TEST(ProgramPageRunner, NoProgramIsHiddenOrCreatedOverByAForeignName) {
  TempDir base;
  prepare(base);
  write_file(user(base) + "/0002.CNC", "O0002\r\nM30\r\n");
  const std::string outside = base / "outside.txt";
  write_file(outside, "elsewhere");
  stdfs::create_symlink(outside, user(base) + "/O0007.CNC");
  const std::string script = "tick 1000\ndump state start.json\nkey M0\ntick 100\nkey PROG\n"
                             "type O1\nkey EOB\ntick 60\ndump state opened.json\n"
                             "type O7\nkey INSERT\ntick 60\ndump state copy.json\n";
  HeadlessRun run = run_paced(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json start = read_json(base / "start.json");
  EXPECT_EQ(start["store"]["numbers"], (nlohmann::json{1, 12, 9001}));
  nlohmann::json opened = read_json(base / "opened.json");
  EXPECT_EQ(opened["program"]["name"], "O0001");
  EXPECT_EQ(opened["editor"]["last_line"], 4);
  EXPECT_EQ(read_file(user(base) + "/O0001.CNC"), kO0001);
  nlohmann::json copy = read_json(base / "copy.json");
  EXPECT_TRUE(has_alarm(copy, 307, "O0007")) << copy["alarms"];
  EXPECT_EQ(copy["program"]["name"], "O0001");
  EXPECT_TRUE(stdfs::is_symlink(user(base) + "/O0007.CNC"));
  EXPECT_EQ(read_file(outside), "elsewhere");
  EXPECT_EQ(read_file(user(base) + "/0002.CNC"), "O0002\r\nM30\r\n");
}

// A program longer than the edit buffer opens with message 8 and is only
// read: typing, EOB, a rename, a copy and leaving EDIT change no file.
TEST(ProgramPageRunner, AProgramLongerThanTheBufferIsNeverSavedCut) {
  TempDir base;
  prepare(base, false, false);
  std::string big = "O0100\r\n";
  for (int i = 0; i < 70000; ++i) big += "N10 G1 X1. Z2. F100\r\n";
  big += "M30\r\n";
  write_file(user(base) + "/O0100.CNC", big);
  // The prompt shows for a while after a refusal that sets it anew.
  const std::string script = kStart + "type O100\nkey DOWN\ntick 60\ndump state open.json\n" +
                             "type X5\nkey EOB\ntick 60\ndump state typed.json\n" +
                             "type O7\nkey INSERT\ntick 60\ndump state copy.json\n" +
                             "type O8\nkey ALTER\ntick 60\ndump state rename.json\n"
                             // Leaving EDIT for MEM.
                             "key M1\ntick 200\ndump state left.json\n";
  HeadlessRun run = run_paced(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  for (const char* f : {"open.json", "typed.json", "copy.json", "rename.json", "left.json"}) {
    nlohmann::json d = read_json(base / f);
    if (std::string(f) != "rename.json" && std::string(f) != "left.json") {
      EXPECT_EQ(d["prompt"], 8) << f;
    }
    EXPECT_EQ(d["program"]["name"], "O0100") << f;
    EXPECT_EQ(d["editor"]["modified"], 0) << f;
    EXPECT_EQ(d["alarms"].size(), 0u) << f << d["alarms"];
  }
  EXPECT_EQ(read_json(base / "left.json")["mode"], "MODE_AUTO");
  EXPECT_EQ(programs(base), (std::vector<std::string>{"O0001.CNC", "O0100.CNC"}));
  EXPECT_TRUE(read_file(user(base) + "/O0100.CNC") == big) << "the program file changed";
}

}  // namespace
