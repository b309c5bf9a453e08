// The edit buffer: program files read into display lines and written back,
// opening and new programs, the line-to-block map and sequence numbers.
#include <unistd.h>

#include <string>
#include <vector>

#include "controller/runtime/param.h"
#include "controller/program/tests/program_support.h"

namespace program_test {
namespace {

std::vector<std::string> lines() {
  std::vector<std::string> out;
  for (i32 l = 0; l <= g_edt_last_line; ++l) out.push_back(line_text(l));
  return out;
}
// One entry per display line, so a block that runs over several lines repeats its index: 0, 1, 1,
// 2 is a header, a block on two lines and a block on one.
std::vector<u32> blocks() {
  std::vector<u32> out;
  for (i32 l = 0; l <= g_edt_last_line; ++l) out.push_back(g_edt_line_block[l]);
  return out;
}

// Exactly one full display line. The line end no longer fits beside it, so the block takes a
// second line that holds only "\r".
const std::string k40(40, 'A');
// Two full lines and one character, the shortest text that needs three display lines. The changing
// letters show which part landed on which line.
const std::string k81 = std::string(40, 'B') + std::string(40, 'C') + "D";

// The lines are compared with their end marks: "\x0E" where the block goes on in the next line,
// "\r" where it ends. In the NUL case the length 11 counts the literal's own terminator, so the
// reader gets two NULs in a row, and "N1", " G0" and "X" must still join to "N1 G0X".
TEST_F(ProgramTest, FilesLoadAsLinesOfFortyWithTheirBlockIndexes) {
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> lines;
    std::vector<u32> blocks;
  } cases[] = {
      {"three lines", "O0001\r\nN10 G0 X10.\r\nM30\r\n", {"O0001\r", "N10 G0 X10.\r", "M30\r"}, {0, 1, 2}},
      {"forty characters", "O1\r\n" + k40 + "\r\nM30\r\n", {"O1\r", k40 + "\x0E", "\r", "M30\r"}, {0, 1, 1, 2}},
      {"eighty-one", "O1\r\n" + k81 + "\r\n",
       {"O1\r", std::string(40, 'B') + "\x0E", std::string(40, 'C') + "\x0E", "D\r"}, {0, 1, 1, 1}},
      {"no final line end", "O1\r\nM30", {"O1\r", "M30\r"}, {0, 1}},
      {"empty file", "", {"\r"}, {0}},
      {"long header", "O1 (" + k40 + ")\r\nM30\r\n",
       {"O1 (" + std::string(36, 'A') + "\x0E", "AAAA)\r", "M30\r"}, {0, 0, 1}},
      {"empty blocks", "O1\r\n\r\nM30\r\n", {"O1\r", "\r", "M30\r"}, {0, 1, 2}},
      {"lone LF and lone CR", "O1\nN1\rN2\r\nN3\n", {"O1\r", "N1\r", "N2\r", "N3\r"}, {0, 1, 2, 3}},
      {"NUL and continuation bytes dropped", std::string("O1\r\nN1\x0E G0", 11) + std::string("\0X\r\n", 4),
       {"O1\r", "N1 G0X\r"}, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the same file. Several texts begin with "O1", yet the program is still
    // O0001: its name comes from the file and not from the header text.
    put("O0001.CNC", c.file);
    open("O0001");
    EXPECT_EQ(lines(), c.lines);
    EXPECT_EQ(blocks(), c.blocks);
    // Blocks count from 0 at the header, so the count equals the last index and leaves the header
    // out: indexes 0, 1, 2 give a count of 2.
    EXPECT_EQ(g_edt_block_count, c.blocks.back());
    EXPECT_EQ(g_edt_file_loaded, 1u);
    EXPECT_TRUE(edt_check_layout());
    EXPECT_STREQ(g_prg_file_name, "O0001   CNC");
    EXPECT_EQ(g_edt_cursor_line, 1u);
  }
}

// A save writes the input back, every line ended by CR LF; line ends of
// other editors come back as CR LF, no byte lost.
TEST_F(ProgramTest, ASaveWritesTheProgramBackWithCrLf) {
  const struct {
    std::string file;
    std::string saved;
  } cases[] = {
      {"O0001\r\nN10 G0 X10.\r\nM30\r\n", "O0001\r\nN10 G0 X10.\r\nM30\r\n"},
      {"O0001\r\nM30", "O0001\r\nM30\r\n"},
      {"O1\r\n" + k81 + "\r\n" + k40 + "\r\n\r\nM30\r\n", "O1\r\n" + k81 + "\r\n" + k40 + "\r\n\r\nM30\r\n"},
      {"O1\nN1\nN2\rN3\r\n", "O1\r\nN1\r\nN2\r\nN3\r\n"},
      {std::string("O1\r\nN1\x0EX\x0E\r\n", 11), "O1\r\nN1X\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    put("O0001.CNC", c.file);
    open("O0001");
    // Set by hand because nothing was edited; the save is asked for only on a modified buffer.
    g_edt_modified = 1;
    u32 result = 0;
    run([&] { result = edt_save_if_modified(); });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(g_edt_modified, 0u);
    EXPECT_EQ(get("O0001.CNC"), c.saved);
    // Reading the save back gives the same buffer.
    const auto before = lines();
    // Without this second open the comparison would look at the buffer that was just saved and
    // prove nothing about the file.
    open("O0001");
    EXPECT_EQ(lines(), before);
  }
}

// The shipped sample programs load in the layout and save byte for byte.
TEST_F(ProgramTest, TheShippedProgramsLoadAndSaveUnchanged) {
  for (const auto& e : std::filesystem::directory_iterator(std::string(TVX_SOURCE_DIR) + "/data/programs")) {
    const std::string name = e.path().stem().string();
    SCOPED_TRACE(name);
    const std::string text = read_file(e.path().string());
    // Guards the comparison at the end of the loop: a sample checked out with bare LF would be
    // saved with CR LF and differ for a reason that has nothing to do with the editor.
    ASSERT_NE(text.find("\r\n"), std::string::npos);
    put(name + ".CNC", text);
    open(name.c_str());
    EXPECT_TRUE(edt_check_layout());
    EXPECT_EQ(line_text(0), name + " (" + name + ")\r");
    g_edt_modified = 1;
    run([] { edt_save_if_modified(); });
    EXPECT_EQ(get(name + ".CNC"), text);
  }
}

TEST_F(ProgramTest, AProgramLongerThanTheBufferLoadsWhatFitsWithMessageEight) {
  std::string file = "O0001\r\n";
  // The numbers wrap after N9999 so that they keep to four digits; repeated sequence numbers do
  // not matter to loading.
  for (int i = 0; i < 80000; ++i) file += "N" + std::to_string(i % 10000) + "\r\n";
  put("O0001.CNC", file);
  open("O0001");
  EXPECT_EQ(g_input_error, 8);
  EXPECT_EQ(g_edt_last_line, EDT_LAST_LINE_MAX);
  // Each block here takes one line, so the last block index equals the last line index.
  EXPECT_EQ(g_edt_block_count, static_cast<u32>(EDT_LAST_LINE_MAX));
  EXPECT_TRUE(edt_check_layout());

  // A long block at the buffer's end is closed inside it.
  std::string full = "O0001\r\n";
  for (int i = 1; i < EDT_LAST_LINE_MAX; ++i) full += "N1\r\n";
  full += std::string(100, 'X') + "\r\n";
  put("O0001.CNC", full);
  // Cleared so that the 8 expected below must come from the second open and not from the first.
  g_input_error = 0;
  open("O0001");
  EXPECT_EQ(g_input_error, 8);
  EXPECT_EQ(g_edt_last_line, EDT_LAST_LINE_MAX);
  // 100 characters would need three lines (40, 40 and 20) and one is left. The text is cut to 39
  // so that "\r" closes the block; a continuation mark here would point past the buffer.
  EXPECT_EQ(line_text(EDT_LAST_LINE_MAX), std::string(39, 'X') + "\r");
  EXPECT_TRUE(edt_check_layout());
}

// A buffer that holds only the start of its file is for reading: every edit
// and every save is refused with message 8, so the file is never cut to the
// buffer, and a program that fits is edited as before.
TEST_F(ProgramTest, AProgramLongerThanTheBufferIsNeverEditedOrSavedFromIt) {
  std::string file = "O0001\r\n";
  for (int i = 0; i < 70000; ++i) file += "N10 G1 X1. Z2.\r\n";
  file += "M30\r\n";
  put("O0001.CNC", file);
  open("O0001");
  ASSERT_EQ(g_input_error, 8);
  ASSERT_TRUE(edt_buffer_partial());
  // The whole buffer is kept, not only the cursor line, so an edit that moves lines further down
  // before it is refused would show as well.
  const std::vector<std::string> before = lines();

  const struct {
    const char* what;
    std::function<void()> edit;
  } edits[] = {
      {"typing", [] { edt_insert_char('X'); }},
      {"EOB", [] { edt_key_eob(); }},
      {"CAN", [] { edt_key_can(); }},
      {"DELETE", [] { edt_delete_at_cursor(); }},
      {"delete to a block", [] { edt_delete_to_seq_block(3); }},
      {"delete to a position", [] { edt_delete_to_pos(2, 3); }},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    // The cursor goes back inside "N10 G1 X1. Z2." before each edit, so every key has text around
    // it to change and a refusal cannot be mistaken for having nothing to do.
    g_edt_cursor_line = 1;
    g_edt_cursor_col = 4;
    // Each edit must raise the message itself; the 8 of the previous one would otherwise pass for
    // it.
    g_input_error = 0;
    run(e.edit);
    EXPECT_EQ(g_input_error, 8);
    EXPECT_EQ(g_edt_modified, 0u);
    EXPECT_EQ(lines(), before);
  }
  // Not even a buffer marked changed is written.
  g_edt_modified = 1;
  // Starts at the opposite of the expected value, so that the 0 can only come from the call.
  u32 result = 1;
  run([&] { result = edt_save_if_modified(); });
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(get("O0001.CNC"), file);
  // One file means that the refused save left no temporary file beside the program.
  EXPECT_EQ(files_in_user(), 1);

  // A program that fits is edited and saved again.
  g_edt_modified = 0;
  put("O0002.CNC", "O0002\r\nN1\r\n");
  open("O0002");
  EXPECT_FALSE(edt_buffer_partial());
  g_edt_cursor_line = 1;
  g_edt_cursor_col = 2;
  run([] { edt_insert_char('5'); });
  EXPECT_EQ(line_text(1), "N15\r");
  run([&] { result = edt_save_if_modified(); });
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(get("O0002.CNC"), "O0002\r\nN15\r\n");
}

TEST_F(ProgramTest, AFailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
  put("O0001.CNC", "O0001\r\nN1\r\n");
  open("O0001");
  // The new text has the length of the old one and the same line end, so the line-to-block map
  // still fits although the buffer is written past the editor.
  std::strcpy(g_edt_buf[1], "N2\r");
  g_edt_modified = 1;
  for (u32 fail : {FS_TEST_FAIL_WRITE, FS_TEST_FAIL_COMMIT}) {
    g_fs_test_fail = fail;
    u32 result = 1;
    run([&] { result = edt_save_if_modified(); });
    EXPECT_EQ(result, 0u);
    // The flag has to outlive the failure: it is what marks the edit as unsaved, so clearing it
    // would let the next open replace the buffer.
    EXPECT_EQ(g_edt_modified, 1u);
    EXPECT_EQ(get("O0001.CNC"), "O0001\r\nN1\r\n");
    EXPECT_EQ(files_in_user(), 1);
  }
  // A new program whose file cannot be created leaves no file.
  g_edt_modified = 0;
  std::strcpy(g_cur_prog_name, "O0002");
  g_fs_test_fail = FS_TEST_FAIL_COMMIT;
  u32 result = 1;
  run([&] { result = edt_new_program(); });
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(files_in_user(), 1);
  // A name the flash refuses: alarm 303 with it.
  g_edt_modified = 1;
  // The save goes by g_prg_file_name, not by g_cur_prog_name, so the bad name is planted there.
  std::strcpy(g_prg_file_name, "../O1   CNC");
  run([&] { result = edt_save_if_modified(); });
  EXPECT_EQ(result, 0u);
  EXPECT_NE(alm_find_cnc(303), nullptr);
}

// With the program write switch off nothing is written and the edits stay;
// nothing replaces them until they are saved.
TEST_F(ProgramTest, UnsavedEditsAreNeverClearedSilently) {
  put("O0001.CNC", "O0001\r\nN1\r\n");
  put("O0002.CNC", "O0002\r\nN2\r\n");
  open("O0001");
  std::strcpy(g_edt_buf[1], "N7\r");
  g_edt_modified = 1;
  g_prog_write_switch = 0;
  u32 result = 0;
  run([&] { result = edt_save_if_modified(); });
  // A result of 1 does not mean written: with the switch off the call returns 1 while the file and
  // g_edt_modified stay as they were. Code that must know whether edits are left has to look at
  // the flag.
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(g_edt_modified, 1u);
  EXPECT_EQ(get("O0001.CNC"), "O0001\r\nN1\r\n");

  // Stepping to another program stops with the current one and its edits.
  run([&] {
    // prg_select_next searches the index without rebuilding it. With an index that lacks O0002 it
    // would come round to the current number and return 0 before it ever tried to save, and alarm
    // 304 would not be raised.
    prg_scan_directory();
    result = prg_select_next();
  });
  EXPECT_EQ(result, 0u);
  // The name changes only after the save has succeeded, so name and buffer still belong together.
  EXPECT_STREQ(g_cur_prog_name, "O0001");
  EXPECT_EQ(line_text(1), "N7\r");
  EXPECT_NE(alm_find_cnc(304), nullptr);
  // A new program neither.
  std::strcpy(g_cur_prog_name, "O0003");
  run([&] { result = edt_new_program(); });
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(line_text(1), "N7\r");
  // The step below counts from the current name. From O0003 it would wrap past the limit to 0 and
  // find O0001 first, not O0002.
  std::strcpy(g_cur_prog_name, "O0001");

  // With the switch on the next step saves first, then opens O0002.
  g_prog_write_switch = 1;
  run([&] { result = prg_select_next(); });
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(get("O0001.CNC"), "O0001\r\nN7\r\n");
  EXPECT_STREQ(g_cur_prog_name, "O0002");
  EXPECT_EQ(line_text(1), "N2\r");
}

// A program switch handed over by the run task: the name becomes current
// and is opened; a name that is no program name counts as none.
TEST_F(ProgramTest, AReloadTakesTheRunsProgramAndOnlyAProgramName) {
  put("O0002.CNC", "O0002\r\nN2\r\n");
  // O0001 has no file here, so the later switch to O0002 can come only from the request.
  open("O0001");
  bool taken = true;
  run([&] { taken = edt_take_reload(); });
  EXPECT_FALSE(taken);
  std::strcpy(g_edt_reload_name, "O0002");
  g_edt_reload_request = 1;
  run([&] { taken = edt_take_reload(); });
  EXPECT_TRUE(taken);
  EXPECT_EQ(g_edt_reload_request, 0);
  EXPECT_STREQ(g_cur_prog_name, "O0002");
  EXPECT_EQ(line_text(1), "N2\r");
  // A path, a number without its four digits and a flash name. prg_parse_number would take "O2" as
  // 2; the check on a handed-over name is stricter and wants the full form.
  for (const char* bad : {"../O0002", "O2", "O0002   CNC"}) {
    // The whole name is zeroed first and the copy stops one byte short, so it stays terminated and
    // keeps no tail of the longer name before it.
    std::memset(g_edt_reload_name, 0, sizeof g_edt_reload_name);
    std::strncpy(g_edt_reload_name, bad, sizeof g_edt_reload_name - 1);
    g_edt_reload_request = 1;
    run([] { edt_take_reload(); });
    EXPECT_STREQ(g_cur_prog_name, "O----") << bad;
  }
  EXPECT_EQ(files_in_user(), 1);
}

// Word parameter 27 is the step between sequence numbers, and the first block of a new program
// gets the first step: 10 gives N0010.
TEST_F(ProgramTest, ANewProgramStartsWithItsHeaderAndAFirstBlock) {
  g_word_params[27] = 10;
  for (u32 numbering : {1u, 0u}) {
    SCOPED_TRACE(numbering);
    // Both passes create O0123, and a program is not created where a file already stands, so the
    // second needs an empty partition.
    fs_format(FS_PART_USER);
    g_auto_seq_switch = numbering;
    std::strcpy(g_cur_prog_name, "O0123");
    u32 result = 0;
    run([&] { result = edt_new_program(); });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(get("O0123.CNC"), numbering ? "O0123 (O0123)\r\nN0010\r\n" : "O0123 (O0123)\r\n\r\n");
    // With numbering the cursor stands behind the five characters of "N0010", ready for the
    // block's text; without it the block is empty and the cursor is at its start.
    EXPECT_EQ(g_edt_cursor_col, numbering ? 5u : 0u);
    EXPECT_EQ(g_edt_modified, 0u);
    EXPECT_EQ(g_edt_file_exists, 1u);
    EXPECT_TRUE(edt_check_layout());
  }
  g_auto_seq_switch = 1;
  // A negative step from 0 wraps within four digits: 0 - 5 becomes 9995.
  g_word_params[27] = -5;
  std::strcpy(g_cur_prog_name, "O0124");
  run([] { edt_new_program(); });
  EXPECT_EQ(get("O0124.CNC"), "O0124 (O0124)\r\nN9995\r\n");
}

// Creating goes by the index, which may be stale: whatever stands at the
// new program's name (a program file, a link to a file elsewhere) stays.
TEST_F(ProgramTest, ANewProgramNeverTakesThePlaceOfWhatStandsAtItsName) {
  const std::string kept = "O0005 (KEEP)\r\nG50 X100. Z50.\r\nM30\r\n";
  put("O0005.CNC", kept);
  const std::string outside = base_.path() + "/outside.txt";
  write_file(outside, "not a program");
  ASSERT_EQ(::symlink(outside.c_str(), user("O0006.CNC").c_str()), 0);
  for (const char* name : {"O0005", "O0006"}) {
    SCOPED_TRACE(name);
    std::strcpy(g_cur_prog_name, name);
    u32 result = 1;
    run([&] { result = edt_new_program(); });
    EXPECT_EQ(result, 0u);
  }
  EXPECT_EQ(get("O0005.CNC"), kept);
  // Two things could go wrong with a link: the new file takes its place, which this line would
  // show, or the text is written through it, which the next line would show.
  EXPECT_TRUE(std::filesystem::is_symlink(user("O0006.CNC")));
  EXPECT_EQ(read_file(outside), "not a program");
  EXPECT_EQ(files_in_user(), 2);  // no temporary file left behind
}

TEST_F(ProgramTest, TheEmptyStoreShowsNoProgramAndMessageTen) {
  std::strcpy(g_cur_prog_name, "O0001");
  g_cur_seq_no = 5;
  edt_new_empty();
  EXPECT_STREQ(g_cur_prog_name, "O----");
  // The placeholder header carries CR and LF, unlike the lines of a loaded file, which end in "\r"
  // alone.
  EXPECT_EQ(line_text(0), "O----\r\n");
  EXPECT_EQ(line_text(1), ";");
  EXPECT_EQ(g_edt_last_line, 1);
  // prg_open_current returns early while this is nonzero; 0 keeps it looking for a program to
  // open.
  EXPECT_EQ(g_edt_file_loaded, 0u);
  EXPECT_EQ(g_cur_seq_no, 0u);
  EXPECT_EQ(g_input_error, 10);
}

// Buffer text for the map tests: one entry per line.
void set_lines(const std::vector<std::string>& text) {
  // All of the buffer is cleared, since the copy below adds no terminator and a short line would
  // otherwise end in the rest of an earlier, longer one.
  std::memset(g_edt_buf, 0, sizeof g_edt_buf);
  std::memset(g_edt_line_block, 0, sizeof g_edt_line_block);
  for (size_t i = 0; i < text.size(); ++i) std::memcpy(g_edt_buf[i], text[i].data(), text[i].size());
  g_edt_last_line = static_cast<i32>(text.size()) - 1;
  // Goes last: the map is worked out from the text, so the lines and g_edt_last_line must be in
  // place. Entries must fit in EDT_LINE_BYTES.
  edt_renumber_lines();
}

TEST_F(ProgramTest, MapOperationsMoveLinesAndIndexes) {
  const std::string full = std::string(40, 'F') + "\x0E";
  // The full line goes on in "N2", so the starting map is 0, 1, 2, 2, 3: five lines, and a last
  // block index of 3.
  const std::vector<std::string> start = {"O1\r", "N1\r", full, "N2\r", "N3\r"};
  const struct {
    const char* what;
    bool (*op)();
    std::vector<std::string> lines;   // after the text operation's own part
    std::vector<u32> blocks;
    u32 count;
  } cases[] = {
      {"new block at 2", [] { return edt_map_insert_block(2); }, {"O1\r", "N1\r", "\r", full, "N2\r", "N3\r"},
       {0, 1, 2, 3, 3, 4}, 4},
      {"new block at the end", [] { return edt_map_insert_block(5); }, {"O1\r", "N1\r", full, "N2\r", "N3\r", "\r"},
       {0, 1, 2, 2, 3, 4}, 4},
      {"block removed at 1", [] { return edt_map_remove_block(1); }, {"O1\r", full, "N2\r", "N3\r"}, {0, 1, 1, 2}, 2},
      {"continuation removed at 3", [] {
         // The block N2 shrank to fit on one line.
         std::memset(g_edt_buf[2], 0, EDT_LINE_BYTES);
         std::strcpy(g_edt_buf[2], "FN2\r");
         return edt_map_remove_continuation(3);
       },
       {"O1\r", "N1\r", "FN2\r", "N3\r"}, {0, 1, 2, 3}, 3},
      {"continuation inserted at 2", [] {
         std::memset(g_edt_buf[1], 'G', 40);
         g_edt_buf[1][40] = '\x0E';
         return edt_map_insert_continuation(2);
       },
       {"O1\r", std::string(40, 'G') + "\x0E", "\r", full, "N2\r", "N3\r"}, {0, 1, 1, 2, 2, 3}, 3},
      {"block end removed at 4 (join)", [] {
         std::strcpy(g_edt_buf[3], "N2N3\r");
         return edt_map_join(4);
       },
       {"O1\r", "N1\r", full, "N2N3\r"}, {0, 1, 2, 2}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_lines(start);
    ASSERT_EQ(g_edt_block_count, 3u);
    EXPECT_TRUE(c.op());
    EXPECT_EQ(lines(), c.lines);
    EXPECT_EQ(blocks(), c.blocks);
    EXPECT_EQ(g_edt_block_count, c.count);
  }
  set_lines(start);
  edt_map_shift(3, 1);
  EXPECT_EQ(blocks(), (std::vector<u32>{0, 1, 2, 3, 4}));
  edt_map_shift(3, -1);
  EXPECT_EQ(blocks(), (std::vector<u32>{0, 1, 2, 2, 3}));
  // Block 0 is the header and cannot be removed.
  EXPECT_FALSE(edt_map_remove_block(0));
  EXPECT_FALSE(edt_map_insert_block(7));
}

TEST_F(ProgramTest, AFullBufferRefusesAnOperationThatNeedsAFurtherLine) {
  std::memset(g_edt_buf, 0, sizeof g_edt_buf);
  for (i32 l = 0; l <= EDT_LAST_LINE_MAX; ++l) g_edt_buf[l][0] = '\r';
  g_edt_last_line = EDT_LAST_LINE_MAX;
  edt_renumber_lines();
  ASSERT_TRUE(edt_check_layout());
  // Copies of the complete arrays, so that the comparison below proves the refusal comes before
  // any line or index has moved.
  std::vector<char> text(reinterpret_cast<char*>(g_edt_buf), reinterpret_cast<char*>(g_edt_buf) + sizeof g_edt_buf);
  std::vector<u32> map(g_edt_line_block, g_edt_line_block + EDT_BUFFER_LINES);
  EXPECT_FALSE(edt_map_insert_block(5));
  EXPECT_FALSE(edt_map_insert_block(EDT_LAST_LINE_MAX + 1));
  EXPECT_FALSE(edt_map_insert_continuation(5));
  EXPECT_EQ(g_edt_last_line, EDT_LAST_LINE_MAX);
  EXPECT_EQ(g_edt_block_count, static_cast<u32>(EDT_LAST_LINE_MAX));
  EXPECT_EQ(std::memcmp(text.data(), g_edt_buf, sizeof g_edt_buf), 0);
  EXPECT_EQ(std::memcmp(map.data(), g_edt_line_block, sizeof g_edt_line_block), 0);
  // One line freed, one may be added.
  EXPECT_TRUE(edt_map_remove_block(5));
  EXPECT_TRUE(edt_map_insert_block(5));
  EXPECT_TRUE(edt_check_layout());
}

// The step is added to the number before the cursor if the result stays short of the next one: 10
// + 10 = 20 fits before N40 but not before N20, where the number halfway, 15, is used. Past 9999
// it wraps: 9995 + 10 gives 0005.
TEST_F(ProgramTest, SequenceNumbersFollowTheNeighbours) {
  const struct {
    const char* what;
    i32 inc;
    std::vector<std::string> text;
    i32 line;
    u32 col;
    const char* number;
  } cases[] = {
      {"between N10 and N20", 10, {"O1\r", "N10\r", "N20\r"}, 1, 3, "N0015"},
      {"between N10 and N40", 10, {"O1\r", "N10\r", "N40\r"}, 1, 3, "N0020"},
      {"after N9995 alone", 10, {"O1\r", "N9995\r"}, 1, 5, "N0005"},
      {"no neighbours, negative increment", -5, {"O1\r", "G0\r"}, 1, 2, "N9995"},
      {"prev found on an earlier line", 10, {"O1\r", "N30 G1\r", "X1.\r", "N50\r"}, 2, 3, "N0040"},
      {"negative between N40 and N20", -10, {"O1\r", "N40\r", "N20\r"}, 1, 3, "N0030"},
      {"skip and blanks before N", 5, {"O1\r", " /N0100\r"}, 1, 7, "N0105"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_lines(c.text);
    g_word_params[27] = c.inc;
    // Every column is the end of its line's text, so a number on the cursor line itself counts as
    // the one before.
    g_edt_cursor_col = c.col;
    // Room for "N", four digits and the terminator; the returned 5 leaves the terminator out.
    char out[6] = {};
    EXPECT_EQ(edt_next_seq_no(out, c.line), 5);
    EXPECT_STREQ(out, c.number);
  }
  // Outside the buffer the last number stands.
  g_edt_last_seq = 77;
  char out[6] = {};
  edt_next_seq_no(out, 0);
  EXPECT_STREQ(out, "N0077");
}

TEST_F(ProgramTest, AccessorsReadLinesAndBlocks) {
  set_lines({"O1\r", "N12 G0\r", std::string(40, 'A') + "\x0E", "BB\r", "N123456789\r", "X/N7;\r"});
  // Leading N numbers, and lines that are no place to read one.
  const struct {
    u32 line;
    u32 seq;
  } seqs[] = {{1, 12}, {4, 12}, {5, 7}, {0, 7}, {6, 7}, {70000, 7}};
  g_cur_seq_no = 0;
  for (const auto& s : seqs) {
    edt_read_seq_no(s.line);
    EXPECT_EQ(g_cur_seq_no, s.seq) << s.line;
  }
  EXPECT_EQ(edt_line_of_block(2), 2);
  EXPECT_EQ(edt_line_of_block(3), 4);
  // A block past the end gives the last line, 5.
  EXPECT_EQ(edt_line_of_block(99), 5);
  // Both lines of block 2 give the length of the whole block, 40 + 2 = 42, without the
  // continuation mark.
  EXPECT_EQ(edt_block_len_at(3), 42);
  EXPECT_EQ(edt_block_len_at(2), 42);
  EXPECT_EQ(edt_block_len_at(9), 0);
  EXPECT_EQ(edt_line_len(2), 40);
  EXPECT_EQ(edt_line_len(1), 6);
  EXPECT_EQ(edt_line_len(-1), 42);
  EXPECT_EQ(edt_text_len("N10 G0\rX"), 6);
  EXPECT_EQ(edt_text_len(std::string(120, 'A').c_str()), 90);
  EXPECT_EQ(edt_block_text_len("N10\r\nX"), 4);
  EXPECT_EQ(edt_block_text_len("N10\x0EX"), 3);
  // Text without a line end must not be scanned on and on: the length stops at a fixed cap, below
  // the 120 characters given.
  EXPECT_EQ(edt_block_text_len(std::string(120, 'A').c_str()), 100);
}

}  // namespace
}  // namespace program_test
