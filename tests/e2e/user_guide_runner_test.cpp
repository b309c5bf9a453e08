// The README's operator's guide, by the keys as it gives them: typing its
// example program in EDIT and running it in AUTO on the demo machine;
// switching the screen to English through the parameter write switch and
// the language parameter No.184, which takes effect at the next start, by
// the keys the README's own steps name; and getting back to the demo state by
// removing the NVRAM image (the parameter backups in user1 do not bring the
// language back).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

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
  // Ø46 over the first 30 mm from the end face (section u -180), Ø50 beyond.
  std::ifstream in(base / "end.txt");
  std::vector<std::pair<double, double>> s;
  double pu = 0, pv = 0;
  while (in >> pu >> pv) s.emplace_back(pu, pv);
  ASSERT_GT(s.size(), 4u);
  auto radius_at = [&](double u) {
    double best = -1;
    for (size_t i = 0; i < s.size(); ++i) {
      const auto& [au, av] = s[i];
      const auto& [bu, bv] = s[(i + 1) % s.size()];
      if ((au - u) * (bu - u) > 0 || au == bu) continue;
      best = std::max(best, av + (bv - av) * (u - au) / (bu - au));
    }
    return best;
  };
  for (double z = -1.0; z > -29.0; z -= 1.0) EXPECT_NEAR(radius_at(-180.0 + z), 23.0, 0.005) << "Z" << z;
  for (double z = -32.0; z > -99.0; z -= 2.0) EXPECT_NEAR(radius_at(-180.0 + z), 25.0, 0.005) << "Z" << z;
}

#endif

std::string expect(int x, int y, const std::string& text) {
  return "expect-text " + std::to_string(x) + " " + std::to_string(y) + " " + text + "\n";
}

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
// mode key by its Chinese name, a keypad key by its English name (PAGE ▲,
// PAGE ▼ and a capital letter alone included), text in backticks typed key by
// key. Each key is followed by a person's pause of pace ticks; "Wait for"
// waits as long as the alarm page may take after a start.
std::string step_keys(const std::string& step, int pace) {
  static const std::map<std::string, std::string> kModes = {{"编辑", "M0"}, {"自动", "M1"}, {"录入", "M2"},
                                                            {"程序回零", "M3"}, {"手轮", "M4"}, {"手动", "M5"},
                                                            {"机械回零", "M6"}};
  static const std::regex token(
      "`([^`]+)`|(PAGE ▲|PAGE ▼)|(编辑|自动|录入|程序回零|手轮|手动|机械回零)|"
      R"(\b(RESET|POS|PROG|OFFSET|ALARM|SETTING|PARAM|DIAG|INPUT|INSERT|ALTER|DELETE|CAN|EOB|[A-Z])\b|(Wait for))");
  const std::string pause = "tick " + std::to_string(pace) + "\n";
  std::string out;
  for (std::sregex_iterator it(step.begin(), step.end(), token), stop; it != stop; ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      for (char c : m[1].str()) out += std::string("type ") + c + "\n" + pause;
    } else if (m[2].matched) {
      out += std::string("key ") + (m[2] == "PAGE ▲" ? "PAGE_UP" : "PAGE_DOWN") + "\n" + pause;
    } else if (m[3].matched) {
      out += "key " + kModes.at(m[3]) + "\n" + pause;
    } else if (m[4].matched) {
      out += "key " + m[4].str() + "\n" + pause;
    } else {
      out += "tick 2500\n";
    }
  }
  return out;
}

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

}  // namespace
