#include "controller/display/text_format.h"

#include <cstring>

namespace {

bool is_flag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the conversion starting at text[0] == '%', and its kind letter
// ('%', 'd', 's'); 0 when the sequence is not one we accept.
u32 scan_conversion(const char* text, char* kind) {
  u32 i = 1;
  if (text[i] == '%') {
    *kind = '%';
    return 2;
  }
  while (is_flag(text[i])) ++i;
  while (is_digit(text[i])) ++i;
  if (text[i] == '.') {
    ++i;
    while (is_digit(text[i])) ++i;
  }
  char c = text[i];
  if (c == 'd' || c == 'i') {
    *kind = 'd';
    return i + 1;
  }
  if (c == 's') {
    *kind = 's';
    return i + 1;
  }
  return 0;
}

}  // namespace

bool text_format_kinds(const char* text, char* out, u32 out_size) {
  u32 n = 0;
  if (out_size == 0) return false;
  out[0] = '\0';
  for (u32 i = 0; text[i] != '\0';) {
    if (text[i] != '%') {
      ++i;
      continue;
    }
    char kind = 0;
    u32 len = scan_conversion(text + i, &kind);
    if (len == 0) return false;
    if (kind != '%') {
      if (n + 1 >= out_size) return false;
      out[n++] = kind;
      out[n] = '\0';
    }
    i += len;
  }
  return true;
}

bool text_format_matches(const char* text, const char* kinds) {
  char found[16];
  if (!text_format_kinds(text, found, sizeof found)) return false;
  return std::strcmp(found, kinds) == 0;
}

void text_format_strip(char* text) {
  u32 w = 0;
  for (u32 r = 0; text[r] != '\0';) {
    if (text[r] != '%') {
      text[w++] = text[r++];
      continue;
    }
    if (text[r + 1] == '%') {
      text[w++] = '%';
      text[w++] = '%';
      r += 2;
      continue;
    }
    // Skip flags, width, precision, length letters and the conversion letter.
    ++r;
    while (text[r] != '\0' && (is_flag(text[r]) || is_digit(text[r]) || text[r] == '.' || text[r] == '*'))
      ++r;
    while (text[r] == 'h' || text[r] == 'l' || text[r] == 'L' || text[r] == 'q' || text[r] == 'j' ||
           text[r] == 'z' || text[r] == 't')
      ++r;
    // The conversion letter goes too, but never half of a double-byte character.
    if ((text[r] >= 'a' && text[r] <= 'z') || (text[r] >= 'A' && text[r] <= 'Z')) ++r;
  }
  text[w] = '\0';
}
