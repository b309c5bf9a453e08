/*
 * Turns a layout number, the client area and four panel sizes into positions, keeping no state
 * between calls. The sizes must be those of the forms that LayoutPanelForms names for the same
 * layout; PlanLayout copies that choice into its plan. Panels are placed in the area's own
 * coordinates, the child frame relative to the area's corner.
 */
#include "shell/window_layout.h"

#include "shell/keypad_dlg.h"
#include "shell/machine_key_dlg.h"

int StartLayout(int screenWidth) { return screenWidth > 1280 ? LAYOUT_KEYBOARD_HORIZONTAL : LAYOUT_HORIZONTAL_VIEW; }

void LayoutPanelForms(int layout, int* keypadLayout, int* machineLayout) {
  const bool vertical = layout == LAYOUT_KEYBOARD_VERTICAL;
  *keypadLayout = vertical ? CKeypadDlg::LAYOUT_BIG : CKeypadDlg::LAYOUT_SMALL;
  *machineLayout = vertical ? CMachineKeyDlg::LAYOUT_VERTICAL : CMachineKeyDlg::LAYOUT_HORIZONTAL;
}

namespace {

// The operator panel's top in layouts 0 and 1: below the panels above it, or
// flush with the bottom when it would reach the bottom edge.
int OperatorTop(const EdgeRect& a, int above, int oh) {
  const int y = a.top + above + 1;
  // With top 50, 600 above and height 150, y is 651 and the panel would end at 801; a bottom of
  // 800 moves its top to 650.
  return y + oh < a.bottom ? y : a.bottom - oh;
}

}  // namespace

LayoutPlan PlanLayout(int layout, const EdgeRect& a, QSize k, QSize m, QSize c, QSize o) {
  LayoutPlan p;
  // An unknown number returns the default plan with known false, so check known before using the
  // rest.
  if (layout < 0 || layout > 3) return p;
  p.known = true;
  LayoutPanelForms(layout, &p.keypad_layout, &p.machine_layout);
  p.toolbar_left = layout == LAYOUT_HORIZONTAL_VIEW;
  p.show_panels = layout != LAYOUT_MAXIMAL_VIEW;
  const int aw = a.Width(), ah = a.Height();
  switch (layout) {
    case LAYOUT_KEYBOARD_HORIZONTAL:
      p.keypad = QPoint(a.right - k.width() + 1, a.top + 1);
      p.machine = QPoint(a.right - m.width() + 1, a.top + k.height() + 1);
      p.crt = QPoint(a.right - k.width() - c.width() + 1, a.top + 1);
      p.op = QPoint(a.right - o.width() + 1, OperatorTop(a, k.height() + m.height(), o.height()));
      p.child = QRect(0, 0, aw - k.width() - c.width(), ah - 4);
      break;
    case LAYOUT_KEYBOARD_VERTICAL: {
      p.machine = QPoint(a.right - m.width() + 1, a.top + 1);
      const int m_left = p.machine.x();
      // m_left already includes the +1 from the right edge, so the screen and the keypad add none.
      p.crt = QPoint(m_left - c.width(), a.top + 1);
      p.keypad = QPoint(m_left - k.width(), a.top + c.height() + 1);
      p.op = QPoint(a.right - o.width() + 1, OperatorTop(a, m.height(), o.height()));
      p.child = QRect(0, 0, aw - m.width() - c.width(), ah - 4);
      break;
    }
    case LAYOUT_HORIZONTAL_VIEW:
      p.machine = QPoint(a.left, a.bottom - m.height());
      // The order counts here: the screen is placed from the machine keys, the keypad from both.
      p.crt = QPoint(p.machine.x(), p.machine.y() - c.height());
      p.keypad = QPoint(p.crt.x() + c.width(), p.machine.y() - k.height());
      p.op = QPoint(a.right - o.width() - 1, a.bottom - o.height() - 1);
      // The child's caption lies above the client area.
      p.child = QRect(0, -30, aw - 5, ah - m.height() - k.height() + 32);
      break;
    case LAYOUT_MAXIMAL_VIEW:
      p.child_maximised = true;
      break;
  }
  return p;
}
