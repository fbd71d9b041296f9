// The kinds' names, the macOS readings' parsers and the polling source. Built on every
// OS so the parsers and the use of ioreg and pmset are tested everywhere.
#include "host/tamper_events.h"

#include <atomic>
#include <string>
#include <thread>

#include "base/process.h"

namespace qv {

namespace {

// Both spellings of one kind; each is a string literal with static storage, so the string_views
// the public functions return stay valid for the whole run.
struct kindNames {
  std::string_view record;
  std::string_view logLine;
};

kindNames namesOf(tamperKind kind) {
  switch (kind) {
    case tamperKind::lidClosed:
      return {"lidClosed", "tamper: lid closed"};
    case tamperKind::chargerUnplugged:
      return {"chargerUnplugged", "tamper: charger unplugged"};
    case tamperKind::sleepRequested:
      return {"sleepRequested", "tamper: sleep requested"};
    case tamperKind::shutdownRequested:
      return {"shutdownRequested", "tamper: shutdown requested"};
  }
  // Reached only for a value outside the four enumerators, such as one cast from an integer.
  return {"unknown", "tamper: unknown"};
}

// The value after `"key"=` or `"key" = `, up to the end of its line; none without the key.
std::optional<std::string_view> valueOf(std::string_view text, std::string_view key) {
  std::string quotedKey;
  quotedKey.append(1, '"').append(key).append(1, '"');
  // Every occurrence of the quoted key is tried in turn; one not followed by a separator, such as
  // the key quoted inside some other text, moves the search on by one character.
  for (size_t at = text.find(quotedKey); at != std::string_view::npos; at = text.find(quotedKey, at + 1)) {
    std::string_view rest = text.substr(at + quotedKey.size());
    for (std::string_view sep : {" = ", "="}) {
      if (rest.substr(0, sep.size()) != sep) continue;
      rest.remove_prefix(sep.size());
      // The value ends at a line break, a comma or a closing brace, so `{"a"=Yes,"b"=No}` with key
      // "a" gives "Yes"; trailing blanks stay, for the caller to trim.
      return rest.substr(0, rest.find_first_of("\r\n,}"));
    }
  }
  return std::nullopt;
}

constexpr const char* lidCommandName = "ioreg";
constexpr const char* powerCommandName = "pmset";

}  // namespace

std::string_view tamperRecordKind(tamperKind kind) { return namesOf(kind).record; }
std::string_view tamperLogLine(tamperKind kind) { return namesOf(kind).logLine; }
bool tamperStopsTheMachine(tamperKind kind) {
  return kind == tamperKind::sleepRequested || kind == tamperKind::shutdownRequested;
}

std::optional<bool> ioregClamshellClosed(std::string_view output) {
  std::optional<std::string_view> value = valueOf(output, "AppleClamshellState");
  if (!value) return std::nullopt;
  // For `"AppleClamshellState" = Yes  ` the value arrives as "Yes  " and is trimmed to "Yes";
  // anything else, such as "yes", gives none.
  std::string_view v = *value;
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (v == "Yes") return true;
  if (v == "No") return false;
  return std::nullopt;
}

std::optional<bool> pmsetOnBattery(std::string_view output) {
  constexpr std::string_view drawing = "Now drawing from '";
  size_t at = output.find(drawing);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view source = output.substr(at + drawing.size());
  // The source is the text up to the next quote; with no closing quote the whole rest is taken,
  // and it then matches neither name.
  source = source.substr(0, source.find('\''));
  if (source == "Battery Power") return true;
  if (source == "AC Power") return false;
  return std::nullopt;
}

// Shared between the destructor and the polling thread: the destructor sets `stopping` and fires
// `wake`, which the thread checks once per look.
struct commandTamperSource::worker {
  std::atomic<bool> stopping{false};
  Wakeup wake;
  std::thread thread;
};

commandTamperSource::commandTamperSource(Clock& clock) : clock_(clock) {}

commandTamperSource::~commandTamperSource() {
  if (!worker_) return;
  // Set before the wake, so the thread sees it as soon as its wait returns; a look already running
  // finishes first, so destruction can wait for both commands.
  worker_->stopping = true;
  worker_->wake.wake();
  worker_->thread.join();
}

void commandTamperSource::start(tamperListener& listener) {
  if (worker_) return;
  worker_ = std::make_unique<worker>();
  worker* w = worker_.get();
  // The thread uses this and `listener` until it is joined, which is why the destructor joins
  // before any member goes.
  w->thread = std::thread([this, w, &listener] {
    while (!w->stopping) {
      look(listener);
      clock_.waitFor(w->wake, pollInterval);
    }
  });
}

void commandTamperSource::look(tamperListener& listener) {
  auto reading = [&listener](const std::vector<std::string>& argv, bool& noticeGiven,
                             std::optional<bool> (*parse)(std::string_view)) -> std::optional<bool> {
    ProcessRun run = runProcess(argv);
    std::optional<bool> got = run.err ? std::nullopt : parse(run.output);
    // Once per command for the source's lifetime: the flag is never cleared, so a command that
    // recovers and later fails again is not reported a second time.
    if (!got && !noticeGiven) {
      noticeGiven = true;
      std::string why = run.err ? run.err.text() : "no reading in its output";
      listener.notice("tamper: " + argv[0] + " gives no reading (" + why + "); its events will not be seen");
    }
    return got;
  };

  std::optional<bool> lid = reading({lidCommandName, "-r", "-k", "AppleClamshellState", "-d", "1"},
                                    lidNoticeGiven_, ioregClamshellClosed);
  if (lid) {
    // An edge needs a previous good reading of "open"; with none yet (nullopt) the reading only
    // sets the start. Readings No, Yes give one lidClosed; Yes first gives none.
    if (*lid && lidClosed_ == false) listener.tamper(tamperKind::lidClosed);
    // A failed reading leaves the previous one in place, so No, failure, Yes still reports the lid
    // closing.
    lidClosed_ = lid;
  }
  std::optional<bool> battery = reading({powerCommandName, "-g", "ps"}, powerNoticeGiven_, pmsetOnBattery);
  if (battery) {
    if (*battery && onBattery_ == false) listener.tamper(tamperKind::chargerUnplugged);
    onBattery_ = battery;
  }
}

}  // namespace qv
