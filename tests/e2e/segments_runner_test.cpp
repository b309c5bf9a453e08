// The cut part's lines and arcs dumped by the runner as the measurement
// window lists them: the turning demo's shaft cut headless, its state saved,
// then the window opened on the same state and compared row by row; the
// blank's rectangle; the step with the scene off.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

#ifdef TVX_DEMO_STATE
#include <QApplication>
#include <QTableWidgetItem>
#include <cstdlib>

#include "measure/line_info_view.h"
#include "measure/measure_view.h"
#include "scene/model_mac.h"
#include "scene/model_workpiece.h"
#include "scene/tool_catalogue.h"
#endif

namespace {

// Has to run before run_headless, on a TempDir of the test's own.
void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

#ifdef TVX_DEMO_STATE

// Binary mode keeps the program's line ends as they are. A file that cannot be opened gives an
// empty string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Widgets need a QApplication, and a process may have only one, so an existing one is kept. The
// platform must be chosen before the constructor runs, with "offscreen" where there is no display.
// QApplication keeps references to argc and argv, which is why they are static; the object itself
// lives until the process ends.
void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "segments_runner_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// The window writes Z before X, with three decimals: x 15 and z -20 become "(-20.000, 15.000)".
QString Point(const nlohmann::json& p) {
  return QString::asprintf("(%0.3lf, %0.3lf)", p["z"].get<double>(), p["x"].get<double>());
}

QString Number(const nlohmann::json& v) { return QString::asprintf("%0.3lf", v.get<double>()); }

TEST(SegmentsRunner, TheCutShaftIsListedAsTheMeasurementWindowListsIt) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001", slurp(std::filesystem::path(TVX_SAMPLE_PROGRAMS) / "O0001.CNC"));
  // The blank is dumped right after the load, before the program can cut anything. The cut part is
  // dumped and saved with no step between the two, so cut.json and cut.bin describe the same
  // state.
  const std::string script = std::string("scene load ") + TVX_DEMO_STATE +
                             "\ndump segments blank.json\ntick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\n"
                             "hold M40\ntick 10\nrelease M40\nrun-until-idle\n"
                             "dump segments cut.json\nscene save cut.bin\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  const nlohmann::json blank = read_json(base / "blank.json");
  // Uncut, the part is a plain rectangle, so it has four lines and no arc.
  ASSERT_EQ(blank.size(), 4u) << blank.dump();
  for (const auto& r : blank) EXPECT_EQ(r["kind"], "line") << r.dump();

  const nlohmann::json cut = read_json(base / "cut.json");
  // More than the blank's four segments shows that the program did cut; without that the
  // comparison below would prove little.
  ASSERT_GT(cut.size(), 4u) << cut.dump();

  // The window on the same state.
  EnsureApplication();
  BuildToolCatalogue();
  // Declared before the view and the list, so that it is destroyed after them: both are given its
  // workpiece.
  CModelMac model;
  ASSERT_NE(model.LoadFromFile((base / "cut.bin").c_str()), 0);
  CMeasureView view;
  view.SetPart(model.GetWorkPiece());
  CLineInfoView list;
  list.SetPart(model.GetWorkPiece(), &view);
  // The loop uses the table's row as an index into the dump, so the counts must agree before it
  // starts.
  ASSERT_EQ(list.rowCount(), static_cast<int>(cut.size()));
  for (int row = 0; row < list.rowCount(); ++row) {
    const nlohmann::json& r = cut[static_cast<size_t>(row)];
    const bool line = r["kind"] == "line";
    // The texts are compared, so values need to agree only to the three decimals shown, but the
    // segments must come in the same order. Lines are checked in column 4 for their length, arcs
    // in columns 5 to 7 for radius, angle and centre.
    EXPECT_EQ(list.item(row, 1)->text(), QString::fromUtf8(line ? "直线" : "圆弧")) << row;
    EXPECT_EQ(list.item(row, 2)->text(), Point(r["start"])) << row;
    EXPECT_EQ(list.item(row, 3)->text(), Point(r["end"])) << row;
    if (line) {
      EXPECT_EQ(list.item(row, 4)->text(), Number(r["length"])) << row;
    } else {
      EXPECT_EQ(list.item(row, 5)->text(), Number(r["radius"])) << row;
      EXPECT_EQ(list.item(row, 6)->text(), Number(r["angle"])) << row;
      EXPECT_EQ(list.item(row, 7)->text(), Point(r["center"])) << row;
    }
  }

  // The drawing in both halves: the face at Z0 and the Ø30 cylinder from it,
  // the Ø40 cylinder and the Ø50 blank beyond the shoulder at Z-50, the R5
  // blend (finished under nose compensation) and the R1 round on the blank's
  // edge (TurningDemo.TheCutShaftMeasuresAsItsDrawing measures them closer).
  auto line_at = [&](double x, double z_from, double z_to) {
    // X is a radius and must match within 0.01 at both ends. Z may be off by up to 1 mm, as the
    // corners are rounded or blended: a start given as -49.1 matches from -50.1 to -48.1.
    for (const auto& r : cut)
      if (r["kind"] == "line" && std::abs(r["start"]["x"].get<double>() - x) < 0.01 &&
          std::abs(r["end"]["x"].get<double>() - x) < 0.01 && std::abs(r["start"]["z"].get<double>() - z_from) < 1.0 &&
          std::abs(r["end"]["z"].get<double>() - z_to) < 1.0)
        return true;
    return false;
  };
  EXPECT_TRUE(line_at(15.0, -15.0, 0.0)) << "Ø30 up to the face";
  // The outline runs round the part, so the mirrored half is passed in the opposite direction and
  // its start and end in Z change places.
  EXPECT_TRUE(line_at(-15.0, 0.0, -15.0)) << "the mirrored Ø30";
  EXPECT_TRUE(line_at(20.0, -49.1, -20.0)) << "Ø40";
  EXPECT_TRUE(line_at(25.0, -100.0, -51.0)) << "the blank beyond the shoulder";
  int blends = 0, rounds = 0;
  for (const auto& r : cut) {
    if (r["kind"] != "arc") continue;
    const double radius = r["radius"].get<double>();
    if (std::abs(radius - 5.0) < 0.02) ++blends;
    if (std::abs(radius - 1.0) < 0.02) ++rounds;
    // The angle is in degrees and may be negative, hence the absolute value. An R5 arc over 90
    // degrees is 5 * 90 * pi / 180 = 7.854 long. The check covers each arc, whatever its radius.
    EXPECT_NEAR(r["length"].get<double>(), radius * std::abs(r["angle"].get<double>()) * 3.14159265358979 / 180, 1e-6);
  }
  EXPECT_EQ(blends, 2) << "the R5 blend in both halves";
  EXPECT_EQ(rounds, 2) << "the R1 round in both halves";
}

TEST(SegmentsRunner, TheStepIsCheckedAndFailsWithTheSceneOff) {
  TempDir base;
  prepare(base);
  // Without a file name, or with one too many, the step is malformed and gives status 2; the
  // correct step below fails only when it is carried out.
  for (const char* bad : {"dump segments\n", "dump segments a b\n"}) EXPECT_EQ(run_headless(base, bad).status, 2) << bad;
  HeadlessRun off = run_headless(base, "dump segments s.json\n");
  EXPECT_EQ(off.status, 1);
  EXPECT_NE(off.stderr_text.find("scene is off"), std::string::npos) << off.stderr_text;
  // The failed step must not leave an empty file that could be taken for a part without segments.
  EXPECT_FALSE(std::filesystem::exists(base / "s.json"));
}

#else

// The step is still known in such a build: it ends with status 1 and a message, not with the 2 of
// a malformed step.
TEST(SegmentsRunner, WithoutTheSceneTheStepFailsAsNotBuilt) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, "dump segments s.json\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.stderr_text.find("not built"), std::string::npos) << run.stderr_text;
}

#endif

}  // namespace
