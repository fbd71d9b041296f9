/*
 * Picks the X11 (xcb) platform when WAYLAND_DISPLAY and DISPLAY are both non-empty and
 * QT_QPA_PLATFORM is unset or empty.
 */
#include "frontend/qt/platform_choice.h"

#include <cstdlib>

namespace qv {

void preferX11UnderWayland() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (chosen && *chosen) return;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  if (wayland && *wayland && x11 && *x11) setenv("QT_QPA_PLATFORM", "xcb", 1);
}

}  // namespace qv
