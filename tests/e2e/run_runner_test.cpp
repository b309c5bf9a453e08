// MDI blocks and automatic programs through the real run and executor
// tasks, the shipped ladder and the machine, driven by the runner's keys:
// cycle start on release, M/S functions, dwell, the program end, a missing
// program, single block, M00, feed hold and a mode change during a dwell.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

// Stages what the simulated control reads at start-up into the test's own directory. Each test
// calls it straight after creating that directory and before run_headless.
void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

// Extracts one bit of a dumped PLC byte: with F0 = 160, bit 5 gives (160 >> 5) & 1 = 1. The byte
// must be named on the script's dump line, because looking up an absent key in a const json is
// undefined behaviour.
int bit(const nlohmann::json& d, const char* byte, int b) { return (d["plc"][byte].get<int>() >> b) & 1; }
// Joins two dumped bytes, low byte first. A speed of 500 arrives as F40 = 244 and F41 = 1, and 244
// | 1 << 8 = 500; the shift binds tighter than the or.
int word16(const nlohmann::json& d, const char* lo, const char* hi) {
  return d["plc"][lo].get<int>() | d["plc"][hi].get<int>() << 8;
}

// Past the display's cold start, then a mode key (M2 MDI, M1 AUTO).
std::string start_in(const char* mode_key) { return std::string("tick 900\nkey ") + mode_key + "\ntick 30\n"; }
// A press held for 10 ticks, then let go. The run begins at the release, so tick counts placed
// after this string in a script measure time since the start. It is a plain char pointer, so a
// concatenation needs a std::string on one side.
constexpr const char* kStart = "hold M40\ntick 10\nrelease M40\n";

// Reads back the file that a "dump state name.json" step wrote, so it works only after
// run_headless has returned. The name is passed without its extension.
nlohmann::json dump(const TempDir& base, const std::string& name) { return read_json(base / (name + ".json")); }

// The script takes three sets of dumps: one while the key is still down, then one per tick to
// catch the short-lived run flags, then one every 10 ticks to follow the spindle up to speed.
TEST(RunRunner, AnMdiBlockStartsOnTheReleaseOfCycleStartAndRunsTheSpindle) {
  TempDir base;
  prepare(base);
  std::string script = start_in("M2") +
                       "mdi M03 S500\n"
                       "hold M40\ntick 50\ndump state held.json F0 Y1\n"
                       "release M40\n";
  // The block finishes quickly, so the cycle-start state may last only a few ticks. Dumping after
  // each of 12 single ticks catches it without fixing the exact tick on which it appears.
  for (int i = 1; i <= 12; ++i) script += "tick 1\ndump state s" + std::to_string(i) + ".json F0\n";
  for (int i = 1; i <= 10; ++i) script += "tick 10\ndump state t" + std::to_string(i) + ".json F0 Y1 F40 F41\n";
  script += "run-until-idle\ndump state idle.json F0 Y1 F40 F41\n";
  HeadlessRun run = run_headless(base, script);
  // ASSERT rather than EXPECT: after a failed run the dump files may not exist, and reading them
  // would bury the real error held in stderr.
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  nlohmann::json held = dump(base, "held");
  EXPECT_EQ(bit(held, "F0", 5), 0) << "a held key starts nothing";
  EXPECT_EQ(held["run"]["cycle_started"], 0);
  EXPECT_EQ(held["spindle"]["rpm"], 0);
  // All three signs must show in the same dump; seeing them in different ticks would not count as
  // a start.
  bool started = false;
  for (int i = 1; i <= 12; ++i) {
    nlohmann::json s = dump(base, "s" + std::to_string(i));
    if (bit(s, "F0", 5) == 1 && bit(s, "F0", 7) == 1 && s["run"]["cycle_started"] == 1) started = true;
  }
  EXPECT_TRUE(started) << "F0.5 and F0.7 rise on the release";

  // Direction output, commanded speed and measured speed must agree within one dump. The measured
  // word may be off by 1, which leaves room for rounding.
  bool at_speed = false;
  for (int i = 1; i <= 10; ++i) {
    nlohmann::json t = dump(base, "t" + std::to_string(i));
    if (bit(t, "Y1", 2) == 1 && t["spindle"]["rpm"] == 500 && std::abs(word16(t, "F40", "F41") - 500) <= 1)
      at_speed = true;
  }
  EXPECT_TRUE(at_speed) << "forward at 500 rpm, measured within 100 ticks";
  nlohmann::json idle = dump(base, "idle");
  EXPECT_EQ(bit(idle, "F0", 5), 0);
  EXPECT_EQ(idle["nc"]["mst_fin_wait"], 0);
  EXPECT_EQ(idle["run"]["mdi_running"], 0);
  // The direction outlives the block: M03 stays in force after the MDI run has ended and its flags
  // have dropped.
  EXPECT_EQ(idle["spindle"]["dir"], 1);
}

// The M and S steps are sent separately, with no MDI block and no cycle start, and must lead to
// the same commanded and measured speed as the block M03 S500.
TEST(RunRunner, TheMstStepSetsTheAnalogueSpindleSpeedAsAnSWordDoes) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, start_in("M2") + "mst M 3\ntick 20\nmst S 500\ntick 100\n"
                                                        "dump state s.json F40 F41\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json s = dump(base, "s");
  EXPECT_EQ(s["spindle"]["rpm"], 500);
  EXPECT_LE(std::abs(word16(s, "F40", "F41") - 500), 1);
}

// The script starts the program twice but selects it once, so the second pass also proves that M30
// left the program ready to run again.
TEST(RunRunner, AProgramRunsToM30CountsThePartAndRunsAgain) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001", "O0001\r\nM03 S800\r\nG04 P500\r\nM05\r\nM30\r\n");
  // One tick is 4 ms, so G04 P500 lasts 125 ticks. The dump 60 ticks after the release therefore
  // falls inside the dwell, with M03 S800 already done and M05 still to come.
  std::string script = start_in("M1") + "program O0001\ntick 30\n" + kStart +
                       "tick 60\ndump state dwell.json F0 F212\n"
                       "run-until-idle\ndump state end.json F0\n" +
                       kStart + "tick 60\ndump state dwell2.json F212\nrun-until-idle\ndump state end2.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  for (const char* name : {"dwell", "dwell2"}) {
    nlohmann::json d = dump(base, name);
    EXPECT_EQ(d["spindle"]["rpm"], 800) << name;
    EXPECT_EQ(bit(d, "F212", 2), 1) << name;
    EXPECT_EQ(d["run"]["status_text"], 5) << name;
    EXPECT_EQ(d["program"]["line"], 2) << name;
    EXPECT_EQ(d["run"]["auto_running"], 1) << name;
  }
  nlohmann::json end = dump(base, "end");
  EXPECT_EQ(end["spindle"]["rpm"], 0) << "M05";
  EXPECT_EQ(end["run"]["parts"], 1);
  EXPECT_EQ(end["program"]["line"], 1) << "No.4.4 = 1: back to the first block";
  EXPECT_EQ(end["run"]["auto_running"], 0);
  EXPECT_EQ(bit(end, "F0", 5), 0);
  EXPECT_EQ(bit(end, "F0", 7), 0);
  nlohmann::json end2 = dump(base, "end2");
  // The count carries over from the first run: each M30 adds one part.
  EXPECT_EQ(end2["run"]["parts"], 2);
  EXPECT_EQ(end2["program"]["line"], 1);
  EXPECT_EQ(end2["alarms"].size(), 0u);
}

// P30010 packs two values: the last four digits name program 0010 and the 3 in front is the number
// of passes.
TEST(RunRunner, SubprogramCallsShowInTheCallKey) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001", "O0001\r\nM98 P30010\r\nM30\r\n");
  put_program(base, "O0010", "O0010\r\nG04 P500\r\nM99\r\n");
  // A dump 60 ticks after the start, about 240 ms, lies in the first of the three 500 ms dwells,
  // so the call is still open and the repeat value reads 3.
  std::string script = start_in("M1") + "program O0001\ntick 30\n" + kStart +
                       "tick 60\ndump state sub.json\nrun-until-idle\ndump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json sub = dump(base, "sub");
  EXPECT_EQ(sub["call"]["level"], 1);
  EXPECT_EQ(sub["call"]["in_subprogram"], 1);
  // The array lists the call chain from the main program inwards, so the caller comes first.
  EXPECT_EQ(sub["call"]["programs"], nlohmann::json::array({"O0001", "O0010"}));
  EXPECT_EQ(sub["call"]["repeat"], 3);
  nlohmann::json end = dump(base, "end");
  EXPECT_EQ(end["alarms"].size(), 0u);
  EXPECT_EQ(end["call"]["level"], 0);
  EXPECT_EQ(end["call"]["in_subprogram"], 0);
  EXPECT_EQ(end["run"]["parts"], 1);
  // After the last M99 control returns to the caller, whose M30 counts the part and leaves O0001
  // selected.
  EXPECT_EQ(end["program"]["name"], "O0001");
}

TEST(RunRunner, TheShippedMacroSampleRunsToItsEnd) {
  TempDir base;
  prepare(base);
  // Both files are copied in although only O0501 is selected and started. Binary mode keeps their
  // line ends exactly as shipped.
  for (const char* name : {"O0501", "O0502"}) {
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/data/programs/" + name + ".CNC", std::ios::binary);
    put_program(base, name, std::string(std::istreambuf_iterator<char>(in), {}));
  }
  std::string script = start_in("M1") + "program O0501\ntick 30\n" + kStart + "run-until-idle\ndump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = dump(base, "end");
  EXPECT_EQ(end["alarms"].size(), 0u) << end["alarms"].dump();
  EXPECT_EQ(end["run"]["parts"], 1);
  EXPECT_EQ(end["call"]["level"], 0);
}

TEST(RunRunner, MacroVariablesAreSetAndDumped) {
  TempDir base;
  prepare(base);
  // H01 assigns and H02 adds: #101 = 10, then #102 = 10 + 2.5 = 12.5, then #501 = #500 + 1 = 5,
  // with #500 set to 4 by the script before the start.
  put_program(base, "O0001", "O0001\r\nG65 H01 P#101 Q10\r\nG65 H02 P#102 Q#101 R2.5\r\nG65 H02 P#501 Q#500 R1\r\nM30\r\n");
  std::string script = start_in("M1") + "set #500 4\nprogram O0001\ntick 30\n" + kStart +
                       "run-until-idle\ndump state end.json #101 #102 #501 #103\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = dump(base, "end");
  EXPECT_EQ(end["alarms"].size(), 0u);
  EXPECT_EQ(end["macro"]["#101"], 10.0);
  EXPECT_EQ(end["macro"]["#102"], 12.5);
  EXPECT_EQ(end["macro"]["#501"], 5.0);
  // A variable that nothing has set is dumped as null, not as 0, so an empty variable can be told
  // from one holding zero.
  EXPECT_TRUE(end["macro"]["#103"].is_null());
}

// O0002 is never put in the directory. Selecting it still makes it the current program, and the
// alarm text carries its name.
TEST(RunRunner, AMissingProgramRaisesAlarm1AndNoRunStarts) {
  TempDir base;
  prepare(base);
  std::string script = start_in("M1") + "program O0002\ntick 30\n" + kStart + "tick 40\ndump state a.json F0\n" +
                       // An alarm is present: a further press does nothing.
                       kStart + "tick 40\ndump state b.json F0\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  for (const char* name : {"a", "b"}) {
    nlohmann::json d = dump(base, name);
    // Exactly one alarm in both dumps: the second press must not add a duplicate. The ASSERT also
    // guards the [0] accesses below.
    ASSERT_EQ(d["alarms"].size(), 1u) << name;
    EXPECT_EQ(d["alarms"][0]["number"], 1);
    EXPECT_EQ(d["alarms"][0]["text"], "O0002");
    EXPECT_EQ(d["run"]["cycle_started"], 0);
    EXPECT_EQ(d["run"]["auto_running"], 0);
    EXPECT_EQ(bit(d, "F0", 5), 0);
    EXPECT_EQ(d["program"]["name"], "O0002");
  }
}

// Both end-of-text forms: the last line without its line end, and blank
// lines inside the program.
TEST(RunRunner, TheLastLineWithoutLineEndAndBlankLinesInsideRun) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001", "O0001\r\nG04 P100\r\nG04 P100\r\nG04 P100\r\nG04 P100");
  std::string blanks;
  for (int i = 0; i < 25; ++i) blanks += "\r\n";
  put_program(base, "O0003", "O0003\r\nM03 S300\r\n" + blanks + "M03 S600\r\n");
  std::string script = start_in("M1") + "program O0001\ntick 30\n" + kStart +
                       "tick 50\ndump state mid.json\nrun-until-idle\ndump state a.json\n"
                       "program O0003\ntick 30\n" + kStart + "run-until-idle\ndump state b.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json mid = dump(base, "mid");
  EXPECT_EQ(mid["run"]["auto_running"], 1);
  nlohmann::json a = dump(base, "a");
  EXPECT_EQ(a["program"]["line"], 4) << "the fourth dwell ran";
  // Four dwells of 100 ms take 100 ticks. The dump at tick 50 leaves about two of them, 50 ticks;
  // if the unterminated last line were dropped, only about 25 would remain, so a floor of 40 tells
  // the cases apart.
  EXPECT_GE(a["ticks"].get<int>() - mid["ticks"].get<int>(), 40);
  EXPECT_EQ(a["alarms"].size(), 0u);
  nlohmann::json b = dump(base, "b");
  EXPECT_EQ(b["spindle"]["rpm"], 600) << "the block after the blank lines ran";
  EXPECT_EQ(b["program"]["line"], 27);
}

TEST(RunRunner, AProgramLongerThanTheBufferStartsNoRun) {
  TempDir base;
  prepare(base);
  std::string text = "O0004\r\n";
  // Adds 9999 blocks after the O line, 10000 lines in all. Each dwell is a single tick long, so
  // the program's size is what is tested here, not its running time.
  for (int i = 1; i < 10000; ++i) text += "G04 P4\r\n";
  put_program(base, "O0004", text);
  HeadlessRun run =
      run_headless(base, start_in("M1") + "program O0004\ntick 60\n" + kStart + "tick 40\ndump state a.json F0\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json a = dump(base, "a");
  ASSERT_GE(a["alarms"].size(), 1u);
  EXPECT_EQ(a["alarms"][0]["number"], 1);
  EXPECT_EQ(a["run"]["auto_running"], 0);
  EXPECT_EQ(a["run"]["cycle_started"], 0);
}

// A line longer than a program row never runs cut: G00 U10. with W10. past
// the row's end would move X alone. The program is refused whole, its
// blocks before the line included, and nothing moves.
TEST(RunRunner, AProgramWithALineLongerThanARowStartsNoRun) {
  TempDir base;
  prepare(base);
  // The third line is 262 characters long: 8 for G00 U10., 250 spaces, then W10. at the far end.
  // M03 S300 stands before it so that a partial run would show up as a turning spindle.
  put_program(base, "O0005", "O0005\r\nM03 S300\r\nG00 U10." + std::string(250, ' ') + "W10.\r\nM30\r\n");
  HeadlessRun run = run_headless(base, start_in("M1") + "program O0005\ntick 60\ndump state before.json\n" + kStart +
                                           "tick 200\ndump state a.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json a = dump(base, "a");
  ASSERT_EQ(a["alarms"].size(), 1u) << a["alarms"];
  EXPECT_EQ(a["alarms"][0]["number"], 1);
  EXPECT_EQ(a["run"]["auto_running"], 0);
  EXPECT_EQ(a["spindle"]["rpm"], 0);
  // The whole machine position is compared with the dump taken before the start, so movement of
  // either axis fails the test.
  EXPECT_EQ(a["position"]["machine"], dump(base, "before")["position"]["machine"]);
}

TEST(RunRunner, SingleBlockStopsAfterEveryBlock) {
  TempDir base;
  prepare(base);
  put_program(base, "O0005", "O0005\r\nG04 P200\r\nG04 P200\r\nG04 P200\r\n");
  std::string script = start_in("M1") + "program O0005\ntick 30\nkey M7\ntick 20\n";
  // Each start runs one dwell, and run-until-idle returns at the single-block stop although the
  // automatic run is still open. kStart is wrapped in std::string because two char pointers cannot
  // be added.
  for (int i = 1; i <= 3; ++i)
    script += std::string(kStart) + "run-until-idle\ndump state s" + std::to_string(i) + ".json F0\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  for (int i = 1; i <= 2; ++i) {
    nlohmann::json s = dump(base, "s" + std::to_string(i));
    EXPECT_EQ(s["run"]["single_block_stop"], 1) << i;
    EXPECT_EQ(s["run"]["status_text"], 8) << i;
    EXPECT_EQ(s["run"]["auto_running"], 1) << i;
    EXPECT_EQ(s["program"]["line"], i + 1) << "the next block waits";
    EXPECT_EQ(bit(s, "F0", 4), 1) << i;
    EXPECT_EQ(bit(s, "F0", 5), 0) << i;
  }
  nlohmann::json last = dump(base, "s3");
  EXPECT_EQ(last["run"]["auto_running"], 0) << "the third start ran the last block to the end";
}

TEST(RunRunner, M00WaitsInsideItsRecordUntilCycleStartAndResetEndsIt) {
  TempDir base;
  prepare(base);
  // M77 comes first so that the stop is shown to belong to M00: an ordinary M code completes and
  // the program moves on. The different S values tell from the spindle speed how far the run got.
  put_program(base, "O0006", "O0006\r\nM77\r\nM00\r\nM03 S200\r\nM00\r\nM03 S400\r\nM30\r\n");
  std::string script = start_in("M1") + "program O0006\ntick 30\n" + kStart +
                       "tick 100\ndump state stop1.json\n" + kStart +
                       "tick 100\ndump state stop2.json\nkey RESET\ntick 60\ndump state reset.json F0\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  // Searches the list by number, so the check depends neither on the order of the alarms nor on
  // others being present.
  auto has = [](const nlohmann::json& d, int n) {
    for (const auto& a : d["alarms"])
      if (a["number"] == n) return true;
    return false;
  };
  nlohmann::json stop1 = dump(base, "stop1");
  EXPECT_EQ(stop1["nc"]["mst_fin_wait"], 1) << "M77 completed, M00 waits";
  EXPECT_EQ(stop1["program"]["line"], 2);
  EXPECT_TRUE(has(stop1, 2002));
  EXPECT_EQ(stop1["spindle"]["rpm"], 0);
  nlohmann::json stop2 = dump(base, "stop2");
  EXPECT_EQ(stop2["nc"]["mst_fin_wait"], 1);
  EXPECT_EQ(stop2["program"]["line"], 4);
  EXPECT_EQ(stop2["spindle"]["rpm"], 200);
  nlohmann::json reset = dump(base, "reset");
  EXPECT_EQ(reset["nc"]["mst_fin_wait"], 0);
  EXPECT_EQ(reset["run"]["auto_running"], 0);
  EXPECT_EQ(reset["run"]["cycle_started"], 0);
  EXPECT_EQ(reset["run"]["parts"], 0) << "M30 never ran";
  EXPECT_EQ(bit(reset, "F0", 5), 0);
}

TEST(RunRunner, FeedHoldStopsAtTheBlockEndUntilCycleStart) {
  TempDir base;
  prepare(base);
  put_program(base, "O0007", "O0007\r\nG04 P400\r\nG04 P400\r\nG04 P400\r\nG04 P400\r\nG04 P400\r\n");
  // Each dwell is 100 ticks and the hold comes about 30 ticks into the first. The 600 ticks that
  // follow exceed the 400 the other four dwells need, so a run that was not held would have
  // finished by then.
  std::string script = start_in("M1") + "program O0007\ntick 30\n" + kStart +
                       "tick 30\nkey M39\ndump state hold.json F0\ntick 600\ndump state later.json F0\n" + kStart +
                       "run-until-idle\ndump state end.json F0\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json hold = dump(base, "hold");
  EXPECT_EQ(bit(hold, "F0", 4), 1);
  EXPECT_EQ(bit(hold, "F0", 5), 0);
  EXPECT_EQ(hold["run"]["feed_hold"], 1);
  nlohmann::json later = dump(base, "later");
  EXPECT_EQ(later["run"]["status_text"], 0) << "no further dwell started";
  EXPECT_EQ(later["program"]["line"], 2) << "the block after the held one waits";
  EXPECT_EQ(later["run"]["auto_running"], 1);
  nlohmann::json end = dump(base, "end");
  EXPECT_EQ(end["run"]["auto_running"], 0);
  EXPECT_EQ(end["program"]["line"], 5);
  EXPECT_EQ(bit(end, "F0", 4), 0);
}

TEST(RunRunner, EditDuringADwellLetsItRunOutAndEndsTheRun) {
  TempDir base;
  prepare(base);
  put_program(base, "O0008", "O0008\r\nG04 P2000\r\nG04 P2000\r\n");
  // Each dwell is 500 ticks. The dumps come roughly 340, 640 and 1040 ticks after the start:
  // inside the first dwell, where a second one would be running, and late enough to catch a
  // delayed second one.
  std::string script = start_in("M1") + "program O0008\ntick 30\n" + kStart +
                       "tick 40\nkey M0\ntick 300\ndump state during.json F0 F212\n"
                       "tick 300\ndump state after.json F0 F212\ntick 400\ndump state later.json F212\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json during = dump(base, "during");
  EXPECT_EQ(during["mode"], "MODE_EDIT");
  EXPECT_EQ(bit(during, "F212", 2), 1) << "the dwell runs out";
  nlohmann::json after = dump(base, "after");
  EXPECT_EQ(bit(after, "F212", 2), 0);
  EXPECT_EQ(after["run"]["cycle_started"], 0);
  EXPECT_EQ(bit(after, "F0", 5), 0);
  nlohmann::json later = dump(base, "later");
  EXPECT_EQ(bit(later, "F212", 2), 0) << "the second dwell never starts";
}

// Not gated: how much faster than real time a minute of dwells and M codes
// runs through the runner.
TEST(RunRunner, AMinuteOfDwellsAndMCodesRunsFasterThanRealTime) {
  TempDir base;
  prepare(base);
  std::string text = "O0009\r\n";
  // Thirty dwells of 1.9 s give 57 s. The M codes and start-up ticks must supply the rest of the
  // 60 s required below, so shortening the dwells or the loop can break that check.
  for (int i = 0; i < 30; ++i) text += "M03 S" + std::to_string(100 + 10 * i) + "\r\nG04 P1900\r\nM05\r\n";
  text += "M30\r\n";
  put_program(base, "O0009", text);
  std::string script = start_in("M1") + "program O0009\ntick 30\n" + kStart + "run-until-idle\ndump state end.json\n";
  // The clock spans the whole run_headless call, so start-up and the writing of the dump count as
  // wall time too.
  const auto t0 = std::chrono::steady_clock::now();
  HeadlessRun run = run_headless(base, script);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = dump(base, "end");
  EXPECT_EQ(end["run"]["parts"], 1);
  // Converts ticks to seconds at 4 ms each; 15000 ticks make the 60 s minimum.
  const double simulated = end["ticks"].get<int>() * 0.004;
  std::printf("simulated %.1f s in %.2f s of wall time: %.0f times faster than real time\n", simulated, seconds,
              simulated / seconds);
  EXPECT_GE(simulated, 60.0);
  RecordProperty("times_real_time", static_cast<int>(simulated / seconds));
}

}  // namespace
