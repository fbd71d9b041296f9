// Panel messages as desktop notifications: through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), or the status item's own balloon
// only where there is none, and never while the panel is open (a balloon would cover it). Which messages, and
// how often, is messageNotices' rule. Main thread only.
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

  // Whether the panel is open right now: its message line then says it all.
  using panelOpenTest = std::function<bool()>;

  trayNotifier(Clock& clock, QDBusConnection bus, balloonFallback fallback,
               panelOpenTest panelOpen = nullptr);

  // Takes the message of every panel update, in order; an absent message counts as empty.
  void panelMessage(const std::optional<QString>& message);

 private:
  void show(const QString& text);

  messageNotices notices_;
  QDBusConnection bus_;
  balloonFallback fallback_;
  panelOpenTest panelOpen_;
};

// The process's notifier, on the session bus, with the controller's status item as the
// fallback; created on first use. Main thread.
void notifyPanelMessage(const std::optional<QString>& message);

}  // namespace qv
