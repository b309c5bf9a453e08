// BMP files of the system partition drawn onto the screen (the start-up logo).
// Pixel values are screen colour indices: the file's palette is read past and
// never used.
#include <cstring>

#include "controller/display/lcd.h"
#include "controller/runtime/fs.h"

namespace {

constexpr u32 kRowBufferBytes = 4096;
constexpr u32 kPaletteEntries = 256;

// Only the display task draws, so one row buffer serves every call (and keeps
// 5 kB off the task's stack).
u8 g_bmp_row[kRowBufferBytes];
u8 g_bmp_palette[kPaletteEntries * 4];

struct BmpHeader {
  u32 data_offset;   // bytes from the start of the file to the pixels
  i32 width;         // pixels
  i32 height;        // pixels; bottom row first when positive
  u16 bits;          // bits per pixel
  u32 compression;
  u32 colours_used;
};

u16 le16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
u32 le32(const u8* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

// "BM", the rest of the file header and the 40-byte information header.
bool read_headers(FsHandle f, BmpHeader* h) {
  u8 b[14 + 40];
  if (fs_read(f, b, 2) != 2 || b[0] != 'B' || b[1] != 'M') return false;
  if (fs_read(f, b + 2, 12 + 40) != 12 + 40) return false;
  h->data_offset = le32(b + 10);
  h->width = static_cast<i32>(le32(b + 18));
  h->height = static_cast<i32>(le32(b + 22));
  h->bits = le16(b + 28);
  h->compression = le32(b + 30);
  h->colours_used = le32(b + 46);
  return true;
}

void draw(FsHandle f, i32 x, i32 y) {
  BmpHeader h;
  if (!read_headers(f, &h) || h.compression != 0) return;

  u32 palette = h.colours_used;
  if (palette == 0) {
    switch (h.bits) {
      case 1: palette = 2; break;
      case 4: palette = 16; break;
      case 8: palette = 256; break;
      case 16: case 24: case 32: palette = 0; break;
      default: return;
    }
  }
  // The palette size chooses how pixels are unpacked.
  u32 unpack_bits;
  switch (palette) {
    case 2: unpack_bits = 1; break;
    case 16: unpack_bits = 4; break;
    case 256: unpack_bits = 8; break;
    case 0:
      if (h.bits != 16 && h.bits != 24 && h.bits != 32) return;
      unpack_bits = h.bits;
      break;
    default: return;
  }
  if (palette > 0 && fs_read(f, g_bmp_palette, palette * 4) != palette * 4) return;
  if (h.data_offset != 2 + 12 + 40 + 4 * palette) return;
  if (h.width <= 0 || h.height <= 0) return;

  const u64 row_bytes = (static_cast<u64>(h.width) * h.bits + 31) / 32 * 4;
  // A row must fit the buffer, and its pixels must lie inside the row's bytes
  // (a palette size that disagrees with the bit count could read past them).
  if (row_bytes > kRowBufferBytes || static_cast<u64>(h.width) * unpack_bits > row_bytes * 8) return;

  for (i32 r = h.height - 1; r >= 0; --r) {
    const u32 got = fs_read(f, g_bmp_row, static_cast<u32>(row_bytes));
    if (got == 0) return;
    if (got < row_bytes) std::memset(g_bmp_row + got, 0, row_bytes - got);
    const i64 py = static_cast<i64>(y) + r;
    for (i32 col = 0; col < h.width; ++col) {
      u8 c;
      switch (unpack_bits) {
        case 1: c = (g_bmp_row[col >> 3] >> (7 - (col & 7))) & 1 ? 255 : 0; break;
        case 4: c = (col & 1) ? g_bmp_row[col >> 1] & 0x0F : g_bmp_row[col >> 1] >> 4; break;
        case 8: c = g_bmp_row[col]; break;
        default: {
          // The last byte of each pixel (the red byte of a 24-bit pixel).
          const u32 bytes = unpack_bits / 8;
          c = g_bmp_row[col * bytes + bytes - 1];
        }
      }
      const i64 px = static_cast<i64>(x) + col;
      if (px >= 0 && px < LCD_WIDTH && py >= 0 && py < LCD_HEIGHT)
        lcd_put_pixel(static_cast<i32>(px), static_cast<i32>(py), c);
    }
  }
}

}  // namespace

void lcd_draw_bmp_file(const char* name, i32 x, i32 y) {
  FsHandle f = fs_open(FS_PART_SYS, name, FS_MODE_READ);
  if (f == nullptr) return;
  draw(f, x, y);
  fs_close(f);
}

void lcd_bmp_size(const char* name, i32* width, i32* height) {
  FsHandle f = fs_open(FS_PART_SYS, name, FS_MODE_READ);
  if (f == nullptr) return;
  BmpHeader h;
  if (read_headers(f, &h)) {
    *width = h.width;
    *height = h.height;
  }
  fs_close(f);
}
