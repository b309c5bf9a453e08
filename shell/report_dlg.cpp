#include "shell/report_dlg.h"

#include <QFontMetrics>
#include <QMetaObject>
#include <QPainter>
#include <QStyle>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <optional>

#include "platform/ui/strings.h"

namespace {

constexpr int kIconSize = 32;
const QSize kButtonSize(75, 23);

// The main window's report window, guarded so that a worker thread never
// posts to a window that is going away.
std::mutex s_report_mutex;
CReportDlg* s_report_window;

// A report from another thread on its way to the GUI thread.
struct PendingReport {
  QString text;
  QString caption;
  QIcon icon;
};
std::optional<PendingReport> s_pending;

}  // namespace

CReportDlg::CReportDlg() : QDialog(nullptr), icon_ctrl_(this), ok_(this) {}

bool CReportDlg::Create(QWidget* parent) {
  setParent(parent, Qt::Dialog | Qt::WindowStaysOnTopHint);
  setWindowTitle("报告窗口");
  icon_ctrl_.setGeometry(11, 11, kIconSize, kIconSize);
  icon_ctrl_.setProperty("id", ICON_ID);
  ok_.setText("确定");
  ok_.resize(kButtonSize);
  ok_.setDefault(true);
  connect(&ok_, &QPushButton::clicked, this, [this] { hide(); });
  icon_ = style()->standardIcon(QStyle::SP_MessageBoxCritical);
  caption_ = QString::fromUtf8(ShellString(IDS_APP_TITLE));
  text_ = "Report information";
  return true;
}

void CReportDlg::Show(const QString& text, const QString& caption, const QIcon& icon) {
  text_ = text;
  caption_ = caption.isNull() ? QString::fromUtf8(ShellString(IDS_APP_TITLE)) : caption;
  icon_ = icon.isNull() ? style()->standardIcon(QStyle::SP_MessageBoxCritical) : icon;
  if (!isVisible()) show();
  FitToText();
  raise();
  activateWindow();
  update();
}

void CReportDlg::FitToText() {
  icon_ctrl_.setPixmap(icon_.pixmap(kIconSize, kIconSize));
  // Measured without word wrap: only the text's own line breaks add height.
  const QFontMetrics fm(font());
  const int h = fm.boundingRect(QRect(0, 0, TEXT_BOX_WIDTH, TEXT_BOX_HEIGHT), Qt::AlignLeft | Qt::AlignTop, text_)
                    .height();
  setWindowTitle(caption_);
  resize(WIDTH, std::max(h + FRAME_HEIGHT, MIN_HEIGHT));
  if (QWidget* owner = parentWidget()) {
    // Frame over frame, as far as the window system has told the frame yet.
    const QPoint centre = owner->frameGeometry().center();
    const QSize frame = frameGeometry().size();
    move(centre.x() - (frame.width() - 1) / 2, centre.y() - (frame.height() - 1) / 2);
  }
  const QRect client = rect();
  ok_.move((client.left() + client.left() + client.width() - ok_.width()) / 2,
           client.top() + client.height() - ok_.height() - 10);
}

void CReportDlg::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  dc.setFont(font());
  dc.setPen(palette().color(QPalette::WindowText));
  dc.drawText(QRect(TEXT_LEFT, TEXT_TOP, TEXT_BOX_WIDTH, TEXT_BOX_HEIGHT),
              Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

void SetMainReportWindow(CReportDlg* dlg) {
  std::lock_guard<std::mutex> lock(s_report_mutex);
  s_report_window = dlg;
  s_pending.reset();
}

void ShowReport(const char* text, const char* caption, const QIcon& icon) {
  PendingReport report{QString::fromUtf8(text != nullptr ? text : ""),
                       caption != nullptr ? QString::fromUtf8(caption) : QString(), icon};
  std::unique_lock<std::mutex> lock(s_report_mutex);
  CReportDlg* dlg = s_report_window;
  if (dlg == nullptr) return;
  if (QThread::currentThread() == dlg->thread()) {
    // Newer than anything still on its way. Only this thread can destroy the
    // window, so it stays valid unlocked.
    s_pending.reset();
    lock.unlock();
    dlg->Show(report.text, report.caption, report.icon);
    return;
  }
  // The newest message waits for the GUI thread; one that has not been shown
  // yet is replaced, so a busy caller never floods the GUI. The queued call
  // goes with the window if the window goes first: shutting down never waits
  // for the caller, nor the caller for the GUI.
  const bool posted = s_pending.has_value();
  s_pending = std::move(report);
  if (posted) return;
  QMetaObject::invokeMethod(
      dlg,
      [dlg] {
        std::optional<PendingReport> r;
        {
          std::lock_guard<std::mutex> guard(s_report_mutex);
          r.swap(s_pending);
        }
        if (r) dlg->Show(r->text, r->caption, r->icon);
      },
      Qt::QueuedConnection);
}
