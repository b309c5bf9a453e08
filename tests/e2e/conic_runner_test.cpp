// Ellipses and parabolas in AUTO through the real run and executor tasks,
// the shipped ladder and the machine: the path around the centre or vertex,
// the exact end, the feed per revolution, and compensated conic programs run
// to their end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <cmath>
#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/nc/offsets.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/param.h"
#include "tests/e2e/headless.h"
#include "tests/support/nc_prep.h"
#include "tests/support/stage.h"

namespace {

constexpr const char* kBoot = "tick 1000\nkey M1\ntick 30\n";
constexpr const char* kStart = "hold M40\ntick 10\nrelease M40\n";

std::string program(const std::vector<std::string>& lines) {
  std::string text = "O0001\r\n";
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

int bit(const nlohmann::json& d, const char* byte, int b) { return (d["plc"][byte].get<int>() >> b) & 1; }

struct ConicRun {
  std::vector<TraceRow> rows;  // the ticks of the conic's mode and its run-out
  long end_x = 0;              // X when the next block's rapid starts
  nlohmann::json mid, end;
};

// Runs the program in AUTO with a trace, a dump 400 ticks after the start
// and one at the end.
ConicRun run_conic(const std::vector<std::string>& lines, int mode, const std::string& setup = "") {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0001", program(lines));
  std::string script = std::string(kBoot) + setup + "program O0001\ntick 30\ntrace t.csv\n" + kStart +
                       "tick 400\ndump state mid.json F2\nrun-until-idle\ntrace off\ndump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  ConicRun r;
  if (run.status != 0) return r;
  // From the conic's first tick until the next block's rapid starts. That
  // rapid moves X only and waits for X to run out first, not for Z.
  for (const TraceRow& t : read_trace(base, "t.csv")) {
    if (r.rows.empty() && t.mode != mode) continue;
    if (t.mode == 1) {
      r.end_x = t.ax;
      break;
    }
    r.rows.push_back(t);
  }
  r.mid = read_json(base / "mid.json");
  r.end = read_json(base / "end.json");
  return r;
}

// Absolute X (diameter) of the first conic tick at which Z has reached z.
double x_at_z(const std::vector<TraceRow>& rows, long z) {
  for (const TraceRow& t : rows)
    if (t.az <= z) return t.ax / 10000.0;
  return NAN;
}

void expect_monotonic(const std::vector<TraceRow>& rows, bool x_falls, const std::string& what) {
  for (size_t i = 1; i < rows.size(); ++i) {
    if (x_falls) {
      EXPECT_LE(rows[i].ax, rows[i - 1].ax) << what << " X at tick " << rows[i].tick;
    }
    EXPECT_LE(rows[i].az, rows[i - 1].az) << what << " Z at tick " << rows[i].tick;
  }
}

void expect_end(const nlohmann::json& d, double x, double z, const std::string& what) {
  EXPECT_NEAR(d["position"]["absolute"]["x"].get<double>(), x, 1e-6) << what;
  EXPECT_NEAR(d["position"]["absolute"]["z"].get<double>(), z, 1e-6) << what;
  EXPECT_EQ(d["alarms"].size(), 0u) << what;
}

TEST(ConicRunner, EllipsesRunAroundTheirCentreToTheExactEnd) {
  struct Case {
    const char* code;
    double x_at_z30;  // X where Z passes -30.000
  };
  // From X60. Z-20. to X40. Z-40., A 20 mm along Z and B 10 mm: G6.3 runs
  // around X40. Z-20., G6.2 around X60. Z-40.
  for (const Case& c : {Case{"G6.3", 57.32}, Case{"G6.2", 42.68}}) {
    const std::string block = std::string(c.code) + " X40. Z-40. A20. B10. F500";
    ConicRun r = run_conic({"G98", "G00 X60. Z-20.", block, "G00 X80.", "M30"}, 14);
    ASSERT_GT(r.rows.size(), 700u) << block;
    EXPECT_EQ(r.mid["mot_mode"], 14) << block;
    EXPECT_EQ(r.mid["run"]["status_text"], 18) << block;
    EXPECT_EQ(bit(r.mid, "F2", 6), 1) << block;
    EXPECT_EQ(bit(r.mid, "F2", 1), 0) << block;
    expect_monotonic(r.rows, true, block);
    EXPECT_NEAR(x_at_z(r.rows, -300000), c.x_at_z30, 0.05) << block;
    EXPECT_EQ(r.end_x, 400000) << block;
    expect_end(r.end, 80.0, -40.0, block);
  }
}

TEST(ConicRunner, ParabolasRunThroughTheirVertexToTheExactEnd) {
  // P 5 mm, from X40. Z-10. to X40. Z-30.: G7.2 with its vertex at X20. Z-20.,
  // G7.3 with the axis turned, its vertex at X60. Z-20.
  for (const char* code : {"G7.2", "G7.3"}) {
    const bool g72 = std::string(code) == "G7.2";
    const std::string block = std::string(code) + " X40. Z-30. P5000 Q270000 F500";
    ConicRun r = run_conic({"G98", "G00 X40. Z-10.", block, "G00 X60.", "M30"}, 15);
    ASSERT_GT(r.rows.size(), 100u) << block;
    EXPECT_EQ(r.mid["run"]["status_text"], 19) << block;
    expect_monotonic(r.rows, false, block);
    long lo = r.rows[0].ax, hi = r.rows[0].ax;
    for (const TraceRow& t : r.rows) {
      lo = std::min(lo, t.ax);
      hi = std::max(hi, t.ax);
    }
    if (g72) {
      EXPECT_NEAR(lo / 10000.0, 20.0, 0.05) << block;
      EXPECT_GE(lo, 199990) << block;
    } else {
      EXPECT_NEAR(hi / 10000.0, 60.0, 0.05) << block;
      EXPECT_LE(hi, 600010) << block;
    }
    EXPECT_EQ(r.end_x, 400000) << block;
    expect_end(r.end, 60.0, -30.0, block);
  }
}

TEST(ConicRunner, PerRevolutionTheConicFollowsTheSpindle) {
  // 0.5 mm a revolution at 500 rpm: 136 encoder counts a tick in the
  // average, 5000 x 136 / 4096 units a tick along the path (F500 would be
  // 500 mm a revolution, cut to the curve's limit).
  ConicRun r = run_conic({"M03 S500", "G99", "G00 X60. Z-20.", "G6.3 X40. Z-40. A20. B10. F0.5", "G00 X80.", "M30"},
                         14);
  ASSERT_GT(r.rows.size(), 1300u);
  double path = 0;
  for (size_t i = 301; i < 1301; ++i) {
    path += std::hypot((r.rows[i].ax - r.rows[i - 1].ax) / 2.0, static_cast<double>(r.rows[i].az - r.rows[i - 1].az));
  }
  EXPECT_NEAR(path, 1000 * 5000.0 * 136 / 4096, 1000.0);
  expect_end(r.end, 80.0, -40.0, "G99");
}

// Tool-nose compensation with the first-start offset row 1 (R 0.8 mm) and
// its tip set to 0.
struct Stop {
  double x, z;    // absolute
  double mx, mz;  // machine
  std::vector<int> alarms;
  int line;
};

Stop run_compensated(const std::vector<std::string>& lines) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0001", program(lines));
  std::string script = std::string(kBoot) + "set offset 1.T 0\nprogram O0001\ntick 30\n" + kStart +
                       "run-until-idle\ndump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  if (run.status != 0) return {};
  nlohmann::json d = read_json(base / "end.json");
  Stop s{d["position"]["absolute"]["x"].get<double>(), d["position"]["absolute"]["z"].get<double>(),
         d["position"]["machine"]["x"].get<double>(),  d["position"]["machine"]["z"].get<double>(),
         {},                                          d["program"]["line"].get<int>()};
  for (const auto& a : d["alarms"]) s.alarms.push_back(a["number"].get<int>());
  return s;
}

TEST(ConicRunner, CompensatedConicProgramsRunToTheirEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    double x, z;
  };
  const std::vector<std::string> parabola = {"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.",
                                             "G7.3 X20. Z-10. P5000 Q180000"};
  const std::vector<std::string> ellipse = {"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X10.",
                                            "G6.3 X22. Z-10. A10. B6."};
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Case cases[] = {
      {"parabola under G42, cancelled", with(parabola, {"G40 G00 X30. Z2.", "M30"}), 30.0, 2.0},
      {"parabola under G42, M30 cancels", with(parabola, {"M30"}), 20.0, -10.0},
      {"ellipse under G42, cancelled", with(ellipse, {"G01 Z-20.", "G40 G00 X30. Z2.", "M30"}), 30.0, 2.0},
      {"ellipse under G42, M30 cancels", with(ellipse, {"M30"}), 22.0, -10.0},
  };
  for (const Case& c : cases) {
    Stop s = run_compensated(c.lines);
    EXPECT_NEAR(s.x, c.x, 1e-6) << c.what;
    EXPECT_NEAR(s.z, c.z, 1e-6) << c.what;
    EXPECT_TRUE(s.alarms.empty()) << c.what << " alarm " << (s.alarms.empty() ? 0 : s.alarms[0]);
  }
}

TEST(ConicRunner, AnEllipseShrunkToNoWidthStopsWithAlarm18AtItsBlock) {
  // G42 on a G6.2 with b = 0.8 mm, the nose radius: its record carries B 0.
  Stop s = run_compensated({"T0101", "G98 G00 X10. Z2.", "G42 G01 Z0 F200.", "G6.2 X8.4 Z-10. A10. B0.8",
                            "G01 X12. Z-15.", "G40 G00 X30. Z2.", "M30"});
  EXPECT_EQ(s.alarms, std::vector<int>{18});
  // The alarm ends the conic's record, so the executor's block end has moved
  // the cursor on to the next block (line 5) before the run stops.
  EXPECT_EQ(s.line, 5);
  // The tool stands at the ellipse's start: the records before it ran, the
  // ellipse did not.
  EXPECT_NEAR(s.mx, 10.0, 1e-6);
  EXPECT_NEAR(s.mz, -0.8, 1e-6);
  EXPECT_LT(s.z, 2.0) << "the records before it ran";
}

// The motion records that block preparation queues for the program (AUTO,
// nose radius 0.8 mm, tip 0): their end points are the corner points.
struct Queued {
  long x, z;  // machine end point, X as a diameter
  u16 code;
  i32 conic_a, conic_b;
};

std::vector<Queued> queued(const std::vector<std::string>& lines) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
  prep.run_all(lines);
  EXPECT_TRUE(prep.alarms().empty()) << prep.text();
  std::vector<Queued> out;
  for (const ExecRecord& r : prep.records) {
    if (r.letter != 'G') continue;
    AxisWords w;
    std::memcpy(&w, r.words, sizeof w);
    out.push_back({w.machine.x, w.machine.z, r.code, r.conic_a, r.conic_b});
  }
  return out;
}

struct TracedRun {
  std::vector<TraceRow> rows;
  nlohmann::json end;
};

TracedRun run_traced(const std::vector<std::string>& lines) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0001", program(lines));
  std::string script = std::string(kBoot) + "set offset 1.T 0\nprogram O0001\ntick 30\ntrace t.csv\n" + kStart +
                       "run-until-idle\ntrace off\ndump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  TracedRun r;
  if (run.status != 0) return r;
  r.rows = read_trace(base, "t.csv");
  r.end = read_json(base / "end.json");
  return r;
}

TEST(ConicRunner, CompensatedConicPathsPassThroughTheirQueuedCorners) {
  // How far a machine point (X diameter, Z) lies off the offset curve that
  // the conic record describes, in units; the curves of the programs below.
  using Off = double (*)(const Queued& rec, double x, double z);
  // The offset copy of the parabola with its vertex at X0 Z0 and its axis
  // along -Z: the vertex moved along the axis, parameter p' (conic_a). The
  // move is measured at the record's end.
  Off parabola = [](const Queued& rec, double x, double z) {
    const double p = rec.conic_a;
    const double shift = -rec.z - std::pow(rec.x / 2.0, 2) / (2 * p);
    return std::fabs(-z - std::pow(x / 2.0, 2) / (2 * p) - shift);
  };
  // The same for the parabola with its vertex at X20. Z-10. and its axis
  // along +X.
  Off parabola_x = [](const Queued& rec, double x, double z) {
    const double p = rec.conic_a;
    const double shift = (rec.x / 2.0 - 100000) - std::pow(rec.z + 100000.0, 2) / (2 * p);
    return std::fabs((x / 2.0 - 100000) - std::pow(z + 100000, 2) / (2 * p) - shift);
  };
  // The offset ellipse about X10. Z-10.: semi-axis A (conic_a) along Z, B
  // (conic_b) across; the radial distance from it.
  Off ellipse = [](const Queued& rec, double x, double z) {
    const double u = (z + 100000) / rec.conic_a, v = (x / 2.0 - 50000) / rec.conic_b;
    const double k = std::hypot(u, v);
    return std::hypot(z + 100000, x / 2.0 - 50000) * std::fabs(1 - 1 / k);
  };
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    double x, z;  // where the program ends
    Off off;      // the conic's offset curve, if checked
  };
  const Case cases[] = {
      {"ellipse between lines under G42",
       {"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X10.", "G6.3 X22. Z-10. A10. B6.", "G01 Z-20.",
        "G40 G00 X30. Z2.", "M30"},
       30.0, 2.0, ellipse},
      {"parabola then line under G42",
       {"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "G7.3 X20. Z-10. P5000 Q180000", "G01 Z-20.",
        "G40 G00 X30. Z2.", "M30"},
       30.0, 2.0, parabola},
      {"parabola, then a side change onto a line",
       {"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "G7.3 X20. Z-10. P5000 Q180000", "G41 G01 Z-20.",
        "G40 G00 X30. Z2.", "M30"},
       30.0, 2.0, parabola},
      // Split at its vertex: two parabola records and the corner between them.
      {"split parabola by X and Z",
       {"T0101", "G98 G00 X32.8 Z2.", "G42 G01 Z-2. F200.", "G7.2 X36.2 Z-19. P5000 Q270000", "G40 G00 X50. Z2.",
        "M30"},
       50.0, 2.0, parabola_x},
      {"split parabola by U and W",
       {"T0101", "G98 G00 X32.8 Z2.", "G42 G01 Z-2. F200.", "G7.2 U3.4 W-17. P5000 Q270000", "G40 G00 X50. Z2.",
        "M30"},
       50.0, 2.0, parabola_x},
  };
  for (const Case& c : cases) {
    const std::vector<Queued> recs = queued(c.lines);
    TracedRun r = run_traced(c.lines);
    ASSERT_FALSE(r.rows.empty()) << c.what;
    expect_end(r.end, c.x, c.z, c.what);
    // Offsets are zero, so the machine path is the queued path, its corners
    // rounded by the axes' acceleration ramps (at F200 by up to 0.08 mm): it
    // passes each queued point in turn within 0.1 mm.
    size_t from = 0;
    for (const Queued& q : recs) {
      long best = -1;
      size_t at = from;
      for (size_t n = from; n < r.rows.size(); ++n) {
        const long d = std::max(std::labs(r.rows[n].mx - q.x), std::labs(r.rows[n].mz - q.z));
        if (best < 0 || d < best) {
          best = d;
          at = n;
        }
      }
      EXPECT_LE(best, 1000) << c.what << ": queued point " << q.x << ", " << q.z;
      // Between the corners the conic runs on the offset curve that its
      // record's conic words give (with the programmed sizes it would lie
      // 0.6 mm or more away), once the ramps have settled.
      if (c.off != nullptr && (q.code == 124 || q.code == 126 || q.code == 144 || q.code == 146)) {
        const int mode = q.code < 140 ? 14 : 15;
        std::vector<const TraceRow*> run;
        for (size_t n = from; n < at; ++n)
          if (r.rows[n].mode == mode) run.push_back(&r.rows[n]);
        ASSERT_GT(run.size(), 100u) << c.what;
        double worst = 0;
        for (size_t n = 30; n + 30 < run.size(); ++n)
          worst = std::max(worst, c.off(q, static_cast<double>(run[n]->mx), static_cast<double>(run[n]->mz)));
        EXPECT_LT(worst, 100.0) << c.what << ": conic record ending at " << q.x << ", " << q.z;
      }
      from = at;
    }
  }
}

}  // namespace
