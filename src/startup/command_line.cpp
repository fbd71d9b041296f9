/*
 * Scans the arguments once: -h, --help and --version set flags, and the first other argument
 * prints a usage error and returns status 2 at once. Help outranks version; with neither, nullopt
 * means the application runs.
 */
#include "startup/command_line.h"

#include <quivvel/build_settings.h>

namespace qv {

namespace {

constexpr std::string_view usageLine = "Usage: quivvel [--help | --version]\n";

constexpr std::string_view helpBody =
    "\n"
    "Quivvel guards your laptop while you are away. It sits in the system tray; once\n"
    "armed from its panel, from your phone or when the screen locks, a jolt of the\n"
    "laptop alerts your phone and sounds an alarm until you disarm it.\n"
    "\n"
    "Only one Quivvel runs per user: starting it again opens the running one's panel.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

}  // namespace

std::optional<int> answerCommandLine(std::span<const std::string_view> args, std::ostream& out,
                                     std::ostream& err) {
  bool help = false;
  bool version = false;
  for (std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else {
      // A leading dash makes it an unknown option, otherwise an unexpected argument; a lone "-"
      // counts as an option.
      const bool option = arg.starts_with("-");
      err << "quivvel: " << (option ? "unknown option '" : "unexpected argument '") << arg << "'\n"
          << usageLine << "Try 'quivvel --help' for more information.\n";
      return usageExitStatus;
    }
  }
  // Help is checked first, so "--version -h" prints the help and not the version.
  if (help) {
    out << usageLine << helpBody;
    return 0;
  }
  if (version) {
    out << "Quivvel " << settings::projectVersion << "\n";
    return 0;
  }
  return std::nullopt;
}

}  // namespace qv
