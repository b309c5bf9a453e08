// Profile cycles G70-G73: parameter blocks, the set-up's alarms, the pass
// plan and the records of whole cycles stepped as the run task steps them,
// the row crossings and the profile checks.
#include "controller/nc/cycles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/offsets.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/nc_prep.h"

namespace {

constexpr i32 MM = 10000;

void load(const std::vector<std::string>& lines) {
  u16 n = 0;
  g_prog_lines[n][0] = 0;
  std::snprintf(g_prog_lines[n++], NC_PROG_LINE_BYTES, "O0001\r\n");
  for (const std::string& l : lines) std::snprintf(g_prog_lines[n++], NC_PROG_LINE_BYTES, "%s\r\n", l.c_str());
  g_prog_lines[n][0] = 0;
  g_prog_line_count = n;
}

struct Trace {
  std::vector<ExecRecord> recs;
  u32 max_step = 0;       // most records one stepper call queued
  size_t cycle_start = 0; // index of the first record of the first cycle block
};

void take(Trace& run, u32* n) {
  ExecRecord r;
  while (nc_queue_take(&r)) {
    run.recs.push_back(r);
    ++*n;
  }
}

bool cycle_active() {
  return g_cyc_g70_active || g_cyc_g71_active || g_cyc_g72_active || g_cyc_g73_active;
}

// The run task's loop: a line decoded and executed, or one stepper call while
// a cycle is active, until the program or an alarm ends it. after_block, when
// given, sees the line of each block once it and any cycle it started ended.
Trace run_program(const std::vector<std::string>& lines,
                  const std::function<void(u16 line)>& after_block = nullptr) {
  // Each run starts without alarms, as after a reset.
  os_kernel_init();
  alm_init();
  alm_history_clear();
  load(lines);
  Trace run;
  g_cur_line = 1;
  bool seen = false;
  while (g_alm_current < 0 && g_cur_line < NC_PROG_LINES && g_prog_lines[g_cur_line][0] != 0) {
    const size_t before = run.recs.size();
    const u16 line = g_cur_line;
    nc_decode_line(g_prog_lines[g_cur_line], &g_cur_line);
    ++g_cur_line;
    nc_exec_block();
    u32 n = 0;
    take(run, &n);
    if (cycle_active() && !seen) {
      seen = true;
      run.cycle_start = before;
    }
    while (cycle_active() && g_alm_current < 0) {
      n = 0;
      cyc_step_active();
      take(run, &n);
      if (n > run.max_step) run.max_step = n;
    }
    if (after_block) after_block(line);
  }
  return run;
}

class Cycles : public ::testing::Test {
 protected:
  void SetUp() override {
    prep_.mode(MODE_AUTO);
    g_plc_g[46] |= 0x08;  // parameter writing enabled
  }
  void TearDown() override {
    g_plc_g[46] &= static_cast<u8>(~0x08);
    g_prog_lines[0][0] = 0;
  }
  std::vector<std::pair<u32, u32>> alarms() const { return prep_.alarms(); }
  NcPrep prep_;
};

const std::vector<std::string> kStart = {"G50 X100. Z2.", "G99"};

std::vector<std::string> with_start(std::vector<std::string> body) {
  std::vector<std::string> all = kStart;
  all.insert(all.end(), body.begin(), body.end());
  return all;
}

const std::vector<std::string> kG71 = with_start(
    {"G71 U2. R0.5", "G71 P10 Q20 U0.4 W0.1 F0.2", "N10 G00 X40.", "G01 Z-20.", "X60. Z-30.", "Z-50.",
     "N20 X100."});

struct Move {
  u16 code;
  f64 x, z;
};

void expect_moves(const std::vector<ExecRecord>& recs, size_t from, const std::vector<Move>& want) {
  ASSERT_GE(recs.size(), from + want.size());
  for (size_t n = 0; n < want.size(); ++n) {
    const ExecRecord& r = recs[from + n];
    EXPECT_EQ(r.letter, 'G') << n;
    EXPECT_EQ(r.code, want[n].code) << "record " << n;
    EXPECT_EQ(r.words[4], std::lround(want[n].x * MM)) << "X of record " << n;
    EXPECT_EQ(r.words[5], std::lround(want[n].z * MM)) << "Z of record " << n;
  }
}

TEST_F(Cycles, ParameterBlocksStoreWords) {
  run_program({"G71 U1.5 R0.3"});
  EXPECT_TRUE(alarms().empty());
  EXPECT_EQ(g_word_params[36], 1500);
  EXPECT_EQ(g_word_params[37], 300);
  EXPECT_EQ(nc_queue_count(), 0);

  par_put_bit(0, 2, 1);
  run_program({"G71 U2."});  // the decoder doubles U: 40000 halved to 2000
  EXPECT_EQ(g_word_params[36], 2000);
  prep_.clear();
  run_program({"G71 U0.0005"});  // 10 units halve to depth 0
  EXPECT_EQ(alarms(), (std::vector<std::pair<u32, u32>>{{38, 2}}));
  EXPECT_EQ(g_word_params[36], 2000);
  par_put_bit(0, 2, 0);

  prep_.clear();
  run_program({"G73 U3. W0 R3"});
  EXPECT_EQ(g_word_params[38], 3000);
  EXPECT_EQ(g_word_params[39], 0);
  EXPECT_EQ(g_word_params[40], 3);
  run_program({"G73 R0.5"});
  EXPECT_EQ(alarms(), (std::vector<std::pair<u32, u32>>{{41, 2}}));

  // Parameter writing off: nothing changes, nothing is raised.
  g_plc_g[46] &= static_cast<u8>(~0x08);
  prep_.clear();
  nc_prep_reset_state();
  run_program({"G71 U3. R0.1"});
  EXPECT_TRUE(alarms().empty());
  EXPECT_EQ(g_word_params[36], 2000);
  EXPECT_EQ(g_word_params[37], 300);
}

TEST_F(Cycles, G71RoughsThenFollowsTheProfile) {
  Trace run = run_program(kG71);
  ASSERT_TRUE(alarms().empty());
  const auto& r = run.recs;
  ASSERT_EQ(r.size() - run.cycle_start, 67u);
  std::vector<Move> want = {{0, 100.4, 2.1}};
  const f64 ends[] = {-27.9, -25.9, -23.9, -21.9, -19.9};
  for (int k = 1; k <= 15; ++k) {
    const f64 x = 100.4 - 4 * k;
    const f64 ze = x >= 60.4 - 1e-9 ? -49.9 : ends[k - 11];
    want.push_back({0, x, 2.1});
    want.push_back({1, x, ze});
    want.push_back({1, x + 1.0, ze + 0.5});
    want.push_back({0, x + 1.0, 2.1});
  }
  for (Move m : std::vector<Move>{{0, 40.4, 2.1}, {1, 40.4, -19.9}, {1, 60.4, -29.9}, {1, 60.4, -49.9},
                                  {1, 100.4, -49.9}, {0, 100, 2}})
    want.push_back(m);
  expect_moves(r, run.cycle_start, want);
  for (size_t n = r.size() - 5; n < r.size() - 1; ++n) EXPECT_EQ(r[n].arg, 2000) << n;
  EXPECT_LE(run.max_step, 4u);
  EXPECT_EQ(g_cyc_g71_active, 0u);
}

TEST_F(Cycles, G70FinishesAndPreparationGoesOn) {
  std::vector<std::string> prog = kG71;
  // A feed word in the profile: G71 ignores it, G70 obeys it.
  prog[5] = "G01 Z-20. F0.3";
  prog.push_back("G70 P10 Q20");
  prog.push_back("G00 X120.");
  Trace run = run_program(prog);
  ASSERT_TRUE(alarms().empty());
  const auto& r = run.recs;
  // The G71 semi-finishing rows keep the cycle's feed.
  ASSERT_GE(r.size(), 67u + 7u);
  EXPECT_EQ(r[run.cycle_start + 62].arg, 2000);
  const size_t g70 = run.cycle_start + 67;
  expect_moves(r, g70, {{0, 40, 2}, {1, 40, -20}, {1, 60, -30}, {1, 60, -50}, {1, 100, -50}, {0, 100, 2},
                        {0, 120, 2}});
  EXPECT_EQ(r[g70 + 1].arg, 3000) << "G70 runs the profile's own feed";
  EXPECT_EQ(g_cyc_g70_active, 0u);
}

TEST_F(Cycles, ProfileElsewhereResumesAfterTheCycle) {
  Trace run = run_program(with_start({"G71 P10 Q20 F0.2", "G00 X110.", "M30", "N10 G00 X40.", "G01 Z-20.",
                                    "N20 X100."}));
  ASSERT_TRUE(alarms().empty());
  // Preparation went on after the G71 block: the X110 rapid follows the cycle.
  bool found = false;
  for (const ExecRecord& r : run.recs) found |= r.letter == 'G' && r.words[4] == 110 * MM;
  EXPECT_TRUE(found);
}

TEST_F(Cycles, G72FacesInZ) {
  Trace run = run_program(with_start({"G72 W1. R0.5", "G72 P30 Q40 U0.4 W0.1 F0.2", "N30 G00 Z-6.", "G01 X40.",
                                    "N40 Z2."}));
  ASSERT_TRUE(alarms().empty());
  const auto& r = run.recs;
  ASSERT_EQ(r.size() - run.cycle_start, 37u);
  std::vector<Move> want = {{0, 100.4, 2.1}};
  for (int k = 1; k <= 8; ++k) {
    const f64 z = 2.1 - k;
    want.push_back({0, 100.4, z});
    want.push_back({1, 40.4, z});
    want.push_back({1, 41.4, z + 0.5});
    want.push_back({0, 100.4, z + 0.5});
  }
  for (Move m : std::vector<Move>{{0, 100.4, -5.9}, {1, 40.4, -5.9}, {1, 40.4, 2.1}, {0, 100, 2}})
    want.push_back(m);
  expect_moves(r, run.cycle_start, want);
}

TEST_F(Cycles, G73RepeatsThePatternShifted) {
  std::vector<std::string> prog = kG71;
  prog[2] = "G73 U3. W0 R3";
  prog[3] = "G73 P10 Q20 U0.4 W0.1 F0.2";
  Trace run = run_program(prog);
  ASSERT_TRUE(alarms().empty());
  ASSERT_EQ(run.recs.size() - run.cycle_start, 19u);
  std::vector<Move> want = {{0, 106.4, 2.1}};
  for (int pass = 0; pass < 3; ++pass) {
    const f64 s = 6 - 3 * pass;
    if (pass > 0) want.push_back({0, 100.4 + s, 2.1});
    for (Move m : std::vector<Move>{{0, 40.4, 2.1}, {1, 40.4, -19.9}, {1, 60.4, -29.9}, {1, 60.4, -49.9},
                                    {1, 100.4, -49.9}})
      want.push_back({m.code, m.x + s, m.z});
  }
  want.push_back({0, 100, 2});
  expect_moves(run.recs, run.cycle_start, want);

  // One division still runs two passes.
  nc_prep_reset_state();
  g_plc_g[46] |= 0x08;
  prog[2] = "G73 U3. W0 R1";
  Trace two = run_program(prog);
  EXPECT_EQ(two.recs.size() - two.cycle_start, 1u + 5u + 1u + 5u + 1u);
}

TEST_F(Cycles, SetUpAlarms) {
  struct Case {
    const char* what;
    std::vector<std::string> body;
    u32 alarm, info;  // info: the line (1 = the first line after O0001)
  } cases[] = {
      {"X rising then falling", {"G71 P10 Q20 F0.2", "N10 G00 X40.", "G01 X60. Z-10.", "N20 X50. Z-20."}, 31, 7},
      {"arc over the top", {"G71 P10 Q20 F0.2", "N10 G00 X40.", "G01 Z-10.", "N20 G02 X60. Z-30. R15."}, 31, 7},
      {"P = Q", {"G71 P10 Q10 F0.2", "N10 G00 X40.", "N20 X100."}, 35, 4},
      {"unknown N", {"G71 P10 Q30 F0.2", "N10 G00 X40.", "N20 X100."}, 36, 4},
      {"no Q", {"G71 P10 F0.2", "N10 G00 X40.", "N20 X100."}, 37, 4},
      {"G71 first with Z", {"G71 P10 Q20 F0.2", "N10 G00 X40. Z0.", "N20 X100."}, 57, 5},
      {"G72 first with X", {"G72 P10 Q20 F0.2", "N10 G00 X40. Z0.", "N20 X100."}, 58, 5},
      {"first G02", {"G71 P10 Q20 F0.2", "N10 G02 X40. R5.", "N20 X100."}, 63, 5},
      {"first without motion", {"G71 P10 Q20 F0.2", "N10 X40.", "N20 X100."}, 56, 5},
      {"G04 with G01", {"G71 P10 Q20 F0.2", "N10 G00 X40.", "G04 G01 X50.", "N20 X100."}, 14, 6},
      {"G65 H", {"G71 P10 Q20 F0.2", "N10 G00 X40.", "G65 H01 P#1 Q1", "N20 X100."}, 64, 6},
      {"start inside the profile", {"G00 X50.", "G71 P10 Q20 F0.2", "N10 G00 X40.", "G01 Z-20.", "N20 X60."}, 66, 5},
      {"statement in the profile", {"G71 P10 Q20 F0.2", "N10 G00 X40.", "#1=1", "N20 X100."}, 64, 6},
      {"G65 P in the profile", {"G71 P10 Q20 F0.2", "N10 G00 X40.", "G65 P9010 A1.", "N20 X100."}, 55, 6},
      {"G66 P in the profile", {"G71 P10 Q20 F0.2", "N10 G00 X40.", "G66 P11", "N20 X100."}, 55, 6},
      {"M98 in the profile", {"G71 P10 Q20 F0.2", "N10 G00 X40.", "M98 P20", "N20 X100."}, 55, 6},
      {"G70 statement line", {"G70 P10 Q20", "N10 G00 X40.", "#1=1", "N20 X100."}, 64, 6},
      {"G70 G65 P line", {"G70 P10 Q20", "N10 G00 X40.", "G65 P9010 A1.", "N20 X100."}, 55, 6},
  };
  for (const Case& c : cases) {
    nc_prep_reset_state();
    prep_.clear();
    std::vector<std::string> body = c.body;
    Trace run = run_program(with_start(body));
    ASSERT_FALSE(alarms().empty()) << c.what;
    EXPECT_EQ(alarms()[0], (std::pair<u32, u32>(c.alarm, c.info))) << c.what;
    for (const ExecRecord& r : run.recs) {
      EXPECT_FALSE(r.letter == 'G' && r.code == 65) << c.what << ": a statement record was queued";
      EXPECT_FALSE(r.letter == 'M' && r.code == 98) << c.what << ": a call was queued";
    }
    EXPECT_EQ(g_g66_active[0], 0u) << c.what;
  }
}

TEST_F(Cycles, ProfileLengthLimit) {
  for (int gap : {99, 100}) {
    nc_prep_reset_state();
    prep_.clear();
    std::vector<std::string> body = {"G71 P10 Q20 F0.2", "N10 G00 X40."};
    for (int n = 1; n < gap; ++n) body.push_back("G01 Z-" + std::to_string(n) + ".");
    body.push_back("N20 X100.");
    run_program(with_start(body));
    if (gap == 99)
      EXPECT_TRUE(alarms().empty());
    else
      EXPECT_EQ(alarms()[0], (std::pair<u32, u32>(34, 4)));
  }
}

TEST_F(Cycles, ShallowProfileAndModalAfterwards) {
  // Total depth below one cut: straight to the rows. After a profile ending
  // in G01, a block with only X moves at feed.
  Trace run = run_program(with_start({"G71 P10 Q20 F0.2", "N10 G00 X99.", "G01 Z-20.", "N20 X100.", "X105."}));
  ASSERT_TRUE(alarms().empty());
  expect_moves(run.recs, run.cycle_start,
               {{0, 100, 2}, {0, 99, 2}, {1, 99, -20}, {1, 100, -20}, {0, 100, 2}, {1, 105, 2}});
}

TEST_F(Cycles, HeldMComesAfterTheFinalRapid) {
  Trace run = run_program(with_start({"G71 P10 Q20 F0.2 M00", "N10 G00 X96.", "G01 Z-20.", "N20 X100."}));
  ASSERT_TRUE(alarms().empty());
  ASSERT_GE(run.recs.size(), 2u);
  const ExecRecord& last = run.recs.back();
  EXPECT_EQ(last.letter, 'M');
  EXPECT_EQ(last.code, 0);
  const ExecRecord& rapid = run.recs[run.recs.size() - 2];
  EXPECT_EQ(rapid.code, 0);
  EXPECT_EQ(rapid.words[4], 100 * MM);
}

TEST_F(Cycles, PassMeetingTheStartZQueuesOnlyItsInFeed) {
  // The face X 40 -> 81 lies on the start Z (2.1 with the allowance): the
  // passes below X 81.4 cross it there and cut nothing.
  Trace run = run_program(with_start({"G71 U2. R0.5", "G71 P10 Q20 U0.4 W0.1 F0.2", "N10 G00 X40.", "G01 X81.",
                                      "Z-30.", "N20 X100."}));
  ASSERT_TRUE(alarms().empty());
  std::vector<Move> want = {{0, 100.4, 2.1}};
  for (int k = 1; k <= 15; ++k) {
    const f64 x = 100.4 - 4 * k;
    want.push_back({0, x, 2.1});
    if (x < 81.4) continue;
    want.push_back({1, x, -29.9});
    want.push_back({1, x + 1.0, -29.4});
    want.push_back({0, x + 1.0, 2.1});
  }
  for (Move m : std::vector<Move>{{0, 40.4, 2.1}, {1, 81.4, 2.1}, {1, 81.4, -29.9}, {1, 100.4, -29.9}, {0, 100, 2}})
    want.push_back(m);
  EXPECT_EQ(run.recs.size() - run.cycle_start, want.size());
  expect_moves(run.recs, run.cycle_start, want);
}

TEST_F(Cycles, CompensationEndsForTheCycleUnlessOnACurve) {
  // Under G42 the cycle cancels compensation for its moves; an arc as the
  // last compensated move cannot be cancelled from and raises 259 on the
  // cycle block, before anything of it is queued.
  const std::vector<std::string> profile = {"N10 G00 X96.", "G01 Z-20.", "N20 X100."};
  std::vector<std::string> line = {"G42 G01 X100. Z2. F0.2", "G71 P10 Q20 F0.2"};
  line.insert(line.end(), profile.begin(), profile.end());
  line.push_back("G40 G00 X110.");
  Trace ok = run_program(with_start(line));
  EXPECT_TRUE(alarms().empty());
  bool roughed = false;
  for (const ExecRecord& r : ok.recs) roughed = roughed || (r.line == 4 && r.code == 1);
  EXPECT_TRUE(roughed) << "the cycle block's passes were queued";
  EXPECT_EQ(g_cyc_g71_active, 0u);

  nc_prep_reset_state();
  prep_.clear();
  std::vector<std::string> arc = {"G42 G01 X96. Z4. F0.2", "G02 X100. Z2. R2.", "G71 P10 Q20 F0.2"};
  arc.insert(arc.end(), profile.begin(), profile.end());
  Trace refused = run_program(with_start(arc));
  ASSERT_FALSE(alarms().empty());
  EXPECT_EQ(alarms()[0], (std::pair<u32, u32>(259, 6)));
  EXPECT_EQ(g_cyc_g71_active, 0u);
  for (const ExecRecord& r : refused.recs) EXPECT_NE(r.line, 5) << "a record of the cycle block was queued";
}

TEST_F(Cycles, TheOneHoldSlotIsNotOverwrittenByTheOtherKind) {
  // Inside a G70 profile under G42 a T waits for the cancel corner and an
  // M00 waits for the end of the cycle; both use one slot, so the second of
  // the other kind raises 20 on its block and the first stays held.
  struct Case {
    const char* first;
    const char* second;
    u8 kept_letter;
    u16 kept_code;
  } cases[] = {{"T0100", "M00", 'T', 100}, {"M00", "T0100", 'M', 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    nc_prep_reset_state();
    prep_.clear();
    run_program(with_start({"G00 X110. Z5.", "G42 G01 X100. Z2. F0.2", "G70 P10 Q20", "N10 G00 X40.",
                            "G01 Z-20.", c.first, c.second, "N20 X100."}));
    ASSERT_FALSE(alarms().empty());
    EXPECT_EQ(alarms()[0], (std::pair<u32, u32>(20, 10)));
    EXPECT_EQ(g_mst_pending.letter, c.kept_letter);
    EXPECT_EQ(g_mst_pending.code, c.kept_code);
  }

  // Two M codes in one cycle: the later replaces the earlier.
  nc_prep_reset_state();
  prep_.clear();
  Trace run = run_program(with_start({"G70 P10 Q20", "N10 G00 X40.", "M00", "M01", "N20 G01 Z-20. F0.2"}));
  ASSERT_TRUE(alarms().empty());
  int m00 = 0, m01 = 0;
  for (const ExecRecord& r : run.recs) {
    m00 += r.letter == 'M' && r.code == 0;
    m01 += r.letter == 'M' && r.code == 1;
  }
  EXPECT_EQ(m00, 0);
  EXPECT_EQ(m01, 1);
}

AxisWords words_of(const ExecRecord& r) {
  AxisWords w;
  std::memcpy(&w, r.words, sizeof w);
  return w;
}

// Signed distance in radius units of the record's tool-centre end from the
// line through the programmed points a and b (diameters): positive to the
// right of a -> b, the side of G42.
f64 right_of(const ExecRecord& r, f64 ax, f64 az, f64 bx, f64 bz) {
  const AxisWords w = words_of(r);
  const f64 dr = (bx - ax) / 2 * MM, dz = (bz - az) * MM;
  const f64 pr = w.machine.x / 2.0 - ax / 2 * MM, pz = w.machine.z - az * MM;
  return (pz * dr - pr * dz) / std::hypot(dr, dz);
}

TEST_F(Cycles, ProfileCyclesUnderG42) {
  // G71 cancels compensation on the approach line, roughs as without it and
  // restores it; G70 starts it up at N10, follows the profile at the nose
  // radius, cancels it on its return and restarts it with the next line.
  par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
  auto program = [](const char* approach) {
    return std::vector<std::string>{"T0101", "G98", "G98 G00 X120. Z10.", approach,
                                    "G71 P10 Q20 U0.4 W0.1 F200.", "N10 G00 X40.", "G01 Z-20.",
                                    "X60. Z-30.", "Z-50.", "N20 X100.", "G70 P10 Q20",
                                    "G40 G00 X150. Z20.", "M30"};
  };
  struct After {
    u32 mode = 9, state = 9, side_state = 9, restore = 9;
  } after_g71, after_g70;
  Trace comp = run_program(program("G42 G01 X100. Z2. F200."), [&](u16 line) {
    if (line != 5 && line != 11) return;
    After& a = line == 5 ? after_g71 : after_g70;
    a = {g_trc_mode, g_trc_state[0], g_trc_state[2], g_offset_restore_pending};
  });
  ASSERT_TRUE(alarms().empty());
  const std::vector<ExecRecord>& r = comp.recs;
  std::string text;
  for (const ExecRecord& e : r) text += nc_prep_record_text(e) + "\n";
  SCOPED_TRACE(text);

  // The approach line leaves as the cancel: unchanged, at its plain end.
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(r[2].line, 4);
  EXPECT_EQ(r[2].code, 1);
  EXPECT_EQ(r[2].arg, 2000000);
  EXPECT_EQ(words_of(r[2]).machine.x, 100 * MM);
  EXPECT_EQ(words_of(r[2]).machine.z, 2 * MM);
  EXPECT_EQ(words_of(r[2]).segment, 0);

  // From the first move (the T record carries no position words) up to
  // G71's return rapid every record is the uncompensated run's.
  size_t g70 = 0;
  while (g70 < r.size() && r[g70].line != 11 && !(r[g70].line == 6 && r[g70].ofs.comp_mode != 0)) ++g70;
  ASSERT_LT(g70, r.size());
  ASSERT_EQ(r[g70 - 1].line, 5);
  nc_prep_reset_state();
  prep_.clear();
  par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
  Trace plain = run_program(program("G01 X100. Z2. F200."));
  ASSERT_TRUE(alarms().empty());
  ASSERT_GT(plain.recs.size(), g70);
  for (size_t n = 1; n < g70; ++n) {
    EXPECT_EQ(nc_prep_record_text(r[n]), nc_prep_record_text(plain.recs[n])) << n;
    EXPECT_EQ(words_of(r[n]).segment, 0) << n;
    EXPECT_EQ(r[n].ofs.comp_mode, 0u) << n;
  }
  EXPECT_EQ(after_g71.mode, 2u);
  EXPECT_EQ(after_g71.state, 0u);
  EXPECT_EQ(after_g71.restore, 1u);

  // G70: each profile line once, its end at the nose radius to the right of
  // its own element and of the next one (N10 starts up: only the next).
  const f64 profile[][2] = {{100, 2}, {40, 2}, {40, -20}, {60, -30}, {60, -50}, {100, -50}};
  ASSERT_EQ(r.size(), g70 + 8);
  for (u16 k = 0; k < 5; ++k) {
    const ExecRecord& e = r[g70 + k];
    SCOPED_TRACE(k);
    EXPECT_EQ(e.line, 6 + k);
    EXPECT_EQ(e.ofs.comp_mode, 2u);
    EXPECT_LE(words_of(e).segment, 1);
    if (k > 0) {
      EXPECT_NEAR(right_of(e, profile[k][0], profile[k][1], profile[k + 1][0], profile[k + 1][1]), 8000, 2);
    }
    if (k < 4) {
      EXPECT_NEAR(right_of(e, profile[k + 1][0], profile[k + 1][1], profile[k + 2][0], profile[k + 2][1]), 8000,
                  2);
    }
  }
  // The return rapid cancels at the plain start point; the G40 line, started
  // up and cancelled at once, goes to its plain end.
  const ExecRecord& back = r[g70 + 5];
  EXPECT_EQ(back.line, 11);
  EXPECT_EQ(back.code, 0);
  EXPECT_EQ(words_of(back).machine.x, 100 * MM);
  EXPECT_EQ(words_of(back).machine.z, 2 * MM);
  EXPECT_EQ(after_g70.mode, 2u);
  EXPECT_EQ(after_g70.state, 0u);
  EXPECT_EQ(after_g70.side_state, 0u);
  const ExecRecord& g40 = r[g70 + 6];
  EXPECT_EQ(g40.line, 12);
  EXPECT_EQ(g40.code, 0);
  EXPECT_EQ(words_of(g40).machine.x, 150 * MM);
  EXPECT_EQ(words_of(g40).machine.z, 20 * MM);
  EXPECT_EQ(g40.ofs.comp_mode, 0u);
  EXPECT_EQ(r[g70 + 7].letter, 'M');
  EXPECT_EQ(g_trc_mode, 0u);
}

TEST_F(Cycles, G70LineQueuesAtMostItsRecords) {
  Trace run = run_program(with_start({"G70 P10 Q20", "N10 M08 S500 T0101 G01 X10. F0.1", "N20 Z-1."}));
  ASSERT_TRUE(alarms().empty());
  EXPECT_LE(run.max_step, 16u);
  EXPECT_GE(run.max_step, 4u);
}

// A conic row between Z-20 and Z-40 of "X40. / Z-20. / <conic> X60. Z-40. /
// G01 Z-50. / X100.": G71's cuts over it end on the curve shifted by the
// allowance, its semi-finishing row and G70's own block queue the same
// conic record; a later block without a motion code stays a conic and
// raises the conic's alarm.
TEST_F(Cycles, ConicRowsRoughAndFinish) {
  struct Case {
    const char* block;
    u16 code;
    f64 (*z_at)(f64 x);  // Z of the finished curve at diameter x
  } cases[] = {
      // A 20 along Z, B 10: G6.3 around X40. Z-40. (convex), G6.2 around
      // X60. Z-20. (hollow).
      {"G6.3 X60. Z-40. A20. B10.", 126,
       [](f64 x) { const f64 u = (x - 40) / 2; return -40 + 20 * std::sqrt(1 - u * u / 100); }},
      {"G6.2 X60. Z-40. A20. B10. Q180000", 124,
       [](f64 x) { const f64 u = (x - 60) / 2; return -20 - 20 * std::sqrt(1 - u * u / 100); }},
      // p 10 mm: G7.2 opens toward +Z from X90. Z-51.25, G7.3 (the axis
      // turned) toward -Z from X10. Z-8.75.
      {"G7.2 X60. Z-40. P10000", 144, [](f64 x) { const f64 u = (x - 90) / 2; return -51.25 + u * u / 20; }},
      {"G7.3 X60. Z-40. P10000 Q0", 146, [](f64 x) { const f64 u = (x - 10) / 2; return -8.75 - u * u / 20; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    nc_prep_reset_state();
    prep_.clear();
    g_plc_g[46] |= 0x08;
    Trace run = run_program(with_start({"G71 U2. R0.5", "G71 P10 Q20 U0.4 W0.1 F0.2", "N10 G00 X40.", "G01 Z-20.",
                                        c.block, "G01 Z-50.", "N20 X100.", "G70 P10 Q20"}));
    ASSERT_TRUE(alarms().empty());
    EXPECT_LE(run.max_step, 4u);
    const auto& r = run.recs;
    int cuts = 0;
    std::vector<const ExecRecord*> conics;
    for (size_t n = run.cycle_start + 1; n < r.size(); ++n) {
      const f64 x = r[n].words[4] / f64(MM), z = r[n].words[5] / f64(MM);
      // A cut: a feed down Z from its in-feed at the same X.
      if (r[n].line == 4 && r[n].code == 1 && r[n - 1].code == 0 && r[n - 1].words[4] == r[n].words[4] &&
          x > 40.5 && x < 60.3) {
        ++cuts;
        EXPECT_NEAR(z, c.z_at(x - 0.4) + 0.1, 2e-4) << "cut at X" << x;
      }
      if (r[n].line == 7) conics.push_back(&r[n]);
    }
    EXPECT_EQ(cuts, 4) << "the passes at X44.4 to X56.4";
    ASSERT_EQ(conics.size(), 2u) << "the semi-finishing row and G70's block";
    const ExecRecord& row = *conics[0];
    const ExecRecord& fin = *conics[1];
    EXPECT_EQ(row.code, c.code);
    EXPECT_EQ(fin.code, c.code);
    EXPECT_EQ(row.words[4], 604000);
    EXPECT_EQ(row.words[5], -399000);
    EXPECT_EQ(fin.words[4], 600000);
    EXPECT_EQ(fin.words[5], -400000);
    // Centre or vertex from the start, angle and axes: the allowance moves
    // the whole curve.
    EXPECT_EQ(row.a, fin.a);
    EXPECT_EQ(row.b, fin.b);
    EXPECT_EQ(row.c, fin.c);
    EXPECT_EQ(row.conic_a, fin.conic_a);
    EXPECT_EQ(row.conic_b, fin.conic_b);
    EXPECT_EQ(r.back().code, 0);
    EXPECT_EQ(r.back().words[4], 100 * MM);
    EXPECT_EQ(r.back().words[5], 2 * MM);
  }
}

TEST_F(Cycles, ConicRowAlarms) {
  struct Case {
    const char* cycle;
    std::vector<std::string> rows;
    u32 alarm, info;  // info: the line (the conic is line 7)
  } cases[] = {
      // A block after the conic without a motion code is a conic without
      // its words, as it is outside a cycle.
      {"G71", {"G6.2 X60. Z-40. A20. B10.", "Z-50."}, 18, 8},
      {"G71", {"G7.2 X60. Z-40. P10000", "Z-50."}, 20, 8},
      {"G73", {"G7.2 X60. Z-40. P10000", "Z-50."}, 18, 8},
      {"G71", {"G6.3 X60. Z-40. A20.", "G01 Z-50."}, 18, 7},
      {"G71", {"G6.3 X60. Z-80. A20. B10.", "G01 Z-90."}, 18, 7},  // chord longer than 2a
      {"G71", {"G7.2 X60. Z-40.", "G01 Z-50."}, 20, 7},
      {"G73", {"G7.2 X60. Z-40.", "G01 Z-50."}, 18, 7},
      // p 0.01 mm: the vertex lies between the ends, which sit on both
      // sides of the axis.
      {"G71", {"G7.2 X60. Z-40. P10", "G01 Z-50."}, 31, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows[0] + " / " + c.rows[1] + " in " + c.cycle);
    nc_prep_reset_state();
    prep_.clear();
    std::vector<std::string> body = {std::string(c.cycle) + " P10 Q20 U0.4 W0.1 F0.2", "N10 G00 X40.", "G01 Z-20."};
    body.insert(body.end(), c.rows.begin(), c.rows.end());
    body.push_back("N20 X100.");
    Trace run = run_program(with_start(body));
    ASSERT_FALSE(alarms().empty());
    EXPECT_EQ(alarms()[0], (std::pair<u32, u32>(c.alarm, c.info)));
    for (size_t n = run.cycle_start + 1; n < run.recs.size(); ++n) ADD_FAILURE() << "a cycle move after the approach";
  }

  // Equal axes: an arc row of the circle.
  nc_prep_reset_state();
  prep_.clear();
  Trace run = run_program(with_start({"G71 P10 Q20 F0.2", "N10 G00 X40.", "G01 Z-20.", "G6.3 X60. Z-30. A10. B10.",
                                      "G01 Z-50.", "N20 X100."}));
  ASSERT_TRUE(alarms().empty());
  int arcs = 0;
  for (const ExecRecord& r : run.recs) arcs += r.line == 6 && r.code == 3 && r.words[5] == -30 * MM;
  EXPECT_EQ(arcs, 1);
}

TrcElement row(u8 kind, i32 x, i32 z, i32 i = 0, i32 k = 0, i32 r = 0) {
  TrcElement e{};
  e.kind = kind;
  e.end.x = x;
  e.end.z = z;
  e.i = i;
  e.k = k;
  e.r_or_angle = r;
  return e;
}

TEST(CycleRows, ArcCrossingAndChecks) {
  const TrcElement prev = row(1, 404000, -99000);
  const TrcElement arc = row(2, 604000, -199000, 100000, 0, 100000);
  EXPECT_EQ(cyc_cross_row(&arc, &prev, 504000, 71), -185602);
  EXPECT_EQ(cyc_check_arc_row(&arc, &prev), 1u);
  const TrcElement ccw = row(3, 604000, -199000, 100000, 0, 100000);
  EXPECT_EQ(cyc_check_arc_row(&ccw, &prev), 0u) << "the other way round spans more than half";

  // Lines, both axes.
  const TrcElement line = row(1, 600000, -300000);
  const TrcElement from = row(1, 400000, -200000);
  EXPECT_EQ(cyc_cross_row(&line, &from, 500000, 71), -250000);
  EXPECT_EQ(cyc_cross_row(&line, &from, -250000, 72), 500000);
}

TEST(CycleRows, ConicCrossingsLieOnTheCurve) {
  // Ellipse a = 20 mm along Z, b = 10 mm, centre (radius 20, Z -30): a quarter
  // from (X 60, Z -30) to (X 40, Z -50), X falling: clockwise 124.
  const TrcElement prev = row(1, 600000, -300000);
  TrcElement e = row(126, 400000, -500000, -100000, 0, 0);
  e.a_or_p = 200000;
  e.b = 100000;
  for (i32 x : {420000, 500000, 580000}) {
    const i32 z = cyc_cross_row(&e, &prev, x, 71);
    const f64 u = x / 2.0 - 200000, w = z + 300000.0;
    EXPECT_NEAR(std::sqrt(u * u / 1e10 + w * w / 4e10), 1.0, 2e-5) << x;
    EXPECT_LE(z, -300000);
    EXPECT_GE(z, -500000);
  }
  // Forced just outside: the extreme point, not NaN.
  EXPECT_EQ(cyc_cross_row(&e, &prev, 600002, 71), -300000);

  // Parabola z = vz + u^2 / (2p) (axis along +Z, angle 90000), p = 10 mm,
  // vertex (radius 20, Z -50), from X 40 to X 60.
  const TrcElement pprev = row(1, 400000, -500000);
  TrcElement p = row(144, 600000, -450000, 0, 0, 90000);
  p.a_or_p = 100000;
  for (i32 x : {450000, 550000}) {
    const i32 z = cyc_cross_row(&p, &pprev, x, 71);
    const f64 u = x / 2.0 - 200000;
    EXPECT_NEAR(z, -500000 + u * u / 200000, 1.0) << x;
  }
  for (i32 z : {-480000, -460000}) {
    const i32 x = cyc_cross_row(&p, &pprev, z, 72);
    const f64 u = std::sqrt((z + 500000.0) * 200000.0);
    EXPECT_NEAR(x, 2 * (200000 + u), 2.0) << z;
  }
}

}  // namespace
