/*
 * Checks answerCommandLine's contract. It takes the arguments after the program name and returns
 * no status when the application should start. Otherwise it returns an exit status after writing
 * its answer to the given output or error stream. Version and help go to standard output with
 * status 0; any other argument is a usage error with status 2 on standard error, followed by the
 * usage line.
 */
#include "startup/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <quivvel/build_settings.h>

#include <sstream>
#include <vector>

namespace qv {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct answer {
  std::optional<int> status;
  std::string out;
  std::string err;
};

// Captures both streams, so each test can check that nothing went to the wrong one.
answer run(std::vector<std::string_view> args) {
  std::ostringstream out;
  std::ostringstream err;
  answer a;
  a.status = answerCommandLine(args, out, err);
  a.out = out.str();
  a.err = err.str();
  return a;
}

TEST(CommandLine, NoArgumentsRunsTheApplication) {
  const answer a = run({});
  EXPECT_FALSE(a.status);
  EXPECT_EQ(a.out + a.err, "");
}

TEST(CommandLine, VersionAndHelpAnswerOnStandardOutput) {
  const answer version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("Quivvel ") + settings::projectVersion + "\n");
  EXPECT_EQ(version.err, "");

  // Both spellings must give the same usage text on standard output.
  for (std::string_view flag : {"--help", "-h"}) {
    const answer help = run({flag});
    EXPECT_EQ(help.status, 0) << flag;
    EXPECT_THAT(help.out, StartsWith("Usage: quivvel [--help | --version]\n")) << flag;
    EXPECT_THAT(help.out, HasSubstr("--version  show the version and exit")) << flag;
    EXPECT_EQ(help.err, "") << flag;
  }
}

TEST(CommandLine, AnythingElseIsAUsageErrorOnStandardError) {
  struct row {
    std::vector<std::string_view> args;
    const char* complaint;
  };
  // Each complaint names the bad argument. A good flag beside a bad one is still an error, and
  // --version with a value is not taken as --version.
  const row table[] = {
      {{"--verbose"}, "quivvel: unknown option '--verbose'\n"},
      {{"-v"}, "quivvel: unknown option '-v'\n"},
      {{"open"}, "quivvel: unexpected argument 'open'\n"},
      // A bad argument is not hidden by a good one.
      {{"--help", "--bogus"}, "quivvel: unknown option '--bogus'\n"},
      {{"--version=2"}, "quivvel: unknown option '--version=2'\n"},
  };
  for (const row& r : table) {
    const answer a = run(r.args);
    EXPECT_EQ(a.status, 2) << r.complaint;
    EXPECT_THAT(a.err, StartsWith(r.complaint));
    EXPECT_THAT(a.err, HasSubstr("Usage: quivvel [--help | --version]\n"));
    EXPECT_EQ(a.out, "") << r.complaint;
  }
}

}  // namespace
}  // namespace qv
