// Opening a URL in the user's default browser.
#pragma once

#include <string>

#include "base/error.h"
#include "base/mutex.h"

namespace qv {

// The command that hands a URL to the default browser: `xdg-open` on Linux, `open` on
// macOS. Found through PATH.
const char* browserOpenCommand();

// Starts the command with `url` as its only argument (no shell) and returns without
// waiting for it; the child is reaped on a worker of its own. Fails when it cannot start.
Error openInBrowser(const std::string& url) EXCLUDES(stateLockHeld);

}  // namespace qv
