#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "host/tamper_events.h"
#include "support/eventually.h"
#include "support/standins.h"

namespace qv {
namespace {

using testing::standinPath;
using testing::writeFile;

// A MacBook's clamshell entry as `ioreg -r -k AppleClamshellState -d 1` prints it.
std::string clamshell(const std::string& value) {
  // The value is spliced in unchanged, so a row can test its case.
  return "+-o AppleACPIPlatformExpert  <class AppleACPIPlatformExpert, id 0x100000110, registered>\n"
         "    {\n"
         "      \"AppleClamshellCausesSleep\" = Yes\n"
         "      \"AppleClamshellState\" = " +
         value +
         "\n"
         "      \"IOPlatformUUID\" = \"0A1B2C3D-0000-0000-0000-000000000000\"\n"
         "    }\n";
}

TEST(TamperReadings, ClamshellState) {
  struct row {
    const char* name;
    std::string output;
    std::optional<bool> closed;
  };
  // Only the exact AppleClamshellState key counts, and its value must be Yes or No as written. A
  // missing key, a neighbouring key or another case gives no reading.
  const row rows[] = {
      {"closed", clamshell("Yes"), true},
      {"open", clamshell("No"), false},
      {"compact form", "{\"AppleClamshellState\"=Yes,\"AppleClamshellCausesSleep\"=No}", true},
      {"no lid (a desktop Mac)", "", std::nullopt},
      {"only the neighbouring key", "\"AppleClamshellCausesSleep\" = Yes", std::nullopt},
      {"value in another case", clamshell("yes"), std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(ioregClamshellClosed(r.output), r.closed) << r.name;
}

TEST(TamperReadings, PowerSource) {
  struct row {
    const char* name;
    std::string output;
    std::optional<bool> onBattery;
  };
  // Only a quoted 'Battery Power' or 'AC Power' gives a reading. Any other source or a cut-off
  // line gives none.
  const row rows[] = {
      {"battery",
       "Now drawing from 'Battery Power'\n"
       " -InternalBattery-0 (id=4653155)\t87%; discharging; 5:12 remaining present: true",
       true},
      {"mains",
       "Now drawing from 'AC Power'\n"
       " -InternalBattery-0 (id=4653155)\t100%; charged; 0:00 remaining present: true",
       false},
      {"UPS", "Now drawing from 'UPS Power'", std::nullopt},
      {"nothing", "", std::nullopt},
      {"garbled", "Now drawing from 'Battery", std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(pmsetOnBattery(r.output), r.onBattery) << r.name;
}

// Read by the test while the source's thread may write.
class recordingListener final : public tamperListener {
 public:
  void tamper(tamperKind kind) override { add(std::string(tamperRecordKind(kind))); }
  void resumed() override { add("resumed"); }
  void notice(std::string_view line) override { add("notice: " + std::string(line)); }
  // Returns a copy taken under the lock, so the test can compare it while the source's thread
  // appends.
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.push_back(std::move(e));
  }
  std::mutex mu_;
  std::vector<std::string> seen_;
};

// Stand-ins that print whatever the test last wrote into their files, and record their
// arguments.
struct machine {
  standinPath path;
  std::string lidFile = path.dir() + "/lid";
  std::string powerFile = path.dir() + "/power";

  machine() {
    // The scripts append (>>) their arguments, so every run is kept. They print the files' current
    // contents, so the test changes what a look sees by rewriting the files.
    path.add("ioreg", "echo \"$*\" >> '" + path.dir() + "/ioreg-args'; cat '" + lidFile + "'");
    path.add("pmset", "echo \"$*\" >> '" + path.dir() + "/pmset-args'; cat '" + powerFile + "'");
  }
  void set(const std::string& lid, const std::string& power) const {
    writeFile(lidFile, clamshell(lid));
    writeFile(powerFile, "Now drawing from '" + power + "'\n");
  }
};

// Trace: the first look only sets the baseline. Open to closed gives lidClosed. Closed to open
// gives nothing, while mains to battery gives chargerUnplugged. Battery to mains gives nothing. A
// look where both change reports the lid first.
TEST(CommandTamperSource, ReportsTheEdgesBetweenLooks) {
  machine m;
  FakeClock clock;
  commandTamperSource source(clock);
  recordingListener listener;

  m.set("No", "AC Power");
  source.look(listener);  // the starting point
  m.set("Yes", "AC Power");
  source.look(listener);
  m.set("No", "Battery Power");  // opened: nothing; unplugged: an event
  source.look(listener);
  m.set("No", "AC Power");
  source.look(listener);
  m.set("Yes", "Battery Power");
  source.look(listener);
  source.look(listener);  // no change, no event

  EXPECT_EQ(listener.seen(),
            (std::vector<std::string>{"lidClosed", "chargerUnplugged", "lidClosed", "chargerUnplugged"}));
  // The first recorded runs must use exactly these arguments: 31 characters for ioreg and 6 for
  // pmset, newline included.
  EXPECT_EQ(testing::readFile(m.path.dir() + "/ioreg-args").substr(0, 31),
            "-r -k AppleClamshellState -d 1\n");
  EXPECT_EQ(testing::readFile(m.path.dir() + "/pmset-args").substr(0, 6), "-g ps\n");
}

TEST(CommandTamperSource, StartingClosedOrUnpluggedIsNoEvent) {
  machine m;
  FakeClock clock;
  commandTamperSource source(clock);
  recordingListener listener;
  // Being closed and on battery at the baseline look is a state, not a change, so no event
  // follows.
  m.set("Yes", "Battery Power");
  source.look(listener);
  source.look(listener);
  EXPECT_TRUE(listener.seen().empty());
}

TEST(CommandTamperSource, AFailingCommandIsNotedOnceAndSkipped) {
  machine m;
  // Re-adding pmset replaces the machine's script with one that fails. The empty lid file gives
  // ioreg output with no reading.
  m.path.add("pmset", "echo 'pmset: permission denied' >&2; exit 1");
  FakeClock clock;
  commandTamperSource source(clock);
  recordingListener listener;
  writeFile(m.lidFile, "");  // a Mac without a lid
  for (int i = 0; i < 3; ++i) source.look(listener);
  // Each dead command is noted once across three looks, ioreg before pmset. The parenthesis holds
  // either the exit status or the lack of a reading.
  EXPECT_EQ(
      listener.seen(),
      (std::vector<std::string>{
          "notice: tamper: ioreg gives no reading (no reading in its output); its events will not be seen",
          "notice: tamper: pmset gives no reading (exit status 1); its events will not be seen"}));
}

TEST(CommandTamperSource, LooksEveryTwoSecondsOfItsClock) {
  machine m;
  m.set("No", "AC Power");
  FakeClock clock;
  recordingListener listener;
  {
    commandTamperSource source(clock);
    source.start(listener);
    // Waiting for one sleeper ensures the thread has taken its baseline look before the lid
    // changes.
    ASSERT_TRUE(clock.waitForSleepers(1)) << "the source never waited";
    m.set("Yes", "AC Power");
    // At 1999 ms the second look has not happened; the last millisecond brings it.
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(listener.seen().empty());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(testing::eventually([&] { return !listener.seen().empty(); })) << "no second look";
  }  // stopping joins the thread
  // Only the second look saw a change; the first was the baseline.
  EXPECT_EQ(listener.seen(), std::vector<std::string>{"lidClosed"});
}

}  // namespace
}  // namespace qv
