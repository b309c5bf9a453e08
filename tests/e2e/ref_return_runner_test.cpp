// Reference-point return in REF mode through the runner: the machine keys of
// the shipped ladder, the dogs and reference zones of the simulated machine,
// the return task and the generator of mode 10, from the first-start image.
#include <gtest/gtest.h>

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

Trace read_trace(const std::string& path) {
  Trace t;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::istringstream l(line);
    std::string c;
    while (std::getline(l, c, ',')) cols.push_back(c);
    if (cols.size() < 6) continue;
    t.x.push_back(std::stol(cols[2]));
    t.z.push_back(std::stol(cols[3]));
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

  Trace t = read_trace(base / "t.csv");
  const std::vector<long> dx = steps(t.x), dz = steps(t.z);
  // Fast at the return speed (7600 mm/min, X as a diameter), then the creep.
  EXPECT_TRUE(has_run_of(dz, 5066, 5067, 20));
  EXPECT_TRUE(has_run_of(dx, 5066, 5067, 20));
  EXPECT_TRUE(has_run_of(dz, 133, 134, 50)) << "Z creeps at 200 mm/min";
  EXPECT_TRUE(has_run_of(dx, 266, 267, 50)) << "X creeps at twice that in diameter";
}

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
  Trace t = read_trace(base / "t.csv");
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

}  // namespace
