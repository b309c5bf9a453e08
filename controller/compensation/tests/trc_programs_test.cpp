// Compensated line and arc programs through block preparation: the records
// queued, the corner points, the interference check, the cancel with a held
// T, the side switches and the alarms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_geom.h"
#include "controller/compensation/trc_kernels.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/param.h"
#include "tests/support/nc_prep.h"

namespace {

using Alarms = std::vector<std::pair<u32, u32>>;

// A record as (segment, code, machine X, Z), or its letter and code.
std::string rec(const ExecRecord& r) {
  // Other letters keep just letter and code, as in M30 or T202, because their words are not read
  // as axis data here.
  if (r.letter != 'G') return std::string(1, static_cast<char>(r.letter)) + std::to_string(r.code);
  AxisWords w;
  std::memcpy(&w, r.words, sizeof w);
  return "(" + std::to_string(w.segment) + "," + std::to_string(r.code) + "," +
         std::to_string(w.machine.x) + "," + std::to_string(w.machine.z) + ")";
}

std::vector<std::string> recs(const std::vector<ExecRecord>& rs, size_t from = 0) {
  std::vector<std::string> out;
  for (size_t n = from; n < rs.size(); ++n) out.push_back(rec(rs[n]));
  return out;
}

// X is a diameter and one millimetre is 10000 units, so with a nose radius of 8000 the X20. line
// gives machine X 200000 + 2 * 8000 = 216000, while Z shifts by 8000 once. The tests cut and edit
// this list by index, so a line added here moves their positions.
const std::vector<std::string> kProgram = {
    "T0101",         "G98 G00 X0 Z2.", "G42 G01 Z0 F200.",     "X20.", "Z-10.",
    "G02 X30. Z-15. R5.", "G01 X40.",  "G40 G00 X50. Z2.", "M30"};

// The program's lines with some replaced, dropped ("") or inserted after.
std::vector<std::string> edit(std::vector<std::string> lines, size_t at, std::vector<std::string> with,
                              size_t drop = 0) {
  // The erase comes first, so both at and drop count in the unedited list. An at equal to the size
  // appends, and at + drop must not pass the end.
  lines.erase(lines.begin() + static_cast<long>(at), lines.begin() + static_cast<long>(at + drop));
  lines.insert(lines.begin() + static_cast<long>(at), with.begin(), with.end());
  return lines;
}

struct Outcome {
  std::vector<ExecRecord> records;
  Alarms alarms;
};

// Runs a program in AUTO with offset row 1 carrying the nose radius r.
Outcome run(const std::vector<std::string>& lines, i32 r = 8000, NcPrep* keep = nullptr) {
  // A local NcPrep is made when the caller passes none and is gone on return, which is why the
  // outcome holds copies. A caller passes its own to run further lines or to read its text
  // afterwards.
  std::unique_ptr<NcPrep> local;
  if (keep == nullptr) local = std::make_unique<NcPrep>();
  NcPrep& prep = keep ? *keep : *local;
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, r, 0);
  prep.run_all(lines);
  return Outcome{prep.records, prep.alarms()};
}

// The records after the T and the positioning block.
std::vector<std::string> path(const Outcome& r) { return recs(r.records, 2); }

TEST(TrcPrograms, LineAndArcProfileUnderG42) {
  NcPrep prep;
  const Outcome r = run(kProgram, 8000, &prep);
  EXPECT_TRUE(r.alarms.empty());
  // The Z0 face is run at Z 8000 and the X20. side at X 216000. The arc ends at Z -150000 + 8000 =
  // -142000. The records with segment 2 repeat the point before them, one on either side of the
  // arc.
  const std::vector<std::string> want = {
      "(1,1,0,8000)",          "(1,1,216000,8000)",    "(1,1,216000,-100000)",
      "(2,1,216000,-100000)",  "(1,2,300000,-142000)", "(2,1,300000,-142000)",
      "(1,1,400000,-142000)",  "(0,0,500000,20000)",   "M30"};
  ASSERT_EQ(path(r), want) << prep.text();
  // The range skips the T and the positioning block, and stops short of M30, which has no axis
  // words to decode.
  for (size_t n = 2; n + 1 < r.records.size(); ++n) {
    const ExecRecord& x = r.records[n];
    AxisWords w;
    std::memcpy(&w, x.words, sizeof w);
    EXPECT_EQ(w.axis_state[0], 0);
    EXPECT_EQ(w.axis_state[1], 0);
    EXPECT_EQ(w.axis_state[2], 2);
    EXPECT_EQ(w.axis_state[3], 0);
    if (w.segment >= 2) {
      // F200. in units of 10000 is 2000000.
      EXPECT_EQ(x.arg, 2000000);
      EXPECT_EQ(w.target.x, 0);
      EXPECT_EQ(w.target.z, 0);
    }
  }
  // Index 6 is the G02: two skipped records plus place 4 in the path. Its a and b lead from the
  // programmed start, X radius 100000, to the centre at 150000 with the same Z. Its c is the
  // offset radius, 50000 - 8000 = 42000.
  const ExecRecord& arc = r.records[6];
  EXPECT_EQ(arc.a, 50000);
  EXPECT_EQ(arc.b, 0);
  EXPECT_EQ(arc.c, 42000);
  // A cancel that had a corner to finish drops the previous corner and raises the cancel flag.
  // CancelRightAfterG42IsPlain shows the other way out, where neither changes.
  EXPECT_EQ(g_trc_mode, 0);
  EXPECT_EQ(g_trc_cancel_flag, 1u);
  EXPECT_EQ(g_trc_have_prev, 0u);
}

TEST(TrcPrograms, WithoutCompensationAvailableG42IsIgnored) {
  NcPrep prep;
  // The bit is cleared before the first line runs. G42 then raises no alarm, and the path starts
  // at the programmed X0 Z0 instead of Z 8000.
  par_put_bit(1, 1, 0);
  const Outcome r = run(kProgram, 8000, &prep);
  EXPECT_TRUE(r.alarms.empty());
  EXPECT_EQ(path(r)[0], "(0,1,0,0)");
}

TEST(TrcPrograms, InterferenceInANarrowGroove) {
  // The groove from Z-10. to Z-11. is 10000 wide, less than the nose diameter of 16000. Widened to
  // Z-12. it is 20000 and the nose fits.
  const std::vector<std::string> groove = {"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X20.",
                                           "Z-10.", "X14.", "Z-11.", "X20.", "Z-20.",
                                           "G40 G00 X30. Z2.", "M30"};
  {
    NcPrep prep;
    prep.mode(MODE_AUTO);
    par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
    prep.run_all(std::vector<std::string>(groove.begin(), groove.begin() + 7));
    const TrcResult before = g_trc_prev_result;
    const size_t queued = prep.records.size();
    prep.run("X20.");  // line 8
    EXPECT_EQ(prep.alarms(), (Alarms{{260, 9}}));
    EXPECT_EQ(prep.records.size(), queued);
    // A refused block must leave the stored corner as it was, besides queuing nothing.
    EXPECT_EQ(std::memcmp(&g_trc_prev_result, &before, sizeof before), 0);
  }
  {
    const Outcome r = run(edit(groove, 6, {"Z-12."}, 1));
    EXPECT_TRUE(r.alarms.empty());
    EXPECT_EQ(path(r).back(), "M30");
  }
}

TEST(TrcPrograms, FirstCornerAfterStartUpIsNotChecked) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
  g_trc_prev_result = TrcResult{};  // nothing to compare with: a check would refuse
  prep.run_all({"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X20."});
  EXPECT_TRUE(prep.alarms().empty());
  // From here on there is a corner to compare with, so the next one is checked.
  EXPECT_EQ(g_trc_have_prev, 1u);
  EXPECT_EQ(g_trc_prev_result.code, 1);
}

TEST(TrcPrograms, ZeroLengthElementBetweenIs251) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
  prep.run_all({"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X20.", "Z-10."});
  // Slots 2 and 3 end at one point: the element between has no length.
  g_trc_window[2]->end = g_trc_window[3]->end;
  TrcResult next{};
  next.code = 1;
  next.pts[0] = TrcPoint{200000, -300000, 0, 0};
  EXPECT_EQ(trc_check_interference(&g_trc_prev_result, &next), 251u);
  // Nothing but the code differs from the call above, yet the answer is 260 and not 251: the zero
  // length is reported for code 1 but not for code 5.
  next.code = 5;
  EXPECT_EQ(trc_check_interference(&g_trc_prev_result, &next), 260u);
}

TEST(TrcPrograms, CancelReleasesTheHeldT) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
  par_set_tool_offset_row(2, 0, 0, 0, 8000, 0);
  prep.run_all(std::vector<std::string>(kProgram.begin(), kProgram.begin() + 7));
  prep.clear();
  // Without a motion there is no path to end yet, so both the G40 and the T wait and nothing is
  // queued.
  prep.run("G40 T0202");
  EXPECT_TRUE(prep.records.empty());
  prep.run("G00 X50. Z2.");
  EXPECT_TRUE(prep.alarms().empty());
  // The T goes out between the end of the last compensated line and the cancelling move, so that
  // line still finishes under offset 1.
  EXPECT_EQ(recs(prep.records),
            (std::vector<std::string>{"(1,1,400000,-142000)", "T202", "(0,0,500000,20000)"}));
  EXPECT_EQ(prep.records[1].index_in_block, 1);
  EXPECT_EQ(g_mst_pending_t, 0u);
}

TEST(TrcPrograms, ToolChangeUnderCompensationIsRefused) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
  prep.run_all({"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X20."});
  prep.clear();
  prep.run("T0202");  // line 5
  EXPECT_EQ(prep.alarms(), (Alarms{{20, 6}}));
}

TEST(TrcPrograms, CancelRightAfterG42IsPlain) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
  prep.run_all({"T0101", "G98 G00 X0 Z2.", "G42"});
  // Set by hand to show that a cancel with no compensated element before it leaves the flag alone.
  g_trc_have_prev = 1;
  prep.clear();
  prep.run("G40 G00 X50. Z2.");
  EXPECT_TRUE(prep.alarms().empty());
  EXPECT_EQ(recs(prep.records), (std::vector<std::string>{"(0,0,500000,20000)"}));
  EXPECT_EQ(g_trc_mode, 0);
  EXPECT_EQ(g_trc_state[0] | g_trc_state[1] | g_trc_state[2], 0);
  EXPECT_EQ(g_trc_cancel_flag, 0u);
  EXPECT_EQ(g_trc_radius, 8000);
  EXPECT_EQ(g_trc_have_prev, 1u);
}

TEST(TrcPrograms, FailingFinalCheckLeavesTheEndCorner) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
  prep.run_all({"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X40.", "Z-30."});
  prep.clear();
  // The cancel line ends between the corner and its offset end: it runs back.
  prep.run("G40 G01 X40.8");  // line 6
  EXPECT_EQ(prep.alarms(), (Alarms{{260, 7}}));
  // The corner is at X 400000 + 2 * 8000 = 416000, but the cancel line ends at 408000, so the move
  // would go towards -X although +X is programmed. The corner is queued before the check fails,
  // and compensation still ends.
  EXPECT_EQ(recs(prep.records), (std::vector<std::string>{"(1,1,416000,-300000)"}));
  EXPECT_EQ(g_trc_mode, 0);
  EXPECT_EQ(g_trc_state[0] | g_trc_state[1] | g_trc_state[2], 0);
  EXPECT_EQ(g_trc_have_prev, 1u);
}

TEST(TrcPrograms, CancelFailureLeavesItPending) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
  prep.run_all({"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X20.", "G02 X30. Z-5. R5."});
  EXPECT_TRUE(prep.alarms().empty());
  prep.clear();
  g_trc_radius = 60000;          // no offset inside the G02 arc of 5 mm
  prep.run("G40 G00 X50. Z2.");  // line 6
  EXPECT_EQ(prep.alarms(), (Alarms{{256, 7}}));
  EXPECT_TRUE(prep.records.empty());
  // Unlike a failing final check, a corner that cannot be computed keeps compensation on: 50000 -
  // 60000 leaves no circle to follow.
  EXPECT_EQ(g_trc_state[0], 1);
  EXPECT_EQ(g_trc_mode, 2);
}

TEST(TrcPrograms, SwitchingBackBeforeAnElementUndoesTheSwitch) {
  // The reference run finishes before the second NcPrep exists, since both work on the same g_trc_
  // globals.
  const Outcome plain = run(kProgram);
  NcPrep prep;
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
  const std::vector<std::string> lines = edit(kProgram, 4, {"G41", "G42"});
  prep.run_all(std::vector<std::string>(lines.begin(), lines.begin() + 6));
  // Entry 1 belongs to G41 and entry 2 to G42. With no motion between the two switches the later
  // one wins, and the path must match the plain program.
  EXPECT_EQ(g_trc_state[1], 0);
  EXPECT_EQ(g_trc_state[2], 2);
  prep.run_all(std::vector<std::string>(lines.begin() + 6, lines.end()));
  EXPECT_TRUE(prep.alarms().empty());
  EXPECT_EQ(recs(prep.records, 2), path(plain));
}

TEST(TrcPrograms, CancelAfterASwitchStaysOnTheRunningSide) {
  const std::vector<std::string> head(kProgram.begin(), kProgram.begin() + 5);  // up to Z-10.
  Outcome without = run(edit(head, 5, {"G40 G00 X50. Z2."}));
  NcPrep prep;
  Outcome with = run(edit(head, 5, {"G41", "G40 G00 X50. Z2."}), 8000, &prep);
  EXPECT_TRUE(with.alarms.empty());
  EXPECT_EQ(path(with), path(without));
  EXPECT_EQ(g_trc_mode, 0);
  EXPECT_EQ(g_trc_state[1], 0);
  EXPECT_EQ(g_trc_state[2], 0);
  // The cancel must also drop the waiting G41, so this one starts up afresh.
  prep.run_all({"G41 G01 X60."});
  EXPECT_EQ(g_trc_state[1], 1);
  EXPECT_EQ(g_trc_state[2], 0);
  EXPECT_TRUE(prep.alarms().empty());
}

TEST(TrcPrograms, ProgramEndCancelsWithoutALengthToTheLastOffsetEnd) {
  const std::vector<std::string> no_g40 = edit(kProgram, 7, {}, 1);
  {
    const Outcome r = run(no_g40);
    EXPECT_TRUE(r.alarms.empty());
    const std::vector<std::string> p = path(r);
    ASSERT_GE(p.size(), 3u);
    // With no G40, M30 itself adds the move from the offset end at Z -142000 back to the
    // programmed -150000.
    EXPECT_EQ(std::vector<std::string>(p.end() - 3, p.end()),
              (std::vector<std::string>{"(1,1,400000,-142000)", "(0,0,400000,-150000)", "M30"}));
  }
  {
    // Without a nose radius the path is the programmed one.
    const Outcome r = run(no_g40, 0);
    EXPECT_TRUE(r.alarms.empty());
    std::vector<std::string> pts;
    for (const ExecRecord& x : std::vector<ExecRecord>(r.records.begin() + 2, r.records.end() - 1)) {
      AxisWords w;
      std::memcpy(&w, x.words, sizeof w);
      const std::string s = std::to_string(w.machine.x) + "," + std::to_string(w.machine.z);
      // Several records can stand at one corner, so repeated points are folded into one before
      // comparing.
      if (pts.empty() || pts.back() != s) pts.push_back(s);
    }
    EXPECT_EQ(pts, (std::vector<std::string>{"0,0", "200000,0", "200000,-100000",
                                             "300000,-150000", "400000,-150000"}));
  }
}

TEST(TrcPrograms, StartUpWithAnArcIs258AndAnArcAfterG40Is259) {
  {
    NcPrep prep;
    prep.mode(MODE_AUTO);
    prep.run_all({"G98 G00 X0 Z2.", "G42 G02 X10. Z-3. R5."});
    EXPECT_EQ(prep.alarms(), (Alarms{{258, 3}}));
  }
  {
    NcPrep prep;
    prep.mode(MODE_AUTO);
    prep.run_all({"G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X20.", "G40 G02 X30. Z-5. R5."});
    EXPECT_EQ(prep.alarms(), (Alarms{{259, 5}}));
    // The refused cancel leaves compensation on.
    EXPECT_EQ(g_trc_state[0], 1);
  }
}

TEST(TrcPrograms, CheckedConversionsAndFarCircles) {
  i32 v = 0;
  EXPECT_TRUE(trc_trunc_i32(-12.7, &v));
  EXPECT_EQ(v, -12);
  EXPECT_TRUE(trc_round_i32(-12.5, &v));
  EXPECT_EQ(v, -13);
  EXPECT_FALSE(trc_trunc_i32(2147483648.0, &v));
  // 2^30 fits an i32, but doubled to a diameter it is 2^31, one past the largest value.
  EXPECT_FALSE(trc_trunc_x(1073741824.0, &v));
  TrcPoint s{0, 0, 0, 0};
  TrcGeom g{};
  g.start = &s;
  g.end = &s;
  g.i = 2000000000;
  g.k = 2000000000;
  g.kind = 3;
  // The centre lies about 2.83e9 units away, more than an i32 holds, and the answer is 0 instead
  // of a wrapped number.
  EXPECT_EQ(trc_arc_signed_radius(&g), 0);
}

}  // namespace

namespace {

// A running line corner whose kernel computes NaN.
u32 nan_corner(TrcPoint*, TrcPoint* b, TrcPoint*, i32, u32 side, TrcResult* result) {
  // The NaN goes into the real kernel, so its own handling of the value is what gets tested.
  return trc_corner_line_line_inner(b, std::nan(""), side, TrcVec{0, 1}, TrcVec{1, 0}, 0.0, result);
}

TEST(TrcPrograms, ACornerThatComputesNaNQueuesNothing) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
  prep.run_all({"T0101", "G98 G00 X0 Z2.", "G42 G01 Z0 F200.", "X20."});
  prep.clear();
  const TrcDispatch saved = g_trc_dispatch;
  g_trc_dispatch.corner.line_line = nan_corner;
  prep.run("Z-10.");  // line 5
  // The table is global, so it is put back before the expectations and later tests get the real
  // kernel.
  g_trc_dispatch = saved;
  EXPECT_EQ(prep.alarms(), (Alarms{{251, 6}}));
  EXPECT_TRUE(prep.records.empty());
}

}  // namespace

namespace {

TEST(TrcPrograms, OffsetArcPastAHalfTurnGetsANegativeRadius) {
  NcPrep prep;
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, 8000, 0);
  prep.run_all(std::vector<std::string>(kProgram.begin(), kProgram.begin() + 7));  // to X40.
  // The G02 quarter about (150000, -100000), offset to radius 42000: from
  // the offset start a quarter on lies at the offset end, three quarters on
  // the point toward +Z.
  TrcResult prev{};
  prev.code = 1;
  // These points hold X as a radius: 108000 is half the 216000 of the queued records.
  prev.pts[0] = TrcPoint{108000, -100000, 0, 0};
  for (const auto& [q, radius] : {std::pair<TrcPoint, i32>{{150000, -142000, 0, 0}, 42000},
                                  std::pair<TrcPoint, i32>{{150000, -58000, 0, 0}, -42000}}) {
    TrcResult next{};
    next.code = 1;
    next.pts[0] = q;
    next.offset_radius = 42000;
    // A return of 1 means the corner passed. The check also writes the sign into next, so each
    // case builds a fresh one.
    EXPECT_EQ(trc_check_interference(&prev, &next), 1u);
    EXPECT_EQ(next.offset_radius, radius);
  }
}

}  // namespace
