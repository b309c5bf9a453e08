// Macro variables: the store and its word reader.
#include "controller/nc/macro.h"

#include <cmath>

#include "controller/runtime/plc_signals.h"

// Resolves a macro variable number to its value and finds keywords in statement text. mac_read_var
// follows references until the number leaves 9000-9999, then read_direct picks the store or the
// PLC input bits. Locals come from the row of g_call_level, so one number reads differently at
// another level.
MacroValue g_mac_locals[NC_CALL_LEVELS][MAC_LOCALS];
MacroValue g_mac_common[MAC_COMMONS];

namespace {

// Every readable number except the indirect ones.
MacroValue read_direct(i32 n) {
  if (n >= 0 && n < static_cast<i32>(MAC_LOCALS)) {
    if (g_call_level >= NC_CALL_LEVELS) return mac_vacant();
    return g_mac_locals[g_call_level][n];
  }
  if (n >= 100 && n < 100 + static_cast<i32>(MAC_COMMONS)) return g_mac_common[n - 100];
  if (n >= 500 && n < 500 + static_cast<i32>(MAC_RETAINED)) return g_mac_retained[n - 500];
  if (n >= 1000 && n <= 1015) return mac_read_input_bits(n);
  return mac_vacant();
}

}  // namespace

MacroValue mac_read_var(i32 number, u32* overflow) {
  if (overflow) *overflow = 0;
  i32 n = number;
  for (u32 steps = 0; n >= 9000 && n <= 9999; ++steps) {
    // Eight references are followed and a ninth ends the read, so #5 holding 9005 cannot loop
    // forever.
    if (steps >= MAC_INDIRECT_STEPS) {
      if (overflow) *overflow = 1;
      return mac_vacant();
    }
    MacroValue ref = read_direct(n - 9000);
    if (!ref.defined) return mac_vacant();
    // Fractions drop towards zero: with #5 = 120.7, #9005 reads #120.
    f64 v = std::trunc(mac_as_real(ref));
    // A reference that names no 32-bit number names no variable.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return mac_vacant();
    n = static_cast<i32>(v);
  }
  return read_direct(n);
}

MacroValue mac_read_input_bits(i32 number) {
  if (number < 1000 || number > 1015) return mac_vacant();
  u32 n = static_cast<u32>(number - 1000);
  // #1010 gives n = 10, so bit 2 of G55.
  u8 byte = g_plc_g[n < 8 ? 54 : 55];
  return mac_real(((byte >> (n % 8)) & 1) ? 1.0 : 0.0);
}

const char* mac_find_keyword(const char* text, const char* keyword) {
  if (!text || !keyword || !*keyword) return nullptr;
  for (const char* p = text; *p && *p != '\n'; ++p) {
    const char* t = p;
    const char* k = keyword;
    while (*k && *t && *t != '\n') {
      char c = *t;
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != *k) break;
      ++t;
      ++k;
    }
    // Tested after the loop, so a keyword ending exactly at the text's end still matches; no word
    // boundary is required.
    if (!*k) return p;
  }
  return nullptr;
}
