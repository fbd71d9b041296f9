/*
 * Tests the removal of stale shared-memory ring files. ringOwnerPid reads an owner pid out of a
 * ring name. RemoveStaleRings deletes, from a given folder, the rings whose owner process has
 * ended, and returns their names. The folder is a temporary one filled with plain files, so no
 * real shared memory is touched. deadPid supplies ids of processes that have ended, and the last
 * test forks a child that becomes the nobody user to check how a live owner belonging to another
 * user is treated.
 */
#include "shm/stale_rings.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/process.h"
#include "support/standins.h"

namespace qv::shm {
namespace {

using qv::testing::tempDir;
using qv::testing::writeFile;
using ::testing::UnorderedElementsAre;

constexpr const char* prefix = "vib_detect_shm_";

// The id of a process that has ended and been reaped.
pid_t deadPid() {
  // Starts `true` and reaps it, so the returned id is that of a process that has already ended.
  auto child = ChildProcess::start({"true"});
  EXPECT_TRUE(child.ok()) << child.err.text();
  child.value->wait();
  return child.value->pid();
}

TEST(StaleRings, OwnerPidIsOnlyPlainDigits) {
  struct row {
    const char* name;
    long want;
  };
  // Only the prefix followed by plain decimal digits naming a positive pid counts. Zero, a sign,
  // trailing characters, a value too big, another prefix or a prefix not at the start all give 0.
  for (const row& r : {row{"vib_detect_shm_123", 123}, row{"vib_detect_shm_", 0}, row{"vib_detect_shm_0", 0},
                       row{"vib_detect_shm_-1", 0}, row{"vib_detect_shm_+5", 0}, row{"vib_detect_shm_12x", 0},
                       row{"vib_detect_shm_12 ", 0}, row{"vib_detect_shm_99999999999", 0},
                       row{"other_shm_123", 0}, row{"xvib_detect_shm_123", 0}}) {
    EXPECT_EQ(ringOwnerPid(r.name, prefix), r.want) << r.name;
  }
}

TEST(StaleRings, RemovesOnlyThisUsersRingsOfDeadProcesses) {
  tempDir dir;
  const std::string dead = std::to_string(deadPid());
  auto put = [&](const std::string& name) { writeFile(dir.file(name), "ring"); };
  // Seven entries follow. Only this ring of a dead process should go; the other six stay for
  // different reasons: a live owner (this process, its parent), a trailing letter, another prefix,
  // a folder, and a symlink.
  put(prefix + dead);
  put(prefix + std::to_string(::getpid()));   // ours
  put(prefix + std::to_string(::getppid()));  // a live process
  put(std::string(prefix) + dead + "x");
  put("other_" + dead);
  ::mkdir(dir.file(std::string(prefix) + "1").c_str(), 0700);  // not an object
  const std::string dead2 = std::to_string(deadPid());
  // A link whose name is a valid ring of a dead process, pointing at the other_ file: the link and
  // its target both stay.
  ASSERT_EQ(::symlink(dir.file("other_" + dead).c_str(), dir.file(prefix + dead2).c_str()), 0);
  std::string foreign;
  // Only root can give a file to another owner; uid and gid 65534 are the nobody user the next
  // test also uses.
  if (::geteuid() == 0) {
    foreign = prefix + std::to_string(deadPid());
    put(foreign);
    ASSERT_EQ(::chown(dir.file(foreign).c_str(), 65534, 65534), 0);
  }

  EXPECT_THAT(RemoveStaleRings(prefix, dir.path()), UnorderedElementsAre(prefix + dead));

  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
  // Seven entries were made and one removed, leaving 6; the foreign ring makes it 7.
  EXPECT_EQ(left.size(), foreign.empty() ? 6u : 7u);
  EXPECT_FALSE(std::filesystem::exists(dir.file(prefix + dead)));
  if (!foreign.empty()) {
    EXPECT_TRUE(std::filesystem::exists(dir.file(foreign))) << "another user's stays";
  }
  // A second pass finds nothing left, and a folder that does not exist gives an empty list rather
  // than an error.
  EXPECT_TRUE(RemoveStaleRings(prefix, dir.path()).empty());
  EXPECT_TRUE(RemoveStaleRings(prefix, dir.file("missing")).empty());
}

// kill() says EPERM for a live process of another user: its ring is not stale. Run as
// "nobody" (a child of a root run) or as an ordinary user, the owner is a live root
// process: this test program, or else init.
TEST(StaleRings, ARingOfALiveProcessWeMayNotSignalStays) {
  tempDir dir;
  // World-writable so the forked child, once it is nobody, can create its ring here.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  if (::geteuid() != 0) {
    // Pid 1 is a root process that an ordinary user may not signal, so this ring must stay.
    const std::string ring = std::string(prefix) + "1";
    writeFile(dir.file(ring), "ring");
    EXPECT_TRUE(RemoveStaleRings(prefix, dir.path()).empty());
    EXPECT_TRUE(std::filesystem::exists(dir.file(ring)));
    return;
  }
  const std::string ring = dir.file(prefix + std::to_string(::getpid()));
  // Exit status: 2 could not become nobody, 3 could not write the ring, 1 it was removed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Groups first, then the group, then the user: once setuid drops root, the other two are no
    // longer allowed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    // Named after this root test process, which is alive; O_EXCL fails rather than reuse an
    // existing file.
    const int fd = ::open(ring.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) ::_exit(3);
    ::close(fd);
    ::_exit(RemoveStaleRings(prefix, dir.path()).empty() ? 0 : 1);
  }
  int status = 0;
  pid_t ended = 0;
  // Up to 1000 polls of 10 ms, the 10 s in the failure message, so a hung child cannot hang the
  // test.
  for (int i = 0; i < 1000 && ended == 0; ++i) {
    ended = ::waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the other user's clean-up did not end within 10 s";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "2: not nobody, 3: no ring written, 1: the live owner's ring was removed";
  EXPECT_TRUE(std::filesystem::exists(ring));
}

}  // namespace
}  // namespace qv::shm
