/*
 * Runs the headless application as a child process once for each termination signal. It checks
 * that each signal ends it the way Quit does: a clean exit, its ring unlinked, the interface told
 * to quit, and the signal written to the log.
 */
#include "startup/termination_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <future>
#include <string>

#include "base/process.h"
#include "support/eventually.h"
#include "support/standins.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

bool ringExists(const std::string& name) {
  int fd = ::shm_open(("/" + name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The whole application, headless: each termination signal ends it the way Quit does,
// with its sensor ring unlinked and a clean exit.
TEST(TerminationSignals, EachSignalQuitsCleanlyAndLeavesNoRing) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    testing::tempDir logDir;
    testing::scopedEnv tmp("TMPDIR", logDir.path().c_str());
    // TMPDIR points at this round's own folder, which is where quivvel.log is read from below.
    auto started = ChildProcess::start({QUIVVEL_HEADLESS}, {.captureOutput = true});
    ASSERT_TRUE(started.ok()) << started.err.text();
    std::shared_ptr<ChildProcess> app = started.value;
    const std::string ring = "vib_detect_shm_" + std::to_string(app->pid());
    // Waiting also stops if the child has already ended, so a crash at start fails at once instead
    // of after the full wait.
    ASSERT_TRUE(eventually([&] { return ringExists(ring) || app->reaped(); })) << "the monitor never started";

    ASSERT_TRUE(app->kill(sig).ok());
    auto exited = std::async(std::launch::async, [app] { return app->wait(); });
    // After SIGKILL, the async future's destructor still waits for wait() to return, so the child
    // is reaped before the next round.
    if (exited.wait_for(10s) != std::future_status::ready) {
      app->kill(SIGKILL);
      FAIL() << "the application did not quit on the signal";
    }
    EXPECT_EQ(exited.get().text(), "") << app->output();
    EXPECT_FALSE(ringExists(ring));
    EXPECT_NE(app->output().find("quit"), std::string::npos) << "the interface was asked to quit";
    // sigabbrev_np gives the name without its SIG prefix, e.g. TERM, hence " received SIG" +
    // "TERM" + ", quitting".
    EXPECT_NE(testing::readFile(logDir.file("quivvel.log"))
                  .find(std::string(" received SIG") + sigabbrev_np(sig) + ", quitting\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace qv
