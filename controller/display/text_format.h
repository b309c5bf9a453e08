// Checks of language-file texts that the pages hand to printf as formats. A
// text from a data file must never pick its own conversions: one that asks for
// more arguments, or another kind, than its caller passes would read past the
// arguments. Kept free of other firmware so that the data linter uses it too.
#pragma once

#include "controller/runtime/fw_types.h"

// The conversions of text, in order, as a string of kind letters: 'd' for an
// int conversion (d or i) and 's' for a string (s); "%%" counts as none.
// Flags, a digit width and a digit precision are allowed. Returns false for
// anything else: '*', a length modifier, another conversion letter, or a '%'
// at the end. out gets at most out_size - 1 letters and a terminator.
bool text_format_kinds(const char* text, char* out, u32 out_size);

// True when text is a safe format for exactly the arguments kinds describes
// ("ss", "d", "ddd"; "" for a text with no conversion).
bool text_format_matches(const char* text, const char* kinds);

// Removes every '%' sequence that is not "%%" from text in place (a lone '%'
// included), so that what is left prints as plain text whatever is passed.
void text_format_strip(char* text);
