// The tool selection and blank dialogs on a real X display, with the
// build's pictures: the flows between positions, kinds and holders, the
// range checks, the strip's pictures and the blank's installation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "controller/runtime/plc_signals.h"
#include "platform/ui/strings.h"
#include "platform/ui/ui_message.h"
#include "scene/model_chuck.h"
#include "scene/model_mac.h"
#include "scene/model_workbench.h"
#include "scene/model_workpiece.h"
#include "scene/tool_catalogue.h"
#include "scene/view/blank_dlg.h"
#include "scene/view/child_view.h"
#include "scene/view/tool_dialog_layout.h"
#include "scene/view/tool_select_dlg.h"
#include "tests/support/temp_dir.h"

namespace {

// An empty DISPLAY counts as no display, the same as an unset one. SetUp asks this before it
// creates the application, because QApplication ends the whole process when it cannot reach a
// display, and then no test could be reported as skipped.
bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0';
}

// One application serves the whole process, so later fixtures find the instance and return at
// once. QApplication keeps referring to argc and argv for as long as it lives, so they are static;
// locals would dangle after this call. The object is never deleted here.
void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "tool_dialogs_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(ShellString(IDS_APP_TITLE)));
}

// Runs the event loop in small steps until done() holds, and returns false once the deadline has
// passed. The condition is tested first, so one that already holds returns true without handling a
// single event. Callers wrap it in ASSERT_TRUE, so a timeout ends the test.
bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    // Gives up the processor between rounds so the wait does not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Collects the text of each message in order; CatchMessage drops its other two arguments. SetUp
// empties the list, and a test that goes on after an expected refusal empties it again, so that
// comparing the whole list also proves that no second message came.
QStringList g_messages;
void CatchMessage(const QString& text, const QString&, UiIcon) { g_messages.append(text); }

QString U(const char* s) { return QString::fromUtf8(s); }

// The messages are compared whole, numbers included, so a change to a limit or to the wording has
// to be made here too. Both ends belong to the accepted range: 60 and 200 pass, 59.9 and 200.01 do
// not.
const char* const kLengthRange = "刀具长度参数设置超出范围(60.0 - 200.0)!";
const char* const kRadiusRange = "刀尖半径参数设置超出范围(0.0 - 2.0)!";
const char* const kTailstockOnlyDrills = "尾座上只能安装钻头!";

// Pixels are compared as exact values, so both sides need one format. RGB32 gives each pixel an
// opaque alpha, and a difference in alpha alone cannot make a comparison fail.
QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Whether the picture shows src's area of img at dst.
bool ShowsArea(const QImage& shot, QPoint dst, const QImage& img, QRect src) {
  // An exact match with no tolerance, ending at the first pixel that differs. The area must lie
  // inside both pictures, since QImage gives no defined colour for a position outside.
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x)
      if (shot.pixel(dst.x() + x, dst.y() + y) != img.pixel(src.x() + x, src.y() + y)) return false;
  return true;
}

// Writes a picture of the widget to $TVX_SCREENS_DIR when it is set.
void SaveScreen(QWidget& w, const char* name) {
  const char* dir = std::getenv("TVX_SCREENS_DIR");
  if (dir == nullptr || dir[0] == '\0') return;
  w.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name)));
}

// Runs action on the next modal dialog once it is shown (from inside the
// caller's exec), waiting for it rather than for a time.
void OnNextModal(std::function<void(QWidget*)> action) {
  // On the heap and without a parent, because the timer has to outlive this call: it fires later,
  // from the nested event loop that the dialog's exec runs.
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    QWidget* modal = QApplication::activeModalWidget();
    // Nothing is open yet, or the dialog is not shown yet: leave the timer running and look again
    // in 5 ms.
    if (modal == nullptr || !modal->isVisible()) return;
    // Stopped before the action runs. The action clicks and types, which may handle events, and a
    // timer still running could then start the action a second time on the same dialog. It is
    // deleted later because this code runs inside its own signal.
    poll->stop();
    poll->deleteLater();
    action(modal);
  });
  poll->start();
}

// The current folder is a temporary one with the build's pictures in it.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from this SetUp only. The test body is then not run, but TearDown still is,
    // with old_dir_ empty.
    if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    EnsureApplication();
    BuildToolCatalogue();
    char buf[4096];
    // Has to be read before chdir below, as TearDown goes back to it. If the folder cannot be
    // read, the root takes its place.
    old_dir_ = getcwd(buf, sizeof buf) != nullptr ? buf : "/";
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // The dialogs and the tests use relative names such as "pic/cuttool/e0.bmp", which resolve
    // through this link. A link's relative target is taken from the folder that holds the link, so
    // TVX_PIC_DIR has to be an absolute path.
    ASSERT_EQ(symlink(TVX_PIC_DIR, "pic"), 0);
    g_messages.clear();
    UiSetMessageHook(&CatchMessage);
  }
  void TearDown() override {
    // Also reached after a skip or a failed step in SetUp, so nothing here relies on SetUp having
    // finished: old_dir_ is empty if the folder was never read. The old folder is restored before
    // dir_ is destroyed, since members go after TearDown.
    UiSetMessageHook(nullptr);
    if (!old_dir_.empty()) (void)chdir(old_dir_.c_str());
  }

  TempDir dir_;
  std::string old_dir_;
};

// ---- pictures -----------------------------------------------------------

using ToolPictures = DialogTest;

// Builds the file names from the kind numbers and walks the same tables of kinds and allowed
// holders, so a kind or holder added to a table without its pictures fails here. For kind 3 on
// holder 4 the names are 34.bmp, 34d.bmp and tool/34.bmp.
TEST_F(ToolPictures, EveryNameTheDialogsFormExistsAtItsSize) {
  // A width of 0 means that the picture only has to load, whatever its size.
  auto expect_size = [](const QString& path, int w, int h) {
    const QImage img(path);
    EXPECT_FALSE(img.isNull()) << path.toStdString();
    if (w > 0) {
      EXPECT_EQ(img.size(), QSize(w, h)) << path.toStdString();
    }
    return img;
  };
  auto expect_at_least = [](const QString& path, int w, int h) {
    const QImage img(path);
    EXPECT_FALSE(img.isNull()) << path.toStdString();
    EXPECT_GE(img.width(), w) << path.toStdString();
    EXPECT_GE(img.height(), h) << path.toStdString();
  };
  int holders = 0;
  for (uint8_t k : kKindButtonKinds) {
    expect_size(QString::asprintf("pic/cuttool/e%d.bmp", k), 43, 43);
    expect_size(QString::asprintf("pic/cuttool/e%dd.bmp", k), 43, 43);
    expect_size(QString::asprintf("pic/cuttool/c%d.bmp", k), 0, 0);
    // A kind's holders end at the first kToolKindNone, or after kToolKinds entries when the row is
    // full. The loop also counts the pairs it visits, over all kinds together.
    for (int i = 0; i < kToolKinds && g_allowed_holders[k][i] != kToolKindNone; ++i, ++holders) {
      const int h = g_allowed_holders[k][i];
      expect_size(QString::asprintf("pic/cuttool/%d%d.bmp", k, h), 43, 43);
      expect_size(QString::asprintf("pic/cuttool/%d%dd.bmp", k, h), 43, 43);
      expect_size(QString::asprintf("pic/cuttool/tool/%d%d.bmp", k, h), 0, 0);
    }
  }
  // Without this count, a table row that ended too early would simply check fewer pictures and
  // still pass.
  EXPECT_EQ(holders, 24);
  expect_at_least("pic/cuttool/stage/s4up.bmp", 257, 233);
  expect_at_least("pic/cuttool/stage/s4dn.bmp", 257, 233);
  // The control takes the background's size + 2 and its items reach (278, 248).
  expect_at_least("pic/cuttool/stage/s4bk.bmp", 276, 246);
  expect_at_least("pic/cuttool/stage/btnbk.bmp", 138, 69);
  // The size follows from 64-pixel cells at a pitch of 65, with no gap after the last one: 6 * 65
  // + 64 = 454 gives seven columns, and 4 * 65 + 64 = 324 gives five rows.
  const QImage cells = expect_size("pic/cuttool/stage/tool.bmp", 454, 324);
  // Every cell of the map holds a drawing: not plain white.
  for (const ToolCell& c : kToolCells) {
    int marked = 0;
    for (int y = 0; y < kCellSize; ++y)
      for (int x = 0; x < kCellSize; ++x)
        if (cells.pixel(c.column * kCellPitch + x, c.row * kCellPitch + y) != qRgb(255, 255, 255)) ++marked;
    // More than 40 of the 64 * 64 = 4096 pixels must differ from white, so a few stray dots do not
    // pass for a drawing.
    EXPECT_GT(marked, 40) << int(c.insertKind) << "/" << int(c.holderKind);
  }
  // The blank drawings: built into the program, as drawn at build time.
  CBlankDlg dlg(nullptr, nullptr);
  for (const char* name : {"142.bmp", "144.bmp"}) {
    expect_size(QString(":/blank/") + name, 238, 176);
    // The size alone would also pass for an outdated picture, so the built-in copy is compared in
    // full with the file it was made from.
    EXPECT_EQ(QImage(QString(":/blank/") + name), QImage(QString(TVX_BLANK_PICTURE_DIR "/") + name)) << name;
  }
}

// ---- tool dialog ----------------------------------------------------------

// A CCMT-style turning tool on the first outside holder.
CCutTool TurningTool(double length = 100.0, double radius = 0.8) {
  // Insert kind 0 and holder kind 0, row 0 of each. The default length and radius lie inside the
  // accepted ranges, so a test that changes one value knows which check it has set off. No outline
  // is built here.
  CCutTool t;
  t.SetInsert(0, 0);
  t.SetHolder(0, 0);
  t.SetToolLength(length);
  t.SetNoseRadius(radius);
  return t;
}

class ToolSelectDlgTest : public DialogTest {
 protected:
  // Indexes 0 to 3 are the turret's stations 1 to 4, index 4 is the tailstock. The dialog works on
  // this vector itself, so the tests read here what it has stored, and what it has not.
  std::vector<CCutTool> tools_ = std::vector<CCutTool>(5);
};

TEST_F(ToolSelectDlgTest, OpensOnStationOneWithTheStripAndKindButtonsInPlace) {
  tools_[0] = TurningTool();
  CToolSelectDlg dlg(tools_);
  dlg.show();
  ASSERT_TRUE(WaitFor([&] { return dlg.isVisible() && dlg.GetStrip()->isVisible(); }));
  EXPECT_EQ(dlg.GetPosition(), 0);
  EXPECT_EQ(dlg.GetStrip()->GetSelection(), 0);
  EXPECT_EQ(dlg.GetInsertKind(), 0);
  EXPECT_EQ(dlg.GetHolderKind(), 0);
  EXPECT_EQ(dlg.GetInsertList()->GetRow(), 0);
  EXPECT_EQ(dlg.GetHolderList()->GetRow(), 0);
  EXPECT_EQ(dlg.GetLengthEdit()->text(), "100");
  EXPECT_EQ(dlg.GetRadiusEdit()->text(), "0.8");
  EXPECT_TRUE(dlg.GetRadiusEdit()->isVisible());
  // The strip is its background + 2; the buttons 43 x 43 at a 44-pixel pitch.
  const QImage back("pic/cuttool/stage/s4bk.bmp");
  EXPECT_EQ(dlg.GetStrip()->size(), back.size() + QSize(2, 2));
  for (int id = 1000; id <= 1006; ++id) {
    QToolButton* b = dlg.GetKindButton(id);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size(), QSize(43, 43));
    // Buttons are measured from the first one, so the check does not depend on where the row
    // starts: button 1006 sits 6 * 44 = 264 pixels to its right.
    EXPECT_EQ(b->x() - dlg.GetKindButton(1000)->x(), 44 * (id - 1000));
  }
  EXPECT_TRUE(dlg.GetKindButton(1000)->isChecked());
  // Insert list: ID 35, 名称 85 and (width - 130) / 3 per parameter; rows "%2d".
  CColorListCtrl* inserts = dlg.GetInsertList();
  ASSERT_EQ(inserts->columnCount(), 5);
  EXPECT_EQ(inserts->horizontalHeaderItem(1)->text(), U("名称"));
  EXPECT_EQ(inserts->columnWidth(0), 35);
  EXPECT_EQ(inserts->columnWidth(1), 85);
  EXPECT_EQ(inserts->columnWidth(2), (inserts->ClientWidth() - 130) / 3);
  EXPECT_EQ(inserts->item(0, 0)->text(), " 1");
  EXPECT_EQ(inserts->rowCount(), static_cast<int>(g_tool_inserts[0].size()));
  // Columns 0 and 1 hold the number and the name, so column 4 shows the third parameter, Param(2),
  // with two decimals.
  EXPECT_EQ(inserts->item(0, 4)->text(), QString::asprintf("%.2f", g_tool_inserts[0][0]->Param(2)));
  // The selected row stays highlighted while another control has the focus.
  dlg.GetLengthEdit()->setFocus();
  ASSERT_TRUE(WaitFor([&] { return !inserts->hasFocus(); }));
  const QImage list = Grab(*inserts->viewport());
  // Counts the pixels of a cell that have exactly the highlight colour of an active window, and
  // calls the row highlighted when they fill more than half of it. The text covers some pixels, so
  // a full match cannot be asked for. A paler colour for a list without focus would not count.
  auto highlighted = [&](int row) {
    const QRect cell = inserts->visualItemRect(inserts->item(row, 3));
    int n = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x)
        if (list.pixel(x, y) == inserts->palette().color(QPalette::Active, QPalette::Highlight).rgb()) ++n;
    return n * 2 > cell.width() * cell.height();
  };
  EXPECT_TRUE(highlighted(0));
  EXPECT_FALSE(highlighted(1));
  // The pictures of the kind and the tool.
  ASSERT_NE(dlg.GetInsertPicture()->pixmap().toImage(), QImage());
  EXPECT_EQ(dlg.GetInsertPicture()->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
            QImage("pic/cuttool/c0.bmp").convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(dlg.GetToolPicture()->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
            QImage("pic/cuttool/tool/00.bmp").convertToFormat(QImage::Format_RGB32));
  // The strip: station 1 in its frame (selected) with its cell of tool.bmp,
  // the empty positions from s4up.
  const QImage shot = Grab(*dlg.GetStrip());
  const QImage frame("pic/cuttool/stage/btnbk.bmp");
  const QImage cells("pic/cuttool/stage/tool.bmp");
  const QImage up("pic/cuttool/stage/s4up.bmp");
  const QRect r0 = kStripTool[0];
  // btnbk.bmp is 138 wide and holds two frames of 69; the selected one is the right half, from x =
  // 69. Only the left 2 pixels are compared, because the tool's cell is drawn from (2, 2) and
  // covers the inside.
  EXPECT_TRUE(ShowsArea(shot, r0.topLeft(), frame.convertToFormat(QImage::Format_RGB32), QRect(69, 0, 2, 68)));
  // The tool with insert kind 0 and holder kind 0 has the cell in column 5, row 0, which starts at
  // x = 325.
  EXPECT_TRUE(ShowsArea(shot, r0.topLeft() + QPoint(2, 2), cells.convertToFormat(QImage::Format_RGB32),
                        QRect(5 * 65, 0, 64, 64)));
  // An empty position is a cut-out of the full picture at its own place, so one rectangle serves
  // as both source and target.
  for (int p = 1; p < 5; ++p)
    EXPECT_TRUE(ShowsArea(shot, kStripFree[p].topLeft(), up.convertToFormat(QImage::Format_RGB32), kStripFree[p]))
        << p;
  EXPECT_TRUE(g_messages.isEmpty());
  SaveScreen(dlg, "tool_select_dialog.png");
}

TEST_F(ToolSelectDlgTest, DrillsGoToTheTailstockAndComeBackWithTheirRow) {
  CToolSelectDlg dlg(tools_);
  dlg.show();
  ASSERT_TRUE(WaitFor([&] { return dlg.isVisible(); }));
  // Button IDs are not kinds: 1000 is kind 0, 1002 is kind 3 and 1006 is kind 5, the drills.
  // Pressed on the empty station 1, the drill button moves the dialog to the tailstock by itself.
  dlg.GetKindButton(1006)->click();
  EXPECT_EQ(dlg.GetPosition(), 4);
  EXPECT_EQ(dlg.GetStrip()->GetSelection(), 4);
  EXPECT_EQ(dlg.GetInsertKind(), 5);
  EXPECT_TRUE(dlg.GetInsertList()->isVisible());
  EXPECT_EQ(dlg.GetInsertList()->rowCount(), static_cast<int>(g_tool_inserts[5].size()));
  EXPECT_EQ(dlg.GetInsertList()->GetRow(), -1);  // drills: no row chosen for the user
  EXPECT_TRUE(dlg.GetLengthEdit()->isVisible());
  // A drill has a length but no nose radius, so that edit is hidden.
  EXPECT_FALSE(dlg.GetRadiusEdit()->isVisible());
  // A click on row 1 equips the tailstock.
  ASSERT_GE(dlg.GetInsertList()->rowCount(), 2);
  // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
  // the list around it.
  QTest::mouseClick(dlg.GetInsertList()->viewport(), Qt::LeftButton, {},
                    dlg.GetInsertList()->visualItemRect(dlg.GetInsertList()->item(1, 1)).center());
  EXPECT_EQ(tools_[4].GetInsertKind(), 5);
  EXPECT_EQ(tools_[4].GetInsertIndex(), 1);
  // A drill sits in the tailstock without a holder, so the row alone equips it. A turret station
  // also needs a holder row.
  EXPECT_EQ(tools_[4].GetHolderKind(), kToolKindNone);
  // The strip shows the drill's cell (0, 4) in the selected frame.
  QImage shot = Grab(*dlg.GetStrip());
  const QImage cells = QImage("pic/cuttool/stage/tool.bmp").convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(ShowsArea(shot, kStripTool[4].topLeft() + QPoint(2, 2), cells, QRect(0, 4 * 65, 64, 64)));
  // Away to station 1 with a click and back: the same row.
  QTest::mouseClick(dlg.GetStrip(), Qt::LeftButton, {}, kStripFree[0].center());
  EXPECT_EQ(dlg.GetPosition(), 0);
  EXPECT_EQ(dlg.GetInsertKind(), kToolKindNone);
  EXPECT_FALSE(dlg.GetInsertList()->isVisible());
  QTest::mouseClick(dlg.GetStrip(), Qt::LeftButton, {}, kStripTool[4].center());
  EXPECT_EQ(dlg.GetPosition(), 4);
  EXPECT_TRUE(dlg.GetKindButton(1006)->isChecked());
  EXPECT_EQ(dlg.GetInsertList()->GetRow(), 1);
  // GetRow and the selection model are checked separately, so that the row the list reports is
  // also the one it shows as selected.
  EXPECT_EQ(dlg.GetInsertList()->selectionModel()->selectedRows().size(), 1);
  // "卸下刀具": the drill button stays pressed, no row, the tailstock empty.
  QTest::mouseClick(dlg.GetRemoveButton(), Qt::LeftButton);
  EXPECT_EQ(tools_[4].GetInsertKind(), kToolKindNone);
  EXPECT_TRUE(dlg.GetKindButton(1006)->isChecked());
  EXPECT_EQ(dlg.GetInsertList()->GetRow(), -1);
  EXPECT_TRUE(dlg.GetInsertList()->selectionModel()->selectedRows().isEmpty());
  shot = Grab(*dlg.GetStrip());
  const QImage down = QImage("pic/cuttool/stage/s4dn.bmp").convertToFormat(QImage::Format_RGB32);
  // The position is empty but still selected, so its picture comes from s4dn and not from s4up.
  EXPECT_TRUE(ShowsArea(shot, kStripFree[4].topLeft(), down, kStripFree[4]));
  EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join("|").toStdString();
}

TEST_F(ToolSelectDlgTest, ARefusedStationShowsTheDrillListThereAndStoresNoDrill) {
  tools_[0] = TurningTool();
  CToolSelectDlg dlg(tools_);
  dlg.show();
  ASSERT_TRUE(WaitFor([&] { return dlg.isVisible(); }));
  // Just below the limit of 60, so the dialog may not leave station 1. The drill button then
  // changes the kind and the list, while position and strip stay where they are.
  dlg.GetLengthEdit()->setText("59.9");
  dlg.GetKindButton(1006)->click();
  ASSERT_EQ(g_messages, QStringList{U(kLengthRange)});
  EXPECT_EQ(dlg.GetStrip()->GetSelection(), 0);
  EXPECT_EQ(dlg.GetPosition(), 0);
  EXPECT_EQ(dlg.GetInsertKind(), 5);
  EXPECT_EQ(dlg.GetInsertList()->rowCount(), static_cast<int>(g_tool_inserts[5].size()));
  // A drill row chosen at a turret station must not reach the tool there. The station keeps its
  // insert, its holder and its length of 100, not the refused 59.9, and the tailstock stays empty
  // too.
  dlg.GetInsertList()->SelectRow(0);
  EXPECT_EQ(tools_[0].GetInsertKind(), 0);
  EXPECT_EQ(tools_[0].GetHolderKind(), 0);
  EXPECT_EQ(tools_[0].GetToolLength(), 100.0);
  EXPECT_EQ(tools_[4].GetInsertKind(), kToolKindNone);
  // Still only the message from the button: choosing the drill row is ignored silently.
  EXPECT_EQ(g_messages.size(), 1);
}

TEST_F(ToolSelectDlgTest, TheTailstockRefusesOtherKindsAndStationsWaitForAHolderRow) {
  tools_[1] = TurningTool();
  CToolSelectDlg dlg(tools_);
  dlg.show();
  ASSERT_TRUE(WaitFor([&] { return dlg.isVisible(); }));
  // The empty tailstock comes up with the drill button pressed, as drills are the only kind it
  // takes.
  dlg.GetStrip()->Select(4);
  ASSERT_EQ(dlg.GetPosition(), 4);
  EXPECT_TRUE(dlg.GetKindButton(1006)->isChecked());
  // A non-drill kind: row 0 is chosen at once and refused.
  dlg.GetKindButton(1002)->click();
  EXPECT_EQ(g_messages, QStringList{U(kTailstockOnlyDrills)});
  EXPECT_EQ(tools_[4].GetInsertKind(), kToolKindNone);

  // Station 2 keeps its tool until a holder row is chosen.
  g_messages.clear();
  dlg.GetStrip()->Select(1);
  ASSERT_EQ(dlg.GetPosition(), 1);
  const std::vector<QToolButton*> holders = dlg.GetHolderButtons();
  ASSERT_GE(holders.size(), 2u);
  EXPECT_EQ(holders[1]->size(), QSize(43, 43));
  holders[1]->click();  // holder kind 1: refilled list, no row
  EXPECT_EQ(dlg.GetHolderKind(), 1);
  EXPECT_EQ(dlg.GetHolderList()->GetRow(), -1);
  // The holder list has no row now, so the pair is incomplete and the new insert row is not
  // stored: station 2 keeps insert 0 on holder kind 0.
  dlg.GetInsertList()->SelectRow(2);
  EXPECT_EQ(tools_[1].GetInsertIndex(), 0);
  EXPECT_EQ(tools_[1].GetHolderKind(), 0);
  // Another insert kind: its row 0 alone changes nothing either.
  dlg.GetKindButton(1002)->click();  // triangular
  EXPECT_EQ(dlg.GetInsertList()->GetRow(), 0);
  EXPECT_FALSE(dlg.GetHolderList()->isVisible());
  EXPECT_EQ(tools_[1].GetInsertKind(), 0);
  // Holder kind 4 has no parameters: the name column takes the rest.
  ASSERT_TRUE(dlg.PressHolderButton(4));
  EXPECT_EQ(dlg.GetHolderList()->columnCount(), 2);
  EXPECT_EQ(dlg.GetHolderList()->columnWidth(1), dlg.GetHolderList()->ClientWidth() - 35);
  ASSERT_TRUE(dlg.PressHolderButton(2));
  ASSERT_EQ(dlg.GetHolderList()->columnCount(), 3);
  // The number takes 35 and the name 85, together 120; the single parameter column gets what is
  // left.
  EXPECT_EQ(dlg.GetHolderList()->columnWidth(2), dlg.GetHolderList()->ClientWidth() - 120);
  EXPECT_EQ(dlg.GetHolderList()->columnWidth(0), 35);
  // The holder row completes the pair, and only now are insert and holder stored, both at once.
  // From here on a new insert row takes effect immediately, as the next selection shows.
  dlg.GetHolderList()->SelectRow(0);
  EXPECT_EQ(tools_[1].GetInsertKind(), 3);
  EXPECT_EQ(tools_[1].GetInsertIndex(), 0);
  EXPECT_EQ(tools_[1].GetHolderKind(), 2);
  EXPECT_EQ(tools_[1].GetHolderIndex(), 0);
  dlg.GetInsertList()->SelectRow(1);
  EXPECT_EQ(tools_[1].GetInsertIndex(), 1);
  EXPECT_TRUE(g_messages.isEmpty());
}

TEST_F(ToolSelectDlgTest, LengthAndRadiusChecksKeepTheUserOnThePosition) {
  struct Case {
    const char* length;
    const char* radius;
    const char* message;  // null: accepted
  };
  // Both limits are tried from inside and outside. Text that is no number counts as out of range.
  // "nan" has its own cases because each comparison with NaN is false: a check written as "below
  // the minimum or above the maximum" would let it through.
  const Case cases[] = {
      {"59.9", "0.8", kLengthRange}, {"100", "2.01", kRadiusRange}, {"60", "0", nullptr},
      {"200", "2", nullptr},         {"", "0.8", kLengthRange},      {"abc", "0.8", kLengthRange},
      {"nan", "0.8", kLengthRange},  {"100", "nan", kRadiusRange},   {"inf", "0.8", kLengthRange},
      {"100", "-0.1", kRadiusRange}, {"200.01", "1", kLengthRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.length) + " / " + c.radius);
    // Each case starts with a fresh tool and a new dialog, because an accepted case writes its
    // values into tools_[0].
    tools_[0] = TurningTool();
    g_messages.clear();
    CToolSelectDlg dlg(tools_);
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return dlg.isVisible(); }));
    dlg.GetLengthEdit()->setText(c.length);
    dlg.GetRadiusEdit()->setText(c.radius);
    // Leaving station 1 for the empty station 3 is what sets off the check; typing alone does not.
    QTest::mouseClick(dlg.GetStrip(), Qt::LeftButton, {}, kStripFree[2].center());
    if (c.message != nullptr) {
      EXPECT_EQ(g_messages, QStringList{U(c.message)});
      EXPECT_EQ(dlg.GetStrip()->GetSelection(), 0);
      EXPECT_EQ(dlg.GetPosition(), 0);
      // The refused text stays in the edit only; the tool keeps its old length.
      EXPECT_EQ(tools_[0].GetToolLength(), 100.0);
      // OK is refused too.
      g_messages.clear();
      QTest::mouseClick(dlg.GetOkButton(), Qt::LeftButton);
      EXPECT_EQ(g_messages, QStringList{U(c.message)});
      EXPECT_TRUE(dlg.isVisible());
      EXPECT_NE(dlg.result(), QDialog::Accepted);
    } else {
      EXPECT_TRUE(g_messages.isEmpty());
      EXPECT_EQ(dlg.GetPosition(), 2);
      EXPECT_EQ(tools_[0].GetToolLength(), std::atof(c.length));
      EXPECT_EQ(tools_[0].GetNoseRadius(), std::atof(c.radius));
    }
  }
}

TEST_F(ToolSelectDlgTest, PositionsWithoutInsertOrHolderAreAlwaysLeftAndOkCloses) {
  // Station 1: an insert but no holder yet; station 2 empty.
  tools_[0].SetInsert(0, 1);
  CToolSelectDlg dlg(tools_);
  dlg.show();
  ASSERT_TRUE(WaitFor([&] { return dlg.isVisible(); }));
  // The edits are checked only when the position has both an insert and a holder. Station 1 lacks
  // the holder and station 2 has neither, so this text blocks neither the change of position nor
  // OK.
  for (QLineEdit* e : {dlg.GetLengthEdit(), dlg.GetRadiusEdit()}) e->setText("junk");
  dlg.GetStrip()->Select(1);
  EXPECT_EQ(dlg.GetPosition(), 1);
  for (QLineEdit* e : {dlg.GetLengthEdit(), dlg.GetRadiusEdit()}) e->setText("junk");
  dlg.GetStrip()->Select(0);
  EXPECT_EQ(dlg.GetPosition(), 0);
  QTest::mouseClick(dlg.GetOkButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(g_messages.isEmpty());
}

TEST_F(ToolSelectDlgTest, OkRebuildsEveryOutlineAndCancelKeepsTheTurret) {
  // Settings only, as a copy carries them: no outlines yet.
  tools_[0] = TurningTool();
  tools_[2] = TurningTool(120, 0.4);
  tools_[2].SetInsert(3, 0);
  tools_[2].SetHolder(3, 0);
  // Makes sure that the outlines found after OnOK were built by it and were not there before.
  ASSERT_TRUE(tools_[2].GetWholeOutline().IsEmpty());
  CToolSelectDlg dlg(tools_);
  dlg.show();
  ASSERT_TRUE(WaitFor([&] { return dlg.isVisible(); }));
  dlg.OnOK();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_FALSE(tools_[0].GetWholeOutline().IsEmpty());
  // Station 3 was never visited in this dialog, so OK has to rebuild all positions and not just
  // the current one.
  EXPECT_FALSE(tools_[2].GetWholeOutline().IsEmpty());
  EXPECT_FALSE(tools_[2].GetCuttingOutline().IsEmpty());
}

TEST_F(ToolSelectDlgTest, TheViewsToolCommandInstallsTheChosenToolsOnlyOnOk) {
  // The machine's meshes too, for the picture of the turret.
  ASSERT_EQ(symlink(TVX_MODEL_DIR, "model"), 0);
  CChildView view;
  view.resize(640, 480);
  ASSERT_EQ(view.OnCreate(), 0);
  view.show();
  ASSERT_TRUE(WaitFor([&] { return view.GetFrameCount() > 0; }));
  CModelToolStage& turret = view.GetMachine().GetWorkBench()->GetTurret();
  // A copy, since the turret's own tool may be replaced by the commands below.
  const CCutTool before = turret.GetTool(2);
  // Cancel after choosing a tool for station 3: the turret keeps its tools.
  auto choose = [](CToolSelectDlg* dlg) {
    dlg->GetStrip()->Select(2);
    dlg->PressKindButton(3);
    dlg->PressHolderButton(4);
    dlg->GetHolderList()->SelectRow(0);
    dlg->GetLengthEdit()->setText("110");
    dlg->GetRadiusEdit()->setText("0.4");
  };
  // Has to be set up before the command: OnCommand does not return until the dialog is closed, and
  // only this action closes it.
  OnNextModal([&](QWidget* w) {
    auto* dlg = dynamic_cast<CToolSelectDlg*>(w);
    ASSERT_NE(dlg, nullptr);
    choose(dlg);
    dlg->reject();
  });
  view.OnCommand(CChildView::ID_SELECT_TOOL);
  EXPECT_EQ(turret.GetTool(2).GetInsertKind(), before.GetInsertKind());
  EXPECT_EQ(turret.GetTool(2).GetHolderKind(), before.GetHolderKind());
  // OK: the turret has the new tool with its outlines, and a frame shows it.
  const long frames = view.GetFrameCount();
  OnNextModal([&](QWidget* w) {
    auto* dlg = dynamic_cast<CToolSelectDlg*>(w);
    ASSERT_NE(dlg, nullptr);
    choose(dlg);
    // The other stations and the tailstock too, for the picture.
    struct Pick {
      int position;
      uint8_t kind, holder;
    };
    // Each entry gives position, insert kind and holder kind: {1, 6, 7} puts kind 6 on holder kind
    // 7 in station 2.
    for (const Pick& p : {Pick{0, 0, 0}, Pick{1, 6, 7}, Pick{3, 8, 4}}) {
      dlg->GetStrip()->Select(p.position);
      dlg->PressKindButton(p.kind);
      dlg->PressHolderButton(p.holder);
      dlg->GetHolderList()->SelectRow(0);
    }
    // No position is selected first, because the drill kind moves to the tailstock by itself. Its
    // row has to be chosen here, as the drill list opens with none.
    dlg->PressKindButton(5);
    dlg->GetInsertList()->SelectRow(0);
    QTest::mouseClick(dlg->GetOkButton(), Qt::LeftButton);
  });
  view.OnCommand(CChildView::ID_SELECT_TOOL);
  const CCutTool after = turret.GetTool(2);
  EXPECT_EQ(after.GetInsertKind(), 3);
  EXPECT_EQ(after.GetHolderKind(), 4);
  EXPECT_EQ(after.GetToolLength(), 110.0);
  EXPECT_FALSE(after.GetWholeOutline().IsEmpty());
  EXPECT_EQ(turret.GetTool(1).GetInsertKind(), 6);
  EXPECT_EQ(turret.GetTool(4).GetInsertKind(), 5);
  EXPECT_FALSE(turret.GetTool(4).GetCuttingOutline().IsEmpty());
  EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join("|").toStdString();
  ASSERT_TRUE(WaitFor([&] { return view.GetFrameCount() > frames; }));
  const char* dir = std::getenv("TVX_SCREENS_DIR");
  if (dir != nullptr && dir[0] != '\0') {
    view.OnCommand(CChildView::ID_VIEW_TRAVEL_RANGE);
    const long f2 = view.GetFrameCount();
    ASSERT_TRUE(WaitFor([&] { return view.GetFrameCount() > f2; }));
    QScreen* screen = QGuiApplication::primaryScreen();
    // Taken from the screen at the view's place instead of from the widget, so it holds what is
    // really displayed there. The wait above lets a frame with the travel range appear first.
    screen->grabWindow(0, view.x(), view.y(), view.width(), view.height())
        .save(QDir(QString::fromLocal8Bit(dir)).filePath("tool_dialog_turret.png"));
  }
  view.OnDestroy();
}

// ---- blank dialog -------------------------------------------------------

class BlankDlgTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // GTEST_SKIP in the base class returns only from the base's SetUp. Without this test a view
    // would be created with no application running.
    if (IsSkipped()) return;
    view_ = std::make_unique<CChildView>();
    // Clear of every blank the checks allow.
    view_->GetMachine().GetWorkBench()->SetSlide(400, 1200);
  }
  void TearDown() override {
    // The view goes first, while the temporary folder is still current and the message hook is
    // still set.
    view_.reset();
    DialogTest::TearDown();
  }
  CModelMac& Machine() { return view_->GetMachine(); }
  // Returns a copy of the workpiece's outline points, so a section taken before a dialog can be
  // compared with the one after it. In each point y is the radius.
  std::vector<tagPoint2D> Section() {
    CPolygon2D s;
    Machine().GetWorkPiece()->GetOutline(s);
    return std::vector<tagPoint2D>(s.GetVertices(), s.GetVertices() + s.GetVertexCount());
  }
  std::unique_ptr<CChildView> view_;
};

TEST_F(BlankDlgTest, ANewDialogShowsTheDefaultsAndKeepsEachPagesTyping) {
  CBlankDlg dlg(Machine().GetWorkPiece(), view_.get());
  dlg.show();
  ASSERT_TRUE(WaitFor([&] { return dlg.isVisible(); }));
  CSolidBlankPage* solid = dlg.GetSolidPage();
  CHollowBlankPage* hollow = dlg.GetHollowPage();
  EXPECT_EQ(solid->m_diameter_edit->text(), "100");
  EXPECT_EQ(solid->m_length_edit->text(), "300");
  EXPECT_EQ(hollow->m_diameter_edit->text(), "100");
  EXPECT_EQ(hollow->m_length_edit->text(), "300");
  EXPECT_EQ(hollow->m_bore_diameter_edit->text(), "40");
  EXPECT_EQ(hollow->m_bore_depth_edit->text(), "100");
  EXPECT_TRUE(solid->isVisible());
  EXPECT_FALSE(hollow->isVisible());
  // The page shows its drawing at the top left, on the frame's place.
  const QImage drawing = QImage(":/blank/142.bmp").convertToFormat(QImage::Format_RGB32);
  const QImage shot = Grab(*solid);
  // Two sample points suffice to show that the drawing is there, unscaled and not shifted: both
  // have the same coordinates on the page and in the picture.
  EXPECT_EQ(shot.pixel(5, 5), drawing.pixel(5, 5));
  EXPECT_EQ(shot.pixel(30, 120), drawing.pixel(30, 120));
  EXPECT_EQ(solid->pos(), DluRect(15, 66, 160, 119).topLeft());
  SaveScreen(dlg, "blank_dialog_solid.png");
  // Typing on both pages, switching between them by the radio buttons.
  QTest::keyClicks(solid->m_diameter_edit, "5");  // "1005"
  QTest::mouseClick(dlg.GetHollowRadio(), Qt::LeftButton);
  EXPECT_EQ(dlg.GetType(), 1);
  EXPECT_TRUE(hollow->isVisible());
  EXPECT_FALSE(solid->isVisible());
  hollow->m_bore_depth_edit->setText("250");
  SaveScreen(dlg, "blank_dialog_hollow.png");
  QTest::mouseClick(dlg.GetSolidRadio(), Qt::LeftButton);
  EXPECT_EQ(solid->m_diameter_edit->text(), "1005");
  dlg.SetType(1);
  EXPECT_EQ(hollow->m_bore_depth_edit->text(), "250");
  // Enter and Escape in a page's edit neither accept nor close.
  QTest::keyClick(hollow->m_length_edit, Qt::Key_Return);
  QTest::keyClick(hollow->m_length_edit, Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(g_messages.isEmpty());
}

TEST_F(BlankDlgTest, ChecksInTheirOrderWithTheirMessages) {
  struct Case {
    int type;
    const char* d;
    const char* l;
    const char* bore;
    const char* depth;
    const char* message;  // null: accepted
  };
  const char* dia = "参数设置不正确!直径值为1.0-180.0毫米。";
  const char* len = "参数设置不正确!长度值为60.0-800.0毫米。";
  const char* bore = "参数设置不正确!内孔直径值小于0或大于外径。";
  const char* depth = "参数设置不正确!内孔深度小于0或大于毛坯长度。";
  // The checks run in the order diameter, length, bore, depth, and the first failure gives the
  // only message: 0.9 with 59 reports the diameter, and so does 181 with a bore of 400 and a depth
  // of 900. A bore equal to the outside diameter is refused while 99.9 in 100 passes. A depth may
  // equal the length or be 0.
  const Case cases[] = {
      {0, "180", "800", "", "", nullptr}, {0, "180.5", "300", "", "", dia}, {0, "100", "59", "", "", len},
      {0, "0.9", "59", "", "", dia},      {0, "abc", "300", "", "", dia},   {0, "100", "", "", "", len},
      {0, "nan", "300", "", "", dia},     {0, "100", "inf", "", "", len},   {0, "1", "60", "", "", nullptr},
      {1, "100", "300", "100", "100", bore}, {1, "100", "300", "-1", "100", bore},
      {1, "100", "300", "40", "300.5", depth}, {1, "100", "300", "40", "-0.5", depth},
      {1, "100", "300", "nan", "100", bore},   {1, "100", "300", "40", "abc", depth},
      {1, "181", "300", "400", "900", dia},    {1, "100", "300", "99.9", "300", nullptr},
      {1, "100", "300", "40", "0", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.d + " " + c.l + " " + c.bore + " " + c.depth);
    // A known blank, 300 long with a radius of 34, so each case starts from the same section
    // whatever the case before it installed.
    Machine().GetWorkPiece()->CreateBlank(300, 0, 0, 34);
    const std::vector<tagPoint2D> old = Section();
    g_messages.clear();
    CBlankDlg dlg(Machine().GetWorkPiece(), view_.get());
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return dlg.isVisible(); }));
    dlg.SetType(c.type);
    if (c.type == 0) {
      dlg.GetSolidPage()->m_diameter_edit->setText(c.d);
      dlg.GetSolidPage()->m_length_edit->setText(c.l);
    } else {
      dlg.GetHollowPage()->m_diameter_edit->setText(c.d);
      dlg.GetHollowPage()->m_length_edit->setText(c.l);
      dlg.GetHollowPage()->m_bore_diameter_edit->setText(c.bore);
      dlg.GetHollowPage()->m_bore_depth_edit->setText(c.depth);
    }
    dlg.OnOK();
    if (c.message != nullptr) {
      EXPECT_EQ(g_messages, QStringList{U(c.message)});
      EXPECT_TRUE(dlg.isVisible());
      EXPECT_EQ(Section().size(), old.size());
      continue;
    }
    EXPECT_TRUE(g_messages.isEmpty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const std::vector<tagPoint2D> s = Section();
    // The dialog takes a diameter and the section holds radii: "180" must give a highest point of
    // 90.
    const double radius = std::atof(c.d) / 2;
    double top = 0;
    for (const tagPoint2D& p : s) top = std::max(top, p.y);
    EXPECT_NEAR(top, radius, 1e-6);
    // Depth equal to length means that the bore goes right through. The section then no longer
    // reaches the axis: its lowest point is the bore radius, 99.9 / 2 = 49.95.
    if (c.type == 1 && std::atof(c.depth) == std::atof(c.l)) {
      EXPECT_EQ(s.size(), 4u);  // a through bore: a tube
      double least = 1e9;
      for (const tagPoint2D& p : s) least = std::min(least, p.y);
      EXPECT_NEAR(least, std::atof(c.bore) / 2, 1e-6);
    } else {
      // The accepted hollow case with a depth of 0 ends up here as well: a bore without depth
      // leaves a solid section that reaches down to the axis.
      EXPECT_EQ(s.size(), 4u);  // solid sections
      double least = 1e9;
      for (const tagPoint2D& p : s) least = std::min(least, p.y);
      EXPECT_NEAR(least, 0.0, 1e-9);
    }
  }
}

TEST_F(BlankDlgTest, ABlankTheToolsWouldHitIsRefusedAndAnAcceptedOneClosesTheJaws) {
  // A tool in station 1 and the slide close to the spindle.
  std::vector<CCutTool> tools(5);
  tools[0] = TurningTool();
  CModelToolStage& turret = Machine().GetWorkBench()->GetTurret();
  turret.ReplaceTools(tools.data());
  // Moves the slide in from the clear place that SetUp chose, so that a large blank reaches the
  // tool.
  Machine().GetWorkBench()->SetSlide(20, 450);
  Machine().GetWorkPiece()->CreateBlank(300, 0, 0, 25);
  const std::vector<tagPoint2D> old = Section();
  CModelWorkPiece probe;
  // The same blank that the dialog is given below: length 800, and a diameter of 180 makes a
  // radius of 90. Testing it directly first proves that the slide really stands in its way, so the
  // refusal has the expected cause.
  ASSERT_EQ(probe.CreateBlank(800, 0, 0, 90), 1);
  ASSERT_NE(Machine().TestToolCollision(&probe), 0);
  {
    CBlankDlg dlg(Machine().GetWorkPiece(), view_.get());
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return dlg.isVisible(); }));
    dlg.GetSolidPage()->m_diameter_edit->setText("180");
    dlg.GetSolidPage()->m_length_edit->setText("800");
    dlg.OnOK();
    EXPECT_EQ(g_messages, QStringList{U("工件将与刀具相撞!\n请将刀架移动至安全位置。")});
    EXPECT_TRUE(dlg.isVisible());
    const std::vector<tagPoint2D> now = Section();
    // Has to stop the test on a mismatch, because the loop below uses one index for both sections.
    ASSERT_EQ(now.size(), old.size());
    for (size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i].y, old[i].y);
  }
  // With the chuck output on, an accepted blank closes the jaws on it.
  const u8 y0 = g_plc_y_out[0].load();
  g_plc_y_out[0].store(static_cast<u8>(y0 | 0x40));
  g_messages.clear();
  {
    CBlankDlg dlg(Machine().GetWorkPiece(), view_.get());
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return dlg.isVisible(); }));
    // The slide has not moved, but at 60 by 200 the blank is small enough to stay clear of the
    // tool, so this one is accepted.
    dlg.GetSolidPage()->m_diameter_edit->setText("60");
    dlg.GetSolidPage()->m_length_edit->setText("200");
    dlg.OnOK();
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join("|").toStdString();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
  }
  // The blank's radius is 60 / 2 = 30, and the jaw radius is 20 more than that, so 50.
  EXPECT_NEAR(Machine().GetChuck()->GetJawRadius(), 30.0 + 20.0, 1e-9);
  g_plc_y_out[0].store(y0);
}

}  // namespace
