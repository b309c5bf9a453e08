// Linear interpolation through the real run and executor tasks, the shipped
// ladder and the machine: G01 at the programmed feed with its ramps, the
// feed limit, feed hold and the exact end point.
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

// Each test gets its own temporary directory, staged here with the shipped ladder and a
// first-start image before the run. The calls must precede run_headless, which starts from
// whatever the directory holds.
void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

// Reads bit b, counted from 0, of a PLC byte in a dump. The byte has to be named on the script's
// dump line, as in "dump state end.json F0": operator[] on a const json object requires the key to
// exist.
int bit(const nlohmann::json& d, const char* byte, int b) { return (d["plc"][byte].get<int>() >> b) & 1; }

// Opening of a script: 1000 ticks after power-up, the mode key, then 30 more ticks. M2 precedes
// the mdi commands and M1 the program ones. The text ends in a newline, so the next command can be
// appended directly.
std::string start_in(const char* mode_key) { return std::string("tick 1000\nkey ") + mode_key + "\ntick 30\n"; }
// One press of cycle start, held for 10 ticks and then released. Every mdi block or program needs
// its own press, and so does the restart after a feed hold.
constexpr const char* kStart = "hold M40\ntick 10\nrelease M40\n";

nlohmann::json dump(const TempDir& base, const std::string& name) { return read_json(base / (name + ".json")); }

// Compares both axes of one position set: absolute, machine or to_go. The tolerance of 1e-6 mm is
// far below the 0.0001 mm unit of the trace, so an end point one unit off fails.
void expect_pos(const nlohmann::json& d, const char* which, double x, double z, const std::string& what) {
  EXPECT_NEAR(d["position"][which]["x"].get<double>(), x, 1e-6) << what << " " << which << " X";
  EXPECT_NEAR(d["position"][which]["z"].get<double>(), z, 1e-6) << what << " " << which << " Z";
}

// The motion of one axis taken from a trace. Standing ticks leave no entry in steps, so a pause
// inside the motion shows only when last - first + 1 exceeds the number of steps. Without motion,
// steps is empty and both ticks stay -1.
struct AxisRun {
  std::vector<long> steps;  // increments of the consecutive moving ticks
  long first = -1, last = -1;
};

// Turns the machine positions of one axis into increments, X when x is true and Z otherwise. The
// comparison starts from 0, so the axis must stand at machine 0 when the trace begins; any other
// start would be counted as a first, huge increment.
AxisRun moves_of(const std::vector<TraceRow>& rows, bool x) {
  AxisRun run;
  long prev = 0;
  for (const TraceRow& r : rows) {
    const long p = x ? r.mx : r.mz;
    if (p != prev) {
      if (run.first < 0) run.first = r.tick;
      run.last = r.tick;
      run.steps.push_back(p - prev);
    }
    prev = p;
  }
  return run;
}

// Adds the three increments in the middle of the move, away from both ramps. Increments are whole
// units, so a rate of 66.67 comes out as a mix of 66 and 67, and only the sum of three, 200, can
// be compared closely. At least three steps are required, otherwise the indexes leave the vector;
// callers assert the size first.
long steady_sum(const AxisRun& a) {
  const size_t m = a.steps.size() / 2;
  return a.steps[m - 1] + a.steps[m] + a.steps[m + 1];
}

TEST(LinearRunner, G01RampsUpRunsAtTheFeedAndEndsExactly) {
  TempDir base;
  prepare(base);
  // The trace is opened before cycle start so that the first moving tick is recorded. The mid dump
  // comes 20 ticks after the release, early in a move of about 1527 ticks.
  std::string script = start_in("M2") + "mdi G01 W-10. F100.\ntrace t.csv\n" + kStart + "tick 20\n";
  script += "dump state mid.json\nrun-until-idle\ntrace off\ndump state end.json F0\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json mid = dump(base, "mid");
  EXPECT_EQ(mid["mot_mode"], 2);
  EXPECT_EQ(mid["run"]["status_text"], 2);
  AxisRun z = moves_of(read_trace(base, "t.csv"), false);
  ASSERT_GE(z.steps.size(), 100u);
  // A unit is 0.0001 mm and a tick 4 ms, so F100 gives 100 / 60 x 0.004 mm = 66.67 units a tick.
  // W-10. is 100000 units, or 1500 ticks at full feed; the other 27 come from the ramps.
  EXPECT_NEAR(static_cast<double>(z.steps.size()), 1527.0, 1.0);
  EXPECT_EQ(z.last - z.first + 1, static_cast<long>(z.steps.size())) << "consecutive ticks";
  // The first increments of the ramp, well below the 66.67 of the full feed. A line that began at
  // full speed would still reach the right end point, so only this check and the tick count would
  // catch it.
  const long start[] = {-11, -16, -21, -24, -28, -31};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(z.steps[i], start[i]) << "increment " << i;
  EXPECT_NEAR(static_cast<double>(steady_sum(z)), -200.0, 1.0);
  nlohmann::json end = dump(base, "end");
  expect_pos(end, "absolute", 0.0, -10.0, "end");
  expect_pos(end, "machine", 0.0, -10.0, "end");
  expect_pos(end, "to_go", 0.0, 0.0, "end");
  EXPECT_EQ(bit(end, "F0", 5), 0) << "the run has ended";
  EXPECT_EQ(end["alarms"].size(), 0u);
}

// Checks the share of the feed each axis gets and the upper limit of the feed, both from the
// steady middle of the trace.
TEST(LinearRunner, ADiagonalSplitsTheFeedAndTheMaximumCutsIt) {
  struct Case {
    const char* block;
    double x, z;
    double steady_x, steady_z;  // three ticks' sum
  };
  // U20. is a diameter, so the first line moves 10 mm in radius and 10 mm in Z, at 45 degrees:
  // 66.67 / sqrt(2) = 47.14 units a tick in Z, and twice that, 94.28, in X, which is traced as a
  // diameter. F9000 would give 6000 units a tick; the expected 5333.33 corresponds to 8000 mm/min.
  const Case cases[] = {
      {"G01 U20. W-10. F100.", 20.0, -10.0, 3 * 94.28, -3 * 47.14},
      {"G01 W-100. F9000", 0.0, -100.0, 0.0, -3 * 5333.33},
  };
  for (const Case& c : cases) {
    TempDir base;
    prepare(base);
    std::string script = start_in("M2") + "mdi " + c.block + "\ntrace t.csv\n" + kStart +
                         "run-until-idle\ntrace off\ndump state end.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    std::vector<TraceRow> rows = read_trace(base, "t.csv");
    AxisRun z = moves_of(rows, false);
    ASSERT_GE(z.steps.size(), 10u) << c.block;
    EXPECT_NEAR(static_cast<double>(steady_sum(z)), c.steady_z, 1.5) << c.block;
    // A zero steady_x marks a line without X motion. Its step list is empty, and steady_sum would
    // index outside it.
    if (c.steady_x != 0) {
      AxisRun x = moves_of(rows, true);
      ASSERT_GE(x.steps.size(), 10u) << c.block;
      EXPECT_NEAR(static_cast<double>(steady_sum(x)), c.steady_x, 1.5) << c.block;
    }
    nlohmann::json end = dump(base, "end");
    expect_pos(end, "absolute", c.x, c.z, c.block);
    expect_pos(end, "machine", c.x, c.z, c.block);
    EXPECT_EQ(end["alarms"].size(), 0u) << c.block;
  }
}

// A held line must stand still between its end points and, after a second cycle start, finish on
// the programmed point with no distance lost.
TEST(LinearRunner, FeedHoldStopsTheLineAndCycleStartEndsItExactly) {
  TempDir base;
  prepare(base);
  // The line is 14.14 mm long and takes about 700 ticks at F300, so M39 after 200 ticks falls well
  // inside it. The 100 ticks before the first dump let the axes come to rest; the second dump, 50
  // ticks later, shows whether they really stand.
  std::string script = start_in("M2") + "mdi G01 U20. W-10. F300.\n" + kStart +
                       "tick 200\nkey M39\ntick 100\ndump state a.json F0\ntick 50\ndump state b.json\n" +
                       kStart + "run-until-idle\ndump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json a = dump(base, "a");
  nlohmann::json b = dump(base, "b");
  EXPECT_EQ(bit(a, "F0", 4), 1) << "F0.4 on the hold";
  EXPECT_GT(a["position"]["machine"]["z"].get<double>(), -10.0);
  EXPECT_LT(a["position"]["machine"]["z"].get<double>(), 0.0);
  EXPECT_EQ(a["position"]["machine"], b["position"]["machine"]) << "standing while held";
  nlohmann::json end = dump(base, "end");
  expect_pos(end, "absolute", 20.0, -10.0, "after the restart");
  expect_pos(end, "machine", 20.0, -10.0, "after the restart");
  expect_pos(end, "to_go", 0.0, 0.0, "after the restart");
}

TEST(LinearRunner, AnAutoProgramOfLinesEndsOnEachProgrammedPoint) {
  TempDir base;
  prepare(base);
  // G50 only names the present position X100. Z50. and moves nothing. The last line returns to
  // that point, so the machine position has to end at 0 while the absolute one reads 100 and 50.
  // The Z10. and X100. blocks carry no G code and rely on G01 staying modal.
  put_program(base, "O0001",
              "O0001\r\nG50 X100. Z50.\r\nG01 X60. Z40. F2000\r\nZ10.\r\nX100. Z50. F3000\r\nM30\r\n");
  std::string script = start_in("M1") + "program O0001\ntick 30\n" + kStart + "run-until-idle\ndump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = dump(base, "end");
  expect_pos(end, "absolute", 100.0, 50.0, "end of the program");
  expect_pos(end, "machine", 0.0, 0.0, "end of the program");
  EXPECT_EQ(end["alarms"].size(), 0u);
  EXPECT_EQ(end["run"]["auto_running"], 0);
}

// Runs quarter circles given by R and full circles given by I, in both directions.
TEST(LinearRunner, ArcsEndExactlyOnTheirEndPoints) {
  struct Case {
    const char* block;
    double x, z;
  };
  // All four start at X20. Z0. The first two go 10 mm in radius and 10 mm in Z, a quarter of a
  // circle of radius 10. The last two end where they start, which makes them full circles.
  const Case cases[] = {
      {"G02 X40. Z-10. R10. F100.", 40.0, -10.0},
      {"G03 X40. Z-10. R10. F500.", 40.0, -10.0},
      {"G02 X20. Z0. I10. F1000.", 20.0, 0.0},
      {"G03 X20. Z0. I10. F1000.", 20.0, 0.0},
  };
  for (const Case& c : cases) {
    TempDir base;
    prepare(base);
    // The G50 block gets its own cycle start and must be finished before the arc is entered. It
    // shifts absolute against machine coordinates by 20 in X, so the checks below use absolute and
    // to_go only.
    std::string script = start_in("M2") + "mdi G50 X20. Z0.\n" + kStart + "run-until-idle\nmdi " + c.block +
                         "\ntrace t.csv\n" + kStart + "tick 20\ndump state mid.json\nrun-until-idle\ntrace off\n" +
                         "dump state end.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    // Mode 3 during the move proves that an arc was running. For the full circles the end position
    // cannot show it, as it equals the start.
    EXPECT_EQ(dump(base, "mid")["mot_mode"], 3) << c.block;
    nlohmann::json end = dump(base, "end");
    expect_pos(end, "absolute", c.x, c.z, c.block);
    expect_pos(end, "to_go", 0.0, 0.0, c.block);
    EXPECT_EQ(end["alarms"].size(), 0u) << c.block;
  }
}

TEST(LinearRunner, FeedHoldStandsAnArcAndCycleStartEndsItExactly) {
  TempDir base;
  prepare(base);
  // The quarter arc is 15.7 mm long, about 785 ticks at F300, so the hold after 300 ticks lands
  // inside it, and 200 ticks are left for the stop.
  std::string script = start_in("M2") + "mdi G50 X20. Z0.\n" + kStart + "run-until-idle\n" +
                       "mdi G02 X40. Z-10. R10. F300.\n" + kStart + "tick 300\nkey M39\ntick 200\n" +
                       "dump state a.json F0\ntick 50\ndump state b.json\n" + kStart +
                       "run-until-idle\ndump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json a = dump(base, "a");
  nlohmann::json b = dump(base, "b");
  EXPECT_EQ(bit(a, "F0", 4), 1) << "F0.4 on the hold";
  EXPECT_EQ(a["mot_mode"], 3) << "still the arc";
  const double x = a["position"]["absolute"]["x"].get<double>();
  const double z = a["position"]["absolute"]["z"].get<double>();
  // The start and end points lie on the circle too, so the radius check alone would pass for an
  // arc that never moved or had already ended. These bounds place the stop strictly between them.
  EXPECT_GT(x, 20.0);
  EXPECT_LT(x, 40.0);
  EXPECT_LT(z, 0.0);
  EXPECT_GT(z, -10.0);
  // On the circle around X40. (diameter) Z0. of radius 10 mm.
  EXPECT_NEAR(std::hypot(x / 2 - 20.0, z), 10.0, 0.01);
  EXPECT_EQ(a["position"]["machine"], b["position"]["machine"]) << "standing while held";
  nlohmann::json end = dump(base, "end");
  expect_pos(end, "absolute", 40.0, -10.0, "after the restart");
  expect_pos(end, "to_go", 0.0, 0.0, "after the restart");
  EXPECT_EQ(end["alarms"].size(), 0u);
}

// The spindle turned by M03 S500 before the block; the block's ticks in the
// trace from the first moving tick.
std::vector<TraceRow> spindle_run(const TempDir& base, const std::string& set_up, const std::string& block) {
  // set_up is either empty or complete script lines with their own cycle start and closing
  // newline; block is a bare block without one. The spindle gets 300 ticks after M03 before the
  // traced block starts, and another 200 ticks before the final dump so that its speed can follow
  // the last position.
  std::string script = start_in("M2") + set_up + "mdi M03 S500\n" + kStart + "run-until-idle\ntick 300\n" +
                       "mdi " + block + "\ntrace t.csv\n" + kStart + "run-until-idle\ntrace off\n" +
                       "tick 200\ndump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  // A fatal ASSERT needs a function returning void, so a failed run is only recorded here and the
  // caller goes on with whatever trace there is.
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  return read_trace(base, "t.csv");
}

TEST(LinearRunner, AFeedPerRevolutionFollowsTheSpindle) {
  TempDir base;
  prepare(base);
  AxisRun z = moves_of(spindle_run(base, "", "G99 G01 W-20. F0.2"), false);
  // The window summed below ends at index 1999, so the size has to be established first.
  ASSERT_GE(z.steps.size(), 2000u);
  // 136 counts a tick in the 10-tick average at 500 rpm: 2000 x 136 / 4096
  // units a tick, not the 66.67 of 100 mm/min.
  long sum = 0;
  // A thousand ticks from the steady part, clear of both ramps: 1000 x 66.40625 = 66406.25 units.
  // A feed of 100 mm/min would give 66667, far outside the tolerance of 2.
  for (size_t i = 1000; i < 2000; ++i) sum += z.steps[i];
  EXPECT_NEAR(static_cast<double>(sum), -66406.25, 2.0);
  nlohmann::json end = dump(base, "end");
  expect_pos(end, "absolute", 0.0, -20.0, "G99");
  EXPECT_EQ(end["spindle"]["rpm"], 500);
}

TEST(LinearRunner, SurfaceSpeedTurnsTheSpindleForTheDiameterReached) {
  TempDir base;
  prepare(base);
  // The approach begins at diameter 100, where 100 m/min is only 318 rpm, and ends at 50. The
  // final speed therefore shows that the spindle followed X during the cut. The trace is not
  // needed.
  spindle_run(base, "mdi G50 X100. Z0.\n" + std::string(kStart) + "run-until-idle\n", "G96 S100 G01 X50. F100");
  nlohmann::json end = dump(base, "end");
  expect_pos(end, "absolute", 50.0, 0.0, "G96");
  // 100 m/min on 50 mm: 1000 x 100 / (pi x 50) = 636.6 rpm.
  EXPECT_EQ(end["spindle"]["rpm"], 636);
  EXPECT_EQ(end["alarms"].size(), 0u);
}

TEST(LinearRunner, AStoppedSpindleHoldsAPerMinuteLineWithOneAlarm) {
  TempDir base;
  prepare(base);
  // No M03 is given, so the spindle stands. The script ticks a fixed 500 instead of running until
  // idle because the held run does not end by itself. Unheld, the 1 mm line would take about 150
  // ticks plus its ramps, so the zero position below is meaningful.
  std::string script = start_in("M2") + "set bit 19.3 1\nmdi G98 G01 W-1. F100\n" + kStart +
                       "tick 500\ndump state held.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json held = dump(base, "held");
  EXPECT_EQ(held["mot_mode"], 2) << "the line stays";
  EXPECT_EQ(held["run"]["mdi_running"], 1) << "the run is held, not ended";
  expect_pos(held, "machine", 0.0, 0.0, "held");
  bool active = false;
  // Active alarms are objects with a number, while the history compared below holds plain numbers.
  for (const auto& a : held["alarms"]) active = active || a["number"] == 404;
  EXPECT_TRUE(active) << held["alarms"].dump();
  int records = 0;
  for (const auto& n : held["alarm_history"]) records += n == 404 ? 1 : 0;
  // The condition lasts for hundreds of ticks, and the history must still hold a single record,
  // not one for each tick.
  EXPECT_EQ(records, 1);
}

// Conic blocks in MDI run to their exact end point (AUTO runs are in the
// conic runner tests).
TEST(LinearRunner, AConicBlockInMdiRunsToItsEnd) {
  struct Case {
    const char* set_up;
    const char* block;
    double x, z;
  };
  // G50 names the start point, from which each block runs to the absolute end point in x and z.
  // G98 selects feed per minute, as no spindle is started here.
  const Case cases[] = {
      {"G50 X60. Z-20.", "G98 G6.3 X40. Z-40. A20. B10. F500", 40.0, -40.0},
      {"G50 X40. Z-10.", "G98 G7.2 X40. Z-30. P5000 Q270000 F500", 40.0, -30.0},
  };
  for (const Case& c : cases) {
    TempDir base;
    prepare(base);
    std::string script = start_in("M2") + "mdi " + c.set_up + "\n" + kStart + "run-until-idle\nmdi " + c.block +
                         "\n" + kStart + "tick 100\ndump state mid.json\nrun-until-idle 5000\ndump state end.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << c.block << run.stderr_text;
    // Both conic blocks report a mode of 14 or more, against 2 for lines and 3 for arcs. The dump
    // 100 ticks after the start is early enough to catch the move, which is at least 20 mm long at
    // 0.033 mm a tick.
    EXPECT_GE(dump(base, "mid")["mot_mode"].get<int>(), 14) << c.block;
    nlohmann::json end = dump(base, "end");
    EXPECT_EQ(end["alarms"].size(), 0u) << c.block << end["alarms"].dump();
    EXPECT_EQ(end["mot_mode"], 0) << c.block;
    EXPECT_EQ(end["run"]["mdi_running"], 0) << c.block;
    expect_pos(end, "absolute", c.x, c.z, c.block);
  }
}

}  // namespace
