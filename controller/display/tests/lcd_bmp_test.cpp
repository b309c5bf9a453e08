// BMP files from the system partition, and the shipped logo.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "controller/display/lcd.h"
#include "controller/display/tests/screen_util.h"
#include "controller/runtime/fs.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds BMP files byte by byte from a small description, stores them as the logo in a temporary
// system folder and checks which pixels lcd_draw_bmp_file leaves on the screen. A test changes a
// few fields of the default 20 by 10, 8-bit picture, so each refused file differs from a good one
// in a known way. The folder and root name must be set and the file system mounted before anything
// is drawn. The last test does the same with the logo that ships with the program.
struct BmpSpec {
  i32 width = 20;
  i32 height = 10;
  u16 bits = 8;
  // In a BMP header, 0 stands for the full palette of the bit depth, 256 colours at 8 bits.
  u32 colours_used = 0;
  // Kept apart from colours_used so that the header can claim a palette the file does not hold.
  u32 palette_entries = 256;   // entries actually written
  i32 offset_adjust = 0;       // added to the pixel-data offset and as a gap
  u32 compression = 0;
  bool truncate_rows = false;  // only half the rows present
  // Raw bytes of picture row r (top row 0), as stored.
  std::function<std::string(i32 r, u32 row_bytes)> row;
};

// BMP numbers are stored low byte first: le(40, 4) gives the bytes 28 00 00 00 in hex.
std::string le(u32 v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

std::string make_bmp(const BmpSpec& b) {
  // Rows as the header implies them, never more than 16 kB written.
  const u64 full_row = (static_cast<u64>(b.width < 0 ? -static_cast<i64>(b.width) : b.width) * b.bits + 31) / 32 * 4;
  // Without this limit, the case with the largest width would try to build a row of several
  // gigabytes.
  const u32 row_bytes = static_cast<u32>(std::min<u64>(full_row, 16384));
  // 14 bytes of file header, 40 of information header and 4 for each palette entry: 1078 with 256
  // entries. A negative adjustment changes only this number, and no bytes are removed.
  const u32 offset = 14 + 40 + 4 * b.palette_entries + b.offset_adjust;
  std::string s = "BM" + le(0, 4) + le(0, 4) + le(offset, 4);
  s += le(40, 4) + le(static_cast<u32>(b.width), 4) + le(static_cast<u32>(b.height), 4) + le(1, 2) + le(b.bits, 2) +
       le(b.compression, 4) + le(0, 4) + le(0, 4) + le(0, 4) + le(b.colours_used, 4) + le(0, 4);
  for (u32 i = 0; i < b.palette_entries; ++i) s += le(0x00FF00FF, 4);   // magenta: never drawn
  if (b.offset_adjust > 0) s += std::string(static_cast<size_t>(b.offset_adjust), '\0');
  const i32 rows = b.height < 0 ? -b.height : b.height;
  const i32 stored = b.truncate_rows ? rows / 2 : rows;
  for (i32 i = 0; i < stored; ++i) {
    // Bottom row first.
    std::string r = b.row ? b.row(rows - 1 - i, row_bytes) : std::string(row_bytes, '\x11');
    // Short rows are filled with zeros to the stored length, a multiple of four bytes, so a row
    // function need supply only the pixels its test looks at.
    r.resize(row_bytes, '\0');
    s += r;
  }
  return s;
}

// Over 20 by 10 pixels the value runs from 1 to 251 without wrapping, so a drawn pixel is never
// mistaken for the cleared 0.
u8 pattern(i32 x, i32 y) { return static_cast<u8>(x * 7 + y * 13 + 1); }

class Bmp : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_set_base_folder(base.path().c_str());
    fs_set_root_name("rl270e");
    fs_mount();
  }
  // The file is stored as LOGO.BMP but asked for as "LOGO    BMP", the name padded to eight
  // characters, then the extension without a dot.
  void put(const std::string& bytes) { write_file(base.path() + "/nflash/rl270e/sys/LOGO.BMP", bytes); }
  TempDir base;
};

TEST_F(Bmp, EightBitPixelsAreDrawnAsColourIndicesUpright) {
  BmpSpec b;
  b.row = [](i32 r, u32 n) {
    std::string s;
    for (i32 x = 0; x < 20; ++x) s.push_back(static_cast<char>(pattern(x, r)));
    return s;
  };
  put(make_bmp(b));
  lcd_draw_bmp_file("LOGO    BMP", 5, 2);
  for (i32 y = 0; y < 10; ++y)
    for (i32 x = 0; x < 20; ++x) ASSERT_EQ(px(5 + x, 2 + y), pattern(x, y)) << x << "," << y;
  // These are the pixels just outside the picture: left of x 5, right at 5 + 20 and below at 2 +
  // 10.
  EXPECT_EQ(px(4, 2), 0);
  EXPECT_EQ(px(25, 2), 0);
  EXPECT_EQ(px(5, 12), 0);
  // The -1 values show whether the size was really written.
  i32 w = -1, h = -1;
  lcd_bmp_size("LOGO    BMP", &w, &h);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 10);

  // Pixels beyond the screen's right and bottom edges are dropped.
  lcd_clear_screen();
  lcd_draw_bmp_file("LOGO    BMP", 470, 230);
  // 479 is 470 + 9 and 233 is 230 + 3, so picture column 9, row 3 must appear here. Clipping must
  // not shift what remains.
  EXPECT_EQ(px(479, 233), pattern(9, 3));
}

TEST_F(Bmp, OtherDepthsUnpackAsTheHeaderSays) {
  // One bit per pixel: 255 for a set bit whatever the palette holds.
  BmpSpec one;
  one.bits = 1;
  one.palette_entries = 2;
  // 0xA0 is 1010 0000 and the highest bit is the leftmost pixel, so pixels 0 and 2 are set.
  one.row = [](i32 r, u32) { return std::string(1, static_cast<char>(r == 0 ? 0xA0 : 0x00)); };
  put(make_bmp(one));
  lcd_draw_bmp_file("LOGO    BMP", 0, 0);
  EXPECT_EQ(px(0, 0), 255);
  EXPECT_EQ(px(1, 0), 0);
  EXPECT_EQ(px(2, 0), 255);

  // Four bits: the high nibble first.
  BmpSpec four;
  four.bits = 4;
  four.palette_entries = 16;
  four.row = [](i32, u32) { return std::string("\x3C"); };
  put(make_bmp(four));
  lcd_draw_bmp_file("LOGO    BMP", 0, 20);
  EXPECT_EQ(px(0, 20), 3);
  EXPECT_EQ(px(1, 20), 12);

  // 24 bits: the last (red) byte of each pixel.
  BmpSpec rgb;
  rgb.bits = 24;
  rgb.palette_entries = 0;
  // BMP stores each pixel as blue, green, red, so the values that count are 0x77 and 0x88, the
  // third byte of each group.
  rgb.row = [](i32, u32) { return std::string("\x01\x02\x77\x04\x05\x88", 6); };
  put(make_bmp(rgb));
  lcd_draw_bmp_file("LOGO    BMP", 0, 40);
  EXPECT_EQ(px(0, 40), 0x77);
  EXPECT_EQ(px(1, 40), 0x88);

  // A file that ends early draws the rows it has (the bottom ones).
  BmpSpec half;
  half.truncate_rows = true;
  // Five of the ten rows are stored, bottom first, so they fill y 105 to 109 and leave 104 blank.
  put(make_bmp(half));
  lcd_clear_screen();
  lcd_draw_bmp_file("LOGO    BMP", 0, 100);
  EXPECT_EQ(px(0, 109), 0x11);
  EXPECT_EQ(px(0, 105), 0x11);
  EXPECT_EQ(px(0, 104), 0);
}

TEST_F(Bmp, FilesThatCannotBeDrawnLeaveTheScreenUnchanged) {
  const struct {
    const char* name;
    std::function<void(BmpSpec&)> edit;
  } cases[] = {
      {"palette gap before the pixels", [](BmpSpec& b) { b.offset_adjust = 4; }},
      {"offset short of the palette's end", [](BmpSpec& b) { b.offset_adjust = -4; }},
      {"compressed", [](BmpSpec& b) { b.compression = 1; }},
      {"unsupported bit count", [](BmpSpec& b) { b.bits = 7; b.palette_entries = 0; }},
      {"palette of 3 entries", [](BmpSpec& b) { b.colours_used = 3; b.palette_entries = 3; }},
      {"palette over 256 entries", [](BmpSpec& b) { b.colours_used = 300; b.palette_entries = 300; }},
      {"huge palette count", [](BmpSpec& b) { b.colours_used = 0x40000000; b.palette_entries = 0; }},
      {"negative height", [](BmpSpec& b) { b.height = -10; }},
      {"zero width", [](BmpSpec& b) { b.width = 0; }},
      {"rows wider than the row buffer", [](BmpSpec& b) { b.width = 5000; b.height = 2; }},
      {"width overflowing the row size", [](BmpSpec& b) { b.width = 0x7FFFFFFF; b.bits = 32; b.height = 1; b.palette_entries = 0; }},
      {"byte pixels in one-bit rows", [](BmpSpec& b) { b.bits = 1; b.colours_used = 256; b.width = 64; }},
  };
  // Some cases aim at 32-bit arithmetic. A palette count of 0x40000000 times 4 bytes wraps to 0,
  // which would make the offset of 54 look right, and the largest width times 32 bits overflows
  // the row size.
  for (const auto& c : cases) {
    // A new description for each case, so one case's edit does not carry over to the next.
    BmpSpec b;
    c.edit(b);
    put(make_bmp(b));
    lcd_draw_bmp_file("LOGO    BMP", 5, 2);
    // The comparison is with an all-zero screen and nothing is cleared between cases, so the
    // screen must be blank when the test begins.
    EXPECT_EQ(changed(Screen(LCD_WIDTH * LCD_HEIGHT, 0)), 0) << c.name;
  }
  // Only the two signature letters are wrong here. The next file has the right letters but ends
  // before its headers.
  put("BA" + make_bmp(BmpSpec{}).substr(2));
  lcd_draw_bmp_file("LOGO    BMP", 5, 2);
  put("BM");
  lcd_draw_bmp_file("LOGO    BMP", 5, 2);
  lcd_draw_bmp_file("NOLOGO  BMP", 5, 2);
  lcd_draw_bmp_file("../x", 5, 2);
  EXPECT_EQ(changed(Screen(LCD_WIDTH * LCD_HEIGHT, 0)), 0);

  i32 w = -1, h = -1;
  lcd_bmp_size("NOLOGO  BMP", &w, &h);
  // A missing file leaves both outputs as they were, so callers must set them to something
  // sensible beforehand.
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
}

TEST(ShippedLogo, IsAnEightBitBmpDrawnWithItsIndexValues) {
  const std::string file = read_file(std::string(TVX_BIN_DIR) + "/nflash/rl270e/sys/LOGO.BMP");
  ASSERT_GT(file.size(), 54u);
  auto u32_at = [&](size_t o) {
    // Each byte is made unsigned before it is widened; a signed char of 0x80 or more would fill
    // the upper bits with ones.
    return static_cast<u32>(static_cast<u8>(file[o])) | static_cast<u32>(static_cast<u8>(file[o + 1])) << 8 |
           static_cast<u32>(static_cast<u8>(file[o + 2])) << 16 | static_cast<u32>(static_cast<u8>(file[o + 3])) << 24;
  };
  EXPECT_EQ(file.substr(0, 2), "BM");
  EXPECT_EQ(u32_at(10), 54u + 1024u);   // pixel data right after the palette
  EXPECT_EQ(u32_at(14), 40u);           // information header
  EXPECT_EQ(static_cast<u8>(file[28]), 8);
  EXPECT_EQ(u32_at(30), 0u);
  const i32 w = static_cast<i32>(u32_at(18)), h = static_cast<i32>(u32_at(22));
  // The logo is drawn at x 5, so a width of 475 ends at x 479, the last column.
  EXPECT_LE(w, 475);
  EXPECT_LE(h, 232);
  // A height of zero would let the pixel loop pass without checking anything, and a negative one
  // would mean rows stored from the top.
  EXPECT_GT(h, 0);

  fs_set_base_folder(TVX_BIN_DIR);
  fs_set_root_name("rl270e");
  fs_mount();
  lcd_draw_bmp_file("LOGO    BMP", 5, 2);
  // Stored rows are rounded up to a multiple of four bytes: a width of 5 takes 8.
  const u32 row = (static_cast<u32>(w) + 3) / 4 * 4;
  int colours[256] = {};
  for (i32 y = 0; y < h; ++y)
    for (i32 x = 0; x < w; ++x) {
      // 1078 is the 54 bytes of headers plus the 1024 of palette. The bottom row comes first, so
      // screen row 0 is read from stored row h - 1.
      const u8 v = static_cast<u8>(file[1078 + (h - 1 - y) * row + x]);
      ASSERT_EQ(px(5 + x, 2 + y), v);
      ++colours[v];
    }
  // A drawn picture: mostly background, with text and the mark in a few colours.
  int used = 0;
  for (int n : colours) used += n > 0;
  EXPECT_GE(used, 4);
  EXPECT_GT(colours[255], 500);
  EXPECT_GT(colours[252], 200);
}

}  // namespace
