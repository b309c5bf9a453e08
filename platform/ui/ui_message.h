// The shell's message box: a modal box with the text, an OK button and the
// application's name as its caption.
#pragma once

#include <QString>

class QWidget;

// Shows text and returns when the user pressed OK. Owned by parent when one
// is given. GUI thread only.
void UiMessageBox(const QString& text, QWidget* parent = nullptr);

// Sends every message to hook instead of a box (tests, which must not block
// on a modal box); null restores the box.
void UiSetMessageHook(void (*hook)(const QString& text));
