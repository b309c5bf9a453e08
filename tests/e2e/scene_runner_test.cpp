// The runner with the machine model switched on: the demo machine state
// loaded into the scene and the machine, the turret turning in the scene with
// the shipped ladder's T handshake, the section and state files written, a
// rapid move applied to the slide, and a collision refused with its report
// and the emergency stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

// Each test calls this on its own fresh TempDir before the first run_headless, so no test sees the
// files another one left.
void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

#ifdef TVX_DEMO_STATE

// A file that cannot be opened gives an empty vector rather than an error, so callers check the
// size before they look at the bytes.
std::vector<char> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bit 0 is the lowest: a byte value of 2 gives 1 for b = 1 and 0 for b = 0. The address must be in
// the dump, which is why the dump step that feeds this names F1 after the file.
int bit(const nlohmann::json& d, const char* byte, int b) { return (d["plc"][byte].get<int>() >> b) & 1; }

TEST(SceneRunner, TheDemoStateLoadsTheTurretTurnsAndTheStateIsWrittenBack) {
  TempDir base;
  prepare(base);
  // The order of the steps matters: off.json is written before the load, on.json right after it
  // with no tick between, and the T function comes only after 1100 ticks of start-up. The 400
  // ticks after it leave time for the turret to turn and the ladder to answer.
  HeadlessRun run = run_headless(base, std::string("dump state off.json\n"
                                                   "scene load ") +
                                           TVX_DEMO_STATE +
                                           "\ndump state on.json\n"
                                           "tick 1100\n"
                                           "mst T 2\ntick 400\ndump state t2.json\n"
                                           "dump section s.txt\n"
                                           "scene save out.bin\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  nlohmann::json off = read_json(base / "off.json");
  EXPECT_TRUE(off["scene"].is_null()) << "the scene is off until switched on";

  nlohmann::json on = read_json(base / "on.json");
  EXPECT_DOUBLE_EQ(on["slides"]["x"].get<double>(), 50.0) << "the machine takes the model's slide";
  EXPECT_DOUBLE_EQ(on["slides"]["z"].get<double>(), 400.0);
  EXPECT_DOUBLE_EQ(on["scene"]["x"].get<double>(), 50.0);
  EXPECT_DOUBLE_EQ(on["scene"]["z"].get<double>(), 400.0);
  EXPECT_EQ(on["scene"]["turret"], 1);
  EXPECT_DOUBLE_EQ(on["scene"]["angle"].get<double>(), 0.0);
  EXPECT_EQ(on["scene"]["vertices"], 4);
  EXPECT_EQ(on["scene"]["limit"], 0);
  EXPECT_TRUE(on["scene"]["reports"].empty());

  nlohmann::json t2 = read_json(base / "t2.json");
  // The machine's turret and the scene's are separate values in the dump, so both are checked to
  // have reached position 2.
  EXPECT_EQ(t2["turret"], 2);
  EXPECT_EQ(t2["scene"]["turret"], 2);
  EXPECT_DOUBLE_EQ(t2["scene"]["angle"].get<double>(), -90.0) << "two animation steps of -45 degrees";
  EXPECT_EQ(t2["nc"]["mst_fin_wait"], 0) << "the ladder completed the T function";

  std::ifstream section(base / "s.txt");
  std::vector<std::pair<double, double>> pts;
  double u = 0, v = 0;
  while (section >> u >> v) pts.emplace_back(u, v);
  // A missing section file reads as no pairs at all and fails here, before the loop could pass
  // over nothing.
  ASSERT_EQ(pts.size(), 4u) << "the demo blank's half section";
  for (const auto& p : pts) {
    // The blank is 100 long (-280 to -180) and reaches from the axis at 0 to a radius of 25. Whole
    // numbers of this size are exact in a double, so they are compared without a tolerance.
    EXPECT_TRUE(p.first == -280.0 || p.first == -180.0) << p.first;
    EXPECT_TRUE(p.second == 0.0 || p.second == 25.0) << p.second;
  }

  std::vector<char> saved = bytes_of(base / "out.bin");
  std::vector<char> demo = bytes_of(TVX_DEMO_STATE);
  // Both sizes must hold before the comparison below: std::equal reads as many bytes from the
  // second range as the first one has, and would run past the end of a shorter file.
  ASSERT_EQ(saved.size(), 304u);
  ASSERT_EQ(demo.size(), 304u);
  EXPECT_EQ(saved[0], 2) << "the turret position the ladder turned to";
  // The first four bytes are left out because the turret position differs on purpose: 1 when
  // loaded, 2 when saved.
  EXPECT_TRUE(std::equal(saved.begin() + 4, saved.end(), demo.begin() + 4)) << "tools, slide and blank as loaded";
}

TEST(SceneRunner, ARapidMoveMovesTheSceneSlideAsTheMachine) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base,
                                 "scene on\n"
                                 "tick 1000\nkey M2\ntick 30\n"
                                 "mdi G00 U-20. W-100.\nhold M40\ntick 10\nrelease M40\n"
                                 "run-until-idle\ndump state end.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = read_json(base / "end.json");
  // The slide's direction per axis is the machine's (the image's pulse
  // directions); the scene follows the machine exactly.
  EXPECT_NEAR(std::fabs(end["scene"]["x"].get<double>() - 20.0), 10.0, 1e-9) << "U-20. is 10 mm of radius";
  // The slide starts at Z 450, so W-100. ends at 350.
  EXPECT_NEAR(end["scene"]["z"].get<double>(), 350.0, 1e-9);
  // The check on X above accepts 10 as well as 30, so this comparison with the machine's own slide
  // is what shows that the scene went the same way.
  EXPECT_NEAR(end["slides"]["x"].get<double>(), end["scene"]["x"].get<double>(), 1e-9);
  EXPECT_NEAR(end["slides"]["z"].get<double>(), end["scene"]["z"].get<double>(), 1e-9);
  EXPECT_TRUE(end["scene"]["reports"].empty());
}

TEST(SceneRunner, ATurretRunningIntoTheBlankIsRefusedWithTheReportAndTheEmergencyStop) {
  TempDir base;
  prepare(base);
  // Constructed model: no tools, slide at X 20, Z 450; the turret square
  // meets the blank's end face when Z passes 305.
  HeadlessRun run = run_headless(base,
                                 "scene on\n"
                                 "tick 1000\nkey M2\ntick 30\n"
                                 "mdi G00 W-200.\nhold M40\ntick 10\nrelease M40\n"
                                 "tick 600\ndump state end.json F1\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json end = read_json(base / "end.json");
  // Unhindered, W-200. from Z 450 would end at 250. A value from 305 up to 306 therefore shows
  // that the move was cut short within a millimetre of the face.
  const double z = end["scene"]["z"].get<double>();
  EXPECT_GE(z, 305.0);
  EXPECT_LT(z, 306.0) << "stopped at the end face";
  // The loop below would pass on an empty list, so at least one report is required first. There
  // may be several, and each must carry the same text.
  ASSERT_FALSE(end["scene"]["reports"].empty());
  for (const auto& r : end["scene"]["reports"]) {
    EXPECT_EQ(r["text"], "刀架撞击工件!\n安全考虑,急停按钮已经自动按下!");
    EXPECT_EQ(r["caption"], "发生碰撞");
  }
  EXPECT_EQ(end["nc"]["reset"], 1) << "the emergency stop resets the NC";
  EXPECT_EQ(bit(end, "F1", 1), 1);
  // The MDI block is given up, not merely paused.
  EXPECT_EQ(end["run"]["mdi_running"], 0);
}

TEST(SceneRunner, SceneStepsAreCheckedBeforeTheRun) {
  TempDir base;
  prepare(base);
  // These are malformed steps, with an argument missing, unknown or in excess. They end with
  // status 2, while a well-formed step that fails when it is carried out ends with status 1, as
  // below.
  for (const char* bad : {"scene\n", "scene off\n", "scene load\n", "scene save a b\n", "dump section\n",
                          "dump section a b\n"}) {
    HeadlessRun run = run_headless(base, bad);
    EXPECT_EQ(run.status, 2) << bad;
  }
  HeadlessRun missing = run_headless(base, "scene load nothing.bin\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.stderr_text.find("missing or damaged"), std::string::npos) << missing.stderr_text;
  // A pipe in the file's place is refused at once, never waited on.
  ASSERT_EQ(::mkfifo((base / "pipe.bin").c_str(), 0600), 0);
  // Opening a FIFO for reading blocks until a writer opens it, and nothing writes to this one, so
  // a plain open would hang the test.
  HeadlessRun pipe = run_headless(base, "scene load pipe.bin\n");
  EXPECT_EQ(pipe.status, 1);
  EXPECT_NE(pipe.stderr_text.find("no regular file"), std::string::npos) << pipe.stderr_text;
  HeadlessRun off = run_headless(base, "scene save x.bin\n");
  EXPECT_EQ(off.status, 1) << "nothing to save while the scene is off";
}

// A machine state whose workpiece has a vertex count that outlines nothing
// is a damaged file: the load fails as any damaged file does.
TEST(SceneRunner, AStateWithTooFewVerticesIsRefused) {
  TempDir base;
  prepare(base);
  HeadlessRun save = run_headless(base, "scene on\nscene save good.bin\n");
  // The state to be damaged is saved by the runner itself, so that the count is the one thing
  // wrong with it.
  ASSERT_EQ(save.status, 0) << save.stderr_text;
  const std::string good = read_file(base / "good.bin");
  // The size also makes sure that the four bytes replaced at 236 lie inside the string.
  ASSERT_EQ(good.size(), 304u);
  // An outline needs three points to enclose an area; a negative count stands for plain garbage.
  for (int32_t few : {-5, 1, 2}) {
    SCOPED_TRACE(few);
    std::string bad = good;
    // The vertex count is a 32-bit integer at bytes 236 to 239, in the machine's byte order. Four
    // bytes replace four, so the file keeps its 304 bytes and cannot be refused for its length.
    bad.replace(236, 4, reinterpret_cast<const char*>(&few), 4);
    write_file(base / "few.bin", bad);
    HeadlessRun run = run_headless(base, "scene load few.bin\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.stderr_text.find("missing or damaged"), std::string::npos) << run.stderr_text;
  }
}

#else

// The dump comes before the scene step in the same script. That a.json exists afterwards shows
// that the script was accepted and failed only on reaching "scene on", hence status 1 and not the
// 2 of a malformed step.
TEST(SceneRunner, WithoutTheSceneItsStepsFailAsNotBuilt) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base, "dump state a.json\nscene on\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.stderr_text.find("not built"), std::string::npos) << run.stderr_text;
  EXPECT_TRUE(read_json(base / "a.json")["scene"].is_null());
}

#endif

}  // namespace
