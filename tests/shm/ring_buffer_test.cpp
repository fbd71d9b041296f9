/*
 * Tests the named shared-memory ring. CreateRing maps a fixed-size object, appendRecord writes an
 * integer x, y, z record at the write index, and ReadNew returns the records newer than a count
 * the caller keeps, divided by a scale, together with the header's count. The header holds a
 * 4-byte writeIndex at offset 0, an unaligned 8-byte writeCount at 4 and a reserved word at 12,
 * followed by 8000 slots of 12 bytes from offset 16. System calls go through a shmSyscalls table,
 * so a test can replace one call to force a failure or a refused unlink.
 */
#include "shm/ring_buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <regex>
#include <thread>

namespace qv::shm {
namespace {

// A name no other test process uses.
std::string uniqueName(const char* tag) {
  // The process id keeps names apart across test processes running at once, and the counter keeps
  // them apart within one process.
  static std::atomic<int> seq{0};
  return std::string("qv_ring_test_") + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(seq++);
}

// Removes the object's name at the end of a test whatever happened.
struct nameGuard {
  std::string name;
  // Runs even when an assertion ends the test early; the result is ignored because the test may
  // already have unlinked the name.
  ~nameGuard() { ::shm_unlink(("/" + name).c_str()); }
};

// Uses EXPECT because ASSERT cannot return a value; on failure it reports the error text and
// returns whatever the result holds.
std::unique_ptr<RingBuffer> mustCreate(const std::string& name) {
  auto r = CreateRing(name);
  EXPECT_TRUE(r.ok()) << r.err.text();
  return std::move(r.value);
}

// Builds the value byte by byte, little-endian, so unaligned offsets such as 4 work; bytes 00 00
// 01 00 give 65536.
uint32_t u32At(const unsigned char* p, size_t off) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[off + i]) << (8 * i);
  return v;
}
uint64_t u64At(const unsigned char* p, size_t off) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[off + i]) << (8 * i);
  return v;
}

TEST(RingBuffer, FreshRingHasNothingAndCountZero) {
  nameGuard g{uniqueName("fresh")};
  auto ring = mustCreate(g.name);
  newSamples got = ReadNew(*ring, 0, 65536.0);
  EXPECT_TRUE(got.samples.empty());
  EXPECT_EQ(got.count, 0);
}

TEST(RingBuffer, ThreeAppendsComeBackInOrderAndLandAtTheFixedOffsets) {
  nameGuard g{uniqueName("three")};
  auto ring = mustCreate(g.name);
  // At scale 65536 these read back as 1.0, -0.5 and 1/65536.
  appendRecord(*ring, 65536, -32768, 1);
  appendRecord(*ring, 2, 3, 4);
  appendRecord(*ring, -1, 0, 131072);

  newSamples got = ReadNew(*ring, 0, 65536.0);
  ASSERT_EQ(got.samples.size(), 3u);
  EXPECT_EQ(got.count, 3);
  EXPECT_EQ(got.samples[0].X, 1.0);
  EXPECT_EQ(got.samples[0].Y, -0.5);
  EXPECT_EQ(got.samples[0].Z, 1.0 / 65536.0);
  EXPECT_EQ(got.samples[1].X, 2.0 / 65536.0);
  EXPECT_EQ(got.samples[2].Z, 2.0);

  // A caller already up to count 3 gets nothing, and the count comes back unchanged.
  got = ReadNew(*ring, 3, 65536.0);
  EXPECT_TRUE(got.samples.empty());
  EXPECT_EQ(got.count, 3);

  // Another mapping of the same name, as another process would open it, sees the format.
  int fd = ::shm_open(("/" + g.name).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  // 96016 is the 16-byte header plus 8000 records of 12 bytes.
  EXPECT_EQ(::lseek(fd, 0, SEEK_END), static_cast<off_t>(96016));
  void* m = ::mmap(nullptr, ringSize, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(m, MAP_FAILED);
  auto* p = static_cast<const unsigned char*>(m);
  EXPECT_EQ(u32At(p, 0), 3u);   // writeIndex
  EXPECT_EQ(u64At(p, 4), 3u);   // writeCount, unaligned
  EXPECT_EQ(u32At(p, 12), 0u);  // reserved
  EXPECT_EQ(u32At(p, 16), 65536u);
  // A negative value is stored as its two's complement.
  EXPECT_EQ(u32At(p, 20), static_cast<uint32_t>(-32768));
  EXPECT_EQ(u32At(p, 24), 1u);
  // The third record starts at 16 + 2 * 12, and its z field is 8 bytes into it.
  EXPECT_EQ(u32At(p, 16 + 2 * 12 + 8), 131072u);
  ::munmap(m, ringSize);
  ::close(fd);
}

TEST(RingBuffer, WrapsAroundAndKeepsOnlyTheNewest8000) {
  nameGuard g{uniqueName("wrap")};
  auto ring = mustCreate(g.name);
  for (int32_t k = 0; k < 8002; ++k) appendRecord(*ring, k, -k, 0);
  // 8002 appends leave the write index at 8002 mod 8000 = 2.
  ASSERT_EQ(u32At(ring->bytes(), 0), 2u);

  // Five new records since 7997: slots 7997, 7998, 7999, 0 and 1.
  newSamples got = ReadNew(*ring, 7997, 1.0);
  ASSERT_EQ(got.samples.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(got.samples[i].X, 7997.0 + static_cast<double>(i)) << i;
  EXPECT_EQ(got.count, 8002);

  for (int32_t k = 8002; k < 8005; ++k) appendRecord(*ring, k, -k, 0);
  // After 8005 appends only the newest 8000 remain, so reading from 0 starts at X = 8005 - 8000 =
  // 5.
  got = ReadNew(*ring, 0, 1.0);
  ASSERT_EQ(got.samples.size(), 8000u);
  EXPECT_EQ(got.samples.front().X, 5.0);
  EXPECT_EQ(got.samples.back().X, 8004.0);
  EXPECT_EQ(got.samples.back().Y, -8004.0);
  EXPECT_EQ(got.count, 8005);
  // Passing back the returned count yields nothing new.
  EXPECT_TRUE(ReadNew(*ring, got.count, 1.0).samples.empty());
}

TEST(RingBuffer, ExactlyOneLapPutsTheWriteIndexBackToSlotZero) {
  nameGuard g{uniqueName("lap")};
  auto ring = mustCreate(g.name);
  for (int32_t k = 0; k < 8000; ++k) appendRecord(*ring, k, -k, 0);
  // Exactly 8000 appends wrap the index to 8000 mod 8000 = 0 while the count keeps growing.
  EXPECT_EQ(u32At(ring->bytes(), 0), 0u) << "writeIndex";
  EXPECT_EQ(u64At(ring->bytes(), 4), 8000u) << "writeCount";
  newSamples got = ReadNew(*ring, 0, 1.0);
  ASSERT_EQ(got.samples.size(), 8000u);
  EXPECT_EQ(got.samples.front().X, 0.0);
  EXPECT_EQ(got.samples.back().X, 7999.0);
  got = ReadNew(*ring, 7999, 1.0);
  ASSERT_EQ(got.samples.size(), 1u);
  EXPECT_EQ(got.samples[0].X, 7999.0) << "the newest record sits in the last slot";
  appendRecord(*ring, 8000, 0, 0);
  // Offset 16 is slot 0's x field.
  EXPECT_EQ(u32At(ring->bytes(), 16), 8000u) << "the next record overwrites slot 0";
}

// Another process of the same user may write anything into the header: counts that
// make the difference overflow give either nothing or the newest 8000 records.
TEST(RingBuffer, CorruptCountNeitherOverflowsNorLeavesTheRing) {
  struct row {
    int64_t headerCount;
    int64_t lastCount;
    size_t want;
  };
  // Extreme counts make the header count minus lastCount overflow int64. Rows that would give a
  // negative difference return nothing; the others are held to a full ring.
  constexpr int64_t lo = std::numeric_limits<int64_t>::min();
  constexpr int64_t hi = std::numeric_limits<int64_t>::max();
  for (const row& r :
       {row{lo, 1, 0}, row{lo, hi, 0}, row{hi, -2, 8000}, row{5, lo, 8000}, row{hi, lo, 8000}}) {
    nameGuard g{uniqueName("corrupt")};
    auto ring = mustCreate(g.name);
    for (int32_t k = 0; k < 3; ++k) appendRecord(*ring, k, 0, 0);
    // Writes straight into the header, as another writer of the mapping could.
    std::memcpy(ring->bytes() + 4, &r.headerCount, sizeof r.headerCount);
    newSamples got = ReadNew(*ring, r.lastCount, 1.0);
    EXPECT_EQ(got.samples.size(), r.want) << r.headerCount << " after " << r.lastCount;
    // The count returned is the header's count even when it is nonsense, so the caller adopts it.
    EXPECT_EQ(got.count, r.headerCount);
    if (r.want == 8000) {
      // Only three records were appended and the index is 3, so the record just before the index,
      // slot 2, comes last.
      EXPECT_EQ(got.samples.back().X, 2.0) << "the newest record comes last";
    }
  }
}

TEST(RingBuffer, CountFromAnotherRingResynchronises) {
  nameGuard g{uniqueName("ahead")};
  auto ring = mustCreate(g.name);
  for (int i = 0; i < 3; ++i) appendRecord(*ring, 1, 1, 1);
  // A caller count ahead of the header gives nothing, and the returned 3 lets the caller start
  // again from the ring's count.
  newSamples got = ReadNew(*ring, 100, 65536.0);
  EXPECT_TRUE(got.samples.empty());
  EXPECT_EQ(got.count, 3);
}

TEST(RingBuffer, CreatingAnExistingNameGivesAZeroedRing) {
  nameGuard g{uniqueName("again")};
  auto first = mustCreate(g.name);
  for (int i = 0; i < 10; ++i) appendRecord(*first, 7, 7, 7);
  // Puts a value in the reserved word too, so the check below also covers the reserved word.
  writeReserved(*first, 99);

  // Creating an existing name again yields a ring whose every byte is zero, header included.
  auto second = mustCreate(g.name);
  for (size_t i = 0; i < ringSize; ++i) ASSERT_EQ(second->bytes()[i], 0) << "byte " << i;
  EXPECT_EQ(ReadNew(*second, 0, 65536.0).count, 0);
  // The old mapping is a different, now nameless object.
  EXPECT_EQ(ReadNew(*first, 0, 65536.0).count, 10);
}

// What the sticky /dev/shm answers when the planted object belongs to another user.
int unlinkRefused(const char*) {
  // Fails the way a refused shm_unlink does: -1 with errno set.
  errno = EPERM;
  return -1;
}

TEST(RingBuffer, PlantedObjectIsRefusedAndLeftAlone) {
  nameGuard g{uniqueName("planted")};
  std::string path = "/" + g.name;
  // Makes an existing object of 7 bytes under the ring's name.
  int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "planted", 7), 7);
  ::close(fd);

  shmSyscalls sys = systemShmSyscalls();
  sys.shmUnlink = unlinkRefused;
  // With the unlink refused, the open fails with "file exists" (EEXIST), which an exclusive create
  // returns for a name that is already taken.
  auto r = CreateRing(g.name, sys);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err.text(), "shm_open " + g.name + ": shm_open(\"" + path + "\") returned -1: file exists");

  fd = ::shm_open(path.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  char buf[16] = {};
  // The refusal leaves the object's contents as they were.
  EXPECT_EQ(::read(fd, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "planted");
  ::close(fd);
}

TEST(RingBuffer, APlantedNameGivesWayToOneWithARandomSuffix) {
  nameGuard g{uniqueName("planted")};
  const std::string path = "/" + g.name;
  int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "planted", 7), 7);
  ::close(fd);

  shmSyscalls sys = systemShmSyscalls();
  sys.shmUnlink = unlinkRefused;
  auto r = CreateRingOrFallback(g.name, sys);
  ASSERT_TRUE(r.ok()) << r.err.text();
  // Guards the fallback name too, so that object is removed at the end.
  nameGuard fallback{r.value.ring->name()};
  // The fallback name is the requested name plus an underscore and eight hex digits.
  EXPECT_TRUE(std::regex_match(r.value.ring->name(), std::regex(g.name + "_[0-9a-f]{8}")))
      << r.value.ring->name();
  // nameTaken keeps the error from the first attempt, so the caller can report why the name
  // changed.
  EXPECT_EQ(r.value.nameTaken.text(),
            "shm_open " + g.name + ": shm_open(\"" + path + "\") returned -1: file exists");
  EXPECT_EQ(ReadNew(*r.value.ring, 0, 1.0).count, 0) << "a fresh ring";
  struct stat st {};
  fd = ::shm_open(path.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 7) << "the planted object is left alone";
  ::close(fd);

  // A name that is free is used as it is; a fault other than a taken name is no reason
  // to try another.
  nameGuard free{uniqueName("free")};
  auto plain = CreateRingOrFallback(free.name);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.value.ring->name(), free.name);
  // No fallback was needed, so nameTaken is an empty, false error.
  EXPECT_FALSE(plain.value.nameTaken);
  EXPECT_EQ(CreateRingOrFallback("no/slash/allowed").err.text(),
            "shm_open no/slash/allowed: shm_open(\"/no/slash/allowed\") returned -1: invalid argument");
}

// The same attack for real: an object planted by root is refused to an ordinary user.
TEST(RingBuffer, ObjectOfAnotherUserIsRefused) {
  // Only root can create the object as one user and then switch to another.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  nameGuard g{uniqueName("owner")};
  int fd = ::shm_open(("/" + g.name).c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  ::close(fd);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exits with 10 if the switch to the other user fails.
    if (::setuid(65534) != 0) ::_exit(10);
    auto r = CreateRing(g.name);
    ::_exit(r.ok() ? 1 : (r.err.text().find("returned -1") != std::string::npos ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct failingCalls {
  // A static member, so the plain function pointers in shmSyscalls can record a descriptor without
  // captures.
  static inline int closed = -1;
  static int ftruncateFails(int, off_t) {
    errno = EINVAL;
    return -1;
  }
  static void* mmapFails(size_t, int) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  static int munmapFails(void*, size_t) {
    errno = EINVAL;
    return -1;
  }
  // Records the descriptor and then really closes it, so nothing leaks.
  static int recordClose(int fd) {
    closed = fd;
    return ::close(fd);
  }
};

TEST(RingBuffer, FailuresCarryTheirStepAndCloseTheDescriptor) {
  struct row {
    const char* tag;
    void (*patch)(shmSyscalls&);
    std::string wantSuffix;
  };
  const row rows[] = {
      {"ftruncate", [](shmSyscalls& s) { s.ftruncate = failingCalls::ftruncateFails; }, ": invalid argument"},
      {"mmap", [](shmSyscalls& s) { s.mmap = failingCalls::mmapFails; }, ": cannot allocate memory"},
  };
  for (const row& r : rows) {
    nameGuard g{uniqueName(r.tag)};
    shmSyscalls sys = systemShmSyscalls();
    sys.close = failingCalls::recordClose;
    r.patch(sys);
    // Reset, so a close from the previous row is not counted.
    failingCalls::closed = -1;
    auto got = CreateRing(g.name, sys);
    ASSERT_FALSE(got.ok()) << r.tag;
    // The error text is the failing step, then the ring name, then the system's message for errno.
    EXPECT_EQ(got.err.text(), std::string(r.tag) + " " + g.name + r.wantSuffix);
    // Each failure path closes the descriptor it opened.
    EXPECT_GE(failingCalls::closed, 0) << r.tag << ": descriptor left open";
  }

  auto bad = CreateRing("no/slash/allowed");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.err.text(),
            "shm_open no/slash/allowed: shm_open(\"/no/slash/allowed\") returned -1: invalid argument");
}

TEST(RingBuffer, CloseAndUnlink) {
  nameGuard g{uniqueName("close")};
  auto ring = mustCreate(g.name);
  EXPECT_TRUE(Unlink(*ring).ok());
  Error again = Unlink(*ring);
  // The second unlink fails because the name is gone; its text carries no errno message.
  EXPECT_EQ(again.text(), "shm_unlink(\"/" + g.name + "\") returned -1");
  EXPECT_TRUE(Close(*ring).ok());
  // Close clears the mapping pointer.
  EXPECT_EQ(ring->bytes(), nullptr);

  // A failed unmap keeps the descriptor open and reports the system error.
  nameGuard g2{uniqueName("close2")};
  shmSyscalls sys = systemShmSyscalls();
  sys.munmap = failingCalls::munmapFails;
  sys.close = failingCalls::recordClose;
  failingCalls::closed = -1;
  {
    auto r = CreateRing(g2.name, sys);
    ASSERT_TRUE(r.ok());
    // A failed munmap gives only the errno text, and close is never called after it.
    EXPECT_EQ(Close(*r.value).text(), "invalid argument");
    EXPECT_EQ(failingCalls::closed, -1);
    ::munmap(r.value->bytes(), ringSize);
    ::close(failingCalls::closed);
  }
}

// One writer, one reader, no lock. The writer never laps the reader, so every sample
// must be a whole record and each read a run of consecutive records. Across reads the
// format only promises approximate order: the count and the index are loaded one after
// the other, so appends in between shift a read's window. TSan checks the accesses.
TEST(RingBuffer, ConcurrentWriterAndReaderSeeWholeRecords) {
  nameGuard g{uniqueName("race")};
  auto ring = mustCreate(g.name);
  // 50000 records are more than six laps of the 8000 slots.
  constexpr int32_t total = 50000;
  std::atomic<int64_t> readUpTo{0};
  std::atomic<bool> readerDone{false};
  std::thread writer([&] {
    for (int32_t k = 0; k < total && !readerDone.load(); ++k) {
      while (k - readUpTo.load() >= 4000 && !readerDone.load()) std::this_thread::yield();
      // Z is derived from k so the reader can tell a whole record from a torn one.
      appendRecord(*ring, k, -k, k ^ 0x5a5a);
    }
  });
  int64_t last = 0;
  bool whole = true;
  while (last < total && whole) {
    newSamples got = ReadNew(*ring, last, 1.0);
    for (size_t i = 0; i < got.samples.size() && whole; ++i) {
      const Sample& s = got.samples[i];
      auto k = static_cast<int32_t>(s.X);
      // A record is whole when its Y and Z match its X, and within one read each X is one more
      // than the last.
      whole = s.Y == -k && s.Z == (k ^ 0x5a5a) && (i == 0 || s.X == got.samples[i - 1].X + 1);
      EXPECT_TRUE(whole) << "torn or out-of-run record at X=" << s.X;
    }
    // The count never goes backwards between reads.
    EXPECT_GE(got.count, last);
    last = got.count;
    // Publishes progress so the waiting writer can go on.
    readUpTo.store(last);
  }
  // Also stops a writer that is still waiting when the reader quits early on a bad record.
  readerDone.store(true);
  writer.join();
  EXPECT_EQ(last, total);
}

}  // namespace
}  // namespace qv::shm
