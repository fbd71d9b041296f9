#include "host/keep_awake.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "host/host_fixtures.h"
#include "support/standins.h"

namespace qv {
namespace {

using ::testing::ElementsAre;
using testing::eventually;
using ::testing::IsEmpty;
using testing::readFile;
using testing::scopedEnv;
using testing::standinPath;
using testing::tempDir;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops the trailing newline, so text ending in one gives no empty last entry.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A process is gone once it no longer exists or is a zombie nobody has reaped yet.
bool processGone(pid_t pid) {
  // A missing /proc entry reads as empty and counts as gone. The state letter comes after the last
  // ')' and a space; rfind copes with a command name that itself holds ')'.
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Whether a thread of this process is asleep (blocked on a lock, for instance).
bool threadBlocked(pid_t tid) {
  // Same parse for a thread of this process, where 'S' is interruptible sleep.
  std::string stat = readFile("/proc/self/task/" + std::to_string(tid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// Stand-ins for the macOS tools and systemd-inhibit, each recording its arguments.
// The holders stay up until killed, or until this test process ends.
class KeepAwake : public ::testing::Test {
 protected:
  // logDir_ is declared before tmpEnv_, so its path exists by the time tmpEnv_ is built.
  KeepAwake() : tmpEnv_("XDG_STATE_HOME", logDir_.path().c_str()) {
    path_.add("caffeinate", "echo \"$*\" >> " + calls("caffeinate") + "\nexec tail --pid=$PPID -f /dev/null");
    path_.add("pmset", "echo \"$*\" >> " + calls("pmset"));
    // Like systemd-inhibit: runs its command as a child that dies with it.
    path_.add("systemd-inhibit", "echo \"$*\" >> " + calls("systemd-inhibit") +
                                     R"(
while [ $# -gt 0 ]; do case "$1" in --*) shift;; *) break;; esac; done
setpriv --pdeathsig TERM -- "$@" &
wait $!)");
  }

  // Stops any holder and waits for the watcher threads, so nothing from one test outlives the
  // fixture into the next.
  ~KeepAwake() override {
    awake_.stop(macosKeepAwakeCommands());
    waitForKeepAwakeWatchers();
  }

  std::string calls(const std::string& tool) const { return path_.dir() + "/" + tool + ".calls"; }
  std::vector<std::string> callsOf(const std::string& tool) const { return lines(readFile(calls(tool))); }

  // The activity log's messages without their time stamps.
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    // Drops everything up to the first space, which is the time stamp.
    for (const auto& line : lines(readFile(logDir_.file("quivvel/quivvel.log")))) {
      out.push_back(line.substr(line.find(' ') + 1));
    }
    return out;
  }

  std::shared_ptr<ChildProcess> child() { return awake_.child(); }
  bool noSleepRecorded() { return awake_.noSleepEnabled(); }

  tempDir logDir_;
  scopedEnv tmpEnv_;
  standinPath path_;
  keepAwakeHolder awake_{systemClock()};
};

TEST_F(KeepAwake, TwoStartsLaunchOneChildAndOnePmset) {
  const auto& mac = macosKeepAwakeCommands();
  awake_.start(mac);
  auto first = child();
  ASSERT_TRUE(first);
  // The child records its call on its own schedule after launch, so the test polls for it.
  ASSERT_TRUE(eventually([&] { return callsOf("caffeinate").size() == 1; }));
  awake_.start(mac);
  // The second start finds the running child and launches neither caffeinate nor pmset again.
  EXPECT_EQ(child(), first);
  EXPECT_THAT(callsOf("caffeinate"), ElementsAre("-dims"));
  EXPECT_THAT(callsOf("pmset"), ElementsAre("-a disablesleep 1"));
  EXPECT_TRUE(noSleepRecorded());
  EXPECT_THAT(logged(), ElementsAre("pmset disablesleep enabled while armed"));
}

TEST_F(KeepAwake, StopKillsTheChildAndRestoresSleep) {
  awake_.start(macosKeepAwakeCommands());
  auto held = child();
  ASSERT_TRUE(held);
  awake_.stop(macosKeepAwakeCommands());
  // stop kills the child, so its wait reports the signal.
  EXPECT_EQ(held->wait().text(), "signal: killed");
  EXPECT_FALSE(child());
  EXPECT_FALSE(noSleepRecorded());
  EXPECT_THAT(callsOf("pmset"), ElementsAre("-a disablesleep 1", "-a disablesleep 0"));
  EXPECT_THAT(logged(), ElementsAre("pmset disablesleep enabled while armed", "pmset disablesleep restored"));
}

TEST_F(KeepAwake, StopWithNothingRunningDoesNothing) {
  awake_.stop(macosKeepAwakeCommands());
  // Nothing was switched on, so stop neither restores nor logs anything.
  EXPECT_THAT(callsOf("pmset"), IsEmpty());
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(KeepAwake, RefusedPmsetIsLoggedWithItsOwnMessageAndTheChildRuns) {
  // With pmset failing, the log quotes its stderr, the child keeps running and the setting is not
  // recorded as on.
  path_.add("pmset", "echo \"$*\" >> " + calls("pmset") + "\necho 'pmset: must be run as root' >&2\nexit 1");
  awake_.start(macosKeepAwakeCommands());
  auto held = child();
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->reaped());
  EXPECT_FALSE(noSleepRecorded());
  EXPECT_THAT(logged(), ElementsAre("pmset disablesleep=1 failed: pmset: must be run as root"));

  // Silent refusal: the run's own error stands in for the missing output.
  path_.add("pmset", "exit 3");
  awake_.stop(macosKeepAwakeCommands());
  // The setting was never recorded as on, so stop calls no disablesleep 0.
  EXPECT_THAT(callsOf("pmset"), ElementsAre("-a disablesleep 1")) << "no restore of a setting never made";
  awake_.start(macosKeepAwakeCommands());
  // When pmset fails without output, the log falls back to the run's own error text.
  EXPECT_THAT(logged(), ElementsAre("pmset disablesleep=1 failed: pmset: must be run as root",
                                    "pmset disablesleep=1 failed: exit status 3"));
}

TEST_F(KeepAwake, FailedRestoreIsLoggedAndLeavesKeepAwakeOff) {
  awake_.start(macosKeepAwakeCommands());
  // The restore fails with padded stdout. The log quotes it trimmed, and the setting still counts
  // as off afterwards.
  path_.add("pmset", "echo '  no permission  '\nexit 1");
  awake_.stop(macosKeepAwakeCommands());
  EXPECT_FALSE(child());
  EXPECT_FALSE(noSleepRecorded());
  EXPECT_THAT(logged(), ElementsAre("pmset disablesleep enabled while armed",
                                    "pmset disablesleep=0 failed: no permission"));
}

TEST_F(KeepAwake, ChildKilledFromOutsideIsClearedAndTheSettingIsNotSetAgain) {
  awake_.start(macosKeepAwakeCommands());
  auto first = child();
  ASSERT_TRUE(first);
  // A kill from outside is noticed by the watcher, which clears the child and logs how it ended.
  ASSERT_EQ(::kill(first->pid(), SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return !child(); }));
  EXPECT_TRUE(noSleepRecorded()) << "the setting stays recorded as on";

  awake_.start(macosKeepAwakeCommands());
  auto second = child();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  // The setting is still recorded as on, so the second start launches a new child but no second
  // pmset.
  EXPECT_THAT(callsOf("pmset"), ElementsAre("-a disablesleep 1"));
  EXPECT_THAT(logged(),
              ElementsAre("pmset disablesleep enabled while armed", "keep-awake ended: signal: killed"));
}

TEST_F(KeepAwake, HolderThatEndsOnItsOwnIsLoggedWithWhatItSaidAndStartedAgainNextTime) {
  // A holder that exits by itself has its exit status and trimmed stderr logged. The next start
  // tries again.
  path_.add("systemd-inhibit", "echo \"$*\" >> " + calls("systemd-inhibit") +
                                   "\necho '  Failed to inhibit: Access denied  ' >&2\nexit 1");
  const auto commands = linuxKeepAwakeCommands(::getpid());
  awake_.start(commands);
  ASSERT_TRUE(eventually([&] { return !child(); }));
  EXPECT_THAT(logged(), ElementsAre("keep-awake ended: exit status 1: Failed to inhibit: Access denied"));

  awake_.start(commands);
  ASSERT_TRUE(eventually([&] { return !child(); }));
  EXPECT_EQ(callsOf("systemd-inhibit").size(), 2u) << "the next start tries again";
}

TEST_F(KeepAwake, StopWhileTheSettingIsBeingSwitchedOnSwitchesItOffAgain) {
  const std::string release = path_.dir() + "/release";
  // Enabling blocks until the test lets it finish: the stop lands while it is in flight.
  path_.add("pmset", "echo \"$*\" >> " + calls("pmset") + "\nif [ \"$3\" = 1 ]; then while [ ! -e " +
                         release + " ]; do sleep 0.01; done; fi");
  std::thread starter([&] { awake_.start(macosKeepAwakeCommands()); });
  // One recorded pmset call with a child present means the start is inside the enabling step.
  ASSERT_TRUE(eventually([&] { return callsOf("pmset").size() == 1; }));
  auto held = child();
  ASSERT_TRUE(held);
  std::atomic<pid_t> stopperTid{0};
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    stopperTid = ::gettid();
    awake_.stop(macosKeepAwakeCommands());
    stopped = true;
  });
  // Let the stop run as far as it goes while the setting is still being switched on.
  ASSERT_TRUE(eventually([&] { return stopped || (stopperTid != 0 && threadBlocked(stopperTid)); }));
  testing::writeFile(release, "");
  starter.join();
  stopper.join();

  EXPECT_EQ(held->wait().text(), "signal: killed");
  EXPECT_FALSE(child());
  EXPECT_FALSE(noSleepRecorded());
  // Once both threads finish, the stop must still have switched the setting back off and killed
  // the child.
  EXPECT_THAT(callsOf("pmset"), ElementsAre("-a disablesleep 1", "-a disablesleep 0"))
      << "sleep must not stay forbidden with no holder";
}

TEST_F(KeepAwake, HolderThatCannotStartIsLoggedAndNothingElseIsTried) {
  ::unlink((path_.dir() + "/caffeinate").c_str());
  scopedEnv onlyStandins("PATH", path_.dir().c_str());
  awake_.start(macosKeepAwakeCommands());
  EXPECT_FALSE(child());
  EXPECT_FALSE(noSleepRecorded());
  EXPECT_THAT(callsOf("pmset"), IsEmpty());
  EXPECT_THAT(
      logged(),
      ElementsAre("start caffeinate failed: exec: \"caffeinate\": executable file not found in $PATH"));
}

TEST_F(KeepAwake, ConcurrentStartsLaunchOneChild) {
  std::vector<std::thread> workers;
  // Four starts at once must lead to exactly one child and exactly one pmset call.
  for (int i = 0; i < 4; ++i) workers.emplace_back([&] { awake_.start(macosKeepAwakeCommands()); });
  for (auto& w : workers) w.join();
  ASSERT_TRUE(child());
  EXPECT_THAT(callsOf("pmset"), ElementsAre("-a disablesleep 1"));
  ASSERT_TRUE(eventually([&] { return !callsOf("caffeinate").empty(); }));
  // Checked only after the first record appears, so a late second caffeinate would also be
  // counted.
  EXPECT_EQ(callsOf("caffeinate").size(), 1u);
}

TEST_F(KeepAwake, LinuxHoldsAnInhibitorAndHasNoSleepSetting) {
  const auto commands = linuxKeepAwakeCommands(::getpid());
  awake_.start(commands);
  auto held = child();
  ASSERT_TRUE(held);
  ASSERT_TRUE(eventually([&] { return callsOf("systemd-inhibit").size() == 1; }));
  EXPECT_EQ(callsOf("systemd-inhibit")[0],
            "--what=idle:sleep:handle-lid-switch --mode=block --who=Quivvel "
            "--why=Guarding this computer against being moved tail --pid=" +
                std::to_string(::getpid()) + " -f /dev/null");
  EXPECT_FALSE(noSleepRecorded());

  awake_.stop(commands);
  EXPECT_EQ(held->wait().text(), "signal: killed");
  // The Linux commands have no sleep setting, so pmset is never run and nothing about sleep is
  // logged.
  EXPECT_THAT(callsOf("pmset"), IsEmpty());
  EXPECT_THAT(logged(), IsEmpty()) << "nothing claims a sleep setting that was never changed";
  EXPECT_TRUE(setSystemNoSleep(true, commands)) << "no setting to switch is not a success";
}

TEST_F(KeepAwake, LinuxInhibitorDiesWithItsParentProcess) {
  tempDir dir;
  const std::string pidFile = dir.file("inhibitor.pid");
  // KEEP_AWAKE_OWNER starts keep-awake in a separate process and writes the holder's pid to
  // pidFile.
  auto started = ChildProcess::start({KEEP_AWAKE_OWNER, pidFile});
  ASSERT_TRUE(started.ok()) << started.err.text();
  auto owner = started.value;
  // Also stops waiting if the owner dies, so an owner that fails cannot hang the test. The owner
  // renames a finished temp file into place, so a non-empty file is always complete.
  ASSERT_TRUE(eventually([&] { return !readFile(pidFile).empty() || processGone(owner->pid()); }));
  ASSERT_FALSE(readFile(pidFile).empty()) << "the owner could not start keep-awake";
  const pid_t inhibitor = std::stoi(readFile(pidFile));
  ASSERT_TRUE(eventually([&] { return callsOf("systemd-inhibit").size() == 1; }));
  EXPECT_FALSE(processGone(inhibitor));

  ASSERT_TRUE(owner->kill(SIGKILL).ok());
  EXPECT_EQ(owner->wait().text(), "signal: killed");
  // The holder must end once its owner is killed. processGone also accepts a zombie, since the
  // process that would reap it is dead.
  EXPECT_TRUE(eventually([&] { return processGone(inhibitor); })) << "inhibitor " << inhibitor;
}

}  // namespace
}  // namespace qv
