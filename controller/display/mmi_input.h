// The page-level input line on the bottom rows of the page body, built on the
// edit line, and the parsers of typed numbers.
#pragma once

#include "controller/display/lcd.h"
#include "controller/display/ui.h"
#include "controller/runtime/fw_types.h"

constexpr u32 MMI_INPUT_LINE_ID = 100;
constexpr u32 MMI_INPUT_LINE_STYLE = 5;
constexpr i16 MMI_INPUT_ERR_NUMBER = 3;   // g_input_error: bad number text

extern UiWidget* g_input_line;     // the open input line, null when none
extern u32 g_input_count;          // characters the current page typed into it
extern u32 g_input_active;         // 1 while a number entry or search is in progress
extern i16 g_input_error;          // prompt or error code of the bottom row
extern u32 g_o_entry_active;       // 1 while the program page takes a program number
extern u32 g_search_entry_active;  // 1 while the program page takes an address search

// Opens the input line (closing an open one first) and draws it.
void mmi_open_input_line(const LcdRect* client, const LcdRect* outer);
// The program-number line: "O" at (30, 201), five digits from (40, 201).
void mmi_open_o_input();
// Ends the entry on w: the page's entry flags and count cleared, the text
// emptied, no input line open. Nothing is drawn.
void mmi_close_input_line(UiWidget* w);
// Ends a number entry in progress: the open line is emptied and redrawn.
void mmi_reset_input_line();

// The open input line's text ("" when none is open).
const char* mmi_input_text();
// Empties the open input line and redraws it; the page's count goes to 0.
void mmi_input_empty();
// True when the open input line's text begins with '.'.
bool mmi_input_starts_with_point();

// True for an optional '-' and digits with at most one '.', at least one
// digit; otherwise g_input_error := 3 and false. Pages check a typed number
// with it before parsing, since the parser takes "", "-" and "." as 0.
bool mmi_entry_number_ok(const char* text);
// Decimal text: optional '-', digits and one '.'. Anything else sets
// g_input_error to 3 and gives 0.0; "" and "-" give 0.
f64 mmi_parse_double(const char* text);
// Binary text: optional '-', then '0' and '1' up to the first other
// character.
i32 mmi_parse_binary(const char* text);
