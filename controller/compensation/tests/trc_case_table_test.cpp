// Every cell of the compensation case table reached by a small program:
// start-up into each kind, each running pair, each side-change pair and the
// cancel after each class, each answering with its corner's point count.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/nc/offsets.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/param.h"
#include "tests/support/nc_prep.h"

namespace {

// Every corner below lies at J = X40. Z-20. (radius 20 mm). The element
// before it arrives heading -Z, the element after it leaves heading +X: a
// right turn of 90 degrees, which under G41 is an outer corner (the outer
// kernels, not the sharp ones), and under a switch from G41 to G42 a corner
// whose old-side and new-side offsets cross.
struct Before {
  const char* name;
  std::vector<std::string> lines;  // positioning, start-up line (G41), the element
};

const std::map<std::string, Before>& befores() {
  static const std::map<std::string, Before> m = {
      // Continues the start-up line to J.
      {"line", {"line", {"G98 G00 X40. Z2.", "G41 G01 Z-10. F200.", "G01 Z-20."}}},
      // Quarter circle about X30. Z-20., from heading +X to heading -Z.
      {"arc", {"arc", {"G98 G00 X30. Z2.", "G41 G01 Z-15. F200.", "G03 X40. Z-20. R5."}}},
      // Quarter of the parabola with its vertex at J and its axis along X,
      // opening toward -X.
      {"parabola", {"parabola", {"G98 G00 X20. Z2.", "G41 G01 Z-10. F200.", "G7.3 X40. Z-20. P5000 Q270000"}}},
      // Quarter ellipse about X28. Z-20., 10 mm along Z and 6 mm across.
      {"ellipse", {"ellipse", {"G98 G00 X28. Z2.", "G41 G01 Z-10. F200.", "G6.3 X40. Z-20. A10. B6."}}},
  };
  return m;
}

// The element after J, leaving it heading +X.
const std::map<std::string, std::string>& afters() {
  static const std::map<std::string, std::string> m = {
      {"line", "G01 X60."},
      {"arc", "G03 X50. Z-25. R5."},                      // about X40. Z-25.
      {"parabola", "G7.3 X60. Z-30. P5000 Q180000"},       // vertex at J, axis -Z
      {"ellipse", "G6.3 X52. Z-30. A10. B6."},            // about X40. Z-30.
  };
  return m;
}

struct Cell {
  const char* row;     // start-up, running, side change, cancel
  const char* before;  // the element before the corner ("" at start-up)
  const char* after;   // the element after it ("" for the cancel)
  u32 points;
};

// The lines of the cell's program; the last one makes the corner.
std::vector<std::string> program(const Cell& c) {
  std::vector<std::string> lines = {"T0101"};
  const std::string row = c.row;
  if (row == "start-up") {
    // The start-up line runs along -Z onto J.
    lines.insert(lines.end(), {"G98 G00 X40. Z2.", "G41 G01 Z-20. F200."});
    lines.push_back(afters().at(c.after));
    return lines;
  }
  const Before& b = befores().at(c.before);
  lines.insert(lines.end(), b.lines.begin(), b.lines.end());
  if (row == "running") lines.push_back(afters().at(c.after));
  if (row == "side change") lines.push_back("G42 " + afters().at(c.after));
  if (row == "cancel") lines.push_back("G40 G01 X60.");
  return lines;
}

TEST(TrcCaseTable, EveryCellAnswersWithItsPointCount) {
  const Cell cells[] = {
      // Start-up line, then an outer corner up to 90 degrees: the line's
      // offset end and the miter point, and for a curve its offset start.
      {"start-up", "", "line", 2},
      {"start-up", "", "arc", 3},
      {"start-up", "", "parabola", 3},
      {"start-up", "", "ellipse", 3},
      // Running outer corners: a line before or after ends or starts on the
      // miter point's line; between curves the offset end, the miter point
      // and the offset start.
      {"running", "line", "line", 1},
      {"running", "line", "arc", 2},
      {"running", "line", "parabola", 2},
      {"running", "line", "ellipse", 2},
      {"running", "arc", "line", 2},
      {"running", "arc", "arc", 3},
      {"running", "arc", "parabola", 3},
      {"running", "arc", "ellipse", 3},
      {"running", "parabola", "line", 2},
      {"running", "parabola", "arc", 3},
      {"running", "parabola", "parabola", 3},
      {"running", "parabola", "ellipse", 3},
      {"running", "ellipse", "line", 2},
      {"running", "ellipse", "arc", 3},
      {"running", "ellipse", "parabola", 3},
      {"running", "ellipse", "ellipse", 3},
      // Side changes: the crossing of the old-side and the new-side offsets,
      // except between a parabola and an ellipse, which always cross over in
      // two points.
      {"side change", "line", "line", 1},
      {"side change", "line", "arc", 1},
      {"side change", "line", "parabola", 1},
      {"side change", "line", "ellipse", 1},
      {"side change", "arc", "line", 1},
      {"side change", "arc", "arc", 1},
      {"side change", "arc", "parabola", 1},
      {"side change", "arc", "ellipse", 1},
      {"side change", "parabola", "line", 1},
      {"side change", "parabola", "arc", 1},
      {"side change", "parabola", "parabola", 1},
      {"side change", "parabola", "ellipse", 2},
      {"side change", "ellipse", "line", 1},
      {"side change", "ellipse", "arc", 1},
      {"side change", "ellipse", "parabola", 2},
      {"side change", "ellipse", "ellipse", 1},
      // The cancel line leaves J heading +X: an outer corner up to 90
      // degrees.
      {"cancel", "line", "", 2},
      {"cancel", "arc", "", 3},
      {"cancel", "parabola", "", 3},
      {"cancel", "ellipse", "", 3},
  };
  for (const Cell& c : cells) {
    const std::string what = std::string(c.row) + " " + c.before + " -> " + c.after;
    std::vector<std::string> lines = program(c);
    NcPrep prep;
    prep.mode(MODE_AUTO);
    par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
    const std::string last = lines.back();
    lines.pop_back();
    prep.run_all(lines);
    ASSERT_TRUE(prep.alarms().empty()) << what << "\n" << prep.text();
    prep.clear();
    prep.run(last.c_str());
    ASSERT_TRUE(prep.alarms().empty()) << what << "\n" << prep.text();
    // The corner's records: the element before it, then the straight moves,
    // numbered by segment; a cancel adds its own line (segment 0).
    std::vector<u8> segments;
    for (const ExecRecord& r : prep.records) {
      if (r.letter != 'G') continue;
      AxisWords w;
      std::memcpy(&w, r.words, sizeof w);
      if (w.segment != 0) segments.push_back(w.segment);
    }
    std::vector<u8> want;
    for (u32 n = 1; n <= c.points; ++n) want.push_back(static_cast<u8>(n));
    EXPECT_EQ(segments, want) << what << "\n" << prep.text();
    EXPECT_EQ(g_trc_prev_result.code, c.points) << what;
  }
}

}  // namespace
