// The flash file system over host folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "controller/runtime/fs.h"
#include "controller/runtime/fs_host.h"
#include "controller/runtime/os_kernel.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/temp_dir.h"

namespace stdfs = std::filesystem;

namespace {

// Fixture that gives each test its own base folder with all four partitions mounted under it. The
// helpers work on host paths and go around the file system under test, so a test can plant a file
// or check the bytes on disk independently. The file system keeps its root and partition folders
// in globals, so SetUp sets them again before every test.
class Flash : public ::testing::Test {
 protected:
  // The base folder and root name come before the mount because the mount builds the partition
  // paths from them. Until then g_fs_root holds just the /nflash/ part with the name.
  void SetUp() override {
    fs_set_base_folder(base.path().c_str());
    fs_set_root_name("rl270e");
    // A fatal failure in SetUp keeps the test body from running, so no test works on partitions
    // that were not mounted.
    ASSERT_EQ(fs_mount(), 1u);
  }
  // The path has no slash at its end, unlike the entries of g_fs_part_dirs: part("sys") + "/"
  // equals the sys entry.
  std::string part(const char* name) const { return base.path() + "/nflash/rl270e/" + name; }
  // Takes the name as the host spells it, "O0001.CNC", not the blank-padded form "O0001   CNC"
  // that the file calls also accept.
  std::string file(const char* partition, const std::string& name) const { return part(partition) + "/" + name; }
  // Every path under the base folder, for checks that nothing else appeared.
  std::set<std::string> tree() const {
    std::set<std::string> out;
    // The iterator does not descend into linked folders by default. Folders are collected as well
    // as files, so a stray empty folder would also show up in a comparison.
    for (const auto& e : stdfs::recursive_directory_iterator(base.path())) out.insert(e.path().string());
    return out;
  }
  // Reads the whole listing with the given extension.
  std::vector<std::string> list(i32 partition, const char* ext) const {
    std::vector<std::string> names;
    u32 it = 0;
    char name[FS_SHORT_NAME_BYTES];
    while (fs_next_file_ext(partition, &it, ext, name)) {
      names.emplace_back(name);
      // The iterator counts the files that match the extension, so after the nth name it stands at
      // n. That holds here because no matching name is passed over; a name beginning with the
      // digit 0 would use up a place without being returned, so such folders are walked by hand.
      EXPECT_EQ(it, names.size());
    }
    return names;
  }

  // gtest builds a new fixture object for each test, so files made by one test are not seen by the
  // next.
  TempDir base;
};

TEST_F(Flash, MountCreatesTheFourPartitionFoldersUnderTheBaseFolder) {
  for (const char* p : {"sys", "user", "user1", "user2"}) EXPECT_TRUE(stdfs::is_directory(part(p))) << p;
  EXPECT_EQ(std::string(g_fs_root), base.path() + "/nflash/rl270e");
  EXPECT_EQ(std::string(g_fs_part_dirs[FS_PART_USER1]), part("user1") + "/");
  EXPECT_EQ(std::string(fs_base_folder()), base.path());
  // Mounting again keeps the same folders.
  fs_mount();
  // The mount puts the base folder in front of the root name. A second mount must start from the
  // root name again, or the base folder would appear twice in the path.
  EXPECT_EQ(std::string(g_fs_part_dirs[FS_PART_SYS]), part("sys") + "/");
}

// The model name becomes a folder name, so anything that is empty, null, a parent reference or
// contains a slash or backslash is replaced by "unknown" as a whole rather than trimmed.
TEST(FlashRoot, ModelNameIsOneFolderInsideTheBase) {
  TempDir base;
  // The base is given with a slash at its end, and the mounted root further down is expected with
  // a single one: base + "/nflash/unknown".
  fs_set_base_folder((base.path() + "/").c_str());
  for (const char* bad : {"../evil", "a/b", "..", "", "x\\y"}) {
    fs_set_root_name(bad);
    EXPECT_STREQ(g_fs_root, "/nflash/unknown") << bad;
  }
  fs_set_root_name(nullptr);
  EXPECT_STREQ(g_fs_root, "/nflash/unknown");
  fs_mount();
  EXPECT_EQ(std::string(g_fs_root), base.path() + "/nflash/unknown");
  EXPECT_TRUE(stdfs::is_directory(base.path() + "/nflash/unknown/user2"));
}

TEST(FlashRoot, WithoutABaseFolderTheExecutablesFolderIsUsed) {
  char exe[FS_PATH_MAX];
  ASSERT_TRUE(fs_host_exe_folder(exe, sizeof(exe)));
  fs_set_base_folder(nullptr);
  EXPECT_STREQ(fs_base_folder(), exe);
  // On Linux /proc/self/exe links to the running binary, so its resolved parent gives the expected
  // folder independently of the working directory.
  EXPECT_EQ(stdfs::path(exe), stdfs::canonical("/proc/self/exe").parent_path());
}

TEST(FlashRoot, UnmountedPartitionsRefuseEverything) {
  EXPECT_EQ(fs_open(FS_PART_USER, "x.txt", FS_MODE_CREATE), nullptr);
  // Without a mount there is no partition path to put before the name. The open must fail instead
  // of creating x.txt relative to the working folder.
  EXPECT_FALSE(stdfs::exists("x.txt"));
  u32 it = 0;
  char name[FS_SHORT_NAME_BYTES];
  EXPECT_FALSE(fs_next_file(FS_PART_USER, &it, name));
  // The result 1 means the partition number was valid, not that anything was emptied. A number out
  // of range gives 0.
  EXPECT_EQ(fs_format(FS_PART_USER), 1u);  // and it removed nothing in the working folder
}

// One pair of spellings, used in both directions. The controller form has eleven columns, eight
// for the stem and three for the extension, padded with blanks and without a dot.
struct NameCase {
  const char* controller;
  const char* host;
};

TEST(FlashNames, ShortNamesToHostNames) {
  // A name is taken as the short form when it is eleven characters long with a blank in the
  // eighth. The blanks after stem and extension are then dropped and a dot joins them: "ab", six
  // blanks, "c" and two blanks give "ab.c". "plc ldx" has seven characters and BitPara1.txt has
  // twelve, so both pass through unchanged.
  const NameCase cases[] = {
      {"plc     ldx", "plc.ldx"},   {"nvdisk0 nvr", "nvdisk0.nvr"}, {"G16X16  FNT", "G16X16.FNT"},
      {"O0001   CNC", "O0001.CNC"}, {"BitPara1.txt", "BitPara1.txt"},
      {"ABCDEFGHTXT", "ABCDEFGHTXT"},  // eighth character not blank: used as it stands
      {"README     ", "README"},       // a blank extension gives no dot
      {"ab      c  ", "ab.c"},
      {"plc ldx", "plc ldx"},
  };
  for (const NameCase& c : cases) {
    char out[64];
    ASSERT_TRUE(fs_name_to_host(c.controller, out, sizeof(out)));
    EXPECT_STREQ(out, c.host) << '"' << c.controller << '"';
  }
}

TEST(FlashNames, HostNamesToShortNames) {
  // The stem is cut or padded to eight columns and the extension to three. In ABCDEFGHIJK.CNC the
  // dot follows eleven characters and is still used, giving ABCDEFGH and CNC. In
  // ABCDEFGHIJKLMN.CNC it follows fourteen, and the first eleven characters are taken as they are,
  // without an extension.
  const NameCase cases[] = {
      {"O0001   CNC", "O0001.CNC"},   {"BitPara1txt", "BitPara1.txt"}, {"README     ", "README"},
      {"plc     ldx", "plc.ldx"},     {"ABCDEFGHIJK", "ABCDEFGHIJKLMN.CNC"},
      {"ABCDEFGHCNC", "ABCDEFGHIJ.CNC"}, {"ABCDEFGHCNC", "ABCDEFGHIJK.CNC"}, {"a       b  ", "a.b"},
  };
  for (const NameCase& c : cases) {
    char out[FS_SHORT_NAME_BYTES];
    ASSERT_TRUE(fs_name_from_host(c.host, out)) << c.host;
    EXPECT_STREQ(out, c.controller) << c.host;
  }
  char out[FS_SHORT_NAME_BYTES];
  // A leading digit 0 has no controller form, and the conversion says so by returning false
  // instead of altering the name.
  EXPECT_FALSE(fs_name_from_host("0BAD.CNC", out));
}

TEST_F(Flash, ShortNameOpensItsHostFile) {
  write_file(file("sys", "plc.ldx"), "ladder");
  FsHandle f = fs_open(FS_PART_SYS, "plc     ldx", FS_MODE_READ);
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  // The read asks for 16 bytes and gets 6: a short count at the end of the file is a normal
  // result. The zeroed buffer supplies the terminator that the string comparison needs.
  EXPECT_EQ(fs_read(f, buf, sizeof(buf)), 6u);
  EXPECT_STREQ(buf, "ladder");
  EXPECT_TRUE(fs_close(f));
  // Exact case: the upper-case name is another file.
  EXPECT_EQ(fs_open(FS_PART_SYS, "PLC     LDX", FS_MODE_READ), nullptr);
}

TEST_F(Flash, OtherNamesAreUsedUnchanged) {
  // Mode 18 creates the file when it is missing. The three bytes must reach the disk exactly, with
  // no translation of the line end.
  FsHandle f = fs_open(FS_PART_USER1, "BitPara1.txt", 18);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(fs_write(f, "1\r\n", 3));
  EXPECT_TRUE(fs_close(f));
  EXPECT_EQ(read_file(file("user1", "BitPara1.txt")), "1\r\n");
}

TEST_F(Flash, UnknownModesAndPartitionsGiveNull) {
  write_file(file("user", "A.CNC"), "x");
  // Modes are matched as whole values, not as bit flags. The list takes neighbours of accepted
  // ones, such as 15 and 19 around 16 to 18, and 31 and 34 around 32 and 33, so a range or mask
  // test that is too wide fails here.
  for (u32 mode : {0u, 4u, 15u, 19u, 31u, 34u, 47u, 49u, 0xFFFFFFFFu}) {
    EXPECT_EQ(fs_open(FS_PART_USER, "A.CNC", mode), nullptr) << mode;
  }
  // With four partitions, 4 is the first number past the end. The number selects a folder, so it
  // has to be checked at both ends before use.
  for (i32 p : {4, -1, 100}) {
    EXPECT_EQ(fs_open(p, "A.CNC", FS_MODE_READ), nullptr) << p;
    EXPECT_FALSE(fs_exists(p, "A.CNC"));
    EXPECT_EQ(fs_delete(p, "A.CNC"), 0u);
  }
  EXPECT_EQ(read_file(file("user", "A.CNC")), "x");
}

TEST_F(Flash, OpenModesBehaveAsTheirHostModes) {
  const std::string path = file("user2", "m.bin");
  EXPECT_EQ(fs_open(FS_PART_USER2, "m.bin", FS_MODE_READ), nullptr);    // missing
  EXPECT_EQ(fs_open(FS_PART_USER2, "m.bin", FS_MODE_UPDATE), nullptr);  // missing
  // These three modes behave alike: they empty an existing file and allow both writing and
  // reading. Without the truncation the file would end as " contents" after "abc" instead of just
  // "abc".
  for (u32 mode : {16u, 17u, 18u}) {
    write_file(path, "old contents");
    FsHandle f = fs_open(FS_PART_USER2, "m.bin", mode);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(fs_write(f, "abc", 3));
    // The handle is a C stream, and such a stream needs a reposition between writing and reading.
    // Position 1 then yields the 'b' of "abc".
    EXPECT_EQ(fs_seek(f, 1), 1);
    char c = 0;
    EXPECT_EQ(fs_read(f, &c, 1), 1u);  // read and write
    EXPECT_EQ(c, 'b');
    fs_close(f);
    EXPECT_EQ(read_file(path), "abc") << mode;  // truncated
  }
  FsHandle f = fs_open(FS_PART_USER2, "m.bin", FS_MODE_WRITE);
  fs_write(f, "wxyz", 4);
  fs_close(f);
  EXPECT_EQ(read_file(path), "wxyz");
  // Both append modes keep what is there, so one "+" from each turns "wxyz" into "wxyz++".
  for (u32 mode : {32u, 33u}) {
    f = fs_open(FS_PART_USER2, "m.bin", mode);
    fs_write(f, "+", 1);
    fs_close(f);
  }
  EXPECT_EQ(read_file(path), "wxyz++");
  // In this mode writes go to the end while reads follow the seek: after "!" is appended, reading
  // from 0 returns all seven characters.
  f = fs_open(FS_PART_USER2, "m.bin", FS_MODE_APPEND_UPDATE);
  fs_write(f, "!", 1);
  fs_seek(f, 0);
  char buf[8] = {};
  EXPECT_EQ(fs_read(f, buf, 7), 7u);
  EXPECT_STREQ(buf, "wxyz++!");
  fs_close(f);
  f = fs_open(FS_PART_USER2, "m.bin", FS_MODE_UPDATE);
  // Update neither truncates nor appends. Two bytes written at offset 4 replace "++" and leave the
  // "!" at offset 6, giving "wxyz--!".
  fs_seek(f, 4);
  fs_write(f, "--", 2);
  fs_close(f);
  EXPECT_EQ(read_file(path), "wxyz--!");
  // A folder is not a file.
  stdfs::create_directory(file("user2", "dir.CNC"));
  // On Linux a plain fopen for reading succeeds on a folder, so refusing one needs a check of the
  // file type beyond the open itself.
  EXPECT_EQ(fs_open(FS_PART_USER2, "dir.CNC", FS_MODE_READ), nullptr);
  EXPECT_EQ(fs_open(FS_PART_USER2, "dir.CNC", FS_MODE_CREATE), nullptr);
}

TEST_F(Flash, EnumerationIsSortedWhateverTheCreationOrder) {
  for (bool reversed : {false, true}) {
    // Empties the partition between the rounds, folders included. Otherwise the second round would
    // find the files already there and its reversed creation order would test nothing.
    fs_format(FS_PART_USER);
    const char* first = reversed ? "O0001.CNC" : "O0002.CNC";
    const char* second = reversed ? "O0002.CNC" : "O0001.CNC";
    write_file(file("user", first), "1");
    stdfs::create_directory(file("user", "sub"));
    stdfs::create_directory(file("user", "O0000.CNC"));  // a folder, whatever its name
    write_file(file("user", second), "2");
    u32 it = 0;
    char name[FS_SHORT_NAME_BYTES];
    ASSERT_TRUE(fs_next_file_ext(FS_PART_USER, &it, "CNC", name));
    EXPECT_STREQ(name, "O0001   CNC");
    // The folder O0000.CNC sorts before this file, yet the iterator stands at 1: folders take no
    // place in the count.
    EXPECT_EQ(it, 1u);
    ASSERT_TRUE(fs_next_file_ext(FS_PART_USER, &it, "CNC", name));
    EXPECT_STREQ(name, "O0002   CNC");
    EXPECT_EQ(it, 2u);
    EXPECT_FALSE(fs_next_file_ext(FS_PART_USER, &it, "CNC", name));
  }
}

TEST_F(Flash, EnumerationByExtensionAndOfAllFiles) {
  for (const char* n : {"O0010.CNC", "README", "BitPara1.txt", "x.cnc", "a.b.CNC", ".hidden.CNC"}) {
    write_file(file("user", n), n);
  }
  // The filter compares the ending of the host name, with case: a.b.CNC matches and x.cnc does
  // not. The returned name is split at the first dot instead, so a.b.CNC has the stem "a" and the
  // first three characters of "b.CNC" as its extension, "b.C".
  EXPECT_EQ(list(FS_PART_USER, "CNC"), (std::vector<std::string>{"O0010   CNC", "a       b.C"}));
  EXPECT_EQ(list(FS_PART_USER, ".CNC"), list(FS_PART_USER, "CNC"));
  EXPECT_EQ(list(FS_PART_USER, "txt"), (std::vector<std::string>{"BitPara1txt"}));
  // Byte order: upper case before lower case.
  EXPECT_EQ(list(FS_PART_USER, "*"), (std::vector<std::string>{"BitPara1txt", "O0010   CNC", "README     ",
                                                                "a       b.C", "x       cnc"}));
  u32 it = 0;
  char name[FS_SHORT_NAME_BYTES];
  EXPECT_FALSE(fs_next_file(5, &it, name));
  // The iterator holds the caller's place in the walk, so without one there is nothing to continue
  // from and the call ends at once.
  EXPECT_FALSE(fs_next_file(FS_PART_USER, nullptr, name));
}

// A host name the controller cannot hold (a program saved without its O)
// sorts before every O name: it is passed over, never the end of the walk.
TEST_F(Flash, AHostNameBeginningWithZeroIsPassedOver) {
  for (const char* n : {"0002.CNC", "0LD.CNC", "O0001.CNC", "O0002.CNC", "9.CNC"}) write_file(file("user", n), "x");
  std::vector<std::string> names;
  u32 it = 0;
  char name[FS_SHORT_NAME_BYTES];
  while (fs_next_file_ext(FS_PART_USER, &it, "CNC", name)) names.emplace_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"9       CNC", "O0001   CNC", "O0002   CNC"}));
  // The iterator counts places in the listing, including those passed over: two names beginning
  // with 0 and three returned make 5. It must not be used as the number of files found.
  EXPECT_EQ(it, 5u);
  // The sizes walk alike: the held files only.
  it = 0;
  // Each of the five files holds one byte, so a total of 3 shows that the two names passed over
  // add nothing to the sum.
  u32 size = 0;
  u32 total = 0;
  while (fs_next_file_with_size(FS_PART_USER, &it, name, &size)) total += size;
  EXPECT_EQ(total, 3u);
}

TEST_F(Flash, NextWithSizeSumsThePartition) {
  write_file(file("user1", "BitPara1.txt"), std::string(3, 'b'));
  write_file(file("user1", "WordPar1.txt"), std::string(5, 'w'));
  write_file(file("user1", "LOG"), std::string(7, 'l'));
  const FsPartition* p = g_fs_partitions.parts[FS_PART_USER1];
  u32 it = 0;
  u32 total = 0;
  u32 size = 0;
  u32 files = 0;
  char name[FS_SHORT_NAME_BYTES];
  // The walk starts because the iterator is 0, and it ends when the call returns false. The sizes
  // 3, 5 and 7 add up to 15, with LOG included although it has no extension.
  while (p->next_with_size(&it, name, &size)) {
    total += size;
    ++files;
  }
  EXPECT_EQ(files, 3u);
  EXPECT_EQ(total, 15u);
}

TEST_F(Flash, ReadLineKeepsLineEndsAndCountsThem) {
  write_file(file("user", "L.CNC"), "N10 G0\r\nN20");
  FsHandle f = fs_open(FS_PART_USER, "L       CNC", FS_MODE_READ);
  ASSERT_NE(f, nullptr);
  char buf[64];
  // The count includes the line end: six characters and CR LF make 8. A blank line therefore still
  // counts its own line end and does not look like the end of the file, which gives 0 and an empty
  // buffer.
  EXPECT_EQ(fs_read_line(f, buf, sizeof(buf)), 8u);
  EXPECT_STREQ(buf, "N10 G0\r\n");
  EXPECT_EQ(fs_read_line(f, buf, sizeof(buf)), 3u);
  EXPECT_STREQ(buf, "N20");
  EXPECT_EQ(fs_read_line(f, buf, sizeof(buf)), 0u);
  EXPECT_STREQ(buf, "");
  fs_close(f);
  EXPECT_EQ(fs_read_line(nullptr, buf, sizeof(buf)), 0u);
}

TEST_F(Flash, ReadLineEndsAtALoneLfALoneCrOrANul) {
  // The length is given because the text contains a NUL, where a plain C string would stop. Eleven
  // bytes also take in the literal's closing NUL, so "e" ends at a NUL just as "d" does.
  write_file(file("user", "E.CNC"), std::string("a\nb\rc\r\nd\0e", 11));
  FsHandle f = fs_open(FS_PART_USER, "E.CNC", FS_MODE_READ);
  char buf[16];
  // A NUL ends a line but is neither counted nor returned: "d" gives 1. CR LF is a single line
  // end, while after a lone CR the next byte must stay for the following call, or "c" would be
  // lost.
  const std::vector<std::string> lines = {"a\n", "b\r", "c\r\n", "d", "e", ""};
  for (const std::string& line : lines) {
    EXPECT_EQ(fs_read_line(f, buf, sizeof(buf)), line.size());
    EXPECT_EQ(std::string(buf), line);
  }
  fs_close(f);
}

TEST_F(Flash, LongLinesComeBackInPiecesWithinTheBuffer) {
  // 10 KB of LF-only lines of varying lengths, some longer than the buffer.
  std::string text;
  for (int i = 0; text.size() < 10240; ++i) text += std::string(static_cast<size_t>(i * 7 % 150), 'A' + i % 26) + "\n";
  write_file(file("user", "LF.CNC"), text);
  FsHandle f = fs_open(FS_PART_USER, "LF.CNC", FS_MODE_READ);
  ASSERT_NE(f, nullptr);
  constexpr u32 CAP = 64;
  // The 16 bytes past CAP are not offered to the call. They are filled with a pattern beforehand
  // and must still hold it afterwards.
  char buf[CAP + 16];
  std::string back;
  u32 n;
  do {
    std::memset(buf, 0x5A, sizeof(buf));
    n = fs_read_line(f, buf, CAP);
    // The size passed includes the terminator, so at most 63 bytes of text come back from a buffer
    // of 64.
    ASSERT_LT(n, CAP);
    ASSERT_EQ(buf[n], 0);
    for (u32 i = CAP; i < sizeof(buf); ++i) ASSERT_EQ(buf[i], 0x5A) << "written past the buffer";
    // A piece ends at a line feed or fills the buffer.
    if (n > 0 && buf[n - 1] != '\n') {
      // The text ends with a line feed, so there is no short last piece, and a piece without a
      // line feed can only be one that filled the buffer.
      ASSERT_EQ(n, CAP - 1);
    }
    back.append(buf, n);
  } while (n > 0);
  EXPECT_EQ(back, text);  // nothing lost between the pieces
  fs_close(f);
}

TEST_F(Flash, ReadLineMaxReturnsAtMostMaxBytes) {
  write_file(file("sys", "t.txt"), "abcdefgh\r\nxy\r\n");
  FsHandle f = fs_open(FS_PART_SYS, "t.txt", FS_MODE_READ);
  // Here the limit counts text without the terminator, unlike the size given to fs_read_line. A
  // limit of 5 needs 6 bytes, and the other four show whether anything is written beyond them.
  char buf[6 + 4];
  std::memset(buf, 0x5A, sizeof(buf));
  EXPECT_EQ(fs_read_line_max(f, buf, 5), 5u);
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(buf[6], 0x5A);
  // The rest of the cut line is "fgh" with CR LF, exactly 5 bytes, so the line end still fits and
  // is not left over for the next call.
  EXPECT_EQ(fs_read_line_max(f, buf, 5), 5u);
  EXPECT_STREQ(buf, "fgh\r\n");
  EXPECT_EQ(fs_read_line_max(f, buf, 5), 4u);
  EXPECT_STREQ(buf, "xy\r\n");
  EXPECT_EQ(fs_read_line_max(f, buf, 0), 0u);
  EXPECT_STREQ(buf, "");
  fs_close(f);
  // Puts a character in the buffer so the next check can tell that a null handle also empties it.
  buf[0] = 'q';
  EXPECT_EQ(fs_read_line_max(nullptr, buf, 5), 0u);
  EXPECT_STREQ(buf, "");
}

TEST_F(Flash, NamesThatWouldLeaveThePartitionAreRefused) {
  const std::set<std::string> before = tree();
  // The names cover parent references, absolute paths, separators of both kinds, a drive prefix,
  // control characters, a leading dot and an empty stem. The last one is a valid short form in
  // shape, but its eight blanks leave nothing before the extension.
  const char* bad[] = {"..\\x", "../x", "/tmp/x", "a\001b", "..", ".", "", "C:\\x", "sub/x",
                       "x\x7F", ".hidden", "a..b", "        CNC"};
  // /tmp/x lies outside the test's folder and may exist on the host already, so it is compared
  // with its earlier state and not expected to be absent.
  const bool tmp_x_existed = stdfs::exists("/tmp/x");
  for (const char* name : bad) {
    for (i32 p = 0; p < 4; ++p) {
      EXPECT_EQ(fs_open(p, name, FS_MODE_CREATE), nullptr) << name;
      EXPECT_EQ(fs_open(p, name, FS_MODE_APPEND), nullptr) << name;
      EXPECT_FALSE(fs_exists(p, name)) << name;
      EXPECT_EQ(fs_delete(p, name), 0u) << name;
      FsReplace r;
      EXPECT_FALSE(fs_replace_open(&r, p, name)) << name;
    }
  }
  write_file(file("user", "ok.CNC"), "x");
  EXPECT_FALSE(fs_rename(FS_PART_USER, "ok.CNC", "../ok.CNC"));
  EXPECT_FALSE(fs_copy("ok.CNC", "../../ok.CNC", FS_PART_USER, FS_PART_USER));
  // Seen from sys, this source path leads to a file that does exist. The copy therefore fails
  // because of the name and not because the source is missing.
  EXPECT_FALSE(fs_copy("../user/ok.CNC", "ok.CNC", FS_PART_SYS, FS_PART_SYS));
  EXPECT_EQ(fs_open(FS_PART_USER, nullptr, FS_MODE_READ), nullptr);
  // Takes away the one file the test planted itself, so the tree can be compared with the snapshot
  // as a whole.
  stdfs::remove(file("user", "ok.CNC"));
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(stdfs::exists("/tmp/x"), tmp_x_existed);
}

TEST_F(Flash, RenameNeverReplacesAnExistingFile) {
  write_file(file("user", "O0001.CNC"), "one");
  write_file(file("user", "O0002.CNC"), "two");
  // A POSIX rename replaces an existing target without notice, so keeping O0002 needs more than
  // passing the call on to the host.
  EXPECT_FALSE(fs_rename(FS_PART_USER, "O0001   CNC", "O0002   CNC"));
  EXPECT_EQ(read_file(file("user", "O0001.CNC")), "one");
  EXPECT_EQ(read_file(file("user", "O0002.CNC")), "two");
  EXPECT_TRUE(fs_rename(FS_PART_USER, "O0001   CNC", "O0003   CNC"));
  EXPECT_FALSE(stdfs::exists(file("user", "O0001.CNC")));
  EXPECT_EQ(read_file(file("user", "O0003.CNC")), "one");
  EXPECT_FALSE(fs_rename(FS_PART_USER, "O0001   CNC", "O0004   CNC"));  // missing
  EXPECT_FALSE(fs_rename(-1, "O0003   CNC", "O0004   CNC"));
}

TEST_F(Flash, CopyOverwritesItsTargetAcrossPartitions) {
  write_file(file("user1", "BitPara1.txt"), "new");
  write_file(file("user2", "B.txt"), "old and longer");
  // Both names come first, then the source and target partitions. The target held a longer text,
  // and without truncation it would read "new and longer".
  EXPECT_TRUE(fs_copy("BitPara1.txt", "B.txt", FS_PART_USER1, FS_PART_USER2));
  EXPECT_EQ(read_file(file("user2", "B.txt")), "new");
  EXPECT_TRUE(fs_copy("BitPara1.txt", "C.txt", FS_PART_USER1, FS_PART_SYS));
  EXPECT_EQ(read_file(file("sys", "C.txt")), "new");
  EXPECT_FALSE(fs_copy("missing", "D.txt", FS_PART_USER1, FS_PART_SYS));
  EXPECT_FALSE(fs_copy("BitPara1.txt", "D.txt", FS_PART_USER1, 4));
  EXPECT_FALSE(stdfs::exists(file("sys", "D.txt")));
  // A larger file crosses the copy's chunks intact.
  std::string big;
  // Multiplying by the odd number 31 runs through all 256 byte values, NUL and line ends included,
  // so a copy that treated the data as text would show.
  for (int i = 0; i < 20000; ++i) big += static_cast<char>(i * 31);
  write_file(file("user", "BIG.CNC"), big);
  EXPECT_TRUE(fs_copy("BIG     CNC", "BIG     CNC", FS_PART_USER, FS_PART_USER2));
  EXPECT_EQ(read_file(file("user2", "BIG.CNC")), big);
}

TEST_F(Flash, ExistsSizeAndDelete) {
  write_file(file("sys", "G16X16.FNT"), std::string(1234, 'f'));
  stdfs::create_directory(file("sys", "folder"));
  u32 size = 0;
  EXPECT_TRUE(fs_exists(FS_PART_SYS, "G16X16  FNT"));
  EXPECT_TRUE(fs_file_size(FS_PART_SYS, "G16X16  FNT", &size));
  EXPECT_EQ(size, 1234u);
  EXPECT_FALSE(fs_exists(FS_PART_SYS, "folder"));
  EXPECT_FALSE(fs_file_size(FS_PART_SYS, "missing", &size));
  // A failed call overwrites the size with FS_SIZE_UNKNOWN, so the 1234 from the earlier call
  // cannot be taken for the size of the missing file.
  EXPECT_EQ(size, FS_SIZE_UNKNOWN);
  EXPECT_FALSE(fs_file_size(7, "G16X16  FNT", &size));
  EXPECT_TRUE(fs_file_size(FS_PART_SYS, "G16X16  FNT", nullptr));
  // Success is any value other than 0, so callers should compare with 0 and not with 1.
  EXPECT_NE(fs_delete(FS_PART_SYS, "G16X16  FNT"), 0u);
  EXPECT_FALSE(fs_exists(FS_PART_SYS, "G16X16  FNT"));
  EXPECT_EQ(fs_delete(FS_PART_SYS, "G16X16  FNT"), 0u);
  EXPECT_EQ(fs_delete(FS_PART_SYS, "folder"), 0u);
  u8 attr = 7;
  EXPECT_FALSE(fs_query_attr("x", &attr));
  EXPECT_EQ(attr, 0);
}

TEST_F(Flash, FormatEmptiesThePartitionAndCapacityIsFixed) {
  TempDir outside;
  write_file(outside / "keep.txt", "keep");
  write_file(file("user", "O0001.CNC"), "x");
  write_file(file("user", "deep/er/file"), "y");
  // A removal that followed this link would empty the outside folder, where keep.txt stands as the
  // witness.
  stdfs::create_directory_symlink(outside.path(), file("user", "link"));
  write_file(file("sys", "plc.ldx"), "z");
  EXPECT_EQ(fs_format(FS_PART_USER), 1u);
  EXPECT_TRUE(stdfs::is_directory(part("user")));
  EXPECT_TRUE(stdfs::is_empty(part("user")));
  EXPECT_EQ(read_file(outside / "keep.txt"), "keep");  // a link is removed, not followed
  EXPECT_EQ(read_file(file("sys", "plc.ldx")), "z");
  EXPECT_EQ(fs_format(4), 0u);

  u32 total = 0, free = 0, used = 9;
  // The figures are constants: sys holds plc.ldx at this point and still reports all 1024 free and
  // 0 used. The 9 put into used beforehand shows that the 0 is really written.
  EXPECT_TRUE(fs_capacity(FS_PART_SYS, &total, &free, &used));
  EXPECT_EQ(total, 1024u);
  EXPECT_EQ(free, 1024u);
  EXPECT_EQ(used, 0u);
  EXPECT_TRUE(fs_capacity(FS_PART_USER2, nullptr, nullptr, nullptr));
  EXPECT_FALSE(fs_capacity(-1, &total, &free, &used));
  EXPECT_EQ(fs_block_count(3), 1024u);
  EXPECT_EQ(fs_block_count(4), 0u);
}

TEST_F(Flash, SeekTellLengthAndClose) {
  FsHandle f = fs_open(FS_PART_USER2, "s.bin", FS_MODE_CREATE);
  ASSERT_NE(f, nullptr);
  // The _n calls return the number of bytes moved, while fs_write returns just success or failure.
  EXPECT_EQ(fs_write_n(f, "0123456789", 10), 10u);
  EXPECT_EQ(fs_tell(f), 10u);
  EXPECT_EQ(fs_seek(f, 4), 4);
  EXPECT_EQ(fs_file_length(f), 10u);
  EXPECT_EQ(fs_tell(f), 4u);  // the length leaves the position where it was
  char c = 0;
  EXPECT_EQ(fs_read_n(f, &c, 1), 1u);
  EXPECT_EQ(c, '4');
  // A seek returns the new position, or -1 when it fails, so 0 is a valid result and must not be
  // read as failure.
  EXPECT_EQ(fs_seek(f, -1), -1);
  EXPECT_EQ(fs_seek(nullptr, 0), -1);
  EXPECT_EQ(fs_tell(nullptr), 0u);
  EXPECT_EQ(fs_file_length(nullptr), 0u);
  EXPECT_FALSE(fs_write(nullptr, "x", 1));
  EXPECT_EQ(fs_write_n(nullptr, "x", 1), 0u);
  EXPECT_EQ(fs_read(nullptr, &c, 1), 0u);
  // Takes the address of the handle and sets it to null after closing. A second close then finds
  // null and returns false instead of closing the same stream twice.
  EXPECT_TRUE(fs_close_clear(&f));
  EXPECT_EQ(f, nullptr);
  EXPECT_FALSE(fs_close_clear(&f));
  EXPECT_FALSE(fs_close_clear(nullptr));
  EXPECT_FALSE(fs_close(nullptr));
}

TEST_F(Flash, PartitionTablesActOnTheirOwnPartition) {
  ASSERT_EQ(g_fs_partitions.count, 4u);
  const char* names[] = {"sys", "user", "user1", "user2"};
  // The records are listed in the order of the partition numbers, because parts[] is indexed by
  // constants such as FS_PART_USER1.
  const FsPartition* records[] = {&g_fs_part_sys, &g_fs_part_user, &g_fs_part_user1, &g_fs_part_user2};
  for (u32 i = 0; i < 4; ++i) {
    const FsPartition* p = g_fs_partitions.parts[i];
    EXPECT_EQ(p, records[i]);
    EXPECT_STREQ(p->name, names[i]);
    EXPECT_EQ(p->empty, nullptr);
    // The functions in a record take no partition number, as each is bound to its own. Every round
    // writes its partition's name into the same file name, so a function wired to the wrong
    // partition shows up as wrong contents.
    FsHandle f = p->open("t.txt", FS_MODE_CREATE);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(p->write(f, names[i], static_cast<u32>(std::strlen(names[i]))));
    EXPECT_EQ(p->seek(f, 0), 0);
    char buf[8] = {};
    EXPECT_EQ(p->read(f, buf, 7), std::strlen(names[i]));
    EXPECT_EQ(p->tell(f), std::strlen(names[i]));
    EXPECT_TRUE(p->close(f));
    EXPECT_EQ(read_file(file(names[i], "t.txt")), names[i]);
    EXPECT_TRUE(p->exists("t.txt"));
    u32 size = 0;
    EXPECT_TRUE(p->file_size("t.txt", &size));
    EXPECT_EQ(size, std::strlen(names[i]));
    EXPECT_TRUE(p->rename("t.txt", "u.txt"));
    u32 it = 0;
    char name[FS_SHORT_NAME_BYTES];
    EXPECT_TRUE(p->next_with_ext(&it, "txt", name));
    EXPECT_STREQ(name, "u       txt");
    EXPECT_EQ(p->block_count(), 1024u);
    u32 total = 0;
    EXPECT_TRUE(p->capacity(&total, nullptr, nullptr));
    EXPECT_EQ(total, 1024u);
    u8 attr = 1;
    EXPECT_FALSE(p->query_attr("u.txt", &attr));
    EXPECT_NE(p->remove("u.txt"), 0u);
    write_file(file(names[i], "v.txt"), "v");
    EXPECT_EQ(p->format(), 1u);
    EXPECT_TRUE(stdfs::is_empty(part(names[i])));
    // With its folder gone, the partition's own mount must create it again without a mount of all
    // four.
    stdfs::remove(part(names[i]));
    EXPECT_EQ(p->mount(), 1u);
    EXPECT_TRUE(stdfs::is_directory(part(names[i])));
  }
}

TEST_F(Flash, ReplacingWriteSwapsTheWholeFileAtCommit) {
  write_file(file("user1", "WordPar1.txt"), "old");
  FsReplace r;
  ASSERT_TRUE(fs_replace_open(&r, FS_PART_USER1, "WordPar1.txt"));
  // The data goes to a temporary file in the same partition, and the target keeps its old text
  // until the commit puts the new file in its place.
  EXPECT_TRUE(fs_write(r.file, "new contents", 12));
  EXPECT_EQ(read_file(file("user1", "WordPar1.txt")), "old");  // untouched until the commit
  EXPECT_EQ(list(FS_PART_USER1, "*"), (std::vector<std::string>{"WordPar1txt"}));  // the temporary is hidden
  EXPECT_TRUE(fs_replace_commit(&r));
  EXPECT_EQ(r.file, nullptr);
  EXPECT_EQ(read_file(file("user1", "WordPar1.txt")), "new contents");
  // Counts the raw folder entries, since the hidden temporary would not show in a listing. One
  // entry means the commit left no temporary behind.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(part("user1")), stdfs::directory_iterator()), 1);

  ASSERT_TRUE(fs_replace_open(&r, FS_PART_USER1, "WordPar1.txt"));
  fs_write(r.file, "half", 4);
  fs_replace_abort(&r);
  EXPECT_EQ(read_file(file("user1", "WordPar1.txt")), "new contents");
  EXPECT_EQ(std::distance(stdfs::directory_iterator(part("user1")), stdfs::directory_iterator()), 1);
  // The abort has already ended the replacement, so a commit after it has nothing to put in place
  // and must report failure.
  EXPECT_FALSE(fs_replace_commit(&r));

  // A file outside the partitions, readable by its owner only.
  const std::string image = base / "nvram.bin";
  // The path form takes the permission bits for the new file, and these have to survive the
  // commit: 0600 is checked on the final name.
  ASSERT_TRUE(fs_replace_open_path(&r, image.c_str(), 0600));
  fs_write(r.file, "img", 3);
  ASSERT_TRUE(fs_replace_commit(&r));
  struct stat st;
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(image), "img");
}

// A partition holds regular files only. A link under a program's name is
// neither listed nor opened, in any mode, and never followed: what it names
// stays as it was. Deleting it removes the link; a replacing write puts a
// file in its place.
TEST_F(Flash, LinksInAPartitionAreNeitherListedNorOpened) {
  TempDir outside;
  write_file(outside / "hostname", "outside");
  write_file(file("user", "O0001.CNC"), "O0001\r\n");
  // Three kinds of link behave differently on the host: one to a file, one to a folder and one to
  // nothing. An open that followed the third in a creating mode would make the file "none" outside
  // the partition.
  stdfs::create_symlink(outside / "hostname", file("user", "O0108.CNC"));
  stdfs::create_symlink(outside.path(), file("user", "O0109.CNC"));
  stdfs::create_symlink(outside / "none", file("user", "O0110.CNC"));  // dangling

  EXPECT_EQ(list(FS_PART_USER, "CNC"), (std::vector<std::string>{"O0001   CNC"}));
  EXPECT_EQ(list(FS_PART_USER, "*"), (std::vector<std::string>{"O0001   CNC"}));
  for (const char* name : {"O0108   CNC", "O0109   CNC", "O0110   CNC"}) {
    SCOPED_TRACE(name);
    for (u32 mode : {FS_MODE_READ, FS_MODE_WRITE, FS_MODE_UPDATE, FS_MODE_CREATE, FS_MODE_APPEND,
                     FS_MODE_APPEND_UPDATE}) {
      FsHandle f = fs_open(FS_PART_USER, name, mode);
      EXPECT_EQ(f, nullptr) << mode;
      // The handle is expected to be null; closing it otherwise just keeps a failed check from
      // leaking a stream in the loop.
      if (f != nullptr) fs_close(f);
    }
    u32 size = 0;
    EXPECT_FALSE(fs_exists(FS_PART_USER, name));
    EXPECT_FALSE(fs_file_size(FS_PART_USER, name, &size));
    EXPECT_FALSE(fs_copy(name, "O0200   CNC", FS_PART_USER, FS_PART_USER));
    EXPECT_FALSE(fs_rename(FS_PART_USER, name, "O0201   CNC"));
  }
  EXPECT_EQ(read_file(outside / "hostname"), "outside");
  EXPECT_FALSE(stdfs::exists(outside / "none"));
  EXPECT_FALSE(stdfs::exists(file("user", "O0200.CNC")));

  // A save under the link's name writes a program file; the link's target keeps its text.
  FsReplace r;
  ASSERT_TRUE(fs_replace_open(&r, FS_PART_USER, "O0108   CNC"));
  fs_write(r.file, "O0108\r\n", 7);
  ASSERT_TRUE(fs_replace_commit(&r));
  EXPECT_FALSE(stdfs::is_symlink(file("user", "O0108.CNC")));
  EXPECT_EQ(read_file(file("user", "O0108.CNC")), "O0108\r\n");
  EXPECT_EQ(read_file(outside / "hostname"), "outside");
  // A link to a folder can be deleted although a real folder is refused, because the link itself
  // is removed and the folder it names is not touched.
  EXPECT_NE(fs_delete(FS_PART_USER, "O0109   CNC"), 0u);
  EXPECT_FALSE(stdfs::is_symlink(file("user", "O0109.CNC")));
  EXPECT_TRUE(stdfs::is_directory(outside.path()));
}

// What interrupted replacing writes left (their hidden temporary files) goes
// at mount, in every partition, before anything is listed; nothing else does,
// not even a hidden file of the user's that looks alike.
TEST_F(Flash, MountRemovesTheTemporaryFilesOfInterruptedSavesAndNothingElse) {
  TempDir outside;
  write_file(outside / "keep", "keep");
  // A save that never got to its commit, as a kill leaves it.
  FsReplace cut;
  ASSERT_TRUE(fs_replace_open(&cut, FS_PART_USER, "O0001   CNC"));
  fs_write(cut.file, "half", 4);
  // Closes the stream directly, with neither commit nor abort, so the half-written temporary stays
  // on disk under temp_path.
  std::fclose(cut.file);
  const std::string left = cut.temp_path;
  ASSERT_TRUE(stdfs::is_regular_file(left));
  // The form that the mount removes: a dot, the target's name, the marker, then six letters or
  // digits.
  const std::string ours = std::string(".x") + FS_TEMP_MARKER + "a1B2c3";
  for (const char* p : {"sys", "user1", "user2"}) write_file(file(p, ours), "temp");
  // Each of these misses the form in one point: no marker, a suffix of five or seven characters, a
  // hyphen in the suffix, no leading dot, or no name before the marker. Loosening the match in any
  // of these ways would delete a user's file.
  const std::vector<std::string> kept = {
      file("user", "O0001.CNC"),               file("user", ".O0001.CNC.backup"),
      file("user", ".O0001.CNC.tvxtmp.abc12"),  file("user", ".O0001.CNC.tvxtmp.abc1234"),
      file("user", ".O0001.CNC.tvxtmp.ab-123"), file("user", "O0002.CNC.tvxtmp.a1B2c3"),
      file("user", ".tvxtmp.a1B2c3"),
  };
  for (const std::string& k : kept) write_file(k, "user's");
  // This folder and the link below it have a fully matching name and still stay, because the
  // cleaning removes regular files only.
  stdfs::create_directory(file("user", ".d.tvxtmp.a1B2c3"));
  stdfs::create_symlink(outside / "keep", file("user", ".l.tvxtmp.a1B2c3"));

  ASSERT_EQ(fs_mount(), 1u);
  EXPECT_FALSE(stdfs::exists(left));
  for (const char* p : {"sys", "user1", "user2"}) EXPECT_FALSE(stdfs::exists(file(p, ours))) << p;
  for (const std::string& k : kept) EXPECT_EQ(read_file(k), "user's") << k;
  EXPECT_TRUE(stdfs::is_directory(file("user", ".d.tvxtmp.a1B2c3")));
  EXPECT_TRUE(stdfs::is_symlink(file("user", ".l.tvxtmp.a1B2c3")));
  EXPECT_EQ(read_file(outside / "keep"), "keep");

  // Outside the partitions, on request (the NVRAM folder).
  const std::string image_temp = base / (".nvram.bin" + std::string(FS_TEMP_MARKER) + "Zz09aa");
  write_file(image_temp, "secret");
  write_file(base / ".nvram.bin.backup", "user's");
  // Returns the number of files removed: the one temporary counts and the backup beside it does
  // not.
  EXPECT_EQ(fs_remove_temps(base.path().c_str()), 1u);
  EXPECT_FALSE(stdfs::exists(image_temp));
  EXPECT_TRUE(stdfs::exists(base / ".nvram.bin.backup"));
}

// A partition folder that is a link (user -> elsewhere/) is never followed:
// the partition is not mounted, so nothing in the link's target is cleaned,
// listed, opened or created, while the other partitions work as ever.
TEST_F(Flash, ALinkedPartitionFolderIsNeverFollowed) {
  TempDir elsewhere;
  const std::string temp = elsewhere / (".O0001.CNC" + std::string(FS_TEMP_MARKER) + "a1B2c3");
  write_file(temp, "someone else's");
  write_file(elsewhere / "O0001.CNC", "O0001\r\n");
  // SetUp has already mounted this folder. Swapping it for a link and mounting again shows that
  // the mount checks the folder anew.
  stdfs::remove_all(part("user"));
  stdfs::create_directory_symlink(elsewhere.path(), part("user"));
  // The mount returns 1 although one partition was left out, so its result does not tell whether a
  // given partition is usable. fs_partition_mounted does.
  ASSERT_EQ(fs_mount(), 1u);
  EXPECT_FALSE(fs_partition_mounted(FS_PART_USER));
  EXPECT_TRUE(fs_partition_mounted(FS_PART_SYS));
  EXPECT_EQ(read_file(temp), "someone else's");
  u32 it = 0;
  char name[FS_SHORT_NAME_BYTES];
  EXPECT_FALSE(fs_next_file_ext(FS_PART_USER, &it, "CNC", name));
  EXPECT_EQ(fs_open(FS_PART_USER, "O0001   CNC", FS_MODE_READ), nullptr);
  EXPECT_EQ(fs_open(FS_PART_USER, "O0002   CNC", FS_MODE_CREATE), nullptr);
  FsReplace r;
  EXPECT_FALSE(fs_replace_open(&r, FS_PART_USER, "O0003   CNC"));
  EXPECT_EQ(fs_format(FS_PART_USER), 1u);
  std::vector<std::string> there;
  for (const auto& e : stdfs::directory_iterator(elsewhere.path())) there.push_back(e.path().filename());
  // The host returns folder entries in no fixed order, so they are sorted before the comparison.
  // The exact list shows that nothing was added or removed.
  std::sort(there.begin(), there.end());
  EXPECT_EQ(there, (std::vector<std::string>{".O0001.CNC" + std::string(FS_TEMP_MARKER) + "a1B2c3", "O0001.CNC"}));
  // The flash root's own folders count alike.
  stdfs::remove(part("user"));
  // Now a folder higher up is the link, while the partition folders behind it are real. Looking at
  // the last part of the path alone would miss this.
  stdfs::rename(base / "nflash", base / "moved");
  stdfs::create_directory_symlink(base / "moved", base / "nflash");
  ASSERT_EQ(fs_mount(), 1u);
  for (i32 p = 0; p < static_cast<i32>(FS_PART_COUNT); ++p) EXPECT_FALSE(fs_partition_mounted(p)) << p;
  // The link named user was removed above, so a mount that went through the linked nflash would
  // have created this folder again.
  EXPECT_FALSE(stdfs::exists(base / "moved/rl270e/user"));
}

// A walk lists the folder once at iterator 0 and reads on from that listing;
// any file the firmware creates, deletes, renames, copies or formats away in
// the partition makes the next call list again.
TEST_F(Flash, AWalkOfAThousandFilesTakesOneListing) {
  for (int i = 0; i < 1000; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "O%04d.CNC", i);
    write_file(file("user", n), "x");
  }
  // The counter runs on across walks, so the test compares differences. One listing serves the
  // 1000 names and also the last call that finds the end.
  const u32 before = fs_listings_taken();
  EXPECT_EQ(list(FS_PART_USER, "CNC").size(), 1000u);
  EXPECT_EQ(fs_listings_taken(), before + 1);

  struct Change {
    const char* what;
    void (*change)();
  };
  // The order matters: delete needs the file that create made, rename and copy need files from the
  // first thousand, and format comes last because it empties the partition.
  const Change changes[] = {
      {"create", [] { fs_close(fs_open(FS_PART_USER, "O9999   CNC", FS_MODE_CREATE)); }},
      {"delete", [] { fs_delete(FS_PART_USER, "O9999   CNC"); }},
      {"rename", [] { fs_rename(FS_PART_USER, "O0000   CNC", "O9998   CNC"); }},
      {"copy", [] { fs_copy("O0001   CNC", "O9997   CNC", FS_PART_USER, FS_PART_USER); }},
      {"replace", [] {
         FsReplace r;
         fs_replace_open(&r, FS_PART_USER, "O9996   CNC");
         fs_replace_commit(&r);
       }},
      {"format", [] { fs_format(FS_PART_USER); }},
  };
  u32 it = 0;
  char name[FS_SHORT_NAME_BYTES];
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    it = 0;
    fs_next_file_ext(FS_PART_USER, &it, "CNC", name);
    // Read after the first call of the walk, which takes a listing of its own. The one listing
    // expected beyond this value comes from the change.
    const u32 taken = fs_listings_taken();
    c.change();
    fs_next_file_ext(FS_PART_USER, &it, "CNC", name);
    EXPECT_EQ(fs_listings_taken(), taken + 1);
  }
  EXPECT_TRUE(list(FS_PART_USER, "CNC").empty());
  // A change in another partition keeps the listing.
  write_file(file("user", "O0001.CNC"), "x");
  // Files written straight to the host folder are not changes made through the file calls, so the
  // walk restarts at 0 to get a listing that contains them.
  write_file(file("user", "O0002.CNC"), "x");
  it = 0;
  ASSERT_TRUE(fs_next_file_ext(FS_PART_USER, &it, "CNC", name));
  const u32 taken = fs_listings_taken();
  fs_close(fs_open(FS_PART_USER1, "x.txt", FS_MODE_CREATE));
  ASSERT_TRUE(fs_next_file_ext(FS_PART_USER, &it, "CNC", name));
  EXPECT_STREQ(name, "O0002   CNC");
  EXPECT_EQ(fs_listings_taken(), taken);
}

// The failure seam: the next write, commit or rename fails once; a failed
// commit leaves the target and no temporary file.
TEST_F(Flash, TheTestSeamFailsTheNextWriteCommitOrRenameOnce) {
  write_file(file("user", "O0001.CNC"), "old");
  FsReplace r;
  ASSERT_TRUE(fs_replace_open(&r, FS_PART_USER, "O0001   CNC"));
  // The flag works once: the call that fails also clears it, so the same write succeeds on the
  // second try. The check at the end expects it back at 0.
  g_fs_test_fail = FS_TEST_FAIL_WRITE;
  EXPECT_FALSE(fs_write(r.file, "new", 3));
  EXPECT_TRUE(fs_write(r.file, "new", 3));
  g_fs_test_fail = FS_TEST_FAIL_COMMIT;
  EXPECT_FALSE(fs_replace_commit(&r));
  EXPECT_EQ(read_file(file("user", "O0001.CNC")), "old");
  // One entry in the raw folder means that the failed commit also removed its temporary file. The
  // caller has nothing left to clean up.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(part("user")), stdfs::directory_iterator()), 1);
  g_fs_test_fail = FS_TEST_FAIL_RENAME;
  EXPECT_FALSE(fs_rename(FS_PART_USER, "O0001   CNC", "O0002   CNC"));
  EXPECT_TRUE(fs_rename(FS_PART_USER, "O0001   CNC", "O0002   CNC"));
  EXPECT_EQ(g_fs_test_fail.load(), 0u);
}

TEST_F(Flash, ListingGoesToStandardOutput) {
  write_file(file("user", "O0001.CNC"), "x");
  ::testing::internal::CaptureStdout();
  // Prints directly to standard output, so the text is captured and compared byte for byte, CR LF
  // and padding included.
  fs_list_files(FS_PART_USER);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\r\nAll File List In part \"\\user\":\r\nFile ID:    1, Name: O0001   CNC \r\n");
}

// File calls from a firmware task run under the host-call guard and the
// manual tick.
std::string g_task_line;
// Body of the firmware task. A task cannot return a value, so the line it read goes to the test
// through g_task_line. The write is 11 bytes, 7 for the first line and 4 for the second.
void file_task(void*) {
  FsHandle f = fs_open(FS_PART_USER, "T       CNC", FS_MODE_CREATE);
  fs_write(f, "N1 G1\r\nN2\r\n", 11);
  fs_seek(f, 0);
  char buf[32];
  fs_read_line(f, buf, sizeof(buf));
  g_task_line = buf;
  fs_close_clear(&f);
  // The task does not return; it keeps delaying, which gives the processor back to the kernel
  // after the file work is done.
  for (;;) os_delay(100);
}

TEST_F(Flash, FileCallsRunInsideAFirmwareTask) {
  KernelHarness h;
  ASSERT_EQ(os_task_create(file_task, nullptr, KernelHarness::stack(0), 20), OS_NO_ERR);
  h.start();
  // Time advances only by these ticks, and the task's file work must be finished within them. The
  // handle is closed by then, so the host file holds all the bytes.
  h.tick(2);
  EXPECT_EQ(g_task_line, "N1 G1\r\n");
  EXPECT_EQ(read_file(file("user", "T.CNC")), "N1 G1\r\nN2\r\n");
}

}  // namespace
