// What reaches the sign-in's loopback listener: the HTTP library reads the request line,
// headers and query from the bytes, and the listener's routes answer them.
#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "backend/oauth_loopback.h"

namespace {

// The request's bytes to read; what is written back is dropped.
class bytesStream final : public httplib::Stream {
 public:
  explicit bytesStream(std::string_view bytes) : bytes_(bytes) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, bytes_.size());
    bytes_.copy(ptr, n);
    bytes_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 50000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 9004;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  std::string_view bytes_;
};

class socketlessServer final : public httplib::Server {
 public:
  using httplib::Server::process_request;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<qv::oauthRedirect> outcomes;
  static socketlessServer* server = [] {
    auto* s = new socketlessServer();
    qv::routeOAuthRedirects(*s, "st4te-0123456789",
                            [](qv::oauthRedirect outcome) { outcomes.push_back(std::move(outcome)); });
    return s;
  }();
  outcomes.clear();
  bytesStream stream(std::string_view(reinterpret_cast<const char*>(data), size));
  bool closed = false;
  server->process_request(stream, /*close_connection=*/true, closed, nullptr);
  return 0;
}
