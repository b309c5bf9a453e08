// Run control through the real tasks, the shipped ladder and the machine: a
// feed hold, an alarm, EDIT and JOG during a cut are taken the same wherever
// the cut runs (main program, subprogram, before a call, macro), single block
// steps through calls, a held move never starts without a cycle start, and a
// start in MDI leaves a held automatic run startable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/e2e/run_control.h"

namespace {

using namespace run_control;

// The cut's G01 at the event: the precondition of every case below.
void expect_in_the_cut(const nlohmann::json& a, const Place& p) {
  EXPECT_EQ(a["run"]["status_text"], 2) << "a line runs";
  EXPECT_EQ(a["program"]["name"], p.cut_program);
  EXPECT_GT(abs_of(a, "z"), 0.5);
  EXPECT_LT(abs_of(a, "z"), 9.5);
  EXPECT_DOUBLE_EQ(abs_of(a, "x"), 60.0);
}

void expect_run_ended_at_home(const nlohmann::json& end) {
  EXPECT_EQ(end["run"]["parts"], 1);
  EXPECT_EQ(end["run"]["auto_running"], 0);
  EXPECT_DOUBLE_EQ(abs_of(end, "x"), 100.0);
  EXPECT_DOUBLE_EQ(abs_of(end, "z"), 50.0);
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
}

TEST(RunControlRunner, FeedHoldHoldsTheCutWhereverItRunsAndAStartGoesOn) {
  for (const Place& p : cut_places()) {
    SCOPED_TRACE(p.name);
    TempDir base;
    prepare(base, p.programs);
    const std::string script = start_auto("O0640") + "tick " + std::to_string(kInTheCut) +
                               "\ndump state a.json F0\nhold M39\ntick 100\ndump state during.json F0\n"
                               "release M39\ntick 200\ndump state held.json F0\n" +
                               kCycleStart + "run-until-idle 20000\ndump state end.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json a = dump(base, "a");
    expect_in_the_cut(a, p);
    const nlohmann::json during = dump(base, "during");
    EXPECT_EQ(during["run"]["feed_hold"], 1);
    EXPECT_EQ(f_bit(during, "F0", 4), 1);
    EXPECT_LT(std::fabs(abs_of(during, "z") - abs_of(a, "z")), 0.5) << "braked on its ramp";
    const nlohmann::json held = dump(base, "held");
    EXPECT_EQ(held["position"], during["position"]) << "nothing moves while held";
    expect_run_ended_at_home(dump(base, "end"));
  }
}

// The drive alarm holds the run on the G01's ramp; nothing runs under it,
// the positions keep their relation to the machine, and RESET ends the run
// where it stands.
TEST(RunControlRunner, AnAlarmHoldsTheCutWhereverItRunsAndNothingRunsUnderIt) {
  for (const Place& p : cut_places()) {
    SCOPED_TRACE(p.name);
    TempDir base;
    prepare(base, p.programs);
    const std::string script = start_auto("O0640") + "tick " + std::to_string(kInTheCut) +
                               "\ndump state a.json F0\n" + kDriveAlarmOn +
                               "tick 100\ndump state during.json F0\ntick 400\ndump state later.json\n" +
                               kDriveAlarmOff + "tick 20\n" + kReset + "tick 200\ndump state reset.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json a = dump(base, "a");
    expect_in_the_cut(a, p);
    const nlohmann::json during = dump(base, "during");
    EXPECT_TRUE(has_alarm(during, 421)) << during["alarms"].dump();
    EXPECT_EQ(during["run"]["feed_hold"], 1);
    EXPECT_EQ(f_bit(during, "F0", 4), 1);
    EXPECT_LT(std::fabs(abs_of(during, "z") - abs_of(a, "z")), 0.5) << "braked on its ramp";
    const nlohmann::json later = dump(base, "later");
    EXPECT_EQ(later["position"], during["position"]) << "no later block runs under the alarm";
    EXPECT_EQ(later["program"]["name"], p.cut_program);
    const nlohmann::json reset = dump(base, "reset");
    EXPECT_EQ(reset["run"]["auto_running"], 0);
    EXPECT_EQ(reset["position"]["machine"], during["position"]["machine"]);
    for (const char* axis : {"x", "z"}) {
      EXPECT_DOUBLE_EQ(abs_of(reset, axis) - machine_of(reset, axis), abs_of(a, axis) - machine_of(a, axis))
          << axis << ": the absolute position keeps to the machine";
    }
  }
}

TEST(RunControlRunner, EditDuringTheCutStopsAtItsEndWhereverItRuns) {
  for (const Place& p : cut_places()) {
    SCOPED_TRACE(p.name);
    TempDir base;
    prepare(base, p.programs);
    const std::string script = start_auto("O0640") + "tick " + std::to_string(kInTheCut) +
                               "\ndump state a.json\n" + kEdit + "tick 1000\ndump state after.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    expect_in_the_cut(dump(base, "a"), p);
    const nlohmann::json after = dump(base, "after");
    EXPECT_EQ(after["mode"], "MODE_EDIT");
    EXPECT_DOUBLE_EQ(abs_of(after, "x"), 60.0);
    EXPECT_DOUBLE_EQ(abs_of(after, "z"), 0.0) << "held at the end of the G01";
    EXPECT_EQ(after["run"]["feed_hold"], 1);
    EXPECT_EQ(after["program"]["name"], p.cut_program);
  }
}

TEST(RunControlRunner, JogHoldsTheCutWhereverItRunsAndOneStartBackInAutoGoesOn) {
  for (const Place& p : cut_places()) {
    SCOPED_TRACE(p.name);
    TempDir base;
    prepare(base, p.programs);
    const std::string script = start_auto("O0640") + "tick " + std::to_string(kInTheCut) +
                               "\ndump state a.json\n" + kJog + "tick 400\ndump state jog.json\n" + kAuto +
                               "tick 100\n" + kCycleStart + "run-until-idle 20000\ndump state end.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json a = dump(base, "a");
    expect_in_the_cut(a, p);
    const nlohmann::json jog = dump(base, "jog");
    EXPECT_EQ(jog["run"]["feed_hold"], 1);
    EXPECT_LT(std::fabs(abs_of(jog, "z") - abs_of(a, "z")), 0.5);
    expect_run_ended_at_home(dump(base, "end"));
  }
}

// FEED HOLD in a long move, a manual mode and back to AUTO at once, while the
// held move still brakes: the manual mode's frame must not stop the distance
// to go from counting after the run has taken it back, or the resumed move
// runs past its end point and every later block is off by as much.
TEST(RunControlRunner, AManualModeLeftWhileTheHeldMoveBrakesKeepsItsEndPoint) {
  const struct {
    const char* move;
    const char* line;
  } moves[] = {{"a rapid", "G00 W-400."}, {"a cut", "G01 W-400. F3000"}};
  const struct {
    const char* name;
    const char* key;
  } modes[] = {{"JOG", "M5"}, {"handwheel", "M4"}, {"REF", "M6"}, {"program zero", "M3"}};
  for (const auto& m : moves) {
    for (const auto& mode : modes) {
      SCOPED_TRACE(std::string(m.move) + ", " + mode.name);
      TempDir base;
      prepare(base, {{"O0640", std::string("O0640\r\nG50 X100. Z50.\r\nG98 ") + m.line +
                                   "\r\nG00 U-20.\r\nG00 X100. Z50.\r\nM30\r\n"}});
      const std::string script = start_auto("O0640") + "tick 150\nhold M39\ntick 10\nrelease M39\ntick 10\n" +
                                 "dump state held.json\nkey " + mode.key + "\n" + kAuto + "tick 30\n" + kCycleStart +
                                 "tick 10\ndump state resumed.json\nrun-until-idle 40000\ndump state end.json\n";
      HeadlessRun run = run_headless(base, script);
      ASSERT_EQ(run.status, 0) << run.stderr_text;
      const nlohmann::json held = dump(base, "held");
      EXPECT_EQ(held["run"]["feed_hold"], 1);
      EXPECT_GT(abs_of(held, "z"), -300.0) << "held in the move";
      EXPECT_EQ(dump(base, "resumed")["run"]["feed_hold"], 0) << "the start resumed the run";
      expect_run_ended_at_home(dump(base, "end"));
    }
  }
}

// Single block stops after every block, also in a called program (one level
// or two), and each start goes on; switched off inside the subprogram, one
// start runs the rest.
TEST(RunControlRunner, SingleBlockStepsThroughSubprogramCalls) {
  const std::string sub = "O0642\r\nG01 W-1. F300\r\nG00 W1.\r\nM99\r\n";
  struct Case {
    const char* name;
    Programs programs;
  };
  const Case cases[] = {
      {"one level", {{"O0640", main_program("M98 P0642\r\n")}, {"O0642", sub}}},
      {"two levels",
       {{"O0640", main_program("M98 P0646\r\n")}, {"O0646", "O0646\r\nM98 P0642\r\nM99\r\n"}, {"O0642", sub}}},
  };
  constexpr int kStarts = 14;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TempDir base;
      prepare(base, c.programs);
      std::string script = std::string("tick 1000\n") + kAuto + "tick 30\nprogram O0640\ntick 30\n" + kSingleBlock +
                           "tick 30\n";
      for (int i = 1; i <= kStarts; ++i)
        script += std::string(kCycleStart) + "run-until-idle 20000\ndump state s" + std::to_string(i) + ".json\n";
      HeadlessRun run = run_headless(base, script);
      ASSERT_EQ(run.status, 0) << run.stderr_text;
      nlohmann::json prev;
      bool in_sub = false;
      int ended = 0;
      for (int i = 1; i <= kStarts && ended == 0; ++i) {
        const nlohmann::json s = dump(base, "s" + std::to_string(i));
        if (s["run"]["parts"] == 1) {
          ended = i;
          break;
        }
        EXPECT_EQ(s["run"]["single_block_stop"], 1) << "start " << i;
        if (s["call"]["level"].get<int>() > 0) in_sub = true;
        if (i > 1) {
          EXPECT_FALSE(s["program"] == prev["program"] && s["position"] == prev["position"] &&
                       s["call"] == prev["call"])
              << "start " << i << " went on from " << prev["program"].dump();
        }
        prev = s;
      }
      EXPECT_TRUE(in_sub) << "stopped inside the called program";
      EXPECT_GT(ended, 0) << "the run reaches M30 within " << kStarts << " starts";
      if (ended > 0) expect_run_ended_at_home(dump(base, "s" + std::to_string(ended)));
    }
    {
      TempDir base;
      prepare(base, c.programs);
      std::string script = std::string("tick 1000\n") + kAuto + "tick 30\nprogram O0640\ntick 30\n" + kSingleBlock +
                           "tick 30\n";
      // G50, G00 with the call(s), then the subprogram's G01.
      const int into_sub = c.programs.size() == 2 ? 3 : 4;
      for (int i = 1; i <= into_sub; ++i) script += std::string(kCycleStart) + "run-until-idle 20000\n";
      script += "dump state sub.json\n" + std::string(kSingleBlock) + "tick 30\n" + kCycleStart +
                "run-until-idle 20000\ndump state end.json\n";
      HeadlessRun run = run_headless(base, script);
      ASSERT_EQ(run.status, 0) << run.stderr_text;
      const nlohmann::json s = dump(base, "sub");
      EXPECT_EQ(s["program"]["name"], "O0642");
      EXPECT_EQ(s["run"]["single_block_stop"], 1);
      expect_run_ended_at_home(dump(base, "end"));
    }
  }
}

// FEED HOLD in a move, EDIT, back to AUTO, no cycle start: nothing moves.
// A look at the program page leaves the run held (the program is the same),
// and a start finishes the move to its programmed end (the incremental line
// is not run again from the hold). A cursor key on the page ends the run
// (the next start is at the cursor's block); the held move is then given up
// where it stands, as a reset stop gives it up.
TEST(RunControlRunner, AHeldMoveNeverStartsWithoutACycleStart) {
  const std::string program = "O0760\r\nG50 X100. Z50.\r\nG98 G01 W-20. F300\r\nG00 W20.\r\nG00 U-10.\r\nG00 U10.\r\nM30\r\n";
  enum class Page { kNone, kLook, kCursorKey };
  struct Case {
    const char* name;
    int hold_after;  // ticks after the start
    Page page;       // in EDIT
    int mot_mode;    // the held move's motion mode
  };
  const Case cases[] = {
      {"a line, a look at the program page", 800, Page::kLook, 2},
      {"a rapid, a look at the program page", 1060, Page::kLook, 1},
      {"a line, a cursor key on the program page", 800, Page::kCursorKey, 2},
      {"a line, no program page", 800, Page::kNone, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool ended = c.page == Page::kCursorKey;
    TempDir base;
    prepare(base, {{"O0760", program}});
    std::string script = start_auto("O0760") + "tick " + std::to_string(c.hold_after) + "\ndump state before.json\n" +
                         "key M39\ntick 200\ndump state held.json\n" + kEdit + "tick 100\n";
    if (c.page != Page::kNone) script += "key PROG\ntick 60\n";
    if (c.page == Page::kCursorKey) script += "key DOWN\ntick 60\n";
    script += std::string("trace t.csv\n") + kAuto + "tick 1000\ntrace off\ndump state back.json G7\n" +
              "trace cut.csv\n" + kCycleStart + "run-until-idle 20000\ndump state start.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json before = dump(base, "before");
    EXPECT_EQ(before["mot_mode"], c.mot_mode) << "the move runs at the hold";
    const nlohmann::json held = dump(base, "held");
    EXPECT_EQ(held["run"]["feed_hold"], 1);
    EXPECT_EQ(moving_ticks(read_trace(base, "t.csv")), std::vector<long>{}) << "no axis moves without a start";
    const nlohmann::json back = dump(base, "back");
    EXPECT_EQ(back["position"]["machine"], held["position"]["machine"]);
    EXPECT_EQ(back["position"]["absolute"], held["position"]["absolute"]);
    EXPECT_EQ(back["run"]["auto_running"], ended ? 0 : 1);
    EXPECT_EQ(back["mot_mode"], ended ? 0 : c.mot_mode) << "an ended run keeps no move to resume";
    if (ended) {
      EXPECT_EQ(back["position"]["to_go"], (nlohmann::json{{"x", 0}, {"z", 0}})) << "no distance left to go";
    } else {
      expect_run_ended_at_home(dump(base, "start"));
      if (c.mot_mode == 2) {
        long lowest = 500000;
        for (const TraceRow& t : read_trace(base, "cut.csv")) lowest = std::min(lowest, t.az);
        EXPECT_EQ(lowest, 300000) << "the line ends at Z30, never beyond";
      }
    }
  }
}

// A program selected in EDIT while the run is held in a subprogram is a main
// program from the next start: its M99 P100 jumps to its own N100 and never
// returns into the old caller (whose N100 rapids to X150 Z80), also after a
// RESET, which keeps the selected program. Without a selection RESET makes
// the main program current again.
TEST(RunControlRunner, AProgramSelectedInAHeldSubprogramRunsAsAMainProgram) {
  const Programs programs = {
      {"O0790", "O0790\r\nG50 X100. Z50.\r\nG98 G00 X60. Z10.\r\nM98 P0791\r\nN100 G00 X150. Z80.\r\nM30\r\n"},
      {"O0791", "O0791\r\nG01 W-10. F300\r\nG00 W10.\r\nM99\r\n"},
      {"O0742", "O0742\r\nG50 X100. Z50.\r\nG98 G00 X70. Z20.\r\nG01 W-5. F600\r\nM99 P100\r\nG00 X150. Z80.\r\n"
                "N100 G00 X100. Z50.\r\nM30\r\n"},
  };
  struct Case {
    const char* name;
    bool select;
    bool reset;
    const char* current;  // after the selection (and the reset)
  };
  const Case cases[] = {
      {"selected, then a start", true, false, "O0742"},
      {"selected, RESET, then a start", true, true, "O0742"},
      {"RESET without a selection", false, true, "O0790"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    prepare(base, programs);
    std::string script = start_auto("O0790") + "tick 400\nkey M39\ntick 200\ndump state held.json\n" + kEdit +
                         "tick 60\nkey PROG\ntick 60\n";
    if (c.select) script += "key O\ntype 0742\nkey DOWN\ntick 100\n";
    if (c.reset) script += std::string(kReset) + "tick 100\n";
    script += std::string("dump state selected.json\n") + kAuto + "tick 100\ntrace t.csv\n" + kCycleStart +
              "run-until-idle 20000\ndump state end.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json held = dump(base, "held");
    ASSERT_EQ(held["program"]["name"], "O0791");
    ASSERT_EQ(held["run"]["feed_hold"], 1);
    EXPECT_EQ(dump(base, "selected")["program"]["name"], c.current);
    if (!c.select) continue;
    const nlohmann::json end = dump(base, "end");
    EXPECT_EQ(end["program"]["name"], "O0742");
    EXPECT_DOUBLE_EQ(abs_of(end, "x"), 100.0);
    EXPECT_DOUBLE_EQ(abs_of(end, "z"), 50.0);
    EXPECT_EQ(end["run"]["auto_running"], 0);
    EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
    long highest = 0;
    for (const TraceRow& t : read_trace(base, "t.csv")) highest = std::max(highest, t.ax);
    EXPECT_EQ(highest, 1000000) << "never beyond X100";
  }
}

// A new program started in EDIT (O, a number, EOB) while the run stands at a
// block end is another program, as a selection is: the held run ends, and
// the start runs the new one (nothing yet). With every program deleted none
// is current, and the start says so. The old program never goes on.
TEST(RunControlRunner, ANewOrNoCurrentProgramEndsAHeldRun) {
  const std::string program = "O0760\r\nG50 X100. Z50.\r\nG98 G01 W-20. F300\r\nG00 W20.\r\nM30\r\n";
  struct Case {
    const char* name;
    const char* keys;     // on the program page in EDIT
    const char* current;  // after them
    int alarm;            // at the start, 0 none
  };
  const Case cases[] = {
      {"a new program", "key O\ntype 0905\nkey EOB\n", "O0905", 0},
      {"every program deleted", "key O\ntype -999\nkey DELETE\n", "O----", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    prepare(base, {{"O0760", program}});
    // EDIT during the G01: the run stops at its end (Z30) and stays held.
    const std::string script = start_auto("O0760") + "tick 800\n" + kEdit + "tick 1000\ndump state held.json\n" +
                               "key PROG\ntick 60\n" + c.keys + "tick 100\ndump state changed.json\n" + kAuto +
                               "tick 100\n" + kCycleStart + "run-until-idle 20000\ndump state end.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json held = dump(base, "held");
    ASSERT_EQ(held["run"]["auto_running"], 1);
    ASSERT_EQ(held["run"]["feed_hold"], 1);
    ASSERT_DOUBLE_EQ(abs_of(held, "z"), 30.0);
    EXPECT_EQ(dump(base, "changed")["program"]["name"], c.current);
    const nlohmann::json end = dump(base, "end");
    EXPECT_EQ(end["program"]["name"], c.current);
    EXPECT_DOUBLE_EQ(abs_of(end, "x"), 100.0);
    EXPECT_DOUBLE_EQ(abs_of(end, "z"), 30.0) << "nothing of O0760 ran on";
    EXPECT_EQ(end["run"]["parts"], 0);
    EXPECT_EQ(end["run"]["auto_running"], 0);
    if (c.alarm == 0)
      EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
    else
      EXPECT_TRUE(has_alarm(end, c.alarm)) << end["alarms"].dump();
  }
}

// A program selected, or the cursor moved in EDIT, before the start belongs
// to no run: a hold in the first move (before the screen's first refresh of
// the run), JOG or a look at the program and back, and a start finish the
// incremental cut to its end, never run it again from the hold point.
TEST(RunControlRunner, AChangeBeforeTheStartNeverEndsTheRunAtItsFirstHold) {
  const std::string program = "O0761\r\nG98 G01 W-20. F3000\r\nG00 W20.\r\nM30\r\n";
  const std::string start = std::string(kCycleStart) + "tick 14\nkey M39\ntick 200\ndump state held.json\n";
  struct Case {
    const char* name;
    std::string steps;
  };
  const Case cases[] = {
      {"a selection, then JOG",
       std::string("tick 1000\n") + kAuto + "tick 30\nprogram O0761\ntick 30\n" + start + kJog + "tick 100\n"},
      {"cursor keys in EDIT, then a look at the program",
       std::string("tick 1000\n") + kAuto + "tick 30\nprogram O0761\ntick 30\n" + kEdit +
           "tick 60\nkey PROG\ntick 60\nkey DOWN\ntick 60\nkey UP\ntick 60\n" + kAuto + "tick 30\n" + start +
           kEdit + "tick 100\nkey PROG\ntick 60\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    prepare(base, {{"O0761", program}});
    const std::string script = c.steps + kAuto + "tick 100\ndump state back.json\ntrace t.csv\n" + kCycleStart +
                               "run-until-idle 20000\ndump state end.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json held = dump(base, "held");
    ASSERT_EQ(held["run"]["feed_hold"], 1);
    ASSERT_EQ(held["program"]["line"], 1);
    ASSERT_LT(abs_of(held, "z"), -0.05) << "held in the cut";
    EXPECT_EQ(dump(base, "back")["run"]["auto_running"], 1) << "the run stays held";
    long lowest = 0;
    for (const TraceRow& t : read_trace(base, "t.csv")) lowest = std::min(lowest, t.az);
    EXPECT_EQ(lowest, -200000) << "the cut ends at W-20 from its start";
    const nlohmann::json end = dump(base, "end");
    EXPECT_DOUBLE_EQ(abs_of(end, "z"), 0.0);
    EXPECT_EQ(end["run"]["parts"], 1);
    EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  }
}

// A stop asked of a run (EDIT or MDI during it, the AUTO key during an MDI
// move) ends with that run: after RESET, or the MDI run's own end, the next
// program's one start runs it to its M30.
TEST(RunControlRunner, AStopAskedOfAnEndedRunNeverHoldsTheNext) {
  const Programs programs = {
      {"O0802", "O0802\r\nG50 X100. Z50.\r\nG98 G01 W-2. F300\r\nM00\r\nG01 W-2.\r\nM30\r\n"},
      {"O0803", "O0803\r\nG50 X100. Z50.\r\nG01 U-2. F1000\r\nG00 W-1.\r\nM30\r\n"},
  };
  const std::string first = start_auto("O0802");
  const std::string reset_then = std::string(kReset) + "tick 100\n";
  struct Case {
    const char* name;
    std::string steps;  // up to the end of the first run
  };
  const Case cases[] = {
      {"EDIT at an M00 stop", first + "tick 600\n" + kEdit + "tick 60\n" + reset_then},
      {"MDI at an M00 stop", first + "tick 600\n" + kMdi + "tick 60\n" + reset_then},
      {"EDIT at a single-block stop",
       std::string("tick 1000\n") + kAuto + "tick 30\nprogram O0802\ntick 30\n" + kSingleBlock + "tick 30\n" +
           kCycleStart + "run-until-idle 20000\n" + kSingleBlock + "tick 30\n" + kEdit + "tick 60\n" + reset_then},
      {"MDI at a single-block stop",
       std::string("tick 1000\n") + kAuto + "tick 30\nprogram O0802\ntick 30\n" + kSingleBlock + "tick 30\n" +
           kCycleStart + "run-until-idle 20000\n" + kSingleBlock + "tick 30\n" + kMdi + "tick 60\n" + reset_then},
      {"AUTO during an MDI move",
       std::string("tick 1000\n") + kMdi + "tick 30\nmdi G98 G01 W-2. F300\n" + kCycleStart + "tick 60\n" + kAuto +
           "run-until-idle 20000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    prepare(base, programs);
    const std::string script = c.steps + kAuto + "tick 30\nprogram O0803\ntick 30\n" + kCycleStart +
                               "run-until-idle 20000\ndump state end.json F0\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json end = dump(base, "end");
    EXPECT_DOUBLE_EQ(abs_of(end, "x"), 98.0);
    EXPECT_DOUBLE_EQ(abs_of(end, "z"), 49.0);
    EXPECT_EQ(end["run"]["auto_running"], 0);
    EXPECT_EQ(end["run"]["feed_hold"], 0);
    EXPECT_EQ(f_bit(end, "F0", 4), 0) << "no hold lamp";
    EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  }
}

// AUTO at a single-block stop; a cycle start in MDI (with an MDI block or
// none) runs nothing and leaves the automatic run held; back in AUTO with
// single block off one start runs it to M30.
TEST(RunControlRunner, AStartInMdiLeavesTheAutomaticRunHeldAndStartable) {
  const std::string program = "O0843\r\nG50 X100. Z50.\r\nG00 W-1.\r\nG00 Z40.\r\nG00 W-2.\r\nM30\r\n";
  for (const char* mdi : {"G00 W5.", ""}) {
    SCOPED_TRACE(std::string("MDI block \"") + mdi + "\"");
    TempDir base;
    prepare(base, {{"O0843", program}});
    std::string script = std::string("tick 1000\n") + kAuto + "tick 30\nprogram O0843\ntick 30\n" + kSingleBlock +
                         "tick 30\n" + kCycleStart + "run-until-idle 20000\n" + kCycleStart +
                         "run-until-idle 20000\ndump state stop.json\n" + kMdi + "tick 100\n";
    if (mdi[0] != 0) script += std::string("mdi ") + mdi + "\n";
    script += std::string(kCycleStart) + "tick 300\ndump state mdi.json F0\n" + kAuto + "tick 100\n" + kSingleBlock +
              "tick 30\n" + kCycleStart + "run-until-idle 20000\ndump state end.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json stop = dump(base, "stop");
    EXPECT_EQ(stop["run"]["single_block_stop"], 1);
    EXPECT_DOUBLE_EQ(abs_of(stop, "z"), 49.0);
    const nlohmann::json m = dump(base, "mdi");
    EXPECT_DOUBLE_EQ(abs_of(m, "z"), 49.0) << "the MDI block does not run";
    EXPECT_EQ(m["run"]["auto_running"], 1);
    EXPECT_EQ(m["run"]["cycle_started"], 0) << "the automatic run stays held";
    EXPECT_EQ(f_bit(m, "F0", 4), 1);
    EXPECT_EQ(f_bit(m, "F0", 5), 0);
    const nlohmann::json end = dump(base, "end");
    EXPECT_EQ(end["run"]["parts"], 1);
    EXPECT_EQ(end["run"]["auto_running"], 0);
    EXPECT_DOUBLE_EQ(abs_of(end, "z"), 38.0);
    EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  }
}

// The executor waits 6 ticks before it sends an M code. A RESET in that wait
// ends it: the code never goes out, so the spindle does not start after the
// RESET.
TEST(RunControlRunner, AResetBeforeAnMCodeGoesOutSendsNothing) {
  const std::string start = std::string("tick 900\n") + kMdi + "tick 30\nmdi M03 S300\nrecords r.csv\n" + kCycleStart +
                            "dump state started.json\n";
  // When the M03 record is taken, from a run without the reset.
  long started = 0;
  long taken = 0;
  {
    TempDir base;
    prepare(base, {});
    HeadlessRun run = run_headless(base, start + "tick 300\nrecords off\ndump state end.json\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    started = dump(base, "started")["ticks"].get<long>();
    const std::string records = read_file(base / "r.csv");
    ASSERT_NE(records.find(",M,3,"), std::string::npos) << records;
    taken = std::stol(records.substr(0, records.find(',')));
    EXPECT_EQ(dump(base, "end")["spindle"]["rpm"], 300) << "the M03 turns the spindle";
  }
  TempDir base;
  prepare(base, {});
  HeadlessRun run = run_headless(base, start + "tick " + std::to_string(taken + 1 - started) + "\n" + kReset +
                                           "tick 300\nrecords off\ndump state end.json F7\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json end = dump(base, "end");
  EXPECT_EQ(end["spindle"]["dir"], 0);
  EXPECT_EQ(end["spindle"]["rpm"], 0);
  EXPECT_EQ(f_bit(end, "F7", 0), 0) << "no M strobe";
  EXPECT_EQ(end["nc"]["mst_fin_wait"], 0);
  EXPECT_EQ(end["run"]["mdi_running"], 0);
}

// CYCLE START released as RESET is pressed, while it is held, or while the
// NC still resets after it (F1.1): the reset wins. Nothing runs, no lamp
// says started, and the MDI block stays for the next start, which runs it.
TEST(RunControlRunner, AStartReleasedDuringAResetIsNoStart) {
  const int kResetHeld = 4;
  for (int release : {0, 2, 6}) {  // ticks from the RESET press to the start's release
    SCOPED_TRACE("start released " + std::to_string(release) + " ticks into the reset");
    TempDir base;
    prepare(base, {});
    std::string script = std::string("tick 900\n") + kMdi + "tick 30\nmdi G01 U-1. F500\ndump state before.json\n" +
                         "hold M40\ntick 10\nhold RESET\n";
    if (release < kResetHeld) {
      script += (release > 0 ? "tick " + std::to_string(release) + "\n" : std::string()) + "release M40\ntick " +
                std::to_string(kResetHeld - release) + "\nrelease RESET\n";
    } else {
      script += "tick " + std::to_string(kResetHeld) + "\nrelease RESET\ntick " + std::to_string(release - kResetHeld) +
                "\nrelease M40\n";
    }
    script += std::string("tick 100\ndump state after.json F0 F1\n") + kCycleStart +
              "run-until-idle 20000\ndump state end.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json before = dump(base, "before");
    const nlohmann::json after = dump(base, "after");
    EXPECT_EQ(f_bit(after, "F1", 1), 0) << "the reset is over";
    EXPECT_EQ(after["run"]["cycle_started"], 0);
    EXPECT_EQ(after["run"]["mdi_running"], 0);
    EXPECT_EQ(f_bit(after, "F0", 5), 0) << "no start lamp";
    EXPECT_EQ(f_bit(after, "F0", 7), 0);
    EXPECT_EQ(after["position"]["machine"], before["position"]["machine"]) << "nothing ran";
    EXPECT_EQ(after["mdi"]["text"], "G01 U-1. F500");
    const nlohmann::json end = dump(base, "end");
    EXPECT_DOUBLE_EQ(machine_of(end, "x"), machine_of(before, "x") - 1.0) << "the next start runs the block";
    EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  }
}

}  // namespace
