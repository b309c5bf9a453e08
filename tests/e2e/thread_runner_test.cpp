// Threading and tapping through the real tasks, the shipped ladder and the
// machine's spindle encoder: the thread in step with the counts, chained
// blocks, the pull-out, tapping with its reversal, reset and feed hold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/support/stage.h"

namespace {

void prepare(const TempDir& base) {
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
}

constexpr const char* kStart = "hold M40\ntick 10\nrelease M40\n";

nlohmann::json dump(const TempDir& base, const std::string& name) { return read_json(base / (name + ".json")); }

double abs_of(const nlohmann::json& d, const char* axis) { return d["position"]["absolute"][axis].get<double>(); }

int f_bit(const nlohmann::json& d, const char* byte, int bit) { return (d["plc"][byte].get<int>() >> bit) & 1; }

// The block between the spindle start and its stop, run in AUTO with a
// trace; mid is put between the start and the run to its end.
nlohmann::json run_block(const TempDir& base, const std::string& blocks, const std::string& mid = "",
                         const char* spindle = "M03 S500") {
  put_program(base, "O0001",
              std::string("O0001\r\n") + spindle + "\r\nG00 X40. Z5.\r\n" + blocks + "M05\r\nM30\r\n");
  const std::string script = "tick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\ntrace t.csv\n" +
                             std::string(kStart) + mid + "run-until-idle 60000\ntrace off\n" +
                             "dump state end.json F1 F2 F10\n";
  HeadlessRun run = run_headless(base, script);
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  return dump(base, "end");
}

// Rows of the trace in which the generator of mode ran: from the first row
// in the mode to the row of the tick that ended it (its mode is 0 already).
std::vector<TraceRow> rows_in_mode(const std::vector<TraceRow>& rows, int mode) {
  std::vector<TraceRow> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].mode == mode) {
      out.push_back(rows[i]);
      if (i + 1 < rows.size() && rows[i + 1].mode != mode) out.push_back(rows[i + 1]);
    }
  }
  return out;
}

// Where each thread pass meets Z z_cross: the spindle angle then (degrees),
// less the angle the pass's own start Z accounts for along a helix of lead
// (units), so the passes of one groove give one phase.
std::vector<double> pass_phases(const std::vector<TraceRow>& rows, long z_cross, double lead) {
  std::vector<double> phases;
  long long unwrapped = 0;
  long long prev = -1;
  long start_z = 0;
  std::vector<long long> enc;
  for (const TraceRow& r : rows) {
    if (prev >= 0) {
      long long d = r.encoder - prev;
      if (d > (1ll << 31)) d -= 1ll << 32;
      if (d < -(1ll << 31)) d += 1ll << 32;
      unwrapped += d;
    } else {
      unwrapped = r.encoder;
    }
    prev = r.encoder;
    enc.push_back(unwrapped);
  }
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].mode == 5 && rows[i - 1].mode != 5) start_z = rows[i].az;
    if (rows[i].mode != 5 && rows[i - 1].mode != 5) continue;
    const long z0 = rows[i - 1].az, z1 = rows[i].az;
    if (z0 == z1 || z1 == z_cross || (z0 - z_cross) * static_cast<double>(z1 - z_cross) > 0) continue;
    const double c = enc[i - 1] + static_cast<double>(z_cross - z0) / (z1 - z0) * (enc[i] - enc[i - 1]);
    const double angle = std::fmod(c, 4096.0) * 360.0 / 4096.0;
    phases.push_back(std::fmod(angle - start_z / lead * 360.0 + 3600.0, 360.0));
  }
  return phases;
}

// a - b on the circle, -180 to 180 degrees.
double turn(double a, double b) { return std::fmod(a - b + 540.0, 360.0) - 180.0; }

// Every pass of a thread starts at one spindle angle, so the passes of a
// G92, of a G76 (whose starts step along the flank) and a G32 cut again lie
// in one groove; the second start of a two-start thread is half a turn on.
// 3.6 degrees is 0.02 mm of a 2 mm lead.
TEST(ThreadRunner, EveryPassOfAThreadStartsAtOneSpindleAngle) {
  struct Case {
    const char* what;
    const char* blocks;
    std::vector<double> offsets;  // each pass's phase from the first's
  };
  const Case cases[] = {
      {"G92, three passes", "G92 X38.5 Z-30. F2.\r\nX37.8\r\nX37.4\r\nG00 X45.\r\n", {0, 0, 0}},
      {"G76", "G76 X37.4 Z-30. P1300 Q400 F2.\r\nG00 X45.\r\n", {}},
      {"G32 again, then its second start",
       "G32 Z-30. F2.\r\nG00 X45.\r\nZ5.\r\nX40.\r\nG32 Z-30. F2.\r\nG00 X45.\r\nZ5.\r\nX40.\r\n"
       "G32 Z-30. F2. Q180000\r\nG00 X45.\r\n",
       {0, 0, 180}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    prepare(base);
    const nlohmann::json end = run_block(base, c.blocks, "", "G97 M03 S500");
    EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
    const std::vector<double> ph = pass_phases(read_trace(base, "t.csv"), -100000, 20000.0);
    std::string seen;
    for (double p : ph) seen += std::to_string(p) + " ";
    SCOPED_TRACE("phases " + seen);
    ASSERT_GE(ph.size(), c.offsets.empty() ? 5u : c.offsets.size());
    if (!c.offsets.empty()) {
      ASSERT_EQ(ph.size(), c.offsets.size());
    }
    for (size_t n = 1; n < ph.size(); ++n) {
      const double want = c.offsets.empty() ? 0.0 : c.offsets[n];
      EXPECT_NEAR(turn(ph[n], ph[0] + want), 0.0, 3.6) << "pass " << n + 1;
    }
  }
}

TEST(ThreadRunner, G32FollowsTheEncoderAndEndsExactlyAfterItsRunOut) {
  TempDir base;
  prepare(base);
  const nlohmann::json end =
      run_block(base, "G32 W-30. F2.\r\nG00 X50.\r\nZ5.\r\n", "tick 250\ndump state mid.json F2\n");
  const nlohmann::json mid = dump(base, "mid");
  EXPECT_EQ(mid["run"]["status_text"], 6);
  EXPECT_EQ(mid["mot_mode"], 5);
  EXPECT_EQ(f_bit(mid, "F2", 3), 1);
  EXPECT_EQ(mid["thread"]["active"], 1);
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();

  const std::vector<TraceRow> t = rows_in_mode(read_trace(base, "t.csv"), 5);
  ASSERT_GT(t.size(), 400u);
  ASSERT_GE(t.front().encoder, 0);
  size_t first = 0;
  while (first + 1 < t.size() && t[first + 1].az == t[first].az) ++first;
  const long z0 = t[first].az;
  size_t last = t.size() - 1;
  EXPECT_EQ(t[last].az, -250000) << "Z 5. - 30. exactly";
  EXPECT_EQ(z0, 50000);
  // From the 24th synchronised tick: 100 ticks move their counts x 20,000 / 4096.
  for (size_t i = first + 24; i + 100 < first + 440; i += 100) {
    const double counts = static_cast<double>(static_cast<unsigned>(t[i + 100].encoder - t[i].encoder));
    EXPECT_NEAR(static_cast<double>(t[i].az - t[i + 100].az), counts * 20000.0 / 4096.0, 5.0) << i;
  }
  // 450 ticks of commanded thread and a short run-out.
  EXPECT_GE(last - first, 450u);
  EXPECT_LE(last - first, 470u);
  EXPECT_EQ(f_bit(end, "F2", 3), 0);
  EXPECT_EQ(end["thread"]["active"], 0);
}

TEST(ThreadRunner, ChainedBlocksKeepOneLatchAndThePullOutRetractsX) {
  TempDir base;
  prepare(base);
  run_block(base, "G32 W-10. F2.\r\nG32 U4. W-10.\r\nG00 X50.\r\nZ5.\r\n");
  std::vector<TraceRow> t = rows_in_mode(read_trace(base, "t.csv"), 5);
  ASSERT_GT(t.size(), 250u);
  size_t first = 0;
  while (first + 1 < t.size() && t[first + 1].az == t[first].az) ++first;
  // No still tick in Z between the two blocks.
  for (size_t i = first + 1; i < t.size() && t[i].az > -149000; ++i) EXPECT_NE(t[i].az, t[i - 1].az) << i;
  EXPECT_EQ(t.back().az, -150000);
  EXPECT_EQ(t.back().ax, 440000);

  TempDir base2;
  prepare(base2);
  const nlohmann::json end = run_block(base2, "G32 W-30. F2. J1. K2.\r\nG00 X50.\r\nZ5.\r\n");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  t = rows_in_mode(read_trace(base2, "t.csv"), 5);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back().az, -250000);
  EXPECT_EQ(t.back().ax, 420000) << "2.000 mm above its start";
  size_t x_start = 0;
  while (x_start < t.size() && t[x_start].ax == 400000) ++x_start;
  ASSERT_LT(x_start, t.size());
  // The pull-out starts when 20,000 units of Z are left to command; the
  // slide lags the command by the ramp's backlog.
  EXPECT_LE(t[x_start - 1].az - (-250000), 20000 + 4000) << "X starts with 2 mm of Z left";
}

TEST(ThreadRunner, TappingStopsTheSpindleAtTheBottomReversesItAndReturnsToTheStart) {
  TempDir base;
  prepare(base);
  put_program(base, "O0001", "O0001\r\nM03 S300\r\nG00 X0 Z5.\r\nG33 W-20. F1.5\r\nG00 Z20.\r\nM30\r\n");
  const std::string script = "tick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\ntrace t.csv\n" +
                             std::string(kStart) + "tick 200\ndump state mid.json F1\n" +
                             "run-until-idle 60000\ntrace off\ndump state end.json F1 F2\n";
  HeadlessRun run = run_headless(base, script);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const nlohmann::json mid = dump(base, "mid");
  EXPECT_EQ(mid["run"]["status_text"], 10);
  EXPECT_EQ(f_bit(mid, "F1", 5), 1);
  EXPECT_EQ(mid["thread"]["tap_active"], 1);
  const nlohmann::json end = dump(base, "end");
  EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
  EXPECT_EQ(f_bit(end, "F1", 5), 0);
  EXPECT_EQ(f_bit(end, "F2", 3), 0);
  EXPECT_EQ(end["spindle"]["rpm"], 0);
  EXPECT_NEAR(abs_of(end, "z"), 20.0, 1e-9);

  const std::vector<TraceRow> t = rows_in_mode(read_trace(base, "t.csv"), 6);
  ASSERT_GT(t.size(), 300u);
  long deepest = t.front().az;
  size_t bottom = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].az < deepest) {
      deepest = t[i].az;
      bottom = i;
    }
  }
  EXPECT_LT(deepest, -150000 + 3000);
  // The feed-in's steady speed: 300 units a tick.
  EXPECT_EQ(t[bottom / 2].az - t[bottom / 2 + 1].az, 300);
  // The retract's stop ramp runs the last units out before the rapid.
  const std::vector<TraceRow> all = read_trace(base, "t.csv");
  size_t k = 0;
  while (k < all.size() && all[k].tick != t.back().tick) ++k;
  while (k + 1 < all.size() && all[k + 1].mode != 1) ++k;
  ASSERT_LT(k + 1, all.size());
  EXPECT_EQ(all[k].az, 50000) << "back at Z 5.000";

}

// A G33 with two passes waits between them: 60 ticks, the spindle code
// of the first pass, 1000 ticks for the spindle to run up. A reset or an
// alarm that stops the run (the X drive alarm 421) in either wait ends the
// tap there: the spindle stays still and the tap mode never comes on again.
// The reset ends the run; the alarm holds it for RESET.
TEST(ThreadRunner, AResetOrAnAlarmBetweenTapPassesEndsTheTapAtOnce) {
  const std::string program = "O0001\r\nM03 S300\r\nG00 X0 Z5.\r\nG33 W-20. F1.5 L2\r\nG00 Z20.\r\nM30\r\n";
  const std::string start = "tick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\n" + std::string(kStart);
  // Where the first pass ends, from a run without a reset (manual ticks
  // repeat exactly).
  long started = 0;
  long first_end = 0;
  {
    TempDir base;
    prepare(base);
    put_program(base, "O0001", program);
    HeadlessRun run = run_headless(base, start + "dump state p.json\ntrace t.csv\ntick 4000\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    started = dump(base, "p")["ticks"].get<long>();
    const std::vector<TraceRow> t = read_trace(base, "t.csv");
    for (size_t i = 1; i < t.size() && first_end == 0; ++i) {
      if (t[i - 1].mode == 6 && t[i].mode != 6) first_end = t[i].tick;
    }
    ASSERT_GT(first_end, started);
    size_t second = 0;
    for (const TraceRow& r : t) {
      if (r.tick > first_end && r.mode == 6) ++second;
    }
    ASSERT_GT(second, 100u) << "the second pass runs without a reset";
  }
  struct Case {
    const char* what;
    long after_first;  // ticks after the first pass ended
    const char* event;
    int alarm;             // the alarm that stands afterwards, 0 none
    bool spindle_stopped;  // an alarm stops no spindle the tap already turned
  };
  const Case cases[] = {
      {"reset before the spindle code", 30, "key RESET\n", 0, true},
      {"reset in the spindle's run-up", 400, "key RESET\n", 0, true},
      {"alarm before the spindle code", 30, "set bit 8.0 1\n", 421, true},
      {"alarm in the spindle's run-up", 400, "set bit 8.0 1\n", 421, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    prepare(base);
    put_program(base, "O0001", program);
    const long wait = first_end + c.after_first - started;
    HeadlessRun run = run_headless(base, start + "trace t.csv\ntick " + std::to_string(wait) + "\n" + c.event +
                                             "tick 1500\ntrace off\ndump state end.json F1 F2 F7\n");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const std::vector<TraceRow> t = read_trace(base, "t.csv");
    for (const TraceRow& r : t) {
      if (r.tick > first_end) {
        EXPECT_NE(r.mode, 6) << "tick " << r.tick;
      }
    }
    const nlohmann::json end = dump(base, "end");
    EXPECT_EQ(end["thread"]["tap_active"], 0);
    EXPECT_EQ(f_bit(end, "F1", 5), 0);
    EXPECT_EQ(f_bit(end, "F7", 0), 0) << "no M code strobed";
    if (c.spindle_stopped) {
      EXPECT_EQ(end["spindle"]["rpm"], 0);
      EXPECT_EQ(end["spindle"]["dir"], 0);
    }
    if (c.alarm == 0) {
      EXPECT_EQ(end["run"]["auto_running"], 0);
      EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
    } else {
      EXPECT_EQ(end["run"]["auto_running"], 1) << "held for RESET";
      EXPECT_EQ(end["run"]["feed_hold"], 1);
      ASSERT_EQ(end["alarms"].size(), 1u) << end["alarms"].dump();
      EXPECT_EQ(end["alarms"][0]["number"], c.alarm);
    }
  }
}

TEST(ThreadRunner, ResetStopsAThreadAtOnceAndFeedHoldActsAfterIt) {
  {
    TempDir base;
    prepare(base);
    const nlohmann::json end =
        run_block(base, "G32 W-30. F2.\r\nG00 X50.\r\nZ5.\r\n", "tick 250\nkey RESET\ndump state r.json F2\n");
    const nlohmann::json r = dump(base, "r");
    EXPECT_EQ(r["mot_mode"], 0);
    EXPECT_EQ(f_bit(r, "F2", 3), 0);
    EXPECT_EQ(f_bit(r, "F2", 6), 0);
    EXPECT_EQ(r["thread"]["active"], 0);
    const std::vector<TraceRow> t = read_trace(base, "t.csv");
    // Z stands from the tick the thread stopped: no run-out.
    size_t stop = 0;
    for (size_t i = 1; i < t.size(); ++i) {
      if (t[i - 1].mode == 5 && t[i].mode == 0) stop = i;
    }
    ASSERT_GT(stop, 0u);
    for (size_t i = stop; i < t.size(); ++i) EXPECT_EQ(t[i].az, t[stop].az) << i;
    EXPECT_GT(abs_of(end, "z"), -25.0);
  }
  {
    TempDir base;
    prepare(base);
    const nlohmann::json end = run_block(base, "G32 W-30. F2.\r\nG00 X50.\r\nZ5.\r\n", "tick 250\nkey M39\ntick 600\ndump state h.json F0\n" + std::string(kStart));
    const nlohmann::json h = dump(base, "h");
    EXPECT_NEAR(abs_of(h, "z"), -25.0, 1e-9) << "the thread ran to its end";
    EXPECT_NEAR(abs_of(h, "x"), 40.0, 1e-9) << "held before the next block";
    EXPECT_EQ(h["run"]["feed_hold"], 1);
    EXPECT_EQ(f_bit(h, "F0", 4), 1);
    // The next cycle start goes on with the program.
    EXPECT_NEAR(abs_of(end, "x"), 50.0, 1e-9);
    EXPECT_NEAR(abs_of(end, "z"), 5.0, 1e-9);
  }
}

// Spindle speed over the traced rows of a thread, from the encoder counts
// (4096 a revolution, 15,000 ticks a minute).
double rpm_over(const std::vector<TraceRow>& t) {
  const double counts = static_cast<double>(static_cast<unsigned>(t.back().encoder - t.front().encoder));
  return counts / static_cast<double>(t.back().tick - t.front().tick) * 15000.0 / 4096.0;
}

// A thread or tap right after G96, with only a dwell or a wait between:
// it runs at the speed the surface speed gives at its start point and ends.
TEST(ThreadRunner, AThreadOrTapRightAfterG96RunsAtTheSurfaceSpeedOfItsStart) {
  struct Case {
    const char* what;
    bool mdi;
    const char* css;    // the G96 block
    const char* block;  // the thread or tap
    int mot_mode;       // its motion mode
    double rpm;         // surface speed x 1000 / (pi x 40 mm), truncated
    double end_z;
  };
  const Case cases[] = {
      {"AUTO G32 after G96 S100", false, "G96 S100 M03", "G32 W-2. F1.", 5, 795, 3.0},
      {"MDI G32 after G96 S120", true, "G96 S120 M03", "G32 W-2. F1.", 5, 954, 3.0},
      {"AUTO G33 after G96 S100", false, "G96 S100 M03", "G33 W-3. F1.", 6, 795, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    prepare(base);
    std::string script;
    if (c.mdi) {
      const auto mdi = [](const std::string& text) { return "mdi " + text + "\n" + kStart + "run-until-idle\n"; };
      script = "tick 1000\nkey M2\ntick 30\n" + mdi("G00 X40. Z5.") + mdi(c.css) + "tick 250\ntrace t.csv\n" +
               mdi(c.block) + "trace off\ndump state end.json\n";
    } else {
      put_program(base, "O0001",
                  std::string("O0001\r\nG00 X40. Z5.\r\n") + c.css + "\r\nG04 X1.\r\n" + c.block + "\r\nM30\r\n");
      script = "tick 1000\nkey M1\ntick 30\nprogram O0001\ntick 30\ntrace t.csv\n" + std::string(kStart) +
               "run-until-idle 20000\ntrace off\ndump state end.json\n";
    }
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const nlohmann::json end = dump(base, "end");
    EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
    EXPECT_NEAR(abs_of(end, "z"), c.end_z, 1e-9);
    EXPECT_EQ(end["thread"]["active"], 0);
    EXPECT_EQ(end["thread"]["tap_active"], 0);
    const std::vector<TraceRow> t = rows_in_mode(read_trace(base, "t.csv"), c.mot_mode);
    ASSERT_GT(t.size(), 20u);
    // The tap reverses the spindle; its feed-in runs at the speed held.
    const std::vector<TraceRow> in(t.begin(), t.begin() + 20);
    EXPECT_NEAR(rpm_over(in), c.rpm, c.rpm * 0.02);
  }
}

// After a thread has ended the executor's surface speed, G96 still holds in
// the manual modes: a jog or a handwheel turn of X changes the spindle speed
// with the diameter.
TEST(ThreadRunner, JogAndHandwheelKeepTheSurfaceSpeedOfG96AfterAThread) {
  struct Case {
    const char* what;
    const char* moves;
    double x;  // the diameter reached, mm
  };
  const Case cases[] = {
      {"jog -X", "key M5\nhold M19\ntick 300\nrelease M19\n", 27.2},
      {"handwheel X", "key M4\nkey M13\nhandwheel -50\n", 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    prepare(base);
    const auto mdi = [](const std::string& text) { return "mdi " + text + "\n" + kStart + "run-until-idle\n"; };
    const std::string script = "tick 1000\nkey M2\ntick 30\n" + mdi("G00 X40. Z5.") + mdi("G96 S100 M03") +
                               "tick 250\n" + mdi("G32 W-2. F1.") + "dump state thread.json\n" + c.moves +
                               "tick 400\ndump state end.json\n";
    HeadlessRun run = run_headless(base, script);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(dump(base, "thread")["spindle"]["rpm"], 795) << "held from the thread's start at X40";
    const nlohmann::json end = dump(base, "end");
    EXPECT_TRUE(end["alarms"].empty()) << end["alarms"].dump();
    EXPECT_NEAR(abs_of(end, "x"), c.x, 1e-9);
    // 100 m/min at the diameter reached, truncated.
    EXPECT_EQ(end["spindle"]["rpm"], static_cast<int>(100000.0 / (3.1415926 * c.x)));
  }
}

}  // namespace
