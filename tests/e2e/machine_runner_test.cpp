// The runner's machine: the turret answered at the animation's pace or held,
// the emergency-stop button, and the machine's keys of the state dump.
#include <gtest/gtest.h>

#include "tests/e2e/headless.h"

namespace {

// Picks one bit, counted from 0, out of a dumped PLC byte. The scripts list the bytes they need,
// such as X0 X1, after the dump's file name.
int bit(const nlohmann::json& dump, const char* byte, int b) {
  return (dump["plc"][byte].get<int>() >> b) & 1;
}

// Station inputs X1.6, X1.7, X0.0, X0.1 as bits 0-3.
int stations(const nlohmann::json& d) {
  // Shifts bind tighter than |, so each input lands on its own bit. A single bit is set for the
  // station in place: 0x1 for station 1 and 0x2 for station 2.
  return bit(d, "X1", 6) | bit(d, "X1", 7) << 1 | bit(d, "X0", 0) << 2 | bit(d, "X0", 1) << 3;
}

// Follows one station change through four dumps: at rest, at the end of the turn, stepped and
// clamped. The script sets the Y outputs itself; these tests stage no ladder to drive them.
TEST(HeadlessMachine, TheTurretStepsAtTheAnimationsPaceAndClamps) {
  TempDir base;
  // With Y1.6 on, the turret is still at station 1 after 60 ticks and reaches station 2 on tick
  // 61, hence the two dumps one tick apart. Y1.6 is then switched off before Y1.7 goes on, and a
  // single tick is enough for the clamp input to answer.
  HeadlessRun run = run_headless(base,
                                 "tick 400\n"
                                 "dump state start.json X0 X1\n"
                                 "set Y1.6 1\n"
                                 "tick 60\n"
                                 "dump state turning.json X0 X1\n"
                                 "tick 1\n"
                                 "dump state stepped.json X0 X1\n"
                                 "set Y1.6 0\n"
                                 "set Y1.7 1\n"
                                 "tick 1\n"
                                 "dump state clamped.json X0 X1\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json start = read_json(base / "start.json");
  nlohmann::json turning = read_json(base / "turning.json");
  nlohmann::json stepped = read_json(base / "stepped.json");
  nlohmann::json clamped = read_json(base / "clamped.json");

  EXPECT_EQ(start["turret"], 1);
  EXPECT_EQ(stations(start), 0x1);
  // A quarter turn takes 60 ticks in the view; the turret is unclamped.
  EXPECT_EQ(turning["turret"], 1);
  // X0.7 is the clamp input: 0 during the turn, still 0 when the new station is reached, and 1
  // only once Y1.7 is on.
  EXPECT_EQ(bit(turning, "X0", 7), 0);
  EXPECT_EQ(stepped["turret"], 2);
  EXPECT_EQ(stations(stepped), 0x2);
  EXPECT_EQ(bit(stepped, "X0", 7), 0);
  EXPECT_EQ(clamped["turret"], 2);
  EXPECT_EQ(bit(clamped, "X0", 7), 1);
  // The other machine inputs: no dog under the slides at 0, X2.2 is 1.
  EXPECT_EQ(bit(clamped, "X0", 3), 1);
  EXPECT_EQ(bit(clamped, "X1", 3), 1);
}

// A held turret ignores Y1.6 for any number of ticks, and the turn begins only when it is answered
// again.
TEST(HeadlessMachine, AHeldTurretNeverStepsUntilAnsweredAgain) {
  TempDir base;
  // The pace is cut to 10, so the 300 held ticks would be enough for many steps. The held time is
  // not credited: after the answer it takes the full 10 ticks, still at station 1, and one more to
  // arrive. Had the ticks been counted from Y1.6 on, the turret would have stepped at once.
  HeadlessRun run = run_headless(base,
                                 "tick 400\n"
                                 "turret hold\n"
                                 "set Y1.6 1\n"
                                 "tick 300\n"
                                 "dump state held.json\n"
                                 "turret answer\n"
                                 "tick 10\n"
                                 "dump state answering.json\n"
                                 "tick 1\n"
                                 "dump state answered.json\n",
                                 {"--turret-pace", "10"});
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "held.json")["turret"], 1);
  EXPECT_EQ(read_json(base / "answering.json")["turret"], 1);
  EXPECT_EQ(read_json(base / "answered.json")["turret"], 2);
}

// The input is 1 with the button released and 0 with it pressed, so the test looks for a drop and
// then for the return. Each change is read one tick after its command.
TEST(HeadlessMachine, TheEmergencyStopButtonDropsX05) {
  TempDir base;
  HeadlessRun run = run_headless(base,
                                 "tick 400\n"
                                 "dump state released.json X0\n"
                                 "estop on\n"
                                 "tick 1\n"
                                 "dump state pressed.json X0\n"
                                 "estop off\n"
                                 "tick 1\n"
                                 "dump state again.json X0\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(bit(read_json(base / "released.json"), "X0", 5), 1);
  EXPECT_EQ(bit(read_json(base / "pressed.json"), "X0", 5), 0);
  EXPECT_EQ(bit(read_json(base / "again.json"), "X0", 5), 1);
}

TEST(HeadlessMachine, TheDumpShowsTheSpindleAndTheSlides) {
  TempDir base;
  // Y0.4 turns the spindle in reverse, dumped as dir -1. Direction and speed are separate: two
  // ticks later dir has changed while rpm is still 0. Neither slide may move meanwhile, so exact
  // zeros are compared.
  HeadlessRun run = run_headless(base,
                                 "tick 400\n"
                                 "dump state stopped.json\n"
                                 "set Y0.4 1\n"
                                 "tick 2\n"
                                 "dump state reverse.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json stopped = read_json(base / "stopped.json");
  nlohmann::json reverse = read_json(base / "reverse.json");
  EXPECT_EQ(stopped["spindle"]["dir"], 0);
  EXPECT_EQ(stopped["spindle"]["rpm"], 0);
  EXPECT_EQ(reverse["spindle"]["dir"], -1);
  EXPECT_EQ(reverse["spindle"]["rpm"], 0);  // no spindle command yet
  EXPECT_EQ(reverse["slides"]["x"], 0.0);
  EXPECT_EQ(reverse["slides"]["z"], 0.0);
}

// Wrong script steps and wrong command-line options end alike, with status 2 and a message on
// stderr that names the problem.
TEST(HeadlessMachine, BadTurretStepsAndOptionsAreRefused) {
  struct Case {
    std::string script;
    std::vector<std::string> args;
    const char* words;
  };
  // The first two fail in the script, through an unknown word and a missing one. The last two
  // carry a valid script, so only the option can be at fault: a negative pace, and an option
  // without its value.
  const Case cases[] = {
      {"turret spin\n", {}, "hold or answer"},
      {"turret\n", {}, "missing argument"},
      {"tick 1\n", {"--turret-pace", "-3"}, "--turret-pace"},
      {"tick 1\n", {"--turret-pace"}, "--turret-pace"},
  };
  for (const Case& c : cases) {
    TempDir base;
    HeadlessRun run = run_headless(base, c.script, c.args);
    // These are EXPECTs, so one wrong case does not keep the remaining ones from being tried. The
    // words are searched as a part of stderr, which leaves the rest of the message free to change.
    EXPECT_EQ(run.status, 2) << c.script;
    EXPECT_NE(run.stderr_text.find(c.words), std::string::npos) << run.stderr_text;
  }
}

}  // namespace
