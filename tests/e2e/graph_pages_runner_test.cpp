// The graphic settings, version and soft operator panel pages through the
// runner with the shipped ladder and the first-start image, in English.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

std::string expect(int x, int y, const std::string& text) {
  return "expect-text " + std::to_string(x) + " " + std::to_string(y) + " " + text + "\n";
}

void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

// A row's value ends at x 224.
std::string row_value(int row, const std::string& text) {
  return expect(224 - 8 * static_cast<int>(text.size()), 50 + 18 * (row - 1), text);
}

const std::string kStart = "set bit 28.0 1\ntick 1000\nkey M2\ntick 100\n";

TEST(GraphSettingsRunner, RangeScaleLimitsAndRestart) {
  TempDir base;
  prepare(base);
  // The first-start image: plane 1 and a window around the demo's path.
  std::string script = kStart + "key SETTING\nkey SETTING\ntick 30\ndump state page.json\n" + row_value(1, "1") +
                       row_value(5, "100.000") + row_value(6, "100.000") + row_value(7, "-50.000") +
                       row_value(8, "-120.000") +
                       "key DOWN\nkey DOWN\nkey DOWN\nkey DOWN\n"
                       "type 50\nkey INPUT\nkey DOWN\ntype 0\nkey INPUT\nkey DOWN\ntype 0\nkey INPUT\nkey DOWN\n"
                       "type -100\nkey INPUT\ntick 30\n" +
                       expect(176, 68, "10.417") +
                       // A malformed number stores nothing.
                       "key UP\nkey UP\nkey UP\ntype 1..2\nkey INPUT\ntick 10\ndump state bad.json\n" +
                       row_value(5, "50.000") + "key CAN\nkey CAN\nkey CAN\nkey CAN\n" +
                       "type 12345\nkey INPUT\ntick 10\n" + row_value(5, "9999.999") +
                       "type 50\nkey INPUT\ntick 10\n" +
                       // The plane only with the parameter switch.
                       "key UP\nkey UP\nkey UP\nkey UP\ntype 0\nkey INPUT\ntick 10\n" + row_value(1, "1") +
                       // UP on row 1 shows the graphic page; M zooms out.
                       "key UP\ntick 30\ndump state graph.json\nkey M\ntick 10\nkey PAGE_UP\ntick 30\n" +
                       expect(176, 68, "14.731") +
                       // The scale: 0.0002 is raised to 0.00045.
                       "key DOWN\ntype 0.0002\nkey INPUT\ntick 10\n" + row_value(2, "0.000") + "tick 600\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "page.json")["page"], 27);
  EXPECT_EQ(read_json(base / "bad.json")["prompt"], 3);
  EXPECT_EQ(read_json(base / "graph.json")["page"], 28);

  // The settings were kept in nvram.bin.
  run = run_headless(base, kStart + "key SETTING\nkey SETTING\ntick 30\n" + expect(184, 68, "0.000"));
  ASSERT_EQ(run.status, 0) << run.stderr_text;
}

// Row y of a screen picture, x from..to inclusive.
std::vector<unsigned> row_of(const std::vector<unsigned>& screen, int y, int from = 0, int to = 479) {
  if (screen.size() != 480u * 234u) return {};
  return std::vector<unsigned>(screen.begin() + y * 480 + from, screen.begin() + y * 480 + to + 1);
}

constexpr unsigned kWhite = 0xFFFFFF;   // colour 255

// The path on page 28 from the sampler: X 0..50, Z -100..0 typed on page 27
// (rows 5-8), drawing on, X 25 from Z 0 to Z -50 gives row 117 from x 240 to
// 479; with bit 19.1 the mirror, x 0 to 239, and the readout at x 1. R clears
// the path and after T a move adds nothing.
TEST(GraphPageRunner, PathRowsMirrorClearAndStop) {
  TempDir base;
  prepare(base);
  const std::string start = "key M40\nrun-until-idle\ntick 60\n";
  const std::string script =
      kStart + "dump state start.json\nkey SETTING\nkey SETTING\ntick 30\n" +
      "key DOWN\nkey DOWN\nkey DOWN\nkey DOWN\n"
      "type 50\nkey INPUT\nkey DOWN\ntype 0\nkey INPUT\nkey DOWN\ntype 0\nkey INPUT\nkey DOWN\n"
      "type -100\nkey INPUT\ntick 30\nkey PAGE_DOWN\ntick 30\ndump state graph.json\n"
      "mdi G00 X25. Z0.\n" + start + "key S\ntick 60\n" + expect(420, 120, "S START") + "lcd before.png\n" +
      "mdi G98 G01 Z-50. F300\n" + start + "lcd path.png\ndump state path.json\n" + expect(400, 0, "X   25.000") +
      expect(400, 16, "Z  -50.000") +
      // Mirrored: R redraws the page for the new orientation and clears the path.
      "set bit 19.1 1\nkey R\ntick 60\nlcd mirror_before.png\nmdi G98 G01 Z0. F300\n" + start +
      "lcd mirror.png\n" + expect(1, 0, "X   25.000") + expect(1, 16, "Z    0.000") +
      "key R\ntick 60\nlcd cleared.png\nkey T\ntick 30\nmdi G98 G01 Z-50. F300\n" + start + "lcd stopped.png\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json first = read_json(base / "start.json");
  EXPECT_EQ(first["position"]["relative"], first["position"]["absolute"]);
  EXPECT_EQ(read_json(base / "graph.json")["page"], 28);
  EXPECT_TRUE(read_json(base / "path.json")["alarms"].empty());

  const auto before = read_lcd_png(base / "before.png");
  const auto path = read_lcd_png(base / "path.png");
  ASSERT_EQ(path.size(), 480u * 234u);
  EXPECT_EQ(row_of(path, 117, 240, 479), std::vector<unsigned>(240, kWhite));
  EXPECT_EQ(row_of(path, 117, 0, 239), row_of(before, 117, 0, 239));
  EXPECT_EQ(row_of(path, 116), row_of(before, 116));
  EXPECT_EQ(row_of(path, 118), row_of(before, 118));

  const auto mirror_before = read_lcd_png(base / "mirror_before.png");
  const auto mirror = read_lcd_png(base / "mirror.png");
  EXPECT_NE(row_of(mirror_before, 117, 240, 479), std::vector<unsigned>(240, kWhite)) << "R cleared the path";
  EXPECT_EQ(row_of(mirror, 117, 0, 239), std::vector<unsigned>(240, kWhite));
  EXPECT_EQ(row_of(mirror, 117, 240, 479), row_of(mirror_before, 117, 240, 479));
  EXPECT_EQ(row_of(mirror, 116), row_of(mirror_before, 116));
  EXPECT_EQ(row_of(mirror, 118), row_of(mirror_before, 118));
  // R clears (the tool stands at Z 0, off the screen); with drawing stopped
  // the path stays away.
  const auto cleared = row_of(read_lcd_png(base / "cleared.png"), 117);
  ASSERT_EQ(cleared.size(), 480u);
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), kWhite), 0);
  EXPECT_EQ(row_of(read_lcd_png(base / "stopped.png"), 117), cleared);
}

// Where the sampler marks (X, Z) in plane 1 on a window of X xmin..xmax and
// Z zmin..zmax (mm, X a diameter, d = 2 and the 1.145 pixel aspect).
struct Window {
  double xmin, xmax, zmin, zmax;
};
std::pair<int, int> graph_pixel(const Window& w, double x, double z) {
  double kx = 240.0 / (w.xmax - w.xmin), kz = 480.0 / (w.zmax - w.zmin);
  if (2 * kx >= kz)
    kx = kz / 2 / 1.145;
  else
    kz = 2 * kx * 1.145;
  return {static_cast<int>((z - (w.zmax + w.zmin) / 2) * kz + 240), static_cast<int>((x - (w.xmax + w.xmin) / 2) * kx + 117)};
}

// The page's own drawings: the readout, page texts 0-4 and the axis cross
// with its letters (inclusive rectangles).
struct Box {
  int x0, y0, x1, y1;
  bool holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
const Box kLegends[] = {{400, 0, 479, 31},   {420, 60, 479, 75},  {420, 90, 479, 105}, {420, 120, 479, 135},
                        {420, 150, 479, 165}, {420, 180, 479, 195}, {0, 0, 57, 65}};

// The demo program run twice from the first-start image, drawing on for the
// second run (from X100 Z50 by G28 to the reference point, the approach, the
// cuts and the return): every point of the path lands on the screen and none
// on the page's legends, the readout or the axis cross.
TEST(GraphPageRunner, TheFirstStartWindowShowsTheDemoPathClearOfTheLegends) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001", read_file(std::string(TVX_SAMPLE_PROGRAMS) + "/O0001.CNC"));
  const std::string cycle = "hold M40\ntick 10\nrelease M40\nrun-until-idle\ntick 30\n";
  const std::string script = "set bit 28.0 1\ntick 1000\nkey SETTING\nkey SETTING\ntick 30\n" +
                             row_value(5, "100.000") + row_value(6, "100.000") + row_value(7, "-50.000") +
                             row_value(8, "-120.000") + "key M1\ntick 30\nprogram O0001\ntick 30\n" + cycle +
                             "key SETTING\nkey SETTING\nkey PAGE_DOWN\ntick 30\nkey S\ntick 30\nlcd before.png\n" +
                             cycle + "lcd after.png\ndump state end.json\n" + expect(400, 0, "X  100.000") +
                             expect(400, 16, "Z   50.000");
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_EQ(end["run"]["parts"], 2);
  EXPECT_EQ(end["page"], 28);

  const auto before = read_lcd_png(base / "before.png");
  const auto after = read_lcd_png(base / "after.png");
  ASSERT_EQ(before.size(), 480u * 234u);
  ASSERT_EQ(after.size(), 480u * 234u);
  // Both pictures show the tool at X100 Z50: what differs is the path.
  int drawn = 0;
  for (int y = 0; y < 234; ++y)
    for (int x = 0; x < 480; ++x) {
      if (before[y * 480 + x] == after[y * 480 + x]) continue;
      ++drawn;
      for (const Box& b : kLegends) EXPECT_FALSE(b.holds(x, y)) << "path at " << x << "," << y;
    }
  EXPECT_GT(drawn, 500);
  // The path's corners: the approach's end (the roughing cycle's start), the
  // corners of the pass along the profile that leaves the finishing
  // allowance (0.4 on X, 0.1 on Z), the start of the finish and the return
  // point.
  const Window w{-50, 100, -120, 100};
  const double corners[][2] = {{51, 2},        {30.4, -14.9}, {40.4, -19.9}, {40.4, -49.9},
                               {48.4, -49.9}, {50.4, -50.9}, {52, 3},       {100, 50}};
  for (const auto& c : corners) {
    const auto [px, py] = graph_pixel(w, c[0], c[1]);
    SCOPED_TRACE(testing::Message() << "X" << c[0] << " Z" << c[1] << " at " << px << "," << py);
    ASSERT_TRUE(px >= 1 && px < 479 && py >= 1 && py < 217);
    bool marked = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) marked = marked || after[(py + dy) * 480 + px + dx] == kWhite;
    EXPECT_TRUE(marked);
  }
}

TEST(VersionPageRunner, LinesAndKeysChangeNothing) {
  TempDir base;
  prepare(base);
  const std::string script = kStart + "key DIAG\nkey DIAG\nkey DIAG\nkey DIAG\nkey DIAG\ntick 30\ndump state v.json\n" +
                             expect(78, 38, "MODEL     :") + expect(174, 38, "TVXRL270") +
                             expect(174, 56, "8.03") + expect(174, 74, "0.00.000--05.00.00") +
                             // The ladder's information lines 1, 3, 2, 4.
                             expect(174, 110, "TVX RL270E TURNING LATHE") +
                             expect(174, 128, "4-STATION TURRET, ANALOGUE SPINDLE") +
                             expect(174, 146, "DEFAULT LADDER 1.0") +
                             expect(174, 164, "MACHINE KEYS: SEE THE KEY TABLE") +
                             "key PAGE_DOWN\nkey X\ntick 30\ndump state after.json\n" + expect(174, 38, "TVXRL270");
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "v.json")["page"], 20);
  EXPECT_EQ(read_json(base / "after.json")["page"], 20);
}

TEST(SoftPanelRunner, PulsesToggleSingleBlock) {
  TempDir base;
  prepare(base);
  std::string script =
      kStart + "key DIAG\nkey DIAG\nkey DIAG\nkey DIAG\ntick 30\ndump state p.json G46\n" + expect(80, 66, "3  SINGLE BLOCK") +
      "hold 3\ntick 4\nrelease 3\n";
  for (int i = 0; i < 8; ++i) script += "tick 4\ndump state pulse" + std::to_string(i) + ".json F75\n";
  script += "tick 200\ndump state after.json F75 G46\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "p.json")["page"], 21);
  bool pulsed = false;
  for (int i = 0; i < 8; ++i) pulsed = pulsed || read_json(base / ("pulse" + std::to_string(i) + ".json"))["plc"]["F75"] == 8;
  EXPECT_TRUE(pulsed);
  EXPECT_EQ(read_json(base / "after.json")["plc"]["F75"], 0);
  const int g46_before = read_json(base / "p.json")["plc"]["G46"];
  const int g46_after = read_json(base / "after.json")["plc"]["G46"];
  EXPECT_NE(g46_before & 2, g46_after & 2);
}

// Row 3's mark follows G46.1 as the ladder toggles it for key '3'; U and W
// show the relative position after an MDI move.
TEST(SoftPanelRunner, MarkFollowsSingleBlockAndUWFollowTheMove) {
  TempDir base;
  prepare(base);
  const std::string off = expect(212, 68, "*") + "expect-text 260 68  \n";
  const std::string on = expect(260, 68, "*") + "expect-text 212 68  \n";
  const std::string script = kStart + "key DIAG\nkey DIAG\nkey DIAG\nkey DIAG\ntick 30\ndump state a.json G46\n" + off +
                             "key 3\ntick 200\ndump state b.json G46\n" + on + "key 3\ntick 200\ndump state c.json G46\n" +
                             off + "mdi G00 X25. Z-10.\nkey M40\nrun-until-idle\ntick 60\ndump state moved.json\n" +
                             expect(82, 157, "U") + expect(146, 157, "25.000") + expect(82, 184, "W") +
                             expect(138, 184, "-10.000");
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_json(base / "a.json")["plc"]["G46"].get<int>() & 2, 0);
  EXPECT_EQ(read_json(base / "b.json")["plc"]["G46"].get<int>() & 2, 2);
  EXPECT_EQ(read_json(base / "c.json")["plc"]["G46"].get<int>() & 2, 0);

  // The values on the page ("%10.3f" at x 114) are those of the dump.
  const nlohmann::json moved = read_json(base / "moved.json");
  EXPECT_TRUE(moved["alarms"].empty()) << moved["alarms"].dump();
  EXPECT_NEAR(moved["position"]["relative"]["x"].get<double>(), 25.0, 1e-9);
  EXPECT_NEAR(moved["position"]["relative"]["z"].get<double>(), -10.0, 1e-9);
}

}  // namespace
