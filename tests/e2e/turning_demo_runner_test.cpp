// The turning demo as shipped, run headless with the machine model on: the
// demo machine state (the Ø50 × 100 blank, the CCMT insert in station 1),
// reference return and program by the machine keys, cycle start, and the
// cut part's half section read back.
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

TEST(TurningDemo, CutsTheStepShaftFromTheBlankAndEndsOnItsLastPoint) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0001", slurp(std::filesystem::path(TVX_SAMPLE_PROGRAMS) / "O0001.CNC"));
  const std::string script = std::string("scene load ") + TVX_DEMO_STATE +
                             "\ntick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\n"
                             "hold M40\ntick 10\nrelease M40\nrun-until-idle\n"
                             "dump state end.json\ndump section section.txt\n";
  const auto t0 = std::chrono::steady_clock::now();
  HeadlessRun run = run_headless(base, script);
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

#endif

}  // namespace
