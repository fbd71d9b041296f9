#include "backend/oauth_loopback.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace qv {

namespace {

constexpr const char* successPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quivvel</title></head>"
    "<body><h2 style=\"font-family: sans-serif\">Signed in! You can close this tab.</h2></body></html>\n";

// How often a wait looks at the clock: the deadline may be on a clock that moves
// without telling anyone (a test's virtual time).
constexpr std::chrono::milliseconds clockPoll{20};

std::string firstParam(const httplib::Request& req, const char* name) {
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

void answerPlain(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  // The text may come from the query: never let a browser read it as anything but text.
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

void routeOAuthRedirects(httplib::Server& server, std::string expectedState,
                         std::function<void(oauthRedirect)> offer) {
  auto handler = [expectedState = std::move(expectedState), offer = std::move(offer)](
                     const httplib::Request& req, httplib::Response& res) {
    // Any web page can make the browser ask for this port; only the redirect that carries
    // this attempt's state may end it.
    if (firstParam(req, "state") != expectedState) {
      answerPlain(res, 400, "invalid state");
      return;
    }
    if (std::string error = firstParam(req, "error"); !error.empty()) {
      answerPlain(res, 400, error);
      offer({.err = Error::New("google oauth error: " + error)});
      return;
    }
    res.status = 200;
    res.set_content(successPage, "text/html");
    offer({.code = firstParam(req, "code")});
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
}

Result<std::unique_ptr<oauthLoopbackReceiver>> oauthLoopbackReceiver::start(int port,
                                                                            std::string expectedState) {
  auto server = std::make_unique<httplib::Server>();
  // The library's default also sets SO_REUSEPORT, which would let a second sign-in share
  // the port instead of failing on it.
  server->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#ifdef SO_NOSIGPIPE
    ::setsockopt(sock, SOL_SOCKET, SO_NOSIGPIPE, &yes, sizeof yes);
#endif
  });
  server->set_read_timeout(2, 0);
  server->set_keep_alive_max_count(1);
  errno = 0;
  if (!server->bind_to_port("127.0.0.1", port)) {
    int err = errno;
    return Error::New(err != 0 ? std::strerror(err) : "cannot listen");
  }

  std::unique_ptr<oauthLoopbackReceiver> r(new oauthLoopbackReceiver(std::move(server)));
  routeOAuthRedirects(*r->server_, std::move(expectedState),
                      [self = r.get()](oauthRedirect outcome) { self->offer(std::move(outcome)); });
  r->thread_ = std::thread([self = r.get()] {
    if (!self->server_->listen_after_bind()) {
      bool stopping = false;
      {
        MutexLock lock(self->mu_);
        stopping = self->stopping_;
      }
      if (!stopping) self->offer({.err = Error::New("loopback server stopped accepting connections")});
    }
  });
  // Until the accept loop runs, stopping the server would not reach it. A loop that
  // failed at once has put its error in the slot instead.
  for (;;) {
    if (r->server_->is_running()) break;
    {
      MutexLock lock(r->mu_);
      if (r->slot_) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return r;
}

oauthLoopbackReceiver::oauthLoopbackReceiver(std::unique_ptr<httplib::Server> server)
    : server_(std::move(server)) {}

oauthLoopbackReceiver::~oauthLoopbackReceiver() { shutdown(); }

void oauthLoopbackReceiver::offer(oauthRedirect outcome) {
  {
    MutexLock lock(mu_);
    if (slot_ || taken_) return;  // only the first outcome counts
    slot_ = std::move(outcome);
  }
  cv_.notify_all();
}

std::optional<oauthRedirect> oauthLoopbackReceiver::waitUntil(Clock& clock, MonoTime deadline) {
  MutexLock lock(mu_);
  for (;;) {
    if (slot_) {
      taken_ = true;
      std::optional<oauthRedirect> out = std::move(slot_);
      slot_.reset();
      return out;
    }
    if (clock.monotonic() >= deadline) return std::nullopt;
    cv_.wait_for(lock.native(), clockPoll);
  }
}

void oauthLoopbackReceiver::shutdown() {
  {
    MutexLock lock(mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace qv
