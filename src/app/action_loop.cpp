#include "app/action_loop.h"

#include <thread>

#include "app/host_services.h"
#include "app/protection_actions.h"
#include "app/quit.h"
#include "app/session.h"
#include "app/update_checks.h"
#include "tray/bridge.h"

namespace qv {

namespace {

void quit(appState& state, firebaseClient& /*client*/, const actionElement& /*element*/) {
  quitApplication(state);
}

// Each check runs on a worker of its own, so the loop goes on at once.
void updates(appState& /*state*/, firebaseClient& /*client*/, const actionElement& /*element*/) {
  std::thread(checkForUpdates).detach();
}

// The sign-in may wait minutes for the browser: it runs on a worker of its own.
void signInAction(appState& state, firebaseClient& client, const actionElement& /*element*/) {
  std::thread([&state, &client] { signIn(state, client); }).detach();
}

void signOutAction(appState& state, firebaseClient& /*client*/, const actionElement& /*element*/) {
  signOut(state);
}

struct actionRoute {
  actionQueue queue;
  void (*run)(appState&, firebaseClient&, const actionElement&);
};

// What the loop does for each queue. Elements of a queue not listed stay in its slot.
constexpr actionRoute routes[] = {
    {actionQueue::signIn, signInAction},           {actionQueue::toggleArm, toggleArmAction},
    {actionQueue::sensitivity, sensitivityAction}, {actionQueue::setSens, setSensAction},
    {actionQueue::autoArm, autoArmAction},         {actionQueue::delay, delayAction},
    {actionQueue::setDelay, setDelayAction},       {actionQueue::sound, soundAction},
    {actionQueue::setSound, setSoundAction},       {actionQueue::updates, updates},
    {actionQueue::signOut, signOutAction},         {actionQueue::quit, quit},
};

}  // namespace

std::bitset<actionQueueCount> handledQueues() {
  std::bitset<actionQueueCount> set;
  for (const auto& r : routes) set.set(static_cast<size_t>(r.queue));
  return set;
}

void handleActions(appState& state, firebaseClient& client, appActions& actions) {
  const auto from = handledQueues();
  for (;;) {
    action a = actions.receive(from);
    for (const auto& r : routes) {
      if (r.queue == a.queue) r.run(state, client, a.element);
    }
    if (a.queue == actionQueue::quit) return;
  }
}

}  // namespace qv
