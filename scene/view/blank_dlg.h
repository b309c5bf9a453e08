// The blank dialog: defines the workpiece blank of the view's machine, a
// solid or a hollow cylinder, and clamps it in the chuck unless the turret
// or a tool would hit it where the slide stands.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QWidget>

#include "scene/view/tool_select_dlg.h"

class QLineEdit;
class QRadioButton;
class CModelWorkPiece;
class CChildView;

// A page of the dialog: its drawing at the top left and its edits on it.
// Enter and Escape inside a page do nothing.
class CBlankPage : public QWidget {
 public:
  CBlankPage(QWidget* parent, const QString& picture);

 protected:
  QLineEdit* AddEdit(int x, int y, float value);
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPixmap m_picture;
};

class CSolidBlankPage : public CBlankPage {
 public:
  explicit CSolidBlankPage(QWidget* parent);
  // Reads the edits; false after showing the first failed check's message.
  bool Validate();

  float m_diameter = 100.0f;
  float m_length = 300.0f;
  QLineEdit* m_diameter_edit;  // 6037
  QLineEdit* m_length_edit;    // 6035
};

class CHollowBlankPage : public CBlankPage {
 public:
  explicit CHollowBlankPage(QWidget* parent);
  bool Validate();

  float m_diameter = 100.0f;
  float m_length = 300.0f;
  float m_bore_diameter = 40.0f;
  float m_bore_depth = 100.0f;
  QLineEdit* m_diameter_edit;       // 6038
  QLineEdit* m_length_edit;         // 6036
  QLineEdit* m_bore_diameter_edit;  // 6039
  QLineEdit* m_bore_depth_edit;     // 6041
};

class CBlankDlg : public QDialog {
 public:
  CBlankDlg(CModelWorkPiece* workpiece, CChildView* view, QWidget* parent = nullptr);
  // Modal; DLG_OK when the blank was installed.
  int DoModal(QWidget* parent = nullptr);
  void OnOK();
  // Shows the page of the type (0 solid, 1 hollow) as a radio click does.
  void SetType(int type);
  int GetType() const { return m_type; }

  CSolidBlankPage* GetSolidPage() const { return m_solid; }
  CHollowBlankPage* GetHollowPage() const { return m_hollow; }
  QRadioButton* GetSolidRadio() const { return m_solid_radio; }
  QRadioButton* GetHollowRadio() const { return m_hollow_radio; }

 private:
  void ShowPage();

  int m_type = 0;
  CModelWorkPiece* m_workpiece;
  CChildView* m_view;
  CSolidBlankPage* m_solid;
  CHollowBlankPage* m_hollow;
  QRadioButton* m_solid_radio;
  QRadioButton* m_hollow_radio;
};
