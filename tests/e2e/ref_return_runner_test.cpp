// Reference-point and program-zero returns through the runner: REF mode
// with the machine keys of the shipped ladder, the dogs and reference zones
// of the simulated machine, G28/G30 in MDI and AUTO, and PRG ZERO mode, from
// the first-start image.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

int byte(const nlohmann::json& d, const char* name) { return d["plc"][name].get<int>(); }

const char* const kRefMode = "tick 1000\nkey M6\ntick 30\n";
const char* const kStart = "hold M40\ntick 10\nrelease M40\n";
std::string mdi(const std::string& text) { return "mdi " + text + "\n" + kStart + "run-until-idle\n"; }
std::string start_in(const char* mode_key) { return std::string("tick 1000\nkey ") + mode_key + "\ntick 30\n"; }
double pos(const nlohmann::json& d, const char* which, const char* axis) {
  return d["position"][which][axis].get<double>();
}
bool has_alarm(const nlohmann::json& d, int number) {
  for (const auto& a : d["alarms"]) {
    if (a["number"] == number) return true;
  }
  return false;
}
const char* const kHoldBoth = "hold M25\nhold M23\n";
const char* const kDump = "dump state s.json F94 F120 F96\n";

// The final state of a completed dog return of both axes.
void expect_referenced(const nlohmann::json& s) {
  EXPECT_NEAR(s["slides"]["x"].get<double>(), -140.0, 1e-9);
  EXPECT_NEAR(s["slides"]["z"].get<double>(), 690.0, 1e-9);
  EXPECT_EQ(s["position"]["machine"]["x"].get<double>(), 0.0);
  EXPECT_EQ(s["position"]["machine"]["z"].get<double>(), 0.0);
  EXPECT_EQ(s["position"]["absolute"]["x"].get<double>(), 0.0);
  EXPECT_EQ(s["position"]["absolute"]["z"].get<double>(), 0.0);
  EXPECT_EQ(byte(s, "F94") & 3, 3);
  EXPECT_EQ(byte(s, "F120") & 3, 3);
  EXPECT_EQ(s["referenced"]["x"], 1);
  EXPECT_EQ(s["referenced"]["z"], 1);
  EXPECT_EQ(s["tool"]["offset_no"], 0);
  EXPECT_EQ(s["mot_mode"], 0);
  EXPECT_TRUE(s["alarms"].empty()) << s["alarms"].dump();
}

// Machine X and Z per traced tick (internal units).
struct Trace {
  std::vector<long> x, z;
};

Trace axis_trace(const TempDir& base, const std::string& name) {
  Trace t;
  for (const TraceRow& r : read_trace(base, name.c_str())) {
    t.x.push_back(r.mx);
    t.z.push_back(r.mz);
  }
  return t;
}

// How many ticks moved by each step size.
std::vector<long> steps(const std::vector<long>& v) {
  std::vector<long> d;
  for (size_t i = 1; i < v.size(); ++i) d.push_back(v[i] - v[i - 1]);
  return d;
}

bool has_run_of(const std::vector<long>& d, long lo, long hi, size_t n) {
  size_t run = 0;
  for (long s : d) {
    run = (s >= lo && s <= hi) ? run + 1 : 0;
    if (run >= n) return true;
  }
  return false;
}

TEST(RefReturnRunner, HeldKeysReturnBothAxesOverDogAndMarker) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, std::string(kRefMode) + "trace t.csv\n" + kHoldBoth +
                                           "tick 2500\ntrace off\n" + kDump +
                                           // A new press of a referenced axis does nothing.
                                           "release M25\nrelease M23\ntick 30\n" + kHoldBoth +
                                           "tick 100\ndump state again.json F94 F120\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json s = read_json(base / "s.json");
  expect_referenced(s);
  nlohmann::json again = read_json(base / "again.json");
  expect_referenced(again);

  Trace t = axis_trace(base, "t.csv");
  const std::vector<long> dx = steps(t.x), dz = steps(t.z);
  // Fast at the return speed (7600 mm/min, X as a diameter), then the creep.
  EXPECT_TRUE(has_run_of(dz, 5066, 5067, 20));
  EXPECT_TRUE(has_run_of(dx, 5066, 5067, 20));
  EXPECT_TRUE(has_run_of(dz, 133, 134, 50)) << "Z creeps at 200 mm/min";
  EXPECT_TRUE(has_run_of(dx, 266, 267, 50)) << "X creeps at twice that in diameter";
}

// A return that starts close to the reference corner, where the machine's
// clamp, the reference zones and the dogs' far windows meet, ends at the
// reference in about the time a creep needs for the distance: the creep of
// word 18 (200 mm/min, 4 ms ticks) plus the start, the approach and the
// braking. The positions count only the travel the slides made.
constexpr double kCreepMmPerTick = 200.0 / 15000.0;
int corner_bound(double mm) { return static_cast<int>(std::ceil(mm / kCreepMmPerTick)) + 100; }

TEST(RefReturnRunner, AReturnStartedNearTheCornerEndsThereSoon) {
  struct Case {
    const char* what;
    const char* preset;  // set steps before the start
    const char* move;    // MDI move away from the reference
    bool ref_keys;       // REF mode with +X and +Z held, else G28 in MDI
    double creep_mm;     // the longest way left to the corner
  };
  const Case cases[] = {
      {"G28 a millimetre short of the corner", "", "G00 U-1. W-1.", false, 1.0},
      {"G28 a hair short of the corner", "", "G00 U-0.02 W-0.01", false, 0.01},
      {"G28 beyond the corner", "", "G00 U4. W9.", false, 0.0},
      {"the keys of REF mode a millimetre short", "", "G00 U-1. W-1.", true, 1.0},
      {"G28 short of the corner, absolute kept", "set bit 11.7 0\n", "G00 U-1. W-1.", false, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    prepare(base);
    const int bound = corner_bound(c.creep_mm);
    std::string script = c.preset + start_in("M2") + mdi("G28 U0 W0") + "dump state ref.json\n" + mdi(c.move) +
                         "dump state near.json F94\n";
    if (c.ref_keys) {
      script += std::string("key M6\ntick 30\n") + kHoldBoth + "tick " + std::to_string(bound) + "\n";
    } else {
      script += std::string("mdi G28 U0 W0\n") + kStart + "run-until-idle " + std::to_string(bound) + "\n";
    }
    HeadlessRun run = run_headless(base, script + kDump);
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    if (run.status != 0) continue;
    const nlohmann::json ref = read_json(base / "ref.json");
    const nlohmann::json near = read_json(base / "near.json");
    ASSERT_EQ(byte(near, "F94") & 3, 0);
    ASSERT_NE(near["slides"]["z"].get<double>(), 690.0);
    const nlohmann::json s = read_json(base / "s.json");
    EXPECT_NEAR(s["slides"]["x"].get<double>(), -140.0, 1e-9);
    EXPECT_NEAR(s["slides"]["z"].get<double>(), 690.0, 1e-9);
    EXPECT_EQ(pos(s, "machine", "x"), 0.0);
    EXPECT_EQ(pos(s, "machine", "z"), 0.0);
    EXPECT_EQ(byte(s, "F94") & 3, 3);
    EXPECT_EQ(s["mot_mode"], 0);
    EXPECT_TRUE(s["alarms"].empty()) << s["alarms"].dump();
    // Back where the first return left them: with the automatic coordinates
    // set again, without them counted over the travel the slides made.
    EXPECT_NEAR(pos(s, "absolute", "x"), pos(ref, "absolute", "x"), 0.001);
    EXPECT_NEAR(pos(s, "absolute", "z"), pos(ref, "absolute", "z"), 0.001);
  }
}

#ifdef TVX_DEMO_STATE
// A restart with the machine state saved at the reference corner: the
// slides are put exactly where the view's are, their dogs and reference
// zones read so before anything moves, and a G28 ends at once.
TEST(RefReturnRunner, AfterARestartAtTheCornerAG28EndsThere) {
  TempDir base;
  prepare(base);
  HeadlessRun first = run_headless(base, std::string("scene load ") + TVX_DEMO_STATE + "\n" + kRefMode + kHoldBoth +
                                             "tick 2500\nrelease M25\nrelease M23\n" + kDump +
                                             "scene save corner.bin\n");
  ASSERT_EQ(first.status, 0) << first.stderr_text;
  expect_referenced(read_json(base / "s.json"));
  HeadlessRun second =
      run_headless(base, "scene load corner.bin\n" + start_in("M2") + "dump state loaded.json X0 X1\n" +
                             "mdi G28 U0 W0\n" + kStart + "run-until-idle " + std::to_string(corner_bound(0)) +
                             "\n" + kDump);
  const nlohmann::json loaded = read_json(base / "loaded.json");
  EXPECT_NEAR(loaded["slides"]["x"].get<double>(), -140.0, 1e-9);
  EXPECT_NEAR(loaded["slides"]["z"].get<double>(), 690.0, 1e-9);
  EXPECT_EQ(byte(loaded, "X0") & 8, 0) << "X0.3 on the X dog";
  EXPECT_EQ(byte(loaded, "X1") & 8, 0) << "X1.3 on the Z dog";
  ASSERT_EQ(second.status, 0) << second.stderr_text;
  const nlohmann::json s = read_json(base / "s.json");
  expect_referenced(s);
  EXPECT_NEAR(s["scene"]["x"].get<double>(), -140.0, 1e-6) << "the view's slide where the machine's is";
  EXPECT_NEAR(s["scene"]["z"].get<double>(), 690.0, 1e-6);
}
#endif

TEST(RefReturnRunner, ReleasedKeysBrakeOrStopAndANewPressCompletes) {
  TempDir base;
  prepare(base);
  // Released in the fast approach, then released in the creep.
  HeadlessRun run = run_headless(base, std::string(kRefMode) + kHoldBoth +
                                           "tick 100\nrelease M25\nrelease M23\ntick 60\n"
                                           "dump state fast.json\n" +
                                           kHoldBoth + "tick 1300\nrelease M25\nrelease M23\ntick 40\n"
                                           "dump state creep.json\ntrace t.csv\n" +
                                           kHoldBoth + "tick 1500\ntrace off\n" + kDump);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json fast = read_json(base / "fast.json");
  EXPECT_EQ(fast["mot_mode"], 0) << "braked to a stop";
  EXPECT_EQ(fast["referenced"]["z"], 0);
  nlohmann::json creep = read_json(base / "creep.json");
  EXPECT_EQ(creep["referenced"]["z"], 0) << "Z was stopped in its creep";
  Trace t = axis_trace(base, "t.csv");
  const std::vector<long> dz = steps(t.z);
  // The interrupted creep resumes at creep speed without a fast approach.
  for (long d : dz) EXPECT_LE(d, 134);
  expect_referenced(read_json(base / "s.json"));
}

TEST(RefReturnRunner, GridShiftRunsAfterTheMarker) {
  TempDir base;
  prepare(base);
  HeadlessRun run =
      run_headless(base, std::string("set word 100 -25\n") + kRefMode + kHoldBoth + "tick 2500\n" + kDump);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json s = read_json(base / "s.json");
  EXPECT_NEAR(s["slides"]["z"].get<double>(), 689.975, 1e-9);
  EXPECT_EQ(s["position"]["machine"]["z"].get<double>(), 0.0);
  EXPECT_NEAR(s["slides"]["x"].get<double>(), -140.0, 1e-9);
  EXPECT_EQ(byte(s, "F94") & 3, 3);
}

TEST(RefReturnRunner, WithoutDogSearchTheKeyReturnsStraightToPointOne) {
  TempDir base;
  prepare(base);
  // Jog X and Z away first, then return with bit byte 13 cleared.
  HeadlessRun run = run_headless(base, "set byte 13 0\ntick 1000\nkey M5\ntick 30\nhold M19\nhold M21\n"
                                       "tick 200\nrelease M19\nrelease M21\ntick 40\n"
                                       "dump state away.json\nkey M6\ntick 30\n" +
                                           std::string(kHoldBoth) + "tick 800\n" + kDump);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json away = read_json(base / "away.json");
  ASSERT_NE(away["position"]["machine"]["x"].get<double>(), 0.0);
  ASSERT_NE(away["position"]["machine"]["z"].get<double>(), 0.0);
  nlohmann::json s = read_json(base / "s.json");
  EXPECT_EQ(s["position"]["machine"]["x"].get<double>(), 0.0);
  EXPECT_EQ(s["position"]["machine"]["z"].get<double>(), 0.0);
  EXPECT_EQ(byte(s, "F94") & 3, 3);
  EXPECT_EQ(s["referenced"]["x"], 1);
  EXPECT_EQ(s["mot_mode"], 0);
}

// G28 runs the same dog return as the keys; its record holds the executor
// until both axes are referenced.
TEST(RefReturnRunner, G28InMdiReturnsBothAxesOverDogAndMarker) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, start_in("M2") + mdi("G00 U-20. W-50.") + "dump state away.json\n" +
                                           mdi("G28 U0 W0") + kDump);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json away = read_json(base / "away.json");
  EXPECT_EQ(pos(away, "machine", "x"), -20.0);
  EXPECT_EQ(pos(away, "machine", "z"), -50.0);
  expect_referenced(read_json(base / "s.json"));
}

// Feed hold brakes a programmed return; cycle start starts it again.
TEST(RefReturnRunner, FeedHoldBrakesAG28AndCycleStartCompletesIt) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, start_in("M2") + "mdi G28 U0 W0\n" + kStart +
                                           "tick 150\nkey M39\ntick 100\ndump state held.json\n" + kStart +
                                           "run-until-idle\n" + kDump);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json held = read_json(base / "held.json");
  EXPECT_EQ(held["mot_mode"], 0) << "braked to a stop";
  EXPECT_EQ(held["referenced"]["z"], 0);
  EXPECT_NE(held["slides"]["z"].get<double>(), 0.0);
  expect_referenced(read_json(base / "s.json"));
}

// The blocks after a G28 are prepared from where the return ended: an
// incremental move after it starts at the reference point. Without the
// automatic coordinates the absolute position keeps the travel counted.
TEST(RefReturnRunner, DecodingWaitsUntilTheG28HasEnded) {
  TempDir base;
  prepare(base);
  put_program(base, "O0002", "O0002\r\nG50 X100. Z50.\r\nG28 U0 W0\r\nG00 U-10. W-10.\r\nM30\r\n");
  HeadlessRun run = run_headless(base, "set bit 11.7 0\n" + start_in("M1") + "program O0002\ntick 30\n" + kStart +
                                           "run-until-idle\n" + kDump);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json s = read_json(base / "s.json");
  EXPECT_NEAR(pos(s, "machine", "x"), -10.0, 1e-9);
  EXPECT_NEAR(pos(s, "machine", "z"), -10.0, 1e-9);
  EXPECT_EQ(byte(s, "F120") & 3, 3);
  EXPECT_TRUE(s["alarms"].empty()) << s["alarms"].dump();
}

TEST(RefReturnRunner, G30BeforeAnyReferenceReturnRaises409AndMovesNothing) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, start_in("M2") + mdi("G30 P3") + "dump state empty.json\n" +
                                           "mdi G30 P3 U0 W0\n" + kStart + "tick 200\ndump state refused.json\n" +
                                           "key RESET\ntick 100\nrun-until-idle\ndump state reset.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json empty = read_json(base / "empty.json");
  EXPECT_TRUE(empty["alarms"].empty()) << "a G30 without X/U or Z/W queues nothing";
  nlohmann::json refused = read_json(base / "refused.json");
  EXPECT_TRUE(has_alarm(refused, 409)) << refused["alarms"].dump();
  EXPECT_EQ(refused["mot_mode"], 0);
  EXPECT_EQ(refused["slides"]["x"].get<double>(), 0.0);
  EXPECT_EQ(refused["slides"]["z"].get<double>(), 0.0);
  EXPECT_EQ(refused["run"]["mdi_running"], 1) << "the record stays unfinished until RESET";
  nlohmann::json reset = read_json(base / "reset.json");
  EXPECT_EQ(reset["run"]["mdi_running"], 0);
}

TEST(RefReturnRunner, G30P2AfterReferencingEndsExactlyOnPointTwo) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, "set word 107 -50000\nset word 108 -100000\n" + start_in("M2") +
                                           mdi("G28 U0 W0") + mdi("G30 P2 U0 W0") + kDump);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json s = read_json(base / "s.json");
  EXPECT_EQ(pos(s, "machine", "x"), -50.0);
  EXPECT_EQ(pos(s, "machine", "z"), -100.0);
  EXPECT_EQ(byte(s, "F96") & 3, 3);
  EXPECT_EQ(byte(s, "F94") & 3, 0) << "the move off point 1 cleared its signals";
  EXPECT_TRUE(s["alarms"].empty()) << s["alarms"].dump();
}

// Without a dog search the return to point 1 under machine lock has its
// output cut: the axis stays busy in mode 10 until a reset.
TEST(RefReturnRunner, AStraightReturnUnderMachineLockStaysInMode10UntilReset) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, "set byte 13 0\n" + start_in("M2") + mdi("G00 U-20. W-50.") +
                                           "key M10\nkey M6\ntick 30\nhold M25\ntick 600\n"
                                           "dump state locked.json F94\nrelease M25\nkey RESET\ntick 400\n"
                                           "dump state reset.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json locked = read_json(base / "locked.json");
  EXPECT_EQ(locked["mot_mode"], 10);
  EXPECT_EQ(pos(locked, "machine", "x"), -20.0);
  EXPECT_EQ(byte(locked, "F94") & 1, 0);
  EXPECT_EQ(read_json(base / "reset.json")["mot_mode"], 0);
}

// Under machine lock the slides never come to the dogs: a G28's dog search
// gives up once it has run the travel the slide had left to its end (X from
// slide 0 to -150 mm, a diameter of 300), with alarm 420. The run stops
// there, the positions have counted no further, the slides stand; with the
// lock off and RESET a G28 returns.
TEST(RefReturnRunner, AG28UnderMachineLockStopsWith420AfterTheWholeTravel) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, start_in("M2") + "key M10\ntick 30\n" + mdi("G28 U0 W0") +
                                           "dump state locked.json F94\nkey M10\ntick 30\nkey RESET\ntick 100\n" +
                                           mdi("G28 U0 W0") + kDump);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json locked = read_json(base / "locked.json");
  EXPECT_TRUE(has_alarm(locked, 420)) << locked["alarms"].dump();
  EXPECT_EQ(locked["mot_mode"], 0);
  EXPECT_EQ(byte(locked, "F94") & 3, 0);
  EXPECT_EQ(pos(locked, "machine", "x"), 0.0);
  EXPECT_EQ(pos(locked, "machine", "z"), 0.0);
  EXPECT_EQ(locked["slides"]["x"].get<double>(), 0.0);
  EXPECT_EQ(locked["slides"]["z"].get<double>(), 0.0);
  const double x = pos(locked, "absolute", "x");
  const double z = pos(locked, "absolute", "z");
  EXPECT_GE(x, 300.0) << "the travel to the end";
  EXPECT_LT(x, 320.0) << "and the braking";
  EXPECT_GT(z, 0.0);
  EXPECT_LT(z, 700.0);
  expect_referenced(read_json(base / "s.json"));
}

// Machine lock switched on while a G28 creeps from the dog to the marker:
// the slide stands between them, and the creep gives up with 420 once the
// return as a whole has counted the travel X had left at its start (slide 0
// to -150 mm, a diameter of 300). The creep had counted that travel again
// from where it began, far beyond the whole stroke.
TEST(RefReturnRunner, MachineLockInTheCreepStopsWith420WithinTheTravel) {
  const std::string top = start_in("M2") + "mdi G28 U0\ntrace t.csv\n" + kStart;
  // Where the creep runs: the last stretch of steps of one size before the
  // marker.
  long creep_from = 0, creep_to = 0, first = 0;
  double creep_mx = 0, marker_mx = 0;
  {
    TempDir base;
    prepare(base);
    HeadlessRun run = run_headless(base, top + "run-until-idle\ntrace off\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const std::vector<TraceRow> rows = read_trace(base, "t.csv");
    ASSERT_GT(rows.size(), 2u);
    first = rows.front().tick;
    long step = 0;
    size_t from = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
      const long d = rows[i].mx - rows[i - 1].mx;
      if (d == 0 || d != step) {
        if (i - from > 40 && step > 0) {
          creep_from = rows[from].tick;
          creep_to = rows[i - 1].tick;
          creep_mx = rows[from].mx / 10000.0;
          marker_mx = rows[i - 1].mx / 10000.0;
        }
        step = d;
        from = i;
      }
    }
    ASSERT_GT(creep_to - creep_from, 100) << "a creep long enough to switch the lock in";
  }
  TempDir base;
  prepare(base);
  const long into = (creep_from + creep_to) / 2 - first - 9;
  HeadlessRun run = run_headless(base, top + "tick " + std::to_string(into) +
                                           "\nkey M10\nrun-until-idle\ntrace off\ndump state s.json F94\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json s = read_json(base / "s.json");
  // The lock came in the creep: the machine stands past where it began.
  EXPECT_GT(pos(s, "machine", "x"), creep_mx);
  EXPECT_LT(pos(s, "machine", "x"), marker_mx);
  EXPECT_TRUE(has_alarm(s, 420)) << s["alarms"].dump();
  EXPECT_EQ(s["mot_mode"], 0);
  EXPECT_EQ(byte(s, "F94") & 1, 0);
  const double x = pos(s, "absolute", "x");
  EXPECT_GE(x, 300.0) << "the travel to the end";
  EXPECT_LT(x, 300.1) << "and no further: a creep stops at once";
}

// The REF key's return stopped by 420 under machine lock: RESET (staying
// in REF mode), the lock off, and the same keys return both axes. The
// reset could end before the display task cleared the alarm; the mode's
// task, left on the alarm, then stayed suspended and the keys did nothing
// until the mode was chosen again.
TEST(RefReturnRunner, TheRefKeysReturnAfter420AndResetWithoutChoosingTheModeAgain) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, std::string(kRefMode) + "key M10\ntick 30\nhold M25\ntick 3000\nrelease M25\n" +
                                           "tick 30\ndump state locked.json\nkey RESET\ntick 300\nkey M10\ntick 30\n" +
                                           "hold M25\ntick 4000\nrelease M25\ntick 30\nhold M23\ntick 6000\n" +
                                           "release M23\ntick 30\n" + kDump);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json locked = read_json(base / "locked.json");
  ASSERT_TRUE(has_alarm(locked, 420)) << locked["alarms"].dump();
  const nlohmann::json s = read_json(base / "s.json");
  EXPECT_TRUE(s["alarms"].empty()) << s["alarms"].dump();
  EXPECT_EQ(s["mode"], "MODE_REF_RETURN");
  expect_referenced(s);
}

// Where the controller says the slides are, they are, to the micrometre the
// slides count in: machine X (a diameter) and Z against the slides, which
// stand at X -140 (a radius) and Z 690 at the reference point.
void expect_slides_agree(const nlohmann::json& s) {
  EXPECT_LT(std::fabs(s["slides"]["x"].get<double>() + 140.0 + pos(s, "machine", "x") / 2.0), 0.001) << "X";
  EXPECT_LT(std::fabs(s["slides"]["z"].get<double>() - 690.0 - pos(s, "machine", "z")), 0.001) << "Z";
}

// A slide put beyond the corner (X at -144.72, Z at 695) stands on the dog in
// the reference zone. Under machine lock no pulse reaches it, so a return
// never sets it on the corner: it must not take the zone for the marker and
// count the slide at the reference, nor (the second kind, which never gets
// over the dog) run on for good, but stop with 420 as any return does
// there, the positions and the slides where they stood.
TEST(RefReturnRunner, UnderMachineLockAReturnInTheZoneBeyondTheCornerNeverCompletes) {
  struct Case {
    const char* what;
    std::string ret;
  };
  const std::string g28 = "key M10\ntick 30\nmdi G28 U0 W0\n" + std::string(kStart) + "run-until-idle 20000\n";
  const Case cases[] = {
      {"G28", g28},
      {"the REF keys", "key M10\nkey M6\ntick 30\n" + std::string(kHoldBoth) + "tick 3000\n"},
      {"G28 of the second kind", "set byte 5 3\n" + g28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    prepare(base);
    HeadlessRun run = run_headless(base, start_in("M2") + mdi("G28 U0 W0") + mdi("G00 U9.44 W5.") +
                                             "dump state beyond.json\n" + c.ret + kDump);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json beyond = read_json(base / "beyond.json");
    ASSERT_NEAR(beyond["slides"]["x"].get<double>(), -144.72, 1e-9);
    ASSERT_NEAR(beyond["slides"]["z"].get<double>(), 695.0, 1e-9);
    const nlohmann::json s = read_json(base / "s.json");
    EXPECT_TRUE(has_alarm(s, 420)) << s["alarms"].dump();
    EXPECT_EQ(byte(s, "F94") & 3, 0);
    EXPECT_EQ(s["mot_mode"], 0);
    EXPECT_EQ(s["slides"], beyond["slides"]);
    EXPECT_EQ(s["position"]["machine"], beyond["position"]["machine"]);
    expect_slides_agree(s);
  }
}

// Under machine lock a move from the reference point clears F94 while the
// slides stand on the corner: a G28 there finds the axes counted at the
// reference point and completes at once, the slides unmoved.
TEST(RefReturnRunner, UnderMachineLockAG28AtTheReferencePointCompletes) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, start_in("M2") + mdi("G28 U0 W0") + "key M10\ntick 30\n" +
                                           mdi("G00 U-10. W-10.") + "dump state moved.json F94\n" +
                                           mdi("G28 U0 W0") + kDump);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json moved = read_json(base / "moved.json");
  ASSERT_EQ(byte(moved, "F94") & 3, 0);
  ASSERT_EQ(pos(moved, "machine", "x"), 0.0);
  const nlohmann::json s = read_json(base / "s.json");
  EXPECT_TRUE(s["alarms"].empty()) << s["alarms"].dump();
  EXPECT_EQ(byte(s, "F94") & 3, 3);
  EXPECT_EQ(s["mot_mode"], 0);
  EXPECT_EQ(s["slides"], moved["slides"]);
  EXPECT_EQ(pos(s, "machine", "x"), 0.0);
  EXPECT_EQ(pos(s, "machine", "z"), 0.0);
  expect_slides_agree(s);
}

// A G28 held in its creep, X jogged on beyond the corner meanwhile (where
// nothing clamps a jog), and the start resumes the creep: the slide stands in
// the reference zone at once, and the point is set only where the return has
// put it back on the corner.
TEST(RefReturnRunner, AHeldCreepResumedBeyondTheCornerEndsOnIt) {
  TempDir base;
  prepare(base);
  put_program(base, "O0660", "O0660\r\nG28 U0\r\nM30\r\n");
  HeadlessRun run = run_headless(
      base, start_in("M2") + mdi("G28 U0 W0") + mdi("G00 U-60.") + "key M1\ntick 30\nprogram O0660\ntick 30\n" +
                kStart + "tick 388\ndump state creep.json\nkey M39\ntick 100\n" +
                // The jog task waits 250 ticks for the held run; +X at about
                // 0.02 mm a tick (a radius).
                "key M5\ntick 300\nhold M25\ntick 100\nrelease M25\ntick 60\ndump state beyond.json\n" +
                "key M1\ntick 60\n" + kStart + "run-until-idle\n" + kDump);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json creep = read_json(base / "creep.json");
  ASSERT_EQ(creep["mot_mode"], 10);
  ASSERT_GT(creep["slides"]["x"].get<double>(), -140.0) << "short of the corner, past the dog";
  ASSERT_LT(creep["slides"]["x"].get<double>(), -137.0);
  const nlohmann::json beyond = read_json(base / "beyond.json");
  ASSERT_LT(beyond["slides"]["x"].get<double>(), -141.0) << "jogged beyond the corner";
  const nlohmann::json s = read_json(base / "s.json");
  EXPECT_TRUE(s["alarms"].empty()) << s["alarms"].dump();
  EXPECT_EQ(byte(s, "F94") & 1, 1);
  EXPECT_EQ(pos(s, "machine", "x"), 0.0);
  EXPECT_NEAR(s["slides"]["x"].get<double>(), -140.0, 1e-9);
  EXPECT_EQ(s["slides"]["lost"]["x"].get<double>(), 0.0);
  expect_slides_agree(s);
}

TEST(RefReturnRunner, ProgramZeroWithoutAProgramZeroRaises401) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, start_in("M3") + "hold M25\ntick 60\nrelease M25\ndump state s.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json s = read_json(base / "s.json");
  EXPECT_TRUE(has_alarm(s, 401)) << s["alarms"].dump();
  EXPECT_EQ(s["mot_mode"], 0);
}

TEST(RefReturnRunner, ProgramZeroReturnsToTheG50MachinePosition) {
  TempDir base;
  prepare(base);
  const std::string both = "key M3\ntick 30\nhold M25\nhold M23\ntick 400\nrelease M25\nrelease M23\ntick 30\n";
  HeadlessRun run = run_headless(base, start_in("M2") + mdi("G50 X100. Z50.") + mdi("G00 W-30.") + both +
                                           "dump state z_only.json F198\nkey M2\ntick 30\n" +
                                           mdi("G00 U-20. W-30.") + both + "dump state back.json F198\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  // X stood at its program zero: nothing starts and no signal is set for it.
  nlohmann::json z_only = read_json(base / "z_only.json");
  EXPECT_EQ(pos(z_only, "absolute", "z"), 50.0);
  EXPECT_EQ(byte(z_only, "F198") & 3, 2);
  nlohmann::json back = read_json(base / "back.json");
  EXPECT_EQ(pos(back, "machine", "x"), 0.0);
  EXPECT_EQ(pos(back, "machine", "z"), 0.0);
  EXPECT_EQ(pos(back, "absolute", "x"), 100.0);
  EXPECT_EQ(pos(back, "absolute", "z"), 50.0);
  EXPECT_EQ(byte(back, "F198") & 3, 3);
  EXPECT_TRUE(back["alarms"].empty()) << back["alarms"].dump();
}

// A G30 to another point than 0 sets the machine coordinates where they
// already are: the program zero set before it stays where it was.
TEST(RefReturnRunner, ProgramZeroAfterAG30ToPointTwoStillReachesTheG50Point) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, "set word 107 -50000\n" + start_in("M2") + mdi("G28 U0 W0") +
                                           mdi("G50 X100. Z50.") + mdi("G30 P2 U0") + "dump state p2.json\n" +
                                           "key M3\ntick 30\nhold M25\ntick 400\nrelease M25\ntick 30\n"
                                           "dump state s.json F198\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json p2 = read_json(base / "p2.json");
  EXPECT_EQ(pos(p2, "machine", "x"), -50.0);
  EXPECT_EQ(pos(p2, "absolute", "x"), 50.0);
  nlohmann::json s = read_json(base / "s.json");
  EXPECT_EQ(pos(s, "machine", "x"), 0.0);
  EXPECT_EQ(pos(s, "absolute", "x"), 100.0);
  EXPECT_EQ(byte(s, "F198") & 1, 1);
  EXPECT_TRUE(s["alarms"].empty()) << s["alarms"].dump();
}

// The second kind runs over the dog and comes back. The machine's reference
// zone lies only at the corner, behind the clamp, so a return that has to
// come back over the dog finds no marker there: it stops with alarm 415
// within four dog widths of creep. One that stands in the zone on the
// dog (started between the dog and the corner) ends at the corner, and so
// does one that searches away from the corner and creeps back to it.
TEST(RefReturnRunner, SecondKindReturnsEndAtTheCornerOrStopWithAnAlarm) {
  struct Case {
    const char* what;
    const char* at_start;  // set steps before the firmware starts
    const char* preset;    // set steps before the second-kind return
    const char* move;      // MDI move away from the reference
    bool referenced;       // ends at the corner, else alarm 415
  };
  const Case cases[] = {
      {"from 40 mm off", "", "", "G00 U-80. W-40.", false},
      {"from 40 mm off, searched from the dog's edge", "", "set byte 6 3\n", "G00 U-80. W-40.", false},
      {"from a millimetre off", "", "", "G00 U-2. W-1.", true},
      {"from a hair off", "", "", "G00 U-0.02 W-0.01", true},
      {"from a millimetre off, searching away from the corner", "", "set byte 27 3\n", "G00 U-2. W-1.", true},
      {"the same, searched from the dog's edge", "", "set byte 27 3\nset byte 6 3\n", "G00 U-2. W-1.", true},
      // Slow braking (800 ms ramps) runs past the dog into the clamp at the
      // corner, where the return turns round in the reference zone.
      {"from 40 mm off, braking into the corner", "set word 9 800\nset word 10 800\n", "", "G00 U-80. W-40.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    prepare(base);
    HeadlessRun run = run_headless(base, c.at_start + start_in("M2") + mdi("G28 U0 W0") + mdi(c.move) +
                                             "set byte 5 3\n" + c.preset + "mdi G28 U0 W0\n" + kStart +
                                             "run-until-idle " + std::to_string(corner_bound(60.0)) + "\n" + kDump);
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    if (run.status != 0) continue;
    const nlohmann::json s = read_json(base / "s.json");
    expect_slides_agree(s);
    EXPECT_EQ(s["mot_mode"], 0);
    if (c.referenced) {
      EXPECT_NEAR(s["slides"]["x"].get<double>(), -140.0, 1e-9);
      EXPECT_NEAR(s["slides"]["z"].get<double>(), 690.0, 1e-9);
      EXPECT_EQ(byte(s, "F94") & 3, 3);
      EXPECT_TRUE(s["alarms"].empty()) << s["alarms"].dump();
    } else {
      EXPECT_TRUE(has_alarm(s, 415)) << s["alarms"].dump();
      EXPECT_EQ(byte(s, "F94") & 3, 0);
    }
  }
}

// Point 2 beyond the clamp at the corner: the slides stop at the clamp, the
// return is refused as an over-travel, and the positions count only the
// travel the slides made, so a later move comes back where it started.
TEST(RefReturnRunner, AG30BeyondTheCornerIsAnOvertravelAndCountsOnlyTheTravelMade) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, start_in("M2") + mdi("G28 U0 W0") + mdi("G00 U-20. W-20.") +
                                           "dump state before.json\nset word 107 1000\nset word 108 1000\n" +
                                           mdi("G30 U0 W0") + "dump state g30.json F96\n" +
                                           "key RESET\ntick 100\n" + mdi("G00 X-20. Z-20.") +
                                           "dump state back.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json g30 = read_json(base / "g30.json");
  // One alarm says why (X+ or Z+, whichever met the clamp first), so one
  // RESET clears it.
  EXPECT_EQ(g30["alarms"].size(), 1u) << g30["alarms"].dump();
  EXPECT_TRUE(has_alarm(g30, 416) || has_alarm(g30, 418)) << g30["alarms"].dump();
  EXPECT_EQ(byte(g30, "F96") & 3, 0);
  EXPECT_EQ(g30["mot_mode"], 0);
  expect_slides_agree(g30);
  const nlohmann::json before = read_json(base / "before.json");
  const nlohmann::json back = read_json(base / "back.json");
  EXPECT_EQ(back["slides"], before["slides"]);
  expect_slides_agree(back);
  EXPECT_TRUE(back["alarms"].empty()) << back["alarms"].dump();
}

// A return to a point beyond the corner that is stopped on its way, while
// the clamp holds its slide (by the other axis's over-travel, a RESET or a
// feed hold), counts only the travel made: the last braking pulses the
// clamp refused are taken back too, and nothing stays booked.
TEST(RefReturnRunner, AReturnBeyondTheCornerStoppedOnItsWayCountsOnlyTheTravelMade) {
  struct Case {
    const char* what;
    const char* points;  // words 107 and 108
    const char* stop;    // after the cycle start
  };
  const Case cases[] = {
      {"Z's over-travel stops X", "set word 107 3830\nset word 108 1603\n", "run-until-idle\n"},
      {"RESET", "set word 107 5000\nset word 108 5000\n", "tick 12\nkey RESET\ntick 100\n"},
      {"feed hold", "set word 107 5000\nset word 108 5000\n", "tick 12\nkey M39\ntick 100\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    prepare(base);
    HeadlessRun run = run_headless(base, start_in("M2") + mdi("G28 U0 W0") + c.points + "mdi G30 U0 W0\n" + kStart +
                                             c.stop + kDump);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json s = read_json(base / "s.json");
    EXPECT_EQ(s["mot_mode"], 0);
    EXPECT_EQ(s["slides"]["lost"]["x"].get<double>(), 0.0);
    EXPECT_EQ(s["slides"]["lost"]["z"].get<double>(), 0.0);
    EXPECT_NEAR(s["slides"]["x"].get<double>(), -140.0, 1e-9);
    EXPECT_NEAR(s["slides"]["z"].get<double>(), 690.0, 1e-9);
    expect_slides_agree(s);
  }
}

// A return of one axis leaves the other where it stands, also beyond the
// corner: the clamp holds only the axes the return drives, so nothing is
// refused of an axis that never moves and nothing stays booked once the
// return has ended.
TEST(RefReturnRunner, AReturnOfOneAxisLeavesTheOtherBeyondTheCornerWhereItStands) {
  struct Case {
    const char* what;
    const char* away;    // from the reference, the other axis beyond the corner
    const char* ret;     // the return of one axis
    double x, z;         // where the slides end
  };
  const Case cases[] = {
      {"G28 of X, Z beyond", "G00 U-10. W5.", "mdi G28 U0\nhold M40\ntick 10\nrelease M40\nrun-until-idle\n", -140.0,
       695.0},
      {"G28 of Z, X beyond", "G00 U4. W-10.", "mdi G28 W0\nhold M40\ntick 10\nrelease M40\nrun-until-idle\n", -142.0,
       690.0},
      {"REF key of X, Z beyond", "G00 U-10. W5.", "key M6\ntick 30\nhold M25\ntick 3000\nrelease M25\ntick 30\n",
       -140.0, 695.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    prepare(base);
    HeadlessRun run = run_headless(base, start_in("M2") + mdi("G28 U0 W0") + mdi(c.away) + c.ret + kDump);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json s = read_json(base / "s.json");
    EXPECT_NEAR(s["slides"]["x"].get<double>(), c.x, 1e-9);
    EXPECT_NEAR(s["slides"]["z"].get<double>(), c.z, 1e-9);
    EXPECT_EQ(s["slides"]["lost"]["x"].get<double>(), 0.0);
    EXPECT_EQ(s["slides"]["lost"]["z"].get<double>(), 0.0);
    expect_slides_agree(s);
    EXPECT_TRUE(s["alarms"].empty()) << s["alarms"].dump();
  }
}

// A return to a stored point that starts beyond the corner moves away from
// it: nothing is held, and it ends on its point where the controller says.
TEST(RefReturnRunner, AReturnToAPointFromBeyondTheCornerEndsOnThePoint) {
  struct Case {
    const char* what;
    const char* preset;  // set steps after the dog return
    const char* ret;     // the return block
  };
  const Case cases[] = {
      {"G30 to point 2", "set word 107 0\nset word 108 0\n", "G30 U0 W0"},
      {"G28 without the dog search", "set byte 13 0\n", "G28 U0 W0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    prepare(base);
    HeadlessRun run = run_headless(base, start_in("M2") + mdi("G28 U0 W0") + c.preset + mdi("G00 U4. W5.") +
                                             "dump state beyond.json\n" + mdi(c.ret) + kDump);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json beyond = read_json(base / "beyond.json");
    ASSERT_NEAR(beyond["slides"]["z"].get<double>(), 695.0, 1e-9);
    ASSERT_NEAR(beyond["slides"]["x"].get<double>(), -142.0, 1e-9);
    const nlohmann::json s = read_json(base / "s.json");
    EXPECT_TRUE(s["alarms"].empty()) << s["alarms"].dump();
    EXPECT_EQ(pos(s, "machine", "x"), 0.0);
    EXPECT_EQ(pos(s, "machine", "z"), 0.0);
    EXPECT_NEAR(s["slides"]["x"].get<double>(), -140.0, 1e-9);
    EXPECT_NEAR(s["slides"]["z"].get<double>(), 690.0, 1e-9);
    expect_slides_agree(s);
  }
}

// RESET ends a return at once, wherever it is, and a block started soon
// after it runs.
TEST(RefReturnRunner, ABlockStartedSoonAfterAResetOfAReturnRuns) {
  struct Case {
    const char* what;
    const char* block;
    bool referenced;  // the block references X, else moves it 1 mm
  };
  const Case cases[] = {
      {"G28 again", "G28 U0.", true},
      {"a line", "G01 U-1. F500", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    prepare(base);
    HeadlessRun run = run_headless(base, start_in("M2") + mdi("G28 U0 W0") + mdi("G00 U-60. W-60.") +
                                             "mdi G28 U0.\n" + kStart + "tick 388\ndump state creep.json\n" +
                                             "key RESET\ntick 60\ndump state reset.json\nkey M2\ntick 30\n" +
                                             mdi(c.block) + kDump);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json creep = read_json(base / "creep.json");
    ASSERT_EQ(creep["mot_mode"], 10);
    ASSERT_GT(pos(creep, "machine", "x"), -10.0) << "past the dog";
    ASSERT_LT(pos(creep, "machine", "x"), 0.0);
    EXPECT_EQ(read_json(base / "reset.json")["mot_mode"], 0) << "the reset ended the return";
    const nlohmann::json s = read_json(base / "s.json");
    if (c.referenced) {
      EXPECT_EQ(pos(s, "machine", "x"), 0.0);
      EXPECT_EQ(byte(s, "F94") & 1, 1);
    } else {
      const nlohmann::json reset = read_json(base / "reset.json");
      EXPECT_NEAR(pos(s, "machine", "x"), pos(reset, "machine", "x") - 1.0, 1e-9);
    }
    expect_slides_agree(s);
    EXPECT_TRUE(s["alarms"].empty()) << s["alarms"].dump();
  }
}

// FEED HOLD in a G28 of a program, EDIT, back to AUTO, cycle start: the
// held run goes on, and the start completes the return. Opening the program
// page and moving its cursor on the way ends the run; the held return is
// then given up where it stands, and the start runs the new run from the
// cursor's block (G00 W-5.) without the old return.
TEST(RefReturnRunner, AHeldG28WhoseRunEndedNeverStartsAgain) {
  struct Case {
    const char* what;
    bool run_ends;  // the program page and a cursor move in EDIT
  };
  const Case cases[] = {{"the run goes on", false}, {"the run ended", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    prepare(base);
    put_program(base, "O0650", "O0650\r\nG28 U0 W0\r\nG00 W-5.\r\nM30\r\n");
    std::string script = start_in("M2") + mdi("G00 U-60. W-60.") + "key M1\ntick 30\nprogram O0650\ntick 30\n" +
                         kStart + "tick 150\ndump state moving.json\nkey M39\ntick 100\ndump state held.json\n" +
                         "key M0\ntick 100\n";
    if (c.run_ends) script += "key PROG\ntick 60\nkey DOWN\ntick 30\n";
    script += std::string("key M1\ntick 300\ndump state back.json\ntrace t.csv\n") + kStart +
              "run-until-idle 40000\ntrace off\n" + kDump;
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    ASSERT_EQ(read_json(base / "moving.json")["mot_mode"], 10) << "the return runs at the hold";
    const nlohmann::json held = read_json(base / "held.json");
    EXPECT_EQ(held["mot_mode"], 0) << "braked to a stop";
    EXPECT_EQ(read_json(base / "back.json")["run"]["auto_running"], c.run_ends ? 0 : 1);
    bool returned = false;
    for (const TraceRow& r : read_trace(base, "t.csv")) returned = returned || r.mode == 10;
    const nlohmann::json s = read_json(base / "s.json");
    EXPECT_TRUE(s["alarms"].empty()) << s["alarms"].dump();
    if (c.run_ends) {
      EXPECT_FALSE(returned) << "the given-up return never runs again";
      EXPECT_EQ(s["referenced"]["x"], 0);
      EXPECT_EQ(pos(s, "machine", "x"), pos(held, "machine", "x"));
      EXPECT_NEAR(pos(s, "machine", "z"), pos(held, "machine", "z") - 5.0, 1e-9);
    } else {
      EXPECT_TRUE(returned) << "the start resumed the return";
      EXPECT_EQ(byte(s, "F120") & 3, 3);
      EXPECT_EQ(pos(s, "machine", "x"), 0.0);
      EXPECT_EQ(pos(s, "machine", "z"), -5.0);
    }
    EXPECT_EQ(s["run"]["parts"], 1);
  }
}

}  // namespace
