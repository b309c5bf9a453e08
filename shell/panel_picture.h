// Pictures of the front-panel windows: BMP files beside the executable, with
// magenta (0xFF00FF) made transparent.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

#include "shell/panel_layout.h"

// Folder of the panel pictures, relative to the executable's folder (the
// current folder).
inline constexpr const char* PANEL_PICTURE_FOLDER = "pic/rl270e/";

// Loads a BMP file; magenta pixels become transparent. A null pixmap when the
// file cannot be read as a picture.
QPixmap LoadPanelPicture(const QString& path);

// Says that a picture could not be loaded: "Load image file "<name>" error!"
// in a message box with an OK button.
void ReportMissingPicture(const QString& name, QWidget* parent);

// The element's rectangle as Qt counts it (Qt's right() and bottom() are
// inclusive, the tables' are not).
inline QRect ToQRect(const PanelRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// The pixel size of a dialog template's size in dialog units (the system
// dialog font's base units, 6 x 13 pixels per 4 x 8 units). A panel has this
// size until its initialisation sizes it to its pictures.
inline QSize DialogUnitsToPixels(int width, int height) { return QSize(width * 6 / 4, height * 13 / 8); }

// Sets or clears one bit of the key matrix; positions outside the matrix
// (the "no key" position) change nothing.
void SetKeyMatrixBit(KeyPos pos, bool down);
