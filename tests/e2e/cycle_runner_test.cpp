// Profile cycles through the real tasks, the shipped ladder and the machine:
// G71 roughing then G70 finishing, with the records log and the trace, and
// the shipped cycle samples run to M30.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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

constexpr const char* kRun =
    "tick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\nhold M40\ntick 10\nrelease M40\n";

std::vector<std::vector<long long>> read_csv(const std::string& path, bool with_letter) {
  std::vector<std::vector<long long>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<long long> row;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) {
      if (with_letter && row.size() == 2) {
        row.push_back(cell.empty() ? 0 : cell[0]);
        continue;
      }
      row.push_back(std::stoll(cell));
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(CycleRunner, G71RoughsAndG70Finishes) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001",
              "O0001\r\nG28 U0 W0\r\nG50 X200. Z100.\r\nM03 S1000\r\nG99\r\nG00 X100. Z2.\r\n"
              "G71 U2. R0.5\r\nG71 P10 Q20 U0.4 W0.1 F0.2\r\nN10 G00 X40.\r\nG01 Z-20.\r\nX60. Z-30.\r\n"
              "Z-50.\r\nN20 X100.\r\nG70 P10 Q20\r\nM05\r\nM30\r\n");
  const std::string records = base / "records.csv";
  const std::string trace = base / "trace.csv";
  HeadlessRun run = run_headless(base, std::string(kRun) + "records " + records + "\ntrace " + trace +
                                           "\nrun-until-idle\ndump state end.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_NEAR(end["position"]["absolute"]["x"].get<double>(), 100.0, 1e-9);
  EXPECT_NEAR(end["position"]["absolute"]["z"].get<double>(), 2.0, 1e-9);
  EXPECT_TRUE(end["cycle"]["active"].is_null());

  // The G71 block is line 7: its cycle moves carry it, the last its return.
  const auto recs = read_csv(records, true);
  size_t first_g71 = recs.size(), last_g71 = 0, g71_moves = 0;
  for (size_t n = 0; n < recs.size(); ++n) {
    if (recs[n][1] == 7 && recs[n][2] == 'G') {
      if (first_g71 == recs.size()) first_g71 = n;
      last_g71 = n;
      ++g71_moves;
    }
  }
  EXPECT_GE(g71_moves, 62u) << "approach, 15 passes of four moves, the return";
  ASSERT_LT(last_g71 + 1, recs.size());
  const long long g71_tick = recs[first_g71][0];
  const long long g70_tick = recs[last_g71 + 1][0];
  // Nothing from the cycle's approach to G70 cuts below the allowance.
  const auto ticks = read_csv(trace, false);
  ASSERT_FALSE(ticks.empty());
  for (const auto& t : ticks) {
    if (t[0] < g71_tick) continue;
    if (t[0] >= g70_tick) break;
    EXPECT_GE(t[4], 404000 - 1) << "tick " << t[0];
    EXPECT_GE(t[5], -499000 - 1) << "tick " << t[0];
  }
}

TEST(CycleRunner, TheShippedCycleSamplesRunToM30) {
  for (const char* name : {"O0511", "O0512", "O0513", "O0514", "O0515"}) {
    TempDir base;
    prepare(base);
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/data/programs/" + name + ".CNC", std::ios::binary);
    put_program(base, "O0001", std::string(std::istreambuf_iterator<char>(in), {}));
    HeadlessRun run = run_headless(base, std::string(kRun) + "run-until-idle\ndump state end.json\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    nlohmann::json end = read_json(base / "end.json");
    EXPECT_TRUE(end["alarms"].empty()) << name << end["alarms"].dump();
    EXPECT_NEAR(end["position"]["absolute"]["x"].get<double>(), 150.0, 1e-9) << name;
    EXPECT_NEAR(end["position"]["absolute"]["z"].get<double>(), 50.0, 1e-9) << name;
    EXPECT_EQ(end["run"]["parts"], 1) << name;
  }
}

TEST(CycleRunner, SingleCyclesAndPeckCyclesEndWhereTheyStarted) {
  struct Case {
    const char* body;
    double x, z;
  };
  const Case cases[] = {
      {"G00 X50. Z2.\r\nG90 X40. Z-20. F0.2\r\nX35.\r\nG94 X20. Z-2.\r\n", 50.0, 2.0},
      {"G00 X30. Z0\r\nG74 R0.5\r\nG74 X20. Z-10. P3000 Q3000 F0.1\r\n", 30.0, 0.0},
      {"G00 X40. Z0\r\nG74 R0.5\r\nG75 X30. Z-5. P2000 Q3000 F0.1\r\n", 40.0, 0.0},
      {"G76 P011060 Q100 R0.02\r\nG00 X25. Z5.\r\nG76 X17. Z-30. P1500 Q500 F2.5\r\n", 25.0, 5.0},
      {"G00 X25. Z5.\r\nG92 X19.2 Z-30. F2.5 L3\r\nX18.8\r\n", 25.0, 5.0},
  };
  for (const Case& c : cases) {
    TempDir base;
    prepare(base);
    put_program(base, "O0001",
                std::string("O0001\r\nG28 U0 W0\r\nG50 X200. Z100.\r\nM03 S500\r\nG99\r\n") + c.body +
                    "M30\r\n");
    HeadlessRun run = run_headless(base, std::string(kRun) + "run-until-idle\ndump state end.json\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    nlohmann::json end = read_json(base / "end.json");
    EXPECT_TRUE(end["alarms"].empty()) << c.body << end["alarms"].dump();
    EXPECT_NEAR(end["position"]["absolute"]["x"].get<double>(), c.x, 1e-9) << c.body;
    EXPECT_NEAR(end["position"]["absolute"]["z"].get<double>(), c.z, 1e-9) << c.body;
    EXPECT_EQ(end["run"]["parts"], 1) << c.body;
  }
}

TEST(CycleRunner, StepperCyclesTypedInMdiRunToTheirEnd) {
  struct Case {
    const char* start;
    const char* block;
    double x, z;
  };
  const Case cases[] = {
      {"G00 X0 Z0", "G74 Z-10. Q3000 F0.1", 0.0, 0.0},
      {"G00 X40. Z0", "G75 X30. Z-5. P2000 Q3000 F0.1", 40.0, 0.0},
      {"G00 X25. Z5.", "G76 X17. Z-30. P1500 Q500 F2.5", 25.0, 5.0},
      {"G00 X25. Z5.", "G92 X19.2 Z-30. F2.5 L2", 25.0, 5.0},
  };
  for (const Case& c : cases) {
    const char* block = c.block;
    TempDir base;
    prepare(base);
    const std::string go = "hold M40\ntick 10\nrelease M40\nrun-until-idle\n";
    const std::string start = c.start;
    HeadlessRun run = run_headless(
        base, std::string("tick 1000\nkey M2\ntick 30\nmdi G50 X50. Z10.\n") + go + "mdi M03 S500\n" + go +
                  "mdi G99 " + start + "\n" + go + "mdi " + block + "\n" + go + "dump state end.json\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    nlohmann::json end = read_json(base / "end.json");
    EXPECT_TRUE(end["alarms"].empty()) << block << end["alarms"].dump();
    EXPECT_TRUE(end["cycle"]["active"].is_null()) << block;
    EXPECT_NEAR(end["position"]["absolute"]["x"].get<double>(), c.x, 1e-9) << block;
    EXPECT_NEAR(end["position"]["absolute"]["z"].get<double>(), c.z, 1e-9) << block;
  }
}

}  // namespace
