// Waiting for an outcome that another worker produces.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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

// Joins `worker`, which must end within `limit` of real time; otherwise reports `what`
// and ends the test program, which a worker that never ends would hang for good.
inline void joinWithin(std::thread& worker, std::chrono::seconds limit, const std::string& what) {
  struct watch {
    std::mutex mu;
    std::condition_variable cv;
    bool joined = false;
  };
  auto w = std::make_shared<watch>();
  std::thread([w, limit, what] {
    std::unique_lock lock(w->mu);
    if (w->cv.wait_for(lock, limit, [&] { return w->joined; })) return;
    std::fprintf(stderr, "FAILED: %s: not ended within %lld s\n", what.c_str(),
                 static_cast<long long>(limit.count()));  // NOLINT(google-runtime-int)
    std::fflush(stderr);
    std::_Exit(1);
  }).detach();
  worker.join();
  {
    std::lock_guard lock(w->mu);
    w->joined = true;
  }
  w->cv.notify_all();
}

}  // namespace qv::testing
