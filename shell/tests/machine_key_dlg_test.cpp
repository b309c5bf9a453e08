// The machine-key panel: its two layouts, the key matrix under the mouse,
// the lamps (and the keys that have none), the operator-panel toggle and the
// missing-picture messages.
#include <gtest/gtest.h>

#include <QDir>
#include <filesystem>

#include "shell/machine_key_dlg.h"
#include "shell/operator_panel_dlg.h"
#include "shell/tests/panel_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

// The lamp tests count pixels equal to these two colours, with no tolerance, so a change in the
// shade the panel paints makes the EXPECT_GT counts fail.
const QRgb kLampOn = qRgb(0, 255, 0);
const QRgb kLampOff = qRgb(180, 180, 180);

// The key matrix and the PLC outputs are shared state that outlives a test, so both are cleared
// before each one and a key or lamp left on elsewhere cannot leak in. The destructor clears the
// matrix alone; outputs left on last until the next constructor of this fixture.
class MachineKeyTest : public ::testing::Test {
 protected:
  MachineKeyTest() {
    clear_matrix();
    clear_outputs();
  }
  ~MachineKeyTest() override { clear_matrix(); }
};

// A square of 9 x 9 pixels around the lamp's centre: a centre of (50, 40) gives columns 46 to 54
// and rows 36 to 44.
QRect lamp_area(const CMachineKeyDlg& dlg, int key) {
  const QPoint c = dlg.LampCentre(key);
  return QRect(c.x() - 4, c.y() - 4, 9, 9);
}

}  // namespace

TEST_F(MachineKeyTest, BothLayoutsHoldTheTablesRectanglesAndTheWindowKeepsItsCorner) {
  // Spot checks of both tables, toggle included.
  struct Corner {
    // hx and hy are the left and top edge in the horizontal table, vx and vy the same in the
    // vertical one.
    int key, hx, hy, vx, vy;
  };
  const Corner corners[] = {{0, 30, 25, 25, 18},     {5, 270, 25, 109, 53},   {17, 270, 109, 109, 193},
                            {18, 358, 25, 25, 243},  {26, 454, 109, 109, 313}, {27, 542, 109, 25, 553},
                            {31, 542, 25, 25, 483},  {33, 678, 25, 25, 363},   {39, 862, 109, 109, 553},
                            {40, 862, 25, 109, 483}, {41, 862, 67, 109, 518}};
  for (const Corner& c : corners) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(g_machine_key_rects_horz[c.key].left, c.hx);
    EXPECT_EQ(g_machine_key_rects_horz[c.key].top, c.hy);
    EXPECT_EQ(g_machine_key_rects_vert[c.key].left, c.vx);
    EXPECT_EQ(g_machine_key_rects_vert[c.key].top, c.vy);
    // The vertical keys share one size, so right and bottom follow from the corner: key 41 at
    // (109, 518) must end at 145 and 548.
    EXPECT_EQ(g_machine_key_rects_vert[c.key].right, c.vx + 36);
    EXPECT_EQ(g_machine_key_rects_vert[c.key].bottom, c.vy + 30);
  }
  CMachineKeyDlg dlg;
  dlg.Create(nullptr);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.size(), QSize(920, 160));
  ASSERT_TRUE(show_panel(dlg, QPoint(20, 10)));
  dlg.SetLayout(1);
  EXPECT_EQ(dlg.size(), QSize(170, 600));
  EXPECT_EQ(dlg.pos(), QPoint(20, 10));
  // This is (144, 547), one pixel inside the right and bottom edge of key 41, so the far corner
  // still belongs to the toggle.
  EXPECT_EQ(dlg.HitTest(QPoint(109 + 35, 518 + 29)), MACHINE_KEY_TOGGLE);
  // Layout 2 gives the panel the same vertical size as layout 1; layout 0 brings the horizontal
  // one back.
  dlg.SetLayout(2);
  EXPECT_EQ(dlg.size(), QSize(170, 600));
  dlg.SetLayout(0);
  EXPECT_EQ(dlg.size(), QSize(920, 160));
  // 36 pixels right of the toggle's left edge, on its top row, the point is already off the key,
  // and -1 is the answer for no key.
  EXPECT_EQ(dlg.HitTest(QPoint(862 + 36, 67)), -1);
}

// The parameter is the layout number handed to SetLayout; it also picks the table of rectangles
// the clicks are aimed with.
class MachineKeyLayoutTest : public MachineKeyTest, public ::testing::WithParamInterface<int> {};

TEST_P(MachineKeyLayoutTest, AClickAtTheCentreOfEveryKeySetsExactlyItsBitWhileItIsDown) {
  CMachineKeyDlg dlg;
  dlg.Create(nullptr);
  dlg.SetLayout(GetParam());
  ASSERT_TRUE(show_panel(dlg));
  // The table has to match the layout set above, or the clicks would land on other keys or in the
  // gaps.
  const MachineRects& rects = GetParam() == 0 ? g_machine_key_rects_horz : g_machine_key_rects_vert;
  for (int key = 0; key < MACHINE_KEYS; ++key) {
    SCOPED_TRACE(key);
    const QPoint at = centre_of(rects[key]);
    // Taken while the key is up, this picture serves twice: the pressed key must differ from it
    // and the released key must equal it again.
    const QImage before = Grab(dlg).copy(ToQRect(rects[key]));
    mouse_press(dlg, Qt::LeftButton, at);
    // The whole matrix is compared, so a press that sets a second bit fails as well as one that
    // sets the wrong bit.
    EXPECT_EQ(matrix_now(), matrix_with({g_machine_key_matrix_pos[key]}));
    EXPECT_NE(Grab(dlg).copy(ToQRect(rects[key])), before);   // drawn down
    mouse_release(dlg, Qt::LeftButton, at);
    EXPECT_EQ(matrix_now(), Matrix{});
    EXPECT_EQ(Grab(dlg).copy(ToQRect(rects[key])), before);
  }
}

INSTANTIATE_TEST_SUITE_P(HorizontalAndVertical, MachineKeyLayoutTest, ::testing::Values(0, 1));

TEST_F(MachineKeyTest, RightLatchesHoldKeysTogetherAndADragNeedsAPressOffTheKeys) {
  CMachineKeyDlg dlg;
  dlg.Create(nullptr);
  ASSERT_TRUE(show_panel(dlg, QPoint(30, 30)));
  const QPoint jog = centre_of(g_machine_key_rects_horz[25]);
  const QPoint rapid = centre_of(g_machine_key_rects_horz[22]);
  // A right click leaves key 22 down after the button is released. The left press on key 25 then
  // adds its bit, so two bits are set at once.
  mouse_press(dlg, Qt::RightButton, rapid);
  mouse_release(dlg, Qt::RightButton, rapid);
  mouse_press(dlg, Qt::LeftButton, jog);
  EXPECT_EQ(matrix_now(), matrix_with({g_machine_key_matrix_pos[22], g_machine_key_matrix_pos[25]}));
  // Releasing the left button lets go of the latched key too, which is why the matrix must be
  // empty and not still hold key 22.
  mouse_release(dlg, Qt::LeftButton, jog);
  EXPECT_EQ(matrix_now(), Matrix{});

  // The toggle is not latched by the right button.
  const QPoint toggle = centre_of(g_machine_key_rects_horz[MACHINE_KEY_TOGGLE]);
  mouse_press(dlg, Qt::RightButton, toggle);
  mouse_release(dlg, Qt::RightButton, toggle);
  EXPECT_EQ(matrix_now(), Matrix{});

  // x 330 lies between the key columns that start at 270 and 358, so the press hits no key and
  // starts a drag.
  const QPoint gap(330, 80);
  mouse_press(dlg, Qt::LeftButton, gap);
  // The offset is added to the window's position: (30, 30) plus (-20, 15) gives the (10, 45)
  // expected below.
  mouse_move(dlg, gap + QPoint(-20, 15));
  mouse_release(dlg, Qt::LeftButton, gap);   // the window moved with the pointer
  EXPECT_EQ(dlg.pos(), QPoint(10, 45));
  EXPECT_EQ(matrix_now(), Matrix{});
}

TEST_F(MachineKeyTest, LampsFollowTheirYBitsAndKeysWithoutALampNeverShowOne) {
  CMachineKeyDlg dlg;
  dlg.Create(nullptr);
  ASSERT_TRUE(show_panel(dlg));
  for (int key = 0; key < MACHINE_KEYS; ++key) {
    SCOPED_TRACE(key);
    // Written out here instead of read from the table, so that an edit of the table cannot change
    // the expectation with it. Key 22 sits between the two ranges and does have a lamp.
    const bool none = (key >= 18 && key <= 21) || (key >= 23 && key <= 26);
    const PanelLampBit bit = g_machine_key_lamp_bits[key];
    const QRect area = lamp_area(dlg, key);
    if (none) {
      EXPECT_EQ(bit.byte, PANEL_NO_LAMP);
      EXPECT_EQ(dlg.LampState(key), CMachineKeyDlg::LAMP_NONE);
      // Every output on: still no lamp.
      for (u32 b = 4; b < 10; ++b) g_plc_y_out[b].store(0xFF);
      // The tick is called by hand so that the panel takes over the outputs now and the test need
      // not wait for the timer.
      dlg.OnTimer(CKeyPanel::LAMP_TIMER);
      const QImage img = Grab(dlg);
      EXPECT_EQ(count_colour(img, area, kLampOn), 0);
      EXPECT_EQ(count_colour(img, area, kLampOff), 0);
      EXPECT_EQ(dlg.LampState(key), CMachineKeyDlg::LAMP_NONE);
      // Without this the outputs would stay on and the next key with a lamp, such as 22 after 21,
      // would fail its check for LAMP_OFF.
      clear_outputs();
      dlg.OnTimer(CKeyPanel::LAMP_TIMER);
      continue;
    }
    EXPECT_EQ(dlg.LampState(key), CMachineKeyDlg::LAMP_OFF);
    // The area has 81 pixels and the lamp need not fill it, so more than 5 in the right colour are
    // enough.
    EXPECT_GT(count_colour(Grab(dlg), area, kLampOff), 5);
    set_output(bit.byte, bit.bit, true);
    dlg.OnTimer(CKeyPanel::LAMP_TIMER);
    EXPECT_EQ(dlg.LampState(key), CMachineKeyDlg::LAMP_ON);
    const QImage img = Grab(dlg);
    EXPECT_GT(count_colour(img, area, kLampOn), 5);
    // A lit lamp must replace the unlit one completely; a single grey pixel left in the area
    // fails.
    EXPECT_EQ(count_colour(img, area, kLampOff), 0);
    set_output(bit.byte, bit.bit, false);
    dlg.OnTimer(CKeyPanel::LAMP_TIMER);
    EXPECT_EQ(dlg.LampState(key), CMachineKeyDlg::LAMP_OFF);
  }
  // Keys 0-5 light from Y5.7 down to Y5.2, key 40 from Y8.0.
  EXPECT_EQ(g_machine_key_lamp_bits[0].byte, 5);
  EXPECT_EQ(g_machine_key_lamp_bits[0].bit, 7);
  EXPECT_EQ(g_machine_key_lamp_bits[5].bit, 2);
  EXPECT_EQ(g_machine_key_lamp_bits[40].byte, 8);
  EXPECT_EQ(g_machine_key_lamp_bits[40].bit, 0);
}

TEST_F(MachineKeyTest, TheToggleShowsAndHidesTheOperatorPanelAndFollowsItsVisibility) {
  CMachineKeyDlg dlg;
  dlg.Create(nullptr);
  ASSERT_TRUE(show_panel(dlg));
  const QRect toggle_rect = ToQRect(g_machine_key_rects_horz[MACHINE_KEY_TOGGLE]);
  const QPoint toggle = toggle_rect.center();
  // The toggle's picture while it is up, the reference for the later comparisons: equal means
  // drawn up, different means drawn down.
  const QImage up = Grab(dlg).copy(toggle_rect);

  // Without a linked panel the toggle does nothing.
  mouse_press(dlg, Qt::LeftButton, toggle);
  mouse_release(dlg, Qt::LeftButton, toggle);
  EXPECT_FALSE(dlg.IsPanelShown());
  EXPECT_EQ(Grab(dlg).copy(toggle_rect), up);

  COperatorPanelDlg panel;
  panel.Create(nullptr);
  dlg.SetOperatorPanel(&panel);
  EXPECT_FALSE(dlg.IsPanelShown());
  mouse_press(dlg, Qt::LeftButton, toggle);
  // The panel appears on the press already, while the button is still held, and the release must
  // not hide it again.
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(dlg.PressedKey(), MACHINE_KEY_TOGGLE);
  mouse_release(dlg, Qt::LeftButton, toggle);
  EXPECT_TRUE(dlg.IsPanelShown());
  EXPECT_NE(Grab(dlg).copy(toggle_rect), up);
  // The toggle belongs to the window and not to the controller's keyboard, so clicking it leaves
  // no bit in the matrix.
  EXPECT_EQ(matrix_now(), Matrix{});
  mouse_press(dlg, Qt::LeftButton, toggle);
  mouse_release(dlg, Qt::LeftButton, toggle);
  EXPECT_FALSE(panel.isVisible());
  EXPECT_EQ(Grab(dlg).copy(toggle_rect), up);

  // Shown or hidden by other means: the toggle follows at the next tick.
  panel.show();
  // IsPanelShown gives the state the toggle last took over, so it is still false here although the
  // panel is visible; the tick below brings it up to date.
  EXPECT_FALSE(dlg.IsPanelShown());
  dlg.OnTimer(CKeyPanel::LAMP_TIMER);
  EXPECT_TRUE(dlg.IsPanelShown());
  EXPECT_NE(Grab(dlg).copy(toggle_rect), up);
  panel.hide();
  dlg.OnTimer(CKeyPanel::LAMP_TIMER);
  EXPECT_FALSE(dlg.IsPanelShown());
  EXPECT_EQ(Grab(dlg).copy(toggle_rect), up);

  // Linking a visible panel draws the toggle down at once.
  CMachineKeyDlg other;
  other.Create(nullptr);
  panel.show();
  other.SetOperatorPanel(&panel);
  EXPECT_TRUE(other.IsPanelShown());
}

TEST_F(MachineKeyTest, AMissingPictureIsNamedAndEndsTheSetUpButThePanelStillTakesClicks) {
  const char* names[] = {"KBB_UP.bmp", "KBB_Down.bmp", "KBB_Bg.bmp", "KBB_VERT_Bg.bmp"};
  for (const char* missing : names) {
    SCOPED_TRACE(missing);
    TempDir folder;
    stage_pictures_except(folder.path(), {std::begin(names), std::end(names)}, missing);
    // Has to exist before the dialog is created, because the message comes up during the set-up.
    MessageCatcher messages;
    CMachineKeyDlg dlg;
    create_in_folder(dlg, folder.path());
    // The whole list is compared, so a second message fails the test too.
    EXPECT_EQ(MessageCatcher::Messages(), QStringList{QString("Load image file \"%1\" error!").arg(missing)});
    // The set-up ends before the panel takes its size of 920 x 160 pixels, so it keeps 920 x 160
    // dialog units, converted to pixels.
    EXPECT_EQ(dlg.size(), DialogUnitsToPixels(920, 160));
    ASSERT_TRUE(show_panel(dlg));
    const QPoint at = centre_of(g_machine_key_rects_horz[40]);
    mouse_press(dlg, Qt::LeftButton, at);
    EXPECT_EQ(matrix_now(), matrix_with({g_machine_key_matrix_pos[40]}));
    mouse_release(dlg, Qt::LeftButton, at);
  }
}
