// Block end points, offset vectors, the work-shift change and the
// manual-absolute adjustment.
#include "controller/nc/offsets.h"

#include <gtest/gtest.h>

#include <cstring>

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_geom.h"
#include "controller/motion/motion.h"
#include "controller/nc/decoder.h"
#include "controller/nc/executors.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/param.h"
#include "tests/support/kernel_harness.h"

namespace {

// Checks how axis words become end points and how tool offsets, a work shift and manual moves
// alter positions, by setting the controller's globals, calling the routine and reading results
// back. SetUp fixes the scale at 10000 units per mm, so X40. is 400000. Programmed and executor
// positions persist between calls, so the steps of a test build on one another and cannot be
// reordered freely.
class Offsets : public ::testing::Test {
 protected:
  void SetUp() override {
    alm_init();
    g_unit_scale = 10000;
    g_op_mode = MODE_MDI;
  }
  // The end point of one decoded line.
  void end_point(const char* text, i32 out[10]) {
    // The local line number restarts at 3 on each call, but g_prog_pos carries over, so an
    // incremental or missing word starts from the previous call's end point.
    u16 line = 3;
    nc_decode_line(text, &line);
    nc_block_end_point(out, g_cur_block);
  }
  // The axis states are packed as four bytes in words[8], so axis must be 0 to 3; memcpy reads
  // them without an aliasing cast.
  static u8 state(const i32 words[10], int axis) {
    u8 bytes[4];
    std::memcpy(bytes, &words[8], 4);
    return bytes[axis];
  }
  KernelHarness harness_;
};

TEST_F(Offsets, EndPointOfAbsoluteIncrementalAndMissingWords) {
  i32 out[10];
  end_point("X40. Z5.", out);
  // Z is left out here and keeps its 50000, which is why W1. further down ends at 60000.
  end_point("X50.", out);
  EXPECT_EQ(g_prog_pos[0], 500000);
  EXPECT_EQ(out[0], 500000);
  EXPECT_EQ(out[4], 500000);
  EXPECT_EQ(state(out, 0), NC_AXIS_ABSOLUTE);
  EXPECT_EQ(state(out, 1), NC_AXIS_NOT_GIVEN);
  EXPECT_EQ(state(out, 2), NC_AXIS_NOT_GIVEN);
  end_point("U-10.", out);
  EXPECT_EQ(g_prog_pos[0], 400000);
  EXPECT_EQ(state(g_prog_pos, 0), NC_AXIS_INCREMENTAL);
  // Set by hand so that the zero checked after the next end point shows the call consumed the
  // request.
  g_offset_eval_pending = 1;
  end_point("W1.", out);
  EXPECT_EQ(g_prog_pos[0], 400000);
  EXPECT_EQ(g_prog_pos[4], 400000);
  EXPECT_EQ(g_prog_pos[1], 60000);
  EXPECT_EQ(state(out, 0), NC_AXIS_NOT_GIVEN);
  EXPECT_EQ(state(out, 1), NC_AXIS_INCREMENTAL);
  EXPECT_EQ(out[9], 0);
  EXPECT_EQ(g_offset_eval_pending, 0u);
}

TEST_F(Offsets, EndPointCarriesTheToolOffsetInBothWordSets) {
  g_tool_offset[1].x = 10000;  // 1.000 mm
  g_tool_offset[1].z = -3000;
  g_offset_state.tool = 1;
  g_offset_state.offset_no = 1;
  i32 out[10];
  // The programmed point stays free of the offset while both word sets in out include it: X 200000
  // + 10000 = 210000, Z -10000 - 3000 = -13000.
  end_point("X20. Z-1.", out);
  EXPECT_EQ(g_prog_pos[0], 200000);
  EXPECT_EQ(g_prog_pos[4], 210000);
  EXPECT_EQ(out[0], 210000);
  EXPECT_EQ(out[4], 210000);
  EXPECT_EQ(out[1], -13000);
  EXPECT_EQ(g_prog_pos[1], -10000);
  EXPECT_EQ(g_offset_state.applied[0], 10000);
  EXPECT_EQ(g_offset_state.applied[1], -3000);

  // Tool 0: the applied offsets are reused as they stand.
  g_offset_state.tool = 0;
  // A changed table value must not leak in while the tool is 0: 220000 programmed plus the old
  // applied 10000 gives 230000, not 319999.
  g_tool_offset[1].x = 99999;
  end_point("U2.", out);
  EXPECT_EQ(out[4], 230000);
  // Offset number 0 clears the axis's applied offset.
  g_offset_state.tool = 1;
  g_offset_state.offset_no = 0;
  // The programmed X reaches 240000 and equals the output, since nothing is applied any more.
  end_point("U2.", out);
  EXPECT_EQ(out[4], 240000);
  EXPECT_EQ(g_offset_state.applied[0], 0);
}

TEST_F(Offsets, VectorByTipDirection) {
  // The tip is 3 and the radius 4000. X is a diameter, so the radius term takes 8000 from X but
  // only 4000 from Z; with a mode of 0 it is left out.
  g_tool_offset[2] = {10000, 20000, 500, 4000, 3};
  g_tool_wear[2] = {0, 0, 7, 0};
  i32 x = 0, z = 0, y = 0;
  nc_tool_offset_vector(2, 0, &x, &z);
  EXPECT_EQ(x, 10000);
  EXPECT_EQ(z, 20000);
  nc_tool_offset_vector(2, 1, &x, &z);
  EXPECT_EQ(x, 10000 - 8000);
  EXPECT_EQ(z, 20000 - 4000);
  const struct {
    i32 tip, dx, dz;
  } tips[] = {{1, 8000, 4000}, {2, 8000, -4000}, {4, -8000, 4000}, {5, 0, 4000},
              {6, 8000, 0},    {7, 0, -4000},    {8, -8000, 0},    {0, 0, 0},
              {9, 0, 0}};
  for (const auto& t : tips) {
    // The flag shares the word with the tip number and must not disturb its decoding.
    g_tool_offset[2].t = t.tip | static_cast<i32>(PAR_TIP_FLAG);
    nc_tool_offset_vector(2, 2, &x, &z);
    EXPECT_EQ(x - 10000, t.dx) << t.tip;
    EXPECT_EQ(z - 20000, t.dz) << t.tip;
  }
  nc_tool_offset_y(2, &y);
  EXPECT_EQ(y, 507);
  // x and z still hold 10000 and 20000 from the last tip, so the zeros show that the call writes
  // its outputs for this number too.
  nc_tool_offset_vector(40, 1, &x, &z);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(z, 0);

  // No.3.4 doubles X plus wear before the radius term.
  g_tool_offset[2].t = 3;
  g_tool_wear[2].x = 500;
  par_put_bit(3, 4, 1);
  nc_tool_offset_vector(2, 1, &x, &z);
  // Only the sum of offset and wear is doubled, 2 x (10000 + 500) = 21000; the radius term stays
  // 8000, leaving 13000.
  EXPECT_EQ(x, 2 * 10500 - 8000);
}

TEST_F(Offsets, SelectLoadsTheNoseRadius) {
  g_tool_offset[3] = {0, 0, 0, 4000, 0};
  g_tool_wear[3].r = 150;
  i32 x = 0, z = 0;
  // A marker value: mode 0 must leave the radius alone, while mode 2 replaces it with offset plus
  // wear, 4000 + 150.
  g_trc_radius = 7;
  nc_tool_offset_select(3, 0, &x, &z);
  EXPECT_EQ(g_trc_radius, 7);
  nc_tool_offset_select(3, 2, &x, &z);
  EXPECT_EQ(g_trc_radius, 4150);
}

TEST_F(Offsets, WorkShiftChangeMovesPositionsNotAxes) {
  // Equal previous and current shifts mean no change is outstanding, so the later 1000 is the
  // whole difference applied.
  g_work_shift_prev[0] = g_tool_offset[0].x = 0;
  g_pos_absolute[0] = 500000;
  g_pos_machine[0] = 123;
  g_tool_offset_applied[0] = 2000;
  // A move under way: the executor's end points lie 100000 ahead of the
  // position, and must still lie that far ahead after the shift.
  g_exec_prog_pos[0] = 602000;
  g_exec_path_pos[0] = 601000;
  g_g50_set[0] = 1;
  g_g50_coord[0] = 300000;
  g_pos_relative[0] = 5;
  par_put_bit(3, 1, 1);  // relative positions keep out of it
  par_put_bit(4, 1, 0);
  g_tool_offset[0].x = 1000;  // +0.1 mm
  nc_apply_offset_change();
  EXPECT_EQ(g_pos_absolute[0], 501000);
  EXPECT_EQ(g_pos_machine[0], 123);
  EXPECT_EQ(g_exec_prog_pos[0], 603000);
  EXPECT_EQ(g_exec_path_pos[0], 602000);
  EXPECT_EQ(g_g50_coord[0], 301000);
  EXPECT_EQ(g_pos_relative[0], 5);
  // The applied shift is remembered here, which makes the repeated call below see a difference of
  // zero.
  EXPECT_EQ(g_work_shift_prev[0], 1000);
  EXPECT_EQ(g_pos_absolute[1], 0);
  // Applied again without a change: nothing moves.
  nc_apply_offset_change();
  EXPECT_EQ(g_pos_absolute[0], 501000);
  EXPECT_EQ(g_exec_prog_pos[0], 603000);
}

// The relative position is re-based on the absolute one only under No.4.1;
// without it a shift leaves it alone, however often it is applied.
TEST_F(Offsets, WorkShiftChangeAndTheRelativePosition) {
  struct Case {
    u32 follow;        // No.4.1
    u32 offset_apart;  // No.3.1
    i32 relative;      // after each of two changes
  };
  const Case cases[] = {
      {1, 1, 501000}, {1, 0, 503000}, {0, 1, 5}, {0, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "No.4.1 " << c.follow << " No.3.1 " << c.offset_apart);
    // Each case starts again from the same state, because the previous one left a shift of 500 and
    // moved positions behind.
    g_work_shift_prev[0] = g_tool_offset[0].x = 0;
    g_pos_absolute[0] = 500000;
    g_tool_offset_applied[0] = 2000;
    g_pos_relative[0] = 5;
    g_g50_set[0] = 0;
    par_put_bit(4, 1, c.follow);
    par_put_bit(3, 1, c.offset_apart);
    g_tool_offset[0].x = 1000;
    // With No.4.1 set the relative position becomes the absolute 501000, plus the applied tool
    // offset of 2000 when No.3.1 is 0, giving 503000.
    nc_apply_offset_change();
    EXPECT_EQ(g_pos_relative[0], c.relative);
    // The second change is a step back of 500, from 1000 to 500, so the absolute position drops
    // from 501000 to 500500.
    g_tool_offset[0].x = 500;
    nc_apply_offset_change();
    EXPECT_EQ(g_pos_absolute[0], 500500);
    EXPECT_EQ(g_pos_relative[0], c.relative == 5 ? 5 : c.relative - 500);
  }
}

TEST_F(Offsets, ManualAbsoluteAdjustment) {
  i32 distance = 1000;
  g_axis_moved_manually[0] = 1;
  // Outside automatic running the distance is kept, yet the manual-move flag is still cleared.
  g_auto_running = 0;
  nc_manual_shift_correct(0, &distance, NC_AXIS_ABSOLUTE);
  EXPECT_EQ(distance, 1000);
  EXPECT_EQ(g_axis_moved_manually[0], 0u);

  g_auto_running = 1;
  g_axis_moved_manually[1] = 1;
  g_pos_absolute[1] = 5000;
  g_exec_prog_pos[1] = 4000;
  // An incremental word neither uses nor clears the flag, so the correction waits for the next
  // absolute one.
  nc_manual_shift_correct(1, &distance, NC_AXIS_INCREMENTAL);
  EXPECT_EQ(distance, 1000);
  EXPECT_EQ(g_axis_moved_manually[1], 1u);
  // The axis stands 5000 - 4000 = 1000 past the executor's point, so an absolute move of 1000 has
  // nothing left to travel and the executor's point catches up.
  nc_manual_shift_correct(1, &distance, NC_AXIS_ABSOLUTE);
  EXPECT_EQ(distance, 0);
  EXPECT_EQ(g_exec_prog_pos[1], 5000);
  EXPECT_EQ(g_exec_path_pos[1], 1000);
  EXPECT_EQ(g_axis_moved_manually[1], 0u);
}

TEST_F(Offsets, SmallHelpers) {
  i32 a = -5, b = 5, c = 7;
  nc_halve3(&a, &b, &c);
  // Halving truncates toward zero; an arithmetic right shift would give -3.
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(nc_arc_code_2_3(7), 2);
  EXPECT_EQ(nc_arc_code_2_3(8), 3);
  for (u8 code : {0, 1, 2, 3, 9, 124, 218}) EXPECT_EQ(nc_arc_code_2_3(code), code);
  i32 words[10];
  // The nonzero fill makes any word the initialiser skips show up in the checks.
  std::memset(words, 0x55, sizeof words);
  nc_init_axis_words(words);
  for (int n = 0; n < 8; ++n) EXPECT_EQ(words[n], 0);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(state(words, n), NC_AXIS_NOT_GIVEN);
  // Only the low byte of words[9] is required to be zero; the test leaves the rest open.
  EXPECT_EQ(words[9] & 0xFF, 0);
}

}  // namespace
