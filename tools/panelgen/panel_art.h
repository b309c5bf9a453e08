// Drawing helpers shared by the panel pictures: fonts, the moulded panel
// body, screws, key wells and key caps. All sizes are pixels.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <functional>

#include "shell/panel_layout.h"

namespace panelgen {

[[noreturn]] void die(const QString& msg);

// Font families loaded from the system's font files, so that the pictures do
// not depend on the font configuration.
struct Fonts {
  QString sans;            // DejaVu Sans
  QString sans_bold;       // DejaVu Sans Bold
  QString condensed_bold;  // DejaVu Sans Condensed Bold
  QString cjk;             // WenQuanYi Zen Hei
};
const Fonts& fonts();
void load_fonts();

QFont latin_font(double pixels, bool bold = true, bool condensed = false);
QFont cjk_font(double pixels);

// Colours of the panel family: the same charcoal as the screen's bezel.
extern const QColor kBodyTop;
extern const QColor kBodyMiddle;
extern const QColor kBodyBottom;
extern const QColor kWell;          // the dark recess a key sits in
extern const QColor kPrint;         // light print on the body
extern const QColor kPrintDim;

// A moulded body filling the image: vertical gradient, raised edge.
void draw_body(QPainter& p, const QRect& area);
// A slotted screw head.
void draw_screw(QPainter& p, QPointF centre);
// A sunken, rounded field (an area of the panel a little below the body).
void draw_recess(QPainter& p, const QRectF& area, double radius);
// The dark well around a key's rectangle, and the flat well colour inside
// the rectangle itself (what the cap's transparent corners show). Neighbours'
// wells overlap: draw every well first, then fill every rectangle.
void draw_key_well(QPainter& p, const PanelRect& key);
void fill_key_rect(QPainter& p, const PanelRect& key);
// The socket of a round lamp of radius r: a dark hole with a metal rim.
void draw_lamp_socket(QPainter& p, QPointF centre, double r);
// Centred text (lines separated by '\n') in the box; the font decides.
void draw_text_lines(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& colour,
                     double line_gap = 0.0);

// The colours of one kind of key cap.
struct CapColours {
  QColor face_top;
  QColor face_bottom;
  QColor legend;
  QColor legend_alt;  // second characters and small print
};

// Draws a legend on the cap's face (the face rectangle, already moved down
// for a pressed key).
using LegendPainter = std::function<void(QPainter& p, const QRectF& face)>;

// One key cap, 36 x 30: the cap in its well, up or pressed, with its legend;
// with_lamp leaves a lamp socket in the top-left corner (the lamp itself is
// drawn by the panel at the cap's corner + (4, 4)). Pixels outside the
// rounded cap are magenta (transparent).
QImage key_cap(const CapColours& colours, bool down, bool with_lamp, const LegendPainter& legend);

// A plain arrow head (filled triangle) pointing in direction (dx, dy), one of
// the four axis directions, centred at c.
void draw_arrow(QPainter& p, QPointF c, int dx, int dy, double size, const QColor& colour);

// Writes a picture or ends the program with a message.
void save_bmp(const QString& path, const QImage& img);

}  // namespace panelgen
