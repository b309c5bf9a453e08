// The run task's parts that need no running firmware (cycle start edge,
// sequence and label searches), and in the whole firmware with the shipped
// ladder: program loading with its bounds, the dwell's length, and the two
// raises of alarm 1 for a missing program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "controller/display/key_codes.h"
#include "controller/motion/motion.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/executors.h"
#include "controller/nc/macro.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/nc/tool_life.h"
#include "controller/pages/program_pages.h"
#include "controller/runtime/plc_signals.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/param.h"
#include "tests/support/firmware_harness.h"
#include "tests/support/stage.h"
#include "tests/support/temp_dir.h"

namespace {

// ---------------------------------------------------------------- cycle start

struct StartCase {
  const char* name;
  bool hold_open;     // G8.5
  bool estop_in;      // raw input 8.4 (1 = released)
  bool estop_bypass;  // No.16.3
  bool reset_input;   // G8.7
  bool alarm;         // g_alm_present
  bool interlock;     // G6.0
  bool accepted;
};

TEST(CycleStartEdge, AcceptedOnTheReleaseOnlyWhileTheConditionsHold) {
  const StartCase cases[] = {
      {"all well", true, true, false, false, false, false, true},
      {"emergency stop bypassed", true, false, true, false, false, false, true},
      {"feed hold", false, true, false, false, false, false, false},
      {"emergency stop", true, false, false, false, false, false, false},
      {"G8.7", true, true, false, true, false, false, false},
      {"alarm", true, true, false, false, true, false, false},
      {"interlock", true, true, false, false, false, true, false},
  };
  for (const StartCase& c : cases) {
    plc_set_bit(g_plc_g, 8, 5, c.hold_open);
    g_raw_inputs[8].store(c.estop_in ? 0x10 : 0x00);
    par_put_bit(16, 3, c.estop_bypass ? 1 : 0);
    plc_set_bit(g_plc_g, 8, 7, c.reset_input);
    g_alm_present = c.alarm ? 1 : 0;
    plc_set_bit(g_plc_g, 6, 0, c.interlock);
    g_cycle_start_latch = 0;
    g_plc_f[0] = 0x10;  // F0.4 lit from a hold

    plc_set_bit(g_plc_g, 7, 2, true);
    EXPECT_EQ(nc_cycle_start_edge(), 0u) << c.name << ": never on the press";
    EXPECT_EQ(nc_cycle_start_edge(), 0u) << c.name;
    plc_set_bit(g_plc_g, 7, 2, false);
    EXPECT_EQ(nc_cycle_start_edge(), c.accepted ? 1u : 0u) << c.name;
    EXPECT_EQ(nc_cycle_start_edge(), 0u) << c.name << ": once per press";
    EXPECT_EQ(g_plc_f[0], c.accepted ? 0xA0 : 0x10) << c.name << ": F0.5 and F0.7 up, F0.4 down";
  }
  // Pressed while all was well, released while G8.7 is up: forgotten.
  plc_set_bit(g_plc_g, 8, 7, false);
  g_raw_inputs[8].store(0x10);
  g_alm_present = 0;
  plc_set_bit(g_plc_g, 6, 0, false);
  plc_set_bit(g_plc_g, 8, 5, true);
  plc_set_bit(g_plc_g, 7, 2, true);
  EXPECT_EQ(nc_cycle_start_edge(), 0u);
  plc_set_bit(g_plc_g, 8, 7, true);
  plc_set_bit(g_plc_g, 7, 2, false);
  EXPECT_EQ(nc_cycle_start_edge(), 0u);
  plc_set_bit(g_plc_g, 8, 7, false);
  EXPECT_EQ(nc_cycle_start_edge(), 0u);
}

// ---------------------------------------------------------------- searches

void load_lines(std::initializer_list<const char*> lines) {
  u16 n = 0;
  for (const char* l : lines) {
    std::snprintf(g_prog_lines[n], NC_PROG_LINE_BYTES, "%s\r\n", l);
    ++n;
  }
  g_prog_lines[n][0] = 0;
  g_prog_line_count = n;
}

TEST(RunSearch, SequenceNumbersAndLoopLabelsWithinTheLoadedLines) {
  load_lines({"O0010", "N10 G04 P1", "G04 P2", "N200 G04 P3", "WHILE (#1 LT 3) DO 2", "#1=#1+1",
              "END 2", "N30 DO 1", "END1"});
  // A row past the loaded lines is never read.
  std::strcpy(g_prog_lines[9], "N40\r\n");
  EXPECT_EQ(nc_find_sequence(10), 1);
  EXPECT_EQ(nc_find_sequence(200), 3);
  EXPECT_EQ(nc_find_sequence(30), 7);
  EXPECT_EQ(nc_find_sequence(40), 0);
  EXPECT_EQ(nc_find_sequence(20), 0);

  g_cur_line = 6;
  EXPECT_EQ(nc_find_do_label(2, 1), 4) << "the DO, searching back";
  g_cur_line = 5;
  EXPECT_EQ(nc_find_do_label(2, 2), 7) << "the line after the END";
  EXPECT_EQ(nc_find_do_label(1, 2), 9) << "END 2 has another label: the search goes on";
  g_cur_line = 8;
  EXPECT_EQ(nc_find_do_label(1, 1), 7);
  EXPECT_EQ(nc_find_do_label(1, 2), 9);
  g_prog_lines[0][0] = 0;
}

// ---------------------------------------------------------------- loading

// The loader needs only the flash: it locks the scheduler, which does nothing
// before the kernel runs.
TEST(RunLoad, TheLinesAreTheEditorsBlocksWithNulBytesDroppedEvenBetweenCrAndLf) {
  TempDir base;
  fs_set_base_folder(base.path().c_str());
  fs_set_root_name("rl270e");
  fs_mount();
  // The editor reads CR NUL LF as one line end: its block n must stay the
  // run's line n, or the cursor marks the wrong block as execution goes on.
  const char text[] = "O0024\r\nN1\r\0\0\nN2\n\0N3";
  write_file(base / "nflash/rl270e/user/O0024.CNC", std::string(text, sizeof text - 1));
  EXPECT_EQ(nc_load_program_file("O0024"), 4);
  EXPECT_STREQ(g_prog_lines[1], "N1\r\n");
  EXPECT_STREQ(g_prog_lines[2], "N2\r\n");
  EXPECT_STREQ(g_prog_lines[3], "N3\r\n");
  EXPECT_EQ(g_prog_lines[4][0], 0);
}

// ---------------------------------------------------------------- firmware

class RunFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    stage_shipped_ladder(h_.base().path());
    stage_first_start_image(h_.base().path());
  }
  void start() {
    h_.start();
    h_.tick(900);
  }
  void put_program(const char* name, const std::string& text) {
    std::filesystem::create_directories(h_.base() / "nflash/rl270e/user");
    write_file(h_.base() / (std::string("nflash/rl270e/user/") + name + ".CNC"), text);
  }
  void key(u32 machine_key, bool down) {
    h_.call([machine_key, down] {
      const KeyPos p = g_machine_key_matrix_pos[machine_key];
      if (down)
        g_key_matrix[p.row].fetch_or(static_cast<u8>(1u << p.col));
      else
        g_key_matrix[p.row].fetch_and(static_cast<u8>(~(1u << p.col)));
    });
  }
  void press(u32 machine_key) {
    key(machine_key, true);
    h_.tick(10);
    key(machine_key, false);
  }
  // Ticks after a cycle start in which F212.2 was set, and whether the
  // status text was 5 throughout.
  u32 dwell_ticks(bool* status5) {
    press(40);
    u32 n = 0;
    *status5 = true;
    for (int i = 0; i < 600; ++i) {
      h_.tick(1);
      if (plc_bit(g_plc_f, 212, 2)) {
        ++n;
        if (g_mot_status_text != 5) *status5 = false;
      }
    }
    return n;
  }
  u16 load(const char* name) {
    u16 n = 0;
    h_.call([&n, name] { n = nc_load_program_file(name); });
    return n;
  }
  FirmwareHarness h_;
};

// ---------------------------------------------------------------- calls

class RunCalls : public RunFirmware {
 protected:
  // Runs name in AUTO from a cycle start until the run and its last record
  // have ended, or a limit.
  void run(const char* name) {
    if (!started_) start();
    started_ = true;
    press(1);  // AUTO
    h_.tick(30);
    h_.call([name] { std::strcpy(g_cur_prog_name, name); });
    parts_before_ = g_parts_count;
    press(40);
    for (int i = 0; i < 2000; ++i) {
      h_.tick(5);
      // The run ends once the last record was taken; its M30 may still
      // wait for the ladder's FIN and count the part after that.
      if (g_auto_running == 0 && g_cycle_started == 0 && g_mst_fin_wait == 0 && g_block_done != 0) break;
    }
  }
  static f64 common(int n) { return mac_as_real(g_mac_common[n - 100]); }
  bool started_ = false;
  u32 parts_before_ = 0;
  u32 first_alarm() {
    char text[ALM_TEXT_LEN];
    u32 number = 0, info, level, held, stamp, mode;
    if (!alm_history_get(&number, &info, &level, &held, &stamp, &mode, text, 0)) return 0;
    return number;
  }
};

TEST_F(RunCalls, M98RunsASubprogramItsRepeatCount) {
  put_program("O0001", "O0001\r\nM98 P30010\r\nM98 P52468\r\nM30\r\n");
  put_program("O0010", "O0010\r\nG65 H02 P#101 Q#101 R1\r\nM99\r\n");
  put_program("O2468", "O2468\r\nG65 H02 P#102 Q#102 R1\r\nM99\r\n");
  run("O0001");
  EXPECT_EQ(first_alarm(), 0u);
  EXPECT_EQ(common(101), 3.0);
  EXPECT_EQ(common(102), 5.0);
  EXPECT_EQ(g_call_level, 0);
  EXPECT_EQ(g_in_subprogram, 0u);
}

TEST_F(RunCalls, M99WithASequenceNumberReturnsToItOnTheLastRun) {
  put_program("O0001",
              "O0001\r\nM98 P30020\r\nG65 H02 P#102 Q#102 R1\r\nN100 G65 H02 P#103 Q#103 R1\r\nM30\r\n");
  put_program("O0020", "O0020\r\nG65 H02 P#101 Q#101 R1\r\nM99 P100\r\n");
  run("O0001");
  EXPECT_EQ(first_alarm(), 0u);
  EXPECT_EQ(common(101), 3.0);
  EXPECT_EQ(g_mac_common[2].defined, 0);
  EXPECT_EQ(common(103), 1.0);
  EXPECT_EQ(g_call_level, 0);
  EXPECT_EQ(g_in_subprogram, 0u);
  EXPECT_STREQ(g_cur_prog_name, "O0001");
}

TEST_F(RunCalls, AJumpOutOfASubprogramLandsInTheCallerAtLevelZero) {
  put_program("O0001", "O0001\r\nM98 P20\r\nG65 H02 P#102 Q#102 R1\r\nN100 G65 H02 P#101 Q#101 R1\r\nM30\r\n");
  put_program("O0020", "O0020\r\nG65 H80 P100\r\nM99\r\n");
  run("O0001");
  EXPECT_EQ(first_alarm(), 0u);
  EXPECT_EQ(common(101), 1.0);
  EXPECT_EQ(g_mac_common[2].defined, 0);
  EXPECT_EQ(g_call_level, 0);
  EXPECT_EQ(g_in_subprogram, 0u);
  EXPECT_STREQ(g_cur_prog_name, "O0001");
}

TEST_F(RunCalls, CallArgumentsAndMCodeCalls) {
  put_program("O0001", "O0001\r\nG65 P9010 A2. B-1.\r\nM98 P9010\r\nM9001\r\nM30\r\n");
  put_program("O9010", "O9010\r\nG65 H02 P#101 Q#101 R#1\r\nG65 H02 P#102 Q#102 R#2\r\nM99\r\n");
  put_program("O9001", "O9001\r\nG65 H02 P#103 Q#103 R1\r\nM99\r\n");
  run("O0001");
  EXPECT_EQ(first_alarm(), 0u);
  EXPECT_EQ(common(101), 4.0);  // #1 = 2 also in the call without arguments
  EXPECT_EQ(common(102), -2.0);
  EXPECT_EQ(common(103), 1.0);
  EXPECT_EQ(g_call_level, 0);
}

TEST_F(RunCalls, AfterAnM99SequenceReturnTheMainProgramsM99Restarts) {
  put_program("O0001",
              "O0001\r\nM98 P20\r\nN100 G65 H02 P#101 Q#101 R1\r\nG65 H81 P200 Q#101 R2\r\nM99\r\nN200 M30\r\n");
  put_program("O0020", "O0020\r\nM99 P100\r\n");
  run("O0001");
  EXPECT_EQ(first_alarm(), 0u);
  EXPECT_EQ(common(101), 2.0);  // the second pass ran
  EXPECT_EQ(g_parts_count, parts_before_ + 2) << "the M99 restart and the M30";
  EXPECT_EQ(g_call_level, 0);
  EXPECT_EQ(g_in_subprogram, 0u);
}

TEST_F(RunCalls, AFifthNestedCallRaises96AndKeepsTheFourLevels) {
  put_program("O0001", "O0001\r\nM98 P2\r\nM30\r\n");
  for (int n = 2; n <= 6; ++n) {
    char name[8], text[64];
    std::snprintf(name, sizeof name, "O%04d", n);
    std::snprintf(text, sizeof text, "O%04d\r\nM98 P%d\r\nM99\r\n", n, n + 1);
    put_program(name, text);
  }
  run("O0001");
  EXPECT_EQ(first_alarm(), 96u);
  EXPECT_EQ(g_call_level, 4);
  for (u32 level = 0; level < NC_CALL_LEVELS; ++level) {
    char want[8];
    std::snprintf(want, sizeof want, "O%04u", level + 1);
    EXPECT_STREQ(g_sub_stack[level], want) << level;
  }
}

// A jump out of a subprogram abandons its level: the modal call set there
// must not fire when a later call runs at that level again.
TEST_F(RunCalls, TheModalCallOfAnAbandonedLevelNeverFiresAgain) {
  put_program("O0001", "O0001\r\nM98 P20\r\nN100 M98 P30\r\nM30\r\n");
  put_program("O0020", "O0020\r\nG66 P40\r\nG65 H80 P100\r\nM99\r\n");
  put_program("O0030", "O0030\r\nG00 W-1.\r\nG65 H02 P#101 Q#101 R1\r\nM99\r\n");
  put_program("O0040", "O0040\r\nG65 H02 P#102 Q#102 R1\r\nM99\r\n");
  run("O0001");
  EXPECT_EQ(first_alarm(), 0u);
  EXPECT_EQ(common(101), 1.0);
  EXPECT_EQ(common(102), 1.0) << "only the G66 block itself calls O0040";
  EXPECT_EQ(g_call_level, 0);
}

// M30 in a subprogram ends the run with the stack still at the subprogram.
// Another program started then is a main program: its M99 P never returns
// into the old caller.
TEST_F(RunCalls, AProgramStartedAfterARunEndedInASubprogramBeginsANewStack) {
  put_program("O0001", "O0001\r\nM98 P20\r\nN100 G65 H02 P#102 Q#102 R1\r\nM30\r\n");
  put_program("O0020", "O0020\r\nM30\r\n");
  put_program("O0030", "O0030\r\nM99 P100\r\nM30\r\nN100 G65 H02 P#101 Q#101 R1\r\nM30\r\n");
  run("O0001");
  ASSERT_EQ(first_alarm(), 0u);
  ASSERT_EQ(g_in_subprogram, 1u) << "the run ended inside O0020";
  run("O0030");
  EXPECT_EQ(first_alarm(), 0u);
  EXPECT_EQ(common(101), 1.0) << "N100 of O0030 ran";
  EXPECT_EQ(g_mac_common[2].defined, 0) << "nothing of O0001 ran";
  EXPECT_EQ(g_call_level, 0);
  EXPECT_EQ(g_in_subprogram, 0u);
  EXPECT_STREQ(g_sub_stack[0], "O0030");
  EXPECT_STREQ(g_cur_prog_name, "O0030");
}

TEST_F(RunCalls, ASelfCallRaises97) {
  put_program("O0001", "O0001\r\nM98 P1\r\nM30\r\n");
  run("O0001");
  EXPECT_EQ(first_alarm(), 97u);
  EXPECT_EQ(g_call_level, 1);
}

TEST_F(RunFirmware, AnMdiDwellLastsItsTimeInWholeTicks) {
  start();
  for (const char* text : {"G04 P1000", "G04 P1002"}) {
    h_.call([text] { std::strcpy(g_mdi_block_text, text); });
    bool status5 = false;
    const u32 n = dwell_ticks(&status5);
    EXPECT_GE(n, 249u) << text;
    EXPECT_LE(n, 251u) << text;
    EXPECT_TRUE(status5) << text;
    EXPECT_EQ(g_mot_status_text, 0);
    EXPECT_EQ(g_mdi_running, 0u);
  }
}

TEST_F(RunFirmware, AnAutoLineOf255CharactersDwellsItsWholeTime) {
  std::string line = "G04" + std::string(247, ' ') + "P1000";
  ASSERT_EQ(line.size(), 255u);
  put_program("O0011", "O0011\r\n" + line + "\r\n");
  start();
  press(1);  // AUTO
  h_.tick(30);
  h_.call([] { std::strcpy(g_cur_prog_name, "O0011"); });
  bool status5 = false;
  const u32 n = dwell_ticks(&status5);
  EXPECT_GE(n, 249u);
  EXPECT_LE(n, 251u);
  EXPECT_EQ(g_alm_cnc_count, 0u);
}

TEST_F(RunFirmware, AMissingProgramRaisesAlarm1WithTheFileNameThenTheProgramName) {
  start();
  press(1);
  h_.tick(30);
  h_.call([] { std::strcpy(g_cur_prog_name, "O0002"); });
  press(40);
  h_.tick(40);
  EXPECT_EQ(g_auto_running, 0u);
  EXPECT_EQ(g_cycle_started, 0u);
  char text[ALM_TEXT_LEN];
  u32 number = 0, info, level, held, stamp, mode;
  ASSERT_TRUE(alm_history_get(&number, &info, &level, &held, &stamp, &mode, text, 0));
  EXPECT_EQ(number, 1u);
  EXPECT_STREQ(text, "O0002");
  ASSERT_TRUE(alm_history_get(&number, &info, &level, &held, &stamp, &mode, text, 1));
  EXPECT_EQ(number, 1u);
  EXPECT_STREQ(text, "O0002   CNC");
  char shown[ALM_TEXT_LEN] = {};
  ASSERT_TRUE(alm_get_info(1, &info, shown));
  EXPECT_EQ(std::string(shown, 5), "O0002") << "the active entry shows the latest text";
}

TEST_F(RunFirmware, LoadingKeepsRowsBoundedAndRefusesAProgramLongerThanTheBuffer) {
  std::string whole = "O0020\r\n";
  for (u32 i = 1; i < NC_PROG_LINES; ++i) whole += "G04 P4\r\n";
  put_program("O0020", whole);
  std::string longer = whole + "G04 P8\r\n";
  put_program("O0021", longer);
  put_program("O0022", "O0022\r\n" + std::string(255, 'G') + "\r\nM30\r\n");
  // G00 U10. and W10. 254 characters apart: cut, it would run as G00 U10.
  put_program("O0024", "O0024\r\nG04 P1\r\nG00 U10." + std::string(250, ' ') + "W10.\r\nM30\r\n");
  put_program("O0023", "O0023\r\nG04 P100\nG04 P200\rG04 P300\r\n\r\n\r\n\r\nM30");
  start();

  EXPECT_EQ(load("O0020"), NC_PROG_LINES);
  EXPECT_STREQ(g_prog_lines[NC_PROG_LINES - 1], "G04 P4\r\n");
  EXPECT_EQ(g_alm_cnc_count, 0u);

  EXPECT_EQ(load("O0021"), 0) << "never cut short silently";
  EXPECT_EQ(g_prog_lines[0][0], 0);
  u32 info = 0;
  char text[ALM_TEXT_LEN] = {};
  EXPECT_TRUE(alm_get_info(1, &info, text));
  EXPECT_EQ(std::string(text, 5), "O0021");
  h_.call([] { alm_clear(1, ALM_CLEAR_RESET); });

  EXPECT_EQ(load("O0022"), 3);
  EXPECT_EQ(std::string(g_prog_lines[1]), std::string(255, 'G') + "\r\n") << "255 characters fit a row";
  EXPECT_STREQ(g_prog_lines[2], "M30\r\n");
  EXPECT_EQ(g_prog_lines[3][0], 0);

  // A longer line is never cut: the program is refused with alarm 1, whose
  // line is the long one.
  EXPECT_EQ(load("O0024"), 0);
  EXPECT_EQ(g_prog_lines[0][0], 0);
  EXPECT_EQ(g_prog_lines[2][0], 0);
  EXPECT_TRUE(alm_get_info(1, &info, text));
  EXPECT_EQ(info, 3u);
  EXPECT_EQ(std::string(text, 5), "O0024");
  h_.call([] { alm_clear(1, ALM_CLEAR_RESET); });

  EXPECT_EQ(load("O0023"), 8);
  EXPECT_STREQ(g_prog_lines[1], "G04 P100\r\n");
  EXPECT_STREQ(g_prog_lines[2], "G04 P200\r\n");
  EXPECT_STREQ(g_prog_lines[3], "G04 P300\r\n");
  EXPECT_STREQ(g_prog_lines[4], "\r\n") << "blank lines are kept";
  EXPECT_STREQ(g_prog_lines[7], "M30\r\n") << "the last line without its line end";
  EXPECT_EQ(g_prog_lines[8][0], 0);

  EXPECT_EQ(load("O0099"), 0);
  EXPECT_TRUE(alm_get_info(1, &info, text));
  EXPECT_EQ(std::string(text, 5), "O0099");
}

}  // namespace

namespace {

// Records the executor carries out without waiting, run on the firmware's
// idle task: their alarms and the words they leave.
class ExecRecords : public RunFirmware {
 protected:
  void SetUp() override {
    RunFirmware::SetUp();
    start();
  }
  ExecRecord rec(u8 letter, u16 code) {
    ExecRecord r{};
    r.letter = letter;
    r.code = code;
    r.index_in_block = 1;
    r.css_speed = 0xFFFF;
    return r;
  }
  void exec(ExecRecord r) {
    h_.call([&r] {
      g_motion_done = 0;
      nc_exec_record(&r);
    });
  }
  bool active(u32 n) {
    bool a = false;
    h_.call([&a, n] { a = alm_find_cnc(n) != nullptr; });
    return a;
  }
};

TEST_F(ExecRecords, MeasuringNeedsAToolAndAProgramZero) {
  struct Case {
    u8 post;
    u8 offset;
    u32 zero_x;
    u32 zero_z;
    u16 code;
    u32 alarm;
  };
  const Case cases[] = {
      {0, 1, 1, 1, 36, 88}, {1, 0, 1, 1, 37, 88}, {1, 1, 0, 1, 36, 87}, {1, 1, 1, 0, 37, 87},
  };
  for (const Case& c : cases) {
    h_.call([&c] {
      g_tool_post_pos = c.post;
      g_tool_offset_no = c.offset;
      g_g50_set[0] = c.zero_x;
      g_g50_set[1] = c.zero_z;
    });
    exec(rec('G', c.code));
    EXPECT_TRUE(active(c.alarm)) << c.alarm;
    EXPECT_EQ(g_motion_done, 1u) << "the record ends";
    h_.call([&c] { alm_clear(c.alarm, ALM_CLEAR_RESET); });
  }
  h_.call([] { g_tool_offset_no = 0; });
}

TEST_F(ExecRecords, ANinthToolOfAGroupRaises27AndStaysUnfinished) {
  for (int i = 1; i <= 9; ++i) {
    ExecRecord r = rec('T', static_cast<u16>(100 + i));
    r.c = 2;
    r.arg = 5;
    exec(r);
    if (i <= 8) {
      EXPECT_EQ(g_motion_done, 1u) << i;
      EXPECT_EQ(g_tlf_reg_count, i + 1) << i;
    }
  }
  EXPECT_TRUE(active(27));
  EXPECT_EQ(g_motion_done, 0u);
  // A new group counts from 1 again.
  ExecRecord other = rec('T', 201);
  other.c = 2;
  other.arg = 6;
  exec(other);
  EXPECT_EQ(g_tlf_exec_reg_group, 6);
  EXPECT_EQ(g_tlf_reg_count, 2);
}

TEST_F(ExecRecords, SurfaceSpeedNeedsTheGearsTopSpeed) {
  ExecRecord g96 = rec('G', 96);
  g96.arg = 150;
  exec(g96);
  EXPECT_EQ(g_css_surface_speed, 150);
  EXPECT_EQ(g_css_active, 1u);
  EXPECT_GT(g_css_factor, 0.0);
  EXPECT_LE(g_spindle_dac_limit, 4095.0);
  ExecRecord g97 = rec('G', 97);
  g97.arg = 700;
  exec(g97);
  EXPECT_EQ(g_css_active, 0u);
  EXPECT_EQ(g_spindle_cmd_rpm, 700);
  h_.call([] { g_spindle_gear_max_rpm = 0.5; });
  exec(g96);
  EXPECT_TRUE(active(402));
}

TEST_F(ExecRecords, TheThreadLookAheadPreparesTheNextBlockAndChecksTheLeadChange) {
  h_.call([] {
    g_exec_prog_pos[0] = 200000;
    g_exec_prog_pos[1] = 0;
  });
  ExecRecord r = rec('G', 32);
  r.words[0] = 200000;
  r.words[1] = -300000;
  r.c = 20000;
  r.line = 7;
  h_.call([&r] { nc_thread_lookahead(&r); });
  const ThreadNext& nx = g_mot_thread.next;
  EXPECT_EQ(nx.ready, 1u);
  EXPECT_EQ(nx.z_leads, 1u);
  EXPECT_EQ(nx.move_z, 300000);
  EXPECT_EQ(nx.positive_z, 0u);
  EXPECT_DOUBLE_EQ(nx.dir_z, 1.0);
  EXPECT_EQ(nx.line, 7);
  EXPECT_EQ(g_exec_prog_pos[1], -300000);
  EXPECT_NEAR(nx.lead_per_count, 20000.0 / g_spindle_ppr, 1e-9);

  // G34 F2. R0.5 chained along Z and along X: the change keeps to the
  // lead's units (doubled with the lead for X's diameter).
  for (const bool face : {false, true}) {
    SCOPED_TRACE(face ? "X leads" : "Z leads");
    ExecRecord var = rec('G', 34);
    var.words[0] = g_exec_prog_pos[0] - (face ? 600000 : 0);
    var.words[1] = g_exec_prog_pos[1] - (face ? 0 : 300000);
    var.c = 20000;
    var.arg = 5000;
    h_.call([&var] { nc_thread_lookahead(&var); });
    EXPECT_EQ(nx.z_leads, face ? 0u : 1u);
    EXPECT_EQ(nx.var_lead, 1u);
    EXPECT_NEAR(nx.lead_per_count, (face ? 2 : 1) * 20000.0 / g_spindle_ppr, 1e-9);
    EXPECT_NEAR(nx.lead_change, nx.lead_per_count * 5000.0 / 20000.0, 1e-9);
  }

  ExecRecord bad = rec('G', 34);
  bad.words[0] = 200000;
  bad.words[1] = -600000;
  bad.c = 20000;
  bad.arg = 5000001;
  h_.call([&bad] { nc_thread_lookahead(&bad); });
  EXPECT_TRUE(active(12));
  // No move at all: nothing to prepare, no division by a zero length.
  h_.call([] { g_mot_thread.next.ready = 0; });
  ExecRecord still = rec('G', 32);
  still.words[0] = g_exec_prog_pos[0];
  still.words[1] = g_exec_prog_pos[1];
  still.c = 20000;
  h_.call([&still] { nc_thread_lookahead(&still); });
  EXPECT_EQ(g_mot_thread.next.ready, 0u);
}

// ---------------------------------------------------------------- reference returns

// MDI reference returns through the real tasks; the panel's RESET key.
class RefReturnRecords : public RunFirmware {
 protected:
  void SetUp() override {
    RunFirmware::SetUp();
    start();
  }
  void reset_key(bool down) {
    h_.call([down] {
      const KeyPos p = g_keycode_pos[KEY_RESET];
      if (down)
        g_key_matrix[p.row].fetch_or(static_cast<u8>(1u << p.col));
      else
        g_key_matrix[p.row].fetch_and(static_cast<u8>(~(1u << p.col)));
    });
  }
  void mdi_start(const char* text) {
    h_.call([text] { std::strcpy(g_mdi_block_text, text); });
    press(40);
  }
  bool active(u32 n) {
    bool a = false;
    h_.call([&a, n] { a = alm_find_cnc(n) != nullptr; });
    return a;
  }
};

// An alarm that stops the run leaves the return's record unfinished until
// the RESET, as it leaves every record: the executor no longer follows the
// return, so the standing alarm adds no run time and no axis stays marked
// as in a programmed return. The RESET then ends the run.
TEST_F(RefReturnRecords, AnAlarmEndsTheReturnsWaitAndTheRecordWaitsForTheReset) {
  struct Case {
    const char* block;
    u32 alarm;
    bool raised_here;  // a drive alarm 100 ticks into the return, else the record's own
  };
  const Case cases[] = {{"G30 U0", 409, false}, {"G28 U0", 421, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    mdi_start(c.block);
    h_.tick(100);
    if (c.raised_here) {
      ASSERT_EQ(g_mot_mode, MOT_MODE_REF_RETURN);
      h_.call([] { alm_raise(421, 0, 3, 0, ALM_CLEAR_RESET, "O0001"); });
    }
    h_.tick(100);
    ASSERT_TRUE(active(c.alarm));
    const u32 run_time = g_run_time_ticks;
    const i32 x = g_pos_machine[0];
    h_.tick(200);
    EXPECT_EQ(g_run_time_ticks, run_time) << "nothing runs under the alarm";
    EXPECT_EQ(g_pos_machine[0], x);
    for (u32 a = 0; a < 3; ++a) EXPECT_EQ(g_ref_return_active[a], 0u) << a;
    EXPECT_EQ(g_motion_done, 0u) << "the record stays unfinished";
    EXPECT_EQ(g_mdi_running, 1u);
    reset_key(true);
    h_.tick(10);
    reset_key(false);
    h_.tick(100);
    EXPECT_EQ(g_mdi_running, 0u);
    EXPECT_FALSE(active(c.alarm));
  }
}

// A RESET while the return's record still waits for the axes before it to
// stand starts no return, also when those axes are given up only after the
// reset (the run task clears what does not come to rest in time).
TEST_F(RefReturnRecords, AResetBeforeTheReturnStartsLeavesItUnstarted) {
  h_.call([] { g_mot_axis_busy[2] = 1; });  // Y, which no tick moves on two axes: never at rest
  mdi_start("G28 U0");
  h_.tick(50);
  ASSERT_EQ(g_mdi_running, 1u);
  ASSERT_EQ(g_ref_return_active[0], 0u) << "waits for the axes";
  const i32 x = g_pos_machine[0];
  reset_key(true);
  h_.tick(10);
  reset_key(false);
  bool returned = false;
  for (int i = 0; i < 1000; ++i) {
    h_.tick(1);
    returned = returned || g_mot_mode == MOT_MODE_REF_RETURN || g_ref_return_active[0] != 0;
  }
  EXPECT_EQ(g_mot_axis_busy[2], 0u) << "given up after the reset";
  EXPECT_FALSE(returned);
  EXPECT_EQ(g_pos_machine[0], x);
  EXPECT_EQ(g_mdi_running, 0u);
}

}  // namespace
