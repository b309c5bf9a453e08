// One slide, one position: the controller's machine position, the machine's
// slides and the 3D lathe's slide at a travel limit and at a collision, from
// the stop through the operator's recovery and a reference return. The scene
// refuses the moves past a reached limit or into a collision; the machine's
// slides must stop where the scene's slide stops, and the controller must
// count only the travel the slide made. Across a restart, slides that were
// not saved with the retained positions are reported, and the runner's
// test-only poke moves one slide alone.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

#ifdef TVX_DEMO_STATE

void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

double num(const nlohmann::json& d, const char* a, const char* b) { return d[a][b].get<double>(); }

// The demo state's slide stands at X 50 where the first-start image counts
// machine X 0 (X a diameter, the slide's X runs the other way); Z's dog
// return puts the slide on its clamp at Z 690 as machine Z 0.
double slide_x_of(const nlohmann::json& d) { return 50.0 - d["position"]["machine"]["x"].get<double>() / 2.0; }
double slide_z_of(const nlohmann::json& d) { return 690.0 + d["position"]["machine"]["z"].get<double>(); }

// The three agree to the micrometre: the scene's slide and the machine's
// slides exactly (both sum the same micrometre steps), the controller to
// its output's rounding.
void expect_agree(const nlohmann::json& d, const std::string& when) {
  SCOPED_TRACE(when);
  ASSERT_FALSE(d["scene"].is_null());
  EXPECT_NEAR(num(d, "scene", "x"), num(d, "slides", "x"), 1e-6);
  EXPECT_NEAR(num(d, "scene", "z"), num(d, "slides", "z"), 1e-6);
  EXPECT_NEAR(slide_x_of(d), num(d, "slides", "x"), 1e-3);
  EXPECT_NEAR(slide_z_of(d), num(d, "slides", "z"), 1e-3);
  EXPECT_EQ(d["slides"]["refused"]["x"].get<double>(), 0.0) << "taken back at the next tick";
  EXPECT_EQ(d["slides"]["refused"]["z"].get<double>(), 0.0);
}

const char* const kZReference = "key M6\ntick 30\nhold M23\ntick 4000\nrelease M23\ntick 100\n";
const char* const kRapidJog = "key M5\ntick 30\nkey M22\ntick 10\n";
std::string mdi(const char* block) {
  return std::string("key M2\ntick 30\nmdi ") + block + "\nhold M40\ntick 10\nrelease M40\ntick 1500\n";
}

struct StopCase {
  const char* what;
  std::string approach;   // from the Z reference, runs into the stop
  const char* caption;    // of the scene's reports
  bool at_limit;          // the slide stands on a travel limit
  std::string recovery;   // the operator's way out, before RESET
};
// Named by its case in test lists.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }


class SlideStops : public testing::TestWithParam<StopCase> {};

TEST_P(SlideStops, TheMachineSlideStopsWithTheSceneAndARecoveryAndAReturnBringAllThreeTogether) {
  const StopCase& c = GetParam();
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, std::string("scene load ") + TVX_DEMO_STATE + "\ntick 1000\n" + kZReference +
                                           c.approach + "tick 200\ndump state hit.json F1\n" + c.recovery +
                                           "key RESET\ntick 300\n" + kZReference + "dump state end.json F94\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  const nlohmann::json hit = read_json(base / "hit.json");
  ASSERT_FALSE(hit["scene"]["reports"].empty()) << "the scene refused a move";
  EXPECT_EQ(hit["scene"]["reports"][0]["caption"], c.caption);
  EXPECT_EQ(hit["scene"]["limit"], c.at_limit ? 1 : 0);
  EXPECT_EQ((hit["plc"]["F1"].get<int>() >> 1) & 1, 1) << "the emergency stop resets the NC";
  expect_agree(hit, "at the stop");

  const nlohmann::json end = read_json(base / "end.json");
  expect_agree(end, "after the recovery and the reference return");
  EXPECT_NEAR(num(end, "slides", "z"), 690.0, 1e-6);
  EXPECT_EQ(end["position"]["machine"]["z"].get<double>(), 0.0);
  EXPECT_EQ(end["plc"]["F94"].get<int>() & 2, 2);
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
}

const char* const kLimit = "到达极限";
const char* const kCollision = "发生碰撞";

INSTANTIATE_TEST_SUITE_P(
    Stops, SlideStops,
    testing::Values(
        // Held on, the jog pushes into the limit while the firmware brakes.
        StopCase{"JogIntoPlusZLimit", std::string(kRapidJog) + "hold M23\ntick 1500\nrelease M23\n", kLimit, true,
                 "limit-release on\ntick 20\nhold M21\ntick 300\nrelease M21\ntick 50\nlimit-release off\ntick 50\n"},
        StopCase{"RapidIntoPlusXLimit", mdi("G00 U-220."), kLimit, true,
                 "limit-release on\ntick 20\nkey M5\ntick 30\nhold M25\ntick 300\nrelease M25\ntick 50\n"
                 "limit-release off\ntick 50\n"},
        // The tool runs into the demo blank's end face; the scene presses
        // the emergency stop.
        StopCase{"JogIntoTheBlank", mdi("G00 U220. W-560.") + kRapidJog + "hold M21\ntick 1500\nrelease M21\n",
                 kCollision, false, "estop off\ntick 20\nkey M5\ntick 30\nhold M23\ntick 300\nrelease M23\ntick 50\n"}),
    [](const testing::TestParamInfo<StopCase>& i) { return std::string(i.param.what); });

bool has_alarm(const nlohmann::json& d, int number) {
  for (const auto& a : d["alarms"]) {
    if (a["number"] == number) return true;
  }
  return false;
}

// A kill between the two saves at exit: the machine state (the slides, in
// the scene's file) is newer than the retained positions (nvram.bin). The
// start finds the slides elsewhere than where the image saved them: the
// axes do not count as referenced and alarm 306 says so on the alarm page,
// until RESET and a reference return; a state saved with the image starts
// quietly.
TEST(SlidesAtStart, SlidesTheImageDidNotSaveWithItUnreferenceTheAxesWithAnAlarm) {
  TempDir base;
  prepare(base);
  const std::string image = base / "nvram/rl270e/nvram.bin";
  HeadlessRun one = run_headless(base, std::string("set bit 28.0 1\nscene load ") + TVX_DEMO_STATE +
                                           "\ntick 1000\n" + kZReference + mdi("G00 W-100.") +
                                           "scene save state.bin\n");
  ASSERT_EQ(one.status, 0) << one.stderr_text;
  const std::string older = read_file(image);
  HeadlessRun two = run_headless(base, "scene load state.bin\ntick 1000\n" + mdi("G00 W-50.") + "scene save state.bin\n");
  ASSERT_EQ(two.status, 0) << two.stderr_text;
  write_file(image, older);  // the image as it was before the second run's save

  HeadlessRun three = run_headless(base, "scene load state.bin\ntick 1000\ndump state start.json F94 F120\n"
                                         "key ALARM\ntick 300\nexpect-text 96 92 306\n"
                                         "expect-text 24 117 SLIDE POSITION NOT AS SAVED\n"
                                         "key RESET\ntick 300\ndump state reset.json\n" +
                                         std::string(kZReference) + "scene save state.bin\ndump state end.json F94\n");
  ASSERT_EQ(three.status, 0) << three.stderr_text;
  const nlohmann::json start = read_json(base / "start.json");
  ASSERT_TRUE(has_alarm(start, 306)) << start["alarms"].dump();
  for (const auto& a : start["alarms"]) {
    if (a["number"] != 306) continue;
    EXPECT_EQ(a["message"], "SLIDE POSITION NOT AS SAVED");
    EXPECT_EQ(a["text"], "Z") << "the axis whose slide moved";
  }
  EXPECT_EQ(start["referenced"]["x"], 0);
  EXPECT_EQ(start["referenced"]["z"], 0);
  EXPECT_EQ(start["plc"]["F94"], 0);
  EXPECT_EQ(start["plc"]["F120"], 0);
  EXPECT_FALSE(has_alarm(read_json(base / "reset.json"), 306)) << "RESET clears it";
  const nlohmann::json end = read_json(base / "end.json");
  EXPECT_EQ(end["referenced"]["z"], 1);
  EXPECT_EQ(end["position"]["machine"]["z"].get<double>(), 0.0);
  EXPECT_NEAR(num(end, "slides", "z"), 690.0, 1e-6);

  HeadlessRun four = run_headless(base, "scene load state.bin\ntick 1000\ndump state s.json\n");
  ASSERT_EQ(four.status, 0) << four.stderr_text;
  const nlohmann::json quiet = read_json(base / "s.json");
  EXPECT_FALSE(has_alarm(quiet, 306)) << quiet["alarms"].dump();
  EXPECT_EQ(quiet["position"]["machine"]["z"].get<double>(), 0.0);
  EXPECT_NEAR(num(quiet, "slides", "z"), 690.0, 1e-6);
}

// The test-only poke moves one machine slide alone: what a check of the
// three positions must catch.
TEST(SlidePoke, MovesTheMachineSlideAloneAndIsCheckedBeforeTheRun) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, std::string("scene load ") + TVX_DEMO_STATE +
                                           "\ntick 100\nslide z -0.5\nslide x 0.001\ndump state s.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json s = read_json(base / "s.json");
  EXPECT_NEAR(num(s, "slides", "z"), 399.5, 1e-9);
  EXPECT_NEAR(num(s, "slides", "x"), 50.001, 1e-9);
  EXPECT_EQ(num(s, "scene", "z"), 400.0);
  EXPECT_EQ(num(s, "scene", "x"), 50.0);
  EXPECT_EQ(s["position"]["machine"]["z"].get<double>(), 0.0);
  for (const char* bad : {"slide y 1\n", "slide z\n", "slide z one\n", "limit-release maybe\n"}) {
    HeadlessRun refused = run_headless(base, bad);
    EXPECT_EQ(refused.status, 2) << bad;
  }
}

#endif  // TVX_DEMO_STATE

}  // namespace
