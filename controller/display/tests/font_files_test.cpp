// The generated fonts: the GB2312 font files staged beside the executables and
// the compiled-in fonts. A picture of a sample screen is written to the build
// tree (screens/) for looking at the result.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "controller/display/font.h"
#include "controller/display/font_data.h"
#include "controller/display/lcd_layers.h"
#include "controller/display/lcd_png.h"
#include "controller/display/tests/screen_util.h"
#include "controller/runtime/fs.h"
#include "tests/support/temp_dir.h"

namespace {

// Each file holds 87 rows (lead bytes 0xA1 to 0xF7) of 94 cells (trail bytes 0xA1 to 0xFE), 8178
// glyphs at one bit per pixel. The byte counts follow from that: 8178 * 16 * 16 / 8 = 261696.
struct GbFile {
  const char* name;
  i32 size;
  u32 bytes;
};
const GbFile kFiles[] = {{"G16X16.FNT", 16, 261696}, {"G24X24.FNT", 24, 588816}, {"G32X32.FNT", 32, 1046784}};

std::string sys_file(const char* name) { return read_file(std::string(TVX_BIN_DIR) + "/nflash/rl270e/sys/" + name); }

// Asks iconv whether a byte pair is a GB2312 character, so the expected set does not come from the
// font files. The descriptor is opened once and kept for the thousands of calls.
bool assigned(int hi, int lo) {
  static iconv_t cd = iconv_open("UTF-32LE", "GB2312");
  char in[2] = {static_cast<char>(hi), static_cast<char>(lo)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 2, ol = sizeof out;
  // Returns the shared descriptor to its initial state, so a pair that failed to convert cannot
  // affect the next one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // One UTF-32 character takes 4 of the 8 output bytes, so exactly 4 must be left over.
  return iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == 4;
}

// Glyphs lie back to back, size * size / 8 bytes each: glyph 2 of the 24-pixel font starts at byte
// 144.
bool cell_bit(const std::string& font, i32 size, i32 glyph, i32 x, i32 y) {
  return glyph_bit(reinterpret_cast<const u8*>(font.data()) + static_cast<size_t>(glyph) * size * size / 8, size, x, y);
}

TEST(GeneratedFonts, FilesHaveTheirExactSizesAndInkInEveryAssignedCell) {
  for (const auto& f : kFiles) {
    const std::string font = sys_file(f.name);
    // This has to stop the test, because the loops below index the string up to the last cell, 86
    // * 94 + 93 = 8177.
    ASSERT_EQ(font.size(), f.bytes) << f.name;
    int unassigned = 0;
    for (int hi = 0xA1; hi <= 0xF7; ++hi)
      for (int lo = 0xA1; lo <= 0xFE; ++lo) {
        const i32 g = (hi - 0xA1) * 94 + (lo - 0xA1);
        bool ink = false;
        for (i32 i = 0; i < f.size * f.size / 8 && !ink; ++i) ink = font[g * f.size * f.size / 8 + i] != 0;
        if (!assigned(hi, lo)) {
          EXPECT_FALSE(ink) << f.name << " unassigned " << std::hex << hi << lo;
          ++unassigned;
        } else if (!(hi == 0xA1 && lo == 0xA1)) {
          // 0xA1A1 is the GB2312 space: assigned, yet rightly without ink, so it is left out of
          // this check.
          EXPECT_TRUE(ink) << f.name << " blank " << std::hex << hi << lo;
        }
      }
    EXPECT_EQ(unassigned, 8178 - 7445) << f.name;   // GB2312 has 7445 characters
  }
}

TEST(GeneratedFonts, SixteenPixelGlyphsAreUnifonts) {
  std::ifstream hex("/usr/share/unifont/unifont.hex");
  std::string line, want;
  while (std::getline(hex, line))
    if (line.rfind("554A:", 0) == 0) want = line.substr(5);
  // A 16 x 16 glyph is 32 bytes, or 64 hex digits. A missing Unifont file or entry leaves the
  // string empty and also ends the test here.
  ASSERT_EQ(want.size(), 64u);
  const std::string font = sys_file("G16X16.FNT");
  const i32 g = (0xB0 - 0xA1) * 94;   // B0A1, U+554A
  // Two hex digits make one font byte. The cast to u8 keeps bytes from 0x80 up from turning
  // negative where char is signed.
  for (i32 i = 0; i < 32; ++i)
    EXPECT_EQ(static_cast<u8>(font[g * 32 + i]), std::stoul(want.substr(2 * i, 2), nullptr, 16)) << i;
}

TEST(GeneratedFonts, IdeographsSitInsideTheCellAndCyrillicInsideItsTrim) {
  for (const auto& f : kFiles) {
    const std::string font = sys_file(f.name);
    // A few ideographs: ink on both halves, and never in all four edge lines.
    for (u16 ch : {0xB0A1, 0xD6D0, 0xB9FA, 0xCEBB}) {
      const i32 g = font_gb_glyph_index(ch);
      // Starting values for an empty range: a glyph without ink gives -1 - size + 1, a negative
      // height, and fails the check below.
      i32 top = f.size, bottom = -1;
      for (i32 y = 0; y < f.size; ++y)
        for (i32 x = 0; x < f.size; ++x)
          if (cell_bit(font, f.size, g, x, y)) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
          }
      EXPECT_GE(bottom - top + 1, f.size * 3 / 4) << f.name << " " << std::hex << ch;
      // The 16-pixel glyphs may touch the top and bottom rows; in the larger fonts both must stay
      // clear, which leaves rows 1 to 22 at size 24.
      if (f.size > 16) {
        EXPECT_GE(top, 1) << f.name << " " << std::hex << ch;
        EXPECT_LE(bottom, f.size - 2) << f.name << " " << std::hex << ch;
      }
    }
    // Row 0xA7 is drawn with columns trimmed: they must be empty.
    for (int lo = 0xA1; lo <= 0xF1; ++lo) {
      const u16 ch = static_cast<u16>(0xA700 | lo);
      const i32 g = font_gb_glyph_index(ch);
      // Trail bytes up to 0xC1 are the capitals, the rest the small letters. The trims are pixel
      // counts that stay the same at every font size.
      const i32 left = lo <= 0xC1 ? 2 : 3;
      const std::string right3 = "\xD1\xD5\xDA\xDB\xDC\xDD\xDF\xE4\xE5\xE6\xE7\xE8\xF0";
      const std::string right2 = "\xD8\xDE\xEA\xEB\xED";
      // Capitals lose 2 columns on the right; small letters lose 2 or 3 if listed above, otherwise
      // 4. So 0xA7D2 loses 3 + 4 and shows 9 of 16 columns.
      const i32 right = lo <= 0xC1 ? 2
                        : right2.find(static_cast<char>(lo)) != std::string::npos ? 2
                        : right3.find(static_cast<char>(lo)) != std::string::npos ? 3
                                                                                   : 4;
      for (i32 y = 0; y < f.size; ++y) {
        for (i32 x = 0; x < left; ++x) ASSERT_FALSE(cell_bit(font, f.size, g, x, y)) << f.name << std::hex << lo;
        for (i32 x = f.size - right; x < f.size; ++x)
          ASSERT_FALSE(cell_bit(font, f.size, g, x, y)) << f.name << std::hex << lo;
      }
    }
  }
}

TEST(GeneratedFonts, BuiltInFontsHaveBlankControlsAndInkedCharacters) {
  // Bytes per glyph are the pixels rounded up to whole bytes: 7 x 14 is 98 bits, hence 13.
  const struct {
    const char* name;
    const u8* bits;
    i32 bytes, count;
  } fonts[] = {{"8x16", g_font_8x16, 16, 256},   {"12x24", g_font_12x24, 36, 128}, {"16x24", g_font_16x24, 48, 128},
               {"16x32", g_font_16x32, 64, 128}, {"32x48", g_font_32x48, 192, 128}, {"6x12", g_font_6x12, 9, 128},
               {"7x14", g_font_7x14, 13, 128}};
  auto inked = [](const u8* g, i32 n) {
    for (i32 i = 0; i < n; ++i)
      if (g[i]) return true;
    return false;
  };
  for (const auto& f : fonts) {
    for (i32 c = 0; c < 32; ++c) EXPECT_FALSE(inked(f.bits + c * f.bytes, f.bytes)) << f.name << " " << c;
    EXPECT_FALSE(inked(f.bits + 32 * f.bytes, f.bytes)) << f.name;
    EXPECT_FALSE(inked(f.bits + 127 * f.bytes, f.bytes)) << f.name;
    for (i32 c = 33; c < 127; ++c) EXPECT_TRUE(inked(f.bits + c * f.bytes, f.bytes)) << f.name << " " << c;
  }
  // The 8 x 16 font's upper half: Latin-1 letters for the ".SPN" language.
  for (u8 c : {0xE1, 0xE9, 0xED, 0xF1, 0xF3, 0xFA, 0xBF, 0xA1}) EXPECT_TRUE(inked(g_font_8x16 + c * 16, 16)) << int(c);
  // Glyph 0 of the big digits is the blank one; the other 20 need ink. Each is 24 x 32 pixels, 96
  // bytes.
  EXPECT_FALSE(inked(g_font_big_digits, 96));
  for (i32 g = 1; g < 21; ++g) EXPECT_TRUE(inked(g_font_big_digits + g * 96, 96)) << g;
}

TEST(GeneratedFonts, SampleScreenReadsWell) {
  // The fonts are read from the staged tree, so the folder, root name and mount come before
  // font_load_all.
  fs_set_base_folder(TVX_BIN_DIR);
  fs_set_root_name("rl270e");
  fs_mount();
  lcd_init();
  font_load_all();

  lcd_clear_screen();
  lcd_fill_rect(0, 0, 479, 17, 7, LCD_ROP_SET);
  lcd_draw_text_color(4, 1, gb("位置（相对坐标）").c_str(), 1, 255, 7);
  lcd_draw_text_color(330, 1, "O0001 N00020", 1, 255, 7);
  lcd_draw_text(8, 24, gb("相对坐标").c_str(), 2);
  // Starts after the four 24-pixel characters plus a 12-pixel gap, at x = 116.
  lcd_draw_text(8 + 4 * 24 + 12, 24, "RELATIVE", 2);
  lcd_draw_text(8, 56, "X", 11);
  lcd_draw_text(40, 56, "-123.456", 11);
  lcd_draw_text(8, 92, "Z", 11);
  lcd_draw_text(40, 92, "87.500", 11);
  lcd_draw_text(270, 60, gb("程序运行中").c_str(), 2);
  lcd_draw_text(270, 88, "PROGRAM RUN", 2);
  lcd_draw_text(270, 116, "F 150 S 1200 T0101", 1);
  lcd_draw_text(8, 132, gb("报警：急停按钮被按下").c_str(), 1);
  lcd_draw_text(8, 150, "ALARM 1000: EMERGENCY STOP", 1);
  lcd_draw_text(8, 170, gb("刀具补偿 G41/G42 半径 0.8mm").c_str(), 1);
  lcd_draw_text(8, 188, gb("Параметры  参数  Ω≤≥±").c_str(), 1);
  lcd_fill_rect(0, 216, 479, 233, 7, LCD_ROP_SET);
  lcd_draw_text_color(4, 217, gb("绝对 相对 综合 手轮").c_str(), 1, 255, 7);
  // 81 is 0x51: size 1 in the low nibble, drawn inverted.
  lcd_draw_text(300, 217, "MDI", 81);
  lcd_draw_text(340, 217, "12:30", 1);

  // Something of each size was drawn.
  int yellow = 0;
  // 252 is the default text colour, so the bar texts drawn in 255 and the inverted text add
  // nothing to this count.
  for (u8 c : g_lcd_screen) yellow += c == 252;
  EXPECT_GT(yellow, 3000);
  // Into $TVX_SCREENS_DIR when set (scripts/screenshot --views), else the
  // build's screens/ folder.
  const char* env = std::getenv("TVX_SCREENS_DIR");
  // An empty variable counts as unset; otherwise the pictures would land in the current directory.
  const std::filesystem::path dir = env != nullptr && env[0] != '\0'
                                        ? std::filesystem::path(env)
                                        : std::filesystem::path(TVX_BIN_DIR).parent_path() / "screens";
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(lcd_png_write((dir / "font_sample.png").c_str()));

  // Wipes the sample text so that the second picture shows the logo alone.
  lcd_clear_screen();
  // The name is in the padded 8.3 form: eight characters for the name, three for the extension, no
  // dot.
  lcd_draw_bmp_file("LOGO    BMP", 5, 2);
  EXPECT_TRUE(lcd_png_write((dir / "logo.png").c_str()));
}

}  // namespace
