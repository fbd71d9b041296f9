/*
 * Implements the one-slot queues and the code table. offer fills a free slot under the lock and
 * wakes a waiting receiver. receive waits until any slot in the given set is full, takes one of
 * the full ones at random so that a busy queue cannot starve the others, and empties it.
 * PopoverAction is the C entry point the panel calls. It drops the code when no record is
 * published yet or when the code maps to no action.
 */
#include "app/actions.h"

#include <atomic>
#include <vector>

#include "app/setting_tables.h"

namespace qv {

namespace {
std::atomic<appActions*> published{nullptr};

size_t index(actionQueue q) { return static_cast<size_t>(q); }
}  // namespace

appActions::appActions() : random_(std::random_device{}()) {}

bool appActions::offer(actionQueue queue, actionElement element) {
  {
    MutexLock lock(mu_);
    auto& slot = slots_[index(queue)];
    if (slot) return false;
    slot = std::move(element);
  }
  // Notifying after the lock is released lets the woken receiver take the lock at once.
  cv_.notify_one();
  return true;
}

action appActions::receive(std::bitset<actionQueueCount> from) {
  MutexLock lock(mu_);
  std::vector<size_t> full;
  // The predicate rebuilds `full` on every wake-up, so after the wait it lists exactly the queues
  // that are full now.
  cv_.wait(lock.native(), [&]() REQUIRES(mu_) {
    full.clear();
    for (size_t i = 0; i < actionQueueCount; ++i) {
      if (from[i] && slots_[i]) full.push_back(i);
    }
    return !full.empty();
  });
  // The wait guarantees that `full` is not empty, so `full.size() - 1` cannot wrap. With three
  // full queues, pick returns 0, 1 or 2.
  std::uniform_int_distribution<size_t> pick(0, full.size() - 1);
  size_t i = full[pick(random_)];
  action taken{static_cast<actionQueue>(i), std::move(*slots_[i])};
  // The slot is reset after the move so that it reads as free to offer() and pending().
  slots_[i].reset();
  return taken;
}

bool appActions::pending(actionQueue queue) const {
  MutexLock lock(mu_);
  return slots_[index(queue)].has_value();
}

std::optional<action> actionForCode(int32_t code) {
  using q = actionQueue;
  switch (code) {
    case signInCode:
      return action{q::signIn, {}};
    case toggleArmCode:
      return action{q::toggleArm, {}};
    case stepSensitivityCode:
      return action{q::sensitivity, {}};
    case toggleAutoArmCode:
      return action{q::autoArm, {}};
    case stepDelayCode:
      return action{q::delay, {}};
    case stepSoundCode:
      return action{q::sound, {}};
    case checkForUpdatesCode:
      return action{q::updates, {}};
    case signOutCode:
      return action{q::signOut, {}};
    case quitCode:
      return action{q::quit, {}};
    default:
      break;
  }
  // Fixed codes are tried first, then the three choice tables in order; the first match in a table
  // wins and carries that choice's value as the element.
  for (const sensitivityChoice& c : sensitivityChoices) {
    if (c.code == code) return action{q::setSens, std::string(c.level)};
  }
  for (const delayChoice& c : delayChoices) {
    if (c.code == code) return action{q::setDelay, c.seconds};
  }
  for (const soundChoice& c : soundChoices) {
    if (c.code == code) return action{q::setSound, std::string(c.identifier)};
  }
  return std::nullopt;
}

void publishAppActions(appActions* actions) { published.store(actions, std::memory_order_release); }

appActions* publishedAppActions() { return published.load(std::memory_order_acquire); }

}  // namespace qv

extern "C" void PopoverAction(int32_t code) {
  qv::appActions* actions = qv::publishedAppActions();
  if (!actions) return;
  auto a = qv::actionForCode(code);
  if (!a) return;
  actions->offer(a->queue, std::move(a->element));
}
