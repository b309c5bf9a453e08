// The keypad's pictures: the key atlases KBA_UP.bmp and KBA_Down.bmp (key i
// in cell i) and the backgrounds KBA_Bg.bmp (small layout) and
// KBA_Bg_Big.bmp (big layout), drawn from the keypad's tables.
#include <QPainterPath>

#include "tools/keymap/keymap.h"
#include "tools/panelgen/panel_art.h"
#include "tools/panelgen/panelgen.h"

namespace panelgen {

namespace {

// Draws the keypad's key atlases, one with caps up and one with caps down, and a background for
// each of the two layouts. For an atlas, a key code gives a KeyLegend, the legend's kind gives the
// cap colours, and paint_legend prints on the face that key_cap passes to its callback. The
// backgrounds carry no legends: they are built from the key rectangles, the lamp positions and the
// lamp names in the keymap table. A key code without a legend ends in die.
enum class KeyKind { kAddress, kEdit, kFunction, kCursor, kReset };

const CapColours kAddressCap{QColor(0xee, 0xec, 0xe6), QColor(0xcf, 0xcc, 0xc4), QColor(0x1c, 0x1e, 0x22),
                             QColor(0x1f, 0x4e, 0x9a)};
const CapColours kEditCap{QColor(0xc6, 0xd0, 0xdb), QColor(0x9f, 0xad, 0xbd), QColor(0x16, 0x1c, 0x26),
                          QColor(0x26, 0x2e, 0x3a)};
const CapColours kFunctionCap{QColor(0x55, 0x62, 0x75), QColor(0x36, 0x3f, 0x4d), QColor(0xf4, 0xf6, 0xf8),
                              QColor(0xc8, 0xd2, 0xde)};
const CapColours kCursorCap{QColor(0x74, 0x7a, 0x83), QColor(0x55, 0x5a, 0x62), QColor(0xf4, 0xf6, 0xf8),
                            QColor(0xd6, 0xdb, 0xe1)};
const CapColours kResetCap{QColor(0xe2, 0x66, 0x3c), QColor(0xb4, 0x3f, 0x1e), QColor(0xff, 0xff, 0xff),
                           QColor(0xff, 0xe8, 0xdc)};

// What a key shows. The second characters of the shared keys follow the
// program page's key table.
struct KeyLegend {
  // Selects the cap colours only; the layout of the print follows from which of the other fields
  // are set.
  KeyKind kind;
  // Null only on the plain arrow keys. Without an arrow or a Chinese name, its length decides the
  // print: one character is drawn big, a longer text as a word.
  const char* main;       // big print (Latin)
  // Drawn only beside a one-character main text; the arrow, Chinese name and word layouts ignore
  // it.
  const char* alt;        // small second characters, top right
  // UTF-8 text. When set, it takes the upper line and main moves below it in small print.
  const char* cjk;        // Chinese name, upper line
  // Screen directions, with y growing downwards: (0, -1) points up. Both zero means no arrow;
  // otherwise the arrow takes precedence over cjk and alt.
  int arrow_dx, arrow_dy;  // an arrow instead of text
};

// The switch covers the named keys and the characters that share a key. Any other code must be in
// the keypad table and prints as its own character; a code found in neither place goes to die.
KeyLegend legend_of(u32 code) {
  switch (code) {
    case KEY_RESET: return {KeyKind::kReset, "RESET", nullptr, "复位", 0, 0};
    case KEY_INPUT: return {KeyKind::kEdit, "INPUT", nullptr, "输入", 0, 0};
    case KEY_PLC_PULSE: return {KeyKind::kEdit, "OUTPUT", nullptr, "输出", 0, 0};
    case KEY_INSERT: return {KeyKind::kEdit, "INSERT", nullptr, "插入", 0, 0};
    case KEY_ALTER: return {KeyKind::kEdit, "ALTER", nullptr, "修改", 0, 0};
    case KEY_DELETE: return {KeyKind::kEdit, "DELETE", nullptr, "删除", 0, 0};
    case KEY_CAN: return {KeyKind::kEdit, "CAN", nullptr, "取消", 0, 0};
    case KEY_EOB: return {KeyKind::kEdit, "EOB", nullptr, nullptr, 0, 0};
    case KEY_POS: return {KeyKind::kFunction, "POS", nullptr, "位置", 0, 0};
    case KEY_PROG: return {KeyKind::kFunction, "PROG", nullptr, "程序", 0, 0};
    case KEY_OFFSET: return {KeyKind::kFunction, "OFFSET", nullptr, "刀补", 0, 0};
    case KEY_ALARM: return {KeyKind::kFunction, "ALARM", nullptr, "报警", 0, 0};
    case KEY_SETTING: return {KeyKind::kFunction, "SETTING", nullptr, "设置", 0, 0};
    case KEY_PARAM: return {KeyKind::kFunction, "PARAM", nullptr, "参数", 0, 0};
    case KEY_DIAG: return {KeyKind::kFunction, "DIAG", nullptr, "诊断", 0, 0};
    case KEY_PAGE_UP: return {KeyKind::kCursor, "PAGE", nullptr, nullptr, 0, -1};
    case KEY_PAGE_DOWN: return {KeyKind::kCursor, "PAGE", nullptr, nullptr, 0, 1};
    case KEY_UP: return {KeyKind::kCursor, nullptr, nullptr, nullptr, 0, -1};
    case KEY_DOWN: return {KeyKind::kCursor, nullptr, nullptr, nullptr, 0, 1};
    case KEY_LEFT: return {KeyKind::kCursor, nullptr, nullptr, nullptr, -1, 0};
    case KEY_RIGHT: return {KeyKind::kCursor, nullptr, nullptr, nullptr, 1, 0};
    case 'I': return {KeyKind::kAddress, "I", "A", nullptr, 0, 0};
    case 'H': return {KeyKind::kAddress, "H", "Y", nullptr, 0, 0};
    case 'F': return {KeyKind::kAddress, "F", "E", nullptr, 0, 0};
    case 'R': return {KeyKind::kAddress, "R", "V", nullptr, 0, 0};
    case 'L': return {KeyKind::kAddress, "L", "D", nullptr, 0, 0};
    case 'K': return {KeyKind::kAddress, "K", "C", nullptr, 0, 0};
    case 'J': return {KeyKind::kAddress, "J", "B", nullptr, 0, 0};
    case 'P': return {KeyKind::kAddress, "P", "Q", nullptr, 0, 0};
    case 'M': return {KeyKind::kAddress, "M", "(", nullptr, 0, 0};
    case 'S': return {KeyKind::kAddress, "S", ")", nullptr, 0, 0};
    case 'T': return {KeyKind::kAddress, "T", "=", nullptr, 0, 0};
    case '-': return {KeyKind::kAddress, "-", "+", nullptr, 0, 0};
    case '.': return {KeyKind::kAddress, ".", "<>", nullptr, 0, 0};
    case '/': return {KeyKind::kAddress, "/", "#*", nullptr, 0, 0};
    default: break;
  }
  // KeyLegend holds bare pointers, so this text must outlive the call. Each key has its own slot,
  // so a later call leaves earlier legends intact, and the second character stays zero from static
  // initialisation and ends the string.
  static char single[KBD_KEYPAD_KEYS][2];
  for (u32 i = 0; i < KBD_KEYPAD_KEYS; ++i) {
    if (g_keypad_keys[i].code == code) {
      single[i][0] = static_cast<char>(code);
      return {KeyKind::kAddress, single[i], nullptr, nullptr, 0, 0};
    }
  }
  die(QString("no legend for key code %1").arg(code));
}

// Returns references to the namespace-scope constants, so callers may keep them. The default case
// serves kAddress.
const CapColours& cap_of(KeyKind kind) {
  switch (kind) {
    case KeyKind::kEdit: return kEditCap;
    case KeyKind::kFunction: return kFunctionCap;
    case KeyKind::kCursor: return kCursorCap;
    case KeyKind::kReset: return kResetCap;
    default: return kAddressCap;
  }
}

// The layouts are tried in a fixed order: arrow, Chinese name, then plain text. The first that
// applies draws the whole legend and returns.
void paint_legend(QPainter& p, const QRectF& face, const KeyLegend& k, const CapColours& c) {
  if (k.arrow_dx != 0 || k.arrow_dy != 0) {
    if (k.main != nullptr) {
      // Page keys: the word above, the direction below.
      draw_text_lines(p, QRectF(face.left(), face.top() + 1.0, face.width(), 10.0), k.main,
                      latin_font(8, true, true), c.legend_alt);
      // The word's box ends 11 below the top edge, so the arrow is centred at 16.5 to sit under
      // it.
      draw_arrow(p, QPointF(face.center().x(), face.top() + 16.5), k.arrow_dx, k.arrow_dy, 9.0, c.legend);
    } else {
      draw_arrow(p, face.center(), k.arrow_dx, k.arrow_dy, 12.0, c.legend);
    }
    return;
  }
  if (k.cjk != nullptr) {
    // Chinese name above, the English word below, as the controller's own
    // keypads print them.
    draw_text_lines(p, QRectF(face.left(), face.top() + 2.0, face.width(), 12.0), QString::fromUtf8(k.cjk),
                    cjk_font(11), c.legend);
    const QString word = k.main;
    // Words of six or more letters, such as DELETE, drop to size 7; INPUT with five keeps size 8.
    QFont f = latin_font(word.size() > 5 ? 7 : 8, true, true);
    draw_text_lines(p, QRectF(face.left(), face.top() + 13.5, face.width(), 9.0), word, f, c.legend_alt);
    return;
  }
  const QString main = k.main;
  const bool digit = main.size() == 1 && main[0].isDigit();
  const bool word = main.size() > 1;
  if (word) {
    // Of the legends above, only EOB gets here: the other words come with a Chinese name or an
    // arrow.
    draw_text_lines(p, face.adjusted(0, 0, 0, 0), main, latin_font(10, true, true), c.legend);
  } else if (k.alt == nullptr) {
    draw_text_lines(p, face, main, latin_font(digit ? 15 : 14), c.legend);
  } else {
    // The key's own character big at the lower left, its second characters
    // small at the upper right.
    draw_text_lines(p, QRectF(face.left() + 1.0, face.top() + 4.0, face.width() * 0.58, face.height() - 4.0), main,
                    latin_font(14), c.legend);
    // This box starts at 52% of the width while the main character's reaches past 58%, so the two
    // overlap sideways; the different heights keep the prints apart.
    draw_text_lines(p, QRectF(face.left() + face.width() * 0.52, face.top() + 0.5, face.width() * 0.46, 11.0),
                    k.alt, latin_font(9), c.legend_alt);
  }
}

QImage keypad_atlas(bool down) {
  QImage atlas(KEYPAD_ATLAS_WIDTH, KEYPAD_ATLAS_HEIGHT, QImage::Format_RGB32);
  // Whatever the caps leave uncovered stays magenta, the colour that the handwheel frames use for
  // transparent.
  atlas.fill(QColor(0xFF, 0x00, 0xFF));
  QPainter p(&atlas);
  for (int i = 0; i < KEYPAD_KEYS; ++i) {
    const KeyLegend k = legend_of(g_keypad_key_codes[i]);
    const CapColours& c = cap_of(k.kind);
    // The callback captures k and c by reference, so it is valid only within this iteration.
    const QImage cap =
        key_cap(c, down, false, [&](QPainter& lp, const QRectF& face) { paint_legend(lp, face, k, c); });
    // Cells fill row by row: key KEYPAD_ATLAS_COLUMNS is the first one of the second row. The
    // order of g_keypad_key_codes therefore fixes each key's cell.
    p.drawImage((i % KEYPAD_ATLAS_COLUMNS) * PANEL_KEY_WIDTH, (i / KEYPAD_ATLAS_COLUMNS) * PANEL_KEY_HEIGHT, cap);
  }
  return atlas;
}

// The lamp's label: its Chinese name, three characters a line.
QString lamp_label(const std::string& name) {
  const QString s = QString::fromStdString(name);
  if (s.size() <= 3) return s;
  // Rounding up gives the first line the extra character: five characters split into 3 and 2, four
  // into 2 and 2.
  const int half = (static_cast<int>(s.size()) + 1) / 2;
  return s.left(half) + "\n" + s.mid(half);
}

// Paints from back to front, so the order of the steps matters: body, lamp strip, key field,
// wells, screws.
QImage keypad_background(int width, int height, const KeypadRects& rects, int lamp_x, int lamp_y,
                         const keymap::Table& keys) {
  QImage img(width, height, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // A new QImage has undefined pixels, so the body is painted over the full rectangle first.
  draw_body(p, img.rect());

  // The lamp strip: each lamp in its socket, its name printed above it.
  const double strip_left = lamp_x - KEYPAD_LAMP_PITCH / 2.0 - 2.0;
  // lamp_x is the centre of the first lamp. Half a pitch plus 2 is added at either end, which
  // makes the strip KEYPAD_LAMPS pitches wide plus 4.
  const double strip_right = lamp_x + KEYPAD_LAMP_PITCH * (KEYPAD_LAMPS - 1) + KEYPAD_LAMP_PITCH / 2.0 + 2.0;
  draw_recess(p, QRectF(strip_left, lamp_y - 34.0, strip_right - strip_left, 46.0), 5.0);
  for (int i = 0; i < KEYPAD_LAMPS; ++i) {
    const QPointF c(lamp_x + KEYPAD_LAMP_PITCH * i, lamp_y);
    draw_lamp_socket(p, c, KEYPAD_LAMP_RADIUS);
    const QString label = lamp_label(keys.lamps[i].name[1]);
    // The box is exactly one pitch wide and centred on its lamp, so neighbouring labels have
    // adjoining boxes that do not overlap.
    draw_text_lines(p, QRectF(c.x() - KEYPAD_LAMP_PITCH / 2.0, lamp_y - 32.0, KEYPAD_LAMP_PITCH, 23.0), label,
                    cjk_font(10), kPrint, -1.0);
  }

  // The key field, every key in its well.
  int left = width, right = 0, top = height, bottom = 0;
  // The bounds start inverted, left at the picture's width and right at 0, so the first rectangle
  // replaces them and the loop ends with the smallest box around all keys.
  for (const PanelRect& r : rects) {
    left = std::min(left, r.left);
    right = std::max(right, r.right);
    top = std::min(top, r.top);
    bottom = std::max(bottom, r.bottom);
  }
  // The margin is 8 at the sides and 7 above and below; the size grows by twice that.
  draw_recess(p, QRectF(left - 8.0, top - 7.0, right - left + 16.0, bottom - top + 14.0), 6.0);
  // All wells are drawn before any key rectangle is filled, so a neighbour's well cannot paint
  // over a filled one.
  for (const PanelRect& r : rects) draw_key_well(p, r);
  for (const PanelRect& r : rects) fill_key_rect(p, r);

  // Pixels run from 0 to width - 1, so 9 and width - 10 lie equally far from their edges.
  for (QPointF c : {QPointF(9, 9), QPointF(width - 10, 9), QPointF(9, height - 10), QPointF(width - 10, height - 10)})
    draw_screw(p, c);
  p.end();
  return img;
}

}  // namespace

// Only the backgrounds use keys, for the lamp names; the atlases take their legends from
// legend_of.
void draw_keypad_pictures(const QString& dir, const keymap::Table& keys) {
  save_bmp(dir + "/KBA_UP.bmp", keypad_atlas(false));
  save_bmp(dir + "/KBA_Down.bmp", keypad_atlas(true));
  save_bmp(dir + "/KBA_Bg.bmp", keypad_background(KEYPAD_SMALL_WIDTH, KEYPAD_SMALL_HEIGHT, g_keypad_rects_small,
                                                  KEYPAD_SMALL_LAMP_X, KEYPAD_SMALL_LAMP_Y, keys));
  save_bmp(dir + "/KBA_Bg_Big.bmp", keypad_background(KEYPAD_BIG_WIDTH, KEYPAD_BIG_HEIGHT, g_keypad_rects_big,
                                                      KEYPAD_BIG_LAMP_X, KEYPAD_BIG_LAMP_Y, keys));
}

}  // namespace panelgen
