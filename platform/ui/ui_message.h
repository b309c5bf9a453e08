// The shell's message box: a modal box with the text, an OK button and the
// application's name as its caption, without an icon or with the stop icon.
#pragma once

#include <QString>

class QWidget;

enum UiIcon { UI_ICON_NONE = 0, UI_ICON_STOP = 1 };

// Shows text and returns when the user pressed OK. Owned by parent when one
// is given. GUI thread only.
void UiMessageBox(const QString& text, QWidget* parent = nullptr, UiIcon icon = UI_ICON_NONE);

// Sends every message (text, caption, icon) to hook instead of a box (tests,
// which must not block on a modal box); null restores the box.
using UiMessageHook = void (*)(const QString& text, const QString& caption, UiIcon icon);
void UiSetMessageHook(UiMessageHook hook);

// Start-up steps recorded in order for tests: each call hands its text to
// the hook; nothing happens without one.
void UiTrace(const char* text);
void UiSetTraceHook(void (*hook)(const char* text));
