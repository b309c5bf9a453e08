// The headless runner: start-up through a script, the state dump, the
// handling of bad scripts, and the soak mode.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"
#include "tests/support/test_ladder.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

TEST(Headless, AfterFourHundredTicksTheDumpListsTheTaskSet) {
  TempDir base;
  HeadlessRun run = run_headless(base, "# start-up\n\ntick 400\ndump state state.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json s = read_json(base / "state.json");
  ASSERT_TRUE(s.is_object()) << read_file(base / "state.json");
  EXPECT_EQ(s["ticks"], 400);
  EXPECT_EQ(s["mode"], "MODE_MDI");
  std::vector<int> prios;
  for (const auto& t : s["tasks"]) {
    prios.push_back(t["prio"].get<int>());
    EXPECT_TRUE(t["name"].is_string());
  }
  // The supervisor's tasks (PLC, run, executor, manual modes) are there by tick 342.
  EXPECT_EQ(prios, (std::vector<int>{5, 7, 25, 26, 29, 30, 31, 33, 34, 35, 36, 58, 62, 63}));
  EXPECT_EQ(s["tasks"][0]["name"], "fw_interp_output_task");
  for (const char* key : {"position", "spindle", "turret", "alarms", "program", "page", "plc"}) {
    EXPECT_TRUE(s.contains(key)) << key;
  }
}

TEST(Headless, BeforeTheRootTasksDelaysEndOnlyRootAndKernelTasksExist) {
  TempDir base;
  HeadlessRun run = run_headless(base, "tick 261\ndump state a.json\ntick 1\ndump state b.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json a = read_json(base / "a.json");
  nlohmann::json b = read_json(base / "b.json");
  EXPECT_EQ(a["tasks"].size(), 3u);
  EXPECT_EQ(b["tasks"].size(), 4u);
  EXPECT_EQ(b["tasks"][0]["prio"], 7);
}

TEST(Headless, SetWritesPlcBytesAndBitsThatTheDumpReadsBack) {
  TempDir base;
  HeadlessRun run = run_headless(base,
                                 "tick 10\n"
                                 "set G43 5\n"
                                 "set X8 0x10\n"
                                 "set X8.1 1\n"
                                 "set X8.4 0\n"
                                 "set R100.7 1\n"
                                 "set D999 200\n"
                                 "dump state s.json X8 G43 R100 D999 F0\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json plc = read_json(base / "s.json")["plc"];
  EXPECT_EQ(plc["X8"], 0x02);
  EXPECT_EQ(plc["G43"], 5);
  EXPECT_EQ(plc["R100"], 0x80);
  EXPECT_EQ(plc["D999"], 200);
  EXPECT_EQ(plc["F0"], 0);
}

// Bit parameter 8.0 makes the X drive-alarm input active low; the shipped
// stub reads 0, so the root task's first pass raises alarm 421.
TEST(Headless, AParameterPokeTakesEffectAndTheAlarmIsInTheDump) {
  TempDir base;
  write_test_ladder(base.path());
  HeadlessRun run = run_headless(base,
                                 "set bit 8.0 1\n"
                                 "tick 400\n"
                                 "dump state alarm.json F0\n"
                                 "set byte 8 0\n"
                                 "tick 30\n"
                                 "dump state clear.json F0\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json a = read_json(base / "alarm.json");
  ASSERT_EQ(a["alarms"].size(), 1u) << a.dump();
  EXPECT_EQ(a["alarms"][0]["number"], 421);
  EXPECT_EQ(a["alarms"][0]["held"], true);
  EXPECT_TRUE(a["alarms"][0]["text"].is_string());
  // The first line of its help in Alarm.CHI (the shipped language), as UTF-8.
  EXPECT_EQ(a["alarms"][0]["message"], "X轴驱动器报警");
  EXPECT_EQ(a["plc"]["F0"].get<int>() & 0x40, 0);

  nlohmann::json c = read_json(base / "clear.json");
  ASSERT_EQ(c["alarms"].size(), 1u);
  EXPECT_EQ(c["alarms"][0]["held"], false);
  EXPECT_EQ(c["plc"]["F0"].get<int>() & 0x40, 0x40);
}

TEST(Headless, HealthyStartRaisesNoAlarm) {
  TempDir base;
  write_test_ladder(base.path());
  HeadlessRun run = run_headless(base, "tick 400\ndump state s.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "s.json")["alarms"], nlohmann::json::array());
}

TEST(Headless, LcdWritesTheScreenAsAPng) {
  TempDir base;
  HeadlessRun run = run_headless(base, "tick 10\nlcd screen.png\nlcd nowhere/screen.png\n");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.stderr_text.find("line 3"), std::string::npos) << run.stderr_text;
  std::string png = read_file(base / "screen.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // IHDR: width and height, big-endian.
  auto be32 = [&png](size_t at) {
    return (u32(u8(png[at])) << 24) | (u32(u8(png[at + 1])) << 16) | (u32(u8(png[at + 2])) << 8) |
           u32(u8(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 480u);
  EXPECT_EQ(be32(20), 234u);
}

// The display task's page on screen: the start page by bit parameter 6.7,
// then the page a function key opens.
TEST(Headless, TheDumpReportsThePageOnScreen) {
  TempDir base;
  HeadlessRun run = run_headless(base,
                                 "set bit 6.7 1\n"
                                 "tick 100\n"
                                 "dump state early.json\n"
                                 "tick 900\n"
                                 "dump state start.json\n"
                                 "key DIAG\n"
                                 "dump state diag.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "early.json")["page"], 0);
  EXPECT_EQ(read_json(base / "start.json")["page"], 2);
  nlohmann::json diag = read_json(base / "diag.json");
  EXPECT_EQ(diag["page"], 17);
  EXPECT_EQ(diag["keyboard"]["last_key"], 135);
}

struct BadScript {
  std::string script;
  const char* line;   // what the message must name
  const char* words;  // and a part of the message
};

TEST(Headless, AMalformedStepEndsTheRunnerNamingItsLine) {
  const BadScript cases[] = {
      {"tick 1\nfrob 3\n", "line 2", "unknown step \"frob\""},
      {"tick\n", "line 1", "missing number"},
      {"tick 10\n\ntick ten\n", "line 3", "\"ten\""},
      {"tick -4\n", "line 1", "\"-4\""},
      {"set X8\n", "line 1", "missing value"},
      {"set X8.4 2\n", "line 1", "0 or 1"},
      {"set Q3 1\n", "line 1", "unknown PLC area"},
      {"set bit 28.9 1\n", "line 1", "bit parameter"},
      {"set word 140 1\n", "line 1", "0 to 139"},
      {"estop maybe\n", "line 1", "on or off"},
      {"handwheel\n", "line 1", "missing number"},
      {"handwheel -1000001\n", "line 1", "number of detents"},
      {"dump state\n", "line 1", "missing file"},
      {"dump statue x.json\n", "line 1", "\"state\""},
      {"run-until-idle 0\n", "line 1", "number of ticks"},
      {"lcd\n", "line 1", "missing file"},
      {"set D1000 1\n", "line 1", "0 to 999"},
      {"dump state s.json X8.1\n", "line 1", "whole bytes"},
      {"tick 1\nkey FOO\n", "line 2", "\"FOO\" is no key"},
      {"hold M41\n", "line 1", "is no key"},
      {"release 16,0\n", "line 1", "is no key"},
      {"key\n", "line 1", "missing key name"},
      {"type O1 2\n", "line 1", "no keypad key types ' '"},
      {"type\n", "line 1", "missing text"},
      {"set level 6\n", "line 1", "0 to 5"},
      {"set level\n", "line 1", "missing value"},
      {"expect-text 1 0\n", "line 1", "missing text"},
      {"expect-text 480 0 A\n", "line 1", "x position"},
      {"expect-text 0 y A\n", "line 1", "y position"},
      {"mdi\n", "line 1", "missing block text"},
      {"mdi " + std::string(300, 'G') + "\n", "line 1", "at most 299"},
      {"program O12\n", "line 1", "no program name"},
      {"program\n", "line 1", "missing program name"},
      {"mst S 70000\n", "line 1", "not a code"},
  };
  for (const BadScript& c : cases) {
    TempDir base;
    HeadlessRun run = run_headless(base, c.script);
    EXPECT_NE(run.status, 0) << c.script;
    EXPECT_NE(run.stderr_text.find(c.line), std::string::npos) << c.script << run.stderr_text;
    EXPECT_NE(run.stderr_text.find(c.words), std::string::npos) << c.script << run.stderr_text;
  }
}

// A malformed line is found before the firmware starts: nothing before it ran.
TEST(Headless, AMalformedLineStopsTheScriptBeforeAnyStepRuns) {
  TempDir base;
  HeadlessRun run = run_headless(base, "tick 5\ndump state s.json\ntick x\n");
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(read_file(base / "s.json").empty());
}

// A run-until-idle whose limit passes first ends the run naming its line: here
// an M function whose FIN cannot come before the supervisor runs.
TEST(Headless, ARunUntilIdleThatNeverGetsIdleFailsClearly) {
  TempDir base;
  HeadlessRun run = run_headless(base, "mst M 3\nrun-until-idle 50\ndump state s.json\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.stderr_text.find("line 2"), std::string::npos) << run.stderr_text;
  EXPECT_NE(run.stderr_text.find("not idle after 50 ticks"), std::string::npos) << run.stderr_text;
  EXPECT_TRUE(read_file(base / "s.json").empty());
}

// run-until-idle stops at the first tick after which the NC is idle, and its
// limit counts the ticks after the first 16: a limit one short of that tick
// fails, a limit that reaches it ends on the same tick.
TEST(Headless, RunUntilIdleEndsOnTheFirstIdleTickAndItsLimitIsExact) {
  auto script = [](const std::string& limit) {
    return "tick 1000\nkey M2\ntick 30\nmdi G00 U2.\nhold M40\ntick 10\nrelease M40\n"
           "dump state s.json\nrun-until-idle" + limit + "\ndump state e.json\n";
  };
  auto prepared = [](const TempDir& base) {
    stage_shipped_ladder(base.path());
    stage_first_start_image(base.path());
  };
  TempDir free_run;
  prepared(free_run);
  HeadlessRun run = run_headless(free_run, script(""));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const long start = read_json(free_run / "s.json")["ticks"].get<long>();
  const long end = read_json(free_run / "e.json")["ticks"].get<long>();
  const long moving = end - start - 16;
  ASSERT_GT(moving, 10) << "the rapid takes ticks after the first 16";

  TempDir short_run;
  prepared(short_run);
  HeadlessRun too_short = run_headless(short_run, script(" " + std::to_string(moving)));
  EXPECT_EQ(too_short.status, 1);
  EXPECT_NE(too_short.stderr_text.find("not idle after " + std::to_string(moving) + " ticks"), std::string::npos)
      << too_short.stderr_text;

  TempDir exact_run;
  prepared(exact_run);
  HeadlessRun exact = run_headless(exact_run, script(" " + std::to_string(moving + 1)));
  ASSERT_EQ(exact.status, 0) << exact.stderr_text;
  EXPECT_EQ(read_json(exact_run / "e.json")["ticks"].get<long>(), end);
}

// The screen read back as text: the start page's title in English (the
// relative position without a first-start image), the
// mode name with the blank after it, and a mismatch that names its line.
TEST(Headless, ExpectTextReadsTheScreenAndAMismatchEndsTheRun) {
  TempDir base;
  HeadlessRun good = run_headless(base, "set byte 28 1\n"
                                        "tick 1000\n"
                                        "expect-text 1 0 RELATIVE POSITION\n"
                                        "expect-text 0 218 MDI \n");
  EXPECT_EQ(good.status, 0) << good.stderr_text;
  TempDir other;
  HeadlessRun bad = run_headless(other, "set byte 28 1\n"
                                        "tick 1000\n"
                                        "expect-text 1 0 RELATIVE POSITIOX\n"
                                        "dump state after.json\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.stderr_text.find("line 3"), std::string::npos) << bad.stderr_text;
  EXPECT_NE(bad.stderr_text.find("\"RELATIVE POSITION\""), std::string::npos) << bad.stderr_text;
  EXPECT_TRUE(read_file(other / "after.json").empty());
}

TEST(Headless, SetLevelWritesTheOperationLevel) {
  TempDir base;
  HeadlessRun run = run_headless(base, "set level 1\ntick 10\ndump state l.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "l.json")["level"]["current"], 1);
}

TEST(Headless, TheSoakModeRunsRandomKeysAndReports) {
  TempDir base;
  stage_system_files(base.path());
  stage_first_start_image(base.path());
  const std::string runner = std::string(TVX_HEADLESS) + " --base " + base.path();
  const int rc = std::system((runner + " --soak 20000 --seed 3 > " + (base / "report.txt") + " 2>&1").c_str());
  const std::string report = read_file(base / "report.txt");
  ASSERT_TRUE(WIFEXITED(rc)) << report;
  EXPECT_EQ(WEXITSTATUS(rc), 0) << report;
  for (const char* line : {"soak report", "ticks run", "modes visited", "memory at start", "memory at end",
                           "no hang, every alarm cleared"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  // The soak types into programs and saves them: never without a base folder of its own.
  EXPECT_NE(std::system((std::string(TVX_HEADLESS) + " --soak 100 2>/dev/null").c_str()), 0);
}

TEST(Headless, AMissingBaseFolderIsRefused) {
  TempDir base;
  write_file(base / "script.txt", "tick 1\n");
  std::string cmd = std::string(TVX_HEADLESS) + " --base " + (base / "nope") + " " +
                    (base / "script.txt") + " 2>/dev/null";
  int rc = std::system(cmd.c_str());
  EXPECT_NE(rc, 0);
}

// A trace or record list whose rows cannot be written (a full disk stands
// as /dev/full) fails the run, naming the file, as a dump that cannot be
// written does; a trace ended by "trace off" fails that step.
TEST(Headless, ARunThatCouldNotWriteItsTraceOrRecordsFails) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0001", "O0001\r\nG50 X100. Z50.\r\nG00 W-1.\r\nG00 U-2.\r\nM30\r\n");
  const char* const run_o0001 =
      "tick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\nhold M40\ntick 10\nrelease M40\nrun-until-idle\n";
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"trace to the end", "trace /dev/full\ntick 2000\n"},
      {"trace off", "trace /dev/full\ntick 2000\ntrace off\ntick 1\n"},
      {"records", std::string("records /dev/full\n") + run_o0001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessRun run = run_headless(base, c.script);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.stderr_text.find("\"/dev/full\""), std::string::npos) << run.stderr_text;
  }
  // Written whole, the same runs end well.
  HeadlessRun good = run_headless(base, std::string("records r.csv\ntrace t.csv\n") + run_o0001);
  EXPECT_EQ(good.status, 0) << good.stderr_text;
  EXPECT_GT(read_file(base / "r.csv").size(), 0u);
}

// A script that is no regular file of a reasonable size is refused with
// status 1 and a message naming it, never run empty or read without end.
TEST(Headless, AScriptThatIsNoRegularFileOfReasonableSizeIsRefused) {
  TempDir base;
  std::filesystem::create_directory(base / "folder");
  write_file(base / "huge.txt", std::string(17u << 20, '#'));
  const struct {
    const char* what;
    std::string args;
    const char* says;
  } cases[] = {
      {"folder", base / "folder", "not a regular file"},
      {"device", "/dev/zero", "not a regular file"},
      {"too long", base / "huge.txt", "longer than 16 MiB"},
      {"missing", base / "none.txt", "missing"},
      {"endless standard input", "- < /dev/zero", "longer than 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cmd = std::string(TVX_HEADLESS) + " --base " + base.path() + " " + c.args + " 2> " +
                            (base / "err.txt");
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    const std::string err = read_file(base / "err.txt");
    EXPECT_NE(err.find("cannot read script"), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
}

}  // namespace
