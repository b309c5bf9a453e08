// A program with a block the decoder refuses: the run stops with the
// decoder's alarm while the block before it is under way, nothing moves
// after it, RESET clears it, and the program runs to M30 once mended.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

std::string program_with(const char* block) {
  return std::string("O0009\r\nG28 U0 W0\r\nG50 X200. Z100.\r\nG00 U-2.\r\n") + block + "\r\nG00 U-4.\r\nM30\r\n";
}

const char* const kStart = "tick 1000\nkey M1\ntick 30\nprogram O0009\ntick 60\nhold M40\ntick 10\nrelease M40\n";

struct Refused {
  const char* block;
  int alarm;
};

void PrintTo(const Refused& r, std::ostream* os) { *os << r.block; }

class RefusedBlock : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedBlock, StopsWithItsAlarmUntilResetAndRunsOnceMended) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  put_program(base, "O0009", program_with(GetParam().block));
  HeadlessRun run = run_headless(base, std::string(kStart) +
                                           "tick 3000\ndump state a.json\ntick 1000\ndump state b.json\n"
                                           "key RESET\ntick 100\ndump state c.json\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json a = read_json(base / "a.json");
  nlohmann::json b = read_json(base / "b.json");
  nlohmann::json c = read_json(base / "c.json");
  ASSERT_EQ(a["alarms"].size(), 1u) << a["alarms"].dump();
  EXPECT_EQ(a["alarms"][0]["number"], GetParam().alarm);
  EXPECT_EQ(a["alarms"][0]["text"], "O0009");
  EXPECT_EQ(a["program"]["line"], 3) << "stopped in the block before the refused one";
  EXPECT_GT(a["position"]["absolute"]["x"].get<double>(), 198.0) << "G00 U-4. never ran";
  EXPECT_EQ(b["position"]["absolute"], a["position"]["absolute"]) << "nothing moves after the alarm";
  EXPECT_EQ(b["position"]["machine"], a["position"]["machine"]);
  EXPECT_TRUE(c["alarms"].empty()) << c["alarms"].dump();
  EXPECT_EQ(c["run"]["auto_running"], 0);
  EXPECT_EQ(c["run"]["parts"], 0);

  put_program(base, "O0009", program_with("G01 U-4. F100"));
  HeadlessRun again = run_headless(base, std::string(kStart) + "run-until-idle\ndump state d.json\n");
  ASSERT_EQ(again.status, 0) << again.stderr_text;
  nlohmann::json d = read_json(base / "d.json");
  EXPECT_TRUE(d["alarms"].empty()) << d["alarms"].dump();
  EXPECT_EQ(d["run"]["parts"], 1);
  EXPECT_EQ(d["position"]["absolute"]["x"].get<double>(), 190.0);
}

// An unknown G code, and an address without its value (a word of one
// character).
INSTANTIATE_TEST_SUITE_P(Decoder, RefusedBlock,
                         ::testing::Values(Refused{"G45 U-4.", 7}, Refused{"G01 X10. Z", 3}));

}  // namespace
