// Panel messages reach a notification service on the session bus: python-dbusmock's
// notification daemon on a private bus stands in for the desktop's.
#include "frontend/qt/tray_notifier.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnectionInterface>
#include <QTest>
#include <memory>
#include <sstream>

#include "app/last_error.h"
#include "app/session.h"
#include "base/process.h"
#include "support/standins.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class TrayNotifier : public ::testing::Test {
 protected:
  void SetUp() override {
    // A bus of our own, so the test neither needs nor disturbs a desktop's.
    ProcessRun daemon =
        runProcess({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"});
    ASSERT_FALSE(daemon.err) << daemon.err.text();
    std::istringstream lines(daemon.output);
    lines >> address >> daemonPid;
    ASSERT_GT(daemonPid, 0) << daemon.output;
    bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(address), busName));
    ASSERT_TRUE(bus->isConnected());
  }

  void TearDown() override {
    if (service) {
      service->kill(SIGTERM);
      service->wait();
    }
    bus.reset();
    QDBusConnection::disconnectFromBus(busName);
    if (daemonPid > 0) kill(daemonPid, SIGTERM);
  }

  void startNotificationService() {
    testing::scopedEnv onOurBus("DBUS_SESSION_BUS_ADDRESS", address.c_str());
    auto started = ChildProcess::start(
        {"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon", "-l", log.file("calls")});
    ASSERT_FALSE(started.err) << started.err.text();
    service = started.value;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return bus->interface()
              ->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"))
              .value();
        },
        30000));
  }

  // The notification bodies the service has received, one per Notify call.
  std::vector<std::string> notified() const {
    std::vector<std::string> bodies;
    std::istringstream lines(testing::readFile(log.file("calls")));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" Notify ") != std::string::npos) bodies.push_back(line);
    }
    return bodies;
  }

  const QString busName = QStringLiteral("tray-notifier-test");
  testing::tempDir log;
  std::string address;
  pid_t daemonPid = 0;
  std::unique_ptr<QDBusConnection> bus;
  std::shared_ptr<ChildProcess> service;
  FakeClock clock;
  std::vector<QString> balloons;
};

TEST_F(TrayNotifier, OnlyNewsReachesTheServiceAndNeverWhileThePanelIsOpen) {
  startNotificationService();
  bool panelOpen = false;
  trayNotifier notifier(
      clock, *bus, [&](const QString& text) { balloons.push_back(text); }, [&] { return panelOpen; });

  // A sign-in with its progress text, a lost sensor, a passing failure and its repeat ten
  // seconds later, as the core sends them.
  notifier.panelMessage(QStringLiteral("Signing in..."));
  notifier.panelMessage(QString());
  notifier.panelMessage(QStringLiteral("Motion sensor unavailable"));
  notifier.panelMessage(QString::fromUtf8(temporaryIssueMessage));
  notifier.panelMessage(QString());
  clock.advance(10s);
  notifier.panelMessage(QString::fromUtf8(temporaryIssueMessage));
  // With the panel open: its message line shows it.
  panelOpen = true;
  notifier.panelMessage(QString::fromUtf8(sessionExpiredMessage));
  panelOpen = false;
  notifier.panelMessage(QString());
  // A later message: once it has arrived, anything sent before it has too.
  notifier.panelMessage(QString::fromUtf8(lastingIssueMessage));
  ASSERT_TRUE(QTest::qWaitFor([&] { return notified().size() >= 2; }, 30000));
  QTest::qWait(50);

  const std::vector<std::string> calls = notified();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0].find("\"Quivvel\" 0 \"app.quivvel.guard\" \"Quivvel\" \"Motion sensor unavailable\""),
            std::string::npos)
      << calls[0];
  EXPECT_NE(calls[1].find(lastingIssueMessage), std::string::npos) << calls[1];
  EXPECT_TRUE(balloons.empty()) << "the balloon is only for a desktop without the service";
}

TEST_F(TrayNotifier, WithoutANotificationServiceTheTraysBalloonShowsIt) {
  bool panelOpen = false;
  trayNotifier notifier(
      clock, *bus, [&](const QString& text) { balloons.push_back(text); }, [&] { return panelOpen; });
  notifier.panelMessage(QString::fromUtf8(lastingIssueMessage));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !balloons.empty(); }, 30000));
  EXPECT_EQ(balloons, std::vector<QString>{QString::fromUtf8(lastingIssueMessage)});
  // Never drawn over the open panel.
  panelOpen = true;
  notifier.panelMessage(QString::fromUtf8(sessionExpiredMessage));
  QTest::qWait(100);
  EXPECT_EQ(balloons.size(), 1u);

  trayNotifier offBus(clock, QDBusConnection(QStringLiteral("never-connected")),
                      [&](const QString& text) { balloons.push_back(text); });
  offBus.panelMessage(QStringLiteral("Motion sensor unavailable"));
  EXPECT_EQ(balloons.back(), QStringLiteral("Motion sensor unavailable"));
}

}  // namespace
}  // namespace qv
