// The window layouts as arithmetic over the client area and panel sizes.
#include <gtest/gtest.h>

#include "shell/keypad_dlg.h"
#include "shell/machine_key_dlg.h"
#include "shell/window_layout.h"

TEST(WindowLayout, StartLayoutByScreenWidth) {
  // 1280 is the widest screen that still gets layout 2; one pixel more gives layout 0.
  EXPECT_EQ(StartLayout(1280), 2);
  EXPECT_EQ(StartLayout(1281), 0);
  EXPECT_EQ(StartLayout(1920), 0);
  EXPECT_EQ(StartLayout(1024), 2);
}

TEST(WindowLayout, PanelPositionsOfEachLayout) {
  // The controller screen and the big keypad are equally wide, so in layout 1 both start at x 1920
  // - 170 + 1 - 540 = 1211.
  const QSize k_small(380, 300), k_big(540, 300), m_horz(920, 160), m_vert(170, 600), c(540, 300), o(250, 150);
  struct Case {
    const char* what;
    int layout;
    EdgeRect a;
    QPoint keypad, machine, crt, op;
    // Relative to the client area, so x stays 0 in the row whose area starts at 30, while the
    // panels move with the area.
    QRect child;
  };
  // In the layout 0 rows the operator panel's natural top is 50 + 300 + 160 + 1 = 511 and its end
  // 661. Area bottoms 662 and 661 both give 511, through different branches, and 600 gives 600 -
  // 150 = 450.
  const Case cases[] = {
      {"0", 0, {0, 50, 1920, 1040}, {1541, 51}, {1001, 351}, {1001, 51}, {1671, 511}, {0, 0, 1000, 986}},
      // The operator panel reaching the bottom edge sits flush with it.
      {"0 just fits", 0, {0, 50, 1920, 662}, {1541, 51}, {1001, 351}, {1001, 51}, {1671, 511}, {0, 0, 1000, 608}},
      {"0 flush", 0, {0, 50, 1920, 661}, {1541, 51}, {1001, 351}, {1001, 51}, {1671, 511}, {0, 0, 1000, 607}},
      {"0 flush higher", 0, {0, 50, 1920, 600}, {1541, 51}, {1001, 351}, {1001, 51}, {1671, 450}, {0, 0, 1000, 546}},
      {"1", 1, {0, 50, 1920, 1040}, {1211, 351}, {1751, 51}, {1211, 51}, {1671, 651}, {0, 0, 1210, 986}},
      {"1 flush", 1, {0, 50, 1920, 800}, {1211, 351}, {1751, 51}, {1211, 51}, {1671, 650}, {0, 0, 1210, 746}},
      {"2", 2, {0, 50, 1920, 1040}, {540, 580}, {0, 880}, {0, 580}, {1669, 889}, {0, -30, 1915, 562}},
      {"2 offset", 2, {30, 60, 1280, 1000}, {570, 540}, {30, 840}, {30, 540}, {1029, 849}, {0, -30, 1245, 512}},
  };
  for (const Case& t : cases) {
    int kf = -1, mf = -1;
    LayoutPanelForms(t.layout, &kf, &mf);
    const QSize k = kf == CKeypadDlg::LAYOUT_BIG ? k_big : k_small;
    // The machine form has no expectation of its own; a wrong one picks the wrong size here and
    // the positions below fail.
    const QSize m = mf == CMachineKeyDlg::LAYOUT_VERTICAL ? m_vert : m_horz;
    EXPECT_EQ(kf, t.layout == 1 ? CKeypadDlg::LAYOUT_BIG : CKeypadDlg::LAYOUT_SMALL) << t.what;
    const LayoutPlan p = PlanLayout(t.layout, t.a, k, m, c, o);
    ASSERT_TRUE(p.known) << t.what;
    EXPECT_EQ(p.keypad, t.keypad) << t.what;
    EXPECT_EQ(p.machine, t.machine) << t.what;
    EXPECT_EQ(p.crt, t.crt) << t.what;
    EXPECT_EQ(p.op, t.op) << t.what;
    EXPECT_EQ(p.child, t.child) << t.what;
    EXPECT_TRUE(p.show_panels) << t.what;
    EXPECT_FALSE(p.child_maximised) << t.what;
    EXPECT_EQ(p.toolbar_left, t.layout == 2) << t.what;
  }
  const LayoutPlan max = PlanLayout(3, {0, 0, 100, 100}, k_small, m_horz, c, o);
  EXPECT_TRUE(max.known);
  EXPECT_FALSE(max.show_panels);
  EXPECT_TRUE(max.child_maximised);
  // 4 and -1 are the nearest numbers outside the known range 0 to 3.
  EXPECT_FALSE(PlanLayout(4, {0, 0, 100, 100}, k_small, m_horz, c, o).known);
  EXPECT_FALSE(PlanLayout(-1, {0, 0, 100, 100}, k_small, m_horz, c, o).known);
}
