// Macro variables: the value type, the variable store and its word reader,
// and the keyword search that statement lines are recognised with.
#pragma once

#include "controller/motion/exec_words.h"
#include "controller/motion/nc_records.h"
#include "controller/nc/run_task.h"
#include "controller/runtime/fw_types.h"

constexpr u32 MAC_LOCALS = 34;     // #0-#33 per call level
constexpr u32 MAC_COMMONS = 100;   // #100-#199
constexpr u32 MAC_INDIRECT_STEPS = 8;  // #9000-#9999 chains followed at most this deep

extern MacroValue g_mac_locals[NC_CALL_LEVELS][MAC_LOCALS];  // level g_call_level in use
extern MacroValue g_mac_common[MAC_COMMONS];

// The value of variable #number as a block word or G65 operand reads it:
// locals, commons, retained, the input bits #1000-#1015 and the indirect
// #9000-#9999; every other number is vacant. An indirect chain longer than
// MAC_INDIRECT_STEPS reads as vacant and sets *overflow (when given) to 1;
// the caller raises alarm 150 with its own information word.
MacroValue mac_read_var(i32 number, u32* overflow = nullptr);
// #1000-#1007: bits 0-7 of G54, #1008-#1015 bits 0-7 of G55, as the real 0
// or 1; vacant for any other number.
MacroValue mac_read_input_bits(i32 number);
// The first case-insensitive occurrence of the upper-case keyword in text,
// searched up to the first NUL or LF; null when absent.
const char* mac_find_keyword(const char* text, const char* keyword);

// Writes #number (locals of the current level, commons, retained, the F54
// output bits #1100-#1107 truncated, indirect #9000-#9999 to a target below
// 9000); 1 written, 0 refused. Raises nothing.
u32 mac_write_var(i32 number, f64 value, u8 defined);
// Sets (bit not 0) or clears output bit number - 1100 of F54.
void mac_write_output_bits(u32 number, u32 bit);
// Binary-digit numbers: 1011 stands for eleven.
i32 mac_bin_to_digits(i32 n);
u32 mac_is_bin_digits(i32 n);
i32 mac_digits_to_bin(i32 n);
// A G65 operand at execution time: the decoded value for reference 0,
// else #|reference| read now (negated for a negative reference).
MacroValue* mac_g65_operand(MacroValue* out, u8 letter, MacroValue decoded, i32 reference);
// Continue at the line of sequence number n, searching the loaded program
// and then the callers upwards (alarm 113 when absent at every level).
void mac_goto_search(i32 n);
// The same for the DO line (mode 1) or after the END line (mode 2) of label.
void mac_goto_search2(i32 label, i32 mode);

// The G65 block with an H word: one macro operation, queued for the executor.
void mac_g65_call();

// Runs one queued G65 operation (H01-H99, or 100: the macro statement of
// the executing line) at execution time, and clears g_mac_stmt_pending.
void mac_exec_g65_op(u32 operation);
