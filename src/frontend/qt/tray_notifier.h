// Panel messages as desktop notifications from the tray item: through the freedesktop
// notification service on the session bus, or the status item's own balloon where there
// is none. Which messages, and how often, is messageNotices' rule. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "app/message_notice.h"
#include "base/clock.h"

namespace qv {

class trayNotifier : public QObject {
  Q_OBJECT
 public:
  // Shows a text when the notification service cannot: the tray's balloon.
  using balloonFallback = std::function<void(const QString&)>;

  trayNotifier(Clock& clock, QDBusConnection bus, balloonFallback fallback);

  // Takes the message of every panel update, in order; an absent message counts as empty.
  void panelMessage(const std::optional<QString>& message);

 private:
  void show(const QString& text);

  messageNotices notices_;
  QDBusConnection bus_;
  balloonFallback fallback_;
};

// The process's notifier, on the session bus, with the controller's status item as the
// fallback; created on first use. Main thread.
void notifyPanelMessage(const std::optional<QString>& message);

}  // namespace qv
