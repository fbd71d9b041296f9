#include "shm/stale_rings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
  put(prefix + dead);
  put(prefix + std::to_string(::getpid()));   // ours
  put(prefix + std::to_string(::getppid()));  // a live process
  put(std::string(prefix) + dead + "x");
  put("other_" + dead);
  ::mkdir(dir.file(std::string(prefix) + "1").c_str(), 0700);  // not an object
  const std::string dead2 = std::to_string(deadPid());
  ASSERT_EQ(::symlink(dir.file("other_" + dead).c_str(), dir.file(prefix + dead2).c_str()), 0);
  std::string foreign;
  if (::geteuid() == 0) {
    foreign = prefix + std::to_string(deadPid());
    put(foreign);
    ASSERT_EQ(::chown(dir.file(foreign).c_str(), 65534, 65534), 0);
  }

  EXPECT_THAT(RemoveStaleRings(prefix, dir.path()), UnorderedElementsAre(prefix + dead));

  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
  EXPECT_EQ(left.size(), foreign.empty() ? 6u : 7u);
  EXPECT_FALSE(std::filesystem::exists(dir.file(prefix + dead)));
  if (!foreign.empty()) {
    EXPECT_TRUE(std::filesystem::exists(dir.file(foreign))) << "another user's stays";
  }
  EXPECT_TRUE(RemoveStaleRings(prefix, dir.path()).empty());
  EXPECT_TRUE(RemoveStaleRings(prefix, dir.file("missing")).empty());
}

}  // namespace
}  // namespace qv::shm
