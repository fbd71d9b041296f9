// The listener the browser comes back to after the consent page: an HTTP server on the
// loopback address that checks the redirect's state and hands the first outcome (an
// authorization code or an error) to the waiting sign-in. Serves on workers of its own;
// the owner calls waitUntil and shutdown from one thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/error.h"
#include "base/mutex.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace qv {

// What one redirect brought: a code (possibly empty) or an error.
struct oauthRedirect {
  std::string code;
  Error err;
};

// Answers every path of `server` by the redirect rules: a `state` other than
// `expectedState` gets 400 "invalid state" and leaves the wait running (no outcome); a
// non-empty `error` gets 400 with its value and the outcome "google oauth error: <value>";
// anything else gets the success page and its `code`. Each outcome goes to `offer`, on the
// server's worker. The listener's own routes; alone, for feeding the server requests
// without a socket.
void routeOAuthRedirects(httplib::Server& server, std::string expectedState,
                         std::function<void(oauthRedirect)> offer);

class oauthLoopbackReceiver {
 public:
  // Listens on 127.0.0.1:`port` (only one listener per port: a second receiver on the
  // same port fails) and starts serving by routeOAuthRedirects with `expectedState`.
  // Fails with the reason the port could not be opened.
  static Result<std::unique_ptr<oauthLoopbackReceiver>> start(int port, std::string expectedState)
      EXCLUDES(stateLockHeld);

  // Shuts down if still serving.
  ~oauthLoopbackReceiver();
  oauthLoopbackReceiver(const oauthLoopbackReceiver&) = delete;
  oauthLoopbackReceiver& operator=(const oauthLoopbackReceiver&) = delete;

  // The first outcome, or none once `clock`'s monotonic time reaches `deadline`. Later
  // outcomes are dropped at once, so a handler never waits for this call.
  std::optional<oauthRedirect> waitUntil(Clock& clock, MonoTime deadline) EXCLUDES(mu_, stateLockHeld);

  // Stops listening and waits for requests in progress to finish. Idempotent.
  void shutdown() EXCLUDES(mu_, stateLockHeld);

 private:
  explicit oauthLoopbackReceiver(std::unique_ptr<httplib::Server> server);
  void offer(oauthRedirect outcome) EXCLUDES(mu_);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;

  Mutex mu_;
  std::condition_variable cv_;
  std::optional<oauthRedirect> slot_ GUARDED_BY(mu_);
  bool taken_ GUARDED_BY(mu_) = false;  // the one outcome that counts has been handed over
  bool stopping_ GUARDED_BY(mu_) = false;
};

}  // namespace qv
