// The updater as the user meets it: the window's texts, the ensure step behind the two
// bridge entries, and checks against a fake feed server on loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <thread>

#include "frontend/qt/main_thread_queue.h"
#include "frontend/qt/updater_slot.h"
#include "support/fake_server.h"
#include "support/standins.h"
#include "tray/bridge.h"

namespace qv {
namespace {

using testing::fakeResponse;
using testing::fakeServer;
using namespace std::chrono_literals;

// The feed served to every test that expects a newer release. It has one item at version 2.0,
// which is above the 1.4.2 that feed() sets as the current version, so a check ends in the newer
// outcome with a notes link and a download page.
constexpr const char* feedOfVersion2 =
    R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel><item><title>Quivvel 2.0</title><link>https://quivvel.example/download</link>
<sparkle:releaseNotesLink>https://quivvel.example/notes/2.0</sparkle:releaseNotesLink>
<sparkle:version>2.0</sparkle:version></item></channel></rss>)";

// Runs the Qt event loop until the predicate holds or 10000 ms pass, and returns whether it held.
// Asynchronous checks and queued window updates therefore keep moving while the test waits.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

// Every update window on screen right now.
int visibleUpdateWindows() {
  // Adds 0 or 1 per top-level widget, the value of the && test, so only shown update windows are
  // counted.
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<updateWindow*>(w) && w->isVisible();
  return n;
}

// Takes one window through newer, up to date and failed in turn. Each outcome has to replace the
// texts and the visibility that the one before it set.
TEST(UpdateWindow, SaysWhatTheCheckFound) {
  std::vector<std::string> opened;
  // The callback records each URL the window asks to open, in the order asked.
  updateWindow window("1.4.2", [&](const std::string& url) { opened.push_back(url); });

  updateOutcome newer{.status = updateStatus::newer,
                      .version = "2.0",
                      .releaseNotesURL = "https://quivvel.example/notes?v=2&x=\"y\"",
                      .downloadPageURL = "https://quivvel.example/download"};
  window.showOutcome(newer);
  // showOutcome has to put the window on screen itself, because nothing else here shows it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.headline()->text(), "Quivvel 2.0 is available");
  EXPECT_EQ(window.detail()->text(), "You have Quivvel 1.4.2.");
  EXPECT_TRUE(window.releaseNotes()->isVisible());
  EXPECT_TRUE(window.downloadButton()->isVisible());
  QTest::mouseClick(window.downloadButton(), Qt::LeftButton);
  // Emitting the signal stands in for a click on the notes link, so each action adds exactly one
  // URL to the list.
  emit window.releaseNotes()->linkActivated("https://quivvel.example/notes?v=2&x=\"y\"");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://quivvel.example/download",
                                              "https://quivvel.example/notes?v=2&x=\"y\""}));
  // The notes label holds markup, so the & and the quotes of the URL have to be escaped inside
  // href. linkActivated still carried the raw form.
  EXPECT_TRUE(window.releaseNotes()->text().contains(
      "href=\"https://quivvel.example/notes?v=2&amp;x=&quot;y&quot;\""));

  window.showOutcome({.status = updateStatus::upToDate, .version = "1.4.2"});
  EXPECT_EQ(window.headline()->text(), "You're up to date");
  EXPECT_EQ(window.detail()->text(), "Quivvel 1.4.2 is the newest version available.");
  EXPECT_FALSE(window.releaseNotes()->isVisible());
  EXPECT_FALSE(window.downloadButton()->isVisible());

  // The reason comes from the feed's server: shown as text, never as markup.
  window.showOutcome(
      {.status = updateStatus::failed, .err = Error::New("cannot parse version \"<b>2</b>\"")});
  EXPECT_EQ(window.headline()->text(), "Could not check for updates");
  EXPECT_EQ(window.detail()->text(), "cannot parse version \"<b>2</b>\"");
  // Plain text keeps the angle brackets from the feed as literal characters instead of bold
  // markup.
  EXPECT_EQ(window.detail()->textFormat(), Qt::PlainText);
  EXPECT_FALSE(window.downloadButton()->isVisible());

  QTest::mouseClick(window.closeButton(), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  // Closing the window opens nothing, so only the two URLs from the newer outcome remain.
  EXPECT_EQ(opened.size(), 2u);
}

// Fixture around a fake feed server. feed() points a feed at it, and factory() wraps a feed into
// the function updaterSlot calls when it builds its controller.
class Updater : public ::testing::Test {
 protected:
  updateFeed feed(const std::string& path = "/appcast.xml") {
    updateFeed f;
    f.url = server.url() + path;
    f.currentVersion = "1.4.2";
    f.timeout = 5s;
    // The fake server speaks plain HTTP on loopback, which the feed has to be told to accept.
    f.allowLoopbackHTTP = true;
    return f;
  }
  updaterSlot::factory factory(updateFeed f) {
    // f is captured by value so the factory can run after this call returns. The URL callback
    // ignores its argument.
    return [f] { return updaterController::create(f, [](const std::string&) {}); };
  }
  fakeServer server;
};

// With an empty feed URL, start and two checks must build no controller and show no window, and
// ensure reports false.
TEST_F(Updater, ABuildWithoutAFeedDoesNothingWhenAsked) {
  updateFeed off = feed();
  off.url = "";
  updaterSlot slot(factory(off));
  slot.start();
  slot.check();
  slot.check();
  EXPECT_FALSE(slot.ensure());
  EXPECT_EQ(slot.controller(), nullptr);
  // Lets any queued show take place before the windows are counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(visibleUpdateWindows(), 0);
}

TEST_F(Updater, ACheckBeforeTheStartTaskCreatesTheUpdaterThenChecks) {
  server.on("GET", "/appcast.xml", {.body = feedOfVersion2});
  updaterSlot slot(factory(feed()));
  // check without an earlier start has to create the controller itself. The window shows the
  // checking text at once and the result later.
  slot.check();
  ASSERT_NE(slot.controller(), nullptr);
  updateWindow* window = slot.controller()->window();
  EXPECT_EQ(window->headline()->text(), "Checking for updates…");
  EXPECT_TRUE(waitFor([&] { return window->headline()->text() == "Quivvel 2.0 is available"; }));
  // A single request shows that the check fetched the feed exactly once.
  EXPECT_EQ(server.requestCount(), 1u);

  // The start task that runs later keeps the same updater.
  updaterController* first = slot.controller();
  slot.start();
  EXPECT_EQ(slot.controller(), first);
}

TEST_F(Updater, AFailedCheckSaysWhyAndNeverUpToDate) {
  // The only version in the feed cannot be parsed. The check has to fail with that parse error as
  // its detail rather than report up to date.
  server.on("GET", "/appcast.xml", {.body = R"(<rss><channel><item><title>1.x</title>
      <sparkle:version xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">one</sparkle:version>
      </item></channel></rss>)"});
  updaterSlot slot(factory(feed()));
  slot.check();
  ASSERT_NE(slot.controller(), nullptr);
  updateWindow* window = slot.controller()->window();
  EXPECT_TRUE(waitFor([&] { return window->headline()->text() == "Could not check for updates"; }));
  EXPECT_EQ(window->detail()->text(), "cannot parse version \"one\"");
}

// A scheduled check shows the window only for a newer release. Here the answers come in sequence:
// a 500, an item with no version, then the 2.0 feed. The first two only reach the log file.
TEST_F(Updater, ScheduledChecksShowOnlyANewerReleaseAndLogTheRest) {
  testing::tempDir logDir;
  // Points TMPDIR at a temporary folder so the log file is written where the test reads it.
  testing::scopedEnv tmp("TMPDIR", logDir.path().c_str());
  server.onSequence(
      "GET", "/appcast.xml",
      {{.status = 500, .body = "oops"},
       {.body = R"(<rss><channel><item><link>https://quivvel.example/d</link></item></channel></rss>)"},
       {.body = feedOfVersion2}});
  auto controller = updaterController::create(feed(), [](const std::string&) {});
  ASSERT_TRUE(controller);
  auto scheduledCheck = [&] {
    // runScheduledCheck runs on a worker thread that is joined. processEvents then delivers to the
    // main thread whatever it queued.
    std::thread([&] { controller->runScheduledCheck(); }).join();
    QCoreApplication::processEvents();
  };

  scheduledCheck();
  scheduledCheck();
  // After the two failed checks, the window has still not been shown.
  EXPECT_FALSE(controller->window()->isVisible());
  const std::string log = testing::readFile(logDir.file("quivvel.log"));
  EXPECT_NE(log.find(" update check failed: the feed answered status 500\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" update check failed: no release in the feed has a version\n"), std::string::npos)
      << log;

  scheduledCheck();
  EXPECT_TRUE(controller->window()->isVisible());
  EXPECT_EQ(controller->window()->headline()->text(), "Quivvel 2.0 is available");
}

TEST_F(Updater, TwoCheckRequestsInARowBothReachTheUpdater) {
  // The process's updater outlives this server: keep no connection open to it.
  server.on("GET", "/appcast.xml", {.body = feedOfVersion2, .headers = {{"Connection", "close"}}});
  const updateFeed f = feed();
  // The process-wide slot and the main-thread queue are the ones the bridge entries use. Both are
  // set up before the bridge is called from a thread that is not the GUI thread.
  updaterSlot::setProcessFactory(factory(f));
  mainThreadQueue::process().attach();

  std::thread([] {
    CheckForUpdatesBridge();
    CheckForUpdatesBridge();
  }).join();
  // Two requests show that the second call, made straight after the first, was not dropped.
  EXPECT_TRUE(waitFor([&] { return server.requestCount() == 2; }));
  updaterController* controller = updaterSlot::process().controller();
  ASSERT_NE(controller, nullptr);
  EXPECT_TRUE(
      waitFor([&] { return controller->window()->headline()->text() == "Quivvel 2.0 is available"; }));
}

}  // namespace
}  // namespace qv
