// Decimal digits to a number, as the program store and the text loaders use
// it on text they have already cut to length.
#pragma once

#include "controller/runtime/fw_types.h"

// The value of text read as decimal digits: each character counts as
// (character - '0'), so the caller checks the characters when it matters; the
// sum wraps around in 32 bits. The empty text gives 0.
i32 mmi_digits_to_int(const char* text);
