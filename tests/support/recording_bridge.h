// A bridge for tests: records every panel update, quit request and updater request
// instead of acting on them. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::testing {

struct panelUpdate {
  bool signedIn = false;
  std::string email;
  bool armed = false;
  bool alert = false;
  std::string sensitivity;
  bool autoArm = false;
  std::string delay;
  std::string sound;
  std::string message;
  std::string armCountdown;
  std::vector<uint8_t> icon;
  bool iconNull = true;
};

class recordingBridge {
 public:
  static std::vector<panelUpdate> updates();
  static size_t quitCount();
  static size_t updaterStartCount();
  static size_t updateCheckCount();
  static void reset();
  // Waits (real time) until at least `n` updates or quits have arrived.
  static bool waitForUpdates(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  static bool waitForQuit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits (real time) until at least `n` update checks have been requested.
  static bool waitForUpdateChecks(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
};

}  // namespace qv::testing
