#include "app/actions.h"

#include <atomic>
#include <vector>

namespace qv {

namespace {
std::atomic<appActions*> published{nullptr};

size_t index(actionQueue q) { return static_cast<size_t>(q); }
}  // namespace

appActions::appActions() : random_(std::random_device{}()) {}

bool appActions::offer(actionQueue queue, actionElement element) {
  {
    std::lock_guard lock(mu_);
    auto& slot = slots_[index(queue)];
    if (slot) return false;
    slot = std::move(element);
  }
  cv_.notify_one();
  return true;
}

action appActions::receive(std::bitset<actionQueueCount> from) {
  std::unique_lock lock(mu_);
  std::vector<size_t> full;
  cv_.wait(lock, [&] {
    full.clear();
    for (size_t i = 0; i < actionQueueCount; ++i) {
      if (from[i] && slots_[i]) full.push_back(i);
    }
    return !full.empty();
  });
  std::uniform_int_distribution<size_t> pick(0, full.size() - 1);
  size_t i = full[pick(random_)];
  action taken{static_cast<actionQueue>(i), std::move(*slots_[i])};
  slots_[i].reset();
  return taken;
}

bool appActions::pending(actionQueue queue) const {
  std::lock_guard lock(mu_);
  return slots_[index(queue)].has_value();
}

std::optional<action> actionForCode(int32_t code) {
  using q = actionQueue;
  switch (code) {
    case 1: return action{q::signIn, {}};
    case 2: return action{q::toggleArm, {}};
    case 4: return action{q::sensitivity, {}};
    case 5: return action{q::autoArm, {}};
    case 6: return action{q::delay, {}};
    case 7: return action{q::sound, {}};
    case 8: return action{q::updates, {}};
    case 9: return action{q::signOut, {}};
    case 10: return action{q::quit, {}};
    case 12: return action{q::setSens, std::string("low")};
    case 13: return action{q::setSens, std::string("medium")};
    case 14: return action{q::setSens, std::string("high")};
    case 15: return action{q::setDelay, int64_t{5}};
    case 16: return action{q::setDelay, int64_t{10}};
    case 17: return action{q::setDelay, int64_t{20}};
    case 18: return action{q::setDelay, int64_t{30}};
    case 19: return action{q::setDelay, int64_t{60}};
    case 20: return action{q::setSound, std::string("criticalAlarm")};
    case 21: return action{q::setSound, std::string("digitalBuzzer")};
    case 22: return action{q::setSound, std::string("hallAlert")};
    case 24: return action{q::setSound, std::string("bell")};
    case 25: return action{q::setSound, std::string("silent")};
    case 26: return action{q::setDelay, int64_t{0}};
    default: return std::nullopt;
  }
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
