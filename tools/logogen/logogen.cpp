// Draws the start-up logo shown by the controller's display cold start:
//
//   logogen OUT.BMP
//
// An 8-bit BMP with a 40-byte information header whose pixel values are screen
// colour indices (the controller draws the indices and ignores the palette;
// the palette written is the screen's own, so that viewers show what the LCD
// shows). The picture is drawn at (5, 2), so it stays within 475 x 232.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "controller/display/lcd_palette.h"

namespace {

constexpr int kWidth = 470;
constexpr int kHeight = 230;
const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Screen colour indices (RGB 3-3-2).
constexpr uint8_t kBlack = 0;
constexpr uint8_t kWhite = 255;
constexpr uint8_t kYellow = 252;        // (255, 255, 0)
constexpr uint8_t kDeepBlue = 6;        // (0, 63, 191)
constexpr uint8_t kBlue = 15;           // (0, 127, 255)
constexpr uint8_t kSky = 27;            // (0, 223, 255)
constexpr uint8_t kGrey = 182;          // (191, 191, 191)

[[noreturn]] void die(const std::string& msg) {
  std::fprintf(stderr, "logogen: %s\n", msg.c_str());
  std::exit(1);
}

struct Canvas {
  std::vector<uint8_t> px = std::vector<uint8_t>(kWidth * kHeight, kBlack);
  void set(int x, int y, uint8_t c) {
    if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) px[y * kWidth + x] = c;
  }
  // Every pixel whose centre lies inside the shape, sampled 4 x 4: a pixel is
  // painted when at least half its samples are inside (crisp edges, as the
  // LCD shows them).
  template <class Inside>
  void shape(uint8_t c, Inside inside) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        int n = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) n += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
        if (n >= 8) set(x, y, c);
      }
  }
};

FT_Library g_ft;

// Text in one colour, mono-rendered; returns the pen's end.
int text(Canvas& cv, const char* font, int px_size, int x, int baseline, const std::string& s, uint8_t c,
         int tracking = 0) {
  FT_Face face;
  if (FT_New_Face(g_ft, font, 0, &face)) die(std::string("cannot open ") + font);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px_size));
  int pen = x;
  for (unsigned char ch : s) {
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) continue;
    const FT_GlyphSlot g = face->glyph;
    for (unsigned r = 0; r < g->bitmap.rows; ++r)
      for (unsigned col = 0; col < g->bitmap.width; ++col)
        if ((g->bitmap.buffer[r * g->bitmap.pitch + (col >> 3)] >> (7 - (col & 7))) & 1)
          cv.set(pen + g->bitmap_left + static_cast<int>(col), baseline - g->bitmap_top + static_cast<int>(r), c);
    pen += static_cast<int>(g->advance.x >> 6) + tracking;
  }
  FT_Done_Face(face);
  return pen;
}

int text_width(const char* font, int px_size, const std::string& s, int tracking = 0) {
  Canvas scratch;
  return text(scratch, font, px_size, 0, -1000, s, 0, tracking);
}

// The mark: a three-jaw chuck seen from the front, holding a bar.
void mark(Canvas& cv, double cx, double cy) {
  const double pi = std::acos(-1.0);
  auto dist = [&](double x, double y) { return std::hypot(x - cx, y - cy); };
  cv.shape(kBlue, [&](double x, double y) { return dist(x, y) <= 74; });
  cv.shape(kDeepBlue, [&](double x, double y) { return dist(x, y) <= 66; });
  // Three jaws, each a rounded slab pointing at the centre.
  for (int i = 0; i < 3; ++i) {
    const double a = pi / 2 + i * 2 * pi / 3;
    const double ux = std::cos(a), uy = -std::sin(a);   // along the jaw, outward
    cv.shape(kWhite, [&](double x, double y) {
      const double dx = x - cx, dy = y - cy;
      const double along = dx * ux + dy * uy, across = -dx * uy + dy * ux;
      return along >= 24 && along <= 58 && std::fabs(across) <= 10 - (along < 30 ? 0 : (along - 30) * 0.08);
    });
    // The slot the jaw runs in.
    cv.shape(kSky, [&](double x, double y) {
      const double dx = x - cx, dy = y - cy;
      const double along = dx * ux + dy * uy, across = -dx * uy + dy * ux;
      return along > 58 && along <= 66 && std::fabs(across) <= 4;
    });
  }
  // The bar held by the jaws, with its turned face.
  cv.shape(kYellow, [&](double x, double y) { return dist(x, y) <= 19; });
  cv.shape(kDeepBlue, [&](double x, double y) { return dist(x, y) <= 6; });
}

std::vector<uint8_t> bmp(const Canvas& cv) {
  const uint32_t row = (kWidth + 3) / 4 * 4;
  const uint32_t offset = 14 + 40 + 256 * 4;
  const uint32_t size = offset + row * kHeight;
  std::vector<uint8_t> out;
  auto u16 = [&](uint32_t v) { out.push_back(v & 0xFF); out.push_back((v >> 8) & 0xFF); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  out.push_back('B');
  out.push_back('M');
  u32(size);
  u16(0);
  u16(0);
  u32(offset);
  u32(40);           // information header size
  u32(kWidth);
  u32(kHeight);      // positive: bottom row first
  u16(1);            // planes
  u16(8);            // bits per pixel
  u32(0);            // no compression
  u32(row * kHeight);
  u32(2835);         // 72 dpi
  u32(2835);
  u32(256);          // colours used
  u32(0);
  for (int i = 0; i < 256; ++i) {
    const LcdRgb c = lcd_palette_rgb(static_cast<u8>(i));
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  for (int y = kHeight - 1; y >= 0; --y) {
    for (int x = 0; x < kWidth; ++x) out.push_back(cv.px[y * kWidth + x]);
    for (uint32_t pad = kWidth; pad < row; ++pad) out.push_back(0);
  }
  if (out.size() != size) die("BMP size mismatch");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) die("usage: logogen OUT.BMP");
  if (FT_Init_FreeType(&g_ft)) die("FreeType did not start");

  Canvas cv;
  mark(cv, 96, 115);

  // The name and what it is, right of the mark, as large as fits.
  const int left = 194, right = kWidth - 8;
  int size = 52;
  while (text_width(kBold, size, "TURNVEX", 1) > right - left) --size;
  const int tw = text_width(kBold, size, "TURNVEX", 1);
  text(cv, kBold, size, left, 104, "TURNVEX", kWhite, 1);
  cv.shape(kBlue, [&](double x, double y) { return x >= left && x <= left + tw && y >= 116 && y <= 119; });
  text(cv, kBold, 30, left, 156, "RL270e", kYellow);
  text(cv, kBold, 15, left, 182, "CNC lathe controller", kGrey);

  std::ofstream f(argv[1], std::ios::binary);
  const auto data = bmp(cv);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!f) die(std::string("cannot write ") + argv[1]);
  return 0;
}
