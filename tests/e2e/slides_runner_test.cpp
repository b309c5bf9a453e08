// One slide, one position: the controller's machine position, the machine's
// slides and the 3D lathe's slide at a travel limit and at a collision, from
// the stop through the operator's recovery and a reference return. The scene
// refuses the moves past a reached limit or into a collision; the machine's
// slides must stop where the scene's slide stops, and the controller must
// count only the travel the slide made. Across a restart, slides that were
// not saved with the retained positions are reported, and the runner's
// test-only poke moves one slide alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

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
// machine X 0 (X a diameter, the slide's X runs the other way); X's dog
// return puts the slide on its clamp at X -140 as machine X 0 instead. Z's
// dog return puts the slide on its clamp at Z 690 as machine Z 0.
constexpr double kFirstStartX = 50.0;
constexpr double kReferenceX = -140.0;
double slide_x_of(const nlohmann::json& d, double x0) { return x0 - d["position"]["machine"]["x"].get<double>() / 2.0; }
double slide_z_of(const nlohmann::json& d) { return 690.0 + d["position"]["machine"]["z"].get<double>(); }

// The three agree to the micrometre: the scene's slide and the machine's
// slides exactly (both sum the same micrometre steps), the controller to
// its output's rounding. x0 is the slide X of machine X 0.
void expect_agree(const nlohmann::json& d, const std::string& when, double x0 = kFirstStartX) {
  SCOPED_TRACE(when);
  ASSERT_FALSE(d["scene"].is_null());
  EXPECT_NEAR(num(d, "scene", "x"), num(d, "slides", "x"), 1e-6);
  EXPECT_NEAR(num(d, "scene", "z"), num(d, "slides", "z"), 1e-6);
  EXPECT_NEAR(slide_x_of(d, x0), num(d, "slides", "x"), 1e-3);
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
  const char* caption;    // of the stop's one report; null: none
  bool at_limit;          // the slide stands on a travel limit
  bool in_the_blank;      // the tool stopped inside the blank's end face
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
  const nlohmann::json& reports = hit["scene"]["reports"];
  if (c.caption == nullptr) {
    EXPECT_TRUE(reports.empty()) << reports.dump();
  } else {
    // The firmware brakes into the stop: every further move is refused for
    // the same cause, and the operator sees it once.
    ASSERT_EQ(reports.size(), 1u) << "one stop, one report";
    EXPECT_EQ(reports[0]["caption"], c.caption);
  }
  EXPECT_EQ(hit["scene"]["limit"], c.at_limit ? 1 : 0);
  if (c.in_the_blank) {
    EXPECT_LT(num(hit, "scene", "z"), 125.968) << "past the end face: the stop caught the cut";
  }
  EXPECT_EQ((hit["plc"]["F1"].get<int>() >> 1) & 1, 1) << "the emergency stop resets the NC";
  expect_agree(hit, "at the stop");

  const nlohmann::json end = read_json(base / "end.json");
  EXPECT_EQ(end["scene"]["reports"], reports) << "the way out reports nothing";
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
                 false,
                 "limit-release on\ntick 20\nhold M21\ntick 300\nrelease M21\ntick 50\nlimit-release off\ntick 50\n"},
        StopCase{"RapidIntoPlusXLimit", mdi("G00 U-220."), kLimit, true, false,
                 "limit-release on\ntick 20\nkey M5\ntick 30\nhold M25\ntick 300\nrelease M25\ntick 50\n"
                 "limit-release off\ntick 50\n"},
        // The tool runs into the demo blank's end face; the scene presses
        // the emergency stop.
        StopCase{"JogIntoTheBlank", mdi("G00 U220. W-560.") + kRapidJog + "hold M21\ntick 1500\nrelease M21\n",
                 kCollision, false, false,
                 "estop off\ntick 20\nkey M5\ntick 30\nhold M23\ntick 300\nrelease M23\ntick 50\n"},
        // The operator stops a cut into the end face: the spindle stops
        // under the tool, and the moves the firmware still sends are no
        // collision. Back along its own cut the tool goes out.
        StopCase{"EmergencyStopMidCut",
                 mdi("G00 U220. W-558.") + mdi("M03 S500") +
                     "key M2\ntick 30\nmdi G98 G01 W-10. F200\nhold M40\ntick 10\nrelease M40\ntick 700\nestop on\n",
                 nullptr, false, true,
                 "estop off\ntick 20\nkey M5\ntick 30\nhold M23\ntick 300\nrelease M23\ntick 50\n"}),
    [](const testing::TestParamInfo<StopCase>& i) { return std::string(i.param.what); });

bool has_alarm(const nlohmann::json& d, int number) {
  for (const auto& a : d["alarms"]) {
    if (a["number"] == number) return true;
  }
  return false;
}

// RESET during a cut into the end face: the spindle output drops at once
// while the feed brakes on into the stock. The spindle runs down meanwhile,
// so the braking still cuts and nothing is reported; once the slide stands
// the spindle stands, and the same tool pushed on into the blank is a
// collision.
TEST(ResetMidCut, TheBrakingCutsAndOnlyATouchWithTheSpindleStandingIsACollision) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(
      base, std::string("scene load ") + TVX_DEMO_STATE + "\ntick 1000\n" + kZReference + mdi("G00 U220. W-558.") +
                mdi("M03 S500") +
                "key M2\ntick 30\nmdi G98 G01 W-10. F600\nhold M40\ntick 10\nrelease M40\ntick 220\n"
                "dump state cutting.json\nkey RESET\ntick 300\ndump state reset.json\n" +
                kRapidJog + "hold M21\ntick 300\nrelease M21\ntick 100\ndump state touch.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json cutting = read_json(base / "cutting.json");
  ASSERT_NE(cutting["mot_mode"], 0) << "still cutting";
  ASSERT_EQ(cutting["spindle"]["rpm"], 500);
  ASSERT_LT(num(cutting, "scene", "z"), 125.968) << "past the end face";
  const nlohmann::json reset = read_json(base / "reset.json");
  EXPECT_TRUE(reset["scene"]["reports"].empty()) << reset["scene"]["reports"].dump();
  EXPECT_EQ(reset["spindle"]["rpm"], 0) << "the spindle stands once the slide does";
  EXPECT_EQ(reset["mot_mode"], 0);
  EXPECT_LT(num(reset, "scene", "z"), num(cutting, "scene", "z")) << "the feed braked on into the stock";
  EXPECT_TRUE(reset["alarms"].empty()) << reset["alarms"].dump();
  expect_agree(reset, "after the reset");
  const nlohmann::json touch = read_json(base / "touch.json");
  ASSERT_EQ(touch["scene"]["reports"].size(), 1u) << touch["scene"]["reports"].dump();
  EXPECT_EQ(touch["scene"]["reports"][0]["caption"], "发生碰撞");
  EXPECT_EQ(touch["spindle"]["rpm"], 0);
  expect_agree(touch, "at the touch");
}

// With the limit release held the slide stops at a travel end without the
// emergency stop. The travel it refused is taken off the positions, and the
// run stops with the over-travel alarm of the end that refused it (a move
// of X at the Z end too), so nothing after it runs as if the rest had been
// made; RESET clears it. Within the travel the program runs to its end.
struct RefusedCase {
  const char* what;
  std::string run;  // from the reference point, with the limit release held
  int alarm;        // 0: none
  bool x_stays;     // X never moves off the reference
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class RefusedTravel : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTravel, StopsTheRunWithTheAlarmOfTheTravelEndAndThePositionsCountTheTravelMade) {
  const RefusedCase& c = GetParam();
  TempDir base;
  prepare(base);
  put_program(base, "O0903", "O0903\r\nG50 X200.161 Z564.035\r\nG00 Z-80.\r\nG00 X100. Z50.\r\nM30\r\n");
  put_program(base, "O0904", "O0904\r\nG50 X200.161 Z564.035\r\nG00 Z-60.\r\nG00 X100. Z50.\r\nM30\r\n");
  HeadlessRun run = run_headless(base, std::string("scene load ") + TVX_DEMO_STATE +
                                           "\ntick 1000\nkey M6\ntick 30\nhold M25\nhold M23\ntick 6000\n"
                                           "release M25\nrelease M23\ntick 30\nlimit-release on\ntick 20\n" +
                                           c.run + "dump state end.json\nkey RESET\ntick 100\ndump state reset.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json end = read_json(base / "end.json");
  expect_agree(end, "at the end", kReferenceX);
  if (c.alarm == 0) {
    EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
    EXPECT_EQ(end["position"]["absolute"]["x"], 100);
    EXPECT_EQ(end["position"]["absolute"]["z"], 50);
    return;
  }
  EXPECT_TRUE(has_alarm(end, c.alarm)) << end["alarms"].dump();
  EXPECT_NE(end["position"]["absolute"]["x"], 100) << "nothing after the refused move ran";
  EXPECT_EQ(end["run"]["parts"], 0);
  EXPECT_EQ(end["scene"]["limit"], 1);
  if (c.x_stays) {
    EXPECT_NEAR(end["position"]["machine"]["x"].get<double>(), 0.0, 0.001);
  }
  EXPECT_FALSE(has_alarm(read_json(base / "reset.json"), c.alarm)) << "RESET clears it";
}

const char* const kAuto = "key M1\ntick 30\nprogram ";
const char* const kStartRun = "\ntick 30\nhold M40\ntick 10\nrelease M40\nrun-until-idle 100000\n";

INSTANTIATE_TEST_SUITE_P(
    Ends, RefusedTravel,
    testing::Values(RefusedCase{"ProgramWithinTheTravel", std::string(kAuto) + "O0904" + kStartRun, 0, false},
                    RefusedCase{"ProgramRapidPastTheMinusZEnd", std::string(kAuto) + "O0903" + kStartRun, 419,
                                false},
                    // On the -Z end a move of X alone is refused too.
                    RefusedCase{"MdiXAloneOnTheMinusZEnd",
                                mdi("G00 W-700.") + "key RESET\ntick 100\n" + mdi("G00 U-20."), 419, true}),
    [](const testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.what); });

// A G92 pass with the demo's thread insert (station 3; offset Z -11 mm puts
// its tip on the programmed Z) along the demo blank toward the -Z travel
// end, which stands at absolute Z -59.965 after G28 and G50 Z564.035. Within
// the travel it cuts its whole length. Past it, the slide stops on the limit
// in the middle of the pass: the limit is the one report, though the limit's
// emergency stop stops the spindle under the insert standing in its own
// thread; with the limit released the insert goes back along its pass and
// out of the thread without a collision. So it does after the operator's
// emergency stop mid-pass.
struct ThreadStop {
  const char* what;
  const char* end_z;      // of the pass
  std::string stop;       // from the cycle start
  const char* caption;    // of the one report; null: none
  std::string recovery;   // the operator's way out
};
void PrintTo(const ThreadStop& c, std::ostream* os) { *os << c.what; }

class ThreadPassStops : public testing::TestWithParam<ThreadStop> {};

TEST_P(ThreadPassStops, OneStopOneReportAndTheInsertComesOutOfItsThread) {
  const ThreadStop& c = GetParam();
  TempDir base;
  prepare(base);
  put_program(base, "O0001",
              std::string("O0001\r\nG28 U0 W0\r\nG50 X200.161 Z564.035\r\nT0303\r\nG97 G99 M03 S500\r\n"
                          "G00 X55. Z-10.\r\nG92 X48.5 Z") +
                  c.end_z + " F2.\r\nX47.8\r\nG00 X100. Z50.\r\nM30\r\n");
  HeadlessRun run = run_headless(base, std::string("set offset 3.Z -110000\nscene load ") + TVX_DEMO_STATE +
                                           "\ntick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\nhold M40\ntick 10\n"
                                           "release M40\n" +
                                           c.stop + "dump state stop.json\ndump section section.txt\n" + c.recovery +
                                           "dump state end.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  const nlohmann::json stop = read_json(base / "stop.json");
  const nlohmann::json& reports = stop["scene"]["reports"];
  if (c.caption == nullptr) {
    EXPECT_TRUE(reports.empty()) << reports.dump();
  } else {
    ASSERT_EQ(reports.size(), 1u) << reports.dump();
    EXPECT_EQ(reports[0]["caption"], c.caption);
  }
  expect_agree(stop, "at the stop", kReferenceX);
  const double stop_z = stop["position"]["absolute"]["z"].get<double>();
  if (!c.recovery.empty()) {
    EXPECT_EQ(stop["position"]["absolute"]["x"], 48.5) << "stopped in the first pass";
    EXPECT_LT(stop_z, -20.0);
    EXPECT_GT(stop_z, -61.0);
  }

  // The thread's grooves one lead apart from where the pass began to where
  // it stopped (or, whole, to where the pull-out begins).
  std::vector<std::pair<double, double>> s;
  std::ifstream sec(base / "section.txt");
  double u = 0, v = 0;
  while (sec >> u >> v) s.emplace_back(u, v);
  double deepest = 25.0;
  for (const auto& p : s)
    if (p.second > 20.0) deepest = std::min(deepest, p.second);
  std::vector<double> roots;
  for (const auto& p : s)
    if (p.second > 20.0 && p.second < deepest + 0.005) roots.push_back(p.first + 180.0);  // absolute Z
  std::sort(roots.rbegin(), roots.rend());
  ASSERT_GE(roots.size(), 2u);
  EXPECT_LT(deepest, 24.5);
  EXPECT_NEAR(roots.front(), -10.0, 0.1) << "the form starts where the pass began";
  const double reach = c.recovery.empty() ? std::stod(c.end_z) : stop_z;
  EXPECT_LT(roots.back(), reach + 3.0) << "and runs on to the pull-out or the stop";
  EXPECT_GT(roots.back(), reach) << roots.size();
  // The first lead also counts the first step, made after the stamp at the
  // start: up to two steps (0.067 mm each) over.
  EXPECT_NEAR(roots[0] - roots[1], 2.067, 0.07);
  for (size_t i = 1; i + 1 < roots.size(); ++i) EXPECT_NEAR(roots[i] - roots[i + 1], 2.0, 0.02) << i;

  const nlohmann::json end = read_json(base / "end.json");
  EXPECT_EQ(end["scene"]["reports"], reports) << "the way out reports nothing";
  expect_agree(end, "after the way out", kReferenceX);
  if (c.recovery.empty()) {
    EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
    EXPECT_EQ(end["position"]["absolute"]["x"], 100);
    EXPECT_EQ(end["position"]["absolute"]["z"], 50);
  } else {
    EXPECT_GT(end["position"]["absolute"]["x"].get<double>(), 50.0) << "the insert is out of the thread";
  }
}

const char* const kOut = "key M5\ntick 30\nhold M25\ntick 200\nrelease M25\ntick 50\n";

INSTANTIATE_TEST_SUITE_P(
    Passes, ThreadPassStops,
    testing::Values(ThreadStop{"WithinTheTravel", "-58.", "run-until-idle\n", nullptr, ""},
                    ThreadStop{"PastTheTravelEnd", "-79.", "run-until-idle\ntick 200\n", kLimit,
                               std::string("limit-release on\ntick 20\nkey M5\ntick 30\nhold M23\ntick 100\n"
                                           "release M23\ntick 50\nlimit-release off\ntick 50\nkey RESET\ntick 100\n") +
                                   kOut},
                    // About halfway along the first pass.
                    ThreadStop{"EmergencyStopMidPass", "-58.", "tick 2950\nestop on\ntick 200\n", nullptr,
                               std::string("estop off\ntick 20\nkey RESET\ntick 100\n") + kOut}),
    [](const testing::TestParamInfo<ThreadStop>& i) { return std::string(i.param.what); });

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
