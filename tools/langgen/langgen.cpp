/*
 * Builds the six text files of one language from UTF-8 sources and checks finished files against
 * the limits of the loaders and the screen. generate encodes the INI and alarm sources line by
 * line, then generate_plc merges the PLC symbols, the machine-key table and the comments into
 * PlcState and PlcValue. lint is a separate pass over the encoded bytes, so its lengths are in
 * bytes; it needs the manifest and the alarm numbers loaded beforehand. Problems go to a shared
 * Diag, and most steps carry on after one so that a single run reports many.
 */
#include "tools/langgen/langgen.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "controller/display/text_format.h"
#include "tools/keymap/keymap.h"

namespace langgen {

// ---- limits of the firmware's loaders and of the screen

constexpr int VIEW_LINE_MAX = 512;     // bytes of a ViewLang line
constexpr int DIAG_SECTIONS_BIT = 103;  // CncDiag: bit000 .. bit102
constexpr int DIAG_SECTIONS = 107;      // then word103 .. word106
constexpr int PARAM_BIT_BYTES = 30;     // ParMean: bit0 .. bit29
constexpr int PARAM_WORDS = 140;        // then word15 .. word154 (entry + 15)
constexpr int PARAM_WORD_FIRST = 15;
constexpr int SCREEN_CHARS = 60;        // 480 pixels of 8-pixel cells
constexpr int LINE_CHARS = 59;          // a text drawn at x 1
// lint_records takes the smaller of this and the screen limit, so the limits of 59 and 60 decide
// at present.
constexpr int LOADER_TEXT_MAX = 79;     // 80-byte text blocks of CncDiag and ParMean
constexpr int ALARM_ROWS_MAX = 1500;
// With CR LF taken off, 49 bytes are left for the text.
constexpr int ALARM_TEXT_MAX = 51;      // from character 4, line end included
constexpr int ALARM_HELP_ROWS = 5;      // rows the alarm page shows
constexpr int PLC_LINE_MIN = 3;
constexpr int PLC_LINE_MAX = 59;        // line end included
// Tighter than PLC_LINE_MAX: a PlcState line has 7 bytes of heading, so 40 of text and CR LF make
// 49.
constexpr int PLC_TEXT_MAX = 40;

struct Area {
  char letter;
  int count;
};
// The order is part of the file format: generate_plc writes the areas in this order and
// lint_plc_state expects it. The alarm check also uses position 4 for 'A', and its loops and
// alarm_no repeat the count 25.
const Area PLC_BIT_AREAS[] = {{'X', 30}, {'Y', 20}, {'F', 256}, {'G', 256}, {'A', 25}, {'K', 40}, {'R', 1000}};
struct ItemArea {
  const char* name;
  int count;
};
// The order fixes where each item stands in PlcValue, so generate_plc and lint_plc_value must both
// walk it the same way.
const ItemArea PLC_ITEM_AREAS[] = {{"T", 100}, {"C", 100}, {"DT", 100}, {"DC", 100}, {"D", 1000}};
// Nine lines a byte, one for the symbols and eight for the bits: 9 * 1627 = 14,643. The counts
// repeat those of PLC_BIT_AREAS and must change with them.
constexpr int PLC_STATE_LINES = 9 * (30 + 20 + 256 + 256 + 25 + 40 + 1000);  // 14,643
constexpr int PLC_VALUE_LINES = 100 + 100 + 100 + 100 + 1000;

// ---- small helpers

void Diag::add(const std::string& where, int line, const std::string& msg) {
  std::ostringstream s;
  s << where;
  if (line > 0) s << ":" << line;
  s << ": " << msg;
  errors.push_back(s.str());
}

const char* lang_ext(Lang lang) { return lang == Lang::ENG ? ".ENG" : ".CHI"; }
const char* lang_dir(Lang lang) { return lang == Lang::ENG ? "eng" : "chi"; }

namespace {

// Binary mode passes the line ends on unchanged; *out is not touched when the file cannot be
// opened.
bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// Source lines: LF or CR LF ends, the ends dropped.
std::vector<std::string> split_source(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      // One CR before the LF is dropped. Any other CR stays in the line, and encode_line later
      // refuses it as a control character.
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A last line without a line end still counts, while a final LF does not add an empty line.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Runs of separators count as one, so no token is empty. strchr also finds the terminator of
// separators, which makes a NUL byte in s split as well.
std::vector<std::string> tokens(const std::string& s, const char* separators) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (std::strchr(separators, c) != nullptr) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// What follows the first n blank-separated fields of s.
std::string after_fields(const std::string& s, int n) {
  size_t p = 0;
  for (int k = 0; k < n; ++k) {
    // Each round steps over the blanks and then over one field. With n = 4, "3 0 12 d main page"
    // leaves "main page"; with too few fields the result is empty.
    p = s.find_first_not_of(" \t", p);
    if (p == std::string::npos) return "";
    p = s.find_first_of(" \t", p);
    if (p == std::string::npos) return "";
  }
  return trim(s.substr(p));
}

// An empty text is refused, so callers can test with this before std::stoi, which throws when it
// finds no digits.
bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// f must take exactly one int. Results longer than 63 characters are cut.
std::string fmt(const char* f, int a) {
  char b[64];
  std::snprintf(b, sizeof b, f, a);
  return b;
}

// ---- INI files as the firmware reads them

struct IniRecord {
  // Keys are trimmed but values are not, since blanks in a value take up cells on the screen.
  std::string key;
  std::string value;
  int line;
};
// Records stay in file order, and the checks go by position as well as by key.
struct IniSection {
  std::string name;
  int line;
  std::vector<IniRecord> records;
};

// Leading blanks skipped; ';' and '#' comments; '[' headers; key = value.
std::vector<IniSection> parse_ini(const std::vector<std::string>& lines) {
  std::vector<IniSection> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string l = lines[i];
    size_t p = l.find_first_not_of(" \t");
    if (p == std::string::npos) continue;
    l = l.substr(p);
    if (l[0] == ';' || l[0] == '#') continue;
    if (l[0] == '[') {
      // The name ends at the first of ']', ';' and '#', so "[bit000] ; note" gives "bit000".
      // Without any of them the rest of the line is the name.
      size_t e = l.find_first_of("];#", 1);
      out.push_back({trim(l.substr(1, e == std::string::npos ? std::string::npos : e - 1)),
                     static_cast<int>(i + 1),
                     {}});
      continue;
    }
    if (out.empty()) continue;  // lines before the first header are skipped
    size_t eq = l.find('=');
    // The key ends at '=' or at a comment sign, but the value is all that follows the first '=',
    // comment signs included. "ID00= A ;b" gives the key "ID00" and the value " A ;b". A line
    // without '=' becomes a record with an empty value.
    size_t key_end = l.find_first_of("=;#");
    std::string key = trim(l.substr(0, key_end));
    std::string value = eq == std::string::npos ? "" : l.substr(eq + 1);
    out.back().records.push_back({key, value, static_cast<int>(i + 1)});
  }
  return out;
}

}  // namespace

// Splits at complete CR LF pairs alone; a single CR or LF stays inside its line. The final CR LF
// adds no empty line, which matters where the number of lines is checked.
std::vector<std::string> split_crlf(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t e = bytes.find("\r\n", start);
    if (e == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, e - start));
    start = e + 2;
  }
  return lines;
}

// ---- sources

bool load_manifest(const std::string& path, Manifest* m, Diag* d) {
  std::string text;
  if (!read_file(path, &text)) {
    d->add(path, 0, "cannot be read");
    return false;
  }
  auto lines = split_source(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    int ln = static_cast<int>(i + 1);
    std::string l = trim(lines[i]);
    if (l.empty() || l[0] == '#') continue;
    auto t = tokens(l, " \t");
    // "pair 3 4 5" says that texts 4 and 5 of section 3 must have equal lengths. A malformed pair
    // or clock line falls through to the general error below.
    if (t[0] == "pair" && t.size() == 4 && all_digits(t[1]) && all_digits(t[2]) && all_digits(t[3])) {
      m->equal_pairs.push_back({std::stoi(t[1]), {std::stoi(t[2]), std::stoi(t[3])}});
      continue;
    }
    // Names the section and entry of a date format, which lint_view prints with a sample date.
    if (t[0] == "clock" && t.size() == 3 && all_digits(t[1]) && all_digits(t[2])) {
      m->clock_formats.push_back({std::stoi(t[1]), std::stoi(t[2])});
      continue;
    }
    // "7 none" makes section 7 exist without adding entries, so that the number of sections still
    // agrees with the language file.
    if (t.size() >= 2 && all_digits(t[0]) && t[1] == "none") {
      size_t s = std::stoul(t[0]);
      if (m->sections.size() <= s) m->sections.resize(s + 1);
      continue;
    }
    if (t.size() < 4 || !all_digits(t[0]) || !all_digits(t[1]) || !all_digits(t[2])) {
      d->add(path, ln, "expected: section entry width format use");
      continue;
    }
    size_t s = std::stoul(t[0]);
    size_t e = std::stoul(t[1]);
    if (m->sections.size() <= s) m->sections.resize(s + 1);
    auto& sec = m->sections[s];
    // An entry's position in the vector is its number, so gaps, repeats and a wrong order are all
    // refused.
    if (e != sec.size()) {
      d->add(path, ln, "entries of a section must be listed in order from 0");
      continue;
    }
    ViewEntry v;
    v.width = std::stoi(t[2]);
    // "x" marks an unused text and "-" one without conversions; anything else is the list of
    // conversions that lint_view requires.
    v.format = t[3];
    v.use = after_fields(l, 4);
    sec.push_back(v);
  }
  return d->ok();
}

// Appends single numbers and whole ranges, both ends included: "500-999" adds 500 numbers. A range
// must be written without blanks, since just the first field of a line is read.
bool load_alarm_numbers(const std::string& path, std::vector<int>* out, Diag* d) {
  std::string text;
  if (!read_file(path, &text)) {
    d->add(path, 0, "cannot be read");
    return false;
  }
  auto lines = split_source(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Without a '#', find gives npos and substr takes the whole line.
    std::string l = trim(lines[i].substr(0, lines[i].find('#')));
    if (l.empty()) continue;
    auto t = tokens(l, " \t");
    size_t dash = t[0].find('-');
    std::string a = t[0].substr(0, dash);
    std::string b = dash == std::string::npos ? a : t[0].substr(dash + 1);
    // The digit tests come first because std::stoi would throw on a text without digits.
    if (!all_digits(a) || !all_digits(b) || std::stoi(a) > std::stoi(b)) {
      d->add(path, static_cast<int>(i + 1), "expected a number or a range such as 500-999");
      continue;
    }
    for (int n = std::stoi(a); n <= std::stoi(b); ++n) out->push_back(n);
  }
  return d->ok();
}

// Converts one line without its line end. English must be printable ASCII or tabs and is copied;
// Chinese goes from UTF-8 to GB2312. *err is set on failure alone, and *out should be used just
// when the result is true.
bool encode_line(Lang lang, const std::string& utf8, std::string* out, std::string* err) {
  out->clear();
  if (lang == Lang::ENG) {
    for (unsigned char c : utf8) {
      if ((c < 0x20 && c != '\t') || c > 0x7E) {
        *err = "not plain ASCII";
        return false;
      }
    }
    *out = utf8;
    return true;
  }
  iconv_t cd = iconv_open("GB2312", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *err = "iconv has no GB2312";
    return false;
  }
  // iconv wants a pointer to non-const input, hence the copy.
  std::string in = utf8;
  // GB2312 needs at most two bytes a character, so twice the input is enough; the extra 16 keep
  // the buffer from being empty for an empty line.
  std::vector<char> buf(in.size() * 2 + 16);
  char* ip = in.data();
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  // iconv moves ip and op along. After a failure ip stands at the character that could not be
  // converted, and after success op marks the end of the result.
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  bool ok = r != static_cast<size_t>(-1) && il == 0;
  // A call without input writes out whatever the converter still holds and returns it to its
  // initial state.
  if (ok) ok = iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) {
    *err = "character outside GB2312 at byte " + std::to_string(ip - in.data());
    return false;
  }
  out->assign(buf.data(), op - buf.data());
  // Checked after the conversion because a CR or LF within a line would shift all later lines.
  // Both bytes of a Chinese character have the high bit set and cannot be mistaken for control
  // characters.
  for (unsigned char c : *out) {
    if (c < 0x20 && c != '\t') {
      *err = "control character";
      return false;
    }
  }
  return true;
}

namespace {

// Encodes every source line and joins them with CR LF.
bool encode_file(const std::string& where, Lang lang, const std::vector<std::string>& lines, std::string* out,
                 Diag* d) {
  out->clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string enc, err;
    if (!encode_line(lang, lines[i], &enc, &err)) {
      // A refused line is reported and skipped, and the loop goes on so that one run shows every
      // bad line of the file.
      d->add(where, static_cast<int>(i + 1), err);
      continue;
    }
    *out += enc;
    *out += "\r\n";
  }
  return d->ok();
}

// Holds what was written, not what exists: the area may be unknown and the number too high until
// the caller has checked them.
struct PlcAddress {
  std::string area;  // "X" .. "R", or "T", "C", "DT", "DC", "D"
  int number = -1;
  int bit = -1;      // -1 for a byte or an item
};

// "X020.3" gives area X, number 20, bit 3; "DT007" gives DT, 7 and bit -1. An unknown or empty
// area passes here and is refused by the index functions. *a may be partly filled on failure.
bool parse_plc_address(const std::string& s, PlcAddress* a) {
  size_t i = 0;
  while (i < s.size() && s[i] >= 'A' && s[i] <= 'Z') ++i;
  a->area = s.substr(0, i);
  size_t dot = s.find('.', i);
  std::string num = s.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
  // Four digits at most also keep std::stoi from overflowing.
  if (!all_digits(num) || num.size() > 4) return false;
  a->number = std::stoi(num);
  a->bit = -1;
  if (dot != std::string::npos) {
    std::string b = s.substr(dot + 1);
    if (b.size() != 1 || b[0] < '0' || b[0] > '7') return false;
    a->bit = b[0] - '0';
  }
  return true;
}

// The result is the position in PLC_BIT_AREAS and the first subscript of state in generate_plc; -1
// means no such area.
int bit_area_index(const std::string& area) {
  for (int i = 0; i < 7; ++i)
    if (area.size() == 1 && area[0] == PLC_BIT_AREAS[i].letter) return i;
  return -1;
}
// The whole name is compared, so "D" is not taken for "DT" or "DC".
int item_area_index(const std::string& area) {
  for (int i = 0; i < 5; ++i)
    if (area == PLC_ITEM_AREAS[i].name) return i;
  return -1;
}

// PlcState and PlcValue from the shared symbol table, the machine-key table
// and one language's comments.
bool generate_plc(const std::string& src_dir, Lang lang, FileSet* out, Diag* d) {
  std::string sym_path = src_dir + "/plc-symbols.txt";
  std::string txt_path = src_dir + "/" + lang_dir(lang) + "/PlcText.txt";
  std::string sym_text, txt_text;
  if (!read_file(sym_path, &sym_text)) d->add(sym_path, 0, "cannot be read");
  if (!read_file(txt_path, &txt_text)) d->add(txt_path, 0, "cannot be read");
  // Both files have been tried by now, so one run names both if neither can be read.
  if (!d->ok()) return false;

  // state[area][byte][slot]: slot 0 the byte's symbol line, slot b + 1 bit b.
  std::vector<std::vector<std::vector<std::string>>> state(7);
  for (int a = 0; a < 7; ++a) state[a].assign(PLC_BIT_AREAS[a].count, std::vector<std::string>(9));
  // Alarm number by A byte and bit. 0 means none, which cannot clash with a real number because
  // those start at 1000.
  std::vector<std::vector<int>> alarm_no(25, std::vector<int>(8, 0));
  std::vector<std::vector<std::string>> items(5);
  for (int a = 0; a < 5; ++a) items[a].assign(PLC_ITEM_AREAS[a].count, "");

  auto lines = split_source(sym_text);
  for (size_t i = 0; i < lines.size(); ++i) {
    int ln = static_cast<int>(i + 1);
    std::string l = trim(lines[i]);
    if (l.empty() || l[0] == '#') continue;
    auto t = tokens(l, " \t");
    PlcAddress a;
    int ai = -1;
    // The order matters: ai must be set and not negative before it selects a count. X030 is
    // refused because the area has bytes 0 to 29.
    if (!parse_plc_address(t[0], &a) || (ai = bit_area_index(a.area)) < 0 || a.number >= PLC_BIT_AREAS[ai].count) {
      d->add(sym_path, ln, "bad address " + t[0]);
      continue;
    }
    if (a.bit >= 0) {  // A-bit alarm number
      // "A003.5 1234" stores 1234 for byte 3, bit 5. The number is put before that bit's comment
      // further down, so this file has to be read before PlcText.txt.
      if (a.area != "A" || t.size() != 2 || !all_digits(t[1]) || std::stoi(t[1]) < 1000 || std::stoi(t[1]) > 9999) {
        d->add(sym_path, ln, "expected A<byte>.<bit> and an alarm number 1000-9999");
        continue;
      }
      alarm_no[a.number][a.bit] = std::stoi(t[1]);
      continue;
    }
    // The address and eight names make nine tokens.
    if (t.size() != 9) {
      d->add(sym_path, ln, "a symbol line needs eight names, bit 7 first");
      continue;
    }
    std::string names;
    for (size_t k = 1; k < t.size(); ++k) names += (k > 1 ? " " : "") + t[k];
    if (!state[ai][a.number][0].empty()) d->add(sym_path, ln, "second symbol line for " + t[0]);
    state[ai][a.number][0] = names;
  }

  // The machine keys and the lamps come from the key table: their symbol
  // lines here, their comments below.
  std::string key_path = key_table_path(src_dir);
  keymap::Table keys;
  std::vector<std::string> key_errors;
  // These messages already carry their path and line and are passed on as they are. Stopping here
  // matters because key_name uses the bits of the table as subscripts: load has tied them to the
  // fixed wiring, which stays within the X and Y areas.
  if (!keymap::load(key_path, &keys, &key_errors)) {
    for (const auto& e : key_errors) d->errors.push_back(e);
    return false;
  }
  // Held back until PlcText.txt has been read, so that a comment given in both places can be
  // noticed.
  std::vector<std::pair<keymap::Bit, std::string>> key_texts;  // bit, UTF-8 comment
  // Puts one symbol into the symbol line of its byte and queues the comment of the bit. Several
  // keys share a byte, so the line grows over repeated calls.
  auto key_name = [&](const keymap::Bit& b, const std::string& symbol, const std::string& text) {
    int ai = bit_area_index(std::string(1, b.area));
    std::string& line = state[ai][b.byte][0];
    if (!line.empty() && line.find('|') == std::string::npos) {
      d->add(sym_path, 0, std::string(1, b.area) + fmt("%03d", b.byte) + " comes from " + key_path);
      line = "|";
    }
    // Eight placeholders, so that every bit has a name to replace.
    if (line.empty()) line = "|- - - - - - - -";
    // Names bit 7 first, one blank apart; "|" marks a line built here.
    std::vector<std::string> names = tokens(line.substr(1), " ");
    // Bit 7 is name 0 and bit 0 is name 7: symbol ST on X25.0 goes last in the line of byte 25.
    names[7 - b.bit] = symbol;
    line = "|";
    for (size_t k = 0; k < names.size(); ++k) line += (k ? " " : "") + names[k];
    key_texts.push_back({b, text});
  };
  const bool eng = lang == Lang::ENG;
  // Follows the order of the name arrays in the key table, English first.
  const int li = eng ? 0 : 1;
  for (const keymap::Key& k : keys.keys) {
    // The operator-panel toggle has no input and no lamp, so it adds nothing here.
    if (!k.input.none()) key_name(k.input, k.symbol, (eng ? "Panel key " : "面板键 ") + k.name[li]);
    if (!k.lamp.none()) key_name(k.lamp, k.symbol, (eng ? "Lamp of panel key " : "面板灯 ") + k.name[li]);
  }
  for (const keymap::KeypadLamp& l : keys.lamps) {
    // load has already refused a keypad lamp that borrows the symbol of a key on another output,
    // so an equal symbol means the same bit.
    if (keys.key_by_symbol(l.symbol) != nullptr) continue;  // a machine key's lamp, named above
    key_name(l.output, l.symbol,
             (eng ? "Keypad lamp " + std::to_string(l.index) + ": " : "键盘灯" + std::to_string(l.index) + " ") +
                 l.name[li]);
  }
  // The marks must stay until the last key_name call and go before the lines are written, as these
  // are copied to PlcState unchanged.
  for (auto& area : state)
    for (auto& byte : area)
      if (!byte[0].empty() && byte[0][0] == '|') byte[0] = byte[0].substr(1);

  lines = split_source(txt_text);
  for (size_t i = 0; i < lines.size(); ++i) {
    int ln = static_cast<int>(i + 1);
    std::string l = trim(lines[i]);
    if (l.empty() || l[0] == '#') continue;
    // The address runs to the first blank and the comment is the rest of the line, inner blanks
    // included.
    size_t sp = l.find_first_of(" \t");
    std::string addr = l.substr(0, sp);
    std::string text = sp == std::string::npos ? "" : trim(l.substr(sp));
    std::string enc, err;
    if (!encode_line(lang, text, &enc, &err)) {
      d->add(txt_path, ln, err);
      continue;
    }
    PlcAddress a;
    if (!parse_plc_address(addr, &a)) {
      d->add(txt_path, ln, "bad address " + addr);
      continue;
    }
    int ai = bit_area_index(a.area);
    int ii = item_area_index(a.area);
    // Slot 0 belongs to the symbol line, so the comment of bit 3 goes to slot 4.
    if (a.bit >= 0 && ai >= 0 && a.number < PLC_BIT_AREAS[ai].count) {
      std::string& slot = state[ai][a.number][a.bit + 1];
      if (!slot.empty()) d->add(txt_path, ln, "second comment for " + addr);
      if (a.area == "A") {
        // Number and blank take five characters, as do the five blanks used without a number, so
        // 1234 gives "1234 " before the text.
        int no = alarm_no[a.number][a.bit];
        // The alarm page shows an A-bit comment from its sixth character.
        enc = (no > 0 ? fmt("%-4d ", no) : std::string("     ")) + enc;
      }
      slot = enc;
    } else if (a.bit < 0 && ii >= 0 && a.number < PLC_ITEM_AREAS[ii].count) {
      if (!items[ii][a.number].empty()) d->add(txt_path, ln, "second comment for " + addr);
      items[ii][a.number] = enc;
    } else {
      // Also reached by a bit area without a bit, such as X020, and by an item with one, such as
      // T005.1.
      d->add(txt_path, ln, "address out of range: " + addr);
    }
  }
  // Runs after PlcText.txt so that a slot already filled there shows up as a clash.
  for (const auto& kt : key_texts) {
    std::string enc, err;
    if (!encode_line(lang, kt.second, &enc, &err)) {
      d->add(key_path, 0, err);
      continue;
    }
    std::string& slot = state[bit_area_index(std::string(1, kt.first.area))][kt.first.byte][kt.first.bit + 1];
    if (!slot.empty()) d->add(txt_path, 0, "a comment for " + kt.first.text() + " comes from " + key_path);
    slot = enc;
  }
  // Area 4 is 'A'. An alarm number whose bit got no line in PlcText.txt is reported here.
  for (int b = 0; b < 25; ++b)
    for (int bit = 0; bit < 8; ++bit)
      if (alarm_no[b][bit] != 0 && state[4][b][bit + 1].empty())
        d->add(txt_path, 0, "A" + fmt("%03d", b) + "." + std::to_string(bit) + " has an alarm number but no text");
  // Nothing is added to *out until every check has passed, so an incomplete PLC file is never
  // handed on.
  if (!d->ok()) return false;

  std::string ps;
  for (int a = 0; a < 7; ++a) {
    for (int b = 0; b < PLC_BIT_AREAS[a].count; ++b) {
      // Empty slots are written too, because the place of a line depends on all lines before it
      // and the total must equal PLC_STATE_LINES.
      for (int j = 0; j < 9; ++j) {
        char head[16];
        std::snprintf(head, sizeof head, "%c%03d %d ", PLC_BIT_AREAS[a].letter, b, j);
        ps += head + state[a][b][j] + "\r\n";
      }
    }
  }
  std::string pv;
  for (int a = 0; a < 5; ++a) {
    for (int n = 0; n < PLC_ITEM_AREAS[a].count; ++n) {
      char head[16];
      std::snprintf(head, sizeof head, "%s%03d", PLC_ITEM_AREAS[a].name, n);
      // Pads the heading to six columns, so "T005" gets two blanks and "DT005" one, and the texts
      // start in the same column.
      pv += head + std::string(6 - std::strlen(head), ' ') + items[a][n] + "\r\n";
    }
  }
  (*out)[std::string("PlcState") + lang_ext(lang)] = ps;
  (*out)[std::string("PlcValue") + lang_ext(lang)] = pv;
  return true;
}

}  // namespace

// One table serves both languages; it lies in a folder beside src_dir.
std::string key_table_path(const std::string& src_dir) { return src_dir + "/../panel/machine-keys.txt"; }

// Clears *out and fills it for one language. A source that cannot be read is reported and gets no
// entry, and the others are still built.
bool generate(const std::string& src_dir, Lang lang, FileSet* out, Diag* d) {
  out->clear();
  const char* ini_files[] = {"ViewLang", "CncDiag", "ParMean"};
  for (const char* base : ini_files) {
    std::string path = src_dir + "/" + lang_dir(lang) + "/" + base + ".ini";
    std::string text;
    if (!read_file(path, &text)) {
      d->add(path, 0, "cannot be read");
      continue;
    }
    // The return value is not needed here, as the errors are in d and the end of the function asks
    // for them.
    encode_file(path, lang, split_source(text), &(*out)[std::string(base) + lang_ext(lang)], d);
  }
  std::string alarm_path = src_dir + "/" + lang_dir(lang) + "/Alarm.txt";
  std::string alarm_text;
  if (!read_file(alarm_path, &alarm_text)) {
    d->add(alarm_path, 0, "cannot be read");
  } else {
    // Comment and empty lines of the source are dropped: in the file a short
    // line would end the reading.
    std::vector<std::string> rows;
    for (const auto& l : split_source(alarm_text))
      if (!l.empty() && l[0] != '#') rows.push_back(l);
    encode_file(alarm_path, lang, rows, &(*out)[std::string("Alarm") + lang_ext(lang)], d);
  }
  generate_plc(src_dir, lang, out, d);
  return d->ok();
}

// ---- checks

void lint_line_ends(const std::string& name, const std::string& bytes, Diag* d) {
  int line = 1;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      // In a proper pair the CR is accepted for the LF after it and the LF for the CR before it.
      // Testing i == 0 first avoids reading before the start.
      if (i == 0 || bytes[i - 1] != '\r') d->add(name, line, "line end without CR");
      ++line;
    } else if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) {
      d->add(name, line, "CR without LF");
    } else if (bytes[i] == '\0') {
      d->add(name, line, "NUL byte");
    }
  }
  // An empty file passes here.
  if (!bytes.empty() && (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0))
    d->add(name, line, "last line has no CR LF");
}

namespace {

// The date format of the clock page: its digits must land under the fields
// that the page draws over it (cells 0-3 year, 6-7 month, 10-11 day), and
// cells 4-5 and 8-9 between them must not both be blank. An empty result
// means it fits.
std::string clock_format_fault(const std::string& text) {
  char out[128];
  // The text itself serves as the printf format, so the caller must first make sure that it takes
  // exactly three ints. "%04d- %02d- %02d" prints "2024- 12- 31", which puts the digits in cells
  // 0-3, 6-7 and 10-11.
  std::snprintf(out, sizeof out, text.c_str(), 2024, 12, 31);
  std::string s = out;
  // The length is tested first because substr throws when it starts beyond the end.
  if (s.size() < 12 || s.substr(0, 4) != "2024" || s.substr(6, 2) != "12" || s.substr(10, 2) != "31")
    return "the date digits do not land under the year, month and day fields";
  if (s.substr(4, 2) == "  " || s.substr(8, 2) == "  ") return "the date has no separator between its fields";
  return "";
}

}  // namespace

// Compares the file with the manifest by position: section s and text e must be what the pages
// expect there. Section names are not compared. Differing counts are reported, and the part that
// both have is still checked.
void lint_view(const std::string& name, const std::string& bytes, const Manifest& m, Diag* d) {
  auto lines = split_crlf(bytes);
  for (size_t i = 0; i < lines.size(); ++i)
    if (static_cast<int>(lines[i].size()) + 2 > VIEW_LINE_MAX) d->add(name, static_cast<int>(i + 1), "line too long");
  auto secs = parse_ini(lines);
  if (secs.size() != m.sections.size()) {
    d->add(name, 0, "has " + std::to_string(secs.size()) + " sections, the pages use " +
                        std::to_string(m.sections.size()));
  }
  int texts = 0, pool = 0;
  for (size_t s = 0; s < secs.size() && s < m.sections.size(); ++s) {
    std::vector<const IniRecord*> ids;
    // Records whose key does not begin with "ID" are ignored and take no number.
    for (const auto& r : secs[s].records)
      if (r.key.compare(0, 2, "ID") == 0) ids.push_back(&r);
    const auto& spec = m.sections[s];
    if (ids.size() != spec.size()) {
      d->add(name, secs[s].line, "section " + std::to_string(s) + " has " + std::to_string(ids.size()) +
                                     " texts, the pages use " + std::to_string(spec.size()));
    }
    for (size_t e = 0; e < ids.size(); ++e) {
      const IniRecord& r = *ids[e];
      texts += 1;
      // Each text costs its bytes and one more, so "EDIT" takes 5. Counted before the test for
      // surplus texts, which need room as well.
      pool += static_cast<int>(r.value.size()) + 1;
      if (r.key != fmt("ID%02d", static_cast<int>(e)))
        d->add(name, r.line, "key " + r.key + " should be " + fmt("ID%02d", static_cast<int>(e)));
      if (e >= spec.size()) continue;
      const ViewEntry& v = spec[e];
      std::string where = "text " + std::to_string(s) + "." + std::to_string(e);
      // An unused text keeps its place so that the numbers after it do not move.
      if (v.format == "x") {
        if (!r.value.empty()) d->add(name, r.line, where + " is unused and must be empty");
        continue;
      }
      if (r.value.empty()) d->add(name, r.line, where + " is empty");
      // Bytes are counted as cells, so a Chinese character of two bytes takes two.
      if (static_cast<int>(r.value.size()) > v.width)
        d->add(name, r.line, where + " is " + std::to_string(r.value.size()) + " cells wide, room for " +
                                 std::to_string(v.width));
      // "-" becomes an empty list, which means that the text may carry no conversion at all.
      std::string kinds = v.format == "-" ? "" : v.format;
      if (!text_format_matches(r.value.c_str(), kinds.c_str()))
        d->add(name, r.line, where + " must carry exactly the conversions \"" + kinds + "\"");
    }
  }
  // A pair that points beyond the texts present is skipped; differing counts are reported above.
  for (const auto& p : m.equal_pairs) {
    size_t s = p.first;
    if (s >= secs.size()) continue;
    std::vector<const IniRecord*> ids;
    for (const auto& r : secs[s].records)
      if (r.key.compare(0, 2, "ID") == 0) ids.push_back(&r);
    size_t a = p.second.first, b = p.second.second;
    if (a < ids.size() && b < ids.size() && ids[a]->value.size() != ids[b]->value.size())
      d->add(name, ids[b]->line, "texts " + std::to_string(s) + "." + std::to_string(a) + " and " + std::to_string(s) +
                                     "." + std::to_string(b) + " overwrite each other and need equal lengths");
  }
  for (const auto& c : m.clock_formats) {
    size_t s = c.first;
    if (s >= secs.size()) continue;
    std::vector<const IniRecord*> ids;
    for (const auto& r : secs[s].records)
      if (r.key.compare(0, 2, "ID") == 0) ids.push_back(&r);
    size_t e = c.second;
    // This test must come before clock_format_fault, which hands the text to snprintf with three
    // ints.
    if (e >= ids.size() || !text_format_matches(ids[e]->value.c_str(), "ddd")) continue;
    const std::string fault = clock_format_fault(ids[e]->value);
    if (!fault.empty()) d->add(name, ids[e]->line, fault);
  }
  if (texts > m.max_texts) d->add(name, 0, "more texts than the firmware holds: " + std::to_string(texts));
  if (pool > m.max_pool) d->add(name, 0, "texts need " + std::to_string(pool) + " pool bytes");
}

namespace {

// CncDiag and ParMean: the expected section headers in order, and which are bit sections.
void lint_records(const std::string& name, const std::string& bytes, const std::vector<std::string>& headers,
                  int bit_sections, int text_max, Diag* d) {
  auto lines = split_crlf(bytes);
  auto secs = parse_ini(lines);
  if (secs.size() != headers.size())
    d->add(name, 0, "has " + std::to_string(secs.size()) + " sections, expected " + std::to_string(headers.size()));
  for (size_t s = 0; s < secs.size() && s < headers.size(); ++s) {
    const IniSection& sec = secs[s];
    // In a section with the wrong name the records are not looked at, since they would most likely
    // be measured against the wrong keys.
    if (sec.name != headers[s]) {
      d->add(name, sec.line, "section [" + sec.name + "] where [" + headers[s] + "] belongs");
      continue;
    }
    bool bits = static_cast<int>(s) < bit_sections;
    // A bit section holds title and b0 to b7, nine records in that order; a word section holds its
    // title alone.
    std::vector<std::string> keys = {"title"};
    if (bits)
      for (int b = 0; b < 8; ++b) keys.push_back("b" + std::to_string(b));
    // The continue protects the subscripts below, which take the number of records as given.
    if (sec.records.size() != keys.size()) {
      d->add(name, sec.line, "[" + sec.name + "] needs " + std::to_string(keys.size()) + " records");
      continue;
    }
    for (size_t k = 0; k < keys.size(); ++k) {
      const IniRecord& r = sec.records[k];
      if (r.key != keys[k]) d->add(name, r.line, "key " + r.key + " where " + keys[k] + " belongs");
      if (static_cast<int>(r.value.size()) > std::min(text_max, LOADER_TEXT_MAX))
        d->add(name, r.line, "text longer than " + std::to_string(std::min(text_max, LOADER_TEXT_MAX)) + " bytes");
    }
    if (bits) {
      // The title of a bit section is the list of bit names, divided by blanks or commas.
      auto names = tokens(sec.records[0].value, " ,\r\n");
      if (names.size() != 8) d->add(name, sec.records[0].line, "a bit title lists eight names, bit 7 first");
      for (const auto& n : names)
        if (n.size() > 6) d->add(name, sec.records[0].line, "bit name " + n + " longer than 6");
    } else if (sec.records[0].value.empty()) {
      d->add(name, sec.records[0].line, "empty title");
    }
  }
}

}  // namespace

void lint_diag(const std::string& name, const std::string& bytes, Diag* d) {
  std::vector<std::string> headers;
  // One count runs through both kinds, with three digits: bit000 to bit102, then word103 to
  // word106.
  for (int n = 0; n < DIAG_SECTIONS; ++n) headers.push_back((n < DIAG_SECTIONS_BIT ? "bit" : "word") + fmt("%03d", n));
  lint_records(name, bytes, headers, DIAG_SECTIONS_BIT, LINE_CHARS, d);
}

// Unlike in CncDiag, the numbers are not padded and the words start anew: bit0 to bit29, then
// word15 to word154, the last being 139 + 15.
void lint_param(const std::string& name, const std::string& bytes, Diag* d) {
  std::vector<std::string> headers;
  for (int n = 0; n < PARAM_BIT_BYTES; ++n) headers.push_back("bit" + std::to_string(n));
  for (int n = 0; n < PARAM_WORDS; ++n) headers.push_back("word" + std::to_string(n + PARAM_WORD_FIRST));
  lint_records(name, bytes, headers, PARAM_BIT_BYTES, SCREEN_CHARS, d);
}

// Rows with the same number are further lines of one alarm and must follow each other. Numbers may
// repeat but not fall, and each one in numbers needs at least one row.
void lint_alarm(const std::string& name, const std::string& bytes, const std::vector<int>& numbers, Diag* d) {
  auto lines = split_crlf(bytes);
  if (static_cast<int>(lines.size()) > ALARM_ROWS_MAX) d->add(name, 0, "more than 1500 rows");
  std::set<int> seen;
  int prev = -1, rows_of_number = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    int ln = static_cast<int>(i + 1);
    const std::string& l = lines[i];
    // Five bytes are the least: three digits, a blank and one character of text. A malformed row
    // leaves prev and the row count as they were.
    if (l.size() < 5 || !all_digits(l.substr(0, 3)) || l[3] != ' ') {
      d->add(name, ln, "a row is three digits, a blank and the text");
      continue;
    }
    int n = std::stoi(l.substr(0, 3));
    if (i == 0 && n != 0) d->add(name, ln, "the first row must be alarm 000");
    if (n < prev) d->add(name, ln, "alarm numbers must rise");
    // Rows 012, 012 and 013 give the counts 1, 2 and 1.
    rows_of_number = n == prev ? rows_of_number + 1 : 1;
    if (rows_of_number > ALARM_HELP_ROWS) d->add(name, ln, "more rows than the alarm page shows");
    // Takes off the number and its blank and adds CR LF: a row of 53 bytes gives 51 and passes,
    // one of 54 does not.
    if (static_cast<int>(l.size()) - 4 + 2 > ALARM_TEXT_MAX) d->add(name, ln, "text longer than 49 bytes");
    seen.insert(n);
    prev = n;
  }
  for (int n : numbers)
    if (!seen.count(n)) d->add(name, 0, "no text for alarm " + fmt("%03d", n));
}

// Walks the areas in the same order as generate_plc and expects each line where the count puts it.
// The line for X20.3 has index 20 * 9 + 4 = 184. One line lost or added therefore shows up as an
// error in the lines after it.
void lint_plc_state(const std::string& name, const std::string& bytes, Diag* d) {
  auto lines = split_crlf(bytes);
  if (static_cast<int>(lines.size()) != PLC_STATE_LINES)
    d->add(name, 0, "has " + std::to_string(lines.size()) + " lines, the loader needs " +
                        std::to_string(PLC_STATE_LINES));
  size_t i = 0;
  for (int a = 0; a < 7 && i < lines.size(); ++a) {
    for (int b = 0; b < PLC_BIT_AREAS[a].count && i < lines.size(); ++b) {
      // i advances in the loop header together with j, so the continue below keeps both in step.
      for (int j = 0; j < 9 && i < lines.size(); ++j, ++i) {
        int ln = static_cast<int>(i + 1);
        const std::string& l = lines[i];
        char head[16];
        std::snprintf(head, sizeof head, "%c%03d %d ", PLC_BIT_AREAS[a].letter, b, j);
        int len = static_cast<int>(l.size()) + 2;
        if (len < PLC_LINE_MIN || len > PLC_LINE_MAX) d->add(name, ln, "line length outside 3-59 bytes");
        // compare takes what there is of a shorter line, so that is reported here as well, and
        // substr(7) below always has its seven characters.
        if (l.compare(0, 7, head) != 0) {
          d->add(name, ln, std::string("expected the line to begin \"") + head + "\"");
          continue;
        }
        std::string text = l.substr(7);
        if (static_cast<int>(text.size()) > PLC_TEXT_MAX) d->add(name, ln, "text longer than 40 bytes");
        // A byte without symbols may have an empty line; otherwise all eight names must be there,
        // with placeholders such as "-" counted too.
        if (j == 0 && !text.empty() && tokens(text, " ,").size() != 8)
          d->add(name, ln, "a symbol line lists eight names, bit 7 first");
      }
    }
  }
}

// Same method with one line an item: DT005 has index 100 + 100 + 5 = 205, after all of T and C.
void lint_plc_value(const std::string& name, const std::string& bytes, Diag* d) {
  auto lines = split_crlf(bytes);
  if (static_cast<int>(lines.size()) != PLC_VALUE_LINES)
    d->add(name, 0, "has " + std::to_string(lines.size()) + " lines, the loader needs " +
                        std::to_string(PLC_VALUE_LINES));
  size_t i = 0;
  for (int a = 0; a < 5 && i < lines.size(); ++a) {
    for (int n = 0; n < PLC_ITEM_AREAS[a].count && i < lines.size(); ++n, ++i) {
      int ln = static_cast<int>(i + 1);
      const std::string& l = lines[i];
      char head[16];
      std::snprintf(head, sizeof head, "%s%03d", PLC_ITEM_AREAS[a].name, n);
      int len = static_cast<int>(l.size()) + 2;
      if (len < PLC_LINE_MIN || len > PLC_LINE_MAX) d->add(name, ln, "line length outside 3-59 bytes");
      // Six bytes are needed even without a text, because the padding after the heading belongs to
      // the line.
      if (l.compare(0, std::strlen(head), head) != 0 || l.size() < 6) {
        d->add(name, ln, std::string("expected the line to begin ") + head);
        continue;
      }
      if (static_cast<int>(l.size()) - 6 > PLC_TEXT_MAX) d->add(name, ln, "text longer than 40 bytes");
    }
  }
}

// Checks the finished files of one language, each for its line ends first and then by its own
// rules. A file that is absent is reported and the others are still checked.
void lint(const FileSet& files, Lang lang, const Manifest& m, const std::vector<int>& alarms, Diag* d) {
  const char* bases[] = {"ViewLang", "CncDiag", "ParMean", "Alarm", "PlcState", "PlcValue"};
  for (const char* base : bases) {
    std::string name = std::string(base) + lang_ext(lang);
    auto it = files.find(name);
    if (it == files.end()) {
      d->add(name, 0, "missing");
      continue;
    }
    const std::string& bytes = it->second;
    lint_line_ends(name, bytes, d);
    if (lang == Lang::ENG) {
      for (unsigned char c : bytes)
        if (c > 0x7E) {
          // Reported once for a file, then the scan stops.
          d->add(name, 0, "an .ENG file must be plain ASCII");
          break;
        }
    }
    std::string b = base;
    if (b == "ViewLang") lint_view(name, bytes, m, d);
    if (b == "CncDiag") lint_diag(name, bytes, d);
    if (b == "ParMean") lint_param(name, bytes, d);
    if (b == "Alarm") lint_alarm(name, bytes, alarms, d);
    if (b == "PlcState") lint_plc_state(name, bytes, d);
    if (b == "PlcValue") lint_plc_value(name, bytes, d);
  }
}

}  // namespace langgen
