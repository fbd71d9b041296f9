#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "host/screen_lock.h"
#include "support/standins.h"

namespace qv {
namespace {

using testing::readFile;
using testing::standinPath;

// The registry root as ioreg prints it, one console user, with the lock keys filled in.
std::string rootWith(const std::string& consoleLocked, const std::string& userKeys) {
  // The first argument becomes the IOConsoleLocked value. userKeys is spliced into the one console
  // user's dictionary, between the user id and the login-done key, so each row's keys sit among
  // realistic neighbours.
  return "+-o Root  <class IORegistryEntry, id 0x100000100, retain 24>\n"
         "    {\n"
         "      \"IOKitBuildVersion\" = \"Darwin Kernel Version 23.4.0\"\n"
         "      \"IOConsoleLocked\" = " +
         consoleLocked +
         "\n"
         "      \"IOConsoleUsers\" = ({\"kCGSSessionUserIDKey\"=501," +
         userKeys +
         ",\"kCGSessionLoginDoneKey\"=Yes})\n"
         "    }\n";
}

TEST(IoregOutput, LockKeysAndTheirComparisonRules) {
  struct row {
    const char* name;
    std::string output;
    bool locked;
  };
  // Rules the rows fix: IOConsoleLocked matches in any case for key and value, but only when
  // quoted. CGSSessionScreenIsLocked and kCGSSessionOnConsoleKey need exact case, and a longer key
  // with the same ending does not match. An on-console value of No counts as locked. One space on
  // each side of the equals sign is accepted; two before it is not.
  const row rows[] = {
      {"nothing", "", false},
      {"unlocked console", rootWith("No", "\"kCGSSessionOnConsoleKey\"=Yes,\"CGSSessionScreenIsLocked\"=No"),
       false},
      {"console locked", rootWith("Yes", "\"kCGSSessionOnConsoleKey\"=Yes"), true},
      {"console key and value in any case", "\"IOCONSOLELOCKED\"=yEs", true},
      {"console key lower case, spaced", "\"ioconsolelocked\" = yes", true},
      {"console key unquoted", "IOConsoleLocked = Yes", false},
      {"screen locked", rootWith("No", "\"kCGSSessionOnConsoleKey\"=Yes,\"CGSSessionScreenIsLocked\"=Yes"),
       true},
      {"screen locked, spaced", "\"CGSSessionScreenIsLocked\" = Yes", true},
      {"screen lock value in lower case", "\"CGSSessionScreenIsLocked\"=yes", false},
      {"screen lock key in lower case", "\"cgssessionscreenislocked\"=Yes", false},
      {"a longer key ending the same way", "\"kCGSSessionScreenIsLocked\"=Yes", false},
      {"another login switched in", rootWith("No", "\"kCGSSessionOnConsoleKey\"=No"), true},
      {"on-console value in lower case", "\"kCGSSessionOnConsoleKey\"=no", false},
      {"two spaces before the equals sign", "\"CGSSessionScreenIsLocked\"  = Yes", false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(ioregOutputShowsLocked(r.output), r.locked) << r.name;
  }
}

TEST(IoregReader, RunsIoregOnTheRegistryRoot) {
  standinPath path;
  const std::string args = path.dir() + "/args";
  // The script writes its arguments ($*) to the args file and prints a locked line. This lets the
  // test check both the command line and the parsed result.
  path.add("ioreg", "echo \"$*\" > " + args + "\necho '\"IOConsoleLocked\" = Yes'");
  ioregScreenLockReader reader;
  Result<bool> locked = reader.isScreenLocked();
  ASSERT_TRUE(locked.ok()) << locked.err.text();
  EXPECT_TRUE(locked.value);
  // The reader asks ioreg for the Root entry only, at depth one.
  EXPECT_EQ(readFile(args), "-n Root -d1\n");

  // Adding the same name again replaces the script. The same reader then reports unlocked, so each
  // call runs ioreg anew rather than keeping the first result.
  path.add("ioreg", "echo '\"IOConsoleLocked\" = No'");
  locked = reader.isScreenLocked();
  ASSERT_TRUE(locked.ok()) << locked.err.text();
  EXPECT_FALSE(locked.value);
}

TEST(IoregReader, AFailedRunIsAnErrorWhateverItPrinted) {
  standinPath path;
  ioregScreenLockReader reader;

  // The output would read as locked, but the non-zero exit wins, and the error text gives only the
  // status.
  path.add("ioreg", "echo '\"IOConsoleLocked\" = Yes'\nexit 3");
  Result<bool> failed = reader.isScreenLocked();
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.err.text(), "exit status 3");

  // No ioreg anywhere on PATH (there is none on Linux).
  ::unlink((path.dir() + "/ioreg").c_str());
  Result<bool> missing = reader.isScreenLocked();
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.err.text(), "exec: \"ioreg\": executable file not found in $PATH");
}

}  // namespace
}  // namespace qv
