// Tray icon build (time, peak memory) and one panel refresh once the icon cache is warm.
// Peak memory is reported two ways: the C++ heap high-water mark during one build
// (counted by the operator new below; libspng's own small buffers come from malloc
// and are not included) and the growth of the process's resident high-water mark.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "app/view_model.h"
#include "tray/embedded_logo.h"
#include "tray/tray_icon.h"

namespace {

std::atomic<size_t> heapInUse{0};
std::atomic<size_t> heapPeak{0};

void* countedAlloc(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  size_t now = heapInUse.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void countedFree(void* p) {
  if (!p) return;
  heapInUse.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

long maxRssKiB() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

const long rssAtStart = maxRssKiB();

constexpr double MiB = 1024.0 * 1024.0;

void BM_BuildBothTrayIcons(benchmark::State& state) {
  std::span<const uint8_t> logo = qv::embeddedLogoPNG();
  size_t peak = 0;
  for (auto _ : state) {
    size_t base = heapInUse.load();
    heapPeak.store(base);
    qv::trayIconSet icons = qv::buildTrayIcons(logo);
    benchmark::DoNotOptimize(icons.armed.data());
    peak = std::max(peak, heapPeak.load() - base);
  }
  state.counters["heap_peak_MiB"] = static_cast<double>(peak) / MiB;
  state.counters["rss_growth_MiB"] = static_cast<double>(maxRssKiB() - rssAtStart) / 1024.0;
}
BENCHMARK(BM_BuildBothTrayIcons)->Unit(benchmark::kMillisecond);

void BM_UpdatePopoverFromStateWarm(benchmark::State& state) {
  qv::getTrayIcon(true);  // warm the cache outside the timing
  qv::FakeClock clock;
  qv::appState app(clock);
  const uint64_t generation = *app.beginSession({.idToken = "token", .email = "someone@example.org"});
  app.markArmed(generation, std::chrono::seconds(5));
  app.setSetting({.sensitivity = "high", .notificationDelaySeconds = 10, .notificationSound = "bell"});
  for (auto _ : state) qv::updatePopoverFromState(app, "");
}
BENCHMARK(BM_UpdatePopoverFromStateWarm);

}  // namespace

void* operator new(size_t n) { return countedAlloc(n); }
void* operator new[](size_t n) { return countedAlloc(n); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }

BENCHMARK_MAIN();
