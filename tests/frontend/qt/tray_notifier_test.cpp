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

TEST_F(TrayNotifier, AFailedArmIsNotifiedOnceAndItsRepeatWithinTheMinuteIsNot) {
  startNotificationService();
  trayNotifier notifier(clock, *bus, [&](const QString& text) { balloons.push_back(text); });

  // The panel updates of two failed arms ten seconds apart, as the core sends them.
  notifier.panelMessage(QString());
  notifier.panelMessage(QString::fromUtf8(temporaryIssueMessage));
  notifier.panelMessage(QString());
  clock.advance(10s);
  notifier.panelMessage(QString::fromUtf8(temporaryIssueMessage));
  // A different message afterwards: once it has arrived, anything sent before it has too.
  notifier.panelMessage(QStringLiteral("Sign in to continue"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return notified().size() >= 2; }, 30000));
  QTest::qWait(50);

  const std::vector<std::string> calls = notified();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0].find("\"Quivvel\" 0 \"app.quivvel.guard\" \"Quivvel\" \"Temporary issue\""),
            std::string::npos)
      << calls[0];
  EXPECT_NE(calls[1].find("\"Sign in to continue\""), std::string::npos) << calls[1];
  EXPECT_TRUE(balloons.empty());
}

TEST_F(TrayNotifier, WithoutANotificationServiceTheTraysBalloonShowsIt) {
  trayNotifier notifier(clock, *bus, [&](const QString& text) { balloons.push_back(text); });
  notifier.panelMessage(QString::fromUtf8(temporaryIssueMessage));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !balloons.empty(); }, 30000));
  EXPECT_EQ(balloons, std::vector<QString>{QString::fromUtf8(temporaryIssueMessage)});

  trayNotifier offBus(clock, QDBusConnection(QStringLiteral("never-connected")),
                      [&](const QString& text) { balloons.push_back(text); });
  offBus.panelMessage(QStringLiteral("Motion sensor unavailable"));
  EXPECT_EQ(balloons.back(), QStringLiteral("Motion sensor unavailable"));
}

}  // namespace
}  // namespace qv
