// Tool-nose compensation, programmed chamfer and corner rounding through the
// real run and executor tasks, the shipped ladder and the first-start image:
// compensated programs run to their end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

// Offset row 1 as the first-start image has it (R 0.8 mm), with the tip set
// to 0 so that the programmed points are the contour.
constexpr const char* kBoot = "tick 1000\nkey M1\ntick 30\nset offset 1.T 0\n";
constexpr const char* kStart = "hold M40\ntick 10\nrelease M40\n";

std::string program(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

struct End {
  double x, z;
  std::vector<int> alarms;
  int line;
};

// Runs each program in turn (O0001, O0002, ...) and returns where each ended.
std::vector<End> run_programs(const std::vector<std::vector<std::string>>& programs,
                              const std::string& setup = "",
                              const std::string& wait = "run-until-idle") {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  std::string script = kBoot + setup;
  for (size_t n = 0; n < programs.size(); ++n) {
    const std::string name = "O000" + std::to_string(n + 1);
    std::vector<std::string> lines = {name};
    lines.insert(lines.end(), programs[n].begin(), programs[n].end());
    put_program(base, name.c_str(), program(lines));
    script += "program " + name + "\ntick 30\n" + kStart + wait + "\ndump state p" +
              std::to_string(n) + ".json\n";
  }
  std::vector<End> ends;
  HeadlessRun run = run_headless(base, script);
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  if (run.status != 0) return ends;
  for (size_t n = 0; n < programs.size(); ++n) {
    nlohmann::json d = read_json(base / ("p" + std::to_string(n) + ".json"));
    End e{d["position"]["absolute"]["x"].get<double>(), d["position"]["absolute"]["z"].get<double>(),
          {}, d["program"]["line"].get<int>()};
    for (const auto& a : d["alarms"]) e.alarms.push_back(a["number"].get<int>());
    ends.push_back(e);
  }
  return ends;
}

void expect_end(const End& e, double x, double z, const char* what) {
  EXPECT_NEAR(e.x, x, 1e-6) << what;
  EXPECT_NEAR(e.z, z, 1e-6) << what;
  EXPECT_TRUE(e.alarms.empty()) << what << " alarm " << (e.alarms.empty() ? 0 : e.alarms[0]);
}

TEST(CompensationRunner, CompensatedProgramsRunToTheirEnd) {
  const std::vector<std::string> head = {"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X20."};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> p = head;
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
  };
  std::vector<End> ends = run_programs({
      // A line and arc profile under G42, cancelled by G40.
      with({"Z-10.", "G02 X30. Z-15. R5.", "G01 X40.", "G40 G00 X50. Z2.", "M30"}),
      // A 2 mm groove: wider than the nose, so no interference.
      with({"Z-10.", "X14.", "Z-12.", "X20.", "Z-20.", "G40 G00 X30. Z2.", "M30"}),
      // A side change from G42 to G41.
      with({"G41 Z-10.", "X40.", "G40 G00 X50. Z2.", "M30"}),
  });
  ASSERT_EQ(ends.size(), 3u);
  expect_end(ends[0], 50.0, 2.0, "profile");
  expect_end(ends[1], 30.0, 2.0, "groove");
  expect_end(ends[2], 50.0, 2.0, "side change");
}

TEST(CompensationRunner, ProfileCyclesUnderG42RunToTheirEnd) {
  // G71 cancels the compensation for its passes and restores it; G70 runs
  // the profile compensated and cancels it on its return.
  std::vector<End> ends = run_programs({{"G28 U0 W0", "G50 X200. Z100.", "T0101", "G98",
                                         "G98 G00 X120. Z10.", "G42 G01 X100. Z2. F200.",
                                         "G71 P10 Q20 U0.4 W0.1 F200.", "N10 G00 X40.", "G01 Z-20.",
                                         "X60. Z-30.", "Z-50.", "N20 X100.", "G70 P10 Q20",
                                         "G40 G00 X150. Z20.", "M30"}});
  ASSERT_EQ(ends.size(), 1u);
  expect_end(ends[0], 150.0, 20.0, "G71 and G70 under G42");
}

TEST(CompensationRunner, ChamferAndRoundingRunAndTheLimitAlarms) {
  std::vector<End> ends = run_programs({
      {"G98 G00 X20. Z0", "G01 Z-10. L2. F200.", "X40.", "M30"},
      {"G98 G00 X20. Z0", "G01 Z-10. D2. F200.", "X40.", "M30"},
      {"G98 G00 X20. Z0", "G01 Z-10. L2. F200.", "G02 X40. Z-20. R10.", "M30"},
      {"G98 G00 X20. Z0", "G02 X40. Z-10. R10. D2. F200.", "G03 X20. Z0 R10.", "M30"},
      // Too short for the chamfer: the held line's alarm, nothing moves.
      {"G98 G00 X20. Z0", "G01 Z-1. L2. F200.", "X40.", "M30"},
  });
  ASSERT_EQ(ends.size(), 5u);
  expect_end(ends[0], 40.0, -10.0, "chamfer");
  expect_end(ends[1], 40.0, -10.0, "rounding");
  expect_end(ends[2], 40.0, -20.0, "chamfer into a tangent arc");
  expect_end(ends[3], 20.0, 0.0, "rounding where the path turns back along its circle");
  EXPECT_EQ(ends[4].alarms, std::vector<int>{281});
  EXPECT_NEAR(ends[4].x, 20.0, 1e-6);
  EXPECT_NEAR(ends[4].z, 0.0, 1e-6);
}

TEST(CompensationRunner, AFarSideChangeCrossingIsRefused) {
  // A side change between nearly straight lines with a 2 mm nose: its
  // crossing lies too far away for a word, and nothing of it is cut.
  std::vector<End> ends = run_programs(
      {{"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "Z-10.", "G41 X0.0006 Z-30.", "M30"}},
      "set offset 1.R 20000\n", "tick 5000");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].alarms, std::vector<int>{251});
  // The alarm holds the run (RESET ends it) before the line to the corner.
  EXPECT_GT(ends[0].z, 0.0);
}

}  // namespace
