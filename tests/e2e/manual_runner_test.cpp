// Jog, handwheel and incremental step through the runner: the machine keys
// of the shipped ladder, the supervisor's mode and signals, the manual-mode
// tasks and the motion tick, started from the first-start image.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

// These rates become internal units per tick: a millimetre is 10,000 units and a tick is 4 ms, so
// 1 mm/min is 4/6 of a unit per tick. The leading 2 turns slide travel into X diameter. Here 320
// mm/min gives 213.33 units on the radius and 426.67 on the diameter.
constexpr double kXJog = 2 * 320.0 * 4 / 6;   // jog code 12 in diameter, units per tick
// 266.67 units per tick, the speed the X jog ramp starts from. It has no factor 2, unlike the
// other X rates here, and still compares directly with steps of the X trace.
constexpr double kStart = 400.0 * 4 / 6;      // word 26
// 5066.67 units per tick, the X speed the rapid test expects in its last traced tick.
constexpr double kXRapid = 2 * 3800.0 * 4 / 6;
// 533.33 units per tick, the X speed expected once the F0 step is chosen.
constexpr double kXF0 = 2 * 400.0 * 4 / 6;

// Must run before run_headless on the same directory, since the runner starts from the ladder and
// image staged here.
void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

// Absolute X and Z per traced tick (internal units).
struct Trace {
  // The two vectors run in parallel, one entry per trace row, so an index means the same tick in
  // both. They hold positions; speeds come from step(), whose 0 for row 0 means that motion in the
  // first traced tick cannot be seen.
  std::vector<long> x, z;
  // Change of the axis in row i (0 in the first row).
  long step(const std::vector<long>& v, size_t i) const { return i == 0 ? 0 : v[i] - v[i - 1]; }
};

// Keeps the absolute columns of each row in file order. The per-tick dz column, which the realtime
// test sums, is left out.
Trace axis_trace(const TempDir& base, const std::string& name) {
  Trace t;
  for (const TraceRow& r : read_trace(base, name.c_str())) {
    t.x.push_back(r.ax);
    t.z.push_back(r.az);
  }
  return t;
}

// Reads the absolute position of a state dump in millimetres, X as a diameter. Trace values are
// 10,000 times larger, so the two must not be compared without scaling.
double abs_mm(const nlohmann::json& d, const char* axis) { return d["position"]["absolute"][axis].get<double>(); }

// Z is expected at full speed from its first moving tick, unlike X, whose jog ramps up from
// kStart. JOG is entered before the trace opens, so the rows cover just the hold and the 40 ticks
// after it.
TEST(ManualRunner, ZJogsAtTheJogRateWithoutARampAndStopsAfterTheRelease) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base,
                                 "tick 1000\n"
                                 "key M5\n"
                                 "trace t.csv\n"
                                 "hold M23\n"
                                 "tick 250\n"
                                 "release M23\n"
                                 "tick 40\n"
                                 "trace off\n"
                                 "dump state s.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  Trace t = axis_trace(base, "t.csv");
  // 250 held ticks plus 40 after the release; hold and release take no ticks themselves. The
  // assertion also keeps size() - 1 below from wrapping on an empty trace.
  ASSERT_EQ(t.z.size(), 290u);
  // Rows first to last bracket the motion. The search tests the size before it calls step(), so a
  // trace without motion ends with first at 290 and fails the next assertion instead of reading
  // past the end.
  size_t first = 0;
  while (first < t.z.size() && t.step(t.z, first) == 0) ++first;
  size_t last = t.z.size() - 1;
  while (last > first && t.step(t.z, last) == 0) --last;
  ASSERT_LT(first, 12u) << "the key reaches the jog through the ladder within a few ticks";
  // Row 249 is the last one with the key held. The last moving row must therefore lie between 250
  // and 257: motion runs on past the release, but for no more than eight ticks.
  EXPECT_LE(last, 249u + 8u) << "stopped a few ticks after the release";
  EXPECT_GE(last, 250u);
  // The rate is 213.33 units a tick, so whole-unit steps alternate between 213 and 214 as the
  // fraction is carried. A ramp, a gap or a doubled tick would show as another value. The last row
  // is left out because it may be shorter.
  for (size_t i = first; i < last; ++i) {
    const long s = t.step(t.z, i);
    EXPECT_TRUE(s == 213 || s == 214) << "row " << i << ": " << s;
  }
  // The final moving tick may be a full step or a single leftover unit.
  const long end = t.step(t.z, last);
  EXPECT_TRUE(end == 1 || end == 213 || end == 214) << end;
  for (size_t i = 0; i < t.x.size(); ++i) EXPECT_EQ(t.x[i], 0);
  nlohmann::json s = read_json(base / "s.json");
  EXPECT_EQ(s["mode"], "MODE_JOG");
  EXPECT_EQ(s["mot_mode"], 0);
  // The slide counts whole micrometres; the gear carries the rest.
  EXPECT_NEAR(s["slides"]["z"].get<double>(), t.z.back() / 10000.0, 0.001) << "the ring carries the jog";
}

// On the real tick the runner sleeps while the machine gives its consumers
// nothing and wakes when a segment comes: every tick of a jog is still
// served (one trace row each) and every segment drained.
TEST(RealtimeRunner, AJogStartedWhileTheRunnerSleepsIsDrainedTickByTick) {
  // The 20 and 60 quiet ticks before the hold give the runner time to go to sleep, so that the jog
  // has to wake it. Dump a.json is taken before the trace opens and b.json after it closes, with
  // the axis at rest, so both cover the same motion as the rows.
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base,
                                 "tick 1000\n"
                                 "key M5\n"
                                 "tick 20\n"
                                 "dump state a.json\n"
                                 "trace t.csv\n"
                                 "tick 60\n"
                                 "hold M23\n"
                                 "tick 100\n"
                                 "release M23\n"
                                 "tick 60\n"
                                 "trace off\n"
                                 "dump state b.json\n",
                                 {"--realtime"});
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  std::vector<TraceRow> rows = read_trace(base, "t.csv");
  // 60 + 100 + 60 ticks. The quiet ticks count too, so a tick skipped during sleep makes this
  // fail.
  ASSERT_EQ(rows.size(), 220u) << "one row a tick";
  // dz is in micrometres per tick, hence the division by 1000 below to compare it with the slide
  // position in millimetres.
  long long dz = 0;
  for (const TraceRow& r : rows) dz += r.dz;
  const double moved = read_json(base / "b.json")["slides"]["z"].get<double>() -
                       read_json(base / "a.json")["slides"]["z"].get<double>();
  // 100 ticks at 213.33 units are about 2.1 mm. Without this check the comparison below would also
  // hold for a jog that never started, as 0 equals 0.
  EXPECT_GT(moved, 1.0) << "the jog moved Z";
  // The tolerance is half a micrometre, so a single lost or repeated micrometre fails.
  EXPECT_NEAR(dz / 1000.0, moved, 0.0005) << "every segment was drained";
}

TEST(ManualRunner, XJogRisesWithTimeConstant12AndHeldOrOpposedKeysMoveNothing) {
  TempDir base;
  prepare(base);
  // M25 goes down before M5 selects JOG, and must move nothing until it is released and pressed
  // again. The second hold lasts 120 ticks so that the 100 compared below fit in with room for the
  // key's delay. The 80 ticks after it bring X to rest before a.json, the baseline for the opposed
  // keys.
  HeadlessRun run = run_headless(base,
                                 "tick 1000\n"
                                 "hold M25\n"
                                 "key M5\n"
                                 "tick 40\n"
                                 "dump state held.json\n"
                                 "release M25\n"
                                 "tick 10\n"
                                 "trace t.csv\n"
                                 "hold M25\n"
                                 "tick 120\n"
                                 "release M25\n"
                                 "tick 80\n"
                                 "trace off\n"
                                 "dump state a.json\n"
                                 "hold M25\n"
                                 "hold M19\n"
                                 "tick 60\n"
                                 "dump state b.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(abs_mm(read_json(base / "held.json"), "x"), 0.0) << "held when JOG was entered";
  Trace t = axis_trace(base, "t.csv");
  // step() gives 0 for row 0, so first is at least 1 and the index first - 1 below is valid: that
  // row is the position before the motion.
  size_t first = 0;
  while (first < t.x.size() && t.step(t.x, first) == 0) ++first;
  // Covers both a jog that never started and one that began too late for 100 rows to follow.
  ASSERT_LT(first + 100, t.x.size());
  EXPECT_EQ(t.step(t.x, first), 280) << "266.67 + 160 / 12";
  // Sums the speeds of an exponential rise from kStart to kXJog, where each tick closes a twelfth
  // of the remaining gap. Tick 1 gives 426.67 - 160 * 11/12 = 280 and tick 2 gives 292.2, so X
  // should have moved 572.2 by then. Comparing the total distance, not each step, keeps rounding
  // within one unit over all 100 ticks.
  double expected = 0;
  for (size_t k = 1; k <= 100; ++k) {
    expected += kXJog - (kXJog - kStart) * std::pow(11.0 / 12.0, static_cast<double>(k));
    EXPECT_NEAR(static_cast<double>(t.x[first + k - 1] - t.x[first - 1]), expected, 1.0) << k;
  }
  nlohmann::json a = read_json(base / "a.json");
  nlohmann::json b = read_json(base / "b.json");
  EXPECT_EQ(a["mot_mode"], 0);
  // Exact equality is meant: a.json was taken at rest, so any motion in the 60 ticks with both
  // keys down shows.
  EXPECT_EQ(abs_mm(b, "x"), abs_mm(a, "x")) << "+X and -X together";
}

TEST(ManualRunner, RapidDuringAnXJogPausesThenRunsAtRapidAndAtTheF0Rate) {
  TempDir base;
  prepare(base);
  // M25 stays down from before the rapid key until after the F0 trace, so both speed changes
  // happen within one jog. M22 is pressed once and not held, yet rapid must still be running at
  // the end of the trace.
  HeadlessRun run = run_headless(base,
                                 "tick 1000\n"
                                 "key M5\n"
                                 "hold M25\n"
                                 "tick 100\n"
                                 "trace r.csv\n"
                                 "key M22\n"
                                 "tick 370\n"
                                 "trace off\n"
                                 "dump state a.json F2\n"
                                 "key M35\n"
                                 "key M35\n"
                                 "key M35\n"
                                 "tick 300\n"
                                 "trace f.csv\n"
                                 "tick 3\n"
                                 "trace off\n"
                                 "release M25\n"
                                 "tick 200\n"
                                 "dump state b.json G14\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  Trace r = axis_trace(base, "r.csv");
  // 370 ticks from the script plus 30 that the key command itself takes.
  ASSERT_EQ(r.x.size(), 400u);
  // The change-over: the speed falls to 0 and stays there, then rises.
  size_t pause = 0, longest = 0;
  // Finds the longest run of ticks without motion. Row 0 is skipped because its step is 0 by
  // definition and would count as a standstill. The run must last 10 to 25 ticks: long enough to
  // be a real stop, short enough not to be a stalled jog.
  for (size_t i = 1; i < r.x.size(); ++i) {
    pause = r.step(r.x, i) == 0 ? pause + 1 : 0;
    if (pause > longest) longest = pause;
  }
  EXPECT_GE(longest, 10u);
  EXPECT_LT(longest, 26u);
  // The last row is used because the rise to rapid has to be finished by then.
  EXPECT_NEAR(static_cast<double>(r.step(r.x, r.x.size() - 1)), kXRapid, 1.0);
  nlohmann::json a = read_json(base / "a.json");
  EXPECT_EQ(a["plc"]["F2"].get<int>() & 0x02, 0x02) << "rapid signal F2.1";

  Trace f = axis_trace(base, "f.csv");
  // Three rows give two usable steps; the check takes the later one, 300 ticks after the last M35
  // press, when the speed has settled.
  ASSERT_EQ(f.x.size(), 3u);
  EXPECT_NEAR(static_cast<double>(f.step(f.x, 2)), kXF0, 1.0);
  nlohmann::json b = read_json(base / "b.json");
  // Both low bits of G14 must be set after the three presses of M35.
  EXPECT_EQ(b["plc"]["G14"].get<int>() & 3, 3) << "F0";
  EXPECT_EQ(b["mot_mode"], 0);
}

TEST(ManualRunner, HandwheelDetentsMoveZExactly) {
  TempDir base;
  prepare(base);
  // M13 makes a detent 0.4 mm, ten times the 0.04 mm of x1. Targets add up: 0.4, back to 0, then
  // 4.0 after ten detents. The last part turns ten forward and one back just 10 ticks later, so
  // 4.0 + 4.0 - 0.4 = 7.6 shows that the reversal neither drops nor replaces the earlier detents.
  HeadlessRun run = run_headless(base,
                                 "tick 1000\n"
                                 "key M4\n"
                                 "key M13\n"
                                 "key M17\n"
                                 "handwheel 1\n"
                                 "tick 60\n"
                                 "dump state a.json\n"
                                 "handwheel -1\n"
                                 "tick 60\n"
                                 "dump state b.json\n"
                                 "handwheel 10\n"
                                 "tick 100\n"
                                 "dump state c.json\n"
                                 "handwheel 10\n"
                                 "tick 10\n"
                                 "handwheel -1\n"
                                 "tick 150\n"
                                 "dump state d.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json a = read_json(base / "a.json");
  EXPECT_EQ(a["mode"], "MODE_HANDWHEEL");
  EXPECT_NEAR(abs_mm(a, "z"), 0.4, 1e-9);
  EXPECT_NEAR(a["slides"]["z"].get<double>(), 0.4, 1e-9) << "400 um on the ring";
  EXPECT_NEAR(abs_mm(read_json(base / "b.json"), "z"), 0.0, 1e-9);
  EXPECT_NEAR(abs_mm(read_json(base / "c.json"), "z"), 4.0, 1e-9);
  nlohmann::json d = read_json(base / "d.json");
  EXPECT_NEAR(abs_mm(d, "z"), 7.6, 1e-9) << "ten forward, one back";
  EXPECT_EQ(abs_mm(d, "x"), 0.0);
  EXPECT_EQ(d["mot_mode"], 0);
}

// One detent is 40 increments, as the README says where it describes the
// handwheel: 0.04 mm at x1 and 4 mm at x100 (X on the diameter). At x1000 a
// detent asks 40 mm, faster than an axis may run: Z stops with alarm 403 about
// 2 mm short; on X, 40 mm of diameter is 20 mm of travel and arrives.
TEST(ManualRunner, OneDetentIsFortyIncrementsAndAtX1000ZStopsWithAlarm403) {
  struct Case {
    const char* name;
    const char* increment;  // x1 M12 ... x1000 M15
    const char* axis;       // M16 X, M17 Z
    const char* moved;      // "x" or "z"
    // Equal bounds ask for an exact arrival; the x1000 Z row has a range because the axis stops
    // short of its 40 mm.
    double lo, hi;          // mm, X as a diameter
    int alarm;              // 0 none
  };
  const Case cases[] = {
      {"x1 Z", "M12", "M17", "z", 0.04, 0.04, 0},      {"x1 X", "M12", "M16", "x", 0.04, 0.04, 0},
      {"x100 Z", "M14", "M17", "z", 4.0, 4.0, 0},     {"x1000 X", "M15", "M16", "x", 40.0, 40.0, 0},
      {"x1000 Z", "M15", "M17", "z", 37.0, 39.0, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh directory, so it starts at zero and inherits no position or alarm
    // from the case before.
    TempDir base;
    prepare(base);
    HeadlessRun run = run_headless(base, std::string("tick 1000\nkey M4\nkey ") + c.increment + "\nkey " + c.axis +
                                             "\nhandwheel 1\ntick 400\ndump state a.json\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json a = read_json(base / "a.json");
    // The 1e-9 margin absorbs floating-point error where lo and hi are equal.
    EXPECT_GE(abs_mm(a, c.moved), c.lo - 1e-9);
    EXPECT_LE(abs_mm(a, c.moved), c.hi + 1e-9);
    if (c.alarm == 0) {
      EXPECT_TRUE(a["alarms"].empty()) << a["alarms"].dump();
    } else {
      // Asserted before the element is read, and exactly one, so a follow-up alarm fails as well.
      ASSERT_EQ(a["alarms"].size(), 1u) << a["alarms"].dump();
      EXPECT_EQ(a["alarms"][0]["number"], c.alarm);
    }
  }
}

TEST(ManualRunner, IncrementalStepsMoveOneIncrementAtTheStepSpeed) {
  TempDir base;
  prepare(base);
  // With bit 0.3 cleared, M4 leads to incremental steps in place of the handwheel, and each axis
  // key press moves one increment. Bit 0.2 is set between the two X moves, which doubles both the
  // distance and the speed of the second.
  HeadlessRun run = run_headless(base,
                                 "set bit 0.3 0\n"
                                 "tick 1000\n"
                                 "key M4\n"
                                 "key M12\n"
                                 "trace z.csv\n"
                                 "key M23\n"
                                 "tick 10\n"
                                 "trace off\n"
                                 "key M15\n"
                                 "trace x.csv\n"
                                 "key M25\n"
                                 "tick 150\n"
                                 "trace off\n"
                                 "set bit 0.2 1\n"
                                 "trace x2.csv\n"
                                 "key M25\n"
                                 "tick 150\n"
                                 "trace off\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  Trace z = axis_trace(base, "z.csv");
  // Collects the non-zero steps alone, so the comparison proves both the distance and that it was
  // covered in one tick: 10 units are 0.001 mm.
  std::vector<long> moves;
  for (size_t i = 1; i < z.z.size(); ++i)
    if (z.step(z.z, i) != 0) moves.push_back(z.step(z.z, i));
  EXPECT_EQ(moves, std::vector<long>{10}) << "x1: 10 units in one tick";

  struct Case {
    const char* file;
    long start;
    long distance;
    long speed;
  };
  // The second move starts where the first ended, at 10000. Both need the same time, since
  // distance and speed double together.
  const Case cases[] = {{"x.csv", 0, 10000, 84}, {"x2.csv", 10000, 20000, 168}};
  for (const Case& c : cases) {
    Trace x = axis_trace(base, c.file);
    ASSERT_FALSE(x.x.empty()) << c.file;
    // The first row must still show the start position, so that no motion escapes step(), which
    // cannot see row 0.
    EXPECT_EQ(x.x.front(), c.start) << c.file;
    EXPECT_EQ(x.x.back(), c.start + c.distance) << c.file;
    size_t speed_ticks = 0;
    for (size_t i = 1; i < x.x.size(); ++i) {
      const long s = x.step(x.x, i);
      // A step may differ from the full speed just in the last moving tick, which takes up the
      // remainder: 10000 - 119 * 84 = 4 units, or 20000 - 119 * 168 = 8. The test for the last row
      // comes before the look at i + 1 and keeps that index in range.
      EXPECT_TRUE(s == 0 || s == c.speed || i + 1 == x.x.size() || x.step(x.x, i + 1) == 0) << c.file << " " << i;
      speed_ticks += s == c.speed ? 1 : 0;
    }
    // Integer division gives 119 full-speed ticks for either move, so a ramp or a slower stretch
    // would leave the count short.
    EXPECT_EQ(speed_ticks, static_cast<size_t>(c.distance / c.speed)) << c.file;
  }
}

TEST(ManualRunner, AJogDuringAHeldLineIsGivenBackByTheRestOfTheProgram) {
  TempDir base;
  prepare(base);
  // The folder has to exist before the file is written, and both come before the run that selects
  // O0001.
  std::filesystem::create_directories(base / "nflash/rl270e/user");
  write_file(base / "nflash/rl270e/user/O0001.CNC", "O0001\r\nG01 Z-20. F100.\r\nG00 Z0.\r\n");
  // F100 over 20 mm takes 3000 ticks: hold half-way, jog +Z about 5 mm at 320 mm/min
  // (the jog task waits 250 ticks for the held run first).
  HeadlessRun run = run_headless(base,
                                 "tick 1000\n"
                                 "key M1\n"
                                 "tick 30\n"
                                 "program O0001\n"
                                 "tick 30\n"
                                 "hold M40\ntick 10\nrelease M40\n"
                                 "tick 1500\n"
                                 "key M39\n"
                                 "tick 100\n"
                                 "dump state held.json\n"
                                 "key M5\n"
                                 "tick 300\n"
                                 "hold M23\n"
                                 "tick 234\n"
                                 "release M23\n"
                                 "tick 40\n"
                                 "dump state jogged.json\n"
                                 "key M1\n"
                                 "tick 30\n"
                                 "hold M40\ntick 10\nrelease M40\n"
                                 "run-until-idle\n"
                                 "dump state end.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json held = read_json(base / "held.json");
  // The machine position is kept as the reference, because the length of the jog is measured from
  // wherever the hold stopped Z.
  const double held_z = held["position"]["machine"]["z"].get<double>();
  // About 1500 ticks of 3000 put Z near -10. The window of 5 mm either side proves that the line
  // was cut short without depending on the exact tick of the hold.
  EXPECT_LT(held_z, -5.0) << "held inside the line";
  EXPECT_GT(held_z, -15.0) << "held inside the line";
  nlohmann::json jogged = read_json(base / "jogged.json");
  EXPECT_EQ(jogged["mode"], "MODE_JOG");
  EXPECT_NEAR(jogged["position"]["machine"]["z"].get<double>() - held_z, 5.0, 0.3) << "jogged about 5 mm";
  nlohmann::json end = read_json(base / "end.json");
  EXPECT_EQ(end["alarms"].size(), 0u) << end["alarms"].dump();
  EXPECT_NEAR(abs_mm(end, "z"), 0.0, 1e-9) << "G00 Z0. ends on the programmed zero";
  // Both sides are brought to units of 0.1 micrometre: the machine position by 10,000 per
  // millimetre, the ring's micrometres by 10. The tolerance of 5 units is half a micrometre, so
  // the position the control believes in and the pulses delivered must agree after hold, jog and
  // resume.
  const double machine_units = end["position"]["machine"]["z"].get<double>() * 10000;
  const double ring_um = end["slides"]["z"].get<double>() * 1000;
  EXPECT_NEAR(machine_units, 10 * ring_um, 5) << "no pulse lost or doubled on the ring";
  EXPECT_EQ(end["mot_mode"], 0);
  EXPECT_EQ(end["run"]["auto_running"], 0);
}

}  // namespace
