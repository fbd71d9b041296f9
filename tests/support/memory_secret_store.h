// A secret store in memory for tests of the token and session code: records what was
// saved and deleted, and fails on demand. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "backend/secret_store.h"

namespace qv::testing {

class memorySecretStore final : public secretStore {
 public:
  Error store(const std::string& token) override {
    std::lock_guard lock(mu_);
    calls_.push_back("store");
    if (storeError) return storeError;
    item_ = token;
    return {};
  }
  Result<std::string> lookup() override {
    std::lock_guard lock(mu_);
    calls_.push_back("lookup");
    if (lookupError) return lookupError;
    return item_;
  }
  Error clear() override {
    std::lock_guard lock(mu_);
    calls_.push_back("clear");
    if (clearError) return clearError;
    item_.clear();
    return {};
  }

  // The stored secret; empty when none.
  std::string item() const {
    std::lock_guard lock(mu_);
    return item_;
  }
  void setItem(std::string token) {
    std::lock_guard lock(mu_);
    item_ = std::move(token);
  }
  // "store", "lookup" and "clear" in call order.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

  // Set before use; returned by the matching call instead of doing it.
  Error storeError;
  Error lookupError;
  Error clearError;

 private:
  mutable std::mutex mu_;
  std::string item_;
  std::vector<std::string> calls_;
};

}  // namespace qv::testing
