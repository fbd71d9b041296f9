// The HTTP layer under the backend client: requests over libcurl with an optional
// whole-request time-out, and a streaming read for long-lived responses (the event
// stream). Error texts name the request by method and URL without its query string,
// so credentials carried in the query never reach a log.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/stop_signal.h"

namespace qv {

struct httpHeader {
  std::string name;
  std::string value;
};

// A request ready to send. Build it with newHTTPRequest, which checks the method and URL,
// then add headers. Plain value; any thread.
struct httpRequest {
  std::string method;
  std::string url;
  std::vector<httpHeader> headers;
  std::string body;
  // Refuse plain http for this request and every redirect it follows.
  bool httpsOnly = false;
  // False: a redirect is answered to the caller like any other response, so that the
  // caller decides whether and where to follow it.
  bool followRedirects = true;

  void setHeader(std::string name, std::string value);
};

// Fails when the request cannot be built: an invalid method, or a URL that does not parse
// or is not http/https. The error text gives the URL without its query string.
Result<httpRequest> newHTTPRequest(std::string method, std::string url, std::string body = {});

struct httpResponse {
  int status = 0;
  std::vector<httpHeader> headers;  // of the final response, after redirects
  std::string body;

  // The first value of the header `name` (compared without case); empty when absent.
  std::string header(std::string_view name) const;
};

// Callbacks of a streaming read. They run on the calling worker, inside httpClient::stream.
struct httpStreamHandlers {
  // Called once with the final response's status and headers (body empty), as soon as
  // they are in and before the first onData.
  std::function<void(const httpResponse& head)> onResponse;
  // Called for each piece of the body as it arrives; return false to stop reading.
  std::function<bool(std::string_view chunk)> onData;
  // When set, asked at least every 50 ms while the request runs, even while nothing
  // arrives; return false to stop reading (as onData returning false does).
  std::function<bool()> keepOpen;
  // When set, keepOpen and the stop signal are asked when this is woken (and with each
  // piece of the body) instead of every 50 ms, so an idle stream costs no wake-ups.
  // A call kept from before the request counts. Must outlive the call to stream.
  Wakeup* recheck = nullptr;
};

// The schemes a request may be redirected to, in curl's list form: a request sent over
// https never follows a redirect to plain http, which would put its query (the ID token)
// on the wire in the clear.
const char* redirectProtocolsFor(std::string_view url);

// What one client accepts from a server that does not behave.
struct httpLimits {
  // The most of a response body `send` keeps; a longer body fails the request (records
  // and token answers are under a kilobyte).
  size_t maxBodyBytes = size_t{1} << 20;
  // A request that receives nothing for this long fails; zero: never. For streams whose
  // server sends keep-alives, longer than their period. Looked at without waking the
  // process in between.
  std::chrono::milliseconds idleTimeout{0};
};

// An HTTP client. Thread-safe: any number of workers may send through one client at
// once (each request gets its own connection handle; idle handles are kept for reuse,
// with their open connections). Follows up to 10 redirects; http and https only, and
// from https to https only.
class httpClient {
 public:
  // `timeout` bounds each whole request (connecting, sending, reading the body); zero
  // means no time-out.
  explicit httpClient(std::chrono::milliseconds timeout, httpLimits limits = {});
  ~httpClient();
  httpClient(const httpClient&) = delete;
  httpClient& operator=(const httpClient&) = delete;

  std::chrono::milliseconds timeout() const { return timeout_; }
  const httpLimits& limits() const { return limits_; }

  // Sends the request and reads the whole response. Any status is a response; the error
  // covers transport failures, the time-outs and a body longer than maxBodyBytes. Waits on the network, so
  // never under the state's lock (nor does stream).
  Result<httpResponse> send(const httpRequest& req) const EXCLUDES(stateLockHeld);

  // Sends the request and hands the body to `handlers` piece by piece. Returns no error
  // when the server ends the body, when onData or keepOpen returns false or when `stop`
  // closes (checked at least every 50 ms, or when handlers.recheck is woken). A transport failure returns an
  // error; it happened before the response arrived when onResponse has not been called, while reading the
  // body otherwise.
  Error stream(const httpRequest& req, const httpStreamHandlers& handlers,
               const StopSignal* stop = nullptr) const EXCLUDES(stateLockHeld);

 private:
  class handlePool;
  std::chrono::milliseconds timeout_;
  httpLimits limits_;
  std::unique_ptr<handlePool> pool_;
};

}  // namespace qv
