// Decimal conversions, bounded copies and the wide-string helpers.
#include "controller/runtime/str_util.h"

namespace {

// Digits accumulate in unsigned arithmetic so that out-of-range input wraps
// as two's complement instead of overflowing a signed value.
template <typename Char, typename U>
U parse_decimal(const Char* text) {
  // A null text gives 0, the same as a text without digits.
  if (text == nullptr) return 0;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  U value = 0;
  // The terminator is not a digit, so it ends the loop as well. A leading blank or '+' stops it at
  // once and gives 0.
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<U>(*text - '0');
  // For "-2147483648" the value is 0x80000000, and 0 minus it is the same bit pattern, which the
  // caller's cast turns into INT_MIN.
  return negative ? static_cast<U>(0) - value : value;
}

// Digits from the lowest upwards, then written out in reverse.
template <typename Char, typename S, typename U>
void format_decimal(S value, Char* out) {
  // The longest magnitude, that of the smallest i64, has 19 digits.
  Char digits[24];
  u32 n = 0;
  // Negating after the cast to unsigned keeps the smallest value in range, where -value would
  // overflow.
  U magnitude = value < 0 ? static_cast<U>(0) - static_cast<U>(value) : static_cast<U>(value);
  // The body runs once even for 0, which gives "0". For -120 it collects 0, 2, 1, and the loop
  // below writes "-120".
  do {
    digits[n++] = static_cast<Char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  u32 pos = 0;
  if (value < 0) out[pos++] = '-';
  while (n > 0) out[pos++] = digits[--n];
  out[pos] = 0;
}

}  // namespace

i32 str_to_int(const char* text) { return static_cast<i32>(parse_decimal<char, u32>(text)); }
i64 str_to_int64(const char* text) { return static_cast<i64>(parse_decimal<char, u64>(text)); }
void str_from_int(i32 value, char* out) { format_decimal<char, i32, u32>(value, out); }

i32 str_wide_to_int(const u16* text) { return static_cast<i32>(parse_decimal<u16, u32>(text)); }
i64 str_wide_to_int64(const u16* text) { return static_cast<i64>(parse_decimal<u16, u64>(text)); }
void str_wide_from_int(i32 value, u16* out) { format_decimal<u16, i32, u32>(value, out); }
void str_wide_from_int64(i64 value, u16* out) { format_decimal<u16, i64, u64>(value, out); }

void str_copy_max(char* out, const char* text) {
  u32 n = 0;
  if (text != nullptr) {
    for (; n < STR_COPY_MAX && text[n] != 0; ++n) out[n] = text[n];
  }
  out[n] = 0;
}

void str_wide_to_bytes(char* out, const u16* text) {
  u32 pos = 0;
  if (text != nullptr) {
    // The limit counts units, not bytes: 79 two-byte units and the terminator fill 159 bytes.
    for (u32 i = 0; i < STR_WIDE_MAX && text[i] != 0; ++i) {
      u16 unit = text[i];
      if (unit < 128) {
        out[pos++] = static_cast<char>(unit);
      } else {
        out[pos++] = static_cast<char>(unit >> 8);
        out[pos++] = static_cast<char>(unit & 0xFF);
      }
    }
  }
  out[pos] = 0;
}

// There is no length limit, so out must hold the whole source with its terminator.
void str_wide_copy(u16* out, const u16* text) {
  if (text == nullptr) {
    out[0] = 0;
    return;
  }
  u32 i = 0;
  do {
    out[i] = text[i];
  } while (text[i++] != 0);
}

void str_bytes_to_wide(u16* out, const char* text) {
  u32 n = 0;
  if (text != nullptr) {
    // The cast to u8 stops sign extension: a byte 0xB0 becomes 0x00B0, not 0xFFB0 where char is
    // signed.
    for (; n < STR_WIDE_MAX && text[n] != 0; ++n) out[n] = static_cast<u8>(text[n]);
  }
  out[n] = 0;
}

void str_gb_to_wide(u16* out, const char* text) {
  u32 n = 0;
  if (text != nullptr) {
    const u8* p = reinterpret_cast<const u8*>(text);
    while (n < STR_WIDE_MAX && *p != 0) {
      // A lead byte whose trail byte is missing ends the text there.
      if ((*p & 0x80) != 0) {
        // p[0] is not 0 here, so reading p[1] stays within the text. The bytes 0xB0 0xA1 become
        // the unit 0xB0A1.
        if (p[1] == 0) break;
        out[n++] = static_cast<u16>((p[0] << 8) | p[1]);
        p += 2;
      } else {
        out[n++] = *p++;
      }
    }
  }
  out[n] = 0;
}

void str_wide_to_gb(char* out, const u16* text) {
  u32 pos = 0;
  if (text != nullptr) {
    for (u32 i = 0; i < STR_WIDE_MAX && text[i] != 0; ++i) {
      u16 unit = text[i];
      // Units 128 to 160 go out as one byte here, while str_wide_to_bytes gives two for them.
      if (unit >= 161) {
        out[pos++] = static_cast<char>(unit >> 8);
        out[pos++] = static_cast<char>(unit & 0xFF);
      } else {
        out[pos++] = static_cast<char>(unit);
      }
    }
  }
  out[pos] = 0;
}
