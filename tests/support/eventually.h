// Waiting for an outcome that another worker produces.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qv::testing {

// Polls until `done` holds; false only after a generous real-time deadline, so a slow
// machine just waits longer.
inline bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace qv::testing
