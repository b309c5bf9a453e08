// The machine-key panel's pictures: the key atlases KBB_UP.bmp and
// KBB_Down.bmp (key i in cell i, the operator-panel toggle in cell 41) with
// the legends of the machine-key table, and the backgrounds KBB_Bg.bmp
// (horizontal) and KBB_VERT_Bg.bmp (vertical), drawn from the panel's tables.
#include <QFontMetricsF>
#include <algorithm>
#include <span>

#include "tools/keymap/keymap.h"
#include "tools/panelgen/panel_art.h"
#include "tools/panelgen/panelgen.h"

namespace panelgen {

namespace {

const CapColours kLightCap{QColor(0xee, 0xec, 0xe6), QColor(0xcf, 0xcc, 0xc4), QColor(0x1c, 0x1e, 0x22),
                           QColor(0x1f, 0x4e, 0x9a)};
const CapColours kJogCap{QColor(0x74, 0x7a, 0x83), QColor(0x55, 0x5a, 0x62), QColor(0xf4, 0xf6, 0xf8),
                         QColor(0xd6, 0xdb, 0xe1)};
const CapColours kToggleCap{QColor(0x55, 0x62, 0x75), QColor(0x36, 0x3f, 0x4d), QColor(0xf4, 0xf6, 0xf8),
                            QColor(0xc8, 0xd2, 0xde)};
const CapColours kStartCap{QColor(0x4c, 0xb8, 0x5c), QColor(0x2a, 0x8a, 0x3b), QColor(0xff, 0xff, 0xff),
                           QColor(0xe8, 0xff, 0xea)};
const CapColours kHoldCap{QColor(0xe2, 0x66, 0x3c), QColor(0xb4, 0x3f, 0x1e), QColor(0xff, 0xff, 0xff),
                          QColor(0xff, 0xe8, 0xdc)};

// The centre key of the jog cross; the arrow keys point away from it.
constexpr int kJogCentre = 22;

bool has_cjk(const QString& s) {
  return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= 0x2E80; });
}

const CapColours& cap_of(const keymap::Key& k) {
  const std::string& s = k.symbol;
  if (s == "ST") return kStartCap;
  if (s == "HOLD") return kHoldCap;
  if (s == "MTP") return kToggleCap;
  if (k.index >= 18 && k.index <= 26) return kJogCap;  // the jog cross
  return kLightCap;
}

// The direction of a jog key from the cross's centre, in the horizontal
// layout: (0, 0) for the centre itself.
QPoint jog_direction(int key) {
  const PanelRect& r = g_machine_key_rects_horz[key];
  const PanelRect& c = g_machine_key_rects_horz[kJogCentre];
  return QPoint((r.left > c.left) - (r.left < c.left), (r.top > c.top) - (r.top < c.top));
}

// One line of a legend: Chinese in the CJK face, the rest in Latin; a
// little smaller on two-line keys.
QFont line_font(const QString& line, bool two_lines) {
  if (has_cjk(line)) return cjk_font(line.size() >= 3 || two_lines ? 10 : 11);
  return latin_font(line.size() >= 5 ? 9 : (line.size() >= 3 ? 9 : 11), true, true);
}

void paint_text(QPainter& p, const QRectF& box, const QString& text, const QColor& colour) {
  const QStringList lines = text.split('\n');
  const bool two = lines.size() > 1;
  double total = 0.0;
  for (const QString& l : lines) total += QFontMetricsF(line_font(l, two)).height();
  double y = box.center().y() - total / 2.0;
  for (const QString& l : lines) {
    const QFont f = line_font(l, two);
    const double h = QFontMetricsF(f).height();
    draw_text_lines(p, QRectF(box.left(), y, box.width(), h), l, f, colour);
    y += h;
  }
}

void paint_legend(QPainter& p, const QRectF& face, const keymap::Key& k, const CapColours& c, bool with_lamp) {
  const QString text = QString::fromStdString(k.legend[1]);
  if (text.isEmpty()) return;  // a spare key
  const QPoint dir = k.index >= 18 && k.index <= 26 && k.index != kJogCentre && k.symbol.rfind('J', 0) == 0
                         ? jog_direction(k.index)
                         : QPoint();
  if (!dir.isNull()) {
    // A jog key: the arrow of its direction, the axis beside it.
    if (dir.x() != 0) {
      const double ax = face.center().x() + dir.x() * 7.0;
      draw_arrow(p, QPointF(ax, face.center().y()), dir.x(), 0, 10.0, c.legend);
      paint_text(p, QRectF(face.center().x() - dir.x() * 6.0 - 9.0, face.top(), 18.0, face.height()), text,
                 c.legend_alt);
    } else {
      const double ay = face.center().y() + dir.y() * 5.5;
      draw_arrow(p, QPointF(face.center().x(), ay), 0, dir.y(), 9.0, c.legend);
      paint_text(p, QRectF(face.left(), face.center().y() - dir.y() * 5.0 - 6.0, face.width(), 12.0), text,
                 c.legend_alt);
    }
    return;
  }
  // Two lines reach the lamp's corner: they move right of it. One line
  // passes below the lamp.
  const bool two_lines = text.contains('\n');
  const QRectF box = with_lamp && two_lines ? face.adjusted(5.0, 1.0, 0.0, 0.0) : face.adjusted(0.0, 1.0, 0.0, 0.0);
  paint_text(p, box, text, c.legend);
}

QImage machine_atlas(const keymap::Table& keys, bool down) {
  QImage atlas(MACHINE_ATLAS_WIDTH, MACHINE_ATLAS_HEIGHT, QImage::Format_RGB32);
  atlas.fill(QColor(0xFF, 0x00, 0xFF));
  QPainter p(&atlas);
  for (int i = 0; i < MACHINE_KEY_RECTS; ++i) {
    const keymap::Key& k = keys.keys[i];
    const CapColours& c = cap_of(k);
    const bool with_lamp = i < MACHINE_KEYS && g_machine_key_lamp_bits[i].byte != PANEL_NO_LAMP;
    const QImage cap = key_cap(c, down, with_lamp,
                               [&](QPainter& lp, const QRectF& face) { paint_legend(lp, face, k, c, with_lamp); });
    p.drawImage((i % MACHINE_ATLAS_COLUMNS) * PANEL_KEY_WIDTH, (i / MACHINE_ATLAS_COLUMNS) * PANEL_KEY_HEIGHT, cap);
  }
  return atlas;
}

// The area that a group of keys covers, with a margin.
QRectF group_area(const MachineRects& rects, std::initializer_list<int> first_last_pairs, double margin) {
  int left = 100000, top = 100000, right = 0, bottom = 0;
  const int* v = first_last_pairs.begin();
  for (size_t n = 0; n + 1 < first_last_pairs.size(); n += 2) {
    for (int i = v[n]; i <= v[n + 1]; ++i) {
      left = std::min(left, rects[i].left);
      top = std::min(top, rects[i].top);
      right = std::max(right, rects[i].right);
      bottom = std::max(bottom, rects[i].bottom);
    }
  }
  return QRectF(left - margin, top - margin, right - left + 2 * margin, bottom - top + 2 * margin);
}

struct Group {
  std::initializer_list<int> keys;  // first-last pairs
  const char* title;                // printed above the group (horizontal layout)
};

QImage machine_background(int width, int height, const MachineRects& rects, bool titles) {
  QImage img(width, height, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  draw_body(p, img.rect());

  // The vertical layout stacks the spindle keys beside cycle start and feed
  // hold: one field for both.
  const Group horizontal[] = {
      {{0, 17}, "工作方式 · 程序开关 · 手轮"},
      {{18, 26}, "手动进给"},
      {{27, 32}, "主轴 · 辅助"},
      {{33, 38}, "倍率"},
      {{39, 41}, "循环"},
  };
  const Group vertical[] = {
      {{0, 17}, ""}, {{18, 26}, ""}, {{33, 38}, ""}, {{27, 32, 39, 41}, ""},
  };
  const double margin = titles ? 7.0 : 5.0;
  for (const Group& g : titles ? std::span<const Group>(horizontal) : std::span<const Group>(vertical)) {
    const QRectF area = group_area(rects, g.keys, margin);
    draw_recess(p, area, 6.0);
    if (titles) {
      draw_text_lines(p, QRectF(area.left(), 2.0, area.width(), area.top() - 2.0), QString::fromUtf8(g.title),
                      cjk_font(11), kPrint);
    }
  }
  for (int i = 0; i < MACHINE_KEY_RECTS; ++i) draw_key_well(p, rects[i]);
  for (int i = 0; i < MACHINE_KEY_RECTS; ++i) fill_key_rect(p, rects[i]);

  for (QPointF c : {QPointF(9, 9), QPointF(width - 10, 9), QPointF(9, height - 10), QPointF(width - 10, height - 10)})
    draw_screw(p, c);
  p.end();
  return img;
}

}  // namespace

void draw_machine_key_pictures(const QString& dir, const keymap::Table& keys) {
  // The table and the panel must agree on every lamp.
  for (int i = 0; i < MACHINE_KEYS; ++i) {
    const keymap::Bit& lamp = keys.keys[i].lamp;
    const PanelLampBit& mine = g_machine_key_lamp_bits[i];
    const bool agree = lamp.none() ? mine.byte == PANEL_NO_LAMP : (lamp.byte == mine.byte && lamp.bit == mine.bit);
    if (!agree) die(QString("machine key %1: the table's lamp %2 is not the panel's").arg(i).arg(lamp.text().c_str()));
  }
  save_bmp(dir + "/KBB_UP.bmp", machine_atlas(keys, false));
  save_bmp(dir + "/KBB_Down.bmp", machine_atlas(keys, true));
  save_bmp(dir + "/KBB_Bg.bmp", machine_background(MACHINE_HORZ_WIDTH, MACHINE_HORZ_HEIGHT, g_machine_key_rects_horz,
                                                   true));
  save_bmp(dir + "/KBB_VERT_Bg.bmp",
           machine_background(MACHINE_VERT_WIDTH, MACHINE_VERT_HEIGHT, g_machine_key_rects_vert, false));
}

}  // namespace panelgen
