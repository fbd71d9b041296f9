#include "shm/ring_buffer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/errno_text.h"
#include "base/hot_path.h"

namespace qv::shm {

static_assert(std::endian::native == std::endian::little, "the ring's format is little-endian");
static_assert(ringSize == 96016);

namespace {

constexpr size_t writeIndexOffset = 0;
constexpr size_t writeCountOffset = 4;
constexpr size_t reservedOffset = 12;

// Header and slot fields are shared with another thread (and possibly another process)
// without a lock, so every access is atomic. Slot fields and writeIndex are 4-aligned.
int32_t* int32At(unsigned char* bytes, size_t offset) {
  return reinterpret_cast<int32_t*>(bytes + offset);  // NOLINT: mapped shared memory
}
uint32_t* writeIndexField(unsigned char* bytes) {
  return reinterpret_cast<uint32_t*>(bytes + writeIndexOffset);  // NOLINT
}

// writeCount sits at offset 4 of a page-aligned mapping: 8 bytes that are not 8-aligned
// but lie inside one 16-byte block and one cache line. There a single 8-byte access is
// single-copy atomic on x86-64 and on ARMv8.4+ (FEAT_LSE2, every Apple silicon Mac).
// x86-64 orders plain loads and stores strongly enough that the acquire/release builtins
// compile to plain moves, and ThreadSanitizer sees them as the synchronisation they are.
// ARM's acquire/release instructions may fault on an unaligned address, so there a
// plain access is paired with a fence instead.
int64_t* writeCountField(unsigned char* bytes) {
  return reinterpret_cast<int64_t*>(bytes + writeCountOffset);  // NOLINT
}

int64_t loadCountAcquire(unsigned char* bytes) {
#if defined(__x86_64__)
  return __atomic_load_n(writeCountField(bytes), __ATOMIC_ACQUIRE);
#elif defined(__aarch64__)
  int64_t v = __atomic_load_n(writeCountField(bytes), __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  return v;
#else
#error "writeCount needs an unaligned single-copy-atomic 8-byte access on this CPU"
#endif
}

void storeCountRelease(unsigned char* bytes, int64_t v) {
#if defined(__x86_64__)
  __atomic_store_n(writeCountField(bytes), v, __ATOMIC_RELEASE);
#elif defined(__aarch64__)
  __atomic_thread_fence(__ATOMIC_RELEASE);
  __atomic_store_n(writeCountField(bytes), v, __ATOMIC_RELAXED);
#endif
}

// A double-quoted string with quotes, backslashes and control bytes escaped.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

RingBuffer::~RingBuffer() { Close(*this); }

Result<std::unique_ptr<RingBuffer>> CreateRing(const std::string& name, const shmSyscalls& sys) {
  std::string path = "/" + name;
  sys.shmUnlink(path.c_str());

  int fd = sys.shmOpenExclusive(path.c_str());
  if (fd < 0) {
    const int err = errno;
    Error inner =
        Error::New("shm_open(" + quoted(path) + ") returned " + std::to_string(fd) + ": " + errnoText(err));
    errno = err;
    return Error::Wrap("shm_open " + name, inner);
  }
  if (sys.ftruncate(fd, static_cast<off_t>(ringSize)) != 0) {
    Error inner = Error::New(errnoText(errno));
    sys.close(fd);
    return Error::Wrap("ftruncate " + name, inner);
  }
  void* mapped = sys.mmap(ringSize, fd);
  if (mapped == reinterpret_cast<void*>(-1)) {  // NOLINT: MAP_FAILED
    Error inner = Error::New(errnoText(errno));
    sys.close(fd);
    return Error::Wrap("mmap " + name, inner);
  }
  auto* bytes = static_cast<unsigned char*>(mapped);
  // Nobody else has the ring yet: plain stores are fine.
  std::memset(bytes, 0, ringSize);
  return std::unique_ptr<RingBuffer>(new RingBuffer(name, bytes, fd, sys));
}

Result<createdRing> CreateRingOrFallback(const std::string& name, const shmSyscalls& sys) {
  Result<std::unique_ptr<RingBuffer>> first = CreateRing(name, sys);
  if (first.ok()) return createdRing{std::move(first.value), {}};
  // Only a name someone else holds is worth another try; other faults come back.
  const int err = errno;
  if (err != EEXIST && err != EACCES && err != EPERM) return first.err;
  std::random_device random;
  Error last = first.err;
  for (int attempt = 0; attempt < 4; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%08x", static_cast<unsigned>(random()));
    Result<std::unique_ptr<RingBuffer>> other = CreateRing(name + suffix, sys);
    if (other.ok()) return createdRing{std::move(other.value), first.err};
    last = other.err;
  }
  return last;
}

newSamples ReadNew(const RingBuffer& ring, int64_t lastCount, double scale) {
  newSamples out;
  unsigned char* bytes = ring.bytes();
  int64_t c = loadCountAcquire(bytes);
  out.count = c;
  if (c <= lastCount) return out;
  // Another process may have written any count into the header: the difference is
  // taken unsigned, where it cannot overflow, before it is capped to the ring.
  uint64_t behind = static_cast<uint64_t>(c) - static_cast<uint64_t>(lastCount);
  auto n = static_cast<int64_t>(std::min<uint64_t>(behind, ringSlots));

  uint32_t w = __atomic_load_n(writeIndexField(bytes), __ATOMIC_ACQUIRE);
  // A writeIndex beyond the ring (another process's garbage) must not take us outside it.
  size_t slots = ringSlots;
  size_t start = (static_cast<size_t>(w) % slots + slots - static_cast<size_t>(n)) % slots;
  out.samples.reserve(static_cast<size_t>(n));
  for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
    size_t offset = ringHeaderSize + ((start + k) % slots) * ringSlotSize;
    int32_t x = __atomic_load_n(int32At(bytes, offset), __ATOMIC_RELAXED);
    int32_t y = __atomic_load_n(int32At(bytes, offset + 4), __ATOMIC_RELAXED);
    int32_t z = __atomic_load_n(int32At(bytes, offset + 8), __ATOMIC_RELAXED);
    out.samples.push_back(Sample{static_cast<double>(x) / scale, static_cast<double>(y) / scale,
                                 static_cast<double>(z) / scale});
  }
  return out;
}

HOT_PATH void appendRecord(RingBuffer& ring, int32_t x, int32_t y, int32_t z) {
  unsigned char* bytes = ring.bytes();
  uint32_t i = __atomic_load_n(writeIndexField(bytes), __ATOMIC_RELAXED) % ringSlots;
  size_t offset = ringHeaderSize + i * ringSlotSize;
  __atomic_store_n(int32At(bytes, offset), x, __ATOMIC_RELAXED);
  __atomic_store_n(int32At(bytes, offset + 4), y, __ATOMIC_RELAXED);
  __atomic_store_n(int32At(bytes, offset + 8), z, __ATOMIC_RELAXED);
  __atomic_store_n(writeIndexField(bytes), static_cast<uint32_t>((i + 1) % ringSlots), __ATOMIC_RELEASE);
  // The one writer owns the count: a load and a store, no read-modify-write needed.
  storeCountRelease(bytes, __atomic_load_n(writeCountField(bytes), __ATOMIC_RELAXED) + 1);
}

void writeReserved(RingBuffer& ring, int32_t value) {
  __atomic_store_n(int32At(ring.bytes(), reservedOffset), value, __ATOMIC_RELAXED);
}

Error Close(RingBuffer& ring) {
  if (ring.bytes_ == nullptr) return {};
  if (ring.sys_->munmap(ring.bytes_, ringSize) != 0) return Error::New(errnoText(errno));
  ring.bytes_ = nullptr;
  int fd = ring.fd_;
  ring.fd_ = -1;
  if (ring.sys_->close(fd) != 0) return Error::New(errnoText(errno));
  return {};
}

Error Unlink(const RingBuffer& ring) {
  std::string path = "/" + ring.name_;
  int r = ring.sys_->shmUnlink(path.c_str());
  if (r != 0) return Error::New("shm_unlink(" + quoted(path) + ") returned " + std::to_string(r));
  return {};
}

}  // namespace qv::shm
