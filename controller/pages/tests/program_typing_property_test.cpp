// Random key sequences typed on the program page in edit mode, each ended by
// a page change or a mode change that saves, against a model of what the
// keys do to the text.
//
// The model keeps the program as blocks and the cursor as the window's line
// and column, and applies the editing rules key by key: word insertion,
// overwrite (with its wait on a shared key's character) and plain insertion,
// ALTER, the shared keys' toggles and alternates, CAN, DELETE, EOB, RESET,
// the cursor and page keys, and the limits of a block (255 characters,
// typing refused at 254) and of the buffer (69,993 lines). A key the editor
// refuses leaves the model as it was, toggles included. After every key the
// buffer and the cursor must be the model's (a buffer filled to its last
// line only at the saves); after every sequence the saved file.
//
// A failure prints its seed and keys. TVX_EDIT_SEED=N replays seed N alone,
// with its keys printed as they go; TVX_EDIT_SEEDS=N runs N seeds in each of
// the eight tests (default 25, seeds 1-200) and TVX_EDIT_FIRST_SEED=N moves
// the range.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "controller/display/keyboard.h"
#include "controller/display/tests/display_support.h"
#include "controller/pages/switch_page.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/shared_words.h"
#include "tests/support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int kChars = 40;
constexpr int kBlockMax = 255;
constexpr int kTypingLimit = 254;
constexpr int kLastLine = static_cast<int>(EDT_LAST_LINE_MAX);
constexpr int kSaveKey = -2;   // a page change: POS, then PROG
constexpr int kModeKey = -3;   // a mode change: memory mode, then edit mode

std::string key_name(int key) {
  if (key == kSaveKey) return "POS+PROG";
  if (key == kModeKey) return "AUTO+EDIT";
  if (const KeypadKey* k = kbd_keypad_key_by_code(static_cast<u32>(key))) return k->name;
  return std::to_string(key);
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------- the model

// What the keys made the editor do, for the log.
struct Counts {
  u32 keys = 0, typed = 0, refused = 0, alternates = 0, steps_past = 0, joins = 0, saves = 0, mode_changes = 0,
      full_programs = 0;
};

struct Model {
  Counts* counts = nullptr;
  std::string header;
  std::vector<std::string> blocks;
  int line = 1, col = 0, row = 1;
  u32 state = 0;
  // The shared keys' words (toggles by key, the alternate flag) and the
  // last key the framework took.
  std::array<u32, 32> toggles{};
  u32 alt = 0;
  int last_key = -1;
  bool no_auto_blank = false;
  struct {
    bool on = false;
    int key = 0, line = 0, col = 0;
  } wait;

  // ---- layout: block b takes len / 40 + 1 lines from line first(b)
  static int lines_for(int len) { return len / kChars + 1; }
  int first_line(int b) const {
    int l = 1;
    for (int i = 0; i < b; ++i) l += lines_for(static_cast<int>(blocks[i].size()));
    return l;
  }
  int last_line() const { return first_line(static_cast<int>(blocks.size())) - 1; }
  // The block of a line from 1 on and the line's place in it.
  void locate(int l, int* b, int* k) const {
    int first = 1;
    for (int i = 0; i < static_cast<int>(blocks.size()); ++i) {
      const int n = lines_for(static_cast<int>(blocks[i].size()));
      if (l < first + n) {
        *b = i;
        *k = l - first;
        return;
      }
      first += n;
    }
    *b = -1;
    *k = 0;
  }
  int line_len(int l) const {
    if (l == 0) return static_cast<int>(header.size());
    int b, k;
    locate(l, &b, &k);
    if (b < 0) return 0;
    const int rest = static_cast<int>(blocks[b].size()) - kChars * k;
    return rest < kChars ? rest : kChars;
  }
  bool ends_block(int l) const {
    int b, k;
    locate(l, &b, &k);
    return b >= 0 && k == lines_for(static_cast<int>(blocks[b].size())) - 1;
  }
  // The last column the cursor may take: on the block end, or 39 of a full line.
  int end_column(int l) const { return ends_block(l) ? line_len(l) : kChars - 1; }
  void place(int b, int pos) {
    line = first_line(b) + pos / kChars;
    col = pos % kChars;
    row = line % 10;
  }
  // The character at (l, c) when it is text.
  char* text_at(int l, int c) {
    if (c < 0 || c >= line_len(l)) return nullptr;
    if (l == 0) return &header[static_cast<size_t>(c)];
    int b, k;
    locate(l, &b, &k);
    return &blocks[b][static_cast<size_t>(kChars * k + c)];
  }

  // ---- keys as the framework and the program page take them
  static bool shared_anywhere(int key) {
    switch (key) {
      case 'H': case 'R': case '/': case 'P': case 'L': case '-': case 'F': case 'I': case 'J': case 'K':
        return true;
      default:
        return false;
    }
  }
  bool keeps_toggles(int key) const {
    return shared_anywhere(key) || (state == 2 && (key == 'M' || key == 'S' || key == 'T' || key == '.'));
  }
  static bool letter_key(int key) {
    return std::string("XZUW.MNSTIHFRLKJP/-").find(static_cast<char>(key)) != std::string::npos;
  }
  char two_way(int word, char first, char second) {
    if (toggles[word] == 0) {
      toggles[word] = 1;
      return first;
    }
    toggles[word] = 0;
    alt = 1;
    return second;
  }
  char three_way(int word, char a, char b, char c) {
    alt = 1;
    const u32 w = toggles[word];
    toggles[word] = (w + 1) % 3;
    return w == 0 ? a : w == 1 ? b : c;
  }
  char key_char(int key) {
    const bool plain = state == 2;
    switch (key) {
      case 'I': return two_way(0, 'I', 'A');
      case 'H': return two_way(1, 'H', 'Y');
      case 'F': return two_way(2, 'F', 'E');
      case 'R': return two_way(3, 'R', 'V');
      case 'L': return two_way(4, 'L', 'D');
      case 'K': return two_way(5, 'K', 'C');
      case 'J': return two_way(6, 'J', 'B');
      case 'P': return two_way(7, 'P', 'Q');
      case 'M': return plain ? two_way(8, 'M', '(') : 'M';
      case 'S': return plain ? two_way(9, 'S', ')') : 'S';
      case 'T': return plain ? two_way(10, 'T', '=') : 'T';
      case '-': return plain ? three_way(11, '-', ' ', '+') : two_way(12, '-', ' ');
      case '.': return plain ? three_way(13, '.', '>', '<') : '.';
      case '/': return plain ? three_way(14, '/', '#', '*') : two_way(15, '/', '#');
      default: return static_cast<char>(key);
    }
  }

  // One key on the program page; the framework's part first.
  void press(int key) {
    if (key == kSaveKey) {
      // Neither key is shared; the page is drawn again.
      toggles.fill(0);
      alt = 0;
      last_key = KEY_PROG;
      wait.on = false;
      return;
    }
    if (key == kModeKey) {
      // Memory mode puts the editor at column 0 of row 0 in state 0; the key
      // after a mode change counts as a changed key.
      state = 0;
      col = 0;
      row = 0;
      wait.on = false;
      last_key = -1;
      return;
    }
    const bool changed = key != last_key;
    last_key = key;
    if (!keeps_toggles(key)) {
      toggles.fill(0);
      alt = 0;
    }
    if (key == KEY_RESET) {
      // The cursor goes home; the page sees no key.
      line = 1;
      col = 0;
      row = 1;
      wait.on = false;
      return;
    }
    bool typed = false;
    if (is_digit(key) || key == 'G' || (key == 'O' && state == 2)) {
      typed = true;
      if (!type(static_cast<char>(key), key, changed)) ++counts->refused;
    } else if (letter_key(key)) {
      typed = true;
      const auto words = toggles;
      const u32 was_alt = alt;
      const char ch = key_char(key);
      if (!type(ch, key, changed)) {
        ++counts->refused;
        toggles = words;
        alt = was_alt;
        last_key = -1;
      }
    } else {
      switch (key) {
        case KEY_UP: up(); break;
        case KEY_DOWN: down(); break;
        case KEY_LEFT: left(); break;
        case KEY_RIGHT: right(); break;
        case KEY_PAGE_UP: wait.on = false; page_up(); return;
        case KEY_PAGE_DOWN: wait.on = false; page_down(); return;
        case KEY_CAN: can(); break;
        case KEY_DELETE: erase(); break;
        case KEY_EOB: eob(); break;
        case KEY_ALTER: state = (state + 1) % 3; break;
        default: break;
      }
    }
    if (!typed) wait.on = false;
    row = line % 10;
  }

  // ---- typing
  static bool plain_char(char c) { return c == '#' || c == '/' || c == '-' || c == ' '; }

  void after_typing(int len) {
    if (len < kTypingLimit) no_auto_blank = false;
  }

  // False when the editor refuses: nothing changes.
  bool type(char ch, int key, bool changed) {
    if (line > last_line()) return false;
    int b, k;
    locate(line, &b, &k);
    std::string& s = blocks[b];
    const int len = static_cast<int>(s.size());
    const int raw = kChars * k + col;
    const int pos = raw < len ? raw : len;
    ++counts->typed;
    if (alt != 0 && !changed && state != 1) {
      ++counts->alternates;
      // The alternate replaces the previous press: the character before the
      // cursor and, for a letter in word mode, the blank before it.
      int l = line, c = col;
      if (c == 0) {
        --l;
        c = line_len(l);
      }
      if (char* p = text_at(l, c - 1)) *p = ch;
      if (state == 0 && !plain_char(ch))
        if (char* p = text_at(l, c - 2)) *p = ' ';
      return true;
    }
    if (state == 1) {
      const bool waiting = wait.on && wait.line == line && wait.col == col;
      const bool same = waiting && !changed && key == wait.key;
      if (same) ++counts->alternates;
      if (waiting && !same) ++counts->steps_past;
      return overwrite(b, waiting && !same && pos < len ? pos + 1 : pos, ch, key);
    }
    if (len >= kTypingLimit) return false;
    std::string ins(1, ch);
    const bool word = state == 0 && !is_digit(ch) && ch != '.' && !plain_char(ch);
    if (word && !(col == 0 && k == 0)) {
      if (col > 0 && pos == raw && s[static_cast<size_t>(pos - 1)] == '.')
        ins = std::string("0 ") + ch;
      else if (!(no_auto_blank && col == 0 && line == last_line() && line_len(line) == 0))
        ins = std::string(" ") + ch;
    }
    const int n = len + static_cast<int>(ins.size());
    if (n > kBlockMax) return false;
    if (last_line() + lines_for(n) - lines_for(len) > kLastLine) return false;
    s.insert(static_cast<size_t>(pos), ins);
    place(b, pos + static_cast<int>(ins.size()));
    after_typing(n);
    return true;
  }

  bool overwrite(int b, int pos, char ch, int key) {
    std::string& s = blocks[b];
    const int len = static_cast<int>(s.size());
    const bool last_block = b + 1 == static_cast<int>(blocks.size());
    if (pos >= len && last_block) return false;
    int n = len;
    if (pos < len) {
      s[static_cast<size_t>(pos)] = ch;
    } else {
      // On the block end the character takes the end's place: the blocks join.
      const std::string next = blocks[static_cast<size_t>(b + 1)];
      if (len + 1 + static_cast<int>(next.size()) > kBlockMax) return false;
      s += ch;
      s += next;
      blocks.erase(blocks.begin() + b + 1);
      ++counts->joins;
      n = static_cast<int>(blocks[b].size());
    }
    const bool waits = shared_anywhere(key);
    place(b, waits ? pos : pos + 1);
    wait.on = waits;
    wait.key = key;
    wait.line = line;
    wait.col = col;
    after_typing(n);
    return true;
  }

  // ---- CAN, DELETE, EOB
  void can() {
    int b, k;
    locate(line, &b, &k);
    if (b < 0) return;
    std::string& s = blocks[b];
    const int len = static_cast<int>(s.size());
    const int raw = kChars * k + col;
    const int pos = raw < len ? raw : len;
    if (pos > 0) {
      s.erase(static_cast<size_t>(pos - 1), 1);
      place(b, pos - 1);
    } else if (b > 0) {
      const int prev = static_cast<int>(blocks[b - 1].size());
      if (prev + len > kBlockMax) return;
      blocks[b - 1] += s;
      blocks.erase(blocks.begin() + b);
      place(b - 1, prev);
    }
  }

  static bool seq_and_more(const std::string& t) {
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    if (i >= t.size() || t[i] != 'N') return false;
    ++i;
    for (int d = 0; d < 4 && i < t.size() && is_digit(t[i]); ++d) ++i;
    while (i < t.size() && t[i] == ' ') ++i;
    return i < t.size();
  }

  void erase() {
    int b, k;
    locate(line, &b, &k);
    if (b < 0) return;
    std::string& s = blocks[b];
    const int len = static_cast<int>(s.size());
    const int raw = kChars * k + col;
    const int pos = raw < len ? raw : len;
    if (k == 0 && col == 0 && seq_and_more(s)) {
      // The whole block goes; the only block is emptied instead.
      if (blocks.size() <= 1) {
        s.clear();
        place(b, 0);
      } else {
        const int first = first_line(b);
        blocks.erase(blocks.begin() + b);
        int nb, nk;
        locate(first <= last_line() ? first : last_line(), &nb, &nk);
        place(nb, 0);
      }
    } else if (pos < len && col < line_len(line)) {
      s.erase(static_cast<size_t>(pos), 1);
      place(b, pos);
    } else if (pos == len && b + 1 < static_cast<int>(blocks.size())) {
      const int next = static_cast<int>(blocks[static_cast<size_t>(b + 1)].size());
      if (len + next > kBlockMax) return;
      s += blocks[static_cast<size_t>(b + 1)];
      blocks.erase(blocks.begin() + b + 1);
      place(b, pos);
    }
  }

  void eob() {
    int b, k;
    locate(line, &b, &k);
    if (b < 0) return;
    no_auto_blank = true;
    const std::string s = blocks[b];
    const int len = static_cast<int>(s.size());
    const int raw = kChars * k + col;
    const int pos = raw < len ? raw : len;
    // A number ended by '.' gets its 0.
    const bool zero = col >= 1 && col <= 38 && pos == raw && s[static_cast<size_t>(pos - 1)] == '.';
    const std::string head = s.substr(0, static_cast<size_t>(pos)) + (zero ? "0" : "");
    const std::string tail = s.substr(static_cast<size_t>(pos));
    if (static_cast<int>(head.size()) > kBlockMax) return;
    const int lines = last_line();
    if (lines >= kLastLine) return;
    if (lines + lines_for(static_cast<int>(head.size())) + lines_for(static_cast<int>(tail.size())) -
            lines_for(len) > kLastLine)
      return;
    blocks[b] = head;
    blocks.insert(blocks.begin() + b + 1, tail);
    place(b + 1, 0);
  }

  // ---- cursor and page keys
  void up() {
    if (line == 1) {
      const char h = header.empty() ? 0 : header[0];
      if (h == 'O' || h == 'o' || h == 'C' || h == 'c') return;
    }
    if (line == 0) {
      line = 1;
    } else {
      --line;
    }
    if (col > end_column(line)) col = end_column(line);
  }
  void down() {
    if (line >= last_line()) return;
    ++line;
    if (col > end_column(line)) col = end_column(line);
  }
  void left() {
    if (col > 0) {
      --col;
    } else if (line > 1) {
      --line;
      col = end_column(line);
    }
  }
  void right() {
    if (col < end_column(line)) {
      ++col;
    } else if (line < last_line()) {
      ++line;
      col = 0;
    }
  }
  void page_up() {
    if (line < row) return;
    const int target = line - row - 10;
    if (target <= 0) {
      line = 1;
      row = 1;
    } else {
      line = target;
      row = 0;
    }
    col = 0;
  }
  void page_down() {
    const int last = last_line();
    if (line >= last) return;
    const int top = row <= line ? line - row : line;
    if (top + 10 <= last) {
      line = top + 10;
      row = 0;
    } else {
      line = last;
      row = last - top;
    }
    col = 0;
  }

  std::string file() const {
    std::string out = header + "\r\n";
    for (const std::string& b : blocks) out += b + "\r\n";
    return out;
  }
};

// ---------------------------------------------------------------- programs and keys

const char kProgramChars[] = "GXZNMFSTUW0123456789. -#/IAHYRVLDKCJBPQE";

std::string random_block(std::mt19937& rng) {
  const int shape = static_cast<int>(rng() % 20);
  int len;
  if (shape < 11) {
    len = static_cast<int>(rng() % 24);
  } else if (shape < 15) {
    len = kChars * (1 + static_cast<int>(rng() % 3)) - 2 + static_cast<int>(rng() % 4);  // about a line's end
  } else if (shape < 19) {
    len = kBlockMax - static_cast<int>(rng() % 6);  // at the block limit
  } else {
    len = 120 + static_cast<int>(rng() % 100);
  }
  std::string b;
  for (int i = 0; i < len; ++i) b.push_back(kProgramChars[rng() % (sizeof kProgramChars - 1)]);
  if (len > 3 && rng() % 3 == 0) {
    const std::string n = "N" + std::to_string(rng() % 10000) + " ";
    b.replace(0, n.size() < b.size() ? n.size() : b.size(), n.substr(0, b.size()));
  }
  return b;
}

// A program of random blocks; now and then one that fills the buffer to its
// last line.
Model random_program(std::mt19937& rng, bool full) {
  Model m;
  m.header = rng() % 2 ? "O0020" : "O0020 (TYPING)";
  const int n = 1 + static_cast<int>(rng() % 30);
  for (int i = 0; i < n; ++i) m.blocks.push_back(random_block(rng));
  if (full) {
    int lines = m.last_line();
    while (lines < kLastLine) {
      m.blocks.push_back(rng() % 4 == 0 ? "G1 X1." : "M1");
      ++lines;
    }
  }
  return m;
}

const int kSharedKeys[] = {'H', 'R', '/', 'P', 'L', '-', 'F', 'I', 'J', 'K', 'M', 'S', 'T', '.'};
const int kTypedKeys[] = {'0', '1', '2', '5', '9', 'G', 'X', 'Z', 'U', 'W', 'N', 'M', 'S', 'T', '.', '-', '/',
                          'I', 'H', 'F', 'R', 'L', 'K', 'J', 'P'};

// The keys of one sequence (a save key last).
std::vector<int> random_keys(std::mt19937& rng, u32 state) {
  std::vector<int> keys;
  const int n = 4 + static_cast<int>(rng() % 28);
  while (static_cast<int>(keys.size()) < n) {
    const int r = static_cast<int>(rng() % 100);
    if (r < 40) {
      keys.push_back(kTypedKeys[rng() % (sizeof kTypedKeys / sizeof kTypedKeys[0])]);
    } else if (r < 52) {
      // A shared key twice or three times in a row.
      const int k = kSharedKeys[rng() % (sizeof kSharedKeys / sizeof kSharedKeys[0])];
      const int times = 2 + static_cast<int>(rng() % 2);
      for (int i = 0; i < times; ++i) keys.push_back(k);
    } else if (r < 70) {
      static const int cursor[] = {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_DOWN,
                                   KEY_PAGE_UP, KEY_PAGE_DOWN};
      const int k = cursor[rng() % (sizeof cursor / sizeof cursor[0])];
      const int times = 1 + static_cast<int>(rng() % 6);
      for (int i = 0; i < times; ++i) keys.push_back(k);
    } else if (r < 77) {
      keys.push_back(KEY_ALTER);
      state = (state + 1) % 3;
    } else if (r < 83) {
      keys.push_back(KEY_CAN);
    } else if (r < 89) {
      keys.push_back(KEY_DELETE);
    } else if (r < 95) {
      keys.push_back(KEY_EOB);
    } else if (r < 97) {
      keys.push_back(KEY_RESET);
    } else if (state == 2) {
      keys.push_back('O');
    }
  }
  keys.push_back(rng() % 4 == 0 ? kModeKey : kSaveKey);
  return keys;
}

// ---------------------------------------------------------------- the firmware side

u32 env_number(const char* name, u32 fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? static_cast<u32>(std::strtoul(v, nullptr, 10)) : fallback;
}

class TypingProperty : public DisplayFirmware, public ::testing::WithParamInterface<u32> {
 protected:
  std::string user() const { return h_.base() / "nflash/rl270e/user/"; }

  void start_editing() {
    stdfs::create_directories(user());
    write_file(user() + "O0001.CNC", "O0001\r\nM30\r\n");
    boot();
    call([] {
      g_prog_write_switch = 1;
      g_auto_seq_switch = 0;
    });
    set_mode(MODE_EDIT);
    tick(100);
    key(KEY_PROG);
    ASSERT_EQ(g_cur_page, PAGE_PROGRAM);
  }

  // A press as a hand makes it: down a few ticks, then the display takes it
  // and acts on it before the next one.
  void key(u32 code) {
    wait_taken();
    hold(code);
    tick(4);
    release(code);
    wait_taken();
    tick(26);
  }
  void wait_taken() {
    for (int i = 0; i < 5000 && g_key_event > 0; ++i) tick(1);
    ASSERT_LE(g_key_event, 0) << "the display did not take a key";
  }
  void change_mode(u8 mode) {
    set_mode(mode);
    for (int i = 0; i < 2000 && g_disp_op_mode != mode; ++i) tick(1);
    ASSERT_EQ(g_disp_op_mode, mode);
    tick(60);
  }

  // The buffer as blocks, and the header.
  static void read_buffer(std::string* header, std::vector<std::string>* blocks) {
    blocks->clear();
    header->clear();
    std::string text;
    bool in_header = true;
    for (i32 l = 0; l <= g_edt_last_line; ++l) {
      text.append(g_edt_buf[l], static_cast<size_t>(edt_line_len(l)));
      if (g_edt_buf[l][EDT_LINE_CHARS] == EDT_MARK_CONT) continue;
      if (in_header)
        *header = text;
      else
        blocks->push_back(text);
      in_header = false;
      text.clear();
    }
  }

  std::string explain(u32 seed, const std::vector<int>& keys, const std::string& what) const {
    std::string out = "seed " + std::to_string(seed) + " (replay with TVX_EDIT_SEED=" + std::to_string(seed) +
                      "): " + what + "\nkeys:";
    for (int k : keys) out += " " + key_name(k);
    return out;
  }

  // The firmware's buffer, cursor and state against the model; a reason when
  // they differ.
  std::string compare(const Model& m) {
    std::string why;
    call([&] {
      std::string header;
      std::vector<std::string> blocks;
      read_buffer(&header, &blocks);
      if (!edt_check_layout()) why = "the buffer's layout or map is broken";
      if (header != m.header) why = "header \"" + header + "\", model \"" + m.header + "\"";
      if (blocks.size() != m.blocks.size()) {
        why = "blocks " + std::to_string(blocks.size()) + ", model " + std::to_string(m.blocks.size());
      }
      for (size_t i = 0; why.empty() && i < blocks.size(); ++i)
        if (blocks[i] != m.blocks[i])
          why = "block " + std::to_string(i + 1) + " \"" + blocks[i] + "\", model \"" + m.blocks[i] + "\"";
      if (why.empty() && (static_cast<int>(g_edt_cursor_line) != m.line ||
                          static_cast<int>(g_edt_cursor_col) != m.col))
        why = "cursor " + std::to_string(g_edt_cursor_line) + "," + std::to_string(g_edt_cursor_col) + ", model " +
              std::to_string(m.line) + "," + std::to_string(m.col);
      if (why.empty() && g_edt_state != m.state)
        why = "state " + std::to_string(g_edt_state) + ", model " + std::to_string(m.state);
    });
    return why;
  }

  // One seed: a program, opened, then sequences of keys each ended by a save.
  // Empty when the firmware did as the model; else what differed.
  std::string run_seed(u32 seed, bool verbose, std::vector<int>* keys_out, Counts* counts) {
    std::mt19937 rng(seed);
    const bool full = rng() % 40 == 0;
    Model m = random_program(rng, full);
    m.counts = counts;
    if (full) ++counts->full_programs;
    write_file(user() + "O0020.CNC", m.file());
    // State 0, then O20 DOWN opens the program afresh.
    while (g_edt_state != 0) key(KEY_ALTER);
    key('O');
    key('2');
    key('0');
    key(KEY_DOWN);
    if (std::string(g_cur_prog_name) != "O0020" || g_edt_last_line != m.last_line())
      return "the program did not open";
    m.last_key = KEY_DOWN;
    call([&m] { m.no_auto_blank = g_edt_no_auto_blank != 0; });
    m.row = m.line % 10;
    std::vector<int>& all = *keys_out;
    const int sequences = 1 + static_cast<int>(rng() % 3);
    for (int s = 0; s < sequences; ++s) {
      for (int k : random_keys(rng, m.state)) {
        all.push_back(k);
        ++counts->keys;
        if (verbose) std::printf("  %s\n", key_name(k).c_str());
        if (k == kSaveKey) {
          ++counts->saves;
          key(KEY_POS);
          key(KEY_PROG);
        } else if (k == kModeKey) {
          ++counts->mode_changes;
          change_mode(MODE_AUTO);
          change_mode(MODE_EDIT);
          if (g_cur_page != PAGE_PROGRAM) return "edit mode came back on page " + std::to_string(g_cur_page);
        } else {
          key(static_cast<u32>(k));
        }
        if (::testing::Test::HasFatalFailure()) return "the firmware stopped";
        m.press(k);
        if (alm_find_cnc(304) != nullptr || alm_find_cnc(303) != nullptr) return "a save alarm";
        // The whole buffer after each key; a full one up to its first lines.
        if (!full || k == kSaveKey || k == kModeKey) {
          const std::string why = compare(m);
          if (!why.empty()) return "after " + key_name(k) + ": " + why;
        }
      }
      const std::string file = read_file(user() + "O0020.CNC");
      if (file != m.file()) {
        size_t i = 0;
        const std::string want = m.file();
        while (i < file.size() && i < want.size() && file[i] == want[i]) ++i;
        return "saved file differs from byte " + std::to_string(i) + ": \"" + file.substr(i, 40) + "\", model \"" +
               want.substr(i, 40) + "\"";
      }
    }
    return "";
  }
};

TEST_P(TypingProperty, TheSavedProgramIsWhatTheKeysTyped) {
  const u32 replay = env_number("TVX_EDIT_SEED", 0);
  const u32 per_test = env_number("TVX_EDIT_SEEDS", 25);
  const u32 first = env_number("TVX_EDIT_FIRST_SEED", 1) + GetParam() * per_test;
  if (replay != 0 && GetParam() != 0) GTEST_SKIP() << "replaying one seed in block 0";
  start_editing();
  const u32 begin = replay != 0 ? replay : first;
  const u32 end = replay != 0 ? replay + 1 : first + per_test;
  Counts n;
  for (u32 seed = begin; seed < end; ++seed) {
    std::vector<int> keys;
    if (replay != 0) std::printf("seed %u\n", seed);
    const std::string why = run_seed(seed, replay != 0, &keys, &n);
    ASSERT_TRUE(why.empty()) << explain(seed, keys, why);
  }
  std::printf(
      "typing property: seeds %u-%u agree with the model: %u keys, %u characters typed (%u refused, %u "
      "alternates, %u steps past a shared key's character, %u blocks joined by overwrite), %u page changes, %u "
      "mode changes, %u programs filling the buffer\n",
      begin, end - 1, n.keys, n.typed, n.refused, n.alternates, n.steps_past, n.joins, n.saves, n.mode_changes,
      n.full_programs);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TypingProperty, ::testing::Range(0u, 8u));

}  // namespace
