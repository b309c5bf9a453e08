// The pictures the build draws for the front panels: their file form and
// sizes, key atlases without an empty cell, transparency only where the
// panels mask it, and wells under every key rectangle of both layouts, so
// that what a key shows sits where it is hit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <filesystem>
#include <set>
#include <vector>

#include "platform/ui/ui_image.h"
#include "shell/panel_layout.h"
#include "shell/panel_picture.h"
#include "tests/support/temp_dir.h"

namespace {

const QRgb kMagenta = qRgb(0xFF, 0x00, 0xFF);
const QRgb kWell = qRgb(0x1b, 0x1d, 0x21);   // the well colour under every key

uint32_t le32(const QByteArray& b, int at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

QString pic(const QString& name) { return QString(PANEL_PICTURE_FOLDER) + name; }

QImage load(const QString& name) {
  QImage img(pic(name), "BMP");
  return img.convertToFormat(QImage::Format_RGB32);
}

bool is_magenta(QRgb c) { return (c & 0xFFFFFFu) == (kMagenta & 0xFFFFFFu); }

// Cell of a 36 x 30 key in an atlas of `columns` columns.
QImage cell(const QImage& atlas, int i, int columns) {
  return atlas.copy((i % columns) * PANEL_KEY_WIDTH, (i / columns) * PANEL_KEY_HEIGHT, PANEL_KEY_WIDTH,
                    PANEL_KEY_HEIGHT);
}

// Distinct colours of the non-magenta pixels of img.
size_t colours(const QImage& img) {
  std::set<QRgb> seen;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (!is_magenta(img.pixel(x, y))) seen.insert(img.pixel(x, y) & 0xFFFFFFu);
  return seen.size();
}

bool has_magenta(const QImage& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (is_magenta(img.pixel(x, y))) return true;
  return false;
}

}  // namespace

TEST(PanelPictures, AreUncompressed24BitBmpsOfTheirFixedSizes) {
  struct Case {
    const char* name;
    int width, height;
  };
  std::vector<Case> cases = {
      {"crt.bmp", 540, 300},          {"KBA_UP.bmp", 324, 180},      {"KBA_Down.bmp", 324, 180},
      {"KBA_Bg.bmp", 380, 300},       {"KBA_Bg_Big.bmp", 540, 300},  {"KBB_UP.bmp", 216, 210},
      {"KBB_Down.bmp", 216, 210},     {"KBB_Bg.bmp", 920, 160},      {"KBB_VERT_Bg.bmp", 170, 600},
      {"MTP_up.bmp", 250, 150},       {"MTP_down.bmp", 250, 150},
  };
  std::vector<std::string> frames;
  for (int n = 1; n <= 10; ++n) frames.push_back(QString::asprintf("handwheel/%02d.bmp", n).toStdString());
  for (const std::string& f : frames) cases.push_back({f.c_str(), 99, 103});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile f(pic(c.name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    ASSERT_GE(b.size(), 54);
    EXPECT_EQ(b.left(2), QByteArray("BM"));
    EXPECT_EQ(le32(b, 2), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(le32(b, 10), 54u);   // no colour table
    EXPECT_EQ(le32(b, 14), 40u);   // the 40-byte information header
    EXPECT_EQ(static_cast<int32_t>(le32(b, 18)), c.width);
    EXPECT_EQ(static_cast<int32_t>(le32(b, 22)), c.height);
    EXPECT_EQ(le32(b, 28) & 0xFFFF, 24u);
    EXPECT_EQ(le32(b, 30), 0u);    // uncompressed
    const uint32_t row = (static_cast<uint32_t>(c.width) * 3 + 3) / 4 * 4;
    EXPECT_EQ(static_cast<uint32_t>(b.size()), 54 + row * static_cast<uint32_t>(c.height));
  }
}

TEST(PanelPictures, EveryKeyCellHoldsAKeyWithTransparentCornersAndUnusedCellsAreTransparent) {
  struct Atlas {
    const char* name;
    int columns, used;
  };
  const Atlas atlases[] = {{"KBA_UP.bmp", KEYPAD_ATLAS_COLUMNS, KEYPAD_KEYS},
                           {"KBA_Down.bmp", KEYPAD_ATLAS_COLUMNS, KEYPAD_KEYS},
                           {"KBB_UP.bmp", MACHINE_ATLAS_COLUMNS, MACHINE_KEY_RECTS},
                           {"KBB_Down.bmp", MACHINE_ATLAS_COLUMNS, MACHINE_KEY_RECTS}};
  for (const Atlas& a : atlases) {
    SCOPED_TRACE(a.name);
    const QImage atlas = load(a.name);
    const int cells = (atlas.width() / PANEL_KEY_WIDTH) * (atlas.height() / PANEL_KEY_HEIGHT);
    for (int i = 0; i < cells; ++i) {
      SCOPED_TRACE(i);
      const QImage c = cell(atlas, i, a.columns);
      if (i >= a.used) {
        EXPECT_EQ(colours(c), 0u);   // all magenta
        continue;
      }
      // A shaded cap, not a flat block; its rounded corners are transparent
      // and its middle is not.
      EXPECT_GT(colours(c), 12u);
      EXPECT_TRUE(is_magenta(c.pixel(0, 0)) && is_magenta(c.pixel(35, 0)) && is_magenta(c.pixel(0, 29)) &&
                  is_magenta(c.pixel(35, 29)));
      EXPECT_FALSE(is_magenta(c.pixel(18, 15)));
    }
  }
  // Up and down pictures differ in every used cell: a pressed key shows.
  const QImage up = load("KBA_UP.bmp"), down = load("KBA_Down.bmp");
  for (int i = 0; i < KEYPAD_KEYS; ++i)
    EXPECT_NE(cell(up, i, KEYPAD_ATLAS_COLUMNS), cell(down, i, KEYPAD_ATLAS_COLUMNS)) << i;
  const QImage mup = load("KBB_UP.bmp"), mdown = load("KBB_Down.bmp");
  for (int i = 0; i < MACHINE_KEY_RECTS; ++i)
    EXPECT_NE(cell(mup, i, MACHINE_ATLAS_COLUMNS), cell(mdown, i, MACHINE_ATLAS_COLUMNS)) << i;
}

TEST(PanelPictures, TheToolLifeKeysCarryALegendAndTheSpareKeyNone) {
  // Keys 20 (TOOL SKIP), 24 (LIFE RESET) and the spare 26 share the jog
  // cross's cap: only a legend tells them apart.
  const QImage up = load("KBB_UP.bmp");
  const QImage spare = cell(up, 26, MACHINE_ATLAS_COLUMNS);
  for (int k : {20, 24}) EXPECT_NE(cell(up, k, MACHINE_ATLAS_COLUMNS), spare) << k;
}

TEST(PanelPictures, BackgroundsHaveAWellUnderEveryKeyRectangleOfTheirLayout) {
  struct Background {
    const char* name;
    const PanelRect* rects;
    int count;
  };
  const Background backgrounds[] = {
      {"KBA_Bg.bmp", g_keypad_rects_small.data(), KEYPAD_KEYS},
      {"KBA_Bg_Big.bmp", g_keypad_rects_big.data(), KEYPAD_KEYS},
      {"KBB_Bg.bmp", g_machine_key_rects_horz.data(), MACHINE_KEY_RECTS},
      {"KBB_VERT_Bg.bmp", g_machine_key_rects_vert.data(), MACHINE_KEY_RECTS},
  };
  for (const Background& b : backgrounds) {
    SCOPED_TRACE(b.name);
    const QImage img = load(b.name);
    EXPECT_FALSE(has_magenta(img));
    for (int i = 0; i < b.count; ++i) {
      const PanelRect& r = b.rects[i];
      // The whole rectangle is well colour (the caps' corners show it); the
      // panel itself shows just outside.
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) ASSERT_EQ(img.pixel(x, y), kWell) << i << " at " << x << "," << y;
      EXPECT_NE(img.pixel(r.left - 5, r.top - 5), kWell) << i;
    }
  }
}

TEST(PanelPictures, TheOperatorPanelIsOpaqueAndTheWheelFramesTurnBackToTheStart) {
  const QImage up = load("MTP_up.bmp"), down = load("MTP_down.bmp");
  EXPECT_FALSE(has_magenta(up));
  EXPECT_FALSE(has_magenta(down));
  // The pictures differ only inside the two buttons' rectangles.
  for (int y = 0; y < up.height(); ++y)
    for (int x = 0; x < up.width(); ++x) {
      if (g_estop_rect.Contains(x, y) || g_limit_release_rect.Contains(x, y)) continue;
      ASSERT_EQ(up.pixel(x, y), down.pixel(x, y)) << x << "," << y;
    }
  EXPECT_NE(up.copy(ToQRect(g_estop_rect)), down.copy(ToQRect(g_estop_rect)));
  EXPECT_NE(up.copy(ToQRect(g_limit_release_rect)), down.copy(ToQRect(g_limit_release_rect)));

  std::vector<QImage> frames;
  for (int n = 1; n <= 10; ++n) frames.push_back(load(QString::asprintf("handwheel/%02d.bmp", n)));
  for (int n = 0; n < 10; ++n) {
    SCOPED_TRACE(n);
    const QImage& f = frames[n];
    // Transparent outside the round dial, opaque at its centre.
    EXPECT_TRUE(is_magenta(f.pixel(0, 0)) && is_magenta(f.pixel(98, 102)));
    EXPECT_FALSE(is_magenta(f.pixel(HANDWHEEL_CENTRE_X - g_handwheel_rect.left, HANDWHEEL_CENTRE_Y - g_handwheel_rect.top)));
    // Every frame shows a different turn.
    for (int m = 0; m < n; ++m) EXPECT_NE(f, frames[m]) << m;
  }
}

namespace {

// The print of the operator panel's label over the limit-release button:
// the pixels of the strip above the button that are light print, not body.
// The picture's light print is 0xdce0e6 over a body of 0x3c-0x5e greys.
std::vector<bool> label_print(const QImage& img, const QRect& strip) {
  std::vector<bool> ink;
  for (int y = strip.top(); y <= strip.bottom(); ++y)
    for (int x = strip.left(); x <= strip.right(); ++x) ink.push_back(qGray(img.pixel(x, y)) > 0x98);
  return ink;
}

// text drawn as panelgen draws the label (WenQuanYi Zen Hei, 10 pixels,
// centred in the box 4, 96, 90 x 12), light on the panel's dark body.
QImage label_drawn(const QString& family, const QString& text, QSize size) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(qRgb(0x4c, 0x51, 0x59));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont f(family);
  f.setPixelSize(10);
  f.setHintingPreference(QFont::PreferFullHinting);
  const QFontMetricsF fm(f);
  const QRectF box(4, 96, 90, 12);
  p.setFont(f);
  p.setPen(QColor(0xdc, 0xe0, 0xe6));
  p.drawText(QPointF(std::round(box.center().x() - fm.horizontalAdvance(text) / 2.0),
                     std::round(box.center().y() - fm.height() / 2.0 + fm.ascent())),
             text);
  return img;
}

// Share of the print of a and b that both have.
double overlap(const std::vector<bool>& a, const std::vector<bool>& b) {
  size_t both = 0, either = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    both += a[i] && b[i];
    either += a[i] || b[i];
  }
  return either == 0 ? 0.0 : static_cast<double>(both) / static_cast<double>(either);
}

}  // namespace

// The collision and travel-limit message tells the user to press [取消限位]:
// the button on the operator panel carries that name.
TEST(PanelPictures, TheLimitReleaseButtonIsLabelledAsTheLimitMessageNamesIt) {
  const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc");
  ASSERT_GE(id, 0);
  const QString family = QFontDatabase::applicationFontFamilies(id).value(0);
  for (const char* name : {"MTP_up.bmp", "MTP_down.bmp"}) {
    SCOPED_TRACE(name);
    const QImage img = load(name);
    // Rows above the button's bezel (which covers the label's foot).
    const QRect strip(4, 92, 90, g_limit_release_rect.top - 4 - 92);
    const std::vector<bool> shown = label_print(img, strip);
    const double named = overlap(shown, label_print(label_drawn(family, QString::fromUtf8("取消限位"), img.size()), strip));
    const double other = overlap(shown, label_print(label_drawn(family, QString::fromUtf8("超程解除"), img.size()), strip));
    EXPECT_GT(named, 0.8);
    EXPECT_LT(other, 0.5);
  }
}

// The windows read a picture from a regular file only: a link in its place
// (to a good picture) is not followed and a pipe not waited on. A picture
// built into the program (the blank drawings) is read as ever.
TEST(PanelPictures, APictureIsReadFromARegularFileOnly) {
  TempDir dir;
  QImage small(4, 3, QImage::Format_RGB32);
  small.fill(qRgb(10, 20, 30));
  ASSERT_TRUE(small.save(QString::fromStdString(dir / "ok.bmp"), "BMP"));
  std::filesystem::create_symlink(dir / "ok.bmp", dir / "link.bmp");
  ASSERT_EQ(::mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);
  EXPECT_EQ(LoadPanelPicture(QString::fromStdString(dir / "ok.bmp")).size(), QSize(4, 3));
  for (const char* name : {"link.bmp", "pipe.bmp", "missing.bmp"}) {
    EXPECT_TRUE(LoadPanelPicture(QString::fromStdString(dir / name)).isNull()) << name;
    EXPECT_TRUE(UiLoadPixmap(QString::fromStdString(dir / name)).isNull()) << name;
  }
  EXPECT_EQ(UiLoadImage(":/blank/142.bmp").size(), QSize(238, 176));
}
