// Parameter backups, parameter sets and the factory defaults.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "controller/runtime/tests/param_fixture.h"

namespace {

using ParamFiles = ParamTest;

// Checks what the parameter store writes to flash and reads back: three backup copies each for
// words and bits, whole set files, and the factory defaults in set 0. A guarded write changes the
// live parameter first and then rewrites its three backups in order, stopping at the first failure
// with alarm 307. Set files hold a whole ParamSet, and loading one replaces the live values and
// refreshes the backups. The tests look at the files on the host through flash(), and this helper
// recomputes the checksum over the data part of a backup.
u16 crc_of(const std::string& bytes, size_t n) {
  return par_crc16(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(n));
}
// Joins the last two bytes, high byte first. The file must hold at least two bytes, so callers
// assert its size before this.
u16 stored_crc(const std::string& file) {
  size_t n = file.size();
  return static_cast<u16>(static_cast<u8>(file[n - 2]) << 8 | static_cast<u8>(file[n - 1]));
}

TEST(ParamCrc, IsCrc16Xmodem) {
  const u8 one = 0x01;
  // A single 1 bit yields the polynomial itself, 0x1021, and zero data stays 0 because the
  // checksum starts at 0.
  EXPECT_EQ(par_crc16(&one, 1), 0x1021);
  const u8 zeros[30] = {};
  EXPECT_EQ(par_crc16(zeros, 30), 0);
  EXPECT_EQ(par_crc16(reinterpret_cast<const u8*>("123456789"), 9), 0x31C3);
}

TEST_F(ParamFiles, AWordWriteRewritesTheThreeWordBackups) {
  par_set_word(7, 5000);
  for (const char* name : {"WordPar1.txt", "WordPar2.txt", "WordPar3.txt"}) {
    std::string f = read_file(flash("user1", name));
    // 140 words of 4 bytes make 560, and the checksum adds 2.
    ASSERT_EQ(f.size(), 562u) << name;
    EXPECT_EQ(std::memcmp(f.data(), g_word_params, 560), 0) << name;
    EXPECT_EQ(stored_crc(f), crc_of(f, 560)) << "high byte first";
  }
  // A word write leaves the bit backups alone, so none has been created yet.
  EXPECT_FALSE(fs_exists(FS_PART_USER1, "BitPara1.txt"));
  EXPECT_EQ(g_param_save_error, 0);
}

TEST_F(ParamFiles, ABitWriteRewritesTheThreeBitBackups) {
  par_set_bit(2, 0, 1);
  for (const char* name : {"BitPara1.txt", "BitPara2.txt", "BitPara3.txt"}) {
    std::string f = read_file(flash("user1", name));
    ASSERT_EQ(f.size(), 32u) << name;
    EXPECT_EQ(static_cast<u8>(f[2]), 0x01);
    EXPECT_EQ(stored_crc(f), crc_of(f, 30));
  }
  par_set_bit(2, 0, 0);
  std::string f = read_file(flash("user1", "BitPara2.txt"));
  EXPECT_EQ(f, std::string(32, '\0')) << "30 zero bytes end with 0x00 0x00";
}

TEST_F(ParamFiles, AnUnwritableBackupFolderRaises307AndKeepsTheChange) {
  std::filesystem::remove_all(flash("user1", ""));
  // flash() with an empty name ends in a slash; cutting it off puts a plain file where the folder
  // was, so no backup can be created inside.
  write_file(flash("user1", "").substr(0, flash("user1", "").size() - 1), "not a folder");
  par_set_bit(6, 1, 1);
  EXPECT_EQ(g_bit_params[6], 0x02) << "the parameter itself is changed";
  EXPECT_EQ(g_param_save_error, 1);
  EXPECT_EQ(g_alm_last_number, 307);
  EXPECT_EQ(g_alm_present, 1);
  AlarmNode* a = alm_find_cnc(307);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->record.text, "BitPara1.txt");
  EXPECT_EQ(a->record.level, 0u);
  EXPECT_EQ(a->record.clear_mode, 3u);
  EXPECT_EQ(a->record.held, 0u);
  EXPECT_EQ(g_alm_history.count, 1) << "one alarm: the other files are not tried";
  EXPECT_EQ(g_plc_f[1] & 0x01, 0) << "level 0 leaves F1";
}

TEST_F(ParamFiles, AFailureOnTheSecondFileNamesItAndLeavesTheThird) {
  std::filesystem::create_directories(flash("user1", "WordPar2.txt"));  // cannot be replaced by a file
  par_set_word(26, 400);
  EXPECT_EQ(g_word_params[26], 400);
  AlarmNode* a = alm_find_cnc(307);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->record.text, "WordPar2.txt");
  // The first copy is complete because the files are written one after another and the failure
  // came only at the second.
  EXPECT_EQ(read_file(flash("user1", "WordPar1.txt")).size(), 562u);
  EXPECT_FALSE(std::filesystem::exists(flash("user1", "WordPar3.txt")));
}

TEST_F(ParamFiles, ABackupIsReplacedWholeNeverAppendedOrTorn) {
  // The old file is longer than a backup, so leftover or appended bytes would show in the size.
  write_file(flash("user1", "WordPar1.txt"), std::string(2000, 'x'));
  par_set_word(27, 5);
  EXPECT_EQ(read_file(flash("user1", "WordPar1.txt")).size(), 562u);
  // Only the three backups are left in the folder (no temporary file).
  int files = 0;
  // A temporary file left behind by the replacement would raise this count above three.
  for (const auto& e : std::filesystem::directory_iterator(flash("user1", ""))) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 3);
}

// While tasks run, the writer sleeps 3 ticks before taking the data and before
// each further file.
u32 s_ticks_taken;
bool s_write_done;
void writer_task(void*) {
  // The ticks are measured around the write inside the task, so the result covers just the
  // writer's own sleeps.
  u32 start = os_ticks_get();
  par_set_word(7, 5000);
  s_ticks_taken = os_ticks_get() - start;
  s_write_done = true;
  for (;;) os_delay(1000);
}

TEST_F(ParamFiles, BackupsWaitThreeTicksPerFileWhileTasksRun) {
  os_task_create(writer_task, nullptr, KernelHarness::stack(0), 40);
  harness_.start();
  // The three sleeps end at ticks 3, 6 and 9, so after 8 ticks the third file is still missing.
  harness_.tick(8);
  EXPECT_FALSE(s_write_done);
  EXPECT_FALSE(fs_exists(FS_PART_USER1, "WordPar3.txt"));
  harness_.tick(2);
  EXPECT_TRUE(s_write_done);
  EXPECT_EQ(s_ticks_taken, 9u);
  EXPECT_TRUE(fs_exists(FS_PART_USER1, "WordPar3.txt"));
}

TEST_F(ParamFiles, SaveSetWritesTheWholeSetFile) {
  // Level 0 opens the level lock, which would otherwise refuse the pitch entry.
  g_op_level = 0;
  par_set_word(46, 3);
  par_set_bit(1, 7, 1);
  par_set_pitch_entry(10, 5, 6, 7);
  g_param_sets[3].reserved[0] = 0xAA;
  // The old content is longer than a set, so the size check below shows that the file was
  // replaced.
  write_file(flash("sys", "nvdisk3.nvr"), std::string(5000, 'x'));
  ASSERT_TRUE(par_save_set(3));
  std::string f = read_file(flash("sys", "nvdisk3.nvr"));
  ASSERT_EQ(f.size(), PARAM_SET_BYTES);
  ParamSet s;
  std::memcpy(&s, f.data(), sizeof(s));
  EXPECT_EQ(s.word_params[46], 3);
  EXPECT_EQ(s.bit_params[1], 0x80);
  EXPECT_EQ(s.bit_flags[1][7], 1u);
  EXPECT_EQ(s.pitch[0][10], 5);
  // The pitch arguments come as X, Y, Z but the rows are X, Z, Y, so row 1 holds the third value,
  // 7.
  EXPECT_EQ(s.pitch[1][10], 7);
  EXPECT_EQ(s.reserved[0], 0xAA) << "the reserved bytes are never written by the set operations";
  EXPECT_EQ(std::memcmp(&s, &g_param_sets[3], sizeof(s)), 0);
  EXPECT_EQ(g_os_irq_enabled, 1u);
  EXPECT_FALSE(par_save_set(6));
}

TEST_F(ParamFiles, ReadSetFileLoadsAWholeFileAndRefusesAShortOne) {
  ParamSet file{};
  file.word_params[29] = 9600;
  file.bit_params[2] = 0x01;
  file.bit_flags[2][0] = 1;
  file.pitch[2][0] = -12;
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));

  // Short: neither the live parameters nor the stored set change.
  g_param_sets[4].word_params[29] = 4800;
  g_word_params[29] = 19200;
  write_file(flash("sys", "nvdisk4.nvr"), bytes.substr(0, 3000));
  EXPECT_FALSE(par_read_set_file(4));
  EXPECT_EQ(g_word_params[29], 19200);
  EXPECT_EQ(g_param_sets[4].word_params[29], 4800);
  EXPECT_FALSE(fs_exists(FS_PART_USER1, "WordPar1.txt"));
  EXPECT_EQ(g_os_irq_enabled, 1u);

  EXPECT_FALSE(par_read_set_file(5)) << "missing file";
  EXPECT_FALSE(par_read_set_file(6));

  write_file(flash("sys", "nvdisk4.nvr"), bytes);
  ASSERT_TRUE(par_read_set_file_no_pitch(4));
  EXPECT_EQ(g_word_params[29], 9600);
  EXPECT_EQ(g_bit_params[2], 0x01);
  EXPECT_EQ(g_bit_param_bits[2][0], 1u);
  EXPECT_EQ(g_pitch_comp[2][0], 0) << "without the pitch table";
  // The stored set still takes the pitch table from the file; only the live table is spared.
  EXPECT_EQ(g_param_sets[4].pitch[2][0], -12);
  EXPECT_TRUE(fs_exists(FS_PART_USER1, "WordPar3.txt")) << "a load rewrites the backups";
  EXPECT_TRUE(fs_exists(FS_PART_USER1, "BitPara3.txt"));

  ASSERT_TRUE(par_read_set_file(4));
  EXPECT_EQ(g_pitch_comp[2][0], -12);
}

TEST_F(ParamFiles, LoadingASetAppliesNoSideEffect) {
  // Written through the setters, bit byte 8 would reach F204 and word 50 would reach DT0; a load
  // copies the values without either.
  g_param_sets[2].bit_params[8] = 0x07;
  g_param_sets[2].bit_flags[8][0] = 1;
  g_param_sets[2].word_params[50] = 1234;
  par_load_user_set(2);
  EXPECT_EQ(g_bit_params[8], 0x07);
  EXPECT_EQ(g_word_params[50], 1234);
  EXPECT_EQ(g_plc_f[204], 0);
  EXPECT_EQ(g_plc_dt[0], 0u);
}

TEST_F(ParamFiles, UserSetCallsOutsideOneToFiveDoNothing) {
  // A non-zero word in set 0 would show up in the live word if the load were carried out.
  g_param_sets[0].word_params[5] = 77;
  par_load_user_set(0);
  EXPECT_EQ(g_word_params[5], 0);
  EXPECT_FALSE(par_save_user_set(6));
  EXPECT_FALSE(par_save_user_set(0));
  EXPECT_FALSE(fs_exists(FS_PART_SYS, "nvdisk0 nvr"));
  EXPECT_TRUE(par_save_user_set(5));
  EXPECT_TRUE(fs_exists(FS_PART_SYS, "nvdisk5 nvr"));
}

TEST_F(ParamFiles, FactoryDefaultsFillSetZeroOnly) {
  ParamSet& s = g_param_sets[0];
  // These values are planted to show what the defaults overwrite: word 5, bit byte 0 and its flag
  // must become 0, while the pitch entry must survive.
  s.pitch[1][3] = 9;
  s.word_params[5] = 7;
  s.bit_params[0] = 0xFF;
  s.bit_flags[0][5] = 1;
  par_write_factory_defaults();
  const u8 bytes[PAR_BIT_BYTES] = {0, 0x02, 0x30, 0x40, 0x13, 0, 0x80, 0x07, 0x07, 0x0F, 0x02, 0xAB, 0, 0x07, 0x80,
                                   0, 0x20, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0};
  for (u32 b = 0; b < PAR_BIT_BYTES; ++b) {
    EXPECT_EQ(s.bit_params[b], bytes[b]) << "byte " << b;
    // Each flag must mirror its bit: byte 4 is 0x13, so flags 0, 1 and 4 are 1 and the others 0.
    for (u32 bit = 0; bit < 8; ++bit) EXPECT_EQ(s.bit_flags[b][bit], (bytes[b] >> bit) & 1u) << b << "." << bit;
  }
  struct W {
    u32 n;
    i32 v;
  };
  for (W w : {W{0, 1}, W{3, 1}, W{4, 5}, W{5, 0}, W{7, 3800}, W{29, 115200}, W{32, -9999999}, W{55, 1024},
              W{69, 4}, W{98, 7600}, W{123, -9999999}, W{130, 15000}, W{139, 10}, W{138, 0}})
    EXPECT_EQ(s.word_params[w.n], w.v) << "word " << w.n;
  EXPECT_EQ(s.pitch[1][3], 9) << "the pitch table of set 0 is not touched";
  // Every factory word lies within its limits, so the power-on check keeps them.
  for (u32 n = 0; n < PAR_WORDS; ++n) {
    EXPECT_GE(s.word_params[n], g_word_param_limits[n].min) << n;
    EXPECT_LE(s.word_params[n], g_word_param_limits[n].max) << n;
  }
  EXPECT_EQ(g_word_params[7], 0) << "the live parameters are untouched";

  // Only this call brings the defaults into the live parameters, with the bit mirror filled as
  // well.
  par_load_defaults();
  EXPECT_EQ(g_word_params[7], 3800);
  EXPECT_EQ(g_bit_params[11], 0xAB);
  EXPECT_EQ(g_bit_param_bits[11][7], 1u);
}

}  // namespace
