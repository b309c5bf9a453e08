// Block decoder.
#include "controller/nc/decoder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controller/compensation/trc.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/cycles.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/offsets.h"
#include "controller/nc/supervisor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/os_irq.h"
#include "controller/runtime/param.h"

// Turns one line of program text into an NcBlock: the line is split into words, and each word is
// checked, resolved to a number and stored in the current block or in the macro call arguments.
// nc_decode_line starts a block with nc_new_block, deals with block skip and macro statements,
// then hands each word to nc_parse_word, which passes its value to nc_store_word. The word
// positions, the call mode and the G codes stored so far are shared state, so the meaning of a
// word depends on the words before it. Errors go out as alarms through raise.
NcBlock* g_prev_blocks[4] = {&g_nc_blocks[0], &g_nc_blocks[1], &g_nc_blocks[2], &g_nc_blocks[3]};
// Ring slot that the next nc_new_block takes, not the one in use.
u8 g_nc_block_slot;

u16 g_block_seq_no = 0xFFFF;
// Word positions count from 0 within the line; 255 means the word has not been seen. The G65
// position is also set by G66.
u8 g_word_pos_n = 255;
u8 g_word_pos_g65 = 255;
u8 g_word_pos_p = 255;
u8 g_word_pos_h = 255;
// Becomes 1 at the literal P of a G65 or G66 call that has no H; from then on the words of the
// line are call arguments, not block fields.
u32 g_mac_call_mode;
MacroValue g_mac_call_args[MAC_LOCALS];
u8 g_mac_arg_ijk_count[3];
// Signed number of the variable named in a P, Q or R word, so P-#101 leaves -101; 0 when the word
// named none.
i32 g_g65_p_var;
i32 g_g65_q_var;
i32 g_g65_r_var;
// P, Q and R as written, before the block fields truncate or scale them: P2.5 gives 2 in the block
// and 2.5 here.
MacroValue g_g65_p_value;
MacroValue g_g65_q_value;
MacroValue g_g65_r_value;

// One modal call per nesting level, indexed through level(). The program word holds repeats times
// 10000 plus the program number.
u32 g_g66_active[NC_CALL_LEVELS];
u32 g_g66_program[NC_CALL_LEVELS];

u32 g_block_skipped;
// Set with g_block_skipped when the skip switch could not be sampled yet, which tells a postponed
// line from one really skipped.
u32 g_skip_deferred;

u8 g_modal_motion_g;

namespace {

// The letter set, also the delimiters between a word's letter and number.
const char g_nc_letters[] = "O,N,G,X,U,Y,V,Z,W,I,J,K,F,M,S,T,P,R,Q,H,D,E,L,A,B,C\r\n";
// The equals sign makes a plain assignment count as a statement too.
const char* const kStatementKeys[] = {"IF", "WHILE", "THEN", "GOTO", "DO", "END", "="};
constexpr u32 kMaxWordChars = 14;

// nc_parse_word also raises alarms 3, 4 and 5 by adding 2 to the syntax check's result, so those
// numbers are tied to its return codes.
enum : u32 {
  ALM_WORD_LENGTH = 3,
  ALM_NOT_WHOLE_N = 6,
  ALM_BAD_G = 7,
  ALM_REPEATED = 10,
  ALM_TOO_MANY_WORDS = 11,
  ALM_BAD_VALUE = 12,
  ALM_S_TO_PLC = 13,
  ALM_BAD_OFFSET_NO = 16,
  ALM_BAD_TOOL_NO = 17,
  ALM_BAD_TOOL_GROUP = 19,
  ALM_CALL_IN_PROFILE = 55,
  ALM_CALL_DEPTH = 96,
  ALM_CALL_ORDER = 114,
  ALM_NO_THIRD_AXIS = 130,
  ALM_MACRO_VAR = 150,
};
constexpr u32 ALM_BAD_CALL_WORD = 5;

// Raising does not leave the caller; each check returns by itself so that the refused value is not
// stored.
void raise(u32 number) {
  alm_raise_prog(number, static_cast<u32>(g_cur_block->line) + 1, 1, 0, 1);
}

// The finite test is needed because infinity equals its own truncation.
bool whole(f64 v) { return std::isfinite(v) && v == std::trunc(v); }

// round(v * scale), half away from zero; false when it does not fit 32 bits.
bool scaled(f64 v, i32* out) {
  f64 r = std::round(v * static_cast<f64>(g_unit_scale));
  // Written as a negated range so that NaN fails as well; out keeps its old value on failure.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
  *out = static_cast<i32>(r);
  return true;
}

// Saturates instead of failing: values beyond the range give the nearest limit, and NaN gives
// INT32_MIN.
i32 trunc_i32(f64 v) {
  f64 t = std::trunc(v);
  if (!(t > -2147483648.0)) return INT32_MIN;
  if (!(t < 2147483647.0)) return INT32_MAX;
  return static_cast<i32>(t);
}

// Picks the block field for a G code, or null for an unsupported one. A field holds one code, so
// of two codes from the same group the later one on the line stays.
u8* group_of(NcBlock* b, u32 code) {
  switch (code) {
    case 4: case 10: case 11: case 28: case 30: case 31: case 36: case 37: case 50:
    case 65: case 66: case 67: case 70: case 71: case 72: case 73: case 74: case 75: case 76:
      return &b->g_oneshot;
    case 0: case 1: case 2: case 3: case 5: case 32: case 33: case 34: case 90: case 92:
    case 94: case 124: case 126: case 144: case 146:
      return &b->g_motion;
    case 96: case 97:
      return &b->g_css;
    case 98: case 99:
      return &b->g_feed_mode;
    case 20: case 21:
      return &b->g_inch_metric;
    case 40: case 41: case 42:
      return &b->g_comp;
    default:
      return nullptr;
  }
}

bool profile_cycle_active() {
  return g_cyc_g70_active || g_cyc_g71_active || g_cyc_g72_active || g_cyc_g73_active;
}

// Clamps the nesting level so that it is always a valid index into the G66 arrays.
u8 level() { return g_call_level < NC_CALL_LEVELS ? g_call_level : NC_CALL_LEVELS - 1; }

// A length word with its repeat check.
void store_length(u32* given, i32* field, f64 v, bool diameter) {
  // A second word with the same letter raises the alarm and leaves the first value in place.
  if (*given) {
    raise(ALM_REPEATED);
    return;
  }
  i32 units = nc_value_to_units(v);
  // Doubling turns a radius entry into the diameter kept in the block: with the bit set, X5 is
  // stored as X10 would be with it clear. The range check has already run on the undoubled value.
  if (diameter && g_bit_param_bits[0][2]) units *= 2;
  *field = units;
  *given = 1;
}

// A length of a thread word (I, R): within +-limit input units, without the
// +-9999.999 bound.
void store_thread_length(u32* given, i32* field, f64 v, bool positive) {
  bool ok = positive ? (v > 0 && v <= 25400) : (v >= -25400 && v <= 25400);
  i32 units = 0;
  if (!ok || !scaled(v, &units)) {
    raise(ALM_BAD_VALUE);
    return;
  }
  *field = units;
  *given = 1;
}

// Call-argument mode: the words of a G65 P / G66 P call after its P.
void store_call_word(char letter, MacroValue value) {
  NcBlock* b = g_cur_block;
  f64 v = mac_as_real(value);
  switch (letter) {
    case 'P': {
      if (!whole(v) || v < 0 || v > 9999) {
        raise(ALM_BAD_CALL_WORD);
        return;
      }
      // The depth is checked before any field is changed, so a refused call leaves neither a
      // queued M98 nor a G66 registration.
      if (g_call_level >= 4) {
        raise(ALM_CALL_DEPTH);
        return;
      }
      b->p = static_cast<i32>(v);
      b->p_given = 1;
      // The call is carried out as an M98, both in the block and in the execution queue.
      b->m = 98;
      nc_queue_push(nullptr, b->line, 'M', 98, 0, 0, 0, 0, &g_offset_state);
      // Must come before the one-shot code is cleared below, since that code is what tells G66
      // from G65.
      if (b->g_oneshot == 66) {
        g_g66_active[level()] = 1;
        g_g66_program[level()] = static_cast<u32>(b->p);
      }
      b->g_oneshot = 255;
      return;
    }
    case 'L': {
      if (!whole(v) || v < 1 || v > 9999) {
        raise(ALM_BAD_CALL_WORD);
        return;
      }
      // Packs the repeat count above the four program digits: P1234 L2 becomes 21234. The largest
      // case, 99999999, still fits 32 bits.
      i32 repeat = static_cast<i32>(v) * 10000;
      b->p += repeat;
      if (g_g66_active[level()]) g_g66_program[level()] += static_cast<u32>(repeat);
      return;
    }
    case 'I':
    case 'J':
    case 'K': {
      int axis = letter - 'I';
      // Each further I, J or K goes to the next set of three locals: the first I, J, K fill 4, 5,
      // 6, the second 7, 8, 9 and the tenth 31, 32, 33. Further ones are ignored.
      u8 k = ++g_mac_arg_ijk_count[axis];
      if (k > 10) {
        g_mac_arg_ijk_count[axis] = 10;
        return;
      }
      g_mac_call_args[3 * k + 1 + axis] = mac_real(v);
      return;
    }
    case 'G':
      return;
    case 'N':
    case 'O':
      raise(ALM_BAD_CALL_WORD);
      return;
    default:
      break;
  }
  // Letters missing from this table are dealt with in the switch above. Arguments are stored as
  // plain numbers without unit scaling, and D, for example, shares local 7 with the second I, so
  // the later word wins.
  static const struct {
    char letter;
    u8 local;
  } kArgs[] = {{'A', 1},  {'B', 2},  {'C', 3},  {'D', 7},  {'E', 8},  {'F', 9},
               {'H', 11}, {'M', 13}, {'Q', 17}, {'R', 18}, {'S', 19}, {'T', 20},
               {'U', 21}, {'V', 22}, {'W', 23}, {'X', 24}, {'Y', 25}, {'Z', 26}};
  for (const auto& a : kArgs) {
    if (a.letter == letter) {
      g_mac_call_args[a.local] = mac_real(v);
      return;
    }
  }
}

}  // namespace

// Index 3 of g_prev_blocks is the newest earlier block and index 0 the oldest. The pointers refer
// into the ring itself, so NC_BLOCK_RING must be at least 5, or the new block would overwrite one
// still in the history.
void nc_new_block() {
  for (int n = 0; n < 3; ++n) g_prev_blocks[n] = g_prev_blocks[n + 1];
  g_prev_blocks[3] = g_cur_block;
  g_cur_block = &g_nc_blocks[g_nc_block_slot];
  g_nc_block_slot = static_cast<u8>((g_nc_block_slot + 1) % NC_BLOCK_RING);

  NcBlock* b = g_cur_block;
  b->line = 0;
  b->g_oneshot = b->g_motion = b->g_css = b->g_feed_mode = b->g_inch_metric = b->g_comp = 255;
  // Only the flags are cleared. The values from the slot's last use remain, so a length must not
  // be read without testing its flag.
  b->x_given = b->y_given = b->z_given = b->u_given = b->v_given = b->w_given = 0;
  b->i_given = b->j_given = b->k_given = b->a_given = b->b_given = b->r_given = 0;
  b->p_given = b->q_given = 0;
  // These fields have no flag; -1 or 0xFFFF stands for a word that was not given.
  b->f = -1;
  b->m = b->s = b->t = 0xFFFF;
  b->h = b->d = b->e = b->l = -1;
  b->statement = 0;

  g_block_seq_no = 0xFFFF;
  g_word_pos_n = g_word_pos_g65 = g_word_pos_p = g_word_pos_h = 255;
  g_mac_call_mode = 0;
  // Vacant is not zero: an argument left out of the call stays undefined.
  for (auto& a : g_mac_call_args) a = mac_vacant();
  g_mac_arg_ijk_count[0] = g_mac_arg_ijk_count[1] = g_mac_arg_ijk_count[2] = 0;
  g_g65_p_var = g_g65_q_var = g_g65_r_var = 0;
  g_g65_p_value = g_g65_q_value = g_g65_r_value = mac_vacant();
  g_rec_index_in_block = 1;
}

// Looks for a statement keyword anywhere in the line's text, up to its line end.
bool nc_statement_line(const char* text) {
  char buf[NC_LINE_CHARS + 1];
  u32 len = 0;
  while (len < NC_LINE_CHARS && text[len] && text[len] != '\r' && text[len] != '\n') {
    buf[len] = text[len];
    ++len;
  }
  buf[len] = 0;
  for (const char* key : kStatementKeys) {
    if (mac_find_keyword(buf, key)) return true;
  }
  return false;
}

void nc_decode_line(const char* text, u16* line_index) {
  u16 index = *line_index;
  nc_new_block();
  if (g_op_mode == MODE_AUTO && index == 0) return;

  char buf[NC_LINE_CHARS + 1];
  u32 len = 0;
  while (len < NC_LINE_CHARS && text[len] && text[len] != '\r') {
    buf[len] = text[len];
    ++len;
  }
  buf[len] = 0;

  g_block_slash = 0;
  g_block_skipped = 0;
  g_skip_deferred = 0;

  const char* body = buf;
  if (buf[0] == '/') {
    u16 waiting = 0;
    {
      // The queue count is shared with other contexts, so it is copied once under the critical
      // section and the copy is tested below.
      OsCritical cs;
      waiting = g_exec_queue_count;
    }
    // The switch is sampled only once execution has come within one line
    // (three under compensation) of this one.
    i64 limit = static_cast<i64>(g_cur_line) - (g_trc_mode != 0 ? 4 : 2);
    if (static_cast<i64>(g_exec_line) <= limit && waiting > 0 && !g_cyc_g71_active &&
        !g_cyc_g72_active && !g_cyc_g73_active) {
      g_skip_deferred = 1;
      g_block_skipped = 1;
      // Steps the caller's index back so that this same line can be presented again.
      --*line_index;
      return;
    }
    if (g_block_skip_on == 1) {
      g_block_skipped = 1;
      return;
    }
    g_block_slash = 1;
    body = buf + 1;
  }

  // Has to come before the word split, because a statement is not made of letter and number words.
  // It is only queued here as a G65 entry and marked pending, and none of its words are stored.
  if (nc_statement_line(buf)) {
    nc_queue_push(nullptr, g_cur_line, 'G', 65, 100, 0, 0, 0, &g_offset_state);
    g_mac_stmt_pending = 1;
    g_cur_block->statement = 1;
    return;
  }

  g_cur_block->line = index;

  // Split at blanks, commas and line ends; a word over 14 characters or a
  // twentieth word ends the line's decoding.
  char words[NC_BLOCK_MAX_WORDS][kMaxWordChars + 1];
  u32 count = 0;
  const char* p = body;
  for (;;) {
    while (*p == ' ' || *p == ',' || *p == '\r' || *p == '\n') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ' && *p != ',' && *p != '\r' && *p != '\n') ++p;
    u32 n = static_cast<u32>(p - start);
    // Allows up to 14 characters, so words of 12 to 14 get through here and are refused by
    // nc_check_word_syntax with the same alarm.
    if (n > kMaxWordChars) {
      raise(ALM_WORD_LENGTH);
      return;
    }
    if (count == NC_BLOCK_MAX_WORDS) {
      raise(ALM_TOO_MANY_WORDS);
      return;
    }
    std::memcpy(words[count], start, n);
    words[count][n] = 0;
    ++count;
  }
  // Parsing starts only after the whole line has been split, so a line with too many words or an
  // overlong one stores nothing.
  for (u32 n = 0; n < count; ++n) nc_parse_word(words[n], static_cast<u8>(n));
}

// Returns 0 for a well-formed word, 1 for a bad length, 2 for a bad letter and 3 for a bad
// character. X-#100 passes, while X+#100 does not, as only a minus may stand before the number
// sign.
u8 nc_check_word_syntax(const char* word) {
  size_t len = std::strlen(word);
  if (len < 2 || len > 11) return 1;
  if (word[0] < 'A' || word[0] > 'Z') return 2;
  bool dot = false;
  for (size_t n = 1; n < len; ++n) {
    char c = word[n];
    if (c >= '0' && c <= '9') continue;
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if ((c == '-' || c == '+') && n == 1) continue;
    if (c == '#' && (n == 1 || (n == 2 && word[1] == '-'))) continue;
    return 3;
  }
  return 0;
}

void nc_parse_word(const char* word, u8 index) {
  char letter = word[0];
  // Positions are noted before the syntax check, because the order rules for G65, H and P below
  // compare them.
  if (letter == 'N') g_word_pos_n = index;
  if (letter == 'P') g_word_pos_p = index;
  if (letter == 'H') g_word_pos_h = index;

  u8 syntax = nc_check_word_syntax(word);
  if (syntax != 0) {
    raise(syntax + 2u);
    return;
  }

  // The check has ensured at least two characters, so index 2 is at worst the terminator.
  bool neg_ref = word[1] == '-' && word[2] == '#';
  if (word[1] == '#' || neg_ref) {
    // The arguments of a program call, and all words after G66, must be literal numbers.
    if (g_mac_call_mode == 1 || g_cur_block->g_oneshot == 66) {
      raise(ALM_CALL_ORDER);
      return;
    }
    const char* digits = word + (neg_ref ? 3 : 2);
    i32 n = 0;
    while (*digits >= '0' && *digits <= '9' && n < 100000000) n = n * 10 + (*digits++ - '0');
    i32 ref = neg_ref ? -n : n;
    if (letter == 'P') g_g65_p_var = ref;
    if (letter == 'Q') g_g65_q_var = ref;
    if (letter == 'R') g_g65_r_var = ref;
    // For these variables only the number is kept for P, Q or R; the value is neither read nor
    // stored.
    if (n >= 1100 && n <= 1107) return;
    u32 overflow = 0;
    MacroValue value = mac_read_var(n, &overflow);
    if (overflow) {
      raise(ALM_MACRO_VAR);
      return;
    }
    // A vacant variable stays vacant, and nc_store_word then treats the word as if it had not been
    // written.
    if (value.defined) value = mac_real(neg_ref ? -mac_as_real(value) : mac_as_real(value));
    nc_store_word(letter, value);
    return;
  }

  // The number runs to the next letter; the syntax check leaves only digits,
  // one point and a leading sign. Read as a real either way, so that a long
  // digit string is refused by its range rather than wrapped.
  char number[16];
  size_t n = std::strcspn(word + 1, g_nc_letters);
  if (n >= sizeof number) n = sizeof number - 1;
  std::memcpy(number, word + 1, n);
  number[n] = 0;
  f64 v = std::strtod(number, nullptr);
  MacroValue value = mac_real(v);

  // In G65 P1234 A1.5 the P switches on call mode before it is stored itself, so it and A both go
  // to store_call_word. In G65 H2 P5 the H comes first, and P stays an ordinary word.
  if (letter == 'P' && g_word_pos_h == 255 && g_word_pos_g65 != 255) {
    // A call inside a profile cycle would run another program's lines as the profile.
    if (profile_cycle_active()) {
      raise(ALM_CALL_IN_PROFILE);
      return;
    }
    g_mac_call_mode = 1;
  }
  if (letter == 'O' && g_mac_call_mode != 1) return;
  if (letter == 'G' && (v == 65 || v == 66)) {
    g_word_pos_g65 = index;
    // G65 or G66 must be the first word, or the second directly after N.
    if (index > 1 || (index == 1 && g_word_pos_n != 0)) {
      raise(ALM_CALL_ORDER);
      return;
    }
  }
  if (letter == 'H') {
    // Without a G65 the recorded position is 255, so the difference can never be 1 and a lone H is
    // refused. Inside a call H is an ordinary argument.
    bool after_g65 = static_cast<int>(g_word_pos_h) - static_cast<int>(g_word_pos_g65) == 1 &&
                     g_cur_block->g_oneshot != 66;
    if (!after_g65 && g_mac_call_mode != 1) {
      raise(ALM_CALL_ORDER);
      return;
    }
  }
  if (letter == 'P' && g_word_pos_g65 != 255) {
    int distance = static_cast<int>(g_word_pos_p) - static_cast<int>(g_word_pos_g65);
    // P must directly follow G65 or G66, or follow the H that stands between them.
    if (distance != (g_word_pos_h == 255 ? 1 : 2)) {
      raise(ALM_CALL_ORDER);
      return;
    }
  }
  nc_store_word(letter, value);
}

void nc_store_word(char letter, MacroValue value) {
  if (!value.defined) return;
  if (g_mac_call_mode == 1) {
    store_call_word(letter, value);
    return;
  }
  NcBlock* b = g_cur_block;
  f64 v = mac_as_real(value);
  switch (letter) {
    case 'G': {
      // Codes with a decimal are held as twenty times their value so that they fit the byte field:
      // G6.2 becomes 124, G6.3 126, G7.2 144 and G7.3 146.
      f64 t20 = std::trunc(v * 20);
      u32 code;
      if (t20 == 124 || t20 == 126 || t20 == 144 || t20 == 146) {
        code = static_cast<u32>(t20);
      } else if (whole(v) && v >= 0 && v <= 255) {
        code = static_cast<u32>(v);
      } else {
        raise(ALM_BAD_G);
        return;
      }
      u8* group = group_of(b, code);
      if (!group) {
        raise(ALM_BAD_G);
        return;
      }
      *group = static_cast<u8>(code);
      return;
    }
    case 'N':
      if (!whole(v) || v < 0) {
        raise(ALM_NOT_WHOLE_N);
        return;
      }
      g_block_seq_no = static_cast<u16>(static_cast<i64>(v));
      return;
    case 'X': store_length(&b->x_given, &b->x, v, true); return;
    case 'U': store_length(&b->u_given, &b->u, v, true); return;
    case 'Y':
    case 'V':
      if (g_word_params[46] != 3) {
        raise(ALM_NO_THIRD_AXIS);
        return;
      }
      if (letter == 'Y') store_length(&b->y_given, &b->y, v, false);
      else store_length(&b->v_given, &b->v, v, false);
      return;
    case 'Z': store_length(&b->z_given, &b->z, v, false); return;
    case 'W': store_length(&b->w_given, &b->w, v, false); return;
    case 'J': store_length(&b->j_given, &b->j, v, false); return;
    case 'K': store_length(&b->k_given, &b->k, v, false); return;
    case 'A': store_length(&b->a_given, &b->a, v, false); return;
    case 'B': store_length(&b->b_given, &b->b, v, false); return;
    case 'I': {
      u8 motion = b->g_motion;
      if (motion == 2 || motion == 3 || motion == 5) {
        store_length(&b->i_given, &b->i, v, false);
      } else if (b->i_given) {
        raise(ALM_REPEATED);
      } else if (g_modal_motion_g == 32 || g_modal_motion_g == 34 || motion == 32 ||
                 motion == 33 || motion == 34 || motion == 92 || b->g_oneshot == 76) {
        store_thread_length(&b->i_given, &b->i, v, true);
      } else {
        store_length(&b->i_given, &b->i, v, false);
      }
      return;
    }
    case 'F': {
      if (b->f != -1) {
        raise(ALM_REPEATED);
        return;
      }
      if (!(v >= 0)) {
        raise(ALM_BAD_VALUE);
        return;
      }
      // Feeds above the usual word range skip nc_value_to_units, which would refuse them, and are
      // bounded by the parameter instead.
      if (v <= 9999.999) {
        b->f = nc_value_to_units(v);
        return;
      }
      i32 units = 0;
      if (v > g_word_params[12] || !scaled(v, &units)) {
        raise(ALM_BAD_VALUE);
        return;
      }
      b->f = units;
      return;
    }
    case 'M': {
      // 65535 and above would not fit the field, whose 0xFFFF means none.
      if (!whole(v) || v < 0 || (v > 99 && v < 9000) || v >= 65535) {
        raise(ALM_BAD_VALUE);
        return;
      }
      if (profile_cycle_active() && (v == 98 || v == 99 || v >= 9000)) {
        raise(ALM_CALL_IN_PROFILE);
        return;
      }
      b->m = static_cast<u16>(v);
      return;
    }
    case 'S':
      if (!whole(v) || v < 0 || v > 9999) {
        raise(ALM_BAD_VALUE);
        return;
      }
      // With the bit clear, only S0 to S100 are accepted.
      if (!g_bit_param_bits[0][4] && v > 100) {
        raise(ALM_S_TO_PLC);
        return;
      }
      b->s = static_cast<u16>(v);
      return;
    case 'T': {
      if (!whole(v) || v < 0 || v >= 65535) {
        raise(ALM_BAD_VALUE);
        return;
      }
      i32 code = static_cast<i32>(v);
      // T0102 splits into tool 1 and offset 2. With the bit set, T0188 or T0199 names tool group 1
      // instead, so the offset limit of 32 is not applied to it.
      i32 tool = code / 100;
      i32 offset = code % 100;
      if (g_bit_param_bits[1][0] && (offset == 88 || offset == 99)) {
        if (tool < 1 || tool > 32) {
          raise(ALM_BAD_TOOL_GROUP);
          return;
        }
      } else {
        if (tool < 1 || tool > g_word_params[69]) {
          raise(ALM_BAD_TOOL_NO);
          return;
        }
        if (offset > 32) {
          raise(ALM_BAD_OFFSET_NO);
          return;
        }
      }
      b->t = static_cast<u16>(code);
      return;
    }
    case 'P':
    case 'Q': {
      u32* given = letter == 'P' ? &b->p_given : &b->q_given;
      if (*given) {
        raise(ALM_REPEATED);
        return;
      }
      // Keeps the truncated value within 32 bits and refuses NaN.
      if (!(std::fabs(v) < 2147483647.0)) {
        raise(ALM_BAD_VALUE);
        return;
      }
      (letter == 'P' ? b->p : b->q) = static_cast<i32>(std::trunc(v));
      *given = 1;
      (letter == 'P' ? g_g65_p_value : g_g65_q_value) = value;
      return;
    }
    case 'R': {
      if (b->r_given) {
        raise(ALM_REPEATED);
        return;
      }
      // For a G65 with H, R is an operand: the raw value is kept, the flag only guards against a
      // second R, and the block's r is not written.
      if (b->g_oneshot == 65 && g_word_pos_h != 255) {
        g_g65_r_value = value;
        b->r_given = 1;
        return;
      }
      if (g_modal_motion_g == 34 || b->g_motion == 34) {
        store_thread_length(&b->r_given, &b->r, v, false);
        return;
      }
      i32 units = 0;
      if (!scaled(v, &units) || units < -999999999 || units > 999999999) {
        raise(ALM_BAD_VALUE);
        return;
      }
      b->r = units;
      b->r_given = 1;
      return;
    }
    case 'H':
      if (!whole(v) || v < 0 || v > 99) {
        raise(ALM_BAD_VALUE);
        return;
      }
      b->h = static_cast<i32>(v);
      return;
    case 'D': b->d = nc_value_to_units(v); return;
    case 'E': b->e = trunc_i32(v); return;
    case 'L':
      // In G10 mode L is a plain number. Otherwise it is stored in scaled units like a length, so
      // code that uses it as a count must allow for the scale.
      if (g_g10_mode == 1) {
        if (!(v >= 0 && v <= 999999)) {
          raise(ALM_BAD_VALUE);
          return;
        }
        b->l = static_cast<i32>(v);
      } else {
        b->l = nc_value_to_units(v);
      }
      return;
    default:  // C and O
      return;
  }
}

// An out-of-range value or NaN raises the alarm and is replaced by +9999.999, whatever its sign.
// The caller still gets a number and stores it.
i32 nc_value_to_units(f64 value) {
  if (!(value >= -9999.999 && value <= 9999.999)) {
    raise(ALM_BAD_VALUE);
    value = 9999.999;
  }
  i32 units = 0;
  scaled(value, &units);
  return units;
}

u32 nc_block_check(NcBlock*) { return 1; }
