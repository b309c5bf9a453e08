// Macro variable writes, the G65 block handler and its operations at
// execution time, and the sequence searches that macro jumps use.
#include <cmath>
#include <cstring>

#include "controller/nc/decoder.h"
#include "controller/nc/exec_task.h"
#include "controller/nc/macro.h"
#include "controller/nc/macro_stmt.h"
#include "controller/nc/motion_blocks.h"
#include "controller/nc/offsets.h"
#include "controller/nc/run_task.h"
#include "controller/nc/supervisor.h"
#include "controller/program/editor.h"
#include "controller/program/program_store.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/plc_signals.h"

namespace {

// Nudge that carries a computed value just short of a whole number over to it, where a plain
// truncation would lose one.
constexpr f64 kRoundEps = 0.000001;
constexpr f64 kEqualTol = 0.00001;

// Moves x away from zero by kRoundEps before truncating, so 2.9999995 becomes 3 while 2.9 stays 2.
// The range test comes before the cast because casting an out-of-range real is undefined. It is
// written negated so that NaN fails it too and ends as INT32_MAX.
i32 round_to_int(f64 x) {
  const f64 t = x > -kRoundEps ? std::trunc(x + kRoundEps) : std::trunc(x - kRoundEps);
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return t < 0 ? INT32_MIN : INT32_MAX;
  return static_cast<i32>(t);
}

// Plain truncation with the same clamping but no nudge: 2.9999995 gives 2 here and 3 in
// round_to_int, so the two are not interchangeable.
i32 trunc_to_int(f64 x) {
  const f64 t = std::trunc(x);
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return t < 0 ? INT32_MIN : INT32_MAX;
  return static_cast<i32>(t);
}

// For alarms found at execution time, when the line that matters is the executing one. raise_block
// serves the decoding side and reports the current block's line instead, or 0 without a block.
void raise_exec(u32 number) {
  alm_raise_prog(number, g_exec_line + 1, 1, 0, ALM_CLEAR_RESET);
}

void raise_block(u32 number) {
  const u32 info = g_cur_block != nullptr ? static_cast<u32>(g_cur_block->line) + 1 : 0;
  alm_raise_prog(number, info, 1, 0, ALM_CLEAR_RESET);
}

// A variable reference counts as given even if that variable is empty. Emptiness is judged later,
// when the operation reads it.
bool given(const MacroValue& value, i32 ref) { return ref != 0 || value.defined != 0; }

// The levels a search climbs out of are abandoned: their modal call ends
// as an ordinary return would end it.
void abandon_level(u32 level) {
  if (level >= NC_CALL_LEVELS) return;
  g_g66_active[level] = 0;
  g_g66_program[level] = 0xFFFFFFFFu;
}

// Searches the loaded program, then each caller upwards; finder gives the
// line or 0. Returns true when found (g_cur_line set), false after alarm 1
// or when nothing was found at any level.
template <typename Finder>
bool search_levels(Finder finder, bool* load_failed) {
  *load_failed = false;
  u16 line = finder();
  if (line != 0) {
    g_cur_line = line;
    return true;
  }
  // The bound on the call level keeps the stack indexing below inside g_sub_stack. When nothing
  // matches, the loop ends at level 0 with the outermost program loaded.
  while (g_call_level > 0 && g_call_level < NC_CALL_LEVELS) {
    // Must precede the decrement, since it clears the modal call of the level being left, not the
    // caller's.
    abandon_level(g_call_level);
    --g_call_level;
    if (g_call_level == 0) g_in_subprogram = 0;
    // Emptying the first character of each row keeps lines of the previous, longer program from
    // showing behind a shorter one.
    for (auto& row : g_prog_lines) row[0] = 0;
    g_prog_line_count = nc_load_program_file(g_sub_stack[g_call_level]);
    if (g_prog_line_count == 0) {
      *load_failed = true;
      alm_raise(NC_ALM_NO_PROGRAM, g_cur_block != nullptr ? static_cast<u32>(g_cur_block->line) + 1 : 0,
                1, 0, ALM_CLEAR_RESET, g_sub_stack[g_call_level]);
      return false;
    }
    line = finder();
    if (line != 0) {
      g_cur_line = line;
      // The program name and the editor reload follow only on a match, so programs merely passed
      // through on the way up are not announced.
      std::memcpy(g_cur_prog_name, g_sub_stack[g_call_level], sizeof g_cur_prog_name);
      std::memcpy(g_edt_reload_name, g_sub_stack[g_call_level], sizeof g_edt_reload_name);
      g_edt_reload_request = 1;
      return true;
    }
  }
  return false;
}

// The result of operations 1-34 into #P; the alarm when it fails, 0 done.
u32 store_result(f64 value, u8 defined) {
  // P must name a variable by a positive reference. Zero means P held no reference, and a negative
  // one is refused as a target.
  if (g_g65_p_var <= 0) return 109;
  if (mac_write_var(g_g65_p_var, value, defined) == 0) return 150;
  return 0;
}

bool nearly_equal(f64 q, f64 r) { return std::fabs(q - r) < kEqualTol; }

// Runs the operation; the alarm raised, 0 when none.
u32 run_op(u32 op) {
  MacroValue qv{}, rv{}, pv{};
  u32 overflow = 0;
  auto fetch = [&](MacroValue* out, u8 letter, const MacroValue& decoded, i32 ref) {
    mac_g65_operand(out, letter, decoded, ref);
    // The operand itself carries no overflow flag, so the variable is read again just to get it.
    // The sign of ref only asks for negation and is removed for the read.
    if (ref != 0) {
      u32 o = 0;
      mac_read_var(ref < 0 ? -ref : ref, &o);
      if (o) overflow = 1;
    }
  };
  fetch(&qv, 'Q', g_g65_q_value, g_g65_q_var);
  fetch(&rv, 'R', g_g65_r_value, g_g65_r_var);
  // Only operation 99 takes P as a value. For the others P is the target variable or the jump's
  // sequence number, so an overflowed P must not stop them here.
  if (op == 99) fetch(&pv, 'P', g_g65_p_value, g_g65_p_var);
  if (overflow) return 150;
  const f64 q = mac_as_real(qv);
  const f64 r = mac_as_real(rv);
  // The comparisons need to know about empty operands: two empty ones count as equal, one empty
  // one as unequal, and greater or less is not met once either is empty.
  const bool both = qv.defined && rv.defined;
  const bool neither = !qv.defined && !rv.defined;
  // Operands are decimal numbers whose digits stand for bits. 110 OR 11 becomes 6 | 3 = 7 and is
  // stored as 111. The digits are checked first because mac_digits_to_bin relies on them being 0
  // or 1.
  auto bin_op = [&](auto f) -> u32 {
    if (g_g65_p_var <= 0) return 109;
    const i32 a = round_to_int(q), b = round_to_int(r);
    if (!mac_is_bin_digits(a) || !mac_is_bin_digits(b)) return 101;
    return store_result(mac_bin_to_digits(f(mac_digits_to_bin(a), mac_digits_to_bin(b))), 1);
  };
  // Reports 0 even when the target is not found, because mac_goto_search raises its own alarm. P
  // is taken as decoded and truncated, not read from a variable.
  auto jump = [&](bool taken) -> u32 {
    if (taken) mac_goto_search(trunc_to_int(mac_as_real(g_g65_p_value)));
    return 0;
  };
  // Degrees to radians.
  constexpr f64 kDeg = 0.017453293;
  switch (op) {
    // Passes the defined flag on, so copying an empty variable empties the target. The other
    // storing operations mark their result defined.
    case 1: return store_result(mac_as_real(qv), qv.defined);
    case 2: return store_result(q + r, 1);
    case 3: return store_result(q - r, 1);
    case 4: return store_result(q * r, 1);
    case 5:
      if (std::fabs(r) < kEqualTol) return 103;
      return store_result(q / r, 1);
    case 11: return bin_op([](i32 a, i32 b) { return a | b; });
    case 12: return bin_op([](i32 a, i32 b) { return a & b; });
    case 13: return bin_op([](i32 a, i32 b) { return a ^ b; });
    case 21:
      if (q < 0) return 110;
      return store_result(std::sqrt(q), 1);
    case 22: return store_result(std::fabs(q), 1);
    case 23:
      if (std::fabs(r) < kEqualTol) return 103;
      // The remainder takes the sign of q: -7 and 3 give -7 - (-2 * 3) = -1.
      return store_result(q - std::trunc(q / r) * r, 1);
    case 24: {
      if (g_g65_p_var <= 0) return 109;
      const f64 t = std::trunc(q);
      // 1023 is ten binary ones, and 1111111111 is the longest digit form that still fits in 32
      // bits.
      if (t < 0 || t > 1023) return 102;
      return store_result(mac_bin_to_digits(static_cast<i32>(t)), 1);
    }
    case 25: {
      if (g_g65_p_var <= 0) return 109;
      const i32 t = trunc_to_int(q);
      if (!mac_is_bin_digits(t)) return 101;
      return store_result(mac_digits_to_bin(t), 1);
    }
    case 26: {
      if (r == 0.0) return 103;
      if (g_g65_p_var <= 0) return 109;
      // P is both factor and target: with 6 in the variable, Q2 and R4 leave 3 there. The
      // reference is therefore checked before this read.
      const f64 p = mac_as_real(mac_read_var(g_g65_p_var));
      return store_result(p * q / r, 1);
    }
    case 27: return store_result(std::sqrt(q * q + r * r), 1);
    case 31: return store_result(q * std::sin(r * kDeg), 1);
    case 32: return store_result(q * std::cos(r * kDeg), 1);
    case 33: return store_result(q * std::tan(r * kDeg), 1);
    case 34:
      if (r == 0.0) return 103;
      return store_result(std::atan(q / r), 1);
    case 80: return jump(true);
    case 81: return jump((both && nearly_equal(q, r)) || neither);
    case 82: return jump((both && std::fabs(q - r) > kEqualTol) || (!both && !neither));
    case 83: return jump(both && q > r);
    case 84: return jump(both && q < r);
    case 85: return jump((both && (q > r || nearly_equal(q, r))) || neither);
    case 86: return jump((both && (q < r || nearly_equal(q, r))) || neither);
    case 99: {
      if (!pv.defined) return 0;
      const f64 p = mac_as_real(pv);
      // The program picks its own alarm: P12.7 gives 512. An empty P raises nothing.
      if (p >= 0 && p < 500) return 500 + static_cast<u32>(std::trunc(p));
      return 111;
    }
    default: return 104;
  }
}

}  // namespace

// Maps 1100-1107 to bits 0-7 of one output byte, so 1103 uses mask 8. The other seven bits are
// kept, and numbers outside the range are ignored.
void mac_write_output_bits(u32 number, u32 bit) {
  if (number < 1100 || number > 1107) return;
  const u8 mask = static_cast<u8>(1u << (number - 1100));
  if (bit != 0) {
    g_plc_f[54] = static_cast<u8>(g_plc_f[54] | mask);
  } else {
    g_plc_f[54] = static_cast<u8>(g_plc_f[54] & ~mask);
  }
}

// Returns 1 when stored and 0 when the number is not writable, which callers turn into their own
// alarm. Storing with defined 0 empties a variable. Locals belong to the current call level, so
// the same number reaches another slot after a call.
u32 mac_write_var(i32 number, f64 value, u8 defined) {
  auto store = [&](MacroValue* slot) {
    slot->defined = defined;
    slot->is_real = 1;
    slot->value.real = value;
    return 1u;
  };
  if (number >= 0 && number < static_cast<i32>(MAC_LOCALS)) {
    if (g_call_level >= NC_CALL_LEVELS) return 0;
    return store(&g_mac_locals[g_call_level][number]);
  }
  if (number >= 100 && number < 100 + static_cast<i32>(MAC_COMMONS)) return store(&g_mac_common[number - 100]);
  if (number >= 500 && number < 500 + static_cast<i32>(MAC_RETAINED)) return store(&g_mac_retained[number - 500]);
  if (number >= 1100 && number <= 1107) {
    // Whole part decides: 0.9 switches the output off, -1 switches it on.
    mac_write_output_bits(static_cast<u32>(number), trunc_to_int(value) != 0 ? 1u : 0u);
    return 1;
  }
  if (number >= 9000 && number <= 9999) {
    // Indirect write: 9100 reads #100, and if that holds 520 the value goes to #520. An empty
    // pointer is refused.
    const MacroValue ref = mac_read_var(number - 9000);
    if (!ref.defined) return 0;
    const i32 target = ref.is_real ? round_to_int(ref.value.real) : ref.value.integer;
    // Refusing another indirect target limits the recursion to one step, so variables pointing at
    // each other cannot loop.
    if (target >= 9000) return 0;
    return mac_write_var(target, value, defined);
  }
  return 0;
}

// Gives each decimal digit its own bit, so 101 becomes 5. Digits above 1 would spill into
// neighbouring bits, so callers test with mac_is_bin_digits first. Zero and negative input give 0.
i32 mac_digits_to_bin(i32 n) {
  i32 result = 0;
  for (i32 bit = 0; n > 0 && bit < 31; ++bit, n /= 10) result |= (n % 10) << bit;
  return result;
}

u32 mac_is_bin_digits(i32 n) {
  if (n < 0) return 0;
  for (; n > 0; n /= 10) {
    if (n % 10 > 1) return 0;
  }
  return 1;
}

i32 mac_bin_to_digits(i32 n) {
  const bool negative = n < 0;
  // Widened before negating, because INT32_MIN has no positive counterpart in 32 bits.
  i64 m = n;
  if (negative) m = -m;
  i64 result = 0, place = 1;
  // Stops after ten binary digits and drops higher bits; 5 becomes 101 and -5 becomes -101.
  for (; m > 0 && place <= 1000000000; m >>= 1, place *= 10) result += (m & 1) * place;
  if (result > INT32_MAX) result = INT32_MAX;
  return static_cast<i32>(negative ? -result : result);
}

MacroValue* mac_g65_operand(MacroValue* out, u8, MacroValue decoded, i32 reference) {
  if (reference == 0) {
    *out = decoded;
    return out;
  }
  const i32 n = reference < 0 ? -reference : reference;
  MacroValue v = mac_read_var(n);
  // A negative reference means the negated variable. An empty variable stays empty rather than
  // becoming a defined zero.
  if (reference < 0 && v.defined) v = mac_real(-mac_as_real(v));
  *out = v;
  return out;
}

// Decoding half of a G65 block: it checks that the needed words are present and queues one record
// with the operation number. mac_exec_g65_op later does the work, and value-dependent alarms come
// from there.
void mac_g65_call() {
  nc_flush_held_block();
  const i32 h = g_cur_block->h;
  if (h < 1 || h > 99) return raise_block(104);
  if (!given(g_g65_p_value, g_g65_p_var)) return raise_block(106);
  if (h != 80 && h != 99 && !given(g_g65_q_value, g_g65_q_var)) return raise_block(107);
  // These operations use Q alone, or neither Q nor R for 80 and 99, so a missing R is no error.
  const bool r_free = h == 1 || h == 21 || h == 22 || h == 24 || h == 25 || h == 80 || h == 99;
  if (!r_free && !given(g_g65_r_value, g_g65_r_var)) return raise_block(108);
  // The operands stay in the g_g65 globals, not in the record, so decoding has to wait until it
  // has run. The flag is raised before the push; the other way round, a record executed at once
  // would clear it too early and leave it set.
  g_mac_stmt_pending = 1;
  nc_queue_push(nullptr, g_cur_block->line, 'G', 65, h, 0, 0, 0, &g_offset_state);
}

// The statement line of an operation-100 record: the line decoded last, or
// in MDI (nothing but the MDI text is decoded there) the MDI block.
static const char* statement_line() {
  // g_cur_line counts from 1, so the row of the line decoded last is one lower.
  if (g_cur_line >= 1 && g_cur_line <= NC_PROG_LINES) return g_prog_lines[g_cur_line - 1];
  if (g_op_mode == MODE_MDI) return g_mdi_block_text;
  return nullptr;
}

// Execution half for G65 records (1-99) and macro statements (100). Both may jump by moving
// g_cur_line, which is why decoding is held by g_mac_stmt_pending until they finish.
void mac_exec_g65_op(u32 operation) {
  if (operation == 100) {
    // The executor runs on between records, so the run task could decode
    // before a statement record that this statement queued itself (a loop
    // line that is a statement, a G65 block) has run: such a record keeps
    // the wait that its own decoding set.
    g_mac_stmt_pending = 0;
    const i32 result = mac_exec_statement(statement_line());
    // The statement's alarm codes lie in this range. 0 for done and -1 for a line that is no
    // statement pass without an alarm. After an alarm the wait is set again so decoding does not
    // run on.
    if (result >= 140 && result <= 152) {
      raise_exec(static_cast<u32>(result));
      g_mac_stmt_pending = 1;
    }
    return;
  }
  const u32 alarm = operation < 1 || operation > 100 ? 104 : run_op(operation);
  if (alarm != 0) raise_exec(alarm);
  // Alarm 104 releases the wait as success does; the others leave it set.
  if (alarm == 0 || alarm == 104) g_mac_stmt_pending = 0;
}

// An out-of-range number is tried once in the loaded program only, so the call levels are not
// climbed or given up for a target that cannot exist.
void mac_goto_search(i32 n) {
  if (n < 0 || n > 9999) {
    nc_find_sequence(n);  // raises 112
    return;
  }
  bool load_failed = false;
  if (search_levels([n] { return nc_find_sequence(n); }, &load_failed)) return;
  // A failed load has raised its own alarm already, so a second one is avoided.
  if (!load_failed) raise_block(113);
}

// END searches with mode 1 and a WHILE whose condition is false with mode 2; both may climb to the
// callers like a GOTO.
void mac_goto_search2(i32 label, i32 mode) {
  bool load_failed = false;
  if (search_levels([label, mode] { return nc_find_do_label(label, mode); }, &load_failed)) return;
  if (!load_failed) raise_exec(114);
}
