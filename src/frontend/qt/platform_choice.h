// Which Qt platform the interface runs on. Main thread, before the application object.
#pragma once

namespace qv {

// Wayland gives a client no way to place a window under a tray item, so in a Wayland
// session that also offers X11 (XWayland) the interface runs on X11, unless the person
// chose a platform with QT_QPA_PLATFORM. Sets QT_QPA_PLATFORM for Qt to read.
void preferX11UnderWayland();

}  // namespace qv
