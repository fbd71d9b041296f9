/*
 * Exercises runProcess, which runs a program by name and returns its exit status, captured output
 * and an error whose text names the failure. It also exercises ChildProcess, which starts a
 * program that the caller can then wait on or signal. Each test uses path.add to register small
 * shell scripts under program names, then runs them by bare name.
 */
#include "base/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "support/standins.h"

namespace qv {
namespace {

using testing::standinPath;

TEST(RunProcess, CapturesTrimmedOutputWithoutAShell) {
  standinPath path;
  // Each argument is printed with two leading spaces and a bar, followed by two newlines. The
  // expected output has the leading spaces and trailing newlines trimmed and the stderr line left
  // out.
  path.add("echoargs", R"(printf '  %s|' "$@"; printf '\n\n'; echo err >&2)");
  // An argument with shell syntax reaches the program as it is.
  ProcessRun run = runProcess({"echoargs", "a b", "$(true);x"});
  EXPECT_TRUE(run.err.ok()) << run.err.text();
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "a b|  $(true);x|");
}

TEST(RunProcess, CombinesStandardErrorWhenAsked) {
  standinPath path;
  path.add("noisy", "echo out; echo err >&2; exit 3");
  ProcessRun run = runProcess({"noisy"}, {.combineStderr = true});
  EXPECT_EQ(run.err.text(), "exit status 3");
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(run.output, "out\nerr");
}

TEST(RunProcess, FeedsStandardInput) {
  standinPath path;
  path.add("upper", "tr a-z A-Z");
  // 200000 bytes is more than a usual pipe buffer holds, so the input has to be written while the
  // output is being read.
  std::string big(200000, 'x');
  ProcessRun run = runProcess({"upper"}, {.input = big});
  ASSERT_TRUE(run.err.ok()) << run.err.text();
  EXPECT_EQ(run.output, std::string(200000, 'X'));
}

TEST(RunProcess, MissingProgramAndSignals) {
  standinPath path;
  ProcessRun missing = runProcess({"quivvel-no-such-program"});
  EXPECT_EQ(missing.err.text(), "exec: \"quivvel-no-such-program\": executable file not found in $PATH");
  path.add("selfkill", "kill -9 $$");
  EXPECT_EQ(runProcess({"selfkill"}).err.text(), "signal: killed");
}

TEST(ChildProcess, KillThenWaitAndNoSignalAfterReaping) {
  standinPath path;
  path.add("forever", "exec sleep 1000");
  auto child = ChildProcess::start({"forever"});
  ASSERT_TRUE(child.ok()) << child.err.text();
  std::thread waiter([&] { EXPECT_EQ(child.value->wait().text(), "signal: killed"); });
  EXPECT_TRUE(child.value->kill(SIGKILL).ok());
  waiter.join();
  EXPECT_TRUE(child.value->reaped());
  // Once the child is reaped, its process ID may belong to another process, so kill must refuse.
  EXPECT_FALSE(child.value->kill(SIGKILL).ok()) << "a reaped child is never signalled";
  EXPECT_EQ(child.value->wait().text(), "signal: killed") << "wait is idempotent";
}

TEST(ChildProcess, StartFailsForMissingProgram) {
  standinPath path;
  auto child = ChildProcess::start({"quivvel-no-such-program"});
  EXPECT_FALSE(child.ok());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(RunProcess, ChildThatIgnoresItsInputDoesNotKillUs) {
  testing::standinPath path;
  path.add("deaf", "exit 0");
  // The child exits without reading 1 MiB of input. Writing into its closed pipe must still leave
  // err ok rather than end the test process with SIGPIPE.
  ProcessRun run = runProcess({"deaf"}, {.input = std::string(1 << 20, 'x')});
  EXPECT_TRUE(run.err.ok()) << run.err.text();
}

}  // namespace
}  // namespace qv
