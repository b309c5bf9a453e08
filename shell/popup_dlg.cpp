/*
 * Lets a frameless window be dragged by whatever area its class reports as caption: a press there
 * stores the grab offset, moves apply it, and the left release ends the drag.
 */
#include "shell/popup_dlg.h"

#include <QMouseEvent>

CPopupDlg::CPopupDlg() : QDialog(nullptr) {}

bool CPopupDlg::Create(const QRect& rect, QWidget* parent) {
  setParent(parent, Qt::Tool | Qt::FramelessWindowHint);
  setGeometry(rect);
  OnCreate();
  OnInitDialog();
  return true;
}

CPopupDlg::HitTest CPopupDlg::OnNcHitTest(const QPoint&) const { return HT_CLIENT; }

void CPopupDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnNcHitTest(event->position().toPoint()) == HT_CAPTION) {
    dragging_ = true;
    // Press at (110, 90) with the window at (100, 80) stores (10, 10); moving to (150, 95) then
    // puts the window at (140, 85).
    drag_offset_ = event->globalPosition().toPoint() - pos();
    event->accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

void CPopupDlg::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - drag_offset_);
    event->accept();
    return;
  }
  QDialog::mouseMoveEvent(event);
}

void CPopupDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ && event->button() == Qt::LeftButton) {
    dragging_ = false;
    event->accept();
    return;
  }
  QDialog::mouseReleaseEvent(event);
}
