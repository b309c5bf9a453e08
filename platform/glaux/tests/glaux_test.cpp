// The BMP reader of textures and the solid box.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/glaux/glaux.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// A BMP with a 40-byte header; rows as given (already padded), palette
// entries after the header.
std::string Bmp(int w, int h, int bpp, const std::string& palette, const std::string& rows) {
  std::string b(54, '\0');
  b[0] = 'B', b[1] = 'M';
  Put32(b, 10, static_cast<uint32_t>(54 + palette.size()));
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(w));
  Put32(b, 22, static_cast<uint32_t>(h));
  b[26] = 1;
  b[28] = static_cast<char>(bpp);
  Put32(b, 46, static_cast<uint32_t>(palette.size() / 4));  // colours used
  b += palette + rows;
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  return b;
}

std::unique_ptr<GlauxImage> Decode(const std::string& b) {
  return GlauxDecodeDib(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

}  // namespace

TEST(GlauxDib, TwentyFourBitRowsArePackedBottomUp) {
  // 2 x 2: rows of 6 bytes padded to 8; file rows are bottom-up already.
  const std::string rows = std::string("\x01\x02\x03\x04\x05\x06\0\0", 8) + std::string("\x07\x08\x09\x0A\x0B\x0C\0\0", 8);
  auto img = Decode(Bmp(2, 2, 24, "", rows));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 2);
  EXPECT_EQ(img->height, 2);
  EXPECT_EQ(img->rgb, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));

  // Top-down (negative height): the first file row is the top.
  std::string top_down = Bmp(2, 2, 24, "", rows);
  Put32(top_down, 22, static_cast<uint32_t>(-2));
  img = Decode(top_down);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->rgb, (std::vector<uint8_t>{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
}

TEST(GlauxDib, PalettedPictures) {
  const std::string palette = std::string("\x10\x20\x30\0", 4) + std::string("\x40\x50\x60\0", 4);
  // 8 bits: 3 pixels 0, 1, 0 in a 4-byte row.
  auto img = Decode(Bmp(3, 1, 8, palette, std::string("\x00\x01\x00\x00", 4)));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->rgb, (std::vector<uint8_t>{0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x30, 0x20, 0x10}));
  // 1 bit: pixels 1, 0, 1 from the high bit down.
  img = Decode(Bmp(3, 1, 1, palette, std::string("\xA0\0\0\0", 4)));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->rgb, (std::vector<uint8_t>{0x60, 0x50, 0x40, 0x30, 0x20, 0x10, 0x60, 0x50, 0x40}));
  // 4 bits: high nibble first.
  img = Decode(Bmp(2, 1, 4, palette, std::string("\x10\0\0\0", 4)));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->rgb, (std::vector<uint8_t>{0x60, 0x50, 0x40, 0x30, 0x20, 0x10}));
}

TEST(GlauxDib, DamagedFilesAreRefused) {
  const std::string good = Bmp(2, 2, 24, "", std::string(16, '\x11'));
  ASSERT_NE(Decode(good), nullptr);
  for (size_t len = 0; len < good.size(); ++len) EXPECT_EQ(Decode(good.substr(0, len)), nullptr) << len;
  std::string huge = good;
  Put32(huge, 18, 0x7FFFFFFF);
  EXPECT_EQ(Decode(huge), nullptr);
  std::string zero = good;
  Put32(zero, 22, 0);
  EXPECT_EQ(Decode(zero), nullptr);
  std::string rle = good;
  Put32(rle, 30, 1);
  EXPECT_EQ(Decode(rle), nullptr);
  std::string bpp = good;
  bpp[28] = 16;
  EXPECT_EQ(Decode(bpp), nullptr);
  std::string offset = good;
  Put32(offset, 10, 0xFFFFFFF0u);
  EXPECT_EQ(Decode(offset), nullptr);
  EXPECT_EQ(GlauxLoadDib("/no/such/file.bmp"), nullptr);

  TempDir dir;
  write_file(dir / "ok.bmp", good);
  EXPECT_NE(GlauxLoadDib((dir / "ok.bmp").c_str()), nullptr);
  // A link (to a picture) or a pipe in the file's place: not followed, not waited on.
  std::filesystem::create_symlink(dir / "ok.bmp", dir / "link.bmp");
  ASSERT_EQ(::mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);
  EXPECT_EQ(GlauxLoadDib((dir / "link.bmp").c_str()), nullptr);
  EXPECT_EQ(GlauxLoadDib((dir / "pipe.bmp").c_str()), nullptr);
}

using GlauxGl = GlTest;

TEST_F(GlauxGl, SolidBoxIsCentredLitAndCompiledOncePerSize) {
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-128, 128, -128, 128, -500, 500);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);  // from the viewer (+z)
  GlauxSolidBox(100, 60, 40);
  const GLuint next_before = glGenLists(1);
  GlauxSolidBox(100, 60, 40);  // the same list again
  const GLuint next_after = glGenLists(1);
  EXPECT_EQ(next_after, next_before + 1);
  const QImage img = ReadFramebuffer();
  // Lit front face over x -50..50, y -30..30 (pixels 78..178, 98..158).
  EXPECT_GT(qRed(img.pixel(128, 128)), 0);
  EXPECT_GT(qRed(img.pixel(80, 100)), 0);
  EXPECT_EQ(img.pixel(70, 128) & 0xFFFFFF, 0u);
  EXPECT_EQ(img.pixel(128, 90) & 0xFFFFFF, 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
