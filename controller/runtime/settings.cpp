// Controller settings file: parsing and the values read. See settings.h.
#include "controller/runtime/settings.h"

#include <cstdio>
#include <cstring>

#include "controller/runtime/port.h"
#include "platform/hostfile/host_file.h"

namespace {

// Reads a small text file of key = value lines into a private struct and hands out the strings in
// it. A load first empties what is held, reads the whole file into a fixed buffer, parses it into
// a local copy and assigns that copy only when every line and the key count are right, so a partly
// valid file leaves nothing behind. The getters point straight into the held struct. The number of
// a faulty line is kept apart from the result code and outlives the load.
constexpr u32 FILE_MAX = 4096;  // a settings file is a few lines
constexpr u32 KEY_MAX = 32;

// Each array has room for its terminator. An all-zero struct reads as empty strings, which is how
// "unset" is represented.
struct Settings {
  char passwords[FW_PASSWORD_LEVELS][FW_PASSWORD_MAX_DIGITS + 1];
  char format_code[FW_FORMAT_CODE_LEN + 1];
};

// Kept out of the firmware's named globals so that no state dump reaches it.
Settings s_settings;
// Set only by a fault found in a particular line. It stays 0 when the file is too long or a key
// never appeared, so FW_SETTINGS_INCOMPLETE with a line number means a key given twice, and
// without one a missing key.
u32 s_error_line;

// Counting '\r' as a blank lets files with CRLF line ends parse like those with LF.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(const char* s, u32 n) {
  for (u32 i = 0; i < n; ++i)
    if (!is_digit(s[i])) return false;
  return true;
}

// Cuts blanks from both ends of [*begin, *end).
void trim(const char** begin, const char** end) {
  while (*begin < *end && is_blank(**begin)) ++*begin;
  while (*end > *begin && is_blank((*end)[-1])) --*end;
}

bool key_is(const char* key, u32 key_len, const char* name) {
  return std::strlen(name) == key_len && std::memcmp(key, name, key_len) == 0;
}

// Parses one key = value line into out; a result code.
i32 parse_line(const char* begin, const char* end, Settings* out, u32* seen) {
  // The search is bounded by end because the text is not NUL-terminated. The first '=' splits the
  // line; a second one stays in the value and fails the digit check.
  const char* eq = static_cast<const char*>(std::memchr(begin, '=', static_cast<size_t>(end - begin)));
  if (eq == nullptr) return FW_SETTINGS_MALFORMED;
  const char* key = begin;
  const char* key_end = eq;
  const char* value = eq + 1;
  const char* value_end = end;
  trim(&key, &key_end);
  trim(&value, &value_end);
  u32 key_len = static_cast<u32>(key_end - key);
  u32 value_len = static_cast<u32>(value_end - value);
  if (key_len == 0 || key_len > KEY_MAX) return FW_SETTINGS_MALFORMED;

  for (u32 level = 0; level < FW_PASSWORD_LEVELS; ++level) {
    char name[KEY_MAX];
    std::snprintf(name, sizeof name, "level%u_password", level);
    if (!key_is(key, key_len, name)) continue;
    // The length must match exactly: level 0 takes 8 digits, level 4 takes 8 - 4 = 4. This also
    // keeps the copy below within its 9 bytes.
    if (value_len != FW_PASSWORD_MAX_DIGITS - level || !all_digits(value, value_len)) return FW_SETTINGS_BAD_VALUE;
    if (*seen & (1u << level)) return FW_SETTINGS_INCOMPLETE;
    *seen |= 1u << level;
    std::memcpy(out->passwords[level], value, value_len);
    out->passwords[level][value_len] = 0;
    return FW_SETTINGS_OK;
  }
  if (key_is(key, key_len, "format_code")) {
    // The length is tested first, so value[0] and the three digits after it exist when they are
    // read.
    if (value_len != FW_FORMAT_CODE_LEN || value[0] != '-' || !all_digits(value + 1, FW_FORMAT_CODE_LEN - 1) ||
        std::memcmp(value, "-999", FW_FORMAT_CODE_LEN) == 0) {
      return FW_SETTINGS_BAD_VALUE;
    }
    // Bits 0-4 of seen belong to the password levels; the format code takes the next one, bit 5.
    constexpr u32 bit = 1u << FW_PASSWORD_LEVELS;
    if (*seen & bit) return FW_SETTINGS_INCOMPLETE;
    *seen |= bit;
    std::memcpy(out->format_code, value, FW_FORMAT_CODE_LEN);
    out->format_code[FW_FORMAT_CODE_LEN] = 0;
    return FW_SETTINGS_OK;
  }
  return FW_SETTINGS_UNKNOWN_KEY;
}

// Stops at the first line that fails, leaving out partly filled; the caller must then discard it.
// Blank and comment lines are counted too, so the reported number matches the one an editor shows.
i32 parse(const char* text, u32 n, Settings* out) {
  u32 seen = 0;
  u32 line = 0;
  const char* p = text;
  const char* end = text + n;
  while (p < end) {
    ++line;
    const char* eol = p;
    while (eol < end && *eol != '\n') ++eol;
    const char* b = p;
    const char* e = eol;
    trim(&b, &e);
    if (b < e && *b != '#') {
      i32 r = parse_line(b, e, out, &seen);
      if (r != FW_SETTINGS_OK) {
        s_error_line = line;
        return r;
      }
    }
    // A last line without '\n' ends at end, so p must not step past it.
    p = eol < end ? eol + 1 : end;
  }
  // Five levels and the format code give (1 << 6) - 1 = 63, all six bits set.
  constexpr u32 all = (1u << (FW_PASSWORD_LEVELS + 1)) - 1;
  if (seen != all) return FW_SETTINGS_INCOMPLETE;
  return FW_SETTINGS_OK;
}

}  // namespace

void fw_settings_clear() {
  // Volatile stores, so that the secrets do not outlive a clear.
  volatile char* p = reinterpret_cast<volatile char*>(&s_settings);
  for (size_t i = 0; i < sizeof s_settings; ++i) p[i] = 0;
}

i32 fw_settings_load(const char* path) {
  fw_settings_clear();
  s_error_line = 0;
  if (path == nullptr) return FW_SETTINGS_MISSING;
  static char text[FILE_MAX + 1];
  size_t n = 0;
  {
    PortHostCall guard;
    std::FILE* f = host_open_read(path);
    if (f == nullptr) return host_entry(path) == HostEntry::other ? FW_SETTINGS_NOT_A_FILE : FW_SETTINGS_MISSING;
    // Asks for one byte more than FILE_MAX, so a file that is too long shows as n = 4097 without
    // its size being queried.
    n = std::fread(text, 1, sizeof text, f);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return FW_SETTINGS_MISSING;
  }
  i32 r = n > FILE_MAX ? FW_SETTINGS_MALFORMED : FW_SETTINGS_OK;
  Settings parsed{};
  if (r == FW_SETTINGS_OK) r = parse(text, static_cast<u32>(n), &parsed);
  // The only place that fills the held settings; until here they are empty from the clear at the
  // top.
  if (r == FW_SETTINGS_OK) s_settings = parsed;
  volatile char* t = text;
  for (size_t i = 0; i < sizeof text; ++i) t[i] = 0;
  volatile char* q = reinterpret_cast<volatile char*>(&parsed);
  for (size_t i = 0; i < sizeof parsed; ++i) q[i] = 0;
  return r;
}

i32 fw_settings_load_from(const char* folder) {
  if (folder == nullptr) return FW_SETTINGS_MISSING;
  char path[1024];
  int n = std::snprintf(path, sizeof path, "%s/%s", folder, FW_SETTINGS_FILE);
  // snprintf returns the length it needed, so a result of 1024 or more means the path was cut. The
  // load that would have emptied the settings is not reached, hence the clear here.
  if (n < 0 || n >= static_cast<int>(sizeof path)) {
    fw_settings_clear();
    return FW_SETTINGS_MISSING;
  }
  return fw_settings_load(path);
}

u32 fw_settings_error_line() { return s_error_line; }

const char* fw_settings_result_text(i32 result) {
  switch (result) {
    case FW_SETTINGS_OK: return "read";
    case FW_SETTINGS_MISSING: return "cannot be read";
    case FW_SETTINGS_MALFORMED: return "a line is not \"key = value\"";
    case FW_SETTINGS_UNKNOWN_KEY: return "unknown key";
    case FW_SETTINGS_BAD_VALUE: return "a value has the wrong length or form";
    case FW_SETTINGS_INCOMPLETE: return "a key is missing or given twice";
    case FW_SETTINGS_NOT_A_FILE: return "is not a file (a link, folder, pipe or device)";
  }
  return "unknown result";
}

// The pointer leads into the held settings, so a later load or clear changes the text behind it.
const char* fw_settings_password(u32 level) {
  return level < FW_PASSWORD_LEVELS ? s_settings.passwords[level] : "";
}

const char* fw_settings_format_code() { return s_settings.format_code; }
