/*
 * Turns panel messages into desktop notifications. Each message goes through notices_, which
 * decides whether a notice is due. A due notice is sent as an asynchronous Notify call on the
 * session bus. When the bus is not connected, or the call returns an error, the text goes to the
 * fallback instead.
 */
#include "frontend/qt/tray_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include "frontend/qt/qt_bridge.h"

namespace qv {

namespace {
const QString title = QStringLiteral("Quivvel");
// The icon and desktop entry the package installs.
const QString desktopID = QStringLiteral("app.quivvel.guard");
}  // namespace

trayNotifier::trayNotifier(Clock& clock, QDBusConnection bus, balloonFallback fallback)
    : notices_(clock), bus_(std::move(bus)), fallback_(std::move(fallback)) {}

void trayNotifier::panelMessage(const std::optional<QString>& message) {
  const std::string text = message.value_or(QString()).toStdString();
  if (std::optional<std::string> notice = notices_.noticeFor(text)) show(QString::fromStdString(*notice));
}

void trayNotifier::show(const QString& text) {
  if (!bus_.isConnected()) {
    if (fallback_) fallback_(text);
    return;
  }
  QDBusMessage notify = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  const QVariantMap hints{{QStringLiteral("desktop-entry"), desktopID}};
  // Notify's arguments in order: application name, replaces-id 0 for a new notice, icon, summary,
  // body, no actions, hints, and a timeout of -1 for the server's default.
  notify << title << 0u << desktopID << title << text << QStringList() << hints << -1;
  // Never wait on the bus from the main thread: the answer comes back as an event.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
  // The watcher belongs to the notifier and is deleted once its answer has been handled.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, text](QDBusPendingCallWatcher* call) {
    if (call->isError() && fallback_) fallback_(text);
    call->deleteLater();
  });
}

void notifyPanelMessage(const std::optional<QString>& message) {
  // Made once, on the first call, and kept for the life of the process.
  static auto* notifier =
      new trayNotifier(systemClock(), QDBusConnection::sessionBus(), [](const QString& text) {
        QVLController* controller = processController();
        QSystemTrayIcon* item = controller ? controller->statusItem() : nullptr;
        // The controller and tray item are looked up when the balloon is needed. Without a visible
        // item that supports messages, the notice is dropped.
        if (item && item->isVisible() && QSystemTrayIcon::supportsMessages()) item->showMessage(title, text);
      });
  notifier->panelMessage(message);
}

}  // namespace qv
