// Random editing on generated programs: whatever the operation, the buffer
// keeps its layout and map, no block passes 255 characters and plain typing
// inserts exactly the typed character. A full buffer refuses what needs a
// further line and still joins.
#include <random>
#include <string>
#include <vector>

#include "controller/program/editor_internal.h"
#include "controller/program/tests/editor_support.h"

namespace program_test {
namespace {

// The buffer's text with the header, blocks ended by '\n'.
std::string program_text() {
  std::string out;
  for (i32 l = 0; l <= g_edt_last_line; ++l) {
    out.append(g_edt_buf[l], static_cast<size_t>(edt_line_len(l)));
    if (g_edt_buf[l][EDT_LINE_CHARS] != EDT_MARK_CONT) out += "\n";
  }
  return out;
}

// Offset of the cursor in program_text.
size_t cursor_offset() {
  size_t off = 0;
  for (i32 l = 0; l < static_cast<i32>(g_edt_cursor_line); ++l) {
    off += static_cast<size_t>(edt_line_len(l));
    if (g_edt_buf[l][EDT_LINE_CHARS] != EDT_MARK_CONT) ++off;
  }
  // A column past the line's text counts as its end, as the operations take it.
  const size_t len = static_cast<size_t>(edt_line_len(static_cast<i32>(g_edt_cursor_line)));
  return off + (g_edt_cursor_col < len ? g_edt_cursor_col : len);
}

std::string random_block(std::mt19937& rng) {
  static const char kChars[] = "GXZNMFS0123456789. ";
  const int shape = static_cast<int>(rng() % 10);
  size_t len;
  if (shape < 6) {
    len = rng() % 30;
  } else if (shape < 8) {
    len = 40 * (1 + rng() % 3) - rng() % 2;  // at and just below a line's end
  } else {
    len = 200 + rng() % 56;
  }
  std::string b;
  for (size_t i = 0; i < len; ++i) b.push_back(kChars[rng() % (sizeof kChars - 1)]);
  if (len > 0 && rng() % 3 == 0) b[0] = 'N';
  return b;
}

struct Failure {
  int op = -1;
  std::string what;
};

// One random operation; false with a reason when an invariant broke.
void random_operation(std::mt19937& rng, int i, Failure* f) {
  static const char* const kTargets[] = {"X", "N1", "N2", "G1", ".", "5", "Z1.", "M3", "S"};
  static const char kTyped[] = "GXZNM0123456789. #/-HR";
  const std::string before = program_text();
  g_input_error = 0;
  const int op = static_cast<int>(rng() % 12);
  bool plain_insert = false;
  char typed = 0;
  size_t offset = 0;
  i32 len_before = 0;
  switch (op) {
    case 0: case 1: {
      // Somewhere in the program.
      const i32 line = static_cast<i32>(rng() % static_cast<u32>(g_edt_last_line + 1));
      g_edt_cursor_line = static_cast<u32>(line);
      g_edt_cursor_col = static_cast<u32>(rng() % static_cast<u32>(edt::end_column(line) + 1));
      g_edt_disp_col = g_edt_cursor_col;
      break;
    }
    case 2: case 3: case 4: {
      g_edt_state = rng() % 3;
      typed = kTyped[rng() % (sizeof kTyped - 1)];
      const bool alternate = rng() % 8 == 0;
      g_key_alt_replace = alternate ? 1 : 0;
      g_key_changed = alternate ? 0 : 1;
      g_last_key = typed;
      plain_insert = g_edt_state == 2 && !alternate && g_edt_cursor_line <= static_cast<u32>(g_edt_last_line);
      offset = cursor_offset();
      len_before = edt_block_len_at(static_cast<i32>(g_edt_cursor_line));
      edt_insert_char(typed);
      break;
    }
    case 5:
      g_auto_seq_switch = rng() % 2;
      edt_key_eob();
      break;
    case 6:
      edt_key_can();
      break;
    case 7:
      edt_delete_at_cursor();
      break;
    case 8: {
      const char* t = kTargets[rng() % (sizeof kTargets / sizeof kTargets[0])];
      const i32 line = edt_find_word_end_line(t);
      if (line >= 1) edt_delete_to_pos(line, edt_find_word_end_col(t));
      break;
    }
    case 9: {
      const char* t = rng() % 2 ? "N1" : "N2";
      const i32 line = edt_find_seq_line(t);
      if (line >= 1) edt_delete_to_seq_block(line);
      break;
    }
    case 10:
      switch (rng() % 6) {
        case 0: edt_cursor_up(); break;
        case 1: edt_cursor_down(); break;
        case 2: edt_cursor_left(); break;
        case 3: edt_cursor_right(); break;
        case 4: edt_page_up(); break;
        default: edt_page_down(); break;
      }
      break;
    default:
      if (rng() % 2) {
        edt_search_forward(kTargets[rng() % 9]);
      } else {
        edt_search_backward(kTargets[rng() % 9]);
      }
      break;
  }
  g_key_alt_replace = 0;
  auto fail = [&](const std::string& what) {
    f->op = i;
    f->what = "operation " + std::to_string(op) + ": " + what;
  };
  if (!edt_check_layout()) return fail("layout or map broken");
  for (const auto& b : program_blocks())
    if (b.size() > static_cast<size_t>(EDT_BLOCK_MAX)) return fail("block of " + std::to_string(b.size()));
  // Only a program cut back to its header leaves the cursor on line 1.
  if (g_edt_cursor_line > static_cast<u32>(g_edt_last_line) && !(g_edt_last_line == 0 && g_edt_cursor_line == 1))
    return fail("cursor past the last line");
  if (plain_insert && len_before < EDT_BLOCK_MAX - 1 && g_input_error != EDT_MSG_BUFFER_FULL &&
      g_edt_cursor_line <= static_cast<u32>(g_edt_last_line)) {
    std::string expected = before;
    expected.insert(offset > expected.size() ? expected.size() : offset, 1, typed);
    if (program_text() != expected)
      return fail("plain insertion changed more than the character: " + std::string(1, typed) + " at " +
                  std::to_string(offset) + "\n" + before + "\n----\n" + program_text());
  }
}

TEST_F(EditorTest, TwoThousandRandomOperationsKeepTheLayout) {
  std::mt19937 rng(1234);
  for (int program = 0; program < 4; ++program) {
    std::vector<std::string> blocks;
    const int n = 20 + static_cast<int>(rng() % 60);
    for (int b = 0; b < n; ++b) blocks.push_back(random_block(rng));
    load(blocks);
    ASSERT_TRUE(edt_check_layout());
    g_prog_write_switch = 0;  // saves report success and write nothing
    g_word_params[27] = 10;
    Failure f;
    run([&] {
      for (int i = 0; i < 500 && f.op < 0; ++i) random_operation(rng, i, &f);
    });
    EXPECT_LT(f.op, 0) << "program " << program << ", at step " << f.op << ": " << f.what;
    g_prog_write_switch = 1;
  }
}

// Blocks "G1 X1." on every line up to the buffer's last; line 100 holds 39
// characters, line 200 40 (a full line and a CR line).
void fill_buffer() {
  std::strcpy(g_edt_buf[0], "O0001\r");
  for (i32 l = 1; l <= EDT_LAST_LINE_MAX; ++l) {
    std::memset(g_edt_buf[l], 0, EDT_LINE_BYTES);
    std::strcpy(g_edt_buf[l], "G1 X1.\r");
  }
  std::memset(g_edt_buf[100], 0, EDT_LINE_BYTES);
  std::memset(g_edt_buf[100], 'A', 39);
  g_edt_buf[100][39] = EDT_MARK_END;
  std::memset(g_edt_buf[200], 'B', 40);
  g_edt_buf[200][EDT_LINE_CHARS] = EDT_MARK_CONT;
  std::memset(g_edt_buf[201], 0, EDT_LINE_BYTES);
  g_edt_buf[201][0] = EDT_MARK_END;
  g_edt_last_line = EDT_LAST_LINE_MAX;
  edt_renumber_lines();
  g_prg_loaded = 1;
  g_prg_stale = 0;
}

TEST_F(EditorTest, AFullBufferRefusesAFurtherLineAndStillJoins) {
  fill_buffer();
  ASSERT_TRUE(edt_check_layout());
  const u32 blocks = g_edt_block_count;
  auto unchanged = [&] {
    EXPECT_EQ(g_edt_last_line, EDT_LAST_LINE_MAX);
    EXPECT_EQ(g_edt_block_count, blocks);
    EXPECT_EQ(line_text(100), std::string(39, 'A') + "\r");
    EXPECT_EQ(line_text(101), "G1 X1.\r");
    EXPECT_EQ(line_text(EDT_LAST_LINE_MAX), "G1 X1.\r");
    EXPECT_TRUE(edt_check_layout());
  };
  // Typing that would need a further line, in every mode.
  for (u32 mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    g_edt_state = mode;
    at(100, 39);
    g_input_error = 0;
    type(mode == 1 ? "X" : "5");
    if (mode == 1) {
      // Overwriting the CR joins the next block: no further line needed.
      EXPECT_EQ(line_text(100), std::string(39, 'A') + "X\x0E");
      EXPECT_TRUE(edt_check_layout());
      fill_buffer();
    } else {
      EXPECT_EQ(g_input_error, EDT_MSG_BUFFER_FULL);
      unchanged();
    }
  }
  // EOB does not split.
  g_edt_state = 0;
  at(100, 20);
  run([] { edt_key_eob(); });
  EXPECT_EQ(g_input_error, EDT_MSG_BUFFER_FULL);
  unchanged();
  // A short block still takes a character.
  at(101, 6);
  type("5");
  EXPECT_EQ(line_text(101), "G1 X1.5\r");
  // CAN joins two blocks and frees a line; DELETE joins the 40 characters.
  at(102, 0);
  edt_key_can();
  EXPECT_EQ(line_text(101), "G1 X1.5G1 X1.\r");
  EXPECT_EQ(g_edt_last_line, EDT_LAST_LINE_MAX - 1);
  at(198, 6);  // the block before the 40 B, one line up after the join
  edt_delete_at_cursor();
  EXPECT_EQ(line_text(198), "G1 X1." + std::string(34, 'B') + "\x0E");
  EXPECT_EQ(line_text(199), "BBBBBB\r");
  EXPECT_EQ(g_edt_last_line, EDT_LAST_LINE_MAX - 2);
  EXPECT_TRUE(edt_check_layout());
  EXPECT_EQ(g_edt_block_count, blocks - 2);
}

}  // namespace
}  // namespace program_test
