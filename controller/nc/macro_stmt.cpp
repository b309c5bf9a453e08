// Macro statement lines, run at execution time from the operation-100
// record: recognition, control statements, assignments, conditions and the
// two-stack expression evaluator.
#include "controller/nc/macro_stmt.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controller/nc/block_exec.h"
#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/run_task.h"
#include "controller/program/editor.h"
#include "controller/runtime/param.h"

// A keyword's position here is its index into the canon, precedence and arity tables, so all four
// change together. Lookup takes the first entry that is a prefix of the text, so a long form must
// stand before its short one: with SI ahead of SIN, the N would be left over and fail.
const char* const mac_keywords[MAC_KEYWORDS + 1] = {
    "#",   "SIN", "SI", "ASIN", "AS", "COS", "CO", "ACOS", "AC", "TAN", "TA", "ATAN", "AT",
    "SQRT", "SQ", "ABS", "AB", "ROUND", "RO", "FIX", "FI", "FUP", "FU", "LN", "EXP", "EX",
    "BIN", "BI", "BCD", "BC", "OR", "XOR", "XO", "AND", "AN", "+", "-", "*", "/", nullptr};
// Leads a short form to its long form's index: SI (2) and SIN (1) both give 1. Handler choice and
// the ATAN test can then ignore the spelling.
const u8 mac_keyword_canon[MAC_KEYWORDS] = {0,  1,  1,  3,  3,  5,  5,  7,  7,  9,  9,  11, 11,
                                            13, 13, 15, 15, 17, 17, 19, 19, 21, 21, 23, 24, 24,
                                            26, 26, 28, 28, 30, 31, 31, 33, 33, 35, 36, 37, 38};
// Lower binds tighter: # first, then functions, then AND, * and /, then OR, XOR, + and -. In 2+3*4
// the + waits, since 3 is not <= 2, and the result is 14.
const u8 mac_keyword_prec[MAC_KEYWORDS] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                           1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 2, 2, 3, 3, 2, 2};
// Operands an operator takes from the stack. ATAN is listed with 1 but takes two, which apply_top
// handles before looking here.
const u8 mac_keyword_arity[MAC_KEYWORDS] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2};

// The order must match the kKey constants. It is also the search order in mac_exec_statement, so a
// WHILE line is found by its WHILE and not by the DO behind it.
const char* const mac_control_words[7] = {"IF", "WHILE", "THEN", "GOTO", "DO", "END", nullptr};
// Two-character symbols stand before the single ones they begin with, otherwise >= would be read
// as > with a stray =. mac_compare's meaning table and the length test in mac_eval_condition
// depend on these positions.
const char* const mac_relational_ops[13] = {"EQ", "NE", "GT", "GE", "LT", "LE", "==",
                                            ">=", ">",  "<=", "<>", "<",  nullptr};

// One-operand handlers sit at the canonical index, two-operand handlers one slot after it. OR has
// index 30 and its handler is in slot 31; / has 38 and uses slot 39. apply_top adds that one, so a
// new entry has to keep the shift.
const MacOpSlot mac_op_table[MAC_OP_SLOTS] = {
    {mac_op_var, nullptr},  {mac_op_sin, nullptr},   {mac_op_sin, nullptr},  {mac_op_asin, nullptr},
    {mac_op_asin, nullptr}, {mac_op_cos, nullptr},   {mac_op_cos, nullptr},  {mac_op_acos, nullptr},
    {mac_op_acos, nullptr}, {mac_op_tan, nullptr},   {mac_op_tan, nullptr},  {mac_op_atan, nullptr},
    {mac_op_atan, nullptr}, {mac_op_sqrt, nullptr},  {mac_op_sqrt, nullptr}, {mac_op_abs, nullptr},
    {mac_op_abs, nullptr},  {mac_op_round, nullptr}, {mac_op_round, nullptr}, {mac_op_fix, nullptr},
    {mac_op_fix, nullptr},  {mac_op_fup, nullptr},   {mac_op_fup, nullptr},  {mac_op_ln, nullptr},
    {mac_op_exp, nullptr},  {mac_op_exp, nullptr},   {mac_op_bin, nullptr},  {mac_op_bin, nullptr},
    {mac_op_bcd, nullptr},  {mac_op_bcd, nullptr},   {nullptr, nullptr},     {nullptr, mac_op_or},
    {nullptr, mac_op_xor},  {nullptr, mac_op_xor},   {nullptr, mac_op_and},  {nullptr, mac_op_and},
    {nullptr, mac_op_add},  {nullptr, mac_op_sub},   {nullptr, mac_op_mul},  {nullptr, mac_op_div},
    {nullptr, nullptr},
};

// Says whether an empty result may stay empty. It is 0 after a lone # and 1 once a function or
// operator is met, so #1=#2 can pass on emptiness while a calculation counts as a value. Nested
// brackets share it.
u32 g_mac_result_defined;

namespace {

constexpr f64 kPi = 3.1415926;
// Differences and divisors up to this size count as zero throughout the evaluator.
constexpr f64 kTol = 0.00001;
constexpr f64 kRoundEps = 0.000001;
constexpr u32 kStmtChars = 91;  // positions 0-90 of a statement line
constexpr u32 kKeyIf = 0, kKeyWhile = 1, kKeyThen = 2, kKeyGoto = 3, kKeyDo = 4, kKeyEnd = 5;
constexpr u8 kCanonAtan = 11;
constexpr u32 kKeySlash = 38;

// A line feed or carriage return ends a line as NUL does, so text can be read in place from a
// program row.
bool at_end(char c) { return c == 0 || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Converts in place: the caller's value is a real afterwards, and a second call costs no
// conversion.
f64 as_real(MacroValue* v) {
  if (!v->is_real) {
    v->value.real = static_cast<f64>(v->value.integer);
    v->is_real = 1;
  }
  return v->value.real;
}

// Tests before casting, since an out-of-range cast is undefined. NaN fails the test and gives
// INT32_MAX.
i32 clamp_i32(f64 t) {
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return t < 0 ? INT32_MIN : INT32_MAX;
  return static_cast<i32>(t);
}

// A real made a whole number: 0.000001 away from zero, then truncated.
i32 to_int(const MacroValue& v) {
  if (!v.is_real) return v.value.integer;
  const f64 x = v.value.real;
  return clamp_i32(x > -kRoundEps ? std::trunc(x + kRoundEps) : std::trunc(x - kRoundEps));
}

MacroValue real_result(f64 v) { return mac_real(v); }
MacroValue int_result(i64 v) {
  // A result outside 32 bits stays exact as a real.
  if (v < INT32_MIN || v > INT32_MAX) return mac_real(static_cast<f64>(v));
  MacroValue m{};
  m.defined = 1;
  m.value.integer = static_cast<i32>(v);
  return m;
}

// The statement line being run, kept so that a THEN block can be decoded
// from its original text with the blanks that separate its words.
struct StmtSource {
  const char* text = nullptr;  // the line after a leading '/'
  u32 bound = 0;               // characters of text that belong to the statement
  const u8* map = nullptr;     // compact index -> position in text
  u32 compact_len = 0;
  u32 control_start = 0;       // compact index where mac_exec_control's text begins
};
// Hands the source from mac_exec_statement to mac_exec_control, which takes it and clears it at
// once.
StmtSource* g_stmt_source = nullptr;

// ------------------------------------------------------------ evaluator

// One bracket level. The stacks are the evaluating frame's own arrays, each
// apart, so that a sanitizer sees any slot past the ten.
struct Level {
  MacroValue* operands;
  u32 n_operands = 0;
  u8* op_canon;
  u8* op_index;
  u32 n_ops = 0;
  u32 atan_operands = 0;
  bool other_keyword_met = false;
};

u32 push_operand(Level* lv, const MacroValue& v) {
  // An expression too deep for the stack ends as a syntax error instead of writing past the array.
  if (lv->n_operands >= MAC_EVAL_STACK) return MAC_ERR_SYNTAX;
  lv->operands[lv->n_operands++] = v;
  return 0;
}

// Keeps both numbers of the keyword: the canonical one selects the handler, the original one the
// precedence and arity.
u32 push_op(Level* lv, u32 index) {
  if (lv->n_ops >= MAC_EVAL_STACK) return MAC_ERR_SYNTAX;
  lv->op_canon[lv->n_ops] = mac_keyword_canon[index];
  lv->op_index[lv->n_ops] = static_cast<u8>(index);
  ++lv->n_ops;
  if (mac_keyword_canon[index] == kCanonAtan) lv->atan_operands = 0;
  return 0;
}

// Applies the top operator to its operands and pushes the result.
u32 apply_top(Level* lv) {
  const u32 top = lv->n_ops - 1;
  const u8 canon = lv->op_canon[top];
  const u8 index = lv->op_index[top];
  --lv->n_ops;
  MacroValue result{};
  if (canon == kCanonAtan) {
    // ATAN is written with two operands, as in ATAN(1)/(1), which divides to 1 and then takes the
    // arctangent. The right operand lies on top and is popped first. A divisor near zero is a
    // divide error, not 90 degrees.
    if (lv->atan_operands != 2 || lv->n_operands < 2) return MAC_ERR_SYNTAX;
    MacroValue right = lv->operands[--lv->n_operands];
    MacroValue left = lv->operands[--lv->n_operands];
    const f64 r = as_real(&right);
    const f64 l = as_real(&left);
    if (r >= -kTol && r <= kTol) return MAC_ERR_DIVIDE;
    MacroValue x = mac_real(l / r);
    if (u32 e = mac_op_atan(&x, &result)) return e;
  } else if (mac_keyword_arity[index] == 1) {
    if (lv->n_operands < 1) return MAC_ERR_SYNTAX;
    MacroValue x = lv->operands[--lv->n_operands];
    if (u32 e = mac_op_table[canon].one(&x, &result)) return e;
  } else {
    if (lv->n_operands < 2) return MAC_ERR_SYNTAX;
    MacroValue right = lv->operands[--lv->n_operands];
    MacroValue left = lv->operands[--lv->n_operands];
    if (u32 e = mac_op_table[canon + 1].two(&left, &right, &result)) return e;
  }
  return push_operand(lv, result);
}

// The first keyword other than # settles the matter for this level; later # signs must not reset
// the flag, or the sum in #1+#2 would look like a plain variable.
void meet_keyword(Level* lv, u32 index) {
  if (lv->other_keyword_met) return;
  if (index == 0) {
    g_mac_result_defined = 0;
  } else {
    g_mac_result_defined = 1;
    lv->other_keyword_met = true;
  }
}

// The matching ')' of the '(' at open, before end; null when none.
const char* matching_bracket(const char* open, const char* end) {
  u32 depth = 0;
  for (const char* p = open; p < end && !at_end(*p); ++p) {
    if (*p == '(') {
      ++depth;
    } else if (*p == ')') {
      if (--depth == 0) return p;
    }
  }
  return nullptr;
}

// Evaluates [text, end) (or up to NUL, LF, CR).
u32 eval_range(const char* text, const char* end, MacroValue* out) {
  const char* stop = text;
  while (stop < end && !at_end(*stop)) ++stop;
  if (stop == text) return MAC_ERR_SYNTAX;
  // Brackets are checked over the whole range before anything is computed, so the parsing below
  // can rely on a match.
  i32 depth = 0;
  for (const char* p = text; p < stop; ++p) {
    if (*p == '(') ++depth;
    if (*p == ')' && --depth < 0) return MAC_ERR_BRACKETS;
  }
  if (depth != 0) return MAC_ERR_BRACKETS;

  MacroValue operands[MAC_EVAL_STACK];
  u8 op_canon[MAC_EVAL_STACK];
  u8 op_index[MAC_EVAL_STACK];
  Level lv;
  lv.operands = operands;
  lv.op_canon = op_canon;
  lv.op_index = op_index;
  const char* p = text;
  // A leading sign becomes an operation on 0: -2*3 runs as 0-(2*3) = -6. This holds only at the
  // start of a range, so a negative factor needs brackets, as in 5*(-3).
  if (*p == '+' || *p == '-') {
    const u32 index = *p == '+' ? 35 : 36;
    meet_keyword(&lv, index);
    push_operand(&lv, mac_real(0.0));
    push_op(&lv, index);
    ++p;
  } else if (*p == '*' || *p == '/') {
    return MAC_ERR_SYNTAX;
  }

  while (p < stop) {
    // Read before the operand is handled, to tell whether a number or bracket belongs to a waiting
    // ATAN.
    const bool atan_top = lv.n_ops > 0 && lv.op_canon[lv.n_ops - 1] == kCanonAtan;
    if (is_digit(*p)) {
      const char* q = p;
      bool point = false;
      while (q < stop && (is_digit(*q) || *q == '.')) point |= *q++ == '.';
      char buf[kStmtChars + 1];
      const u32 n = static_cast<u32>(q - p) < kStmtChars ? static_cast<u32>(q - p) : kStmtChars;
      std::memcpy(buf, p, n);
      buf[n] = 0;
      MacroValue v{};
      if (point) {
        v = mac_real(std::strtod(buf, nullptr));
      } else {
        i64 k = 0;
        // Stops as soon as the value leaves 32 bits, so k cannot overflow however many digits
        // follow. Smaller whole numbers stay integers; 3000000000 is read again as a real.
        for (u32 i = 0; i < n && k <= INT32_MAX; ++i) k = k * 10 + (buf[i] - '0');
        v = k <= INT32_MAX ? int_result(k) : mac_real(std::strtod(buf, nullptr));
      }
      if (u32 e = push_operand(&lv, v)) return e;
      if (atan_top) ++lv.atan_operands;
      p = q;
      continue;
    }
    if (*p == '(') {
      const char* close = matching_bracket(p, stop);
      if (close == nullptr) return MAC_ERR_BRACKETS;
      MacroValue v{};
      // The inner range excludes both brackets, and its single result counts as one operand here.
      if (u32 e = eval_range(p + 1, close, &v)) return e;
      if (u32 e = push_operand(&lv, v)) return e;
      if (atan_top) ++lv.atan_operands;
      p = close + 1;
      continue;
    }
    u32 length = 0;
    // Seven characters are enough for the longest keyword, and the lookup needs only a prefix, so
    // trailing text in the word does no harm.
    char word[8];
    u32 wn = 0;
    for (const char* q = p; q < stop && wn < sizeof word - 1; ++q) word[wn++] = *q;
    word[wn] = 0;
    const i32 found = mac_lookup_keyword(word, &length, mac_keywords);
    if (found < 0) return MAC_ERR_SYNTAX;
    const u32 index = static_cast<u32>(found);
    meet_keyword(&lv, index);
    // Operands of ATAN must be numbers or brackets: a keyword directly after it, even #, is
    // refused. After the first operand the slash only separates; after the second, ATAN is applied
    // at once.
    if (atan_top) {
      if (lv.atan_operands == 1) {
        if (index != kKeySlash) return MAC_ERR_ATAN;
        p += length;  // the separator of the two operands
        continue;
      }
      if (lv.atan_operands != 2) return MAC_ERR_SYNTAX;
      if (u32 e = apply_top(&lv)) return e;
      continue;  // the keyword is read again
    }
    // Equal precedence is applied too, which makes evaluation run left to right: 8-3-2 gives 3,
    // not 7. A tighter keyword leaves the waiting operator alone, so in 1+#5 the variable is read
    // before the addition.
    while (lv.n_ops > 0 && lv.n_operands > 0 && mac_keyword_prec[lv.op_index[lv.n_ops - 1]] <= mac_keyword_prec[index]) {
      if (u32 e = apply_top(&lv)) return e;
    }
    if (u32 e = push_op(&lv, index)) return e;
    p += length;
  }

  // Without an operator only a single operand makes sense; (1)(2) leaves two and is refused.
  if (lv.n_ops == 0) {
    if (lv.n_operands != 1) return MAC_ERR_SYNTAX;
  } else {
    while (lv.n_ops > 0) {
      if (u32 e = apply_top(&lv)) return e;
    }
  }
  if (lv.n_operands == 0) return MAC_ERR_SYNTAX;
  *out = lv.operands[lv.n_operands - 1];
  // An empty value that came through a function or operator is reported as defined. A bare
  // variable keeps its emptiness, which conditions and assignments rely on.
  if (!out->defined && g_mac_result_defined == 1) out->defined = 1;
  return 0;
}

// The control word at p, or -1.
i32 control_word_at(const char* p, u32* length) { return mac_lookup_keyword(p, length, mac_control_words); }

// Before the statement's start only one N with digits may stand.
bool prefix_ok(const char* text, u32 n) {
  u32 i = 0;
  if (i < n && upper(text[i]) == 'N') ++i;
  else if (n > 0) return false;
  while (i < n && is_digit(text[i])) ++i;
  return i == n;
}

// The label of DO or END: digits only up to the end.
u32 read_label(const char* p, i32* label) {
  if (at_end(*p)) return MAC_ERR_SYNTAX;
  i64 v = 0;
  for (; !at_end(*p); ++p) {
    if (!is_digit(*p)) return MAC_ERR_SYNTAX;
    // Growth stops past 100000, so a long run of digits cannot overflow and still fails the range
    // test of 1 to 3.
    if (v < 100000) v = v * 10 + (*p - '0');
  }
  if (v < 1 || v > 3) return MAC_ERR_LABEL;
  *label = static_cast<i32>(v);
  return 0;
}

// Decodes and executes one NC block as the executing line.
void run_block(const char* text) {
  // The decoder gets the address of a local copy, so g_exec_line is not exposed to it.
  u16 line = static_cast<u16>(g_exec_line);
  nc_decode_line(text, &line);
  nc_exec_block();
}

// A THEN block: decoded from the statement line's own text, blanks kept,
// when the statement came through mac_exec_statement (src not null); the
// clause is [begin, end) of the control text ctl.
void run_then_block(const StmtSource* src, const char* ctl, const char* begin, const char* end) {
  char buf[kStmtChars + 1];
  u32 n = 0;
  if (src != nullptr) {
    const u32 first = src->control_start + static_cast<u32>(begin - ctl);
    const u32 last = src->control_start + static_cast<u32>(end - ctl);
    if (first < src->compact_len) {
      const u32 from = src->map[first];
      const u32 to = last < src->compact_len ? src->map[last] : src->bound;
      for (u32 i = from; i < to && i < src->bound && n < kStmtChars; ++i) buf[n++] = src->text[i];
    }
  } else {
    for (const char* p = begin; p < end && n < kStmtChars; ++p) buf[n++] = *p;
  }
  buf[n] = 0;
  run_block(buf);
}

}  // namespace

// ------------------------------------------------------------ statements

i32 mac_exec_statement(const char* line) {
  if (line == nullptr) return -1;
  // A leading / is skipped here, so the positions in map refer to the text after it.
  const char* text = line[0] == '/' ? line + 1 : line;
  // Positions 0 to edt_text_len take part (91 characters at most).
  const u32 len = static_cast<u32>(edt_text_len(text));
  u32 bound = 0;
  while (bound <= len && bound < kStmtChars && text[bound] != 0 && text[bound] != '\r' && text[bound] != EDT_MARK_CONT)
    ++bound;

  char compact[kStmtChars + 1];
  u8 map[kStmtChars + 1];
  u32 n = 0;
  for (u32 i = 0; i < bound; ++i) {
    if (text[i] == ' ') continue;
    compact[n] = text[i];
    // Remembers where each kept character came from, so that a THEN block can get its blanks back.
    map[n] = static_cast<u8>(i);
    ++n;
  }
  compact[n] = 0;

  const char* start = nullptr;
  bool control = false;
  // Takes the first word of the table that occurs anywhere, not the leftmost in the line.
  // prefix_ok then rejects it if anything but an N number stands before it.
  for (u32 k = 0; mac_control_words[k] != nullptr && start == nullptr; ++k) {
    start = mac_find_keyword(compact, mac_control_words[k]);
    control = start != nullptr;
  }
  if (start == nullptr) {
    // Without a control word an = is what makes the line an assignment. A line with neither is
    // handed back as -1 and is not an error, but an = without a # is.
    if (std::strchr(compact, '=') == nullptr) return -1;
    start = std::strchr(compact, '#');
    if (start == nullptr) return MAC_ERR_SYNTAX;
  }
  const u32 at = static_cast<u32>(start - compact);
  if (!prefix_ok(compact, at)) return MAC_ERR_SYNTAX;

  char body[kStmtChars + 1];
  u32 m = 0;
  for (u32 i = at; i < n && !at_end(compact[i]); ++i) body[m++] = compact[i];
  body[m] = 0;
  if (!control) return static_cast<i32>(mac_exec_assign(body));

  StmtSource src;
  src.text = text;
  src.bound = bound;
  src.map = map;
  src.compact_len = n;
  src.control_start = at;
  // The previous source is put back afterwards, so no pointer to this frame's arrays is left
  // behind.
  StmtSource* outer = g_stmt_source;
  g_stmt_source = &src;
  const u32 result = mac_exec_control(body);
  g_stmt_source = outer;
  return static_cast<i32>(result);
}

// Reads the text from left to right as control words, each followed by its clause or label. IF and
// WHILE set condition, and it governs the words after them. Without either it stays true, so a
// plain GOTO jumps.
u32 mac_exec_control(const char* text) {
  // Only a statement run through mac_exec_statement maps back to its line;
  // what runs below it (a THEN block, a loop line) starts without one.
  const StmtSource* mapped = g_stmt_source;
  // Cleared before anything runs, because a nested block has its own text and must not be mapped
  // onto this line.
  g_stmt_source = nullptr;

  i32 opener = -1;  // IF or WHILE seen
  bool condition = true;
  bool expect_follow = false;
  const char* p = text;
  while (!at_end(*p)) {
    if (!is_alpha(*p)) return MAC_ERR_SYNTAX;
    u32 klen = 0;
    const i32 key = control_word_at(p, &klen);
    if (key < 0) return MAC_ERR_SYNTAX;
    p += klen;
    // No control word can stand at the end: each needs a clause or a label.
    if (at_end(*p)) return MAC_ERR_SYNTAX;
    if (expect_follow) {
      // IF must be followed by THEN or GOTO, WHILE by DO.
      const bool fits = opener == static_cast<i32>(kKeyIf) ? (key == static_cast<i32>(kKeyThen) || key == static_cast<i32>(kKeyGoto))
                                                          : key == static_cast<i32>(kKeyDo);
      if (!fits) return MAC_ERR_SYNTAX;
      expect_follow = false;
    }
    // DO and END finish the statement. A DO without WHILE only has its label checked; END goes
    // back to look for the loop's start.
    if (key == static_cast<i32>(kKeyDo) || key == static_cast<i32>(kKeyEnd)) {
      i32 label = 0;
      if (u32 e = read_label(p, &label)) return e;
      if (key == static_cast<i32>(kKeyEnd)) {
        mac_goto_search2(label, 1);
      } else if (opener == static_cast<i32>(kKeyWhile)) {
        if (condition) {
          // g_cur_line counts from 1, so used as an index it already points at the line after the
          // WHILE. That line is decoded and executed here. At the end of the program or on an
          // empty row nothing is run.
          if (!(g_cur_line >= NC_PROG_LINES || g_prog_lines[g_cur_line][0] == 0)) {
            nc_decode_line(g_prog_lines[g_cur_line], &g_cur_line);
            ++g_cur_line;
            nc_exec_block();
          }
        } else {
          // A false condition moves on past the loop by searching for its end.
          mac_goto_search2(label, 2);
        }
      }
      return 0;
    }
    // The clause: up to the next control word outside brackets.
    const char* begin = p;
    u32 depth = 0;
    while (!at_end(*p)) {
      u32 l = 0;
      if (is_alpha(*p) && control_word_at(p, &l) >= 0) {
        // A control word inside brackets means that a closing bracket is missing before it.
        if (depth > 0) return MAC_ERR_BRACKETS;
        break;
      }
      if (*p == '(') ++depth;
      if (*p == ')') {
        if (depth == 0) return MAC_ERR_BRACKETS;
        --depth;
      }
      ++p;
    }
    if (depth != 0) return MAC_ERR_BRACKETS;
    char clause[kStmtChars + 1];
    const u32 cn = static_cast<u32>(p - begin) < kStmtChars ? static_cast<u32>(p - begin) : kStmtChars;
    std::memcpy(clause, begin, cn);
    clause[cn] = 0;

    switch (key) {
      case kKeyIf:
      case kKeyWhile: {
        // One condition per statement: a second IF or WHILE is refused.
        if (opener >= 0) return MAC_ERR_SYNTAX;
        opener = key;
        MacroValue c{};
        if (u32 e = mac_eval_condition(clause, &c)) return e;
        // mac_compare gives exactly 1 or 0, so the integer member can be tested directly.
        condition = c.value.integer == 1;
        expect_follow = true;
        if (at_end(*p)) return MAC_ERR_SYNTAX;
        break;
      }
      case kKeyThen:
        if (!condition) break;
        // An = marks a macro assignment; anything else is an ordinary NC block and needs the
        // line's original blanks.
        if (std::strchr(clause, '=') != nullptr) {
          if (u32 e = mac_exec_assign(clause)) return e;
        } else {
          run_then_block(mapped, text, begin, p);
        }
        break;
      case kKeyGoto: {
        MacroValue v{};
        // Evaluated even if the condition is false, so an error in the target shows up either way.
        // Only the jump depends on the condition.
        if (u32 e = mac_eval_expr(clause, &v)) return e;
        if (condition) mac_goto_search(to_int(v));
        break;
      }
      default:
        return MAC_ERR_SYNTAX;
    }
  }
  return expect_follow ? static_cast<u32>(MAC_ERR_SYNTAX) : 0u;
}

// Needs # as the first character. Both sides are evaluated before the write, so an error on either
// side leaves the variable untouched.
u32 mac_exec_assign(const char* text) {
  if (text == nullptr || text[0] != '#') return MAC_ERR_SYNTAX;
  const char* eq = text + 1;
  while (*eq != '=' && *eq != 0 && *eq != '\n') ++eq;
  if (*eq != '=') return MAC_ERR_SYNTAX;
  // The target may be computed: with 100 in #1, #(#1+1)=5 writes #101. Brackets are checked on the
  // target's own part, so they cannot be balanced by one behind the =. A target that starts with a
  // digit must be digits throughout.
  if (text[1] == '(') {
    i32 depth = 0;
    for (const char* p = text + 1; p < eq; ++p) {
      if (*p == '(') ++depth;
      if (*p == ')' && --depth < 0) return MAC_ERR_BRACKETS;
    }
    if (depth != 0) return MAC_ERR_BRACKETS;
  } else if (is_digit(text[1])) {
    for (const char* p = text + 1; p < eq; ++p) {
      if (!is_digit(*p)) return MAC_ERR_SYNTAX;
    }
  }
  char target[kStmtChars + 1], value_text[kStmtChars + 1];
  u32 tn = 0, vn = 0;
  for (const char* p = text + 1; p < eq && tn < kStmtChars; ++p) {
    if (*p != ' ') target[tn++] = *p;
  }
  target[tn] = 0;
  for (const char* p = eq + 1; !at_end(*p) && vn < kStmtChars; ++p) {
    if (*p != ' ') value_text[vn++] = *p;
  }
  value_text[vn] = 0;

  MacroValue number{}, value{};
  if (u32 e = mac_eval_expr(target, &number)) return e;
  if (u32 e = mac_eval_expr(value_text, &value)) return e;
  const i32 n = to_int(number);
  // Variable 0 gets its own error instead of being written, although mac_write_var would accept
  // the number.
  if (n == 0) return MAC_ERR_VAR_ZERO;
  const f64 v = as_real(&value);
  // The defined flag goes along, so assigning an empty variable empties the target.
  if (mac_write_var(n, v, value.defined) == 0) return MAC_ERR_VARIABLE;
  return 0;
}

// Splits the text at the first relational operator, evaluates the two sides separately and leaves
// 1 or 0 in out. A condition with no operator, such as (#1), is a syntax error.
u32 mac_eval_condition(const char* text, MacroValue* out) {
  char buf[kStmtChars + 1];
  u32 n = 0;
  const char* p = text;
  if (*p == '(') {
    const char* close = matching_bracket(p, p + std::strlen(p));
    if (close == nullptr) return MAC_ERR_BRACKETS;
    for (const char* q = p + 1; q < close && n < kStmtChars; ++q) buf[n++] = *q;
  } else {
    for (; !at_end(*p) && n < kStmtChars; ++p) buf[n++] = *p;
  }
  buf[n] = 0;

  p = buf;
  while (*p == ' ') ++p;
  const char* left = p;
  u32 oplen = 0;
  while (true) {
    if (at_end(*p)) return MAC_ERR_SYNTAX;
    // A blank also ends the left side; the operator is then expected after the blanks.
    if (*p == ' ') break;
    if ((is_alpha(*p) || *p == '>' || *p == '=' || *p == '<') && mac_lookup_keyword(p, &oplen, mac_relational_ops) >= 0)
      break;
    ++p;
  }
  char left_text[kStmtChars + 1];
  const u32 ln = static_cast<u32>(p - left);
  std::memcpy(left_text, left, ln);
  left_text[ln] = 0;
  MacroValue lv{}, rv{};
  if (u32 e = mac_eval_expr(left_text, &lv)) return e;
  while (*p == ' ') ++p;
  const i32 op = mac_lookup_keyword(p, &oplen, mac_relational_ops);
  if (op < 0) return MAC_ERR_SYNTAX;
  // Entries 8 and 11 are > and <, the only forms one character long.
  p += (op == 8 || op == 11) ? 1 : 2;
  char right_text[kStmtChars + 1];
  u32 rn = 0;
  for (; !at_end(*p); ++p) {
    if (*p != ' ') right_text[rn++] = *p;
  }
  right_text[rn] = 0;
  if (u32 e = mac_eval_expr(right_text, &rv)) return e;
  return mac_compare(static_cast<u32>(op), &lv, &rv, out);
}

u32 mac_compare(u32 op, MacroValue* left, MacroValue* right, MacroValue* out) {
  // The symbol forms by the letter form they mean.
  static constexpr u8 kMeaning[12] = {0, 1, 2, 3, 4, 5, 0, 3, 2, 5, 1, 4};
  // Symbols share the code of their letter forms: >= has index 7 and maps to 3, the same as GE.
  const u32 o = op < 12 ? kMeaning[op] : 0;
  bool result = false;
  // Empty is not zero here: two empty sides satisfy EQ, GE and LE, one empty side satisfies only
  // NE, and GT and LT fail.
  if (!left->defined || !right->defined) {
    const bool both = !left->defined && !right->defined;
    switch (o) {
      case 0: case 3: case 5: result = both; break;
      case 1: result = !both; break;
      default: result = false; break;
    }
  } else {
    // Values within kTol count as equal in all six comparisons: 1.000005 against 1 meets EQ, GE
    // and LE, but not GT.
    const f64 d = as_real(left) - as_real(right);
    switch (o) {
      case 0: result = d >= -kTol && d <= kTol; break;
      case 1: result = d < -kTol || d > kTol; break;
      case 2: result = d > kTol; break;
      case 3: result = d >= -kTol; break;
      case 4: result = d < -kTol; break;
      default: result = d <= kTol; break;
    }
  }
  *out = int_result(result ? 1 : 0);
  return 0;
}

u32 mac_eval_expr(const char* text, MacroValue* out) {
  if (text == nullptr) return MAC_ERR_SYNTAX;
  // Taking the end from strlen lets the same evaluator work on whole strings and on the inside of
  // a bracket.
  return eval_range(text, text + std::strlen(text), out);
}

// Compares the start of the text only, ignoring its case; table entries must be in capitals. What
// follows the keyword is not examined, so SIN30 matches SIN. length may be null.
i32 mac_lookup_keyword(const char* text, u32* length, const char* const* table) {
  if (text == nullptr || *text == 0) return -1;
  for (i32 i = 0; table[i] != nullptr; ++i) {
    const char* k = table[i];
    u32 n = 0;
    while (k[n] != 0 && text[n] != 0 && upper(text[n]) == k[n]) ++n;
    if (k[n] == 0) {
      if (length) *length = n;
      return i;
    }
  }
  return -1;
}

// An exponent of zero or less gives 1, and large results wrap around in 32 bits.
u32 mac_int_pow(u32 base, i32 exponent) {
  u32 r = 1;
  for (i32 i = 0; i < exponent; ++i) r *= base;
  return r;
}

// ------------------------------------------------------------ handlers

u32 mac_op_var(MacroValue* x, MacroValue* out) {
  const i32 n = to_int(*x);
  const bool readable = (n >= 0 && n < static_cast<i32>(MAC_LOCALS)) || (n >= 100 && n <= 199) ||
                        (n >= 500 && n <= 999) || (n >= 1000 && n <= 1015);
  if (!readable) return MAC_ERR_VARIABLE;
  *out = mac_read_var(n);
  return 0;
}

u32 mac_op_sin(MacroValue* x, MacroValue* out) {
  *out = real_result(std::sin(as_real(x) * kPi / 180.0));
  return 0;
}

u32 mac_op_cos(MacroValue* x, MacroValue* out) {
  *out = real_result(std::cos(as_real(x) * kPi / 180.0));
  return 0;
}

u32 mac_op_tan(MacroValue* x, MacroValue* out) {
  const f64 v = as_real(x);
  // Folding the magnitude into one turn lets two tests cover every pole: -90 and 450 both become
  // 90.
  const f64 a = std::fmod(std::fabs(v), 360.0);
  if ((a >= 89.99999 && a <= 90.00001) || (a >= 269.99999 && a <= 270.00001)) return MAC_ERR_TAN;
  *out = real_result(std::tan(v * kPi / 180.0));
  return 0;
}

u32 mac_op_asin(MacroValue* x, MacroValue* out) {
  const f64 v = as_real(x);
  // The limits are exact, without a tolerance, because asin has no real result beyond 1.
  if (v > 1.0 || v < -1.0) return MAC_ERR_ASIN;
  *out = real_result(std::asin(v) * 180.0 / kPi + (g_bit_param_bits[24][7] ? 180.0 : 0.0));
  return 0;
}

// Shares the range error of ASIN but not the half-turn shift.
u32 mac_op_acos(MacroValue* x, MacroValue* out) {
  const f64 v = as_real(x);
  if (v > 1.0 || v < -1.0) return MAC_ERR_ASIN;
  *out = real_result(std::acos(v) * 180.0 / kPi);
  return 0;
}

// Receives the quotient that apply_top has formed from ATAN's two operands. The same parameter bit
// as for ASIN turns 45 degrees into 225.
u32 mac_op_atan(MacroValue* x, MacroValue* out) {
  *out = real_result(std::atan(as_real(x)) * 180.0 / kPi + (g_bit_param_bits[24][7] ? 180.0 : 0.0));
  return 0;
}

u32 mac_op_sqrt(MacroValue* x, MacroValue* out) {
  const f64 v = as_real(x);
  // A tiny negative left over from rounding counts as zero; only values below -kTol are an error.
  if (v < -kTol) return MAC_ERR_SQRT;
  *out = real_result(v <= kTol ? 0.0 : std::sqrt(v));
  return 0;
}

u32 mac_op_abs(MacroValue* x, MacroValue* out) {
  *out = real_result(std::fabs(as_real(x)));
  return 0;
}

u32 mac_op_round(MacroValue* x, MacroValue* out) {
  *out = real_result(std::trunc(as_real(x) + 0.5));
  return 0;
}

u32 mac_op_fix(MacroValue* x, MacroValue* out) {
  *out = real_result(std::trunc(as_real(x)));
  return 0;
}

u32 mac_op_fup(MacroValue* x, MacroValue* out) {
  const f64 v = as_real(x);
  *out = real_result(v >= -kTol ? std::trunc(v + 1.0) : std::trunc(v - 1.0));
  return 0;
}

u32 mac_op_ln(MacroValue* x, MacroValue* out) {
  const f64 v = as_real(x);
  // Values up to kTol count as zero, for which no logarithm exists.
  if (v <= kTol) return MAC_ERR_LN;
  *out = real_result(std::log(v));
  return 0;
}

u32 mac_op_exp(MacroValue* x, MacroValue* out) {
  *out = real_result(std::exp(as_real(x)));
  return 0;
}

u32 mac_op_bin(MacroValue* x, MacroValue* out) {
  const i32 n = to_int(*x);
  // The magnitude is formed in 64 bits so that INT32_MIN can be negated. 5 then gives 101, and the
  // sign is restored at the end.
  u64 m = n < 0 ? static_cast<u64>(-static_cast<i64>(n)) : static_cast<u64>(n);
  // Past ten binary digits the decimal form leaves 32 bits: summed as a real.
  f64 r = 0.0;
  f64 place = 1.0;
  for (; m != 0; m >>= 1, place *= 10.0) r += static_cast<f64>(m & 1) * place;
  if (n < 0) r = -r;
  *out = r >= -2147483648.0 && r <= 2147483647.0 ? int_result(static_cast<i64>(r)) : real_result(r);
  return 0;
}

u32 mac_op_bcd(MacroValue* x, MacroValue* out) {
  const i32 n = to_int(*x);
  i64 m = n < 0 ? -static_cast<i64>(n) : n;
  i64 r = 0;
  // The inverse of BIN: the digit at position p counts 2 to the power p, so 101 gives 4 + 1 = 5.
  for (i32 p = 0; m != 0; ++p, m /= 10) r += (m % 10) * static_cast<i64>(mac_int_pow(2, p));
  *out = int_result(n < 0 ? -r : r);
  return 0;
}

namespace {
// Rounds like to_int, so a computed 6.9999999 enters a bit operation as 7.
i32 bit_operand(MacroValue* v) { return to_int(*v); }
}  // namespace

// Works on the integers' own bits, so 6 OR 3 is 7. G65 operation 11 differs: it reads decimal
// digits as bits.
u32 mac_op_or(MacroValue* left, MacroValue* right, MacroValue* out) {
  *out = int_result(bit_operand(left) | bit_operand(right));
  return 0;
}

u32 mac_op_xor(MacroValue* left, MacroValue* right, MacroValue* out) {
  *out = int_result(bit_operand(left) ^ bit_operand(right));
  return 0;
}

u32 mac_op_and(MacroValue* left, MacroValue* right, MacroValue* out) {
  *out = int_result(bit_operand(left) & bit_operand(right));
  return 0;
}

// Sums are formed as reals even for whole numbers, so they do not overflow at 32 bits. Subtraction
// and multiplication do the same.
u32 mac_op_add(MacroValue* left, MacroValue* right, MacroValue* out) {
  *out = real_result(as_real(left) + as_real(right));
  return 0;
}

u32 mac_op_sub(MacroValue* left, MacroValue* right, MacroValue* out) {
  *out = real_result(as_real(left) - as_real(right));
  return 0;
}

u32 mac_op_mul(MacroValue* left, MacroValue* right, MacroValue* out) {
  *out = real_result(as_real(left) * as_real(right));
  return 0;
}

u32 mac_op_div(MacroValue* left, MacroValue* right, MacroValue* out) {
  const f64 r = as_real(right);
  // Rejects near-zero divisors as well as zero. Whole numbers divide as reals, so 7/2 gives 3.5.
  if (r >= -kTol && r <= kTol) return MAC_ERR_DIVIDE;
  *out = real_result(as_real(left) / r);
  return 0;
}
