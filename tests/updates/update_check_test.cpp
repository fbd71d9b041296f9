#include "updates/update_check.h"

#include <gtest/gtest.h>

#include "support/fake_server.h"

namespace qv {
namespace {

using testing::fakeResponse;
using testing::fakeServer;
using namespace std::chrono_literals;

appcastItem release(std::string version, std::string shortVersion = "") {
  appcastItem item;
  item.version = std::move(version);
  item.shortVersion = std::move(shortVersion);
  return item;
}

TEST(DecideUpdate, ComparesTheNewestReleaseWithThisBuild) {
  struct {
    const char* name;
    std::vector<appcastItem> items;
    const char* current;
    updateStatus want;
    const char* version;  // shown version, or the failure's text
  } cases[] = {
      {"newer by number",
       {release("1.9"), release("1.10", "1.10 (May)")},
       "1.9",
       updateStatus::newer,
       "1.10 (May)"},
      {"shown version falls back", {release("2.0")}, "1.0", updateStatus::newer, "2.0"},
      {"same with more zeros", {release("1.2")}, "1.2.0", updateStatus::upToDate, "1.2.0"},
      {"older feed", {release("0.9")}, "1.0", updateStatus::upToDate, "1.0"},
      {"pre-release of this build", {release("1.0-rc.1")}, "1.0", updateStatus::upToDate, "1.0"},
      {"items without a version pass", {appcastItem{}, release("3")}, "2", updateStatus::newer, "3"},
      {"no items", {}, "1.0", updateStatus::failed, "the feed lists no releases"},
      {"no versions",
       {appcastItem{}, appcastItem{}},
       "1.0",
       updateStatus::failed,
       "no release in the feed has a version"},
      {"unparseable beside a good one",
       {release("9.0"), release("build-42")},
       "1.0",
       updateStatus::failed,
       "cannot parse version \"build-42\""},
      {"unparseable build version",
       {release("1.0")},
       "dev",
       updateStatus::failed,
       "this build's version: cannot parse version \"dev\""},
  };
  for (const auto& c : cases) {
    updateOutcome out = decideUpdate(c.items, c.current);
    EXPECT_EQ(out.status, c.want) << c.name;
    EXPECT_EQ(out.status == updateStatus::failed ? out.err.text() : out.version, c.version) << c.name;
  }
}

TEST(DecideUpdate, OffersOnlyWebLinksAndFallsBackToTheEnclosure) {
  appcastItem item = release("2.0");
  item.releaseNotesURL = "https://quivvel.example/notes";
  item.link = "file:///etc/passwd";
  item.enclosureURL = "https://quivvel.example/Quivvel-2.0.zip";
  updateOutcome out = decideUpdate({item}, "1.0");
  EXPECT_EQ(out.releaseNotesURL, "https://quivvel.example/notes");
  EXPECT_EQ(out.downloadPageURL, "https://quivvel.example/Quivvel-2.0.zip");

  item.link = "https://quivvel.example/download";
  item.releaseNotesURL = "javascript:alert(1)";
  out = decideUpdate({item}, "1.0");
  EXPECT_EQ(out.releaseNotesURL, "");
  EXPECT_EQ(out.downloadPageURL, "https://quivvel.example/download");
}

TEST(FeedURL, HttpsOnlyUnlessLoopbackHttpIsAllowed) {
  struct {
    const char* url;
    bool allowLoopback;
    const char* error;  // empty: accepted
  } cases[] = {
      {"https://quivvel.example/appcast.xml", false, ""},
      {"HTTPS://quivvel.example/appcast.xml", false, ""},
      {"http://quivvel.example/appcast.xml", false,
       "feed URL \"http://quivvel.example/appcast.xml\" is not https"},
      {"http://127.0.0.1:8080/appcast.xml", false,
       "feed URL \"http://127.0.0.1:8080/appcast.xml\" is not https"},
      {"http://127.0.0.1:8080/appcast.xml", true, ""},
      {"http://localhost/appcast.xml", true, ""},
      {"http://[::1]:9/appcast.xml", true, ""},
      {"http://quivvel.example/appcast.xml", true,
       "feed URL \"http://quivvel.example/appcast.xml\" is not https"},
      {"http://127.0.0.1.quivvel.example/a", true,
       "feed URL \"http://127.0.0.1.quivvel.example/a\" is not https"},
      {"ftp://quivvel.example/appcast.xml", true,
       "feed URL \"ftp://quivvel.example/appcast.xml\" is not https"},
      {"https://user:secret@quivvel.example/a", false,
       "feed URL \"https://user:secret@quivvel.example/a\" carries credentials"},
      {"quivvel.example/appcast.xml", false, "feed URL \"quivvel.example/appcast.xml\" is not a valid URL"},
      {"", false, "feed URL \"\" is not a valid URL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkFeedURL(c.url, c.allowLoopback).text(), c.error) << c.url;
  }
}

constexpr const char* feedOfVersion2 =
    R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel><item><title>Quivvel 2.0</title><link>https://quivvel.example/download</link>
<sparkle:releaseNotesLink>https://quivvel.example/notes/2.0</sparkle:releaseNotesLink>
<enclosure url="https://quivvel.example/Quivvel-2.0.zip" sparkle:version="200" sparkle:shortVersionString="2.0"/>
</item></channel></rss>)";

class FeedCheck : public ::testing::Test {
 protected:
  updateFeed feedAt(const std::string& path) {
    updateFeed feed;
    feed.url = server.url() + path;
    feed.currentVersion = "1.4.2";
    feed.timeout = 2s;
    feed.allowLoopbackHTTP = true;
    return feed;
  }
  fakeServer server;
  httpClient http{2s};
};

TEST_F(FeedCheck, FindsTheNewerReleaseInTheServedFeed) {
  server.on("GET", "/appcast.xml", {.body = feedOfVersion2, .contentType = "application/rss+xml"});
  updateOutcome out = checkForUpdate(feedAt("/appcast.xml"), http);
  ASSERT_EQ(out.status, updateStatus::newer) << out.err.text();
  EXPECT_EQ(out.version, "2.0");
  EXPECT_EQ(out.releaseNotesURL, "https://quivvel.example/notes/2.0");
  EXPECT_EQ(out.downloadPageURL, "https://quivvel.example/download");
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
}

TEST_F(FeedCheck, EveryBadAnswerFailsWithItsReason) {
  server.on("GET", "/missing.xml", {.status = 404, .body = "<rss><channel/></rss>"});
  server.on("GET", "/broken.xml", {.body = "<rss><channel><item>"});
  server.on("GET", "/slow.xml", {.body = feedOfVersion2, .delay = 3s});
  server.on("GET", "/dropped.xml", {.drop = true});
  server.on("GET", "/huge.xml", {.body = std::string(4096, ' ') + feedOfVersion2});
  server.on("GET", "/html.xml", {.body = "<html><body>Parked domain</body></html>"});

  struct {
    const char* path;
    size_t maxBytes;
    std::chrono::milliseconds timeout;
    std::string reasonStart;
  } cases[] = {
      {"/missing.xml", 1 << 20, 2s, "the feed answered status 404"},
      {"/broken.xml", 1 << 20, 2s, "parse feed: no element found"},
      {"/slow.xml", 1 << 20, 300ms, "Get \"" + server.url() + "/slow.xml\": "},
      {"/dropped.xml", 1 << 20, 2s, "Get \"" + server.url() + "/dropped.xml\": "},
      {"/huge.xml", 4096, 2s, "the feed is larger than 4096 bytes"},
      {"/html.xml", 1 << 20, 2s, "parse feed: not an RSS feed"},
  };
  for (const auto& c : cases) {
    updateFeed feed = feedAt(c.path);
    feed.maxBytes = c.maxBytes;
    httpClient client(c.timeout);
    updateOutcome out = checkForUpdate(feed, client);
    EXPECT_EQ(out.status, updateStatus::failed) << c.path;
    EXPECT_EQ(out.err.text().substr(0, c.reasonStart.size()), c.reasonStart)
        << c.path << ": " << out.err.text();
  }
}

// The limit is the largest feed taken, not the smallest refused.
TEST_F(FeedCheck, AFeedOfExactlyTheLimitIsReadOneByteMoreIsNot) {
  const std::string whole = feedOfVersion2;
  server.on("GET", "/appcast.xml", {.body = whole});
  for (size_t limit : {whole.size(), whole.size() - 1}) {
    updateFeed feed = feedAt("/appcast.xml");
    feed.maxBytes = limit;
    Result<std::string> got = fetchFeed(feed, http);
    if (limit == whole.size()) {
      ASSERT_TRUE(got.ok()) << got.err.text();
      EXPECT_EQ(got.value, whole);
    } else {
      EXPECT_EQ(got.err.text(), "the feed is larger than " + std::to_string(limit) + " bytes");
    }
  }
}

TEST_F(FeedCheck, AnUnreachableFeedFails) {
  updateFeed feed = feedAt("/appcast.xml");
  feed.url = "http://127.0.0.1:1/appcast.xml";  // nothing listens on port 1
  updateOutcome out = checkForUpdate(feed, http);
  EXPECT_EQ(out.status, updateStatus::failed);
  EXPECT_NE(out.err.text().find("127.0.0.1"), std::string::npos) << out.err.text();
}

TEST_F(FeedCheck, PlainHttpIsNeverFetchedWithoutTheLoopbackAllowance) {
  server.on("GET", "/appcast.xml", {.body = feedOfVersion2});
  updateFeed feed = feedAt("/appcast.xml");
  feed.allowLoopbackHTTP = false;
  updateOutcome out = checkForUpdate(feed, http);
  EXPECT_EQ(out.status, updateStatus::failed);
  EXPECT_EQ(out.err.text(), "feed URL \"" + feed.url + "\" is not https");
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(FeedCheck, AnHttpsOnlyRequestRefusesPlainHttp) {
  server.on("GET", "/appcast.xml", {.body = feedOfVersion2});
  auto req = newHTTPRequest("GET", server.url() + "/appcast.xml");
  ASSERT_TRUE(req.ok());
  req.value.httpsOnly = true;
  auto resp = http.send(req.value);
  EXPECT_FALSE(resp.ok());
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace qv
