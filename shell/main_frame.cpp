/*
 * Builds the main window around the 3D view and the controller's panels, and routes commands
 * between them. StartUp creates the measuring window, the MDI child and the panels; ShowStart then
 * shows the window and queues the start layout, which needs a real client area. A triggered action
 * ends in OnCommand, which offers the id to the view first and handles the rest itself.
 * UpdateActions sets the action states from the view, the bars and crt_, after commands, when a
 * menu opens and on a timer. The map actions_ links menus, tool bar and states by command id.
 */
#include "shell/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionTitleBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "measure/measure_frame.h"
#include "platform/ui/strings.h"
#include "scene/model_mac.h"
#include "scene/view/child_view.h"
#include "shell/window_layout.h"
#include "shell/x_indicators.h"

namespace {

// A command's prompt (status tip) and tip (tool tip): its string before and
// after the line break.
QString Prompt(int id) { return QString::fromUtf8(ShellString(id)).section('\n', 0, 0); }
// A string without a line break has no second section: the tip is then empty and MakeAction leaves
// Qt's default tool tip in place.
QString Tip(int id) { return QString::fromUtf8(ShellString(id)).section('\n', 1, 1); }

// The tool bar's 18 x 18 pictures.
QIcon ToolIcon(int id) {
  // The same size as the icon size set in BuildToolBar, so the pictures are not scaled.
  QPixmap pm(18, 18);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor dark(40, 40, 40), blue(40, 90, 200), grey(150, 150, 150), red(200, 40, 40);
  // With a one-pixel pen drawRect covers one column and one row more than the rectangle: QRect(1,
  // 2, 7, 14) paints x 1 to 8 and y 2 to 16. Pen and brush stay set afterwards, so shapes drawn
  // next without setting their own take the last fill.
  auto frame = [&](const QRect& r, const QColor& fill) {
    p.setPen(dark);
    p.setBrush(fill);
    p.drawRect(r);
  };
  switch (id) {
    case 32771:  // view left, screen and keypad right top, keys below
      frame(QRect(1, 2, 7, 14), QColor(200, 220, 255));
      frame(QRect(9, 2, 4, 6), blue);
      frame(QRect(13, 2, 4, 6), grey);
      frame(QRect(9, 9, 8, 4), grey);
      break;
    case 32772:  // view left, screen and keypad in a column, keys at the right edge
      frame(QRect(1, 2, 6, 14), QColor(200, 220, 255));
      frame(QRect(8, 2, 5, 6), blue);
      frame(QRect(8, 9, 5, 7), grey);
      frame(QRect(14, 2, 3, 14), grey);
      break;
    case 32787:  // view on top, panels along the bottom
      frame(QRect(1, 1, 16, 8), QColor(200, 220, 255));
      frame(QRect(1, 10, 6, 4), blue);
      frame(QRect(8, 10, 5, 4), grey);
      frame(QRect(1, 14, 16, 3), grey);
      break;
    case 32773:  // the view alone
      frame(QRect(1, 1, 16, 16), QColor(200, 220, 255));
      p.setPen(dark);
      p.drawLine(4, 4, 8, 4), p.drawLine(4, 4, 4, 8);
      p.drawLine(13, 13, 9, 13), p.drawLine(13, 13, 13, 9);
      break;
    case 32809:  // from above: an eye over a plate
    case 32812:  // from the right
    case 32811: {  // from the front
      frame(QRect(3, 3, 12, 12), QColor(230, 230, 230));
      p.setPen(QPen(blue, 2));
      // The three views share the plate. The first two add an arrow whose head ends at (9, 7) or
      // (11, 9), the third a circle in the middle.
      if (id == 32809) p.drawLine(9, 1, 9, 7), p.drawLine(6, 4, 9, 7), p.drawLine(12, 4, 9, 7);
      if (id == 32812) p.drawLine(17, 9, 11, 9), p.drawLine(14, 6, 11, 9), p.drawLine(14, 12, 11, 9);
      if (id == 32811) p.drawEllipse(QPoint(9, 9), 3, 3);
      break;
    }
    case 32786:  // whole machine: bed with headstock
      frame(QRect(1, 11, 16, 5), grey);
      frame(QRect(1, 4, 6, 7), QColor(90, 140, 140));
      frame(QRect(10, 7, 5, 4), blue);
      break;
    case 32781:  // travel range: arrows to both ends
      p.setPen(QPen(red, 2));
      p.drawLine(2, 9, 16, 9);
      p.drawLine(2, 9, 5, 6), p.drawLine(2, 9, 5, 12);
      p.drawLine(16, 9, 13, 6), p.drawLine(16, 9, 13, 12);
      break;
    case 32785:  // spindle: chuck and bar
      frame(QRect(1, 3, 6, 12), QColor(90, 140, 140));
      frame(QRect(7, 7, 10, 4), QColor(200, 200, 200));
      break;
    case 32782:  // section: half bar hatched
      frame(QRect(1, 5, 16, 8), QColor(220, 220, 220));
      p.setPen(dark);
      // Five strokes, starting at x = 2, 5, 8, 11 and 14, each three pixels across and three down,
      // so only the lower half is hatched.
      for (int x = 2; x < 17; x += 3) p.drawLine(x, 9, x + 3, 12);
      p.drawLine(1, 9, 17, 9);
      break;
    case 32788:  // controller: screen with a keypad
      frame(QRect(1, 2, 10, 9), QColor(40, 60, 120));
      frame(QRect(12, 2, 5, 14), grey);
      frame(QRect(1, 12, 10, 4), grey);
      break;
    case 32777: {  // tool: holder and insert
      frame(QRect(2, 6, 10, 5), grey);
      QPolygon insert;
      insert << QPoint(11, 4) << QPoint(17, 8) << QPoint(11, 13);
      p.setBrush(QColor(220, 180, 40));
      p.drawPolygon(insert);
      break;
    }
    case 32778:  // blank: a bar
      frame(QRect(1, 5, 16, 8), QColor(200, 200, 200));
      p.setPen(dark);
      p.drawLine(5, 5, 5, 13);
      break;
    case 32792:  // measure: a rule with a caliper jaw
      frame(QRect(1, 10, 16, 5), QColor(240, 220, 140));
      p.setPen(dark);
      for (int x = 3; x < 17; x += 3) p.drawLine(x, 10, x, 12);
      p.drawLine(3, 3, 3, 10), p.drawLine(14, 3, 14, 10), p.drawLine(3, 5, 14, 5);
      break;
    // An id without a picture gets a fully transparent icon.
    default:
      break;
  }
  return QIcon(pm);
}

// Qt's MDI title bars always draw a close button; the child frame has none.
class NoCloseButtonStyle : public QProxyStyle {
 public:
  // The option is const, so the close button's bit is cleared in a copy. Anything that is not a
  // title bar, or whose option does not cast to one, is drawn unchanged.
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    if (control == CC_TitleBar) {
      if (const auto* bar = qstyleoption_cast<const QStyleOptionTitleBar*>(option)) {
        QStyleOptionTitleBar copy(*bar);
        copy.subControls &= ~SC_TitleBarCloseButton;
        QProxyStyle::drawComplexControl(control, &copy, painter, widget);
        return;
      }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
  }
  // Leaving the button undrawn is not enough, since its place would still answer to the mouse. A
  // hit there counts as the title label, so a press acts as on the rest of the bar.
  SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& pos,
                                   const QWidget* widget) const override {
    const SubControl hit = QProxyStyle::hitTestComplexControl(control, option, pos, widget);
    return control == CC_TitleBar && hit == SC_TitleBarCloseButton ? SC_TitleBarLabel : hit;
  }
};

}  // namespace

// Used by the constructor and again by addSubWindow in CreateChild, so that adding the child to
// the MDI area does not bring other window flags with it.
Qt::WindowFlags CChildFrame::ChildFlags() {
  return Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint;
}

CChildFrame::CChildFrame(QWidget* parent) : QMdiSubWindow(parent) {
  // No close button; minimise and maximise stay.
  setWindowFlags(ChildFlags());
  auto* style = new NoCloseButtonStyle;
  // setStyle does not take ownership; the parent is what deletes the style along with the frame.
  style->setParent(this);
  setStyle(style);
  setWindowTitle(QString::fromUtf8(ShellString(IDS_CHILD_TITLE)).section('\n', 1, 1));
}

void CChildFrame::SetView(CChildView* view, QWidget* container) {
  view_ = view;
  setWidget(container);
  // Focus given to the frame goes on to the container, and so to the view inside it.
  setFocusProxy(container);
}

// The child cannot be closed on its own, whatever asks for it. It lives until the main frame's
// destructor deletes it, so child_ and the view pointer hold until then.
void CChildFrame::closeEvent(QCloseEvent* event) { event->ignore(); }

CMainFrame::CMainFrame() {
  setWindowTitle(QString::fromUtf8(ShellString(IDS_MAIN_TITLE)));
  mdi_ = new QMdiArea(this);
  setCentralWidget(mdi_);
  // The viewport is the client area the panels are laid out over; eventFilter watches its resizes
  // during start-up.
  mdi_->viewport()->installEventFilter(this);
  // The menus come first: they create the actions that BuildToolBar looks up by id.
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();
  report_.Create(this);
  SetMainReportWindow(&report_);
  // Collision and limit reports of the 3D view, shown from its motion thread.
  SetSceneReportHook([](const char* text, const char* caption) { ShowReport(text, caption); });
  auto* refresh = new QTimer(this);
  connect(refresh, &QTimer::timeout, this, &CMainFrame::UpdateActions);
  // The tool bar and the lock indicators are in sight all the time, so refreshing only when a menu
  // opens would leave them out of date.
  refresh->start(ACTION_REFRESH_MS);
}

CMainFrame::~CMainFrame() {
  // The controller stops first and writes its image; the view then takes
  // the moves it pushed before it stopped and writes "data.bin", so the two
  // files hold the slides at one moment. The view's motion thread ends
  // before the report window does.
  crt_.StopController();
  // The container owns the view's window and the child frame owns the container, so this deletes
  // the view too. Left to Qt's parent clean-up, it would happen only in the base class destructor,
  // after members such as report_ are gone.
  delete child_;
  child_ = nullptr;
  SetSceneReportHook(nullptr);
  SetMainReportWindow(nullptr);
}

// Makes the action for a command and enters it in actions_. Each id should be made once: a second
// action would replace the first in the map, and the first, still in its menu, would no longer be
// updated.
QAction* CMainFrame::MakeAction(int id, const char* text) {
  auto* action = new QAction(QString::fromUtf8(text), this);
  action->setData(id);
  const QString prompt = Prompt(id);
  if (!prompt.isEmpty()) action->setStatusTip(prompt);
  const QString tip = Tip(id);
  if (!tip.isEmpty()) action->setToolTip(tip);
  connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
  actions_[id] = action;
  return action;
}

// Gives null for an id that MakeAction has not seen. The builders and UpdateActions use the result
// without a test, so every id they ask for must have its action already.
QAction* CMainFrame::Action(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::BuildMenus() {
  QMenuBar* bar = menuBar();
  auto popup = [this, bar](const char* title) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(title));
    // Brings the states up to date as the menu opens, rather than leaving them as the last timer
    // tick found them.
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateActions);
    return menu;
  };
  QMenu* file = popup("文件(&F)");
  file->addAction(MakeAction(32790, "保存零件(&S)"));
  file->addAction(MakeAction(32791, "载入零件(&L)"));
  file->addSeparator();
  file->addAction(MakeAction(ID_APP_EXIT, "退出(&X)"));
  QMenu* machine = popup("机床(&M)");
  machine->addAction(MakeAction(32777, "选择刀具..."));
  QMenu* part = popup("工件(&P)");
  part->addAction(MakeAction(32779, "拆除工件(&U)"));
  part->addSeparator();
  part->addAction(MakeAction(32778, "定义毛坯(&S)..."));
  part->addSeparator();
  part->addAction(MakeAction(32792, "剖面测量(&M)"));
  QMenu* window = popup("窗口(&W)");
  window->addAction(MakeAction(ID_LAYOUT_KEYBOARD_HORIZONTAL, "横向键盘布局(&H)"));
  window->addAction(MakeAction(ID_LAYOUT_KEYBOARD_VERTICAL, "竖向键盘布局(&V)"));
  window->addAction(MakeAction(ID_LAYOUT_HORIZONTAL_VIEW, "水平视图布局(&R)"));
  window->addAction(MakeAction(ID_LAYOUT_MAXIMAL_VIEW, "最大视图布局(&M)"));
  QMenu* view = popup("查看(&V)");
  view->addAction(MakeAction(ID_VIEW_TOOLBAR, "工具栏(&T)"));
  view->addAction(MakeAction(ID_VIEW_STATUS_BAR, "状态栏(&S)"));
  view->addSeparator();
  QMenu* range = view->addMenu(QString::fromUtf8("3D显示范围"));
  connect(range, &QMenu::aboutToShow, this, &CMainFrame::UpdateActions);
  range->addAction(MakeAction(32786, "机床整体"));
  range->addAction(MakeAction(32781, "行程极限"));
  range->addAction(MakeAction(32785, "主轴部分"));
  view->addSeparator();
  view->addAction(MakeAction(32809, "俯视"));
  view->addAction(MakeAction(32812, "右视"));
  view->addAction(MakeAction(32811, "前视"));
  view->addSeparator();
  view->addAction(MakeAction(ID_TOGGLE_CONTROLLER, "数控系统(&C)"));
  view->addAction(MakeAction(32782, "零件剖面(&P)"));
  QMenu* help = popup("帮助(&H)");
  help->addAction(MakeAction(ID_APP_ABOUT, "关于 TVX数控模拟软件(&A)..."));
  // Qt flips a checkable action by itself when it is triggered. The UpdateActions call at the end
  // of OnCommand then sets the mark from the real state, so a command that changed nothing does
  // not leave a wrong mark.
  for (int id : {int(ID_VIEW_TOOLBAR), int(ID_VIEW_STATUS_BAR), int(ID_TOGGLE_CONTROLLER), 32782, 32792})
    Action(id)->setCheckable(true);
  // Ctrl+N: the framework's new command, which does nothing here.
  QAction* file_new = MakeAction(ID_FILE_NEW, "");
  file_new->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  // The action is in no menu, and a shortcut works only for an action that belongs to a widget;
  // adding it to the window provides that.
  addAction(file_new);
}

// The tool bar from left to right, 0 standing for a separator. Every other id needs an action made
// in BuildMenus.
const std::vector<int>& CMainFrame::ToolBarIds() {
  static const std::vector<int> ids = {32771, 32772, 32787, 32773, 0,     32809, 32812, 32811, 0,     32786,
                                       32781, 32785, 0,     32782, 32788, 0,     32777, 32778, 0,     32792};
  return ids;
}

void CMainFrame::BuildToolBar() {
  toolbar_ = new QToolBar(QStringLiteral("Standard"), this);
  toolbar_->setObjectName("Standard");
  toolbar_->setIconSize(QSize(18, 18));
  toolbar_->setMovable(false);
  for (int id : ToolBarIds()) {
    if (id == 0) {
      toolbar_->addSeparator();
      continue;
    }
    QAction* action = Action(id);
    action->setIcon(ToolIcon(id));
    toolbar_->addAction(action);
  }
  addToolBar(Qt::TopToolBarArea, toolbar_);
}

void CMainFrame::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  idle_ = new QLabel(QString::fromUtf8(ShellString(IDS_IDLE)), bar);
  bar->addWidget(idle_, 1);
  const int ids[3] = {IDS_INDICATOR_CAPS, IDS_INDICATOR_NUM, IDS_INDICATOR_SCRL};
  for (int i = 0; i < 3; ++i) {
    indicators_[i] = new QLabel(bar);
    indicators_[i]->setFrameShape(QFrame::Panel);
    indicators_[i]->setFrameShadow(QFrame::Sunken);
    indicators_[i]->setAlignment(Qt::AlignCenter);
    // The label is empty while its lock is off, so the width for the text is reserved in advance
    // and the status bar does not shift. A text 30 pixels wide gets a label of at least 42.
    indicators_[i]->setMinimumWidth(indicators_[i]->fontMetrics().horizontalAdvance(
                                        QString::fromUtf8(ShellString(ids[i]))) + 12);
    bar->addPermanentWidget(indicators_[i]);
  }
  UpdateIndicators();
}

// Null as long as there is no child frame, so callers have to test the result.
CChildView* CMainFrame::View() const { return child_ != nullptr ? child_->View() : nullptr; }

void CMainFrame::StartUp() {
  auto* measure = new CMeasureFrame;
  measure->Create(QString::fromUtf8(ShellString(IDS_MEASURE_TITLE)), this);
  g_measure_frame = measure;
  CreateChild();
  CreatePanels();
}

bool CMainFrame::CreateChild() {
  auto* view = new CChildView;
  view->SetDialogParent(this);
  // OnCreate runs before the view has a container to own it, so after a failure it must be deleted
  // here. StartUp carries on and still creates the panels.
  if (view->OnCreate() != 0) {
    delete view;
    return false;
  }
  child_ = new CChildFrame;
  // The view is a QWindow, which cannot go into the MDI area directly. The container wraps it as a
  // widget and takes ownership of it.
  QWidget* container = QWidget::createWindowContainer(view, child_);
  container->setFocusPolicy(Qt::StrongFocus);
  child_->SetView(view, container);
  mdi_->addSubWindow(child_, CChildFrame::ChildFlags());
  child_->show();
  return true;
}

bool CMainFrame::CreatePanels() {
  keypad_.Create(this);
  machine_keys_.Create(this);
  operator_panel_.Create(this);
  crt_.Create(QRect(), this);
  machine_keys_.SetOperatorPanel(&operator_panel_);
  panels_created_ = true;
  // Qt lays a window out only when it shows: the start layout waits for the
  // client area.
  start_layout_pending_ = true;
  // When main calls StartUp the window is not visible yet, so this is passed over and ShowStart
  // queues the layout.
  if (isVisible()) QTimer::singleShot(0, this, &CMainFrame::ApplyStartLayout);
  return true;
}

void CMainFrame::ShowStart() {
  // A bare X server has no window manager to honour the maximise request.
  if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
  showMaximized();
  activateWindow();
  // Queued rather than called, so that the event loop runs before the client area is measured.
  if (start_layout_pending_) QTimer::singleShot(0, this, &CMainFrame::ApplyStartLayout);
  // A window manager may still resize the window once: the start layout
  // follows client-area changes for a moment.
  QTimer::singleShot(1500, this, [this] { start_layout_pending_ = false; });
}

// May run several times during start-up, once for each queued call. Each run plans afresh from the
// current client area, so the last one counts.
void CMainFrame::ApplyStartLayout() {
  if (!panels_created_ || !isVisible()) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  ApplyLayout(StartLayout(screen != nullptr ? screen->geometry().width() : 0));
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  // The layout is put off until the resize has been dealt with. Moving the tool bar may resize the
  // viewport and queue another run, but that run finds the bar in place. The event itself is
  // always passed on.
  if (watched == mdi_->viewport() && event->type() == QEvent::Resize && start_layout_pending_ && isVisible())
    QTimer::singleShot(0, this, &CMainFrame::ApplyStartLayout);
  return QMainWindow::eventFilter(watched, event);
}

// In screen coordinates, because the panels are windows of their own and are moved in those.
QRect CMainFrame::ClientRect() const {
  const QWidget* client = mdi_->viewport();
  return QRect(client->mapToGlobal(QPoint(0, 0)), client->size());
}

void CMainFrame::ApplyLayout(int layout) {
  last_layout_ = layout;
  const Qt::ToolBarArea area = layout == LAYOUT_HORIZONTAL_VIEW ? Qt::LeftToolBarArea : Qt::TopToolBarArea;
  if (toolBarArea(toolbar_) != area) {
    // The hidden state is carried across the move, so a tool bar that was switched off stays off.
    const bool hidden = toolbar_->isHidden();
    addToolBar(area, toolbar_);
    toolbar_->setHidden(hidden);
  }
  // For a number outside 0 to 3 the tool bar has already gone to the top edge, but the panels and
  // the child stay as they are.
  if (layout < 0 || layout > 3) {
    activateWindow();
    return;
  }
  // The client area after the tool bar moved.
  if (QLayout* l = this->layout()) l->activate();
  const EdgeRect a = EdgeRect::FromQRect(ClientRect());
  // Needs no plan: the panels are hidden where they stand, and a later layout places and shows
  // them again.
  if (layout == LAYOUT_MAXIMAL_VIEW) {
    keypad_.hide();
    machine_keys_.hide();
    crt_.hide();
    operator_panel_.hide();
    if (child_ != nullptr) child_->showMaximized();
    activateWindow();
    return;
  }
  int keypad_form = 0, machine_form = 0;
  LayoutPanelForms(layout, &keypad_form, &machine_form);
  // The forms are set before the sizes are read, because SetLayout resizes the panels. A keypad
  // going from small to big grows from 380 to 540 pixels in width, and PlanLayout has to see the
  // 540.
  keypad_.SetLayout(keypad_form);
  machine_keys_.SetLayout(machine_form);
  const LayoutPlan plan = PlanLayout(layout, a, keypad_.size(), machine_keys_.size(), crt_.size(),
                                     operator_panel_.size());
  keypad_.move(plan.keypad);
  machine_keys_.move(plan.machine);
  crt_.move(plan.crt);
  // Moved but not shown, unlike the other three: the operator panel keeps the visibility it had.
  operator_panel_.move(plan.op);
  crt_.show();
  keypad_.show();
  machine_keys_.show();
  if (child_ != nullptr) {
    // The child leaves the maximised state first, so that the planned geometry applies to it as a
    // normal window.
    child_->showNormal();
    child_->setGeometry(plan.child);
    child_->show();
  }
  activateWindow();
}

void CMainFrame::ToggleController() {
  // crt_ alone decides for all four windows, so a mixed state becomes uniform: with crt_ shown and
  // the keypad hidden, all four end up hidden. The machine keys' toggle notices the operator
  // panel's change at its next timer tick.
  if (crt_.isHidden()) {
    crt_.show();
    keypad_.show();
    machine_keys_.show();
    operator_panel_.show();
  } else {
    crt_.hide();
    keypad_.hide();
    machine_keys_.hide();
    operator_panel_.hide();
  }
}

void CMainFrame::ShowAbout() {
  // Modal and on the stack: exec returns when the box is closed, and the widgets and layouts made
  // with new are freed with the box as their parent.
  QDialog box(this);
  box.setWindowTitle(QString::fromUtf8("关于 TVX数控模拟软件"));
  auto* layout = new QVBoxLayout(&box);
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel(&box);
  icon->setPixmap(windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32)
                                        : windowIcon().pixmap(32, 32));
  row->addWidget(icon);
  row->addWidget(new QLabel(QString::fromUtf8(ABOUT_LINE), &box), 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(&box);
  buttons->addButton(QString::fromUtf8("确定"), QDialogButtonBox::AcceptRole);
  connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  box.exec();
}

void CMainFrame::OnCommand(int id) {
  CChildView* view = View();
  // The view has first refusal. When it returns true the command is done, and the switch below is
  // not reached even for an id listed there.
  if (view != nullptr && view->OnCommand(id)) {
    UpdateActions();
    return;
  }
  switch (id) {
    case ID_LAYOUT_KEYBOARD_HORIZONTAL: ApplyLayout(0), update(); break;
    case ID_LAYOUT_KEYBOARD_VERTICAL: ApplyLayout(1), update(); break;
    case ID_LAYOUT_HORIZONTAL_VIEW: ApplyLayout(2), update(); break;
    case ID_LAYOUT_MAXIMAL_VIEW: ApplyLayout(3), update(); break;
    case ID_TOGGLE_CONTROLLER: ToggleController(); break;
    case ID_VIEW_TOOLBAR: toolbar_->setVisible(!toolbar_->isVisible()); break;
    case ID_VIEW_STATUS_BAR: statusBar()->setVisible(!statusBar()->isVisible()); break;
    case ID_APP_ABOUT: ShowAbout(); break;
    case ID_APP_EXIT: close(); break;
    case ID_FILE_NEW:
    default: break;
  }
  UpdateActions();
}

void CMainFrame::UpdateActions() {
  CChildView* view = View();
  for (auto& [id, action] : actions_) {
    if (CChildView::HandlesCommand(id)) {
      // Commands of the view are disabled while there is no view; the frame's own commands stay
      // enabled.
      action->setEnabled(view != nullptr && view->IsCommandEnabled(id));
      if (action->isCheckable()) action->setChecked(view != nullptr && view->IsCommandChecked(id));
    }
  }
  Action(ID_TOGGLE_CONTROLLER)->setChecked(crt_.isVisible());
  // isHidden reports just the bar's own setting. isVisible would also be false while the main
  // window is not shown, and the mark would drop although the bar is switched on.
  Action(ID_VIEW_TOOLBAR)->setChecked(!toolbar_->isHidden());
  Action(ID_VIEW_STATUS_BAR)->setChecked(!statusBar()->isHidden());
  UpdateIndicators();
}

void CMainFrame::UpdateIndicators() {
  static const char* const kNames[3] = {"Caps Lock", "Num Lock", "Scroll Lock"};
  static const int kIds[3] = {IDS_INDICATOR_CAPS, IDS_INDICATOR_NUM, IDS_INDICATOR_SCRL};
  void* display = nullptr;
  // On a platform other than X11 the interface is null, display stays null and all three
  // indicators stay blank.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) display = x11->display();
  for (int i = 0; i < 3; ++i) {
    const bool on = display != nullptr && XNamedIndicatorOn(display, kNames[i]);
    indicators_[i]->setText(on ? QString::fromUtf8(ShellString(kIds[i])) : QString());
  }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  // Quits explicitly, because panels still open would keep Qt from ending the event loop by itself
  // when the main window closes. A refused close leaves the program running.
  if (event->isAccepted()) QCoreApplication::quit();
}
