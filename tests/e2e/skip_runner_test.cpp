// Skip and measuring moves through the real tasks, the shipped ladder and
// the machine, with the inputs driven by the runner's probe step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

// Gives the control 1000 ticks to start before the mode key, then 30 for the mode to take effect.
// The tests use M1 for AUTO and M2 for MDI.
std::string start_in(const char* mode_key) { return std::string("tick 1000\nkey ") + mode_key + "\ntick 30\n"; }
// Only presses and releases the start key. Waiting for the end is a separate step, so that a dump
// or a RESET can be put in while the block runs.
constexpr const char* kStart = "hold M40\ntick 10\nrelease M40\n";

// Reads what a script's "dump state" step wrote, so the run must be over.
nlohmann::json dump(const TempDir& base, const std::string& name) { return read_json(base / (name + ".json")); }

double abs_of(const nlohmann::json& d, const char* axis) { return d["position"]["absolute"][axis].get<double>(); }

bool has_alarm(const nlohmann::json& d, int number) {
  for (const auto& a : d["alarms"]) {
    if (a["number"].get<int>() == number) return true;
  }
  return false;
}

// Runs program O0001 in AUTO with the steps before its start.
nlohmann::json run_program(const TempDir& base, const std::string& body, const std::string& before,
                           const std::string& mid = "") {
  // G98 makes F a feed per minute. M30 is added here, so a body must not bring its own.
  put_program(base, "O0001", "O0001\r\nG98\r\n" + body + "M30\r\n");
  // The steps in before run ahead of the start, so probes and offsets are in place when the first
  // block moves; those in mid run while the program does.
  const std::string script = start_in("M1") + before + "program O0001\ntick 30\n" + kStart + mid +
                             "run-until-idle 60000\ndump state end.json #997 #998 #999 OFS1\n";
  HeadlessRun run = run_headless(base, script);
  // An ASSERT would not compile here, as it returns without a value from a function that has to
  // return one.
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  return dump(base, "end");
}

// Z goes from 50 to 30 in the G31 and on to 25 in the G01. The second block is there to show from
// which point the move after a skip is reckoned.
constexpr const char* kSkipProgram = "G50 X100. Z50.\r\nG31 W-20. F200\r\nG01 W-5. F200\r\n";

TEST(SkipRunner, WithoutTheInputG31RunsLikeG01AndTheVariablesStayVacant) {
  TempDir base;
  prepare(base);
  const nlohmann::json end =
      run_program(base, kSkipProgram, "", "tick 300\ndump state mid.json\n");
  const nlohmann::json mid = dump(base, "mid");
  // Taken 300 ticks after the start, while the G31 is under way. A G36 shows 8 and 17 in these two
  // places, see below.
  EXPECT_EQ(mid["mot_mode"], 4);
  EXPECT_EQ(mid["run"]["status_text"], 16);
  EXPECT_NEAR(abs_of(end, "z"), 25.0, 1e-9);
  EXPECT_NEAR(abs_of(end, "x"), 100.0, 1e-9);
  for (const char* v : {"#997", "#998", "#999"}) EXPECT_TRUE(end["macro"][v].is_null()) << v;
  EXPECT_EQ(end["alarms"].size(), 0u);
}

TEST(SkipRunner, TheSkipInputStopsTheMoveAndTheNextBlockStartsFromTheStop) {
  TempDir base;
  prepare(base);
  const nlohmann::json end = run_program(base, kSkipProgram, "probe skip at z 40.0\n");
  // A vacant variable is null in the dump, and reading it as a number would throw.
  ASSERT_FALSE(end["macro"]["#998"].is_null());
  const double stop = end["macro"]["#998"].get<double>();
  // The stop may not come before the input at Z 40, and may lie less than 0.1 past it.
  EXPECT_LE(stop, 40.0);
  EXPECT_GT(stop, 39.9);  // seen one tick later at most, no braking run
  EXPECT_NEAR(end["macro"]["#997"].get<double>(), 100.0, 1e-9);
  EXPECT_NEAR(end["macro"]["#999"].get<double>(), 0.0, 1e-9);
  // The G01 W-5. was decoded after the stop: 5 mm below it.
  EXPECT_NEAR(abs_of(end, "z"), stop - 5.0, 0.0006);
  EXPECT_EQ(end["alarms"].size(), 0u);
}

constexpr const char* kMeasureProgram = "G50 X20. Z50.\r\nT0101\r\nG36 X60. F100\r\n";
// With offset and wear at zero beforehand, the offset after the run is the correction alone.
const std::string kRowOneZero = "set offset 1.X 0\nset offset 1.Z 0\nset wear 1.X 0\nset wear 1.Z 0\n";

TEST(SkipRunner, G36CorrectsTheXOffsetWhereTheInputCame) {
  TempDir base;
  prepare(base);
  const nlohmann::json end = run_program(base, kMeasureProgram, kRowOneZero + "probe x at x 60.013\n");
  EXPECT_EQ(end["alarms"].size(), 0u);
  const double x_stop = abs_of(end, "x");
  // The distance past the programmed X60. in steps of 0.0001: a stop at 60.0137 gives 137. The
  // input comes at 60.013, so 130 is the least, and the upper bound allows 0.014 more.
  const long units = std::lround(x_stop * 10000.0) - 600000;
  EXPECT_GE(units, 130);
  EXPECT_LE(units, 270);
  // Rounds to whole thousandths, halves away from zero: 137 gives 14, so an offset of 0.014 is
  // expected. The negative branch mirrors this, as integer division cuts towards zero.
  const long e = units >= 0 ? (units + 5) / 10 : -((-units + 5) / 10);
  EXPECT_NEAR(end["offsets"]["OFS1"]["x"].get<double>(), e * 10 / 10000.0, 1e-9);
  EXPECT_NEAR(end["offsets"]["OFS1"]["wear"]["x"].get<double>(), 0.0, 1e-9);
  EXPECT_EQ(end["run"]["auto_running"], 0);  // the program went on to its end
}

TEST(SkipRunner, AnEarlyInputRaises84AndNoInputRunsTheLegOutWith82) {
  {
    TempDir base;
    prepare(base);
    const nlohmann::json end = run_program(base, kMeasureProgram, kRowOneZero + "probe x on\n");
    EXPECT_TRUE(has_alarm(end, 84)) << end["alarms"].dump();
    // The input is on from the beginning, so the move from X20 must end well short of X60, and the
    // offset must stay as it was.
    EXPECT_LT(abs_of(end, "x"), 45.0);
    EXPECT_NEAR(end["offsets"]["OFS1"]["x"].get<double>(), 0.0, 1e-9);
  }
  {
    TempDir base;
    prepare(base);
    const nlohmann::json end =
        run_program(base, kMeasureProgram, kRowOneZero, "tick 1500\ndump state mid.json\n");
    const nlohmann::json mid = dump(base, "mid");
    EXPECT_EQ(mid["mot_mode"], 8);
    EXPECT_EQ(mid["run"]["status_text"], 17);
    EXPECT_TRUE(has_alarm(end, 82)) << end["alarms"].dump();
    // Without an input the move does not end at X60 but goes 15 further before the alarm, and
    // again no offset is written.
    EXPECT_NEAR(abs_of(end, "x"), 75.0, 1e-9);
    EXPECT_NEAR(end["offsets"]["OFS1"]["x"].get<double>(), 0.0, 1e-9);
  }
}

// Waits until the block is done, so that several calls can be joined and each starts after the one
// before.
std::string mdi(const std::string& block) { return "mdi " + block + "\n" + kStart + "run-until-idle 20000\n"; }

TEST(SkipRunner, BlockAlarmsAndAResetDuringG31LeavesNoDecodingHold) {
  struct Case {
    std::string before;
    std::string block;
    int alarm;
  };
  // In the first three rows the block itself is at fault. In the others the block is the same G36
  // X60. and the steps before it, parameter words or a tool call, decide which alarm comes.
  const Case table[] = {
      {"", "G36 U20.", 83},
      {"", "G36 X60. L1.", 289},
      {"", "G31 W-5. D1.", 289},
      {"set word 129 2000\nset word 127 2000\n", "G36 X60.", 86},
      {mdi("G50 X20. Z50.") + mdi("T0100"), "G36 X60.", 88},
      {mdi("T0101"), "G36 X60.", 87},
  };
  for (const Case& c : table) {
    // A fresh directory for each case keeps alarms, offsets and parameter words from reaching the
    // next one.
    TempDir base;
    prepare(base);
    const std::string script = start_in("M2") + c.before + mdi(c.block) + "dump state a.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_TRUE(has_alarm(dump(base, "a"), c.alarm)) << c.block << " " << dump(base, "a")["alarms"].dump();
  }
  // RESET during a G31 leaves no hold behind either.
  TempDir base;
  prepare(base);
  const std::string script = start_in("M2") + "mdi G31 W-50. F100\n" + kStart +
                             "tick 200\nkey RESET\ntick 100\ndump state a.json\n" + mdi("G01 W-1. F1000") +
                             "dump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  // Where the RESET stops the axis depends on the ticks, so only the difference is checked. A hold
  // left behind would keep the G01 from being carried out, and the difference would be 0.
  EXPECT_NEAR(abs_of(dump(base, "end"), "z") - abs_of(dump(base, "a"), "z"), -1.0, 1e-9);
}

}  // namespace
