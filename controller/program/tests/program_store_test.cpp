// The program store: directory index, program numbers, header comments, the
// current program at start and the editing gates.
#include <string>
#include <vector>

#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/program/tests/program_support.h"

namespace program_test {
namespace {

// Copies just the first g_prg_count entries, so a wrong count shows as a wrong list. The entry
// after the last is not seen here and needs its own check against PRG_NO_NUMBER.
std::vector<u16> numbers() {
  std::vector<u16> out;
  for (i32 i = 0; i < g_prg_count; ++i) out.push_back(g_prg_numbers[i]);
  return out;
}

// Of the six files only O0001.CNC and O0002.CNC count: the others lack the O, have five digits,
// have no number or carry another extension.
TEST_F(ProgramTest, TheIndexCountsProgramFilesOnly) {
  // 0002.CNC (a program saved without its O) sorts first and hides nothing.
  for (const char* n : {"0002.CNC", "O0001.CNC", "O0002.CNC", "O98765.CNC", "ABC.CNC", "O0003.TXT"}) put(n, "x");
  run([] { prg_scan_directory(); });
  EXPECT_EQ(g_prg_count, 2);
  EXPECT_EQ(numbers(), (std::vector<u16>{1, 2}));
  EXPECT_EQ(g_prg_numbers[2], PRG_NO_NUMBER);
  EXPECT_EQ(g_prg_last_number, 2);
  EXPECT_EQ(g_prg_dir_pages, 1);

  // A letter after the four digits is no program name (the program would be
  // opened as O0123.CNC); protected ones count apart.
  put("O0123A.CNC", "x");
  put("O9001.CNC", "x");
  run([] { prg_scan_directory(); });
  // O9001 is listed and becomes the last number, but g_prg_count_user stays at 2 because it leaves
  // protected programs out.
  EXPECT_EQ(numbers(), (std::vector<u16>{1, 2, 9001}));
  EXPECT_EQ(g_prg_count_user, 2);
  EXPECT_EQ(g_prg_last_number, 9001);
}

// Files that share a number are one program: the count, the screens and the
// listed numbers hold each number once and no unused entry is counted.
TEST_F(ProgramTest, FilesSharingANumberCountAsOneProgram) {
  // Four of these files share number 1 and two share 9001, so seven files must give three numbers,
  // two of them unprotected.
  for (const char* n : {"O0001.CNC", "O0001 (copy).CNC", "O0001A.CNC", "o0001.CNC", "O0003.CNC", "O9001.CNC",
                        "O9001B.CNC"})
    put(n, "x");
  run([] { prg_scan_directory(); });
  EXPECT_EQ(g_prg_count, 3);
  EXPECT_EQ(g_prg_count_user, 2);
  EXPECT_EQ(numbers(), (std::vector<u16>{1, 3, 9001}));
  EXPECT_EQ(g_prg_numbers[3], PRG_NO_NUMBER);

  // 37 files of 36 numbers fill one screen.
  fs_format(FS_PART_USER);
  // The prefix pads to four digits, 7 to O0007 and 35 to O0035, which holds for numbers below 100.
  for (int i = 0; i < 36; ++i) put("O" + std::string(i < 10 ? "000" : "00") + std::to_string(i) + ".CNC", "x");
  put("O0035 (copy).CNC", "x");
  run([] { prg_scan_directory(); });
  // Counting files instead of numbers would give 37 here and a second screen.
  EXPECT_EQ(g_prg_count, 36);
  EXPECT_EQ(g_prg_dir_pages, 1);
}

TEST_F(ProgramTest, DirectoryScreensHoldThirtySixPrograms) {
  const struct {
    int files;
    // Pages are rounded up with a minimum of one: 37 programs need 2 screens, 73 need 3, and an
    // empty store still has 1.
    i16 pages;
  } cases[] = {{0, 1}, {36, 1}, {37, 2}, {72, 2}, {73, 3}};
  for (const auto& c : cases) {
    // Emptied for each case, otherwise the files of the case before would be counted too.
    fs_format(FS_PART_USER);
    for (int i = 0; i < c.files; ++i) put("O" + std::string(i < 10 ? "000" : "00") + std::to_string(i) + ".CNC", "x");
    run([] { prg_scan_directory(); });
    EXPECT_EQ(g_prg_count, c.files);
    EXPECT_EQ(g_prg_dir_pages, c.pages) << c.files;
  }
}

// One folder listing per scan, however many files the partition holds.
TEST_F(ProgramTest, AScanOfAThousandFilesTakesOneListing) {
  for (int i = 0; i < 1000; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "O%04d.CNC", i);
    put(n, "x");
  }
  // Taken after the files are written, so the difference below belongs to the scan alone.
  const u32 before = fs_listings_taken();
  run([] { prg_scan_directory(); });
  EXPECT_EQ(fs_listings_taken(), before + 1);
  EXPECT_EQ(g_prg_count, 1000);
  EXPECT_EQ(g_prg_last_number, 999);
}

TEST_F(ProgramTest, ProgramNumbersParse) {
  // At most four digits are read, so O12345 gives 1234, while a letter after fewer digits gives
  // -1. A bare O gives 0 and a small o is accepted, so a result of 0 or more does not prove that
  // the text is a complete program name.
  const struct {
    const char* name;
    i32 number;
  } cases[] = {{"O12", 12}, {"O", 0}, {"o0007", 7}, {"O0123", 123}, {"O12A", -1}, {"X0001", -1},
               {"O----", -1}, {"", -1}, {"O12345", 1234}};
  for (const auto& c : cases) EXPECT_EQ(prg_parse_number(c.name), c.number) << c.name;
}

TEST_F(ProgramTest, HeaderCommentsAndSizes) {
  const std::string two_byte = "\xB3\xCC";   // one GB2312 character
  // The comment is limited to 20 bytes but must not end in half a character. 19 letters and a
  // two-byte character make 21 bytes, so the character goes as a whole and 19 bytes remain; with
  // 18 letters the total is exactly 20 and everything stays.
  const struct {
    const char* what;
    std::string header;
    std::string comment;
  } cases[] = {
      {"in parentheses", "O0123 (FIXTURE A)\r\nN10\r\n", "FIXTURE A"},
      {"right after the name", "O0123ROUGH\r\n", "ROUGH"},
      {"cut to 20 bytes", "O0123 (ABCDEFGHIJKLMNOPQRSTUVWXY)\r\n", "ABCDEFGHIJKLMNOPQRST"},
      {"half a character dropped", "O0123 (" + std::string(19, 'A') + two_byte + ")\r\n", std::string(19, 'A')},
      {"whole characters kept", "O0123 (" + std::string(18, 'A') + two_byte + ")\r\n",
       std::string(18, 'A') + two_byte},
      {"no comment", "O0123\r\n", ""},
      {"blanks inside kept", "O0123 ( A  B )\r\n", " A  B "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("O0123.CNC", c.header);
    char comment[PRG_COMMENT_MAX + 1];
    // Starts at a value that no case expects, so a size that is not written is noticed.
    u32 size = 1;
    run([&] { prg_read_comment("O0123.CNC", comment, &size); });
    EXPECT_EQ(std::string(comment), c.comment);
    // The size is that of the whole file, not of the first line: the FIXTURE A case has 19 bytes
    // in its first line and 5 in the second, 24 in all.
    EXPECT_EQ(size, c.header.size());
  }
  // Both outputs start out filled, so the missing file has to overwrite them with an empty comment
  // and size 0.
  char comment[PRG_COMMENT_MAX + 1] = "x";
  u32 size = 5;
  run([&] { prg_read_comment("O0999.CNC", comment, &size); });
  EXPECT_STREQ(comment, "");
  EXPECT_EQ(size, 0u);
}

// The start keeps a current program that exists and that the level allows;
// otherwise it takes the first allowed one. A name in the image that is no
// program name counts as none.
TEST_F(ProgramTest, TheStartChoosesTheCurrentProgram) {
  const struct {
    const char* what;
    std::vector<const char*> files;
    const char* current;
    i8 level;
    const char* result;
  } cases[] = {
      {"kept", {"O0001.CNC", "O0002.CNC"}, "O0002", 3, "O0002"},
      {"missing: first one", {"O0001.CNC", "O0002.CNC"}, "O0005", 3, "O0001"},
      {"protected skipped", {"O9000.CNC", "O0004.CNC"}, "O9000", 3, "O0004"},
      {"only protected", {"O9000.CNC"}, "O----", 3, "O----"},
      {"protected at level 2", {"O9000.CNC"}, "O9000", 2, "O9000"},
      {"protected taken at level 2", {"O9000.CNC"}, "O----", 2, "O9000"},
      {"lower case is no name", {"O0001.CNC", "O0003.CNC"}, "o0003", 3, "O0001"},
      {"path", {}, "../x", 3, "O----"},
      {"path with a program", {"O0001.CNC"}, "../x", 3, "O0001"},
      {"short", {"O0001.CNC", "O0012.CNC"}, "O12", 3, "O0001"},
      {"eleven characters", {"O0001.CNC"}, "O0001   CNC", 3, "O0001"},
      // A number whose only file is not named as the program is opened
      // (O0001.CNC) is no program: it is neither kept nor taken.
      {"a copy alone", {"O0001 (copy).CNC", "O0003.CNC"}, "O0001", 3, "O0003"},
      {"a letter after the digits", {"O0001A.CNC", "O0003.CNC"}, "O0001", 3, "O0003"},
      {"a lower-case file", {"o0001.CNC", "O0003.CNC"}, "O----", 3, "O0003"},
      {"only a copy", {"O0001 (copy).CNC"}, "O0001", 3, "O----"},
      {"empty store", {}, "O0001", 3, "O----"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs_format(FS_PART_USER);
    // The content holds no number, so the choice can rest only on the file names. No scan is run
    // by the test either; prg_select_current has to find the files itself.
    for (const char* f : c.files) put(f, "O\r\n");
    // strncpy stops one byte before the end of the buffer, and the last byte cleared here remains
    // as the terminator.
    std::memset(g_cur_prog_name, 0, sizeof g_cur_prog_name);
    std::strncpy(g_cur_prog_name, c.current, sizeof g_cur_prog_name - 1);
    g_op_level = c.level;
    run([] { prg_select_current(); });
    EXPECT_STREQ(g_cur_prog_name, c.result);
  }
  // Nothing was made outside the partition.
  EXPECT_FALSE(std::filesystem::exists(base_.path() + "/nflash/rl270e/x"));
}

TEST_F(ProgramTest, StepToTheNextProgramWrapsAndRespectsTheLevel) {
  for (const char* f : {"O0002.CNC", "O0005.CNC", "O9100.CNC"}) put(f, "O\r\nN1\r\n");
  // The walk follows the numbers 2, 5, 9100. At level 3 it passes over 9100, so 5 wraps to 2,
  // while at level 2 it goes from 5 to 9100. A protected current program still serves as a
  // starting point at level 3; without a current program nothing is selected and the result is 0.
  const struct {
    const char* current;
    i8 level;
    u32 result;
    const char* next;
  } cases[] = {
      {"O0002", 3, 1, "O0005"}, {"O0005", 3, 1, "O0002"}, {"O0005", 2, 1, "O9100"},
      {"O9100", 2, 1, "O0002"}, {"O9100", 3, 1, "O0002"}, {"O----", 3, 0, "O----"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    std::strcpy(g_cur_prog_name, c.current);
    g_op_level = c.level;
    // Set before each step to show that it is cleared, also in the row where no program is
    // selected.
    g_prg_digit_typed = 1;
    u32 result = 9;
    run([&] {
      // The index must match the files before the step, so the scan comes first.
      prg_scan_directory();
      result = prg_select_next();
    });
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(g_cur_prog_name, c.next);
    EXPECT_EQ(g_prg_digit_typed, 0u);
  }
  // The only program: the walk comes back to it.
  fs_format(FS_PART_USER);
  put("O0002.CNC", "O\r\n");
  std::strcpy(g_cur_prog_name, "O0002");
  u32 result = 9;
  run([&] {
    prg_scan_directory();
    result = prg_select_next();
  });
  // Coming back to the same program counts as no step, hence 0 although the program exists.
  EXPECT_EQ(result, 0u);
}

TEST_F(ProgramTest, EditingAndCreatingAreGatedByRunSwitchLevelAndName) {
  // During an automatic run editing is open in two states: at a single-block stop, or in a feed
  // hold once the block is done. A feed hold with the block still unfinished refuses it. Outside a
  // run, the write switch, the level and the program name decide.
  const struct {
    const char* what;
    const char* name;
    i8 level;
    u32 write_switch, auto_running, single_block_stop, feed_hold, block_done;
    bool edit;
  } cases[] = {
      {"plain", "O0001", 3, 1, 0, 0, 0, 0, true},
      {"protected at level 3", "O9001", 3, 1, 0, 0, 0, 0, false},
      {"protected at level 2", "O9001", 2, 1, 0, 0, 0, 0, true},
      {"no program", "O----", 3, 1, 0, 0, 0, 0, false},
      {"switch off", "O0001", 3, 0, 0, 0, 0, 0, false},
      {"level 5", "O0001", 5, 1, 0, 0, 0, 0, false},
      {"automatic run", "O0001", 3, 1, 1, 0, 0, 0, false},
      {"run held mid-block", "O0001", 3, 1, 1, 0, 1, 0, false},
      {"run held at a block end", "O0001", 3, 1, 1, 0, 1, 1, true},
      {"single-block stop", "O0001", 3, 1, 1, 1, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::strcpy(g_cur_prog_name, c.name);
    // g_op_level_switch keeps the 127 from SetUp, so the level column alone decides these gates.
    g_op_level = c.level;
    g_prog_write_switch = c.write_switch;
    g_auto_running = c.auto_running;
    g_single_block_stop = c.single_block_stop;
    g_feed_hold = c.feed_hold;
    g_block_done = c.block_done;
    EXPECT_EQ(prg_edit_allowed(), c.edit);
  }
  // The last row of the table leaves the automatic run on.
  g_auto_running = 0;
  g_prog_write_switch = 1;
  // Creating needs no current program, although editing is refused without one. Level 4 is the
  // last that allows it.
  std::strcpy(g_cur_prog_name, "O----");
  g_op_level = 4;
  EXPECT_TRUE(prg_new_allowed());
  g_op_level = 5;
  EXPECT_FALSE(prg_new_allowed());
  // Back to an allowed level, so that only the write switch can cause the refusal.
  g_op_level = 3;
  g_prog_write_switch = 0;
  EXPECT_FALSE(prg_new_allowed());
}

TEST_F(ProgramTest, TheFileNameIsTheNamePaddedWithItsExtension) {
  std::strcpy(g_cur_prog_name, "O0042");
  prg_make_file_name();
  // Five characters, three blanks up to eight, then the extension without a dot. This
  // eleven-character form is a file name only; as a current program name the start refuses it.
  EXPECT_STREQ(g_prg_file_name, "O0042   CNC");
}

}  // namespace
}  // namespace program_test
