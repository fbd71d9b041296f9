#include "backend/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "backend/url_text.h"
#include "support/eventually.h"
#include "support/fake_server.h"

namespace qv {
namespace {

using testing::fakeResponse;
using testing::fakeServer;
using namespace std::chrono_literals;

// Collects what a streaming read delivers; the reading worker writes, the test reads.
struct streamRecord {
  std::mutex mu;
  int status = 0;
  int responses = 0;
  std::string data;

  httpStreamHandlers handlers(std::function<bool(const std::string&)> keepGoing = nullptr) {
    return {
        .onResponse =
            [this](const httpResponse& head) {
              std::lock_guard<std::mutex> lock(mu);
              status = head.status;
              ++responses;
            },
        .onData =
            [this, keepGoing](std::string_view chunk) {
              std::lock_guard<std::mutex> lock(mu);
              data.append(chunk);
              return !keepGoing || keepGoing(data);
            },
    };
  }
  std::string received() {
    std::lock_guard<std::mutex> lock(mu);
    return data;
  }
  bool waitFor(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (received().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
};

httpRequest get(const std::string& url) {
  Result<httpRequest> req = newHTTPRequest("GET", url);
  EXPECT_TRUE(req.ok()) << req.err.text();
  req.value.setHeader("Accept", "text/event-stream");
  return req.value;
}

TEST(HttpStream, DeliversChunksAsTheyArriveUntilTheServerEnds) {
  fakeServer server;
  server.on("GET", "/s",
            fakeResponse{.body = "event: put\n", .contentType = "text/event-stream", .stream = true});
  httpClient client(0ms);
  streamRecord rec;
  Error result = Error::New("not finished");
  std::thread reader([&] { result = client.stream(get(server.url() + "/s?auth=secret"), rec.handlers()); });
  ASSERT_TRUE(server.waitForOpenStreams(1));
  ASSERT_TRUE(rec.waitFor("event: put\n"));
  server.push("data: {\"path\":\"/\",\"data\":null}\n\n");
  ASSERT_TRUE(rec.waitFor("data: {\"path\""));
  server.endStreams();
  reader.join();
  EXPECT_FALSE(result) << result.text();
  EXPECT_EQ(rec.status, 200);
  EXPECT_EQ(rec.responses, 1);
  EXPECT_EQ(rec.received(), "event: put\ndata: {\"path\":\"/\",\"data\":null}\n\n");
}

TEST(HttpStream, ADroppedStreamIsAnErrorAfterTheResponseEvenBeforeAnyData) {
  fakeServer server;
  server.on("GET", "/s", fakeResponse{.stream = true});
  httpClient client(0ms);
  streamRecord rec;
  Error result;
  std::thread reader([&] { result = client.stream(get(server.url() + "/s?auth=secret"), rec.handlers()); });
  ASSERT_TRUE(server.waitForOpenStreams(1));
  server.endStreams(/*drop=*/true);
  reader.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(rec.responses, 1) << "the failure came after the response";
  EXPECT_EQ(result.text().find("secret"), std::string::npos) << result.text();
}

TEST(HttpStream, ConnectionDroppedBeforeAnyResponseIsAnErrorWithoutResponse) {
  fakeServer server;
  server.on("GET", "/s", fakeResponse{.drop = true});
  httpClient client(0ms);
  streamRecord rec;
  Error result = client.stream(get(server.url() + "/s?auth=secret"), rec.handlers());
  ASSERT_TRUE(result);
  EXPECT_EQ(rec.responses, 0);
  EXPECT_EQ(result.text().rfind("Get \"" + server.url() + "/s\": ", 0), 0u) << result.text();
}

TEST(HttpStream, AStreamThatFallsSilentForTheIdleTimeOutFails) {
  fakeServer server;
  server.on("GET", "/s", fakeResponse{.stream = true});
  httpClient client(0ms, httpLimits{.idleTimeout = 200ms});
  for (bool withWakeup : {false, true}) {
    SCOPED_TRACE(withWakeup ? "woken on purpose" : "plain");
    Wakeup recheck;
    streamRecord rec;
    httpStreamHandlers handlers = rec.handlers();
    if (withWakeup) {
      handlers.keepOpen = [] { return true; };
      handlers.recheck = &recheck;
    }
    Error result = client.stream(get(server.url() + "/s?auth=secret"), handlers);
    EXPECT_EQ(result.text(), "Get \"" + server.url() + "/s\": read timed out: nothing received for 200 ms");
    EXPECT_EQ(rec.responses, 1);
  }
  // A server that keeps talking keeps the stream open.
  server.on("GET", "/talk", fakeResponse{.stream = true});
  streamRecord rec;
  std::atomic<bool> done{false};
  std::thread talker([&] {
    while (!done) {
      server.push(":\n");
      std::this_thread::sleep_for(50ms);
    }
  });
  Error result = client.stream(get(server.url() + "/talk"), rec.handlers([](const std::string& d) {
    return d.size() < 20;  // about a second of keep-alives
  }));
  done = true;
  talker.join();
  EXPECT_FALSE(result) << result.text();
}

TEST(HttpStream, StopSignalOrOnDataEndsAnIdleStream) {
  fakeServer server;
  server.on("GET", "/s", fakeResponse{.body = "first", .stream = true});
  httpClient client(0ms);

  StopSignal stop;
  streamRecord rec;
  Error result = Error::New("not finished");
  std::thread reader([&] { result = client.stream(get(server.url() + "/s"), rec.handlers(), &stop); });
  ASSERT_TRUE(rec.waitFor("first"));
  stop.close();
  reader.join();
  EXPECT_FALSE(result) << result.text();

  streamRecord rec2;
  result =
      client.stream(get(server.url() + "/s"),
                    rec2.handlers([](const std::string& d) { return d.find("first") == std::string::npos; }));
  EXPECT_FALSE(result) << result.text();
}

// With a recheck wake-up an idle stream is not looked at on a timer (each look would
// wake the process), yet a wake-up ends it at once, well before the fallback look.
TEST(HttpStream, RecheckWakeupEndsAnIdleStreamWithoutPolling) {
  fakeServer server;
  server.on("GET", "/s", fakeResponse{.body = "first", .stream = true});
  httpClient client(0ms);
  Wakeup recheck;
  std::atomic<bool> open{true};
  std::atomic<int> asked{0};
  std::atomic<bool> ended{false};
  streamRecord rec;
  httpStreamHandlers handlers = rec.handlers();
  handlers.keepOpen = [&] {
    ++asked;
    return open.load();
  };
  handlers.recheck = &recheck;
  Error result = Error::New("not finished");
  std::thread reader([&] {
    result = client.stream(get(server.url() + "/s"), handlers);
    ended = true;
  });
  ASSERT_TRUE(rec.waitFor("first"));
  // The looks that come with the first piece and curl's own one-off timers (its 200 ms
  // connection race) are over by then.
  std::this_thread::sleep_for(300ms);
  const int before = asked.load();
  std::this_thread::sleep_for(300ms);  // a look every 50 ms would ask about six times
  EXPECT_LE(asked.load() - before, 1) << "asked while nothing happened";

  open = false;
  recheck.wake();
  EXPECT_TRUE(testing::eventually([&] { return ended.load(); })) << "still open after the wake-up";
  reader.join();
  EXPECT_FALSE(result) << result.text();
}

TEST(HttpStream, RefusedStatusComesWithItsBody) {
  fakeServer server;
  server.on("GET", "/s", fakeResponse{.status = 401, .body = "{\"error\":\"Permission denied\"}"});
  httpClient client(0ms);
  streamRecord rec;
  EXPECT_FALSE(client.stream(get(server.url() + "/s"), rec.handlers()));
  EXPECT_EQ(rec.status, 401);
  EXPECT_EQ(rec.received(), "{\"error\":\"Permission denied\"}");
}

TEST(HttpSend, FollowsRedirectsKeepingHeaders) {
  fakeServer server;
  server.on("GET", "/a",
            fakeResponse{.status = 307, .headers = {{"Location", server.url() + "/b?auth=tok"}}});
  server.on("GET", "/b", fakeResponse{.body = "here"});
  httpClient client(2s);
  Result<httpResponse> resp = client.send(get(server.url() + "/a?auth=tok"));
  ASSERT_TRUE(resp.ok()) << resp.err.text();
  EXPECT_EQ(resp.value.status, 200);
  EXPECT_EQ(resp.value.body, "here");
  ASSERT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(server.requests()[1].header("Accept"), "text/event-stream");
}

TEST(HttpSend, RedirectFromHttpsNeverGoesToPlainHttp) {
  EXPECT_STREQ(redirectProtocolsFor("https://db.example.com/users/u.json?auth=tok"), "https");
  EXPECT_STREQ(redirectProtocolsFor("HTTPS://db.example.com/"), "https");
  EXPECT_STREQ(redirectProtocolsFor("http://127.0.0.1:9000/users/u.json"), "http,https");
}

TEST(HttpSend, SendsOnlyTheHeadersGiven) {
  fakeServer server;
  server.on("POST", "/p", fakeResponse{.status = 201, .headers = {{"X-Reply", "yes"}}});
  httpClient client(2s);
  Result<httpRequest> req = newHTTPRequest("POST", server.url() + "/p", std::string(4000, 'x'));
  ASSERT_TRUE(req.ok());
  Result<httpResponse> resp = client.send(req.value);
  ASSERT_TRUE(resp.ok()) << resp.err.text();
  EXPECT_EQ(resp.value.status, 201);
  EXPECT_EQ(resp.value.header("x-reply"), "yes");
  const auto got = server.requests().at(0);
  EXPECT_FALSE(got.hasHeader("Content-Type")) << "no form type slipped in";
  EXPECT_FALSE(got.hasHeader("Expect"));
  EXPECT_EQ(got.body.size(), 4000u);
}

TEST(NewHTTPRequest, RefusesWhatCannotBeSentWithoutQuotingTheQuery) {
  struct row {
    const char* method;
    const char* url;
    const char* text;
  };
  const row rows[] = {
      {"GET", "ftp://127.0.0.1/x?auth=secret", "unsupported protocol scheme \"ftp\""},
      {"GET", "http://127.0.0.1/a b?auth=secret", "parse \"http://127.0.0.1/a b\": "},
      {"GET", "", "parse \"\": "},
      {"BAD METHOD", "http://127.0.0.1/", "invalid method \"BAD METHOD\""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.url);
    Error err = newHTTPRequest(r.method, r.url).err;
    EXPECT_EQ(err.text().rfind(r.text, 0), 0u) << err.text();
    EXPECT_EQ(err.text().find("secret"), std::string::npos);
  }
  EXPECT_TRUE(newHTTPRequest("PATCH", "https://db.example/users/u.json?auth=x").ok());
}

TEST(UrlText, Escapes) {
  EXPECT_EQ(queryEscape("aZ09-_.~ +/=&?#%\xC3\xA9"), "aZ09-_.~+%2B%2F%3D%26%3F%23%25%C3%A9");
  EXPECT_EQ(pathSegmentEscape("a b:@!$&'()*+,;=\"<>\\^`{|}\xC3\xA9"),
            "a%20b:@!$&'()*+,;=%22%3C%3E%5C%5E%60%7B%7C%7D%C3%A9");
  EXPECT_EQ(urlWithoutQuery("https://h/p.json?auth=t#f"), "https://h/p.json");
  EXPECT_EQ(urlWithoutQuery("https://h/p#f?x"), "https://h/p");
  EXPECT_EQ(urlWithoutQuery("https://h/p"), "https://h/p");
}

}  // namespace
}  // namespace qv
