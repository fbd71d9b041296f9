// One update check: fetch the appcast feed, read it, and compare its newest release with
// the running build. Never downloads or runs anything from the feed; the outcome only
// carries the links a person may choose to open. Plain C++; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "backend/http_client.h"
#include "base/error.h"
#include "base/mutex.h"
#include "updates/appcast.h"

namespace qv {

// Where and how a build checks for updates.
struct updateFeed {
  std::string url;             // empty: the build has no update checks
  std::string currentVersion;  // this build's version
  std::chrono::milliseconds timeout{15000};
  size_t maxBytes = 2 * 1024 * 1024;  // a larger feed is refused
  // Also accept plain http to a loopback host, for local runs and tests against a fake
  // feed server. Every other feed must be https, redirects included.
  bool allowLoopbackHTTP = false;
};

// No error when `url` may serve as the feed: https (or loopback http when allowed), with
// a host and no user name or password.
Error checkFeedURL(std::string_view url, bool allowLoopbackHTTP);

enum class updateStatus { newer, upToDate, failed };

struct updateOutcome {
  updateStatus status = updateStatus::failed;
  // newer: the release's version as shown to people; upToDate: this build's version.
  std::string version;
  // newer only, and only http or https links; either may be empty.
  std::string releaseNotesURL;
  std::string downloadPageURL;
  Error err;  // failed: why
};

// Downloads the feed's bytes: fails on a transport error or time-out, a status other than
// 200, or a body past feed.maxBytes (the download stops there).
Result<std::string> fetchFeed(const updateFeed& feed, const httpClient& http) EXCLUDES(stateLockHeld);

// Compares the feed's newest release with `currentVersion`. Items without a version are
// passed over; an unparseable version, or a feed with no item that has a version, fails:
// a check that cannot tell never says "up to date". The download page is the item's
// <link>, else its enclosure URL.
updateOutcome decideUpdate(const std::vector<appcastItem>& items, std::string_view currentVersion);

// fetchFeed, parseAppcast and decideUpdate; every failure becomes a failed outcome.
updateOutcome checkForUpdate(const updateFeed& feed, const httpClient& http) EXCLUDES(stateLockHeld);

// True for an absolute http or https URL: the only links handed to the browser.
bool isWebLink(std::string_view url);

}  // namespace qv
