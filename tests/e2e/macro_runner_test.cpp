// Macro variables, G65 operations and calls through the real run and
// executor tasks, the shipped ladder and the machine: moves to computed
// points, the G66 modal call, the lifetime of the variable kinds, the input
// bits and the parts count of a main program that restarts itself.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

// Has to run before put_program and run_headless in each test, as it lays the ladder and the start
// image into the empty directory.
void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

// Script opening that ends with the mode chosen: M1 for the tests that select a program, M2 for
// the MDI statement.
std::string start_in(const char* mode_key) { return std::string("tick 1000\nkey ") + mode_key + "\ntick 30\n"; }
constexpr const char* kStart = "hold M40\ntick 10\nrelease M40\n";

nlohmann::json dump(const TempDir& base, const std::string& name) { return read_json(base / (name + ".json")); }

// Checks absolute coordinates only. Most programs begin with G50, so the expected values are
// counted from the point it names, usually X100. Z50.
void expect_pos(const nlohmann::json& d, double x, double z, const std::string& what) {
  EXPECT_NEAR(d["position"]["absolute"]["x"].get<double>(), x, 1e-6) << what << " X";
  EXPECT_NEAR(d["position"]["absolute"]["z"].get<double>(), z, 1e-6) << what << " Z";
}

// Runs O0001 in AUTO to its end and dumps end.json with the variables asked for.
nlohmann::json run_main(const TempDir& base, const std::string& vars = "") {
  // vars is a list separated by spaces, such as "#101 #102", appended to the dump line. Only
  // variables listed there are looked up under "macro" afterwards.
  std::string script = start_in("M1") + "program O0001\ntick 30\n" + kStart + "run-until-idle\ndump state end.json" +
                       (vars.empty() ? "" : " " + vars) + "\n";
  HeadlessRun run = run_headless(base, script);
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  return dump(base, "end");
}

TEST(MacroRunner, ARapidGoesToTheComputedPoint) {
  TempDir base;
  prepare(base);
  // H01 assigns and H02 adds: #101 = 10, then #102 = 10 + 2.5 = 12.5, which the rapid takes as its
  // X word. Both values are exact in binary, so the checks can compare for equality.
  put_program(base, "O0001",
              "O0001\r\nG50 X100. Z50.\r\nG65 H01 P#101 Q10\r\nG65 H02 P#102 Q#101 R2.5\r\nG00 X#102 Z5.\r\nM30\r\n");
  nlohmann::json end = run_main(base, "#101 #102");
  EXPECT_EQ(end["alarms"].size(), 0u) << end["alarms"].dump();
  EXPECT_EQ(end["macro"]["#101"], 10.0);
  EXPECT_EQ(end["macro"]["#102"], 12.5);
  expect_pos(end, 12.5, 5.0, "G00 X#102 Z5.");
}

// Every called program moves Z by -1, so the distance from Z50. counts the calls.
TEST(MacroRunner, SubprogramsMoveTheirRepeatCountAndTheModalCallFiresAfterEachMove) {
  struct Case {
    const char* what;
    const char* main;
    double x, z;
  };
  // The last four digits of P are the program and the digits before them the repeat count: P30010
  // runs O0010 three times, down to Z47., and P52468 runs O2468 five times, down to Z45. In the
  // G66 case both U-2. moves count, giving X96., but only two calls do, giving Z48.
  const Case cases[] = {
      {"M98 P30010, a feed move three times", "O0001\r\nG98\r\nG50 X100. Z50.\r\nM98 P30010\r\nM30\r\n", 100.0, 47.0},
      {"M98 P52468 five times", "O0001\r\nG50 X100. Z50.\r\nM98 P52468\r\nM30\r\n", 100.0, 45.0},
      // O0011 at the G66 block and after the first G00, not after G67.
      {"G66 P11", "O0001\r\nG50 X100. Z50.\r\nG66 P11\r\nG00 U-2.\r\nG67\r\nG00 U-2.\r\nM30\r\n", 96.0, 48.0},
      {"M9001 once", "O0001\r\nG50 X100. Z50.\r\nM9001\r\nM30\r\n", 100.0, 49.0},
  };
  for (const Case& c : cases) {
    TempDir base;
    prepare(base);
    put_program(base, "O0001", c.main);
    // All the subprograms are stored for every case, so the cases differ in their main program
    // alone.
    put_program(base, "O0010", "O0010\r\nG01 W-1. F300\r\nM99\r\n");
    put_program(base, "O2468", "O2468\r\nG00 W-1.\r\nM99\r\n");
    put_program(base, "O0011", "O0011\r\nG00 W-1.\r\nM99\r\n");
    put_program(base, "O9001", "O9001\r\nG00 W-1.\r\nM99\r\n");
    nlohmann::json end = run_main(base);
    EXPECT_EQ(end["alarms"].size(), 0u) << c.what << end["alarms"].dump();
    expect_pos(end, c.x, c.z, c.what);
    // Level 0 shows that each M99 returned to its caller. One part in total shows that the M99 of
    // a subprogram, unlike that of a main program, counts none.
    EXPECT_EQ(end["call"]["level"], 0) << c.what;
    EXPECT_EQ(end["call"]["in_subprogram"], 0) << c.what;
    EXPECT_EQ(end["run"]["parts"], 1) << c.what;
  }
}

// A main program's M99 counts a part per pass as M30 does: two restarts and
// the final M30 make three.
TEST(MacroRunner, EveryPassOfARestartingMainProgramCountsAPart) {
  TempDir base;
  prepare(base);
  // #101 starts vacant, which H02 takes as 0, and grows by 1 in each pass. H81 jumps to N100 once
  // it equals 3; before that, M99 starts the program over. The variable must survive the restart,
  // or the loop would never end. G50 renames the position Z50. in each pass, so Z ends at 49., not
  // at 47.
  put_program(base, "O0001",
              "O0001\r\nG50 X100. Z50.\r\nG00 W-1.\r\nG65 H02 P#101 Q#101 R1\r\nG65 H81 P100 Q#101 R3\r\nM99\r\n"
              "N100 M30\r\n");
  nlohmann::json end = run_main(base, "#101");
  EXPECT_EQ(end["alarms"].size(), 0u) << end["alarms"].dump();
  EXPECT_EQ(end["macro"]["#101"], 3.0);
  EXPECT_EQ(end["run"]["parts"], 3);
  expect_pos(end, 100.0, 49.0, "G50 at every pass");
  EXPECT_EQ(end["call"]["level"], 0);
}

// Retained variables outlive RESET and program starts but not the process;
// commons are cleared only when the run task starts, so also at a restart.
TEST(MacroRunner, RetainedAndCommonVariablesLiveUntilTheControllerStops) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001", "O0001\r\nG65 H02 P#102 Q#101 R1\r\nG65 H02 P#501 Q#500 R1\r\nM30\r\n");
  // The variables are set before RESET, so the sums prove that they outlive it: #102 = 3 + 1 and
  // #501 = 4 + 1. The second cycle start runs the same program again without selecting it, and the
  // unchanged results and two parts show that #500 and #101 also outlive a program start.
  std::string first = start_in("M1") + "set #500 4\nset #101 3\nset #1 9\nkey RESET\nprogram O0001\ntick 30\n" +
                      kStart + "run-until-idle\n" + kStart + "run-until-idle\ndump state end.json #500 #501 #101 #102\n";
  HeadlessRun run = run_headless(base, first);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = dump(base, "end");
  EXPECT_EQ(end["alarms"].size(), 0u) << end["alarms"].dump();
  EXPECT_EQ(end["macro"]["#500"], 4.0);
  EXPECT_EQ(end["macro"]["#501"], 5.0);
  EXPECT_EQ(end["macro"]["#101"], 3.0);
  EXPECT_EQ(end["macro"]["#102"], 4.0);
  EXPECT_EQ(end["run"]["parts"], 2);

  // A second run in the same directory stands for a restart of the controller. Anything the first
  // run had saved there would reappear, so all five variables, including the local #1, have to be
  // vacant, dumped as null.
  HeadlessRun second = run_headless(base, "tick 1000\ndump state again.json #500 #501 #101 #102 #1\n");
  ASSERT_EQ(second.status, 0) << second.stderr_text;
  nlohmann::json again = dump(base, "again");
  for (const char* v : {"#500", "#501", "#101", "#102", "#1"}) EXPECT_TRUE(again["macro"][v].is_null()) << v;
}

TEST(MacroRunner, InputVariablesReadTheG54Bits) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001", "O0001\r\nG65 H01 P#101 Q#1000\r\nG65 H01 P#102 Q#1001\r\nM30\r\n");
  // The bit is set before the program starts. #1000 follows G54.0 and reads 1; the others read a
  // plain 0, not vacant. They are checked both through H01 copies and directly in the dump.
  HeadlessRun run = run_headless(base, start_in("M1") + "set G54.0 1\nprogram O0001\ntick 30\n" + kStart +
                                           "run-until-idle\ndump state end.json #101 #102 #1000 #1008\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = dump(base, "end");
  EXPECT_EQ(end["alarms"].size(), 0u) << end["alarms"].dump();
  EXPECT_EQ(end["macro"]["#101"], 1.0);
  EXPECT_EQ(end["macro"]["#102"], 0.0);
  EXPECT_EQ(end["macro"]["#1000"], 1.0);
  EXPECT_EQ(end["macro"]["#1008"], 0.0);
}

// ---------------------------------------------------------------- statements

TEST(MacroRunner, StatementLinesLoopJumpAndRunBlocks) {
  struct Case {
    const char* what;
    const char* program;
    double x, z;
    const char* vars;
    double v1, v2;
  };
  // The loops make 2 x 3 = 6 moves, from Z50. to Z44., and leave the counters at the limits that
  // ended them, 2 and 3. In the second program 3 > 2 jumps over W-5., so Z stays at 50. In the
  // third, two vacant variables compare equal and the rapid goes to X50.; without it X would stay
  // at 98.
  const Case cases[] = {
      {"two nested loops move Z six times",
       "O0001\r\nG50 X100. Z50.\r\n#101=0\r\nWHILE(#101LT2)DO1\r\n#102=0\r\nWHILE(#102LT3)DO2\r\nG00 W-1.\r\n"
       "#102=#102+1\r\nEND2\r\n#101=#101+1\r\nEND1\r\nM30\r\n",
       100.0, 44.0, "#101 #102", 2.0, 3.0},
      {"IF ... GOTO skips the Z move",
       "O0001\r\nG50 X100. Z50.\r\n#1=3\r\nIF(#1GT2)GOTO100\r\nG00 W-5.\r\nN100 G00 U-1.\r\n#101=#1\r\nM30\r\n", 99.0,
       50.0, "#101 #102", 3.0, -1.0},
      {"THEN runs a rapid when both sides are vacant",
       "O0001\r\nG50 X100. Z50.\r\nG00 U-2.\r\nIF(#110EQ#111)THEN G00 X50.\r\n#101=1\r\n#102=2\r\nM30\r\n", 50.0, 50.0,
       "#101 #102", 1.0, 2.0},
  };
  for (const Case& c : cases) {
    TempDir base;
    prepare(base);
    put_program(base, "O0001", c.program);
    nlohmann::json end = run_main(base, c.vars);
    EXPECT_EQ(end["alarms"].size(), 0u) << c.what << end["alarms"].dump();
    expect_pos(end, c.x, c.z, c.what);
    EXPECT_EQ(end["macro"]["#101"], c.v1) << c.what;
    // A negative v2 means that the program never assigns #102, so there is no number to compare.
    if (c.v2 >= 0) {
      EXPECT_EQ(end["macro"]["#102"], c.v2) << c.what;
    }
    EXPECT_EQ(end["run"]["parts"], 1) << c.what;
  }
}

TEST(MacroRunner, TheShippedLoopSampleRunsToItsEnd) {
  TempDir base;
  prepare(base);
  // Opened in binary so that the line ends reach the control exactly as shipped. The sample is
  // stored under the name O0001 because run_main always selects that program.
  std::ifstream in(std::string(TVX_SOURCE_DIR) + "/data/programs/O0503.CNC", std::ios::binary);
  put_program(base, "O0001", std::string(std::istreambuf_iterator<char>(in), {}));
  nlohmann::json end = run_main(base, "#100 #101");
  EXPECT_EQ(end["alarms"].size(), 0u) << end["alarms"].dump();
  EXPECT_EQ(end["macro"]["#101"], 4.0);
  EXPECT_EQ(end["macro"]["#100"], 10.0);
  expect_pos(end, 98.0, 46.0, "O0503");
  EXPECT_EQ(end["run"]["parts"], 1);
}

TEST(MacroRunner, AnMdiStatementRunsTheMdiText) {
  TempDir base;
  prepare(base);
  // The statement is entered as MDI text and needs a cycle start like any block. The product and
  // the root are formed before the sum: 6 + 4 = 10.
  HeadlessRun run = run_headless(base, start_in("M2") + "mdi #101=2*3+SQRT(16)\n" + kStart +
                                           "run-until-idle\ndump state end.json #101\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = dump(base, "end");
  EXPECT_EQ(end["alarms"].size(), 0u) << end["alarms"].dump();
  EXPECT_EQ(end["macro"]["#101"], 10.0);
}

}  // namespace
