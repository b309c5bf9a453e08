/*
 * Loads the display texts of one language, plus the PLC comments of the ladder file, into fixed
 * tables that stay in memory. lang_load_all settles the language first and then runs the loaders
 * in an order that matters: plc_load_texts comes last because it writes into symbol tables that
 * the PlcState and PlcValue loaders clear and fill. CncDiag and ParMean run through the same
 * functions, told apart by a RecordTable, and keep their texts in pool blocks, while the other
 * texts sit in static arrays. The section readers stop at the next header by seeking back to its
 * start, so the following read finds it again. A file that cannot be opened raises alarm 302, and
 * loading goes on with the next one.
 */
#include "controller/display/texts.h"

#include <cstring>

#include "controller/display/mmi_digits.h"
#include "controller/display/text_format.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/hw_stubs.h"
#include "controller/runtime/param.h"

// ---------------------------------------------------------------- tables

u8 g_lang_index;
// Indexed by g_lang_index, which lang_load_all masks to 0-7. Entry 0 is also the fallback when a
// file of the chosen language is absent.
const char* const g_lang_ext[LANG_COUNT] = {".CHI", ".ENG", ".FRN", ".SPN", ".GRM", ".ITA", ".RUS", ".HNG"};

// The texts lie back to back, each with its terminator, and g_view_text_used is the offset of the
// first free byte. After "Yes" and "No" it stands at 4 + 3 = 7.
char g_view_text_pool[VIEW_POOL_BYTES];
u32 g_view_text_used;
u32 g_view_text_count;
char* g_view_texts[VIEW_TEXTS];
// Index of each section's first text in g_view_texts. With bases 0 and 12 for sections 0 and 1,
// section 0 owns texts 0 to 11; the last section read ends at g_view_text_count.
u16 g_view_text_base[VIEW_SECTIONS];
u32 g_view_section_count;

LangRecord g_diag_records[DIAG_RECORDS];
LangRecord g_param_records[PARAM_RECORDS];
// The four pool pointers stay null until pools_init creates the pools, and they are kept across
// reloads: a reload returns the blocks, not the pools.
BlockPool* g_diag_text_pool;
BlockPool* g_diag_bit_pool;
BlockPool* g_param_text_pool;
BlockPool* g_param_bit_pool;

char g_alarm_texts[ALARM_TEXT_ROWS][ALARM_TEXT_BYTES];
AlarmTextRange g_alarm_text_index[ALARM_TEXT_ROWS];

// In each record text[0] belongs to the whole byte and text[1] to text[8] to bits 0 to 7, so bit b
// is found at text[b + 1]. The array sizes are repeated in plc_byte_table and in
// lang_load_plc_state_texts and must change together.
PlcSymbolRecord g_plc_texts_x[30];
PlcSymbolRecord g_plc_texts_y[20];
PlcSymbolRecord g_plc_texts_f[256];
PlcSymbolRecord g_plc_texts_g[256];
PlcSymbolRecord g_plc_texts_a[25];
PlcSymbolRecord g_plc_texts_k[40];
PlcSymbolRecord g_plc_texts_r[1000];
char g_plc_cmt_t[100][PLC_CMT_BYTES];
char g_plc_cmt_c[100][PLC_CMT_BYTES];
char g_plc_cmt_dt[100][PLC_CMT_BYTES];
char g_plc_cmt_dc[100][PLC_CMT_BYTES];
char g_plc_cmt_d[1000][PLC_CMT_BYTES];

// Each row gives section, entry and the argument kinds its caller passes. Entry is the position
// among the section's ID lines, from 0, so a line added to the file ahead of it shifts the match.
// For {25, 5, "ddd"} a text like "%d-%02d-%02d" passes, while one with two conversions is
// stripped.
const ViewFormat g_view_formats[] = {
    {6, 5, "ss"},    // program directory: size and comment of the cursor program
    {13, 7, "d"},    // CNC alarm count
    {13, 9, "d"},    // program line of a CNC alarm
    {14, 4, "d"},    // PLC alarm count
    {14, 7, "d"},    // operator message count
    {24, 10, "d"},   // level page: the level a step leads to
    {25, 5, "ddd"},  // clock page: year, month, day
};
const u32 g_view_format_count = sizeof g_view_formats / sizeof g_view_formats[0];

namespace {

// Block storage of the four pools.
char s_diag_text_blocks[DIAG_TEXT_BLOCKS][LANG_TEXT_BYTES];
// One block is the eight text pointers of a bit record, one for each bit; the texts themselves
// come from the text pool.
char* s_diag_bit_blocks[DIAG_BIT_BLOCKS][8];
char s_param_text_blocks[PARAM_TEXT_BLOCKS][LANG_TEXT_BYTES];
char* s_param_bit_blocks[PARAM_BIT_BLOCKS][8];

const char* const kLangBases[6] = {"ViewLang", "CncDiag", "ParMean", "Alarm", "PlcState", "PlcValue"};
constexpr u32 LANG_NAME_BYTES = 16;
constexpr u32 PLC_LINE_BYTES = 64;         // PlcState/PlcValue lines: 59 bytes at most, longer ones stop the file
constexpr u32 LDX_LINE_MAX = 290;          // ladder file text lines
constexpr u32 LDX_TEXT_END = 155;          // a PLC_ALARM text stops before this character
constexpr u32 LDX_SYMBOL_BIT_TEXT = 36;
constexpr u32 LDX_SYMBOL_ITEM_TEXT = 38;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// Decimal digits at text (none: 0), stopping at the first other character,
// at max digits or at end; saturates instead of overflowing. *used gets the
// number of digits taken.
u32 read_digits(const char* text, u32 end, u32 max, u32* used) {
  u32 value = 0, n = 0;
  while (n < max && n < end && is_digit(text[n])) {
    u32 d = static_cast<u32>(text[n] - '0');
    // The test is made before multiplying, so the product cannot wrap: 429496729 followed by 5
    // still gives 4294967295, followed by 6 it saturates. A saturated value stays saturated, so
    // the callers' range checks refuse it.
    value = value > (0xFFFFFFFFu - d) / 10u ? 0xFFFFFFFFu : value * 10u + d;
    ++n;
  }
  if (used != nullptr) *used = n;
  return value;
}

// Copies at most max characters of src (stopping at a line end) into a slot
// of slot_size bytes, always terminated.
void copy_text(char* slot, u32 slot_size, const char* src, u32 max) {
  u32 n = 0;
  // n + 1 keeps one byte back for the terminator, so slot_size must be at least 1.
  while (n < max && n + 1 < slot_size && !is_line_end(src[n])) {
    slot[n] = src[n];
    ++n;
  }
  slot[n] = '\0';
}

// "CncDiag" and ".ENG" give "CncDiag.ENG". out must hold LANG_NAME_BYTES; a longer result is cut
// to 15 characters.
void make_name(char* out, const char* base, const char* ext) {
  std::strncpy(out, base, LANG_NAME_BYTES - 1);
  // strncpy writes no terminator when base fills the whole count, and the strlen below depends on
  // one.
  out[LANG_NAME_BYTES - 1] = '\0';
  std::strncat(out, ext, LANG_NAME_BYTES - 1 - std::strlen(out));
}

void raise_missing(const char* name) {
  g_alm_present = 1;
  g_alm_last_number = 302;
  alm_raise(302, 0, 0, 0, 1, name);
}

bool at_end(FsHandle file) { return fs_tell(file) >= fs_file_length(file); }

// ---- CncDiag and ParMean share everything but their tables and pools.

struct RecordTable {
  LangRecord* records;
  u32 size;
  // Pointers to the pool variables, not to the pools: the constant tables below exist before
  // pools_init has created anything.
  BlockPool** text_pool;
  BlockPool** bit_pool;
  void* text_storage;
  u32 text_blocks;
  void* bit_storage;
  u32 bit_blocks;
};

const RecordTable kDiag = {g_diag_records,      DIAG_RECORDS,     &g_diag_text_pool, &g_diag_bit_pool,
                           s_diag_text_blocks, DIAG_TEXT_BLOCKS, s_diag_bit_blocks, DIAG_BIT_BLOCKS};
const RecordTable kParam = {g_param_records,      PARAM_RECORDS,     &g_param_text_pool, &g_param_bit_pool,
                            s_param_text_blocks, PARAM_TEXT_BLOCKS, s_param_bit_blocks, PARAM_BIT_BLOCKS};

// Creates only the pools that are still missing, so it can run before each load. The bit pool is
// not tried when the text pool failed, and the caller gets the first error.
u8 pools_init(const RecordTable& t) {
  u8 err = OS_NO_ERR;
  if (*t.text_pool == nullptr) *t.text_pool = os_pool_create(t.text_storage, t.text_blocks, LANG_TEXT_BYTES, &err);
  if (err != OS_NO_ERR) return err;
  if (*t.bit_pool == nullptr) *t.bit_pool = os_pool_create(t.bit_storage, t.bit_blocks, 8 * sizeof(char*), &err);
  return err;
}

// Returns null when the pool is missing or gives no block. The clearing matters: a fresh bit block
// must hold eight null pointers, because free_records and store_text return any non-null pointer
// to the pool.
void* zeroed_block(BlockPool* pool, u32 size) {
  if (pool == nullptr) return nullptr;
  u8 err = OS_NO_ERR;
  void* b = os_pool_get(pool, &err);
  if (b != nullptr) std::memset(b, 0, size);
  return b;
}

char* text_block(const RecordTable& t) {
  return static_cast<char*>(zeroed_block(*t.text_pool, LANG_TEXT_BYTES));
}
char** bit_block(const RecordTable& t) { return static_cast<char**>(zeroed_block(*t.bit_pool, 8 * sizeof(char*))); }

// Returns every block of the table's records to its pool and empties them.
void free_records(const RecordTable& t) {
  for (u32 i = 0; i < t.size; ++i) {
    LangRecord& r = t.records[i];
    if (r.title != nullptr) os_pool_put(*t.text_pool, r.title);
    if (r.bits != nullptr) {
      // The bit texts go back first, since their pointers are stored in the block that is returned
      // after them.
      for (u32 b = 0; b < 8; ++b)
        if (r.bits[b] != nullptr) os_pool_put(*t.text_pool, r.bits[b]);
      os_pool_put(*t.bit_pool, r.bits);
    }
    // Clears the pointers just returned, so that a second call does not put the same blocks back
    // twice.
    r = LangRecord{};
  }
}

// Replaces *slot by a new block holding value (79 characters at most). With
// the pool used up the text is dropped.
void store_text(const RecordTable& t, char** slot, const char* value) {
  // The old block is returned before a new one is asked for, so a repeated key can still be stored
  // when the pool has run out.
  if (*slot != nullptr) os_pool_put(*t.text_pool, *slot);
  *slot = text_block(t);
  if (*slot != nullptr) copy_text(*slot, LANG_TEXT_BYTES, value, LANG_TEXT_BYTES - 1);
}

// Takes one line of a section and cuts it in place. Blank lines, comments and headers leave rec
// untouched; any other line marks the record with its number and kind, even when the key is
// unknown. A key given twice keeps the later value.
void parse_record(const RecordTable& t, char* line, LangRecord* rec, u32 kind, u32 number) {
  char* key = nullptr;
  char* value = nullptr;
  if (lang_split_record(line, &key, &value) != 0) return;
  rec->number = number;
  rec->kind = kind;
  // The pointer block is fetched at the first record line of a bit section and then reused. If
  // none was free, the title is still stored and the bit texts are dropped.
  if (kind == LANG_KIND_BIT && rec->bits == nullptr) rec->bits = bit_block(t);
  if (std::strcmp(key, "title") == 0) {
    store_text(t, &rec->title, value);
    return;
  }
  if (kind != LANG_KIND_BIT || key[0] != 'b' || rec->bits == nullptr) return;
  u32 len = static_cast<u32>(std::strlen(key + 1));
  u32 used = 0;
  // The whole rest of the key must be digits: "b3" gives bit 3 with used equal to len, "b1x" stops
  // at used 1 of len 2.
  u32 bit = read_digits(key + 1, len, len, &used);
  if (used == 0 || used != len || bit > 7) return;  // "b9", "b", "b1x" are not bit keys
  store_text(t, &rec->bits[bit], value);
}

// Reads the record lines of one section into rec, up to the next header
// (the file is left at that header's line). 0 when a header follows, -1 at
// the end of the file or on a read error.
i32 load_section(const RecordTable& t, FsHandle file, LangRecord* rec, u32 kind, u32 number) {
  char line[LANG_LINE_BYTES + 1];
  for (;;) {
    // Taken before the read, so that seeking to it puts the header line back for the caller.
    u32 pos = fs_tell(file);
    if (lang_read_line(file, line, sizeof line) < 0) return -1;
    char* key = nullptr;
    char* value = nullptr;
    char probe[LANG_LINE_BYTES + 1];
    // The header test runs on a copy because lang_split_record cuts the key off in place, and
    // parse_record needs the line whole.
    std::memcpy(probe, line, sizeof probe);
    if (lang_split_record(probe, &key, &value) == 1) {
      fs_seek(file, static_cast<i32>(pos));
      return 0;
    }
    // With a null rec the lines are still read up to the next header, but nothing is stored.
    if (rec != nullptr) parse_record(t, line, rec, kind, number);
  }
}

// Fills the table in file order: each "bit" or "word" section takes the next record, whatever its
// number. Expects the records to have been emptied, as load_record_texts does through
// free_records.
void load_file(const RecordTable& t, FsHandle file) {
  char line[LANG_LINE_BYTES + 1];
  u32 next = 0;
  i32 n = lang_read_line(file, line, sizeof line);
  while (n >= 0) {
    char* key = nullptr;
    char* value = nullptr;
    if (lang_split_record(line, &key, &value) != 1) {
      n = lang_read_line(file, line, sizeof line);
      continue;
    }
    // The line is still whole here, because lang_split_record returns 1 for a header before it
    // writes to the line.
    char* name = lang_section_name(line);
    u32 number = 0;
    u32 kind = name != nullptr ? lang_section_kind(name, &number) : LANG_KIND_EMPTY;
    if (kind == LANG_KIND_EMPTY) {  // another section: its lines are skipped
      n = lang_read_line(file, line, sizeof line);
      continue;
    }
    // A number outside 0-320 takes the rest of the file with it; its record
    // stays empty. Sections beyond the table are dropped.
    if (number > LANG_SECTION_NUMBER_MAX || next >= t.size) return;
    if (load_section(t, file, &t.records[next++], kind, number) != 0) return;
    n = lang_read_line(file, line, sizeof line);
  }
}

// Only a pool error gives a non-zero result; a missing file raises its alarm and returns 0 with
// the table empty. The pools come first because free_records returns blocks to them, and freeing
// comes before opening so that no text of the previous language survives.
u32 load_record_texts(const RecordTable& t, const char* name) {
  u8 err = pools_init(t);
  if (err != OS_NO_ERR) return err;
  free_records(t);
  FsHandle file = fs_open(FS_PART_SYS, name, FS_MODE_READ);
  if (file == nullptr) {
    raise_missing(name);
    return 0;
  }
  load_file(t, file);
  fs_close(file);
  return 0;
}

// ---- ViewLang

// Sections the file did not hold point past the last text, so that no page
// reads another section's texts through them.
void finish_view_bases() {
  u16 end = static_cast<u16>(g_view_text_count);
  for (u32 s = g_view_section_count; s < VIEW_SECTIONS; ++s) g_view_text_base[s] = end;
}

// Turns section and entry into an index of g_view_texts; the returned 0 means nothing unless *ok
// is true.
u32 view_index(u32 section, u32 entry, bool* ok) {
  *ok = false;
  if (section >= g_view_section_count) return 0;
  u32 first = g_view_text_base[section];
  u32 end = section + 1 < g_view_section_count ? g_view_text_base[section + 1] : g_view_text_count;
  // Bases never fall from one section to the next, so end - first does not wrap. With first 12 and
  // end 20, entry 7 gives index 19 and entry 8 is refused instead of reaching the next section.
  if (entry >= end - first || first + entry >= VIEW_TEXTS) return 0;
  *ok = true;
  return first + entry;
}

// Compares the loaded texts with g_view_formats and strips the conversions of those that do not
// fit. For kinds "d", "No. %s" becomes "No. ", which prints without reading an argument. Entries
// the file did not hold are passed over.
void check_view_formats() {
  for (u32 i = 0; i < g_view_format_count; ++i) {
    bool ok = false;
    u32 idx = view_index(g_view_formats[i].section, g_view_formats[i].entry, &ok);
    if (!ok || g_view_texts[idx] == nullptr) continue;
    if (!text_format_matches(g_view_texts[idx], g_view_formats[i].kinds)) text_format_strip(g_view_texts[idx]);
  }
}

// ---- ladder file lines

// One physical line of at most max bytes (its line end included); the rest
// of a longer line is read and dropped, so that it is not taken for a line
// of its own. Returns the length kept, 0 at the end of the file.
u32 read_ldx_line(FsHandle file, char* buffer, u32 max) {
  u32 n = fs_read_line_max(file, buffer, max);
  // The test for 0 must stand first, as buffer[n - 1] would otherwise lie before the buffer. A
  // last character that is no line end means the line was cut at max, or that the file ended
  // without one.
  if (n == 0 || buffer[n - 1] == '\n' || buffer[n - 1] == '\r') return n;
  char rest[LDX_LINE_MAX + 1];
  for (;;) {
    u32 m = fs_read_line_max(file, rest, LDX_LINE_MAX);
    if (m == 0 || rest[m - 1] == '\n' || rest[m - 1] == '\r') break;
  }
  return n;
}

// The line without its end equals word.
bool line_is(const char* line, u32 n, const char* word) {
  while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) --n;
  // Comparing the lengths as well keeps a longer line that merely starts with word, such as
  // "PLC_ALARM 5", from matching.
  return std::strlen(word) == n && std::strncmp(line, word, n) == 0;
}

// Gives the table of an area letter and its number of bytes, which callers must check their index
// against; null and 0 for other letters.
PlcSymbolRecord* plc_byte_table(char area, u32* size) {
  switch (area) {
    case 'X': *size = 30; return g_plc_texts_x;
    case 'Y': *size = 20; return g_plc_texts_y;
    case 'F': *size = 256; return g_plc_texts_f;
    case 'G': *size = 256; return g_plc_texts_g;
    case 'A': *size = 25; return g_plc_texts_a;
    case 'K': *size = 40; return g_plc_texts_k;
    case 'R': *size = 1000; return g_plc_texts_r;
    default: *size = 0; return nullptr;
  }
}

// One line of PLC_ALARM: "a" (leading blanks), the number from character 5,
// an optional TAB and the A bit's comment.
void plc_alarm_line(const char* line, u32 n) {
  u32 i = 0;
  while (i < n && is_blank(line[i])) ++i;
  u32 used = 0;
  u32 a = read_digits(line + i, n - i, 10, &used);
  if (used == 0 || a >= PLC_ALARM_BITS) return;  // no index, or past the 200 A bits: dropped
  u32 number = n > 5 ? read_digits(line + 5, n - 5, 5, &used) : 0;
  if (n <= 5) used = 0;
  // A bit 13 is byte 1, bit 5, so its number goes to [1][5] and its comment to text[6] of record
  // 1. A line without digits at character 5 stores 0.
  g_alm_plc_bit_numbers[a / 8][a % 8] = number;
  u32 t = 5 + used;
  if (t >= n || line[t] != '\t') return;
  char* slot = g_plc_texts_a[a / 8].text[a % 8 + 1];
  // Only characters from 5 on are written. Characters 0 to 4 keep what the PlcState file put
  // there, which is why that file has to be loaded earlier.
  slot[5] = ' ';
  u32 k = 0;
  const char* src = line + t + 1;
  while (t + 1 + k < n && t + 1 + k < LDX_TEXT_END && src[k] != '\t' && !is_line_end(src[k]) &&
         6 + k + 1 < PLC_TEXT_BYTES) {
    slot[6 + k] = src[k];
    ++k;
  }
  slot[6 + k] = '\0';
}

// One symbol line of PLC_SYMBOL (the area letter at character 5).
void plc_symbol_line(const char* line, u32 n) {
  if (n <= 6) return;
  char area = line[5];
  // Timer, counter and data items have one comment each. "T12" with the T at character 5 gives
  // item 12 and text from character 9, one separator being skipped; in "DT5" the second letter
  // picks the table and the digits start one character later.
  if (area == 'T' || area == 'C' || area == 'D') {
    u32 i = 6;
    char sub = 0;
    if (line[6] == 'T' || line[6] == 'C') {
      sub = line[6];
      i = 7;
    }
    u32 used = 0;
    u32 item = read_digits(line + i, n - i, 10, &used);
    u32 start = i + used + 1;
    char(*table)[PLC_CMT_BYTES] = nullptr;
    u32 size = 100;
    if (area == 'T') table = g_plc_cmt_t;
    else if (area == 'C') table = g_plc_cmt_c;
    else if (sub == 'T') table = g_plc_cmt_dt;
    else if (sub == 'C') table = g_plc_cmt_dc;
    else {
      table = g_plc_cmt_d;
      size = 1000;
    }
    if (item >= size) return;
    char* slot = table[item];
    u32 k = 0;
    while (start + k < n && k < LDX_SYMBOL_ITEM_TEXT && line[start + k] != '\t' && !is_line_end(line[start + k]) &&
           k + 1 < PLC_CMT_BYTES) {
      slot[k] = line[start + k];
      ++k;
    }
    slot[k] = '\0';
    return;
  }
  u32 size = 0;
  PlcSymbolRecord* table = plc_byte_table(area, &size);
  // A comments are not taken from symbol lines; in the ladder file they come from PLC_ALARM.
  if (table == nullptr || area == 'A') return;
  u32 used = 0;
  u32 b = read_digits(line + 6, n - 6, 10, &used);
  u32 stop = 6 + used;
  if (stop >= n) return;
  bool stored = area != 'F' && area != 'G';  // F and G comments are read but kept by nobody
  if (b >= size) return;
  char* slot = nullptr;
  u32 start = 0;
  u32 k = 0;
  // A TAB right after the byte number means a comment for the whole byte, kept in text[0] without
  // a prefix.
  if (line[stop] == '\t') {
    slot = table[b].text[0];
    start = stop + 1;
  } else {
    char bit_char = stop + 1 < n ? line[stop + 1] : '0';
    u32 bit = bit_char >= '0' && bit_char <= '7' ? static_cast<u32>(bit_char - '0') : 0;
    slot = table[b].text[bit + 1];
    // Skips the separator, the bit digit and one character after it. For "X12.3" from character 5,
    // stop is 8, the bit digit is at 9 and the text starts at 11; it is stored in text[4] of byte
    // 12 as "Bit3: " and the comment.
    start = stop + 3;
    if (stored) {
      slot[0] = 'B';
      slot[1] = 'i';
      slot[2] = 't';
      slot[3] = bit_char;
      slot[4] = ':';
      slot[5] = ' ';
    }
    k = 6;
  }
  if (!stored) return;
  u32 m = 0;
  while (start + m < n && m < LDX_SYMBOL_BIT_TEXT && line[start + m] != '\t' && !is_line_end(line[start + m]) &&
         k + 1 < PLC_TEXT_BYTES) {
    slot[k++] = line[start + m];
    ++m;
  }
  slot[k] = '\0';
}

}  // namespace

// ---------------------------------------------------------------- parsing

i32 lang_read_line(FsHandle file, char* buffer, u32 max) {
  // Returns the length without the line end, so 0 is an empty line and not the end of the file. -1
  // means the end, -2 a read error or bad arguments. A last line without a line end is returned
  // normally, and the end is reported by the next call.
  if (file == nullptr || max == 0) return -2;
  u32 n = 0;
  bool got = false;
  for (;;) {
    if (n + 1 >= max) break;  // buffer full: the rest comes as the next line
    char c = 0;
    if (fs_read(file, &c, 1) != 1) {
      if (!got) {
        buffer[0] = '\0';
        return at_end(file) ? -1 : -2;
      }
      break;
    }
    got = true;
    if (c == '\0' || c == '\n') break;
    if (c == '\r') {  // CR LF, or a CR of its own
      u32 pos = fs_tell(file);
      char d = 0;
      // One character is read ahead to swallow the LF of a CR LF pair; any other character belongs
      // to the next line and is given back by seeking.
      if (fs_read(file, &d, 1) == 1 && d != '\n') fs_seek(file, static_cast<i32>(pos));
      break;
    }
    buffer[n++] = c;
  }
  buffer[n] = '\0';
  return static_cast<i32>(n);
}

// Returns the name inside the brackets without outer blanks, or null when the line is no header.
// The result points into line, which is cut at the name's end, so it lives only as long as that
// buffer: "[ bit12 ]" gives "bit12".
char* lang_section_name(char* line) {
  char* p = line;
  while (is_blank(*p)) ++p;
  if (*p != '[') return nullptr;
  ++p;
  while (is_blank(*p)) ++p;
  char* end = p;
  while (*end != '\0' && *end != ']' && *end != ';' && *end != '#' && *end != '\n') ++end;
  while (end > p && is_blank(end[-1])) --end;
  *end = '\0';
  return p;
}

// Returns 0 for a record, 1 for a section header and -1 for a blank or comment line; key and value
// are set only for 0 and point into line. "title = Door" gives the key "title" and the value "
// Door" with its blank.
i32 lang_split_record(char* line, char** key, char** value) {
  char* p = line;
  while (is_blank(*p)) ++p;
  if (*p == '\0' || *p == '\r' || *p == '\n' || *p == ';' || *p == '#') return -1;
  if (*p == '[') return 1;
  char* line_end = p + std::strlen(p);
  char* eq = std::strchr(p, '=');
  char* key_end = p;
  while (*key_end != '\0' && *key_end != '=' && *key_end != ';' && *key_end != '#' && *key_end != '\n') ++key_end;
  while (key_end > p && is_blank(key_end[-1])) --key_end;
  // The value is everything after '=', blanks included; without '=' it is
  // empty. The key's end lies at or before the '=', so cutting the key never
  // touches the value.
  *value = eq != nullptr ? eq + 1 : line_end;
  *key_end = '\0';
  *key = p;
  return 0;
}

// Accepts exactly "bit" or "word" before the first digit, in lower case. "bit12" gives 12, "bit"
// alone gives 0, and "bits12" is LANG_KIND_EMPTY. *number is written only for an accepted name.
u32 lang_section_kind(const char* name, u32* number) {
  u32 lead = 0;
  while (name[lead] != '\0' && !is_digit(name[lead])) ++lead;
  u32 kind = LANG_KIND_EMPTY;
  if (lead == 3 && std::strncmp(name, "bit", 3) == 0) kind = LANG_KIND_BIT;
  if (lead == 4 && std::strncmp(name, "word", 4) == 0) kind = LANG_KIND_WORD;
  if (kind != LANG_KIND_EMPTY) {
    u32 rest = static_cast<u32>(std::strlen(name + lead));
    *number = read_digits(name + lead, rest, rest, nullptr);
  }
  return kind;
}

// ---------------------------------------------------------------- ViewLang

i32 lang_parse_view_record(char* line) {
  char* key = nullptr;
  char* value = nullptr;
  i32 r = lang_split_record(line, &key, &value);
  if (r != 0) return r;
  // Keys that do not begin with "ID" are skipped without taking an entry. What follows "ID" is
  // never read: texts are numbered by their order in the file.
  if (key[0] != 'I' || key[1] != 'D') return 0;
  if (g_view_text_count >= VIEW_TEXTS) return -2;
  u32 len = static_cast<u32>(std::strlen(value));
  char* slot = g_view_text_pool + g_view_text_used;
  g_view_texts[g_view_text_count] = slot;
  // len leaves out the terminator, which the copy below adds. The count and the used bytes move
  // only after this check, so a text that does not fit is not counted.
  if (g_view_text_used + len >= VIEW_POOL_BYTES - 1) return -2;  // the slot stays an empty text
  std::memcpy(slot, value, len + 1);
  g_view_text_used += len + 1;
  ++g_view_text_count;
  return 0;
}

i32 lang_load_view_section(FsHandle file, u32 section) {
  char line[LANG_LINE_BYTES + 1];
  for (;;) {
    // Looks for the next header and drops everything before it. The header's name is not read: the
    // first header in the file is section 0, the second section 1, and so on.
    i32 n = lang_read_line(file, line, sizeof line);
    if (n == -1) return -2;
    if (n < 0) return -1;
    char* key = nullptr;
    char* value = nullptr;
    if (lang_split_record(line, &key, &value) == 1) break;
  }
  if (section >= VIEW_SECTIONS) return -2;
  g_view_text_base[section] = static_cast<u16>(g_view_text_count);
  g_view_section_count = section + 1;
  for (;;) {
    u32 pos = fs_tell(file);
    i32 n = lang_read_line(file, line, sizeof line);
    if (n == -1) return 0;  // the end of the file ends the last section
    if (n < 0) return -1;
    i32 r = lang_parse_view_record(line);
    if (r == 1) {
      // The header is given back because the next call begins by searching for one; otherwise
      // every second section would be lost.
      fs_seek(file, static_cast<i32>(pos));
      return 0;
    }
    if (r == -2) return -2;
  }
}

i32 lang_load_view_texts(const char* name) {
  std::memset(g_view_text_pool, 0, sizeof g_view_text_pool);
  std::memset(g_view_texts, 0, sizeof g_view_texts);
  std::memset(g_view_text_base, 0, sizeof g_view_text_base);
  g_view_text_used = 0;
  g_view_text_count = 0;
  g_view_section_count = 0;
  FsHandle file = fs_open(FS_PART_SYS, name, FS_MODE_READ);
  // The bases are finished here as well, so that every lookup after a failed open yields an empty
  // text.
  if (file == nullptr) {
    raise_missing(name);
    finish_view_bases();
    return -1;
  }
  for (u32 s = 0; s < VIEW_SECTIONS && g_view_text_used < VIEW_POOL_BYTES; ++s)
    if (lang_load_view_section(file, s) != 0) break;
  fs_close(file);
  // Runs after the last section because it needs the final text count.
  finish_view_bases();
  check_view_formats();
  return 0;
}

const char* lang_view_text(u32 section, u32 entry) {
  bool ok = false;
  u32 idx = view_index(section, entry, &ok);
  // A missing text is an empty string and never null. Other results point into the pool, which the
  // next lang_load_view_texts clears.
  if (!ok || g_view_texts[idx] == nullptr) return "";
  return g_view_texts[idx];
}

// ---------------------------------------------------------------- CncDiag, ParMean

u8 lang_diag_pools_init() { return pools_init(kDiag); }
u8 lang_param_pools_init() { return pools_init(kParam); }
void lang_load_diag_file(FsHandle file) { load_file(kDiag, file); }
void lang_load_param_file(FsHandle file) { load_file(kParam, file); }
i32 lang_load_diag_section(FsHandle file, LangRecord* rec, u32 kind, u32 number) {
  return load_section(kDiag, file, rec, kind, number);
}
i32 lang_load_param_section(FsHandle file, LangRecord* rec, u32 kind, u32 number) {
  return load_section(kParam, file, rec, kind, number);
}
void lang_parse_diag_record(char* line, LangRecord* rec, u32 kind, u32 number) {
  parse_record(kDiag, line, rec, kind, number);
}
void lang_parse_param_record(char* line, LangRecord* rec, u32 kind, u32 number) {
  parse_record(kParam, line, rec, kind, number);
}
char* lang_diag_text_block() { return text_block(kDiag); }
char** lang_diag_bit_block() { return bit_block(kDiag); }
char* lang_param_text_block() { return text_block(kParam); }
char** lang_param_bit_block() { return bit_block(kParam); }

u32 lang_load_diag_texts(const char* name) { return load_record_texts(kDiag, name); }
u32 lang_load_param_texts(const char* name) { return load_record_texts(kParam, name); }

LangRecord* lang_find_param_record(LangRecord* table, u32 number) {
  for (u32 i = 0; i < PARAM_RECORDS; ++i)
    if (table[i].number == number) return &table[i];
  return nullptr;
}

// Frees a table given by the caller, whose blocks must come from the ParMean pools and which must
// hold PARAM_RECORDS records, as that size is taken over from kParam.
void lang_free_param_records(LangRecord* table) {
  RecordTable t = kParam;
  t.records = table;
  free_records(t);
}

// ---------------------------------------------------------------- Alarm

void lang_load_alarm_texts(const char* name) {
  std::memset(g_alarm_text_index, 0, sizeof g_alarm_text_index);
  std::memset(g_alarm_texts, 0, sizeof g_alarm_texts);
  FsHandle file = fs_open(FS_PART_SYS, name, FS_MODE_READ);
  if (file == nullptr) {
    g_alm_present = 1;
    // An alarm number already there is kept; 302 is entered only when the stored value is negative
    // as an i16.
    if (static_cast<i16>(g_alm_last_number) < 0) g_alm_last_number = 302;
    alm_raise(302, 0, 0, 0, 1, name);
    return;
  }
  char line[256];
  u32 row = 0;
  i32 prev = -1;
  while (row < ALARM_TEXT_ROWS) {
    u32 n = fs_read_line(file, line, sizeof line);
    if (n < 3) break;
    // A row whose number is not three digits cannot index the table: dropped.
    if (!is_digit(line[0]) || !is_digit(line[1]) || !is_digit(line[2])) continue;
    char digits[4] = {line[0], line[1], line[2], '\0'};
    i32 number = mmi_digits_to_int(digits);
    if (row == 0) {
      g_alarm_text_index[number] = {0, 0};
    } else {
      // Adjacent rows with one number form one range. Rows numbered 101, 101, 205 give first 0 and
      // last 1 for 101, and first and last 2 for 205. Dropped rows do not advance row, so the
      // ranges have no holes.
      g_alarm_text_index[number].last = row;
      if (number != prev) g_alarm_text_index[number].first = row;
    }
    // The text from character 4; the line end counts as text when it fits.
    u32 len = n > 4 ? n - 4 : 0;
    if (len > ALARM_ROW_TEXT_MAX) len = ALARM_ROW_TEXT_MAX;
    std::memcpy(g_alarm_texts[row], line + 4, len);
    g_alarm_texts[row][len] = '\0';
    prev = number;
    ++row;
  }
  fs_close(file);
}

// ---------------------------------------------------------------- PlcState, PlcValue

void lang_load_plc_state_texts(const char* name) {
  struct Area {
    PlcSymbolRecord* table;
    u32 bytes;
  };
  const Area areas[] = {{g_plc_texts_x, 30}, {g_plc_texts_y, 20}, {g_plc_texts_f, 256}, {g_plc_texts_g, 256},
                        {g_plc_texts_a, 25}, {g_plc_texts_k, 40}, {g_plc_texts_r, 1000}};
  for (const Area& a : areas) std::memset(a.table, 0, a.bytes * sizeof(PlcSymbolRecord));
  FsHandle file = fs_open(FS_PART_SYS, name, FS_MODE_READ);
  if (file == nullptr) {
    raise_missing(name);
    return;
  }
  char line[PLC_LINE_BYTES];
  bool ok = true;
  for (const Area& a : areas) {
    for (u32 b = 0; ok && b < a.bytes; ++b) {
      for (u32 j = 0; j < 9; ++j) {
        u32 n = fs_read_line(file, line, sizeof line);
        // Character 5 must be the digit j, '0' to '8'. This catches a lost or extra line at once,
        // before later texts land in the wrong bit. The length is tested first so that line[5] was
        // really read.
        if (n < 3 || n > 59 || n <= 5 || line[5] != static_cast<char>('0' + j)) {
          ok = false;  // a malformed line ends the file for good; what was read stays
          break;
        }
        if (n > 7) copy_text(a.table[b].text[j], PLC_TEXT_BYTES, line + 7, PLC_TEXT_MAX);
      }
    }
    if (!ok) break;
    os_delay(2);
  }
  fs_close(file);
}

void lang_load_plc_value_texts(const char* name) {
  struct Table {
    char (*slots)[PLC_CMT_BYTES];
    u32 items;
  };
  // The file has one line for each item in this order, 1400 in all, with the text from character
  // 6. The position alone decides the item, so one missing line would shift those after it.
  const Table tables[] = {{g_plc_cmt_t, 100}, {g_plc_cmt_c, 100}, {g_plc_cmt_dt, 100}, {g_plc_cmt_dc, 100},
                          {g_plc_cmt_d, 1000}};
  for (const Table& t : tables) std::memset(t.slots, 0, t.items * PLC_CMT_BYTES);
  FsHandle file = fs_open(FS_PART_SYS, name, FS_MODE_READ);
  if (file == nullptr) {
    raise_missing(name);
    return;
  }
  char line[PLC_LINE_BYTES];
  bool ok = true;
  for (const Table& t : tables) {
    for (u32 i = 0; ok && i < t.items; ++i) {
      u32 n = fs_read_line(file, line, sizeof line);
      if (n < 3 || n > 59) {
        ok = false;
        break;
      }
      if (n > 6) copy_text(t.slots[i], PLC_CMT_BYTES, line + 6, PLC_TEXT_MAX);
    }
    if (!ok) break;
    os_delay(2);
  }
  fs_close(file);
}

// ---------------------------------------------------------------- ladder text sections

void plc_load_texts(const char* name) {
  FsHandle file = fs_open(FS_PART_SYS, name, FS_MODE_READ);
  if (file == nullptr) {
    raise_missing(name);
    return;
  }
  char line[LDX_LINE_MAX + 1];
  u32 n = 0;
  for (;;) {
    n = read_ldx_line(file, line, LDX_LINE_MAX);
    if (n < 2) {  // the end, or a line too short: no text sections
      fs_close(file);
      return;
    }
    if (line_is(line, n, "PLC_ALARM")) break;
  }

  // Cleared only once PLC_ALARM is found; a ladder file without that section leaves the earlier
  // bit numbers in place.
  std::memset(g_alm_plc_bit_numbers, 0, sizeof g_alm_plc_bit_numbers);
  n = read_ldx_line(file, line, LDX_LINE_MAX);
  u32 count = 0;
  if (n > 10) {
    u32 i = 10;
    while (i < n && is_blank(line[i])) ++i;
    count = read_digits(line + i, n - i, 10, nullptr);
  }
  // Takes as many lines as the section announced, dropped ones included. An announced count that
  // is too high ends at the end of the file.
  for (u32 k = 0; k < count; ++k) {
    n = read_ldx_line(file, line, LDX_LINE_MAX);
    if (n == 0) break;
    plc_alarm_line(line, n);
  }

  bool open = false;
  u32 tips = 0;
  for (;;) {
    n = read_ldx_line(file, line, LDX_LINE_MAX);
    if (n < 2) break;
    if (line_is(line, n, "END_PLC_SYMBOL")) {
      // Reported when the section never opened or fewer lines came than TOTALTIPS announced, say 2
      // of 3. The texts stored so far are kept.
      if (!open || tips != 0) hw_debug_printf("\nfile error!\n");
      break;
    }
    if (!open) {
      open = line_is(line, n, "PLC_SYMBOL");
      continue;
    }
    // Each TOTALTIPS line restarts the countdown of symbol lines that follow it. Lines met while
    // tips is 0 are ignored.
    if (n >= 9 && std::strncmp(line, "TOTALTIPS", 9) == 0) {
      tips = n > 10 ? read_digits(line + 10, n - 10, 9, nullptr) : 0;
      continue;
    }
    if (tips > 0) {
      plc_symbol_line(line, n);
      --tips;
    }
  }
  fs_close(file);
}

// ---------------------------------------------------------------- all of it

void lang_load_all() {
  // Three bits of parameter 28 choose the language, and the mask keeps the index within the eight
  // extensions.
  g_lang_index = static_cast<u8>(g_bit_params[28] & 7u);
  char name[LANG_NAME_BYTES];
  for (const char* base : kLangBases) {
    make_name(name, base, g_lang_ext[g_lang_index]);
    if (!fs_exists(FS_PART_SYS, name)) {
      // One missing file moves the whole set to the first language, so that the screens do not mix
      // two. The fallback files are not checked here; their loaders raise the alarm.
      g_lang_index = 0;
      break;
    }
  }
  const char* ext = g_lang_ext[g_lang_index];
  make_name(name, "ViewLang", ext);
  lang_load_view_texts(name);
  os_delay(2);
  make_name(name, "CncDiag", ext);
  lang_load_diag_texts(name);
  os_delay(2);
  make_name(name, "ParMean", ext);
  lang_load_param_texts(name);
  os_delay(2);
  make_name(name, "Alarm", ext);
  lang_load_alarm_texts(name);
  os_delay(10);
  make_name(name, "PlcState", ext);
  lang_load_plc_state_texts(name);
  os_delay(10);
  make_name(name, "PlcValue", ext);
  lang_load_plc_value_texts(name);
  os_delay(10);
  // Must follow the PlcState and PlcValue loads, which zero the tables this call adds its comments
  // to. Its name carries no language extension.
  plc_load_texts("plc.ldx");
  os_delay(10);
}
