#include "backend/secret_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "support/eventually.h"
#include "support/memory_secret_store.h"
#include "support/standins.h"

namespace qv {
namespace {

using testing::memorySecretStore;
using testing::readFile;
using testing::scopedEnv;
using testing::standinPath;
using testing::tempDir;

// The activity log of one test, without time stamps.
class logCapture {
 public:
  // Reads the log under the temporary state folder and drops everything up to and including the
  // first space of each line, which is the time stamp. A line with no space keeps its whole text,
  // because find returns npos and npos + 1 wraps to 0.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(readFile(dir_.file("quivvel/quivvel.log")));
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }

 private:
  tempDir dir_;
  // Declared after dir_ so the folder exists when its path is exported. Members are destroyed in
  // reverse order, so XDG_STATE_HOME is restored before the folder is removed.
  scopedEnv tmpdir_{"XDG_STATE_HOME", dir_.path().c_str()};
};

TEST(SecretStore, SaveTrimsAndSkipsBlankTokens) {
  memorySecretStore mem;
  scopedSecretStore use(mem);
  // Whitespace-only input trims to empty: the call reports no error, yet the store is never
  // called.
  EXPECT_FALSE(saveRefreshToken(" \t\n"));
  EXPECT_TRUE(mem.calls().empty()) << "a blank token is not saved";
  // A leading space and a trailing newline are trimmed before the store sees the token.
  EXPECT_FALSE(saveRefreshToken("  refresh-1\n"));
  EXPECT_EQ(mem.item(), "refresh-1");
}

TEST(SecretStore, LoadTrimsAndAMissingItemIsNoTokenAndNoError) {
  memorySecretStore mem;
  scopedSecretStore use(mem);
  // An absent item is ok() with an empty value, not an error.
  Result<std::string> none = loadRefreshToken();
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.value, "");
  mem.setItem(" refresh-2 \n");
  EXPECT_EQ(loadRefreshToken().value, "refresh-2");
}

TEST(SecretStore, FailuresCarryTheStoresMessageUnderTheirPrefix) {
  logCapture log;
  memorySecretStore mem;
  scopedSecretStore use(mem);
  mem.storeError = Error::New("collection is locked");
  mem.lookupError = Error::New("prompt dismissed");
  mem.clearError = Error::New("access denied");

  // Each operation puts its own prefix before the store's message. Delete returns nothing to the
  // caller, so its failure shows up only as a log line.
  EXPECT_EQ(saveRefreshToken("r").text(), "save refresh token in keychain: collection is locked");
  EXPECT_EQ(loadRefreshToken().err.text(), "load refresh token from keychain: prompt dismissed");
  deleteRefreshToken();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"delete keychain refresh token failed: access denied"});
}

TEST(SecretStore, DeletingWhenNothingIsStoredLogsNothing) {
  logCapture log;
  memorySecretStore mem;
  scopedSecretStore use(mem);
  deleteRefreshToken();
  // The clear is still sent when nothing is stored, and its not-found outcome writes no log line.
  EXPECT_EQ(mem.calls(), std::vector<std::string>{"clear"});
  EXPECT_TRUE(log.lines().empty());
}

TEST(SecretStore, UnreachableIsRecognisedThroughEveryWrapping) {
  memorySecretStore mem;
  scopedSecretStore use(mem);
  // secretStoreUnreachableError marks the error itself, so the mark survives the save's prefix and
  // a further Wrap, as the next checks show.
  mem.storeError = secretStoreUnreachableError("no bus");
  Error err = saveRefreshToken("r");
  EXPECT_EQ(err.text(), "save refresh token in keychain: secret store unreachable: no bus");
  EXPECT_TRUE(isSecretStoreUnreachable(err));
  EXPECT_TRUE(isSecretStoreUnreachable(Error::Wrap("save refresh token failed", err)));
  // Same text, other origin: not the store's verdict.
  EXPECT_FALSE(isSecretStoreUnreachable(Error::New("secret store unreachable: no bus")));
  // A default Error is no error at all, so it cannot be unreachable either.
  EXPECT_FALSE(isSecretStoreUnreachable(Error()));
}

TEST(SecretStore, ConditionalWritesHappenOnlyWhileTheSessionIsCurrent) {
  memorySecretStore mem;
  scopedSecretStore use(mem);
  mem.setItem("old");
  // The predicate stands for the session check. While it returns false, neither write touches the
  // store, and the conditional save still reports no error.
  EXPECT_FALSE(saveRefreshTokenIf("new", [] { return false; }));
  deleteRefreshTokenIf([] { return false; });
  EXPECT_EQ(mem.item(), "old");
  EXPECT_FALSE(saveRefreshTokenIf("new", [] { return true; }));
  EXPECT_EQ(mem.item(), "new");
  deleteRefreshTokenIf([] { return true; });
  EXPECT_EQ(mem.item(), "");
}

// The macOS form against a stand-in `security` that keeps its item in a file and
// records every argument list and what it read on standard input.
class SecurityToolStore : public ::testing::Test {
 protected:
  SecurityToolStore() {
    const std::string d = standins_.dir();
    standins_.add(
        "security",
        "printf '%s\\n' \"$*\" >> " + d +
            "/argv\n"
            "case \"$1\" in\n"
            "  -i) cat >> " +
            d + "/stdin; [ -f " + d + "/fail-save ] && { cat " + d + "/fail-save; exit 0; }; printf x > " +
            d +
            "/item; exit 0;;\n"
            "  find-generic-password)\n"
            "    [ -f " +
            d + "/fail ] && { cat " + d +
            "/fail; exit 1; }\n"
            "    [ -f " +
            d + "/item ] && { printf '  %s\\n' \"$(cat " + d +
            "/item)\"; exit 0; }\n"
            "    echo 'security: SecKeychainSearchCopyNext: The specified item could not be found in the "
            "keychain.' >&2; exit 44;;\n"
            "  delete-generic-password)\n"
            "    [ -f " +
            d + "/fail ] && { cat " + d +
            "/fail; exit 1; }\n"
            "    [ -f " +
            d + "/item ] && { rm " + d +
            "/item; exit 0; }\n"
            "    echo 'security: SecKeychainSearchCopyNext: The specified item could not be found in the "
            "keychain.' >&2; exit 44;;\n"
            "esac\nexit 2");
  }

  std::string file(const std::string& name) const { return standins_.dir() + "/" + name; }

  logCapture log_;
  standinPath standins_;
  // tool_ follows the members above, and use_ follows tool_ because it installs *tool_. Reverse
  // destruction uninstalls the store before tool_ is freed.
  std::unique_ptr<secretStore> tool_ = newSecurityToolStore("app.quivvel.test");
  scopedSecretStore use_{*tool_};
};

TEST_F(SecurityToolStore, SavesThroughStandardInputNeverTheArgumentList) {
  // argv holds only -i, while the add command with the trimmed token arrives on standard input, so
  // the token never appears in the argument list.
  ASSERT_FALSE(saveRefreshToken("  AMf-vBz_refresh.token-1  "));
  EXPECT_EQ(readFile(file("argv")), "-i\n");
  EXPECT_EQ(readFile(file("stdin")),
            "add-generic-password -U -a \"firebase_refresh_token\" -s \"app.quivvel.test\" -w "
            "\"AMf-vBz_refresh.token-1\"\n");
}

TEST_F(SecurityToolStore, RefusesATokenThatCouldAddACommand) {
  // The quote and newline would close the quoted -w value and begin a second interactive command.
  // The save is refused before the tool runs, and the error text leaves the token out.
  Error err = saveRefreshToken("abc\"\ndelete-keychain login.keychain");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text().find("delete-keychain"), std::string::npos) << "no token in the error";
  EXPECT_EQ(readFile(file("argv")), "") << "the tool was not run";
}

TEST_F(SecurityToolStore, ASaveTheToolComplainsAboutFails) {
  testing::writeFile(
      file("fail-save"),
      "security> security: SecKeychainItemCreateFromContent: User interaction is not allowed.\n");
  EXPECT_EQ(
      saveRefreshToken("r").text(),
      "save refresh token in keychain: security: SecKeychainItemCreateFromContent: User interaction is not "
      "allowed.");
}

TEST_F(SecurityToolStore, LoadsAndDeletesWithTheFixedArgumentLists) {
  testing::writeFile(file("item"), "refresh-3");
  Result<std::string> got = loadRefreshToken();
  EXPECT_TRUE(got.ok()) << got.err.text();
  EXPECT_EQ(got.value, "refresh-3");
  deleteRefreshToken();
  EXPECT_EQ(readFile(file("argv")),
            "find-generic-password -a firebase_refresh_token -s app.quivvel.test -w\n"
            "delete-generic-password -a firebase_refresh_token -s app.quivvel.test\n");
  // Now missing: no token, no error, nothing logged.
  got = loadRefreshToken();
  // Exit 44 with the not-found message reads as an empty token with no error, and the delete that
  // follows logs nothing.
  EXPECT_TRUE(got.ok());
  EXPECT_EQ(got.value, "");
  deleteRefreshToken();
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(SecurityToolStore, OtherFailuresGiveTheToolsTrimmedOutput) {
  testing::writeFile(file("fail"),
                     " security: SecKeychainCopyDefault: The user name or passphrase you entered is "
                     "not correct.\n");
  // The fail file's text, with its leading space and trailing newline trimmed, becomes both the
  // load error and the logged delete line.
  EXPECT_EQ(
      loadRefreshToken().err.text(),
      "load refresh token from keychain: security: SecKeychainCopyDefault: The user name or passphrase you "
      "entered is not correct.");
  deleteRefreshToken();
  EXPECT_EQ(log_.lines(), std::vector<std::string>{
                              "delete keychain refresh token failed: security: SecKeychainCopyDefault: The "
                              "user name or passphrase you entered is not correct."});
}

// The Linux form against a real Secret Service: gnome-keyring on the private session
// bus that scripts/with-test-services.sh starts.
std::string uniqueService() {
  // Two random_device draws give each run its own service name, so items left by earlier or
  // parallel runs in the same keyring cannot match.
  std::random_device rd;
  return "app.quivvel.test-" + std::to_string(rd()) + std::to_string(rd());
}

TEST(SecretServiceStore, SavesLoadsReplacesAndDeletesTheItem) {
  if (std::getenv("QUIVVEL_TEST_SERVICES") == nullptr) GTEST_SKIP() << "needs scripts/with-test-services.sh";
  logCapture log;
  const std::string service = uniqueService();
  std::unique_ptr<secretStore> store = newSecretServiceStore(service);
  scopedSecretStore use(*store);

  EXPECT_EQ(loadRefreshToken().value, "") << "nothing stored yet";
  // The streamed expression runs only when the assertion fails; it saves again to show the error
  // text.
  ASSERT_FALSE(saveRefreshToken(" refresh-A\n")) << saveRefreshToken("refresh-A").text();
  EXPECT_EQ(loadRefreshToken().value, "refresh-A");
  // Other tools see one item under the same account and service.
  ProcessRun lookup =
      runProcess({"secret-tool", "lookup", "account", "firebase_refresh_token", "service", service});
  // Other tools must see exactly the trimmed token under the account and service used here.
  EXPECT_EQ(lookup.output, "refresh-A");

  ASSERT_FALSE(saveRefreshToken("refresh-B"));
  EXPECT_EQ(loadRefreshToken().value, "refresh-B");
  ProcessRun search =
      runProcess({"secret-tool", "search", "--all", "service", service}, {.combineStderr = true});
  // Counts "secret = " lines in the listing: a second save that added an item instead of replacing
  // it would give 2.
  size_t items = 0;
  for (size_t at = search.output.find("secret = "); at != std::string::npos;
       at = search.output.find("secret = ", at + 1))
    ++items;
  EXPECT_EQ(items, 1u) << search.output;

  deleteRefreshToken();
  EXPECT_EQ(loadRefreshToken().value, "");
  // A second delete finds no item and must stay silent.
  deleteRefreshToken();
  EXPECT_TRUE(log.lines().empty()) << "deleting a missing item is not reported";
}

// A session bus of our own with no Secret Service on it and nothing it could start.
class busWithoutSecretService {
 public:
  // Writes a session bus config that listens on a socket in the temporary folder and allows any
  // send and any name ownership. It then runs dbus-daemon in the foreground with that config. The
  // address is set only after the socket file exists, so no client tries to connect before the
  // daemon is listening.
  busWithoutSecretService() {
    const std::string socket = dir_.file("bus");
    testing::writeFile(dir_.file("bus.conf"),
                       "<busconfig><type>session</type><listen>unix:path=" + socket +
                           "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
                           "send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow "
                           "own=\"*\"/></policy></busconfig>\n");
    auto child = ChildProcess::start({"dbus-daemon", "--nofork", "--config-file=" + dir_.file("bus.conf")});
    // Throwing fails the test with the start error; members already built, such as dir_, are still
    // destroyed.
    if (!child.ok()) throw std::runtime_error(child.err.text());
    daemon_ = child.value;
    struct stat st {};
    testing::eventually([&] { return ::stat(socket.c_str(), &st) == 0; });
    address_ = "unix:path=" + socket;
  }
  ~busWithoutSecretService() {
    daemon_->kill(SIGTERM);
    // SIGTERM and then wait reap the daemon, so no bus outlives the test object.
    daemon_->wait();
  }
  const std::string& address() const { return address_; }

 private:
  tempDir dir_;
  std::shared_ptr<ChildProcess> daemon_;
  std::string address_;
};

// Runs in a fresh process (the library keeps its first bus connection for the
// process's life): exits 0 when every call reports the store unreachable.
[[noreturn]] void expectUnreachableInThisProcess(const std::string& busAddress) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
  // Runs after DBUS_SESSION_BUS_ADDRESS points at the bare bus, so the library's first connection
  // goes there.
  std::unique_ptr<secretStore> store = newSecretServiceStore(uniqueService());
  scopedSecretStore use(*store);
  Error saved = saveRefreshToken("refresh-A");
  Result<std::string> loaded = loadRefreshToken();
  std::cerr << "save: " << saved.text() << "\nload: " << loaded.err.text() << "\n";
  // Both the save and the load must carry the unreachable mark, and the save text must start with
  // the exact prefix chain.
  bool ok = isSecretStoreUnreachable(saved) && isSecretStoreUnreachable(loaded.err) &&
            saved.text().starts_with("save refresh token in keychain: secret store unreachable: ");
  // _Exit skips destructors and atexit handlers, so the exit code alone carries the result back to
  // EXPECT_EXIT.
  std::_Exit(ok ? 0 : 1);
}

TEST(SecretServiceStore, NoSecretServiceOnTheBusIsReportedAsUnreachable) {
  // The threadsafe style re-executes the test binary for the child instead of forking, which is
  // why the address travels through the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The check runs in a re-run of this test in a fresh process, which finds the bus's
  // address in the environment instead of starting another bus.
  constexpr const char* busVar = "QUIVVEL_TEST_BARE_BUS";
  std::optional<busWithoutSecretService> bus;
  const char* inherited = std::getenv(busVar);
  // In the re-run child the variable is already set, so no second bus starts. In the parent, bus
  // owns the daemon until the test returns.
  const std::string address = inherited != nullptr ? std::string(inherited) : bus.emplace().address();
  // Exports the address so the re-executed child inherits it.
  scopedEnv pass(busVar, address.c_str());
  // The empty pattern accepts any standard-error output, so only the exit code decides.
  EXPECT_EXIT(expectUnreachableInThisProcess(address), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qv
