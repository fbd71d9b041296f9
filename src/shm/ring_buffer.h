// The sample ring: accelerometer records travelling from the sensor thread to the
// motion monitor through a POSIX shared-memory object that other processes of the
// same user may open too.
//
// Memory format (96016 bytes, little-endian):
//   0  u32  writeIndex   slot the next record goes to, 0..7999
//   4  i64  writeCount   records appended since creation (deliberately unaligned)
//   12 i32  reserved     written 0 when the sensor starts, never read
//   16      8000 slots of 12 bytes: i32 X, i32 Y, i32 Z
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "shm/shm_syscall.h"

namespace qv::shm {

inline constexpr size_t ringSlots = 8000;
inline constexpr size_t ringHeaderSize = 16;
inline constexpr size_t ringSlotSize = 12;
inline constexpr size_t ringSize = ringHeaderSize + ringSlots * ringSlotSize;  // 96016

// One record converted by ReadNew: the raw axis values divided by the caller's scale.
struct Sample {
  double X = 0;
  double Y = 0;
  double Z = 0;
};

// The handle of one mapped ring: the mapping, the name (without "/") and the
// descriptor, all owned. One thread appends (appendRecord) and one other thread reads
// (ReadNew); neither takes a lock. Destroying an open handle unmaps and closes it.
class RingBuffer {
 public:
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;
  ~RingBuffer();

  const std::string& name() const { return name_; }
  // The mapped bytes; null once closed.
  unsigned char* bytes() const { return bytes_; }

 private:
  friend Result<std::unique_ptr<RingBuffer>> CreateRing(const std::string& name, const shmSyscalls& sys);
  friend Error Close(RingBuffer& ring);
  friend Error Unlink(const RingBuffer& ring);
  RingBuffer(std::string name, unsigned char* bytes, int fd, const shmSyscalls& sys)
      : name_(std::move(name)), bytes_(bytes), fd_(fd), sys_(&sys) {}

  std::string name_;
  unsigned char* bytes_;
  int fd_;
  const shmSyscalls* sys_;
};

// Creates a fresh, zeroed ring named "/" + name, first removing an object of that name.
// An object that cannot be removed (another user's) is refused, never reused.
Result<std::unique_ptr<RingBuffer>> CreateRing(const std::string& name,
                                               const shmSyscalls& sys = systemShmSyscalls());

// A ring and, when its own name was taken, why (the ring then has a name with a random
// suffix).
struct createdRing {
  std::unique_ptr<RingBuffer> ring;
  Error nameTaken;
};
// CreateRing, and when an object of that name exists and cannot be removed (another
// user planted it), CreateRing again under the name with a random suffix: a name
// planted in advance must not keep the sensor from starting.
Result<createdRing> CreateRingOrFallback(const std::string& name,
                                         const shmSyscalls& sys = systemShmSyscalls());

// The records appended since `lastCount` (oldest first, at most the newest 8000), each
// axis divided by `scale`, and the ring's current writeCount to pass back next time.
// Any header is safe to read: a count at or below `lastCount` (another ring's, or one
// another process scribbled) gives no records, so the caller resynchronises.
struct newSamples {
  std::vector<Sample> samples;
  int64_t count = 0;
};
newSamples ReadNew(const RingBuffer& ring, int64_t lastCount, double scale);

// The writer's rule: slot, then writeIndex, then writeCount. No allocation, no system
// call; only the one writer thread may call it.
void appendRecord(RingBuffer& ring, int32_t x, int32_t y, int32_t z);

// Stores `value` into the header's reserved field.
void writeReserved(RingBuffer& ring, int32_t value);

// Unmaps, then closes the descriptor; returns the first error. A closed ring stays
// closed: later calls do nothing.
Error Close(RingBuffer& ring);

// Removes the object's name.
Error Unlink(const RingBuffer& ring);

}  // namespace qv::shm
