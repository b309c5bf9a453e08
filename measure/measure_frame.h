// CMeasureFrame: the measurement window for the workpiece's section, a
// top-level window owned by the main window, created hidden at start-up and
// shown by the 3D view's measure command. Its menu and tool bar dock on any
// side; a splitter holds the section view over the segment list. Closing
// hides it: it lives until the program ends.
#pragma once

#include <QMainWindow>
#include <map>

#include "scene/view/measure_window.h"

class CLineInfoView;
class CMeasureView;
class CModelWorkPiece;
class QAction;
class QComboBox;
class QSplitter;
class QToolBar;

class CMeasureFrame : public CMeasureWindow {
 public:
  enum { ID_VIEW_TOOLBAR = 59392 };

  CMeasureFrame();
  ~CMeasureFrame() override;

  // Makes the window, hidden, titled title, owned by owner. Always true.
  bool Create(const QString& title, QWidget* owner);
  // Hands workpiece to the section view and the list, then shows the window.
  void ShowForPart(CModelWorkPiece* workpiece) override;

  CModelWorkPiece* GetPart() const { return m_part; }
  CMeasureView* GetMeasureView() const { return m_view; }
  CLineInfoView* GetLineInfoView() const { return m_list; }
  QToolBar* GetToolBar() const { return m_tool_bar; }
  QToolBar* GetMenuToolBar() const { return m_menu_bar_holder; }
  QComboBox* GetZoomCombo() const { return m_zoom_combo; }
  QSplitter* GetSplitter() const { return m_splitter; }
  // The menu's and the tool bar's actions carry their command id as data.
  QList<QAction*> MenuActions() const;

  // Offered to the section view first, then taken by the frame.
  bool OnCmdMsg(int id);
  void UpdateCheckMarks();

  // The tool bar's 16 x 15 button picture of a command.
  static QIcon ButtonIcon(int id);
  static QIcon WindowIcon();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QAction* MakeAction(const QString& text, int id, bool checkable);
  void CreateMenu();
  void CreateToolBar();

  CModelWorkPiece* m_part = nullptr;
  CMeasureView* m_view = nullptr;
  CLineInfoView* m_list = nullptr;
  QSplitter* m_splitter = nullptr;
  QToolBar* m_tool_bar = nullptr;
  QToolBar* m_menu_bar_holder = nullptr;
  QComboBox* m_zoom_combo = nullptr;
  std::multimap<int, QAction*> m_actions;
};

// The application's one measurement window is g_measure_frame
// (scene/view/measure_window.h), which the 3D view's command shows.
