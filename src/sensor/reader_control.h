// What the motion monitor tells the accelerometer reader and hears back: whether to read
// the device at all, and a wake-up after every appended reading, so the monitor runs
// when there is something to look at instead of on a timer of its own. Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/clock.h"

namespace qv::sensor {

class readerControl {
 public:
  readerControl() = default;
  readerControl(const readerControl&) = delete;
  readerControl& operator=(const readerControl&) = delete;

  // Stops the reading; returns once no reading is under way, so nothing more is
  // appended until resume(). The device stays open.
  void pause();
  void resume();
  // Lets the reader through for good (quitting): nothing blocks it any more.
  void release();

  // Woken after each appended reading.
  Wakeup& appended() { return appended_; }

  // Reader side, around one reading: waits on `clock` while paused; true when it had to
  // wait (the pacing then starts over). Every beginReading is followed by one endReading.
  bool beginReading(Clock& clock);
  // For a reader whose readings arrive unasked: false, at once, while paused (the
  // reading is then dropped); true is followed by one endReading.
  bool tryBeginReading();
  void endReading(bool appendedOne);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool paused_ = false;
  bool released_ = false;
  bool reading_ = false;
  Wakeup resumed_;
  Wakeup appended_;
};

}  // namespace qv::sensor
