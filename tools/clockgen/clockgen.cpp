// Writes the clock page's two one-bit pictures as a C++ source: the face
// (192 x 192: a ring, minute and hour marks and the numerals 1-12) and the
// hub (12 x 12: a filled disc). Both are continuous bit strings, most
// significant bit first, as lcd_draw_bitmap takes them. The page draws the
// face with its centre pixel (96, 96) on the screen's (380, 120) and the hub
// with its pixel (7, 7) there; the hands are drawn over the face and erased
// with colour 0, so the face keeps everything clear of the hands' reach.
//
//   tvx_clockgen <out.cpp>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int FACE = 192;
constexpr int FACE_CENTRE = 96;
constexpr int HUB = 12;
constexpr int HUB_CENTRE = 7;
constexpr int HAND_REACH = 62;   // the longest hand, the second hand
constexpr double PI = 3.14159265358979323846;

// Our own 5 x 7 digits, drawn at twice their size.
constexpr unsigned char DIGITS[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
};
constexpr int DIGIT_W = 5 * 2;
constexpr int DIGIT_H = 7 * 2;
constexpr int DIGIT_GAP = 2;

struct Picture {
  int size;
  std::vector<bool> px;
  explicit Picture(int s) : size(s), px(static_cast<size_t>(s * s), false) {}
  void set(int x, int y) {
    if (x >= 0 && y >= 0 && x < size && y < size) px[static_cast<size_t>(y * size + x)] = true;
  }
  bool at(int x, int y) const { return px[static_cast<size_t>(y * size + x)]; }
};

double dist(int x, int y, int cx, int cy) { return std::hypot(x - cx, y - cy); }

// A radial mark from r0 to r1 at angle a (clockwise from 12 o'clock), w
// pixels wide.
void mark(Picture& p, double a, double r0, double r1, double w) {
  for (double r = r0; r <= r1; r += 0.25)
    for (double t = -(w - 1) / 2; t <= (w - 1) / 2 + 1e-9; t += 0.5) {
      const double x = FACE_CENTRE + r * std::sin(a) + t * std::cos(a);
      const double y = FACE_CENTRE - r * std::cos(a) + t * std::sin(a);
      p.set(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    }
}

void numeral(Picture& p, int n, double a, double r) {
  const int count = n >= 10 ? 2 : 1;
  const int w = count * DIGIT_W + (count - 1) * DIGIT_GAP;
  const int left = static_cast<int>(std::lround(FACE_CENTRE + r * std::sin(a) - w / 2.0));
  const int top = static_cast<int>(std::lround(FACE_CENTRE - r * std::cos(a) - DIGIT_H / 2.0));
  const int digits[2] = {count == 2 ? n / 10 : n, n % 10};
  for (int i = 0; i < count; ++i) {
    const unsigned char* g = DIGITS[digits[i]];
    const int x0 = left + i * (DIGIT_W + DIGIT_GAP);
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if ((g[row] >> (4 - col)) & 1)
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) p.set(x0 + 2 * col + dx, top + 2 * row + dy);
  }
}

Picture face() {
  Picture p(FACE);
  for (int y = 0; y < FACE; ++y)
    for (int x = 0; x < FACE; ++x) {
      const double d = dist(x, y, FACE_CENTRE, FACE_CENTRE);
      if (d >= 91.0 && d <= 93.5) p.set(x, y);
    }
  for (int m = 0; m < 60; ++m) {
    const double a = m * PI / 30;
    if (m % 5 == 0)
      mark(p, a, 84, 89, 3);
    else
      mark(p, a, 86, 89, 1);
  }
  for (int h = 1; h <= 12; ++h) numeral(p, h, h * PI / 6, 75);
  return p;
}

Picture hub() {
  Picture p(HUB);
  for (int y = 0; y < HUB; ++y)
    for (int x = 0; x < HUB; ++x)
      if (dist(x, y, HUB_CENTRE, HUB_CENTRE) <= 4.5) p.set(x, y);
  return p;
}

void write_bits(std::FILE* out, const char* name, const char* size, const Picture& p) {
  std::vector<unsigned char> bytes(static_cast<size_t>(p.size * p.size / 8), 0);
  for (int i = 0; i < p.size * p.size; ++i)
    if (p.px[static_cast<size_t>(i)]) bytes[static_cast<size_t>(i / 8)] |= static_cast<unsigned char>(0x80 >> (i % 8));
  std::fprintf(out, "const u8 %s[%s] = {\n", name, size);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) std::fputs("    ", out);
    std::fprintf(out, "0x%02X,%s", bytes[i], i % 16 == 15 || i + 1 == bytes.size() ? "\n" : " ");
  }
  std::fputs("};\n", out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <out.cpp>\n", argv[0]);
    return 2;
  }
  const Picture f = face();
  // The hands are erased with colour 0: nothing of the face may lie in their reach.
  for (int y = 0; y < FACE; ++y)
    for (int x = 0; x < FACE; ++x)
      if (f.at(x, y) && dist(x, y, FACE_CENTRE, FACE_CENTRE) <= HAND_REACH + 1) {
        std::fprintf(stderr, "clockgen: face pixel (%d, %d) lies within the hands' reach\n", x, y);
        return 1;
      }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "clockgen: cannot write %s\n", argv[1]);
    return 1;
  }
  std::fputs(
      "// Generated by tools/clockgen; do not edit. The clock page's face and hub,\n"
      "// one bit per pixel, most significant bit first.\n"
      "#include \"controller/pages/clock_page.h\"\n\n"
      "// clang-format off\n",
      out);
  write_bits(out, "g_clock_face_bits", "CLOCK_FACE_SIZE * CLOCK_FACE_SIZE / 8", f);
  std::fputs("\n", out);
  write_bits(out, "g_clock_hub_bits", "CLOCK_HUB_SIZE * CLOCK_HUB_SIZE / 8", hub());
  return std::fclose(out) == 0 ? 0 : 1;
}
