// Reads text back from the controller's screen: 8 x 16 cells of g_lcd_screen
// compared with the compiled-in 8 x 16 font. A cell of two colours reads as
// the printable character whose glyph it shows, in either polarity (normal or
// inverse video, any colour pair); a cell of one colour reads as a blank; any
// other cell reads as '?'. Free of GoogleTest, so the headless runner links it
// as the firmware tests do.
#pragma once

#include <string>

#include "controller/runtime/fw_types.h"

// The character of the cell whose top-left pixel is (x, y) on a 480 x 234
// screen of colour indices; '?' when it lies partly off the screen.
char screen_text_cell(const u8* screen, i32 x, i32 y);

// count cells from (x, y) to the right, one every 8 pixels.
std::string screen_text_read(const u8* screen, i32 x, i32 y, i32 count);
// The same on g_lcd_screen (read at task level or with the firmware stopped).
std::string screen_text_at(i32 x, i32 y, i32 count);

// True when text reads at (x, y); *found gets what was read.
bool screen_text_matches(const u8* screen, i32 x, i32 y, const std::string& text,
                         std::string* found = nullptr);

// The same for the 24 x 32 digits (font code 11): cells 24 pixels apart that
// read as a digit, '-', '.', one of the letters X Y Z U V W O N, a blank for
// one colour, '?' otherwise.
char screen_text_big_cell(const u8* screen, i32 x, i32 y);
std::string screen_text_big_read(const u8* screen, i32 x, i32 y, i32 count);
std::string screen_text_big_at(i32 x, i32 y, i32 count);
