// fakeServer: an HTTP server on 127.0.0.1 (ephemeral port) that answers with scripted
// responses and records every request it receives. For tests of the backend client and
// of the workers that use it. Thread-safe: scripting, pushing and reading the record may
// happen from any thread while requests are being served.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/stop_signal.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace qv::testing {

// One scripted answer.
struct fakeResponse {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Waited (real time) before answering; cut short when the server stops.
  std::chrono::milliseconds delay{0};
  // Held until the test closes this signal (or the server stops), for a request that
  // must stay in flight while the test does something else.
  std::optional<StopSignal> holdUntil;
  // Close the connection without sending anything.
  bool drop = false;
  // Run on the server's worker once the request is recorded, before answering: a test
  // can hold the answer back until it has done something in between.
  std::function<void()> beforeAnswer;
  // Stream the answer: `body` as the first chunk, then every chunk given to push(), until
  // endStreams() or the server stops.
  bool stream = false;
  // A hostile server's endless answer: after `body`, `fill` over and over until
  // `fillBytes` have gone, then `tail`; sent chunked as fast as the client reads, never
  // held in memory whole. Ignored when empty.
  std::string fill;
  size_t fillBytes = 0;
  std::string tail;
};

// The Realtime Database's event stream as the database frames it: "event: NAME", then
// "data: DATA", then a blank line. `put` and `patch` carry {"path", "data"}; keep-alive
// and cancel carry null; auth_revoked carries a string, after which the database closes
// the stream.
std::string sseEvent(const std::string& name, const std::string& data);
// A streamed answer of type text/event-stream that starts with `firstEvents`.
fakeResponse eventStream(std::string firstEvents = {});
// A redirect to `location`, as the database sends a stream to the host that serves it.
fakeResponse redirectTo(std::string location, int status = 307);

// A request as the server saw it.
struct recordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // raw, as sent (still percent-encoded)
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of header `name` (compared without case); empty when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
  // The decoded value of query parameter `name`; empty when absent.
  std::string param(const std::string& name) const;
};

class fakeServer {
 public:
  // Starts listening; throws when it cannot.
  fakeServer();
  // Stops at once: waiting answers and open streams are cut short.
  ~fakeServer();
  fakeServer(const fakeServer&) = delete;
  fakeServer& operator=(const fakeServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string url() const;

  // Answers every `method` request to `path` (exact, without query) with `response`.
  // Method "*" matches any method. Unscripted requests get 404 "not scripted".
  void on(const std::string& method, const std::string& path, fakeResponse response);
  // Answers the next requests in turn; the last answer then repeats.
  void onSequence(const std::string& method, const std::string& path, std::vector<fakeResponse> responses);

  // Sends `chunk` on every open stream (and on streams opened later that have not yet
  // sent it: chunks are kept until endStreams).
  void push(const std::string& chunk);
  // Sends one event (see sseEvent) on every open stream, like push().
  void pushEvent(const std::string& name, const std::string& data) { push(sseEvent(name, data)); }
  // Ends the open streams: orderly (the closing chunk) or by dropping the connection.
  void endStreams(bool drop = false);
  // Number of streams open right now.
  size_t openStreams() const;
  bool waitForOpenStreams(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  std::vector<recordedRequest> requests() const;
  size_t requestCount() const;
  // Waits (real time) until at least `n` requests arrived; false on time-out.
  bool waitForRequests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Bytes of `fill` sent so far, over all answers.
  size_t fillBytesSent() const;

 private:
  struct route {
    std::vector<fakeResponse> responses;
    size_t next = 0;
  };
  void handle(const httplib::Request& req, httplib::Response& res);
  void serveStream(const fakeResponse& script, httplib::Response& res);
  void serveFill(const fakeResponse& script, httplib::Response& res);
  void dropConnection(const httplib::Request& req) const;
  bool waitUnlessStopped(std::chrono::milliseconds d);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, route> routes_;
  std::vector<recordedRequest> requests_;
  std::vector<std::string> pushed_;
  size_t streamGeneration_ = 0;  // bumped by endStreams
  bool dropStreams_ = false;
  size_t openStreams_ = 0;
  size_t fillBytesSent_ = 0;
};

}  // namespace qv::testing
