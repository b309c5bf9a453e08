// The README's operator's guide, by the keys as it gives them: typing its
// example program in EDIT and running it in AUTO on the demo machine; what a
// start after RESET does and how a program starts from its top again;
// switching the screen to English through the parameter write switch and
// the language parameter No.184, which takes effect at the next start, by
// the keys the README's own steps name; and getting back to the demo state by
// removing the NVRAM image (the parameter backups in user1 do not bring the
// language back). The bit parameters it names, read on their page; the
// thread insert's offset row typed as its steps say and the thread it cuts;
// the G10 forms and the used-up tool-life group that pass without an alarm;
// the way back from a travel limit, and the alarm of a jog towards it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/screen_text.h"
#include "tests/support/stage.h"

namespace {

std::string expect(int x, int y, const std::string& text) {
  return "expect-text " + std::to_string(x) + " " + std::to_string(y) + " " + text + "\n";
}

constexpr const char* kStart = "hold M40\ntick 10\nrelease M40\n";

std::string readme_text() { return read_file(std::string(TVX_SOURCE_DIR) + "/README.md"); }

// The numbered steps of a README section, each with its continuation lines.
std::vector<std::string> readme_steps(const std::string& heading) {
  std::ifstream in(std::string(TVX_SOURCE_DIR) + "/README.md");
  std::vector<std::string> steps;
  std::string line;
  bool inside = false;
  const std::regex numbered(R"(^\d+\. (.*)$)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0) {
      if (inside) break;
      inside = line == heading;
      continue;
    }
    if (!inside) continue;
    if (std::regex_match(line, m, numbered)) {
      steps.push_back(m[1]);
    } else if (!steps.empty() && line.rfind("   ", 0) == 0) {
      steps.back() += " " + line.substr(3);
    } else if (!steps.empty() && !line.empty()) {
      break;
    }
  }
  return steps;
}

// A step's keys as the runner's steps, in the order the text names them: a
// mode key (or 主轴正转) by its Chinese name, a keypad key by its English name
// (PAGE ▲, PAGE ▼, "the cursor key down" and a capital letter alone
// included), text in backticks typed key by key, 循环启动 pressed and let go.
// Each key is followed by a person's pause of pace ticks; "Wait for" waits as
// long as the alarm page may take after a start.
std::string step_keys(const std::string& step, int pace) {
  static const std::map<std::string, std::string> kMachineKeys = {{"编辑", "M0"},     {"自动", "M1"},
                                                                  {"录入", "M2"},     {"程序回零", "M3"},
                                                                  {"手轮", "M4"},     {"手动", "M5"},
                                                                  {"机械回零", "M6"}, {"主轴正转", "M27"}};
  static const std::regex token(
      "`([^`]+)`|(PAGE ▲|PAGE ▼|the cursor key down)|(编辑|自动|录入|程序回零|手轮|手动|机械回零|主轴正转)|"
      R"(\b(RESET|POS|PROG|OFFSET|ALARM|SETTING|PARAM|DIAG|INPUT|INSERT|ALTER|DELETE|CAN|EOB|[A-Z])\b|(Wait for)|(循环启动))");
  const std::string pause = "tick " + std::to_string(pace) + "\n";
  std::string out;
  for (std::sregex_iterator it(step.begin(), step.end(), token), stop; it != stop; ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      for (char c : m[1].str()) out += std::string("type ") + c + "\n" + pause;
    } else if (m[2].matched) {
      out += std::string("key ") +
             (m[2] == "PAGE ▲"   ? "PAGE_UP"
              : m[2] == "PAGE ▼" ? "PAGE_DOWN"
                                 : "DOWN") +
             "\n" + pause;
    } else if (m[3].matched) {
      out += "key " + kMachineKeys.at(m[3]) + "\n" + pause;
    } else if (m[4].matched) {
      out += "key " + m[4].str() + "\n" + pause;
    } else if (m[5].matched) {
      out += "tick 2500\n";
    } else {
      out += std::string(kStart) + pause;
    }
  }
  return out;
}

// A half section dumped by the runner, "u v" a vertex.
std::vector<std::pair<double, double>> read_section(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::pair<double, double>> s;
  double u = 0, v = 0;
  while (in >> u >> v) s.emplace_back(u, v);
  return s;
}

// The section's outer radius at u: the greatest v where an edge crosses u.
double radius_at(const std::vector<std::pair<double, double>>& s, double u) {
  double best = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto& [au, av] = s[i];
    const auto& [bu, bv] = s[(i + 1) % s.size()];
    if ((au - u) * (bu - u) > 0 || au == bu) continue;
    best = std::max(best, av + (bv - av) * (u - au) / (bu - au));
  }
  return best;
}

// The blank's end face in the section (u), where the README's programs put
// their program zero.
constexpr double kFace = -180.0;

#ifdef TVX_DEMO_STATE

// Every typed character gets ticks of its own, as a person's clicks do.
std::string typed(const std::string& text) {
  std::string out;
  for (char c : text) out += std::string("type ") + c + "\ntick 10\n";
  return out;
}

// The README's example, block by block as it is typed.
const char* const kBlocks[] = {"G28U0W0", "G50X200.161Z564.035", "T0101", "G97M03S1000", "G00X54.Z2.",
                               "X46.",    "G99G01Z-30.F0.3",     "G00U2.", "Z2.",         "M30"};

TEST(UserGuide, TheExampleProgramTypedInEditRunsInAutoAndTurnsTheBlank) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  std::string script = std::string("scene load ") + TVX_DEMO_STATE + "\ntick 1000\n";
  // EDIT, PROG, O42 and EOB; each block and EOB.
  script += "key M0\ntick 100\nkey PROG\ntick 60\n" + typed("O42") + "key EOB\ntick 60\n";
  for (const char* block : kBlocks) script += typed(block) + "key EOB\ntick 30\n";
  // AUTO, PROG, O42 and the cursor key down; cycle start.
  script += "key M1\ntick 100\nkey PROG\ntick 60\n" + typed("O42") +
            "key DOWN\ntick 60\nhold M40\ntick 10\nrelease M40\nrun-until-idle\n"
            "dump state end.json\ndump section end.txt\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  std::ifstream file(base / "nflash/rl270e/user/O0042.CNC", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (const char* line : {"G28 U0 W0\r\n", "G50 X200.161 Z564.035\r\n", "G99 G01 Z-30.0 F0.3\r\n", "M30\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

  const nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_TRUE(end["scene"]["reports"].empty()) << end["scene"]["reports"].dump();
  EXPECT_EQ(end["program"]["name"], "O0042");
  EXPECT_EQ(end["run"]["parts"], 1);
  EXPECT_EQ(end["position"]["absolute"]["x"].get<double>(), 48.0);
  EXPECT_EQ(end["position"]["absolute"]["z"].get<double>(), 2.0);
  // Ø46 over the first 30 mm from the end face, Ø50 beyond.
  const auto s = read_section(base / "end.txt");
  ASSERT_GT(s.size(), 4u);
  for (double z = -1.0; z > -29.0; z -= 1.0) EXPECT_NEAR(radius_at(s, kFace + z), 23.0, 0.005) << "Z" << z;
  for (double z = -32.0; z > -99.0; z -= 2.0) EXPECT_NEAR(radius_at(s, kFace + z), 25.0, 0.005) << "Z" << z;
}

// The README's O42 as the editor writes it.
constexpr const char* kO42 =
    "O0042\r\nG28 U0 W0\r\nG50 X200.161 Z564.035\r\nT0101\r\nG97 M03 S1000\r\nG00 X54. Z2.\r\nX46.\r\n"
    "G99 G01 Z-30.0 F0.3\r\nG00 U2.\r\nZ2.\r\nM30\r\n";

// The part of the README's text that pattern's group 1 takes, the text's
// line breaks and runs of blanks read as one blank.
std::string readme_sentence(const std::string& pattern) {
  const std::string text = std::regex_replace(readme_text(), std::regex(R"(\s+)"), " ");
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "";
}

// What the README says of a start after RESET, on its own O42: the run held
// in its G99 cut and reset goes on at that block and waits there for the
// spindle RESET stopped; the spindle started in JOG as the README says lets
// it finish the cut. Held and reset again, then opened by the README's keys,
// it starts at its top. In the G71 of the demo O0001 the start after RESET
// ends in alarm 31.
TEST(UserGuide, AStartAfterResetGoesOnWhereTheRunStoppedAndOpeningTheProgramStartsItsTop) {
  const std::vector<std::string> running = readme_steps("### Running it");
  ASSERT_FALSE(running.empty());
  const std::string spindle = readme_sentence(R"(start the spindle first in ([^.]*?) and press cycle start)");
  const std::string reopen = readme_sentence(
      R"(To start a program from its top after RESET, open it again: ([^.]*)\.)");
  ASSERT_NE(spindle.find("主轴正转"), std::string::npos) << spindle;
  ASSERT_NE(reopen.find("O42"), std::string::npos) << reopen;
  const std::string hold_and_reset = "hold M39\ntick 200\nrelease M39\ntick 10\nkey RESET\ntick 100\n";

  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0042", kO42);
  std::string script = std::string("scene load ") + TVX_DEMO_STATE + "\ntick 1000\n" + step_keys(running[0], 60) +
                       kStart + "tick 3500\ndump state cut.json\n" + hold_and_reset + "dump state reset.json\n" +
                       kStart + "tick 2000\ndump state waits.json\nkey RESET\ntick 100\n" + step_keys(spindle, 60) +
                       "dump state spun.json\n" + kStart +
                       "run-until-idle\ndump state ended.json\ndump section ended.txt\n" + kStart + "tick 3500\n" +
                       hold_and_reset + "dump state stopped.json\n" + step_keys(reopen, 60) +
                       "dump state opened.json\n" + kStart + "tick 50\ndump state restarted.json\n" +
                       "run-until-idle\ndump state again.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  const nlohmann::json cut = read_json(base / "cut.json");
  ASSERT_EQ(cut["program"]["line"], 7) << "in the G99 G01";
  EXPECT_GT(cut["spindle"]["rpm"].get<double>(), 0.0);
  const nlohmann::json reset = read_json(base / "reset.json");
  EXPECT_EQ(reset["run"]["cycle_started"], 0);
  EXPECT_EQ(reset["spindle"]["rpm"], 0);
  // The start goes on at line 7 and waits: nothing moves, no alarm.
  const nlohmann::json waits = read_json(base / "waits.json");
  EXPECT_EQ(waits["run"]["cycle_started"], 1);
  EXPECT_EQ(waits["program"]["line"], 7);
  EXPECT_EQ(waits["spindle"]["rpm"], 0);
  EXPECT_EQ(waits["position"]["absolute"], reset["position"]["absolute"]);
  EXPECT_TRUE(waits["alarms"].empty()) << waits["alarms"].dump();
  // The spindle started in JOG turns at the program's S1000; with it the
  // start finishes the cut.
  EXPECT_EQ(read_json(base / "spun.json")["spindle"]["rpm"], 1000);
  const nlohmann::json ended = read_json(base / "ended.json");
  EXPECT_TRUE(ended["alarms"].empty()) << ended["alarms"].dump();
  EXPECT_TRUE(ended["scene"]["reports"].empty()) << ended["scene"]["reports"].dump();
  EXPECT_EQ(ended["run"]["parts"], 1);
  EXPECT_EQ(ended["position"]["absolute"]["x"].get<double>(), 48.0);
  EXPECT_EQ(ended["position"]["absolute"]["z"].get<double>(), 2.0);
  const auto s = read_section(base / "ended.txt");
  for (double z = -1.0; z > -29.0; z -= 1.0) EXPECT_NEAR(radius_at(s, kFace + z), 23.0, 0.005) << "Z" << z;
  for (double z = -32.0; z > -99.0; z -= 2.0) EXPECT_NEAR(radius_at(s, kFace + z), 25.0, 0.005) << "Z" << z;
  // Held in the middle and reset, then opened again: line 1.
  const int stopped = read_json(base / "stopped.json")["program"]["line"];
  EXPECT_GT(stopped, 1);
  EXPECT_EQ(read_json(base / "opened.json")["program"]["line"], 1);
  EXPECT_EQ(read_json(base / "restarted.json")["program"]["line"], 1) << "the G28 of the top runs first";
  const nlohmann::json again = read_json(base / "again.json");
  EXPECT_TRUE(again["alarms"].empty()) << again["alarms"].dump();
  EXPECT_TRUE(again["scene"]["reports"].empty()) << again["scene"]["reports"].dump();
  EXPECT_EQ(again["run"]["parts"], 2);

  // The demo held and reset in its G71 roughing: the start goes on in the
  // cycle's block and ends in alarm 31.
  TempDir demo;
  stage_shipped_ladder(demo.path());
  stage_first_start_image(demo.path());
  put_program(demo, "O0001", read_file(std::string(TVX_SAMPLE_PROGRAMS) + "/O0001.CNC"));
  run = run_headless(demo, std::string("scene load ") + TVX_DEMO_STATE +
                               "\ntick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\n" + kStart +
                               "tick 4000\ndump state g71.json\n" + hold_and_reset + kStart +
                               "run-until-idle\ndump state started.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  ASSERT_EQ(read_json(demo / "g71.json")["program"]["line"], 6) << "in the G71";
  const nlohmann::json started = read_json(demo / "started.json");
  ASSERT_EQ(started["alarms"].size(), 1u) << started["alarms"].dump();
  EXPECT_EQ(started["alarms"][0]["number"], 31);
  EXPECT_EQ(started["program"]["line"], 6);
  EXPECT_TRUE(started["scene"]["reports"].empty()) << started["scene"]["reports"].dump();
}

// The README's "Cutting a thread with station 3", key by key as its steps
// name them on the demo state: row 03 typed on the offset page, O43 typed
// and run. The thread insert cuts a thread of pitch 2 into the blank's Ø50
// from the end face to Z-20: V grooves of 60 degrees whose roots lie at
// Ø47.4, one every 2 mm, and the blank untouched beyond.
TEST(UserGuide, TheThreadInsertsRowTypedAsTheStepsSayCutsAThreadOfPitchTwo) {
  const std::vector<std::string> steps = readme_steps("### Cutting a thread with station 3");
  ASSERT_EQ(steps.size(), 4u);
  std::string script = std::string("scene load ") + TVX_DEMO_STATE + "\ntick 1000\n";
  for (size_t i = 0; i < steps.size(); ++i)
    script += step_keys(steps[i], 30) + (i == 1 ? "dump state row.json OFS3\n" : "");
  script += "run-until-idle\ndump state end.json\ndump section end.txt\n";
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text << script;

  const nlohmann::json row = read_json(base / "row.json")["offsets"]["OFS3"];
  EXPECT_DOUBLE_EQ(row["x"].get<double>(), 0.162);
  EXPECT_DOUBLE_EQ(row["z"].get<double>(), -10.965);
  const nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_TRUE(end["scene"]["reports"].empty()) << end["scene"]["reports"].dump();
  EXPECT_EQ(end["program"]["name"], "O0043");
  EXPECT_EQ(end["turret"], 3);
  EXPECT_EQ(end["run"]["parts"], 1);

  const auto s = read_section(base / "end.txt");
  std::vector<double> roots;
  for (const auto& [u, v] : s)
    if (u <= kFace && u >= kFace - 20.0 && v > 23.0 && v < 23.75) {
      EXPECT_NEAR(v, 23.7, 0.005) << "root at " << u;
      roots.push_back(u);
    }
  std::sort(roots.begin(), roots.end());
  // One root a pitch, from the pass's end at Z-20 (less the tool's way out of
  // the thread) to the end face.
  ASSERT_GE(roots.size(), 8u);
  EXPECT_LT(roots.front(), kFace - 16.0);
  EXPECT_GT(roots.back(), kFace - 2.5);
  for (size_t i = 1; i < roots.size(); ++i) EXPECT_NEAR(roots[i] - roots[i - 1], 2.0, 0.01) << "at " << roots[i];
  // Flanks of 30 degrees either side of each root.
  const double flank = 0.5 / std::tan(30.0 * M_PI / 180.0);
  for (double u : roots)
    for (double side : {-0.5, 0.5}) EXPECT_NEAR(radius_at(s, u + side), 23.7 + flank, 0.01) << "beside " << u;
  for (double z = -21.0; z > -99.0; z -= 1.0) EXPECT_NEAR(radius_at(s, kFace + z), 25.0, 0.005) << "Z" << z;
}

// The README's way back from the +Z travel limit, with the wrong jog key
// pressed first while the limit release is held: the limit's stop shows
// the PLC message page with 2001; the jog towards the limit stops there with
// the alarm of that end the README names; the jog away moves; RESET on the
// message page clears 2001 alone, and on the CNC alarm page (ALARM) the
// over-travel alarm. Controller and slide agree throughout.
TEST(UserGuide, TheTravelLimitRecoveryWithTheWrongJogKeyFirstClearsAsItSays) {
  const std::string end_alarm = readme_sentence(R"(over-travel alarm of that end, [^.]*?(\d{3}) Z\+)");
  const std::string only = readme_sentence(R"(RESET on the PLC message page clears only (\d+))");
  ASSERT_FALSE(end_alarm.empty());
  ASSERT_FALSE(only.empty());
  const int over_travel = std::stoi(end_alarm);
  const int message = std::stoi(only);
  const std::string jog = "hold M23\ntick 300\nrelease M23\ntick 200\n";
  const std::string away = "hold M21\ntick 300\nrelease M21\ntick 100\n";

  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  HeadlessRun run = run_headless(
      base, std::string("scene load ") + TVX_DEMO_STATE +
                "\ntick 1000\nkey M6\ntick 30\nhold M23\ntick 4000\nrelease M23\ntick 100\n"
                "key M5\ntick 30\nkey M22\ntick 10\nhold M23\ntick 1500\nrelease M23\ntick 200\n"
                "dump state hit.json\nlimit-release on\ntick 20\n" +
                jog + "dump state toward.json\n" + away + "limit-release off\ntick 50\nkey RESET\ntick 300\n" +
                "dump state reset.json\nkey ALARM\ntick 100\ndump state alarm.json\nkey RESET\ntick 300\n" +
                "dump state cleared.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  auto numbers = [](const nlohmann::json& d) {
    std::vector<int> n;
    for (const auto& a : d["alarms"]) n.push_back(a["number"].get<int>());
    std::sort(n.begin(), n.end());
    return n;
  };
  // The controller's machine Z 0 is the slide's Z 690.
  auto agree = [](const nlohmann::json& d, const char* when) {
    EXPECT_NEAR(690.0 + d["position"]["machine"]["z"].get<double>(), d["scene"]["z"].get<double>(), 1e-3)
        << when;
  };
  const nlohmann::json hit = read_json(base / "hit.json");
  EXPECT_EQ(hit["scene"]["limit"], 1);
  EXPECT_EQ(numbers(hit), std::vector<int>{message});
  EXPECT_EQ(hit["page"], 15) << "the PLC message page";
  agree(hit, "at the limit");
  const nlohmann::json toward = read_json(base / "toward.json");
  EXPECT_EQ(numbers(toward), (std::vector<int>{over_travel, message}));
  EXPECT_EQ(toward["scene"]["z"], hit["scene"]["z"]) << "the slide stays on the limit";
  agree(toward, "after the jog towards it");
  const nlohmann::json reset = read_json(base / "reset.json");
  EXPECT_EQ(numbers(reset), std::vector<int>{over_travel});
  EXPECT_LT(reset["scene"]["z"].get<double>(), hit["scene"]["z"].get<double>() - 100.0) << "the jog away moved";
  EXPECT_EQ(read_json(base / "alarm.json")["page"], 14) << "the CNC alarm page";
  const nlohmann::json cleared = read_json(base / "cleared.json");
  EXPECT_TRUE(cleared["alarms"].empty()) << cleared["alarms"].dump();
  agree(cleared, "after the recovery");
}

#endif

// The README's "Switching the screen to English" from a fresh start, key by
// key as its steps name them, at a brisk pace from the moment the screen is
// up; a state dump after each step. The step that restarts the simulator
// ends the keys: the test starts the runner again.
TEST(UserGuide, EnglishByTheWriteSwitchAndNo184TakesEffectAtTheNextStart) {
  const std::vector<std::string> steps = readme_steps("### Switching the screen to English");
  ASSERT_EQ(steps.size(), 5u);
  ASSERT_NE(steps[4].find("start it again"), std::string::npos) << steps[4];
  std::string script = "tick 1000\n";
  for (size_t i = 0; i < 4; ++i) {
    script += step_keys(steps[i], 100) + "dump state step" + std::to_string(i + 1) + ".json\n";
    // The title "位参数" in Chinese still: three 16-pixel glyphs.
    if (i == 2) script += "expect-text 1 0 ??????  \n";
  }
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text << script;

  const nlohmann::json alarm = read_json(base / "step1.json");
  EXPECT_EQ(alarm["page"], 14) << "alarm 301 opens the alarm page";
  ASSERT_EQ(alarm["alarms"].size(), 1u) << alarm["alarms"].dump();
  EXPECT_EQ(alarm["alarms"][0]["number"], 301);
  EXPECT_EQ(read_json(base / "step2.json")["page"], 11) << "the bit parameter page";
  const nlohmann::json set = read_json(base / "step3.json");
  EXPECT_EQ(set["page"], 11);
  EXPECT_EQ(set["params"]["bits"][28], 1);
  EXPECT_EQ(set["switches"]["param"], 1);
  const nlohmann::json off = read_json(base / "step4.json");
  EXPECT_EQ(off["switches"]["param"], 0);
  EXPECT_TRUE(off["alarms"].empty()) << off["alarms"].dump();

  // Still Chinese until the next start; then the start page is English.
  run = run_headless(base, "tick 1000\ndump state again.json\n" + expect(1, 0, "ABSOLUTE POSITION"));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "again.json")["params"]["bits"][28], 1);

  // Back to the demo state: without the NVRAM image the first-start image
  // is laid again, and the screen is Chinese.
  std::filesystem::remove(base / "nvram/rl270e/nvram.bin");
  stage_first_start_image(base.path());
  run = run_headless(base, "tick 1000\ndump state fresh.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json fresh = read_json(base / "fresh.json");
  EXPECT_EQ(fresh["params"]["bits"][28], 0);
  EXPECT_TRUE(fresh["alarms"].empty()) << fresh["alarms"].dump();
}

// The text of the 8 x 16 cells from (x, y) on a picture of the screen that
// the runner's lcd step wrote: each colour of it stands for one index.
std::string lcd_text(const std::vector<unsigned>& rgb, int x, int y, int count) {
  std::map<unsigned, u8> index;
  std::vector<u8> screen(rgb.size());
  for (size_t i = 0; i < rgb.size(); ++i)
    screen[i] = index.emplace(rgb[i], static_cast<u8>(index.size())).first->second;
  return screen_text_read(screen.data(), x, y, count);
}

// Every bit parameter the operator's guide names, found on the bit parameter
// page (in English) by its number as the guide writes it: the number as the
// page shows it, the page's own text for each bit the guide gives a meaning,
// and the row's eight digits where the guide gives them as shipped.
TEST(UserGuide, TheBitParametersItNamesAreOnThePageUnderTheirNumbers) {
  std::string guide = readme_text();
  guide = guide.substr(guide.find("## Operator's guide"));
  guide = guide.substr(0, guide.find("\n## "));
  const std::regex number(R"(No\.(\d+))");
  std::set<std::string> named;
  for (std::sregex_iterator it(guide.begin(), guide.end(), number), stop; it != stop; ++it) {
    EXPECT_EQ((*it)[1].length(), 3u) << (*it)[0] << ": the page shows three digits";
    named.insert((*it)[1]);
  }
  ASSERT_GE(named.size(), 3u);

  // What the guide says of a bit, and what the page says of it.
  struct Meaning {
    const char* guide;  // group 1 the number
    int bit;
    const char* page;
  };
  const Meaning meanings[] = {
      {R"(No\.(\d+) bit 0 for X, bit 1 for Z)", 0, "X reference dog: 1 pass it and return, 0 stop on it"},
      {R"(No\.(\d+) bit 0 for X, bit 1 for Z)", 1, "Z reference dog: 1 pass it and return, 0 stop on it"},
      {R"(No\.(\d+) \(bit 0: 0 Chinese, 1 English\))", 0, "Language bit 0: 0 CHI, 1 ENG"},
      {R"(No\.(\d+) bit 0 switches it on)", 0, "1: tool life management on"},
  };
  auto search = [](const std::string& n) {
    std::string keys = "key P\ntick 10\n";
    for (char c : n) keys += std::string("type ") + c + "\ntick 10\n";
    return keys + "key INPUT\ntick 30\n" + expect(41, 198, n);
  };
  std::string script = "set bit 28.0 1\ntick 1000\nkey M2\ntick 60\nkey PARAM\ntick 60\n";
  int bit = 7;  // the page's cursor bit at start
  std::set<std::string> meant;
  for (const Meaning& m : meanings) {
    std::smatch found;
    ASSERT_TRUE(std::regex_search(guide, found, std::regex(m.guide))) << m.guide;
    meant.insert(found[1]);
    script += search(found[1]);
    for (; bit != m.bit; bit = (bit + 1) % 8) script += "key W\ntick 10\n";
    script += expect(0, 181, m.page);
  }
  // Digits as shipped: read beside the row's number once the cursor left it.
  const std::regex shipped(R"(No\.(\d+) = ([01]{8}), as shipped)");
  std::vector<std::pair<std::string, std::string>> values;
  for (std::sregex_iterator it(guide.begin(), guide.end(), shipped), stop; it != stop; ++it) {
    values.emplace_back((*it)[1], (*it)[2]);
    script += search((*it)[1]) + "key DOWN\ntick 30\nlcd shipped" + (*it)[1].str() + ".png\n";
  }
  ASSERT_FALSE(values.empty());
  for (const std::string& n : named)
    if (meant.count(n) == 0 && std::none_of(values.begin(), values.end(), [&](const auto& v) { return v.first == n; }))
      script += search(n);
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  for (const auto& [n, digits] : values) {
    const std::vector<unsigned> lcd = read_lcd_png(base / ("shipped" + n + ".png"));
    ASSERT_FALSE(lcd.empty()) << n;
    std::string shown;
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 8; ++r)
        if (lcd_text(lcd, 24 + 160 * c, 34 + 16 * r, 3) == n) shown = lcd_text(lcd, 72 + 160 * c, 34 + 16 * r, 8);
    EXPECT_EQ(shown, digits) << "No." << n;
  }
}

// The README's two silences. A G10 other than L3 is passed over without an
// alarm: the offsets stay as they were and the program runs on them. A
// tool-life group whose tools are all used up (two tools of one use each)
// raises no alarm or message with the shipped ladder: F64.0 is set, the run
// goes on with the group's last tool, and the tool-life page, reached by
// OFFSET pressed again, shows the group's number inverse; a click on LIFE
// RESET makes the tools new again.
TEST(UserGuide, G10FormsOtherThanL3AndAUsedUpToolLifeGroupPassWithoutAnAlarm) {
  {
    TempDir base;
    stage_shipped_ladder(base.path());
    stage_first_start_image(base.path());
    put_program(base, "O0044",
                "O0044\r\nG50 X100. Z50.\r\nG10 P1 X5. Z3.\r\nG10 L1 P1 X5. Z3.\r\nG10 L2 P0 Z5.\r\nG10 L11 P1 R0.5\r\n"
                "T0101\r\nG00 X60. Z10.\r\nM30\r\n");
    HeadlessRun run = run_headless(base, std::string("set offset 1.X 12340\ntick 1000\nkey M1\ntick 30\n"
                                                     "program O0044\ntick 30\n") +
                                             kStart + "run-until-idle\ndump state end.json OFS0 OFS1\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json end = read_json(base / "end.json");
    EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
    EXPECT_EQ(end["run"]["parts"], 1);
    const nlohmann::json& row0 = end["offsets"]["OFS0"];
    const nlohmann::json& row1 = end["offsets"]["OFS1"];
    EXPECT_EQ(row0["x"].get<double>(), 0.0);
    EXPECT_EQ(row0["z"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(row1["x"].get<double>(), 1.234);
    EXPECT_EQ(row1["z"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(row1["r"].get<double>(), 0.8);
    EXPECT_EQ(end["tool"]["offset_no"], 1);
    EXPECT_DOUBLE_EQ(end["tool"]["applied"]["x"].get<double>(), 1.234);
    EXPECT_EQ(end["position"]["absolute"]["x"].get<double>(), 60.0);
    EXPECT_EQ(end["position"]["absolute"]["z"].get<double>(), 10.0);
  }

  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0044", "O0044\r\nG10 L3\r\nP1 T0101 L1\r\nT0202 L1\r\nG11\r\nM30\r\n");
  put_program(base, "O0045", "O0045\r\nT0199\r\nM30\r\n");
  std::string script = std::string("set bit 28.0 1\nset bit 1.0 1\ntick 1000\nkey M1\ntick 30\n") +
                       "program O0044\ntick 30\n" + kStart + "run-until-idle\nprogram O0045\ntick 30\n";
  for (int i = 1; i <= 3; ++i)
    script += kStart + std::string("run-until-idle\ndump state run") + std::to_string(i) + ".json F64\n";
  for (int i = 1; i <= 3; ++i) script += "key OFFSET\ntick 30\ndump state page" + std::to_string(i) + ".json\n";
  script += expect(24, 120, "01") + "lcd life.png\nkey M24\ntick 60\ndump state renewed.json toollife1 F64\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  EXPECT_EQ(read_json(base / "run1.json")["plc"]["F64"].get<int>() & 1, 0);
  for (const char* name : {"run2.json", "run3.json"}) {
    SCOPED_TRACE(name);
    const nlohmann::json d = read_json(base / name);
    EXPECT_TRUE(d["alarms"].empty()) << d["alarms"].dump();
    EXPECT_EQ(d["plc"]["F64"].get<int>() & 1, 1) << "group 1 used up";
    EXPECT_EQ(d["turret"], 2) << "its last tool";
    EXPECT_EQ(d["run"]["cycle_started"], 0);
  }
  EXPECT_EQ(read_json(base / "run3.json")["run"]["parts"],
            read_json(base / "run2.json")["run"]["parts"].get<int>() + 1);
  EXPECT_EQ(read_json(base / "page1.json")["page"], 8);
  EXPECT_EQ(read_json(base / "page3.json")["page"], 10);
  // The group's number inverse: its cell mostly not of the page's ground.
  const std::vector<unsigned> lcd = read_lcd_png(base / "life.png");
  ASSERT_FALSE(lcd.empty());
  const unsigned ground = lcd[130 * 480 + 470];
  int ground_pixels = 0;
  for (int y = 120; y < 136; ++y)
    for (int x = 24; x < 40; ++x) ground_pixels += lcd[static_cast<size_t>(y) * 480 + x] == ground ? 1 : 0;
  EXPECT_LT(ground_pixels, 128);
  // LIFE RESET clicked while no program runs: every tool new again.
  const nlohmann::json renewed = read_json(base / "renewed.json");
  for (const nlohmann::json& e : renewed["tool_life"]["toollife1"]["entries"]) {
    EXPECT_EQ(e["state"], 0) << e.dump();
    EXPECT_EQ(e["count"], 0) << e.dump();
  }
  EXPECT_EQ(renewed["plc"]["F64"].get<int>() & 1, 0);
}

}  // namespace
