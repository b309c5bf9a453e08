// A complete turning program from a fresh start through the runner: the
// reference return by G28, the program zero, the tool, the spindle, rapid,
// linear and circular moves, a dwell and the return to the start point.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

// Not gated: the run prints how much faster than real time it went.
TEST(TurningRunner, AWholeProgramRunsFromAFreshStartToM30) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0001",
              "O0001\r\nG28 U0 W0\r\nG50 X200. Z100.\r\nT0101\r\nM03 S1000\r\nG98 G00 X40. Z2.\r\n"
              "G01 Z-20. F300\r\nG02 X60. Z-30. R10.\r\nG01 X80.\r\nG03 X90. Z-35. R5.\r\nG04 P500\r\n"
              "G00 X200. Z100.\r\nM05\r\nM30\r\n");
  const std::string script =
      "tick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\n"
      "hold M40\ntick 10\nrelease M40\nrun-until-idle\ndump state end.json\n";
  const auto t0 = std::chrono::steady_clock::now();
  HeadlessRun run = run_headless(base, script);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_EQ(end["position"]["machine"]["x"].get<double>(), 0.0);
  EXPECT_EQ(end["position"]["machine"]["z"].get<double>(), 0.0);
  EXPECT_NEAR(end["slides"]["x"].get<double>(), -140.0, 1e-9);
  EXPECT_NEAR(end["slides"]["z"].get<double>(), 690.0, 1e-9);
  EXPECT_NEAR(end["position"]["absolute"]["x"].get<double>(), 200.0, 1e-9);
  EXPECT_NEAR(end["position"]["absolute"]["z"].get<double>(), 100.0, 1e-9);
  EXPECT_EQ(end["referenced"]["x"], 1);
  EXPECT_EQ(end["referenced"]["z"], 1);
  EXPECT_EQ(end["spindle"]["rpm"], 0);
  EXPECT_EQ(end["spindle"]["dir"], 0);
  EXPECT_EQ(end["run"]["parts"], 1);
  EXPECT_EQ(end["run"]["auto_running"], 0);

  const double simulated = end["ticks"].get<int>() * 0.004;
  std::printf("simulated %.1f s in %.2f s of wall time: %.0f times faster than real time\n", simulated, seconds,
              simulated / seconds);
  RecordProperty("times_real_time", static_cast<int>(simulated / seconds));
}

}  // namespace
