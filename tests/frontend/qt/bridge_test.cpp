// The bridge entries of the process, and the way from a click to the core's queues.
#include "tray/bridge.h"

#include <gtest/gtest.h>

#include <QTest>
#include <thread>

#include "app/actions.h"
#include "frontend/qt/qt_bridge.h"

namespace qv {
namespace {

TEST(Bridge, UpdatesSentBeforeTheLoopAreShownInOrderAndQuitEndsTheLoop) {
  ASSERT_EQ(processController(), nullptr);
  // Two workers, one after the other; the panel ends up showing the second.
  std::thread([] {
    UpdatePopoverBridge(1, "first@example.com", 0, 0, "Low", 0, "5 sec", "Bell", "", "", nullptr, 0);
  }).join();
  std::thread([] {
    UpdatePopoverBridge(1, "second@example.com", 1, 0, nullptr, 1, "0 sec", nullptr, "", "4s", nullptr, 0);
  }).join();
  std::thread([] { QuitPopoverAppBridge(); }).join();

  // Runs the loop; the quit queued behind the updates ends it.
  StartPopoverStatusItem(nullptr, 0);

  QVLController* c = processController();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->emailLabel()->text(), "second@example.com");
  EXPECT_EQ(c->statusLabel()->text(), "Arming 4s");
  EXPECT_EQ(c->sensitivityValue()->text(), "Medium");
  EXPECT_EQ(c->soundValue()->text(), "Critical Alarm");
  EXPECT_EQ(c->delayValue()->text(), "0 sec");
  EXPECT_TRUE(c->autoArmSwitch()->isOn());
  EXPECT_TRUE(c->primaryButton()->isVisibleTo(c->panel()));
  EXPECT_EQ(c->statusItem()->toolTip(), "Quivvel");
}

TEST(Bridge, AClickReachesTheCoresActionQueues) {
  appActions actions;
  publishAppActions(&actions);
  QVLController c;  // sends through PopoverAction
  c.startWithIcon({});
  c.togglePanel();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(c.panel()));
  QTest::mouseClick(c.panel()->windowHandle(), Qt::LeftButton, {},
                    c.signInButton()->mapTo(c.panel(), c.signInButton()->rect().center()));
  EXPECT_TRUE(actions.pending(actionQueue::signIn));
  publishAppActions(nullptr);
}

}  // namespace
}  // namespace qv
