// Fuzz target of the BMP files of the system partition ("LOGO    BMP"): any
// bytes as the file. The size query reports the information header's width
// and height, or leaves its outputs alone for a file without the two
// headers; a drawing never touches a pixel outside the picture's rectangle
// at its place, whatever the file holds, also where the picture stands partly
// off the screen.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controller/display/lcd.h"
#include "controller/runtime/fs.h"
#include "tests/support/memory_flash.h"

namespace {

TempDir* s_dir;
std::string s_file;
u8 s_pattern[LCD_WIDTH * LCD_HEIGHT];

i32 le32(const uint8_t* p) {
  return static_cast<i32>(static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
                          static_cast<u32>(p[3]) << 24);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "BMP fault: %s\n", what);
  std::abort();
}

i32 clamp(i64 v, i32 lo, i32 hi) { return static_cast<i32>(v < lo ? lo : v > hi ? hi : v); }

// Row by row, the parts left and right of the picture's columns and the rows
// above and below it must be as they were (compared a span at a time: a loop
// over the pixels would dominate every input).
void check_draw(i32 x, i32 y, i64 width, i64 height) {
  std::memcpy(g_lcd_screen, s_pattern, sizeof s_pattern);
  lcd_draw_bmp_file("LOGO    BMP", x, y);
  const bool empty = width <= 0 || height <= 0;
  const i32 left = empty ? LCD_WIDTH : clamp(x, 0, LCD_WIDTH);
  const i32 right = empty ? LCD_WIDTH : clamp(static_cast<i64>(x) + width, 0, LCD_WIDTH);
  const i32 top = empty ? LCD_HEIGHT : clamp(y, 0, LCD_HEIGHT);
  const i32 bottom = empty ? LCD_HEIGHT : clamp(static_cast<i64>(y) + height, 0, LCD_HEIGHT);
  for (i32 py = 0; py < LCD_HEIGHT; ++py) {
    const size_t row = static_cast<size_t>(py) * LCD_WIDTH;
    const bool picture_row = py >= top && py < bottom && left < right;
    const size_t a = picture_row ? static_cast<size_t>(left) : LCD_WIDTH;
    const size_t b = picture_row ? static_cast<size_t>(right) : LCD_WIDTH;
    if (std::memcmp(g_lcd_screen + row, s_pattern + row, a) != 0 ||
        std::memcmp(g_lcd_screen + row + b, s_pattern + row + b, LCD_WIDTH - b) != 0)
      fail("a pixel outside the picture changed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  s_dir = mount_memory_flash();
  s_file = s_dir->path() + "/nflash/rl270e/sys/LOGO.BMP";
  for (i32 i = 0; i < LCD_WIDTH * LCD_HEIGHT; ++i) s_pattern[i] = static_cast<u8>(i * 7 + 3);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_file(s_file, std::string(reinterpret_cast<const char*>(data), size));

  const bool headers = size >= 54 && data[0] == 'B' && data[1] == 'M';
  i32 width = -12345, height = -54321;
  lcd_bmp_size("LOGO    BMP", &width, &height);
  if (headers ? width != le32(data + 18) || height != le32(data + 22) : width != -12345 || height != -54321)
    fail("the size query does not report the header");

  // A picture without the two headers has no rectangle: nothing may change.
  const i64 w = headers ? le32(data + 18) : 0;
  const i64 h = headers ? le32(data + 22) : 0;
  check_draw(5, 2, w, h);           // where the start-up draws the logo
  check_draw(-17, -9, w, h);        // partly off the top left
  check_draw(LCD_WIDTH - 40, LCD_HEIGHT - 20, w, h);
  return 0;
}
