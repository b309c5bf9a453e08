// Keeps the desktop's screen saver and monitor power-off from starting while
// an object of this class lives, through the session bus's
// org.freedesktop.ScreenSaver interface (Inhibit on construction, UnInhibit
// on destruction). Without a session bus or without that service (a bare X
// server, CI) it does nothing and says nothing. GUI thread only.
#pragma once

#include <QString>
#include <cstdint>

class ScreenSaverInhibit {
 public:
  ScreenSaverInhibit(const QString& application, const QString& reason);
  ~ScreenSaverInhibit();
  ScreenSaverInhibit(const ScreenSaverInhibit&) = delete;
  ScreenSaverInhibit& operator=(const ScreenSaverInhibit&) = delete;

  // Whether the service accepted the inhibition (and will be released).
  bool IsActive() const { return m_active; }

 private:
  bool m_active = false;
  uint32_t m_cookie = 0;
};
