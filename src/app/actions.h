// appActions: twelve one-slot queues from the panel to the action loop, and what each
// action code the panel sends through PopoverAction (tray/bridge.h) stands for.
#pragma once

#include <array>
#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>

#include "base/mutex.h"
#include "tray/bridge.h"

namespace qv {

// One queue per kind of action, in the record's order.
enum class actionQueue : uint8_t {
  signIn,
  toggleArm,
  sensitivity,
  setSens,
  autoArm,
  delay,
  setDelay,
  sound,
  setSound,
  updates,
  signOut,
  quit,
};
inline constexpr size_t actionQueueCount = 12;

// The element a queue carries: nothing (a signal), a sensitivity level or sound
// identifier (setSens, setSound), or seconds (setDelay).
using actionElement = std::variant<std::monostate, std::string, int64_t>;

struct action {
  actionQueue queue;
  actionElement element;
};

// Twelve one-slot queues behind one lock, so the loop can wait for any of them.
// Thread-safe; offer() never blocks.
class appActions {
 public:
  appActions();
  appActions(const appActions&) = delete;
  appActions& operator=(const appActions&) = delete;

  // Stores the element if the queue's slot is free; drops it and returns false if not.
  bool offer(actionQueue queue, actionElement element) EXCLUDES(mu_);
  // Waits until at least one of the queues in `from` holds an element and takes the
  // element of one of them chosen uniformly at random.
  action receive(std::bitset<actionQueueCount> from) EXCLUDES(mu_, stateLockHeld);
  // Whether the queue's slot is full right now.
  bool pending(actionQueue queue) const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::condition_variable cv_;
  std::array<std::optional<actionElement>, actionQueueCount> slots_ GUARDED_BY(mu_);
  std::mt19937 random_ GUARDED_BY(mu_);
};

// The action a panel code stands for, or nothing for a code missing from the table.
std::optional<action> actionForCode(int32_t code);

// The process-wide reference read by PopoverAction. Empty until published; published
// once, with release/acquire ordering, so a reader sees a fully built record or none.
void publishAppActions(appActions* actions);
appActions* publishedAppActions();

}  // namespace qv
