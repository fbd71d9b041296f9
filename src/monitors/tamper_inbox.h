// Where the tamper source's thread leaves its reports for the motion monitor, which takes
// them at its next pass: each report wakes the monitor's wake-up. Thread-safe.
#pragma once

#include <functional>
#include <string_view>

#include "base/clock.h"
#include "base/mutex.h"
#include "host/tamper_events.h"
#include "monitors/alarm_sequence.h"

namespace qv {

class tamperInbox final : public tamperListener {
 public:
  // `wake` (the monitor's) outlives the inbox; notices go to `log` on the source's thread.
  tamperInbox(Wakeup& wake, std::function<void(std::string_view)> log) : wake_(wake), log_(std::move(log)) {}

  void tamper(tamperKind kind) override EXCLUDES(mu_);
  void resumed() override EXCLUDES(mu_);
  void notice(std::string_view line) override;

  // Everything reported since the last take.
  tamperReports take() EXCLUDES(mu_);

 private:
  Wakeup& wake_;
  std::function<void(std::string_view)> log_;
  Mutex mu_;
  tamperReports reports_ GUARDED_BY(mu_);
};

}  // namespace qv
