/*
 * Turns ladder source text into the numbered instruction listing the controller loads, with CR LF
 * line ends. parse_source replaces names by addresses and fills a Program with instructions and
 * information lines; read_alarm_numbers builds a map from A bits to alarm numbers in the form that
 * check and write_ldx look up. check then tests operands, program structure and step charges, and
 * write_ldx prints the result without testing it, so check has to come first. Problems are
 * appended to a list owned by the caller, which lets one run report many of them.
 */
#include "tools/ldxgen/ldxgen.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace ldxgen {

namespace {

// ---------------------------------------------------------------- instruction set
enum class Shape {
  BIT,       // one bit operand
  NONE,      // no operand
  CMP,       // length, A, B, output bit
  TMRB,      // T<n>, preset, output bit
  CTRC,      // mode, reset bit, C<n>, preset, output bit
  MOVN,      // length, source, destination
  DECB,      // length, source, base, destination byte
  CODB,      // length, k, index byte, destination, ",", entries
  LABEL,     // L<n>
  SUB,       // P<n>
  ROTB,      // options, N, length, target, current, result, direction bit
  PARI,      // parity, reset bit, byte, error bit
  ADDSUB,    // length, A, B, reset bit, destination, overflow bit
  MOVE,      // mask (two groups of four), source byte, destination byte
};

// One row drives several parts of check: shape selects the operand tests, steps goes into the sums
// per level, and output tells the logic stack that the contacts of a rung have ended.
struct Mnemonic {
  const char* name;
  Shape shape;
  int steps;      // worst-case charge
  bool output;    // ends the contacts of a rung
  bool writes;    // its bit operand is written (BIT shape)
};

// An instruction missing here is reported as unknown by check, and worst_steps gives -1 for it.
// END1, END2, LBL and SP are free of charge.
const Mnemonic kMnemonics[] = {
    {"LD", Shape::BIT, 1, false, false},     {"LDI", Shape::BIT, 1, false, false},
    {"AND", Shape::BIT, 1, false, false},    {"ANI", Shape::BIT, 1, false, false},
    {"OR", Shape::BIT, 1, false, false},     {"ORI", Shape::BIT, 1, false, false},
    {"ANB", Shape::NONE, 1, false, false},   {"ORB", Shape::NONE, 1, false, false},
    {"OUT", Shape::BIT, 1, true, true},      {"SET", Shape::BIT, 1, true, true},
    {"RST", Shape::BIT, 1, true, true},      {"DIFU", Shape::BIT, 2, true, true},
    {"DIFD", Shape::BIT, 2, true, true},     {"ALT", Shape::BIT, 2, true, true},
    {"END1", Shape::NONE, 0, false, false},  {"END2", Shape::NONE, 0, false, false},
    {"SPE", Shape::NONE, 1, false, false},   {"CMP", Shape::CMP, 10, true, false},
    {"TMRB", Shape::TMRB, 5, true, false},   {"CTRC", Shape::CTRC, 7, true, false},
    {"MOVN", Shape::MOVN, 3, true, false},   {"DECB", Shape::DECB, 3, true, false},
    {"CODB", Shape::CODB, 3, true, false},   {"JMPB", Shape::LABEL, 1, true, false},
    {"LBL", Shape::LABEL, 0, false, false},  {"CALL", Shape::SUB, 1, true, false},
    {"SP", Shape::SUB, 0, false, false},     {"ROTB", Shape::ROTB, 7, true, false},
    {"PARI", Shape::PARI, 3, true, false},   {"ADDB", Shape::ADDSUB, 5, true, false},
    {"SUBB", Shape::ADDSUB, 5, true, false}, {"MOVE", Shape::MOVE, 3, true, false},
};

// The comparison is exact, so mnemonics in lower case are not found. The pointer refers to the
// static table and stays valid.
const Mnemonic* find_mnemonic(const std::string& m) {
  for (const Mnemonic& k : kMnemonics) {
    if (m == k.name) return &k;
  }
  return nullptr;
}

// ---------------------------------------------------------------- operands
struct AreaSize {
  char letter;
  int bytes;
};
// Sizes in bytes, with addresses counting from 0: A has 25 bytes, so its bits run from A0.0 to
// A24.7, 200 in number.
const AreaSize kByteAreas[] = {{'X', 256}, {'Y', 256}, {'F', 256}, {'G', 256},
                               {'R', 1000}, {'K', 40}, {'A', 25}, {'D', 1000}};
// Items of T, C, DT and DC, numbered 0 to 99. They are addressed as whole items, so the width of
// an access does not matter for their range.
constexpr int kWordItems = 100;
constexpr int kMachineX = 30;  // X0-X29 come from the machine
constexpr int kMachineY = 20;  // Y0-Y19 go to the machine
constexpr int kStackValues = 28;
constexpr int kLabelRows = 100;
constexpr int kCodbTables = 100;

// 0 means the letter is no byte area; the callers use it as that test.
int area_bytes(char letter) {
  for (const AreaSize& a : kByteAreas) {
    if (a.letter == letter) return a.bytes;
  }
  return 0;
}

// Reads the characters from "from" up to but not including "to". An empty range fails, and so do
// more than ten digits, which keeps the sum far from overflowing a long long. On failure *out is
// left alone.
bool digits(const std::string& s, size_t from, size_t to, long long* out) {
  if (from >= to || to - from > 10) return false;
  long long v = 0;
  for (size_t i = from; i < to; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

bool number(const std::string& s, long long* out) { return digits(s, 0, s.size(), out); }

struct BitOperand {
  char area = 0;
  int byte = 0;
  int bit = 0;
};

// Takes one area letter, a byte number and a single bit digit 0 to 7, so X0.0 is the shortest form
// and R10.8 fails. The limit here is the full area; that X stops at byte 29 and that D has no bits
// is tested in check, which can then give a more exact message.
bool parse_bit(const std::string& s, BitOperand* b) {
  size_t dot = s.find('.');
  if (s.size() < 4 || dot == std::string::npos || dot + 2 != s.size()) return false;
  long long byte;
  if (area_bytes(s[0]) == 0 || !digits(s, 1, dot, &byte) || s[dot + 1] < '0' || s[dot + 1] > '7') return false;
  if (byte >= area_bytes(s[0])) return false;
  b->area = s[0];
  b->byte = static_cast<int>(byte);
  b->bit = s[dot + 1] - '0';
  return true;
}

// A value operand of width bytes: a constant, a word item (T, C, DT, DC) or
// bytes of an area. Empty when fine, else what is wrong.
std::string value_problem(const std::string& s, int width, bool writable, bool byte_only) {
  long long v;
  // A leading digit makes the operand a constant of at most 32 bits. It is good for reading
  // whatever the width, and refused where the instruction writes.
  if (!s.empty() && s[0] >= '0' && s[0] <= '9') {
    if (!number(s, &v) || v > 0xFFFFFFFFLL) return "\"" + s + "\" is no constant";
    return writable ? "a constant cannot be written" : "";
  }
  size_t letters = 0;
  while (letters < s.size() && s[letters] >= 'A' && s[letters] <= 'Z') ++letters;
  if (letters == 0 || !digits(s, letters, s.size(), &v)) return "\"" + s + "\" is no address";
  std::string area = s.substr(0, letters);
  // These item names are tested before the single-letter areas. An item is refused where the
  // instruction handles one byte.
  if (area == "T" || area == "C" || area == "DT" || area == "DC") {
    if (byte_only) return "\"" + s + "\" is a word item where a byte is read";
    if (v >= kWordItems) return "\"" + s + "\" is outside its area";
    return "";
  }
  if (area.size() != 1 || area_bytes(area[0]) == 0) return "\"" + s + "\" has no area";
  // The whole access has to fit, not just its first byte: R996 with width 4 ends at 1000 and
  // passes, R997 ends at 1001 and fails. The tighter X and Y limits below work alike, so X28 with
  // width 2 passes and X29 does not.
  if (v + width > area_bytes(area[0])) return "\"" + s + "\" runs outside its area";
  if (area[0] == 'X' && v + width > kMachineX) return "\"" + s + "\": only X0-X29 come from the machine";
  if (area[0] == 'Y' && v + width > kMachineY) return "\"" + s + "\": only Y0-Y19 reach the machine";
  if (writable && (area[0] == 'X' || area[0] == 'F')) return "\"" + s + "\" is an input";
  return "";
}

// At least one digit must follow the prefix. The upper limit differs between timers, counters,
// labels and subprograms and is left to the caller.
bool prefixed(const std::string& s, char prefix, long long* n) {
  return s.size() >= 2 && s[0] == prefix && digits(s, 1, s.size(), n);
}

// Names must not look like addresses, item or label operands.
bool looks_like_operand(const std::string& s) {
  // True for one or two capitals from the list followed by digits or dots, such as R10, DT5 or
  // X0.1. A bare X or a name like RUN1 is free to use, since it has no digits or its letters are
  // no known prefix.
  size_t letters = 0;
  while (letters < s.size() && s[letters] >= 'A' && s[letters] <= 'Z') ++letters;
  if (letters == 0 || letters > 2 || letters == s.size()) return false;
  static const std::set<std::string> kPrefixes = {"X", "Y", "F", "G", "R", "K", "A", "D",
                                                  "T", "C", "DT", "DC", "L", "P"};
  if (kPrefixes.count(s.substr(0, letters)) == 0) return false;
  for (size_t i = letters; i < s.size(); ++i) {
    if ((s[i] < '0' || s[i] > '9') && s[i] != '.') return false;
  }
  return true;
}

// Cuts at any run of blanks or tabs, so two operands need a blank between them and an empty
// operand cannot arise.
std::vector<std::string> split(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

// Dropping the CR as well lets sources with CR LF ends read like those with LF.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::string where(const std::string& path, int line) { return path + ":" + std::to_string(line) + ": "; }

}  // namespace

// -1 keeps an unknown mnemonic apart from those that really cost 0 steps.
int worst_steps(const std::string& mnemonic) {
  const Mnemonic* m = find_mnemonic(mnemonic);
  return m == nullptr ? -1 : m->steps;
}

// Works in a single pass, so a .def must stand above its first use. It appends to *out and does
// not judge mnemonics or addresses, which is the task of check. The result tells whether this call
// added errors, whatever the list held before.
bool parse_source(const std::string& path, const std::string& text, const keymap::Table& keys, Program* out,
                  std::vector<std::string>* errors) {
  size_t errors_before = errors->size();
  std::map<std::string, std::string> defs;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  int level = 1;
  // Tries key. and lamp. symbols first, then .def names, then NAME.bit, and otherwise hands the
  // text through unchanged, so that plain addresses, numbers and the CODB comma pass. False comes
  // back just for a key or lamp that the table lacks or that has no address. The value of a .def
  // is used as it stands and is not resolved again.
  auto resolve = [&](const std::string& t, std::string* r) -> bool {
    if (t.rfind("key.", 0) == 0) {
      const keymap::Key* k = keys.key_by_symbol(t.substr(4));
      if (k == nullptr || k->input.none()) return false;
      *r = k->input.text();
      return true;
    }
    if (t.rfind("lamp.", 0) == 0) {
      std::string sym = t.substr(5);
      // A key with a lamp of its own goes before a keypad lamp of the same symbol.
      const keymap::Key* k = keys.key_by_symbol(sym);
      if (k != nullptr && !k->lamp.none()) {
        *r = k->lamp.text();
        return true;
      }
      const keymap::KeypadLamp* l = keys.lamp_by_symbol(sym);
      if (l == nullptr) return false;
      *r = l->output.text();
      return true;
    }
    auto d = defs.find(t);
    if (d != defs.end()) {
      *r = d->second;
      return true;
    }
    // NAME.bit of a name for a byte.
    size_t dot = t.rfind('.');
    // With SPEED defined as R10, SPEED.3 becomes R10.3. A name that already stands for a bit is
    // not extended; the text passes through unchanged and check rejects it.
    if (dot != std::string::npos && dot + 2 == t.size() && t[dot + 1] >= '0' && t[dot + 1] <= '7') {
      d = defs.find(t.substr(0, dot));
      if (d != defs.end() && d->second.find('.') == std::string::npos) {
        *r = d->second + t.substr(dot);
        return true;
      }
    }
    *r = t;
    return true;
  };
  while (std::getline(in, raw)) {
    ++line;
    // A semicolon starts a comment on any line, so an information line cannot contain one.
    size_t semi = raw.find(';');
    std::string l = trim(semi == std::string::npos ? raw : raw.substr(0, semi));
    if (l.empty()) continue;
    if (l.rfind(".info", 0) == 0 && (l.size() == 5 || l[5] == ' ' || l[5] == '\t')) {
      std::string info = trim(l.substr(5));
      if (info.size() > 99) errors->push_back(where(path, line) + "an information line holds 99 characters");
      for (char c : info) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
          errors->push_back(where(path, line) + "information lines are plain ASCII");
      }
      // The line is kept even after an error, so the count of four at the end does not add a
      // second, misleading message.
      out->info.push_back(info);
      continue;
    }
    std::vector<std::string> t = split(l);
    if (t[0] == ".def") {
      if (t.size() != 3) {
        errors->push_back(where(path, line) + ".def NAME ADDRESS");
        continue;
      }
      // Names are looked up before the text is taken as an address, so a name like R10 would
      // silently redirect the real R10. A dot is kept for NAME.bit.
      if (looks_like_operand(t[1]) || t[1].find('.') != std::string::npos)
        errors->push_back(where(path, line) + "\"" + t[1] + "\" reads like an address; choose another name");
      // The first definition stays in force.
      if (!defs.emplace(t[1], t[2]).second) errors->push_back(where(path, line) + "\"" + t[1] + "\" defined twice");
      continue;
    }
    if (t[0][0] == '.') {
      errors->push_back(where(path, line) + "unknown directive " + t[0]);
      continue;
    }
    Instr ins;
    ins.line = line;
    ins.mnemonic = t[0];
    for (size_t i = 1; i < t.size(); ++i) {
      std::string r;
      if (!resolve(t[i], &r)) {
        // The unresolved text still goes in as the operand, which keeps the operand count right
        // for check.
        errors->push_back(where(path, line) + "no key or lamp \"" + t[i] + "\" in the key table");
        r = t[i];
      }
      ins.operands.push_back(r);
    }
    // The level is stored before it changes, so END1 itself belongs to level 1 and END2 to level
    // 2. What follows END2, the subprograms, gets level 3.
    ins.level = level;
    if (ins.mnemonic == "END1") level = 2;
    if (ins.mnemonic == "END2") level = 3;
    out->instrs.push_back(ins);
  }
  if (out->info.size() != 4) errors->push_back(path + ": four .info lines, not " + std::to_string(out->info.size()));
  return errors->size() == errors_before;
}

// True means that the file could be read. Malformed A lines are added to errors and skipped, so
// the caller has to look at both. If a bit appears twice, the later number holds.
bool read_alarm_numbers(const std::string& path, std::map<std::string, int>* out, std::vector<std::string>* errors) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    errors->push_back(path + ": cannot be read");
    return false;
  }
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    std::vector<std::string> t = split(raw);
    // Other lines of the table are passed over without a message: an A-bit line has exactly two
    // fields, the first beginning with A and containing a dot.
    if (t.size() != 2 || t[0].empty() || t[0][0] != 'A' || t[0].find('.') == std::string::npos) continue;
    BitOperand b;
    long long n;
    // The symbol table writes A000.0; the ladder A0.0.
    std::string addr = t[0];
    size_t dot = addr.find('.');
    long long byte;
    if (!digits(addr, 1, dot, &byte) || !number(t[1], &n) || n < 1000 || n > 9999) {
      errors->push_back(where(path, line) + "an A-bit line is \"A<byte>.<bit> <number 1000-9999>\"");
      continue;
    }
    // Going through the number drops leading zeros: A003.5 becomes A3.5. parse_bit then refuses
    // bytes above 24 and bits above 7.
    std::string norm = "A" + std::to_string(byte) + addr.substr(dot);
    if (!parse_bit(norm, &b)) {
      errors->push_back(where(path, line) + "no A bit " + addr);
      continue;
    }
    (*out)[norm] = static_cast<int>(n);
  }
  return true;
}

// Walks the instructions once for operands, sections, logic stack and charges, while gathering
// jumps, labels, calls and written A bits; what depends on the whole program is judged after the
// loop. It returns true if this call added no errors, and *report is filled either way.
bool check(const std::string& path, const Program& p, Report* report, std::vector<std::string>* errors) {
  size_t errors_before = errors->size();
  auto fail = [&](const Instr& ins, const std::string& msg) { errors->push_back(where(path, ins.line) + msg); };
  int end1 = 0;
  int end2 = 0;
  int depth = 0;
  bool after_output = false;
  std::map<long long, std::vector<const Instr*>> jumps;
  std::map<long long, const Instr*> labels;
  std::map<long long, const Instr*> subs;
  // Kept for after the loop, because subprograms stand behind END2 and are not yet known when a
  // call in level 2 is met.
  std::vector<const Instr*> calls;
  int codb = 0;
  bool in_sub = false;
  std::set<std::string> a_written;
  *report = Report{};
  report->instructions = static_cast<int>(p.instrs.size());

  // Tests a bit operand and, if the instruction writes it, refuses the input areas X and F and
  // notes A bits for the alarm number test.
  auto bit = [&](const Instr& ins, const std::string& s, bool written) {
    BitOperand b;
    if (!parse_bit(s, &b)) {
      fail(ins, "\"" + s + "\" is no bit address");
      return;
    }
    if (b.area == 'X' && b.byte >= kMachineX) fail(ins, "\"" + s + "\": only X0-X29 come from the machine");
    if (b.area == 'Y' && b.byte >= kMachineY) fail(ins, "\"" + s + "\": only Y0-Y19 reach the machine");
    if (b.area == 'D') fail(ins, "\"" + s + "\": D is no bit area");
    if (written && (b.area == 'X' || b.area == 'F')) fail(ins, "\"" + s + "\" is an input");
    if (written && b.area == 'A') a_written.insert(s);
  };
  auto value = [&](const Instr& ins, const std::string& s, int width, bool writable, bool byte_only = false) {
    std::string problem = value_problem(s, width, writable, byte_only);
    if (!problem.empty()) fail(ins, problem);
  };
  // After a bad length 1 is returned, the smallest width, so the remaining operands are still
  // tested without errors that merely follow from the length.
  auto length = [&](const Instr& ins, const std::string& s) -> int {
    long long n;
    if (!number(s, &n) || n < 1 || n > 4) {
      fail(ins, "a length is 1 to 4");
      return 1;
    }
    return static_cast<int>(n);
  };
  // The operand cases index into the list after this returns true; on false they are skipped.
  auto count = [&](const Instr& ins, size_t want) {
    if (ins.operands.size() != want) {
      fail(ins, ins.mnemonic + " takes " + std::to_string(want) + " operands");
      return false;
    }
    return true;
  };

  for (const Instr& ins : p.instrs) {
    const Mnemonic* m = find_mnemonic(ins.mnemonic);
    // Nothing else is known about such an instruction, so it takes no part in the section, stack
    // and step tests.
    if (m == nullptr) {
      fail(ins, "unknown instruction " + ins.mnemonic);
      continue;
    }
    const std::vector<std::string>& o = ins.operands;
    long long n;
    switch (m->shape) {
      case Shape::BIT:
        if (count(ins, 1)) bit(ins, o[0], m->writes);
        break;
      case Shape::NONE:
        count(ins, 0);
        break;
      case Shape::CMP:
        if (count(ins, 4)) {
          int w = length(ins, o[0]);
          value(ins, o[1], w, false);
          value(ins, o[2], w, false);
          bit(ins, o[3], true);
        }
        break;
      case Shape::TMRB:
        if (count(ins, 3)) {
          if (!prefixed(o[0], 'T', &n) || n >= kWordItems) fail(ins, "a timer is T0-T99");
          // The preset is read as four bytes, so D996 is the last D address that fits; a constant
          // or a word item is accepted too.
          value(ins, o[1], 4, false);
          bit(ins, o[2], true);
        }
        break;
      case Shape::CTRC:
        if (count(ins, 5)) {
          if (o[0] != "0" && o[0] != "1" && o[0] != "10" && o[0] != "11") fail(ins, "a counter mode is 0, 1, 10 or 11");
          bit(ins, o[1], false);
          if (!prefixed(o[2], 'C', &n) || n >= kWordItems) fail(ins, "a counter is C0-C99");
          value(ins, o[3], 4, false);
          bit(ins, o[4], true);
        }
        break;
      case Shape::MOVN:
        if (count(ins, 3)) {
          int w = length(ins, o[0]);
          value(ins, o[1], w, false);
          value(ins, o[2], w, true);
        }
        break;
      case Shape::DECB:
        if (count(ins, 4)) {
          int w = length(ins, o[0]);
          value(ins, o[1], w, false);
          if (!number(o[2], &n)) fail(ins, "a DECB base is a number");
          value(ins, o[3], 1, true, true);
        }
        break;
      case Shape::CODB: {
        // The comma is an operand of its own, at index 4, so the source needs blanks around it.
        // The table entries start at index 5.
        if (o.size() < 5 || o[4] != ",") {
          fail(ins, "CODB length k index destination , entries");
          break;
        }
        int w = length(ins, o[0]);
        long long k = 0;
        if (!number(o[1], &k) || k < 1 || k > 8) fail(ins, "a CODB table has 2^k entries, k 1 to 8");
        value(ins, o[2], 1, false, true);
        value(ins, o[3], w, true);
        // With k = 3 the table may list up to 8 entries; a shorter list is accepted.
        if (static_cast<long long>(o.size() - 5) > (1LL << k)) fail(ins, "more table entries than 2^k");
        for (size_t i = 5; i < o.size(); ++i) {
          if (!number(o[i], &n) || n > 0xFFFFFFFFLL) fail(ins, "a table entry is a number");
        }
        if (++codb > kCodbTables) fail(ins, "more than 100 CODB tables");
        break;
      }
      case Shape::LABEL:
        if (count(ins, 1) && (!prefixed(o[0], 'L', &n) || n > 65535)) fail(ins, "a label is L0-L65535");
        break;
      case Shape::SUB:
        if (count(ins, 1) && (!prefixed(o[0], 'P', &n) || n > 65535)) fail(ins, "a subprogram is P0-P65535");
        break;
      case Shape::ROTB:
        if (count(ins, 7)) {
          // The length is tested as well as the digits, because leading zeros are part of the
          // options: 0010 is valid, 10 is not.
          if (o[0].size() != 4 || !number(o[0], &n)) fail(ins, "ROTB options are four digits");
          if (!number(o[1], &n) || n < 1 || n > 255) fail(ins, "ROTB positions 1 to 255");
          int w = length(ins, o[2]);
          value(ins, o[3], w, false);
          value(ins, o[4], w, false);
          value(ins, o[5], w, true);
          bit(ins, o[6], true);
        }
        break;
      case Shape::PARI:
        if (count(ins, 4)) {
          if (o[0] != "0" && o[0] != "1") fail(ins, "a parity is 0 or 1");
          bit(ins, o[1], false);
          value(ins, o[2], 1, false, true);
          bit(ins, o[3], true);
        }
        break;
      case Shape::ADDSUB:
        if (count(ins, 6)) {
          int w = length(ins, o[0]);
          value(ins, o[1], w, false);
          value(ins, o[2], w, false);
          bit(ins, o[3], false);
          value(ins, o[4], w, true);
          bit(ins, o[5], true);
        }
        break;
      case Shape::MOVE:
        if (count(ins, 4)) {
          // The two groups are joined for one search for foreign digits, but their sizes are
          // tested apart, so 11110 000 does not pass as eight digits.
          std::string mask = o[0] + o[1];
          if (o[0].size() != 4 || o[1].size() != 4 || mask.find_first_not_of("01") != std::string::npos)
            fail(ins, "a MOVE mask is two groups of four binary digits");
          value(ins, o[2], 1, false, true);
          value(ins, o[3], 1, true, true);
        }
        break;
    }

    // Levels and sections.
    const std::string& mn = ins.mnemonic;
    // Level 1 ends at END1 and level 2 at END2; behind that, instructions must stand between SP
    // and SPE. The end marks are tested first so that a second END2 gets its own message.
    if (mn == "END1") {
      if (++end1 > 1 || end2 > 0) fail(ins, "END1 stands once, before END2");
    } else if (mn == "END2") {
      if (++end2 > 1 || end1 == 0) fail(ins, "END2 stands once, after END1");
    } else if (end2 > 0) {
      if (mn == "SP") {
        if (in_sub) fail(ins, "SP inside a subprogram");
        in_sub = true;
        if (prefixed(ins.operands.empty() ? "" : ins.operands[0], 'P', &n) && !subs.emplace(n, &ins).second)
          fail(ins, "subprogram defined twice");
      } else if (mn == "SPE") {
        if (!in_sub) fail(ins, "SPE without SP");
        in_sub = false;
      } else if (!in_sub) {
        fail(ins, "after END2 only subprograms (SP ... SPE)");
      }
    } else if (mn == "SP" || mn == "SPE") {
      fail(ins, "subprograms follow END2");
    }
    if (mn == "CALL") {
      // A call is charged 1 step whatever the subprogram costs, and subprogram instructions, being
      // level 3, enter neither sum.
      if (ins.level == 1) fail(ins, "no CALL in level 1: its worst case must stay countable");
      calls.push_back(&ins);
    }
    // Operands that are no label were already reported by the shape test. For a label defined
    // twice the first place counts.
    if (!ins.operands.empty() && prefixed(ins.operands[0], 'L', &n)) {
      if (mn == "JMPB") jumps[n].push_back(&ins);
      if (mn == "LBL" && !labels.emplace(n, &ins).second) fail(ins, "label defined twice");
    }

    // The logic stack of the rung.
    if (mn == "LD" || mn == "LDI") {
      if (after_output) depth = 0;
      after_output = false;
      if (++depth > kStackValues) fail(ins, "more than 28 values on the logic stack");
    } else if (mn == "AND" || mn == "ANI" || mn == "OR" || mn == "ORI") {
      // Contacts after an output are refused too; a new LD has to begin the next rung.
      if (depth < 1 || after_output) fail(ins, mn + " without a value to combine");
    } else if (mn == "ANB" || mn == "ORB") {
      if (depth < 2 || after_output) fail(ins, mn + " needs two values");
      else --depth;
    } else if (m->output) {
      // The depth is kept, so several outputs may follow one condition, as in LD X0.0, OUT R0.0,
      // SET R0.1.
      if (depth < 1) fail(ins, mn + " without a condition");
      after_output = true;
    } else {
      // Instructions such as END1, LBL, SP and SPE separate rungs, so the next contact must be an
      // LD.
      depth = 0;
      after_output = false;
    }

    // Sums the charge of each instruction as if none were jumped over, so an LD with a CMP adds 1
    // + 10 = 11. The forward-only rule for jumps, tested below, keeps a jump from repeating
    // instructions.
    if (ins.level == 1 && mn != "END1") report->level1_worst += m->steps;
    if (ins.level == 2 && mn != "END2") report->level2_worst += m->steps;
  }
  // Catches missing end marks, which the loop cannot see; it reports extra ones where they stand.
  if (end1 != 1 || end2 != 1) errors->push_back(path + ": END1 and END2 must each stand once");
  if (in_sub) errors->push_back(path + ": the last subprogram lacks SPE");
  if (jumps.size() + labels.size() > 0 && (labels.size() > kLabelRows)) errors->push_back(path + ": more than 100 labels");
  // Jumps may refer to labels further down, so they can be matched only now. Source lines serve as
  // the order: a label on an earlier line than the jump is behind it.
  for (const auto& j : jumps) {
    auto l = labels.find(j.first);
    for (const Instr* ins : j.second) {
      if (l == labels.end()) {
        fail(*ins, "no LBL L" + std::to_string(j.first));
      } else if (l->second->level != ins->level) {
        fail(*ins, "a jump stays in its level");
      } else if (l->second->line < ins->line) {
        fail(*ins, "jumps go forward only");
      }
    }
  }
  for (const Instr* c : calls) {
    long long n;
    if (prefixed(c->operands[0], 'P', &n) && subs.count(n) == 0) fail(*c, "no SP " + c->operands[0]);
  }
  // The lookup compares text, and the map has no leading zeros, so the ladder must write A3.5 and
  // not A003.5. The reverse, a number for a bit that is never written, is not reported.
  for (const std::string& a : a_written) {
    if (p.a_bit_numbers.count(a) == 0) errors->push_back(path + ": " + a + " is written but has no alarm number");
  }
  // A sum equal to the budget still passes.
  if (report->level1_worst > LEVEL1_BUDGET)
    errors->push_back(path + ": level 1 may charge " + std::to_string(report->level1_worst) + " steps; at most " +
                      std::to_string(LEVEL1_BUDGET) + " leave room for level 2");
  return errors->size() == errors_before;
}

// Expects a program that has passed check, with A-bit keys in the form read_alarm_numbers makes.
// The counts in the headings are taken from the same containers as the rows, so they have to
// change together.
std::string write_ldx(const Program& p) {
  const std::string nl = "\r\n";
  std::string s = "PLC VER1.1" + nl + "TVX RL270E DEFAULT LADDER" + nl;
  s += "INSTR NUM: " + std::to_string(p.instrs.size()) + nl;
  int n = 0;
  for (const Instr& ins : p.instrs) {
    char head[16];
    // Numbers start at 1 with at least four digits: the first instruction is headed N0001.
    std::snprintf(head, sizeof head, "N%04d   ", ++n);
    s += head + ins.mnemonic;
    for (const std::string& o : ins.operands) s += " " + o;
    s += nl;
  }
  s += nl + nl + "PLC_INFO" + nl + nl;
  for (const std::string& i : p.info) s += i + nl;
  // Alarm numbers only: a text here would override the language files in
  // every language.
  s += nl + "PLC_ALARM" + nl + "TOTALALM: " + std::to_string(p.a_bit_numbers.size()) + nl;
  // Sorts the alarm rows by bit number. The text keys would put A10.0 before A2.0.
  std::map<int, int> by_index;
  for (const auto& a : p.a_bit_numbers) {
    BitOperand b;
    parse_bit(a.first, &b);
    // Counts bits through the whole area: A2.3 is row 2 * 8 + 3 = 19.
    by_index[b.byte * 8 + b.bit] = a.second;
  }
  for (const auto& a : by_index) {
    char row[32];
    std::snprintf(row, sizeof row, "%3d  %d", a.first, a.second);
    s += row + nl;
  }
  s += nl + "PLC_SYMBOL" + nl + "TOTALTIPS: 0" + nl + "END_PLC_SYMBOL" + nl;
  return s;
}

}  // namespace ldxgen
