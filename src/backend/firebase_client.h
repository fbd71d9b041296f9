// firebaseClient: the backend client, built once at start and shared by every worker.
#pragma once

namespace qv {

class firebaseClient {
 public:
  firebaseClient() = default;
  firebaseClient(const firebaseClient&) = delete;
  firebaseClient& operator=(const firebaseClient&) = delete;
};

}  // namespace qv
