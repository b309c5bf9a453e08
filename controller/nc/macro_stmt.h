// Macro statement lines: assignments, IF, WHILE, GOTO, DO and END, and the
// expression evaluator with its keyword and operator tables.
#pragma once

#include "controller/nc/macro.h"
#include "controller/runtime/fw_types.h"

// Expression keywords in search order (a long form before its short form),
// null-terminated; the canonical index is the operator code, a smaller
// precedence binds tighter.
constexpr u32 MAC_KEYWORDS = 39;
extern const char* const mac_keywords[MAC_KEYWORDS + 1];
extern const u8 mac_keyword_canon[MAC_KEYWORDS];
extern const u8 mac_keyword_prec[MAC_KEYWORDS];
extern const u8 mac_keyword_arity[MAC_KEYWORDS];

// IF, WHILE, THEN, GOTO, DO, END.
extern const char* const mac_control_words[7];
// EQ NE GT GE LT LE == >= > <= <> <; the symbol forms mean EQ GE GT LE NE LT.
extern const char* const mac_relational_ops[13];

// One handler slot: a one-operand operator of canonical index c uses slot
// c, a two-operand operator slot c + 1. Each returns 0 or an error number
// and may turn its operands into reals in place.
using MacOp1 = u32 (*)(MacroValue* x, MacroValue* out);
using MacOp2 = u32 (*)(MacroValue* left, MacroValue* right, MacroValue* out);
struct MacOpSlot {
  MacOp1 one;
  MacOp2 two;
};
constexpr u32 MAC_OP_SLOTS = 41;
extern const MacOpSlot mac_op_table[MAC_OP_SLOTS];

constexpr u32 MAC_EVAL_STACK = 10;  // operands and pending operators per bracket level

// Set to 0 by a "#" that a level meets before any other keyword, to 1 by
// that level's first other keyword; a vacant result of a level is made
// defined while it is 1. Never reset.
extern u32 g_mac_result_defined;

// Errors of statements (raised as alarms by operation 100).
enum : u32 {
  MAC_ERR_SYNTAX = 140,
  MAC_ERR_LABEL = 141,
  MAC_ERR_BRACKETS = 143,
  MAC_ERR_DIVIDE = 144,
  MAC_ERR_ATAN = 145,
  MAC_ERR_LN = 146,
  MAC_ERR_SQRT = 147,
  MAC_ERR_TAN = 148,
  MAC_ERR_ASIN = 149,
  MAC_ERR_VARIABLE = 150,
  MAC_ERR_VAR_ZERO = 152,
};

// Runs one program line as a macro statement: -1 when it is none, 0 done,
// else an error number (140-152).
i32 mac_exec_statement(const char* line);
// A control statement, text from its keyword on, blanks removed.
u32 mac_exec_control(const char* text);
// An assignment "#n=expr" or "#(expr)=expr", blanks removed.
u32 mac_exec_assign(const char* text);
// left expression, relational operator, right expression; out is the
// integer 1 or 0.
u32 mac_eval_condition(const char* text, MacroValue* out);
// Relational operator op (index into mac_relational_ops); always 0.
u32 mac_compare(u32 op, MacroValue* left, MacroValue* right, MacroValue* out);
u32 mac_eval_expr(const char* text, MacroValue* out);
// Index of the first entry of the null-terminated table that is a prefix of
// text (compared upper-cased), its length in *length; -1 for none or an
// empty text.
i32 mac_lookup_keyword(const char* text, u32* length, const char* const* table);
// base to the power exponent by repeated multiplication (1 for exponent <= 0).
u32 mac_int_pow(u32 base, i32 exponent);

// The operator handlers.
u32 mac_op_var(MacroValue* x, MacroValue* out);
u32 mac_op_sin(MacroValue* x, MacroValue* out);
u32 mac_op_asin(MacroValue* x, MacroValue* out);
u32 mac_op_cos(MacroValue* x, MacroValue* out);
u32 mac_op_acos(MacroValue* x, MacroValue* out);
u32 mac_op_tan(MacroValue* x, MacroValue* out);
u32 mac_op_atan(MacroValue* x, MacroValue* out);
u32 mac_op_sqrt(MacroValue* x, MacroValue* out);
u32 mac_op_abs(MacroValue* x, MacroValue* out);
u32 mac_op_round(MacroValue* x, MacroValue* out);
u32 mac_op_fix(MacroValue* x, MacroValue* out);
u32 mac_op_fup(MacroValue* x, MacroValue* out);
u32 mac_op_ln(MacroValue* x, MacroValue* out);
u32 mac_op_exp(MacroValue* x, MacroValue* out);
u32 mac_op_bin(MacroValue* x, MacroValue* out);
u32 mac_op_bcd(MacroValue* x, MacroValue* out);
u32 mac_op_or(MacroValue* left, MacroValue* right, MacroValue* out);
u32 mac_op_xor(MacroValue* left, MacroValue* right, MacroValue* out);
u32 mac_op_and(MacroValue* left, MacroValue* right, MacroValue* out);
u32 mac_op_add(MacroValue* left, MacroValue* right, MacroValue* out);
u32 mac_op_sub(MacroValue* left, MacroValue* right, MacroValue* out);
u32 mac_op_mul(MacroValue* left, MacroValue* right, MacroValue* out);
u32 mac_op_div(MacroValue* left, MacroValue* right, MacroValue* out);
