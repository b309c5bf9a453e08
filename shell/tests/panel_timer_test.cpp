// The front panels' shared 30 ms timer: every panel that follows shared state
// (both key panels' lamps, the operator panel's buttons, the LCD) is served
// by the one timer, in the order it joined, and the timer stops when the
// last one leaves; a client may leave or join from its own call.
#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <memory>
#include <vector>

#include "shell/keypad_dlg.h"
#include "shell/lcd_wnd.h"
#include "shell/machine_key_dlg.h"
#include "shell/operator_panel_dlg.h"
#include "shell/panel_timer.h"

namespace {

TEST(PanelTimer, TheFrontPanelsShareOneTimerThatStopsWhenTheLastLeaves) {
  ASSERT_FALSE(CPanelTimer::IsRunning());
  {
    CKeypadDlg keypad;
    keypad.Create(nullptr);
    CMachineKeyDlg keys;
    keys.Create(nullptr);
    COperatorPanelDlg panel;
    panel.Create(nullptr);
    CLcdWnd lcd;
    lcd.Create(CLcdWnd::STYLE_CHILD, 0, 0, nullptr, 100);
    EXPECT_FALSE(CPanelTimer::HasJoined(&lcd)) << "the LCD joins with its refresh";
    lcd.StartRefresh();
    for (const QObject* o : std::vector<const QObject*>{&keypad, &keys, &panel, &lcd})
      EXPECT_TRUE(CPanelTimer::HasJoined(o)) << o->metaObject()->className();
    EXPECT_TRUE(CPanelTimer::IsRunning());
    lcd.StopRefresh();
    EXPECT_FALSE(CPanelTimer::HasJoined(&lcd));
    EXPECT_TRUE(CPanelTimer::IsRunning());
  }
  EXPECT_FALSE(CPanelTimer::IsRunning()) << "every panel left with its window";
}

TEST(PanelTimer, ClientsAreCalledInTurnAndMayLeaveOrJoinFromTheirOwnCall) {
  QObject first, second, late;
  std::vector<int> calls;
  int late_calls = 0;
  CPanelTimer::Join(&first, [&] { calls.push_back(1); });
  CPanelTimer::Join(&second, [&] {
    calls.push_back(2);
    if (calls.size() >= 6) {
      CPanelTimer::Leave(&first);
      CPanelTimer::Leave(&second);
      CPanelTimer::Join(&late, [&] { ++late_calls; });
    }
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return late_calls >= 2; }, 20000));
  // Both were called once per period, in the order they joined, until the
  // second left them both.
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2, 1, 2}));
  CPanelTimer::Leave(&late);
  EXPECT_FALSE(CPanelTimer::IsRunning());
}

}  // namespace
