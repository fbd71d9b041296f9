/*
 * Tests how an alert sound setting becomes a file. A table of files laid out on disk checks
 * resolveAlertSoundFile's search order. The search goes through the executable's sounds folder,
 * share/quivvel/sounds, the working directory's sounds, then work/cmd/quivvel/sounds, and ends at
 * the system sound. Other tests check the locations the running process reports, how an absolute
 * executable path is built, and that the player refuses a loop whose stop signal is already
 * closed.
 */
#include "host/alert_sound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/sound_player.h"
#include "host/sound_tree.h"
#include "support/standins.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::soundTree;

// The file names that the settings criticalAlarm, digitalBuzzer and hallAlert look for in each
// folder.
constexpr const char* critical = "mixkit-critical-alarm-1004.wav";
constexpr const char* buzzer = "mixkit-digital-clock-digital-alarm-buzzer-992.wav";
constexpr const char* hall = "mixkit-sound-alert-in-hall-1006.wav";

TEST(AlertSound, SearchOrder) {
  struct row {
    const char* name;
    std::string setting;
    std::vector<std::string> present;  // relative to the tree's root
    std::string want;                  // relative to the root; empty for no sound
    // false drops executableDir, so the search starts past the executable's folder.
    bool executableKnown = true;
  };
  const std::string sys = "system/";
  // Example: with the executable unknown, the critical alarm present beside it and in work/sounds
  // resolves to work/sounds. bell and silent never search the folders, and an unknown or
  // differently cased name acts as criticalAlarm.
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
    // Each row builds a fresh tree, so files from one row never affect another.
    soundTree tree;
    for (const auto& p : r.present) {
      // put takes a folder and a file name, so each relative path is split into those two parts.
      fs::path full = fs::path(tree.root.path()) / p;
      tree.put(full.parent_path().string(), full.filename().string());
    }
    auto where = tree.where();
    if (!r.executableKnown) where.executableDir.reset();
    // An empty want means no sound at all. It is compared as an empty string, not as the root
    // joined with an empty path.
    std::string want = r.want.empty() ? "" : tree.root.file(r.want);
    EXPECT_EQ(resolveAlertSoundFile(r.setting, where), want) << r.name;
  }
}

TEST(AlertSound, CurrentLocations) {
  // Reads the real locations of this process on Linux.
  auto where = alertSoundLocations::current();
  ASSERT_TRUE(where.executableDir);
  // readlink writes no terminator. The zeroed buffer and the size - 1 limit keep the last byte as
  // one.
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(*where.executableDir, fs::path(self).parent_path().string());
  EXPECT_EQ(where.workingDir, fs::current_path().string());
  EXPECT_EQ(where.systemSoundDir, "/usr/share/sounds/freedesktop/stereo");
  // Checked only when the system sound is installed on this machine.
  if (fs::exists("/usr/share/sounds/freedesktop/stereo/bell.oga")) {
    EXPECT_EQ(resolveAlertSoundFile("bell"), "/usr/share/sounds/freedesktop/stereo/bell.oga");
  }
}

// An absolute path is kept as it is. A relative one is joined to the working directory, with a
// leading ./ dropped.
TEST(AlertSound, ExecutablePathFromWhatTheSystemReports) {
  EXPECT_EQ(absoluteExecutablePath("/Applications/Quivvel.app/Contents/MacOS/quivvel", "/Users/x"),
            "/Applications/Quivvel.app/Contents/MacOS/quivvel");
  EXPECT_EQ(absoluteExecutablePath("./quivvel", "/Users/x/src"), "/Users/x/src/quivvel");
  EXPECT_EQ(absoluteExecutablePath("build/quivvel", "/Users/x/src"), "/Users/x/src/build/quivvel");
}

class AlertSoundLoop : public ::testing::Test {
 protected:
  soundTree tree;
  testing::fakeAlertSink sink;
};

// stopAlertSound closes the loop's signal before it silences the player; a start that
// reaches the player after that must not begin.
TEST_F(AlertSoundLoop, PlayerNeverStartsALoopWhoseSignalIsClosed) {
  // A signal that is already closed must leave nothing playing. An open signal starts the same
  // file.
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
