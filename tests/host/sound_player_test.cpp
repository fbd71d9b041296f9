/*
 * Tests loopingSoundPlayer. It is built with a sink description, so audio goes to a pipe or a
 * discarding sink instead of the speakers. playLoop starts a clip, restarts counts how often that
 * clip began again, playing gives the current path or empty, and stop ends the loop. The cases
 * check that the loop goes on, that a new clip resets the count, that unplayable files end with
 * nothing playing, and that the shipped sounds decode.
 */
#include "host/sound_player.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host/host_fixtures.h"
#include "support/standins.h"

namespace qv {
namespace {

using testing::eventually;
using testing::tempDir;
using testing::writeTestWav;

// The audio goes into a pipe in real time: it flows for as long as the loop plays, and
// the pipe reaches its end once the loop is stopped.
TEST(LoopingSoundPlayer, LoopsUntilStopped) {
  tempDir dir;
  const std::string clip = dir.file("clip.wav");
  const uint32_t clipBytes = writeTestWav(clip, 800);  // 0.1 s
  const std::string out = dir.file("out.fifo");
  ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
  // The read end is opened non-blocking so the open does not wait for the player to connect as
  // writer.
  const int fd = ::open(out.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  loopingSoundPlayer player("filesink sync=true buffer-mode=unbuffered location=" + out);

  // Reads what is there; false once every writer has gone after some data came.
  size_t received = 0;
  // read returns -1 when the pipe is empty for now, and 0 when no writer is attached. Zero before
  // any data means the player has not opened the pipe yet, so draining continues; zero after data
  // means the writer has closed.
  auto drain = [&] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        received += static_cast<size_t>(n);
      } else {
        return !(n == 0 && received > 0);
      }
    }
  };

  player.playLoop(clip);
  EXPECT_EQ(player.playing(), clip);
  // More than two clips' worth of bytes can only arrive if the clip restarted.
  ASSERT_TRUE(eventually([&] { return drain() && received > 2 * size_t{clipBytes}; }))
      << "restarts " << player.restarts() << ", bytes " << received;
  EXPECT_GE(player.restarts(), 2u);

  player.stop();
  EXPECT_EQ(player.playing(), "");
  // After stop, the writer closes the pipe, and drain reports the end.
  EXPECT_TRUE(eventually([&] { return !drain(); })) << "the output ends with the loop";
  ::close(fd);
}

TEST(LoopingSoundPlayer, PlayingAgainReplacesTheLoop) {
  tempDir dir;
  writeTestWav(dir.file("a.wav"), 400);
  writeTestWav(dir.file("b.wav"), 8000);
  loopingSoundPlayer player("fakesink sync=true");
  player.playLoop(dir.file("a.wav"));
  ASSERT_TRUE(eventually([&] { return player.restarts() >= 1; }));
  player.playLoop(dir.file("b.wav"));
  EXPECT_EQ(player.playing(), dir.file("b.wav"));
  // Replacing the loop resets the restart count, even though the first clip had already restarted.
  EXPECT_EQ(player.restarts(), 0u) << "the new loop starts from its beginning";
  player.stop();
  // A second stop with nothing playing is harmless.
  player.stop();
  EXPECT_EQ(player.playing(), "");
}

TEST(LoopingSoundPlayer, UnplayableFilesAreSilence) {
  tempDir dir;
  testing::writeFile(dir.file("notes.wav"), "not audio at all");
  loopingSoundPlayer player("fakesink sync=true");
  for (const auto& path : {dir.file("notes.wav"), dir.file("missing.wav")}) {
    player.playLoop(path);
    // A file that fails to decode or does not exist ends with playing() empty, with no error
    // passed back.
    EXPECT_TRUE(eventually([&] { return player.playing().empty(); })) << path;
  }
  player.stop();
}

// The sounds the build ships decode and loop.
TEST(LoopingSoundPlayer, ShippedSoundsPlay) {
  // sync=false lets the sink take data as fast as it decodes, so each clip restarts without
  // waiting its real length.
  loopingSoundPlayer player("fakesink sync=false");
  for (const char* name :
       {"mixkit-critical-alarm-1004.wav", "mixkit-digital-clock-digital-alarm-buzzer-992.wav",
        "mixkit-sound-alert-in-hall-1006.wav"}) {
    const std::string path = std::string(QUIVVEL_SOUNDS_DIR) + "/" + name;
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    player.playLoop(path);
    EXPECT_TRUE(eventually([&] { return player.restarts() >= 1; })) << name;
    EXPECT_EQ(player.playing(), path);
  }
  player.stop();
}

}  // namespace
}  // namespace qv
