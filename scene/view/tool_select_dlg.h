// The tool selection dialog over the turret's five tools (four stations and
// the tailstock), with its two controls: the clickable picture strip of the
// positions and the colour-drawn report list of inserts and holders.
#pragma once

#include <QDialog>
#include <QImage>
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "scene/cut_tool.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

constexpr int DLG_OK = 1;
constexpr int DLG_CANCEL = 2;

// Runs the dialog modally over the five tools; DLG_OK or DLG_CANCEL. Changes
// are made in tools as the user works, whatever the result.
int RunToolSelectDlg(std::vector<CCutTool>& tools, QWidget* parent = nullptr);

// A background picture and a row of picture items, one of which the mouse
// selects. The images are not owned.
class CBitmapStripCtrl : public QWidget {
 public:
  struct Item {
    const QImage* frame = nullptr;
    const QImage* picture = nullptr;
    const QImage* selectedPicture = nullptr;
    QRect frameRect;     // source in the frame when not selected
    QRect pictureRect;   // source in the picture
    QRect selectedRect;  // source when selected: in the frame, else in the selected picture
    QRect rect;          // place in the control, also the hit area
    bool selected = false;
  };

  CBitmapStripCtrl(QWidget* parent, int id);

  // Appends an unselected item whose four rectangles are all rect.
  int AddItem(const QImage* frame, const QImage* picture, const QImage* selectedPicture, const QRect& rect);
  Item& GetItem(int i) { return m_items[static_cast<size_t>(i)]; }
  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  int GetSelection() const { return m_selection; }
  // Asks the veto first, then selects n and tells the change; an n naming
  // no item leaves nothing selected and tells nothing.
  void Select(int n);
  // Resizes the control to the picture + 2 at its place; the previous one.
  const QImage* SetBackground(const QImage* bitmap);

  // Asked before the selection moves (control id, current selection); true
  // keeps the current selection.
  std::function<bool(int id, int current)> onQuerySelChange;
  // After it moved (control id, new selection).
  std::function<void(int id, int n)> onSelChanged;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int m_id;
  int m_selection = -1;
  const QImage* m_background = nullptr;
  std::vector<Item> m_items;
};

// A report list with full-row single selection that keeps its selected row
// highlighted without focus and remembers it.
class CColorListCtrl : public QTableWidget {
 public:
  explicit CColorListCtrl(QWidget* parent);

  // A row inside the list is selected and remembered at once; any other
  // value deselects the remembered row.
  void SelectRow(int row);
  int GetRow() const { return m_row; }
  void SetRow(int row) { m_row = row; }
  // Deletes every row and column without notifications; no row is remembered.
  void DeleteAll();
  // Width inside the frame.
  int ClientWidth() const;

  // Item-changed notification: the row and whether it is now selected. A
  // move from one row to another tells the deselection first.
  std::function<void(CColorListCtrl* list, int row, bool selected)> onItemChanged;

 private:
  int m_row = -1;
  bool m_quiet = false;
};

class CToolSelectDlg : public QDialog {
 public:
  static constexpr int IDC_INSERT_LIST = 6000;
  static constexpr int IDC_STRIP = 6001;
  static constexpr int IDC_HOLDER_LIST = 6003;
  static constexpr int ID_KIND_FIRST = 1000;
  static constexpr int ID_HOLDER_FIRST = 1030;
  static constexpr int TAILSTOCK = 4;

  CToolSelectDlg(std::vector<CCutTool>& tools, QWidget* parent = nullptr);
  ~CToolSelectDlg() override;

  // The steps of the dialog (public so that tests drive them as clicks do).
  void OnKindButton(int id);
  void OnHolderButton(int id);
  void OnRemoveTool();
  void OnOK();
  bool ValidatePosition(int p);

  // Presses the kind or holder button of a kind as a click does; false when
  // there is none.
  bool PressKindButton(uint8_t kind);
  bool PressHolderButton(uint8_t holderKind);

  int GetPosition() const { return m_position; }
  uint8_t GetInsertKind() const { return m_insert_kind; }
  uint8_t GetHolderKind() const { return m_holder_kind; }
  CBitmapStripCtrl* GetStrip() const { return m_strip; }
  CColorListCtrl* GetInsertList() const { return m_insert_list; }
  CColorListCtrl* GetHolderList() const { return m_holder_list; }
  QToolButton* GetKindButton(int id) const;
  const std::vector<QToolButton*>& GetHolderButtons() const { return m_holder_buttons; }
  QLineEdit* GetLengthEdit() const { return m_length_edit; }
  QLineEdit* GetRadiusEdit() const { return m_radius_edit; }
  QLabel* GetInsertPicture() const { return m_insert_picture; }
  QLabel* GetToolPicture() const { return m_tool_picture; }
  QPushButton* GetOkButton() const { return m_ok; }
  QPushButton* GetRemoveButton() const { return m_remove; }

 private:
  void CreateControls();
  void InitPositionStrip();
  void OnInitDialog();
  void OnPositionChanged(int n);
  void OnKindChanged();
  void CreateHolderButtons();
  void DestroyHolderButtons();
  void OnHolderChanged();
  void FillInsertList();
  void FillHolderList();
  void OnListItemChanged(CColorListCtrl* list, int row, bool selected);
  void ApplySelection();
  void UpdateEditFields();
  void UpdateInsertPicture();
  void UpdateToolPicture();
  void UpdatePositionItems(int p);
  void Message(const char* text);

  std::vector<CCutTool>& m_tools;
  uint8_t m_insert_kind = kToolKindNone;
  uint8_t m_holder_kind = kToolKindNone;
  int m_kind_button = 0;
  int m_position = -1;

  QImage m_stage_up;
  QImage m_stage_down;
  QImage m_frame;
  QImage m_tool_cells;
  QImage m_stage_back;
  std::map<std::pair<uint8_t, uint8_t>, std::pair<int, int>> m_tool_cell_map;

  CBitmapStripCtrl* m_strip = nullptr;
  CColorListCtrl* m_insert_list = nullptr;
  CColorListCtrl* m_holder_list = nullptr;
  QLabel* m_insert_picture = nullptr;
  QLabel* m_tool_picture = nullptr;
  QLabel* m_length_label = nullptr;
  QLabel* m_radius_label = nullptr;
  QLineEdit* m_length_edit = nullptr;
  QLineEdit* m_radius_edit = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_remove = nullptr;
  QButtonGroup* m_kind_group = nullptr;
  QButtonGroup* m_holder_group = nullptr;
  std::vector<QToolButton*> m_kind_buttons;
  std::vector<QToolButton*> m_holder_buttons;
  std::vector<uint8_t> m_holder_button_kinds;
  QPoint m_kind_anchor;
  QPoint m_holder_anchor;
};

// Dialog units of the dialogs' templates in pixels: the base units of a
// 9-point CJK font on a 96-dpi screen (6 x 12), so 1.5 pixels a unit.
inline int DluX(int x) { return x * 3 / 2; }
inline int DluY(int y) { return y * 3 / 2; }
inline QRect DluRect(int x, int y, int w, int h) { return QRect(DluX(x), DluY(y), DluX(w), DluY(h)); }
// Reads an edit as a float; text that is no number reads as NaN, which
// every range check refuses.
float ReadEditFloat(const QLineEdit* edit);
