#include "host/alert_sound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/host_fixtures.h"
#include "host/sound_player.h"
#include "support/standins.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::tempDir;

constexpr const char* critical = "mixkit-critical-alarm-1004.wav";
constexpr const char* buzzer = "mixkit-digital-clock-digital-alarm-buzzer-992.wav";
constexpr const char* hall = "mixkit-sound-alert-in-hall-1006.wav";

// A fake machine: a folder for the executable, a working directory and system sounds.
struct soundTree {
  tempDir root;
  std::string exe = root.file("bin");
  std::string cwd = root.file("work");
  std::string system = root.file("system");

  soundTree() {
    for (const auto& d : {exe, cwd, system}) fs::create_directories(d);
  }
  alertSoundLocations where() const { return {exe, cwd, system}; }
  // Places a file (a playable one) and returns its path.
  std::string put(const std::string& dir, const std::string& name) const {
    fs::create_directories(dir);
    std::string path = dir + "/" + name;
    testing::writeTestWav(path, 800);
    return path;
  }
};

TEST(AlertSound, SearchOrder) {
  struct row {
    const char* name;
    std::string setting;
    std::vector<std::string> present;  // relative to the tree's root
    std::string want;                  // relative to the root; empty for no sound
    bool executableKnown = true;
  };
  const std::string sys = "system/";
  const row table[] = {
      {"beside the executable wins",
       "criticalAlarm",
       {"bin/sounds/" + std::string(critical), "work/sounds/" + std::string(critical),
        sys + "alarm-clock-elapsed.oga"},
       "bin/sounds/" + std::string(critical)},
      {"installed in the data folder",
       "criticalAlarm",
       {"share/quivvel/sounds/" + std::string(critical), "work/sounds/" + std::string(critical)},
       "share/quivvel/sounds/" + std::string(critical)},
      {"beside the executable wins over the data folder",
       "hallAlert",
       {"bin/sounds/" + std::string(hall), "share/quivvel/sounds/" + std::string(hall)},
       "bin/sounds/" + std::string(hall)},
      {"working directory",
       "digitalBuzzer",
       {"work/sounds/" + std::string(buzzer), "work/cmd/quivvel/sounds/" + std::string(buzzer)},
       "work/sounds/" + std::string(buzzer)},
      {"source folder",
       "hallAlert",
       {"work/cmd/quivvel/sounds/" + std::string(hall)},
       "work/cmd/quivvel/sounds/" + std::string(hall)},
      {"executable unknown",
       "criticalAlarm",
       {"bin/sounds/" + std::string(critical), "work/sounds/" + std::string(critical)},
       "work/sounds/" + std::string(critical),
       false},
      {"another setting's file does not count",
       "hallAlert",
       {"bin/sounds/" + std::string(critical), sys + "phone-incoming-call.oga"},
       sys + "phone-incoming-call.oga"},
      {"missing everywhere gives the system sound",
       "criticalAlarm",
       {sys + "alarm-clock-elapsed.oga"},
       sys + "alarm-clock-elapsed.oga"},
      {"buzzer's system sound", "digitalBuzzer", {sys + "dialog-warning.oga"}, sys + "dialog-warning.oga"},
      {"missing system sound gives nothing", "criticalAlarm", {}, ""},
      {"bell skips the search",
       "bell",
       {"bin/sounds/" + std::string(critical), sys + "bell.oga"},
       sys + "bell.oga"},
      {"silent plays nothing", "silent", {sys + "alarm-clock-elapsed.oga", sys + "bell.oga"}, ""},
      {"unknown setting plays the critical alarm",
       "klaxon",
       {"work/sounds/" + std::string(critical)},
       "work/sounds/" + std::string(critical)},
      {"names match case included",
       "Bell",
       {sys + "bell.oga", sys + "alarm-clock-elapsed.oga"},
       sys + "alarm-clock-elapsed.oga"},
  };
  for (const auto& r : table) {
    soundTree tree;
    for (const auto& p : r.present) {
      fs::path full = fs::path(tree.root.path()) / p;
      tree.put(full.parent_path().string(), full.filename().string());
    }
    auto where = tree.where();
    if (!r.executableKnown) where.executableDir.reset();
    std::string want = r.want.empty() ? "" : tree.root.file(r.want);
    EXPECT_EQ(resolveAlertSoundFile(r.setting, where), want) << r.name;
  }
}

TEST(AlertSound, CurrentLocations) {
  auto where = alertSoundLocations::current();
  ASSERT_TRUE(where.executableDir);
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(*where.executableDir, fs::path(self).parent_path().string());
  EXPECT_EQ(where.workingDir, fs::current_path().string());
  EXPECT_EQ(where.systemSoundDir, "/usr/share/sounds/freedesktop/stereo");
  if (fs::exists("/usr/share/sounds/freedesktop/stereo/bell.oga")) {
    EXPECT_EQ(resolveAlertSoundFile("bell"), "/usr/share/sounds/freedesktop/stereo/bell.oga");
  }
}

TEST(AlertSound, ExecutablePathFromWhatTheSystemReports) {
  EXPECT_EQ(absoluteExecutablePath("/Applications/Quivvel.app/Contents/MacOS/quivvel", "/Users/x"),
            "/Applications/Quivvel.app/Contents/MacOS/quivvel");
  EXPECT_EQ(absoluteExecutablePath("./quivvel", "/Users/x/src"), "/Users/x/src/quivvel");
  EXPECT_EQ(absoluteExecutablePath("build/quivvel", "/Users/x/src"), "/Users/x/src/build/quivvel");
}

// Plays into a fake sink in real time so nothing is heard.
class AlertSoundLoop : public ::testing::Test {
 protected:
  AlertSoundLoop() { alertSoundPlayer().setAudioSink("fakesink sync=true"); }
  ~AlertSoundLoop() override {
    nssound_stop();
    alertSoundPlayer().setAudioSink("");
  }
  std::optional<StopSignal> stopSignal() {
    MutexLock lock(state.mu);
    return state.soundStopCh;
  }
  soundTree tree;
  appState state;
};

TEST_F(AlertSoundLoop, NoFileAnywherePlaysNothingAndLeavesNoStopSignal) {
  startLoopingAlertSound(state, "criticalAlarm", tree.where());
  EXPECT_FALSE(stopSignal());
  EXPECT_EQ(alertSoundPlayer().playing(), "");
}

TEST_F(AlertSoundLoop, StartLoopsTheFileAndStopEndsIt) {
  const std::string file = tree.put(tree.exe + "/sounds", critical);
  startLoopingAlertSound(state, "criticalAlarm", tree.where());
  auto signal = stopSignal();
  ASSERT_TRUE(signal);
  EXPECT_EQ(alertSoundPlayer().playing(), file);

  stopAlertSound(state);
  EXPECT_FALSE(stopSignal());
  EXPECT_TRUE(signal->closed());
  EXPECT_EQ(alertSoundPlayer().playing(), "");
  stopAlertSound(state);  // nothing plays: no effect
  EXPECT_FALSE(stopSignal());
}

TEST_F(AlertSoundLoop, StartingAgainStopsThePreviousLoop) {
  const std::string alarm = tree.put(tree.exe + "/sounds", critical);
  const std::string bell = tree.put(tree.system, "bell.oga");
  startLoopingAlertSound(state, "criticalAlarm", tree.where());
  auto first = stopSignal();
  ASSERT_TRUE(first);

  startLoopingAlertSound(state, "bell", tree.where());
  EXPECT_TRUE(first->closed());
  auto second = stopSignal();
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second == *first);
  EXPECT_EQ(alertSoundPlayer().playing(), bell);

  startLoopingAlertSound(state, "silent", tree.where());
  EXPECT_TRUE(second->closed());
  EXPECT_FALSE(stopSignal());
  EXPECT_EQ(alertSoundPlayer().playing(), "") << "silent stops what was playing";
}

TEST_F(AlertSoundLoop, StartThatIsNoLongerWantedPlaysNothing) {
  tree.put(tree.exe + "/sounds", critical);
  const std::string bell = tree.put(tree.system, "bell.oga");
  startLoopingAlertSound(state, "bell", tree.where());
  auto playing = stopSignal();
  ASSERT_TRUE(playing);

  auto disarmed = [](const appState&) { return false; };
  EXPECT_FALSE(startLoopingAlertSound(state, "criticalAlarm", tree.where(), disarmed));
  EXPECT_TRUE(playing->closed()) << "starting always stops first";
  EXPECT_FALSE(stopSignal());
  EXPECT_EQ(alertSoundPlayer().playing(), "");
  EXPECT_FALSE(startLoopingAlertSound(state, "silent", tree.where(), disarmed));

  auto armed = [](const appState&) { return true; };
  EXPECT_TRUE(startLoopingAlertSound(state, "bell", tree.where(), armed));
  EXPECT_EQ(alertSoundPlayer().playing(), bell);
}

// stopAlertSound closes the loop's signal before it silences the player; a start that
// reaches the player after that must not begin.
TEST_F(AlertSoundLoop, PlayerNeverStartsALoopWhoseSignalIsClosed) {
  const std::string file = tree.put(tree.exe + "/sounds", critical);
  StopSignal stopped;
  stopped.close();
  alertSoundPlayer().playLoop(file, &stopped);
  EXPECT_EQ(alertSoundPlayer().playing(), "");
  StopSignal open;
  alertSoundPlayer().playLoop(file, &open);
  EXPECT_EQ(alertSoundPlayer().playing(), file);
}

}  // namespace
}  // namespace qv
