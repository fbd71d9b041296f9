// The reference for the battery benchmark: a thread that wakes 100 times a second and
// does nothing else, paced the way the accelerometer reader paces its readings.
#include <chrono>
#include <thread>

int main() {
  using clock = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds period{10};
  auto next = clock::now();
  for (;;) {
    next += period;
    auto now = clock::now();
    if (next < now) next = now + period;
    std::this_thread::sleep_for(next - now);
  }
}
