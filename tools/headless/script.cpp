/*
 * Turns script text into Step records, and turns the address and number words in them into
 * range-checked values. parse_script cuts the text into lines and words, looks up the step word
 * and hands the half-filled Step to that entry's own parser, stopping at the first failure. The
 * address helpers fill a ScriptAddress and leave a message when they return false. A Step keeps
 * the pointer that find_step gave it, so the step table must outlive the steps.
 */
#include "tools/headless/script.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// bytes is a count, so the highest valid byte number is one less: area A runs from 0 to 24.
struct PlcArea {
  char letter;
  int bytes;
};
// PLC signal areas and their sizes in bytes.
const PlcArea kPlcAreas[] = {
    {'X', 256}, {'Y', 256}, {'F', 256}, {'G', 256}, {'A', 25}, {'R', 1000}, {'K', 40}, {'D', 1000},
};

// Trailing blanks add no word, because i still equals start after the second inner loop. A blank
// line therefore gives an empty vector.
std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The digit check comes first because from_chars alone would accept a leading minus. A number too
// large for int fails through r.ec, so callers only have to test the upper limit.
bool parse_decimal(const std::string& s, int& out) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

bool parse_integer(const std::string& word, std::int64_t& out) {
  std::string s = word;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  int base = 10;
  // The size test needs at least one character after the prefix. A bare "0x" stays in base 10 and
  // fails at the 'x', while "-0x10" gives -16.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.erase(0, 2);
  }
  if (s.empty()) return false;
  std::int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  out = negative ? -v : v;
  return true;
}

bool parse_mm(const std::string& word, double& out) {
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  // The four tests refuse a word without a number, trailing characters such as in "5mm", the "inf"
  // and "nan" that strtod accepts, and values out of range. NaN needs isfinite, since its
  // comparison with the limit is false.
  if (end == word.c_str() || *end != 0 || !std::isfinite(v) || std::fabs(v) > 100000.0) return false;
  out = v;
  return true;
}

bool parse_plc_address(const std::string& word, ScriptAddress& out, std::string& error) {
  out = ScriptAddress{};
  out.text = word;
  if (word.size() < 2) {
    error = "not a PLC address: \"" + word + "\"";
    return false;
  }
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  const PlcArea* area = nullptr;
  for (const PlcArea& a : kPlcAreas) {
    if (a.letter == letter) area = &a;
  }
  if (area == nullptr) {
    error = "unknown PLC area in \"" + word + "\" (areas: X Y F G A R K D)";
    return false;
  }
  std::string rest = word.substr(1);
  std::string byte_part = rest;
  std::string bit_part;
  size_t dot = rest.find('.');
  // For "X20.1" this leaves "20" and "1". Without a dot, the whole rest is the byte number.
  if (dot != std::string::npos) {
    byte_part = rest.substr(0, dot);
    bit_part = rest.substr(dot + 1);
  }
  int byte = 0;
  if (!parse_decimal(byte_part, byte)) {
    error = "missing or bad byte number in \"" + word + "\"";
    return false;
  }
  if (byte >= area->bytes) {
    error = "\"" + word + "\": area " + std::string(1, letter) + " has bytes 0 to " +
            std::to_string(area->bytes - 1);
    return false;
  }
  int bit = -1;
  if (dot != std::string::npos) {
    // "X20." fails here, since a dot with nothing after it leaves an empty bit_part. Without a
    // dot, bit stays -1 and the address means the whole byte.
    if (!parse_decimal(bit_part, bit) || bit > 7) {
      error = "bad bit number in \"" + word + "\" (0 to 7)";
      return false;
    }
  }
  out.kind = ScriptAddress::PLC;
  out.area = letter;
  out.number = byte;
  out.bit = bit;
  return true;
}

// i moves past the address only on success: one word for "level" or a PLC address, two for the
// other forms. On failure i is unchanged, but out may already have been overwritten.
bool parse_address(const std::vector<std::string>& args, size_t& i, ScriptAddress& out,
                   std::string& error) {
  if (i >= args.size()) {
    error = "missing address";
    return false;
  }
  const std::string& first = args[i];
  if (first == "level") {
    out = ScriptAddress{};
    out.kind = ScriptAddress::LEVEL;
    out.text = first;
    ++i;
    return true;
  }
  if (first == "offset" || first == "wear") {
    const bool offset = first == "offset";
    if (i + 1 >= args.size()) {
      error = "missing ROW.W after \"" + first + "\"";
      return false;
    }
    const std::string& num = args[i + 1];
    const std::string letters = offset ? "XZYRT" : "XZYR";
    size_t dot = num.find('.');
    int row = 0;
    // The size test must stand before the lookup of num[dot + 1]: it proves that exactly one
    // character follows the dot.
    if (dot == std::string::npos || !parse_decimal(num.substr(0, dot), row) || row > 32 ||
        num.size() != dot + 2 || letters.find(num[dot + 1]) == std::string::npos) {
      error = first + " address must be ROW.W with ROW 0 to 32 and W one of " + letters + ", not \"" +
              num + "\"";
      return false;
    }
    out = ScriptAddress{};
    out.kind = offset ? ScriptAddress::TOOL_OFFSET : ScriptAddress::TOOL_WEAR;
    out.text = first + " " + num;
    out.number = row;
    // The order of letters matches the numbering of ScriptAddress::word, so "offset 5.R" gives row
    // 5 and word 3.
    out.word = static_cast<int>(letters.find(num[dot + 1]));
    i += 2;
    return true;
  }
  if (first != "bit" && first != "byte" && first != "word") {
    if (!parse_plc_address(first, out, error)) return false;
    ++i;
    return true;
  }
  if (i + 1 >= args.size()) {
    error = "missing number after \"" + first + "\"";
    return false;
  }
  const std::string& num = args[i + 1];
  out = ScriptAddress{};
  out.text = first + " " + num;
  if (first == "bit") {
    size_t dot = num.find('.');
    int n = 0, b = 0;
    if (dot == std::string::npos || !parse_decimal(num.substr(0, dot), n) ||
        !parse_decimal(num.substr(dot + 1), b) || b > 7) {
      error = "bit parameter address must be N.B with B 0 to 7, not \"" + num + "\"";
      return false;
    }
    if (n >= 30) {
      error = "bit parameters are numbered 0 to 29, not " + std::to_string(n);
      return false;
    }
    out.kind = ScriptAddress::BIT_PARAM;
    out.number = n;
    out.bit = b;
  } else {
    int n = 0;
    if (!parse_decimal(num, n)) {
      error = "missing or bad number after \"" + first + "\": \"" + num + "\"";
      return false;
    }
    // The limit is exclusive, so "word 139" is accepted and "word 140" is refused.
    int limit = first == "byte" ? 30 : 140;
    if (n >= limit) {
      error = std::string(first == "byte" ? "bit-parameter bytes" : "word parameters") +
              " are numbered 0 to " + std::to_string(limit - 1) + ", not " + std::to_string(n);
      return false;
    }
    out.kind = first == "byte" ? ScriptAddress::BYTE_PARAM : ScriptAddress::WORD_PARAM;
    out.number = n;
  }
  i += 2;
  return true;
}

bool parse_script(const std::string& text, std::vector<Step>& steps, int& error_line,
                  std::string& error) {
  steps.clear();
  int line_no = 0;
  size_t pos = 0;
  // pos may equal the size, which yields one empty last line for an empty text or one that ends in
  // a newline.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    // A carriage return left in place would end up in step.rest, which is taken from the line and
    // not from the words.
    if (!line.empty() && line.back() == '\r') line.pop_back();

    std::vector<std::string> words = split_words(line);
    if (words.empty() || words[0][0] == '#') {
      if (end == text.size()) break;
      continue;
    }
    Step step;
    step.line = line_no;
    step.def = find_step(words[0]);
    if (step.def == nullptr) {
      error_line = line_no;
      error = "unknown step \"" + words[0] + "\"";
      return false;
    }
    step.args.assign(words.begin() + 1, words.end());
    // Only blanks stand before the first word, so the first match is the step word itself. Taking
    // rest from the line keeps the spacing inside the arguments, which the split words have lost.
    size_t word_end = line.find(words[0]) + words[0].size();
    size_t rest = line.find_first_not_of(" \t", word_end);
    step.rest = rest == std::string::npos ? "" : line.substr(rest);
    std::string why;
    // The step's parser sees line, def, args and rest already set. On failure, steps still holds
    // the steps of the earlier lines, so callers must go by the return value.
    if (!step.def->parse(step, why)) {
      error_line = line_no;
      error = std::string(step.def->word) + ": " + why + " (usage: " + step.def->usage + ")";
      return false;
    }
    steps.push_back(std::move(step));
    if (end == text.size()) break;
  }
  return true;
}
