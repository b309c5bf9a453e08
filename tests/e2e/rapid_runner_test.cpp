// Positioning, coordinate setting and T functions through the real run and
// executor tasks, the shipped ladder and the machine: G00 with its trace,
// feed hold and reset, the dead band, surface speed at the end point, G50,
// the tool offset as a shift or a move, and the turret index.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

// Each test calls this on its own TempDir before it stores programs or runs a script, so no
// position, offset or part count carries over from another test.
void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

// Reads one bit of a PLC byte as 0 or 1: bit(d, "F0", 5) shifts F0 right by five and masks the
// rest, giving F0.5. The byte has to be in the dump, so the scripts name it after the file, as in
// "dump state end.json F0".
int bit(const nlohmann::json& d, const char* byte, int b) { return (d["plc"][byte].get<int>() >> b) & 1; }

// The long first wait lets the control start before the mode key is pressed. The tests pass M2
// ahead of MDI blocks and M1 ahead of stored programs.
std::string start_in(const char* mode_key) { return std::string("tick 1000\nkey ") + mode_key + "\ntick 30\n"; }
// Cycle start is a key held for 10 ticks and then released. The same string starts an MDI block or
// a program, resumes after a feed hold and starts a program again after its M30.
constexpr const char* kStart = "hold M40\ntick 10\nrelease M40\n";
// Enters a block and starts it, but does not wait for it to end. The caller adds "run-until-idle"
// before a dump or a next block that depends on the result.
std::string mdi(const std::string& text) { return "mdi " + text + "\n" + kStart; }

nlohmann::json dump(const TempDir& base, const std::string& name) { return read_json(base / (name + ".json")); }

// X is compared as a diameter and Z as a length, both in millimetres; the slides' X elsewhere in
// the dump is a radius.
void expect_pos(const nlohmann::json& d, const char* which, double x, double z, const std::string& what) {
  EXPECT_NEAR(d["position"][which]["x"].get<double>(), x, 1e-6) << what << " " << which << " X";
  EXPECT_NEAR(d["position"][which]["z"].get<double>(), z, 1e-6) << what << " " << which << " Z";
}

TEST(RapidRunner, G00MovesBothAxesFromOneTickToTheirEndPoints) {
  TempDir base;
  prepare(base);
  // The block is entered without mdi() so that the trace can be switched on between entry and
  // cycle start and catches the first moving tick.
  std::string script = start_in("M2") + "mdi G00 U20. W100.\ntrace t.csv\n" + kStart + "tick 5\n";
  for (int i = 0; i < 20; ++i) script += "tick 1\ndump state m" + std::to_string(i) + ".json F2\n";
  script += "run-until-idle\ntrace off\ndump state end.json F0\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  bool moving_seen = false;
  for (int i = 0; i < 20; ++i) {
    nlohmann::json m = dump(base, "m" + std::to_string(i));
    // Some of the 20 dumps may fall outside the motion, so the bit and status are checked just for
    // those taken during it. The moving_seen flag then makes sure that at least one was.
    if (m["mot_mode"] == 1) {
      moving_seen = true;
      EXPECT_EQ(bit(m, "F2", 1), 1) << "F2.1 while the rapid runs";
      EXPECT_EQ(m["run"]["status_text"], 1);
    }
  }
  EXPECT_TRUE(moving_seen);

  std::vector<TraceRow> rows = read_trace(base, "t.csv");
  // The previous positions begin at 0 because the machine stands at zero after the start; -1 in
  // first_x or first_z means the axis has not moved yet.
  long first_x = -1, first_z = -1, last_x = -1, last_z = -1, prev_mx = 0, prev_mz = 0;
  int moving_x = 0, moving_z = 0;
  std::vector<long> z_steps;
  for (const TraceRow& r : rows) {
    // An axis counts as moving in a tick when its machine position differs from the row before, so
    // standing rows before and after the move add nothing to the counts.
    if (r.mx != prev_mx) {
      if (first_x < 0) first_x = r.tick;
      last_x = r.tick;
      ++moving_x;
    }
    if (r.mz != prev_mz) {
      if (first_z < 0) first_z = r.tick;
      last_z = r.tick;
      ++moving_z;
      z_steps.push_back(r.mz - prev_mz);
    }
    prev_mx = r.mx;
    prev_mz = r.mz;
  }
  ASSERT_GE(first_x, 0);
  EXPECT_EQ(first_x, first_z) << "both axes start in the same tick";
  // The axes start together but are not interpolated to arrive together: X has the shorter way and
  // is done after 85 moving ticks, while Z goes on to 241.
  EXPECT_EQ(moving_x, 85);
  EXPECT_EQ(moving_z, 241);
  ASSERT_GE(z_steps.size(), 4u);
  // These are increments per tick, not positions: Z stands at 12, 62, 176 and 378 after its first
  // four moving ticks. The growing steps pin the start of the acceleration curve.
  EXPECT_EQ(z_steps[0], 12);
  EXPECT_EQ(z_steps[1], 50);
  EXPECT_EQ(z_steps[2], 114);
  EXPECT_EQ(z_steps[3], 202);
  (void)last_x;
  (void)last_z;

  nlohmann::json end = dump(base, "end");
  expect_pos(end, "absolute", 20.0, 100.0, "end");
  expect_pos(end, "machine", 20.0, 100.0, "end");
  expect_pos(end, "to_go", 0.0, 0.0, "end");
  // The X slide is a radius and runs against the machine position, so a machine X of 20 puts it at
  // -20 / 2 = -10. Z maps one to one.
  EXPECT_NEAR(end["slides"]["x"].get<double>(), -10.0, 1e-9);
  EXPECT_NEAR(end["slides"]["z"].get<double>(), 100.0, 1e-9);
  EXPECT_EQ(bit(end, "F0", 5), 0) << "the run has ended";
  EXPECT_EQ(end["alarms"].size(), 0u);
}

TEST(RapidRunner, TheRunEndsWithinTwoTicksOfTheLastMovingTick) {
  TempDir base;
  prepare(base);
  // Z needs 241 moving ticks for this travel, so waiting 200 ticks first lets the 80 single-tick
  // dumps straddle the end of the move and the fall of F0.5.
  std::string script = start_in("M2") + "mdi G00 U20. W100.\ntrace t.csv\n" + kStart + "tick 200\n";
  for (int i = 0; i < 80; ++i) script += "tick 1\ndump state e" + std::to_string(i) + ".json F0\n";
  script += "trace off\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  long last_z = -1, prev_mz = 0;
  for (const TraceRow& r : read_trace(base, "t.csv")) {
    if (r.mz != prev_mz) last_z = r.tick;
    prev_mz = r.mz;
  }
  ASSERT_GT(last_z, 0);
  long f05_off = -1;
  // The search stops at the first dump with F0.5 off and takes its tick count, which is compared
  // directly with the tick column of the trace.
  for (int i = 0; i < 80 && f05_off < 0; ++i) {
    nlohmann::json e = dump(base, "e" + std::to_string(i));
    if (bit(e, "F0", 5) == 0) f05_off = e["ticks"].get<long>();
  }
  ASSERT_GT(f05_off, 0) << "F0.5 falls";
  // The run may not be reported as ended while Z still moves. With a last moving tick of 500, F0.5
  // has to be off at 500, 501 or 502.
  EXPECT_GE(f05_off, last_z);
  EXPECT_LE(f05_off - last_z, 2) << "Z's last moving tick " << last_z << ", F0.5 off at " << f05_off;
}

TEST(RapidRunner, FeedHoldStopsTheRapidAndCycleStartRunsTheRest) {
  TempDir base;
  prepare(base);
  // The hold comes while Z is far from its end, and 120 ticks leave time for braking before the
  // dump. The second cycle start enters no new block, so it has to finish the rest of the held
  // one.
  std::string script = start_in("M2") + "mdi G00 U20. W100.\n" + kStart +
                       "tick 60\nkey M39\ntick 120\ndump state held.json F0\n" + kStart +
                       "run-until-idle\ndump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json held = dump(base, "held");
  EXPECT_EQ(bit(held, "F0", 4), 1) << "F0.4 on the hold";
  EXPECT_LT(held["position"]["machine"]["z"].get<double>(), 100.0) << "Z stopped short";
  EXPECT_NEAR(held["position"]["machine"]["x"].get<double>(), 20.0, 1e-9) << "X finished its own move";
  nlohmann::json end = dump(base, "end");
  expect_pos(end, "absolute", 20.0, 100.0, "after the restart");
  expect_pos(end, "machine", 20.0, 100.0, "after the restart");
}

TEST(RapidRunner, ResetBrakesTheAxesAndThePositionsStayWhereTheyStopped) {
  TempDir base;
  prepare(base);
  // Two dumps 100 ticks apart show whether the axes really stand: the Z positions must be exactly
  // equal, with no tolerance.
  std::string script = start_in("M2") + "mdi G00 U20. W100.\n" + kStart +
                       "tick 60\nkey RESET\ntick 200\ndump state a.json F0\ntick 100\ndump state b.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json a = dump(base, "a");
  nlohmann::json b = dump(base, "b");
  EXPECT_LT(a["position"]["machine"]["z"].get<double>(), 100.0);
  EXPECT_GT(a["position"]["machine"]["z"].get<double>(), 0.0);
  EXPECT_EQ(a["position"]["machine"]["z"], b["position"]["machine"]["z"]) << "standing";
  EXPECT_EQ(a["position"]["absolute"]["z"], a["position"]["machine"]["z"]);
  EXPECT_EQ(bit(a, "F0", 5), 0);
}

TEST(RapidRunner, AMoveInsideTheDeadBandEndsAtOnce) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, start_in("M2") + "trace t.csv\n" + mdi("G00 U0.0003") +
                                           "run-until-idle 200\ntrace off\ndump state end.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  // The final position alone could hide a tiny move, so each traced tick must also show motion
  // mode 0.
  for (const TraceRow& r : read_trace(base, "t.csv")) EXPECT_EQ(r.mode, 0) << "tick " << r.tick;
  nlohmann::json end = dump(base, "end");
  expect_pos(end, "machine", 0.0, 0.0, "dead band");
  // The block must still complete although nothing moved; otherwise MDI would stay busy waiting
  // for a motion that never starts.
  EXPECT_EQ(end["run"]["mdi_running"], 0);
}

TEST(RapidRunner, SurfaceSpeedSetsTheSpindleForTheEndPointWithinTheClamp) {
  TempDir base;
  prepare(base);
  // The spindle first turns at a fixed 500 rpm, so a reading of 636 can come only from the surface
  // speed. Each dump waits further ticks after idle before reading the spindle.
  std::string script = start_in("M2") + mdi("M03 S500") + "run-until-idle\n" + mdi("G96 S100 G00 X50.") +
                       "run-until-idle\ntick 100\ndump state css.json\n" + mdi("G50 S1500") +
                       "run-until-idle\ntick 100\ndump state clamp.json\n" + mdi("G96 S100 G00 X0") +
                       "run-until-idle\ntick 150\ndump state zero.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json css = dump(base, "css");
  // 100 m/min on a 50 mm diameter is 100000 / (pi x 50) = 636.6 rpm; rounding instead of
  // truncating would give 637.
  EXPECT_EQ(css["spindle"]["rpm"], 636) << "1e9 / (pi x 500000), truncated";
  expect_pos(css, "absolute", 50.0, 0.0, "css");
  nlohmann::json clamp = dump(base, "clamp");
  EXPECT_EQ(clamp["spindle"]["rpm"], 636) << "G50 S only changes the clamp";
  expect_pos(clamp, "absolute", 50.0, 0.0, "clamp");
  nlohmann::json zero = dump(base, "zero");
  // The surface speed formula has no finite result at diameter 0, so the speed is limited to the
  // 1500 set by the G50 block before.
  EXPECT_EQ(zero["spindle"]["rpm"], 1500) << "X0: the clamp speed";
  EXPECT_EQ(zero["alarms"].size(), 0u);
}

TEST(RapidRunner, G50SetsTheProgramZeroWithoutMoving) {
  TempDir base;
  prepare(base);
  // The machine goes to 20/10 and G50 names that place 100/50. The move by -4/-6 then leads to
  // 96/44 in the program and 16/4 on the machine, where G50 is given again without words.
  std::string script = start_in("M2") + mdi("G00 U20. W10.") + "run-until-idle\n" + mdi("G50 X100. Z50.") +
                       "run-until-idle\ndump state set.json\n" + mdi("G00 U-4. W-6.") + "run-until-idle\n" +
                       mdi("G50") + "run-until-idle\ndump state again.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json set = dump(base, "set");
  expect_pos(set, "absolute", 100.0, 50.0, "G50");
  expect_pos(set, "machine", 20.0, 10.0, "G50");
  for (const char* a : {"x", "z"}) {
    EXPECT_TRUE(set["g50"][a]["set"].get<bool>()) << a;
    // The G50 record pairs the machine position at the time of the block with the programmed
    // coordinate, here 20 with 100 for X.
    EXPECT_NEAR(set["g50"][a]["machine"].get<double>(), std::string(a) == "x" ? 20.0 : 10.0, 1e-9) << a;
  }
  EXPECT_NEAR(set["g50"]["x"]["coord"].get<double>(), 100.0, 1e-9);
  nlohmann::json again = dump(base, "again");
  // Without words the record's position words stand: the program position.
  expect_pos(again, "absolute", 96.0, 44.0, "G50 alone");
  // A bare G50 leaves the coordinates alone but still records anew: the Z machine position is now
  // 10 - 6 = 4 instead of 10.
  EXPECT_NEAR(again["g50"]["z"]["machine"].get<double>(), 4.0, 1e-9);
  EXPECT_EQ(again["alarms"].size(), 0u);
}

TEST(RapidRunner, AProgramWithG50RunsTwiceFromTheSamePlace) {
  TempDir base;
  prepare(base);
  // The program ends on the point its G50 named, so the moves of -40/-40 and back cancel out and
  // the second run sets its zero at the same machine position. Any drift would show as a nonzero
  // machine position.
  put_program(base, "O0001", "O0001\r\nG50 X100. Z50.\r\nG00 X60. Z10.\r\nX100. Z50.\r\nM30\r\n");
  std::string script = start_in("M1") + "program O0001\ntick 30\n" + kStart + "run-until-idle\ndump state one.json\n" +
                       kStart + "run-until-idle\ndump state two.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  for (const char* name : {"one", "two"}) {
    nlohmann::json d = dump(base, name);
    expect_pos(d, "absolute", 100.0, 50.0, name);
    expect_pos(d, "machine", 0.0, 0.0, name);
    EXPECT_EQ(d["run"]["parts"], std::string(name) == "one" ? 1 : 2);
    EXPECT_EQ(d["alarms"].size(), 0u) << name;
  }
}

// A slide moves in whole output pulses; what a move leaves below one pulse
// is the slide's, carried into its next move. A G50 sets the coordinates and
// must keep it: 200 part loops of a half-pulse move and a G50 leave the
// slides where the controller counts them (a dropped remainder drifted them
// 0.1 mm).
TEST(RapidRunner, G50KeepsTheSlidesWhereTheControllerCountsThem) {
  TempDir base;
  prepare(base);
  std::string program = "O0908\r\n";
  // U is a diameter, so U0.001 is 0.0005 mm of slide travel, the same as W0.0005. Over 200 loops
  // each slide has to cover 0.1 mm in steps of half a pulse.
  for (int i = 0; i < 200; ++i) program += "G00 U0.001 W0.0005\r\nG50 X100. Z50.\r\n";
  program += "M30\r\n";
  put_program(base, "O0908", program);
  // The first dump is taken before the program runs and gives the reference offset between slides
  // and controller.
  std::string script = start_in("M1") + "dump state a.json\nprogram O0908\ntick 30\n" + kStart +
                       "run-until-idle 200000\ndump state b.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  // The slides (X a radius, running against the machine position) less the
  // controller's machine position, travel still on its way counted.
  auto offset = [](const nlohmann::json& d, const char* axis) {
    const auto& s = d["slides"];
    const std::string a(axis);
    // Travel that is pending or refused has not reached the slide position yet; leaving it out
    // would look like a lost remainder.
    const double slide = s[a].get<double>() + s["pending"][a].get<double>() + s["refused"][a].get<double>();
    const double machine = d["position"]["machine"][a].get<double>();
    // The X slide runs the other way at half the size, so the terms are added: slide -10 with
    // machine 20 gives -10 + 20 / 2 = 0.
    return a == "x" ? slide + machine / 2.0 : slide - machine;
  };
  const nlohmann::json a = dump(base, "a");
  const nlohmann::json b = dump(base, "b");
  // Without this check a program that stopped early would pass the offset comparison, because
  // slides that hardly moved cannot drift.
  EXPECT_EQ(b["run"]["parts"], 1) << "the program ran to its M30";
  EXPECT_EQ(b["alarms"].size(), 0u);
  // The tolerance is half a pulse, far below the 0.1 mm that dropped remainders would add up to.
  for (const char* axis : {"x", "z"}) EXPECT_NEAR(offset(b, axis), offset(a, axis), 0.0005) << axis;
  expect_pos(b, "absolute", 100.0, 50.0, "after the last G50");
}

TEST(RapidRunner, ATCodeShiftsTheCoordinatesWithTheShippedParameters) {
  TempDir base;
  prepare(base);
  // Offsets are set in units of 0.0001 mm, so 10000 is 1 mm and 5000 is 0.5 mm.
  std::string script = start_in("M2") + "set offset 1.X 10000\nset offset 1.Z 5000\n" + mdi("T0101") +
                       "run-until-idle\ndump state t.json\n" + mdi("G00 X0 Z0") + "run-until-idle\ndump state g.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json t = dump(base, "t");
  // As a shift, the offset moves nothing: the machine stays at 0 and the program position becomes
  // 0 - 1 = -1 and 0 - 0.5 = -0.5. The next G00 to zero then travels that distance.
  expect_pos(t, "absolute", -1.0, -0.5, "T0101");
  expect_pos(t, "machine", 0.0, 0.0, "T0101");
  EXPECT_EQ(t["tool"]["offset_no"], 1);
  EXPECT_NEAR(t["tool"]["applied"]["x"].get<double>(), 1.0, 1e-9);
  EXPECT_NEAR(t["tool"]["applied"]["z"].get<double>(), 0.5, 1e-9);
  nlohmann::json g = dump(base, "g");
  expect_pos(g, "absolute", 0.0, 0.0, "G00 X0 Z0");
  expect_pos(g, "machine", 1.0, 0.5, "G00 X0 Z0");
  EXPECT_EQ(g["alarms"].size(), 0u);
}

TEST(RapidRunner, ATCodeWithAMoveInItsBlockEndsOnTheProgrammedPoint) {
  // With No.2.4 = 1 the commanded axes take the offset into the move and
  // the one not commanded is shifted.
  TempDir base;
  prepare(base);
  std::string script = start_in("M2") + "set offset 1.X 10000\nset offset 1.Z 5000\n" + mdi("T0101 G00 X20.") +
                       "run-until-idle\ndump state g.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json g = dump(base, "g");
  expect_pos(g, "absolute", 20.0, -0.5, "T0101 G00 X20.");
  // X is commanded, so the machine goes to 20 + 1 = 21. Z has no word in the block, so it stays at
  // 0 and just its program position shifts to -0.5.
  expect_pos(g, "machine", 21.0, 0.0, "T0101 G00 X20.");
  EXPECT_EQ(g["tool"]["offset_no"], 1);
  EXPECT_EQ(g["alarms"].size(), 0u);
}

TEST(RapidRunner, ATCodeMovesTheOffsetWhenNo24IsClear) {
  TempDir base;
  prepare(base);
  std::string script = start_in("M2") + "set bit 2.4 0\nset offset 1.X 10000\nset offset 1.Z 5000\n" + mdi("T0101") +
                       "tick 3\ndump state moving.json\nrun-until-idle\ndump state t.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json t = dump(base, "t");
  // The opposite of the shift: the machine travels by the offset to 1/0.5 and the program position
  // ends unchanged at 0/0.
  expect_pos(t, "absolute", 0.0, 0.0, "T0101 moved");
  expect_pos(t, "machine", 1.0, 0.5, "T0101 moved");
  EXPECT_EQ(t["tool"]["offset_no"], 1);
  EXPECT_EQ(t["mot_mode"], 0);
}

TEST(RapidRunner, ATCodeOfAnotherStationIndexesTheTurretOnce) {
  TempDir base;
  prepare(base);
  // The first T0300 really turns the turret, the second asks for the station already in place, and
  // M11 then sets the auxiliary lock before T0200.
  std::string script = start_in("M2") + mdi("T0300") + "tick 20\ndump state out.json F26 F7\nrun-until-idle\ntick 50\n"
                       "dump state t.json\n" + "trace t.csv\n" + mdi("T0300") + "run-until-idle\ntrace off\n"
                       "dump state again.json F7\nkey M11\ntick 10\n" + mdi("T0200") +
                       "run-until-idle\ndump state lock.json F26\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json out = dump(base, "out");
  // F26 carries the station number itself as a value, so it is compared whole and not bit by bit.
  EXPECT_EQ(out["plc"]["F26"], 3);
  nlohmann::json t = dump(base, "t");
  EXPECT_EQ(t["turret"], 3);
  // The machine's turret and the controller's own record of the tool post are separate values;
  // after a real index they must agree, while under the lock below they part.
  EXPECT_EQ(t["nc"]["tool_post"], 3);
  nlohmann::json again = dump(base, "again");
  EXPECT_EQ(bit(again, "F7", 3), 0) << "the same station sends nothing";
  EXPECT_EQ(again["turret"], 3);
  nlohmann::json lock = dump(base, "lock");
  EXPECT_EQ(lock["nc"]["tool_post"], 2) << "under the auxiliary lock the post is set at once";
  EXPECT_EQ(lock["turret"], 3) << "and nothing is sent";
  EXPECT_EQ(lock["alarms"].size(), 0u);
}

}  // namespace

namespace {

TEST(RapidRunner, TheToolOffsetStateIsKeptAcrossARestart) {
  TempDir base;
  prepare(base);
  std::string first = start_in("M2") + "set offset 1.X 10000\nset offset 1.Z 5000\n" + mdi("T0101") +
                      "run-until-idle\n";
  HeadlessRun run = run_headless(base, first);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(std::filesystem::file_size(base / "nvram/rl270e/nvram.bin"), 58549u);
  // The next start carries the shift into the next move.
  run = run_headless(base, start_in("M2") + "dump state kept.json\n" + mdi("G00 X0 Z0") +
                               "run-until-idle\ndump state moved.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json kept = dump(base, "kept");
  EXPECT_EQ(kept["tool"]["offset_no"], 1);
  EXPECT_NEAR(kept["tool"]["applied"]["x"].get<double>(), 1.0, 1e-9);
  expect_pos(kept, "absolute", -1.0, -0.5, "restarted");
  nlohmann::json moved = dump(base, "moved");
  expect_pos(moved, "absolute", 0.0, 0.0, "after the move");
  // The restored shift must also act on motion: reaching program zero from -1/-0.5 takes the
  // machine to 1/0.5, just as it does without a restart.
  expect_pos(moved, "machine", 1.0, 0.5, "after the move");
}

TEST(RapidRunner, InAutoJogHoldsAG00AtOnceAndEditLetsItEnd) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001", "O0001\r\nG00 W100.\r\nW50.\r\nM30\r\n");
  // A travel of 100 in Z takes 241 moving ticks, so a key after 60 ticks lands inside the first
  // block. The 200 ticks that follow leave time for the axis to stop.
  std::string script = start_in("M1") + "program O0001\ntick 30\n" + kStart +
                       "tick 60\nkey M5\ntick 200\ndump state jog.json F0\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json jog = dump(base, "jog");
  EXPECT_LT(jog["position"]["machine"]["z"].get<double>(), 100.0) << "held inside the move";

  // The second case needs a fresh directory, because the first one leaves the program interrupted
  // and Z away from zero.
  TempDir base2;
  prepare(base2);
  put_program(base2, "O0001", "O0001\r\nG00 W100.\r\nW50.\r\nM30\r\n");
  script = start_in("M1") + "program O0001\ntick 30\n" + kStart + "tick 60\nkey M0\ntick 400\ndump state edit.json F0\n";
  run = run_headless(base2, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json edit = dump(base2, "edit");
  // Exactly 100 shows both halves of the rule: EDIT lets the current block finish, and the
  // following W50. does not run, which would carry Z on towards 150.
  EXPECT_NEAR(edit["position"]["machine"]["z"].get<double>(), 100.0, 1e-9) << "the G00 reached its end";
}

}  // namespace
