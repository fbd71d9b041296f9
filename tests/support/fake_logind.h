// fakeLogind: a private bus that stands in for the system bus, with python3-dbusmock's
// logind template on it, for one test. DBUS_SYSTEM_BUS_ADDRESS points at it for the
// fake's life, so code that asks for the system bus gets the fake. Each fake has its own
// bus, so tests run in parallel. Used from the test's thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/standins.h"

namespace qv::testing {

class fakeLogind {
 public:
  // Starts the bus and the fake; when it cannot, unavailable() says why.
  fakeLogind();
  // Ends both processes (by their ids) and restores DBUS_SYSTEM_BUS_ADDRESS. Should the
  // test process die first, the kernel ends them.
  ~fakeLogind();
  fakeLogind(const fakeLogind&) = delete;
  fakeLogind& operator=(const fakeLogind&) = delete;

  // Empty when the fake runs; else a reason fit for GTEST_SKIP.
  const std::string& unavailable() const { return unavailable_; }

  // Adds session `id` of this process's user on seat0 (the user is created with it);
  // returns the session's object path. Its type is "x11" unless `type` says otherwise.
  std::string addSession(const std::string& id, const std::string& type = "x11");
  void setLockedHint(const std::string& sessionPath, bool locked);
  // The session's Active property: false once another session is in front on the seat.
  void setActive(const std::string& sessionPath, bool active);
  // GetSessionByPID (missing from the template) answers `sessionPath`, or fails with
  // NoSessionForPID when it is empty.
  void answerSessionByPID(const std::string& sessionPath);
  // The Display property of this process's user.
  void setDisplay(const std::string& sessionID, const std::string& sessionPath);
  // Ends the fake logind; the bus stays.
  void stopLogind();
  // Emits the manager's "PrepareForSleep" or "PrepareForShutdown" with `starting`.
  void emitPrepareFor(const std::string& signal, bool starting);
  // What each inhibitor logind holds now, as "WHAT WHO MODE".
  std::vector<std::string> inhibitors();

  // Starts python3-dbusmock's upower template on the same bus: lid present and open, on
  // mains power. Empty when it runs; else a reason fit for GTEST_SKIP.
  std::string startUPower();
  void stopUPower();
  // Sets "LidIsClosed" or "OnBattery" of UPower's main object; PropertiesChanged follows.
  void setUPower(const std::string& property, bool value);

 private:
  struct bus;
  void call(const std::string& path, const std::string& interface, const std::string& method,
            const std::string& argsText, const char* destination = nullptr);
  // Waits up to 20 s for `name` to be owned on the bus; empty when it is.
  std::string waitForName(const char* name);

  std::string unavailable_;
  tempDir dir_;
  std::string address_;
  std::unique_ptr<scopedEnv> env_;
  struct service;
  std::unique_ptr<service> daemon_;
  std::unique_ptr<service> logind_;
  std::unique_ptr<service> upower_;
  std::unique_ptr<bus> bus_;
};

}  // namespace qv::testing
