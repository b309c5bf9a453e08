// Fuzz target of the GB2312 font files: any bytes as each of the three files.
// A load takes the file's bytes up to the font's size and leaves the rest of
// the glyphs as they were; texts taken from the input (two-byte characters,
// stray lead bytes, the Cyrillic row of narrow glyphs) are then drawn in
// every size on the plain and the raster-op paths, in the language the input
// names. A text drawn at (x, y) never touches a pixel left of x, above y or
// more than one glyph height below it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controller/display/font.h"
#include "controller/display/lcd.h"
#include "controller/display/lcd_layers.h"
#include "controller/display/texts.h"
#include "controller/runtime/fs.h"
#include "tests/support/memory_flash.h"

namespace {

TempDir* s_dir;
u8 s_pattern[LCD_WIDTH * LCD_HEIGHT];
u8 s_unloaded[FONT_GB32_BYTES];

constexpr u8 kUnloaded = 0xA5;
constexpr i32 kTallestGlyph = 48;

struct Font {
  const char* host_name;
  u8* buffer;
  u32 bytes;
};
const Font kFonts[] = {{"G16X16.FNT", g_font_gb16, FONT_GB16_BYTES},
                       {"G24X24.FNT", g_font_gb24, FONT_GB24_BYTES},
                       {"G32X32.FNT", g_font_gb32, FONT_GB32_BYTES}};

// Plain sizes, then sizes on the raster-op path (inverted, ORed, XORed big digits).
const u8 kFontCodes[] = {FONT_SIZE_8X16, FONT_SIZE_12X24, FONT_SIZE_16X24, FONT_SIZE_16X32, FONT_SIZE_32X48,
                         FONT_SIZE_6X12, FONT_SIZE_7X14, FONT_SIZE_BIG_DIGITS, 0x51, 0x23, 0x44, 0x4B};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "font fault: %s\n", what);
  std::abort();
}

// Compared a span at a time: a loop over the pixels would dominate every input.
void check_text(i32 x, i32 y, const char* text, u8 font) {
  std::memcpy(g_lcd_screen, s_pattern, sizeof s_pattern);
  lcd_draw_text_color(x, y, text, font, 0xE3, 0x1C);
  for (i32 py = 0; py < LCD_HEIGHT; ++py) {
    const size_t row = static_cast<size_t>(py) * LCD_WIDTH;
    const size_t keep = py >= y && py < y + kTallestGlyph ? static_cast<size_t>(x) : LCD_WIDTH;
    if (std::memcmp(g_lcd_screen + row, s_pattern + row, keep) != 0)
      fail("a text changed a pixel outside its row");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  s_dir = mount_memory_flash();
  lcd_init();
  for (i32 i = 0; i < LCD_WIDTH * LCD_HEIGHT; ++i) s_pattern[i] = static_cast<u8>(i * 5 + 1);
  std::memset(s_unloaded, kUnloaded, sizeof s_unloaded);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  for (const Font& f : kFonts) {
    write_file(s_dir->path() + "/nflash/rl270e/sys/" + f.host_name, file);
    std::memset(f.buffer, kUnloaded, f.bytes);
  }
  if (!font_load_all()) fail("loading the fonts failed");
  for (const Font& f : kFonts) {
    const u32 got = size < f.bytes ? static_cast<u32>(size) : f.bytes;
    if (std::memcmp(f.buffer, data, got) != 0) fail("a font does not hold its file's bytes");
    if (std::memcmp(f.buffer + got, s_unloaded, f.bytes - got) != 0) fail("a short file changed glyphs past its end");
  }

  // The first bytes name the language and the place; the next ones are the
  // text, as far as its first NUL.
  if (size < 3) return 0;
  g_lang_index = data[0] % FONT_LANGUAGES;
  const i32 x = data[1] * (LCD_WIDTH - 1) / 255;
  const i32 y = data[2] * (LCD_HEIGHT - 1) / 255;
  char text[16] = {};
  std::memcpy(text, data + 3, size - 3 < sizeof text - 1 ? size - 3 : sizeof text - 1);
  for (u8 font : kFontCodes) check_text(x, y, text, font);
  return 0;
}
