#include "backend/http_client.h"

#include <curl/curl.h>
#include <quivvel/build_settings.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

#include "backend/url_text.h"
#include "base/mutex.h"
#include "base/strings.h"

namespace qv {
namespace {

constexpr long maxRedirects = 10;
constexpr size_t maxIdleHandles = 8;
constexpr int stopCheckMillis = 50;
// With a recheck wake-up the caller says when to look; this only bounds the cost of a
// wake-up its caller failed to give.
constexpr int recheckFallbackMillis = 300000;

void ensureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
  return a.size() == b.size() && toLowerASCII(a) == toLowerASCII(b);
}

bool isTokenChar(char c) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         extra.find(c) != std::string_view::npos;
}

bool isToken(std::string_view m) { return !m.empty() && std::all_of(m.begin(), m.end(), isTokenChar); }

bool isValidHeaderValue(std::string_view v) {
  return v.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// "Get", "Put", ...: how the failing request is named in error texts.
std::string operationName(std::string_view method) {
  std::string op = toLowerASCII(method);
  if (!op.empty() && op[0] >= 'a' && op[0] <= 'z') op[0] = static_cast<char>(op[0] - 'a' + 'A');
  return op;
}

// Transport error text: the URL is given without its query string, and the query is
// removed from the detail too should the transport ever quote it.
Error requestError(const httpRequest& req, std::string detail) {
  auto q = req.url.find('?');
  if (q != std::string::npos) {
    std::string query = req.url.substr(q + 1);
    if (!query.empty()) {
      for (auto at = detail.find(query); at != std::string::npos; at = detail.find(query, at)) {
        detail.replace(at, query.size(), "...");
      }
    }
  }
  return Error::New(operationName(req.method) + " \"" + urlWithoutQuery(req.url) + "\": " + detail);
}

struct curlListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using headerList = std::unique_ptr<curl_slist, curlListDeleter>;

// State of one transfer, shared with curl's callbacks.
struct transfer {
  CURL* handle = nullptr;
  const httpStreamHandlers* handlers = nullptr;
  const StopSignal* stop = nullptr;
  httpResponse head;
  bool followRedirects = true;
  bool responded = false;
  bool stoppedByCaller = false;
  // Real time, not a test's clock: it bounds a wait on the network.
  std::chrono::milliseconds idleTimeout{0};
  std::chrono::steady_clock::time_point lastHeard = std::chrono::steady_clock::now();
  bool idleExpired = false;

  // The caller's stop signal or keepOpen asks to end the transfer.
  bool callerStops() const {
    return (stop != nullptr && stop->closed()) || (handlers->keepOpen && !handlers->keepOpen());
  }
  bool polled() const { return stop != nullptr || handlers->keepOpen != nullptr || idleTimeout.count() > 0; }
  void heard() { lastHeard = std::chrono::steady_clock::now(); }
  // Milliseconds until the idle time-out; negative once it has passed.
  long long idleMillisLeft() const {
    auto left = lastHeard + idleTimeout - std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
  }

  void respond() {
    if (responded) return;
    responded = true;
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    head.status = static_cast<int>(code);
    if (handlers->onResponse) handlers->onResponse(head);
  }
};

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<transfer*>(user);
  size_t n = size * count;
  t->heard();
  std::string_view line(data, n);
  // Each response of a redirect chain starts over with its status line.
  if (line.rfind("HTTP/", 0) == 0) {
    t->head.headers.clear();
    return n;
  }
  if (trimSpace(line).empty()) {
    // End of a header block: the final response unless curl goes on to another one.
    long code = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
    bool interim = code < 200 ||
                   (t->followRedirects && code >= 300 && code < 400 && !t->head.header("Location").empty());
    if (!interim) t->respond();
    return n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    t->head.headers.push_back(
        {std::string(trimSpace(line.substr(0, colon))), std::string(trimSpace(line.substr(colon + 1)))});
  }
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<transfer*>(user);
  size_t n = size * count;
  t->heard();
  t->respond();
  if (t->callerStops() || (t->handlers->onData && !t->handlers->onData(std::string_view(data, n)))) {
    t->stoppedByCaller = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<transfer*>(user);
  if (t->callerStops()) {
    t->stoppedByCaller = true;
    return 1;
  }
  return 0;
}

// Interrupts curl_multi_poll from another thread while the multi handle lives. A
// notifier may still run after it was taken off its wake-up, hence the lock and detach.
class multiWaker {
 public:
  explicit multiWaker(CURLM* multi) : multi_(multi) {}
  void wake() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }
  void detach() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    multi_ = nullptr;
  }

 private:
  Mutex mu_;
  CURLM* multi_ GUARDED_BY(mu_);
};

// Runs the transfer; with a stop signal or keepOpen, through a multi handle so they are
// looked at every stopCheckMillis even while nothing arrives, or, with a recheck
// wake-up, each time it is woken.
CURLcode perform(transfer& t) {
  if (!t.polled()) return curl_easy_perform(t.handle);
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  curl_multi_add_handle(multi, t.handle);
  Wakeup* recheck = t.handlers->recheck;
  std::shared_ptr<multiWaker> waker;
  if (recheck != nullptr) {
    waker = std::make_shared<multiWaker>(multi);
    recheck->setNotifier([waker] { waker->wake(); });
  }
  const int pollMillis = recheck != nullptr ? recheckFallbackMillis : stopCheckMillis;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      }
      break;
    }
    // Taken before the look, so a call that comes after it interrupts the poll.
    if (recheck != nullptr) (void)recheck->take();
    if (t.callerStops()) {
      t.stoppedByCaller = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int waitMillis = pollMillis;
    if (t.idleTimeout.count() > 0) {
      const long long left = t.idleMillisLeft();
      if (left <= 0) {
        t.idleExpired = true;
        result = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      waitMillis = static_cast<int>(std::min<long long>(waitMillis, left + 1));
    }
    curl_multi_poll(multi, nullptr, 0, waitMillis, nullptr);
  }
  if (recheck != nullptr) {
    recheck->setNotifier(nullptr);
    waker->detach();
  }
  curl_multi_remove_handle(multi, t.handle);
  curl_multi_cleanup(multi);
  return result;
}

}  // namespace

void httpRequest::setHeader(std::string name, std::string value) {
  for (auto& h : headers) {
    if (equalFoldASCII(h.name, name)) {
      h.value = std::move(value);
      return;
    }
  }
  headers.push_back({std::move(name), std::move(value)});
}

std::string httpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equalFoldASCII(h.name, name)) return h.value;
  }
  return {};
}

Result<httpRequest> newHTTPRequest(std::string method, std::string url, std::string body) {
  ensureCurlGlobalInit();
  if (!isToken(method)) return Error::New("invalid method \"" + method + "\"");
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return Error::New("parse URL: out of memory");
  Error err;
  CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    err = Error::New("parse \"" + urlWithoutQuery(url) + "\": " + curl_url_strerror(rc));
  } else {
    char* scheme = nullptr;
    curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
    std::string s = scheme != nullptr ? toLowerASCII(scheme) : "";
    curl_free(scheme);
    if (s != "http" && s != "https") err = Error::New("unsupported protocol scheme \"" + s + "\"");
  }
  curl_url_cleanup(parsed);
  if (err) return err;
  httpRequest req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.body = std::move(body);
  return req;
}

// Idle easy handles, kept so their connections (and TLS sessions) are reused.
class httpClient::handlePool {
 public:
  ~handlePool() {
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }
  CURL* take() EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }
  void give(CURL* h) EXCLUDES(mu_) {
    curl_easy_reset(h);
    {
      MutexLock lock(mu_);
      if (idle_.size() < maxIdleHandles) {
        idle_.push_back(h);
        return;
      }
    }
    curl_easy_cleanup(h);
  }

 private:
  Mutex mu_;
  std::vector<CURL*> idle_ GUARDED_BY(mu_);
};

const char* redirectProtocolsFor(std::string_view url) {
  constexpr std::string_view secure = "https:";
  const bool https = url.size() >= secure.size() && equalFoldASCII(url.substr(0, secure.size()), secure);
  return https ? "https" : "http,https";
}

httpClient::httpClient(std::chrono::milliseconds timeout, httpLimits limits)
    : timeout_(timeout), limits_(limits), pool_(std::make_unique<handlePool>()) {
  ensureCurlGlobalInit();
}

httpClient::~httpClient() = default;

Result<httpResponse> httpClient::send(const httpRequest& req) const {
  httpResponse resp;
  httpStreamHandlers handlers;
  handlers.onResponse = [&resp](const httpResponse& head) {
    resp.status = head.status;
    resp.headers = head.headers;
  };
  bool tooLong = false;
  handlers.onData = [&resp, &tooLong, this](std::string_view chunk) {
    // Stop reading at once: a hostile server could send gigabytes.
    if (chunk.size() > limits_.maxBodyBytes - resp.body.size()) {
      tooLong = true;
      return false;
    }
    resp.body.append(chunk);
    return true;
  };
  Error err = stream(req, handlers);
  if (tooLong) {
    return requestError(req, "response body longer than " + std::to_string(limits_.maxBodyBytes) + " bytes");
  }
  if (err) return err;
  return resp;
}

Error httpClient::stream(const httpRequest& req, const httpStreamHandlers& handlers,
                         const StopSignal* stop) const {
  for (const auto& h : req.headers) {
    if (!isToken(h.name) || !isValidHeaderValue(h.value)) {
      return requestError(req, "invalid header field \"" + h.name + "\"");
    }
  }
  CURL* handle = pool_->take();
  if (handle == nullptr) return requestError(req, "out of memory");

  headerList headers;
  auto addHeader = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next != nullptr) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  bool hasContentType = false;
  for (const auto& h : req.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    addHeader(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    hasContentType = hasContentType || equalFoldASCII(h.name, "Content-Type");
  }
  // No content type unless the caller gives one, and no 100-continue round trip.
  if (!hasContentType) addHeader("Content-Type:");
  addHeader("Expect:");

  transfer t;
  t.handle = handle;
  t.handlers = &handlers;
  t.stop = stop;
  t.followRedirects = req.followRedirects;
  t.idleTimeout = limits_.idleTimeout;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  const std::string userAgent = std::string("Quivvel/") + settings::projectVersion;

  curl_easy_setopt(handle, CURLOPT_URL, req.url.c_str());
  const char* protocols = req.httpsOnly ? "https" : "http,https";
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                   req.httpsOnly ? "https" : redirectProtocolsFor(req.url));
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, req.followRedirects ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, maxRedirects);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &t);
  // Woken on purpose instead: curl's progress calls would add a wake-up a second.
  if (t.polled() && handlers.recheck == nullptr) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &t);
  }
  if (req.method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, req.body.data());
    if (req.method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  CURLcode rc = perform(t);
  Error err;
  if (rc == CURLE_OK) {
    t.respond();
  } else if (t.idleExpired) {
    err = requestError(
        req, "read timed out: nothing received for " + std::to_string(t.idleTimeout.count()) + " ms");
  } else if (!t.stoppedByCaller) {
    err = requestError(req, errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(rc));
  }
  pool_->give(handle);
  return err;
}

}  // namespace qv
