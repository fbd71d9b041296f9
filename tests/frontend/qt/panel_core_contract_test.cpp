// The panel and the core read the same contract: an item of a choice list, sent through
// the core's real entry point, sets the value whose label the panel then checks as that
// item, and every other control's code reaches the action it names.
#include <gtest/gtest.h>

#include <bitset>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "app/actions.h"
#include "app/state.h"
#include "app/view_model.h"
#include "frontend/qt/choice_lists.h"
#include "tray/bridge.h"

namespace qv {
namespace {

class PanelCoreContract : public ::testing::Test {
 protected:
  void SetUp() override { publishAppActions(&actions_); }
  void TearDown() override { publishAppActions(nullptr); }

  // Sends the code as the panel does and takes whatever reached a queue.
  std::optional<action> send(int32_t code) {
    PopoverAction(code);
    for (size_t i = 0; i < actionQueueCount; ++i) {
      if (actions_.pending(static_cast<actionQueue>(i))) {
        return actions_.receive(std::bitset<actionQueueCount>().set(i));
      }
    }
    return std::nullopt;
  }

  appActions actions_;
};

// The value labels the panel shows once the chosen value is in the state.
currentValues shownAfter(const action& chosen) {
  appState state;
  state.setSetting({.sensitivity = defaultSensitivity,
                    .notificationDelaySeconds = defaultNotificationDelaySeconds,
                    .notificationSound = defaultNotificationSound});
  switch (chosen.queue) {
    case actionQueue::setSens:
      state.setSetting({.sensitivity = std::get<std::string>(chosen.element)});
      break;
    case actionQueue::setDelay:
      state.setSetting({.notificationDelaySeconds = std::get<int64_t>(chosen.element)});
      break;
    case actionQueue::setSound:
      state.setSetting({.notificationSound = std::get<std::string>(chosen.element)});
      break;
    default:
      ADD_FAILURE() << "queue " << static_cast<int>(chosen.queue) << " chooses no setting";
  }
  MutexLock lock(state.mu);
  const popoverUpdate u = popoverUpdateFromState(state, "");
  return {QString::fromStdString(u.sensitivity), QString::fromStdString(u.delay),
          QString::fromStdString(u.sound)};
}

TEST_F(PanelCoreContract, EachListItemIsTheOneCheckedAfterItIsChosen) {
  for (int64_t tag : {sensitivityTag, delayTag, soundTag}) {
    const auto items = choiceItemsFor(tag);
    ASSERT_FALSE(items.empty()) << tag;
    for (const choiceItem& item : items) {
      const std::optional<action> chosen = send(item.code);
      ASSERT_TRUE(chosen) << item.title << " reached no queue";
      const currentValues shown = shownAfter(*chosen);
      for (const choiceItem& other : items) {
        EXPECT_EQ(isCurrentChoice(other.code, QString::fromUtf8(other.title), shown), other.code == item.code)
            << "after choosing " << item.title << ", item " << other.title;
      }
    }
  }
}

TEST_F(PanelCoreContract, ControlsAndGearItemsReachTheirActions) {
  struct row {
    int32_t code;
    actionQueue queue;
  };
  using q = actionQueue;
  const row table[] = {
      {static_cast<int32_t>(signInTag), q::signIn},
      {static_cast<int32_t>(armTag), q::toggleArm},
      {static_cast<int32_t>(sensitivityTag), q::sensitivity},
      {static_cast<int32_t>(autoArmTag), q::autoArm},
      {static_cast<int32_t>(delayTag), q::delay},
      {static_cast<int32_t>(soundTag), q::sound},
  };
  for (const row& r : table) {
    // Controls without a list send their tag; the stepping rows open lists on the panel
    // but their codes still name the stepping actions.
    const std::optional<action> got = send(r.code);
    ASSERT_TRUE(got) << r.code;
    EXPECT_EQ(got->queue, r.queue) << r.code;
  }

  const actionQueue gearQueues[] = {q::updates, q::signOut, q::quit};
  size_t next = 0;
  for (const choiceItem& item : choiceItemsFor(gearTag)) {
    if (item.code < 0) continue;  // separator
    const std::optional<action> got = send(item.code);
    ASSERT_TRUE(got) << item.title;
    ASSERT_LT(next, std::size(gearQueues));
    EXPECT_EQ(got->queue, gearQueues[next++]) << item.title;
  }
  EXPECT_EQ(next, std::size(gearQueues));

  // The gear's tag and the codes between the named ones stand for nothing.
  for (int32_t code : {0, -1, 3, static_cast<int32_t>(gearTag), 23, 27, 1000, INT32_MIN, INT32_MAX}) {
    EXPECT_FALSE(send(code)) << code;
  }
}

}  // namespace
}  // namespace qv
