#include "support/fake_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qv::testing {
namespace {

// ASCII comparison without regard to case, used for header names.
bool equalFold(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Form decoding: '+' becomes a space and a % with two hex digits becomes that byte, so "a+b%2Fc"
// gives "a b/c"; anything else is copied as it is.
std::string queryUnescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The port of the socket's own end, or of the peer's end when peer is set; -1 for a descriptor
// that is not an IPv4 socket or cannot be queried.
int localPort(int fd, bool peer) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  if ((peer ? getpeername(fd, sa, &len) : getsockname(fd, sa, &len)) != 0) return -1;
  if (addr.ss_family != AF_INET) return -1;
  return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

}  // namespace

// One Server-Sent Events record; the blank line ends it.
std::string sseEvent(const std::string& name, const std::string& data) {
  return "event: " + name + "\ndata: " + data + "\n\n";
}

// firstEvents go out as the stream's first chunk; later chunks come from push.
fakeResponse eventStream(std::string firstEvents) {
  return fakeResponse{.body = std::move(firstEvents), .contentType = "text/event-stream", .stream = true};
}

fakeResponse redirectTo(std::string location, int status) {
  return fakeResponse{.status = status,
                      .body = "redirect",
                      .contentType = "text/plain",
                      .headers = {{"Location", std::move(location)}}};
}

// The value of the first header whose name matches without regard to case; empty when there is
// none.
std::string recordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (equalFold(k, name)) return v;
  }
  return {};
}

bool recordedRequest::hasHeader(const std::string& name) const {
  for (const auto& h : headers) {
    if (equalFold(h.first, name)) return true;
  }
  return false;
}

// Walks the &-separated pairs, decoding names and values. A name without '=' gives an empty value,
// as does a missing name. For "a=1&b=x%20y", param("b") is "x y".
std::string recordedRequest::param(const std::string& name) const {
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    size_t eq = pair.find('=');
    if (queryUnescape(pair.substr(0, eq)) == name) {
      return eq == std::string::npos ? "" : queryUnescape(pair.substr(eq + 1));
    }
    start = end + 1;
  }
  return {};
}

fakeServer::fakeServer() : server_(std::make_unique<httplib::Server>()) {
  // Enough workers that connections kept alive by clients never starve new ones.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Idle kept-alive connections close after 2 s.
  server_->set_keep_alive_timeout(2);
  server_->set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  // Binds to any free port; port_ is known before the listening thread starts, so url() is valid
  // from construction on.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fakeServer: cannot bind 127.0.0.1");
  thread_ = std::thread([this] {
    // Writing to a connection the client already closed must fail, not kill the test.
    // The server's workers start from this thread and inherit the mask.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    server_->listen_after_bind();
  });
  // This version of the server has no wait-until-ready.
  for (int i = 0; i < 1000 && !server_->is_running(); ++i) {
    // Up to 1000 polls of 2 ms; if listening has not begun by then, construction carries on
    // without an error.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

fakeServer::~fakeServer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under the lock and announced before stop(), so handlers waiting in delays, holds or
    // streams return and the workers can end.
    stopping_ = true;
  }
  cv_.notify_all();
  server_->stop();
  thread_.join();
}

std::string fakeServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void fakeServer::on(const std::string& method, const std::string& path, fakeResponse response) {
  onSequence(method, path, {std::move(response)});
}

void fakeServer::onSequence(const std::string& method, const std::string& path,
                            std::vector<fakeResponse> responses) {
  std::lock_guard<std::mutex> lock(mu_);
  // Replaces any earlier script for the same method and path, and starts it again from its first
  // response.
  routes_[{method, path}] = route{std::move(responses), 0};
}

// Each open stream sends every chunk pushed after it opened, until endStreams clears the list.
void fakeServer::push(const std::string& chunk) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    pushed_.push_back(chunk);
  }
  cv_.notify_all();
}

// Bumping the generation ends every stream opened before this call. With drop they close without a
// proper chunked end; otherwise they finish normally. Clearing the pushed chunks means streams
// opened later start empty.
void fakeServer::endStreams(bool drop) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++streamGeneration_;
    dropStreams_ = drop;
    pushed_.clear();
  }
  cv_.notify_all();
}

size_t fakeServer::openStreams() const {
  std::lock_guard<std::mutex> lock(mu_);
  return openStreams_;
}

bool fakeServer::waitForOpenStreams(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return openStreams_ >= n; });
}

std::vector<recordedRequest> fakeServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

size_t fakeServer::requestCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_.size();
}

bool fakeServer::waitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

bool fakeServer::waitUnlessStopped(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(mu_);
  return !cv_.wait_for(lock, d, [&] { return stopping_; });
}

void fakeServer::handle(const httplib::Request& req, httplib::Response& res) {
  recordedRequest rec;
  rec.method = req.method;
  // The target is split at the first '?' into the path and the raw query; routes match on the path
  // alone.
  size_t q = req.target.find('?');
  rec.path = req.target.substr(0, q);
  rec.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
  rec.body = req.body;

  fakeResponse script{.status = 404, .body = "not scripted", .contentType = "text/plain"};
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = routes_.find({rec.method, rec.path});
    // A route for the exact method is looked up first, then one for "*". With neither, the answer
    // is 404 "not scripted".
    if (it == routes_.end()) it = routes_.find({"*", rec.path});
    if (it != routes_.end() && !it->second.responses.empty()) {
      route& r = it->second;
      // Responses are used in order and the last one repeats: with two scripted, the third and
      // later requests get the second.
      script = r.responses[std::min(r.next, r.responses.size() - 1)];
      ++r.next;
    }
    // Recorded before any delay or hold, so waitForRequests sees the request while it is still
    // unanswered.
    requests_.push_back(std::move(rec));
  }
  cv_.notify_all();

  if (script.beforeAnswer) script.beforeAnswer();
  // A delay cut short by stopping_ drops the connection instead of answering.
  if (script.delay.count() > 0 && !waitUnlessStopped(script.delay)) {
    dropConnection(req);
    return;
  }
  if (script.holdUntil) {
    // Polls the hold every 5 ms and checks stopping_ between polls. If the hold is not closed once
    // the loop ends, the connection is dropped rather than answered.
    while (!script.holdUntil->waitFor(std::chrono::milliseconds(5))) {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) break;
    }
    if (!script.holdUntil->closed()) {
      dropConnection(req);
      return;
    }
  }
  if (script.drop) {
    dropConnection(req);
    return;
  }
  res.status = script.status;
  for (const auto& [k, v] : script.headers) res.set_header(k, v);
  // fill takes precedence over stream, and both take precedence over a plain body.
  if (!script.fill.empty()) {
    serveFill(script, res);
  } else if (script.stream) {
    serveStream(script, res);
  } else {
    res.set_content(script.body, script.contentType);
  }
}

void fakeServer::serveStream(const fakeResponse& script, httplib::Response& res) {
  size_t generation = 0;
  size_t cursor = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    generation = streamGeneration_;
    // The cursor starts at the current end, so a new stream only gets chunks pushed after it
    // opened.
    cursor = pushed_.size();
    ++openStreams_;
  }
  cv_.notify_all();
  auto first = std::make_shared<std::string>(script.body);
  res.set_chunked_content_provider(
      script.contentType,
      [this, first, generation, cursor](size_t, httplib::DataSink& sink) mutable {
        // The scripted body is written first, and only once.
        if (!first->empty()) {
          std::string chunk = std::move(*first);
          first->clear();
          return sink.write(chunk.data(), chunk.size());
        }
        std::unique_lock<std::mutex> lock(mu_);
        // Waits at most 50 ms; with nothing to write it returns true, so the library calls the
        // provider again.
        cv_.wait_for(lock, std::chrono::milliseconds(50),
                     [&] { return stopping_ || generation != streamGeneration_ || cursor < pushed_.size(); });
        if (stopping_) return false;
        if (generation != streamGeneration_) {
          // Returning false aborts the response, while done() ends it with a proper final chunk.
          if (dropStreams_) return false;
          sink.done();
          return true;
        }
        while (cursor < pushed_.size()) {
          std::string chunk = pushed_[cursor++];
          // The lock is released around each write, which may block on a slow client.
          lock.unlock();
          if (!sink.write(chunk.data(), chunk.size())) return false;
          lock.lock();
        }
        return true;
      },
      [this](bool) {
        {
          std::lock_guard<std::mutex> lock(mu_);
          // Runs when the response ends, so openStreams_ counts only streams still being served,
          // and waiters are woken.
          --openStreams_;
        }
        cv_.notify_all();
      });
}

size_t fakeServer::fillBytesSent() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fillBytesSent_;
}

void fakeServer::serveFill(const fakeResponse& script, httplib::Response& res) {
  struct progress {
    std::string head;
    std::string block;
    size_t left = 0;
    std::string tail;
  };
  // The fill pattern is repeated into a block of at least 64 KiB and written in pieces of at most
  // that size. fillBytes 100000 with a one-byte pattern goes out as 65536 bytes, then 34464 bytes,
  // then the tail.
  auto p = std::make_shared<progress>();
  p->head = script.body;
  p->left = script.fillBytes;
  p->tail = script.tail;
  while (p->block.size() < 65536) p->block += script.fill;
  res.set_chunked_content_provider(script.contentType, [this, p](size_t, httplib::DataSink& sink) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Stopping ends the body part-way.
      if (stopping_) return false;
    }
    if (!p->head.empty()) {
      std::string head = std::move(p->head);
      p->head.clear();
      return sink.write(head.data(), head.size());
    }
    if (p->left > 0) {
      size_t n = std::min(p->left, p->block.size());
      if (!sink.write(p->block.data(), n)) return false;
      p->left -= n;
      std::lock_guard<std::mutex> lock(mu_);
      // Counted after each successful write, so fillBytesSent shows progress while the body is
      // still going out.
      fillBytesSent_ += n;
      return true;
    }
    if (!p->tail.empty() && !sink.write(p->tail.data(), p->tail.size())) return false;
    sink.done();
    return true;
  });
}

// The server library cannot close a connection unanswered, so find the connection's
// socket among the process's descriptors (local port = ours, peer port = the client's)
// and shut it down; the library's own write of the answer then fails.
void fakeServer::dropConnection(const httplib::Request& req) const {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = std::atoi(entry.path().filename().c_str());
    // Entries are descriptor numbers. Those that are not IPv4 sockets give -1 and are skipped, and
    // matching both ports picks this request's connection among several from the same client.
    if (localPort(fd, false) == port_ && localPort(fd, true) == req.remote_port) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

}  // namespace qv::testing
