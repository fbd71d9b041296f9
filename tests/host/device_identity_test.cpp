#include "host/device_identity.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <regex>

#include "support/standins.h"

namespace qv {
namespace {

using testing::standinPath;
using testing::tempDir;

TEST(DeviceIdentity, Rules) {
  struct row {
    const char* name;
    std::optional<std::string> host;
    std::optional<std::string> platform;
    const char* wantID;
    const char* wantName;
  };
  // A platform ID is used as it is. Without one, the ID is "mac-" plus the host name trimmed and
  // lowercased, with spaces turned to hyphens: "  Lab Mac " gives "mac-lab-mac" while the name
  // keeps its spaces. A blank or unreadable host gives "Mac".
  const row table[] = {
      {"platform id wins", "Lab Mac", "ABC-123", "ABC-123", "Lab Mac"},
      {"fallback from host", "Lab Mac", std::nullopt, "mac-lab-mac", "Lab Mac"},
      {"blank host", "   ", std::nullopt, "mac-mac", "Mac"},
      {"unreadable host", std::nullopt, std::nullopt, "mac-mac", "Mac"},
      {"host keeps its spaces", "  Lab Mac ", std::nullopt, "mac-lab-mac", "  Lab Mac "},
  };
  for (const auto& r : table) {
    deviceIdentity id = deviceIdentityFrom(r.host, r.platform);
    EXPECT_EQ(id.deviceID, r.wantID) << r.name;
    EXPECT_EQ(id.deviceName, r.wantName) << r.name;
  }
}

// Answers like glibc's gethostname: the name and its terminator, or ENAMETOOLONG when
// they do not fit.
std::string fakeHostName;
int fakeGethostname(char* buf, size_t len) {
  // The name plus its terminator must fit in len. For a 12-character name, len must be at least
  // 13.
  if (fakeHostName.size() + 1 > len) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(buf, fakeHostName.c_str(), fakeHostName.size() + 1);
  return 0;
}

TEST(DeviceIdentity, HostNamesUpToTheLongestAllowedAreRead) {
  // Taking longestHostName() as a length checks that the buffer readHostName passes is big enough
  // for the longest name.
  for (size_t length : {size_t{1}, size_t{12}, longestHostName()}) {
    fakeHostName = std::string(length, 'h');
    EXPECT_EQ(readHostName(fakeGethostname), fakeHostName) << length;
  }
  // Any failure of the call gives no name.
  EXPECT_EQ(readHostName([](char*, size_t) { return -1; }), std::nullopt);
}

TEST(DeviceIdentity, IoregParser) {
  const std::string sample = R"(+-o J314sAP  <class IOPlatformExpertDevice, id 0x100000218>
    {
      "IOPlatformSerialNumber" = "C02XX"
      "IOPlatformUUID" = "  6F1A2B3C-1111-2222-3333-444455556666 "
      "IOPlatformUUID" = "SECOND"
    })";
  // The first match wins and the spaces inside the quotes are trimmed. The later "SECOND" value is
  // ignored.
  EXPECT_EQ(parseIOPlatformUUID(sample), "6F1A2B3C-1111-2222-3333-444455556666");
  EXPECT_EQ(parseIOPlatformUUID(R"("IOPlatformUUID" = "")"), std::nullopt) << "empty value";
  EXPECT_EQ(parseIOPlatformUUID(R"("IOPlatformUUID" = "   ")"), std::nullopt) << "blank value";
  EXPECT_EQ(parseIOPlatformUUID(R"("IOPlatformUUID" = "ABC)"), std::nullopt) << "no closing quote";
  // Only the exact spacing of `" = "` is matched.
  EXPECT_EQ(parseIOPlatformUUID(R"("IOPlatformUUID"="ABC")"), std::nullopt) << "different spacing";
  EXPECT_EQ(parseIOPlatformUUID("nothing here"), std::nullopt);
}

TEST(DeviceIdentity, IoregRunWithStandIn) {
  standinPath path;
  path.add("ioreg",
           R"([ "$1 $2 $3" = "-rd1 -c IOPlatformExpertDevice" ] || exit 9
echo '  "IOPlatformUUID" = "UUID-FROM-IOREG"')");
  EXPECT_EQ(platformUUIDFromIoreg(), "UUID-FROM-IOREG");
  // A UUID printed by a run that then exits nonzero is thrown away.
  path.add("ioreg", R"(echo '"IOPlatformUUID" = "UUID"'; exit 1)");
  EXPECT_EQ(platformUUIDFromIoreg(), std::nullopt) << "a failing ioreg is not trusted";
}

TEST(DeviceIdentity, LinuxIdIsDerivedNeverRaw) {
  tempDir dir;
  std::string raw = "0123456789abcdef0123456789abcdef";
  testing::writeFile(dir.file("machine-id"), raw + "\n");
  auto id = appSpecificIDFromMachineID(dir.file("machine-id"), "app.quivvel.guard");
  ASSERT_TRUE(id);
  // The result has the shape of a version-4 UUID in uppercase hex, not the raw machine ID.
  EXPECT_TRUE(std::regex_match(
      *id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << *id;
  EXPECT_EQ(id->find("0123456789"), std::string::npos);
  // The same file and app give the same ID, and a different app gives a different one.
  EXPECT_EQ(appSpecificIDFromMachineID(dir.file("machine-id"), "app.quivvel.guard"), id) << "stable";
  EXPECT_NE(appSpecificIDFromMachineID(dir.file("machine-id"), "other.app"), id) << "app-specific";
  testing::writeFile(dir.file("empty"), "\n");
  // A file holding only a newline, or no file at all, gives no ID.
  EXPECT_EQ(appSpecificIDFromMachineID(dir.file("empty"), "x"), std::nullopt);
  EXPECT_EQ(appSpecificIDFromMachineID(dir.file("missing"), "x"), std::nullopt);
}

}  // namespace
}  // namespace qv
