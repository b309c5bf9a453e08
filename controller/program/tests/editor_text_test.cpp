// The editor's text operations: typing in the three modes, EOB, CAN, DELETE
// and the range deletions, each leaving the layout and the map intact.
#include <string>
#include <vector>

#include "controller/program/tests/editor_support.h"

namespace program_test {
namespace {

using Blocks = std::vector<std::string>;

// One row of the typing table. line and col address 40-character buffer lines, not blocks, so a
// long block's end may lie several lines below its start. mode goes to g_edt_state, and keys uses
// the '^' notation of type().
struct TypingCase {
  const char* what;
  Blocks start;
  u32 line, col, mode;
  std::string keys;
  Blocks result;
  u32 end_line, end_col;
  // Expected g_input_error; load() clears it first, so 0 means that no key raised a message.
  i16 message;
};

TEST_F(EditorTest, TypingInTheThreeModes) {
  const std::string b251 = std::string(250, '1') + ".";  // 6 full lines and 11 characters
  // One key can need three characters: "0 Z" would take 253 to 256, so the whole insertion is
  // refused, not just the part that does not fit.
  const std::string b253 = std::string(252, '1') + ".";
  // In the rows mode 0 inserts and adds blanks, 1 overwrites and 2 inserts the bare character. In
  // mode 1 a shared key leaves the cursor on its character: '-' replaces the 1 of X100. at column
  // 4, then 5 first steps to column 5, giving X-50. and column 6.
  const TypingCase cases[] = {
      {"words get their blanks", {"N10 G0", "M30"}, 1, 6, 0, "X100.5Z", {"N10 G0 X100.5 Z", "M30"}, 1, 15, 0},
      {"a letter after '.' completes the number", {"N10 G0 X100."}, 1, 12, 0, "Z", {"N10 G0 X100.0 Z"}, 1, 15, 0},
      {"no 0 before a leading '.'", {"N10 G0"}, 1, 6, 0, "X.5", {"N10 G0 X.5"}, 1, 10, 0},
      {"no blank at a block's start", {"M30"}, 1, 0, 0, "G", {"GM30"}, 1, 1, 0},
      {"a shared key's alternate replaces it", {"N10 G0"}, 1, 6, 0, "H^Y", {"N10 G0 Y"}, 1, 8, 0},
      {"overwrite on a block end joins the next", {"N10 G0", "M30"}, 1, 6, 1, "ZW", {"N10 G0ZW30"}, 1, 8, 0},
      {"overwrite at the program's end does nothing", {"N10", "M30"}, 2, 3, 1, "X", {"N10", "M30"}, 2, 3, 0},
      {"plain insertion", {"N10 G0"}, 1, 6, 2, "#1=2*", {"N10 G0#1=2*"}, 1, 11, 0},
      {"typing crosses a full line", {std::string(39, 'A')}, 1, 39, 2, "BC", {std::string(39, 'A') + "BC"}, 2, 1, 0},
      {"251 takes a letter after '.', then is full", {b251}, 7, 11, 0, "ZZ", {b251 + "0 Z"}, 7, 14, 2},
      {"253 does not pass 255 by a '0 '", {b253}, 7, 13, 0, "Z", {b253}, 7, 13, 2},
      {"mode 1 waits on a shared key", {"N10 G0"}, 1, 4, 1, "H", {"N10 H0"}, 1, 4, 0},
      {"mode 1: another key steps past it", {"G0 X100."}, 1, 4, 1, "-5", {"G0 X-50."}, 1, 6, 0},
      {"mode 1: the same key replaces it, then a step", {"N10 G0"}, 1, 4, 1, "H^Y5", {"N10 Y5"}, 1, 6, 0},
      {"mode 1: a step onto the program's end types nothing", {"N10", "X1"}, 2, 1, 1, "-5", {"N10", "X-"}, 2, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Loading comes before the cursor is placed, and also clears the message and the modified flag
    // the previous row left.
    load(c.start);
    g_edt_state = c.mode;
    at(c.line, c.col);
    type(c.keys);
    EXPECT_EQ(program_blocks(), c.result);
    EXPECT_EQ(cursor_line(), c.end_line);
    EXPECT_EQ(cursor_col(), c.end_col);
    EXPECT_EQ(g_input_error, c.message);
    EXPECT_TRUE(edt_check_layout());
    // A key that was refused or had no effect must not mark the program as modified.
    EXPECT_EQ(g_edt_modified, c.result == c.start ? 0u : 1u);
  }
}

TEST_F(EditorTest, EditingNeedsTheLevelAndAUsedCursorLine) {
  load({"N10 G0"});
  at(1, 6);
  g_op_level = 5;
  g_op_level_switch = 5;
  type("X");
  edt_key_can();
  EXPECT_EQ(program_blocks(), Blocks{"N10 G0"});
  g_op_level = 3;
  at(2, 0);
  type("X");
  edt_delete_at_cursor();
  EXPECT_EQ(program_blocks(), Blocks{"N10 G0"});
  EXPECT_EQ(g_edt_modified, 0u);
}

TEST_F(EditorTest, TypingDuringAnAutomaticRunTellsTheRunTask) {
  load({"N10 G0"});
  at(1, 6);
  g_auto_running = 1;
  // Cleared first, so that the 1 below can only come from the typed key.
  g_edt_program_changed = 0;
  type("X");
  EXPECT_EQ(g_edt_program_changed, 1);
  g_auto_running = 0;
}

// The two examples at columns 6 and 4 follow each other: the second reads
// the N0015 the first made.
TEST_F(EditorTest, EobSplitsTheBlockAndNumbersTheNewOne) {
  g_word_params[27] = 10;
  g_auto_seq_switch = 1;
  load({"N10 G0 X100. Z5.", "N20 M30"});
  at(1, 6);
  run([] { edt_key_eob(); });
  // A step of 10 from N10 would collide with N20, so the new block gets the number midway, 15. The
  // second split has only 10 to 15 to work with and gets 12.
  EXPECT_EQ(program_blocks(), (Blocks{"N10 G0", "N0015 X100. Z5.", "N20 M30"}));
  EXPECT_EQ(cursor_line(), 2u);
  // The split fell on the blank before X100., so the cursor stands right after N0015, on that
  // blank.
  EXPECT_EQ(cursor_col(), 5u);
  at(1, 4);
  run([] { edt_key_eob(); });
  EXPECT_EQ(program_blocks(), (Blocks{"N10", "N0012 G0", "N0015 X100. Z5.", "N20 M30"}));
  // Here the split fell on the G, after the blank. N10 loses its trailing blank, one follows
  // N0012, and the cursor stands behind it.
  EXPECT_EQ(cursor_col(), 6u);
  EXPECT_EQ(g_edt_no_auto_blank, 1u);
  EXPECT_TRUE(edt_check_layout());
  EXPECT_EQ(g_edt_block_count, 4u);
}

TEST_F(EditorTest, EobAtTheProgramEndAddsANumberedBlockAndSaves) {
  g_word_params[27] = 10;
  g_auto_seq_switch = 1;
  load({"N20 G1 X5."});
  g_prg_loaded = 0;  // typed since the last save
  g_edt_modified = 1;
  at(1, 10);
  run([] { edt_key_eob(); });
  // Leaving the block completes X5. to X5.0. With no block after it the full step applies: 20 + 10
  // gives N0030.
  EXPECT_EQ(program_blocks(), (Blocks{"N20 G1 X5.0", "N0030"}));
  EXPECT_EQ(cursor_line(), 2u);
  EXPECT_EQ(cursor_col(), 5u);
  // No save is called here, so the file shows that EOB itself wrote the program, with the new
  // block included.
  EXPECT_EQ(get("O0001.CNC"), "O0001\r\nN20 G1 X5.0\r\nN0030\r\n");
  EXPECT_EQ(g_edt_modified, 0u);
  EXPECT_EQ(g_prg_loaded, 1u);
  EXPECT_EQ(g_prg_stale, 0u);
}

TEST_F(EditorTest, EobWithoutNumberingAndItsLimits) {
  load({"G0 X1.", std::string(40, 'A'), std::string(250, '1') + " X"});
  // Without numbering the cursor starts the new block.
  at(1, 2);
  run([] { edt_key_eob(); });
  EXPECT_EQ(program_blocks()[0], "G0");
  EXPECT_EQ(program_blocks()[1], " X1.");
  EXPECT_EQ(cursor_line(), 2u);
  EXPECT_EQ(cursor_col(), 0u);
  // Splitting a 40-character block in two needs no further line.
  at(3, 20);
  run([] { edt_key_eob(); });
  EXPECT_EQ(program_blocks()[2], std::string(20, 'A'));
  EXPECT_EQ(program_blocks()[3], std::string(20, 'A'));
  EXPECT_TRUE(edt_check_layout());
  // An N word and a blank would take the new block past 255: refused.
  g_auto_seq_switch = 1;
  const auto before = program_blocks();
  // The long block has 252 characters. Splitting after the first leaves 251, and a five-character
  // N word with its blank would make 257.
  at(5, 1);
  run([] { edt_key_eob(); });
  EXPECT_EQ(program_blocks(), before);
  EXPECT_EQ(g_input_error, EDT_MSG_BLOCK_LIMIT);
  // Nothing happens on the header line.
  at(0, 2);
  run([] { edt_key_eob(); });
  EXPECT_EQ(program_blocks(), before);
  EXPECT_EQ(line_text(0), "O0001\r");
}

// One row of the CAN and DELETE table, with positions and message as in TypingCase.
struct DeleteCase {
  const char* what;
  Blocks start;
  u32 line, col;
  int op;  // 0 CAN, 1 DELETE
  Blocks result;
  u32 end_line, end_col;
  i16 message;
};

TEST_F(EditorTest, CanAndDelete) {
  const std::string b200(200, '1');
  const DeleteCase cases[] = {
      {"CAN at a block's start joins it", {"N10 G X100.", "M30"}, 2, 0, 0, {"N10 G X100.M30"}, 1, 11, 0},
      {"CAN in the text", {"N10 G0"}, 1, 3, 0, {"N1 G0"}, 1, 2, 0},
      {"CAN on the first block does nothing", {"N10 G0"}, 1, 0, 0, {"N10 G0"}, 1, 0, 0},
      {"CAN at a continuation line's start", {std::string(41, 'A')}, 2, 0, 0, {std::string(40, 'A')}, 1, 39, 0},
      {"CAN refuses a join past 255", {b200, std::string(56, '2')}, 7, 0, 0, {b200, std::string(56, '2')}, 7, 0, 2},
      {"DELETE removes a numbered block", {"N10 G0 X100.", "M30"}, 1, 0, 1, {"M30"}, 1, 0, 0},
      {"DELETE of a lone N word takes the N", {"N40", "M30"}, 1, 0, 1, {"40", "M30"}, 1, 0, 0},
      {"DELETE of the only block leaves it empty", {"N10 G0"}, 1, 0, 1, {""}, 1, 0, 0},
      {"DELETE of the last block", {"M3", "N10 G0"}, 2, 0, 1, {"M3"}, 1, 0, 0},
      {"DELETE in the text", {"N10 G0"}, 1, 4, 1, {"N10 0"}, 1, 4, 0},
      {"DELETE on a block end joins the next", {"G0", "X1."}, 1, 2, 1, {"G0X1."}, 1, 2, 0},
      {"DELETE refuses a join of 256", {b200, std::string(56, '2')}, 6, 0, 1, {b200, std::string(56, '2')}, 6, 0, 2},
      {"DELETE at the program's end does nothing", {"G0"}, 1, 2, 1, {"G0"}, 1, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.start);
    at(c.line, c.col);
    if (c.op == 0) {
      edt_key_can();
    } else {
      edt_delete_at_cursor();
    }
    EXPECT_EQ(program_blocks(), c.result);
    EXPECT_EQ(cursor_line(), c.end_line);
    EXPECT_EQ(cursor_col(), c.end_col);
    EXPECT_EQ(g_input_error, c.message);
    EXPECT_TRUE(edt_check_layout());
  }
}

TEST_F(EditorTest, DeletingUpToATypedWord) {
  // A lone letter takes its number along, so Z deletes through Z5., while 1 stops after that digit
  // and leaves 00. behind. G1 is found on the second line, so the block end between is deleted
  // too.
  const struct {
    const char* target;
    u32 col;
    Blocks result;
  } cases[] = {
      {"X100.", 4, {"N10  Z5.", "N20 G1 X50.", "N30 M5"}},
      {"Z", 4, {"N10 ", "N20 G1 X50.", "N30 M5"}},
      {"1", 4, {"N10 00. Z5.", "N20 G1 X50.", "N30 M5"}},
      {"G1", 4, {"N10  X50.", "N30 M5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    load({"N10 G0 X100. Z5.", "N20 G1 X50.", "N30 M5"});
    at(1, c.col);
    // Line and column are both looked up before the delete changes the text they refer to.
    const i32 line = edt_find_word_end_line(c.target);
    const i32 col = edt_find_word_end_col(c.target);
    ASSERT_GE(line, 1);
    run([&] { edt_delete_to_pos(line, col); });
    EXPECT_EQ(program_blocks(), c.result);
    EXPECT_EQ(cursor_line(), 1u);
    EXPECT_EQ(cursor_col(), c.col);
    EXPECT_TRUE(edt_check_layout());
  }
  // A range delete saves at once.
  EXPECT_EQ(get("O0001.CNC"), "O0001\r\nN10  X50.\r\nN30 M5\r\n");
  // Only the line tells that nothing was found; column 0 alone does not. This lookup gives -1
  // where edt_find_seq_line gives 0, so a test for line >= 1 covers both.
  EXPECT_EQ(edt_find_word_end_line("Q"), -1);
  EXPECT_EQ(edt_find_word_end_col("Q"), 0);
}

TEST_F(EditorTest, DeletingUpToASequenceNumber) {
  load({"N10 G0 X100. Z5.", "N20 G1 X50.", "N30 M5"});
  at(1, 4);
  const i32 line = edt_find_seq_line("N20");
  EXPECT_EQ(line, 2);
  // The found block is deleted as a whole, and the block after it joins the text kept before the
  // cursor: "N10 " and "N30 M5".
  run([&] { edt_delete_to_seq_block(line); });
  EXPECT_EQ(program_blocks(), (Blocks{"N10 N30 M5"}));
  EXPECT_EQ(get("O0001.CNC"), "O0001\r\nN10 N30 M5\r\n");
  EXPECT_TRUE(edt_check_layout());

  // The text N20 is found where it begins N200; through the last block the
  // program ends at the cursor.
  load({"G0", "N200 G1", "N300 M5"});
  at(1, 1);
  EXPECT_EQ(edt_find_seq_line("N20"), 2);
  EXPECT_EQ(edt_find_seq_line("N20X"), 0);
  // A bare N without digits matches no block, although two blocks begin with it.
  EXPECT_EQ(edt_find_seq_line("N"), 0);
  run([] { edt_delete_to_seq_block(3); });
  EXPECT_EQ(program_blocks(), (Blocks{"G"}));
  EXPECT_EQ(g_edt_block_count, 1u);
  EXPECT_TRUE(edt_check_layout());

  // A join past 255 is refused.
  load({std::string(200, 'A'), "N20", std::string(60, 'B')});
  at(5, 39);
  run([] { edt_delete_to_seq_block(7); });
  EXPECT_EQ(g_input_error, EDT_MSG_BLOCK_LIMIT);
  EXPECT_EQ(program_blocks().size(), 3u);
}

}  // namespace
}  // namespace program_test
