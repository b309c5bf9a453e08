// PLC-controlled axes through the runner: the first-start image with the
// PLC axes enabled and three axes, the shipped ladder, the command blocks
// written as the ladder's G bytes and copied for the CNC by the supervisor.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

const char* const kStartThreeAxes =
    "set bit 29.0 1\nset word 46 3\ntick 1000\nkey M2\ntick 30\nset G150 0\nset G151 5\n";
const char* const kCycleStart = "hold M40\ntick 10\nrelease M40\n";
// RESET with CAN off the alarm pages: every released alarm and message.
const char* const kClearAlarms = "key POS\nhold RESET\nkey CAN\nrelease RESET\ntick 100\n";

int byte(const nlohmann::json& d, const char* name) { return d["plc"][name].get<int>(); }
double pos(const nlohmann::json& d, const char* which, const char* axis) {
  return d["position"][which][axis].get<double>();
}
int count_of(const nlohmann::json& list, int number) {
  int n = 0;
  for (const auto& a : list) {
    if ((a.is_object() ? a["number"].get<int>() : a.get<int>()) == number) ++n;
  }
  return n;
}

TEST(PaxRunner, YUnderThePlcPositionsAndIsGivenBackToTheNc) {
  TempDir base;
  prepare(base);
  const std::string script = std::string(kStartThreeAxes) + "set G136.2 1\ntick 8\ndump state sel.json F182 F129\n" +
                             pax_command_steps(166, 0, 100, 1) + "tick 8\ndump state ack.json F136\n" +
                             "tick 200\ndump state moved.json F136 F129\n" +
                             "set G136.2 0\ntick 8\ndump state back.json F182\n" + "mdi G00 Y5.\n" + kCycleStart +
                             "run-until-idle\ndump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json sel = read_json(base / "sel.json");
  EXPECT_EQ(byte(sel, "F182") & 4, 4);
  EXPECT_EQ(byte(sel, "F129") & 0x80, 0);
  EXPECT_EQ(sel["pax"][2]["selected"], 1);
  EXPECT_TRUE(sel["alarms"].empty()) << sel["alarms"].dump() << ": the ladder enables Y's travel";
  const nlohmann::json ack = read_json(base / "ack.json");
  EXPECT_EQ(byte(ack, "F136") & 0x80, 0x80);
  const nlohmann::json moved = read_json(base / "moved.json");
  EXPECT_NEAR(pos(moved, "absolute", "y"), 0.1, 1e-9);
  EXPECT_NEAR(pos(moved, "machine", "y"), 0.1, 1e-9);
  EXPECT_EQ(moved["pax"][2]["ready"], 1);
  EXPECT_NEAR(moved["pax"][2]["cmd_pos"].get<double>(), 0.1, 1e-9);
  EXPECT_EQ(byte(moved, "F136") & 0x10, 0);
  EXPECT_EQ(byte(moved, "F129") & 0x80, 0);
  const nlohmann::json back = read_json(base / "back.json");
  EXPECT_EQ(byte(back, "F182") & 4, 0);
  const nlohmann::json end = read_json(base / "end.json");
  EXPECT_NEAR(pos(end, "absolute", "y"), 5.0, 1e-9);
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
}

TEST(PaxRunner, ANcMoveOnThePlcsYRaises439OnceAndLeavesYWhereItIs) {
  TempDir base;
  prepare(base);
  const std::string script = std::string(kStartThreeAxes) + "set G136.2 1\ntick 8\nmdi G00 V10.\n" + kCycleStart +
                             "tick 100\ndump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json end = read_json(base / "end.json");
  EXPECT_EQ(count_of(end["alarms"], 439), 1) << end["alarms"].dump();
  EXPECT_EQ(count_of(end["alarm_history"], 439), 1);
  EXPECT_NEAR(pos(end, "absolute", "y"), 0.0, 1e-9);
  EXPECT_NEAR(pos(end, "machine", "y"), 0.0, 1e-9);
}

TEST(PaxRunner, ADogReturnOfZUnderThePlcMeetsTheMarkerAndSetsTheReferencePoint) {
  TempDir base;
  prepare(base);
  const std::string script = std::string(kStartThreeAxes) + "set G136.1 1\ntick 8\n" + pax_command_steps(154, 5, 0, 1) +
                             "tick 4000\ndump state end.json F94 F120\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_NEAR(pos(end, "machine", "z"), 0.0, 1e-9);
  EXPECT_EQ(byte(end, "F94") & 2, 2);
  EXPECT_EQ(byte(end, "F120") & 2, 2);
  EXPECT_EQ(end["pax"][1]["ready"], 1);
  EXPECT_EQ(end["pax"][1]["type"], 0);
  // Clamped at the corner as the NC's return is: exactly where the
  // controller says.
  EXPECT_NEAR(end["slides"]["z"].get<double>(), 690.0, 1e-9);
}

// Z referenced by the NC, moved off the reference and handed to the PLC:
// its dog return ends on the reference from anywhere, also from just short
// of the corner, where the first dog it meets is the one in the reference
// zone.
TEST(PaxRunner, ADogReturnOfZUnderThePlcEndsOnTheReferenceFromAnyDistance) {
  for (const char* away : {"0.5", "1.", "2.5", "5.", "40."}) {
    SCOPED_TRACE(away);
    TempDir base;
    prepare(base);
    const std::string script = std::string(kStartThreeAxes) + "mdi G28 U0 W0\n" + kCycleStart +
                               "run-until-idle\nmdi G00 W-" + away + "\n" + kCycleStart +
                               "run-until-idle\nset G136.1 1\ntick 8\n" + pax_command_steps(154, 5, 0, 1) +
                               "tick 4000\ndump state end.json F94\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json end = read_json(base / "end.json");
    EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
    EXPECT_EQ(pos(end, "machine", "z"), 0.0);
    EXPECT_NEAR(end["slides"]["z"].get<double>(), 690.0, 1e-9);
    EXPECT_EQ(byte(end, "F94") & 2, 2);
    EXPECT_EQ(end["pax"][1]["ready"], 1);
  }
}

// Z referenced by the NC and moved beyond the corner, then returned to
// point 1 by the PLC: the return moves away from the corner, nothing is
// held, and it ends on the point where the controller says.
TEST(PaxRunner, AReturnOfZToPointOneFromBeyondTheCornerEndsOnThePoint) {
  TempDir base;
  prepare(base);
  const std::string script = std::string(kStartThreeAxes) + "mdi G28 U0 W0\n" + kCycleStart +
                             "run-until-idle\nmdi G00 W5.\n" + kCycleStart +
                             "run-until-idle\ndump state beyond.json\nset G136.1 1\ntick 8\n" + pax_command_steps(154, 7, 0, 1) +
                             "tick 2000\ndump state end.json F94\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  ASSERT_NEAR(read_json(base / "beyond.json")["slides"]["z"].get<double>(), 695.0, 1e-9);
  const nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_EQ(pos(end, "machine", "z"), 0.0);
  EXPECT_NEAR(end["slides"]["z"].get<double>(), 690.0, 1e-9);
  EXPECT_EQ(byte(end, "F94") & 2, 2);
  EXPECT_EQ(end["pax"][1]["ready"], 1);
}

// Z returned by the PLC to point 2 beyond the corner, stopped by RESET
// while the clamp holds the slide: the last braking pulses the clamp
// refused are taken back with the rest, and nothing stays booked.
TEST(PaxRunner, AReturnOfZBeyondTheCornerStoppedByResetCountsOnlyTheTravelMade) {
  TempDir base;
  prepare(base);
  const std::string script = std::string(kStartThreeAxes) + "mdi G28 U0 W0\n" + kCycleStart +
                             "run-until-idle\nset word 108 100000\nset G136.1 1\ntick 8\n" + pax_command_steps(154, 8, 0, 1) +
                             "tick 10\ndump state running.json\nkey RESET\ntick 100\ndump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json running = read_json(base / "running.json");
  ASSERT_EQ(running["pax"][1]["type"], 10);
  ASSERT_GT(pos(running, "machine", "z"), 0.0);
  const nlohmann::json end = read_json(base / "end.json");
  EXPECT_EQ(end["pax"][1]["busy"], 0);
  EXPECT_EQ(end["slides"]["lost"]["z"].get<double>(), 0.0);
  EXPECT_NEAR(end["slides"]["z"].get<double>(), 690.0, 1e-9);
  // Within the output's fraction of a micrometre.
  EXPECT_NEAR(pos(end, "machine", "z"), 0.0, 0.0005);
}

// With two axes (word 46 = 2) the PLC moves X and Z as with three; Y, which
// the setting does not have, is refused with alarm 436 and stays the NC's.
TEST(PaxRunner, OnATwoAxisSettingThePlcMovesZAndIsRefusedY) {
  TempDir base;
  prepare(base);
  const std::string script = "set bit 29.0 1\ntick 1000\nkey M2\ntick 30\nset G150 0\nset G151 5\n"
                             "set G136.1 1\ntick 8\n" + pax_command_steps(154, 0, -5000, 1) +
                             "tick 2000\ndump state z.json\nset G136.2 1\ntick 8\ndump state y.json F182\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json z = read_json(base / "z.json");
  EXPECT_EQ(z["pax"][1]["busy"], 0);
  EXPECT_EQ(z["pax"][1]["ready"], 1);
  EXPECT_NEAR(pos(z, "machine", "z"), -5.0, 1e-9);
  EXPECT_NEAR(z["slides"]["z"].get<double>(), -5.0, 1e-9);
  EXPECT_TRUE(z["alarms"].empty()) << z["alarms"].dump();
  const nlohmann::json y = read_json(base / "y.json");
  EXPECT_EQ(count_of(y["alarms"], 436), 1) << y["alarms"].dump();
  EXPECT_EQ(y["pax"][2]["selected"], 0);
  EXPECT_EQ(byte(y, "F182") & 4, 0);
}

#ifdef TVX_DEMO_STATE
// The PLC positions Z past the slide's +Z travel end: the slide stops on
// the end, whose emergency stop resets the NC (a reset alone does not stop
// a PLC axis), and the command is not counted as reached: it ends with
// alarm 410 and its command position counts only the travel made. After
// the limit release and RESET with CAN off the alarm pages (410 and the emergency stop's
// message) the next absolute command ends on its own target.
TEST(PaxRunner, APositioningStoppedAtATravelEndIsNotCountedAsReached) {
  TempDir base;
  prepare(base);
  const std::string script =
      std::string("set bit 29.0 1\nscene load ") + TVX_DEMO_STATE +
      "\ntick 1000\nkey M6\ntick 30\nhold M25\nhold M23\ntick 6000\nrelease M25\nrelease M23\ntick 30\n"
      "set G150 0\nset G151 5\nset G141.1 1\nset G136.1 1\ntick 8\n" +
      pax_command_steps(154, 0, 20000, 1) + "tick 3000\ndump state stop.json\nlimit-release on\ntick 20\n" + kClearAlarms + kClearAlarms +
      pax_command_steps(154, 0, 0, 0) + "tick 3000\ndump state end.json\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json stop = read_json(base / "stop.json");
  EXPECT_EQ(count_of(stop["alarms"], 410), 1) << stop["alarms"].dump();
  EXPECT_EQ(stop["pax"][1]["type"], 0);
  EXPECT_EQ(stop["pax"][1]["busy"], 0);
  EXPECT_NEAR(stop["slides"]["z"].get<double>(), 700.0, 0.6);
  EXPECT_LT(pos(stop, "machine", "z"), 11.0);
  EXPECT_NEAR(stop["pax"][1]["cmd_pos"].get<double>(), pos(stop, "absolute", "z"), 1e-9) << "only the travel made";
  EXPECT_NEAR(stop["slides"]["z"].get<double>() - 690.0, pos(stop, "machine", "z"), 0.001);
  const nlohmann::json end = read_json(base / "end.json");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_NEAR(pos(end, "machine", "z"), 0.0, 0.0005);
  EXPECT_NEAR(end["slides"]["z"].get<double>(), 690.0, 0.0005);
  EXPECT_EQ(end["pax"][1]["ready"], 1);
}
#endif

}  // namespace
