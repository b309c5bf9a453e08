// A machinist's session on the demo machine state, every step by the keys
// with the scene on: reference return of both axes, a short program typed on
// the program page in EDIT and saved, run in AUTO; then MDI blocks composed
// on the MDI page, a jog and handwheel detents, each of which cuts where the
// tool meets the blank. The half section after each step shows the cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

#ifdef TVX_DEMO_STATE

struct Vertex {
  double u, v;
};

std::vector<Vertex> read_section(const std::string& path) {
  std::vector<Vertex> out;
  std::ifstream in(path);
  Vertex p{};
  while (in >> p.u >> p.v) out.push_back(p);
  return out;
}

double radius_at(const std::vector<Vertex>& s, double u) {
  double best = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    const Vertex& a = s[i];
    const Vertex& b = s[(i + 1) % s.size()];
    if ((a.u - u) * (b.u - u) > 0 || a.u == b.u) continue;
    best = std::max(best, a.v + (b.v - a.v) * (u - a.u) / (b.u - a.u));
  }
  return best;
}

// The program zero on the blank's end face (section u).
constexpr double kFace = -180.0;

// Every key and typed character gets ticks of its own, so that the display
// takes it before the next one.
std::string paced(const std::string& script) {
  std::string out;
  size_t start = 0;
  while (start < script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    const std::string line = script.substr(start, end - start);
    if (line.rfind("type ", 0) == 0) {
      for (char c : line.substr(5)) out += std::string("type ") + c + "\ntick 10\n";
    } else if (line.rfind("key ", 0) == 0) {
      out += line + "\ntick 10\n";
    } else {
      out += line + "\n";
    }
    start = end + 1;
  }
  return out;
}

const char* const kStart = "hold M40\ntick 10\nrelease M40\nrun-until-idle\n";

// Typed on the MDI page word by word, then cycle start.
std::string mdi_block(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += "type " + w + "\nkey INPUT\n";
  return s + "tick 30\n" + kStart;
}

// The tool point of the CCMT insert in station 1 at the reference point, as
// the turning demo sets it; the rest is a roughing pass to Ø46 over 30 mm.
const char* const kTyped[] = {"G50X200.161Z564.035", "T0101", "G97M03S1000", "G00X54.Z2.", "X46.",
                              "G99G01Z-30.F0.3",     "G00U2.", "Z2.",         "M30"};

TEST(OperatorWalk, RefReturnEditAutoMdiJogAndHandwheelEachCutTheBlank) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  std::string script = std::string("scene load ") + TVX_DEMO_STATE + "\ntick 1000\n";
  // Reference return: REF mode, +X and +Z held.
  script += "key M6\ntick 30\nhold M25\nhold M23\ntick 2500\nrelease M25\nrelease M23\ntick 30\n"
            "dump state ref.json\n";
  // EDIT: a new program O0042, typed block by block.
  script += "key M0\ntick 100\nkey PROG\ntick 60\ntype O42\nkey EOB\ntick 60\n";
  for (const char* block : kTyped) script += std::string("type ") + block + "\nkey EOB\ntick 30\n";
  script += "tick 60\ndump state edit.json\n";
  // AUTO: O0042 searched and run.
  script += "key M1\ntick 100\nkey PROG\ntick 60\ntype O42\nkey DOWN\ntick 60\n" + std::string(kStart) +
            "dump state auto.json\ndump section auto.txt\n";
  // MDI: the spindle on, to Ø42 off the face, a cut 10 mm long, back off the face.
  script += "key M2\ntick 100\nkey PROG\nkey PAGE_DOWN\ntick 60\n" + mdi_block({"M3", "S1000"}) +
            mdi_block({"G0", "X42."}) + mdi_block({"G1", "Z-10.", "F0.2"}) + mdi_block({"G0", "Z2."}) +
            mdi_block({"G0", "X38."}) + "dump state mdi.json\ndump section mdi.txt\n";
  // JOG: Z- held for 300 ticks at the jog rate (320 mm/min) from Z2.
  script += "key M5\ntick 30\nhold M21\ntick 300\nrelease M21\ntick 60\ndump state jog.json\ndump section jog.txt\n";
  // Handwheel on Z, x100: five detents back, 0.4 mm each.
  script += "key M4\ntick 30\nkey M13\nkey M17\ntick 30\nhandwheel -5\ntick 200\n"
            "dump state wheel.json\ndump section wheel.txt\n";
  HeadlessRun run = run_headless(base, paced(script));
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  const nlohmann::json ref = read_json(base / "ref.json");
  EXPECT_EQ(ref["referenced"]["x"], 1);
  EXPECT_EQ(ref["referenced"]["z"], 1);

  // The typed program as saved: one block per line, the words apart, "0"
  // after a trailing point.
  const std::string text = read_file(base / "nflash/rl270e/user/O0042.CNC");
  for (const char* block : {"G50 X200.161 Z564.035\r\n", "G99 G01 Z-30.0 F0.3\r\n", "M30\r\n"})
    EXPECT_NE(text.find(block), std::string::npos) << block << " in\n" << text;

  const nlohmann::json autorun = read_json(base / "auto.json");
  EXPECT_EQ(autorun["program"]["name"], "O0042");
  EXPECT_EQ(autorun["run"]["parts"], 1);
  EXPECT_EQ(autorun["position"]["absolute"]["x"].get<double>(), 48.0);
  EXPECT_EQ(autorun["position"]["absolute"]["z"].get<double>(), 2.0);
  const std::vector<Vertex> a = read_section(base / "auto.txt");
  for (double z = -1.0; z > -29.0; z -= 1.0) EXPECT_NEAR(radius_at(a, kFace + z), 23.0, 0.005) << "Z" << z;
  for (double z = -32.0; z > -79.0; z -= 1.0) EXPECT_NEAR(radius_at(a, kFace + z), 25.0, 0.005) << "Z" << z;

  const nlohmann::json mdi = read_json(base / "mdi.json");
  EXPECT_EQ(mdi["mode"], "MODE_MDI");
  EXPECT_EQ(mdi["position"]["absolute"]["x"].get<double>(), 38.0);
  EXPECT_EQ(mdi["position"]["absolute"]["z"].get<double>(), 2.0);
  const std::vector<Vertex> m = read_section(base / "mdi.txt");
  for (double z = -1.0; z > -9.0; z -= 1.0) EXPECT_NEAR(radius_at(m, kFace + z), 21.0, 0.005) << "Z" << z;
  for (double z = -11.0; z > -29.0; z -= 1.0) EXPECT_NEAR(radius_at(m, kFace + z), 23.0, 0.005) << "Z" << z;

  // The jog ends where the key came up; Ø38 up to there.
  const nlohmann::json jog = read_json(base / "jog.json");
  EXPECT_EQ(jog["mode"], "MODE_JOG");
  const double jog_z = jog["position"]["absolute"]["z"].get<double>();
  EXPECT_LT(jog_z, -3.0);
  EXPECT_GT(jog_z, -6.5);
  const std::vector<Vertex> j = read_section(base / "jog.txt");
  for (double z = -1.0; z > jog_z + 1.0; z -= 0.5) EXPECT_NEAR(radius_at(j, kFace + z), 19.0, 0.005) << "Z" << z;
  EXPECT_NEAR(radius_at(j, kFace + jog_z - 1.5), 21.0, 0.005);

  // Five detents: exactly 2 mm further, cut at Ø38 as well.
  const nlohmann::json wheel = read_json(base / "wheel.json");
  EXPECT_EQ(wheel["mode"], "MODE_HANDWHEEL");
  EXPECT_NEAR(wheel["position"]["absolute"]["z"].get<double>(), jog_z - 2.0, 1e-9);
  const std::vector<Vertex> w = read_section(base / "wheel.txt");
  EXPECT_NEAR(radius_at(w, kFace + jog_z - 1.0), 19.0, 0.005);
  EXPECT_NEAR(radius_at(w, kFace + jog_z - 3.0), 21.0, 0.005);

  for (const char* f : {"ref.json", "edit.json", "auto.json", "mdi.json", "jog.json", "wheel.json"}) {
    const nlohmann::json d = read_json(base / f);
    EXPECT_TRUE(d["alarms"].empty()) << f << ": " << d["alarms"].dump();
    EXPECT_TRUE(d["scene"]["reports"].empty()) << f << ": " << d["scene"]["reports"].dump();
  }
}

#endif

}  // namespace
