/*
 * Performs one update check in three stages. fetchFeed checks the URL with curl's URL parser and
 * streams the body through the given httpClient, parseAppcast turns the body into items, and
 * decideUpdate picks the item with the highest parsed version and compares it with this build. The
 * URL checks rest on parseURL, which lowercases the scheme and host and notes any user name or
 * password. Every link that leaves decideUpdate is filtered through isWebLink.
 */
#include "updates/update_check.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "base/strings.h"
#include "updates/app_version.h"

namespace qv {
namespace {

struct urlParts {
  std::string scheme;
  std::string host;
  bool hasCredentials = false;
};

struct curlURLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string urlPart(CURLU* u, CURLUPart part) {
  char* value = nullptr;
  // A part the URL lacks, or any lookup error, yields an empty string, so callers test for
  // emptiness instead of error codes.
  if (curl_url_get(u, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string out = value;
  curl_free(value);
  return out;
}

std::optional<urlParts> parseURL(std::string_view url) {
  std::unique_ptr<CURLU, curlURLDeleter> u(curl_url());
  // The view is copied into a std::string because curl needs a null-terminated string.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  urlParts parts{toLowerASCII(urlPart(u.get(), CURLUPART_SCHEME)),
                 toLowerASCII(urlPart(u.get(), CURLUPART_HOST))};
  parts.hasCredentials =
      !urlPart(u.get(), CURLUPART_USER).empty() || !urlPart(u.get(), CURLUPART_PASSWORD).empty();
  return parts;
}

bool isLoopbackHost(std::string_view host) {
  // curl reports an IPv6 host with its brackets, hence "[::1]"; parseURL has already lowercased
  // the host.
  return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

bool isLoopbackHTTP(std::string_view url) {
  auto parts = parseURL(url);
  return parts && parts->scheme == "http" && isLoopbackHost(parts->host);
}

std::string webLinkOrEmpty(const std::string& url) { return isWebLink(url) ? url : std::string(); }

}  // namespace

bool isWebLink(std::string_view url) {
  auto parts = parseURL(url);
  return parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
}

Error checkFeedURL(std::string_view url, bool allowLoopbackHTTP) {
  // Appended, not concatenated: GCC 12 at -O2 and above reports a false -Wrestrict for a
  // literal + string.
  std::string quoted(1, '"');
  quoted.append(url).push_back('"');
  auto parts = parseURL(url);
  if (!parts || parts->host.empty()) return Error::New("feed URL " + quoted + " is not a valid URL");
  if (parts->hasCredentials) return Error::New("feed URL " + quoted + " carries credentials");
  // Any https URL with a host and no credentials passes, whatever the loopback flag says.
  if (parts->scheme == "https") return {};
  if (allowLoopbackHTTP && parts->scheme == "http" && isLoopbackHost(parts->host)) return {};
  return Error::New("feed URL " + quoted + " is not https");
}

Result<std::string> fetchFeed(const updateFeed& feed, const httpClient& http) {
  if (Error err = checkFeedURL(feed.url, feed.allowLoopbackHTTP)) return err;
  auto req = newHTTPRequest("GET", feed.url);
  if (!req.ok()) return req.err;
  // httpsOnly is cleared only for an allowed loopback http feed; every other request keeps it set.
  req.value.httpsOnly = !(feed.allowLoopbackHTTP && isLoopbackHTTP(feed.url));
  req.value.setHeader("Accept", "application/rss+xml, application/xml, text/xml");

  int status = 0;
  std::string body;
  bool tooLarge = false;
  httpStreamHandlers handlers{
      .onResponse = [&status](const httpResponse& head) { status = head.status; },
      .onData =
          [&](std::string_view chunk) {
            // Only a 200 carries the feed; the size limit guards the memory it takes.
            if (status != 200) return true;
            // The sum is checked before appending, so the body never grows past maxBytes;
            // returning false ends the download.
            if (body.size() + chunk.size() > feed.maxBytes) {
              tooLarge = true;
              return false;
            }
            body.append(chunk);
            return true;
          },
  };
  if (Error err = http.stream(req.value, handlers)) return err;
  if (status != 200) return Error::New("the feed answered status " + std::to_string(status));
  // tooLarge can only be set on a 200, because the bodies of other statuses are never counted.
  if (tooLarge) return Error::New("the feed is larger than " + std::to_string(feed.maxBytes) + " bytes");
  return body;
}

updateOutcome decideUpdate(const std::vector<appcastItem>& items, std::string_view currentVersion) {
  updateOutcome out;
  auto current = parseAppVersion(currentVersion);
  if (!current.ok()) {
    out.err = Error::Wrap("this build's version", current.err);
    return out;
  }
  if (items.empty()) {
    out.err = Error::New("the feed lists no releases");
    return out;
  }
  const appcastItem* newest = nullptr;
  appVersion newestVersion;
  for (const appcastItem& item : items) {
    if (item.version.empty()) continue;
    auto v = parseAppVersion(item.version);
    if (!v.ok()) {
      out.err = v.err;
      return out;
    }
    // A strict comparison keeps the first of several equal versions, so with duplicates the
    // earlier item's links and shown version are used.
    if (newest == nullptr || compareAppVersions(v.value, newestVersion) > 0) {
      newest = &item;
      newestVersion = std::move(v.value);
    }
  }
  if (newest == nullptr) {
    out.err = Error::New("no release in the feed has a version");
    return out;
  }
  // An equal version counts as up to date, and the reported version is this build's trimmed text
  // rather than the feed's.
  if (compareAppVersions(newestVersion, current.value) <= 0) {
    out.status = updateStatus::upToDate;
    out.version = trimmed(currentVersion);
    return out;
  }
  out.status = updateStatus::newer;
  // Example: version "412" with shortVersion "2.1" shows "2.1"; without a short version it shows
  // "412".
  out.version = newest->shortVersion.empty() ? newest->version : newest->shortVersion;
  out.releaseNotesURL = webLinkOrEmpty(newest->releaseNotesURL);
  out.downloadPageURL = webLinkOrEmpty(newest->link);
  // A <link> that is not a web link falls back to the enclosure URL, which is also dropped unless
  // it is http or https.
  if (out.downloadPageURL.empty()) out.downloadPageURL = webLinkOrEmpty(newest->enclosureURL);
  return out;
}

updateOutcome checkForUpdate(const updateFeed& feed, const httpClient& http) {
  auto xml = fetchFeed(feed, http);
  if (!xml.ok()) {
    updateOutcome out;
    out.err = xml.err;
    return out;
  }
  auto items = parseAppcast(xml.value);
  if (!items.ok()) {
    updateOutcome out;
    out.err = items.err;
    return out;
  }
  return decideUpdate(items.value, feed.currentVersion);
}

}  // namespace qv
