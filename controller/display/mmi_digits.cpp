#include "controller/display/mmi_digits.h"

i32 mmi_digits_to_int(const char* text) {
  // Unsigned arithmetic: the wrap-around is defined, whatever the characters
  // (a character below '0' adds a negative amount, as the sum says).
  u32 value = 0;
  for (u32 i = 0; text[i] != '\0'; ++i) {
    i32 digit = static_cast<i32>(static_cast<signed char>(text[i])) - '0';
    value = value * 10u + static_cast<u32>(digit);
  }
  return static_cast<i32>(value);
}
