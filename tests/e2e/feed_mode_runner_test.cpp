// G99 and G98 at run time: a feed per revolution at a fixed spindle speed
// takes as long as the same feed per minute, the length over the feed plus
// the cutting-feed ramps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

// Lengths (in ticks) of the runs of consecutive ticks in which machine Z moved.
std::vector<long> z_runs(const std::vector<TraceRow>& rows) {
  std::vector<long> runs;
  long prev_z = rows.empty() ? 0 : rows.front().mz;
  long prev_tick = -2;
  for (const TraceRow& r : rows) {
    if (r.mz != prev_z) {
      if (r.tick != prev_tick + 1) runs.push_back(0);
      ++runs.back();
      prev_tick = r.tick;
    }
    prev_z = r.mz;
  }
  return runs;
}

TEST(FeedModeRunner, G99AtAFixedSpeedRunsAsLongAsTheSameFeedPerMinute) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  // 30 mm at 0.2 mm per revolution and 1000 rpm, then at 200 mm/min: 9 s,
  // 2,250 ticks each before the ramps.
  put_program(base, "O0008",
              "O0008\r\nG28 U0 W0\r\nG50 X200. Z100.\r\nG97 M03 S1000\r\nG04 P1000\r\n"
              "G99 G01 W-30. F0.2\r\nG04 P500\r\nG98 G01 W-30. F200\r\nM05\r\nM30\r\n");
  HeadlessRun run = run_headless(base,
                                 "tick 1000\nkey M1\ntick 30\nprogram O0008\ntick 30\n"
                                 "hold M40\ntick 10\nrelease M40\ntick 2\ntrace t.csv\nrun-until-idle\ntrace off\n"
                                 "dump state end.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_EQ(end["position"]["absolute"]["z"].get<double>(), 40.0);

  std::vector<long> runs = z_runs(read_trace(base, "t.csv"));
  // The reference return's Z move comes first when Z was away; the two
  // feeds are the last two runs.
  ASSERT_GE(runs.size(), 2u);
  const long per_rev = runs[runs.size() - 2];
  const long per_min = runs.back();
  std::printf("G99: %ld ticks, G98: %ld ticks (2250 before the ramps)\n", per_rev, per_min);
  EXPECT_NEAR(static_cast<double>(per_rev), static_cast<double>(per_min), 2.0);
  EXPECT_GE(per_min, 2250);
  EXPECT_LE(per_min, 2250 + 40) << "the ramps add a few dozen ticks at most";
}

// The status block's F belongs to the block being cut, in that block's feed
// mode, though the next block (another F, another mode) is decoded already.
TEST(FeedModeRunner, TheStatusBlockShowsTheFeedOfTheBlockBeingCut) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  // 20 mm at 200 mm/min (1,500 ticks), then 5 mm at 0.2 mm per revolution
  // and 500 rpm (750 ticks).
  put_program(base, "O0008",
              "O0008\r\nM03 S500\r\nG98 G01 W-20. F200\r\nG99 G01 W-5. F0.2\r\nM05\r\nM30\r\n");
  HeadlessRun run = run_headless(base,
                                 "tick 1000\nkey M1\ntick 30\nprogram O0008\ntick 30\n"
                                 "hold M40\ntick 10\nrelease M40\ntick 800\ndump state first.json\n"
                                 "expect-text 391 20 G98\nexpect-text 407 36 F0200    \n"
                                 "tick 1100\ndump state second.json\n"
                                 "expect-text 391 20 G99\nexpect-text 407 36 F0.200   \n"
                                 "run-until-idle\nexpect-text 407 36 F0.200   \n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  // The looks were taken while each block was cut.
  EXPECT_EQ(read_json(base / "first.json")["program"]["line"], 2);
  EXPECT_EQ(read_json(base / "second.json")["program"]["line"], 3);
  EXPECT_EQ(read_json(base / "second.json")["run"]["status_text"], 2);
}

}  // namespace
