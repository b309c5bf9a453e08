// The runner's motion view: the per-tick trace and the positions in the
// state dump.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"

namespace {

// Splits each line at its commas, with no quoting and no header handling. An empty last field is
// not returned, so "1,2," gives two columns and a blank line an empty row.
std::vector<std::vector<std::string>> read_csv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::istringstream l(line);
    std::string c;
    while (std::getline(l, c, ',')) cols.push_back(c);
    rows.push_back(cols);
  }
  return rows;
}

TEST(MotionRunner, TheTraceWritesALinePerTickUntilOff) {
  TempDir base;
  HeadlessRun run = run_headless(base,
                                 "tick 500\n"
                                 "trace t.csv\n"
                                 "tick 5\n"
                                 "trace off\n"
                                 "tick 3\n"
                                 "dump state s.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  std::vector<std::vector<std::string>> rows = read_csv(base / "t.csv");
  // Only the five ticks between "trace t.csv" and "trace off" may appear. The 500 before and the 3
  // after leave no row, and a header line would make it six.
  ASSERT_EQ(rows.size(), 5u);
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 9u) << i;
    // The tick count includes the 500 ticks run before the trace opened, so the rows read 501 to
    // 505.
    EXPECT_EQ(rows[i][0], std::to_string(501 + i)) << "the tick";
    // Mode, positions, ring segments and the encoder of a standing spindle.
    for (size_t c = 1; c < 9; ++c) EXPECT_EQ(rows[i][c], "0") << i << " " << c;
  }
  nlohmann::json s = read_json(base / "s.json");
  ASSERT_TRUE(s.is_object());
  EXPECT_EQ(s["mot_mode"], 0);
  for (const char* k : {"machine", "absolute", "relative", "to_go"}) {
    EXPECT_EQ(s["position"][k]["x"], 0.0) << k;
    EXPECT_EQ(s["position"][k]["z"], 0.0) << k;
  }
}

TEST(MotionRunner, ATraceThatCannotBeWrittenOrHasNoFileIsAnError) {
  TempDir base;
  HeadlessRun missing = run_headless(base, "trace\n");
  EXPECT_EQ(missing.status, 2);
  // The command is complete here and fails only when carried out: status 1 with the script line
  // named, against status 2 for the missing argument above.
  HeadlessRun bad = run_headless(base, "trace no/such/folder/t.csv\ntick 1\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.stderr_text.find("line 1"), std::string::npos) << bad.stderr_text;
}

}  // namespace
