/*
 * Reads a named keyboard indicator and sets the Caps Lock modifier through XKB calls.
 */
#include "shell/x_indicators.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

bool XNamedIndicatorOn(void* display, const char* name) {
  auto* d = static_cast<Display*>(display);
  const Atom atom = XInternAtom(d, name, True);
  if (atom == 0) return false;
  int on = 0;
  if (!XkbGetNamedIndicator(d, atom, nullptr, &on, nullptr, nullptr)) return false;
  return on != 0;
}

bool XLockCapsLock(void* display, bool on) {
  auto* d = static_cast<Display*>(display);
  const bool ok = XkbLockModifiers(d, XkbUseCoreKbd, LockMask, on ? LockMask : 0) != 0;
  // Xlib buffers requests; this waits until the server has processed the lock change.
  XSync(d, False);
  return ok;
}
