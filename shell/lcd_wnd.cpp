#include "shell/lcd_wnd.h"

#include <QPainter>
#include <cstring>

#include "controller/display/lcd.h"
#include "shell/panel_timer.h"

static_assert(CLcdWnd::WIDTH == LCD_WIDTH && CLcdWnd::HEIGHT == LCD_HEIGHT);
static_assert(CLcdWnd::REFRESH_MS == CPanelTimer::PERIOD_MS);

CLcdWnd::CLcdWnd() : frame_(std::make_unique<CDib>(WIDTH, HEIGHT, 8)), shown_(WIDTH * HEIGHT) {
  frame_->CreateBitsSection(nullptr);
  frame_->SetRgb332Palette();
  // Every pixel is painted each time, so nothing is erased first (no flicker).
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

CLcdWnd::~CLcdWnd() { CPanelTimer::Leave(this); }

bool CLcdWnd::Create(uint32_t style, int x, int y, QWidget* parent, int id) {
  setParent(parent);
  setObjectName("lcd");
  id_ = id;
  setGeometry(x, y, WIDTH, HEIGHT);
  if (style & STYLE_DISABLED) {
    setEnabled(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  setVisible((style & STYLE_VISIBLE) != 0);
  return true;
}

void CLcdWnd::StartRefresh() {
  refresh_on_ = 1;
  CPanelTimer::Join(this, [this] { Refresh(); });
  update();
}

void CLcdWnd::StopRefresh() {
  refresh_on_ = 0;
  CPanelTimer::Leave(this);
  update();
}

void CLcdWnd::Refresh() {
  // An unchanged frame costs a comparison, not a repaint.
  if (std::memcmp(shown_.data(), g_lcd_screen, shown_.size()) != 0) update();
}

void CLcdWnd::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  if (refresh_on_ != 0) {
    // The firmware may be drawing meanwhile: what is shown is what was
    // copied, and a later change is seen by the next comparison.
    std::memcpy(shown_.data(), g_lcd_screen, shown_.size());
    frame_->CopyTopDownFrame(shown_.data());
    frame_->DrawTo(&dc, 0, 0, WIDTH, HEIGHT);
  } else {
    dc.fillRect(rect(), background_);
  }
}
