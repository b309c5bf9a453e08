// The keypad: its two layouts, the key matrix under the mouse (clicks, right
// latches, dragging), the lamps and the missing-picture messages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <filesystem>

#include "machine/machine_io.h"
#include "shell/keypad_dlg.h"
#include "shell/tests/panel_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

const QRgb kLampOn = qRgb(0, 255, 0);
const QRgb kLampOff = qRgb(150, 150, 150);

// From key index to key code to matrix position. The position table is filled when a CKeypadDlg is
// constructed, so the tests ask only after making one.
KeyPos pos_of_key(int key) { return g_keycode_pos[g_keypad_key_codes[key]]; }

// Gives -1 for a code no key has. Callers index the key tables with the result unchecked, so they
// must pass the code of a real key.
int key_of_code(u32 code) {
  for (int i = 0; i < KEYPAD_KEYS; ++i)
    if (g_keypad_key_codes[i] == code) return i;
  return -1;
}

// What the panel should show: the background with every key up (the given
// key down) and the lamps as they are.
QImage expected_keys(const KeypadRects& rects, const char* background, int down_key) {
  // Built from the picture files and the rectangle table, not from the panel's own painting, so a
  // comparison checks the two against each other.
  QImage img = QImage(QString(PANEL_PICTURE_FOLDER) + background).convertToFormat(QImage::Format_RGB32);
  for (int i = 0; i < KEYPAD_KEYS; ++i) {
    // The key pictures lie in a sheet of nine cells a row, 36 x 30 each: key 10 is in column 1,
    // row 1, at (36, 30).
    const QRect cell((i % 9) * 36, (i / 9) * 30, 36, 30);
    // A down_key of -1 matches no index and leaves every key up.
    img = compose(img, i == down_key ? "KBA_Down.bmp" : "KBA_UP.bmp", cell, QPoint(rects[i].left, rects[i].top));
  }
  return img;
}

// The key field only (the lamps above it are not compared).
QImage key_field(const QImage& img) { return img.copy(0, 55, img.width(), img.height() - 55); }

class KeypadTest : public ::testing::Test {
 protected:
  // Key matrix and outputs are shared by the whole process, so a test must not begin with what an
  // earlier one left there.
  KeypadTest() {
    clear_matrix();
    clear_outputs();
  }
  ~KeypadTest() override { clear_matrix(); }
};

}  // namespace

TEST_F(KeypadTest, ItFillsTheKeyTableAndStartsHiddenAtTheSmallLayoutCentredOverItsOwner) {
  QWidget owner;
  owner.setGeometry(100, 80, 900, 700);
  CKeypadDlg dlg;
  // Checked before Create: constructing the panel is enough to fill the table.
  EXPECT_EQ(g_keycode_pos[KEY_POS].row, 13);
  EXPECT_EQ(g_keycode_pos[KEY_POS].col, 3);
  // A code that no key sends is marked with KBD_NO_ROW instead of a row that could be taken for a
  // real one.
  EXPECT_EQ(g_keycode_pos[200].row, KBD_NO_ROW);
  ASSERT_TRUE(dlg.Create(&owner));
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.parentWidget(), &owner);
  EXPECT_EQ(dlg.size(), QSize(380, 300));
  EXPECT_EQ(dlg.GetLayout(), 0);
  // Half of 380 x 300 back from the owner's centre.
  EXPECT_EQ(dlg.pos(), owner.frameGeometry().center() - QPoint(190, 150));
}

TEST_F(KeypadTest, BothLayoutsPlaceKeysAndLampsByTheirTablesAndKeepTheCorner) {
  // Columns 39 apart from 16 (small) or 43 apart from 76 (big); rows 38 apart from 60.
  for (int i = 0; i < KEYPAD_KEYS; ++i) {
    // Worked for key 45, column 1 and row 5: left is 16 + 39 = 55 in the small layout and 76 + 43
    // = 119 in the big one, top is 60 + 190 = 250 in both.
    const int column = g_keypad_grid[i].column, row = g_keypad_grid[i].row;
    EXPECT_EQ(g_keypad_rects_small[i].left, 16 + 39 * column);
    EXPECT_EQ(g_keypad_rects_big[i].left, 76 + 43 * column);
    EXPECT_EQ(g_keypad_rects_small[i].top, 60 + 38 * row);
    EXPECT_EQ(g_keypad_rects_big[i].top, 60 + 38 * row);
    // With columns 39 apart and keys 36 wide, 3 pixels between neighbours belong to no key; the
    // drag test presses there.
    EXPECT_EQ(g_keypad_rects_small[i].Width(), 36);
    EXPECT_EQ(g_keypad_rects_small[i].Height(), 30);
  }
  EXPECT_EQ(g_keypad_grid[0].column, 0);    // RESET
  EXPECT_EQ(g_keypad_grid[45].column, 1);   // POS opens the bottom row at column 1
  EXPECT_EQ(g_keypad_grid[45].row, 5);

  CKeypadDlg dlg;
  dlg.Create(nullptr);
  ASSERT_TRUE(show_panel(dlg, QPoint(30, 20)));
  EXPECT_EQ(key_field(Grab(dlg)), key_field(expected_keys(g_keypad_rects_small, "KBA_Bg.bmp", -1)));
  EXPECT_EQ(dlg.LampCentre(0), QPoint(45, 39));
  EXPECT_EQ(dlg.LampCentre(8), QPoint(45 + 35 * 8, 39));

  dlg.SetLayout(1);
  EXPECT_EQ(dlg.size(), QSize(540, 300));
  EXPECT_EQ(dlg.pos(), QPoint(30, 20));
  EXPECT_EQ(dlg.LampCentre(0), QPoint(124, 37));
  // Compares addresses: the panel must use the big table itself, not equal numbers from elsewhere.
  EXPECT_EQ(&dlg.KeyRects(), &g_keypad_rects_big);
  EXPECT_EQ(key_field(Grab(dlg)), key_field(expected_keys(g_keypad_rects_big, "KBA_Bg_Big.bmp", -1)));

  dlg.SetLayout(7);   // not a layout: nothing changes
  EXPECT_EQ(dlg.GetLayout(), 1);
  EXPECT_EQ(dlg.size(), QSize(540, 300));
  dlg.SetLayout(0);
  EXPECT_EQ(dlg.size(), QSize(380, 300));
  EXPECT_EQ(dlg.pos(), QPoint(30, 20));
}

// The parameter is the layout number as SetLayout takes it, 0 for small and 1 for big.
class KeypadLayoutTest : public KeypadTest, public ::testing::WithParamInterface<int> {};

TEST_P(KeypadLayoutTest, AClickAtTheCentreOfEveryKeySetsExactlyItsBitWhileItIsDown) {
  CKeypadDlg dlg;
  dlg.Create(nullptr);
  dlg.SetLayout(GetParam());
  ASSERT_TRUE(show_panel(dlg));
  const KeypadRects& rects = GetParam() == 0 ? g_keypad_rects_small : g_keypad_rects_big;
  const char* background = GetParam() == 0 ? "KBA_Bg.bmp" : "KBA_Bg_Big.bmp";
  for (int key = 0; key < KEYPAD_KEYS; ++key) {
    SCOPED_TRACE(g_keypad_keys[key].name);
    const QPoint at = centre_of(rects[key]);
    mouse_press(dlg, Qt::LeftButton, at);
    // The whole matrix is compared, so a second bit set by the same click fails as well as a
    // missing one.
    EXPECT_EQ(matrix_now(), matrix_with({pos_of_key(key)}));
    EXPECT_EQ(dlg.PressedKey(), key);
    // Building the expected picture composes every key anew, so only keys 0, 13, 26 and so on are
    // compared while down; the matrix is checked for each key.
    if (key % 13 == 0) {
      EXPECT_EQ(key_field(Grab(dlg)), key_field(expected_keys(rects, background, key)));
    }
    mouse_release(dlg, Qt::LeftButton, at);
    EXPECT_EQ(matrix_now(), Matrix{});
    EXPECT_EQ(dlg.PressedKey(), -1);
  }
  // After the last release no key may still be painted down.
  EXPECT_EQ(key_field(Grab(dlg)), key_field(expected_keys(rects, background, -1)));
}

INSTANTIATE_TEST_SUITE_P(SmallAndBig, KeypadLayoutTest, ::testing::Values(0, 1));

TEST_F(KeypadTest, RightLatchedKeysJoinTheNextClickAndComeUpWithItsRelease) {
  CKeypadDlg dlg;
  dlg.Create(nullptr);
  ASSERT_TRUE(show_panel(dlg));
  // Looked up by code, so the test does not depend on where these keys stand in the table.
  const int can = key_of_code(KEY_CAN), x = key_of_code('X'), z = key_of_code('Z');
  const QPoint can_at = centre_of(g_keypad_rects_small[can]);
  const QPoint x_at = centre_of(g_keypad_rects_small[x]);
  const QPoint z_at = centre_of(g_keypad_rects_small[z]);

  // A right click latches; a right release on a key leaves the latch.
  mouse_press(dlg, Qt::RightButton, can_at);
  mouse_release(dlg, Qt::RightButton, can_at);
  EXPECT_TRUE(dlg.IsLatched(can));
  EXPECT_EQ(matrix_now(), matrix_with({pos_of_key(can)}));
  // A second latch adds to the first instead of replacing it.
  mouse_press(dlg, Qt::RightButton, z_at);
  mouse_release(dlg, Qt::RightButton, z_at);
  EXPECT_EQ(matrix_now(), matrix_with({pos_of_key(can), pos_of_key(z)}));

  // The chord: all three down while the left button holds X, none after.
  mouse_press(dlg, Qt::LeftButton, x_at);
  EXPECT_EQ(matrix_now(), matrix_with({pos_of_key(can), pos_of_key(z), pos_of_key(x)}));
  mouse_release(dlg, Qt::LeftButton, x_at);
  EXPECT_EQ(matrix_now(), Matrix{});
  EXPECT_FALSE(dlg.IsLatched(can));
  EXPECT_FALSE(dlg.IsLatched(z));

  // A right release off every key lets the latches go; a left release
  // without a pressed key does not.
  mouse_press(dlg, Qt::RightButton, can_at);
  mouse_release(dlg, Qt::RightButton, can_at);
  // x 5 is left of the first key column at 16, so this press hits no key.
  mouse_press(dlg, Qt::LeftButton, QPoint(5, 150));
  mouse_release(dlg, Qt::LeftButton, QPoint(5, 150));
  EXPECT_EQ(matrix_now(), matrix_with({pos_of_key(can)}));
  // The latch goes by the right button's release, and only because that release is off the keys;
  // the one on CAN above kept it.
  mouse_press(dlg, Qt::RightButton, QPoint(5, 150));
  mouse_release(dlg, Qt::RightButton, QPoint(5, 150));
  EXPECT_EQ(matrix_now(), Matrix{});
  EXPECT_FALSE(dlg.IsLatched(can));
}

TEST_F(KeypadTest, APressBetweenKeysOrOnALampDragsThePanelAndPressesNothing) {
  CKeypadDlg dlg;
  dlg.Create(nullptr);
  ASSERT_TRUE(show_panel(dlg, QPoint(60, 50)));
  // Between two keys of the top row, beside the bottom row, on a lamp.
  const QPoint starts[] = {QPoint(16 + 36 + 1, 75), QPoint(20, 260), QPoint(45, 39)};
  for (QPoint start : starts) {
    SCOPED_TRACE(start.x());
    ASSERT_EQ(dlg.HitTest(start), -1);
    const QPoint before = dlg.pos();
    mouse_press(dlg, Qt::LeftButton, start);
    mouse_move(dlg, start + QPoint(30, 20));
    EXPECT_EQ(matrix_now(), Matrix{});
    // Positions are relative to the panel. It has moved by (30, 20) together with the pointer, so
    // the pointer is over the starting point again.
    mouse_release(dlg, Qt::LeftButton, start);   // the window moved with the pointer
    EXPECT_EQ(dlg.pos(), before + QPoint(30, 20));
  }
  // The key rectangles' right and bottom edges are not part of them.
  EXPECT_EQ(dlg.HitTest(QPoint(16 + 35, 60 + 29)), 0);
  EXPECT_EQ(dlg.HitTest(QPoint(16 + 36, 60)), -1);
  EXPECT_EQ(dlg.HitTest(QPoint(16, 60 + 30)), -1);
}

TEST_F(KeypadTest, AKeyStaysDownWhileTheMouseLeavesItUntilTheButtonComesUpAnywhere) {
  CKeypadDlg dlg;
  dlg.Create(nullptr);
  ASSERT_TRUE(show_panel(dlg));
  const QPoint at = centre_of(g_keypad_rects_small[10]);
  mouse_press(dlg, Qt::LeftButton, at);
  // Outside the 380 x 300 panel on both axes. The key goes by the button and not by the pointer's
  // place, so its bit must stay set.
  mouse_move(dlg, QPoint(-40, 400));
  EXPECT_EQ(matrix_now(), matrix_with({pos_of_key(10)}));
  EXPECT_EQ(dlg.pos(), QPoint(40, 30));   // a key press never drags
  mouse_release(dlg, Qt::LeftButton, QPoint(-40, 400));
  EXPECT_EQ(matrix_now(), Matrix{});
}

TEST_F(KeypadTest, EachLampFollowsItsYBitAtTheNextTimerTick) {
  CKeypadDlg dlg;
  dlg.Create(nullptr);
  ASSERT_TRUE(show_panel(dlg));
  // Written out apart from the panel's own table, so a changed entry there fails here.
  const PanelLampBit expected[] = {{4, 7}, {4, 6}, {4, 5}, {6, 1}, {6, 7}, {6, 6}, {6, 5}, {6, 4}, {6, 3}};
  for (int lamp = 0; lamp < KEYPAD_LAMPS; ++lamp) {
    SCOPED_TRACE(lamp);
    EXPECT_EQ(g_keypad_lamp_bits[lamp].byte, expected[lamp].byte);
    EXPECT_EQ(g_keypad_lamp_bits[lamp].bit, expected[lamp].bit);
    const QPoint c = dlg.LampCentre(lamp);
    // Thirteen pixels square with the lamp's centre in the middle; neighbouring lamps are 35 apart
    // and stay outside it.
    const QRect area(c.x() - 6, c.y() - 6, 13, 13);
    set_output(expected[lamp].byte, expected[lamp].bit, true);
    EXPECT_FALSE(dlg.IsLampOn(lamp));   // not before the timer
    // Called directly instead of waiting for the timer, which makes the moment the lamp changes
    // exact.
    dlg.OnTimer(CKeyPanel::LAMP_TIMER);
    EXPECT_TRUE(dlg.IsLampOn(lamp));
    QImage img = Grab(dlg);
    EXPECT_GT(count_colour(img, area, kLampOn), 10);
    EXPECT_EQ(count_colour(img, area, kLampOff), 0);
    // Only this lamp is lit.
    for (int other = 0; other < KEYPAD_LAMPS; ++other) EXPECT_EQ(dlg.IsLampOn(other), other == lamp);
    // Put out again before the next lamp, or the check that only one is lit would fail there.
    set_output(expected[lamp].byte, expected[lamp].bit, false);
    dlg.OnTimer(CKeyPanel::LAMP_TIMER);
    img = Grab(dlg);
    EXPECT_EQ(count_colour(img, area, kLampOn), 0);
    EXPECT_GT(count_colour(img, area, kLampOff), 10);
  }
}

TEST_F(KeypadTest, AMissingPictureIsNamedAndEndsTheSetUpButThePanelStillTakesClicks) {
  const char* names[] = {"KBA_UP.bmp", "KBA_Down.bmp", "KBA_Bg.bmp", "KBA_Bg_Big.bmp"};
  for (const char* missing : names) {
    SCOPED_TRACE(missing);
    TempDir folder;
    // The folder gets the other three pictures, so the one message expected can only name the
    // missing one.
    stage_pictures_except(folder.path(), {std::begin(names), std::end(names)}, missing);
    // Has to exist before the panel is created, because the message comes during creation; each
    // pass starts with an empty list.
    MessageCatcher messages;
    CKeypadDlg dlg;
    create_in_folder(dlg, folder.path());
    // The big background is reported too, although the panel starts in the small layout: creation
    // asks for the pictures of both.
    EXPECT_EQ(MessageCatcher::Messages(), QStringList{QString("Load image file \"%1\" error!").arg(missing)});
    // Not sized to the pictures: the window keeps its template's size.
    EXPECT_EQ(dlg.size(), DialogUnitsToPixels(380, 300));
    ASSERT_TRUE(show_panel(dlg));
    // The set-up stopped early, yet clicks are still matched against the small layout's
    // rectangles, since hitting a key needs no picture.
    const QPoint at = centre_of(g_keypad_rects_small[3]);
    mouse_press(dlg, Qt::LeftButton, at);
    EXPECT_EQ(matrix_now(), matrix_with({pos_of_key(3)}));
    mouse_release(dlg, Qt::LeftButton, at);
    EXPECT_EQ(matrix_now(), Matrix{});
  }
}
