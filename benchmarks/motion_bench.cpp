// What guarding costs: CPU time of the motion monitor and the Linux accelerometer reader
// while armed with the machine at rest, over a few real seconds of the real loops against
// a fake IIO accelerometer, as a percentage of one core.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "monitors/motion_monitor.h"
#include "support/standins.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// At rest nothing reaches the backend, the sound or the panel.
class quietHooks final : public motionHooks {
 public:
  Result<alertState> getAlertState(const std::string&, const std::string&) override { return alertState{}; }
  Error setAlertPending(const std::string&, const std::string&, bool) override { return {}; }
  bool startLoopingAlertSound(const std::string&) override { return true; }
  void log(std::string_view) override {}
  void refreshPanel(std::string_view) override {}
};

double cpuSeconds() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  auto secs = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return secs(r.ru_utime) + secs(r.ru_stime);
}

// The floor on this machine: a thread that only wakes every 10 ms (as the monitor's
// poll must), over the same interval. On a busy shared machine a wake-up costs far more
// than on an idle laptop, so compare against this.
double bareWakeupsPercent(std::chrono::seconds interval) {
  double cpu0 = cpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  std::thread sleeper([&] {
    for (auto next = t0 + 10ms; next < t0 + interval; next += 10ms) std::this_thread::sleep_until(next);
  });
  sleeper.join();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return 100.0 * (cpuSeconds() - cpu0) / wall;
}

// Argument: the accelerometer's sampling frequency in Hz (the reader reads at most 100).
void BM_ArmedAtRest(benchmark::State& st) {
  testing::tempDir iio;
  std::string accel = iio.file("iio:device0");
  ::mkdir(accel.c_str(), 0755);
  testing::writeFile(accel + "/in_accel_scale", "0.00958\n");
  testing::writeFile(accel + "/sampling_frequency", std::to_string(st.range(0)) + "\n");
  testing::writeFile(accel + "/in_accel_x_raw", "3\n");
  testing::writeFile(accel + "/in_accel_y_raw", "-2\n");
  testing::writeFile(accel + "/in_accel_z_raw", "1024\n");

  appState state;
  const uint64_t generation = *state.beginSession({.idToken = "tok", .uid = "uid"});
  state.markArmed(generation, std::nullopt);
  state.setSetting({.sensitivity = "high", .notificationDelaySeconds = 5});
  quietHooks hooks;
  testing::scopedEnv iioRoot("QUIVVEL_IIO_ROOT", iio.path().c_str());
  constexpr auto measured = 5s;

  for (auto _ : st) {
    StopSignal stop;
    std::thread monitor([&] {
      runMotionMonitor(state, hooks,
                       {.ringName = "qv_motion_bench_" + std::to_string(::getpid()), .stop = &stop});
    });
    std::this_thread::sleep_for(500ms);  // ring created, device opened, first samples in
    double cpu0 = cpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(measured);
    double cpu = cpuSeconds() - cpu0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    stop.close();
    monitor.join();
    st.SetIterationTime(wall);
    st.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
    st.counters["bare_100Hz_wakeups_pct"] = bareWakeupsPercent(measured);
    st.counters["ready"] = state.guard().motionReady ? 1 : 0;
  }
}
BENCHMARK(BM_ArmedAtRest)->Arg(100)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
