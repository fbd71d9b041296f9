#include "app/quit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "app/action_loop.h"
#include "app/actions.h"
#include "app/host_services.h"
#include "support/fake_server.h"
#include "support/recording_bridge.h"
#include "support/standins.h"
#include "support/state_setup.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::fakeServer;
using testing::recordingBridge;

// The state, a client on a fake backend that records every request, and the queues.
// Kept on the heap: if the loop under test never ends, its worker still uses them, so
// they are leaked rather than destroyed under it.
struct quitWorld {
  fakeServer server;
  appState state;
  firebaseClient client{backendEndpoints{.rtdbBaseURL = server.url() + "/rtdb"}, 2s, systemClock()};
  appActions actions;
};

// Runs the action loop on its own worker; true when it ended within `limit`.
bool loopEnds(quitWorld& w, std::chrono::seconds limit = 10s) {
  auto ended = std::make_shared<std::promise<void>>();
  auto done = ended->get_future();
  std::thread([&w, ended] {
    handleActions(w.state, w.client, w.actions);
    ended->set_value();
  }).detach();
  return done.wait_for(limit) == std::future_status::ready;
}

class Quit : public ::testing::Test {
 protected:
  Quit() {
    path.add("systemd-inhibit", "exec tail --pid=$PPID -f /dev/null");
    path.add("caffeinate", "exec tail --pid=$PPID -f /dev/null");
    path.add("pmset", "exit 0");
    recordingBridge::reset();
  }
  ~Quit() override {
    if (ended) {
      waitForKeepAwakeWatchers();
      delete world;
    }
  }

  // Sends quit and runs the loop; fails (with a message, not a hang) if it never ends.
  void quitThroughTheLoop() {
    ASSERT_TRUE(world->actions.offer(actionQueue::quit, {}));
    ended = loopEnds(*world);
    ASSERT_TRUE(ended) << "the quit action did not end the action loop";
  }

  testing::tempDir logDir;
  testing::scopedEnv tmp{"TMPDIR", logDir.path().c_str()};
  testing::standinPath path;
  quitWorld* world = new quitWorld();
  bool ended = false;
};

TEST_F(Quit, StopsKeepAwakeAndTheAlarmThenAsksTheInterfaceToQuit) {
  appState& state = world->state;
  startKeepAwake(state);
  StopSignal alarm;
  std::shared_ptr<ChildProcess> held;
  {
    MutexLock lock(state.mu);
    held = state.keepAwake.child();
    state.alarmSound.track(alarm);
  }
  ASSERT_TRUE(held);

  quitThroughTheLoop();

  EXPECT_EQ(held->wait().text(), "signal: killed");
  EXPECT_TRUE(alarm.closed());
  {
    MutexLock lock(state.mu);
    EXPECT_FALSE(state.keepAwake.child());
    EXPECT_FALSE(state.alarmSound.tracked());
  }
  EXPECT_EQ(recordingBridge::quitCount(), 1u);
}

TEST_F(Quit, LeavesTheBackendRecordAlone) {
  testing::signInAs(world->state, "id-token-1", "uid-1");
  testing::setArmed(world->state, true);
  testing::setAlertPending(world->state, true);
  quitThroughTheLoop();
  EXPECT_EQ(recordingBridge::quitCount(), 1u);
  EXPECT_EQ(world->server.requestCount(), 0u) << "armed and the alert stay as they are";
  EXPECT_TRUE(world->state.guard().armed);
  EXPECT_TRUE(world->state.guard().alertPending);
}

TEST_F(Quit, EndsTheWorkersThatCleanUpBeforeTheInterfaceQuits) {
  std::atomic<bool> cleanedUp{false};
  std::atomic<size_t> quitsSeenWhenCleaning{99};
  world->state.shutdown.enroll();
  std::thread worker([&] {
    world->state.shutdown.requested().wait();
    quitsSeenWhenCleaning = recordingBridge::quitCount();
    cleanedUp = true;
    world->state.shutdown.leave();
  });
  quitThroughTheLoop();
  worker.join();
  EXPECT_TRUE(cleanedUp);
  EXPECT_EQ(quitsSeenWhenCleaning, 0u) << "the interface quits only after the clean-up";
  EXPECT_EQ(recordingBridge::quitCount(), 1u);
}

TEST_F(Quit, OnlyTheFirstQuitRuns) {
  quitApplication(world->state);
  quitApplication(world->state);  // a signal during a quit
  EXPECT_EQ(recordingBridge::quitCount(), 1u);
  ended = true;
}

}  // namespace
}  // namespace qv
