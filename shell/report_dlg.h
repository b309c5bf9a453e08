// CReportDlg: the shell's one modeless message window (collisions, end of
// travel). A new message replaces the shown one; OK and closing only hide it.
// ShowReport reaches the main window's report window from any thread.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QString>

class CReportDlg : public QDialog {
 public:
  static constexpr int ICON_ID = 6041;
  static constexpr int WIDTH = 361;
  static constexpr int MIN_HEIGHT = 100;
  static constexpr int FRAME_HEIGHT = 78;   // caption, margins and the OK button around the text
  static constexpr int TEXT_BOX_WIDTH = 300;
  static constexpr int TEXT_BOX_HEIGHT = 1000;
  static constexpr int TEXT_LEFT = 53;
  static constexpr int TEXT_TOP = 10;

  CReportDlg();

  // Makes the window, hidden, owned by parent, and initialises it: the hand
  // icon, the application title and the text "Report information".
  bool Create(QWidget* parent);

  // Replaces text, caption and icon (a null caption is the application title,
  // a null icon the hand icon), fits the window to the text, shows and
  // activates it. GUI thread only; other threads call ShowReport.
  void Show(const QString& text, const QString& caption = QString(), const QIcon& icon = QIcon());
  // Width 361, height from the text, topmost, centred over the owner, the OK
  // button centred 10 pixels above the bottom.
  void FitToText();

  const QString& Text() const { return text_; }
  const QString& Caption() const { return caption_; }
  QPushButton& OkButton() { return ok_; }

  void accept() override { hide(); }
  void reject() override { hide(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel icon_ctrl_;
  QPushButton ok_;
  QIcon icon_;
  QString text_;
  QString caption_;
};

// Shows text in the main window's report window; callable from any thread. On
// the GUI thread it shows at once; from another thread the message is handed
// to the GUI thread and the caller goes on without waiting. Nothing happens
// while there is no main window.
void ShowReport(const char* text, const char* caption = nullptr, const QIcon& icon = QIcon());

// The report window ShowReport uses: the main window sets it when created and
// clears it (null) before it is destroyed.
void SetMainReportWindow(CReportDlg* dlg);
