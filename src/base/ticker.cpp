#include "base/ticker.h"

namespace qv {

Ticker::Ticker(Clock& clock, std::chrono::nanoseconds period, const StopSignal* stop)
    : clock_(clock), period_(period), stop_(stop), due_(clock.monotonic() + period) {}

std::optional<MonoTime> Ticker::next() {
  MonoTime now = clock_.monotonic();
  // Of the ticks missed while the owner was busy, only the latest is kept.
  while (due_ + period_ <= now) due_ += period_;
  if (due_ > now) clock_.sleepFor(due_ - now);
  if (stop_ != nullptr && stop_->closed()) return std::nullopt;
  const MonoTime tick = due_;
  due_ += period_;
  return tick;
}

}  // namespace qv
