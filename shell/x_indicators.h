// The X keyboard extension's named indicators (kept apart from Qt: the X
// headers' macros clash with Qt's names).
#pragma once

// Whether the indicator called name ("Caps Lock", "Num Lock", "Scroll Lock")
// is lit on display (an X Display*); false when the server has none.
bool XNamedIndicatorOn(void* display, const char* name);
// Locks or unlocks Caps Lock as its key does (tests).
bool XLockCapsLock(void* display, bool on);
