// Reading a Realtime Database event stream: the body split into lines of any length,
// the lines turned into events, and the database's 307 redirect to another host followed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "backend/http_client.h"
#include "base/error.h"
#include "base/mutex.h"

namespace qv {

// The longest event-stream line kept (a whole record travels on one line; records are
// under a kilobyte), and how much of a refused answer's body is read.
inline constexpr size_t maxEventStreamLineBytes = size_t{1} << 20;
inline constexpr size_t maxRefusedBodyBytes = 4096;

// Splits pieces of a byte stream into lines. A line may arrive spread over any number of
// pieces, up to `maxLineBytes` long. Plain value; one reader.
class lineSplitter {
 public:
  explicit lineSplitter(size_t maxLineBytes = maxEventStreamLineBytes) : maxLineBytes_(maxLineBytes) {}
  // Appends `chunk`; calls `onLine` with every line it completes, without its line feed.
  // Stops early, dropping the rest of the chunk, when `onLine` returns false or a line
  // grows longer than the limit (overlong() tells which); returns false then.
  bool feed(std::string_view chunk, const std::function<bool(std::string_view line)>& onLine);
  bool overlong() const { return overlong_; }

 private:
  size_t maxLineBytes_;
  std::string partial_;
  bool overlong_ = false;
};

// Turns the lines of one connection into events. "event:" names the current event (until
// the next "event:" line); "data:" is one whole payload, delivered with the current name
// when both are non-empty; every other line is ignored. Plain value; one reader.
class eventLineReader {
 public:
  using eventHandler = std::function<void(const std::string& name, const std::string& payload)>;
  explicit eventLineReader(eventHandler onEvent) : onEvent_(std::move(onEvent)) {}
  void line(std::string_view raw);

 private:
  eventHandler onEvent_;
  std::string name_;
};

// How a read of an event stream ended.
struct eventStreamEnd {
  enum class kind {
    notConnected,  // no response: `err` says why (a refused redirect included)
    refused,       // a final status other than 200: `status` and the whole `body`
    closed,        // the stream was open and ended or failed: `err` says why
    stopped,       // the caller's keepOpen said no
  };
  kind how = kind::notConnected;
  Error err;
  int status = 0;
  std::string body;
};

// Most redirects followed before giving up.
inline constexpr int maxEventStreamRedirects = 5;

// Sends `req` (a GET carrying Accept: text/event-stream) through `client` and hands each
// event of a 200 answer to `onEvent`, on the calling worker, until the stream ends or
// `keepOpen` (may be null) returns false. keepOpen is asked at least every 50 ms, or,
// with a `recheck` wake-up, only when that is woken and as events arrive. A 307 or 308 is
// followed to its Location with the same headers, and with the request's query when the
// Location carries none; never from https to http, and Authorization and Cookie are not
// sent to another origin. An orderly end of the stream by the server counts as `closed`
// with the error "stream closed by server"; a line longer than maxEventStreamLineBytes
// ends it as `closed` too. A refused answer's body is read up to maxRefusedBodyBytes.
// Error texts never carry a query string.
eventStreamEnd readEventStream(const httpClient& client, httpRequest req,
                               const eventLineReader::eventHandler& onEvent,
                               const std::function<bool()>& keepOpen, Wakeup* recheck = nullptr)
    EXCLUDES(stateLockHeld);

// Where a redirect from `from` to `location` leads: `location` resolved against `from`,
// keeping the query of `from` when `location` has none. Fails for a target that is not
// http or https, or that goes from https to http. Error texts give no query.
Result<std::string> eventStreamRedirectTarget(const std::string& from, const std::string& location);

}  // namespace qv
