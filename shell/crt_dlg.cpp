#include "shell/crt_dlg.h"

#include <QKeyEvent>
#include <QPainter>

#include "controller/firmware/fw.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_message.h"
#include "shell/panel_layout.h"
#include "shell/panel_timer.h"

namespace {
// Shown around the LCD when the bezel picture is missing.
const QColor kBareFrame(0x40, 0x44, 0x4a);
}  // namespace

CCrtDlg::CCrtDlg() = default;

CCrtDlg::~CCrtDlg() {
  CPanelTimer::Leave(this);
  StopController();
}

void CCrtDlg::StopController() {
  // fw_stop runs once: the firmware may have been stopped already.
  if (fw_started_ && fw_is_running() != 0) fw_stop();
}

void CCrtDlg::OnCreate() {
  bezel_ = UiLoadPixmap(BEZEL_PICTURE, "BMP");
  if (bezel_.isNull()) {
    // The controller stays usable: the LCD sits in a plain frame of the
    // bezel's size.
    UiMessageBox("Load image file \"crt.bmp\" error!", parentWidget());
  }
  const QSize size = HasBezel() ? bezel_.size() : QSize(CRT_BEZEL_WIDTH, CRT_BEZEL_HEIGHT);
  setGeometry(0, 0, size.width(), size.height());
  setFixedSize(size);
  lcd_.Create(CLcdWnd::STYLE_CHILD | CLcdWnd::STYLE_VISIBLE | CLcdWnd::STYLE_DISABLED, CRT_LCD_X, CRT_LCD_Y, this,
              LCD_ID);
}

void CCrtDlg::OnInitDialog() {
  UiTrace("fw_start");
  fw_start();
  fw_started_ = true;
  // On the panels' timer: the GUI thread wakes once a period for all of them.
  static_assert(POLL_MS == CPanelTimer::PERIOD_MS);
  CPanelTimer::Join(this, [this] { Poll(); });
}

CPopupDlg::HitTest CCrtDlg::OnNcHitTest(const QPoint&) const { return HT_CAPTION; }

void CCrtDlg::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  if (HasBezel())
    dc.drawPixmap(0, 0, bezel_);
  else
    dc.fillRect(rect(), kBareFrame);
}

void CCrtDlg::Poll() {
  // Only a change of state touches the LCD, so its own timer runs undisturbed.
  const bool running = fw_is_running() != 0;
  if (!running && lcd_.IsRefreshOn())
    lcd_.StopRefresh();
  else if (running && !lcd_.IsRefreshOn())
    lcd_.StartRefresh();
}

void CCrtDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;
  CPopupDlg::keyPressEvent(event);
}
