#include "app/actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "app/action_loop.h"
#include "support/recording_bridge.h"

namespace qv {
namespace {

using testing::recordingBridge;

TEST(AppActions, OneSlotPerQueueDropsWhenFull) {
  appActions actions;
  EXPECT_TRUE(actions.offer(actionQueue::toggleArm, {}));
  EXPECT_FALSE(actions.offer(actionQueue::toggleArm, {})) << "the second press is dropped";
  EXPECT_TRUE(actions.offer(actionQueue::setDelay, int64_t{10}));
  EXPECT_FALSE(actions.offer(actionQueue::setDelay, int64_t{20}));
  std::bitset<actionQueueCount> delayOnly;
  delayOnly.set(static_cast<size_t>(actionQueue::setDelay));
  action a = actions.receive(delayOnly);
  EXPECT_EQ(std::get<int64_t>(a.element), 10) << "the first element is kept, not the later one";
  EXPECT_TRUE(actions.pending(actionQueue::toggleArm)) << "queues outside the set are left alone";
}

TEST(AppActions, ReceivePicksAmongFullQueuesAtRandom) {
  appActions actions;
  std::map<actionQueue, int> seen;
  for (int i = 0; i < 400; ++i) {
    actions.offer(actionQueue::sound, {});
    actions.offer(actionQueue::delay, {});
    seen[actions.receive(std::bitset<actionQueueCount>().set()).queue]++;
    actions.receive(std::bitset<actionQueueCount>().set());
  }
  // Both queues must win sometimes; a fixed priority would give 400 to 0.
  EXPECT_GT(seen[actionQueue::sound], 100);
  EXPECT_GT(seen[actionQueue::delay], 100);
}

TEST(AppActions, ReceiveWaitsForAnElement) {
  appActions actions;
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    actions.offer(actionQueue::signOut, {});
  });
  EXPECT_EQ(actions.receive(std::bitset<actionQueueCount>().set()).queue, actionQueue::signOut);
  sender.join();
}

class PopoverActionTest : public ::testing::Test {
 protected:
  void TearDown() override { publishAppActions(nullptr); }
};

TEST_F(PopoverActionTest, IgnoredBeforeTheQueuesExist) {
  appActions earlier;
  publishAppActions(&earlier);
  publishAppActions(nullptr);
  PopoverAction(toggleArmCode);  // must not crash or block
  appActions actions;
  publishAppActions(&actions);
  for (size_t i = 0; i < actionQueueCount; ++i) {
    EXPECT_FALSE(earlier.pending(static_cast<actionQueue>(i))) << "nothing reached an unpublished record";
    EXPECT_FALSE(actions.pending(static_cast<actionQueue>(i))) << "nothing was kept for later";
  }
  PopoverAction(toggleArmCode);
  EXPECT_TRUE(actions.pending(actionQueue::toggleArm)) << "once published, actions arrive";
}

TEST_F(PopoverActionTest, SendsWithoutWaitingAndDropsWhenFull) {
  appActions actions;
  publishAppActions(&actions);
  PopoverAction(toggleArmCode);
  PopoverAction(toggleArmCode);
  for (int32_t unsent : {0, -5}) PopoverAction(unsent);  // no control sends these
  EXPECT_TRUE(actions.pending(actionQueue::toggleArm));
  int full = 0;
  for (size_t i = 0; i < actionQueueCount; ++i) full += actions.pending(static_cast<actionQueue>(i));
  EXPECT_EQ(full, 1) << "unknown codes change nothing";
}

TEST_F(PopoverActionTest, QueuedBeforeTheLoopRunsIsCarriedOutAndQuitEndsTheLoop) {
  recordingBridge::reset();
  appState state;
  firebaseClient client;
  appActions actions;
  publishAppActions(&actions);
  PopoverAction(quitCode);  // before the loop runs
  std::thread loop([&] { handleActions(state, client, actions); });
  loop.join();  // returns only because quit ends it
  EXPECT_EQ(recordingBridge::quitCount(), 1u);
  // After quit codes still land in free slots, but nothing carries them out.
  PopoverAction(quitCode);
  EXPECT_TRUE(actions.pending(actionQueue::quit));
  EXPECT_EQ(recordingBridge::quitCount(), 1u);
}

}  // namespace
}  // namespace qv
