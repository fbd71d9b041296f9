#include "backend/event_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/hostile_backend.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::eventStream;
using testing::eventually;
using testing::fakeResponse;
using testing::fakeServer;
using testing::redirectTo;
using testing::sseEvent;

std::vector<std::string> splitAll(const std::vector<std::string>& chunks) {
  lineSplitter splitter;
  std::vector<std::string> lines;
  for (const auto& c : chunks) {
    splitter.feed(c, [&](std::string_view l) {
      lines.emplace_back(l);
      return true;
    });
  }
  return lines;
}

TEST(LineSplitter, LinesOfAnyLengthOverAnyPieces) {
  EXPECT_EQ(splitAll({"a\nb", "c\r\n", "\n", "tail"}), (std::vector<std::string>{"a", "bc\r", ""}));

  // A line of the longest length kept, in pieces of odd sizes, arrives as one line.
  const std::string big = "data: " + std::string(maxEventStreamLineBytes - 6, 'x');
  const std::string text = "event: put\n" + big + "\n";
  std::vector<std::string> chunks;
  for (size_t at = 0; at < text.size(); at += 16381) chunks.push_back(text.substr(at, 16381));
  EXPECT_EQ(splitAll(chunks), (std::vector<std::string>{"event: put", big}));
}

TEST(EventLineReader, NamesHoldUntilTheNextEventLine) {
  std::vector<std::pair<std::string, std::string>> got;
  eventLineReader reader([&](const std::string& n, const std::string& p) { got.emplace_back(n, p); });
  for (const char* l : {
           "data: {\"before\":\"any event line\"}",   // no name yet: ignored
           ": a comment", "", "id: 7", "retry: 100",  // other lines: ignored
           "  event:  put  ", "data:   {\"a\":1}  ",
           "data: {\"b\":2}",  // the name still holds
           "event: keep-alive", "data: null", "event:", "data: {\"unnamed\":true}", "event: patch",
           "data:",  // an empty payload is not delivered
       }) {
    reader.line(l);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"put", "{\"a\":1}"}, {"put", "{\"b\":2}"}, {"keep-alive", "null"}}));
}

TEST(EventStreamRedirect, ResolvesKeepsTheQueryAndRefusesDowngrades) {
  struct row {
    const char* from;
    const char* location;
    const char* want;  // empty: refused
  };
  const row rows[] = {
      {"https://db.example/users/u.json?auth=t", "https://s1.db.example/users/u.json?auth=t&ns=x",
       "https://s1.db.example/users/u.json?auth=t&ns=x"},
      {"https://db.example/users/u.json?auth=t", "https://s1.db.example/users/u.json",
       "https://s1.db.example/users/u.json?auth=t"},
      {"http://127.0.0.1:1/users/u.json?auth=t", "/elsewhere/u.json",
       "http://127.0.0.1:1/elsewhere/u.json?auth=t"},
      {"http://127.0.0.1:1/users/u.json?auth=t", "https://127.0.0.1:2/u.json#frag",
       "https://127.0.0.1:2/u.json?auth=t"},
      {"https://db.example/users/u.json?auth=t", "http://s1.db.example/users/u.json", ""},
      {"https://db.example/users/u.json?auth=t", "ftp://s1.db.example/u", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.location);
    Result<std::string> got = eventStreamRedirectTarget(r.from, r.location);
    if (*r.want == '\0') {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.err.text().find("auth="), std::string::npos) << got.err.text();
    } else {
      ASSERT_TRUE(got.ok()) << got.err.text();
      EXPECT_EQ(got.value, r.want);
    }
  }
}

// Collects the events of readEventStream on its own worker.
struct reading {
  std::mutex mu;
  std::vector<std::string> events;
  std::atomic<bool> open{true};
  eventStreamEnd end;
  std::thread worker;

  void start(const httpClient& client, httpRequest req) {
    worker = std::thread([this, &client, req = std::move(req)]() mutable {
      end = readEventStream(
          client, std::move(req),
          [this](const std::string& n, const std::string& p) {
            std::lock_guard lock(mu);
            events.push_back(n + " " + p);
          },
          [this] { return open.load(); });
    });
  }
  size_t count() {
    std::lock_guard lock(mu);
    return events.size();
  }
  void join() { worker.join(); }
};

httpRequest streamRequest(const std::string& url) {
  Result<httpRequest> req = newHTTPRequest("GET", url);
  EXPECT_TRUE(req.ok());
  req.value.setHeader("Accept", "text/event-stream");
  req.value.setHeader("Authorization", "Bearer not-for-other-hosts");
  return req.value;
}

TEST(ReadEventStream, FollowsThe307ToAnotherPortKeepingAcceptAndQuery) {
  fakeServer front, shard;
  front.on("GET", "/users/u.json", redirectTo(shard.url() + "/users/u.json"));
  shard.on("GET", "/users/u.json", eventStream(sseEvent("put", R"({"path":"/","data":{"armed":false}})")));
  httpClient client(0ms);
  reading r;
  r.start(client, streamRequest(front.url() + "/users/u.json?auth=tok%2B1"));

  ASSERT_TRUE(eventually([&] { return r.count() == 1; }));
  shard.pushEvent("keep-alive", "null");
  shard.pushEvent("patch", R"({"path":"/","data":{"armed":true}})");
  ASSERT_TRUE(eventually([&] { return r.count() == 3; }));
  shard.endStreams();
  r.join();

  EXPECT_EQ(r.events,
            (std::vector<std::string>{R"(put {"path":"/","data":{"armed":false}})", "keep-alive null",
                                      R"(patch {"path":"/","data":{"armed":true}})"}));
  EXPECT_EQ(r.end.how, eventStreamEnd::kind::closed);
  EXPECT_EQ(r.end.err.text(), "stream closed by server");
  ASSERT_EQ(shard.requestCount(), 1u);
  const auto followed = shard.requests()[0];
  EXPECT_EQ(followed.header("Accept"), "text/event-stream");
  EXPECT_EQ(followed.param("auth"), "tok+1");
  EXPECT_FALSE(followed.hasHeader("Authorization")) << "credentials stay with their origin";
}

TEST(ReadEventStream, AnEndlessLineOrRefusalIsCutOff) {
  fakeServer server;
  server.on("GET", "/endless", testing::endlessEventLine());
  server.on("GET", "/flood", testing::floodingError(size_t{20} << 20, 503));
  httpClient client(0ms);

  int events = 0;
  eventStreamEnd endless = readEventStream(client, streamRequest(server.url() + "/endless?auth=t"),
                                           [&](const std::string&, const std::string&) { ++events; }, {});
  EXPECT_EQ(endless.how, eventStreamEnd::kind::closed);
  EXPECT_EQ(endless.err.text(), "event stream line longer than 1048576 bytes");
  EXPECT_EQ(events, 0);
  EXPECT_LT(server.fillBytesSent(), size_t{64} << 20) << "the client stopped reading";

  eventStreamEnd flood = readEventStream(client, streamRequest(server.url() + "/flood?auth=t"), {}, {});
  EXPECT_EQ(flood.how, eventStreamEnd::kind::refused);
  EXPECT_EQ(flood.status, 503);
  EXPECT_EQ(flood.body.size(), maxRefusedBodyBytes);
}

TEST(LineSplitter, ALineLongerThanTheLimitStopsTheSplitter) {
  lineSplitter lines(8);
  std::vector<std::string> got;
  auto keep = [&](std::string_view l) {
    got.emplace_back(l);
    return true;
  };
  EXPECT_TRUE(lines.feed("12345678\n1234", keep));
  EXPECT_FALSE(lines.feed("56789", keep));
  EXPECT_TRUE(lines.overlong());
  EXPECT_FALSE(lines.feed("\nshort\n", keep)) << "the stream is over";
  EXPECT_EQ(got, (std::vector<std::string>{"12345678"}));
}

TEST(ReadEventStream, ReportsRefusalsFailuresAndStops) {
  fakeServer server;
  server.on("GET", "/refused", fakeResponse{.status = 401, .body = " {\"error\" : \"Permission denied\"}\n"});
  server.on("GET", "/dropped", fakeResponse{.drop = true});
  server.on("GET", "/loop", redirectTo("/loop"));
  server.on("GET", "/open", eventStream());
  httpClient client(0ms);

  eventStreamEnd refused = readEventStream(client, streamRequest(server.url() + "/refused?auth=t"), {}, {});
  EXPECT_EQ(refused.how, eventStreamEnd::kind::refused);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, " {\"error\" : \"Permission denied\"}\n");

  for (const char* path : {"/dropped", "/loop"}) {
    SCOPED_TRACE(path);
    eventStreamEnd e = readEventStream(client, streamRequest(server.url() + path + "?auth=secret"), {}, {});
    EXPECT_EQ(e.how, eventStreamEnd::kind::notConnected);
    EXPECT_TRUE(e.err);
    EXPECT_EQ(e.err.text().find("secret"), std::string::npos) << e.err.text();
  }
  size_t loops = 0;
  for (const auto& r : server.requests()) loops += r.path == "/loop" ? 1u : 0u;
  EXPECT_EQ(loops, 1u + maxEventStreamRedirects);

  // Caller's stop: the idle stream ends within a poll of keepOpen.
  reading r;
  r.start(client, streamRequest(server.url() + "/open"));
  ASSERT_TRUE(server.waitForOpenStreams(1));
  r.open = false;
  r.join();
  EXPECT_EQ(r.end.how, eventStreamEnd::kind::stopped);
}

}  // namespace
}  // namespace qv
