// How fast a disarm from the companion device silences the alarm: the real listener on
// the fake server's event stream, the real looping player (into a fake sink), and the
// time from the server writing "armed": false to the sound having stopped. Beside it, one
// request/response round trip to the same server, the floor for anything the network
// carries on this machine. to_state_ms: of that time, until the state said disarmed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "app/state.h"
#include "app/view_model.h"
#include "backend/firebase_client.h"
#include "host/alert_sound.h"
#include "host/host_fixtures.h"
#include "host/sound_player.h"
#include "support/fake_server.h"
#include "support/standins.h"
#include "sync/rtdb_listener.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using clk = std::chrono::steady_clock;

constexpr const char* recordPath = "/rtdb/users/uid-1.json";

bool spinUntil(const std::function<bool()>& done) {
  for (auto limit = clk::now() + 10s; clk::now() < limit;) {
    if (done()) return true;
    std::this_thread::yield();
  }
  return false;
}

void BM_RemoteDisarmStopsTheAlarm(benchmark::State& st) {
  testing::tempDir dir;
  testing::scopedEnv tmpdir("TMPDIR", dir.path().c_str());
  const std::string wav = dir.file("alarm.wav");
  testing::writeTestWav(wav, 8000);  // one second, looped
  alertSoundPlayer().setAudioSink("fakesink sync=true");

  testing::fakeServer server;
  server.on("GET", recordPath, testing::eventStream());
  firebaseClient client(backendEndpoints{.rtdbBaseURL = server.url() + "/rtdb"}, 5s, systemClock());
  appState state;
  state.beginSession({.idToken = "id-token-1", .uid = "uid-1"});
  updatePopoverFromState(state, "");  // the tray icons are built once, not inside a measurement
  StopSignal stop;
  std::thread listener([&] { runRTDBListener(state, client, &stop); });
  if (!server.waitForOpenStreams(1)) st.SkipWithError("no stream");

  double toMerge = 0;
  for (auto _ : st) {
    state.mergeRemote({.armed = true, .alertPending = true});
    {
      MutexLock lock(state.mu);
      state.alarmSound.track(StopSignal());
    }
    nssoundPlayLoop(wav);
    if (!spinUntil([] { return !alertSoundPlayer().playing().empty(); })) st.SkipWithError("no sound");

    const auto t0 = clk::now();
    server.pushEvent("put", R"({"path":"/armed","data":false})");
    if (!spinUntil([&] { return !state.guard().armed; })) {
      st.SkipWithError("not disarmed");
    }
    const auto merged = clk::now();
    if (!spinUntil([] { return alertSoundPlayer().playing().empty(); })) st.SkipWithError("still playing");
    const auto silent = clk::now();
    st.SetIterationTime(std::chrono::duration<double>(silent - t0).count());
    toMerge += std::chrono::duration<double, std::milli>(merged - t0).count();
  }
  st.counters["to_state_ms"] = toMerge / static_cast<double>(st.iterations());
  stop.close();
  listener.join();
  alertSoundPlayer().setAudioSink("");
}
BENCHMARK(BM_RemoteDisarmStopsTheAlarm)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OneRoundTrip(benchmark::State& st) {
  testing::fakeServer server;
  server.on("GET", recordPath, testing::fakeResponse{.body = R"({"armed":true})"});
  firebaseClient client(backendEndpoints{.rtdbBaseURL = server.url() + "/rtdb"}, 5s, systemClock());
  for (auto _ : st) {
    Result<std::string> record = client.getUserState("id-token-1", "uid-1");
    if (!record.ok()) st.SkipWithError(record.err.text().c_str());
    benchmark::DoNotOptimize(record.value);
  }
}
BENCHMARK(BM_OneRoundTrip)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
