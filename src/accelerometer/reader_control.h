// What the motion monitor tells the accelerometer reader and hears back: whether to read
// the device at all, and a wake-up after appended readings, so the monitor runs when
// there is something to look at instead of on a timer of its own. Thread-safe.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <optional>

#include "base/clock.h"
#include "base/mutex.h"

namespace qv::sensor {

// One reading of the three axes in 1/65536 g, as appended to the ring.
using axisReading = std::array<int32_t, 3>;

class readerControl {
 public:
  // Appended readings wake a wake-up of its own.
  readerControl() : appended_(ownAppended_) {}
  // Appended readings wake `onReading`, which must outlive this; the monitor's one
  // wake-up then serves readings and whatever else it waits for.
  explicit readerControl(Wakeup& onReading) : appended_(onReading) {}
  readerControl(const readerControl&) = delete;
  readerControl& operator=(const readerControl&) = delete;

  // Stops the reading; returns once no reading is under way, so nothing more is
  // appended until resume(). The device stays open.
  void pause() EXCLUDES(mu_, stateLockHeld);
  void resume();
  // Lets the reader through for good (quitting): nothing blocks it any more.
  void release() EXCLUDES(mu_);

  // Woken after appended readings.
  Wakeup& appended() { return appended_; }

  // From now on a reading whose magnitude differs from the previous one by at most
  // `g` does not wake appended(): the monitor finds it in the ring at its next look.
  // The first reading after a start or a pause always wakes. Zero (the default) wakes
  // on every reading.
  void wakeOnlyOnJumpsAbove(double g);

  // Reader side, around one reading: waits on `clock` while paused; true when it had to
  // wait (the pacing then starts over). Every beginReading is followed by one endReading.
  bool beginReading(Clock& clock) EXCLUDES(mu_, stateLockHeld);
  // For a reader whose readings arrive unasked: false, at once, while paused (the
  // reading is then dropped); true is followed by one endReading.
  bool tryBeginReading() EXCLUDES(mu_);
  // `appendedOne`: what was appended to the ring; none when the reading failed.
  void endReading(const std::optional<axisReading>& appendedOne) EXCLUDES(mu_);

 private:
  // Called on the reader's thread only.
  bool worthWaking(const axisReading& r);
  // The reader is done with a reading: lets a pause() that waits for it go on.
  void finishReading() EXCLUDES(mu_);

  // The reader's side runs 100 times a second: it only loads and stores these flags.
  // `paused_` and `reading_` are sequentially consistent, so a pause and a reading that
  // begin together cannot both miss each other: either pause() sees the reading under
  // way and waits for it, or the reader sees the pause and does not read.
  std::atomic<bool> paused_{false};
  std::atomic<bool> released_{false};
  std::atomic<bool> reading_{false};
  // Set by pause(), taken by the reader: the next reading starts a fresh comparison.
  std::atomic<bool> forgetLast_{false};
  std::atomic<double> quietJump_{0};
  // Where pause() waits for a reading to end; the reader takes `mu_` only to wake it.
  Mutex mu_;
  std::condition_variable cv_;
  // The reader's own.
  std::optional<double> lastMagnitude_;
  Wakeup resumed_;
  Wakeup ownAppended_;
  Wakeup& appended_;
};

}  // namespace qv::sensor
