/*
 * Builds the measurement window and ties its parts together: section view, segment list, menu and
 * tool bar. A menu entry or button is an action carrying a command id; triggering it runs
 * OnCmdMsg, which passes the id to the view or handles it here, and UpdateCheckMarks then copies
 * the resulting state back onto the actions. The zoom combo bypasses this path and calls the view
 * directly. ShowForPart feeds the view first and the list second, because the list reads the
 * view's outlines.
 */
#include "measure/measure_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSplitter>
#include <QToolBar>

#include "measure/line_info_view.h"
#include "measure/measure_view.h"

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

}  // namespace

// The view and list must exist before the bars are made, because CreateToolBar hands its zoom
// combo to the view. UpdateCheckMarks comes last as it reads both the view and m_tool_bar.
CMeasureFrame::CMeasureFrame() {
  m_splitter = new QSplitter(Qt::Vertical, this);
  m_view = new CMeasureView(m_splitter);
  m_list = new CLineInfoView(m_splitter);
  m_splitter->addWidget(m_view);
  m_splitter->addWidget(m_list);
  m_splitter->setSizes({500, 100});
  m_view->SetLineInfoView(m_list);
  m_list->SetMeasureView(m_view);
  setCentralWidget(m_splitter);
  CreateMenu();
  CreateToolBar();
  setWindowIcon(WindowIcon());
  UpdateCheckMarks();
}

CMeasureFrame::~CMeasureFrame() {
  if (g_measure_frame == this) g_measure_frame = nullptr;
}

// A checkable action flips its own mark when clicked; OnCmdMsg then sets it from the real state,
// so choosing the active pick mode again leaves it checked. setChecked does not emit triggered, so
// this cannot loop. An id may be stored twice, for the menu and for the tool bar.
QAction* CMeasureFrame::MakeAction(const QString& text, int id, bool checkable) {
  auto* action = new QAction(text, this);
  action->setData(id);
  action->setCheckable(checkable);
  connect(action, &QAction::triggered, this, [this, id] { OnCmdMsg(id); });
  m_actions.emplace(id, action);
  return action;
}

void CMeasureFrame::CreateMenu() {
  auto* bar = new QMenuBar;
  // Where the platform takes menu bars out of the window, as macOS does, a native bar would leave
  // the holder tool bar empty.
  bar->setNativeMenuBar(false);
  QMenu* measure = bar->addMenu(U("测量(&M)"));
  measure->addAction(MakeAction(U("取点模式"), CMeasureView::ID_PICK_POINT, true));
  measure->addAction(MakeAction(U("取线模式"), CMeasureView::ID_PICK_LINE, true));
  measure->addAction(MakeAction(U("放置原点"), CMeasureView::ID_PLACE_ORIGIN, true));
  QMenu* view = bar->addMenu(U("查看(&V)"));
  QAction* tool = MakeAction(U("工具栏(&T)"), ID_VIEW_TOOLBAR, true);
  tool->setStatusTip(U("显隐工具栏"));
  tool->setToolTip(U("显隐工具栏"));
  view->addAction(tool);
  view->addSeparator();
  view->addAction(MakeAction(U("显示网格(&N)"), CMeasureView::ID_SHOW_GRID, true));
  view->addAction(MakeAction(U("显示原点(&O)"), CMeasureView::ID_SHOW_ORIGIN, true));
  view->addAction(MakeAction(U("显示中轴线(&L)"), CMeasureView::ID_SHOW_CENTRE_LINE, true));
  view->addSeparator();
  QMenu* zoom = view->addMenu(U("缩放比例(&Z)"));
  static const char* const names[5] = {"100%", "200%", "400%", "800%", "1000%"};
  // Relies on the five zoom ids being consecutive and in the order of names.
  for (int k = 0; k < 5; ++k) zoom->addAction(MakeAction(U(names[k]), CMeasureView::ID_ZOOM_1 + k, true));
  // The view changes state without telling the frame, for instance SelectSegment switches the pick
  // mode and SetOriginAt turns the origin on, so the marks are read afresh when a menu opens.
  for (QMenu* m : {measure, view, zoom}) connect(m, &QMenu::aboutToShow, this, [this] { UpdateCheckMarks(); });
  // The menu bar sits in a tool bar of its own so that it docks like the
  // tool bar.
  m_menu_bar_holder = new QToolBar(U("菜单栏"), this);
  m_menu_bar_holder->setObjectName("menubar");
  m_menu_bar_holder->setMovable(true);
  m_menu_bar_holder->setAllowedAreas(Qt::AllToolBarAreas);
  m_menu_bar_holder->addWidget(bar);
  addToolBar(Qt::TopToolBarArea, m_menu_bar_holder);
  addToolBarBreak(Qt::TopToolBarArea);
}

void CMeasureFrame::CreateToolBar() {
  m_tool_bar = new QToolBar(U("工具栏"), this);
  m_tool_bar->setObjectName("toolbar150");
  m_tool_bar->setMovable(true);
  m_tool_bar->setAllowedAreas(Qt::AllToolBarAreas);
  m_tool_bar->setIconSize(QSize(16, 15));
  m_tool_bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  struct Button {
    int id;
    const char* tip;
  };
  static const Button buttons[] = {
      {CMeasureView::ID_PICK_POINT, "取点模式"},     {CMeasureView::ID_PICK_LINE, "取线模式"},
      {CMeasureView::ID_PLACE_ORIGIN, "放置原点"},   {0, nullptr},
      {CMeasureView::ID_SHOW_GRID, "显示/隐藏网格"}, {CMeasureView::ID_SHOW_ORIGIN, "显示/隐藏原点"},
      {CMeasureView::ID_SHOW_CENTRE_LINE, "显示/隐藏中轴线"}, {0, nullptr}};
  for (const Button& b : buttons) {
    if (b.id == 0) {
      m_tool_bar->addSeparator();
      continue;
    }
    QAction* action = MakeAction(U(b.tip), b.id, true);
    action->setIcon(ButtonIcon(b.id));
    action->setToolTip(U(b.tip));
    m_tool_bar->addAction(action);
  }
  m_zoom_combo = new QComboBox(m_tool_bar);
  m_zoom_combo->setObjectName("zoom32808");
  m_zoom_combo->setEditable(false);
  static const char* const names[5] = {"100%", "200%", "400%", "800%", "1000%"};
  // Item data is the zoom factor, not the percentage: 800% carries 8. The view looks its zoom up
  // by this data to choose the item shown.
  static const int values[5] = {1, 2, 4, 8, 10};
  for (int k = 0; k < 5; ++k) m_zoom_combo->addItem(U(names[k]), values[k]);
  m_zoom_combo->setCurrentIndex(0);
  QAction* combo = m_tool_bar->addWidget(m_zoom_combo);
  combo->setData(static_cast<int>(CMeasureView::ID_ZOOM_COMBO));
  // activated reports only the user's choice, so when the view sets the index itself nothing comes
  // back here.
  connect(m_zoom_combo, &QComboBox::activated, this, [this](int index) {
    m_view->OnZoomComboSelected(m_zoom_combo->itemData(index).toInt());
  });
  m_view->SetZoomCombo(m_zoom_combo);
  addToolBar(Qt::TopToolBarArea, m_tool_bar);
  connect(m_tool_bar, &QToolBar::visibilityChanged, this, [this] { UpdateCheckMarks(); });
}

// Sorted by command id; an id that has both a menu entry and a button appears twice.
QList<QAction*> CMeasureFrame::MenuActions() const {
  QList<QAction*> out;
  for (const auto& [id, action] : m_actions) out.push_back(action);
  return out;
}

bool CMeasureFrame::OnCmdMsg(int id) {
  bool handled = false;
  if (CMeasureView::HandlesCommand(id)) {
    handled = m_view->OnCommand(id);
  } else if (id == ID_VIEW_TOOLBAR) {
    m_tool_bar->setVisible(!m_tool_bar->isVisible());
    handled = true;
  }
  UpdateCheckMarks();
  return handled;
}

void CMeasureFrame::UpdateCheckMarks() {
  for (const auto& [id, action] : m_actions) {
    // isHidden tells the bar's own state; isVisible would also be false while the whole frame is
    // hidden and would drop the mark.
    const bool on = id == ID_VIEW_TOOLBAR ? !m_tool_bar->isHidden() : m_view->IsCommandChecked(id);
    action->setChecked(on);
  }
}

bool CMeasureFrame::Create(const QString& title, QWidget* owner) {
  // Qt::Window keeps the frame a top-level window although owner becomes its parent and deletes
  // it.
  setParent(owner, Qt::Window);
  setWindowTitle(title);
  resize(760, 680);
  hide();
  return true;
}

void CMeasureFrame::ShowForPart(CModelWorkPiece* workpiece) {
  m_part = workpiece;
  m_view->SetPart(workpiece);
  m_list->SetPart(workpiece, m_view);
  // The view's SetPart puts the zoom back to 1, so the zoom marks may have changed.
  UpdateCheckMarks();
  show();
}

void CMeasureFrame::closeEvent(QCloseEvent* event) {
  // Ignoring the event stops Qt from closing the window, so the view, list and settings survive
  // for the next ShowForPart.
  hide();
  event->ignore();
}

void CMeasureFrame::showEvent(QShowEvent* event) {
  setEnabled(true);
  QMainWindow::showEvent(event);
}

void CMeasureFrame::hideEvent(QHideEvent* event) {
  setEnabled(true);
  QMainWindow::hideEvent(event);
}

// An id with no picture of its own gives a plain grey square.
QIcon CMeasureFrame::ButtonIcon(int id) {
  QPixmap pm(16, 15);
  pm.fill(QColor(192, 192, 192));
  QPainter p(&pm);
  p.setPen(Qt::black);
  switch (id) {
    case CMeasureView::ID_PICK_POINT:
      p.setBrush(Qt::red);
      p.drawEllipse(QRect(5, 4, 6, 6));
      break;
    case CMeasureView::ID_PICK_LINE:
      p.setPen(QPen(Qt::blue, 2));
      p.drawLine(2, 12, 13, 2);
      break;
    case CMeasureView::ID_PLACE_ORIGIN:
      p.setBrush(Qt::yellow);
      p.drawEllipse(QRect(3, 2, 10, 10));
      p.setPen(Qt::red);
      p.drawLine(4, 7, 12, 7);
      p.drawLine(8, 3, 8, 11);
      break;
    case CMeasureView::ID_SHOW_GRID:
      p.setPen(Qt::darkGray);
      for (int k = 2; k < 15; k += 4) {
        p.drawLine(k, 1, k, 13);
        p.drawLine(1, k, 14, k);
      }
      break;
    case CMeasureView::ID_SHOW_ORIGIN:
      p.setBrush(Qt::white);
      p.drawEllipse(QRect(2, 1, 12, 12));
      p.setBrush(Qt::yellow);
      p.drawEllipse(QRect(4, 3, 8, 8));
      break;
    case CMeasureView::ID_SHOW_CENTRE_LINE: {
      QPen pen(Qt::red, 1, Qt::DashDotLine);
      p.setPen(pen);
      p.drawLine(0, 7, 15, 7);
      break;
    }
    default: break;
  }
  return QIcon(pm);
}

QIcon CMeasureFrame::WindowIcon() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(Qt::black);
  p.setBrush(QBrush(QColor(0, 100, 255), Qt::FDiagPattern));
  p.drawRect(1, 4, 13, 7);
  p.setPen(Qt::red);
  p.drawLine(0, 8, 15, 8);
  return QIcon(pm);
}
