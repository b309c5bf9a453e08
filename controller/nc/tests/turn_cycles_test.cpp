// Peck cycles G74/G75 and the single cycles G90/G94: the legs they queue,
// their modal words, alarms and the step sizes of the peck stepper.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <cstring>

#include "controller/compensation/trc.h"
#include "controller/motion/motion.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/cycles.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/program/program_store.h"
#include "controller/nc/offsets.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/plc_signals.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/param.h"
#include "tests/support/nc_prep.h"

namespace {

constexpr i32 MM = 10000;

void load(const std::vector<std::string>& lines) {
  u16 n = 0;
  std::snprintf(g_prog_lines[n++], NC_PROG_LINE_BYTES, "O0001\r\n");
  for (const std::string& l : lines) std::snprintf(g_prog_lines[n++], NC_PROG_LINE_BYTES, "%s\r\n", l.c_str());
  g_prog_lines[n][0] = 0;
  g_prog_line_count = n;
}

bool peck_active() { return g_cyc_g74_active || g_cyc_g75_active; }
bool cycle_active() { return peck_active() || g_cyc_g76_active || g_cyc_g92_active; }

struct Trace {
  std::vector<ExecRecord> recs;
  u32 max_step = 0;
};

void take(Trace& run, u32* n) {
  ExecRecord r;
  while (nc_queue_take(&r)) {
    run.recs.push_back(r);
    ++*n;
  }
}

// The run task's loop: a line, or a stepper call while a cycle runs.
Trace run_program(const std::vector<std::string>& lines) {
  os_kernel_init();
  alm_init();
  alm_history_clear();
  load(lines);
  Trace run;
  g_cur_line = 1;
  while (g_alm_current < 0 && g_prog_lines[g_cur_line][0] != 0) {
    nc_decode_line(g_prog_lines[g_cur_line], &g_cur_line);
    ++g_cur_line;
    nc_exec_block();
    u32 n = 0;
    take(run, &n);
    while (cycle_active() && g_alm_current < 0) {
      n = 0;
      cyc_step_active();
      take(run, &n);
      if (n > run.max_step) run.max_step = n;
    }
  }
  return run;
}

class TurnCycles : public ::testing::Test {
 protected:
  void SetUp() override {
    prep_.mode(MODE_AUTO);
    g_plc_g[46] |= 0x08;  // parameter writing enabled
    par_set_word(41, 500);
  }
  void TearDown() override {
    g_plc_g[46] &= static_cast<u8>(~0x08);
    g_prog_lines[0][0] = 0;
  }
  std::vector<std::pair<u32, u32>> alarms() const { return prep_.alarms(); }
  NcPrep prep_;
};

struct Move {
  u16 code;
  f64 x, z;
};

// The motion records from the first of the given code on.
std::vector<ExecRecord> from_code(const std::vector<ExecRecord>& recs, u16 code) {
  std::vector<ExecRecord> out;
  bool on = false;
  for (const ExecRecord& r : recs) {
    on |= r.letter == 'G' && r.code == code;
    // Motion records only: a statement line queues its own.
    const bool motion = r.code <= 3 || r.code == 32 || r.code == 92 || r.code == 220 || r.code == 90 || r.code == 94 || r.code == 218 || r.code == 222;
    if (on && r.letter == 'G' && motion) out.push_back(r);
  }
  return out;
}

void expect_moves(const std::vector<ExecRecord>& recs, const std::vector<Move>& want) {
  ASSERT_EQ(recs.size(), want.size());
  for (size_t n = 0; n < want.size(); ++n) {
    EXPECT_EQ(recs[n].code, want[n].code) << "record " << n;
    EXPECT_EQ(recs[n].words[4], std::lround(want[n].x * MM)) << "X of record " << n;
    EXPECT_EQ(recs[n].words[5], std::lround(want[n].z * MM)) << "Z of record " << n;
  }
}

TEST_F(TurnCycles, G90RepeatsAtANewDiameterAndG94StartsAfresh) {
  Trace run = run_program({"G00 X50. Z2.", "G90 X40. Z-20. F0.2", "X35.", "G94 X20. Z-2."});
  ASSERT_TRUE(alarms().empty());
  const std::vector<ExecRecord> r = from_code(run.recs, 90);
  expect_moves(r, {{90, 40, 2}, {218, 40, -20}, {218, 50, -20}, {90, 50, 2},
                   {90, 35, 2}, {218, 35, -20}, {218, 50, -20}, {90, 50, 2},
                   {94, 50, -2}, {222, 20, -2}, {222, 20, 2}, {94, 50, 2}});
  // Rapid legs: axis states Z x 256 + X, then the modal distances and taper.
  EXPECT_EQ(r[0].arg, 257);
  EXPECT_EQ(r[0].a, -100000);
  EXPECT_EQ(r[0].b, -220000);
  EXPECT_EQ(r[0].c, 0);
  EXPECT_EQ(r[1].arg, 2000);
  EXPECT_EQ(r[0].index_in_block, 1);
  EXPECT_EQ(r[1].index_in_block, 2);
  EXPECT_EQ(r[4].a, -150000) << "the X35. cycle keeps the Z length";
  EXPECT_EQ(r[4].b, -220000);
  EXPECT_EQ(r[8].a, -300000) << "G94 after G90 does not take G90's distances";
  EXPECT_EQ(r[8].b, -40000);
  // A single cycle ends where it started.
  EXPECT_EQ(g_prog_pos[4], 50 * MM);
  EXPECT_EQ(g_prog_pos[5], 2 * MM);
}

TEST_F(TurnCycles, TaperLimits) {
  struct Case {
    const char* block;
    u32 alarm;  // 0 none
  };
  const Case cases[] = {
      {"G90 X40. Z-20. R6.", 32}, {"G90 X40. Z-20. R5.", 0},  {"G90 X60. Z-20. R-6.", 32},
      {"G94 X20. Z-2. R4.1", 33}, {"G94 X20. Z-2. R-4.1", 0}, {"G94 X20. Z6. R-4.1", 33},
  };
  for (const Case& c : cases) {
    nc_prep_reset_state();
    g_plc_g[46] |= 0x08;
    prep_.clear();
    Trace run = run_program({"G00 X50. Z2.", c.block});
    if (c.alarm == 0) {
      EXPECT_TRUE(alarms().empty()) << c.block;
      EXPECT_EQ(from_code(run.recs, c.block[2] == '0' ? 90 : 94).size(), 4u) << c.block;
    } else {
      EXPECT_EQ(alarms(), (std::vector<std::pair<u32, u32>>{{c.alarm, 3}})) << c.block;
    }
  }
  // Taper on the rapid leg: it starts 2 x R off the end diameter.
  nc_prep_reset_state();
  prep_.clear();
  Trace run = run_program({"G00 X50. Z2.", "G90 X40. Z-20. R-2. F0.2"});
  EXPECT_EQ(from_code(run.recs, 90)[0].words[4], 36 * MM);
  EXPECT_EQ(from_code(run.recs, 90)[0].c, -20000);
}

TEST_F(TurnCycles, EmptyLineAndStatementRepeatTheCycleInAuto) {
  Trace run = run_program({"G00 X50. Z2.", "G90 X40. Z-20. F0.2", "#100=1", "X35.", "N100"});
  ASSERT_TRUE(alarms().empty());
  const std::vector<ExecRecord> r = from_code(run.recs, 90);
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(r[4].words[4], 35 * MM);
  EXPECT_EQ(r[8].words[4], 35 * MM) << "N100 repeats the last cycle";
  EXPECT_EQ(r[9].words[5], -20 * MM);
}

TEST_F(TurnCycles, G74PecksDownWithRetract) {
  Trace run = run_program({"G00 X0 Z0", "G74 R0.5", "G74 Z-10. Q3000 F0.1", "G00 X5."});
  ASSERT_TRUE(alarms().empty());
  EXPECT_EQ(g_word_params[41], 500);
  const std::vector<ExecRecord> r = from_code(run.recs, 1);
  expect_moves(r, {{1, 0, -3}, {0, 0, -2.5}, {1, 0, -6}, {0, 0, -5.5}, {1, 0, -9}, {0, 0, -8.5},
                   {1, 0, -10}, {0, 0, 0}, {0, 0, 0}, {0, 5, 0}});
  EXPECT_EQ(r[1].arg, 1000) << "the cycle's rapids carry the modal feed";
  EXPECT_LE(run.max_step, 5u);
  EXPECT_EQ(g_cyc_g74_active, 0u);

  // Pecks that miss the bottom: the last feed goes from the retract point.
  nc_prep_reset_state();
  g_plc_g[46] |= 0x08;
  par_set_word(41, 500);
  Trace four = run_program({"G00 X0 Z0", "G74 Z-10. Q2500 F0.1"});
  const std::vector<ExecRecord> f = from_code(four.recs, 1);
  ASSERT_EQ(f.size(), 11u);
  EXPECT_EQ(f[7].words[5], -95000);
  EXPECT_EQ(f[8].words[5], -10 * MM);
}

TEST_F(TurnCycles, G74HolePositions) {
  struct Case {
    const char* block;
    std::vector<f64> holes;
  };
  const Case cases[] = {
      {"G74 X20. Z-10. P5000 Q3000 F0.1", {30, 25, 20}},
      {"G74 X20. Z-10. P3000 Q3000 F0.1", {30, 27, 24, 21, 20}},
      {"G74 X20. Z-10. Q3000 F0.1", {30, 20}},
      {"G74 X40. Z-10. P5000 Q3000 F0.1", {30, 35, 40}},
  };
  for (const Case& c : cases) {
    nc_prep_reset_state();
    g_plc_g[46] |= 0x08;
    prep_.clear();
    par_set_word(41, 500);
    Trace run = run_program({"G00 X30. Z0", c.block});
    ASSERT_TRUE(alarms().empty()) << c.block;
    std::vector<f64> holes;
    for (const ExecRecord& r : run.recs)
      if (r.code == 1 && r.words[5] == -10 * MM) holes.push_back(r.words[4] / static_cast<f64>(MM));
    EXPECT_EQ(holes, c.holes) << c.block;
    EXPECT_LE(run.max_step, 5u) << c.block;
    EXPECT_EQ(g_prog_pos[4], 30 * MM) << c.block;
    EXPECT_EQ(g_prog_pos[5], 0) << c.block;
  }
}

TEST_F(TurnCycles, G75GroovesWithPecksInX) {
  Trace run = run_program({"G00 X40. Z0", "G74 R0.5", "G75 X30. Z-5. P2000 Q3000 F0.1"});
  ASSERT_TRUE(alarms().empty());
  const std::vector<ExecRecord> r = from_code(run.recs, 1);
  std::vector<Move> want;
  for (f64 z : {0.0, -3.0, -5.0}) {
    if (z != 0) want.push_back({0, 40, z});
    for (f64 x : {38.0, 36.0, 34.0, 32.0, 30.0}) {
      want.push_back({1, x, z});
      want.push_back({0, x + 1.0, z});
    }
    want.push_back({1, 30, z});
    want.push_back({0, 40, z});
  }
  want.push_back({0, 40, 0});
  expect_moves(r, want);
}

TEST_F(TurnCycles, ReliefAtTheBottom) {
  Trace run = run_program({"G00 X30. Z0", "G74 X20. Z-10. P5000 Q5000 R0.2 F0.1"});
  ASSERT_TRUE(alarms().empty());
  // Bottom of the first hole, the relief away from the next hole, back up.
  const std::vector<ExecRecord> r = from_code(run.recs, 1);
  expect_moves({r.begin() + 4, r.begin() + 7}, {{1, 30, -10}, {0, 30.2, -10}, {0, 30.2, 0}});
}

TEST_F(TurnCycles, PeckCycleAlarms) {
  struct Case {
    const char* block;
    u32 alarm;
    i32 word41;  // word 41 afterwards
  };
  const Case cases[] = {
      {"G74 Z-10.", 60, 500},          {"G74 X20. Q3000", 59, 500},      {"G75 Z-5. P2000", 61, 500},
      {"G75 X30. Q3000", 62, 500},     {"G74 Z-10. Q0", 44, 500},        {"G74 Z-10. Q3000 P10000000", 44, 500},
      {"G75 X30. P-5", 44, 500},       {"G74 Z-10. Q3000 R-1.", 43, 500}, {"G74 R-1.", 42, 500},
      {"G74 R100.", 42, 500},          {"G74 R1.", 0, 1000},
  };
  for (const Case& c : cases) {
    nc_prep_reset_state();
    g_plc_g[46] |= 0x08;
    prep_.clear();
    par_set_word(41, 500);
    Trace run = run_program({"G00 X40. Z0", c.block});
    if (c.alarm == 0)
      EXPECT_TRUE(alarms().empty()) << c.block;
    else
      EXPECT_EQ(alarms(), (std::vector<std::pair<u32, u32>>{{c.alarm, 3}})) << c.block;
    EXPECT_EQ(g_word_params[41], c.word41) << c.block;
    EXPECT_EQ(from_code(run.recs, 1).size(), 0u) << c.block << ": nothing cut";
    EXPECT_FALSE(peck_active()) << c.block;
  }
}

TEST_F(TurnCycles, HeldStopFollowsTheReturn) {
  Trace run = run_program({"G00 X30. Z0", "G74 X20. Z-10. Q5000 F0.1 M00"});
  ASSERT_TRUE(alarms().empty());
  const auto& r = run.recs;
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r.back().letter, 'M');
  EXPECT_EQ(r.back().code, 0);
  EXPECT_EQ(r[r.size() - 2].words[4], 30 * MM) << "the return comes before M00";
  EXPECT_EQ(r[r.size() - 2].words[5], 0);
  EXPECT_LE(run.max_step, 6u);  // five moves and the M00
}

using Alarms = std::vector<std::pair<u32, u32>>;

TEST_F(TurnCycles, G76ParameterBlocksAndAlarms) {
  // No lead from an earlier G76 block yet.
  run_program({"G00 X25. Z5.", "G76 X17. Z-30. P1500 Q500"});
  EXPECT_EQ(alarms(), (Alarms{{12, 3}}));

  prep_.clear();
  run_program({"G76 P031555 Q150 R0.05"});
  EXPECT_TRUE(alarms().empty());
  EXPECT_EQ(g_word_params[42], 3);
  EXPECT_EQ(g_word_params[4], 15);
  EXPECT_EQ(g_word_params[43], 55);
  EXPECT_EQ(g_word_params[44], 150);
  EXPECT_EQ(g_word_params[45], 50);
  run_program({"G76 P000060"});
  EXPECT_EQ(g_word_params[42], 1);

  par_set_word(45, 20);
  struct Case {
    const char* block;
    u32 alarm;
  };
  const Case cases[] = {
      {"G76 P1000000", 49},
      {"G76 Q100000", 46},
      {"G76 R-0.01", 47},
      {"G76 X17. Z-30. Q500 F2.5", 53},
      {"G76 X17. Z-30. P10 Q500 F2.5", 48},
      {"G76 X17. Z-30. P0 Q500 F2.5", 48},
      {"G76 X17. Z-30. P1500 F2.5", 54},
      {"G76 X17. Z-30. P1500 Q0 F2.5", 54},
      {"G76 X25. Z5. P1500 Q500 F2.5", 41},
      {"G76 X17. Z-30. R5. P1500 Q500 F2.5", 45},
      {"G76 X17. Z-30. P1500 Q500 F0", 12},
      {"G76 X17. Z-30. P1500 Q500 I0.05", 12},
  };
  for (const Case& c : cases) {
    prep_.clear();
    run_program({"G00 X25. Z5.", c.block});
    EXPECT_EQ(alarms(), (Alarms{{c.alarm, 3}})) << c.block;
    EXPECT_EQ(g_cyc_g76_active, 0u) << c.block;
  }
  EXPECT_EQ(g_word_params[42], 1) << "a refused parameter block stores nothing";
}

// The thread legs' X of a G76 run, and the records of its first pass.
std::vector<f64> thread_xs(const std::vector<ExecRecord>& recs) {
  std::vector<f64> xs;
  for (const ExecRecord& r : recs)
    if (r.letter == 'G' && r.code == 32) xs.push_back(r.words[4] / static_cast<f64>(MM));
  return xs;
}

TEST_F(TurnCycles, G76RoughsWithShrinkingCutsThenFinishes) {
  Trace run = run_program({"G76 P011060 Q100 R0.02", "G00 X25. Z5.", "G76 X17. Z-30. P1500 Q500 F2.5"});
  ASSERT_TRUE(alarms().empty());
  const std::vector<f64> want = {19.0, 18.586, 18.268, 18.0, 17.764, 17.552, 17.352, 17.152, 17.04, 17.0};
  EXPECT_EQ(thread_xs(run.recs), want);
  const std::vector<ExecRecord> r = from_code(run.recs, 0);
  // G00 to the start, then four records a pass.
  ASSERT_EQ(r.size(), 1u + 4u * want.size());
  expect_moves({r.begin() + 1, r.begin() + 5},
               {{0, 19, 4.7113}, {32, 19, -30}, {0, 25, -30}, {0, 25, 5}});
  EXPECT_EQ(r[2].arg, 0x10001);
  EXPECT_EQ(r[2].a, 25000);
  EXPECT_EQ(r[2].b, 25000);
  EXPECT_EQ(r[2].c, 25000);
  EXPECT_EQ(r[1].index_in_block, 1);
  EXPECT_EQ(r[2].index_in_block, 2);
  EXPECT_EQ(r[5].index_in_block, 1);
  EXPECT_LE(run.max_step, 4u);
  EXPECT_EQ(g_prog_pos[4], 25 * MM);
  EXPECT_EQ(g_prog_pos[5], 5 * MM);

  // Two finishing passes; then a block without F keeps the lead and converts
  // the run-out with it.
  nc_prep_reset_state();
  g_plc_g[46] |= 0x08;
  Trace two = run_program({"G76 P021060 Q100 R0.02", "G00 X25. Z5.", "G76 X17. Z-30. P1500 Q500 F2.5",
                           "G76 P000560", "G76 X17. Z-30. P1500 Q500"});
  ASSERT_TRUE(alarms().empty());
  const std::vector<f64> xs = thread_xs(two.recs);
  ASSERT_EQ(xs.size(), 11u + 10u);
  EXPECT_EQ(xs[9], 17.0);
  EXPECT_EQ(xs[10], 17.0);
  const ExecRecord* last = nullptr;
  for (const ExecRecord& rec : two.recs)
    if (rec.letter == 'G' && rec.code == 32) last = &rec;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->c, 25000);
  EXPECT_EQ(last->a, 12500) << "half a lead of run-out";
}

TEST_F(TurnCycles, G92PassesAndRunOut) {
  par_set_word(4, 5);
  Trace run = run_program({"G00 X25. Z5.", "G92 X19.2 Z-30. F2.5 L3", "X18.8"});
  ASSERT_TRUE(alarms().empty());
  const std::vector<ExecRecord> r = from_code(run.recs, 92);
  ASSERT_EQ(r.size(), 24u);
  for (u32 pass = 0; pass < 6; ++pass) {
    const f64 x = pass < 3 ? 19.2 : 18.8;
    expect_moves({r.begin() + 4 * pass, r.begin() + 4 * pass + 4},
                 {{92, x, 5}, {220, x, -30}, {92, 25, -30}, {92, 25, 5}});
    const ExecRecord& leg = r[4 * pass + 1];
    EXPECT_EQ(leg.arg, static_cast<i32>(0x30000 + pass % 3 + 1)) << pass;
    EXPECT_EQ(leg.a, 12500) << pass;
    EXPECT_EQ(leg.b, 12500) << pass;
    EXPECT_EQ(leg.c, 25000) << pass;
    EXPECT_EQ(r[4 * pass].index_in_block, 1) << pass;
  }
  EXPECT_EQ(g_cyc_g92_active, 0u);

  struct Case {
    const char* block;
    u32 alarm;
    i32 a, b;
  };
  const Case cases[] = {
      {"G92 X19.2 Z-30. F2.5 J0", 0, 0, 0},
      {"G92 X30. Z-30. F2.5", 0, -12500, 12500},
      {"G92 X19.2 Z-30. F2.5 J0.5 K1.", 0, 5000, 10000},
      {"G92 X19.2 Z-30. F2.5 L2.5", 12, 0, 0},
      {"G92 X19.2 Z-30. F2.5 L100", 12, 0, 0},
      {"G92 X19.2 Z-30.", 12, 0, 0},
      {"G92 X19.2 Z-30. F2.5 R4.", 32, 0, 0},
  };
  for (const Case& c : cases) {
    nc_prep_reset_state();
    g_plc_g[46] |= 0x08;
    par_set_word(4, 5);
    g_g92_lead = 0;
    prep_.clear();
    Trace one = run_program({"G00 X25. Z5.", c.block});
    if (c.alarm != 0) {
      EXPECT_EQ(alarms(), (Alarms{{c.alarm, 3}})) << c.block;
      continue;
    }
    ASSERT_TRUE(alarms().empty()) << c.block;
    const std::vector<ExecRecord> legs = from_code(one.recs, 220);
    ASSERT_FALSE(legs.empty()) << c.block;
    EXPECT_EQ(legs[0].a, c.a) << c.block;
    EXPECT_EQ(legs[0].b, c.b) << c.block;
  }
}

TEST_F(TurnCycles, RewindRestoresTheModalCycleOfTheSameProgram) {
  for (bool same : {true, false}) {
    nc_prep_reset_state();
    run_program({"G00 X50. Z2.", "G90 X40. Z-20. F0.2", "X35."});
    ASSERT_TRUE(alarms().empty());
    // What the rapid executor kept of the last cycle leg it ran, and where
    // the machine stands.
    g_exec_cycle_args_90 = {{-150000, -220000, 0}, {1, 1}};
    g_motion_gcode = 90;
    g_pos_absolute[0] = g_pos_relative[0] = 50 * MM;
    g_pos_absolute[1] = g_pos_relative[1] = 2 * MM;
    std::strncpy(g_sub_stack[0], same ? g_cur_prog_name : "O9999", sizeof g_sub_stack[0]);
    g_cyc_modal_du = g_cyc_modal_dw = 7;
    nc_rewind_program();
    if (!same) {
      EXPECT_EQ(g_cyc_modal_du | g_cyc_modal_dw | g_cyc_modal_r, 0);
      EXPECT_EQ(g_cyc_modal_state[0], 2);
      continue;
    }
    EXPECT_EQ(g_cyc_modal_du, -150000);
    EXPECT_EQ(g_cyc_modal_dw, -220000);
    EXPECT_EQ(g_cyc_modal_state[0], 1);
    EXPECT_EQ(g_cyc_modal_state[1], 1);
    // Decoding restarted at "X35." cuts the same cycle again.
    u16 line = 3;
    nc_decode_line(g_prog_lines[line], &line);
    nc_exec_block();
    Trace run;
    u32 n = 0;
    take(run, &n);
    expect_moves(from_code(run.recs, 90), {{90, 35, 2}, {218, 35, -20}, {218, 50, -20}, {90, 50, 2}});
  }
}

TEST_F(TurnCycles, UnderCompensationAHeldConicIsRefusedAndNoSideChangeIsLeft) {
  // The cycle-start cancel is a straight line: an ellipse still held as the
  // newest element cannot end on it, so each cycle refuses with 259 before
  // anything of it is queued.
  for (const char* cycle : {"G90 X40. Z-20. F0.2", "G92 X18.8 Z-20. F1.5", "G76 X17. Z-30. P1500 Q500 F2.5"}) {
    SCOPED_TRACE(cycle);
    nc_prep_reset_state();
    prep_.clear();
    run_program({"G00 X60. Z5.", "G42 G01 X50. Z2. F0.2"});
    ASSERT_TRUE(alarms().empty());
    TrcElement* newest = g_trc_window[TRC_RING_SIZE - 1];
    ASSERT_NE(newest, nullptr);
    newest->kind = 124;
    Trace run = run_program({cycle});
    ASSERT_FALSE(alarms().empty());
    EXPECT_EQ(alarms()[0].first, 259u);
    EXPECT_FALSE(cycle_active());
    EXPECT_TRUE(from_code(run.recs, 90).empty() && from_code(run.recs, 92).empty() &&
                from_code(run.recs, 32).empty());
  }

  // A bore under G42 runs on G41; afterwards neither side entry is left set,
  // so the next element starts G42 up instead of running a side change.
  nc_prep_reset_state();
  prep_.clear();
  run_program({"G00 X30. Z5.", "G42 G01 X30. Z2. F0.2", "G90 X40. Z-20. F0.2"});
  ASSERT_TRUE(alarms().empty());
  EXPECT_EQ(g_trc_mode, 2);
  EXPECT_EQ(g_trc_state[1], 0);
  EXPECT_EQ(g_trc_state[2], 0);
  EXPECT_EQ(g_offset_restore_pending, 1u);

  // The end of a cycle clears a switch left pending on the other side.
  g_cyc_saved_trc_mode = 2;
  g_trc_state[1] = 2;
  cyc_end_restore();
  EXPECT_EQ(g_trc_state[1], 0);
  EXPECT_EQ(g_trc_state[2], 0);
}

TEST_F(TurnCycles, G50AfterAPendingSideSwitchRestartsOnTheNewSide) {
  nc_prep_reset_state();
  run_program({"G00 X70. Z0.", "G42 G01 X60. Z-20. F0.2", "Z-25.", "G41", "G50 X60. Z-25."});
  ASSERT_TRUE(alarms().empty());
  EXPECT_EQ(g_trc_mode, 1);
  EXPECT_EQ(g_trc_state[1], 0);
  EXPECT_EQ(g_trc_state[2], 0);
  run_program({"G01 Z-30."});
  EXPECT_TRUE(alarms().empty());
}

}  // namespace

namespace {

// A compensated single cycle runs on the side its direction asks for, whatever
// side was programmed; its last cutting leg is queued directly, moved by the
// nose radius; afterwards the programmed side comes back with the next move.
TEST_F(TurnCycles, UnderCompensationSingleCyclesRunOnTheirOwnSide) {
  struct Case {
    const char* side;   // the programmed side
    const char* start;  // the element the cycle starts from
    const char* cycle;
    Move leg2;          // machine end of the first cutting leg
    Move direct;        // machine end of the direct last cutting leg
    Move home;          // the start point
    Move next;          // machine end of "G01 Z-30." starting up on the programmed side
  };
  const Case cases[] = {
      // Outside diameter toward -Z: G42, although G41 is programmed.
      {"G41", "X50. Z2.", "G90 X40. Z-20. F200.", {218, 41.6, -19.2}, {218, 50, -19.2}, {90, 50, 2}, {1, 48.4, -30}},
      // The bore under G42 runs on G41.
      {"G42", "X30. Z2.", "G90 X40. Z-20. F200.", {218, 38.4, -19.2}, {218, 30, -19.2}, {90, 30, 2}, {1, 30, -29.2}},
      // Facing toward -X: the mirrored rule gives G41 under either side.
      {"G41", "X50. Z2.", "G94 X20. Z-5. F200.", {222, 21.6, -4.2}, {222, 21.6, 2}, {94, 50, 2}, {1, 48.4, -30}},
      {"G42", "X50. Z2.", "G94 X20. Z-5. F200.", {222, 21.6, -4.2}, {222, 21.6, 2}, {94, 50, 2}, {1, 50, -29.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.side) + " " + c.cycle);
    nc_prep_reset_state();
    par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
    prep_.clear();
    prep_.run_all({"T0101", "G98", "G00 X60. Z5.", std::string(c.side) + " G01 " + c.start + " F200."});
    const u32 side = c.side[2] == '1' ? 1u : 2u;
    const size_t before = prep_.records.size();
    prep_.run(c.cycle);
    SCOPED_TRACE(prep_.text());
    ASSERT_TRUE(alarms().empty());
    const std::vector<ExecRecord> r(prep_.records.begin() + static_cast<long>(before), prep_.records.end());
    ASSERT_EQ(r.size(), 5u);
    // The start-up element leaves unchanged as the cancel line.
    EXPECT_EQ(r[0].code, 1);
    EXPECT_EQ(r[0].line + 1, r[1].line);
    EXPECT_EQ(r[0].words[4], r[0].words[0]);
    EXPECT_EQ(r[0].words[5], r[0].words[1]);
    for (size_t n = 1; n < r.size(); ++n) EXPECT_EQ(r[n].index_in_block, n) << "record " << n;
    EXPECT_EQ(r[1].code, c.home.code);
    expect_moves({r[2], r[3], r[4]}, {c.leg2, c.direct, c.home});  // machine ends
    // The direct leg: programmed target, machine point of its own, no segment.
    EXPECT_EQ(r[3].words[9], 0);
    EXPECT_EQ(r[3].arg, 2000000);
    const bool face = c.leg2.code == 222;
    EXPECT_EQ(r[3].words[0], std::lround((face ? 20 : c.home.x) * MM));
    EXPECT_EQ(r[3].words[1], std::lround((face ? 2 : -20) * MM));

    EXPECT_EQ(static_cast<u32>(g_trc_mode), side);
    EXPECT_EQ(g_offset_state_saved.comp_mode, side);
    EXPECT_EQ(g_offset_restore_pending, 1u);
    prep_.clear();
    prep_.run_all({"G01 Z-30.", "X60."});
    ASSERT_FALSE(prep_.records.empty());
    EXPECT_EQ(g_offset_restore_pending, 0u);
    EXPECT_EQ(prep_.records[0].ofs.comp_mode, side);
    expect_moves({prep_.records[0]}, {c.next});
    EXPECT_TRUE(alarms().empty());
  }
}

}  // namespace

namespace {

// Under compensation the nose of a tip-3 insert (R 0.8, offsets X 1 Z 0.5)
// cuts a single cycle's programmed size, as a compensated G01 does: at the
// inner corner that ends the first cutting leg the nose centre stands R off
// both programmed lines, so with the tip's vector (X -2R, Z -R) the machine
// point is the programmed corner plus the plain offsets. Repeats cut their
// own size, a taper too, and the radius stays loaded for what follows.
TEST_F(TurnCycles, UnderCompensationTheNoseCutsTheProgrammedSize) {
  constexpr i32 kR = 8000;
  constexpr i32 kOffX = 10000, kOffZ = 5000;
  struct Case {
    const char* side;
    std::vector<std::string> cycles;  // each one block
    std::vector<Move> corner;         // programmed end of each first cutting leg
  };
  const Case cases[] = {
      {"G42", {"G90 X44. Z-20. F200.", "X42.", "X40."}, {{218, 44, -20}, {218, 42, -20}, {218, 40, -20}}},
      {"G41", {"G94 X20. Z-2. F200.", "Z-4."}, {{222, 20, -2}, {222, 20, -4}}},
      {"G42", {"G90 X40. Z-30. R-3. F200."}, {}},  // the taper, checked below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.side) + " " + c.cycles[0]);
    nc_prep_reset_state();
    par_set_tool_offset_row(1, kOffX, kOffZ, 0, kR, 3);
    prep_.clear();
    prep_.run_all({"T0101", "G98", "G00 " + std::string(c.side) + " X54. Z2."});
    for (size_t n = 0; n < c.cycles.size(); ++n) {
      SCOPED_TRACE(c.cycles[n]);
      const size_t before = prep_.records.size();
      prep_.run(c.cycles[n].c_str());
      SCOPED_TRACE(prep_.text());
      ASSERT_TRUE(alarms().empty());
      const std::vector<ExecRecord> r(prep_.records.begin() + static_cast<long>(before), prep_.records.end());
      const u16 cut = c.cycles[0].rfind("G94", 0) == 0 ? 222 : 218;
      const ExecRecord* first_cut = nullptr;
      for (const ExecRecord& e : r) {
        if (e.code == cut) {
          first_cut = &e;
          break;
        }
      }
      ASSERT_NE(first_cut, nullptr);
      EXPECT_EQ(first_cut->ofs.comp_mode, cut == 218 ? 2u : 1u) << "the leg carries the side's offsets";
      EXPECT_EQ(g_trc_radius, kR) << "the radius stays loaded";
      EXPECT_EQ(static_cast<u32>(g_trc_mode), c.side[2] == '1' ? 1u : 2u) << "the programmed side comes back";
      if (n < c.corner.size()) {
        EXPECT_EQ(first_cut->words[4], std::lround(c.corner[n].x * MM) + kOffX);
        EXPECT_EQ(first_cut->words[5], std::lround(c.corner[n].z * MM) + kOffZ);
      } else {
        // Taper from (17, 2) to (20, -30) mm as radii, face at Z-30: the nose
        // centre on the taper's offset line, R above the face.
        const f64 len = std::hypot(3.0, 32.0);
        const f64 r = kR / 1e4;
        const f64 t = (2.0 + 3.0 * r / len + 30.0 - r) * len / 32.0;
        const f64 cx = 17.0 + 32.0 * r / len + t * 3.0 / len;
        EXPECT_NEAR(first_cut->words[4], (2.0 * cx - 2.0 * r) * MM + kOffX, 2.0);
        EXPECT_EQ(first_cut->words[5], -30 * MM + kOffZ);
      }
    }
  }
}

}  // namespace
