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

void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

int bit(const nlohmann::json& d, const char* byte, int b) { return (d["plc"][byte].get<int>() >> b) & 1; }

std::string start_in(const char* mode_key) { return std::string("tick 1000\nkey ") + mode_key + "\ntick 30\n"; }
constexpr const char* kStart = "hold M40\ntick 10\nrelease M40\n";

nlohmann::json dump(const TempDir& base, const std::string& name) { return read_json(base / (name + ".json")); }

void expect_pos(const nlohmann::json& d, const char* which, double x, double z, const std::string& what) {
  EXPECT_NEAR(d["position"][which]["x"].get<double>(), x, 1e-6) << what << " " << which << " X";
  EXPECT_NEAR(d["position"][which]["z"].get<double>(), z, 1e-6) << what << " " << which << " Z";
}

struct AxisRun {
  std::vector<long> steps;  // increments of the consecutive moving ticks
  long first = -1, last = -1;
};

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

long steady_sum(const AxisRun& a) {
  const size_t m = a.steps.size() / 2;
  return a.steps[m - 1] + a.steps[m] + a.steps[m + 1];
}

TEST(LinearRunner, G01RampsUpRunsAtTheFeedAndEndsExactly) {
  TempDir base;
  prepare(base);
  std::string script = start_in("M2") + "mdi G01 W-10. F100.\ntrace t.csv\n" + kStart + "tick 20\n";
  script += "dump state mid.json\nrun-until-idle\ntrace off\ndump state end.json F0\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json mid = dump(base, "mid");
  EXPECT_EQ(mid["mot_mode"], 2);
  EXPECT_EQ(mid["run"]["status_text"], 2);
  AxisRun z = moves_of(read_trace(base, "t.csv"), false);
  ASSERT_GE(z.steps.size(), 100u);
  EXPECT_NEAR(static_cast<double>(z.steps.size()), 1527.0, 1.0);
  EXPECT_EQ(z.last - z.first + 1, static_cast<long>(z.steps.size())) << "consecutive ticks";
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

TEST(LinearRunner, ADiagonalSplitsTheFeedAndTheMaximumCutsIt) {
  struct Case {
    const char* block;
    double x, z;
    double steady_x, steady_z;  // three ticks' sum
  };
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

TEST(LinearRunner, FeedHoldStopsTheLineAndCycleStartEndsItExactly) {
  TempDir base;
  prepare(base);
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

TEST(LinearRunner, ArcsEndExactlyOnTheirEndPoints) {
  struct Case {
    const char* block;
    double x, z;
  };
  const Case cases[] = {
      {"G02 X40. Z-10. R10. F100.", 40.0, -10.0},
      {"G03 X40. Z-10. R10. F500.", 40.0, -10.0},
      {"G02 X20. Z0. I10. F1000.", 20.0, 0.0},
      {"G03 X20. Z0. I10. F1000.", 20.0, 0.0},
  };
  for (const Case& c : cases) {
    TempDir base;
    prepare(base);
    std::string script = start_in("M2") + "mdi G50 X20. Z0.\n" + kStart + "run-until-idle\nmdi " + c.block +
                         "\ntrace t.csv\n" + kStart + "tick 20\ndump state mid.json\nrun-until-idle\ntrace off\n" +
                         "dump state end.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(dump(base, "mid")["mot_mode"], 3) << c.block;
    nlohmann::json end = dump(base, "end");
    expect_pos(end, "absolute", c.x, c.z, c.block);
    expect_pos(end, "to_go", 0.0, 0.0, c.block);
    EXPECT_EQ(end["alarms"].size(), 0u) << c.block;
  }
}

}  // namespace
