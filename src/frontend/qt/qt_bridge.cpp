/*
 * Turns the C bridge's calls into work on the Qt main thread. StartPopoverStatusItem creates the
 * application and, on its first call, the controller, then attaches the main-thread queue and
 * blocks in the event loop. UpdatePopoverBridge converts its arguments on the caller's thread and
 * posts the result; on the main thread it is applied to the controller, traced and passed to
 * notifyPanelMessage. QuitPopoverAppBridge posts the loop's exit. The controller pointer is the
 * shared state, set before the loop runs.
 */
#include "frontend/qt/qt_bridge.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <string_view>

#include "base/strings.h"
#include "frontend/qt/main_thread_queue.h"
#include "frontend/qt/missing_tray_window.h"
#include "frontend/qt/panel_rendering.h"
#include "frontend/qt/platform_choice.h"
#include "frontend/qt/tray_notifier.h"
#include "tray/bridge.h"

namespace qv {

namespace {

// Written once on the main thread before the event loop runs; never cleared.
QVLController* controller = nullptr;

// A null pointer gives the fallback text, bytes that fail the UTF-8 check give nullopt, and
// anything else gives a copy; a null sensitivity, for example, becomes sensitivityFallback's text.
std::optional<QString> bridgeText(const char* text, const char* fallback) {
  if (!text) return QString::fromUtf8(fallback);
  // Reads up to the first NUL, so the text must be terminated.
  const std::string_view bytes(text);
  if (!isValidUTF8(bytes)) return std::nullopt;
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QByteArray bridgeBytes(const void* bytes, int32_t length) {
  // A null pointer gives an empty array, and so does a length of 0 or -5.
  if (!bytes || length <= 0) return {};
  return {static_cast<const char*>(bytes), static_cast<qsizetype>(length)};
}

// With QUIVVEL_PANEL_TRACE=FILE, each panel update the front end applies is appended to
// FILE as one JSON line: end-to-end tests read the panel's state from it. Panel values
// never hold a token.
void tracePanelUpdate(const panelUpdate& u) {
  // Being static, the variable is read once, on the first update; later changes to it are ignored.
  static const char* path = std::getenv("QUIVVEL_PANEL_TRACE");
  if (!path || !*path) return;
  QFile file(QString::fromLocal8Bit(path));
  // The file is opened in append mode on each update; if the open fails, that update's line is
  // dropped without notice.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  const panelLook look = panelLookFor(u);
  const QJsonObject line{
      {"signedIn", u.signedIn},
      {"armed", u.armed},
      {"alert", u.alert},
      {"email", look.email},
      {"status", look.statusText},
      {"primaryTitle", look.primaryTitle},
      {"primarySubtitle", look.primarySubtitle},
      {"autoArm", look.switchOn},
      {"delay", look.delay},
      {"armCountdown", u.armCountdown.value_or(QString())},
      {"message", look.message},
  };
  // Compact JSON has no line breaks, so each update is exactly one line.
  file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

QApplication& application() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  // Qt keeps referring to these for the application's life.
  static int argc = 1;
  static char name[] = "quivvel";
  static char* argv[] = {name, nullptr};
  // This must run before the QApplication is constructed, because Qt reads QT_QPA_PLATFORM at that
  // point.
  preferX11UnderWayland();
  auto* app = new QApplication(argc, argv);
  // The interface has no main window, so hiding the panel must not end the event loop.
  app->setQuitOnLastWindowClosed(false);
  return *app;
}

}  // namespace

panelUpdate panelUpdateFromBridge(int32_t signedIn, const char* email, int32_t armed, int32_t alert,
                                  const char* sensitivity, int32_t autoArm, const char* delay,
                                  const char* sound, const char* message, const char* armCountdown,
                                  const void* icon, int32_t iconLength) {
  // Any non-zero flag counts as true; armed 2 gives armed true.
  return {
      .signedIn = signedIn != 0,
      .email = bridgeText(email, emailFallback),
      .armed = armed != 0,
      .alert = alert != 0,
      .sensitivity = bridgeText(sensitivity, sensitivityFallback),
      .autoArm = autoArm != 0,
      .delay = bridgeText(delay, delayFallback),
      .sound = bridgeText(sound, soundFallback),
      .message = bridgeText(message, ""),
      .armCountdown = bridgeText(armCountdown, ""),
      .icon = bridgeBytes(icon, iconLength),
  };
}

QVLController* processController() { return controller; }

}  // namespace qv

extern "C" void StartPopoverStatusItem(const void* icon, int32_t iconLength) {
  const QByteArray bytes = qv::bridgeBytes(icon, iconLength);
  QApplication& app = qv::application();
  // A second call creates nothing new, but it still attaches the queue and runs the loop.
  if (!qv::controller) {
    qv::controller = new qv::QVLController();
    qv::controller->startWithIcon(bytes);
    qv::watchForMissingTray();
  }
  // Updates sent before this point have waited in the queue; they run first.
  qv::mainThreadQueue::process().attach();
  // Blocks until the exit(0) posted by QuitPopoverAppBridge runs.
  app.exec();
}

extern "C" void UpdatePopoverBridge(int32_t signedIn, const char* email, int32_t armed, int32_t alert,
                                    const char* sensitivity, int32_t autoArm, const char* delay,
                                    const char* sound, const char* message, const char* armCountdown,
                                    const void* icon, int32_t iconLength) {
  // The conversion happens here, on the calling thread, so the caller's strings and icon need only
  // live for the length of this call.
  qv::panelUpdate update = qv::panelUpdateFromBridge(signedIn, email, armed, alert, sensitivity, autoArm,
                                                     delay, sound, message, armCountdown, icon, iconLength);
  qv::mainThreadQueue::process().post([update = std::move(update)] {
    // Tracing and notification run even when no controller exists.
    if (qv::controller) qv::controller->update(update);
    qv::tracePanelUpdate(update);
    qv::notifyPanelMessage(update.message);
  });
}

extern "C" void QuitPopoverAppBridge(void) {
  qv::mainThreadQueue::process().post([] { QCoreApplication::exit(0); });
}
