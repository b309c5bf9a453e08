// The positioning executors record by record in the started firmware with
// the first-start image: the bookkeeping of programmed and inserted
// elements, the alarms that end or hold a record, the tool-life marking
// switch, the measuring legs' moves, and the offset words in nvram.bin.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controller/firmware/nvram_blocks.h"
#include "controller/motion/motion.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/supervisor.h"
#include "controller/nc/tool_life.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/firmware_harness.h"
#include "tests/support/stage.h"

namespace {

class PosExec : public ::testing::Test {
 protected:
  void SetUp() override {
    stage_first_start_image(h_.base().path());
    h_.start();
    h_.tick(50);
  }
  FirmwareHarness h_;
};

// A record with X (and Z) commanded absolutely; Y not given.
ExecRecord record(char letter, u16 code, i32 x, i32 z, u8 kind = 0) {
  ExecRecord r;
  std::memset(&r, 0, sizeof r);
  r.letter = static_cast<u8>(letter);
  r.code = code;
  r.words[0] = r.words[4] = x;
  r.words[1] = r.words[5] = z;
  const u8 states[4] = {1, 1, 2, 0};
  std::memcpy(&r.words[8], states, 4);
  r.words[9] = kind;
  r.css_speed = 0xFFFF;
  r.index_in_block = 1;
  return r;
}

void clear_positions() {
  for (int a = 0; a < 3; ++a) {
    g_pos_absolute[a] = 0;
    g_exec_prog_pos[a] = 0;
    g_exec_path_pos[a] = 0;
    g_exec_path_shift[a] = 0;
    g_mot_move_dist[a] = 0;
  }
  g_motion_done = 0;
}

TEST_F(PosExec, AProgrammedElementEndsOnItsPointAndAnInsertedOneLeavesTheDisplayAlone) {
  h_.call([] {
    clear_positions();
    // Programmed: moves and absolute position reach the point together.
    ExecRecord prog = record('G', 0, 200000, -50000);
    nc_exec_book_axis(&prog, 0, NC_TO_GO_SET);
    nc_exec_book_axis(&prog, 1, NC_TO_GO_SET);
    nc_exec_book_axis(&prog, 2, NC_TO_GO_SET);
    EXPECT_EQ(g_mot_move_dist[0], 200000);
    EXPECT_EQ(g_mot_move_dist[1], -50000);
    EXPECT_EQ(g_mot_move_dist[2], 0) << "Y not commanded";
    EXPECT_EQ(g_pos_to_go[0], 200000);
    EXPECT_EQ(g_exec_prog_pos[0], 200000);
    EXPECT_EQ(g_exec_path_pos[1], -50000);
    // Inserted: the path moves, the absolute position falls by as much.
    ExecRecord ins = record('G', 0, 230000, -50000, 3);
    const i32 before = g_pos_absolute[0];
    nc_exec_book_axis(&ins, 0, NC_TO_GO_SET);
    EXPECT_EQ(g_mot_move_dist[0], 30000);
    EXPECT_EQ(g_pos_absolute[0] + g_mot_move_dist[0], before);
    EXPECT_EQ(g_exec_path_shift[0], 30000);
    EXPECT_EQ(g_exec_prog_pos[0], 200000) << "the programmed point stays";
    // The dead band: 4 units are no move, 5 are.
    ExecRecord small = record('G', 0, 200004, -49995);
    g_exec_path_pos[0] = 200000;
    nc_exec_book_axis(&small, 0, NC_TO_GO_SET);
    nc_exec_book_axis(&small, 1, NC_TO_GO_SET);
    EXPECT_EQ(g_mot_move_dist[0], 0);
    EXPECT_EQ(g_mot_move_dist[1], 5);
  });
}

TEST_F(PosExec, ARapidWithSurfaceSpeedAndNoTopSpeedRaises402AndEnds) {
  h_.call([] {
    clear_positions();
    g_spindle_gear_max_rpm = 0.5;
    ExecRecord r = record('G', 0, 100000, 0);
    r.css_speed = 100;
    nc_exec_rapid(&r);
    EXPECT_NE(alm_find_cnc(402), nullptr);
    EXPECT_EQ(g_motion_done, 1u);
    EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
    EXPECT_EQ(g_mot_axis_busy[0], 0u) << "no axis started";
  });
}

TEST_F(PosExec, AnApproachNotShorterThanItsDistanceRaises85AndStartsNothing) {
  h_.call([] {
    clear_positions();
    ASSERT_EQ(g_word_params[127] * 20, 200000);
    for (i32 x : {200000, 150000, -200000}) {
      ExecRecord r = record('G', 36, x, 0);
      nc_exec_measure_approach(&r);
      EXPECT_NE(alm_find_cnc(85), nullptr) << x;
      EXPECT_EQ(g_motion_done, 0u) << "the record is not ended";
      EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE) << x;
      EXPECT_EQ(g_mot_move_dist[0], 0) << x;
      clear_positions();
    }
  });
}

TEST_F(PosExec, TheApproachStopsShortAndTheMeasuringLegRunsPastTheTarget) {
  h_.call([] {
    clear_positions();
    g_word_params[129] = 1000;  // 20,000 units past the target
    ExecRecord r = record('G', 36, 500000, 0);
    nc_exec_measure_approach(&r);
    EXPECT_EQ(alm_find_cnc(85), nullptr);
    EXPECT_EQ(g_exec_path_pos[0], 300000) << "200,000 short of the target";
    EXPECT_EQ(g_mot_mode, MOT_MODE_RAPID);
    // Run the approach out at once: the measuring leg starts from its end.
    g_os_irq_enabled = 0;
    g_mot_mode = MOT_MODE_IDLE;
    for (u32& b : g_mot_axis_busy) b = 0;
    g_os_irq_enabled = 1;
    r.a = 1;
    nc_exec_measure(&r);
    EXPECT_EQ(g_measure_target, 500000);
    EXPECT_EQ(g_mot_move_dist[0], 220000);
    EXPECT_EQ(g_mot_mode, MOT_MODE_MEASURE);
  });
}

TEST_F(PosExec, InsertedMeasuringRecordsClearTheMoves) {
  h_.call([] {
    clear_positions();
    for (u8 leg = 0; leg < 2; ++leg) {
      for (i32& m : g_mot_move_dist) m = 1234;
      g_motion_done = 0;
      ExecRecord r = record('G', 36, 500000, 0, 3);
      r.a = leg;
      if (leg == 0)
        nc_exec_measure_approach(&r);
      else
        nc_exec_measure(&r);
      for (int a = 0; a < 3; ++a) EXPECT_EQ(g_mot_move_dist[a], 0) << "leg " << int(leg);
      EXPECT_EQ(g_motion_done, 1u);
      EXPECT_EQ(g_mot_mode, MOT_MODE_IDLE);
    }
  });
}

TEST_F(PosExec, ATRecordWithoutToolLifeClearsTheActiveGroup) {
  h_.call([] {
    ASSERT_EQ(g_bit_param_bits[1][0], 0);
    g_tlf_active_group = 5;
    ExecRecord r = record('T', 100, 0, 0);
    r.ofs.tool = g_tool_post_pos;  // no output, so no wait
    r.ofs.offset_no = 0;
    nc_exec_tcode(&r);
    EXPECT_EQ(g_tlf_active_group, 0);
    EXPECT_EQ(g_motion_done, 1u);
    EXPECT_EQ(g_mst_fin_wait, 0u);
  });
}

// A T cut short before its code goes out (a reset, an alarm that stops the
// run): the turret never turns, so the offset in effect stays the one of
// before the T, and so do the positions it would have shifted.
TEST_F(PosExec, ATCutShortBeforeItsOutputLeavesTheOffsetOfBeforeIt) {
  for (const char* stop : {"reset", "alarm"}) {
    SCOPED_TRACE(stop);
    h_.call([stop] {
      par_set_tool_offset_word(1, 0, 100000);
      par_set_tool_offset_word(3, 0, 300000);
      par_set_tool_offset_word(3, 1, -20000);
      ExecRecord t1 = record('T', 101, 0, 0);
      t1.ofs.tool = g_tool_post_pos;  // no index
      t1.ofs.offset_no = 1;
      nc_exec_tcode(&t1);
      ASSERT_EQ(g_tool_offset_no, 1);
      i32 absolute[3];
      i32 applied[3];
      i32 pending[3];
      for (int a = 0; a < 3; ++a) {
        absolute[a] = g_pos_absolute[a];
        applied[a] = g_tool_offset_applied[a];
        pending[a] = g_tool_offset_pending[a];
      }
      const u8 station = g_tool_post_pos;

      if (std::string(stop) == "reset")
        g_nc_reset = 1;
      else
        alm_raise(85, 0, 1, 0, ALM_CLEAR_RESET, "");
      ExecRecord t3 = record('T', 303, 0, 0);
      t3.ofs.tool = static_cast<u8>(station == 3 ? 1 : 3);
      t3.ofs.offset_no = 3;
      g_motion_done = 0;
      nc_exec_tcode(&t3);  // the wait before the output ends at once
      EXPECT_EQ(g_motion_done, 0u) << "the record stays unfinished";
      EXPECT_EQ(g_plc_f[7] & 0x08, 0) << "no T strobe";
      EXPECT_EQ(g_tool_post_pos, station);
      EXPECT_EQ(g_tool_offset_no, 1);
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(g_pos_absolute[a], absolute[a]) << a;
        EXPECT_EQ(g_tool_offset_applied[a], applied[a]) << a;
        EXPECT_EQ(g_tool_offset_pending[a], pending[a]) << a;
      }
      g_nc_reset = 0;
      alm_clear(85, ALM_CLEAR_RESET);
    });
  }
}

TEST_F(PosExec, TheOffsetStateOfATCodeSurvivesSaveAndLoad) {
  const std::string folder = h_.base() / "nvram/rl270e";
  h_.call([] {
    par_set_tool_offset_word(1, 0, 10000);
    par_set_tool_offset_word(1, 1, 5000);
    ExecRecord r = record('T', 101, 0, 0);
    r.ofs.tool = g_tool_post_pos;
    r.ofs.offset_no = 1;
    nc_exec_tcode(&r);
    EXPECT_EQ(g_tool_offset_no, 1);
    EXPECT_EQ(g_tool_offset_pending[0], 10000);
    EXPECT_EQ(g_tool_offset_pending_flag[1], 1u);
  });
  h_.stop();
  ASSERT_EQ(nv_save(folder.c_str()), 0);
  EXPECT_EQ(read_file(folder + "/nvram.bin").size(), NV_IMAGE_BYTES);
  g_tool_offset_no = 0;
  for (int a = 0; a < 4; ++a) {
    g_tool_offset_applied[a] = g_tool_offset_pending[a] = 0;
    g_tool_offset_pending_flag[a] = 0;
  }
  ASSERT_EQ(nv_load(folder.c_str()), 0);
  EXPECT_EQ(g_tool_offset_no, 1);
  EXPECT_EQ(g_tool_offset_applied[0], 10000);
  EXPECT_EQ(g_tool_offset_applied[1], 5000);
  EXPECT_EQ(g_tool_offset_pending[0], 10000);
  EXPECT_EQ(g_tool_offset_pending[1], 5000);
  EXPECT_EQ(g_tool_offset_pending_flag[0], 1u);
  EXPECT_EQ(g_tool_offset_pending_flag[2], 1u);
  EXPECT_EQ(g_tool_offset_pending_flag[3], 0u) << "the fourth word unused";
}

}  // namespace
