// Generates the controller's bitmap fonts from Debian font packages:
//
//   fontgen gb OUTDIR        the GB2312 font files G16X16.FNT, G24X24.FNT and
//                            G32X32.FNT, and the upstream licence notices in
//                            OUTDIR/licenses/
//   fontgen builtin OUT.cpp  the compiled-in single-byte fonts and big digits
//   fontgen sheet FNT SIZE OUT.png [ROW...]
//                            a picture of GB2312 rows of a font file, for
//                            looking at the glyphs
//
// Glyph format everywhere: w x h pixels as one continuous bit string, row after
// row without padding, most significant bit first, 1 = ink.
//
// Sources: 16 x 16 from unifont's hex glyphs (half-width ones centred, box
// drawing widened), its Cyrillic row from DejaVu Sans; 24 x 24 and 32 x 32
// rendered by FreeType in mono mode from WenQuanYi Zen Hei, box drawing drawn
// from unifont's arms; the built-in fonts from unifont (8 x 16), Terminus
// (6 x 12, 7 x 14, 12 x 24, 16 x 32) and DejaVu Sans Mono Bold (16 x 24,
// 32 x 48, big digits). GB2312 cells are mapped to Unicode with iconv; an
// unassigned cell stays blank.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* kUnifontHex = "/usr/share/unifont/unifont.hex";
const char* kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
const char* kDejaVuMonoBold = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kTerminusDir = "/usr/share/fonts/X11/misc";

[[noreturn]] void die(const std::string& msg) {
  std::fprintf(stderr, "fontgen: %s\n", msg.c_str());
  std::exit(1);
}

// ---- a glyph cell

struct Cell {
  int w = 0, h = 0;
  std::vector<uint8_t> px;   // w * h, 1 = ink
  Cell() = default;
  Cell(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, 0) {}
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
  uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
  bool inked() const { return std::find(px.begin(), px.end(), 1) != px.end(); }
};

void pack(const Cell& c, std::vector<uint8_t>& out, size_t glyph_bytes) {
  size_t base = out.size();
  out.resize(base + glyph_bytes, 0);
  for (int i = 0; i < c.w * c.h; ++i)
    if (c.px[i]) out[base + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
}

// Ink bounding box; false when the cell is empty.
struct Box {
  int x0, y0, x1, y1;   // inclusive
};
bool ink_box(const Cell& c, Box* b) {
  bool any = false;
  Box r{c.w, c.h, -1, -1};
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      if (c.at(x, y)) {
        any = true;
        r.x0 = std::min(r.x0, x);
        r.y0 = std::min(r.y0, y);
        r.x1 = std::max(r.x1, x);
        r.y1 = std::max(r.y1, y);
      }
  *b = r;
  return any;
}

// Copies src into dst with its top-left at (dx, dy); what falls outside is cut.
void blit(Cell& dst, const Cell& src, int dx, int dy) {
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x)
      if (src.at(x, y)) {
        int tx = x + dx, ty = y + dy;
        if (tx >= 0 && tx < dst.w && ty >= 0 && ty < dst.h) dst.at(tx, ty) = 1;
      }
}

// ---- unifont

std::map<uint32_t, std::string> load_unifont() {
  std::ifstream in(kUnifontHex);
  if (!in) die(std::string("cannot read ") + kUnifontHex + " (Debian package unifont)");
  std::map<uint32_t, std::string> m;
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    m[static_cast<uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16))] = line.substr(colon + 1);
  }
  return m;
}

// A unifont glyph as it stands: 8 x 16 or 16 x 16.
bool unifont_cell(const std::map<uint32_t, std::string>& uf, uint32_t cp, Cell* out) {
  auto it = uf.find(cp);
  if (it == uf.end()) return false;
  const std::string& hex = it->second;
  int w = hex.size() == 64 ? 16 : hex.size() == 32 ? 8 : 0;
  if (w == 0) return false;
  Cell c(w, 16);
  for (int y = 0; y < 16; ++y) {
    unsigned bits = static_cast<unsigned>(std::stoul(hex.substr(y * w / 4, w / 4), nullptr, 16));
    for (int x = 0; x < w; ++x) c.at(x, y) = (bits >> (w - 1 - x)) & 1;
  }
  *out = c;
  return true;
}

// ---- FreeType

FT_Library g_ft;

FT_Face open_face(const std::string& path, int index = 0) {
  FT_Face f;
  if (FT_New_Face(g_ft, path.c_str(), index, &f)) die("cannot open font " + path);
  return f;
}

// A glyph rendered in mono mode, with its placement relative to the pen on
// the baseline.
struct Ink {
  Cell bits;
  int left = 0;      // columns from the pen to the bitmap's first column
  int top = 0;       // rows from the bitmap's first row up to the baseline
  int advance = 0;   // pixels
};

bool render(FT_Face f, uint32_t cp, Ink* out) {
  FT_UInt gi = FT_Get_Char_Index(f, cp);
  if (gi == 0) return false;
  if (FT_Load_Glyph(f, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) return false;
  FT_GlyphSlot s = f->glyph;
  if (s->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) die("glyph not rendered in mono mode");
  Ink ink;
  ink.bits = Cell(static_cast<int>(s->bitmap.width), static_cast<int>(s->bitmap.rows));
  for (int y = 0; y < ink.bits.h; ++y) {
    const uint8_t* row = s->bitmap.buffer + y * s->bitmap.pitch;
    for (int x = 0; x < ink.bits.w; ++x) ink.bits.at(x, y) = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
  ink.left = s->bitmap_left;
  ink.top = s->bitmap_top;
  ink.advance = static_cast<int>(s->advance.x >> 6);
  *out = ink;
  return true;
}

// Places a rendered glyph in a w x h cell with the baseline at row `baseline`
// and the pen at column `pen`. A glyph that pokes out at the top or bottom but
// is not taller than the cell is moved back in.
Cell place(const Ink& ink, int w, int h, int baseline, int pen) {
  Cell c(w, h);
  int y = baseline - ink.top;
  if (ink.bits.h <= h) y = std::clamp(y, 0, h - ink.bits.h);
  int x = pen + ink.left;
  if (ink.bits.w <= w) x = std::clamp(x, 0, w - ink.bits.w);
  blit(c, ink.bits, x, y);
  return c;
}

// Moves a cell's ink horizontally so that it is centred between columns lo
// and hi, and clears everything outside them.
Cell centre_ink_between(const Cell& c, int lo, int hi) {
  Box b;
  if (!ink_box(c, &b)) return c;
  int ink_w = b.x1 - b.x0 + 1;
  int room = hi - lo + 1;
  int dx = lo + (room - ink_w) / 2 - b.x0;
  if (ink_w > room) dx = lo - b.x0;   // too wide: keep the left part
  Cell out(c.w, c.h);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      if (c.at(x, y)) {
        int tx = x + dx;
        if (tx >= lo && tx <= hi) out.at(tx, y) = 1;
      }
  return out;
}

// ---- GB2312

// Unicode code point of a GB2312 cell, or 0 for an unassigned cell.
uint32_t gb2312_to_unicode(int hi, int lo) {
  static iconv_t cd = iconv_open("UTF-32LE", "GB2312");
  if (cd == reinterpret_cast<iconv_t>(-1)) die("iconv has no GB2312");
  char in[2] = {static_cast<char>(hi), static_cast<char>(lo)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 2, ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || ol != 4) return 0;
  uint32_t cp;
  std::memcpy(&cp, out, 4);
  return cp;
}

// The columns the text drawing trims in row 0xA7 (Cyrillic): {left, right}.
void row_a7_trim(int lo, int* left, int* right) {
  *left = *right = 0;
  if (lo >= 0xA1 && lo <= 0xC1) {
    *left = 2;
    *right = 2;
    return;
  }
  if (lo > 0xF1) return;
  switch (lo) {
    case 0xD8: case 0xDE: case 0xEA: case 0xEB: case 0xED:
      *left = 3; *right = 2; return;
    case 0xD1: case 0xD5: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDF:
    case 0xE4: case 0xE5: case 0xE6: case 0xE7: case 0xE8: case 0xF0:
      *left = 3; *right = 3; return;
    default:
      *left = 3; *right = 4; return;
  }
}

constexpr int kGbRows = 87;     // 0xA1..0xF7
constexpr int kGbCells = 94;    // 0xA1..0xFE
constexpr int kGbGlyphs = kGbRows * kGbCells;

bool is_box_drawing(uint32_t cp) { return cp >= 0x2500 && cp <= 0x257F; }

// 16 x 16 from unifont: full-width glyphs as they stand, half-width ones
// centred, box drawing stretched so that its lines join.
Cell gb16_glyph(const std::map<uint32_t, std::string>& uf, uint32_t cp) {
  Cell src;
  if (!unifont_cell(uf, cp, &src)) return Cell(16, 16);
  if (src.w == 16) return src;
  Cell c(16, 16);
  if (is_box_drawing(cp)) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) c.at(x, y) = src.at(x / 2, y);
    return c;
  }
  blit(c, src, 4, 0);
  return c;
}

struct OutlineFont {
  FT_Face face;
  int size;       // cell, pixels
  int em;         // pixel size the current row is rendered at
  int baseline;   // row
  int ideograph_baseline;
  int room = 1;   // rows of the cell the letters of a row leave free
  int x_em = 0;   // horizontal pixel size of letter rows when not the em
};

// Ink extent [top, bottom) relative to the baseline over a set of glyphs.
void ink_extent(FT_Face face, const std::vector<uint32_t>& cps, int* top, int* bottom) {
  *top = 1 << 20;
  *bottom = -(1 << 20);
  for (uint32_t cp : cps) {
    Ink ink;
    if (!render(face, cp, &ink) || !ink.bits.inked()) continue;
    *top = std::min(*top, -ink.top);
    *bottom = std::max(*bottom, ink.bits.h - ink.top);
  }
}

// Ideographs are rendered one pixel smaller than the cell, so that
// neighbouring characters and lines of text keep a pixel apart.
OutlineFont open_zenhei(int size) {
  OutlineFont z{open_face(kZenHei, 0), size, size - 1, 0, 0};
  FT_Set_Pixel_Sizes(z.face, 0, static_cast<FT_UInt>(z.em));
  // The baseline comes from the ideographs' own box, not the face's ascender
  // (which leaves room for accents): centre a few common ideographs.
  int top, bottom;
  ink_extent(z.face, {0x56FD, 0x4E2D, 0x554A, 0x9F98, 0x5DE5, 0x9AD8, 0x7B2C, 0x8FB9}, &top, &bottom);
  if (bottom <= top) die("WenQuanYi Zen Hei lacks basic ideographs");
  z.baseline = z.ideograph_baseline = -top + (size - (bottom - top)) / 2;
  return z;
}

bool is_letter_or_digit(uint32_t cp) {
  return (cp >= 0xFF10 && cp <= 0xFF19) || (cp >= 0xFF21 && cp <= 0xFF3A) ||
         (cp >= 0xFF41 && cp <= 0xFF5A) || (cp >= 0x00C0 && cp <= 0x024F) ||
         (cp >= 0x0391 && cp <= 0x03C9) || (cp >= 0x0401 && cp <= 0x0451);
}

// The alphabets (full-width Latin, Greek, Cyrillic, pinyin) are drawn with
// capitals, accents and descenders that reach beyond the ideographs' box: such
// a row is rendered at the largest size at which all its letters fit the cell
// on one common baseline, so that a letter never jumps out of line.
void fit_row(OutlineFont& z, int hi) {
  std::vector<uint32_t> letters;
  for (int lo = 0xA1; lo <= 0xFE; ++lo) {
    uint32_t cp = gb2312_to_unicode(hi, lo);
    if (is_letter_or_digit(cp)) letters.push_back(cp);
  }
  z.em = z.size - 1;
  FT_Set_Pixel_Sizes(z.face, 0, static_cast<FT_UInt>(z.em));
  z.baseline = z.ideograph_baseline;
  if (letters.empty()) return;
  for (int em = z.size; em >= z.size / 2; --em) {
    FT_Set_Pixel_Sizes(z.face, static_cast<FT_UInt>(z.x_em ? z.x_em : em), static_cast<FT_UInt>(em));
    int top, bottom;
    ink_extent(z.face, letters, &top, &bottom);
    if (bottom - top <= z.size - z.room) {
      z.em = em;
      z.baseline = -top + (z.size - (bottom - top)) / 2;
      return;
    }
  }
  die("letters of a GB2312 row do not fit the cell");
}

// Box drawing must reach the cell's edges so that lines join, with the same
// stroke across and along. It is drawn here from the arms of unifont's shape
// (which edge it reaches, light or heavy) at the size of the cell.
Cell box_glyph(const std::map<uint32_t, std::string>& uf, int size, uint32_t cp) {
  Cell c(size, size);
  Cell src;
  if (!unifont_cell(uf, cp, &src) || src.w != 8) return c;
  const int light = std::max(1, size / 12), heavy = 2 * light, mid = size / 2;
  auto weight = [&](int run) { return run == 0 ? 0 : run == 1 ? light : heavy; };
  auto fill = [&](int x0, int y0, int x1, int y1) {   // half-open
    for (int y = std::max(0, y0); y < std::min(size, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(size, x1); ++x) c.at(x, y) = 1;
  };
  if (cp >= 0x2504 && cp <= 0x250B) {
    // Dashed lines: three or four dashes along the cell.
    const int n = cp <= 0x2507 ? 3 : 4;
    const bool vertical = (cp - 0x2504) % 4 >= 2;
    const int t = (cp % 2) ? heavy : light;
    const int pitch = size / n, dash = pitch - std::max(1, pitch / 3);
    for (int i = 0; i < n; ++i) {
      int a = i * pitch + (pitch - dash) / 2;
      if (vertical) fill(mid - t / 2, a, mid - t / 2 + t, a + dash);
      else fill(a, mid - t / 2, a + dash, mid - t / 2 + t);
    }
    return c;
  }
  int left = 0, right = 0, up = 0, down = 0;
  for (int y = 0; y < 16; ++y) {
    left += src.at(0, y);
    right += src.at(7, y);
  }
  for (int x = 0; x < 8; ++x) {
    up += src.at(x, 0);
    down += src.at(x, 15);
  }
  left = weight(left);
  right = weight(right);
  up = weight(up);
  down = weight(down);
  const int across = std::max(up, down), along = std::max(left, right);
  const int vx = mid - across / 2, hy = mid - along / 2;
  if (left) fill(0, mid - left / 2, vx + across, mid - left / 2 + left);
  if (right) fill(vx, mid - right / 2, size, mid - right / 2 + right);
  if (up) fill(mid - up / 2, 0, mid - up / 2 + up, hy + along);
  if (down) fill(mid - down / 2, hy, mid - down / 2 + down, size);
  return c;
}

Cell outline_glyph(const OutlineFont& z, uint32_t cp, const std::map<uint32_t, std::string>& uf) {
  if (is_box_drawing(cp)) return box_glyph(uf, z.size, cp);
  Ink ink;
  if (!render(z.face, cp, &ink) || !ink.bits.inked()) {
    // Not in the face, or lost in mono rendering: scale unifont's shape up.
    Cell small = gb16_glyph(uf, cp);
    Cell c(z.size, z.size);
    for (int y = 0; y < z.size; ++y)
      for (int x = 0; x < z.size; ++x) c.at(x, y) = small.at(x * 16 / z.size, y * 16 / z.size);
    return c;
  }
  int pen = (z.size - ink.advance) / 2;
  return place(ink, z.size, z.size, z.baseline, pen);
}

std::vector<uint8_t> make_gb_font(int size, const std::map<uint32_t, std::string>& uf,
                                  int* missing) {
  const size_t gbytes = static_cast<size_t>(size) * size / 8;
  std::vector<uint8_t> out;
  out.reserve(gbytes * kGbGlyphs);
  OutlineFont z{};
  if (size != 16) z = open_zenhei(size);
  // Unifont's Cyrillic is half-width, far narrower than the spacing the
  // drawing gives row 0xA7; at 16 pixels that row comes from DejaVu Sans,
  // using the whole cell as unifont does and widened to the full 16-pixel em
  // so that the letters fill their spacing.
  OutlineFont cyrillic{open_face(kDejaVuSans), 16, 16, 0, 0, 0, 16};
  fit_row(cyrillic, 0xA7);
  *missing = 0;
  for (int hi = 0xA1; hi <= 0xF7; ++hi) {
    if (size != 16) fit_row(z, hi);
    for (int lo = 0xA1; lo <= 0xFE; ++lo) {
      uint32_t cp = gb2312_to_unicode(hi, lo);
      Cell c(size, size);
      if (cp != 0) {
        if (size != 16)
          c = outline_glyph(z, cp, uf);
        else if (hi == 0xA7)
          c = outline_glyph(cyrillic, cp, uf);
        else
          c = gb16_glyph(uf, cp);
        if (hi == 0xA7) {
          // The drawing shows only the columns between the trims, and spaces
          // the letters by that visible width.
          int l, r;
          row_a7_trim(lo, &l, &r);
          c = centre_ink_between(c, l, size - 1 - r);
        }
        if (!c.inked() && !(hi == 0xA1 && lo == 0xA1)) {
          ++*missing;
          std::fprintf(stderr, "fontgen: %d x %d: no ink for %02X%02X (U+%04X)\n", size, size, hi, lo, cp);
        }
      }
      pack(c, out, gbytes);
    }
  }
  if (size != 16) FT_Done_Face(z.face);
  FT_Done_Face(cyrillic.face);
  return out;
}

void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream o(p, std::ios::binary);
  o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!o) die("cannot write " + p.string());
}

std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) die("cannot read " + p.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void copy_licence(const std::string& package, const fs::path& dir) {
  fs::path src = fs::path("/usr/share/doc") / package / "copyright";
  if (!fs::exists(src)) die("missing " + src.string());
  fs::copy_file(src, dir / (package + ".copyright"), fs::copy_options::overwrite_existing);
}

int cmd_gb(const fs::path& outdir) {
  fs::create_directories(outdir / "licenses");
  auto uf = load_unifont();
  struct {
    int size;
    const char* name;
    size_t bytes;
  } files[] = {{16, "G16X16.FNT", 261696}, {24, "G24X24.FNT", 588816}, {32, "G32X32.FNT", 1046784}};
  for (auto& f : files) {
    int missing = 0;
    auto data = make_gb_font(f.size, uf, &missing);
    if (data.size() != f.bytes) die(std::string("wrong size of ") + f.name);
    if (missing) std::fprintf(stderr, "fontgen: %s: %d assigned cells without ink\n", f.name, missing);
    // Write beside, then rename, so that a broken run never leaves a torn font.
    fs::path tmp = outdir / (std::string(f.name) + ".tmp");
    write_file(tmp, data);
    fs::rename(tmp, outdir / f.name);
  }
  copy_licence("unifont", outdir / "licenses");
  copy_licence("fonts-wqy-zenhei", outdir / "licenses");
  copy_licence("fonts-dejavu-core", outdir / "licenses");
  std::ofstream readme(outdir / "licenses" / "README.txt");
  readme << "The GB2312 font files here are bitmaps made by tools/fontgen at build time:\n"
            "- G16X16.FNT from GNU Unifont (unifont.copyright), its Cyrillic row\n"
            "  rendered from DejaVu Sans (fonts-dejavu-core.copyright);\n"
            "- G24X24.FNT and G32X32.FNT rendered from WenQuanYi Zen Hei\n"
            "  (fonts-wqy-zenhei.copyright), box drawing and the few cells it lacks\n"
            "  taken from GNU Unifont.\n";
  return 0;
}

// ---- built-in fonts

struct BuiltinFont {
  std::string name;      // array name
  int w, h, count;
  size_t glyph_bytes;
  std::string source;    // for the comment
  std::vector<Cell> glyphs;
};

// A Terminus bitmap strike of the given pixel height (PCF, via FreeType).
struct Terminus {
  FT_Face face;
  int baseline;
};

Terminus open_terminus(int height, bool bold) {
  std::string p = std::string(kTerminusDir) + "/ter-u" + std::to_string(height) + (bold ? "b" : "n") +
                  "_unicode.pcf.gz";
  Terminus t{open_face(p), 0};
  if (t.face->num_fixed_sizes < 1) die(p + " has no bitmap strike");
  FT_Select_Size(t.face, 0);
  t.baseline = static_cast<int>(t.face->size->metrics.ascender >> 6);
  return t;
}

// Latin-1 code of a byte for the 8 x 16 font: 0x80..0x9F are controls.
bool printable(int code, int max) {
  return code >= 0x20 && code != 0x7F && code < max && !(code >= 0x80 && code < 0xA0);
}

BuiltinFont font_8x16(const std::map<uint32_t, std::string>& uf) {
  BuiltinFont f{"g_font_8x16", 8, 16, 256, 16, "GNU Unifont (Latin-1 for codes 160-255)", {}};
  for (int code = 0; code < 256; ++code) {
    Cell c(8, 16);
    Cell src;
    if (printable(code, 256) && unifont_cell(uf, static_cast<uint32_t>(code), &src) && src.w == 8) c = src;
    f.glyphs.push_back(c);
  }
  return f;
}

BuiltinFont font_terminus(const std::string& name, int w, int h, int strike_h, bool bold) {
  Terminus t = open_terminus(strike_h, bold);
  BuiltinFont f{name, w, h, 128, static_cast<size_t>((w * h + 7) / 8),
                std::string("Terminus ") + std::to_string(strike_h) + (bold ? " bold" : ""), {}};
  for (int code = 0; code < 128; ++code) {
    Cell c(w, h);
    Ink ink;
    if (printable(code, 128) && render(t.face, static_cast<uint32_t>(code), &ink)) {
      // Terminus cells carry their spacing on the right: a narrower target
      // cuts the rightmost columns.
      Cell full(ink.advance, h);
      blit(full, ink.bits, ink.left, t.baseline - ink.top);
      blit(c, full, 0, 0);
      Box b;
      if (ink_box(full, &b) && b.x1 >= w) die(name + ": glyph " + std::to_string(code) + " loses ink");
    }
    f.glyphs.push_back(c);
  }
  FT_Done_Face(t.face);
  return f;
}

// DejaVu Sans Mono Bold rendered into a w x h cell. x_em and y_em are the
// horizontal and vertical pixel sizes of the em, baseline the row of the
// baseline.
Cell dejavu_cell(FT_Face face, uint32_t cp, int w, int h, int baseline) {
  Ink ink;
  if (!render(face, cp, &ink)) return Cell(w, h);
  return place(ink, w, h, baseline, (w - ink.advance) / 2);
}

BuiltinFont font_dejavu(const std::string& name, int w, int h, int x_em, int y_em, int baseline) {
  FT_Face face = open_face(kDejaVuMonoBold);
  FT_Set_Pixel_Sizes(face, x_em, y_em);
  BuiltinFont f{name, w, h, 128, static_cast<size_t>(w * h / 8), "DejaVu Sans Mono Bold", {}};
  for (int code = 0; code < 128; ++code)
    f.glyphs.push_back(printable(code, 128) ? dejavu_cell(face, static_cast<uint32_t>(code), w, h, baseline)
                                            : Cell(w, h));
  FT_Done_Face(face);
  return f;
}

BuiltinFont font_big_digits() {
  FT_Face face = open_face(kDejaVuMonoBold);
  FT_Set_Pixel_Sizes(face, 37, 40);
  BuiltinFont f{"g_font_big_digits", 24, 32, 21, 96, "DejaVu Sans Mono Bold", {}};
  const char* order = " XYZUVWON-.1234567890";
  for (int i = 0; i < 21; ++i)
    f.glyphs.push_back(i == 0 ? Cell(24, 32) : dejavu_cell(face, static_cast<uint32_t>(order[i]), 24, 32, 30));
  FT_Done_Face(face);
  return f;
}

std::vector<BuiltinFont> builtin_fonts() {
  auto uf = load_unifont();
  std::vector<BuiltinFont> v;
  v.push_back(font_8x16(uf));
  v.push_back(font_terminus("g_font_12x24", 12, 24, 24, true));
  v.push_back(font_dejavu("g_font_16x24", 16, 24, 25, 22, 18));
  v.push_back(font_terminus("g_font_16x32", 16, 32, 32, true));
  v.push_back(font_dejavu("g_font_32x48", 32, 48, 52, 46, 37));
  v.push_back(font_terminus("g_font_6x12", 6, 12, 12, false));
  v.push_back(font_terminus("g_font_7x14", 7, 14, 14, false));
  v.push_back(font_big_digits());
  return v;
}

std::string glyph_label(const BuiltinFont& f, int i) {
  int code = i;
  if (f.name == "g_font_big_digits") code = " XYZUVWON-.1234567890"[i];
  if (code >= 0x21 && code < 0x7F && code != '\\') return std::string("'") + static_cast<char>(code) + "'";
  if (code == '\\') return "backslash";
  if (code == ' ') return "space";
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", code);
  return b;
}

int cmd_builtin(const fs::path& out_path) {
  auto fonts = builtin_fonts();
  std::ostringstream o;
  o << "// Generated by tools/fontgen (fontgen builtin); do not edit.\n"
       "// The compiled-in single-byte fonts and the big digits. Each glyph is a\n"
       "// continuous bit string of w x h pixels, MSB first, 1 = ink; codes 0-31\n"
       "// and 127 are blank. Derived from GNU Unifont, Terminus and DejaVu Sans\n"
       "// Mono; their licences are in tools/fontgen/licenses/.\n"
       "#include \"controller/display/font_data.h\"\n"
       "\n"
       "// clang-format off\n";
  for (const auto& f : fonts) {
    std::vector<uint8_t> bytes;
    for (const auto& g : f.glyphs) pack(g, bytes, f.glyph_bytes);
    o << "\n// " << f.w << " x " << f.h << ", " << f.count << " glyphs of " << f.glyph_bytes
      << " bytes, from " << f.source << ".\n";
    o << "const u8 " << f.name << "[" << bytes.size() << "] = {\n";
    for (int i = 0; i < f.count; ++i) {
      o << "    // " << glyph_label(f, i) << "\n   ";
      for (size_t b = 0; b < f.glyph_bytes; ++b) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " 0x%02X,", bytes[i * f.glyph_bytes + b]);
        o << hex;
        if (b % 16 == 15 && b + 1 < f.glyph_bytes) o << "\n   ";
      }
      o << "\n";
    }
    o << "};\n";
  }
  std::string text = o.str();
  std::ofstream out(out_path, std::ios::binary);
  out << text;
  if (!out) die("cannot write " + out_path.string());
  return 0;
}

// ---- pictures for looking at glyphs

void write_png(const fs::path& p, int w, int h, const std::vector<uint8_t>& gray) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = PNG_FORMAT_GRAY;
  if (!png_image_write_to_file(&img, p.c_str(), 0, gray.data(), w, nullptr))
    die("cannot write " + p.string());
}

// Rows of a GB font file, 94 cells each with a one-pixel grid, scaled x2.
int cmd_sheet(const fs::path& fnt, int size, const fs::path& png, std::vector<int> rows) {
  auto data = read_bytes(fnt);
  if (rows.empty()) rows = {0xA1, 0xA3, 0xA6, 0xA7, 0xA8, 0xA9, 0xB0, 0xD6};
  const int cols = 24, pitch = size + 1, scale = 2;
  const int per_row = (94 + cols - 1) / cols;
  const int lines = static_cast<int>(rows.size()) * per_row;
  const int W = cols * pitch * scale, H = lines * pitch * scale;
  std::vector<uint8_t> img(static_cast<size_t>(W) * H, 255);
  const size_t gbytes = static_cast<size_t>(size) * size / 8;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (int cell = 0; cell < 94; ++cell) {
      size_t g = static_cast<size_t>(rows[r] - 0xA1) * 94 + cell;
      int ox = (cell % cols) * pitch, oy = (static_cast<int>(r) * per_row + cell / cols) * pitch;
      for (int y = -1; y < size; ++y)
        for (int x = -1; x < size; ++x) {
          uint8_t v = 255;
          if (x < 0 || y < 0) v = 200;
          else if (g * gbytes + gbytes <= data.size()) {
            int bit = y * size + x;
            if ((data[g * gbytes + bit / 8] >> (7 - bit % 8)) & 1) v = 0;
          }
          for (int sy = 0; sy < scale; ++sy)
            for (int sx = 0; sx < scale; ++sx) {
              int px = (ox + x + 1) * scale + sx, py = (oy + y + 1) * scale + sy;
              if (px < W && py < H) img[static_cast<size_t>(py) * W + px] = v;
            }
        }
    }
  }
  write_png(png, W, H, img);
  return 0;
}

// All built-in fonts, one block per font, scaled x2.
int cmd_builtin_sheet(const fs::path& png, const std::vector<std::string>& only) {
  auto fonts = builtin_fonts();
  if (!only.empty())
    fonts.erase(std::remove_if(fonts.begin(), fonts.end(),
                               [&](const BuiltinFont& f) {
                                 return std::find(only.begin(), only.end(), f.name) == only.end();
                               }),
                fonts.end());
  const int scale = 2, per_line = 32;
  int W = 0, H = 0;
  for (const auto& f : fonts) {
    W = std::max(W, per_line * (f.w + 1));
    H += ((f.count + per_line - 1) / per_line) * (f.h + 1) + 4;
  }
  W *= scale;
  H *= scale;
  std::vector<uint8_t> img(static_cast<size_t>(W) * H, 255);
  int oy = 0;
  for (const auto& f : fonts) {
    for (int i = 0; i < f.count; ++i) {
      int ox = (i % per_line) * (f.w + 1), gy = oy + (i / per_line) * (f.h + 1);
      for (int y = -1; y < f.h; ++y)
        for (int x = -1; x < f.w; ++x) {
          uint8_t v = (x < 0 || y < 0) ? 200 : f.glyphs[i].at(x, y) ? 0 : 255;
          for (int sy = 0; sy < scale; ++sy)
            for (int sx = 0; sx < scale; ++sx)
              img[static_cast<size_t>((gy + y + 1) * scale + sy) * W + (ox + x + 1) * scale + sx] = v;
        }
    }
    oy += ((f.count + per_line - 1) / per_line) * (f.h + 1) + 4;
  }
  write_png(png, W, H, img);
  return 0;
}

void usage() {
  die("usage: fontgen gb OUTDIR | builtin OUT.cpp | sheet FNT SIZE OUT.png [ROW...] | "
      "builtin-sheet OUT.png [FONT...]");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) usage();
  if (FT_Init_FreeType(&g_ft)) die("FreeType did not start");
  std::string cmd = argv[1];
  if (cmd == "gb") return cmd_gb(argv[2]);
  if (cmd == "builtin") return cmd_builtin(argv[2]);
  if (cmd == "builtin-sheet") return cmd_builtin_sheet(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  if (cmd == "sheet" && argc >= 5) {
    std::vector<int> rows;
    for (int i = 5; i < argc; ++i) rows.push_back(static_cast<int>(std::strtol(argv[i], nullptr, 16)));
    return cmd_sheet(argv[2], std::atoi(argv[3]), argv[4], rows);
  }
  usage();
}
