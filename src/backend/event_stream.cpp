/*
 * Reads a server-sent event stream. readEventStream sends the request with automatic redirects off
 * and feeds each chunk of a 200 body through a lineSplitter. The splitter passes lines to an
 * eventLineReader, which calls the handler once per event. The loop follows 307 and 308 itself.
 * eventStreamRedirectTarget resolves and vets each Location, and origin-bound headers are dropped
 * when the origin changes. Every hop starts with fresh per-connection state, and the read ends in
 * one of four eventStreamEnd kinds.
 */
#include "backend/event_stream.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <utility>

#include "backend/url_text.h"
#include "base/strings.h"

namespace qv {
namespace {

constexpr std::string_view eventField = "event:";
constexpr std::string_view dataField = "data:";

struct curlURLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using curlURL = std::unique_ptr<CURLU, curlURLDeleter>;

// Gives nullopt when curl cannot supply the part; curl's copy is freed once it has been copied.
std::optional<std::string> urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// scheme://host:port, the port always given, so that equal origins compare equal.
std::string originOf(const std::string& url) {
  curlURL u(curl_url());
  // A URL that does not parse gives an empty origin.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  return toLowerASCII(urlPart(u.get(), CURLUPART_SCHEME).value_or("")) + "://" +
         toLowerASCII(urlPart(u.get(), CURLUPART_HOST).value_or("")) + ":" +
         urlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
}

// Other 3xx statuses are not followed and end as refused.
bool isRedirect(int status) { return status == 307 || status == 308; }

// Credentials meant for one origin only.
bool isOriginBound(const std::string& header) {
  std::string h = toLowerASCII(header);
  return h == "authorization" || h == "cookie";
}

}  // namespace

bool lineSplitter::feed(std::string_view chunk, const std::function<bool(std::string_view)>& onLine) {
  // Once a line has overrun the limit, every later feed is refused.
  if (overlong_) return false;
  for (;;) {
    size_t lf = chunk.find('\n');
    // The length of the line being built: the buffered bytes plus the chunk up to its line feed,
    // or the whole chunk. For example, with a limit of 10, 6 buffered bytes and a chunk of
    // "abcde\n", this is 11, so the line is overlong.
    const size_t lineBytes = partial_.size() + (lf == std::string_view::npos ? chunk.size() : lf);
    if (lineBytes > maxLineBytes_) {
      overlong_ = true;
      partial_.clear();
      // Frees the buffer, so an overrun does not keep up to the limit in memory.
      partial_.shrink_to_fit();
      return false;
    }
    if (lf == std::string_view::npos) {
      partial_.append(chunk);
      return true;
    }
    bool goOn = true;
    // A line that lies wholly within the chunk is handed over without copying.
    if (partial_.empty()) {
      goOn = onLine(chunk.substr(0, lf));
    } else {
      partial_.append(chunk.substr(0, lf));
      // The buffer is cleared after the move so that the next line starts empty.
      std::string line = std::move(partial_);
      partial_.clear();
      goOn = onLine(line);
    }
    // The line is consumed before goOn is checked, so a refusal drops only the rest of the chunk.
    chunk.remove_prefix(lf + 1);
    if (!goOn) return false;
  }
}

void eventLineReader::line(std::string_view raw) {
  std::string_view l = trimSpace(raw);
  if (l.starts_with(eventField)) {
    name_ = trimmed(l.substr(eventField.size()));
  } else if (l.starts_with(dataField)) {
    std::string payload = trimmed(l.substr(dataField.size()));
    // The name stays set after delivery, so several data lines under one event line are each
    // delivered with that name.
    if (!name_.empty() && !payload.empty()) onEvent_(name_, payload);
  }
}

Result<std::string> eventStreamRedirectTarget(const std::string& from, const std::string& location) {
  curlURL u(curl_url());
  if (!u) return Error::New("redirect: out of memory");
  if (curl_url_set(u.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK) {
    return Error::New("redirect from unparsable \"" + urlWithoutQuery(from) + "\"");
  }
  // Read before the Location replaces the URL in the handle.
  const std::string fromScheme = toLowerASCII(urlPart(u.get(), CURLUPART_SCHEME).value_or(""));
  const std::optional<std::string> fromQuery = urlPart(u.get(), CURLUPART_QUERY);
  // A relative Location is resolved against the URL already set.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0); rc != CURLUE_OK) {
    return Error::New("redirect to unparsable \"" + urlWithoutQuery(location) +
                      "\": " + curl_url_strerror(rc));
  }
  const std::string toScheme = toLowerASCII(urlPart(u.get(), CURLUPART_SCHEME).value_or(""));
  std::optional<std::string> target = urlPart(u.get(), CURLUPART_URL);
  if (!target) return Error::New("redirect to unparsable \"" + urlWithoutQuery(location) + "\"");
  if (toScheme != "http" && toScheme != "https") {
    return Error::New("redirect to unsupported protocol \"" + urlWithoutQuery(*target) + "\"");
  }
  // The query carries the ID token: never in the clear after a secure start.
  if (fromScheme == "https" && toScheme != "https") {
    return Error::New("refused redirect from https to \"" + urlWithoutQuery(*target) + "\"");
  }
  curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
  if (!urlPart(u.get(), CURLUPART_QUERY) && fromQuery) {
    curl_url_set(u.get(), CURLUPART_QUERY, fromQuery->c_str(), 0);
  }
  target = urlPart(u.get(), CURLUPART_URL);
  if (!target) return Error::New("redirect to unparsable \"" + urlWithoutQuery(location) + "\"");
  return std::move(*target);
}

eventStreamEnd readEventStream(const httpClient& client, httpRequest req,
                               const eventLineReader::eventHandler& onEvent,
                               const std::function<bool()>& keepOpen, Wakeup* recheck) {
  // This loop follows redirects itself, so each target can be checked first.
  req.followRedirects = false;
  for (int hop = 0;; ++hop) {
    // Per-hop state: a new connection starts with no partial line and no event name.
    eventStreamEnd end;
    bool responded = false;
    bool stopped = false;
    std::string location;
    lineSplitter lines;
    eventLineReader events(onEvent);

    httpStreamHandlers handlers;
    handlers.onResponse = [&](const httpResponse& head) {
      responded = true;
      end.status = head.status;
      location = head.header("Location");
    };
    handlers.onData = [&](std::string_view chunk) {
      // A non-200 body is kept only up to maxRefusedBodyBytes. The append is capped, so the
      // subtraction never goes below zero, and returning false stops the read.
      if (end.status != 200) {
        end.body.append(chunk.substr(0, maxRefusedBodyBytes - end.body.size()));
        return end.body.size() < maxRefusedBodyBytes;
      }
      return lines.feed(chunk, [&](std::string_view line) {
        events.line(line);
        return true;
      });
    };
    if (keepOpen) {
      // Records that the caller stopped, so that the end is not reported as a failure.
      handlers.keepOpen = [&] {
        if (keepOpen()) return true;
        stopped = true;
        return false;
      };
      handlers.recheck = recheck;
    }

    Error err = client.stream(req, handlers);
    // The caller's stop takes precedence over any transport error.
    if (stopped) {
      end.how = eventStreamEnd::kind::stopped;
      return end;
    }
    // No headers arrived: reports the transport error, or "no response" when there is none.
    if (!responded) {
      end.how = eventStreamEnd::kind::notConnected;
      end.err = err ? err : Error::New("no response");
      return end;
    }
    if (end.status == 200) {
      end.how = eventStreamEnd::kind::closed;
      // An overlong line is reported instead of whatever the transport returned.
      if (lines.overlong()) {
        end.err =
            Error::New("event stream line longer than " + std::to_string(maxEventStreamLineBytes) + " bytes");
      } else {
        end.err = err ? err : Error::New("stream closed by server");
      }
      return end;
    }
    // Any other status, or a redirect without a Location, is final; its status and body are in
    // `end`.
    if (!isRedirect(end.status) || location.empty()) {
      end.how = eventStreamEnd::kind::refused;
      return end;
    }
    // hop counts the redirects already followed. For example, with a limit of 5, a redirect on the
    // sixth answer ends the read here.
    if (hop >= maxEventStreamRedirects) {
      end.how = eventStreamEnd::kind::notConnected;
      end.err = Error::New("stopped after " + std::to_string(maxEventStreamRedirects) + " redirects");
      return end;
    }
    Result<std::string> next = eventStreamRedirectTarget(req.url, location);
    if (!next.ok()) {
      end.how = eventStreamEnd::kind::notConnected;
      end.err = next.err;
      return end;
    }
    // Once a hop changes origin, Authorization and Cookie stay removed, even if a later hop
    // returns to the first origin.
    if (originOf(next.value) != originOf(req.url)) {
      std::erase_if(req.headers, [](const httpHeader& h) { return isOriginBound(h.name); });
    }
    req.url = std::move(next.value);
  }
}

}  // namespace qv
