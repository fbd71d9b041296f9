#include "startup/one_instance.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

#include "support/standins.h"

namespace qv {
namespace {

using ::testing::HasSubstr;

TEST(OneInstance, TheFirstStartRunsAndASecondOpensItsPanelAndEnds) {
  testing::tempDir runtime;
  const std::string dir = runtime.file("quivvel");
  std::atomic<int> shown = 0;
  std::ostringstream out;
  std::ostringstream err;

  EXPECT_EQ(becomeOnlyInstance(
                dir, [&] { ++shown; }, out, err),
            std::nullopt);
  EXPECT_EQ(out.str() + err.str(), "");

  EXPECT_EQ(becomeOnlyInstance(
                dir, [] { FAIL() << "a second start serves nobody"; }, out, err),
            0);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(out.str(), "Quivvel is already running: its panel is open.\n");
  EXPECT_EQ(err.str(), "");
}

TEST(OneInstance, ALockThatCannotBeTakenStopsTheStartWithTheReason) {
  testing::tempDir runtime;
  testing::writeFile(runtime.file("plain-file"), "");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(becomeOnlyInstance(
                runtime.file("plain-file/quivvel"), [] {}, out, err),
            1);
  EXPECT_THAT(err.str(),
              HasSubstr("quivvel: cannot make sure only one Quivvel runs: instance folder: creating"));
}

// An instance holds the lock but hangs up without answering: the second start says so and
// ends with a failure status, never the 0 of a panel opened.
TEST(OneInstance, AHandOverThatGoesUnansweredEndsWithStatus1) {
  testing::tempDir runtime;
  const std::string dir = runtime.file("quivvel");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  const int lockFd = ::open((dir + "/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lockFd, 0);
  ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
  const std::string socketPath = dir + "/instance.socket";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listenFd, 4), 0);
  std::thread hangUp([listenFd] {
    pollfd p{.fd = listenFd, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, 10000) != 1) return;
    const int client = ::accept(listenFd, nullptr, nullptr);
    if (client >= 0) ::close(client);
  });

  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(becomeOnlyInstance(
                dir, [] { ADD_FAILURE() << "a second start serves nobody"; }, out, err),
            1);
  EXPECT_EQ(err.str(), "quivvel: Quivvel is already running, but the running Quivvel did not answer\n");
  EXPECT_EQ(out.str(), "");
  hangUp.join();
  ::close(listenFd);
  ::close(lockFd);
}

}  // namespace
}  // namespace qv
