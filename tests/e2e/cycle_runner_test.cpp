// Profile cycles through the real tasks, the shipped ladder and the machine:
// G71 roughing then G70 finishing, with the records log and the trace, and
// the shipped cycle samples run to M30; on the demo machine, a profile
// turned and a thread cut with the thread insert.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

constexpr const char* kRun =
    "tick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\nhold M40\ntick 10\nrelease M40\n";

std::vector<std::vector<long long>> read_csv(const std::string& path, bool with_letter) {
  std::vector<std::vector<long long>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<long long> row;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) {
      if (with_letter && row.size() == 2) {
        row.push_back(cell.empty() ? 0 : cell[0]);
        continue;
      }
      row.push_back(std::stoll(cell));
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(CycleRunner, G71RoughsAndG70Finishes) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001",
              "O0001\r\nG28 U0 W0\r\nG50 X200. Z100.\r\nM03 S1000\r\nG99\r\nG00 X100. Z2.\r\n"
              "G71 U2. R0.5\r\nG71 P10 Q20 U0.4 W0.1 F0.2\r\nN10 G00 X40.\r\nG01 Z-20.\r\nX60. Z-30.\r\n"
              "Z-50.\r\nN20 X100.\r\nG70 P10 Q20\r\nM05\r\nM30\r\n");
  const std::string records = base / "records.csv";
  const std::string trace = base / "trace.csv";
  HeadlessRun run = run_headless(base, std::string(kRun) + "records " + records + "\ntrace " + trace +
                                           "\nrun-until-idle\ndump state end.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_NEAR(end["position"]["absolute"]["x"].get<double>(), 100.0, 1e-9);
  EXPECT_NEAR(end["position"]["absolute"]["z"].get<double>(), 2.0, 1e-9);
  EXPECT_TRUE(end["cycle"]["active"].is_null());

  // The G71 block is line 7: its cycle moves carry it, the last its return.
  const auto recs = read_csv(records, true);
  size_t first_g71 = recs.size(), last_g71 = 0, g71_moves = 0;
  for (size_t n = 0; n < recs.size(); ++n) {
    if (recs[n][1] == 7 && recs[n][2] == 'G') {
      if (first_g71 == recs.size()) first_g71 = n;
      last_g71 = n;
      ++g71_moves;
    }
  }
  EXPECT_GE(g71_moves, 62u) << "approach, 15 passes of four moves, the return";
  ASSERT_LT(last_g71 + 1, recs.size());
  const long long g71_tick = recs[first_g71][0];
  const long long g70_tick = recs[last_g71 + 1][0];
  // Nothing from the cycle's approach to G70 cuts below the allowance.
  const auto ticks = read_csv(trace, false);
  ASSERT_FALSE(ticks.empty());
  for (const auto& t : ticks) {
    if (t[0] < g71_tick) continue;
    if (t[0] >= g70_tick) break;
    EXPECT_GE(t[4], 404000 - 1) << "tick " << t[0];
    EXPECT_GE(t[5], -499000 - 1) << "tick " << t[0];
  }
}

TEST(CycleRunner, TheShippedCycleSamplesRunToM30) {
  for (const char* name : {"O0511", "O0512", "O0513", "O0514", "O0515"}) {
    TempDir base;
    prepare(base);
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/data/programs/" + name + ".CNC", std::ios::binary);
    put_program(base, "O0001", std::string(std::istreambuf_iterator<char>(in), {}));
    HeadlessRun run = run_headless(base, std::string(kRun) + "run-until-idle\ndump state end.json\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    nlohmann::json end = read_json(base / "end.json");
    EXPECT_TRUE(end["alarms"].empty()) << name << end["alarms"].dump();
    EXPECT_NEAR(end["position"]["absolute"]["x"].get<double>(), 100.0, 1e-9) << name;
    EXPECT_NEAR(end["position"]["absolute"]["z"].get<double>(), 50.0, 1e-9) << name;
    EXPECT_EQ(end["run"]["parts"], 1) << name;
  }
}

TEST(CycleRunner, SingleCyclesAndPeckCyclesEndWhereTheyStarted) {
  struct Case {
    const char* body;
    double x, z;
  };
  const Case cases[] = {
      {"G00 X50. Z2.\r\nG90 X40. Z-20. F0.2\r\nX35.\r\nG94 X20. Z-2.\r\n", 50.0, 2.0},
      {"G00 X30. Z0\r\nG74 R0.5\r\nG74 X20. Z-10. P3000 Q3000 F0.1\r\n", 30.0, 0.0},
      {"G00 X40. Z0\r\nG74 R0.5\r\nG75 X30. Z-5. P2000 Q3000 F0.1\r\n", 40.0, 0.0},
      {"G76 P011060 Q100 R0.02\r\nG00 X25. Z5.\r\nG76 X17. Z-30. P1500 Q500 F2.5\r\n", 25.0, 5.0},
      {"G00 X25. Z5.\r\nG92 X19.2 Z-30. F2.5 L3\r\nX18.8\r\n", 25.0, 5.0},
  };
  for (const Case& c : cases) {
    TempDir base;
    prepare(base);
    put_program(base, "O0001",
                std::string("O0001\r\nG28 U0 W0\r\nG50 X200. Z100.\r\nM03 S500\r\nG99\r\n") + c.body +
                    "M30\r\n");
    HeadlessRun run = run_headless(base, std::string(kRun) + "run-until-idle\ndump state end.json\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    nlohmann::json end = read_json(base / "end.json");
    EXPECT_TRUE(end["alarms"].empty()) << c.body << end["alarms"].dump();
    EXPECT_NEAR(end["position"]["absolute"]["x"].get<double>(), c.x, 1e-9) << c.body;
    EXPECT_NEAR(end["position"]["absolute"]["z"].get<double>(), c.z, 1e-9) << c.body;
    EXPECT_EQ(end["run"]["parts"], 1) << c.body;
  }
}

TEST(CycleRunner, StepperCyclesTypedInMdiRunToTheirEnd) {
  struct Case {
    const char* start;
    const char* block;
    double x, z;
  };
  const Case cases[] = {
      {"G00 X0 Z0", "G74 Z-10. Q3000 F0.1", 0.0, 0.0},
      {"G00 X40. Z0", "G75 X30. Z-5. P2000 Q3000 F0.1", 40.0, 0.0},
      {"G00 X25. Z5.", "G76 X17. Z-30. P1500 Q500 F2.5", 25.0, 5.0},
      {"G00 X25. Z5.", "G92 X19.2 Z-30. F2.5 L2", 25.0, 5.0},
  };
  for (const Case& c : cases) {
    const char* block = c.block;
    TempDir base;
    prepare(base);
    const std::string go = "hold M40\ntick 10\nrelease M40\nrun-until-idle\n";
    const std::string start = c.start;
    HeadlessRun run = run_headless(
        base, std::string("tick 1000\nkey M2\ntick 30\nmdi G50 X50. Z10.\n") + go + "mdi M03 S500\n" + go +
                  "mdi G99 " + start + "\n" + go + "mdi " + block + "\n" + go + "dump state end.json\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    nlohmann::json end = read_json(base / "end.json");
    EXPECT_TRUE(end["alarms"].empty()) << block << end["alarms"].dump();
    EXPECT_TRUE(end["cycle"]["active"].is_null()) << block;
    EXPECT_NEAR(end["position"]["absolute"]["x"].get<double>(), c.x, 1e-9) << block;
    EXPECT_NEAR(end["position"]["absolute"]["z"].get<double>(), c.z, 1e-9) << block;
  }
}

const char* const kG71Program =
    "O0001\r\nG28 U0 W0\r\nG50 X200. Z100.\r\nM03 S1000\r\nG99\r\nG00 X100. Z2.\r\n"
    "G71 U2. R0.5\r\nG71 P10 Q20 U0.4 W0.1 F0.2%s\r\nN10 G00 X40.\r\nG01 Z-20.\r\nX60. Z-30.\r\n"
    "Z-50.\r\nN20 X100.\r\nG70 P10 Q20\r\nM05\r\nM30\r\n";

std::string g71_program(const char* extra) {
  char text[512];
  std::snprintf(text, sizeof text, kG71Program, extra);
  return text;
}

// Single block: every cycle start inside G71 runs one of its moves.
TEST(CycleRunner, SingleBlockRunsOneCycleMovePerStart) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001", g71_program(""));
  std::string script = "tick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\nkey M7\ntick 30\n";
  constexpr int kStarts = 16;
  for (int n = 0; n < kStarts; ++n)
    script += "hold M40\ntick 10\nrelease M40\nrun-until-idle\ndump state s" + std::to_string(n) + ".json G46\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  // The approach, then the passes' in-feed, cut, retract and rapid back.
  std::vector<std::pair<double, double>> want = {{100.4, 2.1}};
  for (int k = 1; k <= 3; ++k) {
    const double x = 100.4 - 4 * k;
    for (auto p : {std::pair<double, double>{x, 2.1}, {x, -49.9}, {x + 1, -49.4}, {x + 1, 2.1}}) want.push_back(p);
  }
  size_t next = 0;
  for (int n = 0; n < kStarts; ++n) {
    const nlohmann::json s = read_json(base / ("s" + std::to_string(n) + ".json"));
    ASSERT_TRUE(s["alarms"].empty()) << n << s["alarms"].dump();
    EXPECT_EQ(s["plc"]["G46"].get<int>() & 2, 2) << "single block on";
    EXPECT_EQ(s["run"]["single_block_stop"], 1) << n;
    const double x = s["position"]["absolute"]["x"].get<double>();
    const double z = s["position"]["absolute"]["z"].get<double>();
    const bool at = next < want.size() && std::abs(x - want[next].first) < 1e-9 && std::abs(z - want[next].second) < 1e-9;
    if (next == 0 && !at) continue;   // the blocks before the cycle
    ASSERT_TRUE(at) << "start " << n << " ends at (" << x << ", " << z << "), not at move " << next;
    ++next;
    if (next == want.size()) break;
  }
  EXPECT_GE(next, 10u) << "the starts reached into the passes";
}

// An M01 in the G71 block is sent after the cycle's final rapid (the held
// record keeps the line of the block decoded last, the profile's end).
TEST(CycleRunner, M01OfTheCycleBlockComesAfterItsFinalRapid) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001", g71_program(" M01"));
  const std::string records = base / "records.csv";
  HeadlessRun run = run_headless(base, std::string(kRun) + "records " + records + "\nrun-until-idle\ndump state end.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_EQ(end["run"]["parts"], 1);
  const auto recs = read_csv(records, true);
  size_t m01 = recs.size();
  for (size_t n = 0; n < recs.size(); ++n)
    if (recs[n][2] == 'M' && recs[n][3] == 1) m01 = n;
  ASSERT_LT(m01, recs.size());
  ASSERT_GT(m01, 0u);
  const auto& rapid = recs[m01 - 1];
  EXPECT_EQ(rapid[2], 'G');
  EXPECT_EQ(rapid[3], 0);
  EXPECT_EQ(rapid[1], 7);
  ASSERT_GE(rapid.size(), 16u);
  EXPECT_EQ(rapid[14], 100 * 10000) << "back at X 100";
  EXPECT_EQ(rapid[15], 2 * 10000) << "and Z 2";
  for (size_t n = m01 + 1; n < recs.size(); ++n) EXPECT_NE(recs[n][1], 7) << "a cycle move after the M01";
}

// G71 and G70 over a profile with a conic row, through the real tasks to
// M30: the roughing passes stop on the curve (allowance kept), the G70 pass
// runs the conic block itself and ends back at the start.
TEST(CycleRunner, ConicRowsRoughAndFinish) {
  struct Case {
    const char* block;
    double (*z_at)(double x);  // the finished curve's Z at diameter x, 40 <= x <= 60
  };
  const Case cases[] = {
      // A 20 mm along Z, B 10 mm: G6.3 around X40. Z-40.
      {"G6.3 X60. Z-40. A20. B10.",
       [](double x) { const double u = (x - 40.0) / 2; return -40.0 + 20.0 * std::sqrt(1 - u * u / 100.0); }},
      // P 10 mm along +Z: G7.2 with its vertex at X90. Z-51.25.
      {"G7.2 X60. Z-40. P10000",
       [](double x) { const double u = (x - 90.0) / 2; return -51.25 + u * u / 20.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    TempDir base;
    prepare(base);
    put_program(base, "O0001",
                std::string("O0001\r\nG28 U0 W0\r\nG50 X200. Z100.\r\nM03 S1000\r\nG99\r\nG00 X100. Z2.\r\n"
                            "G71 U2. R0.5\r\nG71 P10 Q20 U0.4 W0.1 F0.2\r\nN10 G00 X40.\r\nG01 Z-20.\r\n") +
                    c.block + "\r\nG01 Z-50.\r\nN20 X100.\r\nG70 P10 Q20\r\nM05\r\nM30\r\n");
    const std::string records = base / "records.csv";
    const std::string trace = base / "trace.csv";
    HeadlessRun run = run_headless(base, std::string(kRun) + "records " + records + "\ntrace " + trace +
                                             "\nrun-until-idle\ndump state end.json\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    nlohmann::json end = read_json(base / "end.json");
    EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
    EXPECT_EQ(end["run"]["parts"], 1);
    EXPECT_TRUE(end["cycle"]["active"].is_null());
    EXPECT_NEAR(end["position"]["absolute"]["x"].get<double>(), 100.0, 1e-9);
    EXPECT_NEAR(end["position"]["absolute"]["z"].get<double>(), 2.0, 1e-9);

    // Records: the roughing cuts of G71 (line 7) that end over the curve end
    // on it, shifted by the allowance; G70 (line 13) queues the conic block
    // (line 10) with its own code and ends at X100. Z2.
    const auto recs = read_csv(records, true);
    int on_curve = 0, conic_rows = 0;
    size_t g70_start = recs.size();
    for (size_t n = 0; n < recs.size(); ++n) {
      const auto& r = recs[n];
      ASSERT_GE(r.size(), 16u);
      if (r[2] != 'G') continue;
      const double x = r[14] / 10000.0, z = r[15] / 10000.0;
      // A cut: a feed straight down Z from its in-feed at the same X.
      const bool cut = n > 0 && recs[n - 1][2] == 'G' && recs[n - 1][3] == 0 && recs[n - 1][14] == r[14];
      if (r[1] == 7 && r[3] == 1 && cut && x > 40.5 && x < 60.3) {
        ++on_curve;
        EXPECT_NEAR(z, c.z_at(x - 0.4) + 0.1, 0.001) << "cut at X" << x;
      }
      if (r[1] == 10) {
        ++conic_rows;
        EXPECT_EQ(r[3], std::string(c.block).substr(0, 4) == "G6.3" ? 126 : 144);
        EXPECT_EQ(r[14], conic_rows == 1 ? 604000 : 600000);
        EXPECT_EQ(r[15], conic_rows == 1 ? -399000 : -400000);
      }
      if (r[1] == 13 && g70_start == recs.size()) g70_start = n;
    }
    EXPECT_EQ(on_curve, 4) << "the passes at X44.4 to X56.4";
    EXPECT_EQ(conic_rows, 2) << "the semi-finishing row and the G70 block";
    ASSERT_LT(g70_start, recs.size());
    // The tool never goes inside the finished curve (a little tolerance for
    // the path's chords; the servo rounds the corners at its ends).
    const auto ticks = read_csv(trace, false);
    ASSERT_FALSE(ticks.empty());
    for (const auto& t : ticks) {
      const double x = t[4] / 10000.0, z = t[5] / 10000.0;
      if (x > 40.5 && x < 59.5 && z < -20.0 && z > -40.0) {
        EXPECT_GE(z, c.z_at(x) - 0.01) << "tick " << t[0] << " at X" << x;
      }
    }
  }
}

// A conic row the set-up refuses (the block after it takes the G6.2 without
// its A and B) stops the run while the approach to the cycle runs: the step
// ends, nothing moves afterwards, RESET clears the alarm and ends the run.
TEST(CycleRunner, ARefusedConicRowStopsTheRunUntilReset) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001",
              "O0001\r\nG28 U0 W0\r\nG50 X200. Z100.\r\nM03 S1000\r\nG99\r\nG00 X100. Z2.\r\n"
              "G71 U2. R0.5\r\nG71 P10 Q20 U0.4 W0.1 F0.2\r\nN10 G00 X40.\r\nG01 Z-20.\r\n"
              "G6.2 X60. Z-40. A20. B10.\r\nZ-50.\r\nN20 X100.\r\nG70 P10 Q20\r\nM05\r\nM30\r\n");
  HeadlessRun run = run_headless(base, std::string(kRun) +
                                           "run-until-idle\ndump state a.json\ntick 1000\ndump state b.json\n"
                                           "key RESET\ntick 100\ndump state c.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json a = read_json(base / "a.json");
  nlohmann::json b = read_json(base / "b.json");
  nlohmann::json c = read_json(base / "c.json");
  ASSERT_EQ(a["alarms"].size(), 1u) << a["alarms"].dump();
  EXPECT_EQ(a["alarms"][0]["number"], 18);
  EXPECT_EQ(a["cycle"]["active"], 71);
  EXPECT_EQ(b["position"]["machine"], a["position"]["machine"]) << "nothing moves after the alarm";
  EXPECT_GT(a["position"]["absolute"]["x"].get<double>(), 100.0 - 1e-9) << "no cycle move ran";
  EXPECT_TRUE(c["alarms"].empty()) << c["alarms"].dump();
  EXPECT_EQ(c["run"]["auto_running"], 0);
  EXPECT_EQ(c["run"]["parts"], 0);
}

#ifdef TVX_DEMO_STATE
struct Vertex {
  double u, v;
};

// The section's outer radius at u (-1 where no edge crosses u).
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

// O0511 on the demo blank (Ø50, program zero on its face at section u -180):
// no collision or limit, Ø30 up to Z-20, Ø40 from Z-30 to Z-50, the blank's
// Ø50 beyond, each step as programmed within 0.01 mm on the diameter.
TEST(CycleRunner, O0511TurnsTheDemoBlank) {
  TempDir base;
  prepare(base);
  std::ifstream in(std::string(TVX_SOURCE_DIR) + "/data/programs/O0511.CNC", std::ios::binary);
  put_program(base, "O0001", std::string(std::istreambuf_iterator<char>(in), {}));
  HeadlessRun run = run_headless(base, std::string("scene load ") + TVX_DEMO_STATE + "\n" + kRun +
                                           "run-until-idle\ndump state end.json\ndump section section.txt\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_TRUE(end["scene"]["reports"].empty()) << end["scene"]["reports"].dump();
  EXPECT_EQ(end["run"]["parts"], 1);
  std::vector<Vertex> s;
  std::ifstream sec(base / "section.txt");
  Vertex p{};
  while (sec >> p.u >> p.v) s.push_back(p);
  ASSERT_GT(s.size(), 4u);
  constexpr double kFace = -180.0;
  for (double z = -0.5; z > -19.0; z -= 0.5) EXPECT_NEAR(2 * radius_at(s, kFace + z), 30.0, 0.01) << "Z" << z;
  for (double z = -31.0; z > -49.0; z -= 0.5) EXPECT_NEAR(2 * radius_at(s, kFace + z), 40.0, 0.01) << "Z" << z;
  for (double z = -52.0; z > -99.5; z -= 0.5) EXPECT_NEAR(2 * radius_at(s, kFace + z), 50.0, 0.01) << "Z" << z;
}

// Two G92 passes with the demo's 60-degree thread insert (station 3; offset
// Z -11 mm puts its tip on the programmed Z) from Z2. to Z-30. on the blank:
// the thread form runs from the face to where the 1 mm pull-out begins,
// every groove one lead apart at the second pass's depth, and nothing is
// reported. The scene takes the pass's length from the threading leg's
// record (run-out K from No.4), so this is where a short record would show.
TEST(CycleRunner, G92WithTheThreadInsertCutsTheWholePass) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001",
              "O0001\r\nG28 U0 W0\r\nG50 X200.161 Z564.035\r\nT0303\r\nG97 G99 M03 S500\r\nG00 X55. Z2.\r\n"
              "G92 X48.5 Z-30. F2.\r\nX47.8\r\nG00 X100. Z50.\r\nM30\r\n");
  HeadlessRun run = run_headless(base, std::string("set offset 3.Z -110000\nscene load ") + TVX_DEMO_STATE + "\n" +
                                           kRun + "run-until-idle\ndump state end.json\ndump section section.txt\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_TRUE(end["scene"]["reports"].empty()) << end["scene"]["reports"].dump();
  EXPECT_EQ(end["position"]["absolute"]["z"], 50);
  std::vector<Vertex> s;
  std::ifstream sec(base / "section.txt");
  Vertex p{};
  while (sec >> p.u >> p.v) s.push_back(p);
  constexpr double kFace = -180.0;
  // The groove roots: the outer profile's deepest vertices (the section
  // also runs along the axis at v 0).
  double deepest = 25.0;
  for (const Vertex& v : s)
    if (v.v > 20.0) deepest = std::min(deepest, v.v);
  std::vector<double> roots;
  for (const Vertex& v : s)
    if (v.v > 20.0 && v.v < deepest + 0.005) roots.push_back(v.u);
  std::sort(roots.rbegin(), roots.rend());
  ASSERT_GE(roots.size(), 2u);
  EXPECT_LT(deepest, 24.0) << "the second pass's depth";
  EXPECT_GT(roots.front(), kFace - 2.0) << "the form starts at the face";
  EXPECT_LT(roots.back(), kFace - 27.0) << "and runs to the pull-out";
  EXPECT_GT(roots.back(), kFace - 29.0);
  for (size_t i = 0; i + 1 < roots.size(); ++i) EXPECT_NEAR(roots[i] - roots[i + 1], 2.0, 0.02) << i;
  for (double z = -31.0; z > -99.5; z -= 0.5) EXPECT_NEAR(radius_at(s, kFace + z), 25.0, 1e-6) << "Z" << z;
}
#endif

}  // namespace
