// On a desktop without a system tray (GNOME without the AppIndicator extension, for
// example) the status item has nowhere to appear. Quivvel then says so in a small
// window, with what to install, logs it and keeps guarding; starting Quivvel again, or
// the window's button, opens the panel. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>

namespace qv {

class missingTrayWindow : public QWidget {
  Q_OBJECT
 public:
  explicit missingTrayWindow(std::function<void()> openPanel);
};

// Looks for a system tray once the desktop has had `grace` to bring one up (a tray host
// started by the same log-in may come up after Quivvel does); without one, logs it and
// shows the window.
class trayWatch : public QObject {
  Q_OBJECT
 public:
  trayWatch(std::function<bool()> trayAvailable, std::function<void()> openPanel,
            std::chrono::milliseconds grace);
  // The window, once shown; null while there is a tray.
  missingTrayWindow* window() const { return window_; }

 private:
  void check();

  std::function<bool()> trayAvailable_;
  std::function<void()> openPanel_;
  QPointer<missingTrayWindow> window_;
};

// The process's watch over the system tray, for the controller's status item.
void watchForMissingTray();

}  // namespace qv
