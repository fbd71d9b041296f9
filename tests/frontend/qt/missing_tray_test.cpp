/*
 * Tests trayWatch, which asks a probe whether a system tray exists. When there is none, it shows a
 * missingTrayWindow that says what to install and writes a line to the activity log. The window's
 * button calls the second callback, and the window then goes away. When a tray is present, nothing
 * is shown or logged.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "base/activity_log.h"
#include "frontend/qt/missing_tray_window.h"
#include "support/standins.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(MissingTray, WithoutATrayTheWindowSaysWhatToInstallAndTheLogRecordsIt) {
  testing::tempDir tmp;
  // TMPDIR points at a fresh directory, so the activity log is read from there and starts empty.
  testing::scopedEnv logHere("TMPDIR", tmp.path().c_str());
  int opened = 0;
  trayWatch watch([] { return false; }, [&] { ++opened; }, 0ms);
  // The window is not there at once, so the test waits up to five seconds for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.window() != nullptr; }, 5000));

  missingTrayWindow* window = watch.window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  const QString text = window->findChild<QLabel*>(QStringLiteral("missingTrayText"))->text();
  EXPECT_TRUE(text.contains(QStringLiteral("gnome-shell-extension-appindicator"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("keeps guarding"))) << text.toStdString();
  EXPECT_NE(testing::readFile(activityLogPath()).find(" no system tray: "), std::string::npos);

  // Its button opens the panel and the window goes.
  window->findChild<QPushButton*>(QStringLiteral("openPanel"))->click();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return watch.window() == nullptr; }, 5000));
}

TEST(MissingTray, WithATrayNothingIsShownOrLogged) {
  testing::tempDir tmp;
  testing::scopedEnv logHere("TMPDIR", tmp.path().c_str());
  bool asked = false;
  trayWatch watch(
      [&] {
        asked = true;
        return true;
      },
      [] {}, 0ms);
  // Waiting until the probe has run makes the checks below come after the watch has made its
  // decision.
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 5000));
  EXPECT_EQ(watch.window(), nullptr);
  EXPECT_EQ(testing::readFile(activityLogPath()), "");
}

}  // namespace
}  // namespace qv
