// CPopupDlg: a front-panel window. A frameless, control-less dialog owned by
// the main window, drawn entirely by its class; where the class says its
// caption is, a left press drags the window.
#pragma once

#include <QDialog>
#include <QPoint>

class CPopupDlg : public QDialog {
 public:
  // Answers of OnNcHitTest.
  enum HitTest { HT_CLIENT, HT_CAPTION };

  CPopupDlg();

  // Makes this a hidden pop-up owned by parent at rect (screen pixels; an
  // empty rectangle when the class sizes itself), then runs the creation and
  // the initialisation of the class. Always true.
  bool Create(const QRect& rect, QWidget* parent);

 protected:
  // Creation (the window exists, still hidden), then initialisation.
  virtual void OnCreate() {}
  virtual void OnInitDialog() {}
  // What the point (client pixels) is: a press on the caption drags.
  virtual HitTest OnNcHitTest(const QPoint& pos) const;

  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool dragging_ = false;
  QPoint drag_offset_;  // press point relative to the window's corner, screen pixels
};
