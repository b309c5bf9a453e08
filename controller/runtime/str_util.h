// Text helpers of the pages and the widget toolkit. Byte strings are GB2312
// (one byte for ASCII, two bytes with the high bit set for a Chinese
// character); wide strings hold one 16-bit unit per character, a two-byte
// character packed with its first byte in the high half.
#pragma once

#include "controller/runtime/fw_types.h"

constexpr u32 STR_COPY_MAX = 300;  // str_copy_max's limit; its destination holds 301 bytes
constexpr u32 STR_WIDE_MAX = 79;   // units converted by the wide conversions
constexpr u32 STR_INT_CHARS = 12;  // room for any i32 in decimal with its terminator
constexpr u32 STR_INT64_CHARS = 21;

// Optional leading '-', then decimal digits up to the first other character.
// No digits give 0. Values past the type's range wrap (two's complement), so
// "-2147483648" gives INT_MIN.
i32 str_to_int(const char* text);
i64 str_to_int64(const char* text);
// Decimal text, '-' first for negatives, "0" for 0; out holds STR_INT_CHARS.
void str_from_int(i32 value, char* out);

// Copies at most 300 characters and terminates; a null source gives "".
void str_copy_max(char* out, const char* text);

// At most 79 units: a unit below 128 gives one byte, any other unit two bytes,
// high byte first; terminated (out holds 159 bytes).
void str_wide_to_bytes(char* out, const u16* text);
// Copies up to and including the terminating 0 unit; a null source gives "".
void str_wide_copy(u16* out, const u16* text);

// One unit per byte, at most 79 units; terminated (out holds 80 units).
void str_bytes_to_wide(u16* out, const char* text);
// GB2312 bytes to units: a byte with the high bit set starts a two-byte
// character. At most 79 units; terminated.
void str_gb_to_wide(u16* out, const char* text);
// Units to GB2312 bytes: units of 161 and above become two bytes, high byte
// first. At most 79 units; terminated (out holds 159 bytes).
void str_wide_to_gb(char* out, const u16* text);
// The decimal conversions on wide strings, with the rules of their byte sisters.
i32 str_wide_to_int(const u16* text);
i64 str_wide_to_int64(const u16* text);
void str_wide_from_int(i32 value, u16* out);    // out holds STR_INT_CHARS units
void str_wide_from_int64(i64 value, u16* out);  // out holds STR_INT64_CHARS units
