// Loader and compiler of the ladder file: version check, instruction lines
// compiled into g_plc_program with rung marks and every operand resolved to
// a checked location, labels and subprograms resolved, the PLC_INFO texts and
// the optional initial values of D, DC and DT.
//
// A file that does not fit (too many records, labels or tables), names an
// address outside its area, a length, timer or counter the instruction
// cannot take, a constant as a destination, an undefined label or
// subprogram, or lacks END1 and END2 is refused like a refused version
// (alarm 311), so that the scan never leaves its areas or its program.
#include <cstring>

#include "controller/plc/plc.h"
#include "controller/runtime/alarm.h"

// Turns the text of a ladder file into the record array that the scan runs. plc_load_stream reads
// line by line into the shared s_line, finds the opcode, lets plc_mark_rung_boundary add a rung
// mark where one is due, then calls the opcode's compile handler, which parses the operands and
// appends one to three records through plc_emit_instr. Labels are collected on the way and joined
// to their targets once all lines are in. g_plc_record_count stays 0 until every line has
// compiled. plc_init must have filled the address tables beforehand, because operands are resolved
// through them.
PlcInstr g_plc_program[PLC_MAX_RECORDS];
u32 g_plc_record_count;
u32 g_plc_rung_count;
// Each CODB instruction takes the next free row, so a program holds at most PLC_CODB_TABLES of
// them. The row number is kept in the second record of the instruction.
u32 g_plc_codb_tables[PLC_CODB_TABLES][PLC_CODB_ENTRIES];
u32 g_plc_codb_count;
u8 g_plc_load_init_data;
char g_plc_info[PLC_INFO_TEXTS][PLC_INFO_BYTES];
PlcCompileHandler g_plc_compile_handlers[PLC_OPCODES];
// The sites hold the records that jump or call, the definitions hold the records they lead to;
// plc_resolve_labels matches the two by number.
PlcLabelRow g_plc_jmpb_sites[PLC_LABEL_ROWS];
PlcLabelRow g_plc_lbl_defs[PLC_LABEL_ROWS];
PlcLabelRow g_plc_call_sites[PLC_LABEL_ROWS];
PlcLabelRow g_plc_sp_defs[PLC_LABEL_ROWS];

namespace {

// Padded 8.3 form: three letters and five blanks fill the eight name characters, and the extension
// follows without a dot.
constexpr char kLadderName[] = "plc     ldx";
constexpr char kVersionLine[] = "PLC VER1.1\r\n";
// Columns count from 0, so the instruction count starts at the twelfth character of its line.
constexpr u32 kCountColumn = 11;
// The eight characters in front of the mnemonic are not interpreted, but they must be there.
constexpr u32 kMnemonicColumn = 8;
constexpr u32 kInitValueColumn = 5;
constexpr u32 kInitDLines = 1000;
constexpr u32 kInitWordLines = 100;
constexpr u32 kCncDtWords = 14;     // DT0-DT13 come from the parameters
constexpr u32 kMoveMaskChars = 9;   // four digits, a separator, four digits
constexpr u32 kNoIndex = 0xFFFFFFFF;
// Long enough for a CODB line with 256 table entries.
constexpr u32 kLineBytes = 4096;

// Every read_line overwrites this buffer. The text handed to a compile handler points into it, so
// a handler must finish parsing before another line is read.
char s_line[kLineBytes];
u8 s_level;            // 1 before END1, 2 after it and after every SPE
// Nonzero when the next LD or LDI begins a new rung. It is 0 while a rung is open, so an LD that
// starts a further contact block inside the rung gets no mark.
u8 s_mark_pending;
u32 s_end1_index;      // first END1 record
u32 s_end2_index;      // first END2 record

struct Mnemonic {
  const char* text;
  u32 opcode;
};
// A mnemonic that is not listed still compiles, as PLC_OP_UNKNOWN. A new instruction therefore
// needs an entry here, a handler in plc_init_compile_table and, if it ends a rung, a case in
// plc_mark_rung_boundary.
constexpr Mnemonic kMnemonics[] = {
    {"LD", PLC_OP_LD},     {"LDI", PLC_OP_LDI},   {"AND", PLC_OP_AND},   {"ANI", PLC_OP_ANI},
    {"OUT", PLC_OP_OUT},   {"OR", PLC_OP_OR},     {"ORI", PLC_OP_ORI},   {"ANB", PLC_OP_ANB},
    {"ORB", PLC_OP_ORB},   {"END1", PLC_OP_END1}, {"END2", PLC_OP_END2}, {"SET", PLC_OP_SET},
    {"RST", PLC_OP_RST},   {"CMP", PLC_OP_CMP},   {"TMRB", PLC_OP_TMRB}, {"CTRC", PLC_OP_CTRC},
    {"MOVN", PLC_OP_MOVN}, {"DECB", PLC_OP_DECB}, {"CODB", PLC_OP_CODB}, {"JMPB", PLC_OP_JMPB},
    {"LBL", PLC_OP_LBL},   {"CALL", PLC_OP_CALL}, {"SP", PLC_OP_SP},     {"SPE", PLC_OP_SPE},
    {"ROTB", PLC_OP_ROTB}, {"PARI", PLC_OP_PARI}, {"ADDB", PLC_OP_ADDB}, {"SUBB", PLC_OP_SUBB},
    {"DIFU", PLC_OP_DIFU}, {"DIFD", PLC_OP_DIFD}, {"MOVE", PLC_OP_MOVE}, {"ALT", PLC_OP_ALT},
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\0' || c == '\r' || c == '\n'; }
bool is_token_end(char c) { return is_blank(c) || is_line_end(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

const char* skip_blanks(const char* p) {
  while (is_blank(*p)) ++p;
  return p;
}

// Decimal digits at p; false when there is none or the value passes 32 bits.
bool parse_digits(const char* p, u32* out, const char** end) {
  if (!is_digit(*p)) return false;
  u64 v = 0;
  while (is_digit(*p)) {
    v = v * 10 + static_cast<u64>(*p - '0');
    // Checked after every digit, so the 64-bit sum cannot wrap however long the number is:
    // 4294967295 passes, 4294967296 fails.
    if (v > 0xFFFFFFFFull) return false;
    ++p;
  }
  *out = static_cast<u32>(v);
  *end = p;
  return true;
}

// A token that is a decimal number and nothing else.
bool parse_number_token(const char* p, u32* out) {
  const char* end;
  // The number must reach the end of its token: 12 passes, while 12A stops at the A and fails.
  return parse_digits(p, out, &end) && is_token_end(*end);
}

// A number with an upper bound, as a token.
bool parse_small(const char* p, u32 max, u32* out) { return parse_number_token(p, out) && *out <= max; }

// One prefix character, then a decimal number (T12, C3, L5, P2).
bool parse_prefixed(const char* p, u32 max, u32* out) {
  // A missing operand shows up as an empty token. Without this test p + 1 would step over the end
  // of the line.
  if (is_token_end(*p)) return false;
  return parse_small(p + 1, max, out);
}

// The number from a column of a line: 0 when there is none, 0xFFFFFFFF when
// it passes 32 bits.
u32 number_at_column(const char* line, u32 column) {
  // A short line must be caught before the jump to the column, or digits left in s_line by an
  // earlier, longer line could be read as its value.
  for (u32 i = 0; i < column; ++i)
    if (line[i] == '\0') return 0;
  const char* p = line + column;
  u64 v = 0;
  while (is_digit(*p)) {
    v = v * 10 + static_cast<u64>(*p++ - '0');
    // As an instruction count this result exceeds PLC_MAX_RECORDS, so an overflowing count is
    // refused rather than wrapped to a small one.
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFF;
  }
  return static_cast<u32>(v);
}

u32 content_length(const char* line) {
  u32 n = static_cast<u32>(std::strlen(line));
  while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) --n;
  return n;
}

bool is_heading(const char* line, const char* heading) {
  u32 n = content_length(line);
  // The lengths must match as well, which keeps PLC_INIT_D from matching the headings PLC_INIT_DC
  // and PLC_INIT_DT.
  return n == std::strlen(heading) && std::memcmp(line, heading, n) == 0;
}

// Reads one line into s_line and drops whatever of it did not fit. Returns
// the length read, 0 at the end of the file; *whole is false for a line
// longer than the buffer.
u32 read_line(FsHandle file, bool* whole = nullptr) {
  u32 n = fs_read_line(file, s_line, sizeof s_line);
  // Only a buffer filled to its last usable byte without a line end counts as cut off. A short
  // last line with no line end is still whole.
  bool ended = n == 0 || n < sizeof s_line - 1 || s_line[n - 1] == '\n' || s_line[n - 1] == '\r';
  if (whole != nullptr) *whole = ended;
  // The tail is read away in pieces until one is short or ends the line; otherwise the next
  // read_line would return the rest of this line as a line of its own.
  if (!ended) {
    char rest[256];
    for (;;) {
      u32 m = fs_read_line(file, rest, sizeof rest);
      if (m == 0 || m < sizeof rest - 1 || rest[m - 1] == '\n' || rest[m - 1] == '\r') break;
    }
  }
  return n;
}

void copy_info_text(char* slot, const char* line) {
  u32 n = content_length(line);
  // A longer text is cut so that the terminator still fits in the slot.
  if (n > PLC_INFO_BYTES - 1) n = PLC_INFO_BYTES - 1;
  std::memcpy(slot, line, n);
  slot[n] = '\0';
}

// Takes the first free row and does not look for duplicates. Rows therefore stand in program
// order, and a full table returns false, which refuses the ladder.
bool add_label_row(PlcLabelRow* table, u32 number, u32 index, u8 level) {
  for (u32 i = 0; i < PLC_LABEL_ROWS; ++i) {
    if (table[i].used == 0) {
      table[i] = {1, level, static_cast<u16>(number), index};
      return true;
    }
  }
  return false;
}

// Returns the lowest matching row, so of two definitions with the same number the earlier one in
// the program wins.
const PlcLabelRow* find_label_row(const PlcLabelRow* table, u32 number) {
  for (u32 i = 0; i < PLC_LABEL_ROWS; ++i)
    if (table[i].used != 0 && table[i].number == number) return &table[i];
  return nullptr;
}

// Instructions that put a rung mark in front of themselves when they come first.
bool opens_with_mark(u32 opcode) {
  // This list must agree with plc_mark_rung_boundary for a fresh program. An opcode missing here
  // would get two marks at the start, one listed here without a mark there would leave record 0
  // without one.
  return opcode == PLC_OP_LD || opcode == PLC_OP_LDI || opcode == PLC_OP_END1 || opcode == PLC_OP_END2 ||
         opcode == PLC_OP_LBL || opcode == PLC_OP_SP || opcode == PLC_OP_SPE;
}

bool parse_length(const char* p, u32* length) { return parse_small(p, 4, length) && *length >= 1; }

void refuse() {
  // With no records and g_plc_error set, nothing of a half-compiled ladder can run, and plc_task
  // goes to its holding loop instead of the cycle.
  g_plc_record_count = 0;
  g_plc_ip = 0;
  g_alm_last_number = 311;
  g_alm_present = 1;
  g_plc_error = PLC_ERR_REFUSED;
  alm_raise(311, 0, 3, 1, ALM_CLEAR_RESET, kLadderName);
}

// A labelled instruction: the number after its one-character prefix.
bool compile_labelled(PlcInstr* s, const char* text, u32 opcode, PlcLabelRow* table, bool keep_level,
                      u32* number) {
  const char* p = plc_next_token(text);
  if (!parse_prefixed(p, 0xFFFF, number)) return false;
  // The row has to be added before the record is emitted, because g_plc_ip is the index this
  // record will get and plc_emit_instr moves it on.
  if (!add_label_row(table, *number, g_plc_ip, keep_level ? s_level : 0)) return false;
  plc_clear_instr(s);
  s->opcode = opcode;
  // ref2 keeps the label number; for jumps and calls plc_resolve_labels later puts the target
  // index into ref1.
  s->ref2 = *number;
  return plc_emit_instr(s);
}

}  // namespace

// ---------------------------------------------------------------- load

bool plc_load_ldx() {
  // A failed start is kept in the NVRAM image; every load judges the file anew.
  g_plc_error = PLC_ERR_NONE;
  FsHandle file = fs_open(FS_PART_SYS, kLadderName, FS_MODE_READ);
  if (file == nullptr) {
    g_alm_last_number = 310;
    g_alm_present = 1;
    g_plc_error = PLC_ERR_MISSING;
    alm_raise(310, 0, 3, 1, ALM_CLEAR_RESET, kLadderName);
    return false;
  }
  plc_load_stream(file);
  fs_close(file);
  // True only says that the file was opened. A refused ladder also returns true here and shows in
  // g_plc_error, which is what plc_task tests.
  return true;
}

bool plc_load_stream(FsHandle file) {
  g_plc_error = PLC_ERR_NONE;
  plc_init_compile_table();
  plc_clear_label_tables();
  plc_reset_stacks();
  s_level = 1;
  g_plc_ip = 0;
  g_plc_record_count = 0;
  g_plc_rung_count = 0;
  // The first LD or LDI must open a rung, so the program starts with a mark due.
  s_mark_pending = 1;
  g_plc_codb_count = 0;
  s_end1_index = kNoIndex;
  s_end2_index = kNoIndex;

  read_line(file);
  // The comparison is by byte order: a line with VER1.2 sorts after this one and is refused, a
  // line with VER1.0 sorts before it and passes.
  if (std::strcmp(s_line, kVersionLine) > 0) {
    refuse();
    return false;
  }
  read_line(file);
  // The second line of the file is passed over; the third carries the instruction count.
  read_line(file);
  u32 count = number_at_column(s_line, kCountColumn);
  // Every instruction line makes at least one record.
  if (count > PLC_MAX_RECORDS) {
    refuse();
    return false;
  }

  PlcInstr scratch;
  for (u32 i = 0; i < count; ++i) {
    bool whole;
    // A file that ends before its stated count is refused, and so is an overlong line, whose last
    // operands would be missing.
    if (read_line(file, &whole) == 0 || !whole) {
      refuse();
      return false;
    }
    u32 opcode = plc_line_opcode(s_line);
    // A line without text behind the mnemonic column gives an empty string, which the operand
    // parsers reject, instead of a pointer past its end.
    const char* text = std::strlen(s_line) > kMnemonicColumn ? s_line + kMnemonicColumn : "";
    // The scan starts behind record 0, which must be the first rung mark;
    // a program that does not open with a contact gets one, as an LD would
    // give it, rather than skip its first instruction or start inside one.
    bool ok = true;
    if (g_plc_ip == 0 && !opens_with_mark(opcode)) {
      ok = plc_emit_rung_mark(g_plc_rung_count);
      // The rung is now open, so the first output instruction closes it as rung 0, just as if an
      // LD had opened it.
      s_mark_pending = 0;
    }
    ok = ok && plc_mark_rung_boundary(opcode, &g_plc_rung_count, &s_mark_pending);
    // The handler builds its first record in scratch and plc_emit_instr copies it into the
    // program, so one scratch record serves all lines.
    if (!ok || !g_plc_compile_handlers[opcode](&scratch, text, opcode)) {
      refuse();
      return false;
    }
  }
  g_plc_record_count = g_plc_ip;
  // The scan runs to END1 and then on to END2, so the first END2 must come after the first END1.
  if (s_end1_index == kNoIndex || s_end2_index == kNoIndex || s_end2_index < s_end1_index ||
      !plc_resolve_labels()) {
    refuse();
    return false;
  }

  plc_read_info_section(file);
  // These sections are read from where the previous one stopped, so the order of the calls is the
  // order in the file.
  if (g_plc_load_init_data == 1) {
    plc_read_init_d(file);
    plc_read_init_dc(file);
    plc_read_init_dt(file);
    // Cleared only after a ladder has been accepted. Later loads then keep the current values,
    // while a refused ladder leaves the request standing.
    g_plc_load_init_data = 0;
  }
  return true;
}

// ---------------------------------------------------------------- lines and operands

u32 plc_mnemonic_to_opcode(const char* mnemonic, u32 length) {
  // The mnemonic is not terminated in the line, so its length is compared first; this also keeps
  // LD from matching LDI.
  for (const Mnemonic& m : kMnemonics)
    if (std::strlen(m.text) == length && std::memcmp(m.text, mnemonic, length) == 0) return m.opcode;
  return PLC_OP_UNKNOWN;
}

u32 plc_line_opcode(const char* line) {
  // A line that ends before the mnemonic column must not be read beyond its terminator.
  for (u32 i = 0; i < kMnemonicColumn; ++i)
    if (line[i] == '\0') return PLC_OP_UNKNOWN;
  const char* m = line + kMnemonicColumn;
  u32 n = 0;
  while (!is_token_end(m[n])) ++n;
  return plc_mnemonic_to_opcode(m, n);
}

// Skips what is left of the current token and the blanks behind it. At the end of the line it
// stays there, so a missing operand becomes an empty token that the parsers refuse.
const char* plc_next_token(const char* p) {
  while (!is_token_end(*p)) ++p;
  return skip_blanks(p);
}

u32 plc_operand_address(u8 letter, u32 offset, u32 level) {
  if (letter >= PLC_AREA_TABLE) return PLC_AREA_NONE;
  // The level chooses the table: in level 2 the letters X and F lead to the latched copies, the
  // other letters to the same areas as in level 1.
  u32 base = level == 2 ? g_plc_area_l2[letter] : g_plc_area_l1[letter];
  // Checks the first byte only; operands wider than one byte also need plc_loc_fits.
  if (base == PLC_AREA_NONE || offset >= g_plc_area_bytes[plc_loc_area(base)]) return PLC_AREA_NONE;
  return base + offset;
}

// Reads a letter, a byte number, a dot and a bit from 0 to 7. X12.3 gives byte 12 of X and the
// mask 0x08. On failure the outputs are left untouched.
bool plc_parse_bit_operand(const char* p, u8* mask, u32* location) {
  u8 letter = static_cast<u8>(p[0]);
  if (!is_letter(p[0])) return false;
  u32 byte;
  const char* end;
  if (!parse_digits(p + 1, &byte, &end) || end[0] != '.' || end[1] < '0' || end[1] > '7' ||
      !is_token_end(end[2]))
    return false;
  // The level is fixed at compile time, so the record already points to the live or the latched
  // image and the scan need not choose.
  u32 loc = plc_operand_address(letter, byte, s_level);
  if (loc == PLC_AREA_NONE) return false;
  *mask = static_cast<u8>(1u << (end[1] - '0'));
  *location = loc;
  return true;
}

// Yields either a constant, whose value goes into ref, or a checked location of a byte or a word
// item. The width is the number of bytes the instruction will access from there.
bool plc_parse_value_operand(const char* p, u32 width, bool writable, u8* kind, u32* ref) {
  u32 n;
  if (is_digit(p[0])) {
    // A digit in front means a constant, which cannot be a destination.
    if (writable || !parse_number_token(p, &n)) return false;
    *kind = PLC_OPND_CONST;
    *ref = n;
    return true;
  }
  if (!is_letter(p[0])) return false;
  u32 loc;
  if (is_letter(p[1])) {
    // DT<n> and DC<n>: items of the timer and counter data words.
    if (p[0] != 'D' || (p[1] != 'T' && p[1] != 'C') || !parse_small(p + 2, PLC_WORD_ITEMS - 1, &n)) return false;
    // Items are four bytes wide, so DT5 starts at byte 20. Level 1 is passed because these areas
    // have no latched copy.
    loc = plc_operand_address(p[1] == 'T' ? 't' : 'c', 4 * n, 1);
    *kind = PLC_OPND_WORD;
  } else if (p[0] == 'T' || p[0] == 'C') {
    if (!parse_small(p + 1, PLC_WORD_ITEMS - 1, &n)) return false;
    loc = plc_operand_address(static_cast<u8>(p[0]), 4 * n, 1);
    *kind = PLC_OPND_WORD;
  } else {
    if (!parse_number_token(p + 1, &n)) return false;
    loc = plc_operand_address(static_cast<u8>(p[0]), n, s_level);
    *kind = PLC_OPND_BYTE;
  }
  // The start alone is not enough: a four-byte operand on the last byte of an area is refused
  // here.
  if (loc == PLC_AREA_NONE || !plc_loc_fits(loc, width)) return false;
  *ref = loc;
  return true;
}

u32 plc_binary_to_int(const char* s, u32 n) {
  u32 v = 0;
  // The first character becomes the highest bit, and anything other than 1 counts as 0: 11110000
  // gives 0xF0.
  for (u32 i = 0; i < n; ++i) v = v << 1 | (s[i] == '1' ? 1u : 0u);
  return v;
}

// ---------------------------------------------------------------- records and rungs

void plc_clear_instr(PlcInstr* r) { std::memset(r, 0, sizeof *r); }

bool plc_emit_instr(const PlcInstr* r) {
  // Every record passes through here, so this one test guards the end of the program array. A
  // false result makes the load refuse the ladder.
  if (g_plc_ip >= PLC_MAX_RECORDS) return false;
  // Only the first of each is noted, since the scan stops at the first one it meets.
  if (r->opcode == PLC_OP_END1 && s_end1_index == kNoIndex) s_end1_index = g_plc_ip;
  if (r->opcode == PLC_OP_END2 && s_end2_index == kNoIndex) s_end2_index = g_plc_ip;
  g_plc_program[g_plc_ip++] = *r;
  return true;
}

bool plc_emit_rung_mark(u32 rung) {
  PlcInstr mark;
  plc_clear_instr(&mark);
  mark.opcode = PLC_OP_RUNG;
  mark.ref1 = rung;
  return plc_emit_instr(&mark);
}

// Numbers the rungs and emits their marks before the instruction itself is compiled. For LD, OUT,
// OUT, LD the first LD gets mark 0, the first OUT raises the count to 1, the second OUT changes
// nothing, and the next LD gets mark 1.
bool plc_mark_rung_boundary(u32 opcode, u32* rung_count, u8* mark_pending) {
  switch (opcode) {
    case PLC_OP_LD:
    case PLC_OP_LDI:
      if (*mark_pending != 0) {
        *mark_pending = 0;
        return plc_emit_rung_mark(*rung_count);
      }
      return true;
    case PLC_OP_OUT: case PLC_OP_SET: case PLC_OP_RST: case PLC_OP_CMP: case PLC_OP_TMRB:
    case PLC_OP_CTRC: case PLC_OP_MOVN: case PLC_OP_DECB: case PLC_OP_CODB: case PLC_OP_JMPB:
    case PLC_OP_CALL: case PLC_OP_ROTB: case PLC_OP_PARI: case PLC_OP_ADDB: case PLC_OP_SUBB:
    case PLC_OP_DIFU: case PLC_OP_DIFD: case PLC_OP_MOVE: case PLC_OP_ALT:
      // Several outputs may follow one set of contacts; only the first of them ends the rung.
      if (*mark_pending == 0) {
        *rung_count += 1;
        *mark_pending = 1;
      }
      return true;
    case PLC_OP_END1: case PLC_OP_END2: case PLC_OP_LBL: case PLC_OP_SP: case PLC_OP_SPE: {
      // These stand in a rung of their own and take a mark whether or not one is due. A label's
      // index is that of the LBL or SP record, not of the mark in front of it.
      bool ok = plc_emit_rung_mark(*rung_count);
      *rung_count += 1;
      *mark_pending = 1;
      return ok;
    }
    default:
      return true;
  }
}

// ---------------------------------------------------------------- labels

void plc_clear_label_tables() {
  // Rows from an earlier load would otherwise satisfy jumps and calls of the new program with old
  // record indexes.
  std::memset(g_plc_jmpb_sites, 0, sizeof g_plc_jmpb_sites);
  std::memset(g_plc_lbl_defs, 0, sizeof g_plc_lbl_defs);
  std::memset(g_plc_call_sites, 0, sizeof g_plc_call_sites);
  std::memset(g_plc_sp_defs, 0, sizeof g_plc_sp_defs);
}

// Runs after the last line because a jump or call may name a target further down. A definition
// that nothing uses is accepted.
bool plc_resolve_labels() {
  for (const PlcLabelRow& call : g_plc_call_sites) {
    if (call.used == 0) continue;
    const PlcLabelRow* sp = find_label_row(g_plc_sp_defs, call.number);
    if (sp == nullptr) return false;
    // ref1 was 0 until now; from here on it holds the record index of the subprogram's SP.
    g_plc_program[call.index].ref1 = sp->index;
  }
  for (const PlcLabelRow& jump : g_plc_jmpb_sites) {
    if (jump.used == 0) continue;
    const PlcLabelRow* label = find_label_row(g_plc_lbl_defs, jump.number);
    if (label == nullptr) return false;
    g_plc_program[jump.index].ref1 = label->index;
  }
  return true;
}

// ---------------------------------------------------------------- sections after the instructions

void plc_read_info_section(FsHandle file) {
  read_line(file);
  read_line(file);
  read_line(file);
  // The heading must be on the third line after the last instruction. If it is not, the texts of
  // the previous load stay.
  if (!is_heading(s_line, "PLC_INFO")) return;
  std::memset(g_plc_info, 0, sizeof g_plc_info);
  read_line(file);
  // The slots for the four text lines in file order: the second goes to slot 2, the third to slot
  // 1, the fourth to slot 4. Slot 3 stays empty.
  constexpr u32 kSlots[4] = {0, 2, 1, 4};
  for (u32 slot : kSlots) {
    if (read_line(file) == 0) return;
    copy_info_text(g_plc_info[slot], s_line);
  }
}

// Searches forward to its heading, unlike the DC and DT sections, which expect theirs at a fixed
// distance.
void plc_read_init_d(FsHandle file) {
  for (;;) {
    if (read_line(file) == 0) return;
    if (is_heading(s_line, "PLC_INIT_D")) break;
  }
  read_line(file);
  for (u32 i = 0; i < kInitDLines; ++i) {
    if (read_line(file) == 0) return;
    // D is a byte area, so only the low byte is kept: 300 is stored as 44.
    g_plc_d[i] = static_cast<u8>(number_at_column(s_line, kInitValueColumn) & 0xFF);
  }
}

namespace {
// Three lines whose last is the heading, one more, then 100 values.
void read_init_words(FsHandle file, const char* heading, u32* words, u32 first_stored) {
  read_line(file);
  read_line(file);
  read_line(file);
  // Without the heading the words keep their present values.
  if (!is_heading(s_line, heading)) return;
  read_line(file);
  for (u32 i = 0; i < kInitWordLines; ++i) {
    if (read_line(file) == 0) return;
    u32 v = number_at_column(s_line, kInitValueColumn);
    // The lines of the skipped items are still read, so that line i always belongs to item i.
    if (i >= first_stored) words[i] = v;
  }
}
}  // namespace

void plc_read_init_dc(FsHandle file) { read_init_words(file, "PLC_INIT_DC", g_plc_dc, 0); }
void plc_read_init_dt(FsHandle file) { read_init_words(file, "PLC_INIT_DT", g_plc_dt, kCncDtWords); }

// ---------------------------------------------------------------- compile handlers

bool plc_cc_bit(PlcInstr* s, const char* text, u32 opcode) {
  plc_clear_instr(s);
  s->opcode = opcode;
  return plc_parse_bit_operand(plc_next_token(text), &s->kind1, &s->ref1) && plc_emit_instr(s);
}

bool plc_cc_plain(PlcInstr* s, const char* text, u32 opcode) {
  plc_clear_instr(s);
  s->opcode = opcode;
  // Changes the level for the lines that follow, so it has to happen while compiling, in file
  // order.
  if (opcode == PLC_OP_END1 || opcode == PLC_OP_SPE) s_level = 2;
  return plc_emit_instr(s);
}

// An unknown mnemonic is not refused; it takes up one record with its opcode.
bool plc_cc_unknown(PlcInstr* s, const char* text, u32 opcode) {
  plc_clear_instr(s);
  s->opcode = opcode;
  return plc_emit_instr(s);
}

// Makes two records. The line gives length, two values and a result bit; the bit goes into the
// first record, the length and both values into the second.
bool plc_cc_cmp(PlcInstr* s, const char* text, u32 opcode) {
  PlcInstr data;
  plc_clear_instr(s);
  plc_clear_instr(&data);
  s->opcode = data.opcode = opcode;
  const char* p = plc_next_token(text);
  u32 length;
  if (!parse_length(p, &length)) return false;
  data.count = static_cast<u8>(length);
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, length, false, &data.kind1, &data.ref1)) return false;
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, length, false, &data.kind2, &data.ref2)) return false;
  p = plc_next_token(p);
  if (!plc_parse_bit_operand(p, &s->kind2, &s->ref2)) return false;
  // The second record must directly follow the first. It repeats the opcode, as in the other
  // instructions of more than one record.
  return plc_emit_instr(s) && plc_emit_instr(&data);
}

bool plc_cc_tmrb(PlcInstr* s, const char* text, u32 opcode) {
  plc_clear_instr(s);
  s->opcode = opcode;
  const char* p = plc_next_token(text);
  u32 timer;
  if (!parse_prefixed(p, PLC_TIMERS - 1, &timer)) return false;
  // The timer number travels in count; the first operand is the four-byte time value and the
  // second a bit.
  s->count = static_cast<u8>(timer);
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, 4, false, &s->kind1, &s->ref1)) return false;
  p = plc_next_token(p);
  return plc_parse_bit_operand(p, &s->kind2, &s->ref2) && plc_emit_instr(s);
}

bool plc_cc_ctrc(PlcInstr* s, const char* text, u32 opcode) {
  PlcInstr data;
  plc_clear_instr(s);
  plc_clear_instr(&data);
  s->opcode = data.opcode = opcode;
  const char* p = plc_next_token(text);
  u32 mode;
  if (!parse_number_token(p, &mode) || (mode != 0 && mode != 1 && mode != 10 && mode != 11)) return false;
  // The mode is two decimal digits, tens for the start value and units for the direction: 10
  // stores 1 and 0, 11 stores 1 and 1. In this record kind2 is not a bit mask.
  data.kind2 = static_cast<u8>(mode / 10);   // start value
  data.count = static_cast<u8>(mode % 10);   // 1 counts down
  p = plc_next_token(p);
  if (!plc_parse_bit_operand(p, &s->kind1, &s->ref1)) return false;
  p = plc_next_token(p);
  u32 counter;
  if (!parse_prefixed(p, PLC_COUNTERS - 1, &counter)) return false;
  s->count = static_cast<u8>(counter);
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, 4, false, &data.kind1, &data.ref1)) return false;
  p = plc_next_token(p);
  if (!plc_parse_bit_operand(p, &s->kind2, &s->ref2)) return false;
  return plc_emit_instr(s) && plc_emit_instr(&data);
}

bool plc_cc_movn(PlcInstr* s, const char* text, u32 opcode) {
  plc_clear_instr(s);
  s->opcode = opcode;
  const char* p = plc_next_token(text);
  u32 length;
  if (!parse_length(p, &length)) return false;
  s->count = static_cast<u8>(length);
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, length, false, &s->kind1, &s->ref1)) return false;
  p = plc_next_token(p);
  // The destination is parsed as writable and with the same length as the source, so neither end
  // can leave its area.
  return plc_parse_value_operand(p, length, true, &s->kind2, &s->ref2) && plc_emit_instr(s);
}

bool plc_cc_decb(PlcInstr* s, const char* text, u32 opcode) {
  PlcInstr data;
  plc_clear_instr(s);
  plc_clear_instr(&data);
  s->opcode = data.opcode = opcode;
  const char* p = plc_next_token(text);
  u32 length;
  if (!parse_length(p, &length)) return false;
  s->count = static_cast<u8>(length);
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, length, false, &s->kind1, &s->ref1)) return false;
  p = plc_next_token(p);
  // The compare value must be a plain number here; an address is refused.
  if (!parse_number_token(p, &data.ref1)) return false;
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, 1, true, &s->kind2, &s->ref2)) return false;
  return plc_emit_instr(s) && plc_emit_instr(&data);
}

bool plc_cc_codb(PlcInstr* s, const char* text, u32 opcode) {
  PlcInstr data;
  plc_clear_instr(s);
  plc_clear_instr(&data);
  s->opcode = data.opcode = opcode;
  if (g_plc_codb_count >= PLC_CODB_TABLES) return false;
  const char* p = plc_next_token(text);
  u32 length;
  if (!parse_length(p, &length)) return false;
  s->count = static_cast<u8>(length);
  p = plc_next_token(p);
  u32 k;
  // The field is a power of two: 3 means 8 table entries and 8 means 256.
  if (!parse_small(p, 8, &k) || k < 1) return false;
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, 1, false, &s->kind1, &s->ref1)) return false;
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, length, true, &s->kind2, &s->ref2)) return false;
  p = plc_next_token(p);

  // The row is claimed only after all operands have parsed.
  u32 table = g_plc_codb_count++;
  u32 size = 1u << k;
  u32* entries = g_plc_codb_tables[table];
  // Rows are reused from load to load, so entries the line does not list must read as 0 and not as
  // old values.
  std::memset(entries, 0, sizeof g_plc_codb_tables[table]);
  // The comma in front of the table is optional and may touch the first number.
  if (*p == ',') p = skip_blanks(p + 1);
  // Fewer entries than the size are accepted; entries beyond it are ignored.
  for (u32 i = 0; i < size && !is_line_end(*p); ++i) {
    if (!parse_number_token(p, &entries[i])) return false;
    p = plc_next_token(p);
  }
  data.ref1 = size;
  data.ref2 = table;
  return plc_emit_instr(s) && plc_emit_instr(&data);
}

bool plc_cc_jmpb(PlcInstr* s, const char* text, u32 opcode) {
  u32 label;
  return compile_labelled(s, text, opcode, g_plc_jmpb_sites, true, &label);
}

bool plc_cc_lbl(PlcInstr* s, const char* text, u32 opcode) {
  u32 label;
  return compile_labelled(s, text, opcode, g_plc_lbl_defs, true, &label);
}

bool plc_cc_call(PlcInstr* s, const char* text, u32 opcode) {
  u32 number;
  return compile_labelled(s, text, opcode, g_plc_call_sites, true, &number);
}

bool plc_cc_sp(PlcInstr* s, const char* text, u32 opcode) {
  u32 number;
  // The row of a definition carries no level, since only call rows are asked for one.
  if (!compile_labelled(s, text, opcode, g_plc_sp_defs, false, &number)) return false;
  // A subprogram reads its inputs as its first caller's level does.
  const PlcLabelRow* call = find_label_row(g_plc_call_sites, number);
  // Call rows are in program order, so this is the first CALL above the subprogram. If none
  // precedes it, the current level stays. SPE sets it back to 2.
  if (call != nullptr) s_level = call->level;
  return true;
}

// Makes three records: the first with the step number, length, first value and result bit, the
// second with the other value and the destination, the third with the four option digits.
bool plc_cc_rotb(PlcInstr* s, const char* text, u32 opcode) {
  PlcInstr second, options;
  plc_clear_instr(s);
  plc_clear_instr(&second);
  plc_clear_instr(&options);
  s->opcode = second.opcode = options.opcode = opcode;
  const char* p = plc_next_token(text);
  // Stops at the first character that is no digit, so a short line is not read beyond its end.
  for (u32 i = 0; i < 4; ++i)
    if (!is_digit(p[i])) return false;
  if (!is_token_end(p[4])) return false;
  options.kind1 = static_cast<u8>(p[0] - '0');
  options.kind2 = static_cast<u8>(p[1] - '0');
  options.count = static_cast<u8>(p[2] - '0');
  options.aux = static_cast<u8>(p[3] - '0');
  p = plc_next_token(p);
  u32 n, length;
  if (!parse_small(p, 255, &n)) return false;
  s->aux = static_cast<u8>(n);
  p = plc_next_token(p);
  if (!parse_length(p, &length)) return false;
  s->count = static_cast<u8>(length);
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, length, false, &s->kind1, &s->ref1)) return false;
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, length, false, &second.kind1, &second.ref1)) return false;
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, length, true, &second.kind2, &second.ref2)) return false;
  p = plc_next_token(p);
  if (!plc_parse_bit_operand(p, &s->kind2, &s->ref2)) return false;
  return plc_emit_instr(s) && plc_emit_instr(&second) && plc_emit_instr(&options);
}

// Makes two records: parity choice, first bit and the checked byte in the first, the last bit in
// the second.
bool plc_cc_pari(PlcInstr* s, const char* text, u32 opcode) {
  PlcInstr data;
  plc_clear_instr(s);
  plc_clear_instr(&data);
  s->opcode = data.opcode = opcode;
  const char* p = plc_next_token(text);
  u32 parity;
  if (!parse_small(p, 1, &parity)) return false;
  s->count = static_cast<u8>(parity);
  p = plc_next_token(p);
  if (!plc_parse_bit_operand(p, &s->kind2, &s->ref2)) return false;
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, 1, false, &s->kind1, &s->ref1)) return false;
  p = plc_next_token(p);
  if (!plc_parse_bit_operand(p, &data.kind2, &data.ref2)) return false;
  return plc_emit_instr(s) && plc_emit_instr(&data);
}

// Serves both ADDB and SUBB, which differ only in the opcode. The first record holds the length,
// the first value and the last bit, the second the other value and the first bit, the third the
// destination.
bool plc_cc_addsub(PlcInstr* s, const char* text, u32 opcode) {
  PlcInstr second, third;
  plc_clear_instr(s);
  plc_clear_instr(&second);
  plc_clear_instr(&third);
  s->opcode = second.opcode = third.opcode = opcode;
  const char* p = plc_next_token(text);
  u32 length;
  if (!parse_length(p, &length)) return false;
  s->count = static_cast<u8>(length);
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, length, false, &s->kind1, &s->ref1)) return false;
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, length, false, &second.kind1, &second.ref1)) return false;
  p = plc_next_token(p);
  if (!plc_parse_bit_operand(p, &second.kind2, &second.ref2)) return false;
  p = plc_next_token(p);
  if (!plc_parse_value_operand(p, length, true, &third.kind2, &third.ref2)) return false;
  p = plc_next_token(p);
  if (!plc_parse_bit_operand(p, &s->kind2, &s->ref2)) return false;
  return plc_emit_instr(s) && plc_emit_instr(&second) && plc_emit_instr(&third);
}

bool plc_cc_move(PlcInstr* s, const char* text, u32 opcode) {
  plc_clear_instr(s);
  s->opcode = opcode;
  const char* p = plc_next_token(text);
  // The mask is two groups of four binary digits around one separator,
  // which is not a digit of the mask.
  for (u32 i = 0; i < kMoveMaskChars; ++i)
    if (is_line_end(p[i])) return false;
  if (!is_token_end(p[kMoveMaskChars])) return false;
  char digits[8];
  std::memcpy(digits, p, 4);
  // Starts at 5 to leave out the separator at position 4: 1111 0000 becomes the mask 0xF0.
  std::memcpy(digits + 4, p + 5, 4);
  s->count = static_cast<u8>(plc_binary_to_int(digits, 8));
  // The separator may be a blank, so plc_next_token would stop at the second group of the mask;
  // the fixed width is skipped instead.
  p = skip_blanks(p + kMoveMaskChars);
  if (!plc_parse_value_operand(p, 1, false, &s->kind1, &s->ref1)) return false;
  p = plc_next_token(p);
  return plc_parse_value_operand(p, 1, true, &s->kind2, &s->ref2) && plc_emit_instr(s);
}

void plc_init_compile_table() {
  // Every entry is filled first, so no opcode of the table can lead to an empty handler pointer.
  for (PlcCompileHandler& h : g_plc_compile_handlers) h = plc_cc_unknown;
  for (u32 op : {PLC_OP_LD, PLC_OP_LDI, PLC_OP_AND, PLC_OP_ANI, PLC_OP_OR, PLC_OP_ORI, PLC_OP_OUT, PLC_OP_SET,
                 PLC_OP_RST, PLC_OP_DIFU, PLC_OP_DIFD, PLC_OP_ALT})
    g_plc_compile_handlers[op] = plc_cc_bit;
  for (u32 op : {PLC_OP_ANB, PLC_OP_ORB, PLC_OP_END1, PLC_OP_END2, PLC_OP_SPE})
    g_plc_compile_handlers[op] = plc_cc_plain;
  g_plc_compile_handlers[PLC_OP_CMP] = plc_cc_cmp;
  g_plc_compile_handlers[PLC_OP_TMRB] = plc_cc_tmrb;
  g_plc_compile_handlers[PLC_OP_CTRC] = plc_cc_ctrc;
  g_plc_compile_handlers[PLC_OP_MOVN] = plc_cc_movn;
  g_plc_compile_handlers[PLC_OP_DECB] = plc_cc_decb;
  g_plc_compile_handlers[PLC_OP_CODB] = plc_cc_codb;
  g_plc_compile_handlers[PLC_OP_JMPB] = plc_cc_jmpb;
  g_plc_compile_handlers[PLC_OP_LBL] = plc_cc_lbl;
  g_plc_compile_handlers[PLC_OP_CALL] = plc_cc_call;
  g_plc_compile_handlers[PLC_OP_SP] = plc_cc_sp;
  g_plc_compile_handlers[PLC_OP_ROTB] = plc_cc_rotb;
  g_plc_compile_handlers[PLC_OP_PARI] = plc_cc_pari;
  g_plc_compile_handlers[PLC_OP_ADDB] = plc_cc_addsub;
  g_plc_compile_handlers[PLC_OP_SUBB] = plc_cc_addsub;
  g_plc_compile_handlers[PLC_OP_MOVE] = plc_cc_move;
}
