/*
 * Builds the missing-tray notice and the delayed check that shows it. watchForMissingTray creates
 * a trayWatch whose single-shot timer calls check once, after the grace period. If the tray test
 * fails, check logs one line and opens a missingTrayWindow that gets its own copy of the
 * panel-opening callback. The window deletes itself on close, and window_ is a QPointer, so it
 * reads null again afterwards.
 */
#include "frontend/qt/missing_tray_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "base/activity_log.h"
#include "tray/bridge.h"

namespace qv {

namespace {
// Long enough for a tray host that starts with the same log-in.
constexpr auto processGrace = std::chrono::seconds(5);

// Written to the activity log once, when check finds no tray.
constexpr const char* logLine =
    "no system tray: the status item cannot be shown; Quivvel keeps guarding and opens its panel when "
    "started again";
}  // namespace

missingTrayWindow::missingTrayWindow(std::function<void()> openPanel) {
  setWindowTitle(QStringLiteral("Quivvel: no system tray"));
  // The window has no parent, so deleting itself on close is what frees it.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QStringLiteral("<b>Quivvel is running without a tray icon</b>"));
  auto* body = new QLabel(QStringLiteral(
      "This desktop has no system tray, so Quivvel's icon cannot be shown. Quivvel keeps guarding all the "
      "same.<br><br>"
      "On GNOME, install the AppIndicator extension (Debian package "
      "<tt>gnome-shell-extension-appindicator</tt>), turn it on in Extensions and log in again. On other "
      "desktops, add a system tray (status notifier) to the panel.<br><br>"
      "To open Quivvel's panel meanwhile, start Quivvel again from the application menu."));
  body->setWordWrap(true);
  body->setTextFormat(Qt::RichText);
  body->setObjectName(QStringLiteral("missingTrayText"));
  layout->addWidget(heading);
  layout->addWidget(body);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  auto* open = new QPushButton(QStringLiteral("Open Panel"));
  open->setObjectName(QStringLiteral("openPanel"));
  auto* dismiss = new QPushButton(QStringLiteral("Close"));
  dismiss->setObjectName(QStringLiteral("close"));
  open->setDefault(true);
  buttons->addWidget(dismiss);
  buttons->addWidget(open);
  layout->addLayout(buttons);
  // The callback moves into the lambda; the button opens the panel, then closes, and so deletes,
  // the window.
  connect(open, &QPushButton::clicked, this, [this, openPanel = std::move(openPanel)] {
    openPanel();
    close();
  });
  connect(dismiss, &QPushButton::clicked, this, &QWidget::close);
  setFixedWidth(420);
}

trayWatch::trayWatch(std::function<bool()> trayAvailable, std::function<void()> openPanel,
                     std::chrono::milliseconds grace)
    : trayAvailable_(std::move(trayAvailable)), openPanel_(std::move(openPanel)) {
  // The timer is bound to this object, so it fires only while the watch exists, and check runs
  // exactly once.
  QTimer::singleShot(grace, this, [this] { check(); });
}

void trayWatch::check() {
  if (trayAvailable_()) return;
  appendLogLine(logLine);
  // The callback is passed by value, so the window holds its own copy.
  window_ = new missingTrayWindow(openPanel_);
  window_->show();
}

void watchForMissingTray() {
  // Lives as long as the process, like the status item it watches over.
  new trayWatch([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, [] { ShowPopoverPanelBridge(); },
                processGrace);
}

}  // namespace qv
