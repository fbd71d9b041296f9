// Sample rings for tests: names unique to the test process, created fresh.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "shm/ring_buffer.h"

namespace qv::testing {

inline std::string uniqueRingName(const std::string& prefix) {
  static std::atomic<int> seq{0};
  return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(seq++);
}

// A new ring under a unique name; the caller unlinks it.
inline std::unique_ptr<shm::RingBuffer> createTestRing(const std::string& prefix) {
  auto r = shm::CreateRing(uniqueRingName(prefix));
  EXPECT_TRUE(r.ok()) << r.err.text();
  return std::move(r.value);
}

}  // namespace qv::testing
