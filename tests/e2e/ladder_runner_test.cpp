// The shipped ladder with the supervisor and the simulated machine, driven
// through the runner on manual ticks: a healthy start, the mode keys, the
// M/S/T handshake (the runner's mst step stands for the executor), the
// emergency stop, a stuck turret and an index cut short. The controller
// starts from the build's first-start image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

// The shipped ladder and the first-start NVRAM image in a fresh base.
void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

int bit(const nlohmann::json& d, const char* byte, int b) { return (d["plc"][byte].get<int>() >> b) & 1; }

std::vector<int> alarm_numbers(const nlohmann::json& d) {
  std::vector<int> n;
  for (const auto& a : d["alarms"]) n.push_back(a["number"].get<int>());
  return n;
}

bool has_alarm(const nlohmann::json& d, int number) {
  for (int n : alarm_numbers(d))
    if (n == number) return true;
  return false;
}

TEST(LadderRunner, WithinTwoSecondsTheLadderRunsAndReportsWhatTheCncNeeds) {
  TempDir base;
  prepare(base);
  const char* bytes = " G8 G12 G29 G46 G114 G116 G201 G43 Y0 Y1";
  HeadlessRun run = run_headless(base, std::string("tick 500\ndump state a.json") + bytes +
                                           "\ntick 2\ndump state b.json" + bytes + "\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json a = read_json(base / "a.json");
  nlohmann::json b = read_json(base / "b.json");
  ASSERT_TRUE(a.is_object());
  EXPECT_EQ(a["plc_status"]["ready"], 1);
  EXPECT_EQ(a["plc_status"]["error"], 0);
  EXPECT_EQ(a["plc_status"]["halt"], 0);
  EXPECT_EQ(a["plc_status"]["l2_cycle_ms"], 8) << "a level-2 pass fits into one cycle";
  EXPECT_NE(a["plc_status"]["l2_toggle"], b["plc_status"]["l2_toggle"]) << "the pass flag toggles";
  EXPECT_EQ(bit(a, "G8", 4), 1);
  EXPECT_EQ(bit(a, "G8", 5), 1);
  EXPECT_EQ(bit(a, "G29", 6), 1);
  EXPECT_EQ(bit(a, "G46", 3), 1);
  EXPECT_EQ(a["plc"]["G114"].get<int>() & 3, 3);
  EXPECT_EQ(a["plc"]["G116"].get<int>() & 3, 3);
  EXPECT_EQ(a["plc"]["G12"], 5);
  EXPECT_EQ(a["plc"]["G201"], a["turret"]);
  EXPECT_EQ(a["mode"], "MODE_MDI");
  EXPECT_EQ(bit(a, "Y0", 5), 1) << "spindle stop output";
  EXPECT_EQ(bit(a, "Y1", 7), 1) << "turret clamped";
  EXPECT_EQ(alarm_numbers(a), std::vector<int>{});
}

TEST(LadderRunner, ModeKeysSelectTheModeAndItsLampWithin50MsAndTheModeSurvivesARestart) {
  TempDir base;
  prepare(base);
  struct Key {
    int key;
    const char* mode;
    const char* lamp_byte;
    int lamp_bit;
  };
  const Key keys[] = {{0, "MODE_EDIT", "Y5", 7},      {1, "MODE_AUTO", "Y5", 6}, {2, "MODE_MDI", "Y5", 5},
                      {5, "MODE_JOG", "Y5", 2},       {4, "MODE_HANDWHEEL", "Y5", 3},
                      {6, "MODE_REF_RETURN", "Y6", 7}, {0, "MODE_EDIT", "Y5", 7}};
  std::string script = "tick 500\n";
  int n = 0;
  for (const Key& k : keys) {
    // 12 ticks are 48 ms.
    script += "hold M" + std::to_string(k.key) + "\ntick 12\ndump state k" + std::to_string(n++) +
              ".json Y5 Y6\nrelease M" + std::to_string(k.key) + "\ntick 20\n";
  }
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  n = 0;
  for (const Key& k : keys) {
    nlohmann::json d = read_json(base / ("k" + std::to_string(n++) + ".json"));
    EXPECT_EQ(d["mode"], k.mode) << "key " << k.key;
    EXPECT_EQ(bit(d, k.lamp_byte, k.lamp_bit), 1) << k.mode;
    int mode_lamps = (d["plc"]["Y5"].get<int>() & 0xFC) | (d["plc"]["Y6"].get<int>() & 0x80);
    EXPECT_EQ(__builtin_popcount(mode_lamps), 1) << k.mode << ": one mode lamp";
  }

  HeadlessRun again = run_headless(base, "tick 500\ndump state r.json Y5\n");
  ASSERT_EQ(again.status, 0) << again.stderr_text;
  nlohmann::json r = read_json(base / "r.json");
  EXPECT_EQ(r["mode"], "MODE_EDIT");
  EXPECT_EQ(bit(r, "Y5", 7), 1);
}

TEST(LadderRunner, TheMstHandshakeDrivesSpindleAndTurretAndCompletes) {
  TempDir base;
  prepare(base);
  std::string script =
      "tick 1100\n"
      "mst M 3\ntick 10\ndump state m3.json Y0 Y1 F7 G4\n"
      "mst M 4\n";
  for (int i = 0; i < 8; ++i) script += "tick 1\ndump state r" + std::to_string(i) + ".json Y0 Y1\n";
  script +=
      "tick 10\ndump state m4.json Y0 Y1 F7 G4\n"
      "mst M 5\ntick 10\ndump state m5.json Y0 Y1\n"
      "mst M 55\ntick 10\ndump state m55.json F7 G4\n"
      "mst T 3\ntick 400\ndump state t3.json Y1 F7 G4 G201\n"
      "mst T 3\ntick 6\ndump state t3again.json F7\n"
      "mst M 0\ntick 60\ndump state m0.json F7 G4\n"
      "key M40\ntick 10\ndump state m0start.json F7 G4\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;

  nlohmann::json m3 = read_json(base / "m3.json");
  EXPECT_EQ(bit(m3, "Y1", 2), 1) << "spindle forward";
  EXPECT_EQ(bit(m3, "Y0", 5), 0);
  EXPECT_EQ(m3["spindle"]["dir"], 1);
  EXPECT_EQ(m3["nc"]["mst_fin_wait"], 0) << "FIN rose and fell";
  EXPECT_EQ(m3["plc"]["F7"], 0);
  EXPECT_EQ(m3["nc"]["last_m"], 3);

  // M04 after M03: the spindle stands before it reverses.
  std::vector<int> dirs;
  bool stop_pulse = false;
  for (int i = 0; i < 8; ++i) {
    nlohmann::json r = read_json(base / ("r" + std::to_string(i) + ".json"));
    int dir = r["spindle"]["dir"].get<int>();
    if (dirs.empty() || dirs.back() != dir) dirs.push_back(dir);
    if (bit(r, "Y0", 5) == 1 && bit(r, "Y1", 2) == 0 && bit(r, "Y0", 4) == 0) stop_pulse = true;
  }
  EXPECT_EQ(dirs, (std::vector<int>{1, 0, -1}));
  EXPECT_TRUE(stop_pulse);
  nlohmann::json m4 = read_json(base / "m4.json");
  EXPECT_EQ(bit(m4, "Y0", 4), 1);
  EXPECT_EQ(m4["nc"]["mst_fin_wait"], 0);

  nlohmann::json m5 = read_json(base / "m5.json");
  EXPECT_EQ(bit(m5, "Y0", 5), 1);
  EXPECT_EQ(bit(m5, "Y0", 4), 0);
  EXPECT_EQ(m5["spindle"]["dir"], 0);

  nlohmann::json m55 = read_json(base / "m55.json");
  EXPECT_EQ(m55["nc"]["mst_fin_wait"], 0) << "an unknown M code completes";
  EXPECT_EQ(m55["nc"]["last_m"], 55);

  nlohmann::json t3 = read_json(base / "t3.json");
  EXPECT_EQ(t3["turret"], 3);
  EXPECT_EQ(t3["plc"]["G201"], 3);
  EXPECT_EQ(t3["nc"]["tool_post"], 3);
  EXPECT_EQ(t3["nc"]["mst_fin_wait"], 0);
  EXPECT_EQ(bit(t3, "Y1", 6), 0);
  EXPECT_EQ(bit(t3, "Y1", 7), 1);
  EXPECT_EQ(read_json(base / "t3again.json")["nc"]["mst_fin_wait"], 0) << "already at 3: at once";

  nlohmann::json m0 = read_json(base / "m0.json");
  EXPECT_EQ(m0["nc"]["mst_fin_wait"], 1) << "M00 waits for cycle start";
  EXPECT_TRUE(has_alarm(m0, 2002));
  nlohmann::json started = read_json(base / "m0start.json");
  EXPECT_EQ(started["nc"]["mst_fin_wait"], 0);
  EXPECT_EQ(alarm_numbers(started), std::vector<int>{2002}) << "the message stays until a reset key";
}

TEST(LadderRunner, TheEmergencyStopDropsG84StopsTheSpindleAndResetsUntilReleased) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base,
                                 "tick 1100\n"
                                 "mst M 3\ntick 10\n"
                                 "estop on\ntick 10\ndump state on.json G8 Y0 Y1 F1\n"
                                 "estop off\ntick 40\ndump state off.json G8 F1\n"
                                 // RESET clears the entry under the message page's cursor.
                                 "key ALARM\nkey PAGE_DOWN\ntick 60\n"
                                 "key RESET\n"
                                 "mst M 3\ntick 10\ndump state again.json Y0 Y1\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json on = read_json(base / "on.json");
  EXPECT_EQ(bit(on, "G8", 4), 0);
  EXPECT_EQ(on["spindle"]["dir"], 0);
  EXPECT_EQ(bit(on, "Y0", 5), 1);
  EXPECT_EQ(on["nc"]["reset"], 1);
  EXPECT_EQ(bit(on, "F1", 1), 1);
  EXPECT_TRUE(has_alarm(on, 2001));

  nlohmann::json off = read_json(base / "off.json");
  EXPECT_EQ(bit(off, "G8", 4), 1);
  EXPECT_EQ(off["nc"]["reset"], 0);

  nlohmann::json again = read_json(base / "again.json");
  EXPECT_EQ(again["spindle"]["dir"], 1) << "the NC runs again";
  EXPECT_EQ(again["nc"]["mst_fin_wait"], 0);
  EXPECT_FALSE(has_alarm(again, 2001)) << "RESET cleared the message";
}

TEST(LadderRunner, AStuckTurretRaisesThePlcAlarmWithItsText) {
  TempDir base;
  prepare(base);
  HeadlessRun run = run_headless(base,
                                 "set byte 28 1\n"  // English texts
                                 "tick 1100\n"
                                 "turret hold\n"
                                 "mst T 3\ntick 1200\ndump state before.json Y1\n"
                                 "tick 100\ndump state after.json Y1\n");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  nlohmann::json before = read_json(base / "before.json");
  EXPECT_FALSE(has_alarm(before, 1000)) << "4.8 s: still turning";
  EXPECT_EQ(bit(before, "Y1", 6), 1);
  nlohmann::json after = read_json(base / "after.json");
  ASSERT_TRUE(has_alarm(after, 1000));
  for (const auto& a : after["alarms"]) {
    if (a["number"] != 1000) continue;
    EXPECT_EQ(a["message"], "Turret index timeout");
    EXPECT_EQ(a["held"], true);
  }
  EXPECT_EQ(bit(after, "Y1", 6), 0) << "the turret stops turning";
  EXPECT_EQ(after["nc"]["mst_fin_wait"], 1) << "no FIN for a turret that never arrived";
}

// An index cut short leaves the turret between the old station and the
// wanted one: the NC must take the station the turret reports, or the next T
// code is not sent (the wrong tool cuts with another tool's offset) and the
// turret key steps from the wrong station. The offset in effect stays the
// one of before the T (never the wanted tool's), the status line shows it,
// and the 3D turret stands at the reported station. Offsets 1-3 are X 10,
// 20, 30 mm; after T0101, MDI T0303 from station 1 is cut short at station 2.
TEST(LadderRunner, AnInterruptedTurretIndexLeavesTheNcAtTheStationTheTurretReports) {
  struct Case {
    const char* name;
    bool scene;
    const char* cut;    // 80 ticks into the index
    const char* after;  // what the operator does next
    int station;        // where the turret and the NC then stand
  };
  const std::string t0101 = "mdi T0101\nkey M40\nrun-until-idle 20000\n";
  const std::string jog_key = "key M5\ntick 30\nkey M18\ntick 30\nrun-until-idle 20000\n";
  std::vector<Case> cases = {
      {"reset", false, "key RESET\n", t0101.c_str(), 1},
      {"emergency stop", false, "estop on\ntick 100\nestop off\n", t0101.c_str(), 1},
      // The turret sticks at 2: alarm 1000 after 5 s, then RESET.
      {"turret timeout", false, "turret hold\ntick 1400\ndump state timeout.json\nturret answer\nkey RESET\n",
       t0101.c_str(), 1},
      {"reset, then the turret key", false, "key RESET\n", jog_key.c_str(), 3},
#ifdef TVX_DEMO_STATE
      {"reset with the scene", true, "key RESET\n", t0101.c_str(), 1},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    prepare(base);
    // The RESET of the timeout case clears the alarm, so every case ends with
    // a quiet status line: station 2, offset 1.
    std::string script = std::string(c.scene ? "scene on\n" : "") +
                         "tick 1000\nset offset 1.X 100000\nset offset 2.X 200000\nset offset 3.X 300000\n"
                         "key M2\ntick 100\nmdi T0101\nkey M40\nrun-until-idle 20000\n"
                         "mdi G00 U0 W0\nkey M40\nrun-until-idle 20000\ndump state before.json\n"
                         "mdi T0303\nkey M40\ntick 80\n" +
                         c.cut + "tick 400\ndump state cut.json\nexpect-text 446 218 0201\n" +
                         "mdi G00 U0 W0\nkey M40\nrun-until-idle 20000\ndump state moved.json\n" + c.after +
                         "dump state end.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    if (std::string(c.name) == "turret timeout") {
      EXPECT_TRUE(has_alarm(read_json(base / "timeout.json"), 1000));
    }
    nlohmann::json before = read_json(base / "before.json");
    nlohmann::json cut = read_json(base / "cut.json");
    ASSERT_EQ(cut["turret"], 2) << "the index was cut short on its way";
    EXPECT_EQ(cut["nc"]["tool_post"], 2);
    EXPECT_EQ(cut["tool"]["offset_no"], 1) << "the offset of before the T";
    EXPECT_NEAR(cut["tool"]["applied"]["x"].get<double>(), 10.0, 1e-9);
    EXPECT_EQ(cut["position"]["absolute"], before["position"]["absolute"]);
    // A move without a T places the tool by that offset: nothing moves.
    nlohmann::json moved = read_json(base / "moved.json");
    EXPECT_EQ(moved["position"]["machine"], before["position"]["machine"]);
    if (c.scene) {
      EXPECT_EQ(cut["scene"]["turret"], 2);
      EXPECT_EQ(cut["scene"]["angle"].get<double>(), -90.0) << "drawn at station 2, not between two";
    }
    nlohmann::json end = read_json(base / "end.json");
    EXPECT_EQ(end["turret"], c.station);
    EXPECT_EQ(end["nc"]["tool_post"], c.station);
    EXPECT_EQ(end["nc"]["mst_fin_wait"], 0);
    if (c.station == 1) {
      EXPECT_EQ(end["tool"]["offset_no"], 1);
      EXPECT_NEAR(end["tool"]["applied"]["x"].get<double>(), 10.0, 1e-9);
    }
    if (c.scene) {
      EXPECT_EQ(end["scene"]["turret"], c.station);
      EXPECT_EQ(end["scene"]["angle"].get<double>(), (c.station - 1) * -90.0);
    }
  }
}

#ifdef TVX_DEMO_STATE
// The simulator closed during an index: the image keeps the station the NC
// knew (1) while the machine state has the turret where it stood (2). The
// next start takes the station the turret reports and the offset of before
// the cut-short T, so a T0101 turns station 1 back into place.
TEST(LadderRunner, AStartAfterACloseDuringAnIndexTakesTheStationTheTurretReports) {
  TempDir base;
  prepare(base);
  HeadlessRun one = run_headless(base,
                                 "scene on\ntick 1000\nset offset 1.X 100000\nset offset 3.X 300000\n"
                                 "key M2\ntick 100\nmdi T0101\nkey M40\nrun-until-idle 20000\n"
                                 "mdi G00 U0 W0\nkey M40\nrun-until-idle 20000\n"
                                 "mdi T0303\nkey M40\ntick 80\ndump state closed.json\nscene save state.bin\n");
  ASSERT_EQ(one.status, 0) << one.stderr_text;
  ASSERT_EQ(read_json(base / "closed.json")["turret"], 2) << "closed on the way";
  HeadlessRun two = run_headless(base,
                                 "scene load state.bin\ntick 1500\ndump state start.json\n"
                                 "expect-text 446 218 0201\n"
                                 "key M2\ntick 30\nmdi T0101\nkey M40\nrun-until-idle 20000\ndump state end.json\n");
  ASSERT_EQ(two.status, 0) << two.stderr_text;
  const nlohmann::json start = read_json(base / "start.json");
  EXPECT_EQ(start["turret"], 2);
  EXPECT_EQ(start["nc"]["tool_post"], 2);
  EXPECT_EQ(start["tool"]["offset_no"], 1);
  EXPECT_NEAR(start["tool"]["applied"]["x"].get<double>(), 10.0, 1e-9);
  EXPECT_EQ(start["scene"]["angle"].get<double>(), -90.0);
  EXPECT_TRUE(start["alarms"].empty()) << start["alarms"].dump();
  const nlohmann::json end = read_json(base / "end.json");
  EXPECT_EQ(end["turret"], 1) << "the T indexed from where the turret stood";
  EXPECT_EQ(end["nc"]["tool_post"], 1);
  EXPECT_EQ(end["tool"]["offset_no"], 1);
  EXPECT_EQ(end["nc"]["mst_fin_wait"], 0);
}
#endif

// A function the ladder refuses completes with a PLC alarm that holds the
// run: M03 with the chuck open, and M11 (unclamp) while the spindle turns.
TEST(LadderRunner, ARefusedSpindleStartOrChuckUnclampRaisesItsAlarmAndHoldsTheRun) {
  struct Case {
    const char* program;
    int alarm;
    const char* message;
    int chuck_open;  // K1.0 afterwards
  };
  const Case cases[] = {
      {"O0001\r\nM05\r\nM11\r\nM03 S500\r\nG04 X1.\r\nM30\r\n", 1002, "Spindle start with chuck open", 1},
      {"O0001\r\nM03 S500\r\nG04 X1.\r\nM11\r\nG04 X1.\r\nM05\r\nM30\r\n", 1004,
       "Chuck unclamp with spindle turning", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alarm);
    TempDir base;
    prepare(base);
    put_program(base, "O0001", c.program);
    HeadlessRun run = run_headless(base,
                                   "set byte 28 1\n"  // English texts
                                   "tick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\n"
                                   "hold M40\ntick 10\nrelease M40\nrun-until-idle 20000\ntick 500\n"
                                   "dump state end.json K1\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    nlohmann::json end = read_json(base / "end.json");
    ASSERT_TRUE(has_alarm(end, c.alarm)) << end["alarms"].dump();
    for (const auto& a : end["alarms"]) {
      if (a["number"] == c.alarm) {
        EXPECT_EQ(a["message"], c.message);
      }
    }
    EXPECT_EQ(end["run"]["feed_hold"], 1) << "the run is held";
    EXPECT_EQ(end["run"]["parts"], 0) << "and never reached M30";
    EXPECT_EQ(end["plc"]["K1"].get<int>() & 1, c.chuck_open);
  }
}

}  // namespace
