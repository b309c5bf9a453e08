// The sample programs the build stages into the user partition, each run in
// AUTO from a fresh start through the runner to M30 without an alarm.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// All samples are staged, so that a program may call another.
void stage_samples(const TempDir& base) {
  for (const auto& e : std::filesystem::directory_iterator(TVX_SAMPLE_PROGRAMS)) {
    if (e.path().extension() != ".CNC") continue;
    put_program(base, e.path().stem().string().c_str(), slurp(e.path()));
  }
}

std::string run_program(const char* name) {
  return std::string("key M1\ntick 30\nprogram ") + name + "\ntick 30\nhold M40\ntick 10\nrelease M40\nrun-until-idle\n";
}

class SamplePrograms : public ::testing::TestWithParam<const char*> {};

TEST_P(SamplePrograms, RunsToM30WithoutAnAlarm) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  stage_samples(base);
  const std::string script = "tick 1000\n" + run_program(GetParam()) + "dump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_EQ(end["run"]["parts"], 1) << "M30 counts the part";
  EXPECT_EQ(end["run"]["auto_running"], 0);
}

// The tool-life samples O0521 and O0522 have their own test with bit 1.0.
INSTANTIATE_TEST_SUITE_P(Shipped, SamplePrograms, ::testing::Values("O0001", "O0501", "O0503", "O0516"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
