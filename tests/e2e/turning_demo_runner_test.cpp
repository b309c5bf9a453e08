// The turning demo as shipped, run headless with the machine model on: the
// demo machine state (the Ø50 × 100 blank, the CCMT insert in station 1),
// reference return and program by the machine keys, cycle start, and the
// cut part read back: its half section, and its lines and arcs as the
// measurement window lists them, against the drawing the README gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The section's outer radius at u: the greatest v where an edge crosses u
// (-1 where none does).
double radius_at(const std::vector<Vertex>& s, double u) {
  double best = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    const Vertex& a = s[i];
    const Vertex& b = s[(i + 1) % s.size()];
    if ((a.u - u) * (b.u - u) > 0 || a.u == b.u) continue;
    const double v = a.v + (b.v - a.v) * (u - a.u) / (b.u - a.u);
    best = std::max(best, v);
  }
  return best;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The blank's end face, where the demo puts its program zero (section u).
constexpr double kFace = -180.0;
constexpr double kNose = 0.8;

// The demo from the first-start image as a user runs it: AUTO, the program,
// cycle start; then the dumps.
HeadlessRun run_demo(const TempDir& base, const std::string& dumps) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0001", slurp(std::filesystem::path(TVX_SAMPLE_PROGRAMS) / "O0001.CNC"));
  return run_headless(base, std::string("scene load ") + TVX_DEMO_STATE +
                                "\ntick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\n"
                                "hold M40\ntick 10\nrelease M40\nrun-until-idle\n" +
                                dumps);
}

TEST(TurningDemo, CutsTheStepShaftFromTheBlankAndEndsOnItsLastPoint) {
  TempDir base;
  const auto t0 = std::chrono::steady_clock::now();
  HeadlessRun run = run_demo(base, "dump state end.json\ndump section section.txt\n");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_TRUE(end["scene"]["reports"].empty()) << end["scene"]["reports"].dump();
  EXPECT_EQ(end["run"]["parts"], 1);
  EXPECT_EQ(end["position"]["absolute"]["x"].get<double>(), 100.0) << "the last point exactly";
  EXPECT_EQ(end["position"]["absolute"]["z"].get<double>(), 50.0);
  EXPECT_EQ(end["slides"]["x"].get<double>(), end["scene"]["x"].get<double>());
  EXPECT_EQ(end["slides"]["z"].get<double>(), end["scene"]["z"].get<double>());

  const std::vector<Vertex> s = read_section(base / "section.txt");
  ASSERT_GT(s.size(), 4u) << "material was removed";
  // Ø30 from the face to the blend, Ø40 from the blend to the shoulder, the
  // blank's Ø50 beyond it.
  for (double z = -0.5; z > -14.5; z -= 0.5) EXPECT_NEAR(radius_at(s, kFace + z), 15.0, 0.005) << "Z" << z;
  for (double z = -20.5; z > -49.5 + kNose; z -= 0.5) EXPECT_NEAR(radius_at(s, kFace + z), 20.0, 0.005) << "Z" << z;
  for (double z = -52.0; z > -99.5; z -= 0.5) EXPECT_NEAR(radius_at(s, kFace + z), 25.0, 0.005) << "Z" << z;
  // The shoulder's face at Z-50 (above the corner the nose rounds) and the
  // blend's start at Z-15, each within the nose radius of the program.
  double shoulder = 0;
  for (double z = -45.0; z > -55.0; z -= 0.01)
    if (radius_at(s, kFace + z) > 20.0 + kNose) {
      shoulder = z;
      break;
    }
  EXPECT_NEAR(shoulder, -50.0, kNose);
  double blend = 0;
  for (double z = -10.0; z > -25.0; z -= 0.01)
    if (radius_at(s, kFace + z) > 15.005) {
      blend = z;
      break;
    }
  EXPECT_NEAR(blend, -15.0, kNose) << "the R5 blend begins where the Ø30 ends";
  for (double z = -15.5; z > -19.5; z -= 0.5) {
    const double r = radius_at(s, kFace + z);
    EXPECT_GT(r, 15.0);
    EXPECT_LT(r, 20.0);
  }

  const double ticks = end["ticks"].get<double>();
  std::printf("cutting demo: %.0f ticks in %.2f s of wall time: %.0f ticks per second\n", ticks, seconds,
              ticks / seconds);
  RecordProperty("ticks_per_second", static_cast<int>(ticks / seconds));
}


// A line or an arc of the segment dump, in the measurement window's
// coordinates: z from the part's end face, x the radius.
struct Row {
  bool arc;
  double z0, x0, z1, x1;
  double radius, cz, cx;  // arcs
};

// The upper half's rows in the window's order (from the chuck to the face).
std::vector<Row> upper_half(const nlohmann::json& rows) {
  std::vector<Row> out;
  for (const auto& r : rows) {
    Row row{r["kind"] == "arc", r["start"]["z"].get<double>(), r["start"]["x"].get<double>(),
            r["end"]["z"].get<double>(), r["end"]["x"].get<double>(), 0, 0, 0};
    if (row.x0 < 0 || row.x1 < 0) continue;
    if (row.arc) {
      row.radius = r["radius"].get<double>();
      row.cz = r["center"]["z"].get<double>();
      row.cx = r["center"]["x"].get<double>();
    }
    out.push_back(row);
  }
  return out;
}

bool near(double z, double x, double at_z, double at_x, double tol) {
  return std::abs(z - at_z) <= tol && std::abs(x - at_x) <= tol;
}

// The README's drawing: Ø30 from the face into an R5 blend up to Ø40, the
// shoulder at Z-50 and an R1 round onto the blank's Ø50. The roughing leaves
// the finishing allowance along the whole profile and the finish runs under
// G42 with the insert's 0.8 nose, so the blend is one arc of R5 straight from
// the Ø30 to the Ø40: no step below it, and not the R5.8 an uncompensated
// nose cuts.
TEST(TurningDemo, TheCutShaftMeasuresAsItsDrawing) {
  TempDir base;
  HeadlessRun run = run_demo(base, "dump state end.json\ndump segments segments.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_TRUE(end["scene"]["reports"].empty()) << end["scene"]["reports"].dump();
  const nlohmann::json rows = read_json(base / "segments.json");
  const std::vector<Row> s = upper_half(rows);

  // Ø30 up to the face, and before it (towards the chuck) the blend and Ø40.
  size_t d30 = s.size();
  for (size_t i = 0; i < s.size(); ++i)
    if (!s[i].arc && std::abs(s[i].x0 - 15.0) <= 0.005 && std::abs(s[i].x1 - 15.0) <= 0.005 &&
        std::abs(s[i].z1) <= 0.001)
      d30 = i;
  ASSERT_LT(d30, s.size()) << "no Ø30 line reaches the face: " << rows.dump();
  ASSERT_GE(d30, 2u) << rows.dump();
  EXPECT_NEAR(s[d30].z0, -15.0, 0.1) << "Ø30 ends where the blend begins";
  const Row& blend = s[d30 - 1];
  ASSERT_TRUE(blend.arc) << "the row before the Ø30: " << rows[d30 - 1].dump();
  EXPECT_NEAR(blend.radius, 5.0, 0.02);
  EXPECT_TRUE(near(blend.cz, blend.cx, -15.0, 20.0, 0.02)) << blend.cz << ", " << blend.cx;
  EXPECT_TRUE(near(blend.z1, blend.x1, -15.0, 15.0, 0.05)) << "on the Ø30: " << blend.z1 << ", " << blend.x1;
  EXPECT_TRUE(near(blend.z0, blend.x0, -20.0, 20.0, 0.05)) << "on the Ø40: " << blend.z0 << ", " << blend.x0;
  const Row& d40 = s[d30 - 2];
  EXPECT_FALSE(d40.arc);
  EXPECT_NEAR(d40.x0, 20.0, 0.005);
  EXPECT_NEAR(d40.x1, 20.0, 0.005);
  EXPECT_LT(d40.z0, -49.0) << "Ø40 up to the nose's corner at the shoulder";

  // The shoulder's face at Z-50, the R1 round and the blank's Ø50 beyond.
  bool face = false, round = false, blank = false;
  for (const Row& r : s) {
    if (!r.arc && std::abs(r.z0 + 50.0) <= 0.005 && std::abs(r.z1 + 50.0) <= 0.005 &&
        std::max(r.x0, r.x1) > 23.8 && std::min(r.x0, r.x1) < 21.2)
      face = true;
    if (r.arc && std::abs(r.radius - 1.0) <= 0.02 && near(r.cz, r.cx, -51.0, 24.0, 0.02) &&
        near(r.z0, r.x0, -51.0, 25.0, 0.05) && std::abs(r.z1 + 50.0) <= 0.005)
      round = true;
    if (!r.arc && r.x0 == 25.0 && r.x1 == 25.0 && r.z0 == -100.0 && r.z1 > -51.1 && r.z1 < -50.9) blank = true;
  }
  EXPECT_TRUE(face) << rows.dump();
  EXPECT_TRUE(round) << rows.dump();
  EXPECT_TRUE(blank) << rows.dump();
}

#endif

}  // namespace
