// The four window layouts of the main window: where the front panels and the
// 3D view's child frame go over the MDI client area. Pure arithmetic over
// the client rectangle and the panels' sizes, without windows, so that the
// placements can be checked as a table.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// A rectangle as edges; right and bottom are exclusive (one past the last
// pixel), unlike QRect::right() and bottom().
struct EdgeRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  static EdgeRect FromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
};

enum WindowLayout {
  LAYOUT_KEYBOARD_HORIZONTAL = 0,
  LAYOUT_KEYBOARD_VERTICAL = 1,
  LAYOUT_HORIZONTAL_VIEW = 2,
  LAYOUT_MAXIMAL_VIEW = 3,
};

// The start layout for a screen width: layout 0 above 1280 pixels, else 2.
int StartLayout(int screenWidth);

struct LayoutPlan {
  bool known = false;        // layout 0-3
  bool toolbar_left = false; // tool bar docked left (layout 2), else top
  bool show_panels = false;  // keypad, machine keys and screen shown (0-2); layout 3 hides all four
  int keypad_layout = 0;     // CKeypadDlg layout
  int machine_layout = 0;    // CMachineKeyDlg layout
  // Top-left corners in screen pixels.
  QPoint keypad, machine, crt, op;
  // The child frame, restored at this geometry (MDI client coordinates), or
  // maximised.
  QRect child;
  bool child_maximised = false;
};

// The panel forms a layout uses (keypad small or big, machine keys
// horizontal or vertical), so that their sizes can be read before planning.
void LayoutPanelForms(int layout, int* keypadLayout, int* machineLayout);

// Plans layout over the MDI client area a (screen pixels) with the panels'
// sizes in the layout's forms: k keypad, m machine keys, c controller screen,
// o operator panel.
LayoutPlan PlanLayout(int layout, const EdgeRect& a, QSize k, QSize m, QSize c, QSize o);
