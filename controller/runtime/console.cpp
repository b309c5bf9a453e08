// Debug text console: text rows, their drawing onto the console's own
// one-bit surface, and the port image word.
#include "controller/runtime/console.h"

#include <cstdarg>
#include <cstdio>

#include "controller/runtime/port.h"

// Printed text is formatted into one shared buffer, fed character by character into a ring of
// rows, and the whole surface is then redrawn from that ring. The row, column and wrapped flag
// persist between prints, so a line may be built up over several calls. The port image bits are
// independent of the text.
u8 g_con_text[CON_ROWS][CON_COLS];
u32 g_con_row;
u32 g_con_col;
u8 g_con_wrapped;
u32 g_con_frozen;
char g_con_format[CON_FORMAT_BYTES];
u32 g_con_surface[CON_SURFACE_H][CON_SURFACE_WORDS];
u32 g_con_port_image;

static void con_put(u8 c) {
  if (c == '\n') {
    // After a wrap the row still holds an older line, whose tail would show behind a shorter new
    // one.
    for (u32 col = g_con_col; col < CON_COLS; ++col) g_con_text[g_con_row][col] = 0;
    g_con_col = 0;
    if (++g_con_row >= CON_ROWS) {
      g_con_row = 0;
      g_con_wrapped = 1;
    }
    return;
  }
  if (g_con_col < CON_COLS) g_con_text[g_con_row][g_con_col++] = c;
}

void con_printf(const char* format, ...) {
  if (format == nullptr) return;
  {
    PortHostCall guard;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(g_con_format, CON_FORMAT_BYTES, format, args);
    va_end(args);
    // A failed format prints as an empty string.
    if (n < 0) g_con_format[0] = 0;
  }
  for (const char* p = g_con_format; *p != 0; ++p) con_put(static_cast<u8>(*p));
  // After a wrap the row below the current one is the oldest: with row 3 current, drawing starts
  // at row 4 and row 3 lands at the bottom.
  if (g_con_frozen == 0) con_render(g_con_wrapped != 0 ? (g_con_row + 1) % CON_ROWS : 0);
}

void con_render(u32 first_row) {
  for (u32 line = 0; line < CON_ROWS; ++line) {
    const u8* text = g_con_text[(first_row + line) % CON_ROWS];
    for (u32 g = 0; g < CON_GLYPH_H; ++g) {
      u32* pixels = g_con_surface[line * CON_GLYPH_H + g];
      for (u32 w = 0; w < CON_SURFACE_WORDS; ++w) {
        u32 word = 0;
        for (u32 k = 0; k < 4; ++k) {
          u8 c = text[w * 4 + k];
          u8 bits = c < CON_GLYPHS ? g_con_font[c][g] : 0;
          // Four shifts by 8 leave the first character in the top byte.
          word = (word << 8) | bits;
        }
        pixels[w] = word;
      }
    }
  }
}

void con_port_bit8(u32 on) {
  if (on != 0) {
    g_con_port_image |= 1u << 8;
  } else {
    g_con_port_image &= ~(1u << 8);
  }
}

void con_port_bit15(u32 on) {
  if (on != 0) {
    g_con_port_image |= 1u << 15;
  } else {
    g_con_port_image &= ~(1u << 15);
  }
}

// Text is still stored while frozen, and con_clear does not lift the freeze.
void con_freeze() { g_con_frozen = 1; }

// The surface keeps its old pixels until the next render.
void con_clear() {
  for (auto& row : g_con_text) {
    for (u8& c : row) c = 0;
  }
  g_con_row = 0;
  g_con_col = 0;
  g_con_wrapped = 0;
}
