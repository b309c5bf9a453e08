/*
 * Reads the pipe-separated machine-key table into a Table and refuses any row that disagrees with
 * the wiring coded in the fixed_* functions. load drives the work: each line is trimmed, cut into
 * fields, parsed and compared with that wiring, and problems are collected so that one run reports
 * as many as it can. The checks across rows, such as shared symbols, come last and need a complete
 * table without errors. The lookups by symbol return pointers into the Table's own vectors.
 */
#include "tools/keymap/keymap.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "controller/display/key_codes.h"

namespace keymap {

namespace {

// Carriage return counts as blank because load opens the file in binary mode, so CR LF and LF
// files give the same fields.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Empty fields are kept, so n bars always give n + 1 fields: "a||b" gives "a", "" and "b". load
// relies on this when it checks the length of a row.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t bar = line.find('|', start);
    out.push_back(trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

// "-" is valid and leaves *out as none. "X20.1" with area 'X' has its dot at 3, which gives byte
// 20 and bit 1. The members are set after the last check, so a refused text also leaves none.
bool parse_bit(const std::string& s, char area, Bit* out) {
  *out = Bit{};
  if (s == "-") return true;
  if (s.size() < 4 || s[0] != area) return false;
  size_t dot = s.find('.');
  // At least one digit must stand between the letter and the dot, and exactly one character after
  // the dot.
  if (dot == std::string::npos || dot < 2 || dot + 2 != s.size()) return false;
  int byte = 0;
  for (size_t i = 1; i < dot; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    byte = byte * 10 + (s[i] - '0');
  }
  if (s[dot + 1] < '0' || s[dot + 1] > '7') return false;
  out->area = area;
  out->byte = byte;
  out->bit = s[dot + 1] - '0';
  return true;
}

// Two none bits are equal whatever their area, so a lamp written as "-" matches a key that the
// wiring gives no lamp.
bool same(const Bit& a, const Bit& b) {
  if (a.none() || b.none()) return a.none() && b.none();
  return a.area == b.area && a.byte == b.byte && a.bit == b.bit;
}

// Turns the two characters backslash and n into one line break; a backslash before anything else
// stays as it is.
std::string legend_text(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Two digits at most keep the value under 100, and *out is written on success alone.
bool parse_index(const std::string& s, int limit, int* out) {
  if (s.empty() || s.size() > 2) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v >= limit) return false;
  *out = v;
  return true;
}

// The length is in bytes. Blanks are refused because langgen splits symbol lines at them, and '|'
// because it separates fields here.
bool symbol_ok(const std::string& s) {
  if (s.empty() || s.size() > SYMBOL_MAX) return false;
  for (char c : s) {
    if (c <= ' ' || c > '~' || c == '|') return false;
  }
  return true;
}

}  // namespace

std::string Bit::text() const {
  if (none()) return "-";
  return std::string(1, area) + std::to_string(byte) + "." + std::to_string(bit);
}

Bit fixed_input(int key) {
  Bit b;
  if (key < 0 || key >= MACHINE_KEYS) return b;
  b.area = 'X';
  b.byte = static_cast<int>(KBD_MACHINE_X_FIRST) + key / 8;
  b.bit = key % 8;
  return b;
}

Bit fixed_key_lamp(int key) {
  // Keys 0-17 run down Y5.7..Y7.2 in rows of six; block C and D as listed.
  Bit b;
  b.area = 'Y';
  // Key 8 gives byte 5 + 8 / 6 = 6 and bit 7 - 8 % 6 = 5, so Y6.5. Six to a byte leaves bits 1 and
  // 0 for other keys.
  if (key >= 0 && key <= 17) {
    b.byte = 5 + key / 6;
    b.bit = 7 - key % 6;
    return b;
  }
  // Each row holds key, byte and bit. A key in neither group falls through to a none bit.
  static const int kOthers[][3] = {{22, 6, 1}, {27, 5, 1}, {28, 5, 0}, {29, 6, 0}, {30, 8, 7}, {31, 7, 1},
                                   {32, 7, 0}, {33, 8, 6}, {34, 8, 5}, {35, 8, 4}, {36, 8, 3}, {37, 8, 2},
                                   {38, 8, 1}, {39, 9, 0}, {40, 8, 0}};
  for (const auto& o : kOthers) {
    if (o[0] == key) {
      b.byte = o[1];
      b.bit = o[2];
      return b;
    }
  }
  return Bit{};
}

// Lamp 3 shares Y6.1 with key 22, and lamps 4-8 share Y6.7 to Y6.3 with keys 6-10. Lamps 0-2 have
// outputs that no machine key uses.
Bit fixed_keypad_lamp(int lamp) {
  static const int kLamps[KEYPAD_LAMPS][2] = {{4, 7}, {4, 6}, {4, 5}, {6, 1}, {6, 7},
                                               {6, 6}, {6, 5}, {6, 4}, {6, 3}};
  Bit b;
  if (lamp < 0 || lamp >= KEYPAD_LAMPS) return b;
  b.area = 'Y';
  b.byte = kLamps[lamp][0];
  b.bit = kLamps[lamp][1];
  return b;
}

// The pointer lasts until keys is changed, for instance by another load into the same Table.
const Key* Table::key_by_symbol(const std::string& symbol) const {
  for (const Key& k : keys) {
    if (k.symbol == symbol) return &k;
  }
  return nullptr;
}

const KeypadLamp* Table::lamp_by_symbol(const std::string& symbol) const {
  for (const KeypadLamp& l : lamps) {
    if (l.symbol == symbol) return &l;
  }
  return nullptr;
}

bool load(const std::string& path, Table* table, std::vector<std::string>* errors) {
  std::ifstream in(path, std::ios::binary);
  // The caller's list may already hold errors, so the result depends on whether this call added to
  // it.
  size_t errors_before = errors->size();
  auto fail = [&](int line, const std::string& msg) {
    errors->push_back(path + ":" + std::to_string(line) + ": " + msg);
  };
  if (!in) {
    fail(0, "cannot be read");
    return false;
  }
  // Index -1 marks a cell as not yet filled; the checks for double and missing rows both rest on
  // it.
  table->keys.assign(PANEL_CELLS, Key{});
  table->lamps.assign(KEYPAD_LAMPS, KeypadLamp{});
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    std::vector<std::string> f = fields(t);
    std::istringstream head(f[0]);
    std::string kind, number;
    head >> kind >> number;
    if (kind == "key") {
      Key k;
      // The number must be valid before it is used as a subscript below, hence the continue.
      if (f.size() != 9 || !parse_index(number, PANEL_CELLS, &k.index)) {
        fail(n, "a key row is: key N | input | lamp | symbol | legend ENG | legend CHI | name ENG | name CHI | use");
        continue;
      }
      if (table->keys[k.index].index >= 0) fail(n, "key " + number + " twice");
      if (!parse_bit(f[1], 'X', &k.input) || !same(k.input, fixed_input(k.index)))
        fail(n, "key " + number + " reaches the ladder as " + fixed_input(k.index).text() + ", not " + f[1]);
      if (!parse_bit(f[2], 'Y', &k.lamp) || !same(k.lamp, fixed_key_lamp(k.index)))
        fail(n, "the lamp of key " + number + " is " + fixed_key_lamp(k.index).text() + ", not " + f[2]);
      k.symbol = f[3];
      if (!symbol_ok(k.symbol)) fail(n, "symbol \"" + f[3] + "\": 1-5 printable characters");
      for (int l = 0; l < 2; ++l) {
        k.legend[l] = legend_text(f[4 + l]);
        k.name[l] = f[6 + l];
        if (k.name[l].empty()) fail(n, "a key needs its names");
        // Both searches agree when there is no line break or just one; they differ from the second
        // on.
        if (k.legend[l].find('\n') != k.legend[l].rfind('\n')) fail(n, "a legend has two lines at most");
      }
      k.use = f[8];
      // Stored even after an error, so that a faulty row is not reported as missing too.
      table->keys[k.index] = k;
    } else if (kind == "lamp") {
      KeypadLamp l;
      if (f.size() != 6 || !parse_index(number, KEYPAD_LAMPS, &l.index)) {
        fail(n, "a lamp row is: lamp N | output | symbol | name ENG | name CHI | use");
        continue;
      }
      if (table->lamps[l.index].index >= 0) fail(n, "lamp " + number + " twice");
      if (!parse_bit(f[1], 'Y', &l.output) || !same(l.output, fixed_keypad_lamp(l.index)))
        fail(n, "keypad lamp " + number + " is " + fixed_keypad_lamp(l.index).text() + ", not " + f[1]);
      l.symbol = f[2];
      if (!symbol_ok(l.symbol)) fail(n, "symbol \"" + f[2] + "\": 1-5 printable characters");
      l.name[0] = f[3];
      l.name[1] = f[4];
      l.use = f[5];
      table->lamps[l.index] = l;
    } else {
      fail(n, "a row begins with \"key\" or \"lamp\"");
    }
  }
  for (int i = 0; i < PANEL_CELLS; ++i) {
    if (table->keys[i].index < 0) fail(0, "key " + std::to_string(i) + " is missing");
  }
  for (int i = 0; i < KEYPAD_LAMPS; ++i) {
    if (table->lamps[i].index < 0) fail(0, "keypad lamp " + std::to_string(i) + " is missing");
  }
  // Unfilled cells all have an empty symbol and would be reported as sharing it.
  if (errors->size() != errors_before) return false;
  for (int i = 0; i < PANEL_CELLS; ++i) {
    for (int j = i + 1; j < PANEL_CELLS; ++j) {
      if (table->keys[i].symbol == table->keys[j].symbol)
        fail(0, "keys " + std::to_string(i) + " and " + std::to_string(j) + " share a symbol");
    }
  }
  // A keypad lamp on a machine key's output carries that key's symbol; the
  // others need symbols of their own.
  for (const KeypadLamp& l : table->lamps) {
    const Key* owner = nullptr;
    for (const Key& k : table->keys) {
      // A key without a lamp cannot match here, since every keypad output has been checked against
      // a real address.
      if (same(k.lamp, l.output)) owner = &k;
    }
    if (owner != nullptr && owner->symbol != l.symbol)
      fail(0, "keypad lamp " + std::to_string(l.index) + " is the lamp of key " + owner->symbol);
    if (owner == nullptr && table->key_by_symbol(l.symbol) != nullptr)
      fail(0, "keypad lamp " + std::to_string(l.index) + " takes the symbol of a key");
  }
  return errors->size() == errors_before;
}

}  // namespace keymap
