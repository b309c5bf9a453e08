// Tool-nose compensation, programmed chamfer and corner rounding through the
// real run and executor tasks, the shipped ladder and the first-start image:
// compensated programs run to their end.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

// Offset row 1 as the first-start image has it (R 0.8 mm), with the tip set
// to 0 so that the programmed points are the contour.
constexpr const char* kBoot = "tick 1000\nkey M1\ntick 30\nset offset 1.T 0\n";
constexpr const char* kStart = "hold M40\ntick 10\nrelease M40\n";

std::string program(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

struct End {
  double x, z;
  std::vector<int> alarms;
  int line;
};

// Runs each program in turn (O0001, O0002, ...) and returns where each ended.
std::vector<End> run_programs(const std::vector<std::vector<std::string>>& programs,
                              const std::string& setup = "",
                              const std::string& wait = "run-until-idle") {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  std::string script = kBoot + setup;
  for (size_t n = 0; n < programs.size(); ++n) {
    const std::string name = "O000" + std::to_string(n + 1);
    std::vector<std::string> lines = {name};
    lines.insert(lines.end(), programs[n].begin(), programs[n].end());
    put_program(base, name.c_str(), program(lines));
    script += "program " + name + "\ntick 30\n" + kStart + wait + "\ndump state p" +
              std::to_string(n) + ".json\n";
  }
  std::vector<End> ends;
  HeadlessRun run = run_headless(base, script);
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  if (run.status != 0) return ends;
  for (size_t n = 0; n < programs.size(); ++n) {
    nlohmann::json d = read_json(base / ("p" + std::to_string(n) + ".json"));
    End e{d["position"]["absolute"]["x"].get<double>(), d["position"]["absolute"]["z"].get<double>(),
          {}, d["program"]["line"].get<int>()};
    for (const auto& a : d["alarms"]) e.alarms.push_back(a["number"].get<int>());
    ends.push_back(e);
  }
  return ends;
}

void expect_end(const End& e, double x, double z, const char* what) {
  EXPECT_NEAR(e.x, x, 1e-6) << what;
  EXPECT_NEAR(e.z, z, 1e-6) << what;
  EXPECT_TRUE(e.alarms.empty()) << what << " alarm " << (e.alarms.empty() ? 0 : e.alarms[0]);
}

TEST(CompensationRunner, CompensatedProgramsRunToTheirEnd) {
  const std::vector<std::string> head = {"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X20."};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> p = head;
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
  };
  std::vector<End> ends = run_programs({
      // A line and arc profile under G42, cancelled by G40.
      with({"Z-10.", "G02 X30. Z-15. R5.", "G01 X40.", "G40 G00 X50. Z2.", "M30"}),
      // A 2 mm groove: wider than the nose, so no interference.
      with({"Z-10.", "X14.", "Z-12.", "X20.", "Z-20.", "G40 G00 X30. Z2.", "M30"}),
      // A side change from G42 to G41.
      with({"G41 Z-10.", "X40.", "G40 G00 X50. Z2.", "M30"}),
  });
  ASSERT_EQ(ends.size(), 3u);
  expect_end(ends[0], 50.0, 2.0, "profile");
  expect_end(ends[1], 30.0, 2.0, "groove");
  expect_end(ends[2], 50.0, 2.0, "side change");
}

TEST(CompensationRunner, ProfileCyclesUnderG42RunToTheirEnd) {
  // G71 cancels the compensation for its passes and restores it; G70 runs
  // the profile compensated and cancels it on its return.
  std::vector<End> ends = run_programs({{"G28 U0 W0", "G50 X200. Z100.", "T0101", "G98",
                                         "G98 G00 X120. Z10.", "G42 G01 X100. Z2. F200.",
                                         "G71 P10 Q20 U0.4 W0.1 F200.", "N10 G00 X40.", "G01 Z-20.",
                                         "X60. Z-30.", "Z-50.", "N20 X100.", "G70 P10 Q20",
                                         "G40 G00 X150. Z20.", "M30"}});
  ASSERT_EQ(ends.size(), 1u);
  expect_end(ends[0], 150.0, 20.0, "G71 and G70 under G42");
}

TEST(CompensationRunner, ChamferAndRoundingRunAndTheLimitAlarms) {
  std::vector<End> ends = run_programs({
      {"G98 G00 X20. Z0", "G01 Z-10. L2. F200.", "X40.", "M30"},
      {"G98 G00 X20. Z0", "G01 Z-10. D2. F200.", "X40.", "M30"},
      {"G98 G00 X20. Z0", "G01 Z-10. L2. F200.", "G02 X40. Z-20. R10.", "M30"},
      {"G98 G00 X20. Z0", "G02 X40. Z-10. R10. D2. F200.", "G03 X20. Z0 R10.", "M30"},
      // Too short for the chamfer: the held line's alarm, nothing moves.
      {"G98 G00 X20. Z0", "G01 Z-1. L2. F200.", "X40.", "M30"},
  });
  ASSERT_EQ(ends.size(), 5u);
  expect_end(ends[0], 40.0, -10.0, "chamfer");
  expect_end(ends[1], 40.0, -10.0, "rounding");
  expect_end(ends[2], 40.0, -20.0, "chamfer into a tangent arc");
  expect_end(ends[3], 20.0, 0.0, "rounding where the path turns back along its circle");
  EXPECT_EQ(ends[4].alarms, std::vector<int>{281});
  EXPECT_NEAR(ends[4].x, 20.0, 1e-6);
  EXPECT_NEAR(ends[4].z, 0.0, 1e-6);
}

TEST(CompensationRunner, AFarSideChangeCrossingIsRefused) {
  // A side change between nearly straight lines with a 2 mm nose: its
  // crossing lies too far away for a word, and nothing of it is cut.
  std::vector<End> ends = run_programs(
      {{"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "Z-10.", "G41 X0.0006 Z-30.", "M30"}},
      "set offset 1.R 20000\n", "tick 5000");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].alarms, std::vector<int>{251});
  // The alarm holds the run (RESET ends it) before the line to the corner.
  EXPECT_GT(ends[0].z, 0.0);
}

// A reference return under G42 right after a compensated G01: the G01 is cut
// to its offset end first, the cancel takes the tool to the intermediate
// point, the return follows, and the next move starts compensation up again.
TEST(CompensationRunner, AReferenceReturnUnderCompensationComesAfterTheHeldMove) {
  struct Case {
    const char* ret;
    long via_x, via_z;  // the intermediate point (absolute, 0.0001 mm)
  };
  for (const Case& c : {Case{"G28 U0 W0", 600000, -200000}, Case{"G28 U10. W5.", 700000, -150000}}) {
    SCOPED_TRACE(c.ret);
    TempDir base;
    stage_shipped_ladder(base.path());
    stage_first_start_image(base.path());
    put_program(base, "O0001", program({"O0001", "G28 U0 W0", "G50 X200. Z100.", "T0101", "G98",
                                        "G42 G01 X60. Z-20. F200.", c.ret, "G00 X80. Z10.", "M30"}));
    HeadlessRun run = run_headless(base, std::string("tick 1000\nkey M1\ntick 30\nset offset 1.T 0\nprogram O0001\n"
                                                     "tick 30\n") +
                                             kStart + "trace t.csv\nrecords r.csv\nrun-until-idle\ndump state e.json\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json e = read_json(base / "e.json");
    EXPECT_TRUE(e["alarms"].empty()) << e["alarms"].dump();
    EXPECT_NEAR(e["position"]["absolute"]["x"].get<double>(), 80.0, 1e-6);
    EXPECT_NEAR(e["position"]["absolute"]["z"].get<double>(), 10.0, 1e-6);

    // The records from the G01 on: G01, cancel, return, start-up, cancel, M30.
    std::vector<RecordRow> recs = read_records(base, "r.csv");
    while (!recs.empty() && recs.front().line != 5) recs.erase(recs.begin());
    std::string order;
    for (const RecordRow& r : recs) order += std::string(1, r.letter) + std::to_string(r.code) + " ";
    ASSERT_EQ(order, "G1 G0 G28 G0 G0 M30 ");
    const RecordRow& g01 = recs[0];
    EXPECT_NE(g01.words[4], 600000) << "cut to its offset end";
    EXPECT_EQ(recs[1].words[4], c.via_x);
    EXPECT_EQ(recs[1].words[5], c.via_z);
    EXPECT_NE(recs[3].words[4], recs[3].words[0]) << "the G00 after the return is compensated";
    EXPECT_EQ(recs[3].words[9], 1);

    // The tool reaches the G01's offset end, then the intermediate point,
    // then the reference point.
    const std::vector<TraceRow> t = read_trace(base, "t.csv");
    size_t n = 0;
    auto reach = [&](auto at) {
      while (n < t.size() && !at(t[n])) ++n;
      return n < t.size();
    };
    EXPECT_TRUE(reach([&](const TraceRow& r) { return r.ax == g01.words[4] && r.az == g01.words[5]; }));
    EXPECT_TRUE(reach([&](const TraceRow& r) { return r.ax == c.via_x && r.az == c.via_z; }));
    EXPECT_TRUE(reach([&](const TraceRow& r) { return r.mx == 0 && r.mz == 0; })) << "at the reference point";
    EXPECT_TRUE(reach([&](const TraceRow& r) { return r.ax == 800000 && r.az == 100000; }));
  }
}

}  // namespace

namespace {

// A cut under G42 with a tip-3 insert, a return and a new coordinate setting,
// as a program's end and the next part's start are written: the run reaches
// its M30 with the G40 on its own line, without one, and with G30.
TEST(CompensationRunner, ACoordinateSettingAfterAReturnUnderCompensationRunsToTheEnd) {
  auto program = [](const char* cancel, const char* ret) {
    std::vector<std::string> p = {"G28 U0 W0", "G50 X200.161 Z564.035", "T0101", "G97 M03 S1000",
                                  "G99 G00 X54. Z2.", "G42 G01 X46. Z0. F0.2", "G01 Z-10."};
    if (cancel[0] != 0) p.push_back(cancel);
    for (const char* l : {ret, "G50 X200.161 Z564.035", "G00 X100. Z50.", "M05", "M30"}) p.push_back(l);
    return p;
  };
  std::vector<End> ends = run_programs(
      {program("G40", "G28 U0 W0"), program("", "G28 U0 W0"), program("G40", "G30 U0 W0")},
      "set offset 1.T 3\n", "run-until-idle 60000");
  ASSERT_EQ(ends.size(), 3u);
  expect_end(ends[0], 100.0, 50.0, "G40 on its own line");
  expect_end(ends[1], 100.0, 50.0, "without G40");
  expect_end(ends[2], 100.0, 50.0, "G30");
}

}  // namespace

namespace {

// A G50 right after an arc or an ellipse under G42 (the curve held for its
// corner): the curve is cut to its end and the program runs on to its M30.
TEST(CompensationRunner, ACoordinateSettingAfterACompensatedCurveRunsToTheEnd) {
  auto program = [](const char* curve, const char* g50) {
    return std::vector<std::string>{"T0101",  "G98 G00 X0 Z2.",  "G42 G01 Z0 F200.", "X20.", "Z-10.", curve, g50,
                                    "G01 X40.", "G40 G00 X50. Z2.", "M30"};
  };
  std::vector<End> ends = run_programs({program("G02 X30. Z-15. R5.", "G50 X30. Z-15."),
                                        program("G6.3 X22. Z-20. A10. B6.", "G50 X22. Z-20.")});
  ASSERT_EQ(ends.size(), 2u);
  expect_end(ends[0], 50.0, 2.0, "arc");
  expect_end(ends[1], 50.0, 2.0, "ellipse");
}

}  // namespace

namespace {

// A run stopped by RESET while its next T word was already read ahead: the
// next start (another program from its top, or an MDI block) compensates with
// the tool that stands in the turret, and cuts as if that T had never been
// read. Row 3 is Z -11 without a nose radius; row 1 has R 0.8.
TEST(CompensationRunner, AStartAfterResetCompensatesWithTheToolInTheTurret) {
  struct Where {
    nlohmann::json tool;
    double mx, mz, ax, az;
  };
  auto run_after = [](bool read_ahead, bool mdi) {
    TempDir base;
    stage_shipped_ladder(base.path());
    stage_first_start_image(base.path());
    std::vector<std::string> first = {"O0001", "G50 X200. Z100.", "T0303", "G04 X60."};
    if (read_ahead) first.push_back("T0101");
    first.push_back("M30");
    put_program(base, "O0001", program(first));
    put_program(base, "O0002",
                program({"O0002", "G98 G42 G01 X180. Z90. F2000.", "G40 G00 X190. Z95.", "M30"}));
    std::string script = std::string("tick 1000\nkey M1\ntick 30\nset offset 3.Z -110000\nprogram O0001\ntick 30\n") +
                         kStart + "tick 1500\ndump state a.json\nkey RESET\ntick 100\n";
    if (mdi) {
      script += "key M2\ntick 30\nmdi G98 G42 G01 X180. Z90. F2000.\n" + std::string(kStart) +
                "run-until-idle\nmdi G40 G00 X190. Z95.\n" + kStart + "run-until-idle\n";
    } else {
      script += std::string("program O0002\ntick 30\n") + kStart + "run-until-idle\n";
    }
    script += "dump state b.json\n";
    HeadlessRun run = run_headless(base, script);
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json a = read_json(base / "a.json");
    const nlohmann::json b = read_json(base / "b.json");
    // The stop came in the dwell after T0303 had turned the turret.
    EXPECT_EQ(a["turret"], 3);
    EXPECT_EQ(a["tool"]["offset_no"], 3);
    EXPECT_EQ(a["run"]["auto_running"], 1);
    EXPECT_TRUE(b["alarms"].empty()) << b["alarms"].dump();
    const auto& p = b["position"];
    return Where{b["tool"], p["machine"]["x"].get<double>(), p["machine"]["z"].get<double>(),
                 p["absolute"]["x"].get<double>(), p["absolute"]["z"].get<double>()};
  };
  for (bool mdi : {false, true}) {
    SCOPED_TRACE(mdi ? "MDI blocks" : "another program");
    const Where control = run_after(false, mdi);
    const Where w = run_after(true, mdi);
    EXPECT_EQ(control.tool["offset_no"], 3);
    EXPECT_NEAR(control.tool["applied"]["z"].get<double>(), -11.0, 1e-9);
    EXPECT_EQ(w.tool, control.tool);
    EXPECT_NEAR(w.ax, 190.0, 1e-6);
    EXPECT_NEAR(w.az, 95.0, 1e-6);
    EXPECT_NEAR(w.mx, control.mx, 1e-6);
    EXPECT_NEAR(w.mz, control.mz, 1e-6) << "the tip where tool 3 puts it";
  }
}

}  // namespace

namespace {

// A return of X and Z cancels the tool offset unless compensation starts
// again after it: there the offset is kept and the next move takes it up.
// Row 3 is Z -11 without a nose radius.
TEST(CompensationRunner, AReturnKeepsTheOffsetOnlyForCompensationThatGoesOn) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;  // after T0303 and the approach
    int offset_no;
    double applied_z;
  };
  const std::vector<Case> cases = {
      {"without compensation", {"G01 X90. Z0. F2000.", "G28 U0 W0"}, 0, 0.0},
      {"after a G40", {"G42 G01 X90. Z0. F2000.", "G01 Z-5.", "G40", "G28 U0 W0"}, 0, 0.0},
      {"under G42", {"G42 G01 X90. Z0. F2000.", "G01 Z-5.", "G28 U0 W0", "G40 G00 X130. Z30."}, 3, -11.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    stage_shipped_ladder(base.path());
    stage_first_start_image(base.path());
    std::vector<std::string> lines = {"O0001", "G50 X200. Z100.", "T0303", "G98 G00 X100. Z10."};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    lines.push_back("M30");
    put_program(base, "O0001", program(lines));
    HeadlessRun run = run_headless(base, std::string("tick 1000\nkey M1\ntick 30\nset offset 3.Z -110000\n"
                                                     "program O0001\ntick 30\n") +
                                             kStart + "run-until-idle\ndump state e.json\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json e = read_json(base / "e.json");
    EXPECT_TRUE(e["alarms"].empty()) << e["alarms"].dump();
    EXPECT_EQ(e["run"]["parts"], 1);
    EXPECT_EQ(e["tool"]["offset_no"], c.offset_no);
    EXPECT_NEAR(e["tool"]["applied"]["x"].get<double>(), 0.0, 1e-9);
    EXPECT_NEAR(e["tool"]["applied"]["z"].get<double>(), c.applied_z, 1e-9);
  }
}

}  // namespace

namespace {

// A cut under G42 with a tip-3 insert of R 0.8 stopped by the emergency stop
// or RESET: the nose's tip shift (X -1.6, Z -0.8) leaves the position counters
// once the axes stand. Closed while they still brake, the restart must not
// keep it: the offset in effect is the row's, the absolute position agrees
// with the program zero again and the next move goes where it is told.
TEST(CompensationRunner, AStopUnderCompensationLeavesNoTipShiftAcrossARestart) {
  struct Case {
    const char* what;
    const char* stop;  // steps after the cut is under way; the runner then closes
    bool braking;      // the close comes while the axes still brake
  };
  const std::vector<Case> cases = {
      {"the emergency stop", "estop on\ntick 8\n", true},
      {"RESET", "hold RESET\ntick 3\nrelease RESET\ntick 5\n", true},
      {"the emergency stop, closed once the axes stand", "estop on\ntick 300\n", false},
      {"no stop: closed in the cut", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    stage_shipped_ladder(base.path());
    stage_first_start_image(base.path());
    put_program(base, "O0001", program({"O0001", "G50 X200. Z100.", "T0101", "G98 G00 X60. Z5.",
                                        "G42 G01 X50. Z0. F300.", "G01 Z-100.", "G40 G00 X70. Z10.", "M30"}));
    HeadlessRun first = run_headless(base, std::string(kBoot) + "set offset 1.T 3\nprogram O0001\ntick 30\n"
                                                                "dump state s.json\n" +
                                               kStart + "tick 1500\ndump state a.json\n" + c.stop +
                                               "dump state b.json\n");
    ASSERT_EQ(first.status, 0) << first.stderr_text;
    const nlohmann::json s = read_json(base / "s.json");
    const nlohmann::json a = read_json(base / "a.json");
    const nlohmann::json b = read_json(base / "b.json");
    // The program zero: G50 ran where the tool stood before the start.
    const double zero_x = 200.0 - s["position"]["machine"]["x"].get<double>();
    const double zero_z = 100.0 - s["position"]["machine"]["z"].get<double>();
    ASSERT_EQ(a["program"]["line"], 5) << "in the cut";
    ASSERT_NEAR(a["tool"]["applied"]["x"].get<double>(), -1.6, 1e-9);
    ASSERT_NEAR(a["tool"]["applied"]["z"].get<double>(), -0.8, 1e-9);
    ASSERT_EQ(b["mot_mode"] != 0, c.braking) << "the axes at the close";

    HeadlessRun second = run_headless(base, std::string("tick 1000\ndump state r.json\nkey M2\ntick 30\n"
                                                        "mdi G00 X80. Z20.\n") +
                                                kStart + "run-until-idle\ndump state m.json\n");
    ASSERT_EQ(second.status, 0) << second.stderr_text;
    const nlohmann::json r = read_json(base / "r.json");
    const nlohmann::json m = read_json(base / "m.json");
    EXPECT_EQ(r["tool"]["offset_no"], 1);
    EXPECT_NEAR(r["tool"]["applied"]["x"].get<double>(), 0.0, 1e-9) << r["tool"].dump();
    EXPECT_NEAR(r["tool"]["applied"]["z"].get<double>(), 0.0, 1e-9) << r["tool"].dump();
    const auto& p = r["position"];
    EXPECT_NEAR(p["absolute"]["x"].get<double>() - p["machine"]["x"].get<double>(), zero_x, 0.002);
    EXPECT_NEAR(p["absolute"]["z"].get<double>() - p["machine"]["z"].get<double>(), zero_z, 0.002);
    EXPECT_TRUE(m["alarms"].empty()) << m["alarms"].dump();
    EXPECT_NEAR(m["position"]["machine"]["x"].get<double>(), 80.0 - zero_x, 0.002);
    EXPECT_NEAR(m["position"]["machine"]["z"].get<double>(), 20.0 - zero_z, 0.002);
  }
}

}  // namespace
