// PNG pictures of the screen through the palette.
#include "controller/display/lcd_png.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "controller/display/lcd.h"
#include "controller/display/lcd_palette.h"
#include "controller/runtime/port.h"

// Expands every colour index into three RGB bytes, 336960 for the picture, and lets libpng write
// them as rows of 1440 bytes, returning true only when the write succeeded.
bool lcd_png_write(const char* path, const u8* pixels) {
  if (path == nullptr) return false;
  if (pixels == nullptr) pixels = g_lcd_screen;
  std::vector<u8> rgb(static_cast<size_t>(LCD_WIDTH) * LCD_HEIGHT * 3);
  for (size_t i = 0; i < static_cast<size_t>(LCD_WIDTH) * LCD_HEIGHT; ++i) {
    const LcdRgb c = lcd_palette_rgb(pixels[i]);
    rgb[3 * i] = c.r;
    rgb[3 * i + 1] = c.g;
    rgb[3 * i + 2] = c.b;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = LCD_WIDTH;
  image.height = LCD_HEIGHT;
  image.format = PNG_FORMAT_RGB;
  PortHostCall guard;
  if (png_image_write_to_file(&image, path, 0, rgb.data(), LCD_WIDTH * 3, nullptr)) return true;
  png_image_free(&image);
  // Removes a partly written file; a file that stood at this path before the call is deleted too.
  std::remove(path);
  return false;
}
