// Helpers of the front-panel tests: mouse input through the panel's window,
// the key matrix as a whole, and pictures of panel areas.
#pragma once

#include <QDir>
#include <QPainter>
#include <QPoint>
#include <QTest>
#include <QWindow>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "controller/display/key_codes.h"
#include "controller/runtime/plc_signals.h"
#include "shell/panel_layout.h"
#include "shell/panel_picture.h"
#include "shell/tests/gui_test_util.h"

using Matrix = std::array<u8, KBD_ROWS>;

inline Matrix matrix_now() {
  Matrix m{};
  for (u32 r = 0; r < KBD_ROWS; ++r) m[r] = g_key_matrix[r].load();
  return m;
}

// The matrix with only the given positions set.
inline Matrix matrix_with(std::initializer_list<KeyPos> keys) {
  Matrix m{};
  for (KeyPos p : keys) m[p.row] |= static_cast<u8>(1u << p.col);
  return m;
}

inline void clear_matrix() {
  for (std::atomic<u8>& r : g_key_matrix) r.store(0);
}

inline QPoint centre_of(const PanelRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// Shows the panel at a fixed place and waits until it can take input.
inline bool show_panel(QWidget& w, QPoint at = QPoint(40, 30)) {
  w.move(at);
  w.show();
  return QTest::qWaitForWindowExposed(&w, 20000);
}

inline void mouse_press(QWidget& w, Qt::MouseButton b, QPoint at) { QTest::mousePress(w.windowHandle(), b, {}, at); }
inline void mouse_release(QWidget& w, Qt::MouseButton b, QPoint at) { QTest::mouseRelease(w.windowHandle(), b, {}, at); }
inline void mouse_move(QWidget& w, QPoint at) { QTest::mouseMove(w.windowHandle(), at); }

// The Y output image, all bits clear.
inline void clear_outputs() {
  for (std::atomic<u8>& b : g_plc_y_out) b.store(0);
}
inline void set_output(u32 byte, u32 bit, bool on) {
  if (on)
    g_plc_y_out[byte].fetch_or(static_cast<u8>(1u << bit));
  else
    g_plc_y_out[byte].fetch_and(static_cast<u8>(~(1u << bit)));
}

// Counts the pixels of colour c in the rectangle (Qt coordinates).
inline int count_colour(const QImage& img, const QRect& r, QRgb c) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (img.pixel(x, y) == c) ++n;
  return n;
}

// A picture file as the panel draws it: magenta made transparent, composed
// over `under` (32-bit RGB).
inline QImage compose(const QImage& under, const QString& name, const QRect& source, QPoint at) {
  QImage out = under.convertToFormat(QImage::Format_RGB32);
  QPainter p(&out);
  p.drawPixmap(at, LoadPanelPicture(QString(PANEL_PICTURE_FOLDER) + name), source);
  p.end();
  return out;
}

// Copies the shipped panel pictures `names` (paths below pic/rl270e) into
// folder/pic/rl270e, all but `missing`.
inline void stage_pictures_except(const std::string& folder, const std::vector<std::string>& names,
                                  const std::string& missing) {
  const std::filesystem::path from = std::filesystem::path(TVX_BIN_DIR) / "pic/rl270e";
  const std::filesystem::path to = std::filesystem::path(folder) / "pic/rl270e";
  for (const std::string& name : names) {
    if (name == missing) continue;
    std::filesystem::create_directories((to / name).parent_path());
    std::filesystem::copy_file(from / name, to / name);
  }
}

// Creates the panel with `folder` as the current folder, where it looks for
// its pictures.
template <class Panel>
void create_in_folder(Panel& dlg, const std::string& folder) {
  const QString old = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(folder));
  dlg.Create(nullptr);
  QDir::setCurrent(old);
}
