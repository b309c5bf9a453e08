// The NVRAM image: layout, round trip, refusals and the owner-only file.
#include "controller/firmware/nvram_blocks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "controller/firmware/fw.h"
#include "controller/nc/supervisor.h"
#include "controller/plc/plc.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/level.h"
#include "controller/runtime/param.h"
#include "controller/runtime/plc_signals.h"
#include "tests/support/temp_dir.h"

namespace {

// Every global the image binds, as the test sees it.
struct Bound {
  // Points at the live global rather than a copy, so clear_globals can write through it and
  // snapshot sees each later change.
  void* data;
  size_t size;
};
// The one list that both snapshot and clear_globals walk. A global that joins the image must be
// added here too, or the round-trip test clears and compares without it. Sizes come from sizeof,
// so a resized array needs no edit.
const std::vector<Bound>& bound_globals() {
  static const std::vector<Bound> v = {
      {&g_alm_last_number, sizeof g_alm_last_number},
      {&g_alm_present, sizeof g_alm_present},
      {&g_alm_saved_number, sizeof g_alm_saved_number},
      {&g_plc_error, sizeof g_plc_error},
      {&g_hw_alarm_inputs, sizeof g_hw_alarm_inputs},
      {&g_alm_plc_scan_on, sizeof g_alm_plc_scan_on},
      {&g_spindle_dac_value, sizeof g_spindle_dac_value},
      {&g_op_level_switch, sizeof g_op_level_switch},
      {&g_alm_cnc_count, sizeof g_alm_cnc_count},
      {&g_alm_plc_count, sizeof g_alm_plc_count},
      {&g_alm_cnc_flag, sizeof g_alm_cnc_flag},
      {&g_alm_plc_flag, sizeof g_alm_plc_flag},
      {g_alm_cnc_view, sizeof g_alm_cnc_view},
      {g_alm_plc_view, sizeof g_alm_plc_view},
      {g_alm_plc_bit_numbers, sizeof g_alm_plc_bit_numbers},
      {&g_op_level, sizeof g_op_level},
      {&g_op_level_stored, sizeof g_op_level_stored},
      {g_lvl_passwords, sizeof g_lvl_passwords},
      {g_lvl_password_copies, sizeof g_lvl_password_copies},
      {g_bit_params, sizeof g_bit_params},
      {g_tool_offset_copy_a, sizeof g_tool_offset_copy_a},
      {g_tool_wear_copy_a, sizeof g_tool_wear_copy_a},
      {g_tool_offset_copy_b, sizeof g_tool_offset_copy_b},
      {g_tool_wear_copy_b, sizeof g_tool_wear_copy_b},
      {g_bit_param_bits, sizeof g_bit_param_bits},
      {g_word_params, sizeof g_word_params},
      {g_pitch_comp, sizeof g_pitch_comp},
      {g_tool_offset, sizeof g_tool_offset},
      {g_tool_wear, sizeof g_tool_wear},
      {g_cur_prog_name, sizeof g_cur_prog_name},
      {&g_tool_post_pos, sizeof g_tool_post_pos},
      {&g_op_mode, sizeof g_op_mode},
      {g_plc_d, sizeof g_plc_d},
      {g_plc_k, sizeof g_plc_k},
      {g_plc_t, sizeof g_plc_t},
      {g_plc_dt, sizeof g_plc_dt},
      {g_plc_c, sizeof g_plc_c},
      {g_plc_dc, sizeof g_plc_dc},
      {&g_plc_load_init_data, sizeof g_plc_load_init_data},
      {&g_alm_history, sizeof g_alm_history},
      {g_param_sets, sizeof g_param_sets},
  };
  return v;
}

// Joins the raw bytes in table order, so two snapshots can be compared with == and a difference in
// a single byte shows.
std::vector<u8> snapshot() {
  std::vector<u8> out;
  for (const Bound& b : bound_globals()) {
    const u8* p = static_cast<const u8*>(b.data);
    out.insert(out.end(), p, p + b.size);
  }
  return out;
}

// Zeroes everything, which is not the state at program start: g_op_level_switch, for one, starts
// at 127.
void clear_globals() {
  for (const Bound& b : bound_globals()) std::memset(b.data, 0, b.size);
}

// nv_encode gets only a pointer, so the buffer must already hold NV_IMAGE_BYTES.
std::vector<u8> encode() {
  std::vector<u8> image(NV_IMAGE_BYTES);
  nv_encode(image.data());
  return image;
}

// Random values in every bound global, kept to what a saved state can hold
// (levels 0-5, terminated slots and names, history indexes in range).
void fill_random(u32 seed) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::vector<u8> image(NV_IMAGE_BYTES);
  for (u8& b : image) b = static_cast<u8>(rng());
  // Going through the decoder lets its own clean-up terminate the strings and bound the history
  // indexes. Raw random bytes in the globals would be altered by the next load and the round trip
  // would differ.
  nv_decode(image.data());
  // The decoder turns an out-of-range level into 3, so random bytes would nearly always end there.
  // Setting both levels afterwards gives varied values that a load leaves alone: 0 to 5 here, 3 to
  // 5 for the stored one.
  g_op_level = static_cast<i8>(rng() % 6);
  g_op_level_stored = static_cast<i8>(3 + rng() % 3);
}

// Each char goes through u8 first, because a signed char such as 0xFE would otherwise extend its
// sign over the higher bytes. Bytes 04 03 02 01 give 0x01020304 on any host.
u32 le32(const std::string& f, size_t at) {
  return static_cast<u32>(static_cast<u8>(f[at])) | static_cast<u32>(static_cast<u8>(f[at + 1])) << 8 |
         static_cast<u32>(static_cast<u8>(f[at + 2])) << 16 | static_cast<u32>(static_cast<u8>(f[at + 3])) << 24;
}

// Keeps only the permission bits, without the file type. A failed stat gives 0, which matches none
// of the modes expected here.
mode_t mode_of(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(Nvram, SaveWritesTheBlocksAtTheirOffsetsLittleEndian) {
  TempDir dir;
  // Each byte gets a different value, so a block written one place off is noticed.
  for (u32 i = 0; i < PAR_BIT_BYTES; ++i) g_bit_params[i] = static_cast<u8>(0xA0 + i);
  g_word_params[0] = 0x01020304;
  // The last word parameter: the block has 560 bytes, or 140 words, numbered 0 to 139. The
  // negative value checks that the sign survives as FF FF FF FE.
  g_word_params[139] = -2;
  std::strcpy(g_cur_prog_name, "O1234");
  g_alm_last_number = 0x0133;
  g_op_level = 4;
  ASSERT_EQ(nv_save(dir.path().c_str()), 0);
  std::string f = read_file(dir / "nvram.bin");
  ASSERT_EQ(f.size(), 58549u);
  for (u32 i = 0; i < PAR_BIT_BYTES; ++i) EXPECT_EQ(static_cast<u8>(f[3700 + i]), 0xA0 + i);
  EXPECT_EQ(le32(f, 8806), 0x01020304u);
  EXPECT_EQ(le32(f, 8806 + 139 * 4), 0xFFFFFFFEu);
  EXPECT_EQ(f.substr(12298, 6), std::string("O1234\0", 6));
  // 0x0133 is stored low byte first, so 0x33 comes before 0x01.
  EXPECT_EQ(static_cast<u8>(f[0]), 0x33);
  EXPECT_EQ(static_cast<u8>(f[1]), 0x01);
  EXPECT_EQ(f[3604], 4);
  // Nothing in this test sets the value, so the check needs the global still as the program
  // started it. A test that ran earlier in the same process and overwrote it would make this fail.
  EXPECT_EQ(f[11], 127) << "g_op_level_switch starts at 127";
  EXPECT_EQ(le32(f, 30), ALM_CNC_VIEW_EMPTY) << "an empty CNC view entry";
  // 29557 + 18528 = 48085 is where the PLC view's copy starts. It takes 96 bytes, so the CNC
  // view's copy follows at 48181.
  EXPECT_EQ(le32(f, 29557 + 18528 + 96), ALM_CNC_VIEW_EMPTY) << "the CNC view's copy in block 96";
}

TEST(Nvram, TheBlockTableIsTheFileLayout) {
  // Each row is block number, offset and size. The last row ends at 29557 + 28992 = 58549, the
  // full file size. Saved files depend on these numbers, so a change here means that existing
  // images no longer load correctly.
  const u32 expected[][3] = {{1, 0, 2},        {27, 3606, 9},     {31, 3636, 5},      {36, 3671, 5},
                             {43, 3700, 30},   {54, 8806, 560},   {60, 12298, 12},    {87, 15460, 7244},
                             {95, 26357, 3200}, {96, 29557, 28992}};
  for (const auto& e : expected) {
    const NvBlockInfo* b = nv_block(e[0]);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->offset, e[1]) << e[0];
    EXPECT_EQ(b->size, e[2]) << e[0];
  }
  // Block numbers start at 1, so both 0 and the number after the last block give null.
  EXPECT_EQ(nv_block(0), nullptr);
  EXPECT_EQ(nv_block(97), nullptr);
  for (u32 n = 1; n <= NV_BLOCK_COUNT; ++n) EXPECT_EQ(nv_block(n)->secret, n >= 27 && n <= 36) << n;
}

TEST(Nvram, FillSaveClearLoadRestoresEveryBoundGlobal) {
  TempDir dir;
  fill_random(7);
  std::vector<u8> before = snapshot();
  std::vector<u8> image_before = encode();
  ASSERT_EQ(nv_save(dir.path().c_str()), 0);
  clear_globals();
  // Proves that the clearing changed something; otherwise the comparison after the load could pass
  // on leftover values.
  ASSERT_NE(snapshot(), before);
  ASSERT_EQ(nv_load(dir.path().c_str()), 0);
  EXPECT_TRUE(snapshot() == before) << "a bound global differs after the round trip";
  // Compares whole images, which also covers blocks that bound_globals does not list.
  EXPECT_TRUE(encode() == image_before) << "reserved blocks and not-yet-bound blocks come back too";
  std::string f = read_file(dir / "nvram.bin");
  EXPECT_EQ(std::memcmp(f.data(), image_before.data(), NV_IMAGE_BYTES), 0);
}

// Gives the two places of each view different marks, so the value found after decoding tells which
// place was read.
TEST(Nvram, TheAlarmViewsComeFromTheirCopiesInTheLastBlock) {
  std::vector<u8> image = encode();
  const u32 copy = 29557 + 18528;  // PLC view, then CNC view
  for (u32 i = 0; i < ALM_VIEW_SIZE; ++i) {
    image[126 + 4 * i] = 0x11;        // block 17: PLC view
    image[30 + 4 * i] = 0x22;         // block 16: CNC view
    image[copy + 4 * i] = 0x33;
    image[copy + 96 + 4 * i] = 0x44;
  }
  nv_decode(image.data());
  for (u32 i = 0; i < ALM_VIEW_SIZE; ++i) {
    // Only the low byte of each entry was marked; the other three still hold what encode put
    // there.
    EXPECT_EQ(g_alm_plc_view[i] & 0xFF, 0x33u);
    EXPECT_EQ(g_alm_cnc_view[i] & 0xFF, 0x44u);
  }
  std::vector<u8> again = encode();
  // Block 17 held 0x11 before the decode. It now holds the copy's 0x33, because encode writes the
  // global into both places.
  EXPECT_EQ(again[126], 0x33) << "a save writes the same bytes into both copies";
  EXPECT_EQ(again[30], 0x44);
}

TEST(Nvram, AShortImageOrNoFileIsRefusedWholeAndSaysWhatWasFound) {
  fill_random(11);
  std::vector<u8> before = encode();
  TempDir dir;
  EXPECT_EQ(nv_load(dir.path().c_str()), -1) << "no file";
  EXPECT_EQ(g_nv_load_report.result, NV_LOAD_MISSING);
  EXPECT_EQ(nv_load((dir / "missing").c_str()), -1) << "no folder";
  EXPECT_EQ(g_nv_load_report.result, NV_LOAD_MISSING);
  // Without a folder name no file is looked for, so the report says not tried instead of missing.
  EXPECT_EQ(nv_load(nullptr), -1);
  EXPECT_EQ(g_nv_load_report.result, NV_LOAD_NOT_TRIED);
  // An empty file, one clearly short, and one a single byte below the required 58549.
  for (size_t size : {size_t{0}, size_t{58000}, size_t{58548}}) {
    write_file(dir / "nvram.bin", std::string(size, '\x5A'));
    EXPECT_EQ(nv_load(dir.path().c_str()), -1) << size;
    EXPECT_EQ(g_nv_load_report.result, NV_LOAD_REFUSED) << size;
    EXPECT_TRUE(g_nv_load_report.regular);
    EXPECT_EQ(g_nv_load_report.size, static_cast<i64>(size));
  }
  // The file has to go first, since mkdir fails on a name that is already taken.
  std::remove((dir / "nvram.bin").c_str());
  ::mkdir((dir / "nvram.bin").c_str(), 0700);
  EXPECT_EQ(nv_load(dir.path().c_str()), -1) << "a folder in its place";
  EXPECT_EQ(g_nv_load_report.result, NV_LOAD_REFUSED);
  EXPECT_FALSE(g_nv_load_report.regular);
  // Covers all the attempts above at once: a single 0x5A byte taken from a refused file would
  // normally show here.
  EXPECT_TRUE(encode() == before) << "nothing was loaded";
}

TEST(Nvram, ALongerImageLoadsItsBlocksFromTheStartAndSavesAtItsSize) {
  TempDir dir;
  fill_random(5);
  std::vector<u8> before = snapshot();
  ASSERT_EQ(nv_save(dir.path().c_str()), 0);
  std::string image = read_file(dir / "nvram.bin");
  for (size_t extra : {size_t{1}, size_t{1000}}) {
    // Bytes that would be garbage if anything read past the blocks.
    write_file(dir / "nvram.bin", image + std::string(extra, '\xA5'));
    // Cleared in each round, so the second size cannot pass on values the first one loaded.
    clear_globals();
    ASSERT_EQ(nv_load(dir.path().c_str()), 0) << extra;
    EXPECT_EQ(g_nv_load_report.result, NV_LOAD_OK);
    // The report gives the size found on disk, not the part that was used.
    EXPECT_EQ(g_nv_load_report.size, static_cast<i64>(NV_IMAGE_BYTES + extra));
    EXPECT_TRUE(snapshot() == before) << extra;
  }
  ASSERT_EQ(nv_save(dir.path().c_str()), 0);
  EXPECT_EQ(read_file(dir / "nvram.bin"), image) << "the save writes the proper size";
}

TEST(Nvram, ARefusedImageIsKeptUnderANameThatNeverReplacesAnEarlierOne) {
  TempDir dir;
  u32 n = 0;
  EXPECT_FALSE(nv_keep_refused(dir.path().c_str(), &n)) << "nothing to keep";
  write_file(dir / "nvram.bin", "first");
  ASSERT_TRUE(nv_keep_refused(dir.path().c_str(), &n));
  EXPECT_EQ(n, 1u);
  // Takes the next number in advance, so the second refused image must skip to 3 and leave this
  // file as it is.
  write_file(dir / "nvram.bin.refused-2", "someone else's");
  write_file(dir / "nvram.bin", "second");
  ASSERT_TRUE(nv_keep_refused(dir.path().c_str(), &n));
  EXPECT_EQ(n, 3u);
  ::mkdir((dir / "nvram.bin").c_str(), 0700);
  write_file(dir / "nvram.bin/inside", "a folder goes aside whole");
  // Works on a folder as well: it is moved with its contents, and the number goes on to 4.
  ASSERT_TRUE(nv_keep_refused(dir.path().c_str(), &n));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(read_file(dir / "nvram.bin.refused-1"), "first");
  EXPECT_EQ(read_file(dir / "nvram.bin.refused-2"), "someone else's");
  EXPECT_EQ(read_file(dir / "nvram.bin.refused-3"), "second");
  EXPECT_EQ(read_file(dir / "nvram.bin.refused-4/inside"), "a folder goes aside whole");
  EXPECT_FALSE(std::filesystem::exists(dir / "nvram.bin"));
  EXPECT_FALSE(nv_keep_refused(nullptr, &n));
}

TEST(Nvram, SaveMakesAMissingFolderAndTheFileOwnerOnly) {
  TempDir dir;
  std::string folder = dir / "nvram/rl270e";
  // Two folder levels are missing, and both must be created with mode 0700.
  ASSERT_EQ(nv_save(folder.c_str()), 0);
  EXPECT_EQ(mode_of(folder + "/nvram.bin"), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(dir / "nvram"), 0700u);
  // A second save replaces the image and leaves no temporary file behind.
  g_word_params[29] = 9600;
  ASSERT_EQ(nv_save(folder.c_str()), 0);
  EXPECT_EQ(le32(read_file(folder + "/nvram.bin"), 8806 + 29 * 4), 9600u);
  std::string listing;
  // The iterator also returns names that start with a dot, so a hidden temporary file would appear
  // in the listing.
  for (const auto& e : std::filesystem::directory_iterator(folder)) listing += e.path().filename().string() + " ";
  EXPECT_EQ(listing, "nvram.bin ");
}

// A save cut short leaves its temporary copy (passwords included) beside the
// image; the next start's load removes it, and only it.
TEST(Nvram, LoadRemovesTheCopyASaveCutShortLeft) {
  TempDir dir;
  ASSERT_EQ(nv_save(dir.path().c_str()), 0);
  // Opens the replacement and closes it without finishing the swap, which leaves the disk as an
  // interrupted save would.
  FsReplace cut;
  ASSERT_TRUE(fs_replace_open_path(&cut, (dir / "nvram.bin").c_str(), 0600));
  fs_write(cut.file, "half", 4);
  std::fclose(cut.file);
  const std::string left = cut.temp_path;
  ASSERT_TRUE(std::filesystem::exists(left));
  // The name is close to that of a temporary copy, to show that the clean-up does not go by the
  // leading part alone.
  write_file(dir / ".nvram.bin.old", "user's");
  EXPECT_EQ(nv_load(dir.path().c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(dir / ".nvram.bin.old"));
  EXPECT_EQ(read_file(dir / "nvram.bin").size(), NV_IMAGE_BYTES);
}

TEST(Nvram, SaveFailsWhenTheFolderCannotBeMade) {
  TempDir dir;
  // A regular file in the path makes creating the folder fail whatever rights the test runs with,
  // which a read-only folder would not do for root.
  write_file(dir / "nvram", "a file where the folder should be");
  EXPECT_EQ(nv_save((dir / "nvram/rl270e").c_str()), -1);
  EXPECT_EQ(nv_save(nullptr), -1);
  EXPECT_EQ(nv_save(""), -1);
}

TEST(Nvram, DamagedLevelsAndStringsAreMadeSafeAtLoad) {
  std::vector<u8> image = encode();
  // Both levels fall back to 3: 100 is above the range, and 0xFF reads as -1 in a signed byte.
  image[3604] = 100;               // g_op_level
  image[3605] = 0xFF;              // g_op_level_stored = -1
  // Nine characters fill the slot completely. The decoder puts the terminator in the last byte, so
  // eight remain; in the same way the five-byte copy slot keeps four and the twelve-byte program
  // name eleven.
  std::memset(&image[3606], '9', 9);  // slot 0 without its terminator
  std::memset(&image[3671], '7', 5);  // copy slot 4 without its terminator
  std::memset(&image[12298], 'O', 12);
  // 201 * 36 = 7236 bytes come before the write index, which leaves 8 of block 87's 7244. An index
  // of 0xFFFF goes back to 0, while a count of 250 is cut to ALM_HISTORY_SIZE.
  image[15460 + 201 * 36] = 0xFF;  // history write index 0xFFFF
  image[15460 + 201 * 36 + 1] = 0xFF;
  image[15460 + 201 * 36 + 4] = 250;  // history count
  nv_decode(image.data());
  EXPECT_EQ(g_op_level, 3);
  EXPECT_EQ(g_op_level_stored, 3);
  EXPECT_STREQ(g_lvl_passwords[0], "99999999");
  EXPECT_STREQ(g_lvl_password_copies[4], "7777");
  EXPECT_EQ(std::strlen(g_cur_prog_name), 11u);
  EXPECT_EQ(g_alm_history.write_index, 0);
  EXPECT_EQ(g_alm_history.count, ALM_HISTORY_SIZE);
}

TEST(Nvram, MaskingHidesEveryPasswordByteAndNothingElse) {
  fill_random(3);
  std::vector<u8> image = encode();
  std::vector<u8> masked = image;
  nv_mask_secrets(masked.data());
  for (u32 i = 0; i < NV_IMAGE_BYTES; ++i) {
    // From the start of block 27 to the end of block 36, 3671 + 5 = 3676. Terminators and unused
    // bytes are masked as well, so the length of a password does not show either.
    bool secret = i >= 3606 && i < 3676;
    if (secret)
      ASSERT_EQ(masked[i], '*') << i;
    else
      ASSERT_EQ(masked[i], image[i]) << i;
  }
}

}  // namespace
