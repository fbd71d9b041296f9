/*
 * Tests the single-instance lock. instanceLock::acquire takes a lock in a folder and returns an
 * empty value, not an error, when another holder has it. The holder's serve runs a callback for
 * each panel request on the folder's socket. askRunningInstanceToShowPanel is the later start's
 * side and returns an empty Error once answered. The cases cover leftovers of a dead instance,
 * requests sent before serve, the wait budget on a FakeClock, folder permissions and ownership,
 * the fallback from the shared temp folder to the user's state folder, and requests from another
 * uid.
 */
#include "host/single_instance.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "support/standins.h"

namespace qv {
namespace {

using testing::tempDir;
using namespace std::chrono_literals;

TEST(SingleInstance, ASecondStartFindsTheFirstAndOpensItsPanel) {
  tempDir dir;
  auto first = instanceLock::acquire(dir.path());
  ASSERT_TRUE(first.ok()) << first.err.text();
  ASSERT_TRUE(first.value);
  std::atomic<int> shown = 0;
  // The counter is atomic because the test reads it while requests are being served.
  first.value->serve([&] { ++shown; });

  auto second = instanceLock::acquire(dir.path());
  ASSERT_TRUE(second.ok()) << second.err.text();
  // A lock held elsewhere is a successful acquire with a null holder, which tells the caller to
  // ask the running one instead.
  EXPECT_FALSE(second.value) << "two instances held the lock at once";

  FakeClock clock;
  // Auto-advance lets the asking side's waits move the fake clock, so no real time passes.
  clock.setAutoAdvance(true);
  // A false Error means the request was answered. The second call shows serve keeps answering
  // after its first request.
  EXPECT_FALSE(askRunningInstanceToShowPanel(dir.path(), clock, 1s));
  EXPECT_FALSE(askRunningInstanceToShowPanel(dir.path(), clock, 1s));
  EXPECT_EQ(shown, 2);

  // Once the first has ended, the next start becomes the instance.
  first.value.reset();
  auto third = instanceLock::acquire(dir.path());
  ASSERT_TRUE(third.ok()) << third.err.text();
  EXPECT_TRUE(third.value);
}

TEST(SingleInstance, SomethingPlantedAtTheSharedFolderSendsTheLockToTheUsersOwn) {
  // The shared folder's name carries the effective uid, so each user on the machine looks for a
  // different folder.
  const std::string folderName = "quivvel-" + std::to_string(::geteuid());
  const struct {
    const char* name;
    std::function<void(const std::string& path)> plant;
    const char* reason;
  } cases[] = {
      {"nothing planted", nullptr, nullptr},
      {"a file", [](const std::string& p) { testing::writeFile(p, "planted"); }, " is not a folder"},
      {"another user's folder",
       [](const std::string& p) {
         ASSERT_EQ(::mkdir(p.c_str(), 0777), 0);
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
       },
       " belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the chown case needs root; the other cases run for any user.
    if (c.plant && std::string(c.name) == "another user's folder" && ::geteuid() != 0)
      continue;  // needs root
    tempDir tmp, state;
    // With XDG_RUNTIME_DIR unset, instanceDirectory falls to TMPDIR's shared folder.
    // XDG_STATE_HOME points at a path that does not exist yet, so the fallback must create it.
    testing::scopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    testing::scopedEnv tmpdir("TMPDIR", tmp.path().c_str());
    testing::scopedEnv stateHome("XDG_STATE_HOME", state.file("deeper").c_str());
    const std::string shared = tmp.file(folderName);
    if (c.plant) c.plant(shared);

    const std::string dir = instanceDirectory();
    auto lock = instanceLock::acquire(dir);
    ASSERT_TRUE(lock.ok()) << lock.err.text();
    EXPECT_TRUE(lock.value);
    // The fallback writes its reason to the log under the state folder. When the shared folder is
    // usable, the log stays empty.
    const std::string log = testing::readFile(state.file("deeper/quivvel/quivvel.log"));
    if (!c.plant) {
      EXPECT_EQ(dir, shared);
      EXPECT_EQ(log, "");
      continue;
    }
    // The log line names the refused folder, the reason and the folder used instead.
    EXPECT_EQ(dir, state.file("deeper/quivvel"));
    EXPECT_NE(log.find(" instance folder " + shared + " cannot be used (" + shared + c.reason + "); using " +
                       dir + "\n"),
              std::string::npos)
        << log;
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The fallback folder is created readable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST(SingleInstance, WhatACrashedInstanceLeftBehindDoesNotBlockANewStart) {
  tempDir dir;
  // The kernel drops the lock of a dead process; its files stay: an unlocked lock file
  // and a socket file that nobody listens on.
  testing::writeFile(dir.file("instance.lock"), "4242\n");
  const int dead = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string socketPath = dir.file("instance.socket");
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // A socket bound and then closed leaves a socket file at the path with nobody listening. serve
  // must still end up reachable there, as the request below shows.
  ASSERT_EQ(bind(dead, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
  close(dead);

  auto lock = instanceLock::acquire(dir.path());
  ASSERT_TRUE(lock.ok()) << lock.err.text();
  ASSERT_TRUE(lock.value);
  std::atomic<int> shown = 0;
  lock.value->serve([&] { ++shown; });
  FakeClock clock;
  clock.setAutoAdvance(true);
  EXPECT_FALSE(askRunningInstanceToShowPanel(dir.path(), clock, 1s));
  EXPECT_EQ(shown, 1);
}

TEST(SingleInstance, AStartThatArrivesBeforeTheFirstServesIsAnsweredOnceItDoes) {
  tempDir dir;
  auto first = instanceLock::acquire(dir.path());
  ASSERT_TRUE(first.ok() && first.value);
  // This request is sent with the real clock before anyone serves. Within its 5 s it keeps trying
  // until serve starts listening, and then it gets its answer.
  auto asked = std::async(std::launch::async,
                          [&] { return askRunningInstanceToShowPanel(dir.path(), systemClock(), 5s); });
  std::atomic<int> shown = 0;
  first.value->serve([&] { ++shown; });
  EXPECT_FALSE(asked.get());
  EXPECT_EQ(shown, 1);
}

TEST(SingleInstance, NobodyToAskIsAnErrorOnceThePatienceRunsOut) {
  tempDir dir;
  FakeClock clock;
  clock.setAutoAdvance(true);
  const MonoTime start = clock.monotonic();
  // No holder at all: the request must use its whole patience on the fake clock before it returns
  // an error.
  Error err = askRunningInstanceToShowPanel(dir.path(), clock, 2s);
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("reaching the running Quivvel"), std::string::npos) << err.text();
  EXPECT_GE(clock.monotonic() - start, 2s) << "gave up before its patience ran out";
}

TEST(SingleInstance, OnlyAFolderPrivateToTheUserIsUsed) {
  tempDir root;
  namespace fs = std::filesystem;

  // Missing: created private.
  const std::string fresh = root.file("fresh");
  // A missing folder is created with mode 0700. An existing folder open to others is narrowed to
  // 0700. A symlink is refused even when its target is private, and a folder owned by another uid
  // is refused too.
  ASSERT_TRUE(instanceLock::acquire(fresh).ok());
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Ours but open to others: made private.
  const std::string open = root.file("open");
  fs::create_directory(open);
  chmod(open.c_str(), 0755);
  ASSERT_TRUE(instanceLock::acquire(open).ok());
  ASSERT_EQ(stat(open.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link, even to a private folder, could be swapped: refused.
  const std::string link = root.file("link");
  fs::create_directory_symlink(fresh, link);
  auto linked = instanceLock::acquire(link);
  EXPECT_FALSE(linked.ok());

  if (geteuid() == 0) {
    const std::string foreign = root.file("foreign");
    fs::create_directory(foreign);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    auto refused = instanceLock::acquire(foreign);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.err.text().find("belongs to another user"), std::string::npos) << refused.err.text();
  }
}

// Another user who can reach the socket (a folder opened up by mistake) is still not
// served: the running instance checks who is at the other end. The other user is a child
// process that drops to "nobody" and makes only system calls.
TEST(SingleInstance, ARequestFromAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
  tempDir root;
  // Mode 0711 on the parents lets the other uid reach the socket by path without listing the
  // folders. Mode 0666 on the socket lets it connect, so only the server's check of who is at the
  // other end can refuse it.
  ASSERT_EQ(chmod(root.path().c_str(), 0711), 0);
  const std::string dir = root.file("run");
  auto lock = instanceLock::acquire(dir);
  ASSERT_TRUE(lock.ok() && lock.value) << lock.err.text();
  std::atomic<int> shown = 0;
  lock.value->serve([&] { ++shown; });
  const std::string socketPath = dir + "/instance.socket";
  ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
  ASSERT_EQ(chmod(socketPath.c_str(), 0666), 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path has a fixed size; a longer path would not fit with its terminator.
  ASSERT_LT(socketPath.size(), sizeof(addr.sun_path));
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);

  // Exit status: 2 could not become nobody, 3 could not connect, 0 no answer, 1 answered.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Supplementary groups and the gid are dropped before the uid, because after setuid the child
    // can no longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
    // The server may hang up before the request is sent: refused all the same.
    const char request[] = "show-panel\n";
    // MSG_NOSIGNAL turns a hung-up server into a failed send instead of SIGPIPE killing the child.
    // A short send exits 0, counted as refused.
    if (send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request - 1)) {
      _exit(0);
    }
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    char c = 0;
    // The child counts as answered only if a byte arrives within 5000 ms. End of stream or a
    // timeout both exit 0.
    _exit(poll(&p, 1, 5000) == 1 && read(fd, &c, 1) == 1 ? 1 : 0);
  }
  int status = 0;
  pid_t ended = 0;
  // waitpid is polled with WNOHANG up to 1000 times 10 ms, so 10 s in all. After that the child is
  // killed and reaped so it does not outlive the test.
  for (int i = 0; i < 1000 && ended == 0; ++i) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(10ms);
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the other user's start did not end within 10 s";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the other user's start ended on signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not nobody, 3: no connection, 1: it was answered";
  EXPECT_EQ(shown, 0) << "another user opened the panel";

  // The owner still is served.
  FakeClock clock;
  clock.setAutoAdvance(true);
  // The refused connection must leave serve working for the owner.
  EXPECT_FALSE(askRunningInstanceToShowPanel(dir, clock, 1s));
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace qv
